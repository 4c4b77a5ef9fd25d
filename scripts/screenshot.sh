#!/usr/bin/env bash
# Takes docs/window.png: the window on a virtual X server with a small window manager, so the
# title bar shows too. Needs xvfb, imagemagick and openbox (not needed to build or test).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/window.png}
xvfb-run -a -s '-screen 0 640x520x24' bash -c "
  openbox >/dev/null 2>&1 &
  sleep 1
  ./build/vqconv &
  sleep 2
  id=\$(xdotool search --name 'Vantor-Quillon' | head -1)
  import -window \"\$(xdotool getwindowfocus)\" -frame '$out' 2>/dev/null || import -window root '$out'
  kill %2 %1
" 2>/dev/null
echo "wrote $out"
