#!/usr/bin/env bash
# guard.sh -- the fingerprint of what the demo draws and plays: one virtual run of the whole
# sequence through demo-capture, with its trace (less the one wall-clock line), its WAV and a
# picture every 250 ms, each hashed. Two builds that print the same last line draw and play
# the same bytes; BUILD_DIR/guard-detail.txt keeps each hash and the trace. Usage: scripts/guard.sh [BUILD_DIR] (default build); build first.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
capture="$build/tools/capture/demo-capture"
[ -x "$capture" ] || { echo "guard: $capture is not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
at=$(awk 'BEGIN { for (i = 0; i <= 708; i++) printf "%s%.2f", (i ? "," : ""), i * 0.25 }')
"$capture" --data "$build" --frames "$work/frames" --at "$at" --wav "$work/music.wav" \
    --trace "$work/trace.txt" --quiet

grep -v '^first_swap_wall ' "$work/trace.txt" > "$work/trace.guard"
{
    echo "trace $(md5sum < "$work/trace.guard" | cut -d' ' -f1)"
    echo "wav $(md5sum < "$work/music.wav" | cut -d' ' -f1)"
    echo "frames $(cd "$work/frames" && md5sum -- *.png | md5sum | cut -d' ' -f1) ($(ls "$work/frames" | wc -l) pictures)"
} > "$work/guard.txt"
cat "$work/guard.txt"
# The detail, to find which picture or line moved when two guards differ.
{ cat "$work/guard.txt"; (cd "$work/frames" && md5sum -- *.png); cat "$work/trace.guard"; } \
    > "$build/guard-detail.txt"
echo "guard $(md5sum < "$work/guard.txt" | cut -d' ' -f1)"
