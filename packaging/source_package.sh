#!/usr/bin/env bash
# Builds the Debian binary package the way a distribution does, from a
# source tree: debian/ laid out from packaging/debian, with the copyright
# and a changelog made from CHANGELOG.md, then dpkg-buildpackage (dh with
# CMake, no network), which runs the tests too. The package lands beside
# the source tree, as dpkg-buildpackage puts it.
# Usage: packaging/source_package.sh SOURCE_TREE (a clean clone; changed)
set -euo pipefail
tree=${1:?usage: packaging/source_package.sh SOURCE_TREE}
cd "$tree"
[ ! -e debian ] || { echo "$tree has a debian/ already" >&2; exit 2; }
cp -r packaging/debian debian
cp packaging/copyright debian/copyright
version=$(sed -n 's/^project(zinsrechner VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
maintainer=$(sed -n 's/^Maintainer: //p' debian/control)
cmake -DPROJECT_VERSION="$version" -DOUTPUT=debian/changelog -DMAINTAINER="$maintainer" \
  -P packaging/changelog.cmake
dpkg-buildpackage --build=binary --no-sign
