#!/usr/bin/env bash
# Installs what the build, the tests and the sanitizer and fuzz builds need
# on a fresh Debian 12 machine, where it is missing: the compilers, CMake,
# Ninja, GoogleTest, clang with its sanitizer and libFuzzer runtimes,
# clang-format, groff for the manual page, git, and hyperfine for the
# benchmark script. The later stages
# install their own extra tools.
set -euo pipefail
needed=()
command -v g++ > /dev/null || needed+=(g++)
command -v cmake > /dev/null || needed+=(cmake)
command -v ninja > /dev/null || needed+=(ninja-build)
[ -f /usr/include/gtest/gtest.h ] && [ -d /usr/src/googletest ] || needed+=(libgtest-dev)
[ -f /usr/include/fast_float/fast_float.h ] || needed+=(libfast-float-dev)
command -v clang++ > /dev/null || needed+=(clang)
# Debian 12's clang only recommends its sanitizer and libFuzzer runtimes.
compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a' > /dev/null ||
  needed+=(libclang-rt-14-dev)
command -v clang-format > /dev/null || needed+=(clang-format)
# The libc++ build: LLVM's C++ library, as macOS, FreeBSD and WebAssembly have it.
[ -f /usr/lib/llvm-14/include/c++/v1/charconv ] || needed+=(libc++-14-dev)
[ -f /usr/lib/llvm-14/lib/libc++abi.a ] || needed+=(libc++abi-14-dev)
command -v groff > /dev/null || needed+=(groff-base)
command -v git > /dev/null || needed+=(git)
command -v gzip > /dev/null || needed+=(gzip)
command -v hyperfine > /dev/null || needed+=(hyperfine)  # the benchmark script
if [ ${#needed[@]} -gt 0 ]; then
  echo "installing: ${needed[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${needed[@]}"
fi
