#!/usr/bin/env python3
"""Times vqconv-cli's conversions against cp and gdal_translate, checks every output, and writes
bench/RESULTS.md. Started by bench/run.sh, which builds the programs first; standard library only.

Inputs (and the file cp copies) are generated, dropped from the page cache and read back once, so
the cache holds them as it holds files read from disk (--as-written keeps them as written).
Each conversion is timed in rounds: one untimed warm-up round (page cache warm, outputs checked),
then --runs rounds, each running cp, vqconv-cli, gdal_translate and the window path once in turn,
so that drift on a busy machine spreads over all of them alike. Before every timed run the
previous outputs are removed and dirty pages are synced; neither is timed. Wall and CPU time come
from `vqbench-data time` (fork, exec, wait4 and a nanosecond clock); peak memory from
/usr/bin/time -v in the warm-up round and from the same kernel counter in the timed rounds."""

import argparse
import datetime
import glob
import hashlib
import json
import os
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CHANNELS = 3
MB = 1e6


class CheckFailed(Exception):
    pass


# ---------------------------------------------------------------- running and measuring

def measure(cmd, env=None, time_v=False):
    """Runs cmd; returns wall seconds, peak memory in MB, CPU seconds (user + system) and the
    command's stdout. Timed runs go through `vqbench-data time` (fork, exec, wait4, a nanosecond
    clock); with time_v the command runs under /usr/bin/time -v instead, whose clock reads
    hundredths, and the peak memory is the one it reports. Both give the kernel's ru_maxrss."""
    report = os.path.join(RUN_DIR, ".time-report")
    full = (["/usr/bin/time", "-v", "-o", report] if time_v else [TOOLS["data"], "time", report]) + cmd
    with tempfile.TemporaryFile(dir=RUN_DIR) as out, tempfile.TemporaryFile(dir=RUN_DIR) as err:
        t0 = time.perf_counter()
        p = subprocess.run(full, env=env, stdout=out, stderr=err)
        wall = time.perf_counter() - t0
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read().decode(errors="replace"), err.read().decode(errors="replace")
    info = open(report).read() if os.path.exists(report) else ""
    if os.path.exists(report):
        os.unlink(report)
    if p.returncode != 0:
        raise CheckFailed(f"{shlex.join(cmd)} exited with {p.returncode}: {stderr.strip()[:400]}")

    def field(pattern):
        m = re.search(pattern, info)
        if not m:
            raise CheckFailed(f"no {pattern!r} in the timing report of {shlex.join(cmd)}")
        return float(m.group(1))

    if time_v:
        return {"wall": wall, "rss": field(r"Maximum resident set size \(kbytes\):\s*([0-9]+)") * 1024 / MB,
                "cpu": field(r"User time \(seconds\):\s*([0-9.]+)") + field(r"System time \(seconds\):\s*([0-9.]+)"),
                "stdout": stdout}
    return {"wall": field(r"wall_ns (\d+)") / 1e9, "rss": field(r"maxrss_kb (\d+)") * 1024 / MB,
            "cpu": (field(r"user_us (\d+)") + field(r"sys_us (\d+)")) / 1e6,
            "sys": field(r"sys_us (\d+)") / 1e6, "stdout": stdout}


def data(*args):
    subprocess.run([TOOLS["data"]] + [str(a) for a in args], check=True)


def check(path, kind, *args, skip_expected=0, skip_file=0):
    cmd = [TOOLS["data"], "check", "--skip-expected", str(skip_expected), "--skip-file", str(skip_file),
           path, kind] + [str(a) for a in args]
    p = subprocess.run(cmd, stderr=subprocess.PIPE, text=True)
    if p.returncode != 0:
        raise CheckFailed(p.stderr.strip())


def check_text(path, expected):
    got = open(path, "rb").read()
    if got != expected:
        raise CheckFailed(f"{path}: holds {got!r}, expected {expected!r}")


def hd1(w, h, b):
    return f"{w} width\r\n{h} height\r\n{b} data_type\r\n".encode()


def remove(pattern):
    for f in glob.glob(pattern):
        os.unlink(f)


def as_read_from_disk(paths):
    """Leaves generated files in the page cache as files read from disk are: written out, dropped
    from the cache, and read back once. Pages a program has just written can cost more to read
    again than pages read from disk (once here: the 24-bit import took 66 ms from a bitmap just
    written and 53 ms from the same file read back), and the files people convert come from disk."""
    if ARGS.as_written:
        return
    for path in paths:
        fd = os.open(path, os.O_RDONLY)
        try:
            os.fsync(fd)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            while os.read(fd, 1 << 20):
                pass
        finally:
            os.close(fd)


def sync():
    if not ARGS.no_sync:
        os.sync()


def stats(values):
    med = statistics.median(values)
    return {"median": med, "min": min(values), "max": max(values),
            "spread": (max(values) - min(values)) / med if med else 0.0, "n": len(values)}


# ---------------------------------------------------------------- GDAL descriptions of the inputs

def vrt_raw(w, h, bands):
    """A VRT of raw bands: bands is a list of (file, dataType, offset, pixelOffset, lineOffset, byteOrder)."""
    out = [f'<VRTDataset rasterXSize="{w}" rasterYSize="{h}">']
    for i, (src, dtype, offset, pixel, line, order) in enumerate(bands, 1):
        out.append(f'  <VRTRasterBand dataType="{dtype}" band="{i}" subClass="VRTRawRasterBand">\n'
                   f'    <SourceFilename relativeToVRT="0">{src}</SourceFilename>\n'
                   f'    <ImageOffset>{offset}</ImageOffset><PixelOffset>{pixel}</PixelOffset>'
                   f'<LineOffset>{line}</LineOffset><ByteOrder>{order}</ByteOrder>\n'
                   f'  </VRTRasterBand>')
    out.append("</VRTDataset>\n")
    return "\n".join(out)


def vrt_stack(paths, w, h):
    out = [f'<VRTDataset rasterXSize="{w}" rasterYSize="{h}">']
    for i, src in enumerate(paths, 1):
        out.append(f'  <VRTRasterBand dataType="Byte" band="{i}"><SimpleSource>'
                   f'<SourceFilename relativeToVRT="0">{src}</SourceFilename><SourceBand>1</SourceBand>'
                   f'</SimpleSource></VRTRasterBand>')
    out.append("</VRTDataset>\n")
    return "\n".join(out)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


GDAL_ENVI = ["gdal_translate", "-q", "-of", "ENVI", "-co", "INTERLEAVE=BIL"]

# ---------------------------------------------------------------- the conversions


class Conversion:
    """One conversion at one size: its inputs, the commands of every tool, and the checks."""

    def __init__(self, key, title, n, d):
        self.key, self.title, self.n, self.d = key, title, n, d
        self.gdal_note = ""

    def p(self, name):
        return os.path.join(self.d, name)

    # Output names per tool; the checks take them in the same order.
    def outputs(self, tag):
        return [self.p(f"out_{tag}.qln")]

    def cli(self, tag):
        raise NotImplementedError

    def window(self, tag, headless):
        cmd = [TOOLS["window"]] + (["--headless"] if headless else [])
        return cmd + self.cli(tag)[1:]

    def output_bytes(self):
        return sum(os.path.getsize(f) for f in self.outputs("vq"))

    def clean(self, tag):
        remove(self.p(f"out_{tag}*"))


class Bmp8Import(Conversion):
    def make(self):
        self.inputs = [self.p(f"in{c}.bmp") for c in range(1, CHANNELS + 1)]
        for c, f in enumerate(self.inputs, 1):
            data("bmp8", self.n, self.n, 100 + c, f)
        write(self.p("in.vrt"), vrt_stack(self.inputs, self.n, self.n))

    def cli(self, tag):
        return [TOOLS["cli"], "bmp8", "-q", "-o", self.outputs(tag)[0]] + self.inputs

    def check(self, tag):
        check(self.outputs(tag)[0], "qln-bmp8", *self.inputs)

    def gdal(self):
        self.gdal_note = "VRT of the 3 bitmaps → ENVI BIL"
        return [GDAL_ENVI + [self.p("in.vrt"), self.p("out_gdal.bil")]]

    def check_gdal(self):
        check(self.p("out_gdal.bil"), "qln-bmp8", *self.inputs, skip_expected=512)


class Bmp24Import(Conversion):
    def make(self):
        self.inputs = [self.p("in24.bmp")]
        data("bmp24", self.n, self.n, 200, self.inputs[0])

    def cli(self, tag):
        return [TOOLS["cli"], "bmp24", "-q", "-o", self.outputs(tag)[0], self.inputs[0]]

    def check(self, tag):
        check(self.outputs(tag)[0], "qln-bmp24", self.inputs[0])

    def gdal(self):
        self.gdal_note = "bitmap → ENVI BIL"
        return [GDAL_ENVI + [self.inputs[0], self.p("out_gdal.bil")]]

    def check_gdal(self):
        check(self.p("out_gdal.bil"), "qln-bmp24", self.inputs[0], skip_expected=512)


class RawImport(Conversion):
    def __init__(self, key, title, n, d, size, order):
        super().__init__(key, title, n, d)
        self.size, self.order = size, order

    def make(self):
        self.inputs = [self.p(f"in{c}.raw") for c in range(1, CHANNELS + 1)]
        for c, f in enumerate(self.inputs, 1):
            data("raw", self.n, self.n, self.size, 300 + 10 * self.size + c, f)
        dtype = "UInt16" if self.size == 2 else "UInt32"
        order = "LSB" if self.order == "little" else "MSB"
        w = self.n
        write(self.p("in.vrt"), vrt_raw(w, w, [(f, dtype, 0, self.size, w * self.size, order) for f in self.inputs]))

    def cli(self, tag):
        return [TOOLS["cli"], "raw", "-q", "-e", self.order, "-o", self.outputs(tag)[0]] + self.inputs

    def check(self, tag):
        check(self.outputs(tag)[0], "qln-raw", self.order, self.size, self.n, self.n, *self.inputs)

    def gdal(self):
        self.gdal_note = "VRT of the 3 RAW files → ENVI BIL (GDAL writes the machine's little-endian order)"
        return [GDAL_ENVI + [self.p("in.vrt"), self.p("out_gdal.bil")]]

    def check_gdal(self):
        # GDAL writes little-endian samples: the Quillon body with each sample reversed, which is
        # what the expected body of the opposite input order holds.
        opposite = "big" if self.order == "little" else "little"
        check(self.p("out_gdal.bil"), "qln-raw", opposite, self.size, self.n, self.n, *self.inputs,
              skip_expected=512)


class Export(Conversion):
    def __init__(self, key, title, n, d, bits):
        super().__init__(key, title, n, d)
        self.bits = bits

    def make(self):
        self.input = self.p(f"in{self.bits}.qln")
        data("qln", self.n, self.n, self.bits, CHANNELS, 400 + self.bits, self.input)
        b = self.bits // 8
        w = self.n
        dtype = {8: "Byte", 16: "UInt16"}[self.bits]
        write(self.p("in.vrt"), vrt_raw(w, w, [(self.input, dtype, 512 + c * w * b, b, CHANNELS * w * b, "MSB")
                                               for c in range(CHANNELS)]))

    def ext(self):
        return ".bmp" if self.bits == 8 else ".raw"

    def outputs(self, tag):
        return [self.p(f"out_{tag}{c}{self.ext()}") for c in range(1, CHANNELS + 1)]

    def output_bytes(self):
        total = sum(os.path.getsize(f) for f in self.outputs("vq"))
        if self.bits != 8:
            total += sum(os.path.getsize(f + ".hd1") for f in self.outputs("vq"))
        return total

    def cli(self, tag):
        return [TOOLS["cli"], "export", "-q", self.input] + self.outputs(tag)

    def check(self, tag):
        for c, f in enumerate(self.outputs(tag), 1):
            if self.bits == 8:
                check(f, "bmp-qln", self.input, c)
            else:
                check(f, "raw-qln", self.input, c)
                check_text(f + ".hd1", hd1(self.n, self.n, self.bits // 8))

    def gdal(self):
        fmt = ["-of", "BMP"] if self.bits == 8 else ["-of", "ENVI"]
        self.gdal_note = ("VRT of the Quillon file, gdal_translate -b N per channel → " +
                          ("BMP" if self.bits == 8 else "ENVI (little-endian)"))
        return [["gdal_translate", "-q", "-b", str(c)] + fmt + [self.p("in.vrt"), f]
                for c, f in enumerate(self.outputs("gdal"), 1)]

    def check_gdal(self):
        for c, f in enumerate(self.outputs("gdal"), 1):
            if self.bits == 8:
                # GDAL's bitmap header may differ (resolution fields); the pixel rows may not.
                check(f, "bmp-qln", self.input, c, skip_expected=1078, skip_file=1078)
            else:
                check(f, "raw-qln", self.input, c)


def conversions(n, d):
    return [
        Bmp8Import("bmp8", "8-bit bitmaps → Quillon", n, d),
        Bmp24Import("bmp24", "24-bit bitmap → Quillon", n, d),
        RawImport("raw16le", "RAW 16-bit little-endian → Quillon", n, d, 2, "little"),
        RawImport("raw32be", "RAW 32-bit big-endian → Quillon", n, d, 4, "big"),
        Export("export8", "Quillon 8-bit → grey bitmaps", n, d, 8),
        Export("export16", "Quillon 16-bit → RAW 16-bit", n, d, 16),
    ]


# ---------------------------------------------------------------- one conversion, all tools

WINDOW_ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen", QT_LOGGING_RULES="qt.qpa.*=false")


def bench_one(conv):
    """Returns a result dict for one conversion at one size."""
    res = {"key": conv.key, "title": conv.title, "n": conv.n}
    t0 = time.perf_counter()
    conv.make()
    as_read_from_disk(glob.glob(conv.p("*")))
    res["make_s"] = time.perf_counter() - t0

    # Warm-up and availability: vqconv-cli first; a refusal (conversion not there yet) skips it.
    conv.clean("vq")
    p = subprocess.run(conv.cli("vq"), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if p.returncode != 0:
        res["unavailable"] = (p.stderr.strip() or f"exit {p.returncode}").replace("\n", " ")
        log(f"  {conv.key}: vqconv-cli cannot run it: {res['unavailable']}")
        return res
    conv.check("vq")
    res["output_bytes"] = conv.output_bytes()
    cp_src = conv.p("cp_src")
    data("fill", res["output_bytes"], 7, cp_src)
    as_read_from_disk([cp_src])

    # vqconv syncs every output before it takes its name; the durable copy is cp followed by a
    # sync of the copy.
    tools = {"cp": lambda: [["cp", cp_src, conv.p("out_cp")]],
             "cps": lambda: [["cp", cp_src, conv.p("out_cps")], ["sync", conv.p("out_cps")]],
             "vq": lambda: [conv.cli("vq")]}
    checks = {"vq": lambda: conv.check("vq")}
    if HAVE_GDAL:
        tools["gdal"] = conv.gdal
        checks["gdal"] = conv.check_gdal
    if HAVE_WINDOW:
        tools["win"] = lambda: [conv.window("win", False)]
        tools["hl"] = lambda: [conv.window("hl", True)]
        checks["win"] = lambda: conv.check("win")
        checks["hl"] = lambda: conv.check("hl")

    samples = {t: [] for t in tools}
    time_v_rss = {}
    window_logs = {"win": [], "hl": []}

    def run_tool(tag, timed):
        conv.clean(tag)
        sync()
        cmds = tools[tag]()
        cmd = cmds[0] if len(cmds) == 1 else ["sh", "-c", " && ".join(shlex.join(c) for c in cmds)]
        capture = tag in ("win", "hl")
        m = measure(cmd, env=WINDOW_ENV if tag == "win" else None, time_v=not timed)
        if tag in checks:
            try:
                checks[tag]()
            except CheckFailed as e:
                if tag == "gdal":  # GDAL's bytes are a comparison, not a requirement
                    res["gdal_differs"] = str(e)
                else:
                    raise
        if capture:
            m["log"] = json.loads(m["stdout"].strip().splitlines()[-1])
            if not m["log"]["ok"]:
                raise CheckFailed(f"{tag}: conversion did not finish: {m['log']['messages']}")
        if not timed:
            time_v_rss[tag] = m["rss"]
        if timed:
            samples[tag].append(m)
            if capture:
                window_logs[tag].append(m["log"])
        conv.clean(tag)

    for tag in tools:  # warm-up round: caches warm, every tool's output checked once
        run_tool(tag, False)
    for r in range(ARGS.runs):
        for tag in tools:
            run_tool(tag, True)

    for tag, ms in samples.items():
        res[tag] = {"wall": stats([m["wall"] for m in ms]), "rss": stats([m["rss"] for m in ms] + [time_v_rss[tag]]),
                    "rss_time_v": time_v_rss[tag],
                    "cpu": stats([m["cpu"] for m in ms]), "sys": stats([m["sys"] for m in ms])}
    for tag, logs in window_logs.items():
        if logs:
            res[tag]["click"] = stats([x["click_s"] for x in logs])
            res[tag]["click_cpu"] = stats([x["click_cpu_s"] for x in logs])
            res[tag]["longest_gap_ms"] = max(x["longest_gap_ms"] for x in logs)
            res[tag]["first_gap_ms"] = max(x["first_gap_ms"] for x in logs)
            res[tag]["pumps"] = statistics.median(x["pumps"] for x in logs)
            res[tag]["progress_changes"] = min(x["progress_changes"] for x in logs)
            res[tag]["inside_pumps_s"] = statistics.median(x["inside_pumps_s"] for x in logs)
            res[tag]["pm_calls"] = logs[0]["process_messages_calls"]
    res["gdal_note"] = conv.gdal_note
    for f in glob.glob(conv.p("*")):
        os.unlink(f)
    return res


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def fmt_s(st):
    return f"{st['median']:.3f} ({st['min']:.3f}–{st['max']:.3f})"


def summary_line(res):
    if "unavailable" in res:
        return f"  {res['title']:<38} not available: {res['unavailable']}"
    cp, vq = res["cp"]["wall"]["median"], res["vq"]["wall"]["median"]
    cpu = res["vq"]["cpu"]["median"] / res["cp"]["cpu"]["median"]
    cps = res["cps"]["wall"]["median"]
    s = (f"  {res['title']:<38} cp {cp:.3f}s  cp+sync {cps:.3f}s  vqconv {vq:.3f}s ×{vq / cp:.2f} "
         f"(×{vq / cps:.2f} cp+sync, CPU ×{cpu:.2f}) {res['vq']['rss']['max']:.1f}MB")
    if "gdal" in res:
        g = res["gdal"]["wall"]["median"]
        s += f"  gdal {g:.3f}s ×{g / cp:.2f} {res['gdal']['rss']['max']:.0f}MB"
    if "win" in res:
        s += (f"  window click {res['win']['click']['median']:.3f}s ×{res['win']['click']['median'] / vq:.2f} cli"
              f" gap {res['win']['longest_gap_ms']:.0f}ms")
    return s


# ---------------------------------------------------------------- the machine

def first_line(cmd):
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return p.stdout.strip().splitlines()[0] if p.returncode == 0 and p.stdout.strip() else ""
    except OSError:
        return ""


def machine():
    cpu = "unknown"
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    mem = 0
    for line in open("/proc/meminfo"):
        if line.startswith("MemTotal"):
            mem = int(line.split()[1]) / 1024 / 1024
    fs = first_line(["findmnt", "-n", "-o", "SOURCE,FSTYPE", "-T", ARGS.work])
    dev = fs.split()[0] if fs else ""
    disk = first_line(["lsblk", "-dnP", "-o", "MODEL,ROTA,SIZE", dev]) if dev.startswith("/dev/") else ""
    compiler = ""
    cache = os.path.join(ARGS.build, "CMakeCache.txt")
    if os.path.exists(cache):
        m = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", open(cache).read(), re.M)
        if m:
            compiler = first_line([m.group(1), "--version"])
    return {
        "cpu": f"{cpu}, {os.cpu_count()} cores",
        "memory": f"{mem:.1f} GiB",
        "disk": f"{fs} {('(' + disk + ')') if disk else ''}".strip(),
        "kernel": f"{platform.system()} {platform.release()}",
        "compiler": compiler,
        "gdal": first_line(["gdal_translate", "--version"]) if HAVE_GDAL else "not used",
        "commit": first_line(["git", "-C", ROOT, "describe", "--always", "--dirty"]) or "unknown",
    }


# ---------------------------------------------------------------- RESULTS.md

SCALE_BEGIN, SCALE_END = "<!-- scale run: begin -->", "<!-- scale run: end -->"


def keep_scale_section(path):
    if not os.path.exists(path):
        return ""
    text = open(path).read()
    a, b = text.find(SCALE_BEGIN), text.find(SCALE_END)
    return text[a:b + len(SCALE_END)] if a >= 0 and b > a else ""


def header_md(mach, started, load0, load1, command):
    return [
        f"- Date: {started:%Y-%m-%d %H:%M} UTC; commit {mach['commit']}",
        f"- CPU: {mach['cpu']}; memory {mach['memory']}",
        f"- Disk: {mach['disk']}; work folder {ARGS.work}",
        f"- Kernel: {mach['kernel']}; compiler: {mach['compiler']}",
        f"- GDAL: {mach['gdal']}",
        f"- Load average (1 min) at start {load0:.2f}, at end {load1:.2f}"
        + (" — the machine was busy: take the times as rough" if max(load0, load1) > 0.5 else ""),
        f"- Command: `{command}`",
    ]


def write_results(results, mach, started, load0, load1, command):
    path = ARGS.results
    scale = keep_scale_section(path)
    sizes = sorted({r["n"] for r in results})
    L = ["# Benchmark results", "",
         "Made by `bench/run.sh`; every vqconv output was checked byte for byte before its time counted.",
         "Times are wall seconds, median of the timed runs (min–max in brackets), page cache warm;",
         "“× cp” divides by the time `cp` takes to copy a file of the conversion's output size;",
         "vqconv syncs every output to the disk before it takes its name, so “× cp+sync” divides by",
         "the durable copy: `cp` followed by `sync` of the copy;",
         "“CPU × cp” is the same ratio for CPU time (user + system), which other load on the machine",
         "disturbs less than wall time. Memory (MB) is the peak resident set size: `/usr/bin/time -v` in",
         "the warm-up run and the same kernel counter (wait4's ru_maxrss) in the timed runs, the largest of",
         "them. The timed runs use `vqbench-data time` (a nanosecond clock around fork and wait4) rather",
         "than `/usr/bin/time`, whose clock reads hundredths of a second.",
         ("The generated inputs and the file `cp` copies were left in the page cache as written."
          if ARGS.as_written else
          "The generated inputs and the file `cp` copies were dropped from the page cache and read back "
          "once, so the cache held them as it holds files read from disk."), ""]
    L += header_md(mach, started, load0, load1, command)
    L.append("")
    for n in sizes:
        rows = [r for r in results if r["n"] == n]
        L += [f"## {n} × {n}, {CHANNELS} channels ({ARGS.runs} runs)", "",
              "| Conversion | Output MB | cp s | cp+sync s | vqconv-cli s | × cp | × cp+sync | CPU × cp | vqconv MB "
              "| gdal_translate s | × cp | CPU × cp | gdal MB |",
              "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for r in rows:
            if "unavailable" in r:
                L.append(f"| {r['title']} | | | | not available: {r['unavailable']} | | | | | | | | |")
                continue
            cp, cp_cpu = r["cp"]["wall"]["median"], r["cp"]["cpu"]["median"]
            vq = r["vq"]
            g = r.get("gdal")
            cps = r["cps"]["wall"]["median"]
            L.append(f"| {r['title']} | {r['output_bytes'] / MB:.1f} | {fmt_s(r['cp']['wall'])} | {fmt_s(r['cps']['wall'])} | "
                     f"{fmt_s(vq['wall'])} | {vq['wall']['median'] / cp:.2f} | **{vq['wall']['median'] / cps:.2f}** | "
                     f"{vq['cpu']['median'] / cp_cpu:.2f} | {vq['rss']['max']:.1f} | "
                     + (f"{fmt_s(g['wall'])} | {g['wall']['median'] / cp:.2f} | {g['cpu']['median'] / cp_cpu:.2f} | "
                        f"{g['rss']['max']:.0f} |" if g else " | | | |"))
        L.append("")
    win = [r for r in results if "win" in r]
    if win:
        L += ["## Window path (TForm109 with the Qt backend, offscreen)", "",
              "`window-bench` clicks the real button of the real window; dialogs are answered from a list,",
              "pumping, progress and repainting are the window's own. Click s: the conversion inside the",
              "click; × cli: against the whole `vqconv-cli` process; headless: the same click with a",
              "backend that shows nothing; CPU × headless compares the CPU time of the two clicks (every",
              "thread of the process). Longest gap: the most time between two pumps (or from the click to",
              "the first pump, or from the last pump to the end) in any run.", "",
              "| Conversion | Size | vqconv-cli s | window click s | × cli | headless click s | × headless "
              "| CPU × headless | longest gap ms | pumps | bar moved (changes) |",
              "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for r in win:
            w, vq, hl = r["win"], r["vq"]["wall"]["median"], r["hl"]["click"]["median"]
            cpu = w["click_cpu"]["median"] / r["hl"]["click_cpu"]["median"]
            L.append(f"| {r['title']} | {r['n']}² | {vq:.3f} | {fmt_s(w['click'])} | **{w['click']['median'] / vq:.2f}** | "
                     f"{hl:.3f} | {w['click']['median'] / hl:.2f} | {cpu:.2f} | {w['longest_gap_ms']:.1f} | {w['pumps']:.0f} | "
                     f"{'yes' if w['progress_changes'] > 0 else 'NO'} ({w['progress_changes']}) |")
        L.append("")
    done = [r for r in results if "vq" in r]
    if len(sizes) > 1 and done:
        L += ["## Growth with size", "",
              "vqconv-cli nanoseconds per output byte (flat when time grows linearly) and peak memory in MB.", "",
              "| Conversion | " + " | ".join(f"ns/B {n}²" for n in sizes) + " | "
              + " | ".join(f"MB {n}²" for n in sizes) + " |",
              "|---|" + "---:|" * (2 * len(sizes))]
        for title in dict.fromkeys(r["title"] for r in done):
            by = {r["n"]: r for r in done if r["title"] == title}
            ns = [f"{by[n]['vq']['wall']['median'] / by[n]['output_bytes'] * 1e9:.2f}" if n in by else "" for n in sizes]
            mb = [f"{by[n]['vq']['rss']['max']:.1f}" if n in by else "" for n in sizes]
            L.append(f"| {title} | " + " | ".join(ns + mb) + " |")
        L.append("")
    notes = sorted({(r["title"], r.get("gdal_note", "")) for r in done if r.get("gdal_note")})
    if notes:
        L += ["## How gdal_translate was run", ""]
        L += [f"- {t}: {n}" for t, n in notes]
        differs = [f"- {r['title']} {r['n']}²: {r['gdal_differs']}" for r in done if r.get("gdal_differs")]
        L.append("- Its outputs were compared with the same expected bytes (header left out; byte order as "
                 "GDAL writes it)" + (": differences below." if differs else "; all matched."))
        L += differs
        L.append("")
    L.append(scale or f"{SCALE_BEGIN}\n## Scale run\n\nNot run yet: `bash bench/run.sh --scale`.\n{SCALE_END}")
    L.append("")
    with open(path, "w") as f:
        f.write("\n".join(L))


def replace_scale_section(section):
    path = ARGS.results
    text = open(path).read() if os.path.exists(path) else "# Benchmark results\n\n"
    a, b = text.find(SCALE_BEGIN), text.find(SCALE_END)
    if a >= 0 and b > a:
        text = text[:a] + section + text[b + len(SCALE_END):]
    else:
        text = text.rstrip("\n") + "\n\n" + section + "\n"
    with open(path, "w") as f:
        f.write(text)


# ---------------------------------------------------------------- the scale run

def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 22):
            h.update(chunk)
    return h.hexdigest()


def sha256_of_stream(cmd):
    h = hashlib.sha256()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE)
    while chunk := p.stdout.read(1 << 22):
        h.update(chunk)
    if p.wait() != 0:
        raise CheckFailed(f"{shlex.join(cmd)} failed")
    return h.hexdigest()


def warm_then_time(cmd, outputs):
    """Runs cmd once untimed, deletes its outputs, then times it: page cache and free memory as a
    machine that has just done the same work has them."""
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    for f in outputs:
        os.unlink(f)
    sync()
    return measure(cmd, time_v=True)


def scale_run(started, command):
    n = ARGS.scale_size
    b = 4
    d = os.path.join(RUN_DIR, "scale")
    os.makedirs(d, exist_ok=True)
    qln_bytes = 512 + n * n * CHANNELS * b
    need = qln_bytes * 2.2
    free = shutil.disk_usage(ARGS.work).free
    if free < need:
        sys.exit(f"scale run: needs about {need / 1e9:.0f} GB free in {ARGS.work}, has {free / 1e9:.0f} GB")
    log(f"scale run: {n} × {n}, {CHANNELS} channels of 32-bit samples: Quillon file {qln_bytes / 2**30:.2f} GiB")
    inputs = [os.path.join(d, f"in{c}.raw") for c in range(1, CHANNELS + 1)]
    for c, f in enumerate(inputs, 1):
        data("raw", n, n, b, 900 + c, f)
    in_hashes = [sha256_of(f) for f in inputs]
    qln = os.path.join(d, "big.qln")
    imp = warm_then_time([TOOLS["cli"], "raw", "-q", "-e", "little", "-o", qln] + inputs, [qln])
    size = os.path.getsize(qln)
    if size != qln_bytes:
        raise CheckFailed(f"{qln}: {size} bytes, expected {qln_bytes}")
    over = size > 4 * 2**30
    got = sha256_of(qln)
    want = sha256_of_stream([TOOLS["data"], "expect", "qln-raw", "little", str(b), str(n), str(n)] + inputs)
    if got != want:
        raise CheckFailed(f"{qln}: sha256 {got}, expected {want}")
    log(f"  import {imp['wall']:.1f}s (CPU {imp['cpu']:.1f}s), {imp['rss']:.1f} MB, sha256 matches")
    for f in inputs:
        os.unlink(f)
    outs = [os.path.join(d, f"out{c}.raw") for c in range(1, CHANNELS + 1)]
    exp = warm_then_time([TOOLS["cli"], "export", "-q", qln] + outs, outs + [f + ".hd1" for f in outs])
    for f, want in zip(outs, in_hashes):  # little-endian in, little-endian out: the same bytes
        got = sha256_of(f)
        if got != want:
            raise CheckFailed(f"{f}: sha256 {got}, expected {want} (the RAW input it came from)")
        check_text(f + ".hd1", hd1(n, n, b))
    log(f"  export {exp['wall']:.1f}s (CPU {exp['cpu']:.1f}s), {exp['rss']:.1f} MB, sha256 of every channel matches its input")
    for f in outs:
        os.unlink(f)
        os.unlink(f + ".hd1")
    copy = os.path.join(d, "copy.qln")
    cp = warm_then_time(["cp", qln, copy], [copy])
    log(f"  cp of the Quillon file {cp['wall']:.1f}s (CPU {cp['cpu']:.1f}s)")
    shutil.rmtree(d)
    mach = machine()
    section = "\n".join([
        SCALE_BEGIN, "## Scale run: a Quillon file over 4 GiB" if over else
        "## Scale run (a trial at a small size: the Quillon file is not over 4 GiB)", "",
        f"{n} × {n} pixels, {CHANNELS} channels of 32-bit samples: the Quillon file is {qln_bytes} bytes "
        f"({qln_bytes / 2**30:.2f} GiB). RAW files (little-endian) → Quillon → RAW files; the Quillon file "
        "matched the expected bytes and every exported channel matched the RAW file it came from, both by "
        "SHA-256 computed while streaming. Each step ran once untimed and its output was deleted before "
        "the timed run, so every step writes into memory the machine has just used: on a virtual machine "
        "the first write into memory the host has taken back can cost several times more (here a 4.8 GB "
        "write took 5.8 s after an idle pause and 1.4 s right after another).", "",
        "| Step | s | × cp | CPU s | peak MB |", "|---|---:|---:|---:|---:|",
        f"| cp of the Quillon file | {cp['wall']:.2f} | 1.00 | {cp['cpu']:.2f} | {cp['rss']:.1f} |",
        f"| RAW import (32-bit little-endian) | {imp['wall']:.2f} | {imp['wall'] / cp['wall']:.2f} | {imp['cpu']:.2f} "
        f"| {imp['rss']:.1f} |",
        f"| export to RAW files | {exp['wall']:.2f} | {exp['wall'] / cp['wall']:.2f} | {exp['cpu']:.2f} | {exp['rss']:.1f} |",
        "", "Files this large can pass the kernel's limit on unwritten (dirty) pages, so these times may "
        "include waiting for the disk; the CPU column is the work of each program itself.", "",
    ] + header_md(mach, started, LOAD0[0], os.getloadavg()[0], command) + [SCALE_END])
    replace_scale_section(section)
    log(f"wrote the scale section of {ARGS.results}")


# ---------------------------------------------------------------- main

def main():
    global ARGS, TOOLS, HAVE_GDAL, HAVE_WINDOW, LOAD0, RUN_DIR
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--sizes", type=int, nargs="+", default=[2000, 4000, 8000])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", default="", help="comma-separated: bmp8,bmp24,raw16le,raw32be,export8,export16")
    ap.add_argument("--work", default=os.environ.get("VQCONV_BENCH_DIR", "/tmp/vqconv-bench"))
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--results", default=os.path.join(HERE, "RESULTS.md"))
    ap.add_argument("--no-gdal", action="store_true")
    ap.add_argument("--no-window", action="store_true")
    ap.add_argument("--no-sync", action="store_true", help="do not sync dirty pages before each timed run")
    ap.add_argument("--as-written", action="store_true",
                    help="leave generated inputs in the page cache as written, not as read back from disk")
    ap.add_argument("--scale", action="store_true", help="the scale run only: a Quillon file over 4 GiB")
    ap.add_argument("--scale-size", type=int, default=20000)
    ap.add_argument("--command", default="bash bench/run.sh", help="the command line noted in RESULTS.md")
    ap.add_argument("--json", help="also write every figure measured to this file")
    ARGS = ap.parse_args()
    ARGS.work = os.path.abspath(ARGS.work)
    ARGS.build = os.path.abspath(ARGS.build)
    TOOLS = {"cli": os.path.join(ARGS.build, "vqconv-cli"),
             "data": os.path.join(ARGS.build, "bench", "vqbench-data"),
             "window": os.path.join(ARGS.build, "bench", "window-bench")}
    HAVE_GDAL = not ARGS.no_gdal and shutil.which("gdal_translate") is not None
    HAVE_WINDOW = not ARGS.no_window and os.path.exists(TOOLS["window"])
    for n in ARGS.sizes + ([ARGS.scale_size] if ARGS.scale else []):
        if not 1 <= n <= 65535:
            sys.exit(f"size {n}: pixel and line counts are 1 to 65535")
    started = datetime.datetime.now(datetime.timezone.utc)
    LOAD0 = os.getloadavg()
    # Every work file lives in a folder of this run's own, removed at the end whatever happens.
    os.makedirs(ARGS.work, exist_ok=True)
    RUN_DIR = tempfile.mkdtemp(prefix="run-", dir=ARGS.work)
    try:
        if ARGS.scale:
            scale_run(started, ARGS.command)
            return 0
        only = set(filter(None, ARGS.only.split(",")))
        results = []
        failed = False
        for n in ARGS.sizes:
            d = os.path.join(RUN_DIR, str(n))
            os.makedirs(d, exist_ok=True)
            log(f"{n} × {n}:")
            for conv in conversions(n, d):
                if only and conv.key not in only:
                    continue
                try:
                    res = bench_one(conv)
                except CheckFailed as e:
                    log(f"  {conv.title}: CHECK FAILED: {e}")
                    res = {"key": conv.key, "title": conv.title, "n": n, "unavailable": f"check failed: {e}"}
                    failed = True
                    for f in glob.glob(conv.p("*")):
                        os.unlink(f)
                results.append(res)
                log(summary_line(res))
            shutil.rmtree(d, ignore_errors=True)
        load1 = os.getloadavg()[0]
        mach = machine()
        write_results(results, mach, started, LOAD0[0], load1, ARGS.command)
        if ARGS.json:
            with open(ARGS.json, "w") as f:
                json.dump({"machine": mach, "results": results}, f, indent=1)
        print(open(ARGS.results).read())
        log(f"wrote {ARGS.results}")
        return 1 if failed else 0
    finally:
        shutil.rmtree(RUN_DIR, ignore_errors=True)
        try:
            os.rmdir(ARGS.work)  # only when nothing else is in it
        except OSError:
            pass


if __name__ == "__main__":
    sys.exit(main())
