#!/usr/bin/env bash
# Compresses every PDF of a folder at "balanced" with our compression, with pdftoppm piped
# into img2pdf at the same resolution and JPEG quality, and with Ghostscript's /ebook
# preset, in the same run. Prints per document and in total: time ratio (ours ÷ peer; below 1
# means we are faster), output size ratio (ours ÷ peer) and peak memory of each.
# A second table compares our text-keeping mode ("balanced", pictures only) with Ghostscript's
# /ebook: both sides keep the source when their result is not 5 % smaller, a failure keeps the
# source and is counted, and documents whose words (pdftotext) or form fields (qpdf --json)
# a side lost are counted.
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
need pdftotext poppler-utils
need qpdf qpdf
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

# ---- text-keeping mode against Ghostscript /ebook ----
words() { pdftotext -q "$1" - 2>/dev/null | tr -s '[:space:]' '\n' | sed '/^$/d' | md5sum | cut -c1-32; }
fields() { qpdf --json --json-key=acroform "$1" 2>/dev/null | grep -c '"fullname"' || true; }
# The result a side keeps: its file when at least 5 % smaller, else the source.
kept() { local src=$1 out=$2; local a b; a=$(stat -c %s "$src"); b=$(stat -c %s "$out" 2>/dev/null || echo 0)
  if [ "$b" -gt 0 ] && [ "$b" -lt $((a * 95 / 100)) ]; then echo "$out"; else echo "$src"; fi; }

echo
printf '%-34s %8s %8s %9s %9s %9s %9s
' document ours_s gs_s "t÷gs" src_KB ours_KB gs_KB
T_o=0 T_g=0 S_src=0 S_o=0 S_g=0 F_o=0 F_g=0 TL_o=0 TL_g=0 FL_o=0 FL_g=0 N=0 W_n=0 W_o=0 W_g=0
for f in "$corpus"/*.pdf "$corpus"/*.PDF; do
  N=$((N + 1))
  src_size=$(stat -c %s "$f")
  if read -r t_o _ < <("$run" exec "$build/compress_bench" --keep-text balanced "$f" "$tmp/keep.pdf" 2>/dev/null | tail -n1) &&
     [ -s "$tmp/keep.pdf" ]; then o=$(kept "$f" "$tmp/keep.pdf"); else F_o=$((F_o + 1)); o=$f; t_o=${t_o:-0}; fi
  if read -r t_g _ < <("$run" exec gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook \
       -sOutputFile="$tmp/gs.pdf" "$f" 2>/dev/null | tail -n1) && [ -s "$tmp/gs.pdf" ]; then
    g=$(kept "$f" "$tmp/gs.pdf"); else F_g=$((F_g + 1)); g=$f; t_g=${t_g:-0}; fi
  w=$(words "$f") whole=1
  [ "$(words "$o")" != "$w" ] && TL_o=$((TL_o + 1)) && whole=0
  [ "$(words "$g")" != "$w" ] && TL_g=$((TL_g + 1)) && whole=0
  n_src=$(fields "$f")
  if [ "$n_src" -gt 0 ]; then
    [ "$(fields "$o")" -lt "$n_src" ] && FL_o=$((FL_o + 1)) && whole=0
    [ "$(fields "$g")" -lt "$n_src" ] && FL_g=$((FL_g + 1)) && whole=0
  fi
  s_o=$(stat -c %s "$o"); s_g=$(stat -c %s "$g")
  if ((whole)); then W_n=$((W_n + 1)); W_o=$((W_o + s_o)); W_g=$((W_g + s_g)); fi
  awk -v n="$(basename "$f")" -v a="$t_o" -v c="$t_g" -v s0="$src_size" -v so="$s_o" -v sg="$s_g" 'BEGIN {
    printf "%-34.34s %8.2f %8.2f %9.2f %9.0f %9.0f %9.0f\n", n, a, c, (c ? a/c : 0), s0/1024, so/1024, sg/1024 }'
  T_o=$(awk -v x="$T_o" -v y="$t_o" 'BEGIN{print x+y}'); T_g=$(awk -v x="$T_g" -v y="$t_g" 'BEGIN{print x+y}')
  S_src=$((S_src + src_size)); S_o=$((S_o + s_o)); S_g=$((S_g + s_g))
  rm -f "$tmp"/*
done
awk -v a="$T_o" -v c="$T_g" -v s0="$S_src" -v so="$S_o" -v sg="$S_g" -v n="$N" 'BEGIN {
  printf "\ntext-keeping mode, %d documents: time ours÷gs %.2f; size ours÷gs %.2f (ours %.1f%% of sources, gs %.1f%%)\n",
    n, a/c, so/sg, 100*so/s0, 100*sg/s0 }'
awk -v n="$W_n" -v so="$W_o" -v sg="$W_g" 'BEGIN {
  printf "documents both sides kept whole (words and fields): %d, size ours÷gs %.2f\n", n, (sg ? so/sg : 0) }'
echo "failures: ours $F_o, gs $F_g; documents whose words changed: ours $TL_o, gs $TL_g; whose form fields were lost: ours $FL_o, gs $FL_g"
echo "both sides pay process start and write their output; gs runs single-threaded as we do"
