# Shared by the benchmark scripts: installs the peer tools a benchmark compares with, and only
# for the benchmark (the project's set-up does not need them).
#   need COMMAND PACKAGE   note PACKAGE when COMMAND is missing
#   install_needed         install what was noted (as root)
bench_missing=()

need() {
  command -v "$1" >/dev/null 2>&1 || bench_missing+=("$2")
}

install_needed() {
  ((${#bench_missing[@]})) || return 0
  if [ "$(id -u)" != 0 ]; then
    echo "bench: install ${bench_missing[*]} (as root) first" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q \
    --no-install-recommends "${bench_missing[@]}"
}
