#!/usr/bin/env bash
# install_test.sh -- the installed demo as its users meet it: installed into a scratch
# DESTDIR, moved, started from another folder, without its data; the Debian package's
# files and fields; the desktop entry, the icon and the AppStream metadata; and the install
# after a build of nothing, and of the play target alone (what scripts/run.sh builds).
#
# Usage: install_test.sh BUILD_DIR FOPEN_TRACE_LIBRARY SOURCE_DIR
# The library, preloaded, lists every fopen, which tells which data files were found; the
# source folder is for a build of its own.
set -u
build=$(cd "$1" && pwd)
preload=$2
source_dir=$(cd "$3" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dest=$scratch/dest
mkdir -p "$scratch/elsewhere"
failures=0

check() { # DESCRIPTION COMMAND...: runs the command, counts a failure when it fails
    local what=$1
    shift
    if "$@"; then
        echo "ok   $what"
    else
        echo "FAIL $what"
        failures=$((failures + 1))
    fi
}
skip() { echo "skip $*"; }

# Starts a launcher from another folder, offscreen with no sound card, waits (up to a
# minute) until it has loaded its data and opened its first song, then sends SIGTERM,
# which SDL (set up by then) turns into a quit event that the demo's loop takes at its
# first look: it leaves through its own shutdown. Prints the exit status.
play_briefly() { # LAUNCHER TRACE
    local launcher=$1 trace=$2
    rm -f "$trace"
    (cd "$scratch/elsewhere" && FOPEN_TRACE=$trace LD_PRELOAD=$preload \
        SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy exec "$launcher") 2>"$trace.err" &
    local pid=$!
    for _ in $(seq 1200); do
        grep -q 'data/bb.mid' "$trace" 2>/dev/null && break
        sleep 0.05
    done
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    echo $?
}

# How many distinct images were opened (each is opened twice: a test, then the decode).
found_images() { grep -E '^data/[A-Za-z0-9]+\.bmp 1$' "$1" | sort -u | wc -l; }

# 1. Install under DESTDIR: nothing lands outside it.
DESTDIR=$dest cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1
check "cmake --install succeeds" test $? -eq 0
written=$(grep -c -E '^-- (Installing|Up-to-date): ' "$scratch/install.log")
outside=$(grep -E '^-- (Installing|Up-to-date): ' "$scratch/install.log" | grep -v -c -F -- ": $dest/")
check "it wrote files, every one under DESTDIR" test "$written" -gt 0 -a "$outside" -eq 0
check "the launchers are installed" test -x "$dest/usr/bin/coco-demo" -a -x "$dest/usr/bin/coco-demo-capture"
check "the demo and the capture are under libexec" \
    test -x "$dest/usr/libexec/coco-demo/demo" -a -x "$dest/usr/libexec/coco-demo/demo-capture"
check "the 29 data files are under share" \
    test "$(find "$dest/usr/share/coco-demo/data" -type f | wc -l)" -eq 29

# 2. The launcher passes the demo's exit status through: an unknown video driver
#    makes the video start-up fail, which exits 1 with its message.
(cd "$scratch/elsewhere" && SDL_VIDEODRIVER=no-such-driver "$dest/usr/bin/coco-demo") \
    >/dev/null 2>"$scratch/bogus.err"
check "a failed video start-up exits 1 through the launcher" test $? -eq 1
check "and writes the first video message" grep -q '^Fallo al inicializar el video: ' "$scratch/bogus.err"

# 3. A moved tree still runs from anywhere and finds every image and the first song.
mv "$dest/usr" "$dest/moved"
status=$(play_briefly "$dest/moved/bin/coco-demo" "$scratch/moved.trace")
check "the moved install ends with status 0 on a quit" test "$status" -eq 0
check "it found all 25 images" test "$(found_images "$scratch/moved.trace")" -eq 25
check "it found the first song" grep -q '^data/bb.mid 1$' "$scratch/moved.trace"
check "the reader said nothing" test ! -s "$scratch/moved.trace.err"

# 4. The capture from another folder: it finds the installed data, and its pictures land
#    where it was started, relative to that folder.
(cd "$scratch/elsewhere" && "$dest/moved/bin/coco-demo-capture" --frames shots --at 3 \
    --until 3.1 --quiet) >"$scratch/capture.log" 2>&1
check "the capture runs from another folder" test $? -eq 0
check "its picture lands in that folder" test -s "$scratch/elsewhere/shots/frame_003000.png"
"$dest/moved/bin/coco-demo-capture" --help >"$scratch/capture-help.txt" 2>&1
check "its usage says the name it was run by" \
    test "$(head -n 1 "$scratch/capture-help.txt")" = "usage: coco-demo-capture [OPTION]..."

# 5. Without its data folder it plays placeholders, as the build does, and does not crash.
rm -r "$dest/moved/share/coco-demo/data"
status=$(play_briefly "$dest/moved/bin/coco-demo" "$scratch/nodata.trace")
check "without data/ it still ends with status 0" test "$status" -eq 0
check "and it looked for its 25 images" \
    test "$(grep -E '^data/[A-Za-z0-9]+\.bmp 0$' "$scratch/nodata.trace" | sort -u | wc -l)" -eq 25

# 6. The desktop entry and the icon.
desktop=$dest/moved/share/applications/coco-demo.desktop
check "the desktop entry validates" desktop-file-validate "$desktop"
icon=$dest/moved/share/icons/hicolor/256x256/apps/coco-demo.png
png_head=$(od -An -tx1 -N24 "$icon" | tr -d ' \n')
check "the icon is a 256 x 256 PNG" test "${png_head:0:16}${png_head:32:16}" = "89504e470d0a1a0a0000010000000100"
metainfo=$dest/moved/share/metainfo/org.example.coco_demo.metainfo.xml
check "the AppStream metadata is installed under its id" grep -q '<id>org.example.coco_demo</id>' "$metainfo"
check "it launches the installed desktop entry" \
    grep -q '<launchable type="desktop-id">coco-demo.desktop</launchable>' "$metainfo"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.log" 2>&1
    check "appstreamcli validates it" test $? -eq 0
    sed 's/^/    appstreamcli: /' "$scratch/appstream.log"
else
    skip "appstreamcli validates it: no appstreamcli (Debian package appstream)"
fi

# 7. The Debian package holds exactly the installed files and names its dependencies.
(cd "$build" && cpack -G DEB -B "$scratch/package") >"$scratch/cpack.log" 2>&1
check "cpack makes the package" test $? -eq 0
deb=$(ls "$scratch"/package/coco-demo_*.deb 2>/dev/null | head -n 1)
if [ -n "$deb" ]; then
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "/", $6); print $6 }' | sort >"$scratch/deb.files"
    (cd "$dest" && find moved -type f -o -type l) | sed 's|^moved|/usr|' | sort >"$scratch/installed.files"
    # the data folder was removed above: put its names back from the manifest
    grep '^/usr/share/coco-demo/data/' "$build/install_manifest.txt" >>"$scratch/installed.files"
    sort -o "$scratch/installed.files" "$scratch/installed.files"
    check "the package holds exactly the installed files" \
        diff -u "$scratch/installed.files" "$scratch/deb.files"
    depends=$(dpkg-deb -f "$deb" Depends)
    # what it links, and what SDL and libglvnd load at run time: libEGL for the offscreen
    # and Wayland drivers, Mesa's vendor libraries and drivers behind libEGL and libGL
    for needed in libsdl1.2-compat-shim libgl1 libglu1 libfluidsynth libegl1 libegl-mesa0 \
        libglx-mesa0 libgl1-mesa-dri libx11-6; do
        check "Depends names $needed" grep -q -E "(^|, )$needed" <<<"$depends"
    done
    check "the metadata's release is the package's version" \
        grep -q "<release version=\"$(dpkg-deb -f "$deb" Version)\"" "$metainfo"
    # the SoundFont the songs are mixed for, by itself: an alternative with TimGM6mb, which
    # libfluidsynth3 depends on, would always be met by TimGM6mb
    check "Depends on FluidR3 alone" grep -q -E "(^|, )fluid-soundfont-gm(,|$)" <<<"$depends"
    check "names TimGM6mb nowhere" test -z "$(dpkg-deb -f "$deb" Depends Recommends | grep timgm6mb)"
    check "Recommends libdecor's plugin" \
        grep -q libdecor-0-plugin-1-cairo <<<"$(dpkg-deb -f "$deb" Recommends)"
    check "Suggests ffmpeg" grep -q ffmpeg <<<"$(dpkg-deb -f "$deb" Suggests)"
    if command -v lintian >/dev/null; then
        TMPDIR=$scratch lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1
        sed 's/^/    lintian: /' "$scratch/lintian.log"
        check "lintian reports no errors" test "$(grep -c '^E: ' "$scratch/lintian.log")" -eq 0
    else
        check "lintian is installed" false
    fi
fi

# 8. An install that would be partial is no install: with nothing built it fails before it
#    writes a file. After a build of the play target alone it installs the demo whole --
#    launcher, data, icon, manual, desktop entry -- and leaves the capture out, saying so.
played=$scratch/play-build
cmake -S "$source_dir" -B "$played" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_TESTS=OFF \
    >"$scratch/play-build.log" 2>&1
DESTDIR=$scratch/nothing cmake --install "$played" --prefix /usr >"$scratch/nothing.log" 2>&1
check "cmake --install with nothing built fails" test $? -ne 0
check "and installs nothing" test ! -e "$scratch/nothing"
check "and says what to build" grep -q 'build the play target' "$scratch/nothing.log"
cmake --build "$played" -j6 --target play >>"$scratch/play-build.log" 2>&1
check "the play target builds" test $? -eq 0
DESTDIR=$scratch/played cmake --install "$played" --prefix /usr >"$scratch/played.log" 2>&1
check "cmake --install after it succeeds" test $? -eq 0
check "and says the capture is left out" grep -q 'demo-capture has not been built' "$scratch/played.log"
for file in bin/coco-demo libexec/coco-demo/demo share/applications/coco-demo.desktop \
    share/icons/hicolor/256x256/apps/coco-demo.png share/man/man6/coco-demo.6.gz \
    share/metainfo/org.example.coco_demo.metainfo.xml share/doc/coco-demo/changelog.gz; do
    check "it installs $file" test -s "$scratch/played/usr/$file"
done
for file in bin/coco-demo-capture libexec/coco-demo/demo-capture share/man/man6/coco-demo-capture.6.gz; do
    check "it leaves out $file" test ! -e "$scratch/played/usr/$file"
done
check "with the 29 data files" test "$(find "$scratch/played/usr/share/coco-demo/data" -type f | wc -l)" -eq 29
status=$(play_briefly "$scratch/played/usr/bin/coco-demo" "$scratch/played.trace")
check "that demo plays and ends with status 0 on a quit" test "$status" -eq 0
check "with all 25 images" test "$(found_images "$scratch/played.trace")" -eq 25

echo "$failures failure(s)"
test "$failures" -eq 0
