# The X11 driver both window tests click through the table with (sourced by
# tests/e2e/every_conversion_clicked.sh for the Qt window and tests/windows/e2e_window.sh for the
# Win32 window under Wine): finding, focusing and waiting for windows, dialogs, clicks and combo
# texts, comparisons and failures. The sourcing script sets $work and $app and supplies the few
# hooks that differ between the systems:
#   typed_path PATH      a name as typed into a dialog
#   failure_screen       where the screen at a failure is kept
#   combo_select_keys    the keys that select a combo's whole text before typing
#   expect_box TEXT      reads the message box on top, checks its text and dismisses it
#   start_program        starts the program (again), its process in $app_pid
#   header_box TITLE DIALOG          prints the window of the box over the open dialog DIALOG
#                                    that tells of a missing RAW header file, or nothing
#   check_header_box TITLE NAME BOX  that box names the header file NAME
# Dropping files (drop_on), closing the window (close_window) and waiting until the program has
# taken what was sent (settle) need a C compiler and Xlib's headers.

app_pid=""
wm_pid=""
cleanup() {
    # The sourcing script's own, if it has one.
    if declare -F cleanup_more >/dev/null; then cleanup_more; fi
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" 2>/dev/null || true; fi
    if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; fi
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
    import -window root "$work/screen.png" 2>/dev/null && cp "$work/screen.png" "$failure_screen" &&
        echo "screen at the failure: $failure_screen" >&2
    exit 1
}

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

# Waits up to 10 s until the window of that id is drawn: more than two colours on it, where a
# window not yet painted shows its background alone.
wait_drawn() {
    for _ in $(seq 100); do
        [ "$(import -window "$1" -format %k info: 2>/dev/null || echo 0)" -gt 2 ] && return 0
        sleep 0.1
    done
    return 1
}

# Speaks to a window through its WM_PROTOCOLS (wm_protocols.c beside this file, built once into
# the work folder).
wm_protocols() {
    if [ ! -x "$work/wm_protocols" ]; then
        cc -O1 -o "$work/wm_protocols" "$(dirname "${BASH_SOURCE[0]}")/wm_protocols.c" -lX11 ||
            fail "cannot build wm_protocols.c (build-essential and libx11-dev)"
    fi
    "$work/wm_protocols" "$@"
}

# Waits until the program of the window of that id has read every event sent to it so far (keys,
# clicks) and handles events again, and the window manager has shown any window it asked for
# meanwhile: a ping answered.
settle() {
    wm_protocols ping "$1" || fail "the program did not answer (window $1)"
}

focus() {
    xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
    settle "$1"
}

# Waits up to 10 s until the window of that id has the keyboard focus (the top-level window of
# X's focus, by its title: a toolkit may focus another window of its own): keys sent while a
# closed dialog's focus is still passing back to it would reach no window.
wait_active() {
    local title
    title=$(xdotool getwindowname "$1") || return 1
    for _ in $(seq 100); do
        [ "$(xdotool getwindowfocus getwindowname 2>/dev/null)" = "$title" ] && { settle "$1"; return 0; }
        sleep 0.1
    done
    return 1
}

# Waits up to 20 s for the main window of the program started as $app_pid. A program that ends
# before its window appears is a failed start, never started again: its status and output are
# shown.
wait_main_window() {
    local status=0
    for _ in $(seq 200); do
        main=$(xdotool search --onlyvisible --name "Vantor-Quillon" 2>/dev/null | tail -1 || true)
        [ -n "$main" ] && return 0
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app_pid" 2>/dev/null && fail "the window did not appear"
    wait "$app_pid" || status=$?
    fail "the program ended with status $status before its window appeared"
}

# Types a full path (or a name alone, for the dialog's own folder) into the file dialog of that
# title (its name field has the focus) and presses Enter; the dialog's window is left in
# dialog_id.
type_into_dialog() {
    type_name_into_dialog "$1" "$2"
    xdotool key Return
}

# The name typed in the dialog of that title ($dialog_id), not yet confirmed.
type_name_into_dialog() {
    local title=$1 path=$2
    dialog_id=$(wait_window "^$title\$") || fail "no dialog titled $title"
    focus "$dialog_id"
    xdotool key --clearmodifiers ctrl+a
    [[ $path == */* ]] && path=$(typed_path "$path")
    xdotool type --delay 8 "$path"
    settle "$dialog_id"
}

# The same, and the dialog takes the name and closes. A list of completions for the name (Qt's
# dialog opens one once it has read the folder, which may be after the name is typed) takes a
# Return for itself and completes the name: the dialog still open and idle, with nothing else
# shown under its title, is given Return again, as a user would.
answer_dialog() {
    type_into_dialog "$1" "$2"
    wait_gone "^$1\$" "$dialog_id" && return 0
    echo "  (the dialog titled $1 kept $(basename "$2") after Return: Return again)"
    settle "$dialog_id"
    [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "$dialog_id")" ] ||
        fail "the dialog titled $1 did not accept $2: a window over it asks something"
    focus "$dialog_id"
    xdotool key Return
    wait_gone "^$1\$" "$dialog_id" || fail "the dialog titled $1 did not accept $2"
}

cancel_dialog() {
    local title=$1 id
    id=$(wait_window "^$title\$") || fail "no dialog titled $title"
    focus "$id"
    xdotool key Escape
    wait_gone "^$title\$" "$id" || fail "the dialog titled $title did not close on Escape"
}

# A control's place in the window as the form describes it (form/Unit109.cpp): left, top, width
# and height, its parents' places added.
form_place() {
    awk -v name="$1" '
        /= new T[A-Za-z]+\(this, / { split($0, p, /[(,)]/); gsub(/[ ;]/, "", p[3]); gsub(/ /, "", $1); parent[$1] = p[3] }
        /place\([A-Za-z0-9]+, "/ { split($0, f, /[(,)]/); gsub(/ /, "", f[2])
                                  left[f[2]] = f[4]; top[f[2]] = f[5]; width[f[2]] = f[6]; height[f[2]] = f[7] }
        END { x = 0; y = 0
              for (c = name; c != "this"; c = parent[c]) { x += left[c]; y += top[c] }
              print x, y, width[name] + 0, height[name] + 0 }
    ' "$(dirname "${BASH_SOURCE[0]}")/../../form/Unit109.cpp"
}

# Controls, by their places in the window: a button at its middle, a combo box in its text field.
# A second click at the place of the last within the double-click time (500 ms on both
# systems) would be a double-click, which selects a word in a combo box: it waits that time out.
last_click_place="" last_click_ms=0
click_at() {
    local now
    now=$(($(date +%s%N) / 1000000))
    if [ "$last_click_place" = "$1 $2" ] && [ $((now - last_click_ms)) -lt 600 ]; then
        sleep "0.$(printf '%03d' $((600 - (now - last_click_ms))))"
    fi
    xdotool mousemove --sync --window "$main" "$1" "$2" click 1
    last_click_place="$1 $2" last_click_ms=$(($(date +%s%N) / 1000000))
    settle "$main"
}
click_button() {
    local x y width height
    read -r x y width height <<<"$(form_place "$1")"
    click_at $((x + width / 2)) $((y + height / 2))
}
click_combo() {
    local x y width height
    read -r x y width height <<<"$(form_place "$1")"
    click_at $((x + 21)) $((y + height / 2))
}
set_combo() {
    click_combo "$1"
    xdotool key --clearmodifiers $combo_select_keys
    xdotool type --delay 8 "$2"
    xdotool key Tab
}

# Drops files on a conversion's group, at a place of the group no control covers, as a file
# manager does (xdnd_drop.c beside this file, built once into the work folder).
drop_on() {
    local group=$1 x y at
    shift
    if [ ! -x "$work/xdnd_drop" ]; then
        cc -O1 -o "$work/xdnd_drop" "$(dirname "${BASH_SOURCE[0]}")/xdnd_drop.c" -lX11 ||
            fail "cannot build xdnd_drop.c (build-essential and libx11-dev)"
    fi
    case $group in
    GroupBox2) x=51 y=114 ;;
    GroupBox3) x=51 y=200 ;;
    GroupBox4) x=51 y=340 ;;
    GroupBox5) x=270 y=100 ;;
    esac
    # The client area's place on the screen (xdotool's counts a window manager's frame in).
    at=($(xwininfo -id "$main" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }'))
    "$work/xdnd_drop" $((at[0] + x)) $((at[1] + y)) "$@" || fail "the drop on $group was not taken"
}

# Closes the window of that id as its close box does.
close_window() {
    wm_protocols close "$1" || fail "the window could not be asked to close"
}

same() {
    cmp "$1" "$2" || {
        od -A d -t x1 "$2" | tail -4 >&2
        fail "$(basename "$2") differs from the bytes expected ($(basename "$1"))"
    }
}

# Nothing opens after the main window's own: no further dialog, no message box. Looked at once
# the program has handled everything before and is waiting for events: in its main window's
# loop, or in that of a dialog or box it has opened meanwhile, which is shown by then. (Twice: a
# toolkit may answer the first ping among the events it read with the key that closed a box,
# before the handler goes on.)
nothing_opens() {
    local id
    settle "$main"
    settle "$main"
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        [ "$id" = "$main" ] || fail "a window opened: $(xdotool getwindowname "$id")"
    done
}
