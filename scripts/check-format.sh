#!/usr/bin/env bash
# Checks that every C++ source of the repository follows its .clang-format; lists the files that do not.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.h' '*.hpp' '*.cpp' '*.inl' | xargs -0 clang-format --dry-run --Werror
