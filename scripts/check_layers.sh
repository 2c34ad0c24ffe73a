#!/bin/sh
# Fails when a source file includes a header of a folder that comes later in
# the dependency order of src/ (a folder may use only itself and the folders
# before it). Prints each offending file and include.
cd "$(dirname "$0")/.." || exit 2
order="foundation platform files state command interpreter editor builtins session processor"

rank() {
    i=0
    for f in $order; do
        [ "$f" = "$1" ] && { echo $i; return; }
        i=$((i + 1))
    done
    echo 99 # main.cpp and unknown folders may use everything
}

status=0
for file in $(find src -name '*.h' -o -name '*.cpp' | sort); do
    rel=${file#src/}
    case $rel in
    */*) folder=${rel%%/*} ;;
    *) folder=main ;;
    esac
    own=$(rank "$folder")
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
        sed 's/^\([0-9]*\):.*"\([^"]*\)".*/\1 \2/' >/tmp/check_layers.$$
    while read -r line header; do
        case $header in
        */*) used=${header%%/*} ;;
        *) continue ;;
        esac
        if [ "$(rank "$used")" -gt "$own" ]; then
            echo "$file:$line: includes \"$header\": $folder/ may not use $used/, which comes later"
            status=1
        fi
    done </tmp/check_layers.$$
    rm -f /tmp/check_layers.$$
done
[ $status -eq 0 ] && echo "layers: no folder uses a later one"
exit $status
