#!/usr/bin/env bash
# Lays out debian/ in a source tree for dpkg-buildpackage: packaging/debian
# as it is, a changelog made from CHANGELOG.md for the tree's version with
# the Debian revision 1 (or $DEBIAN_REVISION), and the packager named in
# Maintainer and in the changelog's sign-offs, from DEBFULLNAME and DEBEMAIL
# as dch takes them. Needs cmake.
# Usage: DEBFULLNAME="Erika Muster" DEBEMAIL=erika@example.org packaging/debian_dir.sh [TREE]
set -euo pipefail
tree=${1:-.}
[ -f "$tree/packaging/debian/control" ] || { echo "$tree is no zinsrechner source tree" >&2; exit 2; }
[ ! -e "$tree/debian" ] || { echo "$tree has a debian/ already" >&2; exit 2; }
if [ -z "${DEBEMAIL:-}" ] || [ -z "${DEBFULLNAME:-}" ]; then
  echo "Who packages it? Set DEBFULLNAME and DEBEMAIL, as for dch." >&2
  exit 2
fi
maintainer="$DEBFULLNAME <$DEBEMAIL>"
cp -r "$tree/packaging/debian" "$tree/debian"
sed -i -e '/^# /d' -e "s|^Maintainer: @MAINTAINER@$|Maintainer: $maintainer|" "$tree/debian/control"
cmake -DOUTPUT="$tree/debian/changelog" -DREVISION="${DEBIAN_REVISION:-1}" \
  -DMAINTAINER="$maintainer" -P "$tree/packaging/changelog.cmake"
