#!/usr/bin/env bash
# From click to file, as a user does it: starts the window on a virtual X server, clicks the
# 24-bit bitmap button, types the names into the real open and save dialogs, dismisses
# "変換終了" and compares the Quillon file with the bytes expected.
#
# The input is written by ImageMagick (an encoder independent of this program); it stores a
# 124-byte info header, so the pixel rows begin at 138, not 54.
#
# Usage: bmp24_click_to_file.sh path/to/vqconv
# Needs: xvfb-run (xvfb, xauth), xdotool, ImageMagick's convert. Runs itself under xvfb-run
# when no display is set.
set -euo pipefail
# xdotool matches the Japanese window titles only in a UTF-8 locale.
export LC_ALL=C.UTF-8

app=$(realpath "$1")
for tool in xvfb-run xdotool convert; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
if [ -z "${VQCONV_E2E_INNER:-}" ]; then
    export VQCONV_E2E_INNER=1
    exec timeout 150 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$app"
fi

work=$(mktemp -d /tmp/vqconv-e2e-XXXXXX)
app_pid=""
cleanup() {
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    import -window root "$work/screen.png" 2>/dev/null && cp "$work/screen.png" "/tmp/vqconv-e2e-failure.png" &&
        echo "screen at the failure: /tmp/vqconv-e2e-failure.png" >&2
    exit 1
}

# Waits up to 20 s for a window whose title matches; prints its id.
wait_window() {
    local title=$1 id=""
    for _ in $(seq 200); do
        id=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | tail -1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Types a full path into a file dialog (its name field has the focus) and confirms it.
answer_dialog() {
    local title=$1 path=$2 id
    id=$(wait_window "$title") || fail "no dialog titled $title"
    xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
    sleep 0.5
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 15 "$path"
    sleep 0.3
    xdotool key Return
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "$title" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the dialog titled $title did not accept $path"
}

# A 5 x 3 picture (odd width: fill bytes; three different lines: flips show) whose samples
# tell colour, line and column: red 0x10*y+x, green 0x80+0x10*y+x, blue 0xC0+0x10*y+x.
byte() { printf "\\x$(printf %02x "$1")"; }
width=5
height=3
{
    printf 'P6\n%d %d\n255\n' "$width" "$height"
    for ((y = 0; y < height; y++)); do
        for ((x = 0; x < width; x++)); do
            byte $((16 * y + x)); byte $((128 + 16 * y + x)); byte $((192 + 16 * y + x))
        done
    done
} >"$work/in.ppm"
convert "$work/in.ppm" -type TrueColor "$work/in.bmp"

# The Quillon file expected: the 512-byte header, then per line from the top the red, green
# and blue lines.
zeros() { head -c "$1" /dev/zero; }
{
    printf 'KORVELIN    '
    byte 0; byte "$width"; byte 0; byte "$height"
    zeros 8
    byte 8; byte 8
    zeros 38
    byte 0; byte 1; byte 0; byte 1
    zeros 12
    byte 0; byte 1; byte 0; byte 1; byte 0; byte 0; byte 0; byte 3
    zeros 44
    printf 'BIL'; byte 0
    zeros 376
    for ((y = 0; y < height; y++)); do
        for base in 0 128 192; do
            for ((x = 0; x < width; x++)); do byte $((base + 16 * y + x)); done
        done
    done
} >"$work/expected.qln"

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
main=$(wait_window "Vantor-Quillon") || fail "the window did not appear"
sleep 1

# Button2 sits at 56,32 in GroupBox3 (24,135) in GroupBox1 (17,8): its middle is 134,187.
xdotool mousemove --window "$main" 134 187 click 1

answer_dialog "24ビットのビットファイルを開く" "$work/in.bmp"
# No extension typed: the default extension .qln is added.
answer_dialog "保存先ファイル名を指定する" "$work/out"

# "変換終了" comes in a box captioned with the program's name, after the file is complete.
box=$(wait_window "^$(basename "$app")\$") || fail "no message box after the conversion"
[ -f "$work/out.qln" ] || fail "the message box came but there is no out.qln"
xdotool windowfocus --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
sleep 0.3
xdotool key Return
for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^$(basename "$app")\$" >/dev/null 2>&1 || break
    sleep 0.1
done
xdotool search --onlyvisible --name "^$(basename "$app")\$" >/dev/null 2>&1 && fail "the message box stayed open"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"

cmp "$work/expected.qln" "$work/out.qln" || {
    od -A d -t x1 "$work/out.qln" | tail -4 >&2
    fail "out.qln differs from the bytes expected"
}
leftovers=$(find "$work" -name '.*vqconv*' | wc -l)
[ "$leftovers" -eq 0 ] || fail "a temporary file was left in the folder"
echo "PASS: a 24-bit bitmap converted from the window, byte for byte"
