#!/usr/bin/env bash
# Takes docs/dialog-windows.png: under Wine, in a Japanese locale, vqconv-cli.exe writes a Quillon
# file from three bitmaps and exports it back to three bitmaps; then the window's open dialog for
# 24-bit bitmaps opens in that folder and lists the outputs beside the inputs. Build first with
# scripts/build-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=-all
export WINEPREFIX=$PWD/build-windows/wineprefix-96
VQCONV_DPI=96 bash tests/windows/prefix.sh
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
out=docs/dialog-windows.png
LC_ALL=C.UTF-8 xvfb-run -a -s '-screen 0 1024x768x24' bash -c "
  openbox >/dev/null 2>&1 &
  sleep 1
  cd '$work' && LC_ALL=ja_JP.UTF-8 wine '$PWD/build-windows/vqconv.exe' &
  for i in \$(seq 100); do
    id=\$(xdotool search --onlyvisible --name 'Vantor-Quillon' 2>/dev/null | head -1)
    [ -n \"\$id\" ] && break
    sleep 0.2
  done
  sleep 1
  # Button2, the 24-bit import: its open dialog lists the bitmaps.
  xdotool mousemove --window \"\$id\" 134 187 click 1
  for i in \$(seq 100); do
    d=\$(xdotool search --onlyvisible --name '24ビットのビットファイルを開く' 2>/dev/null | head -1)
    [ -n \"\$d\" ] && break
    sleep 0.2
  done
  sleep 1.5
  import -window \"\$d\" -frame '$out' 2>/dev/null || import -window root '$out'
  wineserver -k
  kill %1
" 2>/dev/null
echo "wrote $out"
