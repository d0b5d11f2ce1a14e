#!/usr/bin/env bash
# What each CI stage needs from Debian 12, in one place. Installs what is
# missing for the stages named (default: every stage) in one apt-get call.
# Usage: .ci/install_deps.sh [stage...]
set -euo pipefail

# Stage, then the Debian packages it needs beyond those of the stages it
# builds on ("build" is under every stage).
needs() {
  case $1 in
    build) echo g++ cmake ninja-build libgtest-dev libfast-float-dev git gzip ;;
    formatting) echo clang-format git ;;
    sanitizers | fuzzing) echo clang libclang-rt-14-dev ;;
    libcxx) echo clang libc++-14-dev libc++abi-14-dev ;;
    benchmark) echo hyperfine ;;
    manual) echo groff-base ;;
    docs) echo tmux file "$(luit_package)" ;;
    debian) echo lintian debhelper dpkg-dev devscripts file autopkgtest ;;
    windows) echo "$(windows_compilers)" wine64 tmux ;;
    cross) echo "$(cross_compilers)" qemu-user-static ;;
    web) echo "$(web_build)" chromium ;;
    # packaging/release.sh: every compiler, and what packs the files.
    release) echo "$(cross_compilers)" "$(windows_compilers)" "$(web_build)" dpkg-dev mandoc xz-utils zip ;;
    release-check) echo unzip curl file man-db gnupg ;;
    firefox) echo firefox-esr ;;
    servers) echo nginx-light apache2 lighttpd caddy curl ;;
    webkit) echo webkit2gtk-driver xvfb ;;
    screenreader) echo orca at-spi2-core dbus-x11 speech-dispatcher espeak-ng xvfb xdotool ;;
    *) echo "no CI stage '$1'" >&2; return 1 ;;
  esac
}
all_stages=(build formatting sanitizers fuzzing libcxx benchmark manual docs debian windows cross web
  release release-check firefox webkit screenreader servers)

cross_compilers() {
  echo g++-i686-linux-gnu g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-arm-linux-gnueabi \
    g++-powerpc64le-linux-gnu g++-mips64el-linux-gnuabi64 g++-riscv64-linux-gnu g++-s390x-linux-gnu
}
windows_compilers() { echo g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix; }
web_build() {
  echo clang lld-14 wasi-libc libc++-14-dev-wasm32 libclang-rt-14-dev-wasm32 binaryen wabt python3 \
    "$(node_packages)"
}

# x11-utils before 7.7+6 (Debian 12) brings luit, and the luit package would
# remove it; later releases have luit on its own.
luit_package() {
  command -v luit > /dev/null && return
  local candidate
  candidate=$(apt-cache policy x11-utils 2> /dev/null | sed -n 's/^ *Candidate: //p')
  if [ -n "$candidate" ] && [ "$candidate" != "(none)" ] &&
    dpkg --compare-versions "$candidate" lt 7.7+6; then
    echo x11-utils
  else
    echo luit
  fi
}

# Node and npm may come from elsewhere than Debian (the machine image has
# its own); Debian's are installed only where there are none.
node_packages() {
  command -v node > /dev/null || echo nodejs
  command -v npm > /dev/null || echo npm
}

installed() { dpkg-query -W -f='${Status}' "$1" 2> /dev/null | grep -q 'install ok installed'; }

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")
# An unknown stage is an error, before anything is installed.
for stage in "${stages[@]}"; do
  needs "$stage" > /dev/null || exit 2
done
[ -n "$(apt-cache policy x11-utils 2> /dev/null)" ] || apt-get update > /dev/null
missing=()
for stage in build "${stages[@]}"; do
  for package in $(needs "$stage"); do
    installed "$package" || [[ " ${missing[*]} " == *" $package "* ]] || missing+=("$package")
  done
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  # The web servers are run by the checks as processes of their own, never
  # as system services: where nothing says so yet, the packages are kept
  # from starting theirs.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    trap 'rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
