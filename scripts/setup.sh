#!/usr/bin/env bash
# setup.sh -- installs the Debian packages that are missing, for one purpose:
#   scripts/setup.sh play     what building and playing the demo needs (scripts/run.sh)
#   scripts/setup.sh capture  that, and what the capture adds (scripts/capture.sh)
#   scripts/setup.sh package  those, and what making the Debian package adds (scripts/package.sh)
#   scripts/setup.sh web      what playing and capturing need, and emscripten (scripts/web.sh)
#   scripts/setup.sh all      all that, and what the tests add (scripts/test.sh)
# The lists are scripts/packages/{play,capture,package,web,tests}.txt: one package a line, then,
# where a Debian release names it otherwise, RELEASE:NAME for that release (its
# VERSION_CODENAME in /etc/os-release). A name that an installed package provides counts as
# installed.
# Prints one line per step; apt's and dpkg's output goes to a log file whose path it prints,
# and whose end it shows when a step fails.
# Uses sudo when not run as root. Without sudo it names the missing packages and the
# command to run as root, and exits 1.
set -euo pipefail
here="${BASH_SOURCE[0]%/*}"
[ "$here" = "${BASH_SOURCE[0]}" ] && here=.

case "${1:-all}" in
play) lists=(play) purpose="playing" ;;
capture) lists=(play capture) purpose="playing and capturing" ;;
package) lists=(play capture package) purpose="making the package" ;;
web) lists=(play capture web) purpose="building the web page" ;;
all) lists=(play capture package web tests) purpose="everything, the tests included" ;;
*)
    echo "usage: scripts/setup.sh [play|capture|package|web|all]" >&2
    exit 2
    ;;
esac

# The release's own name for each package of the lists. (os-release is the system's file.)
# shellcheck source=/dev/null
release=$(. "${SETUP_OS_RELEASE:-/etc/os-release}" && echo "${VERSION_CODENAME:-}")
packages=()
for list in "${lists[@]}"; do
    while read -r package alternatives; do
        if [ -z "$package" ] || [ "${package:0:1}" = "#" ]; then
            continue
        fi
        for alternative in $alternatives; do
            [ "${alternative:0:1}" != "#" ] || break
            if [ -n "$release" ] && [ "${alternative%%:*}" = "$release" ]; then
                package=${alternative#*:}
            fi
        done
        packages+=("$package")
    done <"$here/packages/$list.txt"
done

# What is installed: every installed package's name and the names it provides.
declare -A installed=()
while read -r name; do
    installed[$name]=1
done < <(dpkg-query -W -f='${db:Status-Status} ${Package} ${Provides}\n' 2>/dev/null |
    awk '$1 == "installed" { $1 = ""; gsub(/\([^)]*\)/, ""); gsub(/,/, " "); print }' |
    tr ' ' '\n' | sed '/^$/d')
missing=()
for package in "${packages[@]}"; do
    [ -n "${installed[$package]:-}" ] || missing+=("$package")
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

log=$(mktemp --suffix=.log "${TMPDIR:-/tmp}/coco-demo-setup-XXXXXX")
if [ ${#missing[@]} -eq 1 ]; then are="is"; else are="are"; fi
echo "setup: for $purpose, ${#missing[@]} of its ${#packages[@]} packages $are missing; apt's output goes to $log"

# Runs one step with its output in the log; on failure shows the log's end and exits.
step() { # DESCRIPTION COMMAND...
    local status=0
    echo "setup: $1"
    shift
    echo "=== $*" >>"$log"
    "$@" >>"$log" 2>&1 </dev/null || status=$?
    if [ "$status" -ne 0 ]; then
        echo "setup: that failed (status $status); the end of $log:" >&2
        tail -n 25 "$log" | sed 's/^/    /' >&2
        exit 1
    fi
}

# apt's first message of KIND (E or W) in the log from line FROM on, without its prefix.
apt_said() { # KIND FROM
    awk -v kind="$1: " -v from="$2" \
        'NR >= from && !said && index($0, kind) == 1 { print substr($0, length(kind) + 1); said = 1 }' "$log"
}
log_end() { awk 'END { print NR + 1 }' "$log"; } # the number of the log's next line

apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq)
updated_from=$(log_end)
step "updating the package lists" "${apt[@]}" update
# How many packages that brings, and how much there is to download: apt's simulation and
# the archives it would fetch. Where apt cannot, its own words say why: a mirror that could
# not be reached leaves apt-get update with warnings only, and the names then unknown.
simulated_from=$(log_end)
if ! simulation=$("${apt[@]}" -s install --no-install-recommends "${missing[@]}" 2>>"$log"); then
    said=$(apt_said E "$simulated_from")
    echo "setup: apt cannot install them: ${said:-apt-get exited with an error}" >&2
    update_said=$(apt_said W "$updated_from")
    [ -z "$update_said" ] || echo "setup: updating the package lists said: $update_said" >&2
    echo "setup: the end of $log:" >&2
    tail -n 25 "$log" | sed 's/^/    /' >&2
    exit 1
fi
count=$(grep -c '^Inst ' <<<"$simulation" || true)
bytes=$("${apt[@]}" --print-uris install -y --no-install-recommends "${missing[@]}" 2>>"$log" |
    awk '{ sum += $3 } END { print sum + 0 }') || bytes=0
if [ ${#missing[@]} -le 3 ]; then
    named="${missing[*]}"
else
    named="${missing[0]}, ${missing[1]} and $((${#missing[@]} - 2)) more"
fi
size=$(awk -v b="$bytes" 'BEGIN { if (b >= 1e6) printf "%.0f MB", b / 1e6; else printf "%.0f kB", b / 1e3 }')
started=$SECONDS
step "installing $named: $count packages with what they need, $size to download" \
    "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
echo "setup: installed in $((SECONDS - started)) s"
