#!/usr/bin/env bash
# frames.sh -- makes the README's pictures: four moments of the demo, captured with
# demo-capture --frames, halved to 400 x 300 and reduced to 256 colours by ffmpeg, so each
# stays under 100 KB. Run it again whenever the scenes change; build first.
set -euo pipefail
cd "$(dirname "$0")/.."
MAX_BYTES=100000
# name:seconds -- the opening with its fountains, the chase, Pong, the cube scroller
MOMENTS=(opening:7.5 chase:18 pong:62 scroller:130)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
times=$(printf '%s\n' "${MOMENTS[@]}" | cut -d: -f2 | paste -sd,)
until=$(printf '%s\n' "${MOMENTS[@]}" | cut -d: -f2 | sort -n | tail -n 1)
build/tools/capture/demo-capture --frames "$work" --at "$times" --until "$until" --quiet

for moment in "${MOMENTS[@]}"; do
    name=${moment%%:*}
    ms=$(awk -v s="${moment#*:}" 'BEGIN { printf "%06d", s * 1000 }')
    ffmpeg -v error -y -i "$work/frame_$ms.png" -filter_complex \
        "scale=400:300:flags=area,split[a][b];[a]palettegen=max_colors=256[p];[b][p]paletteuse=dither=none" \
        -frames:v 1 "docs/$name.png"
    bytes=$(stat -c %s "docs/$name.png")
    if [ "$bytes" -gt "$MAX_BYTES" ]; then
        echo "frames: docs/$name.png is $bytes bytes, over $MAX_BYTES" >&2
        exit 1
    fi
    echo "frames: docs/$name.png ($bytes bytes, at ${moment#*:} s)"
done
