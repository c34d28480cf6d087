#!/usr/bin/env bash
# Compresses every PDF of a folder at "balanced" with our compression, with pdftoppm piped
# into img2pdf at the same resolution and JPEG quality, and with Ghostscript's /ebook
# preset, in the same run. Prints per document and in total: time ratio (ours ÷ peer; below 1
# means we are faster), output size ratio (ours ÷ peer) and peak memory of each.
# Usage: bench/compress.sh [PDF folder] (default ../shared/corpus/pdf); BUILD names the build
# folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-../shared/corpus/pdf}
build=${BUILD:-build}

source bench/lib.sh
need pdftoppm poppler-utils
need img2pdf img2pdf
need gs ghostscript
install_needed

[ -f "$build/build.ninja" ] || scripts/build.sh
ninja -C "$build" compress_bench pdfrender_bench orvek-pdfium >/dev/null
run=$build/pdfrender_bench  # "exec CMD…" prints wall seconds and peak KiB of the command

tmp=$(mktemp -d "${TMPDIR:-/tmp}/compress_bench_XXXXXX")
trap 'rm -rf "$tmp"' EXIT

printf '%-34s %5s %8s %8s %8s %9s %9s %9s %9s\n' document dpi ours_s ppm+i2p gs "t÷ppm" "t÷gs" "size÷ppm" "size÷gs"
T_ours=0 T_ppm=0 T_gs=0 S_ours=0 S_ppm=0 S_gs=0 M_ours=0 M_ppm=0 M_gs=0
shopt -s nullglob
for f in "$corpus"/*.pdf; do
  dpi=$("$build/compress_bench" dpi balanced "$f" 2>/dev/null) || continue
  # The wrapper's own line (seconds, peak KiB) comes after what the command prints.
  read -r t_ours m_ours _ < <("$run" exec "$build/compress_bench" balanced "$f" "$tmp/ours.pdf" 2>/dev/null | tail -n1) || continue
  [ -s "$tmp/ours.pdf" ] || continue
  read -r t_ppm m_ppm _ < <("$run" exec bash -c \
    "pdftoppm -r $dpi -jpeg -jpegopt quality=65 '$f' '$tmp/p' && img2pdf '$tmp'/p*.jpg -o '$tmp/ppm.pdf'" 2>/dev/null | tail -n1)
  read -r t_gs m_gs _ < <("$run" exec gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite \
    -dPDFSETTINGS=/ebook -sOutputFile="$tmp/gs.pdf" "$f" 2>/dev/null | tail -n1)
  s_ours=$(stat -c %s "$tmp/ours.pdf"); s_ppm=$(stat -c %s "$tmp/ppm.pdf" 2>/dev/null || echo 0)
  s_gs=$(stat -c %s "$tmp/gs.pdf" 2>/dev/null || echo 0)
  awk -v n="$(basename "$f")" -v d="$dpi" -v a="$t_ours" -v b="$t_ppm" -v c="$t_gs" \
      -v sa="$s_ours" -v sb="$s_ppm" -v sc="$s_gs" 'BEGIN {
    printf "%-34.34s %5d %8.2f %8.2f %8.2f %9.2f %9.2f %9.2f %9.2f\n", n, d, a, b, c, a/b, a/c,
      (sb ? sa/sb : 0), (sc ? sa/sc : 0) }'
  T_ours=$(awk -v x="$T_ours" -v y="$t_ours" 'BEGIN{print x+y}'); T_ppm=$(awk -v x="$T_ppm" -v y="$t_ppm" 'BEGIN{print x+y}')
  T_gs=$(awk -v x="$T_gs" -v y="$t_gs" 'BEGIN{print x+y}')
  S_ours=$((S_ours + s_ours)); S_ppm=$((S_ppm + s_ppm)); S_gs=$((S_gs + s_gs))
  ((m_ours > M_ours)) && M_ours=$m_ours; ((m_ppm > M_ppm)) && M_ppm=$m_ppm; ((m_gs > M_gs)) && M_gs=$m_gs
  rm -f "$tmp"/*
done
awk -v a="$T_ours" -v b="$T_ppm" -v c="$T_gs" -v sa="$S_ours" -v sb="$S_ppm" -v sc="$S_gs" 'BEGIN {
  printf "\ntotal: time ours÷(pdftoppm+img2pdf) %.2f, ours÷gs %.2f; size ours÷(pdftoppm+img2pdf) %.2f, ours÷gs %.2f\n",
    a/b, a/c, sa/sb, sa/sc }'
echo "peak memory KiB: ours $M_ours, pdftoppm+img2pdf $M_ppm, gs $M_gs"
