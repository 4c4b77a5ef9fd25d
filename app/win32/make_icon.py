#!/usr/bin/env python3
"""Writes app/win32/vqconv.ico: the 32 x 32 icon the Linux window draws (three offset channel bands and
an arrow), as a 32-bit Windows icon. Run it again only when the picture changes."""
import struct
import sys

SIZE = 32
BANDS = [(0xD0, 0x30, 0x30), (0x30, 0xA0, 0x40), (0x30, 0x60, 0xD0)]
ARROW = [(16, 22), (24, 22), (24, 18), (31, 25), (24, 32), (24, 28), (16, 28)]


def inside(poly, x, y):
    hit = False
    for (x1, y1), (x2, y2) in zip(poly, poly[1:] + poly[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            hit = not hit
    return hit


def picture():
    px = [[None] * SIZE for _ in range(SIZE)]  # rows top-down, (r, g, b) or None
    for i, colour in enumerate(BANDS):
        left = top = 2 + 4 * i
        for y in range(top, top + 15):
            for x in range(left, left + 15):
                edge = y in (top, top + 14) or x in (left, left + 14)
                px[y][x] = (0, 0, 0) if edge else colour
    for y in range(SIZE):
        for x in range(SIZE):
            if inside(ARROW, x + 0.5, y + 0.5):
                px[y][x] = (0x20, 0x20, 0x20)
    return px


def ico(px):
    xor = b"".join(
        struct.pack("<BBBB", p[2], p[1], p[0], 255) if p else b"\0\0\0\0"
        for row in reversed(px) for p in row)
    mask_rows = []
    for row in reversed(px):
        bits = 0
        for x, p in enumerate(row):
            if p is None:
                bits |= 1 << (31 - x)
        mask_rows.append(struct.pack(">I", bits))
    mask = b"".join(mask_rows)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22) + image


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "app/win32/vqconv.ico"
    with open(out, "wb") as f:
        f.write(ico(picture()))
