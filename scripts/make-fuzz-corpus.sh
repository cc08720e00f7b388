#!/usr/bin/env bash
# Writes the fuzz targets' seed corpora anew into fuzz/corpus/ (files of the program's own
# writers and their truncations). The corpora are committed; run this after a format change.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KOR_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_make_corpus
"$build/fuzz/fuzz_make_corpus" fuzz/corpus
