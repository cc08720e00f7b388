#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and AddressSanitizer and runs one of them (or each
# in turn) from its committed seed corpus fuzz/corpus/<name>/; new inputs go to
# <build>/corpus-<target>/, crashes to <build>/crash-*.
#   scripts/fuzz.sh [target|all] [seconds]     default: fuzz_probe for 60 seconds
# Targets: every kor_add_fuzzer of fuzz/CMakeLists.txt. Extra libFuzzer options may follow the seconds (e.g. -jobs=4).
# Inputs per second, 30 s each from the seed corpus with -jobs=1, three targets at a time on a
# shared 8-core machine (the figures move with its load). At load 3 to 11: probe 11-12k, dib
# 38-55k. At load 15 to 22, medians of three: vip 2.5k, mixer 0.7k (0.3-1.4k), oldvip 3.0k,
# loadaudio 3.8k, session 2.0k, skin 2.3k, ini 9.8k; probe gives 6.2k at load 9; palette 3.7k
# over 60 s at load 19.
# Inputs per CPU second (-runs, user + system time, load 25 to 30): mp3 7.5k, ogg 3.5k,
# wavecodec 3.4k, vip 2.0k, mixsetup 1.1k; the decoders' own work and, for vip, the project
# records and the tracks' equalizer design are most of what is left.
# The same inputs replayed (a fixed set: seeds and a 15 s run's finds, each run 10-30 times,
# the start-up's CPU taken off; load 28 to 41, so only the ratios carry): mixsetup 472 -> 917,
# mp3table 415 -> 1,671, vxv 216 -> 552 per CPU second; wavecodec 333 -> 317 (its cost is the
# codec layer's set-up, not the file).
# What holds the slow ones back under AddressSanitizer: every allocation is filled, poisoned
# and quarantined, so a load costs its blocks: a VIP (13 KB record, 23 KB mixer records, 9 KB
# a track, up to 999 tracks from an EDL's "Track 999"), the bitmaps of a skin, the lines of a
# session; mixer's seeds are up to 33 KB of chunks, each read in turn.
# Measured again at load 34 to 42 (inputs per CPU second over 25-50 s, start-up included,
# which is 0.6-2.3 s of it): midisummary 43k, aiff 6.5k, fadecurve 4.9k, dib 2.9k, palette
# 3.0k, mpeg 2.8k, vipsources 2.7k, midiin 2.1k; vip 18-33, mixer 40-49, cdt 8.
# A VIP load's cost is its records, not their contents: under the default quarantine (256 MB)
# every new block is memory never touched before, so each costs page faults and a cold clear.
# The same 800 VIP inputs took 9.7 ms each by default and 1.7 ms with
# ASAN_OPTIONS=quarantine_size_mb=0 (use after free is then found only before the block is
# reused); the default is kept here.
# 20 s each from the seed corpus on one pinned core, default quarantine, machine loaded, before ->
# after the one-pass control index, the surround table's reused places, the settings file found
# by path, the dynamics table's levels built once and smf's eight meta types: cps 205 -> 561,
# surpreset aborted at its 2049th input (the render's table full) -> 1352, smf 471 -> 788,
# dy2preset 635 -> 821, mdypreset 718 -> 916, cdt 1571 -> 2054, eqpreset 1250 -> 1570.
# Most of what stays is the settings-file layer per key (a stat, a map look-up and the key's
# lower-case copy) and, for cps, its 1,100 keys an input; sanitizer coverage counts the rest.
# 20 s, -seed=1, before and after side by side on two pinned cores, machine loaded (the same
# target moves 30 % between runs): the settings files without lower-case copies, in-place
# writes and one hold per reader or writer of many keys; the CD map through the file layer;
# transforms planned by estimate; an empty plug-in world: cdcfg 533 -> 19,029, plugins 2,152 ->
# 11,249 (the installed plug-in bundles loaded at its first input), bouncepreset 2,476 -> 4,310;
# the others moved within the noise (cps 344 -> 379, vip 1,053 -> 1,184, ini 5,074 -> 5,728).
# scripts/fuzz-rates.sh prints the table of every target (20 s each from its seed corpus,
# -seed=1, one target per pinned core). A later round, default quarantine, before and after side by
# side on two pinned cores, each twice, machine load 15 to 20: mixer 230 -> 2,660 (crossover
# designs kept: a master multiband's 999-tap equiripple filter was designed on every load),
# link_paths 110 -> 3,550 (tmpfs, the share cleared per input), link_stream 6,000 -> 10,400
# (one copy a read), probe 12,400 -> 14,300, dy2preset 1,050 -> 1,260 (the fit's knee trials
# on one table), skin 3,440 -> 4,240 and skinlayout 1,340 -> 1,540 (first letters before the
# string calls); vip 2,700 -> 2,820 is noise. Of 57 targets 27 stay below 10,000.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
target=${1:-fuzz_probe}
seconds=${2:-60}
shift $(( $# > 2 ? 2 : $# ))
build=${KOR_FUZZ_BUILD_DIR:-build-fuzz}
# Every target fuzz/CMakeLists.txt makes (a list kept here missed three).
mapfile -t all < <(sed -n 's/^kor_add_fuzzer(\([^ ]*\) .*/\1/p' fuzz/CMakeLists.txt)
targets=("$target")
[ "$target" = all ] && targets=("${all[@]}")
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOR_FUZZ=ON \
  -DKOR_SANITIZE="address,fuzzer-no-link" >/dev/null
cmake --build "$build" -j "${KOR_FUZZ_JOBS:-3}" --target "${targets[@]}"
export QT_QPA_PLATFORM=offscreen
# A run's error log and settings stay in the build folder, not the user's.
export KORAVANT_CONFIG_DIR="$PWD/$build/config/"
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
for t in "${targets[@]}"; do
  corpus="$build/corpus-$t"
  mkdir -p "$corpus"
  echo "== $t: $seconds s"
  # The seed folder as fuzz/CMakeLists.txt names it (not always the target's name).
  seeds=$(sed -n "s/^kor_add_fuzzer($t \([^ ]*\) .*/\1/p" fuzz/CMakeLists.txt)
  "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/" "$@" \
    "$corpus" "fuzz/corpus/${seeds:-${t#fuzz_}}"
done
