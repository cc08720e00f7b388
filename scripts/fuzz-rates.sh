#!/usr/bin/env bash
# Inputs per second of each libFuzzer target: every target (or those named) runs for
# <seconds> from its seed corpus into a fresh scratch corpus, -seed=1, one target per core of
# KOR_FUZZ_CORES (default "0"), and a table of the final statistics is printed:
#   scripts/fuzz-rates.sh [seconds] [target...]          default: 20 s, every target
# The targets are built as scripts/fuzz.sh builds them (clang, AddressSanitizer, libFuzzer) in
# KOR_FUZZ_BUILD_DIR (build-fuzz). ASAN_OPTIONS passes through, so the same table can be taken
# with the default quarantine and with ASAN_OPTIONS=quarantine_size_mb=0; the conditions are
# printed above the table. KOR_FUZZ_NO_BUILD=1 skips the build.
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
  cmake --build "$build" -j "${KOR_FUZZ_JOBS:-3}" --target "${targets[@]}" >/dev/null
fi
export QT_QPA_PLATFORM=offscreen
export KORAVANT_CONFIG_DIR="$PWD/$build/config/"
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
out=$(mktemp -d "${TMPDIR:-/tmp}/kor-fuzz-rates.XXXXXX")
trap 'rm -rf "$out"' EXIT

run() {  # target core
  local t=$1 core=$2 seeds
  seeds=$(sed -n "s/^kor_add_fuzzer($t \([^ ]*\) .*/\1/p" fuzz/CMakeLists.txt)
  mkdir -p "$out/corpus-$t"
  taskset -c "$core" "$build/fuzz/$t" -max_total_time="$seconds" -seed=1 -print_final_stats=1 \
    -artifact_prefix="$out/" "$out/corpus-$t" "fuzz/corpus/${seeds:-${t#fuzz_}}" >"$out/$t.log" 2>&1 || true
}

echo "# $(date -u '+%F %T') UTC, ${seconds} s a target, cores ${cores[*]}, load $(cut -d' ' -f1-3 /proc/loadavg)," \
  "ASAN_OPTIONS='${ASAN_OPTIONS:-}'"
i=0
for t in "${targets[@]}"; do
  run "$t" "${cores[$(( i % ${#cores[@]} ))]}" &
  i=$(( i + 1 ))
  # One target per core at a time.
  if (( i % ${#cores[@]} == 0 )); then wait; fi
done
wait
printf '%-22s %10s %12s %9s %s\n' target "inputs/s" inputs "rss MB" note
for t in "${targets[@]}"; do
  log="$out/$t.log"
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
  note=""
  grep -q 'ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|ERROR: libFuzzer\|SUMMARY:' "$log" && note="FAULT (see a run by hand)"
  [ -z "$rate" ] && note="${note:-no statistics}"
  if [ -n "$rate" ] && [ "$rate" -lt 10000 ]; then note="${note:-below 10k}"; fi
  printf '%-22s %10s %12s %9s %s\n' "$t" "${rate:--}" "${units:--}" "${rss:--}" "$note"
done
