"""Samples that tell channel, line and column apart, and the converter's inputs written
independently of it: 8-bit grey bitmaps and RAW data files with their .hd1 files. Also the
checks every GDAL test script makes: each failed check is recorded and the script goes on, so one
run shows every failure; vqconv-cli is the script's first argument."""
import struct
import subprocess
import sys

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    """vqconv-cli with the arguments; what it printed. A command that fails ends the script."""
    r = subprocess.run([sys.argv[1], *args], capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit(f"vqconv-cli {' '.join(args)} exited {r.returncode}: {r.stderr}")
    return r.stdout


def finish(success):
    """Ends the script: exit status 1 after any failed check, else the success line."""
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print(success)


def sample(c, j, i, bits):
    """A value telling channel, line and column apart, using the top bit too."""
    if bits == 8:
        return (c * 71 + j * 13 + i * 3 + 1) & 0xFF
    if bits == 16:
        return (0x8000 | (c << 12) | (j << 6) | i) if (i + j) % 2 else ((c << 12) | (j << 6) | i)
    return (0x80000000 | (c << 24) | (j << 12) | i) if (i + j) % 2 else ((c << 24) | (j << 12) | i | 0x3F000000)


def channel(c, width, height, bits):
    """Lines from the top."""
    return [[sample(c, j, i, bits) for i in range(width)] for j in range(height)]


def write_grey_bitmap(path, lines):
    width, height = len(lines[0]), len(lines)
    stride = (width + 3) // 4 * 4
    palette = b"".join(bytes([g, g, g, 0]) for g in range(256))
    rows = b"".join(bytes(line) + b"\xEE" * (stride - width) for line in reversed(lines))  # bottom-up
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + info + palette + rows)


def read_grey_bitmap(path):
    """Lines from the top of an 8-bit bitmap as the export writes it."""
    data = open(path, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width + 3) // 4 * 4
    rows = [list(data[offset + r * stride:offset + r * stride + width]) for r in range(height)]
    return rows[::-1]


def write_raw(path, lines, bits, order):
    fmt = {16: "H", 32: "I"}[bits]
    with open(path, "wb") as f:
        for line in lines:
            f.write(struct.pack(order + fmt * len(line), *line))
    with open(path + ".hd1", "w", newline="") as f:
        f.write(f"{len(lines[0])} width\r\n{len(lines)} height\r\n{bits // 8} data_type\r\n")


def read_raw(path, width, height, bits):
    """Lines of a little-endian RAW data file, as the export writes them."""
    fmt = {16: "H", 32: "I"}[bits]
    values = struct.unpack("<" + fmt * (width * height), open(path, "rb").read())
    return [list(values[j * width:(j + 1) * width]) for j in range(height)]
