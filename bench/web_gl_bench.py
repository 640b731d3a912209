#!/usr/bin/env python3
"""web_gl_bench.py -- what each conformance scene costs natively on llvmpipe and on the web
build's GL layer in Chromium with SwiftShader: milliseconds per drawing, each drawing
finished by reading a pixel back, the median of a few rounds.

    bench/web_gl_bench.py build/tests/gl_scenes build-emscripten/tests/web [DRAWINGS]
"""

import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import cdp  # noqa: E402

ROUNDS = 5


def native(program, drawings):
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL12COMPAT_OPENGL_SCALING="0")
    rounds = []
    for _ in range(ROUNDS):
        out = subprocess.run([program, "--bench", str(drawings)], env=env, check=True,
                             capture_output=True, text=True).stdout
        rounds.append({name: float(ms) for name, ms in (line.split() for line in out.splitlines())})
    return {name: statistics.median(r[name] for r in rounds) for name in rounds[0]}


def web(page_dir, drawings, names):
    with cdp.Browser() as browser:
        page = browser.open(browser.serve(page_dir) + "gl_scenes.html", 320, 240, 1)
        page.wait_for("window.scenes_ready === true", 60)
        count = page.evaluate("Module._scenes_count()")
        index = {page.evaluate(f"UTF8ToString(Module._scenes_name({i}))"): i for i in range(count)}
        return {name: statistics.median(
                    page.evaluate(f"Module._scenes_bench({index[name]}, {drawings})")
                    for _ in range(ROUNDS)) for name in names}


def main():
    program, page_dir = sys.argv[1], sys.argv[2]
    drawings = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    n = native(program, drawings)
    w = web(page_dir, drawings, list(n))
    print(f"{'scene':16} {'native ms':>9} {'web ms':>8} {'web/native':>10}")
    for name in n:
        print(f"{name:16} {n[name]:9.3f} {w[name]:8.3f} {w[name] / n[name]:10.2f}")
    print(f"{'all':16} {sum(n.values()):9.3f} {sum(w.values()):8.3f} "
          f"{sum(w.values()) / sum(n.values()):10.2f}")


if __name__ == "__main__":
    main()
