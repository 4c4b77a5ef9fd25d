#!/usr/bin/python3
"""README's dask.distributed recipe on this machine: --scenes GeoTIFF scenes of 512 x 512 x 3
Int16 (georeferenced, with nodata) read with rioxarray and written as Quillon files through the
driver by a LocalCluster of 1, 2 and 4 worker processes (one thread each), in scenes per second,
every output checked against its source. Writes bench/RESULTS-gdal-dask.md.

Usage: bench/gdal_dask_bench.py BUILD_DIR [--scenes 40] [--work DIR]
"""
import argparse
import os
import shutil
import sys
import time

import numpy
import rasterio
from rasterio.transform import from_origin

parser = argparse.ArgumentParser()
parser.add_argument("build")
parser.add_argument("--scenes", type=int, default=40)
parser.add_argument("--work", default="/tmp/vqconv-gdal-dask-bench")
args = parser.parse_args()
os.environ["GDAL_DRIVER_PATH"] = os.path.join(os.path.abspath(args.build), "gdal", "plugins")


def to_quillon(tif):
    import rioxarray
    qln = tif[:-4] + ".qln"
    rioxarray.open_rasterio(tif).rio.to_raster(qln, driver="Quillon")
    return qln


def main():
    from dask.distributed import Client, LocalCluster

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    scenes = []
    for k in range(args.scenes):
        tif = os.path.join(args.work, f"scene{k:03d}.tif")
        data = (numpy.arange(3 * 512 * 512).reshape(3, 512, 512) * (k + 3) % 3000 - 50).astype("int16")
        with rasterio.open(tif, "w", driver="GTiff", width=512, height=512, count=3, dtype="int16", nodata=-9999,
                           crs="EPSG:32633", transform=from_origin(500000 + k * 15360, 4000000, 30, 30)) as f:
            f.write(data)
        scenes.append(tif)
    rows = []
    for workers in (1, 2, 4):
        for f in os.listdir(args.work):
            if ".qln" in f:
                os.remove(os.path.join(args.work, f))
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            client.submit(lambda: 0).result()  # the workers are up
            start = time.perf_counter()
            outputs = client.gather(client.map(to_quillon, scenes, pure=False))
            seconds = time.perf_counter() - start
        for tif, qln in zip(scenes, outputs):
            with rasterio.open(tif) as a, rasterio.open(qln) as b:
                if not (numpy.array_equal(a.read(), b.read()) and a.crs == b.crs and a.transform == b.transform
                        and a.nodata == b.nodata and a.dtypes == b.dtypes):
                    sys.exit(f"{qln} differs from {tif}")
        rows.append((workers, seconds))
    lines = [
        "# Quillon files from a dask.distributed cluster",
        "",
        f"`{' '.join(['bench/gdal_dask_bench.py'] + sys.argv[1:])}` on {os.cpu_count()} cores: {args.scenes} GeoTIFF "
        "scenes of 512 x 512 x 3 Int16 read with rioxarray and written as Quillon files (with their side files) "
        "by a LocalCluster of worker processes, every output checked.",
        "",
        "| workers | s | scenes per second |",
        "|---:|---:|---:|",
    ] + [f"| {w} | {s:.1f} | {args.scenes / s:.1f} |" for w, s in rows] + [""]
    text = "\n".join(lines)
    print(text)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "RESULTS-gdal-dask.md"), "w") as f:
        f.write(text)
    shutil.rmtree(args.work)


if __name__ == "__main__":
    main()
