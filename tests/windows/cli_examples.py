#!/usr/bin/env python3
"""vqconv-cli.exe under Wine converting as a user does, names in Japanese: the worked two-channel
RAW example byte for byte in both byte orders, 8-bit and 24-bit bitmaps, and the export back to
bitmaps and RAW files; refusals exit 1 or 2 and leave nothing. Names as Windows users type them:
a name from the top of the drive with forward slashes ("/data/a.bmp") in every command, and a
drive letter with backslashes and a dot in a folder's name. Given the Linux vqconv-cli too, every
output of every case must equal the Linux program's byte for byte. And the zip's read-me and
--help agree: every command, and how a conversion is stopped (Ctrl-C, Ctrl-Break, the console
closed) with its exit status.

Usage: cli_examples.py path/to/vqconv-cli.exe [path/to/linux/vqconv-cli]"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

WINDOWS_CLI = os.path.abspath(sys.argv[1])
NATIVE_CLI = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else None


def bitmap(width, rows, bits):
    """A bottom-up bitmap; rows are given in file order, each as its pixel bytes."""
    stride = (width * bits + 31) // 32 * 4
    palette = b"".join(bytes([i, i, i, 0]) for i in range(256)) if bits == 8 else b""
    offset = 54 + len(palette)
    body = b"".join(r + b"\xee" * (stride - len(r)) for r in rows)
    header = b"BM" + struct.pack("<IHHI", offset + len(body), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, len(rows), 1, bits, 0, len(body), 2835, 2835,
                       256 if bits == 8 else 0, 0)
    return header + info + palette + body


def inputs(folder):
    files = {
        "バンド1.raw": bytes(range(1, 13)),
        "バンド1.raw.hd1": b"3 width\r\n2 height\r\n2 data_type\r\n",
        "バンド2.raw": bytes(range(0x11, 0x1D)),
        "バンド2.raw.hd1": b"3 width\n2 height\n2 data_type\n",
        "赤.bmp": bitmap(3, [bytes([1, 2, 3]), bytes([4, 5, 6])], 8),
        "緑.bmp": bitmap(3, [bytes([11, 12, 13]), bytes([14, 15, 16])], 8),
        "写真.bmp": bitmap(3, [bytes(range(20, 29)), bytes(range(40, 49))], 24),
    }
    os.mkdir(os.path.join(folder, "data.v2"))
    files["data.v2/scene"] = files["バンド1.raw"]
    files["data.v2/scene.hd1"] = files["バンド1.raw.hd1"]
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


# name, arguments (names relative to the folder), exit status, expected stdout, files expected
# (name -> bytes, or None for "must not exist"), checked after the run.
WORKED_LITTLE = bytes.fromhex("0201040306051211141316150807 0a090c0b18171a191c1b".replace(" ", ""))
WORKED_BIG = bytes.fromhex("010203040506111213141516 0708090a0b0c1718191a1b1c".replace(" ", ""))
CASES = [
    ("RAW worked example, little-endian", ["raw", "-o", "変換結果.qln", "バンド1.raw", "バンド2.raw"], 0,
     "変換終了\n", {"変換結果.qln": ("body", WORKED_LITTLE)}),
    ("RAW worked example, big-endian", ["raw", "-e", "big", "-o", "変換結果.qln", "バンド1.raw", "バンド2.raw"], 0,
     "変換終了\n", {"変換結果.qln": ("body", WORKED_BIG)}),
    ("8-bit bitmaps", ["bmp8", "-o", "二色.qln", "赤.bmp", "緑.bmp"], 0, "変換終了\n",
     {"二色.qln": ("body", bytes([4, 5, 6, 14, 15, 16, 1, 2, 3, 11, 12, 13]))}),
    ("24-bit bitmap", ["bmp24", "-q", "-o", "写真.qln", "写真.bmp"], 0, "", {"写真.qln": ("size", 512 + 18)}),
    ("export to grey bitmaps", ["export", "二色.qln", "出力赤.bmp", "出力緑.bmp"], 0, None,
     {"出力赤.bmp": ("same pixels as", "赤.bmp"), "出力緑.bmp": ("same pixels as", "緑.bmp")}),
    ("export to RAW files", ["export", "変換結果.qln", "出力1.raw", "出力2.raw"], 0, None,
     {"出力1.raw": ("size", 12), "出力2.raw.hd1": ("size", None)}),
    # {root} is the folder as a name from the top of the drive, with forward slashes; {drive}
    # the same with its drive letter, every '/' a backslash (on Linux: as {root}).
    ("names from the top of the drive: bmp8", ["bmp8", "-o", "{root}/上.qln", "{root}/赤.bmp", "{root}/緑.bmp"], 0,
     "変換終了\n", {"上.qln": ("body", bytes([4, 5, 6, 14, 15, 16, 1, 2, 3, 11, 12, 13]))}),
    ("names from the top of the drive: bmp24", ["bmp24", "-q", "-o", "{root}/上写真.qln", "{root}/写真.bmp"], 0, "",
     {"上写真.qln": ("size", 512 + 18)}),
    ("names from the top of the drive: raw", ["raw", "-o", "{root}/上RAW.qln", "{root}/バンド1.raw", "{root}/バンド2.raw"],
     0, "変換終了\n", {"上RAW.qln": ("body", WORKED_LITTLE)}),
    ("names from the top of the drive: export", ["export", "-q", "{root}/上.qln", "{root}/上赤.bmp", "{root}/上緑.bmp"], 0,
     "", {"上赤.bmp": ("same pixels as", "赤.bmp"), "上緑.bmp": ("same pixels as", "緑.bmp")}),
    ("names from the top of the drive: info", ["info", "{root}/赤.bmp"], 0, None, {}),
    ("names from the top of the drive: envi", ["envi", "-q", "{root}/上RAW.qln"], 0, "", {"上RAW.hdr": ("size", None)}),
    ("a drive letter, backslashes and a dot in a folder's name", ["envi", "-q", "{drive}/data.v2/scene"], 0, "",
     {"data.v2/scene.hdr": ("size", None), "data.hdr": ("absent", None)}),
    ("missing input", ["bmp8", "-o", "無.qln", "ない.bmp"], 1, "", {"無.qln": ("absent", None)}),
    ("wrong number of names", ["export", "二色.qln", "一つだけ.bmp"], 2, "", {"一つだけ.bmp": ("absent", None)}),
]


def pixels(data):
    """The sample bytes of an 8-bit bitmap's rows, padding left out."""
    offset, width, height = struct.unpack_from("<I", data, 10)[0], *struct.unpack_from("<ii", data, 18)
    stride = (width + 3) // 4 * 4
    return [data[offset + y * stride:offset + y * stride + width] for y in range(abs(height))]


def run(cli, folder, args):
    windows = cli.endswith(".exe")

    def name(a):
        if "{drive}" not in a:
            return a.replace("{root}", folder)
        a = a.replace("{drive}", folder)
        return "Z:" + a.replace("/", "\\") if windows else a  # Wine's drive Z: is the Linux root

    command = (["wine", cli] if windows else [cli]) + [name(a) for a in args]
    return subprocess.run(command, cwd=folder, capture_output=True, timeout=60)


def files_in(folder):
    return [os.path.relpath(os.path.join(d, f), folder) for d, _, names in os.walk(folder) for f in names]


# How a Windows user stops a conversion, and the status it ends with: what --help and the
# read-me must say (words of a line may be wrapped), and the POSIX words they must not.
STOP_TEXTS = ["130 interrupted by Ctrl-C or Ctrl-Break", "129 when the console window is closed",
              "143 at log-off or shut-down"]
POSIX_WORDS = ["SIGTERM", "SIGHUP", "SIGINT", "signal"]


def readme_failures():
    """The zip's read-me has a row of its command table for every command the program's own
    --help lists; both tell how a conversion is stopped in Windows' words."""
    readme = open(os.path.join(os.path.dirname(__file__), "..", "..", "packaging", "windows-readme.txt"),
                  encoding="utf-8").read()
    shown = run(WINDOWS_CLI, os.getcwd(), ["--help"]).stdout.decode("utf-8", "replace")
    # "Usage: vqconv-cli bmp8 ..." and "  or:  vqconv-cli raw ...": one line a command.
    commands = [m.group(1) for m in (re.match(r"\s*(?:Usage:|or:)\s+vqconv-cli\s+([a-z][a-z0-9]*)\b", line)
                                     for line in shown.splitlines()) if m]
    # The table: the lines from its first row to the next empty line.
    table = re.search(r"^  vqconv-cli .*?(?=\n\s*\n)", readme, re.M | re.S)
    rows = re.findall(r"^  vqconv-cli ([a-z][a-z0-9]*) ", table.group(0) if table else "", re.M)
    failures = [f"README.txt: the command table has no row for vqconv-cli {c}" for c in commands if c not in rows] + \
        (["README.txt: no command found in --help"] if not commands else [])
    for where, text in (("README.txt", readme), ("vqconv-cli.exe --help", shown)):
        flat = " ".join(text.split())
        failures += [f"{where}: \"{t}\" is missing" for t in STOP_TEXTS if t not in flat]
        failures += [f"{where} speaks of {w}" for w in POSIX_WORDS if w in flat]
    return failures


def main():
    failures = readme_failures()
    root = tempfile.mkdtemp(prefix="vqconv-cli-win-")
    try:
        win = os.path.join(root, "windows")
        nat = os.path.join(root, "linux")
        for folder in (win, nat):
            os.mkdir(folder)
            inputs(folder)
        for name, args, status, stdout, expected in CASES:
            r = run(WINDOWS_CLI, win, args)
            out = r.stdout.decode("utf-8", "replace")
            err = r.stderr.decode("utf-8", "replace")
            if r.returncode != status:
                failures.append(f"{name}: exit {r.returncode}, wanted {status}\n{err}")
                continue
            if stdout is not None and out != stdout:
                failures.append(f"{name}: stdout {out!r}, wanted {stdout!r}")
            if status == 1 and "エラー" not in err:
                failures.append(f"{name}: no error message on stderr: {err!r}")
            for file, (kind, value) in expected.items():
                path = os.path.join(win, file)
                if kind == "absent":
                    if os.path.exists(path):
                        failures.append(f"{name}: {file} was written")
                    continue
                if not os.path.exists(path):
                    failures.append(f"{name}: {file} is missing")
                    continue
                data = open(path, "rb").read()
                if kind == "body" and data[512:] != value:
                    failures.append(f"{name}: {file} body {data[512:].hex(' ')}, wanted {value.hex(' ')}")
                if kind == "size" and value is not None and len(data) != value:
                    failures.append(f"{name}: {file} is {len(data)} bytes, wanted {value}")
                if kind == "same pixels as" and pixels(data) != pixels(open(os.path.join(win, value), "rb").read()):
                    failures.append(f"{name}: {file} differs from {value}")
            if NATIVE_CLI:
                n = run(NATIVE_CLI, nat, args)
                # The programs name their own folders.
                # The exit statuses are each platform's own (signals, console events).
                def same(linux, windows):
                    status = re.compile(rb"Names are taken as given.*?either\)\.\n", re.S)
                    return status.sub(b"", linux.replace(nat.encode(), win.encode())) == status.sub(b"", windows)
                if n.returncode != r.returncode or not same(n.stdout, r.stdout) or not same(n.stderr, r.stderr):
                    failures.append(f"{name}: the Linux program answered otherwise: exit {n.returncode}, "
                                    f"{n.stdout!r} {n.stderr!r} against {r.stdout!r} {r.stderr!r}")
        if NATIVE_CLI:
            for file in sorted(set(files_in(win)) | set(files_in(nat))):
                a, b = os.path.join(win, file), os.path.join(nat, file)
                if not (os.path.exists(a) and os.path.exists(b)) or open(a, "rb").read() != open(b, "rb").read():
                    failures.append(f"{file}: differs between the Windows and the Linux program")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print(f"{len(CASES)} cases, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
