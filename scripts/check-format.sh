#!/usr/bin/env bash
# Fails when a C or C++ file of the tree is not formatted as .clang-format says (CI runs it).
# To mend: clang-format -i on the files it names, or `git clang-format` for changed lines.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cpp' '*.h' '*.hpp' | xargs -0 clang-format --dry-run --Werror
