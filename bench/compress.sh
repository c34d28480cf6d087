#!/usr/bin/env bash
# Compresses every PDF of a folder at "balanced" with our compression, with pdftoppm piped
# into img2pdf making the same pictures (each page scaled to the same 1600-pixel longest side,
# the same JPEG quality), and with Ghostscript's /ebook preset, in the same run. Every document
# runs RUNS times (default 3), the sides one after the other in each round; times are medians.
# Prints per document and in total: CPU and wall time ratios (ours ÷ peer; below 1 means we
# are cheaper), the size of what each side leaves (a result that is not 5 % smaller than the
# source is the source, for the peers as for us) and peak memory.
# A second table (skipped with KEEP_TEXT=0) compares our text-keeping mode ("balanced",
# pictures only) with Ghostscript's /ebook: both sides keep the source when their result is not
# 5 % smaller, a failure keeps the source and is counted, and documents whose words (pdftotext)
# or form fields (qpdf --json) a side lost are counted.
# Usage: bench/compress.sh [PDF folder] (default ../shared/corpus/pdf); BUILD names the build
# folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-../shared/corpus/pdf}
build=${BUILD:-build}
runs=${RUNS:-3}
level=balanced
side_px=1600  # balanced's longest side
quality=65    # balanced's JPEG quality

source bench/lib.sh
need pdftoppm poppler-utils
need img2pdf img2pdf
need gs ghostscript
need pdftotext poppler-utils
need pdfinfo poppler-utils
need qpdf qpdf
install_needed

[ -f "$build/build.ninja" ] || scripts/build.sh
ninja -C "$build" compress_bench pdfrender_bench orvek-pdfium >/dev/null
run=$build/pdfrender_bench

tmp=$(mktemp -d "${TMPDIR:-/tmp}/compress_bench_XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# The result a side keeps: its file when at least 5 % smaller, else the source.
kept() { local src=$1 out=$2; local a b; a=$(stat -c %s "$src"); b=$(stat -c %s "$out" 2>/dev/null || echo 0)
  if [ "$b" -gt 0 ] && [ "$b" -lt $((a * 95 / 100)) ]; then echo "$out"; else echo "$src"; fi; }
add() { awk -v a="$1" -v b="$2" 'BEGIN { print a + b }'; }
# row NAME, CPU, wall, size and memory of ours, the pipeline and gs (three each).
row() {
  awk -v n="$1" -v co="$2" -v cp="$3" -v cg="$4" -v wo="$5" -v wp="$6" -v wg="$7" \
      -v so="$8" -v sp="$9" -v sg="${10}" -v mo="${11}" -v mp="${12}" -v mg="${13}" 'BEGIN {
    printf "%-30.30s | %7.3f %7.3f %7.3f | %6.2f %6.2f %6.2f %6.2f | %6.2f %6.2f | %6.2f %6.2f\n",
      n, co, cp, cg, co / cp, co / cg, wo / wp, wo / wg, so / sp, so / sg, mo / mp, mo / mg }'
}

shopt -s nullglob nocaseglob
files=("$corpus"/*.pdf)
shopt -u nocaseglob

echo "load average at start: $(loadavg)"
printf '%-30s | %7s %7s %7s | %6s %6s %6s %6s | %6s %6s | %6s %6s\n' document \
  ours_s ppm_s gs_s "c÷ppm" "c÷gs" "w÷ppm" "w÷gs" "s÷ppm" "s÷gs" "m÷ppm" "m÷gs"
declare -A T=()
n_docs=0 skipped=() a4_over=()
for f in "${files[@]}"; do
  name=$(basename "$f")
  declare -A wall=() cpu=() mem=() size=() failed=()
  for ((r = 1; r <= runs; r++)); do
    for s in ours ppm gs; do
      ok=1
      case $s in
        ours) measure "$build/compress_bench" "$level" "$f" "$tmp/ours.pdf" || ok=0 ;;
        ppm) mkdir -p "$tmp/p"
          measure bash -c "pdftoppm -cropbox -scale-to $side_px -jpeg -jpegopt quality=$quality '$f' '$tmp/p/p' &&
            img2pdf '$tmp'/p/p*.jpg -o '$tmp/ppm.pdf'" || ok=0 ;;
        gs) measure gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook \
          -sOutputFile="$tmp/gs.pdf" "$f" || ok=0 ;;
      esac
      if ((ok)); then
        wall[$s]+=" $m_wall" cpu[$s]+=" $m_cpu"
        ((m_kib > ${mem[$s]:-0})) && mem[$s]=$m_kib
        size[$s]=$(stat -c %s "$(kept "$f" "$tmp/$s.pdf")")
      else
        failed[$s]=1
      fi
      rm -rf "${tmp:?}"/*
    done
  done
  if ((${#failed[@]})); then
    printf '%-30.30s   failed: %s (left out of the totals)\n' "$name" "${!failed[*]}"
    skipped+=("$name")
    continue
  fi
  n_docs=$((n_docs + 1))
  declare -A med=()
  for s in ours ppm gs; do
    # shellcheck disable=SC2086
    med[w$s]=$(median ${wall[$s]})
    # shellcheck disable=SC2086
    med[c$s]=$(median ${cpu[$s]})
    T[w$s]=$(add "${T[w$s]:-0}" "${med[w$s]}") T[c$s]=$(add "${T[c$s]:-0}" "${med[c$s]}")
    T[s$s]=$((${T[s$s]:-0} + ${size[$s]}))
    ((${mem[$s]} > ${T[m$s]:-0})) && T[m$s]=${mem[$s]}
  done
  # A4 pages (595 × 842 points, either way up) are the common case the targets name.
  if pdfinfo "$f" 2>/dev/null | grep -q '^Page size:.*(A4)'; then
    awk -v a="${med[cours]}" -v b="${med[cppm]}" 'BEGIN { exit !(a > b) }' && a4_over+=("$name")
  fi
  row "$name" "${med[cours]}" "${med[cppm]}" "${med[cgs]}" "${med[wours]}" "${med[wppm]}" "${med[wgs]}" \
    "${size[ours]}" "${size[ppm]}" "${size[gs]}" "${mem[ours]}" "${mem[ppm]}" "${mem[gs]}"
done
row "all ($n_docs documents)" "${T[cours]}" "${T[cppm]}" "${T[cgs]}" "${T[wours]}" "${T[wppm]}" "${T[wgs]}" \
  "${T[sours]}" "${T[sppm]}" "${T[sgs]}" "${T[mours]}" "${T[mppm]}" "${T[mgs]}"
echo "(c: CPU time, w: wall time, medians of $runs runs, sums in the total row; s: size kept; m: peak memory, the largest in the total row)"
echo "A4 documents whose CPU time is above the pipeline's: ${#a4_over[@]}${a4_over:+ (${a4_over[*]})}"
((${#skipped[@]})) && echo "left out (a side failed): ${skipped[*]}"
echo "load average after: $(loadavg)"
echo "asymmetries left: ours overlaps a page's encoding with the next page's rendering (two"
echo "threads) where the pipeline runs two processes one after the other; ours draws form fields;"
echo "gs keeps text and vectors (a different kind of result); memory is summed over each side's"
echo "process tree (the pipeline's two processes run one after the other; ours has engine"
echo "processes, a spare one included, each counting the shared libraries again)."

[ "${KEEP_TEXT:-1}" = 0 ] && exit 0

# ---- text-keeping mode against Ghostscript /ebook ----
words() { pdftotext -q "$1" - 2>/dev/null | tr -s '[:space:]' '\n' | sed '/^$/d' | md5sum | cut -c1-32; }
fields() { qpdf --json --json-key=acroform "$1" 2>/dev/null | grep -c '"fullname"' || true; }

echo
printf '%-34s %8s %8s %9s %9s %9s %9s\n' document ours_s gs_s "t÷gs" src_KB ours_KB gs_KB
T_o=0 T_g=0 S_src=0 S_o=0 S_g=0 F_o=0 F_g=0 TL_o=0 TL_g=0 FL_o=0 FL_g=0 N=0 W_n=0 W_o=0 W_g=0
for f in "${files[@]}"; do
  N=$((N + 1))
  src_size=$(stat -c %s "$f")
  w_o=() w_g=() fo=0 fg=0
  for ((r = 1; r <= runs; r++)); do
    rm -f "$tmp/keep.pdf" "$tmp/gs.pdf"
    if measure "$build/compress_bench" --keep-text "$level" "$f" "$tmp/keep.pdf" && [ -s "$tmp/keep.pdf" ]; then
      w_o+=("$m_wall"); else fo=1; fi
    if measure gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook \
         -sOutputFile="$tmp/gs.pdf" "$f" && [ -s "$tmp/gs.pdf" ]; then w_g+=("$m_wall"); else fg=1; fi
  done
  # The last run's outputs are judged; a side that failed any run keeps the source.
  if ((fo)); then F_o=$((F_o + 1)); o=$f; t_o=0; else o=$(kept "$f" "$tmp/keep.pdf"); t_o=$(median "${w_o[@]}"); fi
  if ((fg)); then F_g=$((F_g + 1)); g=$f; t_g=0; else g=$(kept "$f" "$tmp/gs.pdf"); t_g=$(median "${w_g[@]}"); fi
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
    printf "%-34.34s %8.2f %8.2f %9.2f %9.0f %9.0f %9.0f\n", n, a, c, (a && c ? a/c : 0), s0/1024, so/1024, sg/1024 }'
  # Times count only where both sides succeeded.
  if ((!fo && !fg)); then T_o=$(add "$T_o" "$t_o"); T_g=$(add "$T_g" "$t_g"); fi
  S_src=$((S_src + src_size)); S_o=$((S_o + s_o)); S_g=$((S_g + s_g))
  rm -rf "${tmp:?}"/*
done
awk -v a="$T_o" -v c="$T_g" -v s0="$S_src" -v so="$S_o" -v sg="$S_g" -v n="$N" 'BEGIN {
  printf "\ntext-keeping mode, %d documents: wall time ours÷gs %.2f (medians of each, where both succeeded); size ours÷gs %.2f (ours %.1f%% of sources, gs %.1f%%)\n",
    n, (c ? a/c : 0), so/sg, 100*so/s0, 100*sg/s0 }'
awk -v n="$W_n" -v so="$W_o" -v sg="$W_g" 'BEGIN {
  printf "documents both sides kept whole (words and fields): %d, size ours÷gs %.2f\n", n, (sg ? so/sg : 0) }'
echo "failures: ours $F_o, gs $F_g; documents whose words changed: ours $TL_o, gs $TL_g; whose form fields were lost: ours $FL_o, gs $FL_g"
echo "both sides pay process start and write their output; gs runs single-threaded as we do"
echo "load average after: $(loadavg)"
