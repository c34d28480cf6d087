#!/usr/bin/env bash
# Page organiser against peer tools in the same run: a merge of 500 pages from 5 files and a
# split every 10 pages of a 500-page file, both against qpdf, and thumbnails of every page of a
# 200-page file against pdftoppm at 72 DPI writing JPEGs. Each command runs five times; the
# best wall time counts. Prints seconds, peak memory and the time ratio (ours ÷ peer; below 1
# means we are faster).
# Usage: bench/organize.sh [PDF folder] (default ../shared/corpus/pdf); BUILD names the build
# folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-../shared/corpus/pdf}
build=${BUILD:-build}

source bench/lib.sh
need qpdf qpdf
need pdftoppm poppler-utils
install_needed

[ -f "$build/build.ninja" ] || scripts/build.sh
ninja -C "$build" organize_bench pdfrender_bench orvek-pdfium >/dev/null
run=$build/pdfrender_bench  # "exec CMD…" prints wall seconds and peak KiB of the command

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

# best CMD…: best wall seconds and the peak KiB of five runs.
best() {
  local t m bt=999999 bm=0
  for _ in 1 2 3 4 5; do
    read -r t m _ < <("$run" exec "$@" 2>/dev/null)
    bt=$(awk -v a="$t" -v b="$bt" 'BEGIN{print (a < b) ? a : b}')
    ((m > bm)) && bm=$m
  done
  echo "$bt $bm"
}

clean_split() { rm -rf "$tmp/split_ours" "$tmp/split_qpdf"; mkdir -p "$tmp/split_ours" "$tmp/split_qpdf"; }

merge_args=() ours_args=()
for p in "${parts[@]}"; do merge_args+=("$p" 1-z); ours_args+=("$p:$(qpdf --show-npages "$p")"); done
read -r t_om m_om < <(best "$build/organize_bench" merge "$tmp/merged_ours.pdf" "${ours_args[@]}")
read -r t_qm m_qm < <(best qpdf --empty --pages "${merge_args[@]}" -- "$tmp/merged_qpdf.pdf")

clean_split
read -r t_os m_os < <(best "$build/organize_bench" split "$tmp/big500.pdf" "$tmp/split_ours" 10)
read -r t_qs m_qs < <(best qpdf --split-pages=10 "$tmp/big500.pdf" "$tmp/split_qpdf/piece.pdf")
n_ours=$(find "$tmp/split_ours" -name '*.pdf' | wc -l)
n_qpdf=$(find "$tmp/split_qpdf" -name '*.pdf' | wc -l)

mkdir -p "$tmp/ppm"
read -r t_ot m_ot < <(best "$build/organize_bench" thumbs "$tmp/big200.pdf")
read -r t_pt m_pt < <(best pdftoppm -r 72 -jpeg "$tmp/big200.pdf" "$tmp/ppm/p")

printf '%-36s %8s %8s %9s %10s %10s\n' case ours_s peer_s "t÷peer" ours_KiB peer_KiB
row() {
  awk -v n="$1" -v a="$2" -v b="$3" -v c="$4" -v d="$5" \
    'BEGIN { printf "%-36s %8.3f %8.3f %9.2f %10d %10d\n", n, a, b, a / b, c, d }'
}
row "merge 5x100 pages (qpdf --pages)" "$t_om" "$t_qm" "$m_om" "$m_qm"
row "split 500 every 10 (qpdf --split)" "$t_os" "$t_qs" "$m_os" "$m_qs"
row "thumbs 200 pages (pdftoppm 72 dpi)" "$t_ot" "$t_pt" "$m_ot" "$m_pt"
echo "pieces: ours $n_ours, qpdf $n_qpdf; merged pages: ours $(qpdf --show-npages "$tmp/merged_ours.pdf"), qpdf $(qpdf --show-npages "$tmp/merged_qpdf.pdf")"
echo "sizes: merged ours $(stat -c %s "$tmp/merged_ours.pdf") B, qpdf $(stat -c %s "$tmp/merged_qpdf.pdf") B"
