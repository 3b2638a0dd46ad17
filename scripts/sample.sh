#!/usr/bin/env bash
# Builds TALY and runs its everyday job on fresh copies of the sample boards
# that ship in sample/:
#   board/       a DOS board (AREA.DAT, drive C:, CR LF): the downloads in
#                MAX.LOG (/u, with the activity log /f), then the files sent
#                by the FD mailer and by Binkley (/m);
#   max3-board/  a 3.x board in DOSBox or on Windows (FAREA.DAT and FAREA.IDX,
#                drive C:, CR LF): MAX.LOG and a binkd log (/bk);
#   ng-board/    an NG board on Unix (TOML configuration, LF files): its own
#                log named in config/maximus.toml, and a binkd log (/bk).
# Usage: bash scripts/sample.sh
# TALY_BINARY=/usr/bin/taly runs an installed taly instead of building one;
# TALY_BUILD names the build directory (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
if [ -n "${TALY_BINARY:-}" ]; then
  taly=$TALY_BINARY
else
  build=${TALY_BUILD:-build}
  # Only taly itself is built (no test needs to be installed for it); the
  # first build takes a minute or three, and shows how far it is.
  echo "### Building taly in $build"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target taly
  taly="$top/$build/taly"
  echo
fi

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

# Shows what a run changed in each list: the old line, then the new one.
show_changes() {
  local list
  for list in "$@"; do
    diff <(tr -d '\r' < "before/$list") <(tr -d '\r' < "$list") \
      | sed -n "s/^< /  old  /p; s/^> /  new  /p" | sed "1i\\  $list" || true
  done
}

echo
echo "########################################################################"
board3=$(mktemp -d "${TMPDIR:-/tmp}/taly-sample-max3.XXXXXX")
cp -R "$top/sample/max3-board/." "$board3"
mkdir "$board3/before" && cp -R "$board3/c" "$board3/before/c"
cd "$board3"
export TALY_DRIVE_C="$board3/c"
echo "### The 3.x board (FAREA.DAT) is in $board3 (drive C: = $TALY_DRIVE_C)"
echo
echo "### taly --areas"
"$taly" --areas
echo
echo "### taly /u /f               (count the downloads in MAX.LOG)"
"$taly" /u /f
echo
echo "### taly /mbinkd.log /bk /f  (count the files binkd sent on request)"
"$taly" /mbinkd.log /bk /f
echo
echo "### The counters it raised (old line, then new line):"
show_changes c/max/file/util/FILES.BBS c/max/file/c/FILES.BBS \
  c/max/lists/PASCAL.LST
echo
echo "### TALY.LOG:"
tr -d '\r' < TALY.LOG

echo
echo "########################################################################"
board_ng=$(mktemp -d "${TMPDIR:-/tmp}/taly-sample-ng.XXXXXX")
cp -R "$top/sample/ng-board/." "$board_ng"
# The sample stands for a board installed in /var/max: its copy is.
sed -i "s|/var/max|$board_ng|g" "$board_ng/config/maximus.toml" \
  "$board_ng/log/max.log" "$board_ng/binkd.log"
mkdir "$board_ng/before"
cp -R "$board_ng/files" "$board_ng/etc" "$board_ng/before/"
cd "$board_ng"
unset TALY_DRIVE_C
echo "### The NG board (TOML) is in $board_ng"
echo
echo "### taly --areas"
"$taly" --areas
echo
echo "### taly /u /f               (count the downloads in its log/max.log)"
"$taly" /u /f
echo
echo "### taly /mbinkd.log /bk /f  (count the files binkd sent on request)"
"$taly" /mbinkd.log /bk /f
echo
echo "### The counters it raised (old line, then new line):"
show_changes files/util/files.bbs etc/lists/arcade.bbs
echo
echo "### TALY.LOG:"
tr -d '\r' < TALY.LOG
echo
echo "### The marker appended to log/max.log (LF, as the board writes it):"
tail -n 2 log/max.log | od -c | tail -n 3
