#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and AddressSanitizer and runs one of them.
#   scripts/fuzz.sh [target] [seconds]     default: fuzz_probe for 60 seconds
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
target=${1:-fuzz_probe}
seconds=${2:-60}
build=${KOR_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOR_FUZZ=ON \
  -DKOR_SANITIZE="address,fuzzer-no-link" >/dev/null
cmake --build "$build" --target "$target"
corpus="$build/corpus-$target"
mkdir -p "$corpus"
"$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus"
