#!/bin/sh
# Fails when a source file includes a header of a folder it may not use, and
# prints each offending file and include. The folders of src/ form a tree:
# each stands on the one named after its colon, and a folder may use itself
# and the folders it stands on, down to foundation/. The shell's main line
# runs from foundation/ up to session/; the command processor (trelk-cmd)
# branches off at command/, so it never reaches the interpreter, the line
# editor, the built-ins or the session, and nothing of the shell reaches it.
# src/main.cpp may use every folder. Only platform/ talks to the operating
# system: no other folder includes a header in angle brackets that ends in
# .h (the host's headers; the C++ library's own have no .h).
cd "$(dirname "$0")/.." || exit 2
tree="foundation: platform:foundation files:platform state:files command:state
interpreter:command editor:interpreter builtins:editor session:builtins
processor:command"

parent() {
    for pair in $tree; do
        [ "${pair%%:*}" = "$1" ] && { echo "${pair#*:}"; return 0; }
    done
    return 1
}

# The folders that `$1` may use, itself first, then down to foundation/.
reach() {
    folder=$1
    while [ -n "$folder" ]; do
        printf '%s ' "$folder"
        folder=$(parent "$folder")
    done
}

status=0
tmp=${TMPDIR:-/tmp}/check_layers.$$
trap 'rm -f "$tmp"' EXIT
for file in $(find src -name '*.h' -o -name '*.cpp' | sort); do
    rel=${file#src/}
    case $rel in
    */*) folder=${rel%%/*} ;;
    *) continue ;; # src/main.cpp
    esac
    if ! parent "$folder" >/dev/null; then
        echo "$file: $folder/ is no folder of the layer tree"
        status=1
        continue
    fi
    allowed=$(reach "$folder")
    if [ "$folder" != platform ]; then
        grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*<[^>]*\.h>' "$file" |
            sed 's/^\([0-9]*\):.*<\([^>]*\)>.*/\1 \2/' >"$tmp"
        while read -r line header; do
            echo "$file:$line: includes <$header>: only platform/ talks to the operating system"
            status=1
        done <"$tmp"
    fi
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
        sed 's/^\([0-9]*\):.*"\([^"]*\)".*/\1 \2/' >"$tmp"
    while read -r line header; do
        case $header in
        */*) used=${header%%/*} ;;
        *) continue ;;
        esac
        case " $allowed" in
        *" $used "*) ;;
        *)
            list=$(echo "$allowed" | sed 's/\([a-z]*\) /\1\/, /g; s/, $//')
            echo "$file:$line: includes \"$header\": $folder/ may not use $used/; it may use only $list"
            status=1
            ;;
        esac
    done <"$tmp"
done
[ $status -eq 0 ] && echo "layers: every folder uses only the folders it stands on; only platform/ includes the host's headers"
exit $status
