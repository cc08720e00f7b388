#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and AddressSanitizer and runs one of them (or each
# in turn) from its committed seed corpus fuzz/corpus/<name>/; new inputs go to
# <build>/corpus-<target>/, crashes to <build>/crash-*.
#   scripts/fuzz.sh [target|all] [seconds]     default: fuzz_probe for 60 seconds
# Targets: fuzz_probe fuzz_dib fuzz_vip fuzz_oldvip fuzz_loadaudio fuzz_session fuzz_skin
# fuzz_ini fuzz_mixer. Extra libFuzzer options may follow the seconds (e.g. -jobs=4).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
target=${1:-fuzz_probe}
seconds=${2:-60}
shift $(( $# > 2 ? 2 : $# ))
build=${KOR_FUZZ_BUILD_DIR:-build-fuzz}
all=(fuzz_probe fuzz_dib fuzz_vip fuzz_oldvip fuzz_loadaudio fuzz_session fuzz_skin fuzz_ini fuzz_mixer)
targets=("$target")
[ "$target" = all ] && targets=("${all[@]}")
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOR_FUZZ=ON \
  -DKOR_SANITIZE="address,fuzzer-no-link" >/dev/null
cmake --build "$build" --target "${targets[@]}"
export QT_QPA_PLATFORM=offscreen
for t in "${targets[@]}"; do
  corpus="$build/corpus-$t"
  mkdir -p "$corpus"
  echo "== $t: $seconds s"
  "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/" "$@" \
    "$corpus" "fuzz/corpus/${t#fuzz_}"
done
