#!/usr/bin/env bash
# Configures and builds one of the configurations of CMakePresets.json:
#   scripts/build.sh PRESET [-B DIR] [cmake arguments...] [--target TARGET...]
# PRESET is release (build/), asan (build-asan/), tsan (build-tsan/), fuzz (build-fuzz/),
# mingw (build-windows/) or package (build-package/); the folder's name is taken for its preset
# too (scripts/build.sh build). -B builds the preset into another folder; --target and what
# follows it name the targets to build (all of them when none is named). cmake's configure
# output is shown: it says which optional parts were found.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
shift || true
case $preset in
  release|build) preset=release dir=build ;;
  asan|build-asan) preset=asan dir=build-asan ;;
  tsan|build-tsan) preset=tsan dir=build-tsan ;;
  fuzz|build-fuzz) preset=fuzz dir=build-fuzz ;;
  mingw|build-windows) preset=mingw dir=build-windows ;;
  package|build-package) preset=package dir=build-package ;;
  *) echo "build.sh: unknown configuration $preset (release, asan, tsan, fuzz, mingw, package)" >&2; exit 2 ;;
esac
configure=()
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    -B) configure+=(-B "$2"); dir=$2; shift 2 ;;
    --target) shift; targets=("$@"); break ;;
    *) configure+=("$1"); shift ;;
  esac
done
cmake --preset "$preset" "${configure[@]}"
jobs=$(nproc)
# The MinGW build links big static programs: two at a time keeps it within memory.
[ "$preset" = mingw ] && [ "$jobs" -gt 2 ] && jobs=2
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$dir" -j"$jobs" --target "${targets[@]}"
else
  cmake --build "$dir" -j"$jobs"
fi
