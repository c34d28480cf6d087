#!/usr/bin/env bash
# The spreadsheet writer the extraction tests build their workbook fixtures with.
set -euo pipefail

pkg=libxlsxwriter-dev
if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
  exit 0
fi
if [ "$(id -u)" != 0 ]; then
  echo "setup: $pkg is missing; run this command as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 update -q
apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "$pkg"
