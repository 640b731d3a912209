"""page_test.py -- the web page in a real browser: what a viewer meets, and what goes wrong.

    page_test.py SITE            SITE: the page's folder (build-web/)

Debian's Chromium, headless with SwiftShader, driven by cdp.py. Every wait is for a state of
the page (window.demo, the overlay's words), with a deadline far above what it takes on a
quiet machine, never a fixed delay. Exit status 77 (CTest's skip) when there is no site or
no Chromium.
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

SITE = None
# What a loaded machine may take: loading, decoding the soundtrack, drawing in software.
LOAD_S = 120
PLAY_S = 180

OVERLAY_TEXT = "(() => { const o = document.getElementById('overlay'); " \
               "return o.hidden ? '' : o.innerText; })()"


def demo_state(page):
    return page.evaluate("JSON.stringify(window.demo)")


def site_copy(change):
    """A folder that serves the site as it is but for change(folder): links to every file."""
    folder = tempfile.mkdtemp(prefix="site-", dir=os.environ.get("TMPDIR"))
    for name in os.listdir(SITE):
        os.symlink(os.path.join(SITE, name), os.path.join(folder, name))
    change(folder)
    return folder


class PageTest(unittest.TestCase):
    def setUp(self):
        self.browser = cdp.Browser()
        self.browser.start()
        self.addCleanup(lambda: self.browser.close())  # the browser a case ends with
        self.folders = []
        self.addCleanup(lambda: [shutil.rmtree(f, ignore_errors=True) for f in self.folders])

    def open(self, query="", folder=None, width=800, height=600, dpr=1):
        url = self.browser.serve(folder or SITE) + "index.html" + query
        return self.browser.open(url, width=width, height=height, dpr=dpr)

    def wait_ready(self, page):
        """Waits for the page to take a start: the demo set up, the soundtrack decoded."""
        page.wait_for("window.demo.state !== 'waiting' || !!window.demoPage.ready()", LOAD_S)

    def test_waits_for_a_gesture_then_plays_in_step_with_its_music(self):
        page = self.open()
        page.wait_for("window.demo.state === 'waiting'", LOAD_S)
        text = page.evaluate(OVERLAY_TEXT)
        self.assertIn("click or press a key to start", text)
        self.assertIn("Photosensitivity warning", text)
        self.wait_ready(page)
        self.assertEqual(page.evaluate("window.demo.frames"), 0, "nothing drawn before the start")
        page.click(400, 300)
        page.wait_for("window.demo.state === 'playing'", LOAD_S)
        page.wait_for("window.demo.time_ms >= 10000", PLAY_S)
        state = page.evaluate("window.demo")
        self.assertEqual(state["state"], "playing")
        # The page runs every 30 ms step due by its clock: 33 pictures a second of music.
        self.assertLess(abs(state["frames"] - state["time_ms"] / 30), 3, state)
        # The clock is the soundtrack's position: it runs on with the music.
        music = page.evaluate("window.demoPage.clock_ms()")
        self.assertLess(abs(music - state["time_ms"]), 1000, (music, state))
        self.assertEqual(page.evaluate(OVERLAY_TEXT), "", "the overlay is gone while it plays")
        self.assertEqual(page.errors(), [])

    def test_a_key_starts_it_and_escape_stops_it(self):
        page = self.open()
        self.wait_ready(page)
        page.press_key("Enter")
        page.wait_for("window.demo.state === 'playing' && window.demo.frames > 0", LOAD_S)
        page.press_key("Escape")
        page.wait_for("window.demo.state === 'ended'", LOAD_S)
        self.assertIn("play again", page.evaluate(OVERLAY_TEXT))
        self.assertEqual(page.errors(), [])

    def test_the_end_card_then_play_again(self):
        # From 174 s: the steps to there run as fast as they can, then it plays to the end.
        page = self.open("?from=174")
        self.wait_ready(page)
        self.assertGreaterEqual(page.evaluate("window.demo.time_ms"), 174000)
        page.click(400, 300)
        page.wait_for("window.demo.state === 'ended'", PLAY_S)
        self.assertGreater(page.evaluate("window.demo.time_ms"), 177000)
        self.assertIn("play again", page.evaluate(OVERLAY_TEXT))
        page.press_key(" ")  # a fresh page: every scene runs once a run
        page.wait_for("window.demo && window.demo.state === 'waiting'", LOAD_S)
        self.assertEqual(page.errors(), [])

    def test_a_hidden_tab_pauses_music_and_clock(self):
        page = self.open()
        self.wait_ready(page)
        page.click(400, 300)
        page.wait_for("window.demo.time_ms >= 1000", PLAY_S)
        other = self.browser.open("about:blank")  # a tab in front hides the demo's
        other.send("Page.bringToFront")
        page.wait_for("document.hidden", LOAD_S)
        page.wait_for("window.demoPage.paused()", LOAD_S)
        held = page.evaluate("window.demoPage.clock_ms()")
        frames = page.evaluate("window.demo.frames")
        # However long it stays hidden (until the other tab has drawn a few frames), the
        # music's clock holds still and nothing is drawn.
        other.evaluate("new Promise((done) => { let n = 0; const f = () => "
                       "++n < 10 ? requestAnimationFrame(f) : done(); f(); })")
        self.assertEqual(page.evaluate("window.demoPage.clock_ms()"), held)
        self.assertEqual(page.evaluate("window.demo.frames"), frames)
        page.send("Page.bringToFront")
        page.wait_for("window.demo.time_ms > %r + 300" % held, PLAY_S)
        # It went on from where it was: no burst of catch-up frames.
        state = page.evaluate("window.demo")
        self.assertLess(state["time_ms"] - held, 5000, state)
        self.assertLess(abs(state["frames"] - state["time_ms"] / 30), 3, state)
        self.assertEqual(page.errors(), [])

    def test_what_goes_wrong_is_said_on_the_page(self):
        def without(name):
            return lambda folder: os.unlink(os.path.join(folder, name))

        def corrupt(name):
            def change(folder):
                os.unlink(os.path.join(folder, name))
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(b"this is no MP3 \xff\xfb\x00" * 500)
            return change

        def without_image(folder):
            data = os.path.join(folder, "data")
            os.unlink(data)
            os.mkdir(data)
            for name in os.listdir(os.path.join(SITE, "data")):
                if name != "logo.bmp":
                    os.symlink(os.path.join(SITE, "data", name), os.path.join(data, name))

        cases = [
            ("a missing image", without_image, "", "data/logo.bmp could not be loaded (HTTP 404)"),
            ("a missing soundtrack", without("soundtrack.mp3"), "",
             "soundtrack.mp3 could not be loaded (HTTP 404)"),
            ("a corrupt soundtrack", corrupt("soundtrack.mp3"), "",
             "soundtrack.mp3 could not be decoded"),
            ("no program", without("demo.wasm"), "", "The demo stopped"),
            ("a moment out of range", None, "?at=178", "from 0 to 177"),
            ("a moment that is no number", None, "?from=soon", "from 0 to 177"),
        ]
        for what, change, query, message in cases:
            with self.subTest(what):
                folder = site_copy(change) if change else None
                if folder:
                    self.folders.append(folder)
                page = self.open(query, folder=folder)
                page.wait_for("window.demo.state === 'error'", LOAD_S)
                self.assertIn(message, page.evaluate(OVERLAY_TEXT))

    def test_no_webgl_is_said_on_the_page(self):
        self.browser.close()
        self.browser = cdp.Browser(extra_flags=["--disable-webgl", "--disable-3d-apis"])
        self.browser.start()
        page = self.open()
        page.wait_for("window.demo.state === 'error'", LOAD_S)
        self.assertIn("WebGL", page.evaluate(OVERLAY_TEXT))

    def test_the_picture_fills_the_window_at_its_real_pixel_size(self):
        # A 1280 x 1024 window at twice the pixel density: a 1280 x 960 picture, letterboxed
        # top and bottom, drawn 2560 x 1920.
        page = self.open(width=1280, height=1024, dpr=2)
        self.wait_ready(page)
        page.click(640, 512)
        page.wait_for("window.demo.frames > 3", PLAY_S)
        size = page.evaluate("(() => { const c = document.getElementById('picture'); "
                             "const r = c.getBoundingClientRect(); "
                             "return [c.width, c.height, r.left, r.top, r.width, r.height]; })()")
        self.assertEqual(size, [2560, 1920, 0, 32, 1280, 960])
        self.assertEqual(page.errors(), [])


def main():
    global SITE
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    SITE = os.path.abspath(sys.argv[1])
    if not os.path.isfile(os.path.join(SITE, "demo.wasm")):
        print(f"page_test: no page in {SITE}: build it with scripts/web.sh", file=sys.stderr)
        return 77
    if not cdp.find_chromium():
        print("page_test: no Chromium (Debian package chromium, or $CHROMIUM)", file=sys.stderr)
        return 77
    result = unittest.main(argv=[sys.argv[0]] + sys.argv[2:], exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
