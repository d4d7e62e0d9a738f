#!/usr/bin/env bash
# Cross-builds the Windows native half with MinGW-w64 and runs its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KMIND_JOBS:-$(nproc)}

cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DKMIND_WERROR=ON >/dev/null
cmake --build build-windows -j"$jobs" --target kmind_windows_tests

export WINEPREFIX="$PWD/build-windows/wineprefix" WINEDEBUG=-all
# The prefix is made once; later runs reuse it.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
fi
# One server for the whole run, so each start of a Windows program is quick.
wineserver -p
trap 'wineserver -k || true' EXIT
wine build-windows/kmind_windows_tests.exe "$@"
