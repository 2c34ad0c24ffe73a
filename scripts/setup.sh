#!/bin/sh
# Installs the Debian packages that building and testing trelk need, and only
# those that are missing. Safe to run again and again. clang and its run-time
# (libclang-rt-dev, the one for the default clang) build the fuzz targets:
# CI fails without them rather than skipping the fuzzing.
set -e

packages="g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev \
libregina3-dev libvterm-dev clang clang-format libclang-rt-dev locales \
canna libcanna1g libcanna1g-dev xvfb xclip"
# The comparison of bench/ times zsh beside the shell too.
packages="$packages zsh"
# lld links the two programs (CMakeLists.txt says why).
packages="$packages lld"
# The manual pages are checked with groff.
packages="$packages groff-base"
# vim runs commands through the shell in an end-to-end test.
packages="$packages vim"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

if [ -n "$missing" ]; then
    echo "setup: installing$missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    # shellcheck disable=SC2086
    $sudo apt-get install -y -qq --no-install-recommends $missing
fi

# The terminal tests type Japanese in a Shift_JIS locale too.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.sjis$'; then
    echo "setup: making the ja_JP.SJIS locale" >&2
    # localedef warns that Shift_JIS is not ASCII-compatible; the locale is
    # made all the same.
    $sudo localedef -f SHIFT_JIS -i ja_JP ja_JP.SJIS 2>/dev/null || true
fi
