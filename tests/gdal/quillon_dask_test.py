#!/usr/bin/env python3
"""README's recipe for an archive that outgrows one machine, run as printed: its text is taken
from README.md (the Python block that starts a LocalCluster), saved as a script beside a folder
of GeoTIFF scenes and run with this Python, so README and what is tested cannot drift apart. The
script must end by itself (a cluster started again by every worker process would not), and every
output must be whole and equal to its source: samples, type, nodata, map position and coordinate
system, its side file included.

Usage: quillon_dask_test.py   (GDAL_DRIVER_PATH names the plugin's folder; the workers inherit it)
"""
import os
import re
import subprocess
import sys
import tempfile
import textwrap

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from samples import check, finish  # noqa: E402

import numpy  # noqa: E402
import rasterio  # noqa: E402
from rasterio.transform import from_origin  # noqa: E402

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def recipe():
    """The README's Python block that starts a LocalCluster, dedented."""
    blocks = re.findall(r"^( *)```python\n(.*?)^\1```", open(README, encoding="utf-8").read(), re.S | re.M)
    found = [textwrap.dedent(body) for _, body in blocks if "LocalCluster" in body]
    if len(found) != 1:
        sys.exit(f"README.md holds {len(found)} Python blocks with a LocalCluster, not one")
    return found[0]


def main():
    with tempfile.TemporaryDirectory() as d:
        os.mkdir(os.path.join(d, "scenes"))
        scenes = []
        for k in range(6):
            tif = os.path.join(d, "scenes", f"scene{k}.tif")
            data = (numpy.arange(3 * 40 * 50).reshape(3, 40, 50) * (k + 3) % 700 - 50).astype("int16")
            with rasterio.open(tif, "w", driver="GTiff", width=50, height=40, count=3, dtype="int16", nodata=-9999,
                               crs="EPSG:32633", transform=from_origin(500000 + k * 1500, 4000000, 30, 30)) as f:
                f.write(data)
            scenes.append(tif)
        script = os.path.join(d, "to_quillon.py")
        with open(script, "w", encoding="utf-8") as f:
            f.write(recipe())

        # Ended by the script itself; the ctest TIMEOUT guards a recipe that never ends.
        r = subprocess.run([sys.executable, script], cwd=d, capture_output=True, text=True)
        check(r.returncode == 0, f"README's recipe exited {r.returncode}: {r.stderr[-2000:]}")
        check(f"{len(scenes)} Quillon files written" in r.stdout, f"README's recipe printed {r.stdout!r}")

        for tif in scenes:
            qln = tif[:-4] + ".qln"
            check(os.path.exists(qln) and os.path.exists(qln + ".aux.xml"), f"{qln}: missing, or no side file")
            if not os.path.exists(qln):
                continue
            with rasterio.open(tif) as a, rasterio.open(qln) as b:
                check(b.driver == "Quillon", f"{qln}: driver {b.driver}")
                for what in ("dtypes", "nodata", "crs", "transform", "width", "height", "count"):
                    check(getattr(a, what) == getattr(b, what), f"{qln}: {what} {getattr(b, what)} != {getattr(a, what)}")
                check(numpy.array_equal(a.read(), b.read()), f"{qln}: samples differ")


if __name__ == "__main__":
    main()
    finish("README's recipe ran as printed and every scene came back whole")
