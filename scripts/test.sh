#!/usr/bin/env bash
# Builds TALY and runs every test (unit and end-to-end).
# Usage: bash scripts/test.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)

# What the build and the tests need besides a compiler and CMake: toml++,
# which reads an NG board's configuration, GoogleTest, and libfaketime,
# which fixes the clock of the end-to-end runs.
missing=()
if ! compgen -G "/usr/include/toml++/toml.h" >/dev/null &&
   ! compgen -G "/usr/local/include/toml++/toml.h" >/dev/null; then
  missing+=(libtomlplusplus-dev)
fi
if ! compgen -G "/usr/include/gtest/gtest.h" >/dev/null &&
   ! compgen -G "/usr/local/include/gtest/gtest.h" >/dev/null; then
  missing+=(libgtest-dev)
fi
if [ -z "${TALY_FAKETIME_LIBRARY:-}" ] &&
   ! compgen -G "/usr/lib*/faketime/libfaketime.so.1" >/dev/null &&
   ! compgen -G "/usr/lib/*/faketime/libfaketime.so.1" >/dev/null &&
   ! compgen -G "/usr/local/lib*/faketime/libfaketime.so.1" >/dev/null; then
  missing+=(faketime)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "test.sh: missing ${missing[*]} (Debian packages): apt-get install ${missing[*]}" >&2
  exit 2
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
