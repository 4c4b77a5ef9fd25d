#!/usr/bin/env python3
"""vqconv.msi under Wine, installed, upgraded and removed as a user does it with msiexec /qn.

For the current user (the default) and for every user (ALLUSERS=1), each a row of KINDS: the
files land in the kind's folder, the Start-menu entry (in the user's own menu, or for every user
in the menu all users see) points at the window and carries the
icon, the installed programs carry their version information, vqconv-cli runs from where it
was installed and by name from the PATH (the folder on it once), and the installed programs
list vqconv with its uninstaller. For the current user the package first goes over an older
one (the same programs packed as version 0.0.1: a major upgrade leaves one product), and the
older one then refuses to go over it. After msiexec /x no file and no registry key of the
package remains, and the user's and the system's Path are exactly as they were before.

Every Wine program start costs time, so the checks of a state run as one batch file.

Usage: installer.py vqconv.msi vqconv.exe vqconv-cli.exe VERSION
       (with WINEPREFIX set: tests/windows/prefix.sh)"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

MSI, WINDOW, CLI = (os.path.abspath(a) for a in sys.argv[1:4])
VERSION = sys.argv[4]
MAKE_MSI = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "windows-msi.sh")
OLDER = "0.0.1"
USER_ENVIRONMENT = r"HKCU\Environment"
SYSTEM_ENVIRONMENT = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
USER_MENU = r"%APPDATA%\Microsoft\Windows\Start Menu\Programs"

ALL_USERS_MENU = r"%ALLUSERSPROFILE%\Microsoft\Windows\Start Menu\Programs"
# name, msiexec properties, install folder, the Start-menu folder the entry must be in (and the
# other, where it must not be), the environment key whose Path gets the folder, whether an older
# version is installed first.
KINDS = [
    ("for the current user", [], r"%LOCALAPPDATA%\Programs\vqconv", [USER_MENU, ALL_USERS_MENU], USER_ENVIRONMENT,
     True),
    ("for every user", ["ALLUSERS=1"], r"%ProgramFiles%\vqconv", [ALL_USERS_MENU, USER_MENU], SYSTEM_ENVIRONMENT,
     False),
]
# The user's own Path before the tests, so that an uninstall is seen to leave it as it was.
USER_PATH = r"C:\users\Public\tools;C:\tools"
# Where the installer keeps what it knows of a product, and where the package writes its own.
REGISTRY = [
    r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall",
    r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall",
    r"HKLM\Software\Microsoft\Windows\CurrentVersion\Installer",
    r"HKCU\Software\Microsoft\Installer",
    r"HKLM\Software\Classes\Installer",
    r"HKCU\Software\vqconv",
    r"HKLM\Software\vqconv",
    USER_ENVIRONMENT,
    SYSTEM_ENVIRONMENT,
]
# Where the installer keeps an installed product's icon, in a folder named by its code.
ICON_FOLDERS = [r"%WINDIR%\Installer", r"%APPDATA%\Microsoft\Installer"]


def run(args, cwd=None):
    return subprocess.run(args, cwd=cwd, capture_output=True, timeout=180)


def msiexec(*args):
    return run(["wine", "msiexec", *args, "/qn"]).returncode


def batch(work, lines):
    """Runs lines as one batch file in Wine's cmd; returns its output (LF line ends)."""
    with open(os.path.join(work, "steps.bat"), "w", newline="\r\n") as f:
        f.write("@echo off\n" + "\n".join(lines) + "\n")
    r = run(["wine", "cmd", "/c", "steps.bat"], cwd=work)
    return r.stdout.decode("utf-8", "replace").replace("\r\n", "\n")


def registry_lines(work):
    return [f'del /q {i}.reg 2>nul & reg export "{key}" {i}.reg /y >nul 2>&1' for i, key in enumerate(REGISTRY)]


def registry_of(work):
    """The REGISTRY keys as they are now."""
    batch(work, registry_lines(work))
    return registry(work)


def registry(work):
    """The REGISTRY keys as the last batch exported them ("" for a key that is not there),
    backslashes unescaped, REG_EXPAND_SZ values as text."""
    texts = {}
    for i, key in enumerate(REGISTRY):
        path = os.path.join(work, f"{i}.reg")
        text = open(path, encoding="utf-16").read() if os.path.exists(path) else ""
        text = re.sub(r"\\\n\s*", "", text)  # values continued on the next line

        def expand(m):
            return '"' + bytes.fromhex(m.group(1).replace(",", "")).decode("utf-16-le").rstrip("\0") + '"'
        texts[key] = re.sub(r"hex\(2\):([0-9a-f,]*)", expand, text).replace("\\\\", "\\")
    return texts


def properties(msi):
    table = run(["msiinfo", "export", msi, "Property"]).stdout.decode()
    return dict(line.split("\t", 1) for line in table.splitlines()[3:] if "\t" in line)


def packed(guid):
    """A GUID as the installer writes it in its registry keys (packing twice unpacks)."""
    g = guid.strip("{}").replace("-", "").upper()
    return g[7::-1] + g[11:7:-1] + g[15:11:-1] + "".join(g[i + 1] + g[i] for i in range(16, 32, 2))


def braced(packed_code):
    u = packed(packed_code)
    return "{%s-%s-%s-%s-%s}" % (u[:8], u[8:12], u[12:16], u[16:20], u[20:])


def linux_path(windows_path):
    """A name on Wine's drive C: as a Linux name."""
    drive, rest = windows_path.split(":", 1)
    assert drive.upper() == "C", windows_path
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", *[p for p in rest.split("\\") if p])


def path_value(texts, key):
    m = re.search(r'^"Path"="(.*)"$', texts[key], re.M | re.I)
    return m.group(1) if m else None


def path_entries(texts, key):
    """The folders of a Path value. Empty entries are left out: a Path the installer made holds
    the folder and a ';'."""
    return [p.rstrip("\\").lower() for p in (path_value(texts, key) or "").split(";") if p]


def products(texts, upgrade_code):
    """The product codes registered under the package's upgrade code."""
    codes = set()
    for section in re.split(r"^\[", "".join(texts.values()), flags=re.M):
        if packed(upgrade_code) in section.split("]")[0].upper():
            codes.update(braced(p) for p in re.findall(r'^"([0-9A-Fa-f]{32})"', section, re.M))
    return codes


def traces(texts, codes, upgrade_code):
    """What of the package the registry holds: product and upgrade codes, our own keys."""
    found = []
    for key, text in texts.items():
        for form in [c for code in codes for c in (code, packed(code))] + [packed(upgrade_code)]:
            if form.lower() in text.lower():
                found.append(f"{key} holds {form}")
        if key.endswith(r"\vqconv") and package_keys(text):
            found.append(f"{key} remains: {package_keys(text)}")
    return found


def package_keys(text):
    """The keys of an exported key that hold anything but the folders the window's dialogs
    remember: those are the user's settings, not the package's, and stay after an uninstall, as
    Windows programs leave theirs. A key kept only as their parent holds nothing."""
    held = []
    for section in re.split(r"^\[", text, flags=re.M)[1:]:
        name, _, body = section.partition("]")
        if "\\Dialogs" in name:
            continue
        if any(line.strip() for line in body.splitlines()) or not re.search(r"\\vqconv$", name, re.I):
            held.append(name)
    return held


def file_version(path):
    """A program's version numbers (VS_FIXEDFILEINFO) and whether it carries its description."""
    data = open(path, "rb").read()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None, False
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}", "Vantor-Quillon file converter".encode("utf-16-le") in data


def check_installed(name, folder, menus, env_key, code, work):
    """The checks of an installed package; returns its failures and the registry."""
    failures = []
    # vqconv-cli from where it is, then by name from the top of drive C:, as a user types it.
    out = batch(work, [f'"{folder}\\vqconv-cli.exe" --version', "echo status %errorlevel%",
                       "cd /d C:\\", "vqconv-cli --version", "echo status %errorlevel%",
                       f"cd /d {work_windows(work)}"] + registry_lines(work))
    runs = re.findall(r"(.*?)status (\d+)\n", out, re.S)
    for how, (text, status) in zip(("from its folder", "by name from the PATH"), runs + [("", "none")] * 2):
        if status != "0" or f" {VERSION}" not in text:
            failures.append(f"{name}: vqconv-cli --version {how}: status {status}, {text!r}")
    texts = registry(work)
    linux_folder = linux_path(folder)
    for f in ("vqconv.exe", "vqconv-cli.exe", "README.txt"):
        if not os.path.isfile(os.path.join(linux_folder, f)):
            failures.append(f"{name}: {f} is not in {folder}")
    for f in ("vqconv.exe", "vqconv-cli.exe"):
        if os.path.isfile(os.path.join(linux_folder, f)) and \
                file_version(os.path.join(linux_folder, f)) != (VERSION, True):
            failures.append(f"{name}: {f}'s version information: {file_version(os.path.join(linux_folder, f))}")
    links = [p for p in (os.path.join(linux_path(m), "vqconv.lnk") for m in menus) if os.path.isfile(p)]
    if links != [os.path.join(linux_path(menus[0]), "vqconv.lnk")]:
        failures.append(f"{name}: the Start-menu entries are {links}, not only the one in {menus[0]}")
    for link in links:
        data = open(link, "rb").read()
        for wanted in ("vqconv.exe", "vqconv.ico"):
            if wanted.encode() not in data and wanted.encode("utf-16-le") not in data:
                failures.append(f"{name}: the Start-menu entry does not name {wanted}")
    if path_entries(texts, env_key).count(folder.rstrip("\\").lower()) != 1:
        failures.append(f"{name}: {env_key} Path is {path_entries(texts, env_key)}, without the folder once")
    entry = texts[REGISTRY[0]].partition(f"\\{code}]")[2].split("\n[")[0] + \
        texts[REGISTRY[1]].partition(f"\\{code}]")[2].split("\n[")[0]
    for wanted in ('"DisplayName"="vqconv"', f'"DisplayVersion"="{VERSION}"', f"MsiExec.exe /X{code}"):
        if wanted not in entry:
            failures.append(f"{name}: the installed programs' entry lacks {wanted}")
    return failures, texts


def work_windows(work):
    return "Z:" + work.replace("/", "\\")


def main():
    if not os.path.isfile(MSI):
        print(f"FAIL: {MSI} is missing (wixl and msibuild: scripts/setup.sh windows)", file=sys.stderr)
        return 1
    failures = []
    work = tempfile.mkdtemp(prefix="vqconv-msi-test-")
    user_path = False  # not changed yet
    try:
        older = os.path.join(work, "older.msi")
        r = run(["bash", MAKE_MSI, OLDER, older, WINDOW, CLI])
        if r.returncode != 0:
            print("FAIL: the older package could not be made\n" + r.stderr.decode(), file=sys.stderr)
            return 1
        props = properties(MSI)
        code, upgrade_code = props["ProductCode"], props["UpgradeCode"]
        older_code = properties(older)["ProductCode"]
        if props.get("ProductVersion") != VERSION:
            failures.append(f"the package's version is {props.get('ProductVersion')}, not {VERSION}")

        # A Path of the user's own, put back as it was at the end.
        user_path = path_value(registry_of(work), USER_ENVIRONMENT)
        run(["wine", "reg", "add", USER_ENVIRONMENT, "/v", "Path", "/t", "REG_SZ", "/d", USER_PATH, "/f"])
        # The folders by their Windows names, and the registry before any install.
        folders = sorted({k[2] for k in KINDS} | {m for k in KINDS for m in k[3]} | set(ICON_FOLDERS))
        out = batch(work, [f"echo {f}" for f in folders] + registry_lines(work))
        named = dict(zip(folders, out.splitlines()))
        before = registry(work)
        left = products(before, upgrade_code)  # by an earlier, interrupted run: the prefix is kept
        for c in left:
            msiexec("/x", c)
        if left:
            batch(work, registry_lines(work))
            before = registry(work)

        for name, extra, folder, menus, env_key, upgrade in KINDS:
            folder, menus = named[folder], [named[m] for m in menus]
            try:
                if upgrade and msiexec("/i", older, *extra) != 0:
                    failures.append(f"{name}: the older package did not install")
                if (status := msiexec("/i", MSI, *extra)) != 0:
                    failures.append(f"{name}: msiexec /i exits {status}")
                else:
                    found, texts = check_installed(name, folder, menus, env_key, code, work)
                    failures += found
                if upgrade and status == 0:
                    if products(texts, upgrade_code) != {code}:
                        failures.append(f"{name}: after the upgrade the products are {products(texts, upgrade_code)}")
                    if msiexec("/i", older, *extra) == 0:
                        failures.append(f"{name}: the older package installed over the newer one")
                    if not os.path.isfile(os.path.join(linux_path(folder), "vqconv-cli.exe")):
                        failures.append(f"{name}: the refused older package removed the newer one")
            finally:
                if (status := msiexec("/x", MSI)) != 0:
                    failures.append(f"{name}: msiexec /x exits {status}")
                batch(work, registry_lines(work))
                after = registry(work)
                for c in products(after, upgrade_code):  # so that the next kind starts clean
                    msiexec("/x", c)
            failures += [f"{name}: after msiexec /x, {t}" for t in traces(after, [code, older_code], upgrade_code)]
            for key in (USER_ENVIRONMENT, SYSTEM_ENVIRONMENT):
                if path_value(after, key) != path_value(before, key):
                    failures.append(f"{name}: after msiexec /x, {key} Path is {path_value(after, key)!r}, "
                                    f"was {path_value(before, key)!r}")
                    # Put back, so that the kept prefix's next run starts from a PATH as it was.
                    run(["wine", "reg", "add", key, "/v", "Path", "/t", "REG_EXPAND_SZ" if "%" in
                         path_value(before, key) else "REG_SZ", "/d", path_value(before, key), "/f"])
            remains = [folder] + [m + "\\vqconv.lnk" for m in menus] + \
                [named[f] + "\\" + c for f in ICON_FOLDERS for c in (code, older_code)]
            failures += [f"{name}: after msiexec /x, {p} remains" for p in remains if os.path.exists(linux_path(p))]
    finally:
        if user_path is None:
            run(["wine", "reg", "delete", USER_ENVIRONMENT, "/v", "Path", "/f"])
        elif user_path is not False:
            run(["wine", "reg", "add", USER_ENVIRONMENT, "/v", "Path", "/t", "REG_EXPAND_SZ" if "%" in user_path
                 else "REG_SZ", "/d", user_path, "/f"])
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL: " + f, file=sys.stderr)
    if not failures:
        print(f"vqconv.msi {VERSION}: installed, upgraded and removed, {len(KINDS)} kinds of install")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
