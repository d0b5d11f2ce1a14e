#!/usr/bin/env bash
# The release (packaging/release.sh), made twice, from two clones in two
# folders, each without a network: the two must be the same bytes. Then
# each file is tried as its user takes it:
#  - SHA256SUMS checks, and names every file of the release, and only those;
#  - each Windows zip unpacks to the program, README.txt and LICENSE.txt in
#    Windows-1252 with CR LF, and the manual as HTML; the 64-bit program
#    answers the sample session under wine byte for byte (this machine runs
#    no 32-bit Windows program: the 32-bit one is checked to be one);
#  - each Linux archive unpacks to an install prefix whose static program
#    answers the sample session, under qemu where it is not native, with
#    the README's two lines for it run as they stand;
#  - each .deb unpacks (dpkg -x) into a scratch root whose program does the
#    same, and passes lintian;
#  - the web archive, unpacked, served by python3 -m http.server, gives the
#    sample session in Chromium byte for byte as the release's own program.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
.ci/install_deps.sh release release-check debian windows cross web
source web/tools/tools_env.sh
scratch=$(mktemp -d)
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2> /dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}

no_network=()
if unshare -n true 2> /dev/null; then
  no_network=(unshare -n)
else
  echo "(this machine makes no network namespace: the release is made with the network there)"
fi
for run in first second; do
  echo "== the release from a clone in $scratch/$run"
  git clone -q "$root" "$scratch/$run"
  start=$SECONDS
  ZINS_WEB_TOOLS=$web_tools "${no_network[@]}" "$scratch/$run/packaging/release.sh" \
    "$scratch/$run-release" > "$scratch/$run.log" 2>&1 ||
    { cat "$scratch/$run.log"; fail "packaging/release.sh failed in the $run clone"; }
  echo "made in $((SECONDS - start)) s"
done
cat "$scratch/first.log"
release=$scratch/first-release
echo "== the two releases, file by file"
if ! diff -r "$release" "$scratch/second-release"; then
  (cd "$release" && sha256sum -- *) > "$scratch/first.sums"
  (cd "$scratch/second-release" && sha256sum -- *) | diff "$scratch/first.sums" - || true
  fail "two clones of one commit made different releases"
fi
echo "the same bytes"

version=$(cmake -P cmake/version.cmake)
architectures=(amd64 i386 arm64 armhf armel ppc64el mips64el riscv64 s390x)
expected=(SHA256SUMS "zinsrechner-$version.tar.gz" "zinsrechner-$version-web.tar.gz"
  "zinsrechner-$version-web.zip" "zinsrechner-$version-windows-x86_64.zip"
  "zinsrechner-$version-windows-i686.zip")
for arch in "${architectures[@]}"; do
  expected+=("zinsrechner-$version-linux-$arch.tar.xz" "zinsrechner_${version}_$arch.deb")
done
diff <(printf '%s\n' "${expected[@]}" | sort) <(ls "$release") ||
  fail "the release does not hold the files it should (<: missing, >: not expected)"
(cd "$release" && sha256sum --strict -c SHA256SUMS) || fail "SHA256SUMS does not check"
diff <(printf '%s\n' "${expected[@]}" | grep -v -x SHA256SUMS | sort) \
  <(sed 's/^[0-9a-f]\{64\}  //' "$release/SHA256SUMS") || fail "SHA256SUMS does not name every file"
cmp <(git archive --format=tar.gz --prefix="zinsrechner-$version/" HEAD) \
  "$release/zinsrechner-$version.tar.gz" || fail "the source tarball is not git archive's"

# The emulator for each architecture's program; none where it runs here.
emulator() {
  case $1 in
    amd64) ;;
    i386) echo qemu-i386-static ;;
    arm64) echo qemu-aarch64-static ;;
    armhf | armel) echo qemu-arm-static ;;
    ppc64el) echo qemu-ppc64le-static ;;
    *) echo "qemu-$1-static" ;;
  esac
}
sample=tests/fixtures/typical.out
# The sample session on program $2 (run as the words of $1 and $2), whose
# screen must be the fixture's.
session() {
  local what=$1
  shift
  printf '1000 5 30 B\n' | "$@" > "$scratch/screen" 2> "$scratch/errors" ||
    fail "$what: the program failed: $(cat "$scratch/errors")"
  cmp "$scratch/screen" "$sample" || fail "$what: not the sample session's screen"
  [ ! -s "$scratch/errors" ] || fail "$what: diagnostics: $(cat "$scratch/errors")"
}

echo "== Windows"
wine=$(dpkg -L wine64 | grep -E '/wine64$' | head -n 1)
export WINEDEBUG=-all WINEPREFIX=$scratch/wine
"$wine" wineboot --init > /dev/null 2>&1 || true
for arch in x86_64 i686; do
  name=zinsrechner-$version-windows-$arch
  unzip -q "$release/$name.zip" -d "$scratch/windows"
  folder=$scratch/windows/$name
  diff <(printf '%s\n' LICENSE.txt README.txt zinsrechner.exe zinsrechner.html) <(ls "$folder") ||
    fail "$name.zip does not hold the four files"
  for text in README.txt LICENSE.txt; do
    iconv -f CP1252 -t UTF-8 "$folder/$text" > /dev/null || fail "$name: $text is not Windows-1252"
    ! grep -q -v $'\r$' "$folder/$text" || fail "$name: $text has a line without CR LF"
  done
  for words in "chcp 1252" "Ctrl+Z" "answers.txt" "$version"; do
    grep -q -F "$words" "$folder/README.txt" || fail "$name: README.txt does not say $words"
  done
  iconv -f CP1252 -t UTF-8 "$folder/README.txt" | grep -q 'drücken' ||
    fail "$name: README.txt does not show the closing prompt's ü"
  for words in '<title>ZINSRECHNER(1)</title>' 'id="NOTES"' "zinsrechner $version"; do
    grep -q -F "$words" "$folder/zinsrechner.html" || fail "$name: zinsrechner.html has no $words"
  done
  case $arch in
    x86_64)
      file "$folder/zinsrechner.exe" | grep -q 'PE32+ executable (console) x86-64' ||
        fail "$name: no 64-bit console program"
      session "$name" "$wine" "$folder/zinsrechner.exe"
      ;;
    i686)
      file "$folder/zinsrechner.exe" | grep -q 'PE32 executable (console) Intel 80386' ||
        fail "$name: no 32-bit console program"
      ;;
  esac
  echo "$name.zip: good"
done

echo "== Linux, unpacked"
# The README's lines for starting it without installing, as they stand.
readme_lines=$(sed -n '/^## Download$/,/^## /p' README.md | grep -E '^    (tar -xf |\./)zinsrechner-' |
  sed 's/^    //')
[ "$(wc -l <<< "$readme_lines")" -eq 2 ] || fail "README.md's Download section lost its two Linux lines"
for arch in "${architectures[@]}"; do
  name=zinsrechner-$version-linux-$arch
  folder=$scratch/linux-$arch
  mkdir "$folder"
  cp "$release/$name.tar.xz" "$folder/"
  lines=${readme_lines//amd64/$arch}
  read -r -a runner <<< "$(emulator "$arch")"
  if [ ${#runner[@]} -gt 0 ]; then
    lines=$(sed "2s|^|${runner[0]} |" <<< "$lines")
  fi
  (cd "$folder" && printf '1000 5 30 B\n' | bash -c "$lines") > "$scratch/screen" ||
    fail "$name: the README's lines failed: $lines"
  cmp "$scratch/screen" "$sample" || fail "$name: the README's lines give another screen"
  prefix=$folder/$name
  diff <(printf '%s\n' bin/zinsrechner share/doc/zinsrechner/LICENSE share/doc/zinsrechner/changelog.gz \
    share/doc/zinsrechner/copyright share/man/man1/zinsrechner.1.gz) \
    <(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) || fail "$name: not the install prefix"
  file "$prefix/bin/zinsrechner" | grep -q -E 'static(-pie)? linked|statically linked' ||
    fail "$name: the program is not static"
  cmp "$prefix/share/doc/zinsrechner/LICENSE" LICENSE || fail "$name: another license"
  session "$name" "${runner[@]}" "$prefix/bin/zinsrechner"
  echo "$name.tar.xz: good"
done

echo "== the Debian packages, unpacked"
# As .ci/deb_test.sh argues: a static program's calls are all resolved
# inside it, where lintian cannot tell a checked one.
for arch in "${architectures[@]}"; do
  package=$release/zinsrechner_${version}_$arch.deb
  [ "$(dpkg-deb --field "$package" Architecture)" = "$arch" ] || fail "$package is not for $arch"
  [ "$(dpkg-deb --field "$package" Version)" = "$version" ] || fail "$package is not version $version"
  dpkg-deb -x "$package" "$scratch/deb-$arch"
  # shellcheck disable=SC2046  # the emulator's name, or nothing
  session "$(basename "$package")" $(emulator "$arch") "$scratch/deb-$arch/usr/bin/zinsrechner"
  .ci/lint_package.sh "hardening-no-fortify-functions" "$package"
  echo "$(basename "$package"): good"
done

echo "== the web archive, served by python3 -m http.server, in Chromium"
name=zinsrechner-$version-web
tar -xzf "$release/$name.tar.gz" -C "$scratch"
mkdir "$scratch/web-zip"
unzip -q "$release/$name.zip" -d "$scratch/web-zip"
diff -r "$scratch/$name" "$scratch/web-zip/$name" || fail "$name.zip and $name.tar.gz differ"
for line in '# Hosting the zinsrechner page' '<!-- hosting: nginx -->'; do
  grep -q -x -F "$line" "$scratch/$name/HOSTING.md" || fail "$name: HOSTING.md has no line $line"
done
# The server takes a free port itself (port 0) and says which once it
# listens: its first line, read as it comes (unbuffered), with a cap.
mkfifo "$scratch/server.out"
python3 -u -m http.server --bind 127.0.0.1 --directory "$scratch/$name/site" 0 \
  > "$scratch/server.out" 2> "$scratch/server.log" &
server=$!
exec {said}< "$scratch/server.out"
IFS= read -r -t 60 -u "$said" listening ||
  { cat "$scratch/server.log"; fail "python3 -m http.server did not say within a minute that it listens"; }
port=$(sed -n 's/^Serving HTTP on [0-9.]* port \([0-9]*\) .*/\1/p' <<< "$listening")
[ -n "$port" ] || fail "python3 -m http.server said: $listening"
# The session must run, not be filtered away.
ZINS_PAGE_URL=http://127.0.0.1:$port/ \
  ZINS_NATIVE=$scratch/linux-amd64/zinsrechner-$version-linux-amd64/bin/zinsrechner \
  ZINS_SCREENSHOTS=$root/build/release-screenshots \
  node --test --test-name-pattern='^session sample$' web/tests/browser_sessions.test.mjs > "$scratch/browser.log" 2>&1 ||
  { cat "$scratch/browser.log"; fail "$name: the sample session in Chromium"; }
web/tests/ran_cases.sh "$scratch/browser.log" "session sample" || fail "no sample session ran"
echo "$name: good"
echo "the release: all checked"
