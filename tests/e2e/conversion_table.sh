# The table both window tests click through (sourced by tests/e2e/every_conversion_clicked.sh for
# the Qt window and tests/windows/e2e_window.sh for the Win32 window under Wine): the byte writers
# that build every expected file independently of the program, then every conversion's rows. The
# sourcing script supplies the driver (tests/e2e/x11_driver.sh: next_row, fail, click_button,
# set_combo, type_name_into_dialog, type_into_dialog, answer_dialog, cancel_dialog, nothing_opens, same, wait_window, wait_gone, wait_active,
# focus, settle, close_window, drop_on), expect_box, typed_path (a name as typed into a dialog), keys_reach_window (waits until
# keys typed reach the main window again after a box or a dialog has closed), and $work, $main
# and $app_pid; and what a user sees of files and questions on its system:
#   outputs_shown FILE...    each file is listed as a user lists the folder, and not hidden
#   mark_attributes FILE     gives the file attributes other than a new file's
#   attributes_of FILE       prints them
#   check_question TITLE NAME  the window of that title on top asks, in Japanese, whether to
#                              replace NAME
#   not_found_box TITLE DIALOG      prints the window of the box that tells the open dialog DIALOG
#                                   of a name that is not there, or nothing while none is shown
#   check_not_found TITLE NAME BOX  that box tells that NAME is not there

# Enter in the save dialog $2 of title $1, whose typed name names the existing file $3: the
# question before replacing it, carrying the dialog's title, is shown and read; its window is
# left in $question.
replace_question() {
    local title=$1 id=$2 existing=$3
    xdotool key Return
    question=""
    for _ in $(seq 300); do
        question=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | grep -vx "$id" | tail -1 || true)
        [ -n "$question" ] && break
        sleep 0.1
    done
    [ -n "$question" ] || fail "no question before $(basename "$existing") was replaced"
    check_question "$title" "$(basename "$existing")"
}

# Types a name into the save dialog of that title that names an existing file: the question
# before replacing it is answered No, which returns to the dialog with the name still typed and
# the file unchanged; Enter asks again, and Yes replaces.
replace_in_dialog() {
    local title=$1 path=$2 existing=$3 id kept
    kept=$(mktemp)
    cp "$existing" "$kept"
    type_name_into_dialog "$title" "$path"
    id=$dialog_id
    for answer in n y; do
        replace_question "$title" "$id" "$existing"
        focus "$question"
        xdotool key "$answer"
        wait_gone "^$title\$" "$question" || fail "the question stayed open after \"$answer\""
        if [ "$answer" = n ]; then
            # The dialog shown again (a slowed program may take a moment to draw it back).
            for _ in $(seq 300); do
                xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | grep -qx "$id" && break
                sleep 0.1
            done
            cmp -s "$kept" "$existing" || fail "No to the question changed $(basename "$existing")"
            xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | grep -qx "$id" ||
                fail "No to the question closed the dialog"
            focus "$id"
        fi
    done
    wait_gone "^$title\$" "$id" || fail "the dialog titled $title stayed open after Yes"
    rm -f "$kept"
}

# Types a name the open dialog of that title cannot take into it: a box over the dialog tells
# why (FIND TITLE DIALOG prints its window once it is shown, CHECK TITLE NAME BOX checks that its
# text names NAME), Enter dismisses it, and the dialog is still open for the next name.
told_in_dialog() {
    local title=$1 path=$2 find=$3 check=$4 named=$5 id box=""
    type_into_dialog "$title" "$path"
    id=$dialog_id
    for _ in $(seq 100); do
        box=$("$find" "$title" "$id")
        [ -n "$box" ] && break
        sleep 0.1
    done
    [ -n "$box" ] || fail "nothing told why $(basename "$path") was not taken"
    "$check" "$title" "$named" "$box"
    focus "$box"
    xdotool key Return
    for _ in $(seq 100); do
        [ -z "$("$find" "$title" "$id")" ] && break
        sleep 0.1
    done
    [ -z "$("$find" "$title" "$id")" ] || fail "the box about $named stayed open"
    xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | grep -qx "$id" ||
        fail "the dialog closed on $(basename "$path"), which it may not take"
}

# A name that does not exist: not_found_box and check_not_found find and read the box.
missing_in_dialog() { told_in_dialog "$1" "$2" not_found_box check_not_found "$(basename "$2")"; }

# A RAW data file without its header file beside it: the window's own box over the dialog, titled
# as the dialog (header_box and check_header_box find and read it), names the header file.
header_missing_in_dialog() { told_in_dialog "$1" "$2" header_box check_header_box "$(basename "$2").hd1"; }

# A folder no file can be made in, whoever runs the test: its write permission taken away, and
# where that does not stop the test's user (root), made immutable (chattr +i), which stops root
# too; the flag is taken off again when the test ends. Fails when neither stops a new file.
unwritable_folder() {
    mkdir "$1"
    chmod 555 "$1"
    if (: >"$1/.probe") 2>/dev/null; then
        rm -f "$1/.probe"
        chattr +i "$1" 2>/dev/null && trap "chattr -i '$1' 2>/dev/null; cleanup" EXIT
    fi
    if (: >"$1/.probe") 2>/dev/null; then
        rm -f "$1/.probe"
        fail "files can still be made in $(basename "$1") (chattr +i needs CAP_LINUX_IMMUTABLE)"
    fi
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

# Every row of the table, in order, against the running program.
run_conversion_table() {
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
    # The count typed without its leading blank; Tab moves on to Button1, and Enter clicks it.
    set_combo ComboBox1 "3"
    xdotool key Return
    answer_dialog "ビットマップファイル１を開く" "$work/in1.bmp"
    answer_dialog "ビットマップファイル２を開く" "$work/in2.bmp"
    answer_dialog "ビットマップファイル３を開く" "$work/in3.bmp"
    answer_dialog "保存先ファイル名を指定する" "$work/eight.qln"
    expect_box "変換終了"
    same "$work/expected8.qln" "$work/eight.qln"
    outputs_shown "$work/eight.qln"

    next_row "the focus comes back after a message box and a dialog"
    # Button1 had the focus before the dialogs and the box: Space clicks it again, and after
    # that dialog is cancelled Tab goes on to Button2.
    keys_reach_window
    xdotool key space
    cancel_dialog "ビットマップファイル１を開く"
    keys_reach_window
    xdotool key Tab space
    cancel_dialog "24ビットのビットファイルを開く"
    nothing_opens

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
    # A name typed wrong first: told in the dialog, which takes the right one next.
    missing_in_dialog "24ビットのビットファイルを開く" "$work/color.bmp"
    answer_dialog "24ビットのビットファイルを開く" "$work/colour.bmp"
    answer_dialog "保存先ファイル名を指定する" "$work/colour"
    expect_box "変換終了"
    same "$work/expected24.qln" "$work/colour.qln"
    outputs_shown "$work/colour.qln"

    next_row "a save dialog asks before it replaces a file"
    # The existing file named without its extension, as the dialog remembers it; it keeps
    # the attributes it had.
    printf 'older' >"$work/colour.qln"
    mark_attributes "$work/colour.qln"
    attributes=$(attributes_of "$work/colour.qln")
    click_button Button2
    answer_dialog "24ビットのビットファイルを開く" "$work/colour.bmp"
    replace_in_dialog "保存先ファイル名を指定する" "$work/colour" "$work/colour.qln"
    expect_box "変換終了"
    same "$work/expected24.qln" "$work/colour.qln"
    [ "$(attributes_of "$work/colour.qln")" = "$attributes" ] ||
        fail "the replaced file's attributes are $(attributes_of "$work/colour.qln"), not $attributes"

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
    # The count typed without its blank; the byte orders completed from their first letters,
    # typed without the items' blank and in either case.
    set_combo ComboBox2 "2"
    set_combo ComboBox3 "l"
    click_button Button3
    # A data file without its header file first: told in the dialog, which takes the next name.
    cp "$work/le1.raw" "$work/lonely.raw"
    header_missing_in_dialog "RAWファイル１を開く" "$work/lonely.raw"
    answer_dialog "RAWファイル１を開く" "$work/le1.raw"
    answer_dialog "RAWファイル２を開く" "$work/le2.raw"
    answer_dialog "保存先ファイル名を指定する" "$work/sixteen.qln"
    expect_box "変換終了"
    same "$work/expected16.qln" "$work/sixteen.qln"
    outputs_shown "$work/sixteen.qln"

    next_row "RAW big-endian"
    {
        quillon_header $RW $RH 32 2
        for ((y = 0; y < RH; y++)); do for k in 1 2; do for ((x = 0; x < RW; x++)); do byte $k; byte $y; byte $x; byte 0xEE; done; done; done
    } >"$work/expected32.qln"
    set_combo ComboBox3 "B"
    click_button Button3
    answer_dialog "RAWファイル１を開く" "$work/be1"
    answer_dialog "RAWファイル２を開く" "$work/be2"
    answer_dialog "保存先ファイル名を指定する" "$work/thirtytwo"
    expect_box "変換終了"
    same "$work/expected32.qln" "$work/thirtytwo.qln"
    outputs_shown "$work/thirtytwo.qln"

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
    outputs_shown "$work/grey1.bmp" "$work/grey2.bmp" "$work/grey3.bmp"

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
    outputs_shown "$work/band.0" "$work/band.0.hd1" "$work/band2.raw" "$work/band2.raw.hd1"

    # ---- a refusal: the output named as the input ----------------------------------------------
    next_row "refusal"
    # The RAW export's first output named as its input: once the dialog's question is answered,
    # refused right after that save dialog, before the second is asked for, and the input
    # unchanged.
    cp "$work/sixteen.qln" "$work/sixteen-before.qln"
    before=$(ls -A "$work" | wc -l)
    click_button Button4
    answer_dialog "quillonファイルを開く" "$work/sixteen.qln"
    expect_box "ピクセル数は 3 です。ライン数は 2 です"
    expect_box "画像データファイルは 2 ファイルあります"
    replace_in_dialog "保存先ファイル名 1 を指定する" "$work/sixteen.qln" "$work/sixteen.qln"
    expect_box "エラー\n出力ファイル名が入力ファイルと同じです"
    nothing_opens
    same "$work/sixteen-before.qln" "$work/sixteen.qln"
    [ "$(ls -A "$work" | wc -l)" -eq "$before" ] || fail "a file was written: $(ls -A "$work")"

    next_row "cancel"
    click_button Button1
    answer_dialog "ビットマップファイル１を開く" "$work/in1.bmp"
    cancel_dialog "ビットマップファイル２を開く"
    nothing_opens
    [ "$(ls -A "$work" | wc -l)" -eq "$before" ] || fail "a file was written: $(ls -A "$work")"

    next_row "the named reason"
    # The 24-bit import's output named in a folder the user may not write in: the box names the
    # file and why on a line of its own, nothing is written, and the same conversion, clicked
    # again from the keyboard, goes on to a name that can be made. (The names start with no
    # letter a "\" would make a line break or an end of the text of.)
    unwritable_folder "$work/locked"
    before=$(ls -A "$work" | wc -l)
    click_button Button2
    answer_dialog "24ビットのビットファイルを開く" "$work/colour.bmp"
    answer_dialog "保存先ファイル名を指定する" "$work/locked/denied.qln"
    expect_box "エラー\n出力ファイルを作成できません\n$(typed_path "$work/locked/denied.qln"): アクセス権がありません"
    nothing_opens
    [ -z "$(ls -A "$work/locked")" ] || fail "a file was written: $(ls -A "$work/locked")"
    [ "$(ls -A "$work" | wc -l)" -eq "$before" ] || fail "a file was written: $(ls -A "$work")"
    keys_reach_window
    xdotool key space
    answer_dialog "24ビットのビットファイルを開く" "$work/colour.bmp"
    answer_dialog "保存先ファイル名を指定する" "$work/granted.qln"
    expect_box "変換終了"
    same "$work/expected24.qln" "$work/granted.qln"

    next_row "a name given twice is asked for again"
    # The second channel named as the first: told which channel has it, and the same dialog
    # opens again; the export goes on.
    click_button Button4
    answer_dialog "quillonファイルを開く" "$work/eight.qln"
    expect_box "画像データファイルは3ファイルあります"
    answer_dialog "保存先ファイル名 1 を指定する" "$work/twice.bmp"
    answer_dialog "保存先ファイル名 2 を指定する" "$work/twice.bmp"
    expect_box "このファイル名は既にチャンネル 1 の保存先に指定されています\n別のファイル名を指定してください"
    answer_dialog "保存先ファイル名 2 を指定する" "$work/again2.bmp"
    answer_dialog "保存先ファイル名 3 を指定する" "$work/again3.bmp"
    expect_box "変換終了"
    same "$work/in1.bmp" "$work/twice.bmp"
    same "$work/in2.bmp" "$work/again2.bmp"
    same "$work/in3.bmp" "$work/again3.bmp"

    next_row "files dropped on a group"
    # Dropped out of order: the channels follow the names. No open dialog is shown.
    set_combo ComboBox1 "3"
    drop_on GroupBox2 "$work/in3.bmp" "$work/in1.bmp" "$work/in2.bmp"
    answer_dialog "保存先ファイル名を指定する" "$work/dropped.qln"
    expect_box "変換終了"
    same "$work/expected8.qln" "$work/dropped.qln"

    next_row "a damaged input is named"
    # Below the refusal, the name of the file it concerns; for a RAW header file out of form, the
    # line and what the file should hold. (Names begin with no letter a "\" would make an escape of.)
    head -c -7 "$work/colour.bmp" >"$work/damaged.bmp"
    { quillon_header 4 4 8 2; zeros 20; } >"$work/damaged.qln"
    head -c 12 /dev/zero >"$work/malformed"
    printf '3 width\r\ntwo height\r\n2 data_type\r\n' >"$work/malformed.hd1"
    before=$(ls -A "$work" | wc -l)
    click_button Button2
    answer_dialog "24ビットのビットファイルを開く" "$work/damaged.bmp"
    expect_box "エラー\nこのファイルは途中で切れています\n$(typed_path "$work/damaged.bmp")"
    click_button Button4
    answer_dialog "quillonファイルを開く" "$work/damaged.qln"
    expect_box "エラー\nこのファイルはヘッダの示す長さより短く、破損しています\n$(typed_path "$work/damaged.qln")"
    set_combo ComboBox2 "1"
    click_button Button3
    answer_dialog "RAWファイル１を開く" "$work/malformed"
    expect_box "エラー\nRAWヘッダファイルを読み取れません\n$(typed_path "$work/malformed.hd1"), line 2: \"two height\" is not a number and one word (the height, as in \"480 height\")\na RAW header file holds three lines, each a number and one word: \"640 width\",\n  \"480 height\", \"2 data_type\" (2: 16-bit samples, 4: 32-bit), with CR LF or LF line ends"
    nothing_opens
    [ "$(ls -A "$work" | wc -l)" -eq "$before" ] || fail "a file was written: $(ls -A "$work")"

    next_row "a drop the conversion cannot take"
    before=$(ls -A "$work" | wc -l)
    drop_on GroupBox3 "$work/in1.bmp" "$work/in2.bmp"
    expect_box "エラー\nこの変換にはファイルを 1 つドロップしてください"
    drop_on GroupBox5 "$work/eight.qln" "$work"
    expect_box "エラー\nフォルダはドロップできません。ファイルをドロップしてください"
    nothing_opens
    [ "$(ls -A "$work" | wc -l)" -eq "$before" ] || fail "a file was written: $(ls -A "$work")"
}

# The program still runs, and no temporary file was left anywhere in the work folder. Then the
# window is closed during a conversion, and started again.
finish_conversion_table() {
    next_row "end of the table"
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
    leftovers=$(find "$work" -name '.vqc*' | wc -l)
    [ "$leftovers" -eq 0 ] || fail "a temporary file was left in the folder"
    closing_stops_a_conversion
    dialogs_start_in_their_folders_after_a_restart
    echo "PASS: $1"
}

# Closing the window while a conversion reads its input stops the conversion as a signal does:
# the older file under the output's name stays as it was, nothing else is written, and the
# program ends by itself. strace, attached to the program, makes each read of the input wait a
# second, so the conversion is still reading when the window is closed.
closing_stops_a_conversion() {
    next_row "closing the window stops a running conversion"
    local pid status=0 strace_pid
    mkdir "$work/inputs" "$work/outputs"
    # 2048 x 2048 16-bit samples: 8 MiB, read a block at a time.
    head -c $((2048 * 2048 * 2)) /dev/zero >"$work/inputs/large.raw"
    printf '2048 width\r\n2048 height\r\n2 data_type\r\n' >"$work/inputs/large.raw.hd1"
    printf 'older' >"$work/outputs/stopped.qln"
    set_combo ComboBox2 "1"
    click_button Button3
    answer_dialog "RAWファイル１を開く" "$work/inputs/large.raw"
    # The name typed and the question shown before strace is attached: the program runs slower
    # traced, and nothing of the dialogs is tried here.
    type_name_into_dialog "保存先ファイル名を指定する" "$work/outputs/stopped.qln"
    replace_question "保存先ファイル名を指定する" "$dialog_id" "$work/outputs/stopped.qln"
    pid=$(xdotool getwindowpid "$main") || fail "the window names no process"
    strace -f -p "$pid" -o "$work/strace.log" -P "$work/inputs/large.raw" -e trace=read,pread64,readv,preadv,preadv2 \
        -e inject=read,pread64,readv,preadv,preadv2:delay_enter=1000000 2>"$work/strace.err" &
    strace_pid=$!
    for _ in $(seq 100); do grep -q attached "$work/strace.err" 2>/dev/null && break; sleep 0.1; done
    grep -q attached "$work/strace.err" || fail "strace did not attach to the program: $(cat "$work/strace.err")"
    focus "$question"
    xdotool key y
    wait_gone "^保存先ファイル名を指定する\$" "$dialog_id" || fail "the save dialog stayed open after Yes"
    # Closed once the first slowed read of the input has ended: the conversion is in its body.
    for _ in $(seq 300); do grep -q 'DELAYED' "$work/strace.log" 2>/dev/null && break; sleep 0.1; done
    grep -q 'DELAYED' "$work/strace.log" || fail "the conversion did not read its input"
    close_window "$main"
    for _ in $(seq 600); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app_pid" 2>/dev/null && fail "the program still runs 60 s after its window was closed"
    wait "$app_pid" || status=$?
    app_pid=""
    wait "$strace_pid" 2>/dev/null || true
    [ "$status" = 0 ] || fail "the program ended with status $status"
    [ "$(cat "$work/outputs/stopped.qln")" = older ] || fail "the older stopped.qln was changed"
    [ "$(ls -A "$work/outputs")" = stopped.qln ] || fail "the stopped conversion left: $(ls -A "$work/outputs")"
    [ "$(grep -c DELAYED "$work/strace.log")" -lt 8 ] || fail "the conversion read all its input: it was not stopped"
}

# Started again, each dialog begins in the folder it was last confirmed in: the open dialog in
# the input's folder, the save dialog in the output's (neither is the folder the program runs
# in). Names are typed without their folders.
dialogs_start_in_their_folders_after_a_restart() {
    next_row "each dialog starts in its own folder after a restart"
    start_program
    wait_main_window
    wait_drawn "$main" || fail "the window was not drawn"
    set_combo ComboBox2 "1"
    click_button Button3
    answer_dialog "RAWファイル１を開く" "large.raw"
    answer_dialog "保存先ファイル名を指定する" "restarted.qln"
    expect_box "変換終了"
    [ "$(stat -c %s "$work/outputs/restarted.qln" 2>/dev/null)" = $((512 + 2048 * 2048 * 2)) ] ||
        fail "restarted.qln is not in the save dialog's folder: $(ls -A "$work/outputs")"
}
