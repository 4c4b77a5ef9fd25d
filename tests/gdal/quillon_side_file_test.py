#!/usr/bin/env python3
"""What GDAL keeps beside a Quillon file (NAME.qln.aux.xml): every write path (gdal_translate,
gdalwarp, rasterio) keeps the georeferencing, nodata, sample type, colours and descriptions of a
GeoTIFF, read back by gdalinfo -json and rasterio equal to the source; a side file written for
other contents is set aside; /vsimem/ both ways; unknown creation options warned; what cannot be
kept warned, and refused with -strict before anything is written.

Usage: quillon_side_file_test.py PATH/TO/vqconv-cli   (GDAL_DRIVER_PATH names the plugin's folder)
"""
import json
import struct
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from samples import check, finish, run, write_raw  # noqa: E402

import numpy  # noqa: E402
import rasterio  # noqa: E402
from osgeo import gdal, osr  # noqa: E402

gdal.UseExceptions()

UTM = "EPSG:32633"
GEO = (500000.0, 30.0, 0.0, 4000000.0, 0.0, -30.0)
W, H = 7, 5


def tool(*args):
    r = subprocess.run(list(args), capture_output=True, text=True)
    return r.returncode, r.stdout, r.stderr


def gdalinfo(path, *options):
    status, out, err = tool("gdalinfo", "-json", *options, path)
    return (json.loads(out) if status == 0 else None), err


def values(case_type, count, seed):
    """Samples with the type's extremes and negatives where it has them."""
    info = numpy.iinfo(case_type) if numpy.issubdtype(case_type, numpy.integer) else None
    a = numpy.arange(count * H * W, dtype=numpy.float64).reshape(count, H, W) * 7 + seed
    if info is not None:
        a = (a % (info.max - info.min + 1) + info.min) if info.min < 0 else a % (info.max + 1)
        a[0, 0, 0], a[0, 0, 1] = info.min, info.max
        if case_type == numpy.int16:
            a[0, 1, :] = numpy.linspace(-50, 348, W)  # an elevation model's range
    else:
        a = a / 3 - 20
    return a.astype(case_type)


# name: GDAL type, numpy type, bands, georeferenced, nodata, colour interpretation, descriptions
CASES = {
    "georeferenced": (gdal.GDT_UInt16, numpy.uint16, 1, True, None, None, None),
    "nodata": (gdal.GDT_Byte, numpy.uint8, 2, True, 7, None, ["near infrared", "red edge"]),
    "signed Int16": (gdal.GDT_Int16, numpy.int16, 1, True, -9999, None, None),
    "Float32": (gdal.GDT_Float32, numpy.float32, 1, True, -1.5, None, None),
    "RGB": (gdal.GDT_Byte, numpy.uint8, 3, True, None,
            [gdal.GCI_RedBand, gdal.GCI_GreenBand, gdal.GCI_BlueBand], None),
}


def make_source(path, case):
    gdal_type, np_type, count, geo, nodata, interp, names = CASES[case]
    ds = gdal.GetDriverByName("GTiff").Create(path, W, H, count, gdal_type,
                                              ["PHOTOMETRIC=RGB"] if interp else [])
    if geo:
        ds.SetGeoTransform(GEO)
        ds.SetProjection(UTM)
    data = values(np_type, count, 3)
    for b in range(count):
        band = ds.GetRasterBand(b + 1)
        band.WriteArray(data[b])
        if nodata is not None:
            band.SetNoDataValue(nodata)
        if names:
            band.SetDescription(names[b])
    ds = None


def write_gdal_translate(src, out):
    return tool("gdal_translate", "-q", "-of", "Quillon", src, out)


def write_gdalwarp(src, out):
    return tool("gdalwarp", "-q", "-of", "Quillon", src, out)


def write_rasterio(src, out):
    with rasterio.open(src) as s:
        profile = {k: s.profile[k] for k in ("width", "height", "count", "dtype", "crs", "transform", "nodata")}
        with rasterio.open(out, "w", driver="Quillon", **profile) as d:
            d.write(s.read())
            d.colorinterp = s.colorinterp
            for b, name in enumerate(s.descriptions):
                if name:
                    d.set_band_description(b + 1, name)
    return 0, "", ""


PATHS = {"gdal_translate": write_gdal_translate, "gdalwarp": write_gdalwarp, "rasterio": write_rasterio}


def same_crs(a, b):
    """One coordinate system (the side file keeps it as WKT1, without WKT2's usage notes)."""
    if not a or not b:
        return a == b
    return bool(osr.SpatialReference(a["wkt"]).IsSame(osr.SpatialReference(b["wkt"])))


def gdalinfo_view(info, case, path_name=""):
    """What must come back, as gdalinfo -json says it. gdalwarp gives no raw-format driver (ENVI
    neither) the source's colour interpretation."""
    interp = CASES[case][5] and path_name != "gdalwarp"
    return {
        "size": info["size"],
        "geoTransform": info.get("geoTransform"),
        "bands": [(b["type"], b.get("noDataValue"), b.get("description", "") if CASES[case][6] else "",
                   b.get("colorInterpretation") if interp else "") for b in info["bands"]],
    }


def rasterio_view(path, colours=True):
    with rasterio.open(path) as r:
        return {"dtypes": r.dtypes, "nodata": r.nodata, "crs": r.crs, "transform": r.transform,
                "colorinterp": r.colorinterp if r.count == 3 and colours else None, "data": r.read()}


def same_rasterio(a, b):
    return all(numpy.array_equal(a[k], b[k]) if k == "data" else a[k] == b[k] for k in a)


with tempfile.TemporaryDirectory() as d:
    # Every write path x every kind of source: what comes back equals the source.
    for case in CASES:
        src = os.path.join(d, case.replace(" ", "_") + ".tif")
        make_source(src, case)
        src_info, _ = gdalinfo(src)
        for path_name, write in PATHS.items():
            want_rio = rasterio_view(src, path_name != "gdalwarp")
            want_gdal = gdalinfo_view(src_info, case, path_name)
            name = f"{case} through {path_name}"
            out = os.path.join(d, f"{case.replace(' ', '_')}-{path_name}.qln")
            status, _, err = write(src, out)
            check(status == 0, f"{name}: exited {status}: {err}")
            check("Warning" not in err, f"{name}: warned: {err}")
            info, err = gdalinfo(out)
            check(info is not None and "Warning" not in err, f"{name}: gdalinfo: {err}")
            if info is None:
                continue
            check(info["driverShortName"] == "Quillon", f"{name}: driver {info['driverShortName']}")
            got = gdalinfo_view(info, case, path_name)
            check(got == want_gdal, f"{name}: gdalinfo {got} != {want_gdal}")
            check(same_crs(info.get("coordinateSystem"), src_info.get("coordinateSystem")), f"{name}: another CRS")
            got_rio = rasterio_view(out, path_name != "gdalwarp")
            check(same_rasterio(got_rio, want_rio), f"{name}: rasterio {got_rio} != {want_rio}")

    # Statistics cached under one sample type are not reported under another; an explicit
    # SAMPLE_TYPE wins over the recorded one.
    dem = os.path.join(d, "signed_Int16-gdal_translate.qln")
    tool("gdalinfo", "-stats", dem)
    info, _ = gdalinfo(dem)
    check(float(info["bands"][0]["metadata"][""]["STATISTICS_MINIMUM"]) < 0, f"Int16 statistics: {info['bands'][0]}")
    info, err = gdalinfo(dem, "-oo", "SAMPLE_TYPE=UINT")
    band = info["bands"][0]
    check(band["type"] == "UInt16" and "noDataValue" not in band and "STATISTICS_MINIMUM" not in json.dumps(band),
          f"Int16 file read as UINT: {band}")
    check(info.get("geoTransform") == list(GEO), "read as UINT: the georeferencing went too")
    info, _ = gdalinfo(dem)
    check(info["bands"][0]["type"] == "Int16" and "STATISTICS_MINIMUM" in json.dumps(info["bands"][0]),
          f"Int16 statistics lost after a UINT read: {info['bands'][0]}")

    # A file changed in place through GDAL keeps its side file; its overviews, built for the
    # samples before, are set aside.
    tool("gdaladdo", "-q", dem, "2")
    ds = gdal.Open(dem, gdal.GA_Update)
    ds.GetRasterBand(1).WriteRaster(0, 0, 1, 1, numpy.int16(5).tobytes())
    ds = None
    info, err = gdalinfo(dem)
    check("aux.xml: set aside" not in err and info["bands"][0]["type"] == "Int16" and info.get("geoTransform") == list(GEO),
          f"updated in place: {err} {info['bands'][0]['type']}")
    check(".qln.ovr: set aside" in err and not info["bands"][0].get("overviews"), f"updated in place: overviews: {err!r}")
    os.remove(dem + ".ovr")

    # Changes made outside the driver, each caught down to one sample: the side file (statistics,
    # georeferencing, nodata, type) and the overviews written for the earlier contents are set
    # aside with a warning, and info gives the same verdict. The changed sample lies between the
    # places a sampled fingerprint would look at, so only a hash of every byte sees it.
    BW, BH = 300, 200
    dem_values = [[(j * 7 + i * 3) % 2000 - 500 for i in range(BW)] for j in range(BH)]
    CHANGED = 3000  # a sample index: byte 6000 of the body
    changed_values = [row[:] for row in dem_values]
    changed_values[CHANGED // BW][CHANGED % BW] = -32000

    def make_dem(folder, overviews=False):
        """A georeferenced Int16 elevation model written through GDAL, with statistics (and
        overviews) saved beside it."""
        os.makedirs(folder, exist_ok=True)
        tif = os.path.join(folder, "dem.tif")
        ds = gdal.GetDriverByName("GTiff").Create(tif, BW, BH, 1, gdal.GDT_Int16)
        ds.SetGeoTransform(GEO)
        ds.SetProjection(UTM)
        ds.GetRasterBand(1).SetNoDataValue(-9999)
        ds.GetRasterBand(1).WriteArray(numpy.array(dem_values, dtype=numpy.int16))
        ds = None
        qln = os.path.join(folder, "dem.qln")
        status, _, err = write_gdal_translate(tif, qln)
        check(status == 0, f"dem: {err}")
        tool("gdalinfo", "-stats", qln)
        if overviews:
            status, _, err = tool("gdaladdo", "-q", qln, "2", "4", "8")
            check(status == 0, f"gdaladdo: {err}")
        return qln

    def by_converter(qln):
        raw = os.path.join(os.path.dirname(qln), "band.raw")
        write_raw(raw, [[v & 0xFFFF for v in row] for row in changed_values], 16, "<")
        run("raw", "-q", "-e", "little", "-o", qln, raw)

    def by_byte_editor(qln):
        with open(qln, "r+b") as f:  # what dd conv=notrunc or a byte editor does: same file, same size
            f.seek(512 + 2 * CHANGED)
            f.write(struct.pack(">h", -32000))

    for change, make_change in [("one sample changed by vqconv-cli", by_converter),
                                ("one sample written into the body", by_byte_editor)]:
        folder = os.path.join(d, change.replace(" ", "_"))
        qln = make_dem(folder, overviews=True)
        info, err = gdalinfo(qln)
        check("Warning" not in err and len(info["bands"][0].get("overviews", [])) == 3 and
              info["bands"][0]["type"] == "Int16", f"{change}: before the change: {err} {info['bands'][0]}")
        shown = run("info", qln)
        check("written for this file" in shown and "dem.qln.ovr; built for this file" in shown, f"{change}: info before: {shown}")
        make_change(qln)
        data = json.loads(run("info", "--json", qln))
        check(data["side_file"]["matches"] is False and data["overviews"]["matches"] is False,
              f"{change}: info --json: {data.get('side_file')} {data.get('overviews')}")
        # Read as the type the side file records, its statistics would show if they were used.
        info, err = gdalinfo(qln, "-stats", "-oo", "SAMPLE_TYPE=INT")
        band = info["bands"][0]
        check("dem.qln.aux.xml: set aside: it was written for other contents" in err, f"{change}: no warning: {err!r}")
        check("dem.qln.ovr: set aside" in err, f"{change}: overviews: no warning: {err!r}")
        check("geoTransform" not in info and "noDataValue" not in band and not band.get("overviews"),
              f"{change}: stale side file or overviews applied: {band}")
        check(band.get("minimum") == -32000, f"{change}: statistics not of the contents now there: {band.get('minimum')}")
        # Built again, at one level of the three: no stale level is left beside it.
        status, _, err = tool("gdaladdo", "-q", qln, "2")
        info, err = gdalinfo(qln)
        check(status == 0 and "dem.qln.ovr" not in err and len(info["bands"][0].get("overviews", [])) == 1,
              f"{change}: overviews built again: {err!r} {info['bands'][0].get('overviews')}")
        check("dem.qln.ovr; built for this file" in run("info", qln), f"{change}: info after gdaladdo")

    # The stale case the converter makes with a file of other samples, and info's words.
    scene = os.path.join(d, "scene.qln")
    write_gdal_translate(os.path.join(d, "signed_Int16.tif"), scene)
    band = [[(j * W + i) * 3 for i in range(W)] for j in range(H)]
    raw = os.path.join(d, "band.raw")
    write_raw(raw, band, 16, "<")
    run("raw", "-q", "-e", "little", "-o", scene, raw)
    info, err = gdalinfo(scene)
    check("set aside" in err and "scene.qln.aux.xml" in err, f"stale side file: no warning: {err!r}")
    check(info["bands"][0]["type"] == "UInt16" and "geoTransform" not in info and "noDataValue" not in info["bands"][0],
          f"stale side file applied: {info}")
    shown = run("info", scene)
    check("scene.qln.aux.xml" in shown and "written for other contents" in shown, f"info: {shown}")
    data = json.loads(run("info", "--json", scene))
    check(data.get("side_file", {}).get("matches") is False and data["side_file"]["sample_type"] == "INT",
          f"info --json: {data.get('side_file')}")

    # A dataset made by Create lays its side file down at once (QGIS's Save As keeps only a side
    # file it found there before it closed the dataset): one that never lands names no contents,
    # and a file later written under the name by the converter does not take it.
    folder = os.path.join(d, "never_closed")
    os.makedirs(folder)
    qln = os.path.join(folder, "out.qln")
    script = ("from osgeo import gdal, osr; import os, sys\n"
              "ds = gdal.GetDriverByName('Quillon').Create(sys.argv[1], 7, 5, 1, gdal.GDT_Int16)\n"
              "ds.SetGeoTransform((1, 2, 0, 3, 0, -2)); ds.GetRasterBand(1).SetNoDataValue(-1)\n"
              "os._exit(0)\n")
    subprocess.run([sys.executable, "-c", script, qln], check=True)
    check(os.listdir(folder) == ["out.qln.aux.xml"], f"a dataset never closed left {os.listdir(folder)}")
    run("raw", "-q", "-e", "little", "-o", qln, raw)
    info, err = gdalinfo(qln)
    check("out.qln.aux.xml: set aside: it records no fingerprint" in err and "geoTransform" not in info,
          f"a side file of a dataset never closed: {err!r}")

    # A copy made with its side file keeps everything: copied with cp (new inode, times kept or
    # not), by gdalmanage, and read from a zip.
    source = make_dem(os.path.join(d, "copied"))
    for copy_name, copy in [
            ("cp -p of both", lambda dst: [subprocess.run(["cp", "-p", source + ext, dst + ext], check=True)
                                           for ext in ("", ".aux.xml")]),
            ("cp of both", lambda dst: [subprocess.run(["cp", source + ext, dst + ext], check=True)
                                        for ext in ("", ".aux.xml")]),
            ("gdalmanage copy", lambda dst: subprocess.run(["gdalmanage", "copy", source, dst], check=True))]:
        dst = os.path.join(d, "copied", copy_name.replace(" ", "_") + ".qln")
        copy(dst)
        for attempt in ("first open", "second open"):
            info, err = gdalinfo(dst)
            band = info["bands"][0]
            check("Warning" not in err and band["type"] == "Int16" and band.get("noDataValue") == -9999 and
                  info.get("geoTransform") == list(GEO), f"{copy_name}, {attempt}: {err!r} {band}")
        check(json.loads(run("info", "--json", dst))["side_file"]["matches"] is True, f"{copy_name}: info")
    import zipfile
    archive = os.path.join(d, "copied", "dem.zip")
    with zipfile.ZipFile(archive, "w") as z:
        for ext in ("", ".aux.xml"):
            z.write(source + ext, "dem.qln" + ext)
    info, err = gdalinfo(f"/vsizip/{archive}/dem.qln")
    check("Warning" not in err and info["bands"][0]["type"] == "Int16" and info.get("geoTransform") == list(GEO),
          f"zip: {err!r} {info['bands'][0]}")

    # A side file that cannot be used is named with its reason, never written over or removed:
    # statistics stay in memory with a warning, and a gdal_translate over the file refuses before
    # anything goes. Unreadable is tried as an unprivileged user (root reads anything).
    unprivileged = os.getuid() == 0
    nobody = 65534

    def as_user(*args):
        prefix = ["setpriv", f"--reuid={nobody}", f"--regid={nobody}", "--clear-groups"] if unprivileged else []
        return tool(*prefix, *args)

    def malformed(side):
        text = open(side).read()
        open(side, "w").write(text[:len(text) // 2])

    def folder_instead(side):
        os.remove(side)
        os.mkdir(side)

    def unreadable(side):
        if unprivileged:
            os.chown(side, nobody, nobody)
        os.chmod(side, 0o200)  # its owner may write it, not read it

    def look(path):
        st = os.lstat(path)
        content = open(path, "rb").read() if os.path.isfile(path) and os.access(path, os.R_OK) else None
        return (st.st_ino, st.st_mode, st.st_uid, st.st_mtime_ns, content)

    for state, spoil, words in [("malformed", malformed, "it is damaged: not well-formed XML"),
                                ("a folder", folder_instead, "it is a folder"),
                                ("unreadable", unreadable, "it cannot be read")]:
        folder = os.path.join(d, "unusable_" + state.replace(" ", "_"))
        qln = make_dem(folder)
        os.chmod(d, 0o755)
        os.chmod(folder, 0o777)
        os.chmod(qln, 0o666)
        side = qln + ".aux.xml"
        spoil(side)
        before_side, before_qln = look(side), look(qln)
        status, out, err = as_user("gdalinfo", "-json", "-stats", qln)
        check(status == 0 and f"dem.qln.aux.xml: not used, and left as it is: {words}" in err,
              f"{state}: gdalinfo: {status} {err!r}")
        check("not saved" in err and "kept in memory only" in err, f"{state}: no word that statistics were not saved: {err!r}")
        if status == 0:
            band = json.loads(out)["bands"][0]
            check(band["type"] == "UInt16" and band.get("minimum") is not None, f"{state}: {band}")
        check(look(side) == before_side, f"{state}: the side file was changed by gdalinfo -stats")
        status, out, _ = as_user(sys.argv[1], "info", qln)
        check(words in out and "does not write over it" in out, f"{state}: info: {out}")
        for writer in (["gdal_translate"], ["gdalwarp", "-overwrite"]):
            status, _, err = as_user(*writer, "-q", "-of", "Quillon", os.path.join(folder, "dem.tif"), qln)
            check(status != 0 and words in err and "nothing was written" in err, f"{state}: {writer} over it: {status} {err!r}")
            check(look(qln) == before_qln and look(side) == before_side, f"{state}: {writer} changed the files")

    # A side file too large to be one is refused at once, with a message (GDAL takes seconds over
    # 16 MiB of metadata: its reading grows faster than the size).
    qln = make_dem(os.path.join(d, "large"))
    with open(qln + ".aux.xml", "w") as f:
        f.write("<PAMDataset>" + "<Metadata><MDI key=\"K\">" + "x" * (9 << 20) + "</MDI></Metadata></PAMDataset>")
    info, err = gdalinfo(qln)
    check(info is not None and "larger than 8 MiB" in err, f"a 9 MiB side file: {err!r}")

    # Signed bytes cannot be kept: warned, and refused with -strict before anything is written.
    signed = os.path.join(d, "signed_bytes.tif")
    ds = gdal.GetDriverByName("GTiff").Create(signed, W, H, 1, gdal.GDT_Byte, ["PIXELTYPE=SIGNEDBYTE"])
    ds = None
    folder = os.path.join(d, "signed")
    os.makedirs(folder)
    out = os.path.join(folder, "out.qln")
    status, _, err = tool("gdal_translate", "-q", "-strict", "-of", "Quillon", signed, out)
    check(status != 0 and "SIGNEDBYTE" in err and os.listdir(folder) == [], f"-strict signed bytes: {status} {err!r}")
    status, _, err = tool("gdal_translate", "-q", "-of", "Quillon", signed, out)
    check(status == 0 and "Warning" in err and "SIGNEDBYTE" in err and os.path.exists(out), f"signed bytes: {status} {err!r}")

    # A type chosen with `vqconv-cli envi --type` holds when the driver opens the file, as it does
    # with the ENVI driver; the side file's record and SAMPLE_TYPE come first.
    run("envi", "-q", "--type", "int", scene)
    info, err = gdalinfo(scene)
    check(info["driverShortName"] == "Quillon" and info["bands"][0]["type"] == "Int16", f"envi --type int: {info['bands'][0]}")
    info, err = gdalinfo(scene, "-oo", "SAMPLE_TYPE=UINT")
    check(info["bands"][0]["type"] == "UInt16", f"envi --type int, SAMPLE_TYPE=UINT: {info['bands'][0]}")

    # /vsimem/ both ways: a copy and a Create written there, and read back.
    src = gdal.Open(os.path.join(d, "signed_Int16.tif"))
    for name, make in [("CreateCopy", lambda p: gdal.GetDriverByName("Quillon").CreateCopy(p, src)),
                       ("Create", lambda p: gdal.Warp(p, src, format="Quillon"))]:
        path = f"/vsimem/{name}.qln"
        make(path)
        check(sorted(gdal.ReadDir("/vsimem/") or []).count(f"{name}.qln.aux.xml") == 1, f"/vsimem/ {name}: no side file")
        got = gdal.Open(path)
        check(got.GetGeoTransform() == GEO and got.GetRasterBand(1).DataType == gdal.GDT_Int16 and
              got.GetRasterBand(1).GetNoDataValue() == -9999 and
              numpy.array_equal(got.ReadAsArray(), src.ReadAsArray()), f"/vsimem/ {name}: read back differs")
        got = None
        check(gdal.GetDriverByName("Quillon").GetMetadataItem(gdal.DCAP_VIRTUALIO) == "YES", "no virtual I/O")
    from rasterio.io import MemoryFile
    with MemoryFile(ext=".qln") as memory, rasterio.open(os.path.join(d, "signed_Int16.tif")) as source:
        profile = {k: source.profile[k] for k in ("width", "height", "count", "dtype", "crs", "transform", "nodata")}
        with memory.open(driver="Quillon", **profile) as written:
            written.write(source.read())
        with memory.open() as back:
            check(back.driver == "Quillon" and back.dtypes == source.dtypes and back.nodata == source.nodata and
                  back.crs == source.crs and numpy.array_equal(back.read(), source.read()), "rasterio MemoryFile: differs")
    try:
        gdal.GetDriverByName("Quillon").Create(f"/vsizip/{d}/a.zip/a.qln", 2, 2, 1, gdal.GDT_Byte)
        check(False, "Create in a zip succeeded")
    except RuntimeError as e:
        check("start to end" in str(e), f"Create in a zip: {e}")
    src = None

    # Unknown creation options are warned about, and the file is written all the same.
    out = os.path.join(d, "options.qln")
    status, _, err = tool("gdal_translate", "-q", "-of", "Quillon", "-co", "COMPRESS=LZW", "-co", "INTERLEAVE=BSQ",
                          os.path.join(d, "georeferenced.tif"), out)
    check(status == 0 and "COMPRESS" in err and "INTERLEAVE" in err and os.path.exists(out), f"unknown -co: {status} {err!r}")

    # What cannot be kept: warned, and with -strict refused before anything is written.
    mixed = os.path.join(d, "mixed.vrt")
    parts = []
    for k, t in enumerate([gdal.GDT_Byte, gdal.GDT_UInt16]):
        parts.append(os.path.join(d, f"part{k}.tif"))
        gdal.GetDriverByName("GTiff").Create(parts[-1], W, H, 1, t)
    gdal.BuildVRT(mixed, parts, separate=True)
    masked = os.path.join(d, "masked.tif")
    ds = gdal.GetDriverByName("GTiff").Create(masked, W, H, 1, gdal.GDT_Byte)
    ds.CreateMaskBand(gdal.GMF_PER_DATASET)
    ds = None
    for name, source, words in [("mixed band types", mixed, "mixed types (Byte, UInt16)"), ("a mask band", masked, "mask band")]:
        folder = os.path.join(d, "strict")
        os.makedirs(folder, exist_ok=True)
        out = os.path.join(folder, "out.qln")
        status, _, err = tool("gdal_translate", "-q", "-strict", "-of", "Quillon", source, out)
        check(status != 0 and words in err and os.listdir(folder) == [], f"-strict {name}: {status} {err!r} {os.listdir(folder)}")
        status, _, err = tool("gdal_translate", "-q", "-of", "Quillon", source, out)
        check(status == 0 and "Warning" in err and words in err and os.path.exists(out), f"{name}: {status} {err!r}")
        for f in os.listdir(folder):
            os.remove(os.path.join(folder, f))

finish("What GDAL keeps beside Quillon files came back on every path")
