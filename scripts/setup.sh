#!/usr/bin/env bash
# Installs what the program needs to build, run and be tested on Debian 12, and nothing
# that is already there. Run as root. Safe to run again: with nothing missing it only checks.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=(
  # build
  build-essential cmake ninja-build pkg-config git clang-format
  # libraries
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev libfmt-dev libglib2.0-dev
  libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev
  libzip-dev libexpat1-dev libqpdf-dev libturbojpeg0-dev libspng-dev libcairo2-dev
  libqrencode-dev libfreetype-dev libfontconfig-dev libtiff-dev libxlsxwriter-dev libjpeg62-turbo-dev
  libgif-dev libwebp-dev
  # a font with Cyrillic letters for text watermarks
  fonts-dejavu-core
  # the window
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # tests: C++ units, the page in a headless browser, the window under a virtual display, a QR
  # code reader, an independent PDF text and font reader
  libgtest-dev libgmock-dev chromium xvfb xauth dbus dbus-x11 x11-utils xdotool unzip
  zbar-tools poppler-utils qpdf
  # the page is built with Node.js (npm comes with it, or from its own package below)
  nodejs
  # DOCX documents are turned into PDF for stamping by the office suite
  libreoffice-writer-nogui
  # the OCR engine the program carries inside it
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-rus tesseract-ocr-osd
)

missing=()
for p in "${apt_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" != 0 ]; then
    echo "setup: these packages are missing; run this command as root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -q
  apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

# Further steps (npm packages, PDFium), one script each, in name order.
for step in scripts/setup.d/*.sh; do
  [ -e "$step" ] || continue
  bash "$step"
done
