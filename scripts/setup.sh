#!/bin/sh
# Installs the Debian packages that building and testing trelk need, and only
# those that are missing. Safe to run again and again.
set -e

packages="g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev \
libregina3-dev libvterm-dev clang clang-format libclang-rt-14-dev"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "setup: installing$missing" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
