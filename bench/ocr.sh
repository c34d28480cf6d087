#!/usr/bin/env bash
# Searchable PDF of a 10-page scanned document (Russian and English, 300 dpi, A4, grey JPEG
# pages) made from the OCR pictures of the corpus, with our builder and with ocrmypdf in the
# same run, both as a process of their own that reads the scan and writes its PDF, both with
# the same number of engines at once. Prints, as ours ÷ ocrmypdf (below 1: ours is less):
# wall and CPU time (medians of RUNS interleaved runs), peak memory, output size; and the word
# accuracy of each output's text layer against the pictures' ground truth (lower case, ё as е,
# punctuation stripped, counted with repeats): recall (truth words found), precision (words
# of the layer that are in the truth, so wrong words count against it) and their F1.
# Usage: bench/ocr.sh [corpus OCR folder] (default ../shared/corpus/ocr); BUILD names the
# build folder (default build), RUNS the number of timed runs of each (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=$(realpath "${1:-../shared/corpus/ocr}")
build=${BUILD:-build}
runs=${RUNS:-3}
# Our builder runs one engine a core, at most four; ocrmypdf gets as many jobs.
jobs=$(nproc)
((jobs > 4)) && jobs=4

source bench/lib.sh
need ocrmypdf ocrmypdf
need pdftotext poppler-utils
need img2pdf img2pdf
/usr/bin/python3 -c 'import PIL' 2>/dev/null || bench_missing+=(python3-pil)
install_needed

[ -f "$build/build.ninja" ] || scripts/build.sh
ninja -C "$build" ocr_bench pdfrender_bench orvek-pdfium runtime-bin/tesseract.done >/dev/null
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

# One run: "wall cpu peak-KiB" of the command (memory summed over its process tree), or the
# benchmark ends when it fails.
measure() {
  local out=$1 line
  shift
  rm -f "$out"
  line=$("$build/pdfrender_bench" measure-tree "$@" 2>"$tmp/err" | tail -n1)
  read -r m_wall m_cpu m_kib m_status <<<"$line"
  if [ "${m_status:-1}" != 0 ]; then
    echo "bench: failed: $*" >&2
    cat "$tmp/err" >&2
    exit 1
  fi
  [ -s "$out" ] || { echo "bench: no output from: $*" >&2; exit 1; }
  echo "$m_wall $m_cpu $m_kib"
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
ours=() peer=()
for ((r = 0; r < runs; r++)); do
  ours+=("$(measure "$tmp/ours.pdf" "$build/ocr_bench" "$engine/tesseract" "$engine/tessdata" \
    "$tmp/scan.pdf" "$tmp/ours.pdf" 300 rus+eng)")
  peer+=("$(measure "$tmp/peer.pdf" ocrmypdf -q -l rus+eng --jobs "$jobs" --output-type pdf \
    "$tmp/scan.pdf" "$tmp/peer.pdf")")
done
# Size only: ocrmypdf keeping the scan's pictures as they are, as ours does.
measure "$tmp/kept.pdf" ocrmypdf -q -l rus+eng --jobs "$jobs" --output-type pdf --optimize 0 \
  "$tmp/scan.pdf" "$tmp/kept.pdf" >/dev/null
pdftotext -enc UTF-8 "$tmp/ours.pdf" "$tmp/ours.txt"
pdftotext -enc UTF-8 "$tmp/peer.pdf" "$tmp/peer.txt"

printf '%s\n' "${ours[@]}" >"$tmp/ours.runs"
printf '%s\n' "${peer[@]}" >"$tmp/peer.runs"
/usr/bin/python3 - "$tmp" "$jobs" "$load" <<'EOF'
import collections, os, re, statistics, sys
tmp, jobs, load = sys.argv[1], sys.argv[2], sys.argv[3]
def runs(name):
    rows = [list(map(float, l.split())) for l in open(f"{tmp}/{name}.runs") if l.strip()]
    return [statistics.median(col) for col in zip(*rows)]
(w_o, c_o, m_o), (w_p, c_p, m_p) = runs("ours"), runs("peer")
def words(path):
    text = open(path, encoding="utf-8").read().lower().replace("ё", "е")
    return collections.Counter(w for w in (re.sub(r"[^\w]", "", t) for t in text.split()) if w)
truth = words(f"{tmp}/truth.txt")
def scores(path):
    got = words(path)
    hit = sum(min(n, got[w]) for w, n in truth.items())
    recall, precision = hit / sum(truth.values()), hit / max(1, sum(got.values()))
    return recall, precision, 2 * recall * precision / max(1e-9, recall + precision)
r_o, p_o, f_o = scores(f"{tmp}/ours.txt")
r_p, p_p, f_p = scores(f"{tmp}/peer.txt")
s_o, s_p = os.path.getsize(f"{tmp}/ours.pdf"), os.path.getsize(f"{tmp}/peer.pdf")
src = os.path.getsize(f"{tmp}/scan.pdf")
s_k = os.path.getsize(f"{tmp}/kept.pdf")
print(f"10 pages, 300 dpi, rus+eng, {sum(truth.values())} ground-truth words; "
      f"{jobs} engines at once each; load average at the start {load}")
print(f"wall time:  ours {w_o:.2f} s, ocrmypdf {w_p:.2f} s, ratio {w_o / w_p:.2f}")
print(f"CPU time:   ours {c_o:.2f} s, ocrmypdf {c_p:.2f} s, ratio {c_o / c_p:.2f}")
print(f"peak (tree): ours {m_o / 1024:.0f} MiB, ocrmypdf {m_p / 1024:.0f} MiB, ratio {m_o / m_p:.2f}")
print(f"size:       ours {s_o / 1024:.0f} KiB, ocrmypdf {s_p / 1024:.0f} KiB, ratio {s_o / s_p:.2f} "
      f"(source {src / 1024:.0f} KiB)")
print(f"size:       ocrmypdf --optimize 0 (pictures kept) {s_k / 1024:.0f} KiB, ratio {s_o / s_k:.2f}")
print(f"recall:     ours {r_o:.3f}, ocrmypdf {r_p:.3f}")
print(f"precision:  ours {p_o:.3f}, ocrmypdf {p_p:.3f}")
print(f"F1:         ours {f_o:.3f}, ocrmypdf {f_p:.3f}")
print("asymmetries: peak memory is summed over each run's process tree, sampled every 5 ms "
      "(shared libraries count in each process); ours asks for the orientation of pages it reads poorly or across, ocrmypdf "
      "turns no page without --rotate-pages; ocrmypdf's default optimisation recompresses "
      "the scan's pictures, ours keeps them byte for byte")
EOF
