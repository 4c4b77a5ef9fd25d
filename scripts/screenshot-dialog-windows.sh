#!/usr/bin/env bash
# Takes docs/dialog-windows.png: under Wine, in a Japanese locale, vqconv-cli.exe writes a Quillon
# file from three bitmaps and exports it back to three bitmaps; then the window's open dialog for
# 24-bit bitmaps opens in that folder and lists the outputs beside the inputs. Build first with
# scripts/build-windows.sh.
source "$(dirname "$0")/wine-window.sh"
use_wine_prefix 96
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
  export LOCPATH=$PWD/build-windows/locale
  [ -d "$LOCPATH/ja_JP.UTF-8" ] || { mkdir -p "$LOCPATH" && localedef -i ja_JP -f UTF-8 "$LOCPATH/ja_JP.UTF-8"; }
fi
work=$(mktemp -d /tmp/vqconv-dialog-XXXXXX)
trap 'rm -rf "$work"' EXIT
for k in 1 2 3; do convert -size 64x48 "gradient:gray$((20 * k))-white" -type Palette -compress None "BMP3:$work/band$k.bmp"; done
cli=$PWD/build-windows/vqconv-cli.exe
win() { printf 'Z:%s' "${1//\//\\}"; }
(cd "$work" && wine "$cli" bmp8 -q -o "$(win "$work/scene.qln")" "$(win "$work/band1.bmp")" "$(win "$work/band2.bmp")" \
  "$(win "$work/band3.bmp")" && wine "$cli" export -q "$(win "$work/scene.qln")" "$(win "$work/red.bmp")" \
  "$(win "$work/green.bmp")" "$(win "$work/blue.bmp")") >/dev/null

# Button2, the 24-bit import: its open dialog lists the bitmaps.
open_24bit_dialog() {
  xdotool mousemove --window "$1" 134 187 click 1
  wait_for_window '24ビットのビットファイルを開く'
  sleep 1.5
}
take_window docs/dialog-windows.png 1024x768x24 "$work" ja_JP.UTF-8 open_24bit_dialog
