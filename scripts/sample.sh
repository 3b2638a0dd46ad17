#!/usr/bin/env bash
# Builds TALY and runs its everyday job on a fresh copy of the sample board
# that ships in sample/board: the downloads in MAX.LOG (/u, with the activity
# log /f), then the files sent by the FD mailer and by Binkley (/m).
# Usage: bash scripts/sample.sh
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${TALY_BUILD:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target taly >/dev/null
taly="$top/$build/taly"

board=$(mktemp -d "${TMPDIR:-/tmp}/taly-sample.XXXXXX")
cp -R sample/board/. "$board"
cp -R sample/board/c "$board/before"
cd "$board"
export TALY_DRIVE_C="$board/c"   # the board's drive C: is this directory

echo "### The sample board is in $board (drive C: = $TALY_DRIVE_C)"
echo
echo "### taly /u /f               (count the downloads in MAX.LOG)"
"$taly" /u /f
echo
echo "### taly /mc:\\fd\\fd.log /bf /f   (count the files the FD mailer sent)"
"$taly" '/mc:\fd\fd.log' /bf /f
echo
echo "### taly /mc:\\bink\\binkley.log /bb /f   (the same for Binkley)"
"$taly" '/mc:\bink\binkley.log' /bb /f
echo
echo "### The counters it raised (old line, then new line):"
for list in files/games/FILES.BBS files/util/FILES.BBS files/text/FILES.BBS \
            lists/ART.LST; do
  diff <(tr -d '\r' < "before/$list") <(tr -d '\r' < "c/$list") \
    | sed -n "s/^< /  old  /p; s/^> /  new  /p" | sed "1i\\  $list" || true
done
echo
echo "### TALY.LOG:"
tr -d '\r' < TALY.LOG
echo
echo "### The marker appended to MAX.LOG:"
tr -d '\r' < MAX.LOG | tail -n 2
