#!/usr/bin/env python3
"""cdp_test.py -- the browser harness (cdp.py) on a page of its own: what it reports of the
page, its inputs reach the page, its screenshot has the viewport's pixels, and it leaves no
browser, profile or server behind, also when the test inside it fails.

Exits 77 (skipped) where there is no Chromium.
"""

import os
import struct
import sys
import tempfile
import unittest
import urllib.request
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

PAGE = """<!doctype html>
<html><body style="margin:0">
<canvas id="c" width="40" height="30" style="position:absolute; left:10px; top:20px"></canvas>
<script>
console.log('ready', 42);
console.error('a logged error');
window.clicks = [];
window.keys = [];
addEventListener('mousedown', e => window.clicks.push([e.clientX, e.clientY]));
addEventListener('keydown', e => window.keys.push(e.key));
const gl = document.getElementById('c').getContext('webgl', {preserveDrawingBuffer: true});
window.webgl = !!gl;
if (gl) { gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT); }
setTimeout(() => { window.later = 'done'; throw new Error('thrown later'); }, 200);
</script></body></html>
"""


def png_size_and_pixel(png, x, y):
    """(width, height) of an 8-bit RGB or RGBA PNG, and its pixel at (x, y)."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    at, data = 8, b""
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            data += body
        at += 12 + length
    channels = {2: 3, 6: 4}[colour]
    raw = zlib.decompress(data)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for r in range(height):  # undo the PNG filters, row by row
        kind, line = raw[r * (stride + 1)], bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            p = a + b - c
            predictor = [0, a, b, (a + b) // 2,
                         a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c)
                         else b if abs(p - b) <= abs(p - c) else c][kind]
            line[i] = (line[i] + predictor) & 0xFF
        rows.append(line)
        previous = line
    return (width, height), tuple(rows[y][x * channels:x * channels + 3])


class Harness(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        with open(os.path.join(cls.folder.name, "index.html"), "w") as f:
            f.write(PAGE)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_page_state_inputs_and_pixels(self):
        with cdp.Browser() as browser:
            url = browser.serve(self.folder.name)
            page = browser.open(url + "index.html", width=300, height=200, dpr=2)
            self.assertEqual(page.evaluate("[innerWidth, innerHeight, devicePixelRatio]"),
                             [300, 200, 2])
            self.assertTrue(page.evaluate("window.webgl"), "no WebGL: SwiftShader is off")
            self.assertEqual(page.evaluate("new Promise(r => setTimeout(() => r(7), 50))"), 7)
            self.assertEqual(page.wait_for("window.later", timeout=10), "done")
            self.assertIn(("log", "ready 42"), page.console)
            errors = page.errors()
            self.assertEqual(errors[0], "a logged error")
            self.assertTrue(errors[1].startswith("Error: thrown later\n    at "
                                                 f"{url}index.html:14:"), errors)
            self.assertEqual(len(errors), 2)
            page.click(25, 35)
            page.press_key("Escape")
            page.press_key("a")
            self.assertEqual(page.evaluate("window.clicks"), [[25, 35]])
            self.assertEqual(page.evaluate("window.keys"), ["Escape", "a"])
            # Device pixels: the red canvas at (10, 20) CSS pixels is at (20, 40) and on.
            size, pixel = png_size_and_pixel(page.screenshot(), 30, 50)
            self.assertEqual(size, (600, 400))
            self.assertEqual(pixel, (255, 0, 0))
            self.assertEqual(png_size_and_pixel(page.screenshot(), 10, 10)[1], (255, 255, 255))

    def test_errors_are_raised_with_what_the_page_said(self):
        with cdp.Browser() as browser:
            page = browser.open(browser.serve(self.folder.name) + "index.html", 300, 200, 1)
            with self.assertRaisesRegex(cdp.CdpError, "nope is not defined"):
                page.evaluate("nope.at_all")
            with self.assertRaisesRegex(TimeoutError, "still False.*a logged error"):
                page.wait_for("false", timeout=0.3)
            with self.assertRaisesRegex(cdp.CdpError, "No.suchMethod.*found"):
                browser.send("No.suchMethod")

    def test_everything_stops_even_when_the_test_fails(self):
        browser = cdp.Browser()
        with self.assertRaises(RuntimeError):
            with browser:
                url = browser.serve(self.folder.name)
                browser.open(url + "index.html", 300, 200, 1)
                raise RuntimeError("a failing test")
        self.assertIsNotNone(browser._process.poll(), "the browser still runs")
        self.assertFalse(os.path.exists(browser._profile), "the profile folder is left")
        with self.assertRaises(OSError):
            urllib.request.urlopen(url + "index.html", timeout=2)


if __name__ == "__main__":
    if not cdp.find_chromium():
        print("skipped: no Chromium (install chromium or set $CHROMIUM)")
        sys.exit(77)
    unittest.main()
