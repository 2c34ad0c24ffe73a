#!/bin/sh
# Writes src/trelk.order: the functions and data of trelk that a start and a
# few piped lines touch, functions in the order they are first run, then data
# from the smallest object up. The link lays them out side by side, so that a
# short run such as `trelk -c rem` faults in a few pages of the program
# instead of one for every corner of it that start-up visits.
#
#   sh scripts/startup_order.sh [TRELK]
#
# TRELK is a trelk linked with lld from function and data sections (the
# default, build-release/trelk, is one when lld is installed). Needs valgrind.
# Run it again after large changes to start-up; names that have gone are
# ignored by the link, so a stale list costs speed, never correctness.
set -e
cd "$(dirname "$0")/.."
bin=${1:-build-release/trelk}
out=src/trelk.order
for tool in valgrind nm readelf; do
    command -v "$tool" >/dev/null || { echo "startup_order: $tool is not installed" >&2; exit 2; }
done
[ -x "$bin" ] || { echo "startup_order: $bin is not built" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
trace() {
    name=$1
    shift
    valgrind --tool=lackey --trace-mem=yes --log-file="$tmp/trace.$name" "$bin" -f "$@" >/dev/null 2>&1
}
# One run for the start itself, one for the lines that follow it.
trace 1 -c rem
printf 'rem x 1\nset A=1\nlet B=2\necho %%A%%\n' | trace 2

nm -n -S --defined-only "$bin" >"$tmp/symbols"
# Copy relocations are written by the loader at every start, wherever they lie.
readelf -rW "$bin" | awk '/R_X86_64_COPY/ { sub(/@.*/, "", $5); print $5 }' >"$tmp/copied"

awk -v tracecount=2 -v tmpdir="$tmp" '
function hex(s,   i, n, c) {
    n = 0
    for (i = 1; i <= length(s); i++) {
        c = index("0123456789abcdef", substr(s, i, 1))
        if (c == 0) break
        n = n * 16 + c - 1
    }
    return n
}
# The symbol that holds an address, or 0.
function holder(a,   lo, hi, mid) {
    lo = 1; hi = count
    if (count == 0 || a < start[1]) return 0
    while (lo < hi) {
        mid = int((lo + hi + 1) / 2)
        if (start[mid] <= a) lo = mid; else hi = mid - 1
    }
    return (a < start[lo] + size[lo]) ? lo : 0
}
FILENAME ~ /symbols$/ {
    # Symbols of the start-up objects come without a size: they reach to
    # the next symbol.
    if (NF == 4 || NF == 3) {
        count++; start[count] = hex($1); size[count] = NF == 4 ? hex($2) : 0
        type[count] = $(NF - 1); name[count] = $NF
        if ($NF == "_start") entry = start[count]
        if (count > 1 && size[count - 1] == 0) size[count - 1] = start[count] - start[count - 1]
    }
    next
}
FILENAME ~ /copied$/ { copied[$1] = 1; next }
FNR == 1 { base = -1; own = 0 }
{
    if ($1 != "I" && $1 != "L" && $1 != "S" && $1 != "M") next
    split($2, part, ","); a = hex(part[1])
    # The program is entered at _start, which fixes where it was loaded.
    if (base < 0) {
        if ($1 == "I" && a >= 1048576 && a < 67108864 && (a - entry) % 4096 == 0) base = a - entry
        else next
    }
    if ($1 == "I") own = (a >= base && a < base + start[count] + 4096)
    if (!own) next
    i = holder(a - base)
    if (i == 0 || seen[i]) next
    seen[i] = 1
    if (type[i] ~ /[tTwW]/) print name[i] > (tmpdir "/functions")
    else print size[i], name[i] > (tmpdir "/data")
}
END {
    for (i = 1; i <= count; i++)
        if ((name[i] in copied) && !seen[i]) print size[i], name[i] > (tmpdir "/data")
}
' "$tmp/symbols" "$tmp/copied" "$tmp/trace.1" "$tmp/trace.2"

[ -s "$tmp/functions" ] || { echo "startup_order: the traces name no function of $bin" >&2; exit 1; }
{
    cat "$tmp/functions"
    sort -n -s -k1,1 "$tmp/data" | cut -d' ' -f2
} >"$out"
echo "startup_order: $(wc -l <"$out") names in $out"
