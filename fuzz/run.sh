#!/usr/bin/env bash
# Builds the fuzz targets and runs each for the given number of seconds
# (default 60). Fails on any finding; a crashing input is left in
# build/fuzz/findings/ to be kept as a regression case.
# Usage: fuzz/run.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
all_targets=(number_reading_fuzzer dialogue_fuzzer number_roundtrip_fuzzer)
usage() {
  echo "usage: fuzz/run.sh [seconds] [target...]" >&2
  echo "  seconds: a whole number from 1 (default 60); targets: ${all_targets[*]}" >&2
  exit 2
}
seconds=${1:-60}
[[ $seconds =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || { echo "not a number of seconds: '$seconds'" >&2; usage; }
shift || true
targets=("$@")
for target in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $target "* ]] || { echo "no fuzz target '$target'" >&2; usage; }
done
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz

mkdir -p build/fuzz/findings
status=0
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  # The seeds kept in fuzz/seeds/ start each run, as regression cases too.
  if ! build/fuzz/$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -dict=fuzz/zins.dict -print_final_stats=1 \
      -artifact_prefix=build/fuzz/findings/$target- \
      "$corpus" "fuzz/seeds/$target" 2> "build/fuzz/$target.log"; then
    status=1
    echo "FINDING in $target:"
    tail -n 40 "build/fuzz/$target.log"
  fi
  grep -E '^(#[0-9]+ *DONE|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)' \
    "build/fuzz/$target.log" || true
  grep -E 'DONE|INITED' "build/fuzz/$target.log" | tail -n 1 || true
done
exit $status
