#!/usr/bin/env bash
# The two Debian packages of the program, each as its user takes it:
#  1. The project's own (cpack after the release build): static-pie,
#     hardened, lintian-clean, its version the tree's, its manual page the
#     repository's with that version, the end-to-end tests on its program,
#     and the same bytes from two fresh clones built seconds apart.
#  2. A distribution's (packaging/source_package.sh from a fresh clone,
#     without a network): the source package in 3.0 (quilt) from the
#     git archive tarball and the binary package built by dh, linked
#     dynamically with dpkg-buildflags' hardening; lintian -EvIL +pedantic
#     on the .dsc, .changes, .buildinfo and .deb finds no error or warning
#     and only the tags argued below; hardening-check passes; the
#     end-to-end tests on its program; its own tests (debian/tests) by
#     autopkgtest on the installed package; and a nocheck build builds and
#     runs no test.
set -euo pipefail
cd "$(dirname "$0")/.."
.ci/install_deps.sh debian
.ci/configure test
cmake --build --preset test --target end_to_end_tests
.ci/configure release
cmake --build --preset release
version=$(cmake -P cmake/version.cmake)
release=$(sed -n 's/^project(zinsrechner VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
echo "the tree's version: $version"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== the project's own package"
rm -f build/release/zinsrechner_*.deb
(cd build/release && cpack -G DEB > /dev/null)
package=$(ls build/release/zinsrechner_*.deb)
dpkg-deb --info "$package"
[ "$(dpkg-deb --field "$package" Version)" = "$version" ] ||
  { echo "$package is not version $version"; exit 1; }
# Its overrides (packaging/lintian-overrides, and the static link's that
# packaging/packaging.cmake adds) say why they are there. One
# informational tag remains:
#  - hardening-no-fortify-functions: a static program's calls are all
#    resolved inside it, where lintian cannot tell a checked one.
.ci/lint_package.sh "hardening-no-fortify-functions" "$package"
dpkg-deb -x "$package" "$scratch/own"
program=$scratch/own/usr/bin/zinsrechner
test -x "$program"
# The manual page is the repository's, its title line naming this
# version (a build after a release names it in place of the date).
zcat "$scratch/own/usr/share/man/man1/zinsrechner.1.gz" > "$scratch/manual"
tail -n +2 "$scratch/manual" | cmp -s - <(tail -n +2 doc/zinsrechner.1) ||
  { echo "the packaged manual page is not doc/zinsrechner.1"; exit 1; }
if [ "$version" = "$release" ]; then
  head -n 1 "$scratch/manual" | cmp -s - <(head -n 1 doc/zinsrechner.1)
else
  head -n 1 "$scratch/manual" | grep -q -x -F ".TH ZINSRECHNER 1 \"\" \"zinsrechner $version\" \"User Commands\""
fi || { echo "the packaged manual page's title line does not name version $version: $(head -n 1 "$scratch/manual")"; exit 1; }
zcat "$scratch/own/usr/share/doc/zinsrechner/changelog.gz" | head -n 1 |
  grep -q -F "zinsrechner ($version) unstable" ||
  { echo "the package's changelog does not begin with version $version"; exit 1; }
test -f "$scratch/own/usr/share/doc/zinsrechner/copyright"
dpkg-deb --field "$package" Built-Using | grep -q glibc || { echo "no Built-Using for glibc"; exit 1; }
if readelf -S "$program" | grep -q '\.comment'; then
  echo "the packaged program keeps its .comment section"
  exit 1
fi
# hardening-check judges the stack protector and fortified calls by the
# calls a program leaves to shared libraries, of which a static program has
# none: the objects it is linked from are judged for those, the program by
# its headers for PIE, RELRO and immediate binding.
file "$program" | grep -q 'static-pie linked' || { echo "the packaged program is not static-pie"; exit 1; }
readelf -d "$program" | grep -q 'FLAGS_1.*NOW.*PIE' || { echo "not bound at start-up as a PIE"; exit 1; }
readelf -l "$program" | grep -q GNU_RELRO || { echo "no read-only relocations"; exit 1; }
hardening-check --nopie --norelro --nobindnow --nofortify --nocfprotection \
  build/release/src/console/libzins_console.a build/release/src/libzins_program.a ||
  { echo "the objects of the static program are not hardened"; exit 1; }
ZINS_PROGRAM="$program" build/test/end_to_end_tests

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

echo "== as a distribution builds it: the source package (no network)"
export DEBFULLNAME="zinsrechner CI" DEBEMAIL="ci@zinsrechner.example.org"
git clone -q . "$scratch/clone"
no_network=()
if unshare -n true 2> /dev/null; then
  no_network=(unshare -n)
else
  echo "(this machine makes no network namespace: built with the network there)"
fi
"${no_network[@]}" "$scratch/clone/packaging/source_package.sh" "$scratch/source" \
  > "$scratch/source.log" 2>&1 ||
  { tail -n 40 "$scratch/source.log"; echo "the source package's build failed"; exit 1; }
grep -q '100% tests passed' "$scratch/source.log" || { echo "dh ran no tests"; exit 1; }
debian_version="$version-1"
arch=$(dpkg --print-architecture)
for file in zinsrechner_"$version".orig.tar.gz zinsrechner_"$debian_version".debian.tar.xz \
  zinsrechner_"$debian_version".dsc zinsrechner_"$debian_version"_"$arch".{changes,buildinfo,deb}; do
  test -f "$scratch/source/$file" || { echo "the source package's build made no $file"; exit 1; }
done
grep -q '^Format: 3.0 (quilt)$' "$scratch/source/zinsrechner_$debian_version.dsc" ||
  { echo "the source package is not 3.0 (quilt)"; exit 1; }
# The upstream tarball is git archive's, byte for byte.
git archive --format=tar.gz --prefix="zinsrechner-$version/" HEAD |
  cmp -s - "$scratch/source/zinsrechner_$version.orig.tar.gz" ||
  { echo "the .orig.tar.gz is not git archive's tarball of the commit"; exit 1; }
# Tags that remain, each argued:
#  - debian-watch-file-is-missing (I), no-homepage-field (P),
#    upstream-metadata-file-is-missing (X): the project publishes no
#    download page, home page or repository address yet, so there is
#    nothing true to write in debian/watch, Homepage or Vcs-*.
#  - hardening-no-fortify-functions (I): the program's few checkable calls
#    (read, memcpy) have sizes known only at run time, which
#    _FORTIFY_SOURCE=2 leaves unchecked; it is built with it all the same.
built=$scratch/source/zinsrechner_$debian_version
.ci/lint_package.sh \
  "debian-watch-file-is-missing|no-homepage-field|upstream-metadata-file-is-missing|hardening-no-fortify-functions" \
  "$built.dsc" "${built}_$arch.changes" "${built}_$arch.buildinfo" "${built}_$arch.deb"
dpkg-deb -x "$scratch/source/zinsrechner_${debian_version}_$arch.deb" "$scratch/distro"
file "$scratch/distro/usr/bin/zinsrechner" | grep -q 'dynamically linked' ||
  { echo "the source package's program is not linked dynamically"; exit 1; }
hardening-check --nofortify --nocfprotection "$scratch/distro/usr/bin/zinsrechner" ||
  { echo "the source package's program is not hardened"; exit 1; }
ZINS_PROGRAM="$scratch/distro/usr/bin/zinsrechner" build/test/end_to_end_tests

echo "== the package's own tests (debian/tests) on the built package, by autopkgtest"
# The null runner: on this machine itself, into whose system autopkgtest
# installs the package for the tests; it is removed again afterwards,
# whatever the tests said.
dpkg-query -W zinsrechner > /dev/null 2>&1 &&
  { echo "a package zinsrechner is installed already: the tests would not try the one built"; exit 1; }
trap 'dpkg -r zinsrechner > /dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
autopkgtest --output-dir "$scratch/autopkgtest" \
  "$scratch/source/zinsrechner_${debian_version}_$arch.deb" "$scratch/source/zinsrechner-$version/" \
  -- null > "$scratch/autopkgtest.log" 2>&1 ||
  { cat "$scratch/autopkgtest.log"; echo "the package's own tests failed"; exit 1; }
for test in sample-session answers-file; do
  grep -q -E "^$test +PASS" "$scratch/autopkgtest/summary" ||
    { cat "$scratch/autopkgtest/summary"; echo "autopkgtest did not pass $test"; exit 1; }
done
cat "$scratch/autopkgtest/summary"
dpkg -r zinsrechner > /dev/null

echo "== the source package with nocheck"
rm -rf "$scratch/source"
DEB_BUILD_OPTIONS=nocheck "${no_network[@]}" "$scratch/clone/packaging/source_package.sh" \
  "$scratch/source" > "$scratch/nocheck.log" 2>&1 ||
  { tail -n 40 "$scratch/nocheck.log"; echo "the nocheck build failed"; exit 1; }
if grep -q -E 'console_tests|end_to_end_tests|tests passed' "$scratch/nocheck.log"; then
  echo "a nocheck build built or ran tests"
  exit 1
fi
test -f "$scratch/source/zinsrechner_${debian_version}_$arch.deb"
echo "Debian packages: all checked"
