#!/usr/bin/env bash
# Builds the Windows programs with MinGW-w64 into build-windows/ (vqconv.exe, the window, and
# vqconv-cli.exe), statically linked, and packs them with a short read-me into
# build-windows/vqconv-windows.zip and into the installer build-windows/vqconv.msi (made by the
# build: packaging/windows-msi.sh). Further arguments go to cmake (-DVQCONV_BUILD_TESTS=ON
# builds the tests too; scripts/test.sh runs them under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh windows
dir=build-windows
bash scripts/build.sh mingw "$@"

stage="$dir/zip/vqconv-windows"
rm -rf "$dir/zip" && mkdir -p "$stage"
cp "$dir/vqconv.exe" "$dir/vqconv-cli.exe" "$stage/"
x86_64-w64-mingw32-strip "$stage/vqconv.exe" "$stage/vqconv-cli.exe"
sed 's/$/\r/' packaging/windows-readme.txt >"$stage/README.txt"
rm -f "$dir/vqconv-windows.zip"
(cd "$dir/zip" && python3 -m zipfile -c ../vqconv-windows.zip vqconv-windows)
echo "built $dir/vqconv.exe, $dir/vqconv-cli.exe, $dir/vqconv-windows.zip and $dir/vqconv.msi"
