#!/usr/bin/env bash
# Counts TALY's system calls per replaced list, with strace.
#
#   bash scripts/syscalls.sh [BUILD_DIR]
#
# Builds taly and the board generator (Release, tests off, in BUILD_DIR,
# default build-syscalls), generates two small boards and counts, with
# `strace -f -c`, the system calls of `taly /u /f` and of `taly /i /t` on
# each:
#   - 20 areas of 200 lines, 200 new downloads touching all 20 lists;
#   - 1 area of 200 lines, 10 new downloads.
# The difference between the two runs, over the 19 more lists replaced, is
# the system calls per replaced list; the start-up and the other fixed work
# cancel out. Prints that figure and the calls that make it up, most frequent
# first.
#
# With SYSCALLS_ENFORCE=1, exits with status 1 when a run needs more than
# SYSCALLS_LIMIT (default 15) calls per list; otherwise it only prints.
# Needs strace (Debian: apt-get install strace).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-syscalls}
limit=${SYSCALLS_LIMIT:-15}

if ! command -v strace >/dev/null; then
  echo "syscalls: strace is missing; install it (Debian: sudo apt-get" \
    "install strace)" >&2
  exit 2
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DTALY_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target taly make_board >/dev/null
taly=$root/$build/taly
make_board=$root/$build/bench/make_board

work=$(mktemp -d "${TMPDIR:-/tmp}/taly-syscalls.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Prints "<syscall> <calls>" lines of an `strace -c` summary, the total as
# "total <calls>".
counts() {
  awk '$1 ~ /^[0-9.]+$/ && NF >= 5 { print $NF, $4 }' "$1"
}

# name, taly arguments, make_board arguments... Generates a fresh board,
# runs TALY on it under strace and leaves the counts in $work/name.counts.
# Prints the number of lists the run should replace.
measure() {
  local name=$1 args=$2
  shift 2
  local dir=$work/$name
  "$make_board" --dir "$dir" "$@" >/dev/null
  # TALY runs with standard input, output and error only: a handle the
  # shell inherited would take a number TALY's own handles get otherwise.
  # shellcheck disable=SC2086
  (
    cd "$dir"
    for fd in /proc/$BASHPID/fd/*; do
      n=${fd##*/}
      if [ "$n" -gt 2 ] 2>/dev/null; then eval "exec $n>&-"; fi
    done
    TALY_DRIVE_C="$dir/c" strace -f -c -o "$work/$name.strace" \
      "$taly" $args >"$work/$name.out"
  )
  counts "$work/$name.strace" >"$work/$name.counts"
  if [ "$args" = "/i /t" ]; then
    wc -l <"$dir/lists.txt"
  else
    wc -l <"$dir/touched.txt"
  fi
}

status=0
# label, taly arguments
report() {
  local label=$1 args=$2 many few
  many=$(measure many "$args" --areas 20 --lines 200 --downloads 200 --seed 7)
  few=$(measure few "$args" --areas 1 --lines 200 --downloads 10 --seed 7)
  awk -v label="$label" -v many="$many" -v few="$few" -v limit="$limit" '
    FNR == NR { a[$1] = $2; next }
    { b[$1] = $2 }
    END {
      lists = many - few
      per = (a["total"] - b["total"]) / lists
      over = (per > limit) ? " OVER" : ""
      printf "%s: %d calls with %d lists, %d with %d; %.1f per list (limit %d)%s\n",
        label, a["total"], many, b["total"], few, per, limit, over
      for (s in a) if (s != "total") d[s] = (a[s] - b[s]) / lists
      n = 0
      for (s in d) order[++n] = s
      # Most calls per list first (insertion sort: a few dozen names).
      for (i = 2; i <= n; i++) {
        s = order[i]
        for (j = i - 1; j >= 1 && d[order[j]] < d[s]; j--) order[j + 1] = order[j]
        order[j + 1] = s
      }
      for (i = 1; i <= n && i <= 10; i++) {
        if (d[order[i]] == 0) break
        printf "  %-20s %6.1f per list\n", order[i], d[order[i]]
      }
      exit (per > limit) ? 1 : 0
    }' "$work/many.counts" "$work/few.counts" || status=1
  rm -rf "${work:?}"/many "${work:?}"/few
}

echo "TALY $(git rev-parse --short HEAD 2>/dev/null || echo '?'): system calls per replaced list (strace -f -c)"
report "taly /u /f" "/u /f"
report "taly /i /t" "/i /t"
if [ "$status" != 0 ]; then
  if [ "${SYSCALLS_ENFORCE:-0}" = 1 ]; then
    echo "syscalls: more than $limit calls per list" >&2
    exit 1
  fi
  echo "syscalls: more than $limit calls per list (not enforced;" \
    "SYSCALLS_ENFORCE=1 makes it fail)"
fi
