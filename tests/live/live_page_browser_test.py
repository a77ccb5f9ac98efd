#!/usr/bin/env python3
"""The live pages in a real browser (headless Chromium) during a real game over UDP.

The real server runs a game on 127.0.0.5 (an address of its own on loopback), recording it and
serving its own live page (--watch); the real player plays it with QUORVANE_WATCH and
QUORVANE_RECORD. While they play, the player's page must show frame numbers that advance; at
a few moments the picture is held (space), its frame number read and a screenshot taken, and
then the player's view is switched on (o) over the same frame. After the game each screenshot
is checked against the server's recording at that frame by replay_screenshot_check (--stand-in:
the player draws the shapes it does not know with shapes of its own), and the one with the view
must hold the view's marks (the amber of the view, counted on the canvas, and the check's
--view against the player's own recording). The server's page is held and checked the same
way, with the arcade's own shapes. At the end both pages must say that the feed has ended.
Screenshots stay in the work folder. Without a browser the test is skipped (exit 77).

    live_page_browser_test.py SERVER PLAYER CHECK WORK
"""

import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "arcade", "replay", "tests"))
from replay_browser_test import SKIP, Browser, check_screenshot, find_browser  # noqa: E402
sys.path.insert(0, HERE)
from program_lines import ProgramLines  # noqa: E402

ADDRESS = "127.0.0.5"
SEED = 3
FRAMES = 3000   # 50 seconds at 60 frames a second
SAMPLES = 6     # held pictures of the player's page
CHECKED = 2     # of which at least this many must be ones the check can judge
VIEW_COLOUR = (0xFF, 0xB0, 0x40)
VIEW_PIXELS = 12  # the least a view draws: the ship's diamond alone is more


class Page:
    """One live page in the browser's tab."""

    def __init__(self, browser, work):
        self.browser = browser
        self.work = work

    def open(self, port, host="127.0.0.1"):
        self.browser.send("Page.navigate", {"url": "http://%s:%d/" % (host, port)})
        self.browser.wait_for("document.body && document.body.dataset.state === 'watching'", "the feed")

    def frame(self):
        return int(self.browser.evaluate("document.body.dataset.frame"))

    def server_index(self):
        """The server's number of the frame shown: the one nearest the player's own count whose
        low 8 bits are the datagram's frame number (the server numbers its frames from 1, the
        player counts those that came)."""
        frame = self.frame()
        number = int(self.browser.evaluate("document.body.dataset.number"))
        return frame + ((number - frame + 128) % 256) - 128

    def hold(self, held):
        self.browser.press(" ", "Space", 32, text=" ")
        self.browser.wait_for("document.body.dataset.held === '%s'" % ("true" if held else "false"),
                              "held" if held else "going on")

    def shoot(self, name):
        return self.browser.shoot_screen(os.path.join(self.work, name))

    def view_pixels(self):
        """The canvas's pixels in the view's amber, counted by the page's own canvas."""
        return self.browser.evaluate(
            "(() => { const c = document.getElementById('screen');"
            " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let n = 0;"
            " for (let i = 0; i < d.length; i += 4)"
            "   if (Math.abs(d[i] - %d) < 24 && Math.abs(d[i + 1] - %d) < 24 && Math.abs(d[i + 2] - %d) < 40) ++n;"
            " return n; })()" % VIEW_COLOUR)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    server_program, player_program, check, work = sys.argv[1:]
    browser_path = find_browser()
    if browser_path is None:
        print("SKIPPED: no Chromium here (scripts/setup.sh installs Debian's chromium)")
        return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    server_record = os.path.join(work, "server.rec")
    player_record = os.path.join(work, "player.rec")
    failures = []
    processes = []
    browser = None
    try:
        server = subprocess.Popen([server_program, "--bind", ADDRESS, "--seed", str(SEED), "--frames", str(FRAMES),
                                   "--record", server_record, "--watch", ADDRESS + ":0"],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        processes.append(server)
        server_lines = ProgramLines(server)
        server_port = int(server_lines.wait_for(r"Watch: http://[0-9.]+:(\d+)/").group(1))
        player = subprocess.Popen([player_program, ADDRESS],
                                  env=dict(os.environ, QUORVANE_WATCH="127.0.0.1:0", QUORVANE_RECORD=player_record),
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        processes.append(player)
        player_lines = ProgramLines(player)
        player_port = int(player_lines.wait_for(r"Watch: http://127\.0\.0\.1:(\d+)/").group(1))

        browser = Browser(browser_path, os.path.join(work, "profile"))
        browser.open_page()
        page = Page(browser, work)
        page.open(player_port)
        first = page.frame()
        time.sleep(1)
        later = page.frame()
        print("the player's page: frame %d, a second later %d" % (first, later), flush=True)
        if not later > first:
            failures.append("the player's page does not advance (frame %d, a second later %d)" % (first, later))

        # (frame, picture, box, picture with the view, its box, view pixels with o and without)
        shots = []
        for sample in range(SAMPLES):
            time.sleep(2.5)
            page.hold(True)
            frame = page.server_index()
            picture, box = page.shoot("player-%d.png" % frame)
            time.sleep(0.3)
            if page.server_index() != frame:
                failures.append("the held picture moved on from frame %d" % frame)
            browser.press("o", "KeyO", 79, text="o")
            view_picture, view_box = page.shoot("player-%d-view.png" % frame)
            view_pixels = page.view_pixels()
            browser.press("o", "KeyO", 79, text="o")
            bare_pixels = page.view_pixels()
            page.hold(False)
            shots.append((frame, picture, box, view_picture, view_box, view_pixels, bare_pixels))
            print("held the player's page at frame %d: %d pixels in the view's colour with o, %d without" % (
                frame, view_pixels, bare_pixels), flush=True)

        page.open(server_port, ADDRESS)
        time.sleep(1)
        page.hold(True)
        server_frame = page.frame()
        server_shot = page.shoot("server-%d.png" % server_frame)
        page.hold(False)
        if not browser.evaluate("document.getElementById('overlay').disabled"):
            failures.append("the server's page offers a player's view it does not have")

        page.open(player_port)
        player_text = player_lines.finish(FRAMES / 60 + 120)
        server_text = server_lines.finish(60)
        browser.wait_for("document.body.dataset.state === 'ended'", "the feed's end")
        if player.returncode != 0:
            failures.append("the player exits %d" % player.returncode)
        print(player_text + server_text, flush=True)

        def shows(picture, box, frame, recording, *extra):
            """True or False, or None where the check cannot judge that frame (another serves)."""
            result = check_screenshot(check, recording, frame, picture, box, *extra)
            if result.returncode != 0 and "choose another frame" in result.stdout:
                return None
            return result.returncode == 0

        checked = 0
        for frame, picture, box, view_picture, view_box, view_pixels, bare_pixels in shots:
            if view_pixels < VIEW_PIXELS or bare_pixels >= VIEW_PIXELS:
                failures.append("o does not draw the view over frame %d (%d pixels in its colour with o, %d without)"
                                % (frame, view_pixels, bare_pixels))
            shown = shows(picture, box, frame, server_record, "--stand-in")
            if shown is None:
                continue
            checked += 1
            if not shown:
                failures.append("the player's page at frame %d does not show the server's frame" % frame)
            if shows(view_picture, view_box, frame, player_record, "--stand-in", "--view") is False:
                failures.append("the player's view over frame %d is not where its recording has it" % frame)
        if checked < CHECKED:
            failures.append("only %d of the held pictures could be checked" % checked)
        if shows(*server_shot, server_frame, server_record) is False:
            failures.append("the server's page at frame %d does not show its frame" % server_frame)
    finally:
        if browser is not None:
            browser.close()
        for process in processes:
            if process.poll() is None:
                process.kill()
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
