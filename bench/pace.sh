#!/usr/bin/env bash
# pace.sh -- the real run's pace: build/demo played in real time offscreen, every swap stamped
# with the wall clock (libswap_stamp.so, preloaded), and per scene the median, 99th percentile
# and worst interval and every interval over 33 ms with its time (pace_table.py).
#
#   bench/pace.sh [--build DIR] [--runs N] [--cores LIST[:LIST...]|all] [--scaling on|off]
#                 [--cache cold|warm|DIR] [--nice N] [--until SECONDS] [--out DIR]
#                 [--demo PROGRAM]
#
#   --cores LIST   taskset -c LIST and LP_NUM_THREADS set to the number of cores (default all:
#                  no taskset, llvmpipe's own thread count); several lists, split by ':', play
#                  that many runs at once, one on each (1,2:5,6 plays two runs side by side)
#   --nice N       plays at that niceness (negative: before other work; root only), which on a
#                  shared machine stands in for a quiet one
#   --scaling      sdl12-compat's OpenGL scaling (SDL12COMPAT_OPENGL_SCALING), on as users have
#                  it by default. Off, the offscreen driver has nothing to show a picture on: its
#                  swap returns at once, before the picture is drawn, and the intervals tell only
#                  when the demo asked for each (on, the swap's scaling pass waits for it)
#   --cache        Mesa's shader cache (XDG_CACHE_HOME): cold, an empty folder for every run
#                  (the default); warm, one untimed whole run first fills a folder the timed
#                  runs then share; or a folder given, used as it is
#   --until        ends every run after this many seconds (SIGINT, as a close), for a quick look
#   --out          keeps the stamp files there (default: a temporary folder, removed)
#   --demo         another build of the demo (default DIR/demo), run in DIR for its data
#
# The audio goes to SDL's dummy driver unless SDL_AUDIODRIVER says otherwise: it pulls the
# songs in real time, so the synthesizer costs what it costs a user. The load averages before
# and after each run are printed with its figures: the machine may be shared.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=build runs=4 cores=all scaling=on cache=cold until='' out='' niceness=0 demo=''
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$2 ;;
    --runs) runs=$2 ;;
    --cores) cores=$2 ;;
    --scaling) scaling=$2 ;;
    --cache) cache=$2 ;;
    --until) until=$2 ;;
    --nice) niceness=$2 ;;
    --demo) demo=$2 ;;
    --out) out=$2 ;;
    *) echo "pace: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
build=$(cd "$build" && pwd)
stamp="$build/bench/libswap_stamp.so"
demo=$(realpath "${demo:-$build/demo}")
for need in "$demo" "$stamp"; do
    [ -e "$need" ] || { echo "pace: $need is not built" >&2; exit 1; }
done
case $scaling in on) scaling_var=1 ;; off) scaling_var=0 ;; *) echo "pace: --scaling on|off" >&2; exit 2 ;; esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$out" ]; then mkdir -p "$out"; out=$(cd "$out" && pwd); else out="$work"; fi

IFS=: read -r -a core_sets <<<"$cores"
stop=()
[ -n "$until" ] && stop=(timeout --signal=INT "$until")

# One run: its stamps to $1, its cache folder $2, on the core set $3.
play() {
    local launch=() threads=()
    if [ "$3" != all ]; then
        launch=(taskset -c "$3")
        threads=(LP_NUM_THREADS="$(python3 -c 'import sys
n = 0
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    n += int(b or a) - int(a) + 1
print(n)' "$3")")
    fi
    (cd "$build" && env -u MESA_SHADER_CACHE_DIR -u MESA_GLSL_CACHE_DIR \
        SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" \
        SDL12COMPAT_OPENGL_SCALING="$scaling_var" XDG_CACHE_HOME="$2" \
        "${threads[@]}" SWAP_STAMP_FILE="$1" LD_PRELOAD="$stamp" \
        "${stop[@]}" nice -n "$niceness" "${launch[@]}" "$demo" >/dev/null 2>&1) || true
}

case $cache in
cold) ;;
warm)
    mkdir -p "$work/warm"
    echo "pace: filling the shader cache with one untimed run" >&2
    (stop=() && play "$work/warm.stamps" "$work/warm" "${core_sets[0]}")
    ;;
*) mkdir -p "$cache" && cache=$(cd "$cache" && pwd) ;;
esac

# One timed run: number $1 on the core set $2.
timed() {
    local dir file="$out/run$1.stamps"
    case $cache in
    cold) dir="$work/cold$1" && mkdir -p "$dir" ;;
    warm) dir="$work/warm" ;;
    *) dir="$cache" ;;
    esac
    echo "load $(cut -d' ' -f1-3 /proc/loadavg)" >"$file.load"
    play "$file" "$dir" "$2"
    echo "load $(cut -d' ' -f1-3 /proc/loadavg)" >>"$file.load"
}

files=()
run=1
while [ "$run" -le "$runs" ]; do
    for set in "${core_sets[@]}"; do
        [ "$run" -le "$runs" ] || break
        timed "$run" "$set" &
        files+=("$out/run$run.stamps")
        run=$((run + 1))
    done
    wait
done
echo "pace: cores $cores, scaling $scaling, cache $cache, $runs runs"
python3 "$here/pace_table.py" "${files[@]}"
