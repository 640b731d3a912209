"""web_bench.py -- what the web page weighs and costs: its size as a server sends it, how
soon the overlay and the first picture come, and each scene's frame cost in Chromium.

    /usr/bin/python3 bench/web_bench.py [SITE] [--steps N] [--runs R]

SITE defaults to build-web/. Run it pinned to cores to compare with the native frame cost,
for example `taskset -c 0,1 /usr/bin/python3 bench/web_bench.py` beside
`LP_NUM_THREADS=2 taskset -c 0,1 build/bench/frames_bench` (SwiftShader, like llvmpipe,
draws on the processors it is given). Prints:
- every file's size and its gzip -9 size (what a static server that compresses sends), and
  the whole;
- the first paint of the page (the overlay) after it was asked for, from localhost;
- the time from the start gesture to the first picture drawn;
- for a moment in each scene, the median and worst of N 30 ms steps, each drawn and read
  back (one pixel) so that the GPU's share is counted, over R page loads.
"""

import argparse
import gzip
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import cdp  # noqa: E402

# One moment in each scene and phase, named as frames_bench names its rows.
SCENES = [
    ("opening_1", 2), ("opening_2_fountains", 7), ("opening_3", 9.5), ("chase_1", 13),
    ("chase_2", 26), ("pong_2", 40), ("pong_3_flicker", 66), ("orbit", 75),
    ("fountains", 90), ("scroller", 130), ("greetings", 150), ("end", 172),
]


def sizes(site):
    rows = []
    for folder, _, files in os.walk(site):
        for name in sorted(f for f in files if not f.startswith(".")):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                data = f.read()
            rows.append((os.path.relpath(path, site), len(data), len(gzip.compress(data, 9))))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site", nargs="?", default="build-web")
    parser.add_argument("--steps", type=int, default=20)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    rows = sizes(args.site)
    raw = sum(r[1] for r in rows)
    packed = sum(r[2] for r in rows)
    big = [r for r in rows if not r[0].startswith("data/")]
    for name, size, gz in big:
        print(f"{name:24s} {size / 1e6:8.3f} MB, gzipped {gz / 1e6:8.3f} MB")
    images = [r for r in rows if r[0].startswith("data/")]
    print(f"{'data/ (%d images)' % len(images):24s} {sum(r[1] for r in images) / 1e6:8.3f} MB, "
          f"gzipped {sum(r[2] for r in images) / 1e6:8.3f} MB")
    print(f"{'the whole':24s} {raw / 1e6:8.3f} MB, gzipped {packed / 1e6:8.3f} MB")

    with cdp.Browser() as browser:
        url = browser.serve(args.site)
        paints, firsts = [], []
        for _ in range(args.runs):
            page = browser.open(url + "index.html")
            paints.append(page.wait_for(
                "(performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime",
                60))
            page.wait_for("window.demoPage.ready()", 120)
            page.click(400, 300)
            firsts.append(page.wait_for("window.demoPage.first_picture_ms()", 60))
            page.send("Page.close")
        print(f"overlay (first paint) after loading: median {statistics.median(paints):.0f} ms, "
              f"worst {max(paints):.0f} ms")
        print(f"first picture after the start gesture: median {statistics.median(firsts):.0f} ms, "
              f"worst {max(firsts):.0f} ms")

        print(f"{'scene':22s} {'median ms':>10s} {'worst ms':>9s}   ({args.steps} steps x {args.runs})")
        for name, seconds in SCENES:
            times = []
            for _ in range(args.runs):
                page = browser.open(f"{url}index.html?at={seconds:g}")
                page.wait_for("window.demo.state === 'shown'", 600)
                page.evaluate(f"window.demoPage.time_steps(3)")  # the first use of each state
                times += page.evaluate(f"window.demoPage.time_steps({args.steps})")
                page.send("Page.close")
            print(f"{name:22s} {statistics.median(times):10.2f} {max(times):9.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
