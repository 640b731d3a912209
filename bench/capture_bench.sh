#!/usr/bin/env bash
# capture_bench.sh -- the whole demo, with its music, to an MP4: wall time against the 177 s
# it shows, on every core and on two (taskset -c 0,1), for each libx264 preset named, and
# the CPU time of the capture and its ffmpeg together (the figure that holds on a busy machine).
# Usage: bench/capture_bench.sh [PRESET...]   (default: veryfast; build first)
# Prints one row per run and the capture's own account of where the time went.
set -euo pipefail
cd "$(dirname "$0")/.."
capture=build/tools/capture/demo-capture
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(veryfast)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-10s %-6s %8s %8s %8s %8s\n' preset cores wall_s speed cpu_s mp4_MB
for preset in "${presets[@]}"; do
    for cores in all 2; do
        pin=()
        [ "$cores" = all ] || pin=(taskset -c '0,1')
        start=$(date +%s.%N)
        # bash's time counts the capture's children too: ffmpeg, which it waits for.
        { TIMEFORMAT='%U %S'; time "${pin[@]}" "$capture" --video "$out/demo.mp4" \
            --preset "$preset" 2>"$out/log"; } 2>"$out/cpu"
        end=$(date +%s.%N)
        cpu=$(awk '{ print $1 + $2 }' "$out/cpu")
        size=$(stat -c %s "$out/demo.mp4")
        awk -v p="$preset" -v c="$cores" -v s="$start" -v e="$end" -v b="$size" -v u="$cpu" \
            'BEGIN { printf "%-10s %-6s %8.1f %7.1fx %8.1f %8.1f\n", p, c, e - s, 177 / (e - s), u, b / 1e6 }'
        tail -n 1 "$out/log" | sed 's/^/    /'
    done
done
echo "load average while it ran: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
