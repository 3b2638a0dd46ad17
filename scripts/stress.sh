#!/usr/bin/env bash
# Runs the reliability tests long and prints their figures: runs started
# together (counts lost or doubled), kills at random moments (lists lost or
# damaged; after kills and stop signals during counting, downloads counted
# twice or lost: the pass condition is zero of each), a board process
# appending to a list while TALY works (appended lines lost), a node logging
# downloads while TALY scans (downloads lost or counted twice: zero), and the
# links at names TALY creates.
#
# Usage: bash scripts/stress.sh [build directory]
# The repeat counts and seeds come from the environment (defaults in
# brackets); small counts make a short run, e.g. for CI:
#   TALY_CONCURRENT_ROUNDS=10 TALY_KILLS=10 TALY_APPEND_ROUNDS=10 \
#     bash scripts/stress.sh build
#   TALY_CONCURRENT_ROUNDS  rounds of 8 node runs + 1 maintenance run  [200]
#   TALY_KILLS              kills per rewrite switch (3 switches) and of
#                           counter updates, so 4x this in all          [125]
#   TALY_APPEND_ROUNDS      rounds of 6 TALY runs beside the appender   [200]
#   TALY_LOGGING_ROUNDS     TALY runs while a node logs downloads        [200]
#   TALY_CONCURRENT_SEED, TALY_KILL_SEED, TALY_APPEND_SEED,
#   TALY_LOGGING_SEED                fixed seeds
#                           (each run prints the seeds it used)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)

export TALY_CONCURRENT_ROUNDS=${TALY_CONCURRENT_ROUNDS:-200}
export TALY_KILLS=${TALY_KILLS:-125}
export TALY_APPEND_ROUNDS=${TALY_APPEND_ROUNDS:-200}
export TALY_LOGGING_ROUNDS=${TALY_LOGGING_ROUNDS:-200}

if [ ! -x "$build/taly_e2e_tests" ] || [ -z "${TALY_STRESS_NO_BUILD:-}" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=ON >/dev/null
  cmake --build "$build" -j"$jobs" --target taly taly_e2e_tests
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
"$build/taly_e2e_tests" \
  --gtest_filter='ConcurrencyE2eTest.*:KillE2eTest.*:BoardAppendE2eTest.*:SymlinkE2eTest.*:CountingE2eTest.DownloadsLoggedWhileTalyScansAreCountedOnce' \
  2>&1 | tee "$out" || status=$?

echo
echo "=== stress figures ==="
grep -E '^(concurrent runs tried|rewrite: kills|counter update: kills|append rounds: [0-9]+, taly|logging rounds)|seed [0-9]+$|a whole run takes' "$out" || true
if [ "$status" -ne 0 ]; then
  echo "stress: FAILED (exit $status)"
else
  echo "stress: passed"
fi
exit "$status"
