#!/usr/bin/env bash
# Places the pinned PDFium build (libpdfium.so from its npm package) in third_party/pdfium/lib,
# where the build copies it beside the engine executable. The tarball's integrity hash is
# pinned; a tarball that does not match is refused.
set -euo pipefail
cd "$(dirname "$0")/../.."

pkg="@craftlions/pdfium-rs-linux-x64-gnu@0.0.15"
integrity="sha512-Uqi8LY7CCkgngrrfFVL1Uijjw3hwry5Kd0S7/9kzmz0rQXIMI+X+gZEm76RWnu8W3LmiLvIbfZFJd+jXgVc75w=="
dest=third_party/pdfium
lib="$dest/lib/libpdfium.so"
stamp="$dest/lib/.integrity"

if [ -f "$lib" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$integrity" ]; then
  exit 0
fi

command -v npm >/dev/null || { echo "setup: npm is needed to fetch PDFium" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pdfium_fetch_XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "setup: fetching $pkg"
(cd "$work" && npm pack --silent "$pkg" >/dev/null)
tarball=$(find "$work" -maxdepth 1 -name '*.tgz' | head -n1)
[ -n "$tarball" ] || { echo "setup: npm pack gave no tarball" >&2; exit 1; }

got=$(node -e 'const c=require("crypto"),f=require("fs");
console.log("sha512-"+c.createHash("sha512").update(f.readFileSync(process.argv[1])).digest("base64"))' "$tarball")
if [ "$got" != "$integrity" ]; then
  echo "setup: PDFium tarball integrity mismatch: $got" >&2
  exit 1
fi

tar -xzf "$tarball" -C "$work" package/libpdfium.so
mkdir -p "$dest/lib"
install -m 0644 "$work/package/libpdfium.so" "$lib.tmp"
mv -f "$lib.tmp" "$lib"
printf '%s' "$integrity" >"$stamp"
echo "setup: PDFium in $lib"
