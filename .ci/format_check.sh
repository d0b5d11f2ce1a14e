#!/usr/bin/env bash
# Every C and C++ file in the repository is formatted as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
.ci/install_deps.sh formatting
mapfile -t files < <(git ls-files '*.cc' '*.h' '*.c')
clang-format --dry-run --Werror "${files[@]}"
echo "formatting: ${#files[@]} files clean"
