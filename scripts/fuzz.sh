#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer) and runs each one for a while, starting from its seed corpus in
# fuzz/corpus/<target>/. Prints per target the executions and whether it
# crashed; exits non-zero when any target crashed, broke an invariant, hit a
# slow input or failed to run.
#
# Usage: bash scripts/fuzz.sh [seconds per target] [build directory]
#   bash scripts/fuzz.sh         60 seconds each (the default)
#   bash scripts/fuzz.sh 600     a longer campaign
#   bash scripts/fuzz.sh 20      the short run of CI
# What a target finds is kept in <build>/fuzz-out/<target>/: the corpus it
# grew (reused by the next run) and a crash-*, timeout-* or oom-* file with
# the input that failed. Reproduce with: <build>/fuzz/<target> <that file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${2:-build-fuzz}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "fuzz: the time per target must be a whole number of seconds" >&2
  exit 2
fi
for tool in clang clang++ cmake; do
  command -v "$tool" >/dev/null || { echo "fuzz: $tool not found" >&2; exit 2; }
done

targets=(line_transforms_fuzzer number_text_fuzzer paths_fuzzer
         area_dat_fuzzer log_lines_fuzzer ng_config_fuzzer)

jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B "$build" -DTALY_FUZZ=ON -DTALY_SANITIZE=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target taly_fuzzers >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

failed=0
printf '%-24s %12s %8s  %s\n' target executions seconds result
for target in "${targets[@]}"; do
  out="$build/fuzz-out/$target"
  mkdir -p "$out/corpus"
  log="$out/last-run.log"
  # Failing inputs of an earlier run go; the grown corpus stays.
  rm -f "$out"/crash-* "$out"/timeout-* "$out"/oom-* "$out"/leak-* \
    "$out"/slow-unit-*
  # New inputs go into the first corpus directory only; the seeds in the
  # repository stay as they are. A unit slower than 10 seconds is a failure.
  start=$(date +%s)
  status=0
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$out/" \
    "$out/corpus" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  elapsed=$(( $(date +%s) - start ))
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ -z "$executions" ]; then
    executions=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#' || true)
  fi
  if [ "$status" -eq 0 ]; then
    result=ok
  else
    result="CRASHED (exit $status)"
    failed=1
  fi
  printf '%-24s %12s %8s  %s\n' "$target" "${executions:-?}" "$elapsed" "$result"
  if [ "$status" -ne 0 ]; then
    # The invariant or sanitizer report, and where the input was saved.
    grep -E 'invariant failed|  on: |ERROR: |SUMMARY: |Test unit written|^    #[0-9]+ .* /' \
      "$log" | grep -v '/usr/lib/llvm' | head -n 20 | sed 's/^/    /'
  fi
done

if [ "$failed" -ne 0 ]; then
  echo "fuzz: a target failed; the inputs are in $build/fuzz-out/" >&2
  exit 1
fi
echo "fuzz: no crash"
