#!/usr/bin/env bash
# Cross-builds zinsrechner.exe with mingw-w64 and runs the file and pipe
# transcript tests against it under wine: the screens must be the same bytes
# as on Linux. Then types into it on a terminal (a console handle), and
# cross-builds the 32-bit program, which cannot run here, to check that its
# arithmetic is not the x87's.
set -euo pipefail
cd "$(dirname "$0")/.."
.ci/install_deps.sh windows
.ci/configure test
cmake --build --preset test --target end_to_end_tests
.ci/configure windows
cmake --build --preset windows

# wine64 lives outside the PATH; a small wrapper lets the tests run the
# program as one executable path.
wine=$(dpkg -L wine64 | grep -E '/wine64$' | head -n 1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all WINEPREFIX="$work/prefix"
cat > "$work/zinsrechner" <<WRAPPER
#!/bin/sh
exec "$wine" "$PWD/build/windows/zinsrechner.exe" "\$@"
WRAPPER
chmod +x "$work/zinsrechner"
"$wine" wineboot --init > /dev/null 2>&1 || true  # The first start creates the prefix.

# The README's line for running it under wine, as it stands there.
readme_line=$(grep -x -F '    WINEDEBUG=-all /usr/lib/wine/wine64 build/windows/zinsrechner.exe' README.md |
  sed 's/^    //')
[ -n "$readme_line" ] || { echo "README.md no longer has the wine line"; exit 1; }
printf '1000 5 30 B\n' | bash -c "$readme_line" > "$work/screen" 2> "$work/errors"
cmp "$work/screen" tests/fixtures/typical.out || { echo "the README's wine line: another screen"; exit 1; }
[ ! -s "$work/errors" ] || { cat "$work/errors"; echo "the README's wine line: diagnostics"; exit 1; }
# Each pattern must select a test: GoogleTest 1.12 passes a filter that
# selects none.
patterns=(EndToEndTest.WholeDialogue* EndToEndTest.AFileStands* EndToEndTest.IgnoresLocale*)
for pattern in "${patterns[@]}"; do
  build/test/end_to_end_tests --gtest_list_tests --gtest_filter="$pattern" | grep -q '^  ' ||
    { echo "the test filter $pattern selects no test"; exit 1; }
done
ZINS_PROGRAM="$work/zinsrechner" build/test/end_to_end_tests --gtest_filter="$(IFS=:; echo "${patterns[*]}")"

echo "== the console road: typed keys on a terminal"
tests/windows_console_test.sh "$wine" build/windows/zinsrechner.exe

echo "== 32-bit Windows: no x87 arithmetic in the program's own code"
.ci/configure windows32
cmake --build --preset windows32
# Loads, stores and integer conversions on the x87 are exact; an add,
# subtract, multiply or divide there would round in 64-bit registers. One
# add is part of an integer conversion: a 64-bit unsigned integer (as
# fast_float's mantissa) is loaded as signed (fildll) and 2^64 added when its
# top bit is set, which holds the sum exactly in the x87's 64-bit
# significand (or rounds it once, to double's, in the 53-bit precision
# Windows starts with); the store then rounds it once.
x87=$(i686-w64-mingw32-objdump -d --no-show-raw-insn build/windows32/src/console/libzins_console.a \
  build/windows32/src/libzins_program.a | awk -v tab='\t' '
    /\tfildll / { conversion = NR }
    $0 ~ tab "fi?(add|sub|subr|mul|div|divr)p?[slt]?( |$)" {
      if (!($0 ~ tab "fadds " && NR - conversion <= 3)) print
    }')
if [ -n "$x87" ]; then
  echo "$x87"
  echo "the 32-bit Windows build computes on the x87"
  exit 1
fi
echo "32-bit Windows: arithmetic on SSE2"
