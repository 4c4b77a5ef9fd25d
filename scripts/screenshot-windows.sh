#!/usr/bin/env bash
# Takes docs/window-windows.png and docs/window-windows-144dpi.png: vqconv.exe under Wine on a
# virtual X server with openbox, at 96 DPI and with the prefix's LogPixels at 144 (150 %).
# Build first with scripts/build-windows.sh.
source "$(dirname "$0")/wine-window.sh"
for dpi in 96 144; do
  out=docs/window-windows.png
  [ "$dpi" = 96 ] || out=docs/window-windows-${dpi}dpi.png
  use_wine_prefix "$dpi"
  take_window "$out" 1024x800x24 "$PWD" C.UTF-8
done
