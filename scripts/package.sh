#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it the way a sysop would
# use it: installs it, runs `taly --version`, the sample boards with the
# installed taly and the bash completion, then removes it again.
#   bash scripts/package.sh [BUILD_DIR]     (default build-package)
# Installing needs root (or sudo). Leaves the package in BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target taly
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/taly_*.deb)
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Depends\):/  \1:/p'
dpkg-deb --contents "$deb" | awk '{print "  " $6}'

version=$(sed -n 's/^project(taly VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
as_root dpkg -i "$deb" >/dev/null
trap 'as_root dpkg -r taly >/dev/null' EXIT
out=$(/usr/bin/taly --version)
echo "installed: $out"
[ "$out" = "taly Vers. $version" ] || {
  echo "package: --version says '$out', the build files $version" >&2
  exit 1
}
readelf --section-headers /usr/bin/taly | grep -q '\.symtab' && {
  echo "package: /usr/bin/taly is not stripped" >&2
  exit 1
}
man -w taly >/dev/null 2>&1 || [ -e /usr/share/man/man1/taly.1 ]
bash -c 'source /usr/share/bash-completion/completions/taly &&
  COMP_WORDS=(taly /c) COMP_CWORD=1 && _taly &&
  [ "${COMPREPLY[*]}" = "/c1 /c2 /c3 /c4" ]' || {
  echo "package: the bash completion does not complete /c" >&2
  exit 1
}
TALY_BINARY=/usr/bin/taly bash scripts/sample.sh >"$build/sample.out"
grep -q "Updating" "$build/sample.out"
echo "package: installed, ran the sample boards, removed"
