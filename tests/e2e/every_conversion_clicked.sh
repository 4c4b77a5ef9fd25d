#!/usr/bin/env bash
# From click to file, as a user does it, for every conversion: one virtual X server and one start
# of the program for the whole table. Each row picks combo texts, clicks a convert button, types
# the names into the real open and save dialogs, reads every message box (copied with Ctrl+C, as
# the box offers) and dismisses it, then compares the outputs byte for byte with files built
# here, independently of the program: by hand from the format's layout, or by ImageMagick.
#
# Usage: every_conversion_clicked.sh path/to/vqconv
# Needs: xvfb-run (xvfb, xauth), xdotool, xclip, ImageMagick's convert. Runs itself under
# xvfb-run when it is not already inside it.
set -euo pipefail
# xdotool matches the Japanese window titles only in a UTF-8 locale.
export LC_ALL=C.UTF-8

app=$(realpath "$1")
for tool in xvfb-run xdotool xclip convert cmp; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
if [ -z "${VQCONV_E2E_INNER:-}" ]; then
    export VQCONV_E2E_INNER=1
    exec timeout 240 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$app"
fi

work=$(mktemp -d /tmp/vqconv-e2e-XXXXXX)
app_pid=""
cleanup() {
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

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
    import -window root "$work/screen.png" 2>/dev/null && cp "$work/screen.png" "/tmp/vqconv-e2e-failure.png" &&
        echo "screen at the failure: /tmp/vqconv-e2e-failure.png" >&2
    exit 1
}

boxTitle="^$(basename "$app")\$"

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
    xdotool type --delay 8 "$path"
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

# Waits for a message box, copies its text and checks it, then dismisses it with Enter.
# Expected text: printf-style, "\n" for a line break.
expect_box() {
    local expected id copied text
    expected=$(printf '%b' "$1")
    id=$(wait_window "$boxTitle") || fail "no message box (expected \"$1\")"
    focus "$id"
    printf '' | xclip -selection clipboard
    xdotool key --clearmodifiers ctrl+c
    for _ in $(seq 50); do
        copied=$(xclip -o -selection clipboard 2>/dev/null || true)
        [ -n "$copied" ] && break
        sleep 0.1
    done
    # The copy reads: a rule, the caption, a rule, the text, a rule, the buttons, a rule.
    text=$(printf '%s\n' "$copied" | awk '/^-+$/ { n++; next } n == 2')
    [ "$text" = "$expected" ] || fail "the box says \"$text\", expected \"$expected\" (copied: $copied)"
    xdotool key Return
    wait_gone "$boxTitle" "$id" || fail "the message box stayed open"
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
    xdotool key --clearmodifiers ctrl+a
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

# Names are typed into the dialogs as they are.
typed_path() { printf '%s' "$1"; }

# A file is shown when ls lists it (a name beginning with a dot would be hidden).
outputs_shown() {
    local listing f
    listing=$(ls "$work")
    for f; do grep -qxF "$(basename "$f")" <<<"$listing" || fail "ls does not list $(basename "$f")"; done
}
mark_attributes() { chmod 640 "$1"; }
attributes_of() { stat -c %A "$1" || fail "no attributes for $1"; }
# The question is Qt's own; its Japanese text is checked by the window's QtTest
# (existingFileIsReplacedOnlyAfterAQuestion), which can read it.
check_question() { :; }

# The byte writers and the table's rows, shared with the Windows window's test.
source "$(dirname "$(realpath "$0")")/conversion_table.sh"

start_program() {
    "$app" >"$work/app.log" 2>&1 &
    app_pid=$!
    main=$(wait_window "Vantor-Quillon")
}
if ! start_program; then
    kill -0 "$app_pid" 2>/dev/null && fail "the window did not appear"
    # Once in a CI run the program ended before its window appeared, and never again in many
    # starts since: its output is shown, and it is started once more.
    echo "the program ended before its window appeared; its output:" >&2
    cat "$work/app.log" >&2
    start_program || fail "the window did not appear"
fi
sleep 1

run_conversion_table

finish_conversion_table "every conversion clicked through in the window, byte for byte; two refusals and a cancel"
