#!/usr/bin/env python3
"""gl_conformance.py -- the web build's GL 1.1 layer (web/gl) draws what Mesa draws.

Each scene of gl_scenes.cpp is drawn natively on Mesa's llvmpipe (the gl_scenes program)
and in Chromium with SwiftShader on the layer (the emscripten build's gl_scenes page), read
back with glReadPixels on both, and compared channel by channel. Prints per scene the mean
and largest difference and the share of pixels that differ by more than NEAR; fails a scene
past the limits below. Writes both pictures and their difference as PNGs into --out.

    gl_conformance.py --native build/tests/gl_scenes --page build-emscripten/tests/web \
        --out build/tests/web_gl_conformance

Exits 77 (skipped) when the page was not built or there is no Chromium.
"""

import argparse
import base64
import os
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

WIDTH, HEIGHT = 320, 240
SKIP = 77

# A channel differs when it is more than NEAR apart: the two rasterizers' texture filters and
# colour rounding give 1 or 2 inside shapes. Edges fall up to a pixel apart (SwiftShader and
# llvmpipe place them with different sub-pixel precision), so a pixel that is far from its
# twin but within the range the other picture takes around it counts as such a shift; the
# rest are strays. Measured on Mesa 22.3 and Chromium 156: the scenes of a few shapes have at
# most 0.23 mean and 0.10% strays, on edges that triangles share; the fountains' 3000 squares
# of 5 pixels, where every edge can flip a whole row or column of one, 1.0 and 1.3%. Every
# fault put in on purpose (one blend mode for another, the texture upside down, modulation
# without the colour, rotations reversed, matrices multiplied on the wrong side, a strip's
# winding, the quads' other diagonal, the colour array ignored, texture 0 sampled, no repeat
# for a non-power-of-two size, depths truncated or left at 24 bits) gave at least 1.0 mean
# or 7% strays in some scene of few shapes; a wrong rounding in gluScaleImage changes bytes.
NEAR = 3
MAX_MEAN = 0.5                # the mean difference per channel, 0 to 255
MAX_STRAY_SHARE = 0.0025      # strays, of all pixels
DENSE = {"fountains": (1.5, 0.025)}  # scenes of many tiny shapes: (mean, strays) limits
EXACT = {"scaled_bytes"}  # data, not pictures: byte for byte


def png(path, rows, width, height):
    """Writes RGB rows (top row first) as a PNG."""
    raw = b"".join(b"\0" + row for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height,
                                                                  8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def rgb_rows(rgba):
    """The RGB rows of bottom-first RGBA, top row first."""
    rows = []
    for y in range(HEIGHT - 1, -1, -1):
        line = rgba[y * WIDTH * 4:(y + 1) * WIDTH * 4]
        rows.append(bytes(b for i, b in enumerate(line) if i % 4 != 3))
    return rows


def within_neighbourhood(a, b, p):
    """Whether every channel of pixel p of a lies within NEAR of the range b takes over p and
    its 8 neighbours: what an edge or a gradient moved by up to a pixel gives."""
    x, y = p % WIDTH, p // WIDTH
    around = [ny * WIDTH + nx for ny in (y - 1, y, y + 1) for nx in (x - 1, x, x + 1)
              if 0 <= nx < WIDTH and 0 <= ny < HEIGHT]
    for c in range(3):
        values = [b[q * 4 + c] for q in around]
        if not min(values) - NEAR <= a[p * 4 + c] <= max(values) + NEAR:
            return False
    return True


def compare(native, web):
    """(mean, max, share of pixels more than NEAR apart, share of those that a shift of up to
    a pixel does not explain either way, difference rows)."""
    total = 0
    largest = 0
    far = 0
    stray = 0
    diff = bytearray()
    for p in range(WIDTH * HEIGHT):
        d = [abs(native[p * 4 + c] - web[p * 4 + c]) for c in range(3)]
        total += sum(d)
        largest = max(largest, *d)
        if max(d) > NEAR:
            far += 1
            stray += not (within_neighbourhood(web, native, p) and
                          within_neighbourhood(native, web, p))
        diff += bytes(min(255, 8 * v) for v in d)
    rows = [bytes(diff[y * WIDTH * 3:(y + 1) * WIDTH * 3]) for y in range(HEIGHT - 1, -1, -1)]
    pixels = WIDTH * HEIGHT
    return total / (pixels * 3), largest, far / pixels, stray / pixels, rows


def draw_on_page(page_dir):
    """{scene name: RGBA bytes} as the page draws them."""
    with cdp.Browser() as browser:
        url = browser.serve(page_dir)
        page = browser.open(url + "gl_scenes.html", width=WIDTH, height=HEIGHT, dpr=1)
        page.wait_for("window.scenes_ready === true || window.Module === undefined", 60)
        if page.errors():
            raise RuntimeError(f"the page reported errors: {page.errors()}")
        count = page.evaluate("Module._scenes_count()")
        scenes = {}
        for i in range(count):
            name = page.evaluate(f"UTF8ToString(Module._scenes_name({i}))")
            data = page.evaluate(f"""(() => {{
                const at = Module._scenes_draw({i});
                const bytes = HEAPU8.subarray(at, at + {WIDTH * HEIGHT * 4});
                let text = '';
                for (let k = 0; k < bytes.length; k += 0x8000)
                    text += String.fromCharCode.apply(null, bytes.subarray(k, k + 0x8000));
                return btoa(text);
            }})()""")
            scenes[name] = base64.b64decode(data)
        if page.errors():
            raise RuntimeError(f"the page reported errors: {page.errors()}")
        return scenes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", required=True, help="the native gl_scenes program")
    parser.add_argument("--page", required=True, help="the folder of gl_scenes.html")
    parser.add_argument("--out", required=True, help="where the pictures go")
    args = parser.parse_args()

    if not os.path.exists(os.path.join(args.page, "gl_scenes.js")):
        print(f"skipped: no {args.page}/gl_scenes.js; build it with "
              f"scripts/web.sh")
        return SKIP
    if not cdp.find_chromium():
        print("skipped: no Chromium (install chromium or set $CHROMIUM)")
        return SKIP

    native_dir = os.path.join(args.out, "native")
    os.makedirs(native_dir, exist_ok=True)
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL12COMPAT_OPENGL_SCALING="0")
    subprocess.run([args.native, native_dir], check=True, env=env)
    web = draw_on_page(args.page)

    failures = []
    print(f"{'scene':16} {'mean':>6} {'max':>4} {'>' + str(NEAR):>7} {'stray':>7}")
    for name, web_rgba in web.items():
        with open(os.path.join(native_dir, name + ".rgba"), "rb") as f:
            native_rgba = f.read()
        mean, largest, far, stray, diff_rows = compare(native_rgba, web_rgba)
        if name in EXACT:
            bad = native_rgba != web_rgba
        else:
            max_mean, max_stray = DENSE.get(name, (MAX_MEAN, MAX_STRAY_SHARE))
            bad = mean > max_mean or stray > max_stray
        print(f"{name:16} {mean:6.3f} {largest:4d} {100 * far:6.2f}% {100 * stray:6.3f}%"
              f"{'  FAIL' if bad else ''}")
        png(os.path.join(args.out, name + ".native.png"), rgb_rows(native_rgba), WIDTH, HEIGHT)
        png(os.path.join(args.out, name + ".web.png"), rgb_rows(web_rgba), WIDTH, HEIGHT)
        png(os.path.join(args.out, name + ".diff.png"), diff_rows, WIDTH, HEIGHT)
        if bad:
            failures.append(name)
    missing = sorted(set(n[:-5] for n in os.listdir(native_dir)) - set(web))
    if missing:
        failures += missing
        print(f"not drawn on the page: {missing}")
    print(f"pictures in {args.out}")
    if failures:
        print(f"FAILED: {', '.join(failures)}: a mean over {MAX_MEAN}, or over "
              f"{100 * MAX_STRAY_SHARE:g}% strays (pixels more than {NEAR} apart that a shift "
              f"of a pixel does not explain; {', '.join(DENSE)}: "
              f"{', '.join(f'{m}, {100 * s:g}%' for m, s in DENSE.values())}), or bytes differ")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
