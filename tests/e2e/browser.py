"""A headless Chromium from Debian driven over its DevTools pipe, with Python's standard library only.

The browser reads commands from its descriptor 3 and writes replies to its descriptor 4, each a JSON
text ended by a NUL byte. Pages are opened in a fresh, empty profile with the network features off.
"""

import base64
import fcntl
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.parse

FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--remote-debugging-pipe"]


def chromium():
    """The browser on PATH, or None."""
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    return None


class Browser:
    def __init__(self, timeout=60):
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix="qualmira-browser-")
        flags = FLAGS + ["--user-data-dir=" + self.profile, "--window-size=1920,1200"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # the sandbox refuses to start for root
        to_browser_r, to_browser_w = os.pipe()
        from_browser_r, from_browser_w = os.pipe()
        # Far above 3 and 4, so that moving them there cannot overwrite one with the other.
        high = [fcntl.fcntl(fd, fcntl.F_DUPFD, 20) for fd in (to_browser_r, from_browser_w)]

        def place():
            os.dup2(high[0], 3)
            os.dup2(high[1], 4)

        self.process = subprocess.Popen([chromium()] + flags + ["about:blank"], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=place,
                                        pass_fds=(3, 4))
        for fd in [to_browser_r, from_browser_w] + high:
            os.close(fd)
        self.writer = os.fdopen(to_browser_w, "wb", buffering=0)
        self.reader = os.fdopen(from_browser_r, "rb", buffering=0)
        self.pending = b""
        self.next_id = 0
        self.session = None

    def close(self):
        try:
            self.call("Browser.close", session=False)
        except (OSError, RuntimeError):
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.writer.close()
        self.reader.close()
        shutil.rmtree(self.profile, True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _message(self):
        while b"\0" not in self.pending:
            chunk = self.reader.read(65536)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.pending += chunk
        text, self.pending = self.pending.split(b"\0", 1)
        return json.loads(text)

    def call(self, method, session=True, **params):
        """Sends one command (to the page's session unless `session` is False) and returns its result."""
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session and self.session:
            message["sessionId"] = self.session
        self.writer.write(json.dumps(message).encode("utf-8") + b"\0")
        while True:
            reply = self._message()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})

    def open(self, path):
        """Opens the file in a new page and waits until it and everything it shows have loaded."""
        url = "file://" + urllib.parse.quote(os.path.abspath(path))
        target = self.call("Target.createTarget", session=False, url=url)["targetId"]
        self.session = self.call("Target.attachToTarget", session=False, targetId=target, flatten=True)["sessionId"]
        deadline = time.monotonic() + self.timeout
        # Until the file has replaced the blank document a new page starts with, and has loaded.
        while self.evaluate("location.href === %s && document.readyState" % json.dumps(url)) != "complete":
            if time.monotonic() > deadline:
                raise RuntimeError("the page did not load: " + path)
            time.sleep(0.05)

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page."""
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def click(self, x, y):
        """A left click at the point (CSS pixels of the viewport), as a mouse gives it."""
        self.move(x, y)
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    def move(self, x, y):
        self.call("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y)

    KEY_CODES = {"ArrowDown": 40, "ArrowUp": 38, "ArrowLeft": 37, "ArrowRight": 39}

    def press(self, key):
        """One key pressed and released: a character ("3") or a named key ("ArrowDown")."""
        code = self.KEY_CODES.get(key, ord(key.upper()[0]))
        text = key if len(key) == 1 else ""
        self.call("Input.dispatchKeyEvent", type="keyDown", key=key, text=text, windowsVirtualKeyCode=code)
        self.call("Input.dispatchKeyEvent", type="keyUp", key=key, windowsVirtualKeyCode=code)

    def allow_downloads(self, folder):
        """Downloads go into `folder`, without asking."""
        self.call("Browser.setDownloadBehavior", session=False, behavior="allow", downloadPath=folder)

    def set_files(self, selector, paths):
        """Chooses files for the page's file input, as the user's file dialog would."""
        document = self.call("DOM.getDocument")["root"]["nodeId"]
        node = self.call("DOM.querySelector", nodeId=document, selector=selector)["nodeId"]
        self.call("DOM.setFileInputFiles", nodeId=node, files=[os.path.abspath(p) for p in paths])

    def screenshot(self):
        """The whole page as PNG bytes."""
        data = self.call("Page.captureScreenshot", format="png", captureBeyondViewport=True)["data"]
        return base64.b64decode(data)
