"""cdp.py -- Debian's Chromium, headless, driven over the DevTools protocol, for the browser tests.

The browser is started with --remote-debugging-pipe: commands go in on its fd 3 and replies
come out of its fd 4, each a JSON message ended by a NUL byte. No websocket, no library,
nothing downloaded. A folder is served over HTTP on 127.0.0.1 beside it.

    with cdp.Browser() as browser:
        url = browser.serve("build-web")
        page = browser.open(url + "index.html", width=800, height=600, dpr=1)
        page.wait_for("window.demo && window.demo.state === 'waiting'", timeout=10)
        page.click(400, 300)
        png = page.screenshot()
        print(page.console, page.exceptions)

Everything started is stopped on exit, on failure too: the browser, its temporary profile
folder, the server.
"""

import base64
import functools
import http.server
import json
import os
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time

# The switches every test runs Chromium with: software WebGL (SwiftShader through ANGLE),
# and none of the background traffic a fresh profile would start.
CHROMIUM_FLAGS = [
    "--headless=new",
    "--use-angle=swiftshader",
    "--enable-unsafe-swiftshader",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-quic",
    "--remote-debugging-pipe",
]

# Keys press_key knows: DOM key name -> (code, Windows virtual key code).
KEYS = {
    "Escape": ("Escape", 27),
    "Enter": ("Enter", 13),
    " ": ("Space", 32),
    "Tab": ("Tab", 9),
    "ArrowLeft": ("ArrowLeft", 37),
    "ArrowUp": ("ArrowUp", 38),
    "ArrowRight": ("ArrowRight", 39),
    "ArrowDown": ("ArrowDown", 40),
}


class CdpError(Exception):
    """A command the browser answered with an error, or a page that threw."""


def find_chromium():
    """$CHROMIUM, else chromium on PATH; None when there is neither."""
    candidate = os.environ.get("CHROMIUM") or shutil.which("chromium")
    return candidate if candidate and os.access(candidate, os.X_OK) else None


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".js": "text/javascript"})

    def log_message(self, *args):
        pass

    def do_GET(self):
        # The browser asks for a favicon by itself; a folder without one is no page error.
        if self.path == "/favicon.ico" and not os.path.exists(self.translate_path(self.path)):
            self.send_response(204)
            self.end_headers()
            return
        super().do_GET()

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def handle(self):
        # A page that moves on (a reload, a closed tab) drops requests it no longer needs.
        try:
            super().handle()
        except (BrokenPipeError, ConnectionResetError):
            pass


class Page:
    """One tab, attached in flat mode: its commands carry its session id."""

    def __init__(self, browser, session_id):
        self._browser = browser
        self.session_id = session_id
        self.console = []     # (type, text) of console calls and log entries, in order
        self.exceptions = []  # texts of uncaught exceptions
        self._load_events = 0

    def send(self, method, params=None, timeout=30):
        return self._browser.send(method, params, session_id=self.session_id, timeout=timeout)

    def _event(self, method, params):
        if method == "Runtime.consoleAPICalled":
            text = " ".join(str(a.get("value", a.get("description", ""))) for a in params["args"])
            self.console.append((params["type"], text))
        elif method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            exception = details.get("exception", {})
            self.exceptions.append(exception.get("description") or details.get("text", ""))
        elif method == "Log.entryAdded":
            entry = params["entry"]
            self.console.append((entry["level"], entry["text"]))
        elif method == "Page.loadEventFired":
            self._load_events += 1

    def errors(self):
        """Console errors and uncaught exceptions, as texts."""
        return [text for kind, text in self.console if kind == "error"] + self.exceptions

    def navigate(self, url, timeout=30):
        """Loads url and returns once its load event has fired."""
        before = self._load_events
        reply = self.send("Page.navigate", {"url": url})
        if reply.get("errorText"):
            raise CdpError(f"navigating to {url}: {reply['errorText']}")
        self._browser.wait_until(lambda: self._load_events > before, timeout,
                                 f"the load event of {url}")

    def evaluate(self, expression, await_promise=True, timeout=30):
        """The value of a JS expression (a promise is awaited); raises CdpError if it throws."""
        reply = self.send("Runtime.evaluate", {
            "expression": expression, "awaitPromise": await_promise,
            "returnByValue": True, "userGesture": True}, timeout=timeout)
        if "exceptionDetails" in reply:
            details = reply["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise CdpError(f"{expression[:80]!r} threw: {text}")
        return reply["result"].get("value")

    def wait_for(self, condition, timeout=30, poll=0.05):
        """Polls a JS condition until it is truthy; returns its value. A page that threw, or a
        deadline passed, raises with what the page said."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(condition)
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError(f"{condition!r} still {value!r} after {timeout} s; "
                                   f"errors: {self.errors()}; console: {self.console[-10:]}")
            time.sleep(poll)

    def click(self, x, y):
        """A left click at (x, y) CSS pixels from the viewport's top left."""
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", {
                "type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})

    def press_key(self, key):
        """Presses and releases a key by its DOM name ('Escape', 'Enter', ' ', 'a', ...)."""
        code, vk = KEYS[key] if key in KEYS else (f"Key{key.upper()}", ord(key.upper()))
        common = {"key": key, "code": code, "windowsVirtualKeyCode": vk,
                  "nativeVirtualKeyCode": vk}
        text = {"text": key} if len(key) == 1 else {}
        self.send("Input.dispatchKeyEvent", dict(common, type="keyDown", **text))
        self.send("Input.dispatchKeyEvent", dict(common, type="keyUp"))

    def screenshot(self, path=None):
        """A PNG of the viewport, as bytes (and written to path if given)."""
        png = base64.b64decode(self.send("Page.captureScreenshot", {"format": "png"})["data"])
        if path:
            with open(path, "wb") as f:
                f.write(png)
        return png


class Browser:
    """Chromium headless with SwiftShader, a temporary profile and a static file server."""

    def __init__(self, chromium=None, extra_flags=()):
        self._chromium = chromium or find_chromium()
        if not self._chromium:
            raise FileNotFoundError("no Chromium: install chromium or set $CHROMIUM")
        self._extra_flags = list(extra_flags)
        self._process = None
        self._profile = None
        self._servers = []
        self._to_browser = None
        self._next_id = 0
        self._replies = {}
        self._replies_lock = threading.Condition()
        self._pages = {}
        self._reader = None
        self._closed = False

    # -- start and stop ---------------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self):
        self._profile = tempfile.mkdtemp(prefix="cdp-profile-")
        commands_r, commands_w = os.pipe()
        replies_r, replies_w = os.pipe()
        flags = CHROMIUM_FLAGS + [f"--user-data-dir={self._profile}"] + self._extra_flags
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root

        def child_fds():
            # The browser reads fd 3 and writes fd 4: moved there by way of fds above both,
            # so that neither move closes the other end.
            high_r, high_w = os.dup(commands_r), os.dup(replies_w)
            high_r2, high_w2 = os.dup2(high_r, 100), os.dup2(high_w, 101)
            os.dup2(high_r2, 3)
            os.dup2(high_w2, 4)

        self._log = open(os.path.join(self._profile, "chromium.log"), "wb")
        # The sound client's runtime files (PulseAudio makes $TMPDIR/pulse-* where the
        # session has no runtime folder) go inside the profile, removed with it.
        runtime = os.path.join(self._profile, "runtime")
        os.mkdir(runtime, 0o700)
        environment = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        self._process = subprocess.Popen(
            [self._chromium] + flags + ["about:blank"], stdin=subprocess.DEVNULL, env=environment,
            stdout=self._log, stderr=self._log, preexec_fn=child_fds, pass_fds=(3, 4),
            start_new_session=True)
        os.close(commands_r)
        os.close(replies_w)
        self._to_browser = commands_w
        self._reader = threading.Thread(target=self._read, args=(replies_r,), daemon=True)
        self._reader.start()
        self.send("Target.setDiscoverTargets", {"discover": False})

    def close(self):
        """Stops everything this browser started; safe to call twice."""
        if self._closed:
            return
        self._closed = True
        if self._process and self._process.poll() is None:
            try:
                self.send("Browser.close", timeout=5)
            except Exception:
                pass
            try:
                self._process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        if self._process:
            # The browser's helpers (renderer, GPU, utility) are of its session: none may
            # outlive it and write into the profile folder after it is removed.
            try:
                os.killpg(self._process.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        if self._to_browser is not None:
            try:
                os.close(self._to_browser)
            except OSError:
                pass
        for server in self._servers:
            server.shutdown()
            server.server_close()
        if getattr(self, "_log", None):
            self._log.close()
        if self._profile:
            shutil.rmtree(self._profile, ignore_errors=True)

    def log_tail(self, lines=20):
        """The end of Chromium's own output, to show when it misbehaves."""
        try:
            with open(os.path.join(self._profile, "chromium.log"), "rb") as f:
                return b"\n".join(f.read().splitlines()[-lines:]).decode(errors="replace")
        except OSError:
            return ""

    # -- the protocol -------------------------------------------------------------------

    def _read(self, fd):
        buffer = b""
        while True:
            chunk = os.read(fd, 1 << 16)
            if not chunk:
                break
            buffer += chunk
            *messages, buffer = buffer.split(b"\0")
            for raw in messages:
                message = json.loads(raw)
                if "id" in message:
                    with self._replies_lock:
                        self._replies[message["id"]] = message
                        self._replies_lock.notify_all()
                else:
                    page = self._pages.get(message.get("sessionId"))
                    if page:
                        page._event(message["method"], message.get("params", {}))
        os.close(fd)
        with self._replies_lock:
            self._replies[None] = {"error": {"message": "the browser closed its pipe"}}
            self._replies_lock.notify_all()

    def send(self, method, params=None, session_id=None, timeout=30):
        """Sends one command and returns its result; raises CdpError on an error reply."""
        with self._replies_lock:
            self._next_id += 1
            message_id = self._next_id
        message = {"id": message_id, "method": method, "params": params or {}}
        if session_id:
            message["sessionId"] = session_id
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self._to_browser, data):]
        deadline = time.monotonic() + timeout
        with self._replies_lock:
            while message_id not in self._replies and None not in self._replies:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no reply to {method} in {timeout} s")
                self._replies_lock.wait(left)
            reply = self._replies.pop(message_id, None) or self._replies[None]
        if "error" in reply:
            raise CdpError(f"{method}: {reply['error'].get('message')}")
        return reply.get("result", {})

    def wait_until(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                raise TimeoutError(f"waited {timeout} s for {what}")
            time.sleep(0.02)

    # -- what the tests use -----------------------------------------------------------

    def serve(self, folder):
        """Serves folder on 127.0.0.1 at a free port; returns its base URL, ending in '/'."""
        handler = functools.partial(_QuietHandler, directory=os.path.abspath(folder))
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self._servers.append(server)
        return f"http://127.0.0.1:{server.server_address[1]}/"

    def open(self, url, width=800, height=600, dpr=1, timeout=30):
        """A new tab of width x height CSS pixels at device pixel ratio dpr, loaded with url."""
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})
        page = Page(self, session["sessionId"])
        self._pages[page.session_id] = page
        for domain in ("Page", "Runtime", "Log"):
            page.send(f"{domain}.enable")
        page.send("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": dpr, "mobile": False})
        page.navigate(url, timeout)
        return page
