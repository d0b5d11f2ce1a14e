#!/usr/bin/env bash
# Compares one typical run ("1000 5 30 B" from a file) with the floor, a
# static C program that only makes the same writes and reads: instructions
# counted by callgrind (stable on a busy machine) and peak resident memory
# (the smallest of eight runs). Prints both ratios; the goal is at most 1.5.
# The floor is linked as the program is: a static-pie program relocates
# its runtimes' pointers at start-up (about 13,000 instructions), which the
# floor then pays as well; the plain static floor is shown beside it.
# Usage: bench/floor_ratio.sh [program] (default: the release build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/program_path.sh
. "$root/bench/program_path.sh"
cd "$root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -static bench/floor.c -o "$work/floor-static"
if file -L "$program" | grep -q 'static-pie linked'; then
  gcc -O2 -fPIE -static-pie -Wl,-z,pack-relative-relocs bench/floor.c -o "$work/floor"
  link="static-pie"
else
  cp "$work/floor-static" "$work/floor"
  link="static"
fi
printf '1000 5 30 B\n' > "$work/input.txt"

# Both must write exactly the expected screen.
for binary in "$program" "$work/floor"; do
  "$binary" < "$work/input.txt" | cmp -s - tests/fixtures/typical.out ||
    { echo "$binary does not write the expected screen" >&2; exit 1; }
done

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" < "$work/input.txt" 2>&1 >/dev/null |
    sed -n 's/.*I *refs: *//p' | tr -d ,
}
peak_kib() {
  for _ in 1 2 3 4 5 6 7 8; do
    /usr/bin/time -f %M "$1" < "$work/input.txt" 2>&1 >/dev/null
  done | sort -n | head -n 1
}

program_instructions=$(instructions "$program")
floor_instructions=$(instructions "$work/floor")
static_floor_instructions=$(instructions "$work/floor-static")
program_kib=$(peak_kib "$program")
floor_kib=$(peak_kib "$work/floor")
awk -v pi="$program_instructions" -v fi="$floor_instructions" -v pk="$program_kib" -v fk="$floor_kib" \
  -v si="$static_floor_instructions" -v link="$link" 'BEGIN {
  printf "instructions: zinsrechner %d, floor (%s) %d, ratio %.2f; against a static floor (%d): %.2f\n", pi, link, fi, pi / fi, si, pi / si
  printf "peak memory:  zinsrechner %d KiB, floor %d KiB, ratio %.2f\n", pk, fk, pk / fk
}'
