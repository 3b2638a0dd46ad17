#!/usr/bin/env bash
# Line coverage of src/ by every test (unit and end-to-end), with gcc's own
# gcov: a Debug build instrumented with --coverage, all tests, then a summary
# per directory. Needs nothing beyond the test command's packages (gcov comes
# with gcc).
# Usage: bash scripts/coverage.sh [build directory]   (default: build-coverage)
# Leaves in <build>/gcov/: the annotated sources (*.gcov; "#####" marks a line
# never run) and uncovered.txt, every line of src/ no test reached.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-coverage}
case $build in /*) ;; *) build=$root/$build ;; esac
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON \
  -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_EXE_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$build" -j"$jobs"
find "$build" -name '*.gcda' -delete
# The counts files of the library, made writable for every user first: as
# root, the disk fault tests run the binary as "nobody", whose counts would
# otherwise fail to be written (with a message on the standard error that
# the tests compare).
(umask 0 && "$build/taly" --version >/dev/null)
if ! ctest --test-dir "$build" --output-on-failure -j"$jobs"; then
  # A run under a file size limit smaller than a counts file cannot write
  # its counts, and libgcov says so on the standard error that the test
  # compares: such a failure here is the instrumentation's, not the code's.
  echo "coverage: the tests above failed in the instrumented build;" \
    "the summary follows all the same" >&2
fi

out=$build/gcov
rm -rf "$out" && mkdir -p "$out"
objects=$(find "$build/CMakeFiles/taly_core.dir" \
  "$build/CMakeFiles/taly.dir" -name '*.gcno')
(cd "$out" && gcov --preserve-paths --relative-only \
  --source-prefix "$root" $objects >/dev/null 2>&1)

# Each annotated line: "count:line:source"; "-" is no code, "#####" or
# "=====" a line never run. The first entry of a line counts all its
# instances; the blocks after it that give each inline or template instance
# alone are skipped.
awk -F: '
  FNR == 1 {
    file = FILENAME; sub(/.*\//, "", file); sub(/\.gcov$/, "", file)
    gsub(/#/, "/", file)
    dir = file; sub(/\/[^\/]*$/, "", dir)
  }
  file !~ /^src\// || NF < 3 { next }
  {
    count = $1; gsub(/ /, "", count)
    if (count == "-") next
    line = $2; gsub(/ /, "", line)
    if ((file ":" line) in seen) next
    seen[file ":" line] = 1
    total[dir]++; all++
    if (count ~ /^(#####|=====)$/) {
      text = $0; sub(/^[^:]*:[^:]*:/, "", text)
      print file ":" line ":" text > uncovered
    } else {
      hit[dir]++; all_hit++
    }
  }
  END {
    for (d in total) printf "%-14s %5d of %5d lines  %5.1f%%\n", d,
        hit[d], total[d], 100 * hit[d] / total[d] | "sort"
    close("sort")
    printf "%-14s %5d of %5d lines  %5.1f%%\n", "src (all)", all_hit, all,
        100 * all_hit / all
  }' uncovered="$out/uncovered.txt" "$out"/*.gcov
echo "coverage: annotated sources and uncovered.txt in $out"
