#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
jobs=$(nproc)
step() { printf '\n==== %s\n' "$*"; }

step "native build (warnings are errors) and tests"
cmake -S . -B build -DKMIND_TESTS=ON -DKMIND_TEST_APP=ON -DKMIND_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j2)

step "native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DKMIND_SANITIZE=ON -DKMIND_DESKTOP=OFF -DKMIND_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure -j2)

step "fuzzing the ZIP entry reader"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DKMIND_FUZZ=ON \
  -DKMIND_DESKTOP=OFF -DKMIND_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target kmind_zip_fuzz
mkdir -p build-fuzz/corpus
build-fuzz/kmind_zip_fuzz -max_total_time="${KMIND_FUZZ_SECONDS:-60}" -rss_limit_mb=2048 \
  build-fuzz/corpus tests/fuzz/corpus 2>&1 | tail -n 3

step "the Windows native half (MinGW-w64, tests under Wine)"
scripts/windows-tests.sh

step "page modules (Node)"
node --test tests/node/

step "page in Chromium"
node --test --test-concurrency=2 tests/web/*.webtest.js

step "the real program (WebKitGTK under Xvfb and openbox)"
node --test --test-concurrency=1 tests/app/*.apptest.js
KMIND_TEST_DISPLAY="${KMIND_TEST_DISPLAY:-:87}" build/kmind_native_tests --gtest_filter='RealApp*'

echo
echo "All tests passed."
