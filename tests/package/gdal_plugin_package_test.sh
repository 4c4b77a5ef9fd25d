#!/usr/bin/env bash
# The Quillon plugin's .deb as a user gets it: made with CPack from this build, it depends on the
# GDAL library the plugin was built against and puts the plugin in GDAL's own plugin folder. Its
# files are then laid over that folder in a private mount namespace (the system is left as it
# was), and GDAL's programs, with no GDAL_DRIVER_PATH, list the driver and write and read a
# Quillon file. Usage: gdal_plugin_package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig-gdal-plugin.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/out/gdal-plugin-quillon_*.deb)
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
gdal_package=$(dpkg-query -S "$(readlink -f /usr/lib/x86_64-linux-gnu/libgdal.so)" | cut -d: -f1)
[[ $depends == *"$gdal_package ("* ]] || fail "$gdal_package missing from Depends"
plugins=/usr/lib/x86_64-linux-gnu/gdalplugins
[ "$(dpkg-deb -c "$deb" | awk '{print $6}' | grep '\.so$')" = ".$plugins/gdal_Quillon.so" ] || fail "plugin not in $plugins"

# lintian finds no error (its copyright file, changelog and the driver page are there).
command -v lintian >/dev/null || fail "lintian is not installed (bash scripts/setup.sh tests)"
if ! report=$(lintian --fail-on error "$deb" 2>&1); then echo "$report"; fail "lintian reports errors"; fi
dpkg-deb -c "$deb" | grep -q '/usr/share/doc/gdal-plugin-quillon/gdal-driver-quillon.rst$' || fail "no driver page"

# The converter's own package holds no plugin.
if [ -f "$build/CPackConfig.cmake" ]; then
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/main" >"$tmp/main.log" 2>&1 || { cat "$tmp/main.log"; fail "cpack of vqconv"; }
  ! dpkg-deb -c "$tmp"/main/vqconv_*.deb | grep -q gdal_Quillon || fail "the plugin is in the vqconv package"
fi

if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "SKIP: laying the package over $plugins needs root and a mount namespace"
  exit 77
fi
dpkg-deb -x "$deb" "$tmp/root"
mkdir "$tmp/plugins"
cp -a "$plugins"/. "$tmp/plugins"/
cp -a "$tmp/root$plugins"/. "$tmp/plugins"/
cat >"$tmp/installed.sh" <<SCRIPT
set -euo pipefail
mount --bind "$tmp/plugins" "$plugins"
cd "$tmp"
unset GDAL_DRIVER_PATH
gdalinfo --formats | grep -F 'Quillon -raster- (rw+v): Vantor-Quillon Quillon file (.qln)'
mkdir scene && cd scene
gdal_create -q -of GTiff -outsize 5 3 -bands 3 -ot UInt16 -burn 7 scene.tif
gdal_translate -q -of Quillon scene.tif scene.qln
gdalinfo scene.qln | grep -q '^Driver: Quillon/'
[ "\$(ls -A)" = "\$(printf 'scene.qln\nscene.qln.aux.xml\nscene.tif')" ] || { ls -A; exit 1; }
SCRIPT
unshare -m bash "$tmp/installed.sh" || fail "GDAL without GDAL_DRIVER_PATH"
echo "gdal plugin package ok: $(basename "$deb")"
