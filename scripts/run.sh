#!/usr/bin/env bash
# run.sh -- sets up, builds and plays the demo (Escape ends it early).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
cd build # the demo reads data/ relative to its working directory
exec ./demo
