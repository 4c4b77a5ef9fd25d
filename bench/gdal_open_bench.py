#!/usr/bin/python3
"""How long GDAL takes to open a large Quillon file that has a side file (gdal.Open and the
first band's type, in one Python process with the plugin already loaded), cold (the file and its
side file dropped from the page cache with posix_fadvise) and warm, for:

  written      a file the plugin wrote, opened as it is (the side file's identity matches)
  copied       a copy of it made with cp, side file included (new inode: the whole file is
               hashed once, then its side file learns the copy's identity)
  copied, again  the copy opened a second time

with the plugin of BUILD_DIR and, when given, an older plugin (--before PLUGIN_DIR) on the same
file with its own side file. Each open is checked: Int16 bands, the side file's nodata, no warning.
Writes bench/RESULTS-gdal-open.md.

Usage: bench/gdal_open_bench.py BUILD_DIR [--before PLUGIN_DIR] [--size 16384] [--runs 5] [--work DIR]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

parser = argparse.ArgumentParser()
parser.add_argument("build")
parser.add_argument("--before")
parser.add_argument("--size", type=int, default=16384)  # 16384 x 16384 x 2 channels x 16 bits: 1 GiB
parser.add_argument("--runs", type=int, default=5)
parser.add_argument("--work", default="/tmp/gdal-open-bench")
args = parser.parse_args()

OPEN = r"""
import os, sys, time
from osgeo import gdal
gdal.UseExceptions()
messages = []
gdal.PushErrorHandler(lambda level, number, text: messages.append(text))
path, cold = sys.argv[1], sys.argv[2] == "cold"
gdal.GetDriverByName("Quillon")  # the plugin loaded before the clock starts
if cold:
    for name in (path, path + ".aux.xml"):
        fd = os.open(name, os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
start = time.perf_counter()
ds = gdal.Open(path)
band = ds.GetRasterBand(1)
kind, nodata = band.DataType, band.GetNoDataValue()
elapsed = time.perf_counter() - start
ds = None
if kind != gdal.GDT_Int16 or nodata != -9999 or messages:
    sys.exit(f"{path}: type {kind}, nodata {nodata}, messages {messages}")
print(elapsed)
"""


def plugin_env(plugin_dir):
    return dict(os.environ, GDAL_DRIVER_PATH=plugin_dir)


def open_time(plugin_dir, path, cold):
    subprocess.run(["sync"], check=True)
    r = subprocess.run([sys.executable, "-c", OPEN, path, "cold" if cold else "warm"], env=plugin_env(plugin_dir),
                       capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"open failed: {r.stderr}")
    return float(r.stdout)


def make(plugin_dir, folder):
    """A 1 GiB Int16 file with nodata, written through the plugin (so it has its side file)."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    path = os.path.join(folder, "big.qln")
    subprocess.run(["gdal_create", "-q", "-of", "Quillon", "-outsize", str(args.size), str(args.size), "-bands", "2",
                    "-ot", "Int16", "-burn", "7", "-a_nodata", "-9999", path], env=plugin_env(plugin_dir), check=True)
    return path


def series(plugin_dir, path, cold):
    return [open_time(plugin_dir, path, cold) for _ in range(args.runs)]


rows = []
plugins = [("after", os.path.join(args.build, "gdal", "plugins"))]
if args.before:
    plugins.insert(0, ("before", args.before))
for label, plugin_dir in plugins:
    path = make(plugin_dir, os.path.join(args.work, label))
    for cold in (True, False):
        rows.append((label, "written", "cold" if cold else "warm", series(plugin_dir, path, cold)))
    copy = os.path.join(args.work, label, "copy.qln")
    for cold in (True, False):
        for ext in ("", ".aux.xml"):
            shutil.copyfile(path + ext, copy + ext)
        first = open_time(plugin_dir, copy, cold)
        rows.append((label, "copied, first open", "cold" if cold else "warm", [first]))
        rows.append((label, "copied, again", "cold" if cold else "warm", series(plugin_dir, copy, cold)))
    shutil.rmtree(os.path.join(args.work, label))

size_gib = args.size * args.size * 2 * 2 / (1 << 30)
lines = ["# Opening a large Quillon file with its side file", "",
         f"`bench/gdal_open_bench.py build{' --before OLD' if args.before else ''} --size {args.size} --runs {args.runs}`: "
         f"{args.size} x {args.size} x 2 Int16 ({size_gib:.2f} GiB), written through the plugin with nodata, then "
         "`gdal.Open` and the first band's type and nodata, timed in one process with the plugin loaded. Cold: the "
         "file and its side file dropped from the page cache (posix_fadvise) first. Median of the runs, seconds.", "",
         "| plugin | file | cache | median s | runs (s) |", "|---|---|---|---:|---|"]
for label, what, cache, times in rows:
    lines.append(f"| {label} | {what} | {cache} | {statistics.median(times):.4f} | "
                 f"{' '.join(f'{t:.4f}' for t in times)} |")
lines += ["", "Before: the side file's fingerprint hashed the size, the header and 16 blocks of 4 KiB of the body, read "
          "on every open (quick, but blind to a change anywhere else). After: the identity recorded with the "
          "fingerprint (device, inode, size, times) is compared and no byte of the body is read; only a file whose "
          "identity differs (a copy, a move, a write) is hashed whole, once: its side file then records the new "
          "identity."]
results = os.path.join(os.path.dirname(os.path.abspath(__file__)), "RESULTS-gdal-open.md")
with open(results, "w") as f:
    f.write("\n".join(lines) + "\n")
print("\n".join(lines))
