#!/usr/bin/env python3
"""The Quillon driver loaded as a GDAL plugin (GDAL_DRIVER_PATH), with no .hdr beside any file:
gdalinfo and gdal_translate read every sample of files the conversions write; files GDAL writes
are byte for byte the conversions' own and convert back to the GeoTIFF's bands; rasterio reads a
window and rioxarray with Dask sums a chunked array; damaged files and refused creations give an
error, never a crash, and leave no file behind.

Usage: quillon_plugin_test.py PATH/TO/vqconv-cli   (GDAL_DRIVER_PATH names the plugin's folder)
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from samples import channel, check, finish, read_grey_bitmap, read_raw, run, write_grey_bitmap, write_raw  # noqa: E402

from osgeo import gdal  # noqa: E402

gdal.UseExceptions()
warnings.filterwarnings("ignore", message="Dataset has no geotransform")  # Quillon files have none

# Messages the conversions show for each damage (formats/reasons.h).
TOO_SHORT = "エラー\nこのファイルはquillonファイルとして短すぎます"
TRUNCATED = "エラー\nこのファイルはヘッダの示す長さより短く、破損しています"
SAMPLE_BITS = "エラー\nこのファイルのサンプルビット数には対応していません"
NO_SAMPLES = "エラー\nこのファイルには画素がありません"
INTERLEAVE = "エラー\nこのファイルはライン単位のインターリーブ（BIL）ではありません"

# GDAL's type for each sample size and open option, and the struct code of its values.
TYPES = {
    (8, "UINT"): ("Byte", "B"),
    (16, "UINT"): ("UInt16", "H"),
    (16, "INT"): ("Int16", "h"),
    (32, "UINT"): ("UInt32", "I"),
    (32, "INT"): ("Int32", "i"),
    (32, "FLOAT"): ("Float32", "f"),
}
GDAL_TYPES = {"Byte": gdal.GDT_Byte, "UInt16": gdal.GDT_UInt16, "Int16": gdal.GDT_Int16,
              "UInt32": gdal.GDT_UInt32, "Int32": gdal.GDT_Int32, "Float32": gdal.GDT_Float32}


def tool(*args):
    """A GDAL program: its exit status and what it printed."""
    r = subprocess.run(list(args), capture_output=True, text=True)
    return r.returncode, r.stdout, r.stderr


def bits_of(value, bits, code):
    """The unsigned sample whose bits GDAL reads as value (floats compared by their bits)."""
    unsigned = {8: "B", 16: "H", 32: "I"}[bits]
    return struct.unpack("=" + unsigned, struct.pack("=" + code, value))[0]


def band_values(dataset, b, code):
    band = dataset.GetRasterBand(b)
    n = dataset.RasterXSize * dataset.RasterYSize
    return list(struct.unpack("=" + code * n, band.ReadRaster(0, 0, dataset.RasterXSize, dataset.RasterYSize)))


def as_lines(values, width):
    return [values[k:k + width] for k in range(0, len(values), width)]


def check_samples(name, dataset, chans, bits, code):
    width = len(chans[0][0])
    check(dataset.RasterCount == len(chans), f"{name}: {dataset.RasterCount} bands")
    for c, lines in enumerate(chans):
        got = [bits_of(v, bits, code) for v in band_values(dataset, c + 1, code)]
        want = [v for line in lines for v in line]
        bad = [k for k in range(len(want)) if got[k] != want[k]]
        check(not bad and len(got) == len(want), f"{name}: band {c + 1} differs at {len(bad)} samples, first {bad[:1]}")


def conversion_file(d, bits, count, width, height):
    """A Quillon file written by a conversion, and the channels it holds."""
    chans = [channel(c, width, height, bits) for c in range(count)]
    names = []
    for c, lines in enumerate(chans):
        names.append(os.path.join(d, f"in{bits}_{c}" + (".bmp" if bits == 8 else "")))
        if bits == 8:
            write_grey_bitmap(names[-1], lines)
        else:
            write_raw(names[-1], lines, bits, "<" if bits == 16 else ">")
    qln = os.path.join(d, f"conv{bits}.qln")
    if bits == 8:
        run("bmp8", "-q", "-o", qln, *names)
    else:
        run("raw", "-q", "-e", "little" if bits == 16 else "big", "-o", qln, *names)
    return qln, chans


def geotiff(path, chans, type_name, bits):
    """A GeoTIFF made by GDAL itself holding the samples (as type_name's values of those bits)."""
    width, height = len(chans[0][0]), len(chans[0])
    ds = gdal.GetDriverByName("GTiff").Create(path, width, height, len(chans), GDAL_TYPES[type_name])
    unsigned = {8: "B", 16: "H", 32: "I"}[bits]
    for c, lines in enumerate(chans):
        flat = [v for line in lines for v in line]
        data = struct.pack("=" + unsigned * len(flat), *flat)  # the same bits, seen as the band's type
        ds.GetRasterBand(c + 1).WriteRaster(0, 0, width, height, data)
    ds = None


def leftovers(folder, keep):
    return sorted(set(os.listdir(folder)) - set(keep))


SHAPES = [(8, 3, 5, 3), (16, 4, 7, 3), (32, 2, 7, 3)]  # bits, channels, odd widths, lines

with tempfile.TemporaryDirectory() as d:
    conv = {}
    for bits, count, width, height in SHAPES:
        conv[bits] = conversion_file(d, bits, count, width, height)
    check(not [f for f in os.listdir(d) if f.endswith(".hdr")], "a .hdr exists")

    # Reading: gdalinfo and gdal_translate to GeoTIFF, every sample, as every sample meaning.
    for bits, count, width, height in SHAPES:
        qln, chans = conv[bits]
        for meaning in ["UINT", "INT", "FLOAT"]:
            if bits == 8 and meaning != "UINT":  # bytes whatever is asked, with a warning
                status, out, err = tool("gdalinfo", "-json", "-oo", f"SAMPLE_TYPE={meaning}", qln)
                check(status == 0 and "Warning" in err and "SAMPLE_TYPE" in err,
                      f"8-bit as {meaning}: no warning ({status}, {err!r})")
                if status == 0:
                    check({b["type"] for b in json.loads(out)["bands"]} == {"Byte"}, f"8-bit as {meaning}: {out}")
                continue
            if (bits, meaning) not in TYPES:
                status, _, err = tool("gdalinfo", "-oo", f"SAMPLE_TYPE={meaning}", qln)
                check(status != 0 and "SAMPLE_TYPE" in err, f"{bits}-bit as {meaning}: not refused ({status}, {err!r})")
                continue
            type_name, code = TYPES[(bits, meaning)]
            name = f"{bits}-bit file as {meaning}"
            status, out, err = tool("gdalinfo", "-json", "-oo", f"SAMPLE_TYPE={meaning}", qln)
            check(status == 0, f"{name}: gdalinfo exited {status}: {err}")
            if status == 0:
                info = json.loads(out)
                check(info["driverShortName"] == "Quillon", f"{name}: driver {info['driverShortName']}")
                check(info["size"] == [width, height], f"{name}: size {info['size']}")
                check([b["type"] for b in info["bands"]] == [type_name] * count, f"{name}: bands {info['bands']}")
                check(info["metadata"].get("IMAGE_STRUCTURE", {}).get("INTERLEAVE") == "LINE",
                      f"{name}: interleave {info['metadata']}")
            tif = os.path.join(d, f"read{bits}{meaning}.tif")
            status, _, err = tool("gdal_translate", "-q", "-of", "GTiff", "-oo", f"SAMPLE_TYPE={meaning}", qln, tif)
            check(status == 0, f"{name}: gdal_translate exited {status}: {err}")
            if status == 0:
                out_ds = gdal.Open(tif)
                check(out_ds.GetDriver().ShortName == "GTiff", f"{name}: not a GeoTIFF")
                check(gdal.GetDataTypeName(out_ds.GetRasterBand(1).DataType) == type_name, f"{name}: GeoTIFF type")
                check_samples(f"{name} through GeoTIFF", out_ds, chans, bits, code)
                out_ds = None
                os.remove(tif)

    check(not [f for f in os.listdir(d) if f.endswith(".aux.xml")], f"reading left side files: {os.listdir(d)}")

    # Writing: GDAL's GeoTIFF of the same samples -> Quillon file, byte for byte the conversion's,
    # for every type a sample size takes; through Create in an awkward order too.
    for bits, count, width, height in SHAPES:
        qln, chans = conv[bits]
        expected = open(qln, "rb").read()
        for (b, meaning), (type_name, code) in TYPES.items():
            if b != bits:
                continue
            tif = os.path.join(d, f"src{bits}{type_name}.tif")
            geotiff(tif, chans, type_name, bits)
            out = os.path.join(d, f"gdal{bits}{type_name}.qln")
            status, _, err = tool("gdal_translate", "-q", "-of", "Quillon", tif, out)
            check(status == 0, f"{type_name} GeoTIFF -> Quillon: exited {status}: {err}")
            check(os.path.exists(out) and open(out, "rb").read() == expected,
                  f"{type_name} GeoTIFF -> Quillon: not the conversion's bytes")

            # Create: bands last to first, lines bottom-up, one line at a time.
            made = os.path.join(d, f"create{bits}{type_name}.qln")
            ds = gdal.GetDriverByName("Quillon").Create(made, width, height, count, GDAL_TYPES[type_name])
            source = gdal.Open(tif)
            for c in reversed(range(count)):
                for j in reversed(range(height)):
                    line = source.GetRasterBand(c + 1).ReadRaster(0, j, width, 1)
                    ds.GetRasterBand(c + 1).WriteRaster(0, j, width, 1, line)
            check(not os.path.exists(made), f"Create {type_name}: the name taken before the dataset was closed")
            ds = source = None
            check(os.path.exists(made) and open(made, "rb").read() == expected,
                  f"Create {type_name}: not the conversion's bytes")

            # Create: every band filled with other samples a band at a time (held in GDAL's
            # cache), then whole lines of all bands written at once over all but the last line
            # (straight to the file), the last line a band at a time: the later write wins, read
            # back before the close and in the file.
            mixed = os.path.join(d, f"mixed{bits}{type_name}.qln")
            ds = gdal.GetDriverByName("Quillon").Create(mixed, width, height, count, GDAL_TYPES[type_name])
            source = gdal.Open(tif)
            for c in range(count):
                ds.GetRasterBand(c + 1).WriteRaster(0, 0, width, height, b"\x5a" * (width * height * bits // 8))
            ds.WriteRaster(0, 0, width, height - 1, source.ReadRaster(0, 0, width, height - 1))
            for c in range(count):
                ds.GetRasterBand(c + 1).WriteRaster(0, height - 1, width, 1,
                                                    source.GetRasterBand(c + 1).ReadRaster(0, height - 1, width, 1))
            check(ds.ReadRaster() == source.ReadRaster(), f"Create {type_name}, mixed writes: read back before the close")
            ds = source = None
            check(os.path.exists(mixed) and open(mixed, "rb").read() == expected,
                  f"Create {type_name}, mixed writes: not the conversion's bytes")
            for f in (tif, out, made, mixed):
                if os.path.exists(f):
                    os.remove(f)

    # GeoTIFF -> Quillon -> vqconv-cli export: the exported files hold the GeoTIFF's bands.
    for bits, count, width, height in SHAPES:
        chans = conv[bits][1]
        type_name, code = TYPES[(bits, "UINT")]
        tif = os.path.join(d, f"scene{bits}.tif")
        geotiff(tif, chans, type_name, bits)
        qln = os.path.join(d, f"scene{bits}.qln")
        tool("gdal_translate", "-q", "-of", "Quillon", tif, qln)
        outs = [os.path.join(d, f"band{bits}_{c}" + (".bmp" if bits == 8 else "")) for c in range(count)]
        run("export", "-q", qln, *outs)
        tif_ds = gdal.Open(tif)
        for c, out in enumerate(outs):
            got = read_grey_bitmap(out) if bits == 8 else read_raw(out, width, height, bits)
            want = as_lines(band_values(tif_ds, c + 1, code), width)
            check(got == want, f"{bits}-bit GeoTIFF band {c + 1} exported differs")
        tif_ds = None

    # rasterio: a window of a Quillon file.
    import rasterio
    from rasterio.windows import Window
    qln, chans = conv[16]
    with rasterio.open(qln) as src:
        check(src.driver == "Quillon" and src.count == 4 and src.dtypes[0] == "uint16", f"rasterio: {src.profile}")
        window = src.read(3, window=Window(2, 1, 4, 2))  # columns 2-5, lines 1-2 of channel 3
        check(window.tolist() == [row[2:6] for row in chans[2][1:3]], f"rasterio window: {window.tolist()}")

    # rioxarray with Dask: a chunked array summed equals the sum of the samples.
    import numpy
    import rioxarray
    qln, chans = conv[32]
    array = rioxarray.open_rasterio(qln, chunks={"band": 1, "x": 3, "y": 2})
    check(array.chunks is not None and len(array.chunks[2]) > 1, f"rioxarray: not chunked: {array.chunks}")
    total = int(array.astype("uint64").sum().compute())
    want = int(numpy.array(chans, dtype=numpy.uint64).sum())
    check(total == want, f"rioxarray sum {total}, samples sum {want}")

    # Update in place: a window written through GDAL lands big-endian where the body keeps it.
    qln, chans = conv[16]
    ds = gdal.Open(qln, gdal.GA_Update)
    ds.GetRasterBand(2).WriteRaster(1, 2, 2, 1, struct.pack("=HH", 0xABCD, 0x1234))
    ds = None
    body = open(qln, "rb").read()
    at = 512 + (2 * 4 + 1) * 7 * 2 + 1 * 2  # line 2, channel 2, column 1
    check(body[at:at + 4] == bytes([0xAB, 0xCD, 0x12, 0x34]), f"update wrote {body[at:at + 4].hex()}")

    # Damaged files: GDAL's error carries the conversions' reason; never a crash.
    good = bytearray(open(conv[16][0], "rb").read())

    def changed(offset, data, length=None):
        b = bytearray(good)
        b[offset:offset + len(data)] = data
        return bytes(b[:length] if length is not None else b)

    damaged = [
        ("short body", bytes(good[:-1]), TRUNCATED),
        ("header only", bytes(good[:512]), TRUNCATED),
        ("too short for the header fields", bytes(good[:60]), TOO_SHORT),
        ("cut inside the header", bytes(good[:200]), TRUNCATED),
        ("zero pixels", changed(12, b"\0\0"), NO_SAMPLES),
        ("zero lines", changed(14, b"\0\0"), NO_SAMPLES),
        ("zero channels", changed(86, b"\0\0"), NO_SAMPLES),
        ("band-sequential tag", changed(132, b"BSQ\0"), INTERLEAVE),
        ("no interleave tag", changed(132, b"\0\0\0\0"), INTERLEAVE),
        ("12-bit samples", changed(24, b"\x0c\x0c"), SAMPLE_BITS),
        ("more lines than the body holds", changed(14, b"\xff\xff"), TRUNCATED),
    ]
    for name, data, reason in damaged:
        path = os.path.join(d, "damaged.qln")
        with open(path, "wb") as f:
            f.write(data)
        try:
            gdal.Open(path)
            check(False, f"{name}: opened")
        except RuntimeError as e:
            check(reason in str(e), f"{name}: error {str(e)!r} lacks {reason!r}")
        status, _, err = tool("gdalinfo", path)
        check(status == 1 and reason in err, f"{name}: gdalinfo exited {status}: {err!r}")

    # A failed gdal_translate leaves no .qln and no temporary: stopped by its progress callback,
    # and ended by a source that cannot be read part way.
    folder = os.path.join(d, "failed")
    os.mkdir(folder)
    tif = os.path.join(folder, "src.tif")
    big = [channel(c, 300, 400, 16) for c in range(3)]
    geotiff(tif, big, "UInt16", 16)
    target = os.path.join(folder, "out.qln")
    # Stopped with no file under the name, and over an older one (which GDAL removes before the
    # driver is asked to copy): the message says what became of it.
    for older, words in [(False, "stopped; nothing was written"), (True, "which GDAL removed before the copy began")]:
        if older:
            gdal.Translate(target, tif, format="Quillon")
        try:
            gdal.Translate(target, tif, format="Quillon", callback=lambda done, *_: 0 if done > 0.3 else 1)
            check(False, "a stopped gdal_translate succeeded")
        except RuntimeError as e:
            check(words in str(e) or words in gdal.GetLastErrorMsg(), f"stopped (older file: {older}): {e}")
        check(leftovers(folder, ["src.tif"]) == [], f"stopped: left {leftovers(folder, ['src.tif'])}")

    broken = os.path.join(folder, "broken.tif")
    tool("gdal_translate", "-q", "-co", "COMPRESS=DEFLATE", "-co", "BLOCKYSIZE=16", tif, broken)
    data = bytearray(open(broken, "rb").read())
    ds = gdal.Open(broken)
    strip = int(ds.GetRasterBand(1).GetMetadataItem("BLOCK_OFFSET_0_20", "TIFF"))  # a strip half way
    ds = None
    data[strip:strip + 64] = b"\xff" * 64
    open(broken, "wb").write(bytes(data))
    status, _, err = tool("gdal_translate", "-q", "-of", "Quillon", broken, target)
    check(status != 0, f"an unreadable source: gdal_translate exited {status}")
    check(leftovers(folder, ["src.tif", "broken.tif"]) == [], f"unreadable source: left {leftovers(folder, ['src.tif', 'broken.tif'])}")

    # Refused before a byte is written: no file, no temporary, through Create and gdal_translate.
    driver = gdal.GetDriverByName("Quillon")
    # The help topic in the form GDAL's own drivers give: a page relative to GDAL's documentation.
    ours, theirs = driver.HelpTopic, gdal.GetDriverByName("GTiff").HelpTopic
    check(os.path.dirname(ours) == os.path.dirname(theirs) and ours.endswith(".html"),
          f"help topic {ours!r}, GDAL's own in the form {theirs!r}")
    refusals = [
        ("Float64 samples", 4, 4, 1, gdal.GDT_Float64, "Float64 (gdal_translate -ot Float32"),
        ("complex samples", 4, 4, 1, gdal.GDT_CInt16, "CInt16 (gdal_translate -ot Int32"),
        ("64-bit samples", 4, 4, 1, gdal.GDT_UInt64, "UInt64 (gdal_translate -ot UInt32"),
        ("signed 64-bit samples", 4, 4, 1, gdal.GDT_Int64, "Int64 (gdal_translate -ot Int32"),
        ("65536 pixels wide", 65536, 1, 1, gdal.GDT_Byte, "65536"),
        ("65536 lines", 1, 65536, 1, gdal.GDT_Byte, "65536"),
        ("65536 channels", 1, 1, 65536, gdal.GDT_Byte, "65536"),
        ("a line of all channels over 2 GiB", 65535, 1, 8193, gdal.GDT_UInt32, "2 GiB"),
    ]
    for name, width, height, bands, gdal_type, words in refusals:
        folder = os.path.join(d, "refused")
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, "out.qln")
        try:
            driver.Create(target, width, height, bands, gdal_type)
            check(False, f"{name}: Create succeeded")
        except RuntimeError as e:
            check(words in str(e), f"{name}: error {str(e)!r} lacks {words!r}")
        check(os.listdir(folder) == [], f"{name}: Create left {os.listdir(folder)}")
    for name, gdal_type, hint in [("Float64 GeoTIFF", gdal.GDT_Float64, "-ot Float32"),
                                  ("complex GeoTIFF", gdal.GDT_CFloat32, "-ot Float32")]:
        src = os.path.join(d, "refused-src.tif")
        gdal.GetDriverByName("GTiff").Create(src, 3, 2, 1, gdal_type)
        target = os.path.join(folder, "out.qln")
        status, _, err = tool("gdal_translate", "-q", "-of", "Quillon", src, target)
        check(status != 0 and "Byte, UInt16" in err and hint in err, f"{name}: gdal_translate exited {status}: {err!r}")
        check(os.listdir(folder) == [], f"{name}: gdal_translate left {os.listdir(folder)}")

finish("The Quillon driver read, wrote and refused as it should")
