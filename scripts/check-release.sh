#!/usr/bin/env bash
# check-release.sh -- tries the checkout on a freshly installed Debian release, as a new user
# meets it:
#   scripts/check-release.sh RELEASE
#       a minimal RELEASE with only git, a clone of HEAD, and scripts/test.sh run (and timed)
#       there
#   scripts/check-release.sh --package RELEASE
#       the .deb that scripts/package.sh makes on a minimal RELEASE, installed with apt alone
#       into a second one, where the demo plays offscreen and coco-demo-capture writes a frame
#   scripts/check-release.sh --first-run RELEASE
#       what a new user's first scripts/run.sh meets on a minimal RELEASE with only git: how
#       many packages each list brings and how large they are (apt's simulation), then
#       run.sh timed from the clone to the demo playing (offscreen)
# RELEASE: bookworm (Debian 12), trixie (Debian 13), forky or testing (the next Debian), or sid.
# Prints each step on one
# line, the release's versions of SDL, sdl12-compat, Mesa, FluidSynth and ffmpeg, and the
# result; exits 0 when the suite (or the package) passed there.
#
# Needs root (debootstrap, chroot, mount) and the network to deb.debian.org; installs
# debootstrap when it is missing. It tests what is committed: the root gets a clone of HEAD.
# Everything lives in build-release/ (or $CHECK_RELEASE_DIR): the roots, the package cache
# they share and the logs. Each command in a root runs in a mount namespace of its own, where
# /proc, /sys, /dev and the cache are mounted, so its mounts end with it. At the end --
# passed, failed or interrupted -- what still runs in a root is ended and the roots and the
# cache are removed; the logs stay.
set -euo pipefail
# One block, read whole before any of it runs: an edit of this file while it runs (a checkout
# moving on) cannot change what it does.
{
checkout=$(cd "$(dirname "$0")/.." && pwd)
mirror=http://deb.debian.org/debian

usage() {
    echo "usage: scripts/check-release.sh [--package|--first-run] bookworm|trixie|forky|testing|sid" >&2
    exit 2
}
mode='test'
case "${1:-}" in
--package) mode=package && shift ;;
--first-run) mode=first-run && shift ;;
esac
[ $# -eq 1 ] || usage
release=$1
# The next release and unstable: no updates suite, and a Release file that a mirror may serve
# after its Valid-Until date (testing's is signed for a week and not always renewed in time),
# which apt is told to accept for these roots alone. debootstrap names the next release's
# script after unstable's where it is older than that release.
options='' script=''
case "$release" in
bookworm | trixie) suites="$release $release-updates" security="$release-security" ;;
forky | testing | sid) suites=$release security='' options="[check-valid-until=no] " ;;
*) usage ;;
esac
if [ "$(id -u)" -ne 0 ]; then
    echo "check-release: making a root with debootstrap needs root: run it as root (sudo)" >&2
    exit 1
fi

scratch=${CHECK_RELEASE_DIR:-$checkout/build-release}
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
log=$scratch/$release-$mode.log
: >"$log"
cache=$scratch/$release-$mode-cache
roots=()
started=$SECONDS

say() { echo "check-release: $*"; }
# The terminal, kept for what an interruption and the clean-up say while a step's output
# goes to the log (and closed for the steps' commands).
exec 8>&1 9>&2
elapsed() { # SECONDS -> "3 min 12 s"
    local s=$1
    if [ "$s" -ge 60 ]; then echo "$((s / 60)) min $((s % 60)) s"; else echo "$s s"; fi
}

# The processes whose root is ROOT (a test's Xvfb, an apt helper) are ended, then ROOT is
# removed -- only once nothing is mounted under it, and never across into another file
# system.
remove_root() { # ROOT
    local root=$1 process
    for round in TERM KILL; do
        for process in /proc/[0-9]*; do
            [ "$(readlink "$process/root" 2>/dev/null)" = "$root" ] && kill -"$round" "${process#/proc/}" 2>/dev/null
        done
        [ "$round" = TERM ] && sleep 1
    done
    if awk -v r="$root" '$2 == r || index($2, r "/") == 1 { found = 1 } END { exit !found }' /proc/mounts; then
        echo "check-release: still mounted under $root, left in place:" >&2
        awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print "    " $2 }' /proc/mounts >&2
        return 1
    fi
    rm -rf --one-file-system "$root"
}

# A step's command runs in a process group of its own, in the background, so that an
# interruption is seen at once and the group can be ended before the roots are removed.
child=
run() { # COMMAND...
    set -m # its own process group
    "$@" 8>&- 9>&- &
    child=$!
    set +m
    local status=0
    wait "$child" || status=$?
    child=
    return "$status"
}

cleanup() {
    local status=$? root
    trap - EXIT INT TERM
    exec 1>&8 2>&9
    if [ -n "$child" ]; then
        kill -TERM -- "-$child" 2>/dev/null
        sleep 1
        kill -KILL -- "-$child" 2>/dev/null
    fi
    for root in "${roots[@]}"; do
        [ -d "$root" ] && { remove_root "$root" || status=1; }
    done
    rm -rf --one-file-system "$cache"
    exit "$status"
}
trap cleanup EXIT
trap 'echo >&8; say "interrupted" >&8; exit 130' INT TERM

# Runs a step's command with its output in the log; on failure shows the log's tail and
# exits.
step() { # DESCRIPTION COMMAND...
    local what=$1 t=$SECONDS status=0
    shift
    say "$what"
    echo "=== $what" >>"$log"
    run "$@" >>"$log" 2>&1 </dev/null || status=$?
    if [ "$status" -ne 0 ]; then
        say "failed ($what, status $status, after $(elapsed $((SECONDS - t)))); the log's end:" >&2
        tail -n 40 "$log" | sed 's/^/    /' >&2
        say "the whole log: $log" >&2
        exit 1
    fi
}

# Runs a bash script in ROOT, as root, in a private mount namespace with /proc, /sys, /dev,
# /dev/pts, a fresh /dev/shm and the shared package cache mounted, all of which end with it.
# SIGINT is handled as by default there, as in a terminal: started in the background (nohup,
# `&` in a script) this script would pass it on ignored, a shell cannot undo that, and the
# demo, which SIGINT must end, would leave it ignored.
in_root() { # ROOT SCRIPT
    unshare --mount --propagation private -- bash -c '
        set -e
        root=$1 cache=$2
        mount -t proc proc "$root/proc"
        mount -t sysfs sysfs "$root/sys"
        mount --bind /dev "$root/dev"
        mount --bind /dev/pts "$root/dev/pts"
        mount -t tmpfs -o mode=1777,size=2g shm "$root/dev/shm"
        mount --bind "$cache" "$root/var/cache/apt/archives"
        exec chroot "$root" /usr/bin/env --default-signal=INT -i HOME=/root TERM=dumb LANG=C.UTF-8 \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            /bin/bash -c "$3"' in_root "$1" "$cache" "$2"
}

# A fresh minimal root of the release, with its sources as an installed system has them.
make_root() { # ROOT DESCRIPTION [PACKAGE,...]
    local root=$1 what=$2 include=${3:-} suite
    roots+=("$root")
    [ ! -e "$root" ] || remove_root "$root"
    mkdir -p "$cache/partial"
    [ -e "/usr/share/debootstrap/scripts/$release" ] || script=/usr/share/debootstrap/scripts/sid
    step "$what" unshare --mount --propagation private -- debootstrap --variant=minbase \
        --cache-dir="$cache" ${include:+--include="$include"} "$release" "$root" "$mirror" ${script:+"$script"}
    for suite in $suites; do
        echo "deb $options$mirror $suite main"
    done >"$root/etc/apt/sources.list"
    [ -z "$security" ] || echo "deb http://deb.debian.org/debian-security $security main" \
        >>"$root/etc/apt/sources.list"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
}

# The source packages behind the libraries the demo plays on, with their versions (SDL 3 only
# where SDL 2 is sdl2-compat on top of it).
print_versions() { # ROOT
    local installed what sources line
    installed=$(in_root "$1" "dpkg-query -W -f='\${db:Status-Status} \${source:Package} \${source:Version}\n'" \
        2>/dev/null | awk '$1 == "installed" { print $2, $3 }' | sort -u)
    for what in "SDL 3:libsdl3" "SDL 2:libsdl2|sdl2-compat" "sdl12-compat:sdl12-compat" "Mesa:mesa" \
        "FluidSynth:fluidsynth" "ffmpeg:ffmpeg"; do
        sources=${what#*:}
        line=$(grep -E "^($sources) " <<<"$installed" | head -n 1 || true)
        say "$(printf '%-13s %s' "${what%%:*}:" "${line:-not installed}")"
    done
}

command -v debootstrap >/dev/null ||
    step "installing debootstrap" bash -c 'apt-get -qq update && apt-get -qq install -y --no-install-recommends debootstrap'
command -v unshare >/dev/null || { say "unshare (util-linux) is missing" >&2; exit 1; }
head=$(git -C "$checkout" rev-parse --short HEAD)
say "$release, $mode of $head; the log: $log"

if [ "$mode" = test ]; then
    root=$scratch/$release-root
    make_root "$root" "making a fresh minimal $release with git ($root)" git
    step "cloning $head into it" git clone -q --no-hardlinks "$checkout" "$root/root/coco-demo"
    say "running scripts/test.sh there"
    echo "=== scripts/test.sh" >>"$log"
    t=$SECONDS
    status=0
    run in_root "$root" 'cd /root/coco-demo && scripts/test.sh' >>"$log" 2>&1 </dev/null || status=$?
    print_versions "$root"
    # ctest's summary lines: how many passed, and the names of those that failed
    grep -E '^([0-9]+% tests passed|The following tests FAILED|[[:space:]]+[0-9]+ - |test: )' "$log" |
        grep -v '(Disabled)$' | sed 's/^/    /' || true
    if [ "$status" -eq 0 ]; then
        say "$release: scripts/test.sh passed in $(elapsed $((SECONDS - t)))"
    else
        say "$release: scripts/test.sh FAILED (status $status) after $(elapsed $((SECONDS - t))); the log: $log" >&2
    fi
    say "done in $(elapsed $((SECONDS - started)))"
    exit "$status"
fi

if [ "$mode" = first-run ]; then
    root=$scratch/$release-first
    make_root "$root" "making a fresh minimal $release with git ($root)" git
    step "cloning $head into it" git clone -q --no-hardlinks "$checkout" "$root/root/coco-demo"
    step "updating its package lists" in_root "$root" 'apt-get -qq update'
    # Each purpose's lists as setup.sh reads them, simulated on the fresh root: the packages
    # apt would install and the bytes it would download.
    for purpose in "play:play" "capture:play capture" "package:play capture package" \
        "web:play capture web" "all:play capture package web tests" "tests:tests"; do
        lists=${purpose#*:}
        names=$(cd "$checkout/scripts/packages" && for list in $lists; do
            sed -e 's/#.*//' "$list.txt" | awk 'NF { print $1 }'
        done | sort -u | xargs)
        in_root "$root" "apt-get -qq -s install --no-install-recommends $names | grep -c '^Inst '
            apt-get -qq --print-uris install -y --no-install-recommends $names | awk '{ s += \$3 } END { print s }'" \
            >"$scratch/$release-sizes" 2>>"$log"
        { read -r count; read -r bytes; } <"$scratch/$release-sizes"
        rm -f "$scratch/$release-sizes"
        say "$(printf '%-8s %-30s %4d packages, %4d MB to download' "${purpose%%:*}" "($lists)" \
            "$count" "$(((bytes + 500000) / 1000000))")"
    done
    # run.sh as the new user starts it, asked to play offscreen without a sound card: the time
    # from the start to its "playing" line, then the demo must still be running 3 s later, and
    # end on SIGINT (as a job of its own, so that SIGINT is not ignored).
    say "scripts/run.sh there (offscreen)"
    echo "=== scripts/run.sh" >>"$log"
    run in_root "$root" '
        cd /root/coco-demo
        set -m
        start=$(date +%s.%N)
        SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy scripts/run.sh >run.out 2>&1 &
        pid=$!
        for _ in $(seq 1200); do
            grep -q "^run: playing" run.out && break
            kill -0 $pid 2>/dev/null || break
            sleep 0.5
        done
        playing=$(date +%s.%N)
        cat run.out
        grep -q "^run: playing" run.out || { echo "run.sh did not reach playing"; exit 1; }
        sleep 3
        kill -0 $pid 2>/dev/null || { echo "the demo ended within 3 s"; exit 1; }
        kill -INT $pid
        for _ in $(seq 1200); do
            kill -0 $pid 2>/dev/null || break
            sleep 0.1
        done
        kill -0 $pid 2>/dev/null && { kill -KILL $pid; echo "the demo did not end within 120 s of SIGINT"; exit 1; }
        wait $pid || true
        echo "seconds to playing: $(echo "$playing - $start" | awk "{print int(\$1 - \$3 + 0.5)}")"
        rm run.out' >>"$log" 2>&1 </dev/null || { say "scripts/run.sh failed; the log: $log" >&2; exit 1; }
    say "scripts/run.sh: $(sed -n 's/^seconds to playing: //p' "$log" | tail -n 1) s from the clone to the demo playing"
    print_versions "$root"
    exit 0
fi

# --package: build the .deb where only git was installed, then install it into a root that
# has nothing but apt, with apt, and run both programs there.
build_root=$scratch/$release-build
make_root "$build_root" "making a fresh minimal $release with git to build in ($build_root)" git
step "cloning $head into it" git clone -q --no-hardlinks "$checkout" "$build_root/root/coco-demo"
step "scripts/package.sh there" in_root "$build_root" 'cd /root/coco-demo && scripts/package.sh'
deb=$(cd "$build_root/root/coco-demo/build-package" && ls coco-demo_*.deb)
cp "$build_root/root/coco-demo/build-package/$deb" "$scratch/$release-$deb"
say "the package: $deb ($(du -k "$scratch/$release-$deb" | cut -f1) kB), Depends: $(dpkg-deb -f "$scratch/$release-$deb" Depends)"
remove_root "$build_root"

run_root=$scratch/$release-run
make_root "$run_root" "making a fresh minimal $release to install it into ($run_root)"
cp "$scratch/$release-$deb" "$run_root/root/$deb"
step "apt-get install ./$deb there (no recommends)" in_root "$run_root" \
    "cd /root && apt-get -q update && DEBIAN_FRONTEND=noninteractive apt-get -q install -y --no-install-recommends ./$deb"
print_versions "$run_root"
# The SoundFont the songs are mixed for came with it: the demo takes FluidR3 first.
step "FluidR3 is there, which the demo plays with" in_root "$run_root" \
    'dpkg-query -W fluid-soundfont-gm && test -s /usr/share/sounds/sf2/FluidR3_GM.sf2'

# The demo offscreen with no sound card, from a folder of its own: still running after 5 s
# (it has opened its OpenGL window and is drawing), then SIGINT, which SDL makes a quit: it
# must end, with status 0, within 120 s: a bound for a demo that does not quit, not a time.
# (Started as a job of its own: a script's background command would otherwise ignore
# SIGINT, and SDL leaves an ignored signal alone.)
step "coco-demo, offscreen for 5 s, then SIGINT" in_root "$run_root" '
    mkdir -p /root/elsewhere && cd /root/elsewhere
    set -m
    SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy coco-demo 2>demo.err &
    pid=$!
    sleep 5
    if ! kill -0 $pid 2>/dev/null; then
        wait $pid; status=$?
        echo "coco-demo ended within 5 s, status $status:"; cat demo.err; exit 1
    fi
    kill -INT $pid
    for _ in $(seq 1200); do
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 $pid 2>/dev/null; then
        kill -KILL $pid
        echo "coco-demo did not end within 120 s of SIGINT:"; cat demo.err; exit 1
    fi
    status=0; wait $pid || status=$?
    cat demo.err
    [ "$status" -eq 0 ] || { echo "coco-demo exited $status on SIGINT"; exit 1; }'
step "coco-demo-capture --frames shots --at 3 --until 4" in_root "$run_root" '
    cd /root/elsewhere
    coco-demo-capture --frames shots --at 3 --until 4 --quiet
    test -s shots/frame_003000.png'
cp "$run_root/root/elsewhere/shots/frame_003000.png" "$scratch/$release-frame_003000.png"
# The frame is the opening's box, drawn: hundreds of colours, not a flat or empty screen,
# nor the checkerboard of a missing image. Read with Debian's Pillow (python3-pil).
if /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
    step "the frame shows the opening" /usr/bin/python3 -c '
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
pixels = list(image.getdata())
colours = len(set(pixels))
magenta = sum(1 for p in pixels if p == (255, 0, 255))
print("frame", image.size, colours, "colours,", magenta, "magenta pixels")
sys.exit(0 if image.size == (800, 600) and colours > 200 and magenta < len(pixels) // 100 else 1)' "$scratch/$release-frame_003000.png"
else
    say "the frame ($scratch/$release-frame_003000.png) is not looked at: no python3-pil here"
fi
say "$release: the package installs and runs with what it declares (in $(elapsed $((SECONDS - started))))"
exit
}
