#!/usr/bin/env bash
# Installs what is needed, builds the window and vqconv-cli (only those: the tests and the GDAL
# plugin are built by scripts/test.sh and scripts/build.sh), and opens the converter's window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh window
# The release preset's folder, so the tests later build in the same one; the window needs no GDAL.
bash scripts/build.sh release -DVQCONV_REQUIRE_GDAL=OFF --target vqconv vqconv-cli
echo "The window: $PWD/build/vqconv   the command line: $PWD/build/vqconv-cli"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here (DISPLAY is not set). To run the window on a virtual X server:"
  echo "  xvfb-run -a ./build/vqconv"
  echo "and to see it, take a screenshot from inside the same xvfb-run, for example:"
  echo "  xvfb-run -a -s '-screen 0 800x600x24' bash -c './build/vqconv & sleep 2; import -window root shot.png; kill %1'"
  exit 1
fi
exec ./build/vqconv
