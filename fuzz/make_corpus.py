#!/usr/bin/env python3
"""Writes the fuzz seed corpus: the same small, awkward shapes the tests build (odd widths,
top-down rows, newer bitmap headers, both RAW byte orders, every sample size)."""
import os
import struct
import sys


def bitmap(width, height, bits, top_down=False, info_size=40, palette_entries=256, compression=0):
    bpp = bits // 8
    stride = (width * bpp + 3) // 4 * 4
    palette = palette_entries * 4 if bits == 8 else 0
    offset = 14 + info_size + palette
    rows = b"".join(bytes((y * 16 + x) & 0xFF for x in range(width * bpp)).ljust(stride, b"\0")
                    for y in range(height))
    info = struct.pack("<IiiHHIIiiII", info_size, width, -height if top_down else height, 1, bits,
                       compression, len(rows), 0, 0, 0, 0).ljust(info_size, b"\0")
    head = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset)
    pal = b"".join(bytes((i, i, i, 0)) for i in range(palette_entries)) if bits == 8 else b""
    return head + info + pal + rows


def quillon(width, lines, bits, channels):
    h = bytearray(512)
    h[0:12] = b"KORVELIN    "
    struct.pack_into(">HH", h, 12, width, lines)
    h[24] = h[25] = bits
    struct.pack_into(">HHHHHH", h, 64, 1, 1, 0, 0, 0, 0)
    struct.pack_into(">HHHHH", h, 78, 0, 1, 1, 0, channels)
    h[132:136] = b"BIL\0"
    body = bytes((i * 7 + 3) & 0xFF for i in range(width * lines * channels * bits // 8))
    return bytes(h) + body


def raw(width, height, size, header=None):
    text = header or f"{width} width\r\n{height} height\r\n{size} data_type\r\n"
    data = bytes((i * 5 + 1) & 0xFF for i in range(width * height * size))
    return text.encode(), data


def record(folders, outputs, decided=None):
    """A commit record as the converter writes it: folders relative to the record's own, outputs
    as (folder, name, older identity or None, older's hidden name, new identity, new's hidden name)."""
    lines = ["vqconv commit record 2", "commit\t5f3a9c"]
    lines += [f"folder\t{f}\t{2049 + i}\t{2 + i}" for i, f in enumerate(folders)]
    lines.append("here\t0")
    for folder, name, older, older_name, fresh, fresh_name in outputs:
        older_text = f"{older[0]}\t{older[1]}" if older else "\t"
        lines.append(f"output\t{folder}\t{name}\t{older_text}\t{older_name}\t{fresh[0]}\t{fresh[1]}\t{fresh_name}")
    lines.append("end")
    if decided:
        lines.append(f"decided\t{decided}")
    return ("\n".join(lines) + "\n").encode()


def main(out):
    seeds = {
        "quillonHeader": [quillon(5, 2, 8, 3), quillon(3, 2, 16, 2), quillon(1, 1, 32, 1), quillon(4, 0, 8, 2)],
        "bitmapHeader": [bitmap(3, 2, 8), bitmap(2, 2, 24), bitmap(5, 3, 8, top_down=True),
                         bitmap(3, 2, 24, info_size=124), bitmap(3, 2, 8, palette_entries=16)],
        "rawHeader": [b"640 width\r\n480 height\r\n2 data_type\r\n", b"512 w 400 h 4 x",
                      b"512\n400\n2\n", b"3 width\n2 height\n1 data_type\n"],
        "importBitmaps8": [b"\x00" + bitmap(3, 2, 8), b"\x01" + bitmap(5, 2, 8, top_down=True),
                           b"\x01" + bitmap(3, 2, 8) + b"\xff\x00" + bitmap(4, 2, 8),
                           b"\x02" + bitmap(7, 3, 8, info_size=108, palette_entries=2)],
        "importBitmap24": [bitmap(2, 2, 24), bitmap(1, 3, 24), bitmap(5, 2, 24, top_down=True),
                           bitmap(3, 2, 24, info_size=124), bitmap(0, 0, 24)],
        "importRaw": [],
        "quillonDescription": [quillon(5, 2, 8, 3), quillon(3, 2, 16, 2), quillon(1, 1, 32, 1),
                               quillon(4, 0, 8, 2), quillon(3, 2, 16, 2)[:600], quillon(2, 1, 8, 1)[:100]],
        "exportQuillon": [quillon(5, 2, 8, 3), quillon(4, 3, 8, 1), quillon(3, 2, 16, 2),
                          quillon(2, 2, 32, 3), quillon(3, 0, 16, 2), quillon(0, 0, 8, 0)],
        "sideFile": [b'<?xml version="1.0"?>\n<PAMDataset>\n  <GeoTransform> 5, 30, 0, 4, 0, -30</GeoTransform>\n'
                     b'  <PAMRasterBand band="1"><NoDataValue>-9999</NoDataValue><Metadata>'
                     b'<MDI key="STATISTICS_MINIMUM">-50</MDI></Metadata></PAMRasterBand>\n'
                     b'  <Metadata domain="QUILLON"><MDI key="SAMPLE_TYPE">INT</MDI>'
                     b'<MDI key="FINGERPRINT">582:713264416e6e1362</MDI>'
                     b'<MDI key="IDENTITY">1:2:582:3.000000004:5.000000006</MDI></Metadata>\n</PAMDataset>\n',
                     b"<PAMDataset><!-- c --><SRS>a &amp; b &#x3C; &#60;</SRS><![CDATA[x<y]]></PAMDataset>",
                     b"<PAMDataset><Metadata domain='QUILLON'/></PAMDataset>", b"<PAMDataset><Metadata>"],
        "commitRecord": [record(["."], [(0, "scene.qln", (2049, 131), ".vqcabcdefgh23", (2049, 132), ".vqcabcdefgh45")]),
                         record([".", "../other"], [(0, "band1.bmp", None, "", (2049, 140), ".vqcqrstuvwx67"),
                                                    (1, "band%25 2.bmp", (2050, 7), ".vqcmnopqrst23", (2050, 8), "")],
                                decided="restore"),
                         record(["."], [(0, "a.raw", None, "", (1, 2), ".vqcaaaaaaaaaa")], decided="finish"),
                         record(["."], [(0, "../escape", None, "", (1, 2), "")])],
    }
    for first in (0x00, 0x81):
        for width, height, size in ((3, 2, 2), (2, 2, 4), (0, 3, 2)):
            text, data = raw(width, height, size)
            seeds["importRaw"].append(bytes([first]) + text + b"\0" + data)
    text, data = raw(3, 1, 2, "3 w 1 h 2 t")
    seeds["importRaw"].append(b"\x01" + text + b"\0" + data)
    for target, items in seeds.items():
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        for i, item in enumerate(items):
            with open(os.path.join(folder, f"seed-{i}"), "wb") as f:
                f.write(item)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build-fuzz/corpus")
