#!/usr/bin/env bash
# Builds the Debian package of vqconv (the window, vqconv-cli, desktop entry, icons, man pages,
# bash completion) with CPack into build-package/ (or the folder given), its dependencies found
# by dpkg-shlibdeps. Install it with:  sudo apt install ./build-package/vqconv_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh package
dir=${1:-build-package}
bash scripts/build.sh package -B "$dir"
rm -f "$dir"/vqconv_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/vqconv_*.deb)
echo "wrote $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends

# The Quillon driver for GDAL, a package of its own (gdal-plugin-quillon), when GDAL was found.
if [ -f "$dir/CPackConfig-gdal-plugin.cmake" ]; then
  rm -f "$dir"/gdal-plugin-quillon_*.deb
  (cd "$dir" && cpack --config CPackConfig-gdal-plugin.cmake >/dev/null)
  plugin_deb=$(ls "$dir"/gdal-plugin-quillon_*.deb)
  echo "wrote $plugin_deb"
  dpkg-deb --field "$plugin_deb" Package Version Architecture Depends
fi
