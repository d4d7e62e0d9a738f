#!/usr/bin/env bash
# Installs what is missing, builds the editor and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The native tests are not built here: GoogleTest is a test tool.
cmake -S . -B build -DKMIND_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target kmind
exec build/kmind "$@"
