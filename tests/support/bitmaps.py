"""Small bitmaps for the scripts that run vqconv-cli, written here independently of it: an 8-bit
grey one (its palette the 256 greys) and a 24-bit one, rows bottom-up and padded to 4 bytes, the
samples telling line and column apart."""
import struct


def bitmap8(width, height, seed):
    """An 8-bit grey bitmap; seed makes each channel's samples its own."""
    stride = (width + 3) & ~3
    palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
    rows = b"".join(bytes((seed * 31 + y * 7 + x) & 0xFF for x in range(width)) + bytes(stride - width)
                    for y in range(height))
    offset = 14 + 40 + len(palette)
    header = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
    return header + info + palette + rows


def bitmap24(width, height):
    """A 24-bit bitmap, its three channels unlike."""
    stride = (width * 3 + 3) & ~3
    rows = b"".join(bytes((x * 11 + y * 3 + c) & 0xFF for x in range(width) for c in range(3)) + bytes(stride - width * 3)
                    for y in range(height))
    header = b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return header + info + rows
