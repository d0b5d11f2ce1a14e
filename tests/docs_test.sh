#!/usr/bin/env bash
# Runs the few documented command lines that a script can check cheaply, as
# they stand in README.md, CONTRIBUTING.md and the manual page, so that they
# cannot rot (doc/web.md's hosting lines are run by web/tests/hosts_test.sh):
#  - the manual page's example prints the output it shows;
#  - the README's pipe example writes the whole screen to screen.txt;
#  - the manual page's luit line, on a terminal, shows the closing prompt's "ü";
#  - the manual page's overlong answer gives the result it names;
#  - the README's plain build links dynamically and is optimised;
#  - the suites CONTRIBUTING.md names for running one test exist;
#  - the manual page carries the project's version.
# It builds in folders of its own (build/docs-test, or $ZINS_DOCS_BUILD),
# never in a contributor's build/release or build/test, and installs what
# it needs from Debian (tmux, file, luit) only when asked: --install-deps.
# Usage: tests/docs_test.sh [--install-deps]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export LANG=C.UTF-8 LC_ALL=C.UTF-8

case ${1:-} in
  --install-deps) .ci/install_deps.sh docs ;;
  "") ;;
  *) echo "usage: tests/docs_test.sh [--install-deps]" >&2; exit 2 ;;
esac
for tool in tmux file luit; do
  command -v "$tool" > /dev/null ||
    { echo "tests/docs_test.sh needs $tool: run it with --install-deps, or see .ci/install_deps.sh docs" >&2; exit 2; }
done
builds=${ZINS_DOCS_BUILD:-$root/build/docs-test}
strict=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
cmake --preset release -B "$builds/release" "${strict[@]}" > /dev/null
cmake --build "$builds/release" > /dev/null
# ctest lists the test suites that CONTRIBUTING.md names.
cmake --preset test -B "$builds/test" "${strict[@]}" > /dev/null
cmake --build "$builds/test" > /dev/null
work=$(mktemp -d)
trap 'tmux -L zinsdocs kill-server 2> /dev/null || true; rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}

echo "-- manual page example"
# In EXAMPLES, between .EX and .EE: "$ command" and the output it shows.
example=$(sed -n '/^\.SH EXAMPLES/,$p' doc/zinsrechner.1 | sed -n '/^\.EX$/,/^\.EE$/p' |
  sed '1d;$d' | sed 's/\\e/\\/g; s/\\-/-/g')
command_line=$(sed -n 's/^\$ //p' <<< "$example" | head -n 1)
shown=$(grep -v '^\$ ' <<< "$example")
[ -n "$command_line" ] || fail "no example command in the manual page"
actual=$(cd "$work" && PATH="$builds/release:$PATH" bash -c "$command_line")
[ "$actual" = "$shown" ] || fail "manual page example: expected '$shown', got '$actual'"

echo "-- README pipe example"
pipe_line=$(grep -o "printf '1000 5 30 B\\\\n' | zinsrechner > screen.txt" README.md | head -n 1)
[ -n "$pipe_line" ] || fail "README.md no longer has the pipe example"
(cd "$work" && PATH="$builds/release:$PATH" bash -c "$pipe_line")
cmp "$work/screen.txt" tests/fixtures/typical.out || fail "README pipe example: another screen"

echo "-- README answers.txt example"
# The file as the README shows it (indented six spaces), then the command.
sed -n '/With this answers.txt:$/,/^ *`(zinsrechner/p' README.md | sed -n 's/^      \(.*\)$/\1/p' \
  > "$work/answers.txt"
[ "$(wc -l < "$work/answers.txt")" -eq 5 ] || fail "README.md no longer shows answers.txt"
rest=$(cd "$work" && PATH="$builds/release:$PATH" bash -c '(zinsrechner > screen.txt; cat) < answers.txt')
[ "$rest" = "$(printf ' Rest\nnoch mehr')" ] || fail "README answers.txt example: cat got '$rest'"
grep -q -F '(zinsrechner > screen.txt; cat) < answers.txt' README.md ||
  fail "README.md no longer has the answers.txt command"

echo "-- manual page luit line on a terminal"
luit_line=$(grep -x -F 'luit \-encoding ISO8859\-1 zinsrechner' doc/zinsrechner.1 | sed 's/\\-/-/g') ||
  fail "the manual page no longer has the luit line"
tmux -L zinsdocs -f /dev/null -u new-session -d -x 100 -y 40 -c "$root" \
  "PATH=$builds/release:\$PATH $luit_line; sleep 60"
# Waits until the screen holds the text $1 (at most 20 seconds).
wait_for_screen() {
  for _ in $(seq 200); do
    tmux -L zinsdocs capture-pane -p > "$work/screen" 2> /dev/null || true
    grep -q -F "$1" "$work/screen" && return 0
    sleep 0.1
  done
  cat "$work/screen"
  fail "the terminal never showed: $1"
}
wait_for_screen "Geben Sie das Kapital ein (in DM):"
tmux -L zinsdocs send-keys "1000 5 30" Enter
wait_for_screen "Das Ergebnis sind 4.16667 DM"
wait_for_screen "B drücken zum Beenden"
tmux -L zinsdocs kill-server

echo "-- manual page overlong answer"
grep -q -F '.B "1000 5 12345678901234567890"' doc/zinsrechner.1 &&
  grep -q -F 'gives the result 1.71468e+018' doc/zinsrechner.1 ||
  fail "the manual page no longer has the overlong answer"
printf '1000 5 12345678901234567890\n' | "$builds/release/zinsrechner" | grep -q -a 'Das Ergebnis sind 1.71468e+018 DM' ||
  fail "the overlong answer of the manual page gives another result"

echo "-- README plain build"
plain_line=$(grep -o 'cmake -S \. -B build/plain && cmake --build build/plain' README.md | head -n 1)
[ -n "$plain_line" ] || fail "README.md no longer has the plain build"
rm -rf "$builds/plain"
bash -c "${plain_line//build\/plain/$builds/plain}" > /dev/null
file -L "$builds/plain/zinsrechner" | grep -q 'dynamically linked' || fail "the plain build is not linked dynamically"
grep -q '^CMAKE_BUILD_TYPE:STRING=RelWithDebInfo$' "$builds/plain/CMakeCache.txt" &&
  grep -r -q -s -e '-O2 -g -DNDEBUG' "$builds/plain/CMakeFiles/zinsrechner.dir" "$builds/plain/build.ninja" ||
  fail "the plain build is not optimised (RelWithDebInfo)"
printf '1000 5 30 B\n' | "$builds/plain/zinsrechner" | cmp - tests/fixtures/typical.out || fail "the plain build: another screen"

echo "-- CONTRIBUTING.md test suites"
tests=$(ctest --test-dir "$builds/test" -N)
suites=$(sed -n 's/^| `[^`]*_test\.cc` | \(.*\) |$/\1/p' CONTRIBUTING.md | grep -o '`[A-Za-z]*Test`' | tr -d '`')
[ -n "$suites" ] || fail "CONTRIBUTING.md names no test suites"
for suite in $suites; do
  grep -q " $suite\." <<< "$tests" || fail "CONTRIBUTING.md names the suite $suite, which ctest does not list"
done
example_count=$(ctest --test-dir "$builds/test" -N -R FormatNumberTest | sed -n 's/^Total Tests: //p')
[ "${example_count:-0}" -gt 0 ] || fail "ctest --preset test -R FormatNumberTest selects nothing"

echo "-- manual page version"
version=$(sed -n 's/^project(zinsrechner VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
grep -q "^\.TH ZINSRECHNER 1 .* \"zinsrechner $version\"" doc/zinsrechner.1 ||
  fail "the manual page does not carry version $version"

echo "documented commands: all checked"
