#!/usr/bin/env bash
# The release (packaging/release.sh), made twice, from two clones in two
# folders, each without a network, the second under another time zone,
# locale, umask and, where this machine has one to become, user, both
# signed with one throwaway key: the two must be the same bytes, and each
# signature must check. Then each file is tried as its user takes it:
#  - SHA256SUMS checks, names every file of the release, and only those,
#    and its signature checks, but not on a changed SHA256SUMS;
#  - each Windows zip unpacks to one folder with the program, README.txt
#    and LICENSE.txt in Windows-1252 with CR LF, the notices and the manual
#    as HTML; the program's properties name it, its version and license;
#    the 64-bit program answers the sample session under wine byte for
#    byte, and README.txt's steps, done under wine as written, give the
#    sample screen (this machine runs no 32-bit Windows program: the
#    32-bit one is checked to be one);
#  - each Linux archive unpacks to an install prefix whose static program
#    answers the sample session, under qemu where it is not native (the
#    armhf one as an ARMv6 with VFPv2, the first Raspberry Pi's ARM1176,
#    the armel one as an ARMv5, an ARM926), with the README's two lines
#    for it run as they stand; it needs the kernel the README names for
#    it; its manual shows the whole version at 80 columns;
#  - each .deb unpacks (dpkg -x) into a scratch root whose program does the
#    same, names its maintainer, and passes lintian;
#  - every download names, in its notices, each library its program holds
#    (as the program's link map tells), and carries the license;
#  - the web archive, unpacked, served by python3 -m http.server, gives the
#    sample session in Chromium byte for byte as the release's own program;
#  - release.sh refuses a maintainer that is the placeholder or nobody.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
.ci/install_deps.sh release release-check debian windows cross web
source web/tools/tools_env.sh
scratch=$(mktemp -d)
chmod 755 "$scratch"
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2> /dev/null || true
  gpgconf --kill all > /dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}

# The commit both releases are made from: this one, though another be
# made here while they are under way.
commit=$(git rev-parse HEAD)
no_network=()
if unshare -n true 2> /dev/null; then
  no_network=(unshare -n)
else
  echo "(this machine makes no network namespace: the release is made with the network there)"
fi
export DEBFULLNAME="zinsrechner release check" DEBEMAIL=release-check@zinsrechner.invalid
# A throwaway key, which signs both releases.
export GNUPGHOME=$scratch/gnupg
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-generate-key \
  "zinsrechner release check <release-check@zinsrechner.invalid>" ed25519 sign never 2> /dev/null
key=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
[ -n "$key" ] || fail "gpg made no key to sign with"
# The second run's settings: another time zone (a zip keeps local times),
# locale, umask and, as root, another user, with a home and a copy of the
# key of its own.
second=(env TZ=Europe/Berlin LANG=C.UTF-8 LC_ALL=C.UTF-8)
second_user=
if [ "$(id -u)" -eq 0 ] && id nobody > /dev/null 2>&1 &&
  setpriv --reuid=nobody --regid=nogroup --clear-groups test -r "$web_tools/installed-lock.json"; then
  second_user=nobody
  mkdir "$scratch/home"
  cp -a "$GNUPGHOME" "$scratch/gnupg-second"
  chown -R nobody:nogroup "$scratch/home" "$scratch/gnupg-second"
  second=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${second[@]}" HOME="$scratch/home"
    GNUPGHOME="$scratch/gnupg-second")
else
  echo "(not root, or no user nobody that can read $web_tools: the second release is made by $(id -un) too)"
fi
for run in first second; do
  echo "== the release from a clone in $scratch/$run"
  git clone -q "$root" "$scratch/$run"
  git -C "$scratch/$run" checkout -q --detach "$commit"
  settings=(env TZ=UTC LC_ALL=C)
  umask_of_run=022
  if [ "$run" = second ]; then
    settings=("${second[@]}")
    umask_of_run=077
    if [ -n "$second_user" ]; then
      mkdir "$scratch/$run-release"
      chown -R "$second_user" "$scratch/$run" "$scratch/$run-release"
    fi
  fi
  echo "as $(if [ "$run" = second ] && [ -n "$second_user" ]; then echo "$second_user"; else id -un; fi)," \
    "umask $umask_of_run: ${settings[*]}"
  start=$SECONDS
  (umask "$umask_of_run" && ZINS_WEB_TOOLS=$web_tools ZINS_SIGNING_KEY=$key "${no_network[@]}" "${settings[@]}" \
    "$scratch/$run/packaging/release.sh" "$scratch/$run-release") > "$scratch/$run.log" 2>&1 ||
    { cat "$scratch/$run.log"; fail "packaging/release.sh failed in the $run clone"; }
  echo "made in $((SECONDS - start)) s"
done
cat "$scratch/first.log"
release=$scratch/first-release
echo "== the two releases, file by file"
# The signatures differ in their time stamps alone: each is checked to be
# the key's over SHA256SUMS, which, as every other file, must be the same
# bytes in both.
for run in first second; do
  gpg --batch --status-fd 1 --verify "$scratch/$run-release/SHA256SUMS.asc" "$scratch/$run-release/SHA256SUMS" \
    2> /dev/null | grep -q "^\[GNUPG:\] VALIDSIG $key " ||
    fail "the $run release's SHA256SUMS.asc is not a good signature of its SHA256SUMS by $key"
done
if ! diff -r -x SHA256SUMS.asc "$release" "$scratch/second-release"; then
  (cd "$release" && sha256sum -- *) > "$scratch/first.sums"
  (cd "$scratch/second-release" && sha256sum -- *) | diff "$scratch/first.sums" - || true
  fail "two clones of one commit made different releases"
fi
echo "the same bytes, and both signed by $key"

version=$(cmake -DSOURCE_DIR="$scratch/first" -P cmake/version.cmake)
architectures=(amd64 i386 arm64 armhf armel ppc64el mips64el riscv64 s390x)
expected=(SHA256SUMS "zinsrechner-$version.tar.gz" "zinsrechner-$version-web.tar.gz"
  "zinsrechner-$version-web.zip" "zinsrechner-$version-windows-x86_64.zip"
  "zinsrechner-$version-windows-i686.zip")
for arch in "${architectures[@]}"; do
  expected+=("zinsrechner-$version-linux-$arch.tar.xz" "zinsrechner_${version}_$arch.deb")
done
diff <(printf '%s\n' "${expected[@]}" SHA256SUMS.asc | sort) <(ls "$release") ||
  fail "the release does not hold the files it should (<: missing, >: not expected)"
files=$(ls "$release" | wc -l)
grep -q "all $files files ($((files - 1)) where unsigned)" CONTRIBUTING.md ||
  fail "CONTRIBUTING.md's \"Making a release\" does not count the release's $files files"
(cd "$release" && sha256sum --strict -c SHA256SUMS) || fail "SHA256SUMS does not check"
# A SHA256SUMS changed after it was signed fails the signature.
cp "$release/SHA256SUMS" "$scratch/changed.sums"
sed -i '1s/^./0/;1s/^0\(.\)/1\1/' "$scratch/changed.sums"
cmp -s "$scratch/changed.sums" "$release/SHA256SUMS" && fail "the check did not change SHA256SUMS"
if gpg --batch --verify "$release/SHA256SUMS.asc" "$scratch/changed.sums" 2> /dev/null; then
  fail "the signature also checks on a changed SHA256SUMS"
fi
diff <(printf '%s\n' "${expected[@]}" | grep -v -x SHA256SUMS | sort) \
  <(sed 's/^[0-9a-f]\{64\}  //' "$release/SHA256SUMS") || fail "SHA256SUMS does not name every file"
cmp <(git archive --format=tar.gz --prefix="zinsrechner-$version/" "$commit") \
  "$release/zinsrechner-$version.tar.gz" || fail "the source tarball is not git archive's"

# The emulator for each architecture's program, as the oldest processor
# the README names for it; none where it runs here.
emulator() {
  case $1 in
    amd64) ;;
    i386) echo qemu-i386-static ;;
    arm64) echo qemu-aarch64-static ;;
    armhf) echo qemu-arm-static -cpu arm1176 ;;
    armel) echo qemu-arm-static -cpu arm926 ;;
    ppc64el) echo qemu-ppc64le-static ;;
    *) echo "qemu-$1-static" ;;
  esac
}
# The Debian packages behind what the program built as NAME (in the first
# clone's build) holds, as its link map tells: each archive code was taken
# from, and the package that installed it, one a line.
held_packages() {
  grep -o '[^ 	(]*\.a(' "$scratch/first/build/dist/$1/zinsrechner.map" | sed 's/($//' | grep '^/' |
    xargs -r -n 1 realpath | sort -u | xargs -r dpkg -S | cut -d: -f1 | sort -u
}
# Notices NOTICES (a file) must name fast_float and each package in the
# lines of $2, for download $3.
names_held() {
  local notices=$1 packages=$2 download=$3 held
  grep -q "^1\. fast_float " "$notices" || fail "$download: its notices do not name fast_float"
  while read -r held; do
    grep -q "From the Debian package $held " "$notices" ||
      fail "$download: its program holds code from $held, which its notices do not name"
  done <<< "$packages"
  [ -n "$packages" ] || fail "$download: no library found in its program's link map"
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

# README.txt's steps, under wine as written: the zip unpacked into the
# folder step 1 names, the answers of "Answers from a file" put into
# answers.txt in the program's folder, and its two lines typed into a
# console window (wine's cmd).
readme_steps() {
  local name=$1 text
  text=$(iconv -f CP1252 -t UTF-8 "$2" | tr -d '\r')
  local into folder
  into=$(sed -n 's/^.*give \(C:\\[^ ]*\)$/\1/p' <<< "$text")
  [ -n "$into" ] || fail "$name: README.txt's step 1 names no folder to unpack into"
  local drive=$WINEPREFIX/drive_c/${into#C:\\}
  mkdir -p "$drive"
  unzip -q "$release/$name.zip" -d "$drive"
  local lines
  lines=$(sed -n '/^Answers from a file$/,/^The manual/p' <<< "$text" | grep -E '^       (cd |zinsrechner )')
  [ "$(wc -l <<< "$lines")" -eq 2 ] || fail "$name: README.txt's \"Answers from a file\" lost its two lines: $lines"
  folder=$(sed -n 's/^       cd C:\\//p' <<< "$lines" | tr '\\' /)
  [ -d "$WINEPREFIX/drive_c/$folder" ] ||
    fail "$name: README.txt's cd names C:\\$folder, which unpacking as step 1 says does not make"
  sed -n '/^Answers from a file$/,/^and start/p' <<< "$text" | grep -E '^    [^ ]' | sed 's/^    //;s/$/\r/' \
    > "$WINEPREFIX/drive_c/$folder/answers.txt"
  local command
  command=$(sed 's/^ *//' <<< "$lines" | paste -s -d '&')
  # A console window opens in the user's folder, on drive C:.
  mkdir -p "$WINEPREFIX/drive_c/users/Public"
  (cd "$WINEPREFIX/drive_c/users/Public" && "$wine" cmd /c "${command//&/ & }") < /dev/null > "$scratch/cmd.out" 2>&1 ||
    { cat "$scratch/cmd.out"; fail "$name: README.txt's lines failed under wine: $command"; }
  cmp "$WINEPREFIX/drive_c/$folder/screen.txt" "$sample" ||
    fail "$name: README.txt's steps under wine give another screen.txt"
  echo "$name: README.txt's steps, under wine as written, give the sample screen"
}

echo "== Windows"
wine=$(dpkg -L wine64 | grep -E '/wine64$' | head -n 1)
export WINEDEBUG=-all WINEPREFIX=$scratch/wine
"$wine" wineboot --init > /dev/null 2>&1 || true
for arch in x86_64 i686; do
  name=zinsrechner-$version-windows-$arch
  unzip -q "$release/$name.zip" -d "$scratch/windows-$arch"
  [ "$(ls "$scratch/windows-$arch")" = "$name" ] || fail "$name.zip does not unpack to one folder $name"
  folder=$scratch/windows-$arch/$name
  diff <(printf '%s\n' LICENSE.txt NOTICES.txt README.txt zinsrechner.exe zinsrechner.html) <(ls "$folder") ||
    fail "$name.zip does not hold the five files"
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
  ! grep -q -v $'\r$' "$folder/NOTICES.txt" || fail "$name: NOTICES.txt has a line without CR LF"
  tr -d '\r' < "$folder/NOTICES.txt" > "$scratch/notices"
  names_held "$scratch/notices" "$(held_packages "windows-$arch")" "$name.zip"
  # The program's properties: its version resource's strings, in order.
  strings -e l "$folder/zinsrechner.exe" | tr '\n' '|' > "$scratch/resource"
  for pair in "ProductName|zinsrechner" "ProductVersion|$version" "FileVersion|$version" \
    "LegalCopyright|Copyright 2026 the zinsrechner developers. MIT license." \
    "FileDescription|zinsrechner: simple interest in a German console dialogue"; do
    grep -q -F "|$pair|" "$scratch/resource" || fail "$name: zinsrechner.exe's properties do not say $pair"
  done
  case $arch in
    x86_64)
      file "$folder/zinsrechner.exe" | grep -q 'PE32+ executable (console) x86-64' ||
        fail "$name: no 64-bit console program"
      session "$name" "$wine" "$folder/zinsrechner.exe"
      readme_steps "$name" "$folder/README.txt"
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
    lines=$(sed "2s|^|${runner[*]} |" <<< "$lines")
  fi
  (cd "$folder" && printf '1000 5 30 B\n' | bash -c "$lines") > "$scratch/screen" ||
    fail "$name: the README's lines failed: $lines"
  cmp "$scratch/screen" "$sample" || fail "$name: the README's lines give another screen"
  prefix=$folder/$name
  diff <(printf '%s\n' bin/zinsrechner share/doc/zinsrechner/LICENSE share/doc/zinsrechner/NOTICES.gz \
    share/doc/zinsrechner/changelog.gz share/doc/zinsrechner/copyright share/man/man1/zinsrechner.1.gz) \
    <(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) || fail "$name: not the install prefix"
  file "$prefix/bin/zinsrechner" | grep -q -E 'static(-pie)? linked|statically linked' ||
    fail "$name: the program is not static"
  cmp "$prefix/share/doc/zinsrechner/LICENSE" LICENSE || fail "$name: another license"
  zcat "$prefix/share/doc/zinsrechner/NOTICES.gz" > "$scratch/notices"
  names_held "$scratch/notices" "$(held_packages "linux-$arch")" "$name.tar.xz"
  # The kernel it needs, as the program says, is the README's for it.
  needs=$(file -b "$prefix/bin/zinsrechner" | sed -n 's/.*for GNU\/Linux \([0-9.]*\).*/\1/p' | sed 's/\(\.0\)*$//')
  said=$(sed -n '/^<!-- kernels:/,/^$/p' README.md | grep -F "| \`$arch\` |" | awk -F'|' '{ gsub(/ /, "", $5); print $5 }')
  [ -n "$needs" ] && [ "$needs" = "$said" ] ||
    fail "$name: the program needs Linux ${needs:-(not told)}, the README says ${said:-nothing} for $arch"
  # The manual's footer at 80 columns shows the whole version.
  MANWIDTH=80 man -l "$prefix/share/man/man1/zinsrechner.1.gz" 2> /dev/null | tail -n 1 |
    grep -q -F "zinsrechner $version " || fail "$name: the manual's footer at 80 columns cuts the version"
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
  [ "$(dpkg-deb --field "$package" Maintainer)" = "$DEBFULLNAME <$DEBEMAIL>" ] ||
    fail "$package names the maintainer $(dpkg-deb --field "$package" Maintainer), not the release's"
  dpkg-deb -x "$package" "$scratch/deb-$arch"
  zcat "$scratch/deb-$arch/usr/share/doc/zinsrechner/NOTICES.gz" > "$scratch/notices"
  names_held "$scratch/notices" "$(held_packages "linux-$arch")" "$(basename "$package")"
  grep -q -F 'it holds code of fast_float' "$scratch/deb-$arch/usr/share/doc/zinsrechner/copyright" ||
    fail "$package: its copyright does not say what its program holds"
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
cmp "$scratch/$name/LICENSE.txt" LICENSE || fail "$name: no LICENSE.txt, or another license"
names_held "$scratch/$name/NOTICES.txt" "$(held_packages web)" "$name.tar.gz"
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

echo "== a release without a maintainer, or with the placeholder, is refused"
# Runs release.sh with the settings given, and fails unless it refuses,
# saying why, and writes nothing.
refused() {
  local status=0
  env "$@" "$scratch/first/packaging/release.sh" "$scratch/refused" > "$scratch/refused.log" 2>&1 || status=$?
  [ "$status" -ne 0 ] && grep -q -E "who makes the release|is a placeholder" "$scratch/refused.log" ||
    { cat "$scratch/refused.log"; fail "release.sh with $*: status $status, not refused"; }
  [ ! -e "$scratch/refused" ] || fail "release.sh with $* wrote $scratch/refused"
}
refused DEBEMAIL=
refused "DEBFULLNAME=zinsrechner developers" DEBEMAIL=zinsrechner@example.org
echo "refused, and said why"
echo "the release: all checked"
