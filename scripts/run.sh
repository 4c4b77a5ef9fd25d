#!/usr/bin/env bash
# Installs what is needed, builds, and opens the converter's window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh window
bash scripts/build.sh build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here (DISPLAY is not set). To run the window on a virtual X server:"
  echo "  xvfb-run -a ./build/vqconv"
  echo "and to see it, take a screenshot from inside the same xvfb-run, for example:"
  echo "  xvfb-run -a -s '-screen 0 800x600x24' bash -c './build/vqconv & sleep 2; import -window root shot.png; kill %1'"
  exit 1
fi
exec ./build/vqconv
