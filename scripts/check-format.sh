#!/usr/bin/env bash
# Checks that the C++ sources follow .clang-format and the page's sources its formatter's
# settings. With --fix, formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
[ "${1:-}" = --fix ] && fix=1

mapfile -t cxx < <(git ls-files '*.cpp' '*.h' '*.cc' '*.hpp')
if ((fix)); then
  clang-format -i "${cxx[@]}"
  (cd frontend && npm run --silent format -- --log-level warn)
else
  clang-format --dry-run --Werror "${cxx[@]}"
  (cd frontend && npm run --silent format:check)
fi
