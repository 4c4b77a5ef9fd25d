#!/usr/bin/python3
"""The Quillon plugin against GDAL's own ENVI driver on the same work, and a batch of scenes.

  gdal_translate -of ENVI    scene.qln  out.bil    (reading a Quillon file)
  gdal_translate -of Quillon scene.bil  out.qln    (writing one: synced before it takes its name)
  gdal_translate -of ENVI    scene.bil  out.bil    (the peer: ENVI to ENVI, the same samples)
  gdalwarp -of Quillon / -of ENVI scene.bil        (Create: samples written in any order)
  rasterio, driver="Quillon" / "ENVI"              (Create from Python: the whole array written)

on a 6000 x 6000 x 3 16-bit image (--size), the median of --runs runs each, every output checked;
then --scenes small GeoTIFF scenes turned into Quillon files with xargs -P (one gdal_translate per
scene, as many at once as there are cores), in files per second. Writes bench/RESULTS-gdal.md.

Usage: bench/gdal_plugin_bench.py BUILD_DIR [--size 6000] [--runs 5] [--scenes 200] [--work DIR]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time


def install_what_is_missing():
    """Debian's GDAL tools, numpy and rasterio for /usr/bin/python3, which the jobs run."""
    need = [pkg for pkg, there in [
        ("gdal-bin", shutil.which("gdalwarp")),
        ("python3-numpy", subprocess.run(["/usr/bin/python3", "-c", "import numpy"], capture_output=True).returncode == 0),
        ("python3-rasterio", subprocess.run(["/usr/bin/python3", "-c", "import rasterio"], capture_output=True).returncode == 0),
    ] if not there]
    if not need:
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    print(f"gdal_plugin_bench: installing {' '.join(need)}", file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + need, check=True, env=env)


install_what_is_missing()
if sys.executable != "/usr/bin/python3":  # numpy as Debian installs it
    os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
import numpy  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("build")
parser.add_argument("--size", type=int, default=6000)
parser.add_argument("--runs", type=int, default=5)
parser.add_argument("--scenes", type=int, default=200)
parser.add_argument("--work", default="/tmp/vqconv-gdal-bench")
args = parser.parse_args()

plugins = os.path.join(os.path.abspath(args.build), "gdal", "plugins")
env = dict(os.environ, GDAL_DRIVER_PATH=plugins)
work = args.work
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
n = args.size
bands = 3


def timed(*command):
    start = time.perf_counter()
    subprocess.run(command, env=env, check=True)
    return time.perf_counter() - start


def remove(*names):
    for name in names:
        for suffix in ("", ".aux.xml"):
            if os.path.exists(name + suffix):
                os.remove(name + suffix)
        if name.endswith(".bil") and os.path.exists(name[:-4] + ".hdr"):
            os.remove(name[:-4] + ".hdr")


# The input: samples telling band, line and column apart, as an ENVI file (little-endian BIL)
# and the Quillon file of the same samples (written by the plugin, checked against the ENVI body).
samples = (numpy.arange(n * bands * n, dtype=numpy.uint64) * 2654435761 % 65521).astype("<u2")
envi = os.path.join(work, "scene.bil")
samples.tofile(envi)
with open(os.path.join(work, "scene.hdr"), "w") as f:
    f.write(f"ENVI\nsamples = {n}\nlines = {n}\nbands = {bands}\nheader offset = 0\nfile type = ENVI Standard\n"
            "data type = 12\ninterleave = bil\nbyte order = 0\n"
            "map info = {UTM, 1, 1, 500000, 4000000, 30, 30, 33, North, WGS-84}\n")
qln = os.path.join(work, "scene.qln")
subprocess.run(["gdal_translate", "-q", "-of", "Quillon", envi, qln], env=env, check=True)
body = numpy.fromfile(qln, dtype=">u2", offset=512)
if not numpy.array_equal(body, samples):
    sys.exit("the Quillon file's body is not the ENVI file's samples")

jobs = {
    "Quillon -> ENVI (plugin reads)": ["gdal_translate", "-q", "-of", "ENVI", qln, os.path.join(work, "r.bil")],
    "ENVI -> Quillon (plugin writes)": ["gdal_translate", "-q", "-of", "Quillon", envi, os.path.join(work, "w.qln")],
    "ENVI -> ENVI (GDAL's ENVI driver)": ["gdal_translate", "-q", "-of", "ENVI", envi, os.path.join(work, "e.bil")],
    "gdalwarp -of Quillon (Create)": ["gdalwarp", "-q", "-of", "Quillon", envi, os.path.join(work, "gw.qln")],
    "gdalwarp -of ENVI (Create)": ["gdalwarp", "-q", "-of", "ENVI", envi, os.path.join(work, "gw.bil")],
}
for driver, out in [("Quillon", "rio.qln"), ("ENVI", "rio.bil")]:
    jobs[f"rasterio write, driver={driver} (Create)"] = [
        "/usr/bin/python3", "-c",
        "import sys, rasterio\n"
        "with rasterio.open(sys.argv[1]) as s:\n"
        "    a = s.read()\n"
        "    with rasterio.open(sys.argv[3], 'w', driver=sys.argv[2], width=s.width, height=s.height, count=s.count,"
        " dtype=s.dtypes[0], crs=s.crs, transform=s.transform) as d:\n"
        "        d.write(a)\n",
        envi, driver, os.path.join(work, out)]
# ENVI's outputs made as durable as the plugin's: the file, its header and its folder synced after
# the job, and the disk's own floor for that many bytes.
durably = 'set -e; "$@"; out="${@: -1}"; sync "$out" "${out%.bil}.hdr" "$(dirname "$out")"'
for name in ("gdalwarp -of ENVI (Create)", "rasterio write, driver=ENVI (Create)"):
    command = jobs[name][:-1] + [os.path.join(work, "synced-" + os.path.basename(jobs[name][-1]))]
    jobs[name.replace(" (Create)", ", then synced")] = ["bash", "-c", durably, "_", *command]
jobs["the disk: as many bytes written and synced (dd)"] = [
    "dd", "if=/dev/zero", f"bs={n * bands * 2}", f"count={n}", "conv=fdatasync", "status=none",
    "of=" + os.path.join(work, "dd.raw")]
times = {name: [] for name in jobs}
for run in range(args.runs):
    for name, command in jobs.items():
        remove(command[-1].removeprefix("of="))  # every job's output is its last argument
        subprocess.run(["cat", envi, qln], stdout=subprocess.DEVNULL)  # inputs in the page cache
        # The last job's unsynced output (the ENVI driver syncs nothing) goes to the disk before the
        # clock starts: else whichever job syncs next waits for it too.
        subprocess.run(["sync"], check=True)
        times[name].append(timed(*command))
    # Checked every run: the plugin's output equals the peer's, sample for sample.
    if not open(os.path.join(work, "r.bil"), "rb").read() == open(os.path.join(work, "e.bil"), "rb").read():
        sys.exit("Quillon -> ENVI differs from ENVI -> ENVI")
    for made in ("w.qln", "gw.qln", "rio.qln"):
        if not open(os.path.join(work, made), "rb").read() == open(qln, "rb").read():
            sys.exit(f"{made} differs from the checked Quillon file")
peer = statistics.median(times["ENVI -> ENVI (GDAL's ENVI driver)"])

# A batch of scenes: small 3-band 16-bit GeoTIFFs to Quillon files, xargs -P over gdal_translate.
scenes = os.path.join(work, "scenes")
os.makedirs(scenes)
first = os.path.join(scenes, "scene0000.tif")
subprocess.run(["gdal_translate", "-q", "-of", "GTiff", "-srcwin", "0", "0", "512", "512", envi, first], env=env,
               check=True)
for k in range(1, args.scenes):
    shutil.copy(first, os.path.join(scenes, f"scene{k:04d}.tif"))
cores = os.cpu_count()
batch = {}
for driver, ext in [("Quillon", "qln"), ("ENVI", "bil")]:
    recipe = (f"ls *.tif | xargs -P {cores} -I{{}} sh -c "
              f"'gdal_translate -q -of {driver} \"$1\" \"${{1%.tif}}.{ext}\"' _ {{}}")
    start = time.perf_counter()
    subprocess.run(["sh", "-c", recipe], cwd=scenes, env=env, check=True)
    batch[driver] = time.perf_counter() - start
made = [f for f in os.listdir(scenes) if f.endswith(".qln")]
if len(made) != args.scenes or any(os.path.getsize(os.path.join(scenes, f)) != 512 + 512 * 512 * 3 * 2 for f in made):
    sys.exit("the batch did not write every scene")

lines = [
    f"# The Quillon plugin beside GDAL's ENVI driver",
    "",
    f"`{' '.join(['bench/gdal_plugin_bench.py'] + sys.argv[1:])}` on {cores} cores; {n} x {n} x {bands} "
    f"16-bit ({n * n * bands * 2 / 1e6:.0f} MB), median of {args.runs} runs, inputs in the page cache. "
    "The plugin's output is synced to the disk before it takes its name; the ENVI driver's is not. "
    "Every job starts after `sync` (untimed), so none waits for an earlier job's writes.",
    "",
    "| job | median s | runs (s) | × ENVI → ENVI |",
    "|---|---:|---|---:|",
]
for name, values in times.items():
    lines.append(f"| {name} | {statistics.median(values):.2f} | {' '.join(f'{v:.2f}' for v in values)} | "
                 f"{statistics.median(values) / peer:.2f} |")
create = {d: statistics.median(times[f"gdalwarp -of {d} (Create)"]) for d in ("Quillon", "ENVI")}
rio = {d: statistics.median(times[f"rasterio write, driver={d} (Create)"]) for d in ("Quillon", "ENVI")}
lines += [
    "",
    f"Create, against the same with ENVI: gdalwarp {create['Quillon'] / create['ENVI']:.2f} ×, "
    f"rasterio {rio['Quillon'] / rio['ENVI']:.2f} ×; against ENVI's output then synced as the plugin's is: "
    f"gdalwarp {create['Quillon'] / statistics.median(times['gdalwarp -of ENVI, then synced']):.2f} ×, rasterio "
    f"{rio['Quillon'] / statistics.median(times['rasterio write, driver=ENVI, then synced']):.2f} ×. Writing and "
    f"syncing as many bytes takes the disk {statistics.median(times['the disk: as many bytes written and synced (dd)']):.2f} s "
    "on its own. Create writes into the output's own nameless "
    "temporary (synced, then named): no scratch copy, no more disk than the output.",
]
lines += [
    "",
    f"Batch: {args.scenes} GeoTIFF scenes of 512 x 512 x 3 16-bit, `xargs -P {cores}` over gdal_translate: "
    f"to Quillon files {batch['Quillon']:.1f} s, {args.scenes / batch['Quillon']:.1f} files per second; "
    f"to ENVI files {batch['ENVI']:.1f} s, {args.scenes / batch['ENVI']:.1f} files per second.",
    "",
]
text = "\n".join(lines)
print(text)
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "RESULTS-gdal.md"), "w") as f:
    f.write(text)
shutil.rmtree(work)
