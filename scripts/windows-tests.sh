#!/usr/bin/env bash
# Cross-builds the Windows native half with MinGW-w64 and runs its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KMIND_JOBS:-$(nproc)}

if [ "${1:-}" != "--run" ]; then
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DKMIND_WERROR=ON >/dev/null
  cmake --build build-windows -j"$jobs" --target kmind_windows_tests
  # A display of its own, so the lock test can make and raise a real window.
  if command -v xvfb-run >/dev/null; then
    exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" --run "$@"
  fi
  exec "$0" --run "$@"
fi
shift

export WINEPREFIX="$PWD/build-windows/wineprefix" WINEDEBUG=-all
# The prefix is made once; later runs reuse it.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  # The server the boot started must be gone before ours can stay.
  wineserver -w
fi
# One server for the whole run, so each start of a Windows program is quick; stopping it
# also ends Wine's helper processes, which would otherwise keep our output open.
wineserver -p
trap 'wineserver -k || true' EXIT
wine build-windows/kmind_windows_tests.exe "$@"
