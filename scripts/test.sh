#!/usr/bin/env bash
# test.sh -- sets up, builds and runs every test. Needs no display and no sound card.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
cd build
ctest --output-on-failure -j"$(nproc)" "$@"
