#!/usr/bin/env python3
"""The page of the player's own recording against the page of the server's, in Chromium.

Plays a five-minute game (18,000 frames, at 240 a second to keep the test short) of the real
player against the real server on 127.0.0.2:1979 (an address of its own on loopback, so that
the tests on 127.0.0.1 run beside it), the server recording it and the player recording itself
(QUORVANE_RECORD). At three frames spread over the game the page made from the player's file
alone must show the same picture as the page made from the server's file (their canvases
compared pixel by pixel, the player's also checked against the server's recording by
replay_screenshot_check, at frames where the server's page passes that check), and with `o`
the player's view drawn over it; the page of both (--truth) must open too. The player's
recording must take at most 3 MiB. Frames near a ship lost are passed over (the two pages name
the loss differently), as are frames that did not come to the player. Without a browser the
test is skipped (exit 77).

    player_page_browser_test.py SERVER PLAYER REPLAY CHECK WORK
"""

import json
import os
import select
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from replay_browser_test import SKIP, Browser, check_screenshot, find_browser  # noqa: E402

SEED = 3
ADDRESS = "127.0.0.2"
FRAMES = 18000
FPS = 240
MOST_BYTES = 3 << 20
NOTICE_FRAMES = 90


def run(command, **kwargs):
    print("$", " ".join(command), flush=True)
    return subprocess.run(command, check=True, **kwargs)


def play(server, player, work):
    """The game, both sides recorded; the server is started once it says it listens."""
    server_record = os.path.join(work, "server.rec")
    player_record = os.path.join(work, "player.rec")
    process = subprocess.Popen([server, "--bind", ADDRESS, "--seed", str(SEED), "--frames", str(FRAMES), "--fps", str(FPS),
                                "--record", server_record], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if select.select([process.stdout], [], [], 0.1)[0] and process.stdout.readline().startswith("Listening on"):
            break
    else:
        process.kill()
        raise RuntimeError("the server did not say it listens")
    run([player, ADDRESS], env=dict(os.environ, QUORVANE_RECORD=player_record), stdout=subprocess.DEVNULL,
        timeout=FRAMES / FPS + 120)
    process.communicate(timeout=60)
    return server_record, player_record


def main():
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    server, player, replay, check, work = sys.argv[1:]
    browser_path = find_browser()
    if browser_path is None:
        print("SKIPPED: no Chromium here (scripts/setup.sh installs Debian's chromium)")
        return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    failures = []
    server_record, player_record = play(server, player, work)
    size = os.path.getsize(player_record)
    print(f"the player's recording of {FRAMES} frames: {size} bytes", flush=True)
    if size > MOST_BYTES:
        failures.append(f"the player's recording takes {size} bytes, more than 3 MiB")
    pages = {}
    for name, arguments in (("server", [server_record]), ("player", [player_record]),
                            ("both", [player_record, "--truth", server_record])):
        pages[name] = os.path.join(work, f"{name}.html")
        run([replay, *arguments, "-o", pages[name]])

    browser = Browser(browser_path, os.path.join(work, "profile"))
    try:
        browser.open_page()

        def open_at(page, frame):
            browser.send("Page.navigate", {"url": f"file://{os.path.abspath(page)}#frame={frame}"})
            browser.wait_for("document.body && document.body.dataset.state !== 'loading'", "ready")
            state = browser.evaluate("document.body.dataset.state + ': ' + document.getElementById('status').textContent")
            if not state.startswith("ready"):
                raise RuntimeError(f"{page} failed: {state}")
            return browser.evaluate("JSON.parse(document.getElementById('replay-facts').textContent)")

        def shoot(name):
            return browser.shoot_screen(os.path.join(work, name))

        server_facts = open_at(pages["server"], 1)
        player_facts = open_at(pages["player"], 1)
        open_at(pages["both"], 1)
        side = player_facts["player_side"]
        losses = [loss["frame"] for loss in server_facts["losses"] + player_facts["losses"]]

        def fit(frame):
            near_loss = any(0 <= frame - loss < NOTICE_FRAMES + 30 for loss in losses)
            missing = any(first <= frame <= last for first, last in side["missing"])
            return not near_loss and not missing and frame not in side["out_of_order"]

        def check_shot(path, box, frame, recording, *extra):
            return check_screenshot(check, recording, frame, path, box, *extra)

        compared = 0
        for share in (0.1, 0.5, 0.9):
            for frame in range(int(FRAMES * share), int(FRAMES * share) + 600, 37):
                if not fit(frame):
                    continue
                open_at(pages["server"], frame)
                server_shot, server_box = shoot(f"server-{frame}.png")
                result = check_shot(server_shot, server_box, frame, server_record)
                if result.returncode != 0:
                    # No ship or rock on the screen, or one cut by the screen's edge that the
                    # check cannot see whole: another frame serves better.
                    continue
                open_at(pages["player"], frame)
                player_shot, player_box = shoot(f"player-{frame}.png")
                result = check_shot(player_shot, player_box, frame, server_record,
                                       "--same-as", server_shot, "--other-left", str(server_box[0]),
                                       "--other-top", str(server_box[1]))
                if result.returncode != 0:
                    failures.append(f"the player's page does not show the server's frame {frame}")
                browser.press("o", "KeyO", 79, "o")
                view_shot, view_box = shoot(f"player-{frame}-view.png")
                result = check_shot(view_shot, view_box, frame, player_record, "--view")
                if result.returncode != 0:
                    failures.append(f"the player's page does not draw its view over frame {frame}")
                compared += 1
                break
            else:
                failures.append(f"no frame near {int(FRAMES * share)} to compare")
        print(f"frames compared: {compared}")
    finally:
        browser.close()

    for failure in failures:
        print("FAILED:", failure)
    print(f"screenshots in {work}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
