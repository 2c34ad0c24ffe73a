#!/bin/sh
# Fails when a source file of the project is not as clang-format writes it.
cd "$(dirname "$0")/.." || exit 2
command -v clang-format >/dev/null || { echo "check_format: clang-format is not installed" >&2; exit 1; }
git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
    'fuzz/*.cpp' 'fuzz/*.h' | xargs clang-format --dry-run -Werror && echo "format: every source is formatted"
