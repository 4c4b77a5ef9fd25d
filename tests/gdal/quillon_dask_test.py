#!/usr/bin/env python3
"""README's recipe for an archive that outgrows one machine: a dask.distributed cluster (here a
LocalCluster of worker processes) where each task reads a GeoTIFF scene with rioxarray and writes
it as a Quillon file through the driver. Every output is whole and equal to its source: samples,
type, nodata, map position and coordinate system, its side file included.

Usage: quillon_dask_test.py   (GDAL_DRIVER_PATH names the plugin's folder; the workers inherit it)
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from samples import check, finish  # noqa: E402

import numpy  # noqa: E402
import rasterio  # noqa: E402
from rasterio.transform import from_origin  # noqa: E402


def to_quillon(tif):
    """One scene: README's task, run on any worker."""
    import rioxarray
    qln = tif[:-4] + ".qln"
    scene = rioxarray.open_rasterio(tif, masked=False)
    scene.rio.to_raster(qln, driver="Quillon")
    return qln


def main():
    from dask.distributed import Client, LocalCluster

    with tempfile.TemporaryDirectory() as d:
        scenes = []
        for k in range(6):
            tif = os.path.join(d, f"scene{k}.tif")
            data = (numpy.arange(3 * 40 * 50).reshape(3, 40, 50) * (k + 3) % 700 - 50).astype("int16")
            with rasterio.open(tif, "w", driver="GTiff", width=50, height=40, count=3, dtype="int16", nodata=-9999,
                               crs="EPSG:32633", transform=from_origin(500000 + k * 1500, 4000000, 30, 30)) as f:
                f.write(data)
            scenes.append(tif)

        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            outputs = client.gather(client.map(to_quillon, scenes))

        for tif, qln in zip(scenes, outputs):
            check(os.path.exists(qln + ".aux.xml"), f"{qln}: no side file")
            with rasterio.open(tif) as a, rasterio.open(qln) as b:
                check(b.driver == "Quillon", f"{qln}: driver {b.driver}")
                for what in ("dtypes", "nodata", "crs", "transform", "width", "height", "count"):
                    check(getattr(a, what) == getattr(b, what), f"{qln}: {what} {getattr(b, what)} != {getattr(a, what)}")
                check(numpy.array_equal(a.read(), b.read()), f"{qln}: samples differ")


if __name__ == "__main__":
    main()
    finish("Every scene came back whole from the cluster")
