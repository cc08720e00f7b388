#!/usr/bin/env bash
# Inputs per second of each libFuzzer target: every target (or those named) runs for
# <seconds> from its seed corpus into a fresh scratch corpus, -seed=1, one target per core of
# KOR_FUZZ_CORES (default "0"), and a table of the final statistics is printed:
#   scripts/fuzz-rates.sh [seconds] [target...]          default: 20 s, every target
# The targets are built as scripts/fuzz.sh builds them (clang, AddressSanitizer, libFuzzer) in
# KOR_FUZZ_BUILD_DIR (build-fuzz). ASAN_OPTIONS passes through, so the same table can be taken
# with the default quarantine and with ASAN_OPTIONS=quarantine_size_mb=0; the conditions are
# printed above the table. KOR_FUZZ_NO_BUILD=1 skips the build.
# KOR_FUZZ_BASE_DIR=<build folder> compares: each target runs from there and from the build at
# the same time, the base on the first core and the build on the second, so both see the same
# load, and the table gives both rates (that folder is not built); KOR_FUZZ_SWAP=1 swaps the
# cores, for a second table that cancels a difference between them. KOR_FUZZ_BASE_CORPUS=<folder>
# gives the base its own seed folders (as fuzz/corpus is laid out), to compare seed corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift $(( $# > 0 ? 1 : 0 ))
build=${KOR_FUZZ_BUILD_DIR:-build-fuzz}
read -r -a cores <<<"${KOR_FUZZ_CORES:-0}"
mapfile -t all < <(sed -n 's/^kor_add_fuzzer(\([^ ]*\) .*/\1/p' fuzz/CMakeLists.txt)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
if [ "${KOR_FUZZ_NO_BUILD:-0}" != 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOR_FUZZ=ON \
    -DKOR_SANITIZE="address,fuzzer-no-link" >/dev/null
  if ! log=$(cmake --build "$build" -j "${KOR_FUZZ_JOBS:-3}" --target "${targets[@]}" 2>&1); then
    echo "$log" | grep -v '^\[' | tail -30 >&2
    echo "fuzz-rates: the build failed" >&2
    exit 1
  fi
fi
base=${KOR_FUZZ_BASE_DIR:-}
swap=$(( ${KOR_FUZZ_SWAP:-0} ? 1 : 0 ))  # 1: the base on the second core
if [ -n "$base" ] && [ ${#cores[@]} -lt 2 ]; then echo "fuzz-rates: KOR_FUZZ_BASE_DIR needs two cores in KOR_FUZZ_CORES" >&2; exit 1; fi
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
out=$(mktemp -d "${TMPDIR:-/tmp}/kor-fuzz-rates.XXXXXX")
trap 'rm -rf "$out"' EXIT

run() {  # target core [build folder] [log name]
  local t=$1 core=$2 dir=${3:-$build} name=${4:-$1} seeds
  seeds=$(sed -n "s/^kor_add_fuzzer($t \([^ ]*\) .*/\1/p" fuzz/CMakeLists.txt)
  # The settings folder's name reaches the loaders (error log lines, paths), so the base's and the
  # build's are the same length: a longer name alone would steer the two runs apart.
  local side=n corpus=fuzz/corpus
  [ -n "${4:-}" ] && side=b && corpus=${KOR_FUZZ_BASE_CORPUS:-fuzz/corpus}
  local config="$out/config-$side/$t"
  mkdir -p "$out/corpus-$name" "$out/art-$name" "$config"
  # A settings folder of its own, empty: two runs side by side never share settings or an error
  # log, and a run's log (a line per refused input for some targets) goes with the scratch.
  KORAVANT_CONFIG_DIR="$config/" taskset -c "$core" "$dir/fuzz/$t" -max_total_time="$seconds" -seed=1 -print_final_stats=1 \
    -artifact_prefix="$out/art-$name/" "$out/corpus-$name" "$corpus/${seeds:-${t#fuzz_}}" >"$out/$name.log" 2>&1 || true
}

echo "# $(date -u '+%F %T') UTC, ${seconds} s a target, cores ${cores[*]}, load $(cut -d' ' -f1-3 /proc/loadavg)," \
  "ASAN_OPTIONS='${ASAN_OPTIONS:-}'"
i=0
for t in "${targets[@]}"; do
  if [ -n "$base" ]; then
    run "$t" "${cores[$swap]}" "$base" "$t.base" &
    run "$t" "${cores[$(( 1 - swap ))]}" &
    wait
    continue
  fi
  run "$t" "${cores[$(( i % ${#cores[@]} ))]}" &
  i=$(( i + 1 ))
  # One target per core at a time.
  if (( i % ${#cores[@]} == 0 )); then wait; fi
done
wait
stat() {  # log field
  sed -n "s/^stat::$2: *//p" "$1" | tail -1
}
if [ -n "$base" ]; then
  echo "# base: $base${KOR_FUZZ_BASE_CORPUS:+, seeds from $KOR_FUZZ_BASE_CORPUS}"
  printf '%-22s %10s %10s %12s %9s %s\n' target "base/s" "inputs/s" inputs "rss MB" note
else
  printf '%-22s %10s %12s %9s %s\n' target "inputs/s" inputs "rss MB" note
fi
for t in "${targets[@]}"; do
  log="$out/$t.log"
  rate=$(stat "$log" average_exec_per_sec)
  units=$(stat "$log" number_of_executed_units)
  rss=$(stat "$log" peak_rss_mb)
  note=""
  grep -q 'ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|ERROR: libFuzzer\|SUMMARY:' "$log" && note="FAULT (see a run by hand)"
  [ -z "$rate" ] && note="${note:-no statistics}"
  if [ -n "$rate" ] && [ "$rate" -lt 10000 ]; then note="${note:-below 10k}"; fi
  if [ -n "$base" ]; then
    baseRate=$(stat "$out/$t.base.log" average_exec_per_sec)
    printf '%-22s %10s %10s %12s %9s %s\n' "$t" "${baseRate:--}" "${rate:--}" "${units:--}" "${rss:--}" "$note"
  else
    printf '%-22s %10s %12s %9s %s\n' "$t" "${rate:--}" "${units:--}" "${rss:--}" "$note"
  fi
done
