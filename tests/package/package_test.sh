#!/usr/bin/env bash
# The .deb as a user gets it: made with CPack from this build, unpacked into a temporary root,
# and both programs run from there (the command line converts the worked example and back; the
# window opens offscreen and stays up). Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/out/vqconv_*.deb)
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6; do
  [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] || fail "$lib missing from Depends"
done
root=$tmp/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr

for f in bin/vqconv bin/vqconv-cli share/applications/vqconv.desktop \
         share/bash-completion/completions/vqconv-cli \
         share/man/man1/vqconv.1.gz share/man/man1/vqconv-cli.1.gz; do
  [ -f "$usr/$f" ] || fail "$f not in the package"
done
for size in 16 22 24 32 48 64 128 256; do
  icon=$usr/share/icons/hicolor/${size}x${size}/apps/vqconv.png
  [ -f "$icon" ] || fail "no ${size}-pixel icon"
  # A PNG of that size: width and height are the big-endian words at 16 and 20.
  [ "$(od -An -tu4 --endian=big -j16 -N8 "$icon" | tr -s ' ')" = " $size $size" ] || fail "${size}-pixel icon has another size"
done
desktop-file-validate "$usr/share/applications/vqconv.desktop" | grep -v '^.*: hint:' && fail "desktop entry" || true
grep -qx 'Categories=Graphics;Utility;' "$usr/share/applications/vqconv.desktop" || fail "categories"
grep -q '^Name\[ja\]=' "$usr/share/applications/vqconv.desktop" || fail "no Japanese name"
for page in vqconv vqconv-cli; do
  zcat "$usr/share/man/man1/$page.1.gz" | grep -q '^\.TH' || fail "man page of $page"
done
zcat "$usr/share/man/man1/vqconv-cli.1.gz" | grep -q 'vqconv\\-cli envi' || fail "man page lacks envi"

# The command line from the package: the two-channel 16-bit worked example, there and back.
cd "$tmp"
printf '3 width\r\n2 height\r\n2 data_type\r\n' >b1.hd1
printf '3 width\r\n2 height\r\n2 data_type\r\n' >b2.hd1
printf '\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c' >b1
printf '\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c' >b2
[ "$("$usr/bin/vqconv-cli" raw -o out.qln b1 b2)" = "変換終了" ] || fail "raw import"
[ "$(od -An -tx1 -j512 out.qln | tr -d ' \n')" = "02010403060512111413161508070a090c0b18171a191c1b" ] || fail "Quillon body"
"$usr/bin/vqconv-cli" export -q out.qln c1 c2 || fail "export"
cmp b1 c1 && cmp b2 c2 || fail "round trip"
"$usr/bin/vqconv-cli" info -q out.qln c1 || fail "info"
[ "$("$usr/bin/vqconv-cli" --version)" = "$("$build/vqconv-cli" --version)" ] || fail "version"

# The window from the package: still up after a few seconds, offscreen.
"$usr/bin/vqconv" --version | grep -q '^vqconv ' || fail "vqconv --version"
set +e
QT_QPA_PLATFORM=offscreen timeout -s KILL 4 "$usr/bin/vqconv"
status=$?
set -e
[ "$status" = 137 ] || fail "the window ended by itself (status $status)"
echo "package ok: $(basename "$deb")"
