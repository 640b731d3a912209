#!/usr/bin/env bash
# run.sh -- installs what playing needs, builds the demo and its data, and plays it
# (Escape ends it early). scripts/test.sh adds the tools and the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh play
scripts/build.sh play
cd build # the demo reads data/ relative to its working directory
exec ./demo
