#!/usr/bin/env python3
"""The replay page in a real browser: Chromium, headless, driven over its DevTools pipe.

Records a short seeded game, writes its page, opens it at a chosen frame and has the
screenshot checked against the recording (replay_screenshot_check: each object lit, dark
elsewhere); steps with the arrow keys and checks the frame number shown, the address and
the screenshot of the new frame; switches the player's view on and checks its marks; goes to
the first ship lost, by key and by its mark on the timeline, and checks that the screen names
what hit it there and for a while after, and not once that while is over. Where the player
lost no ship in that game, the test makes a game that loses one: the same seed with every
datagram to and from the player lost, so that the ship sits still until the rocks hit it.
Screenshots stay in the work folder. Without a browser the test is skipped (exit 77).

    replay_browser_test.py MATCH REPLAY CHECK WORK
"""

import base64
import fcntl
import json
import os
import shutil
import subprocess
import sys
import time

SKIP = 77
SEED = 3
FRAMES = 2400
FRAME = 300          # rocks of the first wave, the ship and the score are on the screen
NOTICE_FRAMES = 90   # how long the screen names what hit the ship
WINDOW = (1100, 1000)
DEADLINE = 60        # seconds for anything the browser is asked to do


def find_browser():
    """CHROMIUM names the browser to use, if set; otherwise Debian's."""
    named = os.environ.get("CHROMIUM")
    candidates = [named] if named else ["/usr/bin/chromium", shutil.which("chromium")]
    for candidate in candidates:
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


class Browser:
    """Chromium with its DevTools protocol on file descriptors 3 (commands) and 4 (replies)."""

    def __init__(self, executable, profile):
        commands_read, self.commands = os.pipe()
        self.replies, replies_write = os.pipe()

        def give_pipes():
            # Out of the way first: either end may itself be descriptor 3 or 4.
            commands_end = fcntl.fcntl(commands_read, fcntl.F_DUPFD, 10)
            replies_end = fcntl.fcntl(replies_write, fcntl.F_DUPFD, 10)
            os.dup2(commands_end, 3)
            os.dup2(replies_end, 4)

        self.process = subprocess.Popen(
            [executable, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--disable-extensions", "--mute-audio",
             f"--user-data-dir={profile}", "--remote-debugging-pipe", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            close_fds=False, preexec_fn=give_pipes)
        os.close(commands_read)
        os.close(replies_write)
        self.buffer = b""
        self.next_id = 0
        self.session = None

    def send(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + DEADLINE
        while True:
            while b"\0" not in self.buffer:
                if time.monotonic() > deadline:
                    raise RuntimeError(f"no answer to {method}")
                chunk = os.read(self.replies, 1 << 16)
                if not chunk:
                    raise RuntimeError(f"the browser ended while answering {method}")
                self.buffer += chunk
            text, self.buffer = self.buffer.split(b"\0", 1)
            reply = json.loads(text)
            if reply.get("id") != self.next_id:
                continue  # an event
            if "error" in reply:
                raise RuntimeError(f"{method}: {reply['error']}")
            return reply["result"]

    def open_page(self):
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)
        attached = self.send("Target.attachToTarget", {"targetId": target["targetId"], "flatten": True},
                             session=False)
        self.session = attached["sessionId"]
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": WINDOW[0], "height": WINDOW[1], "deviceScaleFactor": 1, "mobile": False})
        self.send("Emulation.setFocusEmulationEnabled", {"enabled": True})

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, what):
        deadline = time.monotonic() + DEADLINE
        while time.monotonic() < deadline:
            if self.evaluate(expression):
                return
            time.sleep(0.1)
        raise RuntimeError(f"the page did not get {what}")

    def press(self, key, code, key_code, text=None, modifiers=0):
        event = {"key": key, "code": code, "windowsVirtualKeyCode": key_code, "modifiers": modifiers}
        down = dict(event, type="keyDown")
        if text:
            down["text"] = text
        self.send("Input.dispatchKeyEvent", down)
        self.send("Input.dispatchKeyEvent", dict(event, type="keyUp"))

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})

    def screenshot(self, path):
        shot = self.send("Page.captureScreenshot", {"format": "png"})
        with open(path, "wb") as file:
            file.write(base64.b64decode(shot["data"]))

    def shoot_screen(self, path):
        """A screenshot, and where the page's #screen canvas is in it: left, top and pixels per
        display unit, as replay_screenshot_check takes them."""
        box = self.evaluate("(() => { const r = document.getElementById('screen').getBoundingClientRect();"
                            " return [r.left, r.top, r.width / 1024]; })()")
        self.screenshot(path)
        return path, box

    def close(self):
        try:
            self.send("Browser.close", session=False)
        except RuntimeError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.commands)
        os.close(self.replies)


def check_screenshot(check, recording, frame, path, box, *extra):
    """replay_screenshot_check on a screenshot of the canvas at `box`; its output is printed."""
    result = subprocess.run([check, "--recording", recording, "--frame", str(frame), "--png", path,
                             "--left", str(box[0]), "--top", str(box[1]), "--scale", str(box[2]), *extra],
                            stdout=subprocess.PIPE, text=True)
    print(result.stdout, end="", flush=True)
    return result


def run(command):
    print("$", " ".join(command), flush=True)
    subprocess.run(command, check=True)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    match, replay, check, work = sys.argv[1:]
    browser_path = find_browser()
    if browser_path is None:
        print("SKIPPED: no Chromium here (scripts/setup.sh installs Debian's chromium)")
        return SKIP

    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    recording = os.path.join(work, "game.rec")
    page = os.path.join(work, "game.html")
    run([match, "--seed", str(SEED), "--frames", str(FRAMES), "--no-report", "--player-threads", "1", "--record", recording])
    run([replay, recording, "-o", page])

    browser = Browser(browser_path, os.path.join(work, "profile"))
    failures = []
    try:
        browser.open_page()
        browser.send("Page.navigate", {"url": f"file://{os.path.abspath(page)}#frame={FRAME}"})
        browser.wait_for("document.body && document.body.dataset.state !== 'loading'", "ready")
        state = browser.evaluate("document.body.dataset.state + ': ' + document.getElementById('status').textContent")
        if not state.startswith("ready"):
            raise RuntimeError(f"the page failed: {state}")

        def shown_frame():
            return int(browser.evaluate("document.getElementById('frame-number').textContent"))

        def screenshot_shows(frame, name, *extra):
            path, box = browser.shoot_screen(os.path.join(work, name))
            if check_screenshot(check, recording, frame, path, box, *extra).returncode != 0:
                failures.append(f"{name}: the screenshot does not show frame {frame}")

        if shown_frame() != FRAME:
            failures.append(f"opened at #frame={FRAME}, shows frame {shown_frame()}")
        screenshot_shows(FRAME, f"frame-{FRAME}.png")

        browser.press("ArrowRight", "ArrowRight", 39)
        if shown_frame() != FRAME + 1:
            failures.append(f"right arrow: frame {shown_frame()}, not {FRAME + 1}")
        browser.press("ArrowLeft", "ArrowLeft", 37)
        browser.press("ArrowLeft", "ArrowLeft", 37)
        if shown_frame() != FRAME - 1:
            failures.append(f"left arrow twice: frame {shown_frame()}, not {FRAME - 1}")
        address = browser.evaluate("location.hash")
        if address != f"#frame={FRAME - 1}":
            failures.append(f"the address is {address} after stepping to frame {FRAME - 1}")
        screenshot_shows(FRAME - 1, f"frame-{FRAME - 1}.png")

        browser.press("o", "KeyO", 79, "o")
        screenshot_shows(FRAME - 1, f"frame-{FRAME - 1}-view.png", "--view")

        facts = browser.evaluate("JSON.parse(document.getElementById('replay-facts').textContent)")
        if not facts["losses"]:
            # The player kept its ships: a game of the same seed whose player is cut off.
            lost = os.path.join(work, "lost.rec")
            lost_page = os.path.join(work, "lost.html")
            # Played until the still ship has been hit three times.
            run([match, "--seed", str(SEED), "--frames", "18000", "--no-report", "--player-threads", "1",
                 "--network", "loss=1", "--record", lost])
            run([replay, lost, "-o", lost_page])
            browser.send("Page.navigate", {"url": f"file://{os.path.abspath(lost_page)}"})
            browser.wait_for("document.body && document.body.dataset.state === 'ready'", "ready")
            facts = browser.evaluate("JSON.parse(document.getElementById('replay-facts').textContent)")
        losses = facts["losses"]
        if not losses:
            failures.append("no ship lost, even with the player cut off")
        else:
            loss = losses[0]
            named = f"ship lost: {loss['cause']}"

            def notice():
                return browser.evaluate("(() => { const n = document.getElementById('loss-notice');"
                                        " return n.classList.contains('off') ? '' : n.textContent; })()")

            def expect_notice(frame, expected, how):
                if shown_frame() != frame:
                    failures.append(f"{how}: frame {shown_frame()}, not {frame}")
                elif notice() != expected:
                    failures.append(f"{how}: the screen says {notice()!r}, not {expected!r}")

            browser.press("Home", "Home", 36)
            expect_notice(facts["first_frame"], "", "the first frame")
            browser.press("n", "KeyN", 78, "n")
            expect_notice(loss["frame"], named, "the next ship lost")
            browser.screenshot(os.path.join(work, f"frame-{loss['frame']}-lost.png"))
            shift = 8
            browser.press("ArrowRight", "ArrowRight", 39, modifiers=shift)
            expect_notice(loss["frame"] + 60, named if 60 < NOTICE_FRAMES else "", "a second after the loss")
            browser.press("ArrowRight", "ArrowRight", 39, modifiers=shift)
            expect_notice(loss["frame"] + 120, "", "two seconds after the loss")

            # A click a little beside the loss's mark on the timeline goes to the loss.
            box = browser.evaluate("(() => { const r = document.getElementById('marks').getBoundingClientRect();"
                                   " return [r.left, r.top, r.width, r.height]; })()")
            share = (loss["frame"] - facts["first_frame"]) / (facts["frames"] - 1)
            mark_x = box[0] + (share * 1022 + 1) * box[2] / 1024
            browser.click(mark_x + 3, box[1] + box[3] / 2)
            expect_notice(loss["frame"], named, "a click beside the loss's mark")
    finally:
        browser.close()

    for failure in failures:
        print("FAILED:", failure)
    print(f"screenshots in {work}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
