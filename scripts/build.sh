#!/usr/bin/env bash
# build.sh -- configures and builds into build/:
#   scripts/build.sh           everything: the demo, data/, tools, tests, benchmarks
#   scripts/build.sh TARGET..  only those targets; `play` is the demo and its data
#                              (CMakeLists.txt defines it), what scripts/run.sh builds
# Prints one line; CMake's and the compiler's output goes to build/build.log, whose end it
# shows when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/build_tree.sh
. scripts/build_tree.sh
if [ $# -eq 0 ]; then
    echo "build: building everything in build/ (the output goes to build/build.log)"
    # The tests need GoogleTest and Google Benchmark: configuring fails without them.
    configure=(-DDEMO_TESTS=ON)
    targets=()
else
    echo "build: building $* in build/ (the output goes to build/build.log)"
    # Tests are left out where their libraries are not installed.
    configure=()
    targets=(--target "$@")
fi
build_tree build cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}" \
    -- "${targets[@]}" || exit 1
