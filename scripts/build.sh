#!/usr/bin/env bash
# build.sh -- configures and builds into build/:
#   scripts/build.sh           everything: the demo, data/, tools, tests, fuzzer, benchmarks
#   scripts/build.sh TARGET..  only those targets; `play` is the demo and its data
#                              (CMakeLists.txt defines it), what scripts/run.sh builds
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
    # The tests need GoogleTest and Google Benchmark: configuring fails without them.
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_TESTS=ON >/dev/null
    cmake --build build -j"$(nproc)"
else
    # Tests are left out where their libraries are not installed.
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j"$(nproc)" --target "$@"
fi
