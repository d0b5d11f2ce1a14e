#!/usr/bin/env bash
# Writes the source tarball of the commit checked out in TREE (default: this
# repository) to FILE: git archive's tar.gz of it, every file in one folder
# zinsrechner-VERSION/. The release publishes it, and a distribution's
# source package builds from it (as its .orig.tar.gz).
# Usage: packaging/source_tarball.sh FILE [TREE]
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: packaging/source_tarball.sh FILE [TREE]" >&2
  exit 2
fi
file=$(realpath -m "$1")
tree=${2:-$(cd "$(dirname "$0")/.." && pwd)}
version=$(cmake -DSOURCE_DIR="$tree" -P "$tree/cmake/version.cmake")
git -C "$tree" archive --format=tar.gz --prefix="zinsrechner-$version/" -o "$file" HEAD
