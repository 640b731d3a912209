"""frames_test.py -- the page draws what the native demo draws, moment by moment.

    frames_test.py SITE CAPTURE [SECONDS ...]

SITE is the page's folder (build-web/), CAPTURE the native demo-capture. First the
soundtrack: decoded by the page's browser, it has the recording's length and its samples
fall where the capture's WAV has them. Then, for each moment
(by default one or more in every scene), the page's index.html?at=S in Chromium (headless,
SwiftShader, an 800 x 600 canvas at a device pixel ratio of 1) is held against the native
capture's PNG of the same moment (Mesa's llvmpipe). Both run the same steps on the same
clock, so they differ only where the two rasterizers do: a pixel here and there along an
edge, a rounding of a blend. A wrong texture, blend mode, matrix or step differs over much
of the picture. Each moment is also held against the native picture a second earlier, which
must fail the same test: the measure can tell two pictures of one scene apart.

A failing moment leaves the two pictures and their difference in $TMPDIR's parent folder
(the build folder) as web_frame_S_{page,native,diff}.png. Exit status 77 (CTest's skip)
when there is no site, no capture or no Chromium.
"""

import array
import json
import os
import shutil
import subprocess
import sys
import tempfile
import wave

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

# One or more moments in each scene (the opening's three phases, the chase before and
# after the still, Pong's rally and flicker, the orbit, the fountains, the scroller, the
# greetings, the end card), in seconds.
MOMENTS = [3, 6.5, 9.5, 13, 18, 26, 40, 66, 75, 90, 116, 130, 150, 172]
EARLIER_S = 1.0  # the control: the native picture this much before the moment

# A pixel differs when one of its channels is off by more than this: the edges of the two
# rasterizers and their rounding stay below it.
PIXEL_TOLERANCE = 24
# The share of differing pixels a moment may have, and the mean difference over all
# channels (0-255). Measured: at most 0.13 % and 0.33 over the moments below; one fountain
# or comet left out of a frame gave 1.3 % and 1.6, a frame a second off 2 % to 90 %.
MAX_SHARE = 0.005
MAX_MEAN = 0.75

LOAD_S = 120
DRAW_S = 600  # the steps to 172 s in software, on a loaded machine


def difference(a, b):
    """(share of differing pixels, mean channel difference, the difference image)."""
    diff = ImageChops.difference(a, b)
    histogram = diff.convert("L", (1 / 3, 1 / 3, 1 / 3, 0)).histogram()
    bands = diff.split()
    over = ImageChops.lighter(ImageChops.lighter(bands[0], bands[1]), bands[2])
    counts = over.histogram()
    pixels = a.width * a.height
    share = sum(counts[PIXEL_TOLERANCE + 1:]) / pixels
    mean = sum(level * n for level, n in enumerate(histogram)) / pixels
    return share, mean, diff


def passes(share, mean):
    return share <= MAX_SHARE and mean <= MAX_MEAN


# The soundtrack as the page's decoder gives it, against the capture's WAV: the whole length
# in samples, and the lag (within +-50 ms) at which a stretch across the Ghouls cue matches
# best, which must be none. JS, so that the search is quick.
SOUNDTRACK_LAG = """(async (reference, from) => {
    const bytes = await (await fetch('soundtrack.mp3')).arrayBuffer();
    const decoded = await new OfflineAudioContext(2, 44100, 44100).decodeAudioData(bytes);
    const left = decoded.getChannelData(0);
    let best = -Infinity, lag = null;
    for (let d = -2205; d <= 2205; ++d) {
        let sum = 0;
        for (let i = 2205; i < reference.length - 2205; i += 3) {
            sum += reference[i] * left[from + i + d];
        }
        if (sum > best) { best = sum; lag = d; }
    }
    return [decoded.sampleRate, decoded.length, lag];
})(%s, %d)"""
STRETCH_S = (29, 31)
AUDIO_RATE = 44100


def soundtrack_check(browser, url, capture, tmp):
    """Fails unless the page's soundtrack decodes to the capture's length and times."""
    wav_path = os.path.join(tmp, "sound.wav")
    subprocess.run([capture, "--wav", wav_path, "--until", str(STRETCH_S[1]), "--quiet"],
                   check=True)
    with wave.open(wav_path) as wav:
        wav.setpos(STRETCH_S[0] * AUDIO_RATE)
        frames = wav.readframes((STRETCH_S[1] - STRETCH_S[0]) * AUDIO_RATE)
    left = array.array("h", frames)[::2]
    page = browser.open(url + "index.html?at=0", 800, 600, 1, LOAD_S)
    rate, length, lag = page.evaluate(
        SOUNDTRACK_LAG % (json.dumps([v / 32768 for v in left]), STRETCH_S[0] * AUDIO_RATE),
        timeout=LOAD_S)
    page.send("Page.close")
    ok = rate == AUDIO_RATE and length == 177 * AUDIO_RATE and lag == 0
    print(("ok   " if ok else "FAIL ") + f"soundtrack: {length} samples at {rate} Hz "
          f"(the recording's {177 * AUDIO_RATE}), lag {lag} samples against the capture's WAV")
    return ok


def png_path(folder, seconds):
    return os.path.join(folder, "frame_%06d.png" % round(seconds * 1000))


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    site, capture = os.path.abspath(sys.argv[1]), sys.argv[2]
    moments = [float(s) for s in sys.argv[3:]] or MOMENTS
    if not os.path.isfile(os.path.join(site, "demo.wasm")):
        print(f"frames_test: no page in {site}: build it with scripts/web.sh", file=sys.stderr)
        return 77
    if not os.access(capture, os.X_OK):
        print(f"frames_test: no capture at {capture}", file=sys.stderr)
        return 77
    if not cdp.find_chromium():
        print("frames_test: no Chromium (Debian package chromium, or $CHROMIUM)", file=sys.stderr)
        return 77
    tmp = os.environ.get("TMPDIR")
    keep = os.path.dirname(os.path.abspath(tmp)) if tmp else os.getcwd()
    native = tempfile.mkdtemp(prefix="native-", dir=tmp)
    try:
        times = sorted(set(moments) | {s - EARLIER_S for s in moments if s >= EARLIER_S})
        subprocess.run([capture, "--frames", native, "--at", ",".join("%g" % s for s in times),
                        "--quiet"], check=True)
        failures = 0
        with cdp.Browser() as browser:
            url = browser.serve(site)
            if not soundtrack_check(browser, url, capture, native):
                failures += 1
            for seconds in moments:
                page = browser.open(f"{url}index.html?at={seconds:g}", 800, 600, 1, LOAD_S)
                page.wait_for("window.demo.state === 'shown' || window.demo.state === 'error'",
                              DRAW_S)
                state = page.evaluate("window.demo")
                shot = os.path.join(native, "page.png")
                page.screenshot(shot)
                errors = page.errors()
                page.send("Page.close")
                web = Image.open(shot).convert("RGB")
                own = Image.open(png_path(native, seconds)).convert("RGB")
                share, mean, diff = difference(web, own)
                ok = state["state"] == "shown" and not errors and passes(share, mean)
                line = (f"{seconds:6g} s: {share * 100:6.3f} % of pixels differ, mean "
                        f"{mean:.3f}; {state['frames']} frames drawn")
                if seconds >= EARLIER_S:
                    earlier = Image.open(png_path(native, seconds - EARLIER_S)).convert("RGB")
                    e_share, e_mean, _ = difference(web, earlier)
                    line += f"; a second earlier: {e_share * 100:.1f} %, mean {e_mean:.2f}"
                    if passes(*difference(own, earlier)[:2]):
                        line += " (the scene holds still)"
                    elif passes(e_share, e_mean):
                        ok = False
                        line += " (passes: the measure cannot tell them apart)"
                print(("ok   " if ok else "FAIL ") + line + (f"; errors: {errors}" if errors else ""))
                if not ok:
                    failures += 1
                    name = os.path.join(keep, "web_frame_%g" % seconds)
                    web.save(name + "_page.png")
                    own.save(name + "_native.png")
                    diff.save(name + "_diff.png")
        return 1 if failures else 0
    finally:
        shutil.rmtree(native, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
