#!/usr/bin/env bash
# Page organiser against peer tools in the same run: a merge of 500 pages from 5 files and a
# split every 10 pages of a 500-page file, both against qpdf, and thumbnails of every page of a
# 200-page file against pdftoppm making the same 200-pixel-wide quality-78 JPEGs. Each case
# runs RUNS times (default 3), ours and the peer in turn, outputs removed after every run; a
# failed run leaves its row out. Prints median CPU and wall time, peak memory and the ratios
# (ours ÷ peer; below 1 means we are cheaper).
# Usage: bench/organize.sh [PDF folder] (default ../shared/corpus/pdf); BUILD names the build
# folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-../shared/corpus/pdf}
build=${BUILD:-build}
runs=${RUNS:-3}

source bench/lib.sh
need qpdf qpdf
need pdftoppm poppler-utils
install_needed

[ -f "$build/build.ninja" ] || scripts/build.sh
ninja -C "$build" organize_bench pdfrender_bench orvek-pdfium >/dev/null
run=$build/pdfrender_bench

tmp=$(mktemp -d "${TMPDIR:-/tmp}/organize_bench_XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# n pages cut from src repeated as often as needed.
make_pages() {
  local src=$1 n=$2 out=$3 have reps i args=()
  have=$(qpdf --show-npages "$src")
  reps=$(((n + have - 1) / have))
  for ((i = 0; i < reps; i++)); do args+=("$src" 1-z); done
  qpdf --empty --pages "${args[@]}" -- "$tmp/rep.pdf"
  qpdf --empty --pages "$tmp/rep.pdf" "1-$n" -- "$out"
}

sources=(TAMReview.pdf GoForOptimization.pdf tracemonkey.pdf standard_fonts.pdf issue12963.pdf)
parts=()
for i in "${!sources[@]}"; do
  make_pages "$corpus/${sources[$i]}" 100 "$tmp/part$i.pdf"
  parts+=("$tmp/part$i.pdf")
done
qpdf --empty --pages "${parts[@]}" -- "$tmp/big500.pdf"
make_pages "$tmp/big500.pdf" 200 "$tmp/big200.pdf"

# timed_pair NAME OURS… -- PEER…: RUNS rounds, ours then the peer in each, outputs removed after
# every run (clean_outputs); prints a row of medians. A failed run leaves the row out.
timed_pair() {
  local name=$1; shift
  local ours=() peer=() r wo=() co=() wp=() cp=() mo=0 mp=0
  while [ "$1" != -- ]; do ours+=("$1"); shift; done
  shift
  peer=("$@")
  for ((r = 1; r <= runs; r++)); do
    if ! measure "${ours[@]}"; then printf '%-36s failed (ours, status %s)\n' "$name" "$m_status"; return; fi
    wo+=("$m_wall") co+=("$m_cpu"); ((m_kib > mo)) && mo=$m_kib
    after_ours
    clean_outputs
    if ! measure "${peer[@]}"; then printf '%-36s failed (peer, status %s)\n' "$name" "$m_status"; return; fi
    wp+=("$m_wall") cp+=("$m_cpu"); ((m_kib > mp)) && mp=$m_kib
    after_peer
    clean_outputs
  done
  awk -v n="$name" -v a="$(median "${co[@]}")" -v b="$(median "${cp[@]}")" -v c="$(median "${wo[@]}")" \
      -v d="$(median "${wp[@]}")" -v e="$mo" -v f="$mp" 'BEGIN {
    printf "%-36s %7.3f %7.3f %6.2f %6.2f %9d %9d %6.2f\n", n, a, b, a / b, c / d, e, f, e / f }'
}
# Checks made on the first round's outputs before they are removed.
after_ours() { :; }
after_peer() { :; }
clean_outputs() {
  rm -rf "$tmp/out"
  mkdir -p "$tmp/out/ours" "$tmp/out/peer"
}
clean_outputs

echo "load average at start: $(loadavg)"
printf '%-36s %7s %7s %6s %6s %9s %9s %6s\n' case ours_s peer_s "c÷peer" "w÷peer" ours_KiB peer_KiB "m÷peer"

merge_args=() ours_args=()
for p in "${parts[@]}"; do merge_args+=("$p" 1-z); ours_args+=("$p:$(qpdf --show-npages "$p")"); done
after_ours() { n_merged_ours=$(qpdf --show-npages "$tmp/out/ours/merged.pdf"); size_merged_ours=$(stat -c %s "$tmp/out/ours/merged.pdf"); }
after_peer() { n_merged_qpdf=$(qpdf --show-npages "$tmp/out/peer/merged.pdf"); size_merged_qpdf=$(stat -c %s "$tmp/out/peer/merged.pdf"); }
timed_pair "merge 5x100 pages (qpdf --pages)" "$build/organize_bench" merge "$tmp/out/ours/merged.pdf" "${ours_args[@]}" \
  -- qpdf --empty --pages "${merge_args[@]}" -- "$tmp/out/peer/merged.pdf"

after_ours() { n_ours=$(find "$tmp/out/ours" -name '*.pdf' | wc -l); }
after_peer() { n_qpdf=$(find "$tmp/out/peer" -name '*.pdf' | wc -l); }
timed_pair "split 500 every 10 (qpdf --split)" "$build/organize_bench" split "$tmp/big500.pdf" "$tmp/out/ours" 10 \
  -- qpdf --split-pages=10 "$tmp/big500.pdf" "$tmp/out/peer/piece.pdf"

after_ours() { :; }
after_peer() { n_thumbs=$(find "$tmp/out/peer" -name '*.jpg' | wc -l); }
timed_pair "thumbs 200 pages (pdftoppm JPEGs)" "$build/organize_bench" thumbs "$tmp/big200.pdf" \
  -- pdftoppm -cropbox -scale-to-x 200 -scale-to-y -1 -jpeg -jpegopt quality=78 "$tmp/big200.pdf" "$tmp/out/peer/p"

echo "(c: CPU time, w: wall time, medians of $runs runs; memory: the peak of any run, summed over"
echo "each side's process tree)"
echo "pieces: ours ${n_ours:-?}, qpdf ${n_qpdf:-?}; merged pages: ours ${n_merged_ours:-?}, qpdf ${n_merged_qpdf:-?}; peer thumbnails: ${n_thumbs:-?}"
echo "sizes: merged ours ${size_merged_ours:-?} B, qpdf ${size_merged_qpdf:-?} B"
echo "load average after: $(loadavg)"
echo "asymmetries left: our thumbnails stay in memory as data URLs (as the program keeps them)"
echo "while pdftoppm writes JPEG files; ours renders on one thread while another scales and"
echo "encodes (pdftoppm has no thread option); both pay process start; ours has engine processes"
echo "besides the program (a spare one included), each counting the shared libraries again."
