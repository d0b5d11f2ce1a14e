#!/usr/bin/env bash
# One mutant of the console, judged in Chromium: builds the site from this
# folder's (mutated) sources, switches on the mutant that Stryker names in
# __STRYKER_ACTIVE_MUTANT__ (none on the first, unmutated run), and runs the
# browser checks that use the console. Exits 0 where every check passed:
# the mutant survived.
#
# Run by Stryker in its copy of web/, through mutate_page.sh, which sets
# ZINS_WASM (the program for the page) and ZINS_NATIVE (the native program
# the sessions are compared with).
set -euo pipefail
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node tools/build_site.mjs site "$ZINS_WASM" "$out/site"
# Stryker's mutated code reads the active mutant from globalThis.__stryker__
# where there is no process.env, as in a browser: that line goes first in
# the page's module, inline and as its file (with_mutant.mjs).
if [ -n "${__STRYKER_ACTIVE_MUTANT__:-}" ]; then
  node tools/stryker/with_mutant.mjs "$out/site" "$__STRYKER_ACTIVE_MUTANT__"
fi
# The announcer's and the screen's own cases under node, the console's on a
# page of its own (they build the module themselves, and switch the mutant
# on likewise)...
node --test tests/announcer.test.mjs tests/screen.test.mjs
node --test tests/console.test.mjs
# ...and every check of the page that types, reads, copies, pastes, fits
# or focuses the console, the first screen's among them; those of loading,
# offline and new versions leave it alone.
# (The names' beginnings: the sessions, the widths, the phones, the screens
# and the failures are a case each.)
checks=(
  "session " "every width" "click to type" "clipboard paste" "screen reader" "keyboard alone"
  "the end of a run" "copy" "once per question" "phone " "axe-core" "failures" "touch and composition" "first screen"
)
only=$(IFS='|'; echo "${checks[*]}")
# Each of the checks must run, not be filtered away: a pattern that matches
# nothing passes.
status=0
ZINS_SITE_DIR=$out/site ZINS_NATIVE=$ZINS_NATIVE \
  ZINS_SCREENSHOTS=$out/screenshots tools/serve_page.py "$out/site" \
  node --test --test-name-pattern="^($only)" tests/browser_*.test.mjs > "$out/cases.log" 2>&1 || status=$?
cat "$out/cases.log"
[ "$status" -eq 0 ] || exit "$status"
tests/ran_cases.sh "$out/cases.log" "${checks[@]}"
