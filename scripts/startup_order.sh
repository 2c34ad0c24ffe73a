#!/bin/sh
# Writes src/trelk.order and src/processor/trelk-cmd.order: the functions and
# data of each program that a start and a few lines touch, functions in the
# order they are first run, then data from the smallest object up. The link
# lays them out side by side, so that a short run such as `trelk -c rem`
# faults in a few pages of the program instead of one for every corner of it
# that start-up visits.
#
#   sh scripts/startup_order.sh [BUILD...]
#
# Each BUILD holds trelk and trelk-cmd linked with lld from function and data
# sections (build-release, which the benchmarks use, and build, which `make`
# makes, do when lld is installed; these two are the default). The builds
# inline differently, so each list holds the names of the first build, then
# those that only a later one touches. Needs valgrind. Run it again after
# large changes to start-up; names that have gone are ignored by the link,
# so a stale list costs speed, never correctness.
set -e
cd "$(dirname "$0")/.."
builds=${*:-build-release build}
for tool in valgrind nm readelf; do
    command -v "$tool" >/dev/null || { echo "startup_order: $tool is not installed" >&2; exit 2; }
done
for build in $builds; do
    for program in trelk trelk-cmd; do
        [ -x "$build/$program" ] || { echo "startup_order: $build/$program is not built" >&2; exit 2; }
    done
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# trace PROGRAM N ARGUMENTS...: a trace of every access the run makes.
trace() {
    program=$1
    n=$2
    shift 2
    valgrind --tool=lackey --trace-mem=yes --log-file="$tmp/$program.$n" \
        "$build/$program" "$@" >/dev/null 2>&1
}

# write_order PROGRAM OUT: the names the traces of PROGRAM touch, into OUT.
write_order() {
    bin=$build/$1
    nm -n -S --defined-only "$bin" >"$tmp/symbols"
    # Copy relocations are written by the loader at every start, wherever
    # they lie.
    readelf -rW "$bin" | awk '/R_X86_64_COPY/ { sub(/@.*/, "", $5); print $5 }' >"$tmp/copied"
    rm -f "$tmp/functions" "$tmp/data"
    touch "$tmp/data"
    awk -v tmpdir="$tmp" '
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
' "$tmp/symbols" "$tmp/copied" "$tmp/$1".*
    [ -s "$tmp/functions" ] || { echo "startup_order: the traces name no function of $bin" >&2; exit 1; }
    {
        cat "$tmp/functions"
        sort -n -s -k1,1 "$tmp/data" | cut -d' ' -f2
    } >"$2"
}

n=0
for build in $builds; do
    n=$((n + 1))
    # Started by an absolute path, as a shell found along PATH is.
    build=$(cd "$build" && pwd)
    rm -f "$tmp"/trelk.[0-9] "$tmp"/trelk-cmd.[0-9]
    # The shell: one run for the start itself, one for the lines after it.
    trace trelk 1 -f -c rem
    printf 'rem x 1\nset A=1\nlet B=2\necho %%A%%\n' | trace trelk 2 -f
    write_order trelk "$tmp/shell.$n"
    # The processor: a lone program it becomes, and a line it runs itself.
    trace trelk-cmd 1 /C /bin/true
    trace trelk-cmd 2 /C "cd / & /bin/true & echo x | /bin/cat"
    write_order trelk-cmd "$tmp/processor.$n"
done

# merge OUT PARTS...: the names of the parts in order, each name once.
merge() {
    out=$1
    shift
    awk '!seen[$0]++' "$@" >"$out"
    echo "startup_order: $(wc -l <"$out") names in $out"
}
merge src/trelk.order "$tmp"/shell.*
merge src/processor/trelk-cmd.order "$tmp"/processor.*
