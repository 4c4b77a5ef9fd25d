#!/usr/bin/env bash
# vqconv-cli.exe under Wine against Wine's own copy of the same bytes followed by a flush:
# bmp8 of three 6000 x 6000 8-bit bitmaps (36 MB each, 108 MB in, 108 MB out), each run's output
# compared byte for byte with the Linux vqconv-cli's, and its export back to three bitmaps,
# compared with the inputs (written as the export writes grey bitmaps). Inputs stay in the page cache, as they do
# for a user converting files just made; outputs are removed before every run.
#
#   bash bench/wine_bench.sh [RUNS]        default 5; prints the median of each
#
# Needs build-windows/vqconv-cli.exe (scripts/build-windows.sh) and build/vqconv-cli
# (scripts/build.sh). The Wine prefix is build-windows/wineprefix, made as the tests make it.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
exe=${VQCONV_WINE_CLI:-$PWD/build-windows/vqconv-cli.exe}  # another build to compare with
native=$PWD/build/vqconv-cli
[ -x "$native" ] && [ -f "$exe" ] || { echo "wine_bench: build build/ and build-windows/ first" >&2; exit 1; }
export WINEPREFIX=$PWD/build-windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
bash tests/windows/prefix.sh

work=$(mktemp -d /tmp/vqconv-wine-bench.XXXXXX)
# The server stays up between runs, as it does while a user works; it goes at the end.
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
wineserver -p || true  # already up: kept
cd "$work"
python3 - <<'EOF'
import os, struct
w = h = 6000
for k, name in enumerate(["a.bmp", "b.bmp", "c.bmp"]):
    palette = b"".join(bytes([i, i, i, 0]) for i in range(256))
    pixels = os.urandom(w * h)  # stride = width: no fill
    header = b"BM" + struct.pack("<IHHI", 1078 + len(pixels), 0, 0, 1078)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(pixels), 0, 0, 0, 0)
    with open(name, "wb") as f:
        f.write(header + info + palette + pixels)
EOF
"$native" bmp8 -q -o expected.qln a.bmp b.bmp c.bmp

# Wall time of a command in milliseconds.
ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

wine cmd /c ver >/dev/null 2>&1  # the first start of a program loads Wine's own files
: >copy.times; : >cli.times; : >native.times; : >export.times
for ((i = 0; i < runs; i++)); do
  rm -f copy.bin out.qln native.qln
  sync
  # copy /b, then the bytes flushed to the disk, as the converter flushes its output.
  t=$(ms wine cmd /c copy /b a.bmp+b.bmp+c.bmp copy.bin)
  t=$((t + $(ms sync copy.bin)))
  echo "$t" >>copy.times
  sync
  ms wine "$exe" bmp8 -q -o out.qln a.bmp b.bmp c.bmp >>cli.times
  cmp out.qln expected.qln || { echo "wine_bench: vqconv-cli.exe wrote another file" >&2; exit 1; }
  sync
  ms "$native" bmp8 -q -o native.qln a.bmp b.bmp c.bmp >>native.times
  cmp native.qln expected.qln
  rm -f e1.bmp e2.bmp e3.bmp
  sync
  ms wine "$exe" export -q out.qln e1.bmp e2.bmp e3.bmp >>export.times
  for k in 1 2 3; do cmp "e$k.bmp" "$(echo a b c | cut -d' ' -f"$k").bmp"; done
done
copy=$(median <copy.times)
cli=$(median <cli.times)
echo "bmp8, 3 x 36 MB, median of $runs runs:"
echo "  Wine copy /b + flush        ${copy} ms"
echo "  vqconv-cli.exe under Wine   ${cli} ms   ($(awk "BEGIN {printf \"%.2f\", $cli / $copy}") x the copy)"
echo "  vqconv-cli on Linux         $(median <native.times) ms"
exported=$(median <export.times)
echo "  export back, under Wine     ${exported} ms   ($(awk "BEGIN {printf \"%.2f\", $exported / $copy}") x the copy)"
