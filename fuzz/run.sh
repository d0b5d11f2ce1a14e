#!/usr/bin/env bash
# Builds the fuzz targets and runs each for the given number of seconds
# (default 60). Fails on any finding; a crashing input is left in
# build/fuzz/findings/ to be kept as a regression case.
# Usage: fuzz/run.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(number_reading_fuzzer dialogue_fuzzer number_roundtrip_fuzzer)

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz

mkdir -p build/fuzz/findings
status=0
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  # Earlier findings kept in the repository run first, as regression cases.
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
