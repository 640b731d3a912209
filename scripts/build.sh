#!/usr/bin/env bash
# build.sh -- configures and builds into build/:
#   scripts/build.sh           everything: the demo, data/, tools, tests, benchmarks
#   scripts/build.sh TARGET..  only those targets; `play` is the demo and its data
#                              (CMakeLists.txt defines it), what scripts/run.sh builds
# Prints one line; CMake's and the compiler's output goes to build/build.log, whose end it
# shows when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=build/build.log
: >"$log"
if [ $# -eq 0 ]; then
    echo "build: building everything in build/ (the output goes to $log)"
    # The tests need GoogleTest and Google Benchmark: configuring fails without them.
    configure=(-DDEMO_TESTS=ON)
    targets=()
else
    echo "build: building $* in build/ (the output goes to $log)"
    # Tests are left out where their libraries are not installed.
    configure=()
    targets=(--target "$@")
fi
status=0
{ cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}" &&
    cmake --build build -j"$(nproc)" "${targets[@]}"; } >>"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    echo "build: the build failed (status $status); the end of $log:" >&2
    tail -n 30 "$log" | sed 's/^/    /' >&2
    exit 1
fi
