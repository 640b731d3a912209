#!/usr/bin/env bash
# capture_repro.sh [UNTIL_S] [RUNS] -- the capture's MP4 and WAV checksums in every
# condition that once changed them: pinned to one core, to two and unpinned; llvmpipe
# with one thread and with its default; Mesa's shader cache empty and warm. Each
# condition runs RUNS times (default 2) over the first UNTIL_S seconds (default: the
# whole demo). Prints one line per run: the condition, the MP4's and the WAV's sha256,
# the MP4's size, wall and CPU time; then how many MP4s and WAVs differ.
# Run from the checkout after scripts/build.sh (DEMO_CAPTURE names another build of the
# capture); it writes into build/capture-repro/.
set -euo pipefail
cd "$(dirname "$0")/.."
capture=${DEMO_CAPTURE:-$PWD/build/tools/capture/demo-capture}
until_s=${1:-}
runs=${2:-2}
out=$PWD/build/capture-repro
rm -rf "$out"
mkdir -p "$out"
last=$(($(nproc) - 1))
span=()
[ -n "$until_s" ] && span=(--until "$until_s")
for cpus in 0 0,1 "0-$last"; do
    for lp in 1 default; do
        for cache in cold warm; do
            cache_dir=$out/cache-$cpus-$lp
            for run in $(seq "$runs"); do
                [ "$cache" = cold ] && rm -rf "$cache_dir" && mkdir -p "$cache_dir"
                env=(XDG_CACHE_HOME="$cache_dir")
                [ "$lp" = 1 ] && env+=(LP_NUM_THREADS=1)
                name=$out/run-$cpus-$lp-$cache-$run
                /usr/bin/time -f "%e %U %S" -o "$name.time" env "${env[@]}" \
                    taskset -c "$cpus" "$capture" "${span[@]}" --video "$name.mp4" \
                    --wav "$name.wav" --quiet
                read -r wall user sys <"$name.time"
                mp4=$(sha256sum <"$name.mp4" | cut -d' ' -f1)
                wav=$(sha256sum <"$name.wav" | cut -d' ' -f1)
                echo "$mp4 $wav" >>"$out/sums"
                printf 'cpus %-5s LP %-7s cache %-4s run %s  mp4 %.16s  wav %.16s  %s bytes  %s s wall  %.1f s cpu\n' \
                    "$cpus" "$lp" "$cache" "$run" "$mp4" "$wav" "$(stat -c %s "$name.mp4")" "$wall" \
                    "$(echo "$user + $sys" | bc)"
                rm -f "$name.mp4" "$name.wav" "$name.time"
            done
        done
    done
done
echo "distinct MP4s: $(cut -d' ' -f1 "$out/sums" | sort -u | wc -l)," \
    "distinct WAVs: $(cut -d' ' -f2 "$out/sums" | sort -u | wc -l), of $(wc -l <"$out/sums") runs"
