#!/usr/bin/env bash
# A text watermark («ДЛЯ СЛУЖЕБНОГО ПОЛЬЗОВАНИЯ», diagonal, opacity 0.3) on every page of a
# 100-page PDF against qpdf --overlay of a prepared one-page overlay holding the same mark, in
# the same run, each side paying its process start and writing its output, every exit status
# checked. Prints the median seconds of three runs, the time ratio (ours ÷ peer; below 1 means
# we are faster) and how many bytes each output grew per page.
# Usage: bench/watermark.sh [PDF] (default ../shared/corpus/pdf/tracemonkey.pdf); BUILD names
# the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
doc=${1:-../shared/corpus/pdf/tracemonkey.pdf}
build=${BUILD:-build}

source bench/lib.sh
need qpdf qpdf
install_needed

[ -f "$build/build.ninja" ] || scripts/build.sh
ninja -C "$build" stamps_bench pdfrender_bench >/dev/null
run=$build/pdfrender_bench  # "exec CMD…" prints wall seconds, peak KiB and the exit status

tmp=$(mktemp -d "${TMPDIR:-/tmp}/watermark_bench_XXXXXX")
trap 'rm -rf "$tmp"' EXIT


per=$(qpdf --show-npages "$doc")
pagespec=()
for _ in $(seq $(( (100 + per - 1) / per ))); do pagespec+=("$doc"); done
qpdf --empty --pages "${pagespec[@]}" -- "$tmp/all.pdf"
# Both sides start from the same rewrite of the file, so growth is the mark's alone.
qpdf --empty --pages "$tmp/all.pdf" 1-100 -- --object-streams=generate "$tmp/big.pdf"
qpdf "$tmp/big.pdf" --object-streams=generate --compress-streams=y "$tmp/base.pdf"

text="ДЛЯ СЛУЖЕБНОГО ПОЛЬЗОВАНИЯ"
settings="opacity:0.3, diagonal:true"
mkdir -p "$tmp/fonts"
# The peer's overlay: the same mark on one empty page of the same size (made, not timed).
"$build/stamps_bench" blank "$tmp/big.pdf" "$tmp/blank.pdf"
"$build/stamps_bench" watermark "$tmp/blank.pdf" "$tmp/overlay.pdf" "$text" "$settings" "$tmp/fonts"

a=$(timed "$build/stamps_bench" watermark "$tmp/base.pdf" "$tmp/ours.pdf" "$text" "$settings" "$tmp/fonts")
b=$(timed qpdf "$tmp/base.pdf" --object-streams=generate --compress-streams=y \
  --overlay "$tmp/overlay.pdf" --from= --repeat=1 -- "$tmp/peer.pdf")
[ "$(qpdf --show-npages "$tmp/ours.pdf")" = 100 ] && [ "$(qpdf --show-npages "$tmp/peer.pdf")" = 100 ]
base=$(stat -c %s "$tmp/base.pdf")
ours=$(stat -c %s "$tmp/ours.pdf")
peer=$(stat -c %s "$tmp/peer.pdf")
printf '%-28s %8s %8s %8s %12s %12s\n' task ours_s peer_s "t÷peer" "ours_B/page" "peer_B/page"
awk -v a="$a" -v b="$b" -v base="$base" -v o="$ours" -v p="$peer" 'BEGIN {
  printf "%-28s %8.2f %8.2f %8.2f %12.0f %12.0f\n", "text watermark ×100 pages", a, b, a / b,
    (o - base) / 100, (p - base) / 100 }'
echo "asymmetries: ours also finds the font (kept in a folder after the first run) and draws"
echo "the text into its overlay on every run; the peer's overlay was made beforehand."
