#!/usr/bin/env bash
# From click to file under Wine, as a user does it on Windows, for every conversion: the same
# table as the Linux window's (tests/e2e), run against vqconv.exe on one virtual X server with
# one start of the program. Each row picks combo texts, clicks a convert button, types the names
# into the real common dialogs (GetOpenFileNameW / GetSaveFileNameW), reads every message box it
# expects (window_probe.exe reads its text, the lines it is drawn on and whether its caption is
# whole) and dismisses it, then compares the outputs byte for byte with files built here,
# independently of the program: by hand from the format's layout, or by ImageMagick; and lists
# them as a user does (dir, attrib). First it checks the title and the 459 x 422 client area;
# after the table, the combo boxes' lists, completion and highlights. The program runs
# in a Japanese locale, as its users run it.
#
# Usage: e2e_window.sh path/to/vqconv.exe path/to/window_probe.exe
#        (with WINEPREFIX set: tests/windows/prefix.sh)
# Needs: wine, xvfb-run (xvfb, xauth), openbox, xdotool, xwininfo (x11-utils), ImageMagick's convert.
# Runs itself under xvfb-run when it is not already inside it.
set -euo pipefail
# xdotool matches the Japanese window titles only in a UTF-8 locale.
export LC_ALL=C.UTF-8
export WINEDEBUG=-all
: "${WINEPREFIX:?set WINEPREFIX (tests/windows/prefix.sh makes it)}"

app=$(realpath "$1")
probe=$(realpath "$2")
for tool in wine xvfb-run openbox xdotool xwininfo convert cmp localedef; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
if [ -z "${VQCONV_E2E_INNER:-}" ]; then
    export VQCONV_E2E_INNER=1
    exec timeout 420 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$app" "$probe"
fi

# The Japanese locale, made beside the prefix when the system has not generated it.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
    export LOCPATH="$WINEPREFIX/../locale"
    [ -d "$LOCPATH/ja_JP.UTF-8" ] || { mkdir -p "$LOCPATH" && localedef -i ja_JP -f UTF-8 "$LOCPATH/ja_JP.UTF-8"; } ||
        { echo "FAIL: cannot make the ja_JP.UTF-8 locale (Debian's locales package)" >&2; exit 1; }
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
    [ -s "$work/app.log" ] && { echo "the program's output:" >&2; tail -20 "$work/app.log" >&2; }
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

# Waits for a message box, reads it and dismisses it with Enter. Wine's message boxes copy their
# text to the Windows clipboard on Ctrl+C, but the copy did not reach the X clipboard, so the
# probe reads it from the box: the text, on as many lines as it is written in, and the caption
# whole.
expect_box() {
    local id shown text lines caption
    id=$(wait_window "$boxTitle") || fail "no message box (expected \"$1\")"
    shown=$(run_probe box "$(basename "$app" .exe)") || fail "the probe could not read the box (\"$1\")"
    IFS=$'\t' read -r text lines caption <<<"$shown"
    [ "$text" = "$1" ] || fail "the box says \"$text\", expected \"$1\""
    [ "$lines" = "$(printf '%b\n' "$1" | wc -l)" ] || fail "the box draws \"$1\" on $lines lines"
    [ "$caption" = whole ] || fail "the box's caption is $caption (\"$1\")"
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
click_combo() {
    case $1 in
    ComboBox1) click_at 150 66 ;;
    ComboBox2) click_at 150 262 ;;
    ComboBox3) click_at 150 289 ;;
    esac
}
set_combo() {
    click_combo "$1"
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

# The probe's line of output, without the CR its C run-time ends it with.
run_probe() { wine "$probe" "$@" 2>/dev/null | tr -d '\r'; }

typed_path() { winpath "$1"; }

# A file is shown when dir lists it and attrib shows it neither hidden nor system.
outputs_shown() {
    local listing f attributes
    listing=$(wine cmd /c dir /b "$(winpath "$work")" 2>/dev/null | tr -d '\r')
    for f; do
        grep -qxF "$(basename "$f")" <<<"$listing" || fail "dir does not list $(basename "$f")"
        attributes=$(attributes_of "$f")
        case $attributes in *H* | *S*) fail "$(basename "$f") has the attributes $attributes" ;; esac
    done
}
# attrib prints the attribute letters, then the name.
attributes_of() {
    local line
    line=$(wine cmd /c attrib "$(winpath "$1")" 2>/dev/null | tr -d '\r' | head -1)
    [[ $line == *"Z:\\"* ]] || fail "attrib did not show $(basename "$1"): $line"
    printf '%s\n' "${line%%Z:*}" | tr -d ' '
}
# A visible file, as most are: Wine keeps the archive attribute on every file (attrib -A leaves
# it), and the attributes a replaced file must keep are then those of a file never hidden.
mark_attributes() {
    [ "$(attributes_of "$1")" = A ] || fail "$(basename "$1") has the attributes $(attributes_of "$1") before it is replaced"
}
check_question() {
    local text
    text=$(run_probe box "$1" | cut -f1) || fail "the probe could not read the question"
    # Wine's words name no file ("ファイルは既に存在します。\n上書きしますか?").
    [[ $text == *"既に存在します"* && $text == *"上書きしますか"* ]] || fail "the question about $2 reads \"$text\""
}

# The byte writers and the table's rows, shared with the Linux window's test.
source "$(dirname "$(realpath "$0")")/../e2e/conversion_table.sh"
# In a Japanese locale Wine rewrites the font links for its code page, and Tahoma then links
# fonts this prefix does not have: the link to IPAGothic is made again, once that has happened.
LC_ALL=ja_JP.UTF-8 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v Tahoma /t REG_MULTI_SZ /d 'ipag.ttf,IPAGothic' /f >/dev/null 2>&1
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1
(cd "$work" && LC_ALL=ja_JP.UTF-8 exec wine "$app") >"$work/app.log" 2>&1 &
app_pid=$!
main=$(wait_window "Vantor-Quillon") || fail "the window did not appear"
sleep 1

next_row "title and client area"
title=$(xdotool getwindowname "$main")
[ "$title" = "Vantor-Quillon ファイルコンバータ" ] || fail "the title reads \"$title\""
size=$(xwininfo -id "$main" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$size" = "459x422" ] || fail "the client area is $size, not 459x422"

run_conversion_table

next_row "combo lists show at most 8 items"
# "ITEMS SHOWN" of the open list.
for combo in "ComboBox1 12 8" "ComboBox3 2 2"; do
    read -r name items shown <<<"$combo"
    click_combo "$name"
    xdotool key F4
    sleep 0.3
    list=$(run_probe list) || fail "the probe could not read the list of $name"
    [ "$list" = "$items $shown" ] || fail "the open list of $name holds and shows \"$list\", not \"$items $shown\""
    xdotool key Escape Tab
done

next_row "typed text completes; no highlight once the focus has left"
# The probe gives each combo's selected length, ComboBox1 to ComboBox3. " B" completes to
# " Big Endian" with the completed part selected; Tab leaves it unselected.
form="Vantor-Quillon ファイルコンバータ"
click_combo ComboBox3
xdotool key --clearmodifiers End shift+Home
xdotool type --delay 8 " B"
sleep 0.2
[ "$(run_probe selection "$form")" = "0 0 9" ] ||
    fail "typing \" B\" selected $(run_probe selection "$form"), not the completion"
xdotool key Tab
sleep 0.2
[ "$(run_probe selection "$form")" = "0 0 0" ] ||
    fail "text is still selected once the focus has left: $(run_probe selection "$form")"

finish_conversion_table "every conversion clicked through in the Windows window under Wine, byte for byte; two refusals and a cancel"
