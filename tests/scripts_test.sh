#!/usr/bin/env bash
# scripts_test.sh -- scripts/run.sh, test.sh, package.sh and setup.sh, run in a scratch copy
# with stand-ins for dpkg-query, id, sudo, apt-get, cmake, ctest, cpack, shellcheck,
# clang-format-19 and the demo, on a PATH that holds nothing else: which packages each one
# installs (by each release's names, counting what installed packages provide), what each
# builds, checks and starts, what they print and where apt's output goes, what happens when
# a step fails, and what a user without root and without sudo is told. Then the real CMake
# and make say what the `play` target that run.sh builds is made of.
#
#   bash scripts_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The package names of one list, sorted.
list_packages() {
    sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$source_dir/scripts/packages/$1.txt" | awk '{print $1}' | sort
}

# A scratch checkout: the scripts, and a build/demo that only says where it was started.
repo=$scratch/repo
mkdir -p "$repo/build" "$repo/build-sanitize"
cp -r "$source_dir/scripts" "$repo/scripts"
cat >"$repo/build/demo" <<'EOF'
#!/bin/bash
echo "demo started in $PWD" >>"$STUB_LOG"
EOF
mkdir -p "$repo/build/tools/capture" "$repo/src/sound" "$repo/tests" "$repo/.ci"
: >"$repo/src/main.cpp"
: >"$repo/src/sound/sound.h"
: >"$repo/tests/notes.txt"
: >"$repo/.ci/run"
cat >"$repo/build/tools/capture/demo-capture" <<'EOF'
#!/bin/bash
echo "capture started with $*" >>"$STUB_LOG"
EOF

# The stand-ins. dpkg-query reports as installed what $STUB_INSTALLED lists, a package a
# line, each followed by the names it provides; apt-get's simulation brings one library
# with each package asked for, and each package is 1.5 MB to download. With $STUB_APT_FAIL
# set, the installation fails; with $STUB_APT_UNKNOWN, apt knows no such package; with
# $STUB_APT_UNREACHABLE, the mirror cannot be reached (the update warns, and then apt knows
# no package); with $STUB_CMAKE_FAIL, the build fails.
stubs=$scratch/stubs
mkdir -p "$stubs"
cat >"$stubs/dpkg-query" <<'EOF'
#!/bin/bash
[ "$*" = "-W -f=\${db:Status-Status} \${Package} \${Provides}\n" ] || exit 2
while read -r package provides; do
    [ -z "$package" ] || echo "installed $package ${provides// /, }"
done <"$STUB_INSTALLED"
echo "config-files cmake"
EOF
cat >"$stubs/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$STUB_LOG"
mode=install packages=()
for arg; do
    case $arg in
    -s | --print-uris) mode=$arg ;;
    update) mode=update ;;
    -* | install) ;;
    *) packages+=("$arg") ;;
    esac
done
for package in "${packages[@]}"; do
    case $mode in
    -s) printf 'Inst %s (1.0 Debian:13 [amd64])\nInst lib%s1 (1.0 Debian:13 [amd64])\n' "$package" "$package" ;;
    --print-uris) echo "'http://deb.debian.org/debian/$package.deb' ${package}_1.0_amd64.deb 1500000 SHA256:00" ;;
    install) echo "Unpacking $package (1.0) ..." ;;
    esac
done
if [ "$mode" = update ] && [ -n "${STUB_APT_UNREACHABLE:-}" ]; then
    # what apt-get -qq update says, and exits 0 with, where the mirror cannot be reached
    echo "W: Failed to fetch http://deb.debian.org/debian/dists/trixie/InRelease  Could not resolve 'deb.debian.org'" >&2
    echo "W: Some index files failed to download. They have been ignored, or old ones used instead." >&2
fi
if [ "$mode" = -s ] && [ -n "${STUB_APT_UNREACHABLE:-}" ]; then
    echo "E: Unable to locate package ${packages[0]}" >&2
    exit 100
fi
if [ "$mode" != update ] && [ -n "${STUB_APT_UNKNOWN:-}" ]; then
    echo "E: Unable to locate package $STUB_APT_UNKNOWN" >&2
    exit 100
fi
if [ "$mode" = install ] && [ -n "${STUB_APT_FAIL:-}" ]; then
    echo "E: Unable to fetch some archives, maybe run apt-get update" >&2
    exit 100
fi
EOF
cat >"$stubs/cmake" <<'EOF'
#!/bin/bash
echo "cmake $*" >>"$STUB_LOG"
echo "[ 50%] Building CXX object noise.o"
if [ "$1" = --build ] && { [ -n "${STUB_CMAKE_FAIL:-}" ] || [ "$2" = "${STUB_CMAKE_FAIL_IN:-}" ]; }; then
    echo "src/display.cpp:1:1: error: stub failure" >&2
    exit 2
fi
EOF
# clang-format-19 and shellcheck find the first file they are given wrong where
# $STUB_FORMAT_FAIL or $STUB_SHELLCHECK_FAIL is set.
cat >"$stubs/clang-format-19" <<'EOF'
#!/bin/bash
echo "clang-format-19 $*" >>"$STUB_LOG"
if [ -n "${STUB_FORMAT_FAIL:-}" ]; then
    echo "$3:3:1: error: code should be clang-formatted [-Wclang-format-violations]" >&2
    exit 1
fi
EOF
cat >"$stubs/shellcheck" <<'EOF'
#!/bin/bash
echo "shellcheck $*" >>"$STUB_LOG"
if [ -n "${STUB_SHELLCHECK_FAIL:-}" ]; then
    echo "$6:8:1: warning: Use 'cd ... || exit' or 'cd ... || return' in case cd fails. [SC2164]"
    exit 1
fi
EOF
cat >"$stubs/emcmake" <<'EOF'
#!/bin/bash
echo "emcmake $*" >>"$STUB_LOG"
exec "$@"
EOF
cat >"$stubs/cpack" <<'EOF'
#!/bin/bash
echo "cpack $* in $PWD" >>"$STUB_LOG"
if [ -n "${STUB_CPACK_FAIL:-}" ]; then
    echo "CPack Error: stub failure" >&2
    exit 1
fi
: >coco-demo_1.0.0_amd64.deb
EOF
cat >"$stubs/id" <<'EOF'
#!/bin/bash
[ "$1" = -u ] && echo "$STUB_UID"
EOF
cat >"$stubs/ctest" <<'EOF'
#!/bin/bash
echo "ctest $* in $PWD" >>"$STUB_LOG"
EOF
cat >"$scratch/sudo" <<'EOF'
#!/bin/bash
echo "sudo $*" >>"$STUB_LOG"
exec "$@"
EOF
chmod +x "$stubs"/* "$scratch/sudo" "$repo/build/demo" "$repo/build/tools/capture/demo-capture"
# The few real tools the scripts use; no sudo among them.
tools=$scratch/tools
mkdir -p "$tools"
for tool in bash env dirname nproc mkdir rm find sort grep cat mktemp awk sed tr tail ls; do
    ln -s "$(command -v "$tool")" "$tools/$tool"
done

# Runs one script of the scratch checkout; its exit status in $status, its standard error
# in $scratch/stderr, the stand-ins' log in $scratch/log. The scripts see a display
# unless $display is empty, an SDL video driver asked for by name where $driver is set, and
# the /etc/os-release of Debian 13 unless $os_release names another file. $installed is
# one installed package a line, with the names it provides after it.
display=:0
driver=
printf 'PRETTY_NAME="Debian GNU/Linux 13 (trixie)"\nVERSION_CODENAME=trixie\nID=debian\n' >"$scratch/trixie"
printf 'PRETTY_NAME="Debian GNU/Linux forky/sid"\nVERSION_CODENAME=forky\nID=debian\n' >"$scratch/forky"
os_release=$scratch/trixie
run_script() { # SCRIPT UID INSTALLED_LIST [ARG...]
    local script=$1 uid=$2 installed=$3
    shift 3
    : >"$scratch/log"
    printf '%s\n' "$installed" >"$scratch/installed"
    (cd "$scratch" && env -i PATH="$stubs:$tools" HOME="$scratch" STUB_LOG="$scratch/log" \
        ${display:+DISPLAY="$display"} ${driver:+SDL_VIDEODRIVER="$driver"} \
        SETUP_OS_RELEASE="$os_release" ${STUB_APT_FAIL:+STUB_APT_FAIL=1} \
        ${STUB_APT_UNKNOWN:+STUB_APT_UNKNOWN="$STUB_APT_UNKNOWN"} \
        ${STUB_APT_UNREACHABLE:+STUB_APT_UNREACHABLE=1} \
        ${STUB_CMAKE_FAIL:+STUB_CMAKE_FAIL=1} ${STUB_CMAKE_FAIL_IN:+STUB_CMAKE_FAIL_IN="$STUB_CMAKE_FAIL_IN"} \
        ${STUB_CPACK_FAIL:+STUB_CPACK_FAIL=1} ${STUB_FORMAT_FAIL:+STUB_FORMAT_FAIL=1} \
        ${STUB_SHELLCHECK_FAIL:+STUB_SHELLCHECK_FAIL=1} \
        STUB_INSTALLED="$scratch/installed" STUB_UID="$uid" TMPDIR="$scratch" \
        bash "$repo/scripts/$script" "$@") </dev/null >"$scratch/stdout" 2>"$scratch/stderr"
    status=$?
}

# The packages the last run asked apt-get to install, sorted.
installed_by_run() {
    sed -n 's/^apt-get -qq install -y --no-install-recommends //p' "$scratch/log" | tr ' ' '\n' |
        sed '/^$/d' | sort
}

play=$(list_packages play)
everything=$( (list_packages play; list_packages capture; list_packages package; list_packages web;
    list_packages tests) | sort -u)
tests_only=$(list_packages tests)

# run.sh on a machine with nothing installed: the playing packages, the play target, the demo.
run_script run.sh 0 ""
[ "$status" -eq 0 ] || fail "run.sh exited $status: $(cat "$scratch/stderr")"
[ "$(installed_by_run)" = "$play" ] || fail "run.sh installed: $(installed_by_run | xargs)"
[ -n "$play" ] && [ -z "$(comm -12 <(echo "$play") <(echo "$tests_only"))" ] ||
    fail "the playing list holds test packages: $(comm -12 <(echo "$play") <(echo "$tests_only") | xargs)"
builds=$(grep '^cmake --build' "$scratch/log")
[ "$builds" = "cmake --build build -j$(nproc) --target play" ] || fail "run.sh builds: $builds"
grep -qx "demo started in $repo/build" "$scratch/log" || fail "run.sh did not start build/demo"
# ... saying one line per step: what it installs (how many packages, how large), that it
# builds, that it plays; apt's and the build's output goes to logs instead, the setup log
# being named.
noise=$(grep -v -E '^(setup|build|run): ' "$scratch/stdout")
[ -z "$noise" ] || fail "run.sh printed more than its steps: $noise"
[ "$(wc -l <"$scratch/stdout")" -le 7 ] || fail "run.sh printed $(wc -l <"$scratch/stdout") lines: $(cat "$scratch/stdout")"
count=$(echo "$play" | wc -l)
grep -q "^setup: installing .*: $((count * 2)) packages with what they need, [0-9]* MB to download$" \
    "$scratch/stdout" || fail "run.sh did not say how many packages it installs: $(cat "$scratch/stdout")"
grep -q '^build: building play in build/' "$scratch/stdout" || fail "run.sh did not say it builds"
grep -q '^run: playing' "$scratch/stdout" || fail "run.sh did not say it plays"
setup_log=$(sed -n "s|^setup: .*apt's output goes to \(.*\)$|\1|p" "$scratch/stdout")
[ -n "$setup_log" ] && grep -q '^Unpacking cmake ' "$setup_log" ||
    fail "apt's output is not in the log run.sh named: '$setup_log'"
grep -q '^\[ 50%\] Building' "$repo/build/build.log" || fail "the build's output is not in build/build.log"

# run.sh with no display: it says so, installs what capture adds to playing, builds the
# capture tool alone and records the demo to demo.mp4 where it was started.
display=
run_script run.sh 0 ""
display=:0
capture=$( (list_packages play; list_packages capture) | sort -u)
[ "$status" -eq 0 ] || fail "run.sh without a display exited $status: $(cat "$scratch/stderr")"
grep -q "no display" "$scratch/stdout" || fail "run.sh did not say there is no display"
[ "$(installed_by_run)" = "$capture" ] || fail "run.sh without a display installed: $(installed_by_run | xargs)"
builds=$(grep '^cmake --build' "$scratch/log")
[ "$builds" = "cmake --build build -j$(nproc) --target demo-capture" ] ||
    fail "run.sh without a display builds: $builds"
grep -qx "capture started with --video $scratch/demo.mp4" "$scratch/log" ||
    fail "run.sh without a display did not record demo.mp4: $(grep capture "$scratch/log")"
! grep -q "demo started" "$scratch/log" || fail "run.sh without a display started the demo"

# test.sh: every list, a build of everything, ctest; then the same again in a sanitizer build,
# the capture's tests under ThreadSanitizer, and a clang++ build.
run_script test.sh 0 ""
[ "$status" -eq 0 ] || fail "test.sh exited $status: $(cat "$scratch/stderr")"
[ "$(installed_by_run)" = "$everything" ] || fail "test.sh installed: $(installed_by_run | xargs)"
[ -z "$(comm -23 <(echo "$play") <(installed_by_run))" ] ||
    fail "test.sh left out playing packages: $(comm -23 <(echo "$play") <(installed_by_run) | xargs)"
builds=$(grep '^cmake --build' "$scratch/log")
[ "$builds" = "$(printf 'cmake --build build -j%s\ncmake --build build-emscripten -j%s\ncmake --build build-sanitize -j%s\ncmake --build build-tsan -j%s --target capture_test\ncmake --build build-clang -j%s' "$(nproc)" "$(nproc)" "$(nproc)" "$(nproc)" "$(nproc)")" ] ||
    fail "test.sh builds: $builds"
grep -q -- '-B build-sanitize .*-DDEMO_SANITIZE=ON' "$scratch/log" ||
    fail "test.sh configured no sanitizer build"
grep -q -- '-B build-tsan .*-DDEMO_TSAN=ON' "$scratch/log" ||
    fail "test.sh configured no ThreadSanitizer build"
[ "$(grep -c '^ctest ' "$scratch/log")" -eq 4 ] || fail "test.sh did not run ctest in the four builds"
grep -qx "ctest --output-on-failure -j$(nproc) -R _fuzz\\$ in $repo/build-clang" "$scratch/log" ||
    fail "test.sh did not run the fuzzers' tests: $(grep '^ctest' "$scratch/log")"

# ... and checks the sources: clang-format 19 over the C++ files, shellcheck over the
# scripts, .ci/run among them.
grep -qx "clang-format-19 --dry-run -Werror src/main.cpp src/sound/sound.h" "$scratch/log" ||
    fail "test.sh did not check the C++ files' layout: $(grep clang-format "$scratch/log")"
checked=$(sed -n 's/^shellcheck //p' "$scratch/log")
case " $checked " in
*" scripts/test.sh "*" .ci/run "*) ;;
*) fail "test.sh did not check the shell scripts: $checked" ;;
esac
# A file that a check finds wrong is named, the tests still run, and the run fails.
while read -r variable named; do
    declare "$variable=1"
    run_script test.sh 0 "$everything"
    unset "$variable"
    [ "$status" -ne 0 ] || fail "test.sh passed with $variable"
    grep -q "^    $named" "$scratch/stderr" ||
        fail "with $variable test.sh did not name $named: $(cat "$scratch/stderr")"
    [ "$(grep -c '^ctest ' "$scratch/log")" -eq 4 ] || fail "with $variable test.sh left out tests"
done <<'EOF'
STUB_FORMAT_FAIL src/main.cpp$
STUB_SHELLCHECK_FAIL scripts/build.sh:8:1: warning:
EOF

# One of the further trees that fails to build: its log's end is shown, its tests are left
# out, the trees after it are still built and tested, and the run fails.
for broken in build-sanitize build-tsan build-clang; do
    STUB_CMAKE_FAIL_IN=$broken run_script test.sh 0 "$everything"
    [ "$status" -ne 0 ] || fail "test.sh passed with $broken failing to build"
    grep -q "^test: the build in $broken/ failed (status 2); the end of $broken/build.log:" "$scratch/stderr" &&
        grep -q "error: stub failure" "$scratch/stderr" ||
        fail "a failed build of $broken does not show its log: $(cat "$scratch/stderr")"
    [ "$(grep -c '^cmake --build' "$scratch/log")" -eq 5 ] ||
        fail "with $broken failing test.sh built: $(grep '^cmake --build' "$scratch/log")"
    [ "$(grep -c '^ctest ' "$scratch/log")" -eq 3 ] && ! grep -q "^ctest .* in $repo/$broken$" "$scratch/log" ||
        fail "with $broken failing test.sh ran ctest: $(grep '^ctest' "$scratch/log")"
done

# web.sh: what playing and capturing need and emscripten, the native data and capture, then
# the page with emscripten's toolchain in build-emscripten/, and where the page is.
run_script web.sh 0 ""
web=$( (list_packages play; list_packages capture; list_packages web) | sort -u)
[ "$status" -eq 0 ] || fail "web.sh exited $status: $(cat "$scratch/stderr")"
[ "$(installed_by_run)" = "$web" ] || fail "web.sh installed: $(installed_by_run | xargs)"
builds=$(grep '^cmake --build' "$scratch/log")
[ "$builds" = "$(printf 'cmake --build build -j%s --target data demo-capture\ncmake --build build-emscripten -j%s' "$(nproc)" "$(nproc)")" ] ||
    fail "web.sh builds: $builds"
grep -q '^emcmake cmake -S web -B build-emscripten ' "$scratch/log" ||
    fail "web.sh did not configure the page with emscripten: $(grep cmake "$scratch/log")"
grep -q '^web: the page is in build-web/; serve it with: python3 -m http.server -d build-web' \
    "$scratch/stdout" || fail "web.sh did not say where the page is: $(cat "$scratch/stdout")"

# Everything installed: no apt-get at all, whoever runs it.
for uid in 0 1000; do
    run_script setup.sh "$uid" "$everything" all
    [ "$status" -eq 0 ] || fail "setup.sh with everything installed (uid $uid) exited $status"
    ! grep -q apt-get "$scratch/log" || fail "setup.sh ran apt-get with everything installed"
done

# Not root and no sudo, two packages missing: they are named, with the one command for root.
installed=$(echo "$play" | grep -vx -e cmake -e fluid-soundfont-gm)
run_script setup.sh 1000 "$installed" play
[ "$status" -eq 1 ] || fail "setup.sh without root or sudo exited $status, not 1"
! grep -q apt-get "$scratch/log" || fail "setup.sh without root or sudo ran apt-get"
grep -q "missing: cmake fluid-soundfont-gm$" "$scratch/stderr" ||
    fail "the missing packages are not named: $(cat "$scratch/stderr")"
grep -qx "    apt-get update && apt-get install --no-install-recommends cmake fluid-soundfont-gm" \
    "$scratch/stderr" || fail "no command for root: $(cat "$scratch/stderr")"

# Not root, with sudo: the same two packages, installed through sudo.
ln -s "$scratch/sudo" "$tools/sudo"
run_script setup.sh 1000 "$installed" play
rm "$tools/sudo"
[ "$status" -eq 0 ] || fail "setup.sh with sudo exited $status: $(cat "$scratch/stderr")"
grep -q '^sudo env DEBIAN_FRONTEND=noninteractive apt-get -qq update$' "$scratch/log" ||
    fail "no sudo apt-get update: $(cat "$scratch/log")"
[ "$(installed_by_run | xargs)" = "cmake fluid-soundfont-gm" ] ||
    fail "setup.sh with sudo installed: $(installed_by_run | xargs)"

# A step that fails shows the end of its log, and nothing after it runs: the installation
# (apt's error is shown) and the build (the compiler's).
STUB_APT_FAIL=1 run_script run.sh 0 ""
[ "$status" -ne 0 ] || fail "run.sh went on after apt-get failed"
grep -q "E: Unable to fetch some archives" "$scratch/stderr" ||
    fail "a failed installation does not show apt's error: $(cat "$scratch/stderr")"
! grep -q -e '^cmake' -e 'demo started' "$scratch/log" || fail "run.sh built or played after apt-get failed"
STUB_APT_UNKNOWN=libsdl1.2-compat-dev run_script setup.sh 0 "" play
[ "$status" -eq 1 ] || fail "setup.sh with a name apt does not know exited $status, not 1"
grep -q "Unable to locate package libsdl1.2-compat-dev" "$scratch/stderr" ||
    fail "a name apt does not know is not shown: $(cat "$scratch/stderr")"
! grep -q '^apt-get -qq install' "$scratch/log" || fail "setup.sh installed after apt's simulation failed"
# A mirror that cannot be reached: the headline is apt's own words, and what the update said.
STUB_APT_UNREACHABLE=1 run_script setup.sh 0 "" play
[ "$status" -eq 1 ] || fail "setup.sh with no mirror exited $status, not 1"
first=$(sed -e 's/#.*//' "$source_dir/scripts/packages/play.txt" | awk 'NF { print $1; exit }')
grep -qx "setup: apt cannot install them: Unable to locate package $first" "$scratch/stderr" ||
    fail "with no mirror the headline is not apt's: $(cat "$scratch/stderr")"
grep -qx "setup: updating the package lists said: Failed to fetch .*Could not resolve 'deb.debian.org'" \
    "$scratch/stderr" || fail "with no mirror the update's warning is not shown: $(cat "$scratch/stderr")"
! grep -q "does not know" "$scratch/stderr" || fail "with no mirror setup.sh guesses: $(cat "$scratch/stderr")"

# How many of the purpose's packages are missing, in words: one is, two are.
count=$(echo "$play" | wc -l)
while read -r missing words; do
    run_script setup.sh 0 "$(echo "$play" | grep -vxF -f <(tr "," "\n" <<<"$missing"))" play
    missing_count=$(tr ',' '\n' <<<"$missing" | wc -l)
    grep -qx "setup: for playing, $missing_count of its $count packages $words missing; apt's output goes to .*" \
        "$scratch/stdout" || fail "with $missing missing: $(head -n 1 "$scratch/stdout")"
done <<'EOF2'
cmake is
cmake,fluid-soundfont-gm are
EOF2

STUB_CMAKE_FAIL=1 run_script run.sh 0 "$play"
[ "$status" -ne 0 ] || fail "run.sh went on after the build failed"
grep -q "error: stub failure" "$scratch/stderr" ||
    fail "a failed build does not show the compiler's error: $(cat "$scratch/stderr")"
! grep -q 'demo started' "$scratch/log" || fail "run.sh played after the build failed"

# A video driver asked for by name is honoured, with or without a display: run.sh plays on
# it and records nothing.
for shown in "" :0; do
    display=$shown driver=offscreen
    run_script run.sh 0 ""
    display=:0 driver=
    [ "$status" -eq 0 ] || fail "run.sh with SDL_VIDEODRIVER (display '$shown') exited $status"
    grep -qx "demo started in $repo/build" "$scratch/log" ||
        fail "run.sh with SDL_VIDEODRIVER (display '$shown') did not play"
    ! grep -q -e 'capture started' -e 'target demo-capture' "$scratch/log" ||
        fail "run.sh with SDL_VIDEODRIVER (display '$shown') recorded a video"
    [ "$(installed_by_run)" = "$play" ] || fail "run.sh with SDL_VIDEODRIVER installed: $(installed_by_run | xargs)"
done

# Each release's own name, and a name that an installed package provides: on Debian testing
# SDL 1.2's development package is libsdl1.2-dev, which provides libsdl1.2-compat-dev.
without_sdl=$(echo "$play" | grep -vx libsdl1.2-compat-dev)
while read -r release installed_too expected; do
    [ "$installed_too" != - ] || installed_too=
    os_release=$scratch/$release
    run_script setup.sh 0 "$without_sdl${installed_too:+$'\n'${installed_too//[:,]/ }}" play
    os_release=$scratch/trixie
    [ "$status" -eq 0 ] || fail "setup.sh on $release exited $status: $(cat "$scratch/stderr")"
    [ "$(installed_by_run | xargs)" = "$expected" ] ||
        fail "setup.sh on $release with '$installed_too' installed: '$(installed_by_run | xargs)', not '$expected'"
done <<'EOF'
trixie - libsdl1.2-compat-dev
forky - libsdl1.2-dev
trixie libsdl1.2-dev:libsdl1.2-compat-dev
forky libsdl1.2-dev:libsdl1.2-compat-dev,libsdl1.2debian-dev
EOF

# package.sh: what playing, capturing and packaging need; what the package holds, built in
# a folder of its own without the tests; cpack there; the package's path at the end.
run_script package.sh 0 ""
[ "$status" -eq 0 ] || fail "package.sh exited $status: $(cat "$scratch/stderr")"
packaging=$( (list_packages play; list_packages capture; list_packages package) | sort -u)
[ "$(installed_by_run)" = "$packaging" ] || fail "package.sh installed: $(installed_by_run | xargs)"
for needed in file dpkg-dev; do
    grep -qx "$needed" <<<"$packaging" || fail "packaging does not install $needed"
done
grep -q -- '^cmake -S \. -B build-package .*-DDEMO_TESTS=OFF' "$scratch/log" ||
    fail "package.sh did not configure build-package without the tests: $(grep '^cmake -S' "$scratch/log")"
builds=$(grep '^cmake --build' "$scratch/log")
[ "$builds" = "cmake --build build-package -j$(nproc) --target demo demo-capture data install_files" ] ||
    fail "package.sh builds: $builds"
grep -qx "cpack -G DEB in $repo/build-package" "$scratch/log" || fail "package.sh ran no cpack in build-package"
grep -qx "package: $repo/build-package/coco-demo_1.0.0_amd64.deb" "$scratch/stdout" ||
    fail "package.sh did not name the package: $(cat "$scratch/stdout")"
! grep -q '^ctest' "$scratch/log" || fail "package.sh ran the tests"
# ... and when cpack fails, its error is shown and no package is named.
STUB_CPACK_FAIL=1 run_script package.sh 0 "$packaging"
[ "$status" -ne 0 ] || fail "package.sh passed with cpack failing"
grep -q "^package: making the package failed (status 1); the end of build-package/build.log:" "$scratch/stderr" &&
    grep -q "CPack Error: stub failure" "$scratch/stderr" ||
    fail "a failed cpack does not show its log: $(cat "$scratch/stderr")"
! grep -q '\.deb$' "$scratch/stdout" || fail "package.sh named a package after cpack failed"

# What the play target is made of: the real CMake, with the tests configured in, and make's
# dry run of it naming every target it would build.
cmake -S "$source_dir" -B "$scratch/cmake" -G "Unix Makefiles" -DDEMO_TESTS=ON >"$scratch/cmake.log" 2>&1 ||
    fail "configuring failed: $(tail -5 "$scratch/cmake.log")"
targets=$(make -C "$scratch/cmake" -n -k play 2>/dev/null | grep -o '[A-Za-z0-9_]*\.dir/' |
    sed 's/\.dir\///' | sort -u | xargs)
# (the dry run stops where a target needs a program it has not built: make_icon is there
# for the icon that installing needs)
[ "$targets" = "data demo demo_core make_data make_icon play" ] || fail "the play target builds: $targets"
# what play itself asks for: the demo, its data, and the icon and manuals of its install
direct=$(sed -n 's|^CMakeFiles/play.dir/all: \(.*\)/all$|\1|p' "$scratch/cmake/CMakeFiles/Makefile2" |
    sed 's|.*/||; s|\.dir$||' | sort | xargs)
[ "$direct" = "data demo install_files" ] || fail "the play target depends on: $direct"

if [ "$failures" -ne 0 ]; then
    echo "scripts_test: $failures failed" >&2
    exit 1
fi
echo "scripts_test: all passed"
