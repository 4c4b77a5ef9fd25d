#!/usr/bin/env bash
# Installs what vqconv needs on Debian 12 (as root, or with sudo), for the parts named:
#   window    build and run the window and vqconv-cli (scripts/run.sh)
#   tests     run every test of the Linux build (scripts/test.sh)
#   windows   build the Windows programs and their installer with MinGW-w64 and wixl, and test
#             them under Wine (scripts/build-windows.sh)
#   package   build the .deb (scripts/package.sh)
# No part named: all of them. --list prints the packages of those parts and installs nothing.
set -euo pipefail

# Every build: the compiler, CMake, the command line's header-only libraries.
build=(build-essential cmake ninja-build pkg-config libcli11-dev nlohmann-json3-dev)
# A Linux build also makes the man pages from --help.
linux=(help2man)
# build/ is configured with its tests (GoogleTest, Python), which scripts/test.sh runs from the
# same folder.
window=(qt6-base-dev libgl-dev qt6-translations-l10n fonts-ipafont-gothic libgtest-dev python3)
tests=(
  libgtest-dev python3
  xvfb xauth xdotool xclip x11-utils imagemagick openbox locales strace libx11-dev
  clang libclang-rt-14-dev
  gdal-bin python3-gdal libgdal-dev python3-rasterio python3-rioxarray python3-dask
  python3-distributed python3-qgis
  desktop-file-utils dpkg-dev file lintian
  acl bindfs fuse3
)
# wixl and msitools make the installer (vqconv.msi).
windows=(g++-mingw-w64-x86-64-posix googletest wine fonts-wine fonts-ipafont-gothic python3 wixl msitools)
# package.sh also builds the GDAL plugin's package.
package=(qt6-base-dev libgl-dev dpkg-dev file libgdal-dev)

list=false
parts=()
for arg in "$@"; do
  case $arg in
    --list) list=true ;;
    window|tests|windows|package) parts+=("$arg") ;;
    *) echo "setup.sh: unknown part $arg (window, tests, windows or package)" >&2; exit 2 ;;
  esac
done
[ ${#parts[@]} -gt 0 ] || parts=(window tests windows package)

packages=("${build[@]}")
for part in "${parts[@]}"; do
  case $part in
    window) packages+=("${linux[@]}" "${window[@]}") ;;
    tests) packages+=("${linux[@]}" "${window[@]}" "${tests[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    package) packages+=("${linux[@]}" "${package[@]}") ;;
  esac
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)
if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
