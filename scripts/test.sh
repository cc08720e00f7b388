#!/usr/bin/env bash
# Builds everything and runs every test: the command CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
build=${KOR_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
# Memory-safety group: the sample store and file code again under AddressSanitizer.
cmake -S . -B "$build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOR_SANITIZE=address >/dev/null
cmake --build "$build-asan" --target kor_asan_tests
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || status=1
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
  ctest --test-dir "$build-asan" --output-on-failure -j "$(nproc)" -L asan || status=1
exit $status
