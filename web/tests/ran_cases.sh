#!/usr/bin/env bash
# Fails unless node's test runner, whose TAP report is in LOG, passed at
# least one case whose name begins with each PREFIX, and failed none: a
# --test-name-pattern that matches nothing exits 0 with every case skipped,
# and so would a renamed case empty a check in silence.
# Usage: web/tests/ran_cases.sh LOG PREFIX...
set -euo pipefail
log=$1
shift
passed=$(grep -E '^ok [0-9]+ - ' "$log" | grep -v -F '# SKIP' | sed -E 's/^ok [0-9]+ - //' || true)
status=0
for prefix in "$@"; do
  if ! awk -v prefix="$prefix" 'index($0, prefix) == 1 { found = 1 } END { exit !found }' <<< "$passed"; then
    echo "no case named \"$prefix...\" ran and passed (in $log)"
    status=1
  fi
done
if ! grep -q -x '# fail 0' "$log"; then
  echo "cases failed (in $log)"
  status=1
fi
exit "$status"
