#!/usr/bin/env bash
# Sets up what is missing, builds, and starts the program: the window when a display is
# present, otherwise the serve shell, which prints the address to open in a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/orvek "$@"
