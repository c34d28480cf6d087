#!/usr/bin/env bash
# PDF tools against peer tools in the same run, each side paying its process start and
# writing its output, every exit status checked:
#   pictures to PDF   50 JPEG photos        tools_bench images   vs img2pdf
#   PDF to PNG        150 dpi, every page   tools_bench png      vs pdftoppm -png -r 150
#   encryption        a 500-page file       tools_bench encrypt  vs qpdf --encrypt (AES-256)
#   scan look         20 pages, 200 dpi     tools_bench scan     vs pdftoppm -gray -jpeg + img2pdf
#                     grey, JPEG 85
#   text export       5,000 pages           tools_bench text     vs pdftotext
#                     (time, and peak memory of the process tree: ours includes the engine)
# Prints the median seconds of three runs of each side, the time ratio (ours ÷ peer; below 1
# means we are faster) and, where both write one file, the size ratio.
# Usage: bench/tools.sh [PDF] (default ../shared/corpus/pdf/tracemonkey.pdf); BUILD names the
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
ninja -C "$build" tools_bench pdfrender_bench orvek-pdfium >/dev/null
run=$build/pdfrender_bench  # "exec CMD…" prints wall seconds, peak KiB and the exit status

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tools_bench_XXXXXX")
trap 'rm -rf "$tmp"' EXIT


row() {  # name ours peer [ours-bytes peer-bytes]
  awk -v n="$1" -v a="$2" -v b="$3" -v sa="${4:-0}" -v sb="${5:-0}" 'BEGIN {
    printf "%-22s %8.2f %8.2f %8.2f", n, a, b, a / b
    if (sb > 0) printf " %9.2f", sa / sb
    printf "\n" }'
}

# Fifty photo-like JPEGs: the document's pages rendered as pictures, repeated.
mkdir -p "$tmp/photos"
pdftoppm -r 110 -jpeg -jpegopt quality=90 "$doc" "$tmp/photos/page"
mapfile -t pages < <(ls "$tmp"/photos/page*.jpg)
photos=()
for i in $(seq 0 49); do
  src=${pages[$((i % ${#pages[@]}))]}
  cp "$src" "$tmp/photos/photo-$(printf %02d "$i").jpg"
  photos+=("$tmp/photos/photo-$(printf %02d "$i").jpg")
done
rm -f "$tmp"/photos/page*.jpg

# A file of about 500 pages.
reps=$(( (500 + $(qpdf --show-npages "$doc") - 1) / $(qpdf --show-npages "$doc") ))
pagespec=()
for _ in $(seq "$reps"); do pagespec+=("$doc"); done
qpdf --empty --pages "${pagespec[@]}" -- "$tmp/big.pdf"

printf '%-22s %8s %8s %8s %9s\n' task ours_s peer_s "t÷peer" "size÷peer"

a=$(timed "$build/tools_bench" images "$tmp/ours.pdf" "${photos[@]}")
b=$(timed img2pdf -o "$tmp/peer.pdf" "${photos[@]}")
row "pictures→PDF (50)" "$a" "$b" "$(stat -c %s "$tmp/ours.pdf")" "$(stat -c %s "$tmp/peer.pdf")"

mkdir -p "$tmp/png-ours" "$tmp/png-peer"
a=$(timed "$build/tools_bench" png 150 "$doc" "$tmp/png-ours")
b=$(timed pdftoppm -png -r 150 "$doc" "$tmp/png-peer/p")
row "PDF→PNG 150 dpi" "$a" "$b" "$(du -sb "$tmp/png-ours" | cut -f1)" "$(du -sb "$tmp/png-peer" | cut -f1)"

a=$(timed "$build/tools_bench" encrypt "$tmp/big.pdf" "$tmp/enc-ours.pdf")
b=$(timed qpdf --encrypt user owner 256 -- "$tmp/big.pdf" "$tmp/enc-peer.pdf")
row "encrypt $(qpdf --show-npages "$tmp/big.pdf") pages" "$a" "$b" \
  "$(stat -c %s "$tmp/enc-ours.pdf")" "$(stat -c %s "$tmp/enc-peer.pdf")"

# Twenty pages of the document (repeated when it has fewer).
reps20=$(( (20 + $(qpdf --show-npages "$doc") - 1) / $(qpdf --show-npages "$doc") ))
spec20=()
for _ in $(seq "$reps20"); do spec20+=("$doc"); done
qpdf --empty --pages "${spec20[@]}" -- "$tmp/twenty-all.pdf"
qpdf --empty --pages "$tmp/twenty-all.pdf" 1-20 -- "$tmp/twenty.pdf"
a=$(timed "$build/tools_bench" scan 200 "$tmp/twenty.pdf" "$tmp/scan-ours.pdf")
mkdir -p "$tmp/scan-peer"
b=$(timed bash -c "pdftoppm -gray -r 200 -jpeg -jpegopt quality=85 '$tmp/twenty.pdf' '$tmp/scan-peer/p' &&
  img2pdf '$tmp'/scan-peer/p*.jpg -o '$tmp/scan-peer.pdf'")
row "scan look 20 pages" "$a" "$b" "$(stat -c %s "$tmp/scan-ours.pdf")" "$(stat -c %s "$tmp/scan-peer.pdf")"

# Five thousand pages or a little more, to show memory does not grow with the page count.
per=$(qpdf --show-npages "$doc")
spec5k=()
for _ in $(seq $(( (5000 + per - 1) / per ))); do spec5k+=("$doc"); done
qpdf --empty --pages "${spec5k[@]}" -- "$tmp/5k.pdf"
measure "$build/tools_bench" text "$tmp/5k.pdf" "$tmp/text-ours.txt"
ours_s=$m_wall ours_kib=$m_kib
measure pdftotext "$tmp/5k.pdf" "$tmp/text-peer.txt"
peer_s=$m_wall peer_kib=$m_kib
row "text $(qpdf --show-npages "$tmp/5k.pdf") pages" "$ours_s" "$peer_s" \
  "$(stat -c %s "$tmp/text-ours.txt")" "$(stat -c %s "$tmp/text-peer.txt")"
echo "  peak memory: ours ${ours_kib} KiB, pdftotext ${peer_kib} KiB (one run each)"

echo "asymmetries: the scan look also fits each page onto an A4 sheet (Catmull-Rom) and the"
echo "peer renders at 200 dpi without fitting;"
echo "asymmetries: our encryption denies modifying, annotating, form filling and assembling"
echo "(qpdf's defaults allow them); our PNG renderer runs in its own engine process, which"
echo "is started inside the timed run like the peer's process."
