#!/usr/bin/env bash
# Every C and C++ file in the repository is formatted as .clang-format says.
# Installs clang-format where it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format > /dev/null; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y clang-format
fi
mapfile -t files < <(git ls-files '*.cc' '*.h' '*.c')
clang-format --dry-run --Werror "${files[@]}"
echo "formatting: ${#files[@]} files clean"
