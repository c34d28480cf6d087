#!/usr/bin/env bash
# The page editor against its own earlier way and a peer tool in the same run, each side paying
# its process start and writing its output, every exit status checked:
#   a 60-page report with one landscape page opened in the editor (the A4 working copy made,
#   its first page drawn as a PNG data URL) and saved with a red frame drawn on 5 pages
#     marks     the frame sent as pencil strokes and written as paths     editor_bench marks
#     pictures  each edited page sent as a picture and stored as one     editor_bench session
#     peer      every page rendered at 150 dpi as JPEG (quality 90) and put into one PDF
#                                                                pdftoppm -r 150 -jpeg + img2pdf
# Prints the median seconds of three runs of each side, the ratios of time, size and peak
# memory, and the size of the marked copy against the source.
# Usage: bench/editor.sh [PDF] (default ../shared/corpus/pdf/tracemonkey.pdf); BUILD names the
# build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
doc=${1:-../shared/corpus/pdf/tracemonkey.pdf}
build=${BUILD:-build}

source bench/lib.sh
need pdftoppm poppler-utils
need img2pdf img2pdf
need qpdf qpdf
install_needed

[ -f "$build/build.ninja" ] || scripts/build.sh
ninja -C "$build" editor_bench pdfrender_bench orvek-pdfium >/dev/null
run=$build/pdfrender_bench  # "exec CMD…" prints wall seconds, peak KiB and the exit status

tmp=$(mktemp -d "${TMPDIR:-/tmp}/editor_bench_XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# Runs a command three times under the wrapper and prints the median seconds and the peak
# KiB of that run; a failed run ends the benchmark.
timed() {
  local out secs kib status all=()
  for _ in 1 2 3; do
    out=$("$run" exec "$@" 2>/dev/null | tail -n1)
    read -r secs kib status <<<"$out"
    if [ "${status:-1}" != 0 ]; then
      echo "bench: failed ($status): $*" >&2
      exit 1
    fi
    all+=("$secs $kib")
  done
  printf '%s\n' "${all[@]}" | sort -g | sed -n 2p
}

# A report of 60 pages (the document repeated when it has fewer), page 30 turned to landscape.
per=$(qpdf --show-npages "$doc")
pagespec=()
for _ in $(seq $(( (60 + per - 1) / per ))); do pagespec+=("$doc"); done
qpdf --empty --pages "${pagespec[@]}" -- "$tmp/all.pdf"
qpdf --empty --pages "$tmp/all.pdf" 1-60 -- "$tmp/long.pdf"
qpdf "$tmp/long.pdf" --rotate=+90:30 -- "$tmp/report.pdf"

# The five edited pages as pictures, as the earlier page sent them (made beforehand, not timed).
mkdir -p "$tmp/edits" "$tmp/peer"
"$build/editor_bench" edits "$tmp/report.pdf" "$tmp/edits"

read -r m mkib < <(timed "$build/editor_bench" marks "$tmp/report.pdf" "$tmp/marks.pdf")
read -r a akib < <(timed "$build/editor_bench" session "$tmp/report.pdf" "$tmp/pictures.pdf" "$tmp"/edits/*.png)
read -r b bkib < <(timed bash -c "pdftoppm -r 150 -jpeg -jpegopt quality=90 '$tmp/report.pdf' '$tmp/peer/p' &&
  img2pdf '$tmp'/peer/p*.jpg -o '$tmp/peer.pdf'")
for f in marks pictures peer; do [ "$(qpdf --show-npages "$tmp/$f.pdf")" = 60 ]; done
words() { pdftotext "$1" - | wc -w; }

printf '%-34s %8s %8s %8s %9s %9s\n' task ours_s other_s "t÷other" "size÷other" "peak÷other"
row() {
  awk -v n="$1" -v a="$2" -v b="$3" -v sa="$(stat -c %s "$4")" -v sb="$(stat -c %s "$5")" \
    -v ka="$6" -v kb="$7" 'BEGIN {
    printf "%-34s %8.2f %8.2f %8.2f %9.2f %9.2f\n", n, a, b, a / b, sa / sb, ka / kb }'
}
row "marks ÷ pictures (open + save 5)" "$m" "$a" "$tmp/marks.pdf" "$tmp/pictures.pdf" "$mkib" "$akib"
row "marks ÷ peer (open + save 5)" "$m" "$b" "$tmp/marks.pdf" "$tmp/peer.pdf" "$mkib" "$bkib"
awk -v s="$(stat -c %s "$tmp/report.pdf")" -v o="$(stat -c %s "$tmp/marks.pdf")" \
  'BEGIN { printf "marked copy ÷ source size: %.3f\n", o / s }'
echo "words (pdftotext): source $(words "$tmp/report.pdf"), marks $(words "$tmp/marks.pdf"),"\
" pictures $(words "$tmp/pictures.pdf"), peer $(words "$tmp/peer.pdf")"

echo "asymmetries: both of ours make the vector A4 working copy (every page kept as drawing,"
echo "the landscape page fitted onto A4 portrait) and draw its first page at 132 dpi as a PNG"
echo "data URL; 'pictures' then decodes five 1091 x 1544 PNGs and stores them losslessly, 'marks'"
echo "writes four strokes a page as paths. The peer renders every page at 150 dpi without"
echo "fitting. Ours renders in its own engine process, started inside the timed run."
echo "Peak memory is the largest single process of each side (ours: the engine or the program)."
