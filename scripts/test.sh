#!/usr/bin/env bash
# Sets up what is missing, builds with warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh -DORVEK_WERROR=ON -DORVEK_TESTS=ON
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600
