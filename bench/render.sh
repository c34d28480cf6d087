#!/usr/bin/env bash
# Renders every page of a folder of PDFs at 150 dpi with our rendering service, with
# pdftoppm and with mutool, in the same run, and prints pages per second and the ratios
# (ours ÷ peer; above 1 means we are faster). Also: two documents at once against one after
# the other, the cost of an open (engine process start included), resampling time and peak
# memory. Usage: bench/render.sh [PDF folder] (default ../shared/corpus/pdf); BUILD names
# the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-../shared/corpus/pdf}
build=${BUILD:-build}
dpi=150

source bench/lib.sh
need pdftoppm poppler-utils
need mutool mupdf-tools
install_needed

[ -f "$build/build.ninja" ] || scripts/build.sh
ninja -C "$build" pdfrender_bench orvek-pdfium >/dev/null
bench=$build/pdfrender_bench

tmp=$(mktemp -d "${TMPDIR:-/tmp}/render_bench_XXXXXX")
trap 'rm -rf "$tmp"' EXIT

shopt -s nullglob nocaseglob
files=("$corpus"/*.pdf)
shopt -u nocaseglob
((${#files[@]})) || { echo "bench: no PDFs in $corpus" >&2; exit 1; }

printf '%-44s %5s %9s %9s %9s %8s %8s\n' document pages ours/s pdftoppm/s mutool/s "÷pdftoppm" "÷mutool"
tot_pages=0 tot_ours=0 tot_pop=0 tot_mu=0 worst=""
peak_pop=0 peak_mu=0
for f in "${files[@]}"; do
  read -r _ pages t_ours < <("$bench" render $dpi "$f" 2>/dev/null | head -n1)
  if [ "${pages:--1}" -le 0 ]; then
    printf '%-44s %5s (does not render: skipped)\n' "$(basename "$f")" -
    continue
  fi
  read -r t_pop kib_pop _ < <("$bench" exec pdftoppm -r $dpi "$f" "$tmp/p" 2>/dev/null)
  rm -f "$tmp"/*
  read -r t_mu kib_mu _ < <("$bench" exec mutool draw -q -r $dpi -o "$tmp/m%d.pnm" "$f" 2>/dev/null)
  rm -f "$tmp"/*
  ((kib_pop > peak_pop)) && peak_pop=$kib_pop
  ((kib_mu > peak_mu)) && peak_mu=$kib_mu
  line=$(awk -v n="$pages" -v a="$t_ours" -v b="$t_pop" -v c="$t_mu" 'BEGIN {
    printf "%5d %9.1f %9.1f %9.1f %8.2f %8.2f", n, n/a, n/b, n/c, b/a, c/a }')
  printf '%-44s %s\n' "$(basename "$f")" "$line"
  tot_pages=$((tot_pages + pages))
  tot_ours=$(awk -v x="$tot_ours" -v y="$t_ours" 'BEGIN { print x + y }')
  tot_pop=$(awk -v x="$tot_pop" -v y="$t_pop" 'BEGIN { print x + y }')
  tot_mu=$(awk -v x="$tot_mu" -v y="$t_mu" 'BEGIN { print x + y }')
done
awk -v n="$tot_pages" -v a="$tot_ours" -v b="$tot_pop" -v c="$tot_mu" 'BEGIN {
  printf "%-44s %5d %9.1f %9.1f %9.1f %8.2f %8.2f\n", "all", n, n/a, n/b, n/c, b/a, c/a }'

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
peak_ours=$("$bench" render $dpi "${files[@]}" 2>/dev/null | awk '/peak-kib/ { print $3 " KiB main, " $5 " KiB largest engine process" }')
echo "peak memory: ours $peak_ours; pdftoppm $peak_pop KiB; mutool $peak_mu KiB"
