#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the suite, the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer, the suite without the window built with
# ThreadSanitizer (the conversions read ahead on a second thread), and a short fuzz pass over
# every reader and conversion; and the Windows programs built with MinGW-w64, their tests run
# under Wine. FUZZ_SECONDS sets the fuzz time per target (default 20; 0 skips it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh window tests windows

echo "== build and test"
bash scripts/build.sh release
(cd build && ctest --output-on-failure -j"$(nproc)")

echo "== the Windows programs, built with MinGW-w64 and tested under Wine"
bash scripts/build-windows.sh -DVQCONV_BUILD_TESTS=ON -DVQCONV_NATIVE_CLI="$PWD/build/vqconv-cli"
(cd build-windows && ctest --output-on-failure -j2)

echo "== the same tests with AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/build.sh asan
(cd build-asan &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/../scripts/lsan.supp \
  ctest --output-on-failure -j"$(nproc)")

echo "== the tests without the window, with ThreadSanitizer"
# clang's runtime (the preset's compiler): gcc 12's fails to start on recent kernels.
bash scripts/build.sh tsan
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j"$(nproc)")

seconds=${FUZZ_SECONDS:-20}
if [ "$seconds" != 0 ]; then
  echo "== fuzzing, ${seconds}s per target"
  bash fuzz/run.sh "$seconds"
fi
