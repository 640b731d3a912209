#!/usr/bin/env bash
# capture.sh -- sets up, builds and records the whole demo, with its music, to an MP4.
# Usage: scripts/capture.sh [FILE.mp4]   (default: demo.mp4 in the current folder)
# Needs no display and no sound card; runs faster than real time.
set -euo pipefail
output="${1:-demo.mp4}"
case "$output" in
/*) ;;
*) output="$PWD/$output" ;;
esac
cd "$(dirname "$0")/.."
scripts/setup.sh capture
scripts/build.sh demo-capture
echo "capture: recording the demo to $output"
build/tools/capture/demo-capture --video "$output"
echo "capture: the demo is in $output"
