#!/usr/bin/env bash
# Checks that every #include in src/ points to the same layer or a lower one.
# The layers, lowest first:
#   util      plain functions of text and numbers, Status
#   platform  the operating system behind Env, and questions built on it
#   run       the state of one run: options, context, activity log, version
#   filelist  the lines of a list, list replacement, the rewrite, the report
#   areas     AREA.DAT and the area pass
#   counting  the log scans and the counter updates
#   app       main, the run sequence, the command line, the host commands
# Prints each include that points upwards and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(util platform run filelist areas counting app)
rank() {
  local i
  for i in "${!layers[@]}"; do
    if [ "${layers[$i]}" = "$1" ]; then echo "$i"; return; fi
  done
  echo -1
}

bad=0
while IFS= read -r file; do
  from=${file#src/}
  from=${from%%/*}
  from_rank=$(rank "$from")
  if [ "$from_rank" -lt 0 ]; then
    echo "$file: src/$from is not a known layer"
    bad=1
    continue
  fi
  while IFS= read -r line; do
    target=$(sed -n 's/^#include "\([a-z_]*\)\/.*"/\1/p' <<<"$line")
    [ -n "$target" ] || continue
    to_rank=$(rank "$target")
    if [ "$to_rank" -lt 0 ] || [ "$to_rank" -gt "$from_rank" ]; then
      echo "$file: $line (from $from up to $target)"
      bad=1
    fi
  done < <(grep '^#include "' "$file" || true)
done < <(find src -name '*.h' -o -name '*.cc' | sort)

if [ "$bad" -ne 0 ]; then
  echo "check_layers: includes point upwards"
  exit 1
fi
echo "check_layers: every include points to its own layer or a lower one"
