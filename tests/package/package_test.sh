#!/usr/bin/env bash
# The .deb as a user gets it: made with CPack from this build, its fields read, unpacked into a
# temporary root, and both programs run from there (the command line converts the worked example
# and back; the window opens offscreen and stays up). Then what `cmake --install --strip` gives,
# and what scripts/package.sh installs to build it. Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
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
# Completion does nothing without bash-completion; GDAL and QGIS open what envi describes.
recommends=$(dpkg-deb --field "$deb" Recommends)
suggests=$(dpkg-deb --field "$deb" Suggests)
echo "Recommends: $recommends"
echo "Suggests: $suggests"
has() { [[ ", $1," == *", $2,"* ]]; }
has "$recommends" bash-completion || fail "bash-completion not recommended"
for p in gdal-bin qgis; do has "$suggests" $p || fail "$p not suggested"; done
root=$tmp/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr

# The copyright file in Debian's machine-readable form: every license named has its text.
copyright=$usr/share/doc/vqconv/copyright
[ -f "$copyright" ] || fail "no copyright file"
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright file not in the machine-readable form"
grep -qx 'Files: \*' "$copyright" || fail "copyright file names no files"
for license in $(grep -o '^License: .*' "$copyright" | sed 's/^License: //; s/ and /\n/g' | sort -u); do
  # A stand-alone paragraph: the name alone, then its text on indented lines.
  grep -A1 -x "License: $license" "$copyright" | grep -q '^ [^ ]' || fail "no text for the $license license"
done
for program in vqconv vqconv-cli; do
  file -L "$usr/bin/$program" | grep -q ', stripped' || fail "$program in the package is not stripped"
done
# lintian finds no error, as in the plugin's package (the changelog among what it wants).
command -v lintian >/dev/null || fail "lintian is not installed (bash scripts/setup.sh tests)"
if ! report=$(lintian --fail-on error "$deb" 2>&1); then echo "$report"; fail "lintian reports errors"; fi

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
zcat "$usr/share/man/man1/vqconv-cli.1.gz" | grep -qx '\.SS envi' || fail "man page lacks envi's section"
# help2man turns the usage into a synopsis of one line per command, reflowing nothing.
synopsis=$(zcat "$usr/share/man/man1/vqconv-cli.1.gz" | sed -n '/^\.SH SYNOPSIS/,/^\.SH/p')
for command in bmp8 bmp24 raw export info envi; do
  grep -A1 -x '\.B vqconv-cli' <<<"$synopsis" | grep -q "^\\\\fI\\\\,$command " || fail "the synopsis lacks $command"
done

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
# cmake --install --strip, as README gives it: the same programs, stripped as in the package.
cmake --install "$build" --prefix "$tmp/installed" --strip >/dev/null || fail "cmake --install"
for program in vqconv vqconv-cli; do
  file -L "$tmp/installed/bin/$program" | grep -q ', stripped' || fail "cmake --install --strip left $program unstripped"
done
[ -f "$tmp/installed/share/doc/vqconv/copyright" ] || fail "cmake --install leaves out the copyright file"

# scripts/package.sh installs what building the package needs, not the tests' tools, Wine or
# MinGW-w64 (over 1 GB); the scripts each ask for their own part.
grep -qx 'bash scripts/setup.sh package' "$source_dir/scripts/package.sh" || fail "package.sh asks for more than its part"
grep -qx 'bash scripts/setup.sh windows' "$source_dir/scripts/build-windows.sh" || fail "build-windows.sh installs nothing"
grep -qx 'bash scripts/setup.sh window' "$source_dir/scripts/run.sh" || fail "run.sh asks for more than the window"
needs=$(bash "$source_dir/scripts/setup.sh" --list package)
for p in wine g++-mingw-w64-x86-64-posix googletest clang libclang-rt-14-dev libgtest-dev xvfb xdotool imagemagick \
         openbox gdal-bin python3-gdal fonts-wine; do
  ! grep -qx "$p" <<<"$needs" || fail "package.sh would install $p"
done
for p in cmake qt6-base-dev help2man dpkg-dev; do
  grep -qx "$p" <<<"$needs" || fail "package.sh would not install $p"
done
# Every part's packages are among those setup.sh installs when no part is named.
all=$(bash "$source_dir/scripts/setup.sh" --list)
for part in window tests windows package; do
  extra=$(comm -23 <(bash "$source_dir/scripts/setup.sh" --list $part) <(echo "$all"))
  [ -z "$extra" ] || fail "setup.sh alone leaves out $extra of $part"
done
echo "package ok: $(basename "$deb")"
