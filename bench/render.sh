#!/usr/bin/env bash
# Renders every page of a folder of PDFs at 150 dpi to PPM files with our rendering service,
# with pdftoppm -cropbox and with mutool draw -c rgb, each a whole process per document, in
# the same run. Every document runs RUNS times (default 3), the three tools one after the
# other in each round; the figures are medians. Prints per document and in total CPU time,
# wall time and peak memory as ratios ours ÷ peer (below 1 means we are cheaper), then the
# warm case: the same documents rendered inside one process whose engine is already running,
# as in the program. Also: two documents at once, the cost of an open and of resampling.
# Usage: bench/render.sh [PDF folder] (default ../shared/corpus/pdf); BUILD names the build
# folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-../shared/corpus/pdf}
build=${BUILD:-build}
runs=${RUNS:-3}
dpi=150

source bench/lib.sh
need pdftoppm poppler-utils
need mutool mupdf-tools
install_needed

[ -f "$build/build.ninja" ] || scripts/build.sh
ninja -C "$build" pdfrender_bench orvek-pdfium >/dev/null
run=$build/pdfrender_bench
bench=$run

tmp=$(mktemp -d "${TMPDIR:-/tmp}/render_bench_XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/out"

shopt -s nullglob nocaseglob
files=("$corpus"/*.pdf)
shopt -u nocaseglob
((${#files[@]})) || { echo "bench: no PDFs in $corpus" >&2; exit 1; }

echo "load average at start: $(loadavg)"
# Bytes written by each side, first round only: the same pages at the same size give nearly
# the same amount of pixels.
bytes_ours=0 bytes_pop=0 bytes_mu=0
out_bytes() { du -sb "$tmp/out" | cut -f1; }

# side NAME ROUND FILE: one run of one side; its figures go to arrays keyed by side.
side() {
  local name=$1 round=$2 f=$3 ok=1
  case $name in
    ours) measure "$bench" ppm $dpi "$f" "$tmp/out/o" || ok=0 ;;
    pdftoppm) measure pdftoppm -cropbox -r $dpi "$f" "$tmp/out/p" || ok=0 ;;
    mutool) measure mutool draw -q -c rgb -r $dpi -o "$tmp/out/m%d.ppm" "$f" || ok=0 ;;
  esac
  if ((ok)); then
    wall[$name]+=" $m_wall" cpu[$name]+=" $m_cpu"
    ((m_kib > ${mem[$name]:-0})) && mem[$name]=$m_kib
    if ((round == 1)); then
      local b; b=$(out_bytes)
      [ "$name" = ours ] && pages_written=$(find "$tmp/out" -name '*.ppm' | wc -l)
      case $name in
        ours) bytes_ours=$((bytes_ours + b)) ;; pdftoppm) bytes_pop=$((bytes_pop + b)) ;;
        mutool) bytes_mu=$((bytes_mu + b)) ;;
      esac
    fi
  else
    failed[$name]=1
  fi
  rm -f "$tmp/out"/*
}

printf '%-30s %5s | %7s %7s %7s | %6s %6s %6s %6s | %6s %6s\n' document pages \
  "cpu_s" "ppm_s" "mu_s" "c÷ppm" "c÷mu" "w÷ppm" "w÷mu" "m÷ppm" "m÷mu"
declare -A T=()  # totals over the documents every side rendered
n_docs=0 n_behind=0 n_over=0 worst_name="" worst=0 skipped=()
declare -A doc_pages=()
for f in "${files[@]}"; do
  declare -A wall=() cpu=() mem=() failed=()
  for ((r = 1; r <= runs; r++)); do
    for s in ours pdftoppm mutool; do side "$s" "$r" "$f"; done
  done
  name=$(basename "$f")
  if ((${#failed[@]})); then
    printf '%-30.30s %5s   failed: %s (left out of the totals)\n' "$name" - "${!failed[*]}"
    skipped+=("$name")
    continue
  fi
  pages=$pages_written
  doc_pages[$name]=$pages
  declare -A med=()
  for s in ours pdftoppm mutool; do
    # shellcheck disable=SC2086
    med[w$s]=$(median ${wall[$s]})
    # shellcheck disable=SC2086
    med[c$s]=$(median ${cpu[$s]})
    T[w$s]=$(awk -v a="${T[w$s]:-0}" -v b="${med[w$s]}" 'BEGIN { print a + b }')
    T[c$s]=$(awk -v a="${T[c$s]:-0}" -v b="${med[c$s]}" 'BEGIN { print a + b }')
    ((${mem[$s]} > ${T[m$s]:-0})) && T[m$s]=${mem[$s]}
  done
  T[pages]=$((${T[pages]:-0} + pages))
  n_docs=$((n_docs + 1))
  read -r behind over ratio < <(awk -v a="${med[cours]}" -v b="${med[cmutool]}" \
    'BEGIN { r = a / b; print (r > 1) ? 1 : 0, (r > 1.5) ? 1 : 0, r }')
  n_behind=$((n_behind + behind)) n_over=$((n_over + over))
  if awk -v r="$ratio" -v w="$worst" 'BEGIN { exit !(r > w) }'; then worst=$ratio worst_name=$name; fi
  awk -v n="$name" -v p="$pages" -v co="${med[cours]}" -v cp="${med[cpdftoppm]}" -v cm="${med[cmutool]}" \
      -v wo="${med[wours]}" -v wp="${med[wpdftoppm]}" -v wm="${med[wmutool]}" \
      -v mo="${mem[ours]}" -v mp="${mem[pdftoppm]}" -v mm="${mem[mutool]}" 'BEGIN {
    printf "%-30.30s %5d | %7.3f %7.3f %7.3f | %6.2f %6.2f %6.2f %6.2f | %6.2f %6.2f\n",
      n, p, co, cp, cm, co / cp, co / cm, wo / wp, wo / wm, mo / mp, mo / mm }'
done
awk -v n="all ($n_docs documents)" -v p="${T[pages]}" -v co="${T[cours]}" -v cp="${T[cpdftoppm]}" \
    -v cm="${T[cmutool]}" -v wo="${T[wours]}" -v wp="${T[wpdftoppm]}" -v wm="${T[wmutool]}" \
    -v mo="${T[mours]}" -v mp="${T[mpdftoppm]}" -v mm="${T[mmutool]}" 'BEGIN {
  printf "%-30.30s %5d | %7.3f %7.3f %7.3f | %6.2f %6.2f %6.2f %6.2f | %6.2f %6.2f\n",
    n, p, co, cp, cm, co / cp, co / cm, wo / wp, wo / wm, mo / mp, mo / mm }'
echo "(c: CPU time, w: wall time, medians of $runs runs, sums in the total row; m: peak memory, the largest in the total row)"
echo "CPU above mutool's on $n_behind of $n_docs documents, above 1.5 × on $n_over; the most: $worst_name ($(printf '%.2f' "$worst") ×)"
awk -v o="$bytes_ours" -v p="$bytes_pop" -v m="$bytes_mu" 'BEGIN {
  printf "pixels written (bytes of PPM, first round): ours ÷ pdftoppm %.3f, ours ÷ mutool %.3f\n", o / p, o / m }'
((${#skipped[@]})) && echo "left out (a side failed): ${skipped[*]}"
echo "load average after the cold runs: $(loadavg)"

# ---- warm: the engine already running, as in the program ----
echo
ok_files=()
for f in "${files[@]}"; do [ -n "${doc_pages[$(basename "$f")]:-}" ] && ok_files+=("$f"); done
warm=$("$bench" warm "$runs" $dpi "$tmp/out" "${ok_files[@]}") || { echo "bench: warm run failed" >&2; exit 1; }
awk -v co="${T[cours]}" -v wo="${T[wours]}" -v cp="${T[cpdftoppm]}" -v cm="${T[cmutool]}" \
    -v wp="${T[wpdftoppm]}" -v wm="${T[wmutool]}" '
  $2 < 0 { bad = bad " " $1 } { w += $3; c += $4 }
  END {
    printf "warm, %d documents: CPU %.3f s (cold %.3f), wall %.3f s (cold %.3f)\n", NR, c, co, w, wo
    printf "warm ÷ cold peers: CPU ÷ pdftoppm %.2f, ÷ mutool %.2f; wall ÷ pdftoppm %.2f, ÷ mutool %.2f\n",
      c / cp, c / cm, w / wp, w / wm
    if (bad != "") print "warm run failed on:" bad
  }' <<<"$warm"
echo "load average after the warm runs: $(loadavg)"

echo
echo "asymmetries left: each side draws with its own renderer and anti-aliasing; ours also"
echo "starts a spare engine process for the next document inside each cold run (the program"
echo "does), counted in our memory, which is summed over our processes (shared libraries once"
echo "in each) where a peer has one; the warm case has no peer"
echo "counterpart (the peers always start a process) and its CPU includes the waiting engine's"
echo "library start-up; pages with transparency are drawn onto white by our PPM writer."

# Two documents at once against one after the other.
a=${BENCH_DOC_A:-$corpus/tracemonkey.pdf}
b=${BENCH_DOC_B:-$corpus/TAMReview.pdf}
if [ -f "$a" ] && [ -f "$b" ]; then
  "$bench" parallel $dpi "$a" "$b" | awk '{ print; } /together/ {
    split($0, w, " "); seq=w[4]; par=w[9]; printf "two documents at once: %.2f × the throughput of one after the other\n", seq/par }'
fi

small=${files[0]}
[ -f "$corpus/sizes.pdf" ] && small=$corpus/sizes.pdf
echo "open cost ($(basename "$small")): $("$bench" open 30 "$small")"
"$bench" resize "$small"
