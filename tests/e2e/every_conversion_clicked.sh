#!/usr/bin/env bash
# From click to file, as a user does it, for every conversion: one virtual X server and one start
# of the program for the whole table. Each row picks combo texts, clicks a convert button, types
# the names into the real open and save dialogs, reads every message box (copied with Ctrl+C, as
# the box offers) and dismisses it, then compares the outputs byte for byte with files built
# here, independently of the program: by hand from the format's layout, or by ImageMagick.
#
# Usage: every_conversion_clicked.sh path/to/vqconv
# Needs: xvfb-run (xvfb, xauth), xdotool, xclip, xwininfo (x11-utils), ImageMagick's convert and
# import, strace, a C compiler and Xlib's headers (libx11-dev). Runs itself under xvfb-run when it is not
# already inside it.
set -euo pipefail
# xdotool matches the Japanese window titles only in a UTF-8 locale.
export LC_ALL=C.UTF-8

app=$(realpath "$1")
for tool in xvfb-run xdotool xclip xwininfo convert import cmp cc strace; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
if [ -z "${VQCONV_E2E_INNER:-}" ]; then
    export VQCONV_E2E_INNER=1
    exec timeout 540 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$app"
fi

work=$(mktemp -d /tmp/vqconv-e2e-XXXXXX)
# The folders the dialogs remember are kept here, not in the user's settings.
export XDG_CONFIG_HOME=$work/settings
failure_screen=/tmp/vqconv-e2e-failure.png
combo_select_keys=ctrl+a
source "$(dirname "$(realpath "$0")")/x11_driver.sh"

boxTitle="^$(basename "$app")\$"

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

# Names are typed into the dialogs as they are.
typed_path() { printf '%s' "$1"; }

# Qt gives its focus back as the dialog closes; openbox leaves X's focus to the window under the
# pointer, the main window.
keys_reach_window() { :; }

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

# The box is the window's own (FileDialog), titled as its dialog; Ctrl+C copies it as every box
# of the window.
not_found_box() { { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; } | { grep -vx "$2" || true; } | tail -1; }
# The text of box $1 into $copied, copied with Ctrl+C again until the box, which may not have
# the keyboard yet, gives it.
box_text() {
    local i
    printf '' | xclip -selection clipboard
    for i in $(seq 60); do
        if [ $((i % 10)) = 1 ]; then
            focus "$1"
            xdotool key --clearmodifiers ctrl+c
        fi
        copied=$(xclip -o -selection clipboard 2>/dev/null || true)
        [ -n "$copied" ] && break
        sleep 0.1
    done
}
check_not_found() {
    local copied
    box_text "$3"
    [[ $copied == *"$2"* && $copied == *"見つかりません"* ]] || fail "the box about $2 says: $copied"
}

# The box about a missing RAW header file is the window's own too, titled as its dialog.
header_box() { not_found_box "$@"; }
check_header_box() {
    local copied
    box_text "$3"
    [[ $copied == *"$2"$'\n'"RAWヘッダファイルが見つかりません"* ]] || fail "the box about $2 says: $copied"
}

# One row attaches strace to the program, and LeakSanitizer cannot run in a traced process: in a
# sanitizer build its leaks are left to the suite's other window tests.
start_program() {
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$app" >>"$work/app.log" 2>&1 &
    app_pid=$!
}

# The byte writers and the table's rows, shared with the Windows window's test.
source "$(dirname "$(realpath "$0")")/conversion_table.sh"

start_program
wait_main_window
# Clicked once it is drawn: its event loop runs.
wait_drawn "$main" || fail "the window was not drawn"

run_conversion_table

finish_conversion_table "every conversion clicked through in the window, byte for byte; refusals, a cancel, a name asked again, drops, damaged inputs named, a close that stops a conversion, folders kept over a restart"
