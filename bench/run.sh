#!/usr/bin/env bash
# Benchmarks vqconv-cli (and the window path) against cp and gdal_translate on generated inputs,
# checks every output byte for byte, and writes bench/RESULTS.md. From a clean checkout:
#
#   bash bench/run.sh                         sizes 2000 4000 8000, 5 runs each
#   bash bench/run.sh --sizes 2000 --runs 3   a quick look
#   bash bench/run.sh --only raw32be,export16
#   bash bench/run.sh --scale                 a Quillon file over 4 GiB both ways (~15 GB of disk)
#
# Work files go to /tmp/vqconv-bench (--work DIR or VQCONV_BENCH_DIR) and are removed at the
# end; the Release build goes to build-bench/ (VQCONV_BENCH_BUILD). Further options: --help.
set -euo pipefail
cd "$(dirname "$0")/.."

for arg in "$@"; do
  if [ "$arg" = "--help" ] || [ "$arg" = "-h" ]; then exec python3 bench/bench.py --help; fi
done

build=${VQCONV_BENCH_BUILD:-build-bench}
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# What the project needs to build, then the benchmark's own tools: GDAL for comparison (not a
# project dependency) and GNU time for peak memory.
bash scripts/setup.sh
need=()
command -v gdal_translate >/dev/null || need+=(gdal-bin)
[ -x /usr/bin/time ] || need+=(time)
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  echo "bench: installing ${need[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
[ -f "$build/CMakeCache.txt" ] && generator=()  # keep the generator it was made with
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DVQCONV_BUILD_BENCH=ON -DVQCONV_BUILD_TESTS=OFF >/dev/null
if ! cmake --build "$build" -j"$(nproc)" >"$build/bench-build.log" 2>&1; then
  cat "$build/bench-build.log" >&2
  exit 1
fi

exec python3 bench/bench.py --build "$build" --command "bash bench/run.sh${*:+ $*}" "$@"
