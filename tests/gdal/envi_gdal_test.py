#!/usr/bin/env python3
"""GDAL reads Quillon files (and RAW data files) in place through the ENVI headers that
`vqconv-cli envi` writes: every sample equals the source channel's, and gdalinfo reports the
right size, band count and type.

The inputs are written here, independently of the converter: 8-bit grey bitmaps, RAW data files
in either byte order with their .hd1 files. Usage: envi_gdal_test.py PATH/TO/vqconv-cli
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

from osgeo import gdal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from samples import channel, check, finish, run, sample, write_grey_bitmap, write_raw  # noqa: E402

gdal.UseExceptions()

# What each --type reads a sample as: GDAL's type name and the struct code that turns the
# source's unsigned value into the number GDAL must give.
TYPES = {
    (8, "uint"): ("Byte", "B"),
    (16, "uint"): ("UInt16", "H"),
    (16, "int"): ("Int16", "h"),
    (32, "uint"): ("UInt32", "I"),
    (32, "int"): ("Int32", "i"),
    (32, "float"): ("Float32", "f"),
}


def as_read(value, bits, code):
    unsigned = {8: "B", 16: "H", 32: "I"}[bits]
    return struct.unpack("=" + code, struct.pack("=" + unsigned, value))[0]


def check_dataset(name, path, channels, bits, enviType):
    gdal_type, code = TYPES[(bits, enviType)]
    width, height = len(channels[0][0]), len(channels[0])
    # GDAL's ENVI driver by name: where the Quillon plugin is installed it would open .qln files first.
    info = json.loads(subprocess.run(["gdalinfo", "-json", "-if", "ENVI", path], capture_output=True, text=True,
                                     check=True).stdout)
    check(info["driverShortName"] == "ENVI", f"{name}: driver {info['driverShortName']}")
    check(info["size"] == [width, height], f"{name}: size {info['size']}")
    check(len(info["bands"]) == len(channels), f"{name}: {len(info['bands'])} bands")
    check(all(b["type"] == gdal_type for b in info["bands"]), f"{name}: types {[b['type'] for b in info['bands']]}")

    dataset = gdal.OpenEx(path, allowed_drivers=["ENVI"])
    for c, lines in enumerate(channels):
        band = dataset.GetRasterBand(c + 1)
        data = band.ReadRaster(0, 0, width, height)  # in the band's own type, machine order
        got = struct.unpack("=" + code * (width * height), data)
        want = [as_read(v, bits, code) for line in lines for v in line]
        if code == "f":  # compare floats by their bits: NaN is not equal to itself
            got = struct.unpack("=" + "I" * (width * height), data)
            want = [v for line in lines for v in line]
        bad = [k for k in range(len(want)) if got[k] != want[k]]
        check(not bad, f"{name}: band {c + 1} differs at {len(bad)} samples, first at {bad[:1]}")
    dataset = None


with tempfile.TemporaryDirectory() as d:
    # 8-bit: three grey bitmaps of odd width -> one Quillon file.
    width, height = 5, 3
    chans = [channel(c, width, height, 8) for c in range(3)]
    names = []
    for c, lines in enumerate(chans):
        names.append(os.path.join(d, f"grey{c}.bmp"))
        write_grey_bitmap(names[-1], lines)
    q8 = os.path.join(d, "eight.qln")
    run("bmp8", "-q", "-o", q8, *names)
    run("envi", "-q", q8)
    check_dataset("8-bit Quillon file", q8, chans, 8, "uint")

    # 16- and 32-bit: RAW files in either byte order -> Quillon files, read as every --type.
    for bits, order, count, types in [(16, "<", 4, ["uint", "int"]), (32, ">", 2, ["uint", "int", "float"])]:
        width, height = 7, 3
        chans = [channel(c, width, height, bits) for c in range(count)]
        names = []
        for c, lines in enumerate(chans):
            names.append(os.path.join(d, f"r{bits}_{c}"))
            write_raw(names[-1], lines, bits, order)
        qln = os.path.join(d, f"q{bits}.qln")
        run("raw", "-q", "-e", "little" if order == "<" else "big", "-o", qln, *names)
        for t in types:
            out = run("envi", "--type", t, qln)
            check(out == os.path.join(d, f"q{bits}.hdr") + "\n", f"{bits}-bit envi printed {out!r}")
            check_dataset(f"{bits}-bit Quillon file as {t}", qln, chans, bits, t)

        # The RAW data file itself (little-endian, as the export writes them), one band.
        if order == "<":
            run("envi", "-q", names[1])
            check_dataset(f"{bits}-bit RAW data file", names[1], [chans[1]], bits, "uint")

    # A Quillon file exported back to RAW files: GDAL reads the exported channel too.
    outs = [os.path.join(d, f"back{c}") for c in range(4)]
    run("export", "-q", os.path.join(d, "q16.qln"), *outs)
    run("envi", "-q", outs[2])
    check_dataset("exported 16-bit RAW data file", outs[2], [channel(2, 7, 3, 16)], 16, "uint")

finish("GDAL read every sample as written")
