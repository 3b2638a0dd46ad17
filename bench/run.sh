#!/usr/bin/env bash
# Measures TALY against the I/O floor on generated boards and prints, for
# each scenario, TALY's wall time, the floor's, their ratio and TALY's peak
# memory; then the Google Benchmark figures of the per-line functions.
#
#   bash bench/run.sh
#
# Environment: BENCH_DIR (boards and copies, default /tmp/taly-bench),
# BENCH_REPS (runs per scenario, the median is shown; default 3; the
# everyday run gets three times as many), BENCH_BUILD (default build-bench),
# BENCH_ONE_BY_ONE=N to also time a scan of N downloads counted one by one
# (as TALY did before batches), BENCH_MICRO=0 to skip the Google Benchmark
# programs.
#
# The floor is what any program doing the same job must do: read AREA.DAT,
# the log and each touched list once, write each touched list once and flush
# it (bench/io_floor.cc). The safe floor also renames each new list over the
# old one and flushes its directory, which a list replacement that is never
# absent or half written must do (and TALY does). Both are timed the same way, as whole processes by
# bench/timed_run.cc, which also reads TALY's peak resident memory. Every
# run, TALY's and the floor's, starts on a fresh copy of the board after
# `sync`, with the files in the page cache; the copies are removed only
# after the scenario, so that freeing their blocks does not slow its runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BENCH_BUILD:-build-bench}
work=${BENCH_DIR:-/tmp/taly-bench}
reps=${BENCH_REPS:-3}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTALY_BENCH=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j2 --target taly make_board io_floor timed_run \
  lines_bench >/dev/null
taly=$root/$build/taly
tools=$root/$build/bench

mkdir -p "$work"
board() {  # name, make_board arguments...
  local name=$1
  shift
  if [ ! -f "$work/$name/.done" ]; then
    rm -rf "${work:?}/$name"
    "$tools/make_board" --dir "$work/$name" "$@"
    touch "$work/$name/.done"
  fi
}

# A fresh copy of board $1 at $work/$2, its paths in touched.txt and
# lists.txt pointing into the copy, flushed to disk.
fresh_copy() {
  cp -a "$work/$1" "$work/$2"
  sed -i "s|$work/$1/|$work/$2/|" "$work/$2/touched.txt" "$work/$2/lists.txt"
  sync
}

median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# name, board, runs, floor arguments, taly arguments...
scenario() {
  local name=$1 board_name=$2 runs=$3 floor_args=$4
  shift 4
  local times=() floors=() safes=() peaks=() cpus=() floor_cpus=() status=0
  local out t peak cpu
  for ((r = 0; r < runs; r++)); do
    fresh_copy "$board_name" "copy-floor-$r"
    # shellcheck disable=SC2086
    out=$("$tools/timed_run" -C "$work/copy-floor-$r" -- "$tools/io_floor" \
      $floor_args)
    read -r t peak status cpu <<<"$out"
    floors+=("$t")
    floor_cpus+=("$cpu")
    fresh_copy "$board_name" "copy-safe-$r"
    # shellcheck disable=SC2086
    out=$("$tools/timed_run" -C "$work/copy-safe-$r" -- "$tools/io_floor" \
      --safe $floor_args)
    read -r t peak status cpu <<<"$out"
    safes+=("$t")
    fresh_copy "$board_name" "copy-taly-$r"
    out=$(TALY_DRIVE_C="$work/copy-taly-$r/c" "$tools/timed_run" \
      -C "$work/copy-taly-$r" -o "$work/console.txt" -- "$taly" "$@")
    read -r t peak status cpu <<<"$out"
    times+=("$t")
    cpus+=("$cpu")
    peaks+=("$peak")
    if [ "$status" != 0 ]; then
      echo "taly $* ended with status $status" >&2
      exit 1
    fi
  done
  rm -rf "${work:?}"/copy-*
  sync
  local f p c fc sf
  c=$(printf '%s\n' "${cpus[@]}" | median)
  fc=$(printf '%s\n' "${floor_cpus[@]}" | median)
  t=$(printf '%s\n' "${times[@]}" | median)
  f=$(printf '%s\n' "${floors[@]}" | median)
  sf=$(printf '%s\n' "${safes[@]}" | median)
  p=$(printf '%s\n' "${peaks[@]}" | sort -g | tail -1)
  local updated
  updated=$(grep -c '^ Updating: ' "$work/console.txt" || true)
  awk -v n="$name" -v t="$t" -v f="$f" -v sf="$sf" -v p="$p" -v u="$updated" \
    -v c="$c" -v fc="$fc" 'BEGIN {
    printf "%-38s %7.3f s %7.3f s %5.2fx %7.3f s %5.2fx %5.1f MB %6.3f s %6.3f s %6d\n",
      n, t, f, t / f, sf, t / sf, p / 1024, c, fc, u
  }'
}

echo "Generating boards in $work (once; delete the directory to renew)"
board catchup --areas 500 --lines 2000 --downloads 20000 --seed 1
board everyday --areas 500 --lines 2000 --downloads 3 --history 200 --seed 2

echo
echo "$(nproc) cores; TALY $(git -C "$root" rev-parse --short HEAD); median of $reps runs (everyday: $((reps * 3)))"
printf "%-38s %9s %9s %6s %9s %6s %8s %8s %8s %6s\n" scenario taly floor ratio \
  "safe flr" ratio "peak" "cpu" "flr cpu" lines
scenario "catch-up scan /u /f: 20000 dl, 500x2000" catchup "$reps" \
  "--read AREA.DAT --read MAX.LOG --rewrite touched.txt" /u /f
scenario "everyday run /u /f: 3 dl, 500 areas" everyday $((reps * 3)) \
  "--read AREA.DAT --read MAX.LOG --rewrite touched.txt" /u /f
scenario "area pass /i /t: 500x2000" catchup "$reps" \
  "--read AREA.DAT --rewrite lists.txt" /i /t
if [ -n "${BENCH_ONE_BY_ONE:-}" ]; then
  # verbose makes TALY count one download at a time, as it did before.
  board onebyone --areas 500 --lines 2000 --downloads "$BENCH_ONE_BY_ONE" --seed 3
  scenario "one by one (verbose) /u /f: $BENCH_ONE_BY_ONE dl" onebyone 1 \
    "--read AREA.DAT --read MAX.LOG --rewrite touched.txt" /u /f verbose
  scenario "batched /u /f: $BENCH_ONE_BY_ONE dl" onebyone 1 \
    "--read AREA.DAT --read MAX.LOG --rewrite touched.txt" /u /f
fi
echo "Times: wall clock, whole process (median). safe flr: the floor with each"
echo "list renamed over and its directory flushed. peak: TALY's largest resident"
echo "set. cpu: user + system time of TALY and of the floor. lines: the"
echo "\" Updating: \" lines TALY printed."
echo "Targets: catch-up <= 3x, everyday < 0.020 s and <= 3x, area pass <= 2x, peak < 16 MB."

if [ "${BENCH_MICRO:-1}" != 0 ]; then
  echo
  "$tools/lines_bench" --benchmark_min_time=0.05
fi
