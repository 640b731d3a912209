#!/usr/bin/env bash
# test.sh -- installs everything, builds everything and runs every test. Needs no display
# and no sound card. Arguments go to ctest (for example -R startup). The web page is built
# too (scripts/web.sh, into build-web/), and its tests run in a headless Chromium with the
# rest. Then it builds everything again in build-sanitize/ under AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer and runs the same suites there
# (DEMO_SANITIZE=0 skips that), builds the capture and its tests with clang++ under
# ThreadSanitizer in build-tsan/ and runs them there, the signal cases included (DEMO_TSAN=0
# skips that), and builds it all once more with clang++ in build-clang/, warnings as errors,
# so that the code stays C++17 and clean for both compilers, and runs the fuzzers there
# (DEMO_CLANG=0 skips that).
#
# A failed build of build/ or of the page ends the run at once: every test needs them. One
# of the three further trees that fails to build shows the end of its log, its tests are
# left out and the run goes on with the next, failing at the end.
#
# The run gets a temporary folder of its own, which must be empty again at the end, and
# the checkout must hold nothing new afterwards: a test that leaves files behind fails.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/build_tree.sh
. scripts/build_tree.sh
scripts/setup.sh all
scripts/build.sh
WEB_NATIVE_READY=1 scripts/web.sh

# The C++ sources laid out as the root's .clang-format says, by clang-format 19: Debian 12
# and 13 both have it as clang-format-19, and lay out alike with it, where Debian 12's
# clang-format (14) writes `struct stat info {};` and `float T::*member;` otherwise. Then the
# shell scripts, clean of shellcheck's warnings. Says which files fail.
check_sources() {
    local failed=0 out folder sources=() scripts=()
    for folder in src tools tests bench web; do
        [ ! -d "$folder" ] || mapfile -t -O "${#sources[@]}" sources < <(find "$folder" \
            -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
    done
    if [ ${#sources[@]} -gt 0 ] && ! out=$(clang-format-19 --dry-run -Werror "${sources[@]}" 2>&1); then
        echo "test: these differ from .clang-format's layout (clang-format-19 -i FILE lays them out):" >&2
        { sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$out" | sort -u | grep . ||
            echo "$out"; } | sed 's/^/    /' >&2
        failed=1
    fi
    shopt -s nullglob
    scripts=(scripts/*.sh tests/*.sh .ci/run docs/*.sh bench/*.sh web/*.sh)
    shopt -u nullglob
    if [ ${#scripts[@]} -gt 0 ] && ! out=$(shellcheck -x -S warning -f gcc "${scripts[@]}" 2>&1); then
        echo "test: shellcheck warns:" >&2
        echo "$out" | sed 's/^/    /' >&2
        failed=1
    fi
    return "$failed"
}

checkout_state() {
    git status --porcelain --untracked-files=all 2>/dev/null || true
}
before=$(checkout_state)
export TMPDIR="$PWD/build/test-tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

status=0
(cd build && ctest --output-on-failure -j"$(nproc)" "$@") || status=$?
if [ "${DEMO_SANITIZE:-1}" != 0 ]; then
    echo "test: building everything again in build-sanitize/, under the sanitizers (the output goes to build-sanitize/build.log)"
    if build_tree build-sanitize cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DDEMO_TESTS=ON -DDEMO_SANITIZE=ON; then
        (cd build-sanitize && ctest --output-on-failure -j"$(nproc)" "$@") || status=$?
    else
        status=1
    fi
fi

# The capture's threads and its signal handlers share state: only its tests, which are what
# runs those threads, under ThreadSanitizer (GCC's cannot start the YUV conversion's
# target_clones; clang builds none).
if [ "${DEMO_TSAN:-1}" != 0 ]; then
    echo "test: building the capture again in build-tsan/ with clang++, under ThreadSanitizer (the output goes to build-tsan/build.log)"
    if CC=clang CXX=clang++ build_tree build-tsan cmake -S . -B build-tsan \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_TESTS=ON -DDEMO_TSAN=ON -- --target capture_test; then
        (cd build-tsan && ctest --output-on-failure -j"$(nproc)" -R '^capture_(faults_)?test$') || status=$?
    else
        status=1
    fi
fi

if [ "${DEMO_CLANG:-1}" != 0 ]; then
    echo "test: building everything again in build-clang/ with clang++ (the output goes to build-clang/build.log)"
    if CC=clang CXX=clang++ build_tree build-clang cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Debug \
        -DDEMO_TESTS=ON -DCMAKE_CXX_FLAGS=-Werror; then
        # The fuzzers are built only there: libFuzzer comes with clang.
        (cd build-clang && ctest --output-on-failure -j"$(nproc)" -R '_fuzz$') || status=$?
    else
        status=1
    fi
fi

echo "test: checking the C++ sources' layout (clang-format-19) and the shell scripts (shellcheck)"
check_sources || status=1

left=$(cd "$TMPDIR" && find . -mindepth 1 -maxdepth 2 | sort)
if [ -n "$left" ]; then
    echo "test: the tests left these in the temporary folder ($TMPDIR):" >&2
    echo "$left" >&2
    status=1
fi
rm -rf "$TMPDIR"
after=$(checkout_state)
if [ "$after" != "$before" ]; then
    echo "test: the tests changed the checkout:" >&2
    diff <(echo "$before") <(echo "$after") >&2 || true
    status=1
fi
exit "$status"
