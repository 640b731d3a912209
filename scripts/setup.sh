#!/usr/bin/env bash
# setup.sh -- installs the Debian packages that are missing, for one purpose:
#   scripts/setup.sh play   what building and playing the demo needs (scripts/run.sh)
#   scripts/setup.sh capture  that, and what the capture adds (scripts/capture.sh)
#   scripts/setup.sh all    that, and what the tests add (scripts/test.sh)
# The lists are scripts/packages/{play,capture,tests}.txt, one package a line.
# Uses sudo when not run as root. Without sudo it names the missing packages and the
# command to run as root, and exits 1.
set -euo pipefail
here="${BASH_SOURCE[0]%/*}"
[ "$here" = "${BASH_SOURCE[0]}" ] && here=.

case "${1:-all}" in
play) lists=(play) ;;
capture) lists=(play capture) ;;
all) lists=(play capture tests) ;;
*)
    echo "usage: scripts/setup.sh [play|capture|all]" >&2
    exit 2
    ;;
esac

packages=()
for list in "${lists[@]}"; do
    while read -r package _; do
        if [ -n "$package" ] && [ "${package:0:1}" != "#" ]; then
            packages+=("$package")
        fi
    done <"$here/packages/$list.txt"
done

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    if [ "$status" != "install ok installed" ]; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "setup: these Debian packages are missing: ${missing[*]}" >&2
        echo "setup: installing them needs root, and there is no sudo. As root, run:" >&2
        echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    sudo=(sudo)
fi
echo "setup: installing ${missing[*]}"
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq)
"${apt[@]}" update
"${apt[@]}" install -y --no-install-recommends "${missing[@]}"
