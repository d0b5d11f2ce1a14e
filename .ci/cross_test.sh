#!/usr/bin/env bash
# Cross-builds the program and every test for other processors with Debian's
# cross compilers and runs the whole suite under qemu-user: 32-bit x86 (x87
# by default, so the arithmetic options matter), aarch64 (fused multiply-add
# instructions) and s390x (big-endian). Foreign programs run through qemu
# explicitly, so binfmt_misc need not be set up.
# Usage: .ci/cross_test.sh [i686|aarch64|s390x ...] (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(i686 aarch64 s390x)

# Debian's triple and qemu's name for each processor.
triple() {
  case $1 in
    i686) echo i686-linux-gnu ;;
    aarch64) echo aarch64-linux-gnu ;;
    s390x) echo s390x-linux-gnu ;;
    *) echo "unknown target '$1' (i686, aarch64 or s390x)" >&2; return 1 ;;
  esac
}
qemu_name() { [ "$1" = i686 ] && echo i386 || echo "$1"; }

.ci/install_deps.sh cross

for target in "${targets[@]}"; do
  t=$(triple "$target")
  dir=build/cross-$target
  echo "== $target: build"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$target" \
    -DCMAKE_CXX_COMPILER="$t-g++" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="qemu-$(qemu_name "$target")-static;-L;/usr/$t" \
    -DZINS_GTEST_SOURCE_DIR=/usr/src/googletest -DCMAKE_COMPILE_WARNING_AS_ERROR=ON > /dev/null
  cmake --build "$dir"
  echo "== $target: tests under qemu"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error --timeout 300 -j 2
done
