#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a bounded time: fuzz/run.sh [seconds per target] [target ...].
# Any crash, hang, leak or broken invariant fails the run and leaves its input in
# build-fuzz/findings/<target>/ (keep it in tests/bad/<target>/ once fixed).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(quillonHeader bitmapHeader rawHeader importBitmaps8 importBitmap24 importRaw exportQuillon
           quillonDescription sideFile commitRecord)
fi
bash scripts/build.sh fuzz
python3 fuzz/make_corpus.py build-fuzz/seeds
report=build-fuzz/last-run.txt
: > "$report"
status=0
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  findings=build-fuzz/findings/$t
  mkdir -p "$corpus" "$findings"
  # Kept bad inputs are seeds too, so a regression is found at once.
  extra=()
  [ -d "tests/bad/$t" ] && extra+=("tests/bad/$t")
  log=build-fuzz/$t.log
  if ASAN_OPTIONS=detect_leaks=1 ./build-fuzz/fuzz/fuzz_$t "$corpus" "build-fuzz/seeds/$t" "${extra[@]}" \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=65536 \
      -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1; then
    runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
    echo "$t: ${runs:-?} executions in ${seconds}s, clean" | tee -a "$report"
  else
    echo "$t: FAILED, see $log and $findings/" | tee -a "$report"
    tail -40 "$log"
    status=1
  fi
done
exit $status
