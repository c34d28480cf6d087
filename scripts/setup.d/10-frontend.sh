#!/usr/bin/env bash
# Installs the page project's npm packages when the lock file changed since the last install.
set -euo pipefail
cd frontend
if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.orvek-lock; then
  echo "setup: installing the page's npm packages"
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.orvek-lock
fi
