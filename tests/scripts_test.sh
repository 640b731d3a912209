#!/usr/bin/env bash
# scripts_test.sh -- scripts/run.sh, test.sh and setup.sh, run in a scratch copy with stand-ins
# for dpkg-query, id, sudo, apt-get, cmake, ctest and the demo, on a PATH that holds nothing
# else: which packages each one installs, what run.sh builds and starts, and what a user
# without root and without sudo is told. Then the real CMake and make say what the `play`
# target that run.sh builds is made of.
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
mkdir -p "$repo/build/tools/capture"
cat >"$repo/build/tools/capture/demo-capture" <<'EOF'
#!/bin/bash
echo "capture started with $*" >>"$STUB_LOG"
EOF

# The stand-ins. dpkg-query reports as installed what $STUB_INSTALLED lists.
stubs=$scratch/stubs
mkdir -p "$stubs"
cat >"$stubs/dpkg-query" <<'EOF'
#!/bin/bash
package=${!#}
grep -qx "$package" "$STUB_INSTALLED" && printf 'install ok installed' && exit 0
exit 1
EOF
cat >"$stubs/id" <<'EOF'
#!/bin/bash
[ "$1" = -u ] && echo "$STUB_UID"
EOF
for tool in apt-get cmake ctest; do
    printf '#!/bin/bash\necho "%s $*" >>"$STUB_LOG"\n' "$tool" >"$stubs/$tool"
done
cat >"$scratch/sudo" <<'EOF'
#!/bin/bash
echo "sudo $*" >>"$STUB_LOG"
exec "$@"
EOF
chmod +x "$stubs"/* "$scratch/sudo" "$repo/build/demo" "$repo/build/tools/capture/demo-capture"
# The few real tools the scripts use; no sudo among them.
tools=$scratch/tools
mkdir -p "$tools"
for tool in bash env dirname nproc mkdir rm find sort grep cat; do
    ln -s "$(command -v "$tool")" "$tools/$tool"
done

# Runs one script of the scratch checkout; its exit status in $status, its standard error
# in $scratch/stderr, the stand-ins' log in $scratch/log. The scripts see a display
# unless $display is empty.
display=:0
run_script() { # SCRIPT UID INSTALLED_LIST [ARG...]
    local script=$1 uid=$2 installed=$3
    shift 3
    : >"$scratch/log"
    printf '%s\n' $installed >"$scratch/installed"
    (cd "$scratch" && env -i PATH="$stubs:$tools" HOME="$scratch" STUB_LOG="$scratch/log" \
        ${display:+DISPLAY="$display"} \
        STUB_INSTALLED="$scratch/installed" STUB_UID="$uid" TMPDIR="$scratch" \
        bash "$repo/scripts/$script" "$@") >"$scratch/stdout" 2>"$scratch/stderr"
    status=$?
}

# The packages the last run asked apt-get to install, sorted.
installed_by_run() {
    sed -n 's/^apt-get -qq install -y --no-install-recommends //p' "$scratch/log" | tr ' ' '\n' |
        sed '/^$/d' | sort
}

play=$(list_packages play)
everything=$( (list_packages play; list_packages capture; list_packages tests) | sort -u)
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

# test.sh: every list, a build of everything, ctest; then the same again in a sanitizer build.
run_script test.sh 0 ""
[ "$status" -eq 0 ] || fail "test.sh exited $status: $(cat "$scratch/stderr")"
[ "$(installed_by_run)" = "$everything" ] || fail "test.sh installed: $(installed_by_run | xargs)"
[ -z "$(comm -23 <(echo "$play") <(installed_by_run))" ] ||
    fail "test.sh left out playing packages: $(comm -23 <(echo "$play") <(installed_by_run) | xargs)"
builds=$(grep '^cmake --build' "$scratch/log")
[ "$builds" = "$(printf 'cmake --build build -j%s\ncmake --build build-sanitize -j%s' "$(nproc)" "$(nproc)")" ] ||
    fail "test.sh builds: $builds"
grep -q -- '-B build-sanitize .*-DDEMO_SANITIZE=ON' "$scratch/log" ||
    fail "test.sh configured no sanitizer build"
[ "$(grep -c '^ctest ' "$scratch/log")" -eq 2 ] || fail "test.sh did not run ctest in both builds"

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

# What the play target is made of: the real CMake, with the tests configured in, and make's
# dry run of it naming every target it would build.
cmake -S "$source_dir" -B "$scratch/cmake" -G "Unix Makefiles" -DDEMO_TESTS=ON >"$scratch/cmake.log" 2>&1 ||
    fail "configuring failed: $(tail -5 "$scratch/cmake.log")"
targets=$(make -C "$scratch/cmake" -n -k play 2>/dev/null | grep -o '[A-Za-z0-9_]*\.dir/' |
    sed 's/\.dir\///' | sort -u | xargs)
[ "$targets" = "data demo demo_core make_data play" ] || fail "the play target builds: $targets"

if [ "$failures" -ne 0 ]; then
    echo "scripts_test: $failures failed" >&2
    exit 1
fi
echo "scripts_test: all passed"
