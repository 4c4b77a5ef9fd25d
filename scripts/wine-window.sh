# Sourced by the screenshot scripts of the Windows build: vqconv.exe under Wine on a virtual X
# server with openbox, its window waited for, and one window taken as a picture. wine-try.sh
# takes its prefix from here too.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export WINEDEBUG=-all

# The Wine prefix of a DPI (96, or 144 for 150 %), made when it is not there yet.
use_wine_prefix() {
  export WINEPREFIX=$PWD/build-windows/wineprefix-$1
  VQCONV_DPI=$1 bash tests/windows/prefix.sh
}

# Prints the visible window named $1 once it shows (nothing if it never does).
wait_for_window() {
  local id=
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && break
    sleep 0.2
  done
  echo "$id"
}

# take_window OUT SCREEN FOLDER LOCALE [STEP]: on a virtual screen SCREEN (WxHxD) starts
# vqconv.exe in FOLDER with LC_ALL=LOCALE and, once its window shows, writes the focused window
# to OUT; or, given STEP, the function of that name run with the window's id prints the window
# to take (a dialog it opens).
take_window() {
  local out=$1 screen=$2
  export SHOT_OUT=$1 SHOT_FOLDER=$3 SHOT_LOCALE=$4 SHOT_STEP=${5:-} SHOT_EXE=$PWD/build-windows/vqconv.exe
  # The functions go in the script's text: xvfb-run is an sh script, which drops exported ones.
  LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 $screen" bash -c "$(declare -f wait_for_window ${5:-})"'
    openbox >/dev/null 2>&1 &
    sleep 1
    (cd "$SHOT_FOLDER" && LC_ALL=$SHOT_LOCALE wine "$SHOT_EXE") &
    id=$(wait_for_window Vantor-Quillon)
    sleep 1
    if [ -n "$SHOT_STEP" ]; then shot=$("$SHOT_STEP" "$id"); else shot=$(xdotool getwindowfocus); fi
    import -window "$shot" -frame "$SHOT_OUT" 2>/dev/null || import -window root "$SHOT_OUT"
    wineserver -k
    kill %1
  ' 2>/dev/null
  echo "wrote $out"
}
