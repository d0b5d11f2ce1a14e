#!/usr/bin/env bash
# Times the program on 100 MB of blank lines followed by "1000 5 30 B"
# against dd reading the same file in 512-byte blocks (the same number of
# reads). Usage: bench/blank_lines.sh [program] (default: the release build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/program_path.sh
. "$root/bench/program_path.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/blank_lines.txt
head -c 100000000 /dev/zero | tr '\0' '\n' > "$file"
printf '1000 5 30 B\n' >> "$file"

# The program must actually get through the blank lines to the result. The
# screen goes to a file: a reader that stops at the first match would close
# the pipe early and rightly make the program fail with a write error.
"$program" < "$file" > "$work/screen"
grep -aq 'Das Ergebnis sind 4.16667 DM' "$work/screen"

if command -v hyperfine > /dev/null; then
  hyperfine --warmup 2 --runs 15 \
    --command-name zinsrechner "$program < $file > /dev/null" \
    --command-name dd "dd if=$file of=/dev/null bs=512 status=none"
else
  for run in 1 2 3; do
    /usr/bin/time -f "zinsrechner %e s" "$program" < "$file" > /dev/null
    /usr/bin/time -f "dd %e s" dd if="$file" of=/dev/null bs=512 status=none
  done
fi
