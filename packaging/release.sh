#!/usr/bin/env bash
# Makes the release of the commit checked out, into one folder:
#   zinsrechner-VERSION-windows-x86_64.zip, -windows-i686.zip
#       zinsrechner.exe, README.txt and LICENSE.txt (Windows-1252, CR LF),
#       NOTICES.txt (what the program holds of other projects: UTF-8,
#       CR LF) and the manual as zinsrechner.html
#   zinsrechner-VERSION-linux-ARCH.tar.xz, one for each of the nine
#       Debian architectures below: the static program, its manual page,
#       the license, the notices and the changelog, as an install prefix
#   zinsrechner-VERSION-web.tar.gz and .zip: the site (site/), how to
#       host it (HOSTING.md), the license and the module's notices
#   zinsrechner_VERSION_ARCH.deb for the same nine architectures
#   zinsrechner-VERSION.tar.gz: the source, as git archive makes it
#   SHA256SUMS over all of them, and SHA256SUMS.asc, its signature, where
#       ZINS_SIGNING_KEY names an OpenPGP key of gpg's to sign with
#       (otherwise the release is unsigned, and says so)
# Each program is built afresh, without tests, in build/dist. Every date in
# every file is the last commit's (SOURCE_DATE_EPOCH), every archive sorted,
# owned by root and without extra fields, so that another clone of the same
# commit, in another folder, makes the same bytes. It needs no network:
# the Debian packages come from .ci/install_deps.sh release, the web
# page's tools from web/tools/install_tools.sh (into $ZINS_WEB_TOOLS, by
# default build/web-tools). Whoever makes the release is named as for a
# Debian source package, by DEBFULLNAME and DEBEMAIL: the packages'
# Maintainer, and the address the notices give for the C library's source.
# Usage: DEBFULLNAME=... DEBEMAIL=... [ZINS_SIGNING_KEY=KEY] packaging/release.sh OUTPUT_FOLDER
set -euo pipefail
if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: packaging/release.sh OUTPUT_FOLDER" >&2
  exit 2
fi
output=$(realpath -m "$1")
cd "$(dirname "$0")/.."
root=$PWD

# The architectures: Debian's name, then the configure preset that builds
# the program for it (its tests switched off below).
architectures=(
  "amd64 release" "i386 cross-i686" "arm64 cross-aarch64" "armhf cross-armhf" "armel cross-armel"
  "ppc64el cross-ppc64el" "mips64el cross-mips64el" "riscv64 cross-riscv64" "s390x cross-s390x")
windows=("x86_64 windows" "i686 windows32")
# What the package names as its maintainer when nobody is named.
placeholder="zinsrechner developers <zinsrechner@example.org>"

fail() {
  echo "packaging/release.sh: $*" >&2
  exit 1
}

# What the release is made of is the commit alone.
git rev-parse --verify -q HEAD > /dev/null || fail "$root is not a git clone with a commit"
[ -z "$(git status --porcelain)" ] ||
  fail "the tree has changes that are not committed (git status); a release is made of a commit"
if [ -e "$output" ] && [ -n "$(ls -A "$output")" ]; then
  fail "$output is not empty; name a new folder"
fi
if [ -z "${DEBFULLNAME:-}" ] || [ -z "${DEBEMAIL:-}" ]; then
  fail "who makes the release? Set DEBFULLNAME and DEBEMAIL, as for a Debian source package:" \
    "the packages' Maintainer, and the address their notices give"
fi
maintainer="$DEBFULLNAME <$DEBEMAIL>"
[ "$maintainer" != "$placeholder" ] || fail "$placeholder is a placeholder, not a maintainer"
if [ -n "${ZINS_SIGNING_KEY:-}" ]; then
  command -v gpg > /dev/null || fail "gpg is missing, and ZINS_SIGNING_KEY asks to sign"
  gpg --batch --list-secret-keys "$ZINS_SIGNING_KEY" > /dev/null 2>&1 ||
    fail "gpg has no secret key $ZINS_SIGNING_KEY (ZINS_SIGNING_KEY) to sign with"
fi
for tool in cmake ninja g++ i686-linux-gnu-g++ aarch64-linux-gnu-g++ \
  arm-linux-gnueabi-g++ powerpc64le-linux-gnu-g++ mips64el-linux-gnuabi64-g++ riscv64-linux-gnu-g++ \
  s390x-linux-gnu-g++ x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix clang wasm-opt node \
  dpkg-deb dpkg-architecture mandoc iconv xz zip; do
  command -v "$tool" > /dev/null ||
    fail "$tool is missing: .ci/install_deps.sh release installs what a release needs (as root)"
done
web_tools=${ZINS_WEB_TOOLS:-$root/build/web-tools}
web/tools/install_tools.sh --check "$web_tools" || exit 1

version=$(cmake -P cmake/version.cmake)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
# Zip keeps local times; sorting follows bytes; no file is writable by
# others.
export TZ=UTC LC_ALL=C
umask 022
dist=$root/build/dist
rm -rf "$dist"
mkdir -p "$dist" "$output"
echo "zinsrechner $version, dated $(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC')"

# Configures PRESET into build/dist/NAME, with the cmake arguments that
# follow, and builds it.
build() {
  local name=$1 preset=$2
  shift 2
  echo "== $name"
  cmake --preset "$preset" --fresh -B "$dist/$name" -DZINS_PACKAGE_MAINTAINER="$maintainer" "$@" \
    > "$dist/$name-configure.log" 2>&1 ||
    { cat "$dist/$name-configure.log"; fail "configuring $name failed"; }
  cmake --build "$dist/$name" > "$dist/$name-build.log" 2>&1 ||
    { cat "$dist/$name-build.log"; fail "building $name failed"; }
}

# Installs build NAME stripped into build/dist/NAME/prefix.
install_stripped() {
  cmake --install "$dist/$1" --prefix "$dist/$1/prefix" --strip > /dev/null
}

# Gives every file and folder under FOLDER the commit's date and modes
# 644 or 755, so that the archives made of it are the same bytes
# wherever and whenever they are made.
settle() {
  chmod -R u=rwX,go=rX "$1"
  find "$1" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
}

# Archives folder NAME of PARENT as a sorted tar, owned by root.
tar_of() {
  local parent=$1 name=$2
  tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" --directory="$parent" "$name"
}

# Writes zip ARCHIVE of folder NAME of PARENT: sorted, files only, no extra
# fields (zip -X), times in UTC.
zip_of() {
  local archive=$1 parent=$2 name=$3
  (cd "$parent" && find "$name" -type f | sort | zip -X -9 -q "$archive" -@)
}

# Converts UTF-8 text with LF line ends to Windows-1252 with CR LF.
windows_text() {
  iconv -f UTF-8 -t CP1252 "$1" | sed 's/$/\r/'
}
# UTF-8 text with CR LF (Notepad reads it so): for text with characters
# Windows-1252 lacks, as the notices' names.
windows_lines() {
  sed 's/$/\r/' "$1"
}

for entry in "${architectures[@]}"; do
  read -r arch preset <<< "$entry"
  # The cross presets build every test, with debug information.
  build "linux-$arch" "$preset" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release
  install_stripped "linux-$arch"
  name=zinsrechner-$version-linux-$arch
  tree=$dist/trees/$name
  mkdir -p "$tree"
  cp -R "$dist/linux-$arch/prefix/." "$tree/"
  cp LICENSE "$tree/share/doc/zinsrechner/"
  settle "$tree"
  tar_of "$dist/trees" "$name" | xz -6 -T1 > "$output/$name.tar.xz"
  # The project's own package of the same build.
  (cd "$dist/linux-$arch" && cpack -G DEB -B "$dist/linux-$arch/deb" > cpack.log) ||
    { cat "$dist/linux-$arch/cpack.log"; fail "packaging linux-$arch failed"; }
  package=$dist/linux-$arch/deb/zinsrechner_${version}_$arch.deb
  [ -f "$package" ] || fail "cpack made no package for $arch: $(ls "$dist/linux-$arch/deb")"
  cp "$package" "$output/"
done

for entry in "${windows[@]}"; do
  read -r arch preset <<< "$entry"
  build "windows-$arch" "$preset"
  install_stripped "windows-$arch"
  name=zinsrechner-$version-windows-$arch
  tree=$dist/trees/$name
  mkdir -p "$tree"
  cp "$dist/windows-$arch/prefix/bin/zinsrechner.exe" "$tree/"
  case $arch in
    x86_64)
      label="64-bit Windows"
      processor="This is the program for 64-bit Windows. For 32-bit Windows take
zinsrechner-$version-windows-i686.zip." ;;
    i686)
      label="32-bit Windows"
      processor="This is the program for 32-bit Windows, on a processor with SSE2 (from
about 2003 on). It runs on 64-bit Windows too, but there take
zinsrechner-$version-windows-x86_64.zip." ;;
  esac
  readme=$dist/windows-$arch/README.txt
  VERSION=$version WINDOWS=$label PROCESSOR=$processor FOLDER=$name \
    perl -pe 's/\@(VERSION|WINDOWS|PROCESSOR|FOLDER)\@/$ENV{$1}/g' packaging/windows/README.txt > "$readme"
  windows_text "$readme" > "$tree/README.txt"
  windows_text LICENSE > "$tree/LICENSE.txt"
  windows_lines "$dist/windows-$arch/NOTICES" > "$tree/NOTICES.txt"
  # A build after a release has no date in its manual's title line (its
  # version names the commit's): the HTML manual has the commit's date.
  sed "1s/^\.TH ZINSRECHNER 1 \"\" /.TH ZINSRECHNER 1 $(date -u -d "@$SOURCE_DATE_EPOCH" +%F) /" \
    "$dist/windows-$arch/zinsrechner.1" | mandoc -Thtml -Wwarning,stop > "$tree/zinsrechner.html"
  settle "$tree"
  zip_of "$output/$name.zip" "$dist/trees" "$name"
done

# The site, built with the tools found above into a folder of this run.
build web web -DZINS_WEB_SITE_DIR="$dist/web-site" -DZINS_WEB_TOOLS_DIR="$web_tools"
name=zinsrechner-$version-web
tree=$dist/trees/$name
mkdir -p "$tree"
cp -R "$dist/web-site" "$tree/site"
# doc/web.md's hosting section, for the folder as it is unpacked here.
awk '/^## Hosting the page$/ { on = 1; print "# Hosting the zinsrechner page"; next }
  on && /^## / { exit }
  on' doc/web.md | sed 's#build/web\>#site#g' > "$tree/HOSTING.md"
grep -q 'build/web' "$tree/HOSTING.md" && fail "doc/web.md's hosting section names build/web anew"
cp LICENSE "$tree/LICENSE.txt"
cp "$dist/web/NOTICES" "$tree/NOTICES.txt"
settle "$tree"
tar_of "$dist/trees" "$name" | gzip -9 -n > "$output/$name.tar.gz"
zip_of "$output/$name.zip" "$dist/trees" "$name"

packaging/source_tarball.sh "$output/zinsrechner-$version.tar.gz"

sums=$(cd "$output" && find . -maxdepth 1 -type f -printf '%f\n' | sort | xargs sha256sum --)
printf '%s\n' "$sums" > "$output/SHA256SUMS"
if [ -n "${ZINS_SIGNING_KEY:-}" ]; then
  gpg --batch --yes --local-user "$ZINS_SIGNING_KEY" --armor --detach-sign \
    --output "$output/SHA256SUMS.asc" "$output/SHA256SUMS"
  echo "SHA256SUMS is signed by $ZINS_SIGNING_KEY: SHA256SUMS.asc"
else
  echo "The release is unsigned: ZINS_SIGNING_KEY names no OpenPGP key to sign SHA256SUMS with."
fi
echo "== the release, in $output:"
(cd "$output" && ls -l --time-style=+ -- *)
