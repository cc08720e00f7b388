#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and AddressSanitizer and runs one of them (or each
# in turn) from its committed seed corpus fuzz/corpus/<name>/; new inputs go to
# <build>/corpus-<target>/, crashes to <build>/crash-*.
#   scripts/fuzz.sh [target|all] [seconds]     default: fuzz_probe for 60 seconds
# Targets: fuzz_probe fuzz_dib fuzz_vip fuzz_oldvip fuzz_loadaudio fuzz_session fuzz_skin
# fuzz_ini fuzz_mixer fuzz_effectchunks. Extra libFuzzer options may follow the seconds (e.g. -jobs=4).
# Inputs per second, 30 s each from the seed corpus with -jobs=1, three targets at a time on a
# shared 8-core machine at load 3 to 11 (the figures move with it): probe 11-12k, dib 38-55k,
# vip 1.2-2.9k, oldvip 3.7-4.7k, loadaudio 6-9.7k, session 2.6-3.3k, skin 3-6k, ini 5-11k,
# mixer 0.4-3.8k.
# What holds the slow ones back: a few header bytes may ask for a VIP of 999 tracks, each an
# 8.8 KB record zeroed plus its lists (vip, mixer, oldvip's EDL "Track 999"); session looks
# every key up through the whole text again; skin's time is its layout's many small blocks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
target=${1:-fuzz_probe}
seconds=${2:-60}
shift $(( $# > 2 ? 2 : $# ))
build=${KOR_FUZZ_BUILD_DIR:-build-fuzz}
all=(fuzz_probe fuzz_dib fuzz_vip fuzz_oldvip fuzz_loadaudio fuzz_session fuzz_skin fuzz_ini fuzz_mixer fuzz_effectchunks)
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
