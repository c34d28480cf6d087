#!/usr/bin/env bash
# The page editor against peer tools in the same run, each side paying its process start and
# writing its output, every exit status checked:
#   a 50-page PDF opened in the editor (the A4 working copy made, its first page drawn as a
#   PNG data URL) and saved with 5 edited pages     editor_bench session
#   vs every page rendered at 150 dpi as JPEG and put into one PDF
#                                                   pdftoppm -r 150 -jpeg + img2pdf
# Both sides write JPEG quality 90. Prints the median seconds of three runs of each side, the
# time ratio (ours ÷ peer; below 1 means we are faster) and the size ratio.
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

# A file of 50 pages (the document repeated when it has fewer).
per=$(qpdf --show-npages "$doc")
pagespec=()
for _ in $(seq $(( (50 + per - 1) / per ))); do pagespec+=("$doc"); done
qpdf --empty --pages "${pagespec[@]}" -- "$tmp/all.pdf"
qpdf --empty --pages "$tmp/all.pdf" 1-50 -- "$tmp/fifty.pdf"

# The five edited pages as the page sends them back (made beforehand, not timed).
mkdir -p "$tmp/edits" "$tmp/peer"
"$build/editor_bench" edits "$tmp/fifty.pdf" "$tmp/edits"

read -r a akib < <(timed "$build/editor_bench" session "$tmp/fifty.pdf" "$tmp/ours.pdf" "$tmp"/edits/*.png)
read -r b bkib < <(timed bash -c "pdftoppm -r 150 -jpeg -jpegopt quality=90 '$tmp/fifty.pdf' '$tmp/peer/p' &&
  img2pdf '$tmp'/peer/p*.jpg -o '$tmp/peer.pdf'")
[ "$(qpdf --show-npages "$tmp/ours.pdf")" = 50 ] && [ "$(qpdf --show-npages "$tmp/peer.pdf")" = 50 ]

printf '%-30s %8s %8s %8s %9s %9s\n' task ours_s peer_s "t÷peer" "size÷peer" "peak÷peer"
awk -v a="$a" -v b="$b" -v sa="$(stat -c %s "$tmp/ours.pdf")" -v sb="$(stat -c %s "$tmp/peer.pdf")" \
  -v ka="$akib" -v kb="$bkib" 'BEGIN {
  printf "%-30s %8.2f %8.2f %8.2f %9.2f %9.2f\n", "open 50 pages + save 5 edited", a, b, a / b, sa / sb, ka / kb }'

echo "asymmetries: ours also fits every page onto the 1240 x 1754 A4 canvas (Catmull-Rom),"
echo "draws the first page at 132 dpi as a PNG data URL, and on saving decodes the five edited"
echo "PNGs, stores them losslessly and copies the other 45 pages over; the peer renders at 150"
echo "dpi without fitting. Ours renders in its own engine process, started inside the timed run,"
echo "which renders the next page while the program fits and encodes the last one (two cores"
echo "busy at once; pdftoppm is one thread), and builds the edited pages on one thread a core"
echo "(at most four)."
echo "Peak memory is the largest single process of each side (ours: the engine or the program)."
