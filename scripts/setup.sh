#!/usr/bin/env bash
# Installs everything vqconv needs to build, run and test on Debian 12 (as root, or with sudo).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n libgl-dev
  libgtest-dev
  fonts-ipafont-gothic fonts-wine
  xvfb xauth xdotool xclip x11-utils imagemagick
  clang libclang-rt-14-dev
  wine g++-mingw-w64-x86-64-posix googletest python3 openbox
  libcli11-dev nlohmann-json3-dev
  gdal-bin python3-gdal libgdal-dev python3-rasterio python3-rioxarray python3-dask
  help2man desktop-file-utils dpkg-dev file
)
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
