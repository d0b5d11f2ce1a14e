#!/usr/bin/env bash
# Runs lintian (-EvIL +pedantic) on Debian packages and their sources, and
# fails naming what it said unless it said only tags matched by ALLOWED
# (an extended regular expression of tags; "" allows none) beside errors
# and warnings of none. Each caller argues its allowed tags.
# Usage: .ci/lint_package.sh ALLOWED FILE...
set -euo pipefail
allowed=$1
shift
status=0
report=$(lintian -EvIL +pedantic --tag-display-limit 0 --fail-on error,warning "$@" 2>&1) ||
  status=$?
report=$(grep -v -e '^N: ' -e 'running with root privileges' <<< "$report" || true)
[ -z "$report" ] || echo "$report"
[ "$status" -eq 0 ] || { echo "lintian found errors or warnings in $*"; exit 1; }
unargued=$(grep -v -E "^[A-Z]: zinsrechner( source)?: (${allowed:-^$})( |$)" <<< "$report" || true)
[ -z "$unargued" ] || { echo "lintian tags that no comment argues: $unargued"; exit 1; }
