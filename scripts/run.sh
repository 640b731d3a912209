#!/usr/bin/env bash
# run.sh -- sets up, builds and plays the demo (Escape ends it early).
# With no display to play on (a server, a terminal over SSH), it records the demo to
# demo.mp4 in the current folder instead.
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): recording the demo to demo.mp4 instead"
    exec "$(dirname "$0")/capture.sh" demo.mp4
fi
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
cd build # the demo reads data/ relative to its working directory
exec ./demo
