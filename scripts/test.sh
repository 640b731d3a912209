#!/usr/bin/env bash
# test.sh -- sets up, builds and runs every test. Needs no display and no sound card.
# Then builds everything again in build-sanitize/ under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer and runs the same suites there (DEMO_SANITIZE=0 skips that).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
(cd build && ctest --output-on-failure -j"$(nproc)" "$@")
if [ "${DEMO_SANITIZE:-1}" != 0 ]; then
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_SANITIZE=ON >/dev/null
    cmake --build build-sanitize -j"$(nproc)"
    cd build-sanitize
    ctest --output-on-failure -j"$(nproc)" "$@"
fi
