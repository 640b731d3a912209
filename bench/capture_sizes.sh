#!/usr/bin/env bash
# capture_sizes.sh [CPUS] [SIZE...] -- the whole demo to MP4 at each size (default
# 800x600 1920x1080 3840x2160), pinned to CPUS (default 0,1: two cores): wall time, CPU
# time of the capture and its ffmpeg together, speed against real time, the MP4's size
# and checksum. Run from the checkout after scripts/build.sh (DEMO_CAPTURE names another
# build of the capture); it writes into build/capture-sizes/.
set -euo pipefail
cd "$(dirname "$0")/.."
capture=${DEMO_CAPTURE:-$PWD/build/tools/capture/demo-capture}
cpus=${1:-0,1}
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(800x600 1920x1080 3840x2160)
out=$PWD/build/capture-sizes
mkdir -p "$out"
echo "cores $cpus, load $(cut -d' ' -f1-3 /proc/loadavg)"
for size in "${sizes[@]}"; do
    mp4=$out/demo-$size.mp4
    /usr/bin/time -f "%e %U %S" -o "$out/time" taskset -c "$cpus" "$capture" --size "$size" \
        --video "$mp4" --quiet
    read -r wall user sys <"$out/time"
    printf '%-9s  %6.1f s wall  %6.1f s CPU  %4.2fx real time  %6.2f MB  sha256 %.16s\n' \
        "$size" "$wall" "$(echo "$user + $sys" | bc)" "$(echo "177 / $wall" | bc -l)" \
        "$(echo "$(stat -c %s "$mp4") / 1000000" | bc -l)" "$(sha256sum <"$mp4")"
    rm -f "$mp4"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
