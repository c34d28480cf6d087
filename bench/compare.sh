#!/usr/bin/env bash
# Times the text comparison on document-sized inputs (300-page contracts with scattered
# edits, 10 000 lines with one edit, unrelated texts) and prints the median of each case.
# BUILD names the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
[ -f "$build/build.ninja" ] || scripts/build.sh
ninja -C "$build" compare_bench >/dev/null
"$build/compare_bench"
