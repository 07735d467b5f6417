#!/usr/bin/env python3
"""The program on a virtual X server of its own with the SDL2 backend, a new user's settings
folder and a song file on the command line: once the program says it is idle, its screen (the
arrangement window of the file's tracks over the frame) must equal the approved picture.

    arrangement_under_xvfb.py <program> <song file> <reference png> <screenshot png> [--update]

The screenshot is written on every run; --update makes it the reference. Exit codes: 0 equal,
1 different or failed, 77 skipped (no Xvfb or xwd). The program and the X server are ended on every
path.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_under_xvfb import SKIP, XServer, compare_screen, read_reference, settle, tools_missing  # noqa: E402


def main():
    args = [a for a in sys.argv[1:] if a != "--update"]
    update = "--update" in sys.argv
    if len(args) != 4:
        print(__doc__, file=sys.stderr)
        return 1
    program, song, reference, screenshot = args
    if tools_missing():
        return SKIP
    ok, want = read_reference(reference, update)
    if not ok:
        return 1
    x = XServer("lumisel-arrangement-", control=True)
    try:
        if x.display is None:
            print("the X server did not start", file=sys.stderr)
            return 1
        lumisel = x.run([program, os.path.abspath(song)])
        screen = settle(lumisel, x.display, "start")
        return 1 if screen is None else compare_screen(screen, want, screenshot, reference, update)
    finally:
        x.close()


if __name__ == "__main__":
    sys.exit(main())
