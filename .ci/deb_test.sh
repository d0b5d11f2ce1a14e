#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch folder and runs the
# end-to-end tests against the unpacked program. Needs the test build
# (cmake --workflow --preset test) for the test binary.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release > /dev/null
cmake --build --preset release
rm -f build/release/zinsrechner_*.deb
(cd build/release && cpack -G DEB > /dev/null)
package=$(ls build/release/zinsrechner_*.deb)
dpkg-deb --info "$package"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$package" "$scratch"
test -x "$scratch/usr/bin/zinsrechner"
test -f "$scratch/usr/share/man/man1/zinsrechner.1"
ZINS_PROGRAM="$scratch/usr/bin/zinsrechner" build/test/end_to_end_tests
