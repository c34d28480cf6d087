#!/usr/bin/env bash
# Searchable PDF of a 10-page scanned document (Russian and English, 300 dpi, A4) made from
# the OCR pictures of the corpus, with our builder and with ocrmypdf in the same run. Prints
# wall time of each and the ratio (ours ÷ ocrmypdf; below 1 means we are faster), and the word
# accuracy of each output's text layer against the pictures' ground truth: the share of
# ground-truth words (lower case, punctuation stripped, counted with repeats) found in it,
# and the size of each output.
# Usage: bench/ocr.sh [corpus OCR folder] (default ../shared/corpus/ocr); BUILD names the
# build folder (default build), RUNS the number of timed runs of each (default 3, alternating, best kept).
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=$(realpath "${1:-../shared/corpus/ocr}")
build=${BUILD:-build}
runs=${RUNS:-3}

source bench/lib.sh
need ocrmypdf ocrmypdf
need pdftotext poppler-utils
need img2pdf img2pdf
/usr/bin/python3 -c 'import PIL' 2>/dev/null || bench_missing+=(python3-pil)
install_needed

[ -f "$build/build.ninja" ] || scripts/build.sh
ninja -C "$build" ocr_bench orvek-pdfium runtime-bin/tesseract.done >/dev/null
engine=$build/runtime-bin/tesseract

tmp=$(mktemp -d "${TMPDIR:-/tmp}/ocr_bench_XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# Pages: corpus pictures stacked on white A4 at 300 dpi, saved as grey JPEG like a scanner.
/usr/bin/python3 - "$corpus" "$tmp" <<'EOF'
import sys
from PIL import Image
corpus, out = sys.argv[1], sys.argv[2]
pages = [
    ["phototest.tif", "rus_line_modern_1.png"],
    ["tjs_bill.png"],
    ["eurotext.tif", "rus_line_modern_2.png"],
    ["tjs_cosmic.png", "rus_line_modern_3.png", "tjs_simple.png"],
    ["rus_line_modern_4.png", "rus_line_prereform_1.png"],
    ["rus_line_prereform_2.png", "rus_line_short_1911.png"],
    ["rus_line_prereform_3.png", "phototest.tif"],
    ["rus_line_modern_1.png", "rus_line_modern_2.png", "rus_line_modern_3.png", "rus_line_modern_4.png"],
    ["tjs_bill.png", "rus_line_short_1911.png"],
    ["eurotext.tif", "tjs_cosmic.png", "rus_line_prereform_1.png"],
]
truth = []
for i, names in enumerate(pages, 1):
    page = Image.new("L", (2480, 3508), 255)
    y = 200
    for n in names:
        im = Image.open(f"{corpus}/{n}").convert("L")
        if im.width > 2480 - 400:
            im = im.resize((2080, im.height * 2080 // im.width))
        page.paste(im, (200, y))
        y += im.height + 120
        base = n.rsplit(".", 1)[0]
        truth.append(open(f"{corpus}/{base}.txt", encoding="utf-8").read())
    page.save(f"{out}/page-{i:02d}.jpg", quality=85, dpi=(300, 300))
open(f"{out}/truth.txt", "w", encoding="utf-8").write("\n".join(truth))
EOF
img2pdf "$tmp"/page-*.jpg -o "$tmp/scan.pdf"

timed() {  # wall seconds of the command
  local s e
  s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N)
  awk -v s="$s" -v e="$e" 'BEGIN{print e-s}'
}
min() { awk -v a="$1" -v b="$2" 'BEGIN{print (a == "" || b < a) ? b : a}'; }

# Runs alternate between the two tools so that both see the same load; the best run counts.
t_ours="" t_peer=""
for ((r = 0; r < runs; r++)); do
  t_ours=$(min "$t_ours" "$(timed "$build/ocr_bench" "$engine/tesseract" "$engine/tessdata" \
    "$tmp/scan.pdf" "$tmp/ours.pdf" 300 rus+eng)")
  t_peer=$(min "$t_peer" "$(timed ocrmypdf -q -l rus+eng --output-type pdf "$tmp/scan.pdf" "$tmp/peer.pdf")")
done
[ -s "$tmp/ours.pdf" ] || { echo "bench: our run failed" >&2; exit 1; }
[ -s "$tmp/peer.pdf" ] || { echo "bench: ocrmypdf failed" >&2; exit 1; }
pdftotext -enc UTF-8 "$tmp/ours.pdf" "$tmp/ours.txt"
pdftotext -enc UTF-8 "$tmp/peer.pdf" "$tmp/peer.txt"

/usr/bin/python3 - "$tmp" "$t_ours" "$t_peer" <<'EOF'
import collections, os, re, sys
tmp, t_ours, t_peer = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
def words(path):
    text = open(path, encoding="utf-8").read().lower().replace("ё", "е")
    return collections.Counter(w for w in (re.sub(r"[^\w]", "", t) for t in text.split()) if w)
truth = words(f"{tmp}/truth.txt")
total = sum(truth.values())
def accuracy(path):
    got = words(path)
    return sum(min(n, got[w]) for w, n in truth.items()) / total
a_ours, a_peer = accuracy(f"{tmp}/ours.txt"), accuracy(f"{tmp}/peer.txt")
print(f"10 pages, 300 dpi, rus+eng, {total} ground-truth words")
print(f"time:     ours {t_ours:.2f} s, ocrmypdf {t_peer:.2f} s, ratio ours/ocrmypdf {t_ours / t_peer:.2f}")
print(f"accuracy: ours {a_ours:.3f}, ocrmypdf {a_peer:.3f}")
s_ours, s_peer = os.path.getsize(f"{tmp}/ours.pdf"), os.path.getsize(f"{tmp}/peer.pdf")
print(f"size:     ours {s_ours / 1024:.0f} KiB, ocrmypdf {s_peer / 1024:.0f} KiB, ratio {s_ours / s_peer:.2f}")
EOF
