#!/usr/bin/env python3
"""Runs two builds of vqconv-cli on the same command lines and reports every difference.

Each case runs each binary in a fresh copy of one fixture folder (the inputs below, written here
with the standard library alone) with that folder as its working directory. What is compared:
the exit status, stdout, stderr, and the files the run leaves in its folder (names, hidden ones
too, kinds, modes and bytes). The two runs' folders have names of the same length, and each
folder's path is replaced by <DIR> in the output and in the files, so that only the programs'
own differences show.

The cases: every command (bmp8, bmp24, raw, export, info, envi, recover) and the bare program
(--help, --version, no command, an unknown command, the program's options before a command),
crossed with option patterns (-q, -e, -o, --json, --type, options a command refuses, unknown options, missing values, "--") and name
sets (good inputs of 1, 3 and 12 channels; 8-bit and 24-bit bitmaps, bottom-up and top-down;
RAW files of 16 and 32 bits; Quillon files of 8, 16 and 32 bits; missing names, a folder, the
output named as an input, repeated and existing outputs, damaged inputs, too many or too few
names, an output folder that cannot be written, a stopped conversion left in the folder).

Usage: compare_cli.py OLD_CLI NEW_CLI [-k PATTERN] [-j JOBS] [--keep DIR] [--list] [--show]
  -k PATTERN   only the cases whose name contains PATTERN
  -j JOBS      cases run at once (default 2)
  --keep DIR   work in DIR and leave it there (default: a temporary folder, removed)
  --list       print the cases and exit
  --show       print each case's status, stdout and stderr (the old binary's)
Exit status: 0 no difference, 1 some case differs, 2 wrong usage.
"""
import argparse
import concurrent.futures
import difflib
import hashlib
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.geteuid() == 0 if hasattr(os, "geteuid") else False
TIMEOUT = 60

# ---------------------------------------------------------------- fixtures


def bitmap8(width, height, seed, top_down=False, bits=8, compression=0, colours=256):
    """An 8-bit bitmap (rows padded to 4 bytes), stored bottom-up unless top_down."""
    stride = (width + 3) & ~3
    palette = b"".join(bytes(((i * 3) & 0xFF, i, (255 - i), 0)) for i in range(colours))
    rows = [bytes((seed * 31 + y * 7 + x * 3) & 0xFF for x in range(width)) + b"\xEE" * (stride - width)
            for y in range(height)]  # from the top
    body = b"".join(rows if top_down else reversed(rows))
    offset = 14 + 40 + len(palette)
    h = -height if top_down else height
    info = struct.pack("<IiiHHIIiiII", 40, width, h, 1, bits, compression, len(body), 2835, 2835,
                       0 if colours == 256 else colours, 0)
    return b"BM" + struct.pack("<IHHI", offset + len(body), 0, 0, offset) + info + palette + body


def bitmap24(width, height, seed, top_down=False):
    stride = (width * 3 + 3) & ~3
    rows = [bytes((seed + y * 11 + x * 5 + k * 60) & 0xFF for x in range(width) for k in range(3)) +
            b"\xDD" * (stride - 3 * width) for y in range(height)]
    body = b"".join(rows if top_down else reversed(rows))
    h = -height if top_down else height
    info = struct.pack("<IiiHHIIiiII", 40, width, h, 1, 24, 0, len(body), 0, 0, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + len(body), 0, 0, 54) + info + body


def raw_samples(width, height, bits, seed, order="<"):
    fmt = {16: "H", 32: "I"}[bits]
    top = (1 << bits) - 1
    values = [((seed * 0x9E3779B1) ^ (y * 0x10001 * 37) ^ (x * 0x1F1F)) & top for y in range(height) for x in range(width)]
    return struct.pack(order + fmt * len(values), *values)


def hd1(width, height, data_type, crlf=True):
    end = "\r\n" if crlf else "\n"
    return f"{width} width{end}{height} height{end}{data_type} data_type{end}".encode()


def quillon(width, height, bits, channels, seed, signature=b"KORVELIN", bits2=None):
    h = bytearray(512)
    h[0:8] = signature
    h[8:12] = b"    "
    struct.pack_into(">HH", h, 12, width, height)
    h[24] = bits
    h[25] = bits if bits2 is None else bits2
    struct.pack_into(">HH", h, 64, 1, 1)
    struct.pack_into(">HHHH", h, 80, 1, 1, 0, channels)
    h[132:136] = b"BIL\0"
    size = width * height * channels * max(bits // 8, 1)
    body = bytes((seed * 17 + i * 7 + (i >> 8)) & 0xFF for i in range(size))
    return bytes(h) + body


def write(folder, name, data, mode=0o644):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def make_fixture(folder):
    """The inputs every case starts from."""
    W, H = 5, 3  # width 5: every bitmap row has fill bytes
    for k in range(1, 14):
        write(folder, f"g{k}.bmp", bitmap8(W, H, k))
    write(folder, "gtd.bmp", bitmap8(W, H, 20, top_down=True))
    write(folder, "gwide.bmp", bitmap8(W + 1, H, 21))          # another width
    write(folder, "gshort.bmp", bitmap8(W, H, 22)[:-7])          # body cut short
    write(folder, "gtiny.bmp", bitmap8(W, H, 23)[:20])           # cut inside the header
    write(folder, "grle.bmp", bitmap8(W, H, 24, compression=1))  # compressed
    write(folder, "gpal16.bmp", bitmap8(W, H, 25, colours=16))   # short palette
    write(folder, "g1x1.bmp", bitmap8(1, 1, 26))
    write(folder, "g0.bmp", bitmap8(0, 0, 27))
    write(folder, "-g.bmp", bitmap8(W, H, 28))                   # a name like an option
    write(folder, "c24.bmp", bitmap24(W, H, 1))
    write(folder, "c24td.bmp", bitmap24(W, H, 2, top_down=True))
    write(folder, "c24w1.bmp", bitmap24(1, 2, 3))
    write(folder, "c24short.bmp", bitmap24(W, H, 4)[:-5])
    write(folder, "empty", b"")
    write(folder, "text.txt", b"not an image at all\n")
    # RAW files: 16-bit with CR LF headers, 32-bit with LF headers.
    for k in range(1, 14):
        write(folder, f"r16_{k}", raw_samples(4, 3, 16, k))
        write(folder, f"r16_{k}.hd1", hd1(4, 3, 2))
    for k in range(1, 4):
        write(folder, f"r32_{k}.raw", raw_samples(4, 3, 32, k))
        write(folder, f"r32_{k}.raw.hd1", hd1(4, 3, 4, crlf=False))
    write(folder, "r16wide", raw_samples(5, 3, 16, 30))
    write(folder, "r16wide.hd1", hd1(5, 3, 2))
    write(folder, "r16short", raw_samples(4, 3, 16, 31)[:-3])
    write(folder, "r16short.hd1", hd1(4, 3, 2))
    write(folder, "r16long", raw_samples(4, 3, 16, 32) + b"xx")
    write(folder, "r16long.hd1", hd1(4, 3, 2))
    write(folder, "rdt1", bytes(12))
    write(folder, "rdt1.hd1", hd1(4, 3, 1))
    write(folder, "rdt3", bytes(48))
    write(folder, "rdt3.hd1", hd1(4, 3, 3))
    write(folder, "rdt7", bytes(48))
    write(folder, "rdt7.hd1", hd1(4, 3, 7))
    write(folder, "rnohd1", raw_samples(4, 3, 16, 33))
    write(folder, "rhd1dir", raw_samples(4, 3, 16, 34))
    os.mkdir(os.path.join(folder, "rhd1dir.hd1"))                # a header that is a folder
    write(folder, "rhd1locked", raw_samples(4, 3, 16, 35))
    write(folder, "rhd1locked.hd1", hd1(4, 3, 2), mode=0o000)    # unreadable, unless root
    write(folder, "rnums", raw_samples(4, 3, 16, 36))
    write(folder, "rnums.hd1", b"4\n3\n2\n")                      # numbers without words
    write(folder, "rjunk", raw_samples(4, 3, 16, 37))
    write(folder, "rjunk.hd1", b"\x00\xffgarbage\n")
    write(folder, "rbig", bytes(8))
    write(folder, "rbig.hd1", hd1(70000, 1, 2))
    write(folder, "-r", raw_samples(4, 3, 16, 38))
    write(folder, "-r.hd1", hd1(4, 3, 2))
    # Quillon files.
    write(folder, "q8_1.qln", quillon(W, H, 8, 1, 1))
    write(folder, "q8_3.qln", quillon(W, H, 8, 3, 2))
    write(folder, "q8_12.qln", quillon(W, H, 8, 12, 3))
    write(folder, "q16_2.qln", quillon(4, 3, 16, 2, 4))
    write(folder, "q16_1.qln", quillon(4, 3, 16, 1, 5))
    write(folder, "q32_3.qln", quillon(4, 3, 32, 3, 6))
    write(folder, "q0.qln", quillon(0, 0, 8, 1, 7))
    write(folder, "qshort.qln", quillon(W, H, 8, 3, 8)[:-4])
    write(folder, "qlong.qln", quillon(W, H, 8, 1, 9) + b"extra")
    write(folder, "qhead.qln", quillon(W, H, 8, 1, 10)[:100])
    write(folder, "qbits7.qln", quillon(W, H, 7, 1, 11))
    write(folder, "qbits2nd.qln", quillon(W, H, 8, 1, 12, bits2=16))
    write(folder, "qsig.qln", quillon(W, H, 8, 1, 13, signature=b"XXXXXXXX"))
    write(folder, "qch0.qln", quillon(W, H, 8, 0, 14))
    write(folder, "scene.qln", quillon(W, H, 8, 1, 15))
    write(folder, "scene.raw", raw_samples(4, 3, 16, 39))
    write(folder, "scene.raw.hd1", hd1(4, 3, 2))
    write(folder, "envi.qln", quillon(4, 3, 16, 2, 16))
    write(folder, "envi.hdr", b"ENVI\ndescription = {an older header}\n")
    write(folder, "other.qln", quillon(4, 3, 32, 1, 17))
    write(folder, "other.hdr", b"not an ENVI header\n", mode=0o600)
    # Outputs that exist, a folder and a regular file in a path.
    write(folder, "old.qln", b"an older output\n", mode=0o640)
    write(folder, "old.bmp", b"an older bitmap\n", mode=0o600)
    write(folder, "oldraw", b"an older raw\n", mode=0o604)
    write(folder, "oldraw.hd1", b"an older header\n", mode=0o600)
    write(folder, "notadir", b"a regular file\n")
    os.mkdir(os.path.join(folder, "sub"))
    write(folder, "sub/g1.bmp", bitmap8(W, H, 1))
    os.mkdir(os.path.join(folder, "locked"))
    os.symlink("g1.bmp", os.path.join(folder, "link.bmp"))
    os.symlink("nowhere.bmp", os.path.join(folder, "dangling.bmp"))
    write(folder, ".hidden", b"a hidden file the runs must leave alone\n")


# ---------------------------------------------------------------- per-case setups


def setup_readonly_folder(folder):
    os.chmod(os.path.join(folder, "locked"), 0o555)


def setup_stopped(folder, finished):
    """A conversion of two outputs stopped while they took their names, as its record tells: a.qln
    holds its new file, its older one kept under a second name; b.qln holds its new file too
    (finished) or still its older one (half way), the new one waiting under a hidden name."""
    def hidden(letter):
        return ".vqc" + letter * 10

    def ident(path):
        st = os.lstat(path)
        return f"{st.st_dev}\t{st.st_ino}"

    outputs = []
    for name, older_name, new_name, takes_new in (("a.qln", hidden("a"), hidden("c"), True),
                                                  ("b.qln", hidden("b"), hidden("d"), finished)):
        target = os.path.join(folder, name)
        write(folder, name, b"older " + name.encode() + b"\n")
        os.link(target, os.path.join(folder, older_name))
        write(folder, new_name, b"new " + name.encode() + b"\n")
        outputs.append(f"output\t0\t{name}\t{ident(target)}\t{older_name}\t{ident(os.path.join(folder, new_name))}\t{new_name}")
        if takes_new:
            os.rename(os.path.join(folder, new_name), target)
    record = ["vqconv commit record 2", "commit\t5eed", f"folder\t.\t{ident(folder)}", "here\t0"] + outputs + ["end"]
    write(folder, hidden_record_name(), ("\n".join(record) + "\n").encode(), 0o600)


def setup_junk_record(folder):
    write(folder, hidden_record_name(), b"vqconv commit record 2\nno tabs here\tonly one\n", 0o600)


def hidden_record_name():
    return ".vqc" + "e" * 10


SETUPS = {
    "readonly": setup_readonly_folder,
    "stopped-new": lambda f: setup_stopped(f, True),
    "stopped-half": lambda f: setup_stopped(f, False),
    "junk-record": setup_junk_record,
}

# ---------------------------------------------------------------- cases


def cases():
    """(name, arguments, setup) for every case. {dir} in an argument is the run's folder."""
    out = []

    def add(name, args, setup=None):
        out.append((name, list(args), setup))

    # The bare program.
    for name, args in [("none", []), ("help", ["--help"]), ("h", ["-h"]), ("version", ["--version"]),
                       ("version-extra", ["--version", "x"]), ("unknown", ["frob"]), ("dashdash", ["--"]),
                       ("option-first", ["-q", "bmp8"]), ("unknown-option", ["--frob"]), ("empty-word", [""]),
                       ("upper", ["BMP8"]), ("help-word", ["help"]), ("misspelt", ["rwa"]),
                       ("q-before", ["-q", "bmp8", "-o", "out.qln", "g1.bmp"]),
                       ("q-before-refused", ["-q", "bmp24", "-o", "out.qln", "g1.bmp"]),
                       ("help-before", ["--help", "raw"]), ("q-help-before", ["-q", "--help", "export"]),
                       ("version-before", ["--version", "raw", "-o", "out.qln", "r16_1"])]:
        add(f"program/{name}", args)

    commands = ["bmp8", "bmp24", "raw", "export", "info", "envi", "recover"]
    # What every command shares: help, no names, unknown options, -q alone, "--" alone.
    for c in commands:
        for name, args in [("help", ["--help"]), ("h", ["-h"]), ("help-after", ["x", "--help"]),
                           ("nothing", []), ("q-only", ["-q"]), ("unknown-long", ["--frob"]),
                           ("unknown-short", ["-x"]), ("unknown-after", ["g1.bmp", "-Z"]),
                           ("dashdash-only", ["--"]), ("q-twice", ["-q", "-q"])]:
            add(f"{c}/{name}", [c] + args)

    # Refused options and missing values.
    refused = {
        "bmp8": [["-e", "big"], ["--type", "int"]],
        "bmp24": [["-e", "little"], ["--type", "float"]],
        "raw": [["--type", "uint"]],
        "export": [["-o", "x.bmp"], ["-e", "big"], ["--type", "int"]],
        "info": [["-o", "x"], ["-e", "big"], ["--type", "int"]],
        "envi": [["-o", "x"], ["-e", "big"], ["--json"]],
        "recover": [["-o", "x"], ["-e", "big"], ["--json"], ["--type", "int"]],
    }
    good_names = {"bmp8": ["-o", "out.qln", "g1.bmp"], "bmp24": ["-o", "out.qln", "c24.bmp"],
                  "raw": ["-o", "out.qln", "r16_1"], "export": ["q8_1.qln", "a.bmp"],
                  "info": ["g1.bmp"], "envi": ["q8_1.qln"], "recover": ["."]}
    for c, lists in refused.items():
        for opt in lists:
            add(f"{c}/refused{opt[0]}", [c] + opt + good_names[c])
            add(f"{c}/refused{opt[0]}-after", [c] + good_names[c] + opt)
        add(f"{c}/dashdash-names", [c, "--"] + good_names[c])
        add(f"{c}/q-last", [c] + good_names[c] + ["-q"])
    for c in ("bmp8", "bmp24", "raw"):
        add(f"{c}/o-no-value", [c, "g1.bmp", "-o"])
        add(f"{c}/o-missing", [c, "g1.bmp"])
        add(f"{c}/o-empty", [c, "-o", "", "g1.bmp"])
        add(f"{c}/o-twice", [c, "-o", "first.qln", "-o", "out.qln"] + good_names[c][2:])
        add(f"{c}/o-joined", [c, "-oout.qln"] + good_names[c][2:])
        add(f"{c}/o-after", [c] + good_names[c][2:] + ["-o", "out.qln"])
        add(f"{c}/o-dashdash-value", [c, "-o", "--"] + good_names[c][2:])
    add("raw/e-no-value", ["raw", "-o", "out.qln", "r16_1", "-e"])
    add("raw/e-bad", ["raw", "-e", "middle", "-o", "out.qln", "r16_1"])
    add("raw/e-upper", ["raw", "-e", "BIG", "-o", "out.qln", "r16_1"])
    add("raw/e-twice", ["raw", "-e", "big", "-e", "little", "-o", "out.qln", "r16_1"])
    add("envi/type-no-value", ["envi", "q8_1.qln", "--type"])
    add("envi/type-bad", ["envi", "--type", "double", "q8_1.qln"])
    add("envi/type-eq", ["envi", "--type=int", "q16_1.qln"])
    add("info/json-value", ["info", "--json=yes", "g1.bmp"])

    # --json: how each conversion ended, for scripts.
    conv_opts = [("", []), ("-q", ["-q"]), ("-json", ["--json"])]

    # bmp8
    g = [f"g{k}.bmp" for k in range(1, 14)]
    bmp8_sets = [
        ("one", ["-o", "out.qln", g[0]]), ("three", ["-o", "out.qln"] + g[:3]),
        ("twelve", ["-o", "out.qln"] + g[:12]), ("thirteen", ["-o", "out.qln"] + g[:13]),
        ("top-down", ["-o", "out.qln", "gtd.bmp"]), ("mixed-order", ["-o", "out.qln", "g1.bmp", "gtd.bmp"]),
        ("one-pixel", ["-o", "out.qln", "g1x1.bmp"]), ("zero", ["-o", "out.qln", "g0.bmp"]),
        ("repeated-input", ["-o", "out.qln", "g1.bmp", "g1.bmp"]), ("link", ["-o", "out.qln", "link.bmp"]),
        ("dangling", ["-o", "out.qln", "dangling.bmp"]),
        ("missing", ["-o", "out.qln", "nothere.bmp"]), ("missing-second", ["-o", "out.qln", "g1.bmp", "nothere.bmp"]),
        ("folder", ["-o", "out.qln", "sub"]), ("24bit", ["-o", "out.qln", "c24.bmp"]),
        ("wider", ["-o", "out.qln", "g1.bmp", "gwide.bmp"]), ("short", ["-o", "out.qln", "gshort.bmp"]),
        ("tiny", ["-o", "out.qln", "gtiny.bmp"]), ("rle", ["-o", "out.qln", "grle.bmp"]),
        ("palette16", ["-o", "out.qln", "gpal16.bmp"]), ("empty", ["-o", "out.qln", "empty"]),
        ("text", ["-o", "out.qln", "text.txt"]), ("qln", ["-o", "out.qln", "q8_1.qln"]),
        ("out-is-input", ["-o", "g1.bmp", "g1.bmp"]), ("out-is-second", ["-o", "g2.bmp", "g1.bmp", "g2.bmp"]),
        ("out-exists", ["-o", "old.qln", "g1.bmp"]), ("out-hidden-file", ["-o", ".hidden", "g1.bmp"]),
        ("out-folder", ["-o", "sub", "g1.bmp"]), ("out-in-folder", ["-o", "sub/out.qln", "g1.bmp", "sub/g1.bmp"]),
        ("out-through-file", ["-o", "notadir/out.qln", "g1.bmp"]), ("out-no-folder", ["-o", "nodir/out.qln", "g1.bmp"]),
        ("out-absolute", ["-o", "{dir}/out.qln", "{dir}/g1.bmp"]), ("out-link", ["-o", "link.bmp", "g2.bmp"]),
        ("dash-name", ["-o", "out.qln", "--", "-g.bmp"]), ("dash-name-bare", ["-o", "out.qln", "-g.bmp"]),
    ]
    for sname, args in bmp8_sets:
        for oname, opts in conv_opts:
            add(f"bmp8/{sname}{oname}", ["bmp8"] + opts + args)
    add("bmp8/out-readonly-folder", ["bmp8", "-o", "locked/out.qln", "g1.bmp"], "readonly")
    add("bmp8/stopped-conversion", ["bmp8", "-o", "a.qln", "g1.bmp"], "stopped-half")
    add("bmp8/stopped-elsewhere", ["bmp8", "-o", "c.qln", "g1.bmp"], "stopped-new")

    # bmp24
    bmp24_sets = [
        ("bottom-up", ["-o", "out.qln", "c24.bmp"]), ("top-down", ["-o", "out.qln", "c24td.bmp"]),
        ("one-wide", ["-o", "out.qln", "c24w1.bmp"]), ("two", ["-o", "out.qln", "c24.bmp", "c24td.bmp"]),
        ("8bit", ["-o", "out.qln", "g1.bmp"]), ("short", ["-o", "out.qln", "c24short.bmp"]),
        ("missing", ["-o", "out.qln", "nothere.bmp"]), ("folder", ["-o", "out.qln", "sub"]),
        ("empty", ["-o", "out.qln", "empty"]), ("tiny", ["-o", "out.qln", "gtiny.bmp"]),
        ("out-is-input", ["-o", "c24.bmp", "c24.bmp"]), ("out-exists", ["-o", "old.qln", "c24.bmp"]),
        ("out-through-file", ["-o", "notadir/out.qln", "c24.bmp"]), ("out-folder", ["-o", "sub", "c24.bmp"]),
        ("out-absolute", ["-o", "{dir}/out.qln", "c24.bmp"]),
    ]
    for sname, args in bmp24_sets:
        for oname, opts in conv_opts:
            add(f"bmp24/{sname}{oname}", ["bmp24"] + opts + args)
    add("bmp24/out-readonly-folder", ["bmp24", "-o", "locked/out.qln", "c24.bmp"], "readonly")

    # raw
    r16 = [f"r16_{k}" for k in range(1, 14)]
    r32 = [f"r32_{k}.raw" for k in range(1, 4)]
    raw_sets = [
        ("one16", ["-o", "out.qln", r16[0]]), ("three16", ["-o", "out.qln"] + r16[:3]),
        ("twelve16", ["-o", "out.qln"] + r16[:12]), ("thirteen16", ["-o", "out.qln"] + r16[:13]),
        ("three32", ["-o", "out.qln"] + r32), ("one32", ["-o", "out.qln", r32[0]]),
        ("mixed-bits", ["-o", "out.qln", r16[0], r32[0]]), ("wider", ["-o", "out.qln", r16[0], "r16wide"]),
        ("short", ["-o", "out.qln", "r16short"]), ("long", ["-o", "out.qln", "r16long"]),
        ("dt1", ["-o", "out.qln", "rdt1"]), ("dt3", ["-o", "out.qln", "rdt3"]), ("dt7", ["-o", "out.qln", "rdt7"]),
        ("no-hd1", ["-o", "out.qln", "rnohd1"]), ("hd1-folder", ["-o", "out.qln", "rhd1dir"]),
        ("hd1-numbers", ["-o", "out.qln", "rnums"]), ("hd1-junk", ["-o", "out.qln", "rjunk"]),
        ("too-wide", ["-o", "out.qln", "rbig"]), ("missing", ["-o", "out.qln", "nothere"]),
        ("folder", ["-o", "out.qln", "sub"]), ("bitmap", ["-o", "out.qln", "g1.bmp"]),
        ("out-is-input", ["-o", r16[0], r16[0]]), ("out-is-header", ["-o", r16[0] + ".hd1", r16[0]]),
        ("out-exists", ["-o", "old.qln", r16[0], r16[1]]),
        ("out-through-file", ["-o", "notadir/out.qln", r16[0]]), ("out-folder", ["-o", "sub", r16[0]]),
        ("dash-name", ["-o", "out.qln", "--", "-r"]), ("absolute", ["-o", "{dir}/out.qln", "{dir}/" + r16[0]]),
    ]
    if not ROOT:
        raw_sets.append(("hd1-unreadable", ["-o", "out.qln", "rhd1locked"]))
    for sname, args in raw_sets:
        for oname, opts in conv_opts + [("-e-big", ["-e", "big"]), ("-e-little-q", ["-e", "little", "-q"])]:
            if oname.startswith("-e") and sname not in ("one16", "three16", "three32", "one32", "short", "dt3"):
                continue
            add(f"raw/{sname}{oname}", ["raw"] + opts + args)
    add("raw/out-readonly-folder", ["raw", "-o", "locked/out.qln", "r16_1"], "readonly")

    # export
    export_sets = [
        ("8bit-one", ["q8_1.qln", "a.bmp"]), ("8bit-three", ["q8_3.qln", "a.bmp", "b.bmp", "c.bmp"]),
        ("8bit-twelve", ["q8_12.qln"] + [f"o{k}.bmp" for k in range(1, 13)]),
        ("16bit-two", ["q16_2.qln", "a", "b"]), ("16bit-one", ["q16_1.qln", "a.raw"]),
        ("32bit-three", ["q32_3.qln", "a", "b", "c"]), ("zero", ["q0.qln", "a.bmp"]),
        ("too-few", ["q8_3.qln", "a.bmp", "b.bmp"]), ("too-many", ["q8_1.qln", "a.bmp", "b.bmp"]),
        ("no-outputs", ["q8_1.qln"]), ("repeated", ["q8_3.qln", "a.bmp", "a.bmp", "b.bmp"]),
        ("repeated-raw", ["q16_2.qln", "a", "a"]), ("header-clash", ["q16_2.qln", "a", "a.hd1"]),
        ("outputs-exist", ["q8_3.qln", "old.bmp", "old.qln", "c.bmp"]),
        ("raw-outputs-exist", ["q16_2.qln", "oldraw", "b"]),
        ("out-is-input", ["q8_1.qln", "q8_1.qln"]), ("out-is-other-input", ["q8_3.qln", "g1.bmp", "g2.bmp", "g3.bmp"]),
        ("out-through-file", ["q8_1.qln", "notadir/a.bmp"]), ("out-folder", ["q8_1.qln", "sub"]),
        ("out-hidden", ["q8_1.qln", ".hidden"]), ("out-in-sub", ["q8_3.qln", "sub/a.bmp", "b.bmp", "sub/c.bmp"]),
        ("missing", ["nothere.qln", "a.bmp"]), ("folder", ["sub", "a.bmp"]),
        ("short", ["qshort.qln", "a.bmp", "b.bmp", "c.bmp"]), ("short-wrong-count", ["qshort.qln", "a.bmp"]),
        ("long", ["qlong.qln", "a.bmp"]), ("header-only", ["qhead.qln", "a.bmp"]),
        ("bits7", ["qbits7.qln", "a.bmp"]), ("bits-second-copy", ["qbits2nd.qln", "a.bmp"]),
        ("signature", ["qsig.qln", "a.bmp"]), ("no-channels", ["qch0.qln", "a.bmp"]),
        ("bitmap", ["g1.bmp", "a.bmp"]), ("empty", ["empty", "a.bmp"]),
        ("absolute", ["{dir}/q8_1.qln", "{dir}/a.bmp"]), ("dash-name", ["--", "q8_1.qln", "-a.bmp"]),
    ]
    for sname, args in export_sets:
        for oname, opts in conv_opts:
            add(f"export/{sname}{oname}", ["export"] + opts + args)
    add("export/out-readonly-folder", ["export", "q8_3.qln", "a.bmp", "locked/b.bmp", "c.bmp"], "readonly")
    add("export/stopped-conversion", ["export", "q16_2.qln", "b.qln", "x"], "stopped-half")

    # info: every fixture file alone, plain, --json and -q; then some lists.
    info_names = ["g1.bmp", "gtd.bmp", "gwide.bmp", "gshort.bmp", "gtiny.bmp", "grle.bmp", "gpal16.bmp",
                  "g1x1.bmp", "g0.bmp", "c24.bmp", "c24td.bmp", "c24w1.bmp", "c24short.bmp", "empty", "text.txt",
                  "r16_1", "r16_1.hd1", "r32_1.raw", "r16wide", "r16short", "r16long", "rdt1", "rdt3", "rdt7",
                  "rnohd1", "rhd1dir", "rnums", "rjunk", "rbig", "q8_1.qln", "q8_3.qln", "q8_12.qln", "q16_2.qln",
                  "q32_3.qln", "q0.qln", "qshort.qln", "qlong.qln", "qhead.qln", "qbits7.qln", "qbits2nd.qln",
                  "qsig.qln", "qch0.qln", "envi.hdr", "nothere", "sub", "link.bmp", "dangling.bmp",
                  "notadir/x", "{dir}/g1.bmp"]
    if not ROOT:
        info_names.append("rhd1locked")
    for n in info_names:
        for oname, opts in [("", []), ("-json", ["--json"]), ("-q", ["-q"])]:
            add(f"info/{n.replace('{dir}/', 'abs-')}{oname}", ["info"] + opts + [n])
    add("info/many", ["info", "g1.bmp", "q8_3.qln", "r16_1", "c24.bmp"])
    add("info/many-json", ["info", "--json", "g1.bmp", "q8_3.qln", "r16_1", "nothere"])
    add("info/many-bad-q", ["info", "-q", "g1.bmp", "qshort.qln"])
    add("info/json-q", ["info", "--json", "-q", "q8_1.qln"])
    add("info/stopped", ["info", "a.qln", "b.qln"], "stopped-half")
    add("info/dash-name", ["info", "--", "-g.bmp", "-r"])

    # envi
    envi_sets = [
        ("q8", ["q8_1.qln"]), ("q16", ["q16_2.qln"]), ("q32", ["q32_3.qln"]), ("raw16", ["r16_1"]),
        ("raw32", ["r32_1.raw"]), ("several", ["q8_3.qln", "r16_2", "r32_2.raw"]),
        ("replace-envi", ["envi.qln"]), ("refuse-other", ["other.qln"]), ("clash", ["scene.qln", "scene.raw"]),
        ("missing", ["nothere.qln"]), ("folder", ["sub"]), ("bitmap", ["g1.bmp"]), ("short", ["qshort.qln"]),
        ("raw-short", ["r16short"]), ("raw-no-hd1", ["rnohd1"]), ("raw-dt3", ["rdt3"]), ("empty", ["empty"]),
        ("twice", ["q8_1.qln", "q8_1.qln"]), ("absolute", ["{dir}/q16_2.qln"]),
        ("through-file", ["notadir/x.qln"]),
    ]
    for sname, args in envi_sets:
        for oname, opts in [("", []), ("-q", ["-q"]), ("-int", ["--type", "int"]), ("-float", ["--type", "float"]),
                            ("-uint", ["--type", "uint"])]:
            if oname in ("-uint",) and sname not in ("q8", "raw16"):
                continue
            add(f"envi/{sname}{oname}", ["envi"] + opts + args)
    add("envi/readonly-folder", ["envi", "locked/../q8_1.qln"], "readonly")

    # recover
    for sname, args, setup in [
        ("clean", ["."], None), ("clean-absolute", ["{dir}"], None), ("sub", ["sub"], None),
        ("missing", ["nothere"], None), ("file", ["notadir"], None), ("two", [".", "sub"], None),
        ("finish", ["."], "stopped-new"), ("restore", ["."], "stopped-half"),
        ("restore-absolute", ["{dir}"], "stopped-half"), ("junk-record", ["."], "junk-record"),
        ("other-folder", ["sub"], "stopped-half"), ("dash-name", ["--", "-g.bmp"], None),
    ]:
        for oname, opts in conv_opts:
            add(f"recover/{sname}{oname}", ["recover"] + opts + args, setup)
    return out


# ---------------------------------------------------------------- running and comparing


def snapshot(folder):
    """Every name under folder, hidden ones too: kind, mode and content (bytes or link target)."""
    state = {}
    for base, dirs, files in os.walk(folder):
        for name in sorted(dirs + files):
            path = os.path.join(base, name)
            rel = os.path.relpath(path, folder)
            st = os.lstat(path)
            mode = stat.S_IMODE(st.st_mode)
            if stat.S_ISLNK(st.st_mode):
                state[rel] = ("link", mode, os.readlink(path).encode())
            elif stat.S_ISDIR(st.st_mode):
                state[rel] = ("folder", mode, b"")
            elif stat.S_ISREG(st.st_mode):
                try:
                    with open(path, "rb") as f:
                        state[rel] = ("file", mode, without_identities(f.read()))
                except OSError as e:
                    state[rel] = ("file", mode, f"<unreadable: {e.strerror}>".encode())
            else:
                state[rel] = ("other", mode, b"")
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(base, d))]
    return state


def without_identities(data):
    """A commit record with its files' device and inode numbers (which differ between the two runs'
    folders) and its commit identifier (random) given as <ID>; any other file as it is."""
    if not data.startswith(b"vqconv commit record 2\n"):
        return data
    lines = []
    for line in data.split(b"\n"):
        f = line.split(b"\t")
        if f[0] == b"commit" and len(f) == 2:
            f[1] = b"<ID>"
        elif f[0] == b"folder" and len(f) == 4:
            f[2:4] = [b"<ID>", b"<ID>"]
        elif f[0] == b"output" and len(f) == 9:
            f[3:5] = [b"<ID>" if x else x for x in f[3:5]]
            f[6:8] = [b"<ID>", b"<ID>"]
        lines.append(b"\t".join(f))
    return b"\n".join(lines)


def normalise(data, folder):
    for p in sorted({folder, os.path.realpath(folder)}, key=len, reverse=True):
        data = data.replace(p.encode(), b"<DIR>")
    return data


def run_one(cli, folder, fixture, args, setup):
    shutil.copytree(fixture, folder, symlinks=True)
    if setup:
        SETUPS[setup](folder)
    argv = [cli] + [a.replace("{dir}", folder) for a in args]
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
           "HOME": folder, "TZ": "UTC"}
    try:
        r = subprocess.run(argv, cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=TIMEOUT)
        status, stdout, stderr = r.returncode, r.stdout, r.stderr
    except subprocess.TimeoutExpired as e:
        status, stdout, stderr = "timeout", e.stdout or b"", e.stderr or b""
    files = {k: (kind, mode, normalise(data, folder)) for k, (kind, mode, data) in snapshot(folder).items()}
    # Leave the folder removable.
    for base, dirs, _ in os.walk(folder):
        for d in dirs:
            p = os.path.join(base, d)
            if not os.path.islink(p):
                os.chmod(p, 0o755)
    os.chmod(folder, 0o755)
    return {"status": status, "stdout": normalise(stdout, folder), "stderr": normalise(stderr, folder),
            "files": files}


def text_diff(a, b, label):
    sa = a.decode("utf-8", "backslashreplace").splitlines(keepends=True)
    sb = b.decode("utf-8", "backslashreplace").splitlines(keepends=True)
    return "".join(difflib.unified_diff(sa, sb, f"old {label}", f"new {label}", n=1))


def describe(data):
    return f"{len(data)} bytes, sha256 {hashlib.sha256(data).hexdigest()[:16]}"


def differences(old, new):
    lines = []
    if old["status"] != new["status"]:
        lines.append(f"exit status: old {old['status']}, new {new['status']}")
    for stream in ("stdout", "stderr"):
        if old[stream] != new[stream]:
            lines.append(f"{stream} differs:")
            lines.append(text_diff(old[stream], new[stream], stream).rstrip("\n"))
    fo, fn = old["files"], new["files"]
    for name in sorted(set(fo) | set(fn)):
        a, b = fo.get(name), fn.get(name)
        if a == b:
            continue
        if a is None:
            lines.append(f"file {name}: only after new ({b[0]}, mode {b[1]:o}, {describe(b[2])})")
        elif b is None:
            lines.append(f"file {name}: only after old ({a[0]}, mode {a[1]:o}, {describe(a[2])})")
        else:
            if a[0] != b[0]:
                lines.append(f"file {name}: old is a {a[0]}, new a {b[0]}")
            if a[1] != b[1]:
                lines.append(f"file {name}: mode old {a[1]:o}, new {b[1]:o}")
            if a[2] != b[2]:
                at = next((i for i, (x, y) in enumerate(zip(a[2], b[2])) if x != y), min(len(a[2]), len(b[2])))
                lines.append(f"file {name}: bytes differ from offset {at} (old {describe(a[2])}; "
                             f"new {describe(b[2])})")
    return lines


def main():
    p = argparse.ArgumentParser(description="Compares two builds of vqconv-cli case by case.")
    p.add_argument("old")
    p.add_argument("new")
    p.add_argument("-k", dest="pattern", default="")
    p.add_argument("-j", dest="jobs", type=int, default=2)
    p.add_argument("--keep")
    p.add_argument("--list", action="store_true")
    p.add_argument("--show", action="store_true")
    a = p.parse_args()
    selected = [c for c in cases() if a.pattern in c[0]]
    if a.list:
        for name, args, setup in selected:
            print(name, " ".join(args), f"[{setup}]" if setup else "")
        print(f"{len(selected)} cases")
        return 0
    clis = []
    for cli in (a.old, a.new):
        if not (os.path.isfile(cli) and os.access(cli, os.X_OK)):
            print(f"compare_cli.py: {cli} is not a program", file=sys.stderr)
            return 2
        clis.append(os.path.abspath(cli))
    if len({c[0] for c in selected}) != len(selected):
        raise SystemExit("compare_cli.py: two cases share a name")
    work = a.keep or tempfile.mkdtemp(prefix="compare-cli-")
    os.makedirs(work, exist_ok=True)
    fixture = os.path.join(work, "fixture")
    if os.path.exists(fixture):
        shutil.rmtree(fixture)
    os.mkdir(fixture)
    make_fixture(fixture)
    start = time.monotonic()

    def one(index):
        name, args, setup = selected[index]
        results = []
        for side, cli in (("a", clis[0]), ("b", clis[1])):
            folder = os.path.join(work, side, f"{index:04d}")  # the same length on both sides
            if os.path.exists(folder):
                shutil.rmtree(folder)
            os.makedirs(os.path.dirname(folder), exist_ok=True)
            results.append(run_one(cli, folder, fixture, args, setup))
            if not a.keep:
                shutil.rmtree(folder)
        if a.show:
            r = results[0]
            print(f"--- {name}: vqconv-cli {' '.join(args)}  status {r['status']}\n"
                  f"{r['stdout'].decode(errors='replace')}{r['stderr'].decode(errors='replace')}", end="")
        return differences(*results)

    differing = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
            for index, lines in enumerate(pool.map(one, range(len(selected)))):
                if lines:
                    differing += 1
                    name, args, setup = selected[index]
                    print(f"=== {name}: vqconv-cli {' '.join(args)}" + (f"  [{setup}]" if setup else ""))
                    for line in lines:
                        print("  " + line.replace("\n", "\n  "))
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)
    seconds = time.monotonic() - start
    print(f"{len(selected)} cases, {differing} with differences, {seconds:.1f} s")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
