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
# Needs: wine, xvfb-run (xvfb, xauth), openbox, xdotool, xwininfo and xprop (x11-utils), ImageMagick's convert and import,
#        strace, a C compiler and Xlib's headers (libx11-dev) for the drops and the close.
# Runs itself under xvfb-run when it is not already inside it.
set -euo pipefail
# xdotool matches the Japanese window titles only in a UTF-8 locale.
export LC_ALL=C.UTF-8
export WINEDEBUG=-all
: "${WINEPREFIX:?set WINEPREFIX (tests/windows/prefix.sh makes it)}"

app=$(realpath "$1")
probe=$(realpath "$2")
for tool in wine xvfb-run openbox xdotool xwininfo xprop convert import cmp localedef cc strace; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
if [ -z "${VQCONV_E2E_INNER:-}" ]; then
    export VQCONV_E2E_INNER=1
    exec timeout 480 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$app" "$probe"
fi

# The Japanese locale, made beside the prefix when the system has not generated it.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
    export LOCPATH="$WINEPREFIX/../locale"
    [ -d "$LOCPATH/ja_JP.UTF-8" ] || { mkdir -p "$LOCPATH" && localedef -i ja_JP -f UTF-8 "$LOCPATH/ja_JP.UTF-8"; } ||
        { echo "FAIL: cannot make the ja_JP.UTF-8 locale (Debian's locales package)" >&2; exit 1; }
fi

work=$(mktemp -d /tmp/vqconv-e2e-win-XXXXXX)
failure_screen=/tmp/vqconv-e2e-win-failure.png
combo_select_keys="End shift+Home"
source "$(dirname "$(realpath "$0")")/../e2e/x11_driver.sh"

# The name of a file of the work folder as a Windows program takes it: Wine's drive Z: is /.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

boxTitle="^$(basename "$app" .exe)\$"  # the application's title: the program file's name

# Waits for a message box, reads it and dismisses it with Enter. Wine's message boxes copy their
# text to the Windows clipboard on Ctrl+C, but the copy did not reach the X clipboard, so the
# probe reads it from the box: the text, on as many lines as it is written in, and the caption
# whole.
expect_box() {
    local id shown text lines caption
    id=$(wait_window "$boxTitle") || fail "no message box (expected \"$1\")"
    shown=$(read_box "$(basename "$app" .exe)" is_text "$1") || fail "the probe could not read the box (\"$1\")"
    IFS=$'\t' read -r text lines caption <<<"$shown"
    [ "$text" = "$1" ] || fail "the box says \"$text\", expected \"$1\""
    [ "$lines" = "$(printf '%b\n' "$1" | wc -l)" ] || fail "the box draws \"$1\" on $lines lines"
    [ "$caption" = whole ] || fail "the box's caption is $caption (\"$1\")"
    focus "$id"
    xdotool key Return
    wait_gone "$boxTitle" "$id" || fail "the message box (\"$1\") stayed open"
}

# The probe's line of output, without the CR its C run-time ends it with. It runs in the
# program's locale, which picks the fonts it measures the program's text in.
run_probe() { LC_ALL=ja_JP.UTF-8 wine "$probe" "$@" 2>/dev/null | tr -d '\r'; }

# The probe's reading of the box of that title, once CHECK TEXT... passes on its text or after
# 10 s. A box X already shows may not yet be listed by Wine, nor be the first window of its title
# (a save dialog's question carries the dialog's title): under load the first reading can miss
# it or read the dialog. Fails when no reading was made.
read_box() {
    local title=$1 check=$2 shown="" reading=""
    shift 2
    for _ in $(seq 20); do
        if reading=$(run_probe box "$title") && [ -n "$reading" ]; then
            shown=$reading
            "$check" "${shown%%$'\t'*}" "$@" && break
        fi
        sleep 0.5
    done
    [ -n "$shown" ] && printf '%s\n' "$shown"
}
is_text() { [ "$1" = "$2" ]; }
# The probe's line once it is WANT, or its last line after 10 s (a list or a selection a key
# has just changed is read after Wine has handled the key).
probe_until() {
    local want=$1 got=""
    shift
    for _ in $(seq 20); do
        got=$(run_probe "$@") || got=""
        [ "$got" = "$want" ] && break
        sleep 0.5
    done
    printf '%s\n' "$got"
}
# Wine's words name no file ("ファイルは既に存在します。\n上書きしますか?").
is_question() { [[ $1 == *"既に存在します"* && $1 == *"上書きしますか"* ]]; }

typed_path() { winpath "$1"; }

# Wine gives the X focus back to the main window a moment after a box or a dialog has closed;
# a key typed before that reaches no window.
keys_reach_window() { wait_active "$main" || fail "the main window did not get the keyboard back"; }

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
    text=$(read_box "$1" is_question | cut -f1) || fail "the probe could not read the question"
    is_question "$text" || fail "the question about $2 reads \"$text\""
}

# The common dialog's own box: a window of the program with no title, and words that name no
# file ("ファイルが見つかりません").
not_found_box() {
    local id
    for id in $(xdotool search --onlyvisible --class vqconv 2>/dev/null || true); do
        if [ "$id" != "$main" ] && [ "$id" != "$2" ] && [ -z "$(xdotool getwindowname "$id" 2>/dev/null)" ]; then
            echo "$id"
        fi
    done | tail -1
}
check_not_found() {
    local text
    text=$(read_box "" is_not_found | cut -f1) || fail "the probe could not read the box about $2"
    is_not_found "$text" || fail "the box about $2 reads \"$text\""
}
is_not_found() { [[ $1 == *"見つかりません"* ]]; }

# The box about a missing RAW header file is the window's own, titled as its dialog (as Windows
# titles a common dialog's own boxes).
header_box() { { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; } | { grep -vx "$2" || true; } | tail -1; }
check_header_box() {
    local text
    text=$(read_box "$1" is_header_missing "$2" | cut -f1) || fail "the probe could not read the box about $2"
    is_header_missing "$text" "$2" || fail "the box about $2 reads \"$text\""
}
is_header_missing() { [[ $1 == "$2\nRAWヘッダファイルが見つかりません"* ]]; }

start_program() {
    (cd "$work" && LC_ALL=ja_JP.UTF-8 exec wine "$app") >>"$work/app.log" 2>&1 &
    app_pid=$!
}

# The byte writers and the table's rows, shared with the Linux window's test.
source "$(dirname "$(realpath "$0")")/../e2e/conversion_table.sh"
# In a Japanese locale Wine rewrites the font links for its code page, and Tahoma then links
# fonts this prefix does not have: the link to IPAGothic is made again, once that has happened.
LC_ALL=ja_JP.UTF-8 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v Tahoma /t REG_MULTI_SZ /d 'ipag.ttf,IPAGothic' /f >/dev/null 2>&1
openbox >/dev/null 2>&1 &
wm_pid=$!
# The window manager is up once the root window names its check window.
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
# The folders the dialogs remember (the program's own settings) start empty, and go when the test
# ends: the prefix is left as it was found.
forget_folders() { wine reg delete 'HKCU\Software\vqconv\Dialogs' /f >/dev/null 2>&1 || true; }
forget_folders
cleanup_more() { forget_folders; }
start_program
wait_main_window
# Clicked once it is drawn: its event loop runs.
wait_drawn "$main" || fail "the window was not drawn"

next_row "title and client area"
# As the form describes them.
form_source="$(dirname "$(realpath "$0")")/../../form/Unit109.cpp"
form=$(sed -n 's/^ *Form109->Caption = "\(.*\)";$/\1/p' "$form_source")
form_size=$(awk -F '[ =;]+' '/ClientWidth =/ { w = $3 } /ClientHeight =/ { h = $3 } END { print w "x" h }' "$form_source")
title=$(xdotool getwindowname "$main")
[ "$title" = "$form" ] || fail "the title reads \"$title\", not \"$form\""
size=$(xwininfo -id "$main" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$size" = "$form_size" ] || fail "the client area is $size, not $form_size"

run_conversion_table

next_row "combo lists show at most 8 items"
# "ITEMS SHOWN" of the open list.
for combo in "ComboBox1 12 8" "ComboBox3 2 2"; do
    read -r name items shown <<<"$combo"
    click_combo "$name"
    xdotool key F4
    list=$(probe_until "$items $shown" list)
    [ "$list" = "$items $shown" ] || fail "the open list of $name holds and shows \"$list\", not \"$items $shown\""
    xdotool key Escape Tab
done

next_row "typed text completes; no highlight once the focus has left"
# The probe gives each combo's selected length, ComboBox1 to ComboBox3. "B" completes to
# " Big Endian" (the items' blank and case aside) with the completed part selected; Tab leaves it
# unselected.
click_combo ComboBox3
xdotool key --clearmodifiers End shift+Home
xdotool type --delay 8 "B"
selected=$(probe_until "0 0 9" selection "$form")
[ "$selected" = "0 0 9" ] || fail "typing \"B\" selected $selected, not the completion"
xdotool key Tab
selected=$(probe_until "0 0 0" selection "$form")
[ "$selected" = "0 0 0" ] || fail "text is still selected once the focus has left: $selected"

finish_conversion_table "every conversion clicked through in the Windows window under Wine, byte for byte; refusals, a cancel, a name asked again, drops, damaged inputs named, a close that stops a conversion, folders kept over a restart"
