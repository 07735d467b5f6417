#!/usr/bin/env python3
"""A user opens a MIDI file, opens the List Editor on the selected track (Ctrl+G) and leaves it
with Escape: the song saved after that holds the same events as the song saved before it.
The program runs on a virtual X server of its own with a new user's settings folder. Once the
editor is open and the screen stops changing, the screen below the frame's title bar (which
shows the temporary folder) must equal the approved picture of the editor titled with the
part. Both saves go through the program's own Save (Ctrl+S, the path typed into its
save box the first time); songdump --events of the two files must agree.

    part_editor_under_xvfb.py <program> <songdump> <midi file> <reference png> <screenshot png> [--update]

Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xwd or xdotool). The program and the X
server are ended on every path.
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_under_xvfb import SETTLE_S, SKIP, XServer, read_reference, read_xwd, settle, write_png, tools_missing  # noqa: E402

TITLE_ROWS = 20   # the frame's title bar, which names the song file's temporary folder


def wait_for_save(path, before):
    """True once the file exists with a modification time other than `before`."""
    deadline = time.monotonic() + SETTLE_S
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getmtime(path) != before:
            time.sleep(0.5)   # the writer closes the file
            return True
        time.sleep(0.25)
    print("%s was not saved" % path, file=sys.stderr)
    return False


def events_of(songdump, path):
    run = subprocess.run([songdump, "--events", path], capture_output=True, text=True)
    if run.returncode != 0:
        print("songdump %s: %s" % (path, run.stderr), file=sys.stderr)
        return None
    return run.stdout


def main():
    args = [a for a in sys.argv[1:] if a != "--update"]
    update = "--update" in sys.argv
    if len(args) != 5:
        print(__doc__, file=sys.stderr)
        return 1
    program, songdump, song, reference, screenshot = [os.path.abspath(a) for a in args]
    if tools_missing("xdotool"):
        return SKIP
    ok, want = read_reference(reference, update)
    if not ok:
        return 1
    x = XServer("lumisel-part-editor-", control=True)
    try:
        if x.display is None:
            print("the X server did not start", file=sys.stderr)
            return 1
        env, work, display = x.env, x.work, x.display
        key = lambda *keys: subprocess.run(["xdotool", "key", *keys], env=env, check=True)
        lumisel = x.run([program, os.path.abspath(song)], cwd=work)
        saved = os.path.join(work, "song.all")
        before = os.path.join(work, "before.all")
        if settle(lumisel, display, "start") is None:
            return 1
        key("ctrl+s")
        if settle(lumisel, display, "save box") is None:
            return 1
        subprocess.run(["xdotool", "type", saved], env=env, check=True)
        key("Return")
        if not wait_for_save(saved, None):
            return 1
        shutil.copyfile(saved, before)
        first_save = os.path.getmtime(saved)

        key("ctrl+g")
        screen = settle(lumisel, display, "editor")
        if screen is None:
            return 1
        width, height, rows = read_xwd(screen)
        write_png(screenshot, width, height, rows)
        if update:
            shutil.copyfile(screenshot, reference)
        elif (width, height) != want[:2] or rows[TITLE_ROWS:] != want[2][TITLE_ROWS:]:
            print("the open editor differs from the reference; the screenshot is %s" % screenshot, file=sys.stderr)
            return 1

        key("Escape")                 # the editor asks whether to close
        if settle(lumisel, display, "question") is None:
            return 1
        key("Escape")                 # the box's cancel: the editor closes dropping its edits
        if settle(lumisel, display, "closed") is None:
            return 1
        time.sleep(1.1)               # a new modification time for the second save
        key("ctrl+s")
        if not wait_for_save(saved, first_save):
            return 1

        kept, after = events_of(songdump, before), events_of(songdump, saved)
        if kept is None or after is None:
            return 1
        if not kept.strip():
            print("the saved song holds no events", file=sys.stderr)
            return 1
        if kept != after:
            print("the events changed after the editor was left with Escape", file=sys.stderr)
            return 1
        return 0
    finally:
        x.close()


if __name__ == "__main__":
    sys.exit(main())
