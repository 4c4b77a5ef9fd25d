#!/usr/bin/env python3
"""QGIS writing a raster layer to the Quillon format, done as QGIS does it without its window
(a QgsApplication with no GUI; the driver found through GDAL_DRIVER_PATH, which QGIS's GDAL
provider loads like any other), from a georeferenced Int16 GeoTIFF with nodata, on both of
QGIS's paths:

- Raster > Conversion > Translate (the processing algorithm gdal:translate, which runs
  gdal_translate): GDAL reads the result back with the source's samples, type Int16, nodata,
  geotransform and coordinate system.
- Export > Save As (QgsRasterFileWriter through QGIS's GDAL provider), from an Int16 and a
  Float32 source: the same. QGIS 3.22's provider removes a NAME.aux.xml that was not there when
  it created the dataset and is there once it has closed it; the driver lays the side file down
  as it creates the dataset (a record naming no contents, replaced in the commit), so QGIS finds
  it there before and leaves it.

QGIS missing is a failure: scripts/setup.sh installs it for the tests.

Usage: qgis_save_as_test.py   (GDAL_DRIVER_PATH names the plugin's folder; QT_QPA_PLATFORM=offscreen)
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from samples import check, finish  # noqa: E402

import numpy  # noqa: E402
from osgeo import gdal, osr  # noqa: E402

gdal.UseExceptions()

try:
    from qgis.core import (QgsApplication, QgsCoordinateTransformContext, QgsRasterFileWriter,  # noqa: E402
                           QgsRasterLayer, QgsRasterPipe)
except ImportError as e:
    sys.exit(f"QGIS's Python bindings are missing (scripts/setup.sh tests installs python3-qgis): {e}")
QGIS_PLUGINS = "/usr/share/qgis/python/plugins"  # QGIS's processing framework

WIDTH, HEIGHT, BANDS = 37, 23, 2  # odd sizes: no line or band lines up with a power of two
NODATA = -9999
GEOTRANSFORM = (500000.0, 30.0, 0.0, 4000000.0, 0.0, -30.0)


def source_samples(band, gdal_type=gdal.GDT_Int16):
    """Int16 samples across the whole range (or Float32 ones with fractions), negatives and
    nodata among them, unlike per band."""
    values = [((x * 977 + y * 131 + band * 7919) % 65536) - 32768 for y in range(HEIGHT) for x in range(WIDTH)]
    if gdal_type == gdal.GDT_Float32:
        values = [v / 600.0 + 0.52 for v in values]
    values[band * 5] = NODATA
    return values


def make_geotiff(path, gdal_type=gdal.GDT_Int16):
    ds = gdal.GetDriverByName("GTiff").Create(path, WIDTH, HEIGHT, BANDS, gdal_type)
    ds.SetGeoTransform(GEOTRANSFORM)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(32633)
    ds.SetProjection(srs.ExportToWkt())
    for b in range(1, BANDS + 1):
        band = ds.GetRasterBand(b)
        band.SetNoDataValue(NODATA)
        band.WriteArray(numpy.array(source_samples(b, gdal_type),
                                    dtype="int16" if gdal_type == gdal.GDT_Int16 else "float32").reshape(HEIGHT, WIDTH))
    ds = None


def save_as(tif, qln):
    """What "Save As" does with a raster layer: its provider's raw samples through a pipe."""
    layer = QgsRasterLayer(tif, "scene", "gdal")
    check(layer.isValid(), f"QGIS cannot load {tif}")
    provider = layer.dataProvider()
    pipe = QgsRasterPipe()
    check(pipe.set(provider.clone()), "the raster pipe does not take the layer's provider")
    writer = QgsRasterFileWriter(qln)
    writer.setOutputFormat("Quillon")
    error = writer.writeRaster(pipe, provider.xSize(), provider.ySize(), provider.extent(), provider.crs(),
                               QgsCoordinateTransformContext())
    check(error == QgsRasterFileWriter.NoError, f"QgsRasterFileWriter to Quillon: error {error}")


def translate(tif, qln):
    """Raster > Conversion > Translate, with the format given as an extra option."""
    import processing  # noqa: E402 (QGIS's own, importable only once QGIS is up)
    result = processing.run("gdal:translate", {"INPUT": tif, "EXTRA": "-of Quillon", "OUTPUT": qln})
    check(result.get("OUTPUT") == qln, f"gdal:translate: {result}")


def compare(tif, qln, gdal_type=gdal.GDT_Int16):
    """The saved file, read back with GDAL, against its source."""
    check(gdal.IdentifyDriver(qln) is not None and gdal.IdentifyDriver(qln).ShortName == "Quillon",
          f"{qln} is not a Quillon file")
    src = gdal.Open(tif)
    out = gdal.Open(qln)
    check((out.RasterXSize, out.RasterYSize, out.RasterCount) == (WIDTH, HEIGHT, BANDS),
          f"size {out.RasterXSize} x {out.RasterYSize} x {out.RasterCount}")
    check(out.GetGeoTransform() == src.GetGeoTransform(),
          f"geotransform {out.GetGeoTransform()} != {src.GetGeoTransform()}")
    srs_out = osr.SpatialReference(wkt=out.GetProjection()) if out.GetProjection() else None
    check(srs_out is not None and srs_out.IsSame(osr.SpatialReference(wkt=src.GetProjection())),
          f"coordinate system {out.GetProjection()!r}")
    for b in range(1, min(BANDS, out.RasterCount) + 1):
        band = out.GetRasterBand(b)
        check(band.DataType == gdal_type, f"{qln} band {b}: {gdal.GetDataTypeName(band.DataType)}")
        check(band.GetNoDataValue() == NODATA, f"band {b}: nodata {band.GetNoDataValue()}")
        got = band.ReadAsArray().ravel().tolist()
        want = src.GetRasterBand(b).ReadAsArray().ravel().tolist()
        check(got == want, f"band {b}: samples differ from the source at "
                           f"{[i for i, (g, w) in enumerate(zip(got, want)) if g != w][:5]}")


def main():
    check(gdal.GetDriverByName("Quillon") is not None, "GDAL does not find the Quillon driver")
    QgsApplication.setPrefixPath("/usr", True)
    app = QgsApplication([], False)
    app.initQgis()
    sys.path.append(QGIS_PLUGINS)
    from processing.core.Processing import Processing  # noqa: E402
    Processing.initialize()
    with tempfile.TemporaryDirectory() as d:
        tif = os.path.join(d, "scene.tif")
        make_geotiff(tif)
        qln = os.path.join(d, "translated.qln")
        translate(tif, qln)
        compare(tif, qln)
        for name, gdal_type in [("Int16", gdal.GDT_Int16), ("Float32", gdal.GDT_Float32)]:
            tif = os.path.join(d, f"scene-{name}.tif")
            make_geotiff(tif, gdal_type)
            qln = os.path.join(d, f"saved-{name}.qln")
            save_as(tif, qln)
            compare(tif, qln, gdal_type)
    app.exitQgis()  # after every QGIS and GDAL object is gone: it unloads GDAL's drivers
    finish("QGIS's Translate and Save As write Quillon files that read back like their sources")


if __name__ == "__main__":
    main()
