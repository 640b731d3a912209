#!/usr/bin/env bash
# run.sh -- installs what playing needs, builds the demo and its data, and plays it
# (Escape ends it early). scripts/test.sh adds the tools and the tests.
# With no display to play on (a server, a terminal over SSH), it records the demo to
# demo.mp4 in the current folder instead (scripts/capture.sh). A video driver asked for by
# name (SDL_VIDEODRIVER, for example offscreen) is honoured: it plays on that driver.
set -euo pipefail
if [ -z "${SDL_VIDEODRIVER:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): recording the demo to demo.mp4 instead"
    exec "$(dirname "$0")/capture.sh" demo.mp4
fi
cd "$(dirname "$0")/.."
scripts/setup.sh play
scripts/build.sh play
echo "run: playing${SDL_VIDEODRIVER:+ on the $SDL_VIDEODRIVER video driver} (Escape ends it)"
cd build # the demo reads data/ relative to its working directory
exec ./demo
