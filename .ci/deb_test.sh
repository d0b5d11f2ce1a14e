#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (no error and no
# warning may remain), unpacks it into a scratch folder and runs the
# end-to-end tests against the unpacked program. Then builds it again from
# two fresh clones in other folders, seconds apart: all must be the same
# bytes. Last, the way a distribution builds it: from a fresh clone with
# dh (packaging/source_package.sh), linked dynamically, lintian-clean, and
# the end-to-end tests on that program too.
set -euo pipefail
cd "$(dirname "$0")/.."
.ci/install_deps.sh debian
.ci/configure test
cmake --build --preset test --target end_to_end_tests
.ci/configure release
cmake --build --preset release
rm -f build/release/zinsrechner_*.deb
(cd build/release && cpack -G DEB > /dev/null)
package=$(ls build/release/zinsrechner_*.deb)
dpkg-deb --info "$package"
# Informational tags are shown; errors and warnings fail the check.
status=0
report=$(lintian --display-info --fail-on error,warning "$package" 2>&1) || status=$?
grep -v 'running with root privileges' <<< "$report" || true
[ "$status" -eq 0 ] || { echo "lintian found errors or warnings"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$package" "$scratch"
test -x "$scratch/usr/bin/zinsrechner"
zcat "$scratch/usr/share/man/man1/zinsrechner.1.gz" | cmp -s - doc/zinsrechner.1
test -f "$scratch/usr/share/doc/zinsrechner/copyright"
dpkg-deb --field "$package" Built-Using | grep -q glibc || { echo "no Built-Using for glibc"; exit 1; }
if readelf -S "$scratch/usr/bin/zinsrechner" | grep -q '\.comment'; then
  echo "the packaged program keeps its .comment section"
  exit 1
fi
ZINS_PROGRAM="$scratch/usr/bin/zinsrechner" build/test/end_to_end_tests

echo "== the same package from two clones"
for clone in first second; do
  sleep 2  # other checkout times, other build times
  git clone -q . "$scratch/$clone"
  (cd "$scratch/$clone" && cmake --preset release > /dev/null &&
    cmake --build --preset release > /dev/null && cd build/release && cpack -G DEB > /dev/null)
done
sha256sum "$scratch"/first/build/release/*.deb "$scratch"/second/build/release/*.deb
cmp "$scratch"/first/build/release/*.deb "$scratch"/second/build/release/*.deb ||
  { echo "two builds of one commit differ"; exit 1; }

echo "== as a Debian source package builds it (dh, CMake, no network)"
git clone -q . "$scratch/source/zinsrechner"
packaging/source_package.sh "$scratch/source/zinsrechner" > "$scratch/source/build.log" 2>&1 ||
  { tail -n 40 "$scratch/source/build.log"; echo "the source package's build failed"; exit 1; }
distro=$(ls "$scratch"/source/zinsrechner_*.deb)
status=0
report=$(lintian --fail-on error,warning "$distro" 2>&1) || status=$?
grep -v 'running with root privileges' <<< "$report" || true
[ "$status" -eq 0 ] || { echo "lintian found errors or warnings in the source package's build"; exit 1; }
dpkg-deb -x "$distro" "$scratch/distro"
file "$scratch/distro/usr/bin/zinsrechner" | grep -q 'dynamically linked' ||
  { echo "the source package's program is not linked dynamically"; exit 1; }
ZINS_PROGRAM="$scratch/distro/usr/bin/zinsrechner" build/test/end_to_end_tests
