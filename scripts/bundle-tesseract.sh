#!/usr/bin/env bash
# Collects the OCR engine tree that the program carries: Debian's tesseract executable,
# the shared libraries it loads that are not part of the C library, and its data.
# Usage: bundle-tesseract.sh OUTDIR
set -euo pipefail
out=${1:?usage: bundle-tesseract.sh OUTDIR}
exe=/usr/bin/tesseract
data=/usr/share/tesseract-ocr/5/tessdata

tmp="$out.tmp"
rm -rf "$tmp"
mkdir -p "$tmp/tessdata"
cp -L "$exe" "$tmp/tesseract"

# Every library the loader resolves, except glibc's own, which every system has and which
# must match the system's loader.
ldd "$exe" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }' | while read -r name path; do
  case "$name" in
    libc.so.*|libm.so.*|libdl.so.*|libpthread.so.*|librt.so.*|libresolv.so.*|libutil.so.*|ld-linux*) continue ;;
  esac
  cp -L "$path" "$tmp/$name"
done

for f in eng.traineddata rus.traineddata osd.traineddata pdf.ttf; do
  cp -L "$data/$f" "$tmp/tessdata/$f"
done
cp -rL "$data/configs" "$tmp/tessdata/configs"
cp -rL "$data/tessconfigs" "$tmp/tessdata/tessconfigs"
chmod -R u+rwX,go+rX "$tmp"

rm -rf "$out"
mv "$tmp" "$out"
