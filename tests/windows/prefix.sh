#!/usr/bin/env bash
# Makes the Wine prefix the Windows tests run in ($WINEPREFIX, a folder of the build tree), once:
# a booted prefix, a font with Japanese glyphs linked to Tahoma (a Japanese Windows links its own
# font by itself), and the screen's DPI (LogPixels, 96 unless VQCONV_DPI says otherwise).
# Usage: prefix.sh   (with WINEPREFIX set)
set -euo pipefail
: "${WINEPREFIX:?set WINEPREFIX}"
export WINEDEBUG=-all
dpi=${VQCONV_DPI:-96}
stamp="$WINEPREFIX/.vqconv-ready-$dpi"
[ -f "$stamp" ] && exit 0
mkdir -p "$WINEPREFIX"
rm -f "$WINEPREFIX"/.vqconv-ready-*
wineboot -i >/dev/null 2>&1
# Wine's own Tahoma (fonts-wine), where the font mapper finds it; without it "Tahoma" maps to
# whatever font is linked to it.
cp /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
reg() { wine reg add "$@" /f >/dev/null 2>&1; }
reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v Tahoma /t REG_MULTI_SZ \
    /d 'ipag.ttf,IPAGothic'
reg 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi"
wineserver -w
touch "$stamp"
