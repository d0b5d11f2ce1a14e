#!/usr/bin/env bash
# Cross-builds the program and every test for other processors with Debian's
# cross compilers and runs the whole suite under qemu-user: 32-bit x86 (x87
# by default, so the arithmetic options matter), aarch64 (fused multiply-add
# instructions) and s390x (big-endian). Foreign programs run through qemu
# explicitly, so binfmt_misc need not be set up. The presets cross-i686,
# cross-aarch64 and cross-s390x say how each is built.
# Usage: .ci/cross_test.sh [i686|aarch64|s390x ...] (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(i686 aarch64 s390x)

.ci/install_deps.sh cross

for target in "${targets[@]}"; do
  case $target in
    i686 | aarch64 | s390x) ;;
    *) echo "unknown target '$target' (i686, aarch64 or s390x)" >&2; exit 2 ;;
  esac
  echo "== $target: build"
  .ci/configure "cross-$target"
  cmake --build --preset "cross-$target"
  echo "== $target: tests under qemu"
  ctest --preset "cross-$target"
done
