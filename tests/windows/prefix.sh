#!/usr/bin/env bash
# Makes a Wine prefix in which the window's texts are whole ($WINEPREFIX: the tests' own, a folder
# of the build tree, or one of a user's), once: a booted prefix, Wine's own Tahoma in its fonts
# (the window's font: without it "Tahoma" maps to whatever font is linked to it, and texts are
# cut), a font with Japanese glyphs linked to Tahoma (a Japanese Windows links its own font by
# itself), and the screen's DPI (LogPixels, 96 unless VQCONV_DPI says otherwise). Then starts
# the one Wine session the tests share (see the end).
# Usage: prefix.sh         (with WINEPREFIX set)
#        prefix.sh --end   ends the session once the last test has run
set -euo pipefail
: "${WINEPREFIX:?set WINEPREFIX}"
export WINEDEBUG=-all
dpi=${VQCONV_DPI:-96}
stamp="$WINEPREFIX/.vqconv-ready-$dpi-fonts2"
if [ "${1:-}" = --end ]; then
    wineserver -k 2>/dev/null || true
    exit 0
fi
# The session: a server that stays until --end ends it (or a minute after the last program),
# with Wine's services started here. Without it Wine ends its server whenever no test is running
# a program, and the next program starts the services again beside a test: a service host that
# fails as it starts ("wine: Unhandled page fault ...") then writes into that test's output.
start_session() {
    wineserver -p60 2>/dev/null || true  # a running server is kept as it is
    wine cmd /c exit >/dev/null 2>&1
}
if [ -f "$stamp" ]; then
    start_session
    exit 0
fi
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
# Wine rewrites those links whenever it starts in a locale of another code page (a Japanese one,
# say), to Windows' own fonts, which the prefix lacks ("MS UI Gothic" first): that font is
# IPAGothic here too, so the texts stay whole in every locale.
reg 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /t REG_SZ /d 'IPAGothic'
wineserver -w
touch "$stamp"
start_session
