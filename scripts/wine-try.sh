#!/usr/bin/env bash
# Tries the Windows programs under Wine: builds them when they are not built yet, makes a Wine
# prefix that draws Japanese (build-windows/wineprefix-96: a font with Japanese glyphs linked to
# Tahoma, as the tests' prefix has) and opens vqconv.exe, the window, in it, in the locale it
# is started in: LC_ALL=ja_JP.UTF-8 bash scripts/wine-try.sh shows Wine's common dialogs in
# Japanese too. VQCONV_DPI=144 makes and uses a prefix at 150 %.
source "$(dirname "$0")/wine-window.sh"
[ -f build-windows/vqconv.exe ] && [ -f build-windows/vqconv-cli.exe ] || bash scripts/build-windows.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here (DISPLAY is not set): run it on a virtual X server, for example"
  echo "  xvfb-run -a bash scripts/wine-try.sh"
  exit 1
fi
use_wine_prefix "${VQCONV_DPI:-96}"
# A locale asked for (LC_ALL=ja_JP.UTF-8) that the system has not generated is made beside the
# prefixes, as the screenshot scripts do.
locale=${LC_ALL:-${LANG:-C.UTF-8}}
if [[ $locale == *_*.UTF-8 ]] && ! locale -a 2>/dev/null | grep -qix "${locale%.UTF-8}.utf8"; then
  export LOCPATH=$PWD/build-windows/locale
  [ -d "$LOCPATH/$locale" ] || { mkdir -p "$LOCPATH" && localedef -i "${locale%.UTF-8}" -f UTF-8 "$LOCPATH/$locale"; }
fi
# In a locale it has not started in yet (a Japanese one, say) Wine rewrites the font links for
# its code page, to fonts the prefix lacks, and the Japanese texts turn to boxes: the link is
# made again in the locale the window will run in.
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v Tahoma \
  /t REG_MULTI_SZ /d 'ipag.ttf,IPAGothic' /f >/dev/null 2>&1
echo "The prefix: WINEPREFIX=$WINEPREFIX. vqconv-cli there:"
echo "  WINEPREFIX=$WINEPREFIX wine build-windows/vqconv-cli.exe --help"
exec wine build-windows/vqconv.exe
