#!/usr/bin/env bash
# Measures TALY against the I/O floor on generated boards and prints, for
# each board directory, a table: per scenario TALY's wall time, the floor's,
# their ratio, the spread over the runs, the processor time of both and
# TALY's peak memory; then the targets. At the end, the Google Benchmark
# figures of the per-line functions.
#
#   bash bench/run.sh [DIR...]
#
# Each DIR holds the generated boards and the copies the runs work on.
# Default: BENCH_DIR if set, else /dev/shm/taly-bench (in memory, tmpfs) and
# /tmp/taly-bench (on disk).
#
# Environment: BENCH_REPS (runs per scenario, the median is shown; default 5
# on tmpfs, 3 elsewhere; the everyday run gets three times as many),
# BENCH_BUILD (build directory, default build-bench), BENCH_LONG=0 to skip
# the scenarios of the list with a 50 MB line, BENCH_ONE_BY_ONE=N to also
# time a scan of N downloads counted one by one (verbose), BENCH_MICRO=0 to
# skip the Google Benchmark programs, BENCH_TALY to measure another taly
# binary (an older build, say) against the same floor.
#
# The floor (bench/io_floor.cc) is what any program doing the same job safely
# must do: read AREA.DAT, the log and each touched list once; write each
# touched list to a new file, flush it and rename it over the list; flush
# each touched directory once; append a marker line to the log and flush it.
# Both are timed the same way, as whole processes (start-up included) by
# bench/timed_run.cc, which also reads the processor time and the peak
# resident memory. Every run, TALY's and the floor's, starts on a fresh copy
# of the board, after `sync` on disk, with the files in the page cache; the
# copies are removed only after the scenario, so that freeing their blocks
# does not slow its runs. The ratio is taken run by run (TALY's run against
# the floor's run just before it); the table shows the median and the
# min-max of those.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BENCH_BUILD:-build-bench}

if [ $# -gt 0 ]; then
  dirs=("$@")
elif [ -n "${BENCH_DIR:-}" ]; then
  dirs=("$BENCH_DIR")
else
  dirs=(/dev/shm/taly-bench /tmp/taly-bench)
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTALY_BENCH=ON \
  -DBUILD_TESTING=OFF >/dev/null
targets=(taly make_board io_floor timed_run)
[ "${BENCH_MICRO:-1}" = 0 ] || targets+=(lines_bench)
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null
taly=${BENCH_TALY:-$root/$build/taly}
tools=$root/$build/bench
long_bytes=50000000

# name, make_board arguments... Generated once; generated again when the
# arguments (or the generator) changed.
board() {
  local name=$1
  shift
  local stamp
  stamp="$* $(cksum <"$tools/make_board" | cut -d' ' -f1)"
  if [ ! -f "$work/$name/.done" ] || [ "$(cat "$work/$name/.done")" != "$stamp" ]; then
    rm -rf "${work:?}/$name"
    "$tools/make_board" --dir "$work/$name" "$@" | sed 's/^/  /'
    # The longest line of the board's lists, in bytes without the line end.
    xargs cat <"$work/$name/lists.txt" |
      awk '{ n = length($0); if (n > m) m = n } END { print m + 0 }' \
        >"$work/$name/longest.txt"
    echo "$stamp" >"$work/$name/.done"
  fi
}

# A fresh copy of board $1 at $work/$2, its paths in touched.txt and
# lists.txt pointing into the copy, flushed to disk. The files in the board's
# top directory and the lists named in the copy's file $3 (the lists the run
# replaces) are copied; when they are few, the other lists are hard links to
# the board's, which saves writing the whole board to disk for a run that
# touches 3 lists. A run that wrote to one of those in place would change
# the board: scenario checks that none did.
fresh_copy() {
  local f path
  if [ "$(wc -l <"$work/$1/$3")" -gt 20 ]; then
    # Most lists are replaced: a plain copy is quicker than one per list.
    cp -a "$work/$1" "$work/$2"
    sed -i "s|$work/$1/|$work/$2/|" "$work/$2/touched.txt" "$work/$2/lists.txt"
    $flush
    return
  fi
  cp -al "$work/$1" "$work/$2"
  sed -i "s|$work/$1/|$work/$2/|" "$work/$2/touched.txt" "$work/$2/lists.txt"
  for f in "$work/$2"/*; do
    if [ -f "$f" ]; then
      cp -p "$f" "$f.copy"
      mv "$f.copy" "$f"
    fi
  done
  while read -r path; do
    cp -p "$path" "$path.copy"
    mv "$path.copy" "$path"
  done <"$work/$2/$3"
  $flush
}

median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
minmax() { sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%s %s", lo, hi}'; }

# The floor of the whole job: the floor's I/O plus what this run must write
# besides. backup: the lists' backups (a maintenance pass without /o);
# outputs: the activity log (flushed) and the console text, as many bytes
# as a run of TALY wrote. Prints the floor's arguments for it.
floor_plus() {
  local kind=$1 board_name=$2 floor_args=$3 replaced=$4
  shift 4
  case $kind in
  backup) echo "$floor_args --backup" ;;
  outputs)
    fresh_copy "$board_name" copy-sizes "$replaced"
    TALY_DRIVE_C="$work/copy-sizes/c" "$tools/timed_run" -C "$work/copy-sizes" \
      -o "$work/console.txt" -- "$taly" "$@" >/dev/null
    local before
    before=$(stat -c %s "$work/$board_name/TALY.LOG" 2>/dev/null || echo 0)
    echo "$floor_args --write-sync TALY.LOG.floor" \
      "$(($(stat -c %s "$work/copy-sizes/TALY.LOG") - before))" \
      "--write console.floor $(stat -c %s "$work/console.txt")"
    rm -rf "${work:?}/copy-sizes"
    ;;
  esac
}

# One run of the floor on a fresh copy: board, copy, replaced lists file,
# floor arguments. Prints its wall clock and processor seconds (nothing when
# the floor failed: the caller ends the benchmark then).
floor_run() {
  local out ft status cpu
  fresh_copy "$1" "$2" "$3"
  # shellcheck disable=SC2086
  out=$("$tools/timed_run" -C "$work/$2" -- "$tools/io_floor" $4)
  read -r ft _ status cpu <<<"$out"
  if [ "$status" != 0 ]; then
    echo "io_floor $4 ended with status $status" >&2
    exit 1
  fi
  echo "$ft $cpu"
}

# name, board, runs, target ratio, floor arguments, what else the run must
# write (backup, outputs or -, see floor_plus), taly arguments...
scenario() {
  local name=$1 board_name=$2 runs=$3 target=$4 floor_args=$5 plus=$6
  shift 6
  local times=() floors=() ratios=() peaks=() cpus=() floor_cpus=()
  local plus_ratios=() plus_args="" order_ratios=()
  local out t peak status cpu ft fpt replaced
  replaced=$(sed -n 's/.*--rewrite \([^ ]*\).*/\1/p' <<<"$floor_args")
  if [ "$plus" != - ]; then
    plus_args=$(floor_plus "$plus" "$board_name" "$floor_args" "$replaced" "$@")
  fi
  for ((r = 0; r < runs; r++)); do
    read -r ft cpu <<<"$(floor_run "$board_name" "copy-floor-$r" "$replaced" \
      "$floor_args")"
    [ -n "$ft" ] || exit 1
    floors+=("$ft")
    floor_cpus+=("$cpu")
    fpt=""
    fot=""
    if [ -n "$plus_args" ]; then
      read -r fpt _ <<<"$(floor_run "$board_name" "copy-plus-$r" "$replaced" \
        "$plus_args")"
      [ -n "$fpt" ] || exit 1
      if [ "$plus" = outputs ]; then
        read -r fot _ <<<"$(floor_run "$board_name" "copy-order-$r" \
          "$replaced" "$plus_args --rename-after-all")"
        [ -n "$fot" ] || exit 1
      fi
    fi
    fresh_copy "$board_name" "copy-taly-$r" "$replaced"
    out=$(TALY_DRIVE_C="$work/copy-taly-$r/c" "$tools/timed_run" \
      -C "$work/copy-taly-$r" -o "$work/console.txt" -- "$taly" "$@")
    read -r t peak status cpu <<<"$out"
    if [ "$status" != 0 ]; then
      echo "taly $* ended with status $status" >&2
      exit 1
    fi
    times+=("$t")
    cpus+=("$cpu")
    peaks+=("$peak")
    ratios+=("$(awk -v t="$t" -v f="$ft" 'BEGIN {print t / f}')")
    [ -z "$fpt" ] || plus_ratios+=("$(awk -v t="$t" -v f="$fpt" 'BEGIN {print t / f}')")
    [ -z "$fot" ] || order_ratios+=("$(awk -v t="$t" -v f="$fot" 'BEGIN {print t / f}')")
  done
  rm -rf "${work:?}"/copy-*
  $flush
  if [ -n "$(find "$work/$board_name" -newer "$work/$board_name/.done" \
    -print -quit)" ]; then
    echo "board $board_name was changed by a run (a file shared with a" \
      "copy was written in place); it is generated again next time" >&2
    rm -f "$work/$board_name/.done"
    exit 1
  fi
  local tm tspread f rmed rr c fc p updated longest rplus=- rorder=-
  tm=$(printf '%s\n' "${times[@]}" | median)
  tspread=$(printf '%s\n' "${times[@]}" | minmax)
  f=$(printf '%s\n' "${floors[@]}" | median)
  rmed=$(printf '%s\n' "${ratios[@]}" | median)
  rr=$(printf '%s\n' "${ratios[@]}" | minmax)
  [ ${#plus_ratios[@]} -eq 0 ] ||
    rplus=$(printf '%s\n' "${plus_ratios[@]}" | median)
  [ ${#order_ratios[@]} -eq 0 ] ||
    rorder=$(printf '%s\n' "${order_ratios[@]}" | median)
  c=$(printf '%s\n' "${cpus[@]}" | median)
  fc=$(printf '%s\n' "${floor_cpus[@]}" | median)
  p=$(printf '%s\n' "${peaks[@]}" | sort -g | tail -1)
  updated=$(grep -c '^ Updating: ' "$work/console.txt" || true)
  longest=$(cat "$work/$board_name/longest.txt")
  awk -v n="$name" -v t="$tm" -v tr="$tspread" -v f="$f" -v r="$rmed" -v rr="$rr" -v rp="$rplus" -v ro="$rorder" \
    -v c="$c" -v fc="$fc" -v p="$p" -v u="$updated" -v target="$target" \
    -v longest="$longest" 'BEGIN {
    split(tr, ts, " "); split(rr, rs, " ")
    peak = p / 1024; line = longest / 1048576
    # Peak memory target: the longest line + 8 MB on a board with a huge
    # line, 16 MB on the others.
    limit = line > 8 ? line + 8 : 16
    verdict = (target == "-" || r <= target) && peak <= limit ? "ok" : "OVER"
    printf "%-36s %6.3f %6.3f-%-6.3f %6.3f %5.2fx %5.2f-%-5.2f %6s %7s %6.3f %6.3f %6.1f %6.1f %6d  %s\n",
      n, t, ts[1], ts[2], f, r, rs[1], rs[2], (rp == "-" ? "-" : sprintf("%5.2fx", rp)),
      (ro == "-" ? "-" : sprintf("%5.2fx", ro)), c, fc, peak, line, u,
      (target == "-" ? "" : "<=" target "x ") sprintf("peak<=%.1f ", limit) verdict
  }'
}

if [ -n "${BENCH_TALY:-}" ]; then
  echo "TALY $BENCH_TALY, $(nproc) cores"
else
  echo "TALY $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- src || echo ' (modified)'), $(nproc) cores"
fi
for work in "${dirs[@]}"; do
  mkdir -p "$work"
  fs=$(stat -f -c %T "$work")
  # On tmpfs nothing goes to disk: no sync (which would wait for other
  # programs' writes).
  if [ "$fs" = tmpfs ]; then
    reps=${BENCH_REPS:-5}
    flush=:
  else
    reps=${BENCH_REPS:-3}
    flush=sync
  fi
  echo
  echo "== $work ($fs): median of $reps runs (everyday: $((reps * 3)))"
  echo "Generating boards (once; delete the directory to renew)"
  board catchup --areas 500 --lines 2000 --downloads 20000 --seed 1
  board everyday --areas 500 --lines 2000 --downloads 3 --history 200 --seed 2
  board catchup100k --areas 500 --lines 2000 --downloads 100000 --seed 4
  if [ "${BENCH_LONG:-1}" != 0 ]; then
    board longline --areas 1 --lines 6 --downloads 1 --long-line "$long_bytes" \
      --seed 5
  fi

  printf "%-36s %6s %-13s %6s %6s %-11s %6s %7s %6s %6s %6s %6s %6s  %s\n" scenario \
    taly "min-max" floor ratio "min-max" ratio+ "ratio/f" cpu "f cpu" "peak" "line" \
    "upd" target
  log_job="--read AREA.DAT --read MAX.LOG --rewrite touched.txt --append MAX.LOG"
  scenario "everyday /u /f: 3 dl, 500x2000" everyday $((reps * 3)) 1.5 \
    "$log_job" outputs /u /f
  scenario "area pass /i /t: 500x2000" catchup "$reps" 2 \
    "--read AREA.DAT --rewrite lists.txt" backup /i /t
  scenario "catch-up /u /f: 20000 dl, 500x2000" catchup "$reps" 2 \
    "$log_job" outputs /u /f
  scenario "catch-up /u /f: 100000 dl, 500x2000" catchup100k "$reps" 2.5 \
    "$log_job" outputs /u /f
  if [ "${BENCH_LONG:-1}" != 0 ]; then
    scenario "long line /i /t: 50 MB line" longline "$reps" - \
      "--read AREA.DAT --rewrite lists.txt" - /i /t
    scenario "long line /u /f: 1 dl, 50 MB line" longline "$reps" - \
      "$log_job" - /u /f
  fi
  if [ -n "${BENCH_ONE_BY_ONE:-}" ]; then
    # verbose makes TALY count one download at a time, as it did before
    # batches.
    board onebyone --areas 500 --lines 2000 --downloads "$BENCH_ONE_BY_ONE" \
      --seed 3
    scenario "one by one (verbose): $BENCH_ONE_BY_ONE dl" onebyone 1 - \
      "$log_job" - /u /f verbose
    scenario "batched /u /f: $BENCH_ONE_BY_ONE dl" onebyone 1 - \
      "$log_job" - /u /f
  fi
done
cat <<'EOF'

taly, floor: wall clock of the whole process in seconds (median), with
TALY's min-max over the runs. ratio: TALY's time over the floor's, run by
run (median, min-max). ratio+: TALY's time over the floor of the whole
job, for comparison: the floor plus what the run must write besides (the
lists' FILES.OLD backups in the area pass; with /f the activity log and
the console text, as many bytes as TALY wrote). ratio/f: the same with /f
in the order the activity log asks (floor --rename-after-all: every new
list written and flushed, then the activity log, then the renames), as a
download's line must be on disk before its list's new count and each list
is read once. cpu, f cpu: user + system
seconds of TALY and of the floor (median). peak: TALY's largest resident
set (MB, the largest of the runs). line: the longest line of the board's
lists (MB). upd: the " Updating: " lines TALY printed. The targets are
those of the ratio.
Targets, in memory (tmpfs): everyday <= 1.5x, area pass <= 2x, catch-up
20000 <= 2x, catch-up 100000 <= 2.5x; peak <= 16 MB on the benchmark boards
and <= the longest line + 8 MB on the board with a 50 MB line. On disk the
same ratios are shown against the same targets for comparison.
EOF

if [ "${BENCH_MICRO:-1}" != 0 ]; then
  echo
  "$tools/lines_bench" --benchmark_min_time=0.05
fi
