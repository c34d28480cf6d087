# Shared by the benchmark scripts: installs the peer tools a benchmark compares with, and only
# for the benchmark (the project's set-up does not need them).
#   need COMMAND PACKAGE   note PACKAGE when COMMAND is missing
#   install_needed         install what was noted (as root)
#   timed CMD…             median wall seconds of three runs of CMD under "$run exec" (the
#                          pdfrender_bench wrapper); a failed run ends the benchmark; a
#                          before_run function, when defined, runs before each run
#   measure CMD…           one run of CMD under "$run measure-tree"; sets m_wall, m_cpu
#                          (seconds, the whole process tree), m_kib (peak memory of the whole
#                          process tree: the sampled peak of its sum, not below the largest
#                          process's peak, nor below the sum of peaks a command of ours prints
#                          as "peak-kib SELF ENGINE"), m_out (what CMD printed) and m_status;
#                          returns 1 when CMD failed
#   median X…              the median of numbers
#   loadavg                the machine's load averages over 1, 5 and 15 minutes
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

timed() {
  local out secs kib status all=()
  for _ in 1 2 3; do
    if declare -F before_run >/dev/null; then before_run; fi
    out=$("$run" exec "$@" 2>/dev/null | tail -n1)
    read -r secs kib status <<<"$out"
    if [ "${status:-1}" != 0 ]; then
      echo "bench: failed ($status): $*" >&2
      exit 1
    fi
    all+=("$secs")
  done
  printf '%s\n' "${all[@]}" | sort -g | sed -n 2p
}

measure() {
  local out sum
  out=$("$run" measure-tree "$@" 2>/dev/null) || true
  read -r m_wall m_cpu m_kib m_status <<<"$(tail -n1 <<<"$out")"
  m_out=$(head -n -1 <<<"$out")
  m_status=${m_status:-1} m_kib=${m_kib:-0}
  # Our process and its engine at their peaks together: samples may fall beside the peaks.
  sum=$(awk '/^peak-kib/ { print $2 + $3 }' <<<"$m_out")
  if [ -n "$sum" ] && ((sum > m_kib)); then m_kib=$sum; fi
  [ "$m_status" = 0 ]
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

loadavg() {
  cut -d' ' -f1-3 /proc/loadavg
}
