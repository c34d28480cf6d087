#!/usr/bin/env bash
# Stamping against peer tools in the same run, each side paying its process start and writing
# its output, every exit status checked:
#   apply   a seal and a signature (PNG with transparency) on every page of a 100-page PDF
#           stamps_bench apply  vs  qpdf --overlay of one page holding the same two pictures
#   a4      the A4 working copy of the 100-page Letter document, pages kept vector
#           stamps_bench a4     vs  gs -sDEVICE=pdfwrite -sPAPERSIZE=a4 -dFIXEDMEDIA -dPDFFitPage
#           with the words pdftotext finds in the source and in both copies
#   docx    a DOCX loaded as the working document (converted, pages read, A4 checked)
#           stamps_bench docx   vs  soffice --headless --convert-to pdf
#           both with a fresh private office profile per run, as the program runs it
# Prints the median seconds of three runs of each side and the time ratio (ours ÷ peer; below 1
# means we are faster).
# Usage: bench/stamps.sh [PDF] [DOCX] (defaults ../shared/corpus/pdf/tracemonkey.pdf and
# testdata/docx/Docx4j_Russian.docx); BUILD names the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
doc=${1:-../shared/corpus/pdf/tracemonkey.pdf}
docx=${2:-testdata/docx/Docx4j_Russian.docx}
build=${BUILD:-build}

source bench/lib.sh
need qpdf qpdf
need gs ghostscript
need pdftotext poppler-utils
need soffice libreoffice-writer-nogui
install_needed

[ -f "$build/build.ninja" ] || scripts/build.sh
ninja -C "$build" stamps_bench pdfrender_bench >/dev/null
run=$build/pdfrender_bench  # "exec CMD…" prints wall seconds, peak KiB and the exit status

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stamps_bench_XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# Every run of the office suite starts from an empty profile folder.
before_run() { rm -rf "$tmp/profile"; }

row() {  # name ours peer
  awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%-26s %8.2f %8.2f %8.2f\n", n, a, b, a / b }'
}

# A file of 100 pages.
per=$(qpdf --show-npages "$doc")
pagespec=()
for _ in $(seq $(( (100 + per - 1) / per ))); do pagespec+=("$doc"); done
qpdf --empty --pages "${pagespec[@]}" -- "$tmp/all.pdf"
qpdf --empty --pages "$tmp/all.pdf" 1-100 -- "$tmp/big.pdf"

"$build/stamps_bench" pictures "$tmp"
# The peer's overlay: the same two pictures at the same places on one blank page.
"$build/stamps_bench" overlay "$tmp/big.pdf" "$tmp/seal.png" "$tmp/signature.png" "$tmp/overlay.pdf"

printf '%-26s %8s %8s %8s\n' task ours_s peer_s "t÷peer"

a=$(timed "$build/stamps_bench" apply "$tmp/big.pdf" "$tmp/seal.png" "$tmp/signature.png" "$tmp/ours.pdf")
b=$(timed qpdf "$tmp/big.pdf" --overlay "$tmp/overlay.pdf" --from= --repeat=1 -- "$tmp/peer.pdf")
row "seal+signature ×100 pages" "$a" "$b"
[ "$(qpdf --show-npages "$tmp/ours.pdf")" = 100 ] && [ "$(qpdf --show-npages "$tmp/peer.pdf")" = 100 ]

a=$(timed "$build/stamps_bench" a4 "$tmp/big.pdf" "$tmp/ours-a4.pdf")
b=$(timed gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sPAPERSIZE=a4 -dFIXEDMEDIA \
  -dPDFFitPage -o "$tmp/peer-a4.pdf" "$tmp/big.pdf")
row "A4 copy ×100 pages" "$a" "$b"
words() { pdftotext "$1" - | wc -w; }
echo "  words: source $(words "$tmp/big.pdf"), ours $(words "$tmp/ours-a4.pdf"), peer $(words "$tmp/peer-a4.pdf");" \
  "sizes: source $(stat -c %s "$tmp/big.pdf"), ours $(stat -c %s "$tmp/ours-a4.pdf"), peer $(stat -c %s "$tmp/peer-a4.pdf") bytes"

# The program makes its own profile folder inside its work folder; the peer gets one per run
# too, so neither side starts from a warm profile.
a=$(timed "$build/stamps_bench" docx "$docx" "$tmp/ours-docx.pdf")
mkdir -p "$tmp/peer-docx"
b=$(timed soffice --headless --norestore "-env:UserInstallation=file://$tmp/profile" \
  --convert-to pdf --outdir "$tmp/peer-docx" "$docx")
row "DOCX load (office suite)" "$a" "$b"
[ -s "$tmp/peer-docx/$(basename "${docx%.*}").pdf" ]

echo "asymmetries: ours reads the converted file's pages and checks them for A4 after the"
echo "conversion; the overlay side's one-page overlay was made beforehand (not timed)."
