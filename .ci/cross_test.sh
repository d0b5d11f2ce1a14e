#!/usr/bin/env bash
# Cross-builds the program and every test for the other processors Debian
# releases for, with Debian's cross compilers, and runs the whole suite
# under qemu-user: 32-bit x86 (x87 by default, so the arithmetic options
# matter), 64-bit Arm and POWER and RISC-V (fused multiply-add
# instructions), 32-bit Arm with hardware and with software floating point,
# 64-bit MIPS, and s390x (big-endian). Foreign programs run through qemu
# explicitly, so binfmt_misc need not be set up. The presets cross-NAME say
# how each is built.
# Usage: .ci/cross_test.sh [NAME ...] (default: every one)
set -euo pipefail
cd "$(dirname "$0")/.."
all=(i686 aarch64 armhf armel ppc64el mips64el riscv64 s390x)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

.ci/install_deps.sh cross
# ctest runs as many tests at once as the machine has cores.
CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL

for target in "${targets[@]}"; do
  [[ " ${all[*]} " == *" $target "* ]] || { echo "unknown target '$target' (${all[*]})" >&2; exit 2; }
done
for target in "${targets[@]}"; do
  start=$SECONDS
  echo "== $target: build"
  .ci/configure "cross-$target"
  cmake --build --preset "cross-$target"
  echo "== $target: tests under qemu"
  ctest --preset "cross-$target"
  echo "== $target: passed in $((SECONDS - start)) s"
done
