#!/usr/bin/env python3
"""Every on-disk state a power cut could leave during a conversion, built and checked.

Each case runs once under strace, which records the file-system calls made in the case's folder
and in the folders inside it a case names as folders of its commit (creating, writing,
truncating, syncing files and folders, linking, renaming, unlinking, changing modes). A case may
have strace make calls fail: every link(2) refused with EPERM (the older files are then moved
aside instead of given a second name), or the third rename failing (the commit is rolled back:
exit 1), or every rename from the third on (the rollback fails too: exit 3, the record kept). The recording is replayed on a model of the folder: the model must end exactly where the
real run ended, or the recording is not trusted. Then every state a power cut could leave is built
under two models of the disk:

ext4 (data=ordered, delayed allocation, no auto_da_alloc): the journal keeps the changes to names
  and modes in the order they were made, so a cut keeps every such change up to some point and
  none after it. A file's data reaches the disk before the journal commit that follows it, but a
  cut may come before that: each file holds its writes up to its last sync at least, and any
  later prefix of its writes up to the cut.
weak (the least POSIX and the sync calls promise): nothing is durable until it is synced: a
  file's data and size by fdatasync or fsync, its mode by fsync only, a name (link, rename,
  unlink, creation) by fsync of its folder. Each change not yet durable at the cut may be lost or
  kept, independently of the others (a later one kept while an earlier one is lost). Every subset
  is built while there are at most 2^WEAK_FULL of them; beyond that, the none, all, every prefix
  and every single change left out, and a fixed number of random subsets.

Each distinct state is laid out in a scratch folder (and the folders inside it) and checked, by
identity (inode) as well as bytes and mode: every output name holds its older file or its new
one; every other name holds what it held before; no name appears that was not there; an output
name is empty only while a record accounts for its older file moved aside; and every hidden file
is accounted for: an older file, a new file the run made, or the commit's record. Where a state
holds a commit record, `vqconv-cli recover` is run on one folder of the commit (each in turn) and
the outputs must then be all old or all new across every folder (all old where the run failed),
with no hidden file left but in a folder whose record the cut left there, which a recover of that
folder must then clear without changing the outcome; where none is, the outputs must be all old
or all new already and no second name of an older file may be left. On the
first RECOVER_CUT_STATES states of each case and model that hold a record, recover is itself
recorded and cut at every point under the same model, and a second recover must put each of
those states right.

The explorer's own models are checked first on an unsafe writer (a file written, then renamed
over the older one, with no sync): both models must find a state that breaks the promise.

Usage: crash_explorer.py VQCONV_CLI [GDAL_DRIVER_PATH]
"""
import hashlib
import itertools
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bitmaps import bitmap8, bitmap24  # noqa: E402

WEAK_FULL = 10          # every subset of up to this many non-durable changes
WEAK_SAMPLES = 256      # random subsets beyond that, per crash point
EXT4_FULL = 256         # every combination of data prefixes up to this many, sampled beyond
RECOVER_CUT_STATES = 4  # states per case and model on which recover is itself cut at every point
UMASK = 0o022
SAMPLED = {"ext4": 0, "weak": 0}  # crash points whose states were sampled, not all built
HIDDEN_PREFIX = ".vqc"
RECORD_MAGIC = b"vqconv commit record 2\n"

TRACED = ",".join([
    "open", "openat", "creat", "write", "writev", "pwrite64", "pwritev", "pwritev2", "ftruncate", "truncate",
    "fallocate", "fsync", "fdatasync", "sync_file_range", "syncfs", "sync", "link", "linkat", "rename",
    "renameat", "renameat2", "unlink", "unlinkat", "fchmod", "chmod", "fchmodat", "mkdir", "mkdirat",
    "rmdir", "close", "dup", "dup2", "dup3", "fcntl", "copy_file_range", "sendfile", "mmap", "lseek"])


# ---- Recording ----

def unescape(text):
    """A string strace printed with -xx: every byte as \\xHH (some escapes left as they are)."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            simple = {"n": 10, "t": 9, "r": 13, "v": 11, "f": 12, "\\": 92, '"': 34, "0": 0}
            if n in simple:
                out.append(simple[n])
                i += 2
                continue
        out += c.encode("utf-8")
        i += 1
    return bytes(out)


def split_args(text):
    """The top-level arguments of a call, brackets and strings kept whole."""
    args, depth, current, quoted, i = [], 0, "", False, 0
    while i < len(text):
        c = text[i]
        if quoted:
            current += c
            if c == "\\":
                current += text[i + 1]
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
            current += c
        elif c in "[{(<":
            depth += 1
            current += c
        elif c in "]})>":
            depth -= 1
            current += c
        elif c == "," and depth == 0:
            args.append(current.strip())
            current = ""
        else:
            current += c
        i += 1
    if current.strip():
        args.append(current.strip())
    return args


LINE = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+|0x[0-9a-f]+|\?)(?:<(.*?)>)?(.*)$")


def read_trace(path):
    """(call, args, result) per finished call, the pieces of interrupted calls joined."""
    pending = {}
    calls = []
    for raw in open(path, encoding="latin-1"):
        raw = raw.rstrip("\n")
        m = re.match(r"^(\d+)\s+(.*) <unfinished \.\.\.>$", raw)
        if m:
            pending[m.group(1)] = m.group(2)
            continue
        m = re.match(r"^(\d+)\s+<\.\.\. \w+ resumed>(.*)$", raw)
        if m:
            raw = m.group(1) + " " + pending.pop(m.group(1), "") + m.group(2)
        m = LINE.match(raw)
        if not m:
            continue
        pid, call, args, result = m.group(1), m.group(2), m.group(3), m.group(4)
        try:
            value = int(result, 0)
        except ValueError:
            continue
        calls.append((call, split_args(args), value))
    return calls


def fd_of(arg):
    """The number of a descriptor argument, or None for AT_FDCWD."""
    m = re.match(r"^(-?\d+)", arg)
    return int(m.group(1)) if m else None


def string_of(arg):
    m = re.match(r'^"(.*)"(\.\.\.)?$', arg, re.S)
    if not m:
        return None
    return unescape(m.group(1)).decode("utf-8", "surrogateescape")


def flags_of(arg):
    return set(arg.split("|"))


# ---- The model ----

class Op:
    """One change to the disk: a data change of an inode, a mode change, or a change of a name."""
    def __init__(self, kind, inode=None, folder=None, **fields):
        self.kind, self.inode, self.folder = kind, inode, folder
        self.__dict__.update(fields)

    def __repr__(self):
        extra = {k: v for k, v in self.__dict__.items() if k not in ("kind", "data")}
        return f"{self.kind}{extra}"


class Recorder:
    """Turns the calls of a run into changes to the disk, knowing which inode each name and
    descriptor stands for."""

    def __init__(self, folder, initial, subs=()):
        self.folder = os.path.realpath(folder)
        self.subs = set(subs)  # folders of the commit inside the run's folder, by relative name
        self.names = {}      # name in the folder -> inode
        self.inodes = {}     # inode -> (bytes, mode) at the start, for those there
        self.next_inode = 0
        for name, (data, mode, inode_key) in initial.items():
            ino = self._inode_for_key(inode_key, data, mode)
            self.names[name] = ino
        self.fds = {}        # descriptor -> ("file", inode) | ("folder",) | ("other",)
        self.positions = {}  # descriptor -> where its next write goes
        self.appending = set()  # descriptors opened with O_APPEND
        self.sizes = {ino: len(d) for ino, (d, m, k) in self.inodes.items()}
        self.ops = []

    def _inode_for_key(self, key, data, mode):
        for ino, (d, m, k) in self.inodes.items():
            if k == key:
                return ino
        ino = self.next_inode
        self.next_inode += 1
        self.inodes[ino] = (data, mode, key)
        return ino

    def new_inode(self, mode):
        ino = self.next_inode
        self.next_inode += 1
        self.inodes[ino] = (b"", mode, None)
        return ino

    def local(self, dirfd, path):
        """The name a path stands for, relative to the run's folder ("sub/name" in a folder of
        the commit inside it); "." for the folder, "sub" for such a folder; None elsewhere."""
        if path is None:
            return None
        if not path.startswith("/"):
            base = self.folder
            if dirfd is not None and dirfd >= 0:
                kind = self.fds.get(dirfd, ("other",))
                if kind[0] != "folder":
                    return None
                base = os.path.join(self.folder, kind[1])
            path = os.path.join(base, path)
        path = os.path.normpath(path)
        if path == self.folder:
            return "."
        rel = os.path.relpath(path, self.folder)
        if rel in self.subs or os.path.dirname(rel) == "" or os.path.dirname(rel) in self.subs:
            return rel
        return None

    def proc_fd(self, path):
        m = re.match(r"^/proc/(?:self|\d+)/fd/(\d+)$", path or "")
        return int(m.group(1)) if m else None

    def file_fd(self, arg):
        entry = self.fds.get(fd_of(arg))
        return entry[1] if entry and entry[0] == "file" else None

    def add(self, kind, **fields):
        self.ops.append(Op(kind, **fields))

    def open_call(self, dirfd, path, flags, mode, result):
        name = self.local(dirfd, path)
        if result < 0:
            return
        self.positions[result] = 0
        self.appending.discard(result)
        if "O_APPEND" in flags:
            self.appending.add(result)
        reopened = self.proc_fd(path)
        if reopened is not None and reopened in self.fds:
            # A file opened again through the process's descriptor table: the same file.
            self.fds[result] = self.fds[reopened]
            entry = self.fds[result]
            if entry[0] == "file" and "O_TRUNC" in flags and ("O_WRONLY" in flags or "O_RDWR" in flags):
                self.add("truncate", inode=entry[1], size=0)
                self.sizes[entry[1]] = 0
            return
        if name is None:
            self.fds[result] = ("other",)
            return
        if "O_TMPFILE" in flags:
            ino = self.new_inode(mode & ~UMASK)
            self.add("tmpfile", inode=ino, mode=mode & ~UMASK)
            self.fds[result] = ("file", ino)
            return
        if name == "." or name in self.subs or "O_DIRECTORY" in flags:
            self.fds[result] = ("folder", name if name == "." or name in self.subs else ".")
            return
        if name not in self.names:
            if "O_CREAT" not in flags:
                self.fds[result] = ("other",)
                return
            ino = self.new_inode(mode & ~UMASK)
            self.add("create", inode=ino, folder=parent(name), name=name, mode=mode & ~UMASK)
            self.names[name] = ino
        ino = self.names[name]
        if "O_TRUNC" in flags and ("O_WRONLY" in flags or "O_RDWR" in flags):
            self.add("truncate", inode=ino, size=0)
            self.sizes[ino] = 0
        self.fds[result] = ("file", ino)

    def feed(self, call, args, result):
        if call in ("open", "openat", "creat"):
            if call == "openat":
                dirfd, path, flags = fd_of(args[0]), string_of(args[1]), flags_of(args[2])
                mode = int(args[3], 8) if len(args) > 3 else 0
            elif call == "open":
                dirfd, path, flags = None, string_of(args[0]), flags_of(args[1])
                mode = int(args[2], 8) if len(args) > 2 else 0
            else:
                dirfd, path, flags, mode = None, string_of(args[0]), {"O_CREAT", "O_WRONLY", "O_TRUNC"}, int(args[1], 8)
            self.open_call(dirfd, path, flags, mode, result)
        elif call == "close":
            if result == 0 or result == -1:
                self.fds.pop(fd_of(args[0]), None)
        elif call in ("dup", "dup2", "dup3", "fcntl"):
            if call == "fcntl" and not args[1].startswith("F_DUPFD"):
                return
            if result >= 0 and fd_of(args[0]) in self.fds:
                self.fds[result] = self.fds[fd_of(args[0])]
        elif result < 0:
            return
        elif call == "lseek":
            if fd_of(args[0]) in self.positions:
                self.positions[fd_of(args[0])] = result
        elif call in ("write", "pwrite64"):
            ino = self.file_fd(args[0])
            if ino is None:
                return
            data = string_of(args[1]).encode("utf-8", "surrogateescape")[:result]
            if call == "write":
                offset = self.positions.get(fd_of(args[0]))
            else:
                offset = int(args[3])
            self.write(args[0], ino, data, offset, call == "write")
        elif call in ("writev", "pwritev", "pwritev2"):
            ino = self.file_fd(args[0])
            if ino is None:
                return
            data = b"".join(string_of(m.group(1) and '"' + m.group(1) + '"').encode("utf-8", "surrogateescape")
                            for m in re.finditer(r'iov_base="((?:[^"\\]|\\.)*)"', args[1]))[:result]
            offset = None if call == "writev" else int(args[3])
            self.write(args[0], ino, data, offset, call == "writev")
        elif call == "ftruncate":
            ino = self.file_fd(args[0])
            if ino is not None:
                self.add("truncate", inode=ino, size=int(args[1]))
                self.sizes[ino] = int(args[1])
        elif call == "fallocate":
            ino = self.file_fd(args[0])
            if ino is not None and args[1] in ("0", "FALLOC_FL_KEEP_SIZE"):
                if args[1] == "0":
                    self.add("extend", inode=ino, size=int(args[2]) + int(args[3]))
        elif call in ("fsync", "fdatasync"):
            entry = self.fds.get(fd_of(args[0]))
            if entry and entry[0] == "file":
                self.add(call, inode=entry[1])
            elif entry and entry[0] == "folder":
                self.add("dirsync", folder=entry[1])
        elif call in ("sync", "syncfs"):
            self.add("syncall")
        elif call in ("fchmod", "chmod", "fchmodat"):
            if call == "fchmod":
                ino, mode = self.file_fd(args[0]), int(args[1], 8)
            else:
                dirfd, path = (None, string_of(args[0])) if call == "chmod" else (fd_of(args[0]), string_of(args[1]))
                name = self.local(dirfd, path)
                ino, mode = self.names.get(name), int(args[-1] if call == "chmod" else args[2], 8)
            if ino is not None:
                self.add("chmod", inode=ino, mode=mode)
        elif call in ("link", "linkat"):
            if call == "link":
                src, dst = (None, string_of(args[0])), (None, string_of(args[1]))
                flags = set()
            else:
                src, dst = (fd_of(args[0]), string_of(args[1])), (fd_of(args[2]), string_of(args[3]))
                flags = flags_of(args[4])
            if "AT_EMPTY_PATH" in flags and src[1] == "":
                ino = self.file_fd(args[0])
            elif self.proc_fd(src[1]) is not None:
                entry = self.fds.get(self.proc_fd(src[1]))
                ino = entry[1] if entry and entry[0] == "file" else None
            else:
                ino = self.names.get(self.local(*src))
            name = self.local(*dst)
            if ino is not None and name not in (None, ".") and name not in self.subs:
                self.add("link", inode=ino, folder=parent(name), name=name)
                self.names[name] = ino
        elif call in ("rename", "renameat", "renameat2"):
            if call == "rename":
                src, dst, flags = (None, string_of(args[0])), (None, string_of(args[1])), set()
            else:
                src, dst = (fd_of(args[0]), string_of(args[1])), (fd_of(args[2]), string_of(args[3]))
                flags = flags_of(args[4]) if call == "renameat2" else set()
            a, b = self.local(*src), self.local(*dst)
            if a is None or b is None:
                return
            ino_a, ino_b = self.names.get(a), self.names.get(b)
            if "RENAME_EXCHANGE" in flags:
                self.add("exchange", folder=parent(a), src_folder=parent(b), a=a, b=b, ino_a=ino_a, ino_b=ino_b)
                self.names[a], self.names[b] = ino_b, ino_a
            else:
                self.add("rename", inode=ino_a, folder=parent(b), src_folder=parent(a), src=a, dst=b)
                if ino_a is not None and a != b:
                    self.names[b] = ino_a
                    del self.names[a]
        elif call in ("unlink", "unlinkat"):
            dirfd, path = (None, string_of(args[0])) if call == "unlink" else (fd_of(args[0]), string_of(args[1]))
            name = self.local(dirfd, path)
            if name in self.names:
                self.add("unlink", inode=self.names[name], folder=parent(name), name=name)
                del self.names[name]
        elif call in ("mkdir", "mkdirat", "rmdir", "copy_file_range", "sendfile"):
            dirfd, path = (None, string_of(args[0])) if call in ("mkdir", "rmdir") else (fd_of(args[0]), string_of(args[1]))
            if call in ("mkdir", "mkdirat", "rmdir") and self.local(dirfd, path) is None:
                return
            raise RuntimeError(f"{call} in the folder is not modelled")
        elif call == "mmap":
            fd = fd_of(args[4]) if len(args) > 4 else None
            if fd is not None and self.fds.get(fd, ("other",))[0] == "file" and "PROT_WRITE" in args[2] and "MAP_SHARED" in args[3]:
                raise RuntimeError("a shared writable mapping of an output is not modelled")

    def write(self, fdarg, ino, data, offset, advances):
        fd = fd_of(fdarg)
        if fd in self.appending:
            offset = self.sizes.get(ino, 0)
        elif offset is None:
            offset = self.positions.get(fd, 0)
        self.add("write", inode=ino, offset=offset, data=data)
        self.sizes[ino] = max(self.sizes.get(ino, 0), offset + len(data))
        if advances:
            self.positions[fd] = offset + len(data)


def parent(name):
    """The folder of a name, relative to the run's folder."""
    return os.path.dirname(name) or "."


def record(command, folder, env=None, subs=(), inject=(), status=0):
    """Runs the command in folder under strace; the changes it made there and in its folders
    subs. inject: strace's fault injections (a call failing as a file system or the kernel would
    make it fail), the run then ending with status."""
    initial = scan(folder)
    trace = os.path.join(os.path.dirname(folder), "trace")
    injected = [a for fault in inject for a in ("-e", "inject=" + fault)]
    full = ["strace", "-f", "-qq", "-xx", "-s", "1048576", "-e", "trace=" + TRACED] + injected + ["-o", trace] + command
    proc = subprocess.run(full, cwd=folder, capture_output=True, env=env, timeout=120,
                          preexec_fn=lambda: os.umask(UMASK))
    if proc.returncode != status:
        raise RuntimeError(f"{' '.join(command)} failed ({proc.returncode}): {proc.stderr.decode(errors='replace')}")
    rec = Recorder(folder, initial, subs)
    rec.initial_names = dict(rec.names)
    rec.folder_keys = {}
    for sub in (".",) + tuple(subs):
        st = os.stat(os.path.join(folder, sub))
        rec.folder_keys[(st.st_dev, st.st_ino)] = sub
    # Descriptors a run starts with (0, 1, 2) are never the folder's.
    for call, args, result in read_trace(trace):
        if call in ("write",) and rec.fds.get(fd_of(args[0])) is None:
            continue
        rec.feed(call, args, result)
    os.remove(trace)
    final = scan(folder)
    # Which file of the model each file of the real run was: the ones there at the start by their
    # identity, the ones made by the run by the names they ended under.
    rec.real_to_model = {k: ino for ino, (d, m, k) in rec.inodes.items() if k is not None}
    rec.initial = initial
    modelled = apply_ops(rec, rec.ops)
    for name, (d, m, key) in final.items():
        if name in modelled:
            rec.real_to_model[key] = modelled[name][2]
    rec.final_names = {n: ino for n, (d, m, ino) in modelled.items()}
    learn_new_identities(rec)
    # The new files the run made (not its records): one whose rename failed waits under its hidden
    # name until the commit gives up on it.
    records = {op.inode for op in rec.ops if op.kind == "write" and op.offset == 0 and is_record(op.data)}
    rec.made = {op.inode for op in rec.ops if op.kind in ("tmpfile", "create")} - records
    return initial, rec, final


def learn_new_identities(rec):
    """A new file removed before the run ended (a commit that gave up on it) has no identity the
    end of the run shows: its record gives it, beside the hidden name the model knows it by."""
    linked = {op.name: op.inode for op in rec.ops if op.kind in ("link", "create")}
    rec.new_of = {}  # output name -> the new file the record gives it
    for op in rec.ops:
        if not (op.kind == "write" and op.offset == 0 and is_record(op.data)):
            continue
        here = parent(next((n for n, ino in linked.items() if ino == op.inode), "."))
        folders = []
        for line in op.data.decode("utf-8", "surrogateescape").split("\n"):
            f = line.split("\t")
            if f[0] == "folder" and len(f) == 4:
                folders.append(os.path.normpath(os.path.join(here, f[1])))
            elif f[0] == "output" and len(f) == 9 and int(f[1]) < len(folders):
                ino = linked.get(os.path.normpath(os.path.join(folders[int(f[1])], f[8])))
                if ino is not None:
                    rec.real_to_model.setdefault((int(f[6]), int(f[7])), ino)
                    rec.new_of[os.path.normpath(os.path.join(folders[int(f[1])], f[2]))] = ino


def scan(folder, sub=""):
    """name -> (bytes, mode, inode key) of every entry in folder, and as "sub/name" of every
    entry in a folder inside it (the other folders of a commit)."""
    state = {}
    for name in sorted(os.listdir(os.path.join(folder, sub))):
        rel = os.path.join(sub, name)
        st = os.lstat(os.path.join(folder, rel))
        if os.path.isdir(os.path.join(folder, rel)) and not sub:
            state.update(scan(folder, rel))
            continue
        with open(os.path.join(folder, rel), "rb") as f:
            state[rel] = (f.read(), st.st_mode & 0o7777, (st.st_dev, st.st_ino))
    return state


# ---- States ----

def apply_ops(rec, ops):
    """The folder after these changes, in their order: name -> (bytes, mode, inode)."""
    data = {ino: bytearray(d) for ino, (d, m, k) in rec.inodes.items()}
    modes = {ino: m for ino, (d, m, k) in rec.inodes.items()}
    names = {}
    for name, (d, m, k) in rec.initial.items():
        names[name] = next(ino for ino, (dd, mm, kk) in rec.inodes.items() if kk == k)
    for op in ops:
        k = op.kind
        if k in ("tmpfile", "create"):
            data.setdefault(op.inode, bytearray())
            modes[op.inode] = op.mode
            if k == "create":
                names[op.name] = op.inode
        elif k == "write":
            buf = data.setdefault(op.inode, bytearray())
            end = op.offset + len(op.data)
            if len(buf) < end:
                buf.extend(bytes(end - len(buf)))
            buf[op.offset:end] = op.data
        elif k == "truncate":
            buf = data.setdefault(op.inode, bytearray())
            if len(buf) > op.size:
                del buf[op.size:]
            else:
                buf.extend(bytes(op.size - len(buf)))
        elif k == "extend":
            buf = data.setdefault(op.inode, bytearray())
            if len(buf) < op.size:
                buf.extend(bytes(op.size - len(buf)))
        elif k == "chmod":
            modes[op.inode] = op.mode
        elif k == "link":
            names[op.name] = op.inode
        elif k == "rename":
            if op.inode is None:
                continue
            names[op.dst] = op.inode
            if op.src != op.dst and names.get(op.src) == op.inode:
                del names[op.src]
        elif k == "exchange":
            for name, ino in ((op.a, op.ino_b), (op.b, op.ino_a)):
                if ino is None:
                    names.pop(name, None)
                else:
                    names[name] = ino
        elif k == "unlink":
            if names.get(op.name) == op.inode:
                del names[op.name]
    return {name: (bytes(data.get(ino, b"")), modes.get(ino, 0), ino) for name, ino in names.items()}


DATA_KINDS = ("write", "truncate", "extend")


def durable_flags(ops, k):
    """For each of the first k changes: is it durable at a cut after change k (weak model)?"""
    durable = [False] * k
    synced_data, synced_all, synced_names, everything = set(), set(), set(), False
    for i in range(k - 1, -1, -1):
        op = ops[i]
        if op.kind in ("fsync", "fdatasync", "dirsync", "syncall"):
            if op.kind == "fsync":
                synced_all.add(op.inode)
            elif op.kind == "fdatasync":
                synced_data.add(op.inode)
            elif op.kind == "dirsync":
                synced_names.add(op.folder)
            else:
                everything = True
            durable[i] = True
            continue
        if everything:
            durable[i] = True
        elif op.kind in DATA_KINDS:
            durable[i] = op.inode in synced_all or op.inode in synced_data
        elif op.kind == "chmod":
            durable[i] = op.inode in synced_all
        elif op.kind == "tmpfile":
            durable[i] = True  # a nameless inode is nothing on the disk until a name holds it
        else:  # a change of a name: durable once each folder it touches is synced
            durable[i] = op.folder in synced_names and getattr(op, "src_folder", op.folder) in synced_names
    return durable


def weak_states(rec, rng):
    ops = rec.ops
    for k in range(len(ops) + 1):
        durable = durable_flags(ops, k)
        loose = [i for i in range(k) if not durable[i] and ops[i].kind not in ("fsync", "fdatasync", "dirsync")]
        if len(loose) <= WEAK_FULL:
            choices = itertools.product((False, True), repeat=len(loose))
        else:
            SAMPLED["weak"] += 1
            picks = [tuple([False] * len(loose)), tuple([True] * len(loose))]
            picks += [tuple(j < n for j in range(len(loose))) for n in range(1, len(loose))]
            picks += [tuple(j != n for j in range(len(loose))) for n in range(len(loose))]
            picks += [tuple(rng.random() < 0.5 for _ in loose) for _ in range(WEAK_SAMPLES)]
            choices = picks
        for keep in choices:
            kept = set(i for i, flag in zip(loose, keep) if flag)
            yield k, [ops[i] for i in range(k) if durable[i] or i in kept]


def ext4_states(rec, rng):
    ops = rec.ops
    for k in range(len(ops) + 1):
        # Per inode: its data changes before the cut, and how many of them its syncs hold.
        writes = {}
        floor = {}
        for i in range(k):
            op = ops[i]
            if op.kind in ("write", "extend"):
                writes.setdefault(op.inode, []).append(i)
            elif op.kind in ("fsync", "fdatasync") or op.kind == "syncall":
                targets = [op.inode] if op.kind != "syncall" else list(writes)
                for ino in targets:
                    floor[ino] = len(writes.get(ino, []))
        inodes = sorted(writes)
        ranges = [range(floor.get(ino, 0), len(writes[ino]) + 1) for ino in inodes]
        total = 1
        for r in ranges:
            total *= len(r)
        if total <= EXT4_FULL:
            combos = itertools.product(*ranges)
        else:
            SAMPLED["ext4"] += 1
            combos = [tuple(r[0] for r in ranges), tuple(r[-1] for r in ranges)]
            combos += [tuple(rng.choice(r) for r in ranges) for _ in range(EXT4_FULL)]
        for combo in combos:
            dropped = set()
            for ino, n in zip(inodes, combo):
                dropped.update(writes[ino][n:])
            yield k, [ops[i] for i in range(k) if i not in dropped]


# ---- Checks ----

def lay_out(state, folder, rec, origin=None):
    """Builds the state in folder; which file of the first run each file laid out is (origin:
    the state's files as files of that run, where the state is a later run's). A commit record
    names files by identity: each identity of the run is given as that of the file laid out for
    it (none: of no file)."""
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)
    for sub in sorted(rec.subs):
        os.mkdir(os.path.join(folder, sub))
    first = {}
    for name, (data, mode, ino) in sorted(state.items()):
        path = os.path.join(folder, name)
        if ino in first:
            os.link(first[ino], path)
            continue
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        first[ino] = path
    laid = {ino: os.stat(path) for ino, path in first.items()}

    def identity(vol, index):
        key = (int(vol), int(index))
        if key in rec.folder_keys:
            st = os.stat(os.path.join(folder, rec.folder_keys[key]))
            return f"{st.st_dev}\t{st.st_ino}"
        model = rec.real_to_model.get(key)
        if model in laid:
            return f"{laid[model].st_dev}\t{laid[model].st_ino}"
        return "0\t0"

    for name, (data, mode, ino) in state.items():
        if not is_record(data):
            continue
        lines = data.decode("utf-8", "surrogateescape").split("\n")
        for i, line in enumerate(lines):
            f = line.split("\t")
            if f[0] == "folder" and len(f) == 4:
                f[2:4] = identity(f[2], f[3]).split("\t")
            elif f[0] == "output" and len(f) == 9:
                if f[3]:
                    f[3:5] = identity(f[3], f[4]).split("\t")
                f[6:8] = identity(f[6], f[7]).split("\t")
            lines[i] = "\t".join(f)
        path = os.path.join(folder, name)
        with open(path, "r+b") as out:
            out.write("\n".join(lines).encode("utf-8", "surrogateescape"))
            out.truncate()
    origin = origin or {}
    return {(laid[ino].st_dev, laid[ino].st_ino): origin.get(ino, ino) for ino in laid}


def check(case, folder, before, after, ident):
    """What breaks the promise in the state laid out in folder; [] when nothing does. Files are
    judged by identity: an output's name must hold its older file or its new one, as the same
    file (inode), with that file's bytes and mode."""
    faults = []
    scanned = scan(folder)
    now = {n: (d, m) for n, (d, m, _) in scanned.items()}
    old = {n: (d, m) for n, (d, m, _) in before.items()}
    new = {n: (d, m) for n, (d, m, _) in after.items()}
    olders = {ident["old"][n] for n in old}
    finished = {ident["new"][n] for n in case["outputs"] if n in new} | ident["made"]
    holds_record = False
    hidden_held = set()
    for name, value in now.items():
        which = ident["laid"].get(scanned[name][2])
        base = os.path.basename(name)
        if base.startswith("."):
            hidden_held.add(which)
            if not base.startswith(HIDDEN_PREFIX):
                faults.append(f"hidden {name!r} is nothing of the commit's")
            elif is_record(value[0]):
                holds_record = True
            elif which not in olders and which not in finished:
                faults.append(f"hidden {name!r} holds neither an older file nor a finished output")
            continue
        if name in case["outputs"]:
            kind = judge(name, value, which, old, new, ident)
            if kind == "neither":
                why = ("bytes" if value[0] not in (old.get(name, (None,))[0], new[name][0])
                       else "mode" if value not in (old.get(name), new.get(name)) else "identity")
                faults.append(f"{name!r} holds neither its older file nor the new one ({why})")
        elif value != old.get(name) or which != ident["old"].get(name):
            faults.append(f"{name!r}, not an output, changed")
    for name in case["outputs"]:
        # An older file moved aside (links refused) leaves its name empty until the new file
        # takes it: only while a record accounts for it under its hidden name.
        if name in old and name not in now and not (holds_record and ident["old"][name] in hidden_held):
            faults.append(f"{name!r} is gone")
    for name in old:
        if not os.path.basename(name).startswith(".") and name not in case["outputs"] and name not in now:
            faults.append(f"input {name!r} is gone")
    return faults, holds_record, now


def judge(name, value, which, old, new, ident):
    """"old", "new" or "neither": which file a name holds, by identity, bytes and mode. A name the
    run never gave a new file (its rename failed) ends holding its older file: that is "old"."""
    if name in old and value == old[name] and which == ident["old"].get(name):
        return "old"
    if name in new and value == new[name] and which == ident["new"].get(name):
        return "new"
    return "neither"


def all_old_or_new(case, folder, before, after, ident):
    scanned = scan(folder)
    old = {n: (d, m) for n, (d, m, _) in before.items()}
    new = {n: (d, m) for n, (d, m, _) in after.items()}
    which = set()
    for name in case["outputs"]:
        if name not in scanned:
            which.add("old" if name not in old else "neither")
            continue
        d, m, key = scanned[name]
        which.add(judge(name, (d, m), ident["laid"].get(key), old, new, ident))
    return which


def distinct_states(rec, model, rng, seen):
    """(k, state) for each crash state of the recording under the model, each state once (seen
    collects their keys)."""
    states = ext4_states if model == "ext4" else weak_states
    for k, ops in states(rec, rng):
        state = apply_ops(rec, ops)
        key = hashlib.sha256(repr(sorted((n, d, m, i) for n, (d, m, i) in state.items())).encode()).digest()
        if key not in seen:
            seen.add(key)
            yield k, state


def explore(case, cli, base, rng, models, stats, recover=True):
    """Runs the case, then builds and checks each crash state under each model."""
    folder = os.path.join(base, "run")
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)
    for sub in case.get("folders", ()):
        os.mkdir(os.path.join(folder, sub))
    case["make"](folder)
    # Links refused: every link(2) fails with EPERM, as on a file system without second names or
    # for another user's file; the older files are then moved aside instead.
    inject = (["link:error=EPERM"] if case.get("refuse_links") else []) + case.get("inject", [])
    before, rec, after = record(case["command"], folder, case.get("env"), case.get("folders", ()),
                                inject, case.get("status", 0))
    rec.initial = before
    if case.get("refuse_links"):
        # The fixture shows nothing unless the older files were really moved aside.
        aside = [op for op in rec.ops if op.kind == "rename" and op.src in case["outputs"]
                 and os.path.basename(op.dst).startswith(HIDDEN_PREFIX)]
        if len(aside) != len([n for n in case["outputs"] if n in before]):
            return [f"{case['name']}: the older files were not moved aside ({aside})"]
    modelled = apply_ops(rec, rec.ops)
    real = {n: (d, m) for n, (d, m, _) in after.items()}
    if {n: (d, m) for n, (d, m, _) in modelled.items()} != real and case.get("buffered"):
        # Writes through a C library's buffered stream (GDAL's file layer) seek in ways strace
        # does not always show as they happened: each such file's writes are taken as one write
        # of its final bytes, made where its last write was. Names, modes and syncs stay as
        # recorded.
        for n, (d, m, ino) in modelled.items():
            if n in real and d != real[n][0]:
                writes = [i for i, op in enumerate(rec.ops) if op.kind == "write" and op.inode == ino]
                if writes:
                    whole = Op("write", inode=ino, folder=rec.ops[writes[-1]].folder, offset=0, data=real[n][0])
                    rec.ops = [whole if i == writes[-1] else op for i, op in enumerate(rec.ops) if i == writes[-1] or i not in writes]
        modelled = apply_ops(rec, rec.ops)
        stats.setdefault("coalesced", []).append(case["name"])
    if {n: (d, m) for n, (d, m, _) in modelled.items()} != real:
        diff = sorted(set(modelled) ^ set(real) | {n for n in real if n in modelled and modelled[n][:2] != real[n]})
        return [f"{case['name']}: the recording does not explain the run's end ({diff})"]
    # A run that gave up (rolled back, or exit 3): an output's new file is the one its record
    # names, whatever the output's name ended holding.
    for name, ino in rec.new_of.items():
        if name in case["outputs"] and rec.final_names.get(name) != ino:
            view = apply_ops(rec, rec.ops + [Op("link", inode=ino, folder=parent(name), name="\0" + name)])
            after[name] = view["\0" + name]
            rec.final_names[name] = ino
    # Each state is laid out where the run was: a commit record names its files by full path.
    scratch = folder
    faults = []
    recover_cuts = {}
    for model in models:
        seen = set()
        for k, state in distinct_states(rec, model, rng, seen):
            ident = {"laid": lay_out(state, scratch, rec), "old": rec.initial_names, "new": rec.final_names,
                     "made": rec.made}
            found, holds_record, now = check(case, scratch, before, after, ident)
            if holds_record and recover and not found:
                if recover_cuts.get(model, 0) < RECOVER_CUT_STATES:
                    # A cut during recover itself: each state it could leave, then recover again.
                    recover_cuts[model] = recover_cuts.get(model, 0) + 1
                    found += explore_recover(case, cli, state, rec, scratch, before, after, model, rng, stats)
                    ident["laid"] = lay_out(state, scratch, rec)
                found += put_right(case, cli, scratch, before, after, holds_record, stats, model, ident)
            elif recover and not found:
                found += put_right(case, cli, scratch, before, after, holds_record, stats, model, ident)
            for fault in found:
                faults.append(f"{case['name']} [{model}] cut after change {k} of {len(rec.ops)}: {fault}")
                if len(faults) > 20:
                    return faults
        stats[model] = stats.get(model, 0) + len(seen)
        print(f"{case['name']}: {len(rec.ops)} changes recorded, {len(seen)} distinct {model} states")
    return faults


def put_right(case, cli, folder, before, after, holds_record, stats, model, ident):
    """Runs recover where a record lies (on each folder of the commit in turn); then the outputs
    must be all old or all new across every folder. A hidden file recover leaves must lie in a
    folder that still holds a record (the recovered folder's record gone, another's not: a cut
    between their removals): recover of that folder must then leave nothing hidden anywhere and
    the outputs as they were."""
    found = []
    if holds_record:
        where = recover_folder(case)
        found += recover_in(cli, folder, where)
        stats[model + " put right by recover"] = stats.get(model + " put right by recover", 0) + 1
    which = all_old_or_new(case, folder, before, after, ident)
    if not found and not case.get("separate") and (len(which) > 1 or "neither" in which):
        found.append(f"outputs end {sorted(which)}" + (" after recover" if holds_record else ", with no record"))
    if not found and case.get("ends") and which != {case["ends"]}:
        found.append(f"outputs end {sorted(which)}, where only {case['ends']!r} can be right")
    if not holds_record and not found:
        # With no record, a second name of an older file outlives any recover (a finished output
        # not yet named is the one hidden file a single output's commit may leave).
        olders = set(ident["old"].values())
        left = [n for n, (d, m, key) in scan(folder).items()
                if os.path.basename(n).startswith(".") and ident["laid"].get(key) in olders]
        if left:
            found.append(f"{left}, second names of older files, left with no record to account for them")
    if holds_record and not found:
        scanned = scan(folder)
        left = [n for n in scanned if os.path.basename(n).startswith(".")]
        kept = {parent(n) for n in left if is_record(scanned[n][0])}
        stray = [n for n in left if parent(n) not in kept]
        if stray:
            found.append(f"recover of {where!r} leaves {stray} where no record lies")
        for other in sorted(kept):
            stats[model + " records left to another folder"] = stats.get(model + " records left to another folder", 0) + 1
            found += recover_in(cli, folder, other)
        left = [n for n in scan(folder) if os.path.basename(n).startswith(".")]
        if not found and left:
            found.append(f"recover of {where!r} then of {sorted(kept)} leaves {left}")
        if not found and all_old_or_new(case, folder, before, after, ident) != which:
            found.append(f"recover of {sorted(kept)} turns the outputs from {sorted(which)} to "
                         f"{sorted(all_old_or_new(case, folder, before, after, ident))}")
    return found


def recover_in(cli, folder, where):
    proc = subprocess.run([cli, "recover", "-q", where], cwd=folder, capture_output=True, timeout=60)
    if proc.returncode != 0:
        return [f"recover of {where!r} exits {proc.returncode}: {proc.stderr.decode(errors='replace')}"]
    return []


RECOVER_TURN = [0]


def recover_folder(case):
    """Which folder of the commit recover is run on: each in turn, so a commit over several
    folders is put right from any of them."""
    places = ["."] + list(case.get("folders", ()))
    RECOVER_TURN[0] += 1
    return places[RECOVER_TURN[0] % len(places)]


def explore_recover(case, cli, state, outer, folder, before, after, model, rng, stats):
    """Records recover on a crash state, then checks every state a cut during it could leave."""
    first = lay_out(state, folder, outer)
    start, rec, _ = record([cli, "recover", "-q", recover_folder(case)], folder, subs=sorted(outer.subs))
    # recover's files are those of the crash state laid out: known by their identity there.
    origin = {ino: first.get(key) for ino, (d, m, key) in rec.inodes.items() if key in first}
    found, seen = [], set()
    for k, cut in distinct_states(rec, model, rng, seen):
        ident = {"laid": lay_out(cut, folder, rec, origin), "old": outer.initial_names, "new": outer.final_names,
                 "made": outer.made}
        faults, holds_record, _ = check(case, folder, before, after, ident)
        faults += put_right(case, cli, folder, before, after, holds_record, {}, model, ident) if not faults else []
        found += [f"cut after change {k} of {len(rec.ops)} of recover: {f}" for f in faults]
    stats[model + " cut during recover"] = stats.get(model + " cut during recover", 0) + len(seen)
    return found


def is_record(data):
    return data.startswith(RECORD_MAGIC)


# ---- Cases ----

def put(folder, name, data, mode=0o644):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def raw_inputs(folder, count, data_type=2):
    for k in range(1, count + 1):
        put(folder, f"b{k}", bytes((k * 40 + i) & 0xFF for i in range(data_type * 5 * 3)))
        put(folder, f"b{k}.hd1", f"5 width\r\n3 height\r\n{data_type} data_type\r\n".encode())


def cases(cli, gdal_path):
    def quillon(folder, bits_type, channels, name="in.qln"):
        sub = os.path.join(folder, "..", "make")
        shutil.rmtree(sub, ignore_errors=True)
        os.mkdir(sub)
        if bits_type == 1:
            for k in range(1, channels + 1):
                put(sub, f"c{k}.bmp", bitmap8(5, 3, k))
            subprocess.run([cli, "bmp8", "-q", "-o", "x.qln"] + [f"c{k}.bmp" for k in range(1, channels + 1)],
                           cwd=sub, check=True)
        else:
            raw_inputs(sub, channels, bits_type)
            subprocess.run([cli, "raw", "-q", "-o", "x.qln"] + [f"b{k}" for k in range(1, channels + 1)],
                           cwd=sub, check=True)
        shutil.copy(os.path.join(sub, "x.qln"), os.path.join(folder, name))
        shutil.rmtree(sub)

    def older(folder, names):
        for i, name in enumerate(names):
            put(folder, name, b"older " + name.encode() * (i + 1), 0o600 if i % 2 == 0 else 0o640)

    def bmp8_make(folder, with_older):
        for k in (1, 2):
            put(folder, f"c{k}.bmp", bitmap8(5, 3, k))
        if with_older:
            older(folder, ["out.qln"])

    def export_make(folder, bits, with_older, outputs):
        quillon(folder, bits, 2)
        if with_older:
            older(folder, outputs)

    result = []
    for with_older in (True, False):
        tag = "over older files" if with_older else "new names"
        result.append({"name": f"bmp8 {tag}", "outputs": ["out.qln"],
                       "make": lambda f, w=with_older: bmp8_make(f, w),
                       "command": [cli, "bmp8", "-q", "-o", "out.qln", "c1.bmp", "c2.bmp"]})
        result.append({"name": f"bmp24 {tag}", "outputs": ["out.qln"],
                       "make": lambda f, w=with_older: (put(f, "in.bmp", bitmap24(4, 3)), w and older(f, ["out.qln"])),
                       "command": [cli, "bmp24", "-q", "-o", "out.qln", "in.bmp"]})
        result.append({"name": f"raw {tag}", "outputs": ["out.qln"],
                       "make": lambda f, w=with_older: (raw_inputs(f, 2, 4), w and older(f, ["out.qln"])),
                       "command": [cli, "raw", "-q", "-e", "big", "-o", "out.qln", "b1", "b2"]})
        bitmaps = ["g1.bmp", "g2.bmp"]
        result.append({"name": f"export to bitmaps {tag}", "outputs": bitmaps,
                       "make": lambda f, w=with_older: export_make(f, 1, w, bitmaps),
                       "command": [cli, "export", "-q", "in.qln"] + bitmaps})
        raws = ["r1", "r1.hd1", "r2", "r2.hd1"]
        result.append({"name": f"export to RAW files {tag}", "outputs": raws,
                       "make": lambda f, w=with_older: export_make(f, 2, w, raws),
                       "command": [cli, "export", "-q", "in.qln", "r1", "r2"]})

        def envi_make(f, w=with_older):
            quillon(f, 2, 2, "a.qln")
            raw_inputs(f, 1)
            if w:
                put(f, "a.hdr", b"ENVI\nolder header\n", 0o600)
                put(f, "b1.hdr", b"ENVI\nolder header too\n", 0o640)
        # One header per input, each written on its own: they need not end alike.
        result.append({"name": f"envi {tag}", "outputs": ["a.hdr", "b1.hdr"], "make": envi_make, "separate": True,
                       "command": [cli, "envi", "-q", "a.qln", "b1"]})

    # A re-run: the older files are an earlier export of the same picture, byte for byte the
    # new ones (the header files at least), so only which file a name holds tells old from new.
    def rerun_make(f, outputs, names):
        quillon(f, 2, 2)
        subprocess.run([cli, "export", "-q", "in.qln"] + names, cwd=f, check=True)
    result.append({"name": "export to RAW files over its own earlier export", "outputs": raws,
                   "make": lambda f: rerun_make(f, raws, ["r1", "r2"]),
                   "command": [cli, "export", "-q", "in.qln", "r1", "r2"]})

    # Over two folders (one commit, a record in each), with links refused (each older file moved
    # aside under a hidden name, to come back as itself), and both.
    split = ["r1", "r1.hd1", "two/r1", "two/r1.hd1"]
    for name, outputs, targets, folders, refuse, with_older in (
            ("export to RAW files over older files, links refused", raws, ["r1", "r2"], (), True, True),
            ("export to RAW files over older files, across two folders", split, ["r1", "two/r1"], ("two",), False,
             True),
            ("export to RAW files across two folders, new names", split, ["r1", "two/r1"], ("two",), False, False),
            ("export to RAW files over older files, across two folders, links refused", split, ["r1", "two/r1"],
             ("two",), True, True)):
        result.append({"name": name, "outputs": outputs, "folders": folders, "refuse_links": refuse,
                       "make": lambda f, o=outputs, w=with_older: export_make(f, 2, w, o),
                       "command": [cli, "export", "-q", "in.qln"] + targets})
    # The third rename fails: the rollback gives every older file back (exit 1), or, where every
    # rename of the rollback fails too, exit 3 with the record kept, and recover (from either
    # folder) must give every older file back, as itself.
    for name, outputs, targets, folders, when, status in (
            ("export to RAW files over older files, rolled back", raws, ["r1", "r2"], (), "3", 1),
            ("export to RAW files over older files, exit 3", raws, ["r1", "r2"], (), "3+", 3),
            ("export to RAW files over older files, across two folders, exit 3", split, ["r1", "two/r1"], ("two",),
             "3+", 3)):
        result.append({"name": name, "outputs": outputs, "folders": folders, "status": status, "ends": "old",
                       "inject": [f"rename:error=EIO:when={when}"], "make": lambda f, o=outputs: export_make(f, 2, True, o),
                       "command": [cli, "export", "-q", "in.qln"] + targets})

    if gdal_path:
        env = dict(os.environ, GDAL_DRIVER_PATH=gdal_path, GDAL_PAM_ENABLED="NO", CPL_LOG="/dev/null")
        python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3"
        create = ("from osgeo import gdal\n"
                  "d = gdal.GetDriverByName('Quillon').Create('out.qln', 5, 3, 2, gdal.GDT_UInt16)\n"
                  "for b in (1, 2):\n"
                  "    d.GetRasterBand(b).WriteRaster(0, 0, 5, 3, bytes(range(b, b + 30)))\n"
                  "d = None\n")

        def gdal_make(f, w):
            quillon(f, 2, 2, "in.qln")
            if w:
                older(f, ["out.qln"])
        for with_older in (True, False):
            tag = "over an older file" if with_older else "a new name"
            result.append({"name": f"gdal_translate -of Quillon {tag}", "outputs": ["out.qln"], "env": env,
                           "make": lambda f, w=with_older: gdal_make(f, w),
                           "command": ["gdal_translate", "-q", "-of", "Quillon", "in.qln", "out.qln"]})
            result.append({"name": f"GDAL Create of Quillon {tag}", "outputs": ["out.qln"], "env": env,
                           "make": lambda f, w=with_older: gdal_make(f, w),
                           "command": [python, "-c", create], "buffered": True})
    return result


def unsafe_writer_case():
    """Writes the new file beside the older one and renames it over, with no sync at all."""
    script = ("import os\n"
              "fd = os.open('out.tmp', os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)\n"
              "os.write(fd, b'new bytes, part one; ')\n"
              "os.write(fd, b'new bytes, part two')\n"
              "os.close(fd)\n"
              "os.rename('out.tmp', 'out.dat')\n")
    return {"name": "unsafe writer", "outputs": ["out.dat"],
            "make": lambda f: put(f, "out.dat", b"older bytes"),
            "command": [sys.executable, "-c", script]}


def main():
    cli = os.path.abspath(sys.argv[1])
    gdal_path = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else None
    if shutil.which("strace") is None:
        print("strace is not installed", file=sys.stderr)
        return 1
    rng = random.Random(28)
    base = tempfile.mkdtemp(prefix="crash-")
    failures = []
    try:
        # The models themselves: an unsafe writer must be caught by each.
        for model in ("ext4", "weak"):
            found = explore(unsafe_writer_case(), cli, base, rng, [model], {}, recover=False)
            torn = [f for f in found if "neither its older file nor the new one" in f]
            if not torn:
                failures.append(f"the {model} model misses the unsafe writer's torn file")
            else:
                print(f"unsafe writer: caught under {model} ({torn[0]})")
        stats = {}
        if gdal_path is None:
            print("the GDAL driver was not built: its write paths are not explored")
        for case in cases(cli, gdal_path):
            failures += explore(case, cli, base, rng, ("ext4", "weak"), stats)
        coalesced = stats.pop("coalesced", [])
        print("crash states checked: " + ", ".join(f"{model} {n}" for model, n in sorted(stats.items())))
        if coalesced:
            print("writes through a buffered stream taken as one write of the final bytes: " + "; ".join(coalesced))
        print("crash points sampled rather than enumerated: " + ", ".join(f"{m} {n}" for m, n in SAMPLED.items()))
    finally:
        shutil.rmtree(base, ignore_errors=True)
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
