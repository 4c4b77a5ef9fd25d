#!/usr/bin/env bash
# Takes docs/window-windows.png and docs/window-windows-144dpi.png: vqconv.exe under Wine on a
# virtual X server with openbox, at 96 DPI and with the prefix's LogPixels at 144 (150 %).
# Build first with scripts/build-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=-all
for dpi in 96 144; do
  out=docs/window-windows.png
  [ "$dpi" = 96 ] || out=docs/window-windows-${dpi}dpi.png
  export WINEPREFIX=$PWD/build-windows/wineprefix-$dpi
  VQCONV_DPI=$dpi bash tests/windows/prefix.sh
  LC_ALL=C.UTF-8 xvfb-run -a -s '-screen 0 1024x800x24' bash -c "
    openbox >/dev/null 2>&1 &
    sleep 1
    wine build-windows/vqconv.exe &
    for i in \$(seq 100); do
      id=\$(xdotool search --onlyvisible --name 'Vantor-Quillon' 2>/dev/null | head -1)
      [ -n \"\$id\" ] && break
      sleep 0.2
    done
    sleep 1
    import -window \"\$(xdotool getwindowfocus)\" -frame '$out' 2>/dev/null || import -window root '$out'
    wineserver -k
    kill %1
  " 2>/dev/null
  echo "wrote $out"
done
