#!/bin/sh
# Builds a release shell and times it beside dash (or the peer a row names) on
# the same work: start-up, piped built-in lines, external programs, lines that
# double in size, listings.
#   sh bench/compare_dash.sh [--runs N] [--only TEXT] [--cpu N]
set -e
cd "$(dirname "$0")/.."
command -v dash >/dev/null || { echo "compare_dash: dash is not installed" >&2; exit 2; }
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTRELK_BENCH=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target trelk_compare >/dev/null
exec build-release/trelk_compare "$@"
