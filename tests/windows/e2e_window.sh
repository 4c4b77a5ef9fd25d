#!/usr/bin/env bash
# From click to file under Wine, as a user does it on Windows, for every conversion: the same
# table as the Linux window's (tests/e2e), run against vqconv.exe on one virtual X server with
# one start of the program. Each row picks combo texts, clicks a convert button, types the names
# into the real common dialogs (GetOpenFileNameW / GetSaveFileNameW), waits for every message
# box it expects and dismisses it, then compares the
# outputs byte for byte with files built here, independently of the program: by hand from the
# format's layout, or by ImageMagick. First it checks the title and the 459 x 422 client area.
#
# Usage: e2e_window.sh path/to/vqconv.exe   (with WINEPREFIX set: tests/windows/prefix.sh)
# Needs: wine, xvfb-run (xvfb, xauth), openbox, xdotool, xwininfo (x11-utils), ImageMagick's convert.
# Runs itself under xvfb-run when it is not already inside it.
set -euo pipefail
# xdotool matches the Japanese window titles only in a UTF-8 locale.
export LC_ALL=C.UTF-8
export WINEDEBUG=-all
: "${WINEPREFIX:?set WINEPREFIX (tests/windows/prefix.sh makes it)}"

app=$(realpath "$1")
for tool in wine xvfb-run openbox xdotool xwininfo convert cmp; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
if [ -z "${VQCONV_E2E_INNER:-}" ]; then
    export VQCONV_E2E_INNER=1
    exec timeout 420 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$app"
fi

work=$(mktemp -d /tmp/vqconv-e2e-win-XXXXXX)
app_pid=""
wm_pid=""
cleanup() {
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" 2>/dev/null || true; fi
    if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# The name of a file of the work folder as a Windows program takes it: Wine's drive Z: is /.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

row="(start)"
started=$SECONDS
next_row() {
    echo "  $row: $((SECONDS - started)) s"
    row=$1
    started=$SECONDS
}
fail() {
    echo "FAIL [$row]: $*" >&2
    import -window root "$work/screen.png" 2>/dev/null && cp "$work/screen.png" "/tmp/vqconv-e2e-win-failure.png" &&
        echo "screen at the failure: /tmp/vqconv-e2e-win-failure.png" >&2
    exit 1
}

boxTitle="^$(basename "$app" .exe)\$"  # the application's title: the program file's name

# Waits up to 20 s for a visible window whose title matches; prints its id.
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

# Waits up to 10 s until the window of that title and id is no longer shown (the next window
# may carry the same title).
wait_gone() {
    local title=$1 id=$2
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "$title" 2>/dev/null | grep -qx "$id" || return 0
        sleep 0.1
    done
    return 1
}

focus() {
    xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
    sleep 0.2
}

# Types a full path into the file dialog of that title (its name field has the focus) and
# confirms it with Enter.
answer_dialog() {
    local title=$1 path=$2 id
    id=$(wait_window "^$title\$") || fail "no dialog titled $title"
    focus "$id"
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 8 "$(winpath "$path")"
    sleep 0.2
    xdotool key Return
    wait_gone "^$title\$" "$id" || fail "the dialog titled $title did not accept $path"
}

cancel_dialog() {
    local title=$1 id
    id=$(wait_window "^$title\$") || fail "no dialog titled $title"
    focus "$id"
    xdotool key Escape
    wait_gone "^$title\$" "$id" || fail "the dialog titled $title did not close on Escape"
}

# Waits for a message box and dismisses it with Enter. The box's text is not read here: Wine's
# message boxes copy it to the Windows clipboard on Ctrl+C, but the copy did not reach the X
# clipboard (no targets offered), so each row checks that the box it expects opens at that step,
# and the files. The texts are the same code as on Linux, read there by tests/e2e.
expect_box() {
    local id
    id=$(wait_window "$boxTitle") || fail "no message box (expected \"$1\")"
    focus "$id"
    xdotool key Return
    wait_gone "$boxTitle" "$id" || fail "the message box (\"$1\") stayed open"
}

# Controls, by their middles in the window: each control's place plus its parents' places.
click_at() {
    xdotool mousemove --window "$main" "$1" "$2" click 1
    sleep 0.2
}
click_button() {
    case $1 in
    Button1) click_at 134 108 ;;
    Button2) click_at 134 187 ;;
    Button3) click_at 134 329 ;;
    Button4) click_at 349 66 ;;
    esac
}
set_combo() {
    case $1 in
    ComboBox1) click_at 150 66 ;;
    ComboBox2) click_at 150 262 ;;
    ComboBox3) click_at 150 289 ;;
    esac
    xdotool key --clearmodifiers End shift+Home
    xdotool type --delay 8 "$2"
    xdotool key Tab
}

same() {
    cmp "$1" "$2" || {
        od -A d -t x1 "$2" | tail -4 >&2
        fail "$(basename "$2") differs from the bytes expected ($(basename "$1"))"
    }
}

# Nothing opens after the main window's own: no further dialog, no message box.
nothing_opens() {
    local id
    sleep 0.8
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        [ "$id" = "$main" ] || fail "a window opened: $(xdotool getwindowname "$id")"
    done
}

# ---- byte writers for the expected files -------------------------------------------------
byte() {
    local hex
    printf -v hex %02x $(($1 & 255))
    printf "\\x$hex"
}
be16() { byte $(($1 >> 8)); byte "$1"; }
le16() { byte "$1"; byte $(($1 >> 8)); }
le32() { byte "$1"; byte $(($1 >> 8)); byte $(($1 >> 16)); byte $(($1 >> 24)); }
zeros() { head -c "$1" /dev/zero; }

# The 512-byte Quillon header: pixel count, line count, sample bits, channel count.
quillon_header() {
    printf 'KORVELIN    '
    be16 "$1"; be16 "$2"; zeros 8
    byte "$3"; byte "$3"; zeros 38
    be16 1; be16 1; zeros 12
    be16 1; be16 1; be16 0; be16 "$4"; zeros 44
    printf 'BIL'; byte 0; zeros 376
}

# An 8-bit grey bitmap, width height, its samples (top line first) read from a file of
# width x height bytes: 1078-byte header with the grey palette, rows bottom-up, padded to 4.
grey_bitmap() {
    local w=$1 h=$2 samples=$3 stride=$((($1 + 3) / 4 * 4)) y
    printf 'BM'; le32 $((1078 + stride * h)); le32 0; le32 1078
    le32 40; le32 "$w"; le32 "$h"; le16 1; le16 8; le32 0; le32 $((stride * h)); zeros 16
    for ((i = 0; i < 256; i++)); do byte "$i"; byte "$i"; byte "$i"; byte 0; done
    for ((y = h - 1; y >= 0; y--)); do
        tail -c +$((y * w + 1)) "$samples" | head -c "$w"
        zeros $((stride - w))
    done
}

# Sample files: one byte per sample, value = base + 16 * line + column (the picture is
# asymmetric, lines and columns differ: flips and swaps show).
plane8() {
    local w=$1 h=$2 base=$3 x y
    for ((y = 0; y < h; y++)); do for ((x = 0; x < w; x++)); do byte $((base + 16 * y + x)); done; done
}

openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1
(cd "$work" && exec wine "$app") >"$work/app.log" 2>&1 &
app_pid=$!
main=$(wait_window "Vantor-Quillon") || fail "the window did not appear"
sleep 1

next_row "title and client area"
title=$(xdotool getwindowname "$main")
[ "$title" = "Vantor-Quillon ファイルコンバータ" ] || fail "the title reads \"$title\""
size=$(xwininfo -id "$main" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$size" = "459x422" ] || fail "the client area is $size, not 459x422"

# ---- 8-bit import of 3 channels (5 x 3: odd width, padded rows) --------------------------
next_row "8-bit bitmaps, 3 channels"
W=5 H=3
for k in 1 2 3; do
    plane8 $W $H $((64 * k)) >"$work/p$k"
    grey_bitmap $W $H "$work/p$k" >"$work/in$k.bmp"
done
{
    quillon_header $W $H 8 3
    for ((y = 0; y < H; y++)); do for k in 1 2 3; do tail -c +$((y * W + 1)) "$work/p$k" | head -c $W; done; done
} >"$work/expected8.qln"
set_combo ComboBox1 " 3"
click_button Button1
answer_dialog "ビットマップファイル１を開く" "$work/in1.bmp"
answer_dialog "ビットマップファイル２を開く" "$work/in2.bmp"
answer_dialog "ビットマップファイル３を開く" "$work/in3.bmp"
answer_dialog "保存先ファイル名を指定する" "$work/eight.qln"
expect_box "変換終了"
same "$work/expected8.qln" "$work/eight.qln"

# ---- 24-bit import, the output name typed without an extension ---------------------------
next_row "24-bit bitmap"
# ImageMagick writes the bitmap (a 124-byte info header: the pixel rows begin at 138). Samples
# red 0x10*y+x, green 0x80+0x10*y+x, blue 0xC0+0x10*y+x.
{
    printf 'P6\n%d %d\n255\n' $W $H
    for ((y = 0; y < H; y++)); do
        for ((x = 0; x < W; x++)); do byte $((16 * y + x)); byte $((128 + 16 * y + x)); byte $((192 + 16 * y + x)); done
    done
} >"$work/in.ppm"
convert "$work/in.ppm" -type TrueColor "$work/colour.bmp"
{
    quillon_header $W $H 8 3
    for ((y = 0; y < H; y++)); do
        for base in 0 128 192; do for ((x = 0; x < W; x++)); do byte $((base + 16 * y + x)); done; done
    done
} >"$work/expected24.qln"
click_button Button2
answer_dialog "24ビットのビットファイルを開く" "$work/colour.bmp"
answer_dialog "保存先ファイル名を指定する" "$work/colour"
expect_box "変換終了"
same "$work/expected24.qln" "$work/colour.qln"

# ---- RAW import: 16-bit little-endian and 32-bit big-endian, 2 channels of 3 x 2 ---------
next_row "RAW little-endian"
RW=3 RH=2
hd1() { printf '%d width\r\n%d height\r\n%d data_type\r\n' "$1" "$2" "$3"; }
for k in 1 2; do
    # 16-bit sample of channel k, line y, column x: high byte 0x10*k+y, low byte 0xA0+x.
    for ((y = 0; y < RH; y++)); do for ((x = 0; x < RW; x++)); do byte $((0xA0 + x)); byte $((16 * k + y)); done; done >"$work/le$k.raw"
    hd1 $RW $RH 2 >"$work/le$k.raw.hd1"
    # 32-bit sample, stored big-endian: bytes k, y, x, 0xEE.
    for ((y = 0; y < RH; y++)); do for ((x = 0; x < RW; x++)); do byte $k; byte $y; byte $x; byte 0xEE; done; done >"$work/be$k"
    hd1 $RW $RH 4 >"$work/be$k.hd1"
done
{
    quillon_header $RW $RH 16 2
    for ((y = 0; y < RH; y++)); do for k in 1 2; do for ((x = 0; x < RW; x++)); do byte $((16 * k + y)); byte $((0xA0 + x)); done; done; done
} >"$work/expected16.qln"
set_combo ComboBox2 " 2"
set_combo ComboBox3 " Little Endian"
click_button Button3
answer_dialog "RAWファイル１を開く" "$work/le1.raw"
answer_dialog "RAWファイル２を開く" "$work/le2.raw"
answer_dialog "保存先ファイル名を指定する" "$work/sixteen.qln"
expect_box "変換終了"
same "$work/expected16.qln" "$work/sixteen.qln"

next_row "RAW big-endian"
{
    quillon_header $RW $RH 32 2
    for ((y = 0; y < RH; y++)); do for k in 1 2; do for ((x = 0; x < RW; x++)); do byte $k; byte $y; byte $x; byte 0xEE; done; done; done
} >"$work/expected32.qln"
set_combo ComboBox3 " Big Endian"
click_button Button3
answer_dialog "RAWファイル１を開く" "$work/be1"
answer_dialog "RAWファイル２を開く" "$work/be2"
answer_dialog "保存先ファイル名を指定する" "$work/thirtytwo"
expect_box "変換終了"
same "$work/expected32.qln" "$work/thirtytwo.qln"

# ---- export to bitmaps: the 8-bit file of the first row back to three grey bitmaps --------
next_row "export to bitmaps"
click_button Button4
answer_dialog "quillonファイルを開く" "$work/eight.qln"
expect_box "画像データファイルは3ファイルあります"
answer_dialog "保存先ファイル名 1 を指定する" "$work/grey1"
answer_dialog "保存先ファイル名 2 を指定する" "$work/grey2.bmp"
answer_dialog "保存先ファイル名 3 を指定する" "$work/grey3"
expect_box "変換終了"
for k in 1 2 3; do same "$work/in$k.bmp" "$work/grey$k.bmp"; done

# ---- export to RAW files: the 16-bit file back to little-endian RAW files -----------------
next_row "export to RAW files"
click_button Button4
answer_dialog "quillonファイルを開く" "$work/sixteen.qln"
expect_box "ピクセル数は 3 です。ライン数は 2 です"
expect_box "画像データファイルは 2 ファイルあります"
answer_dialog "保存先ファイル名 1 を指定する" "$work/band"
answer_dialog "保存先ファイル名 2 を指定する" "$work/band2.raw"
expect_box "変換終了"
same "$work/le1.raw" "$work/band.0"
same "$work/le1.raw.hd1" "$work/band.0.hd1"
same "$work/le2.raw" "$work/band2.raw"
same "$work/le2.raw.hd1" "$work/band2.raw.hd1"

# ---- a refusal: the output named as the input ----------------------------------------------
next_row "refusal"
# The RAW export's first output named as its input: refused right after that save dialog,
# before the second is asked for, and the input unchanged.
cp "$work/sixteen.qln" "$work/sixteen-before.qln"
before=$(ls -A "$work" | wc -l)
click_button Button4
answer_dialog "quillonファイルを開く" "$work/sixteen.qln"
expect_box "ピクセル数は 3 です。ライン数は 2 です"
expect_box "画像データファイルは 2 ファイルあります"
answer_dialog "保存先ファイル名 1 を指定する" "$work/sixteen.qln"
expect_box "エラー\n出力ファイル名が入力ファイルと同じです"
nothing_opens
same "$work/sixteen-before.qln" "$work/sixteen.qln"
[ "$(ls -A "$work" | wc -l)" -eq "$before" ] || fail "a file was written: $(ls -A "$work")"

next_row "refused output named twice"
# Refused right after the save dialog that named it: the third name is never asked for.
click_button Button4
answer_dialog "quillonファイルを開く" "$work/eight.qln"
expect_box "画像データファイルは3ファイルあります"
answer_dialog "保存先ファイル名 1 を指定する" "$work/twice.bmp"
answer_dialog "保存先ファイル名 2 を指定する" "$work/twice.bmp"
expect_box "エラー\n出力ファイル名が重複しています"
nothing_opens
[ "$(ls -A "$work" | wc -l)" -eq "$before" ] || fail "a file was written: $(ls -A "$work")"

next_row "cancel"
click_button Button1
answer_dialog "ビットマップファイル１を開く" "$work/in1.bmp"
cancel_dialog "ビットマップファイル２を開く"
nothing_opens
[ "$(ls -A "$work" | wc -l)" -eq "$before" ] || fail "a file was written: $(ls -A "$work")"

next_row "end"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
leftovers=$(find "$work" -name '.vqc*' | wc -l)
[ "$leftovers" -eq 0 ] || fail "a temporary file was left in the folder"
echo "PASS: every conversion clicked through in the Windows window under Wine, byte for byte; two refusals and a cancel"
