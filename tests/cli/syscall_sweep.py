#!/usr/bin/env python3
"""Fails every occurrence of the file-system calls of a conversion in turn, under strace, and
checks what the files say afterwards.

For each conversion: one clean run under strace counts the calls; then each occurrence of each
call below is failed in a run of its own (EIO, and ENOSPC for writes and syncs). After every run:
- exit 0: every output holds the new bytes, a replaced file keeps its mode, and no hidden
  temporary remains unless stderr names it;
- exit 1: every name holds what it held before (bytes and mode), no name was added, and no
  hidden temporary remains unless stderr names it;
- exit 3 (a rollback that failed): every name that does not hold what it held before, and every
  hidden name, is named on stderr;
- any other status is a failure of the sweep.

With --fuse the sweep runs (the 8-bit import and the export only) in a folder mounted through
FUSE with bindfs, where files cannot be made without a name (no O_TMPFILE), so each output is
written under a hidden name of its own; without bindfs or /dev/fuse, or where the mount
is refused, it says why and exits 77 (skipped).

Usage: syscall_sweep.py VQCONV_CLI [--max-per-call N] [--fuse]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bitmaps import bitmap8  # noqa: E402

CALLS_EIO = ["newfstatat", "statx", "openat", "linkat", "link", "renameat2", "rename", "unlinkat", "unlink",
             "fchmod", "fchown", "flock", "fdatasync", "fsync", "close", "pread64", "preadv", "read", "getrandom"]
CALLS_ENOSPC = ["write", "writev", "pwritev", "fdatasync", "fsync", "close"]


def write(path, data, mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def snapshot(folder):
    state = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        st = os.lstat(path)
        with open(path, "rb") as f:
            state[name] = (f.read(), st.st_mode & 0o7777)
    return state


def case_bmp8(folder):
    for k in (1, 2, 3):
        write(os.path.join(folder, f"c{k}.bmp"), bitmap8(13, 7, k))
    write(os.path.join(folder, "out.qln"), b"older quillon file", 0o640)
    return ["bmp8", "-q", "-o", "out.qln", "c1.bmp", "c2.bmp", "c3.bmp"]


def case_export(folder, cli):
    for k in (1, 2, 3):
        write(os.path.join(folder, f"b{k}"), bytes((k * 40 + i) & 0xFF for i in range(2 * 9 * 5)))
        write(os.path.join(folder, f"b{k}.hd1"), b"9 width\r\n5 height\r\n2 data_type\r\n")
    subprocess.run([cli, "raw", "-q", "-o", "in.qln", "b1", "b2", "b3"], cwd=folder, check=True)
    for k in (1, 2, 3):
        os.remove(os.path.join(folder, f"b{k}"))
        os.remove(os.path.join(folder, f"b{k}.hd1"))
    write(os.path.join(folder, "r1"), b"older r1", 0o600)
    write(os.path.join(folder, "r2.hd1"), b"older header", 0o640)
    return ["export", "-q", "in.qln", "r1", "r2", "r3"]


def case_envi(folder, cli):
    write(os.path.join(folder, "b1"), bytes(range(2 * 9 * 5)))
    write(os.path.join(folder, "b1.hd1"), b"9 width\r\n5 height\r\n2 data_type\r\n")
    subprocess.run([cli, "raw", "-q", "-o", "in.qln", "b1"], cwd=folder, check=True)
    os.remove(os.path.join(folder, "b1"))
    os.remove(os.path.join(folder, "b1.hd1"))
    write(os.path.join(folder, "in.hdr"), b"ENVI\nan older header\n", 0o640)
    return ["envi", "-q", "in.qln"]


def run(cli, folder, args, inject=None):
    command = ["strace", "-f", "-qq", "-o", "/dev/null"]
    if inject:
        command += ["-e", f"inject={inject}"]
    else:
        command = ["strace", "-f", "-qq", "-c", "-o", os.path.join(folder, "..", "counts")]
    proc = subprocess.run(command + [cli] + args, cwd=folder, capture_output=True, timeout=60)
    return proc.returncode, proc.stderr.decode("utf-8", "replace")


def counts(path):
    """Calls and their numbers from strace -c."""
    result = {}
    for line in open(path, encoding="utf-8"):
        m = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)$", line)
        if m:
            result[m.group(2)] = int(m.group(1))
    return result


def sweep(cli, name, make, max_per_call, root=None):
    failures = []
    base = tempfile.mkdtemp(prefix="sweep-", dir=root)
    try:
        clean = os.path.join(base, "clean")
        os.mkdir(clean)
        args = make(clean)
        before = snapshot(clean)
        status, err = run(cli, clean, args)
        if status != 0:
            return [f"{name}: the clean run failed ({status}): {err}"]
        after = snapshot(clean)
        calls = counts(os.path.join(base, "counts"))
        plan = [(call, "EIO") for call in CALLS_EIO] + [(call, "ENOSPC") for call in CALLS_ENOSPC]
        runs = 0
        for call, error in plan:
            for when in range(1, min(calls.get(call, 0), max_per_call) + 1):
                folder = os.path.join(base, "run")
                shutil.rmtree(folder, ignore_errors=True)
                os.mkdir(folder)
                make(folder)
                status, err = run(cli, folder, args, f"{call}:error={error}:when={when}")
                runs += 1
                if status == 127 and "error while loading shared libraries" in err:
                    continue  # the program never started: not a conversion's fault
                now = snapshot(folder)
                hidden = [n for n in now if n.startswith(".vqc")]
                label = f"{name}: {call} {error} at call {when}: exit {status}"
                if status == 0:
                    unnamed = [n for n in hidden if n not in err]
                    visible = {n: v for n, v in now.items() if not n.startswith(".vqc")}
                    if visible != after:
                        failures.append(f"{label}, but the outputs are not the new ones")
                    if unnamed:
                        failures.append(f"{label}, and {unnamed} left without a word")
                elif status in (1, 3):
                    visible = {n: v for n, v in now.items() if not n.startswith(".vqc")}
                    changed = sorted(set(visible) ^ set(before) | {n for n in visible if n in before and visible[n] != before[n]})
                    unnamed = [n for n in hidden if n not in err]
                    if status == 1 and changed:
                        failures.append(f"{label}, and {changed} changed: {err.strip()}")
                    if status == 3:
                        unnamed += [n for n in changed if n not in err]
                    if unnamed:
                        failures.append(f"{label}, and {unnamed} left without a word: {err.strip()}")
                else:
                    failures.append(f"{label} (neither converted nor refused): {err.strip()}")
        print(f"{name}: {runs} runs with one call failed")
    finally:
        shutil.rmtree(base, ignore_errors=True)
    return failures


SKIPPED = 77


def fuse_sweep(cli, max_per_call):
    """The sweep in a bindfs mount of a scratch folder; None when it cannot run (told why)."""
    why = None
    if shutil.which("bindfs") is None:
        why = "bindfs is not installed"
    elif not os.path.exists("/dev/fuse"):
        why = "there is no /dev/fuse"
    if why:
        print(f"FUSE sweep skipped: {why}")
        return None
    scratch = tempfile.mkdtemp(prefix="sweep-fuse-")
    under, mounted = os.path.join(scratch, "under"), os.path.join(scratch, "mounted")
    os.mkdir(under)
    os.mkdir(mounted)
    try:
        proc = subprocess.run(["bindfs", under, mounted], capture_output=True, timeout=30)
        if proc.returncode != 0:
            print(f"FUSE sweep skipped: bindfs cannot mount: {proc.stderr.decode('utf-8', 'replace').strip()}")
            return None
        try:
            failures = sweep(cli, "bmp8 on FUSE", case_bmp8, max_per_call, mounted)
            failures += sweep(cli, "export on FUSE", lambda folder: case_export(folder, cli), max_per_call, mounted)
            return failures
        finally:
            for unmount in (["fusermount3", "-u"], ["fusermount", "-u"], ["umount"]):
                if shutil.which(unmount[0]) and subprocess.run(unmount + [mounted], capture_output=True).returncode == 0:
                    break
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    cli = os.path.abspath(sys.argv[1])
    max_per_call = 40
    if "--max-per-call" in sys.argv:
        max_per_call = int(sys.argv[sys.argv.index("--max-per-call") + 1])
    if shutil.which("strace") is None:
        print("strace is not installed", file=sys.stderr)
        return 1
    if "--fuse" in sys.argv:
        failures = fuse_sweep(cli, max_per_call)
        if failures is None:
            return SKIPPED
    else:
        failures = sweep(cli, "bmp8", case_bmp8, max_per_call)
        failures += sweep(cli, "export", lambda folder: case_export(folder, cli), max_per_call)
        failures += sweep(cli, "envi", lambda folder: case_envi(folder, cli), max_per_call)
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
