#!/usr/bin/env bash
# Makes the Debian source package and builds it, as a distribution does:
# the upstream tarball (from git archive of the tree's last commit, or the
# release tarball given), unpacked, debian/ laid out by
# packaging/debian_dir.sh, then dpkg-buildpackage, which builds the source
# package (3.0 (quilt): .dsc, .orig.tar.gz, .debian.tar.xz) and the binary
# one (dh with CMake, no network), running the tests unless
# DEB_BUILD_OPTIONS has nocheck. Everything lands in OUTPUT.
# Usage: DEBFULLNAME=... DEBEMAIL=... packaging/source_package.sh OUTPUT [TARBALL]
set -euo pipefail
output=${1:?usage: packaging/source_package.sh OUTPUT [TARBALL]}
tarball=${2:-}
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$output"
output=$(cd "$output" && pwd)
if [ -z "$tarball" ]; then
  version=$(cmake -DSOURCE_DIR="$here" -P "$here/cmake/version.cmake")
  tarball=$output/zinsrechner-$version.tar.gz
  "$here/packaging/source_tarball.sh" "$tarball" "$here"
fi
# The tarball's one folder, zinsrechner-VERSION, names the version.
top=$(tar -tzf "$tarball" | sed -n 1p)
top=${top%%/*}
version=${top#zinsrechner-}
[ "$top" != "$version" ] || { echo "$tarball holds no folder zinsrechner-VERSION" >&2; exit 2; }
orig=$output/zinsrechner_$version.orig.tar.gz
[ "$tarball" -ef "$orig" ] || cp "$tarball" "$orig"
rm -rf "${output:?}/$top"
tar -xzf "$orig" -C "$output"
"$here/packaging/debian_dir.sh" "$output/$top"
cd "$output/$top"
dpkg-buildpackage --no-sign
