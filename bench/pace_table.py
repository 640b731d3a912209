#!/usr/bin/env python3
"""pace_table.py -- the table bench/pace.sh prints, from the stamp files libswap_stamp.so wrote.

An interval runs from one swap to the next, what a viewer sees; in Pong's flicker, whose bursts
swap eight pictures back to back in one step, from the last picture of a step to the last of
the next (a step is what must keep to 30 ms there). Each interval belongs to the scene its end
falls in (sequence time, from the first event pump).
Two intervals are long by design and kept apart: the still from 21.2 to 25 s, and the step at
85 s that re-arms the fountains without a swap.

Where the stamps carry each swap's last pump (the top of the iteration that drew it), the tables
also tell the frames' own pace apart from the pictures': a step's start to the next one's start
(the demo keeps 30 ms there unless a step overran it), and a step's work, from its start to its
swap's return (how long after its start a picture lands: steps of unequal work land unevenly
on the 30 ms grid though every one starts on time).

Usage: pace_table.py STAMPS... (a STAMPS.load beside each, when there, gives its load averages)
"""
import os
import sys

# The scenes in the order of the timeline's table (src/timeline.cpp, TIMELINE), from their
# first sequence time in ms.
SCENES = [
    (0, "opening 1"),
    (5000, "opening 2"),
    (6000, "opening 2, fountains"),
    (8000, "opening 3"),
    (11000, "chase 1"),
    (25000, "chase 2"),
    (30000, "Pong 1"),
    (31000, "Pong 2"),
    (63000, "Pong 3, flicker"),
    (70000, "orbit"),
    (85000, "fountains"),
    (111000, "scroller"),
    (147000, "greetings"),
    (170000, "end"),
]
FLICKER = "Pong 3, flicker"
MISS_MS = 33.0        # an interval over this is a miss
FLICKER_MISS_MS = 40.0  # and a flicker step (eight pictures) over this
STILL = (21260, 24900)  # an interval from before the first to after the second: the still
# (the last swap before it comes a draw after its iteration began, before 21.2 s)
# The fountains' first step re-arms the pool without a swap: the first interval ending after
# REARM_MS that began before REARM_MS + one step holds it (the orbit's last swap may come a
# little after 85 s, its step having begun before).
REARM_MS = 85000
STEP_MS = 30


# The moments a scene or a new way of drawing begins, where the driver compiled on first use
# before the scenes' state was rehearsed (src/prepare.cpp): the worst interval whose step began
# in the 200 ms after each, per run.
MOMENTS = [
    (0, "first frames"),
    (6000, "opening's fountains"),
    (11000, "chase"),
    (30000, "Pong, third song"),
    (52600, "ball's fountain"),
    (70000, "orbit"),
    (85000, "fountains"),
    (111000, "scroller"),
    (147000, "greetings"),
]
MOMENT_MS = 200


def scene_of(t_ms):
    name = SCENES[0][1]
    for start, scene in SCENES:
        if t_ms > start:
            name = scene
    return name


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    k = min(len(ordered) - 1, max(0, int(round(p / 100.0 * (len(ordered) - 1)))))
    return ordered[k]


def read_run(path):
    start = zero = None
    swaps = []  # (mono ns, cpu ns, new step)
    with open(path) as f:
        for line in f:
            parts = line.split()
            if parts[0] == "start":
                start = int(parts[1])
            elif parts[0] == "zero":
                zero = int(parts[1])
            elif parts[0] == "swap":
                pump = int(parts[4]) if len(parts) > 4 else None
                swaps.append((int(parts[1]), int(parts[2]), parts[3] == "1", pump))
    load = []
    if os.path.exists(path + ".load"):
        with open(path + ".load") as f:
            load = [line.split(None, 1)[1].strip() for line in f if line.startswith("load")]
    # Every swap, but in the flicker only the last swap of each step.
    steps = []
    for i, swap in enumerate(swaps):
        last_of_step = i + 1 == len(swaps) or swaps[i + 1][2]
        if last_of_step or scene_of((swap[0] - zero) / 1e6) != FLICKER:
            steps.append(swap)
    # (scene, time s, ms, cpu ms, designed, start to start ms, work ms: None without pumps,
    # the drawing step's start in sequence ms)
    intervals = []
    rearm_found = False
    for before, after in zip(steps, steps[1:]):
        t0 = (before[0] - zero) / 1e6
        t1 = (after[0] - zero) / 1e6
        rearm = not rearm_found and t1 > REARM_MS and t0 < REARM_MS + STEP_MS
        rearm_found = rearm_found or t1 > REARM_MS
        designed = (t0 < STILL[0] and t1 > STILL[1]) or rearm
        starts = work = None
        begun = t1  # where the step that drew it began: its swap, where no pump is stamped
        if before[3] is not None and after[3] is not None:
            starts = (after[3] - before[3]) / 1e6
            work = (after[0] - after[3]) / 1e6
            begun = (after[3] - zero) / 1e6
        # The interval belongs to the scene whose step drew its picture: the flicker's last
        # step, which may end after 70 s, is the flicker's, not the orbit's.
        intervals.append((scene_of(begun), t1 / 1000.0, t1 - t0, (after[1] - before[1]) / 1e6,
                          designed, starts, work, begun))
    return {
        "path": path,
        "load": load,
        "to_zero": (zero - start) / 1e6 if zero and start else float("nan"),
        "to_first": (swaps[0][0] - start) / 1e6 if swaps and start else float("nan"),
        "first_cpu": swaps[0][1] / 1e6 if swaps else float("nan"),
        "length": (swaps[-1][0] - zero) / 1e9 if swaps else 0,
        "intervals": intervals,
    }


def main(paths):
    runs = [read_run(p) for p in paths]
    print("| scene | intervals | median ms | 99th ms | worst ms | over 33 ms (all runs) | "
          "start to start, worst ms | work, median / worst ms |")
    print("|---|---|---|---|---|---|---|---|")
    for _, scene in SCENES:
        values = [i[2] for r in runs for i in r["intervals"] if i[0] == scene and not i[4]]
        if not values:
            continue
        limit = FLICKER_MISS_MS if scene == FLICKER else MISS_MS
        over = sum(1 for v in values if v > MISS_MS)
        note = f"{over}" + (f" ({sum(1 for v in values if v > limit)} over 40)"
                            if scene == FLICKER else "")
        chosen = [i for r in runs for i in r["intervals"] if i[0] == scene and not i[4]]
        starts = [i[5] for i in chosen if i[5] is not None]
        work = [i[6] for i in chosen if i[6] is not None]
        paced = (f"{max(starts):.1f} | {percentile(work, 50):.1f} / {max(work):.1f}"
                 if starts else "- | -")
        print(f"| {scene} | {len(values)} | {percentile(values, 50):.2f} | "
              f"{percentile(values, 99):.1f} | {max(values):.1f} | {note} | {paced} |")
    print()
    print("| moment | " + " | ".join(f"run {n}" for n in range(1, len(runs) + 1)) + " |")
    print("|---|" + "---|" * len(runs))
    for at, name in MOMENTS:
        cells = []
        for r in runs:
            near = [i[2] for i in r["intervals"]
                    if not i[4] and at <= i[7] < at + MOMENT_MS]
            cells.append(f"{max(near):.1f}" if near else "-")
        print(f"| {name}, {at / 1000:g} s | " + " | ".join(cells) + " |")
    print()
    print("| run | load before / after | start to first pump / first swap ms | "
          "worst outside the gaps and the flicker | worst flicker step | misses | "
          "worst start to start outside the gaps and the flicker |")
    print("|---|---|---|---|---|---|---|")
    for n, r in enumerate(runs, 1):
        outside = [i for i in r["intervals"] if not i[4] and i[0] != FLICKER]
        flicker = [i for i in r["intervals"] if i[0] == FLICKER]
        worst = max(outside, key=lambda i: i[2]) if outside else None
        worst_flicker = max(i[2] for i in flicker) if flicker else float("nan")
        misses = [i for i in outside if i[2] > MISS_MS]
        misses += [i for i in flicker if i[2] > FLICKER_MISS_MS]
        paced = [i for i in outside if i[5] is not None]
        late = max(paced, key=lambda i: i[5]) if paced else None
        print(f"| {n} | {' / '.join(r['load'])} | {r['to_zero']:.0f} / {r['to_first']:.0f} | "
              + (f"{worst[2]:.1f} at {worst[1]:.2f} s" if worst else "-")
              + f" | {worst_flicker:.1f} | {len(misses)} | "
              + (f"{late[5]:.1f} at {late[1]:.2f} s" if late else "-") + " |")
    print()
    for n, r in enumerate(runs, 1):
        misses = sorted(
            [i for i in r["intervals"] if not i[4] and i[2] > MISS_MS], key=lambda i: i[1])
        listed = ", ".join(f"{i[1]:.2f} s {i[2]:.0f} ms (cpu {i[3]:.0f})" for i in misses[:60])
        more = f" and {len(misses) - 60} more" if len(misses) > 60 else ""
        print(f"run {n} ({r['length']:.1f} s): {len(misses)} over 33 ms: {listed or 'none'}{more}")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
