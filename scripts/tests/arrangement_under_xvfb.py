#!/usr/bin/env python3
"""The program on a virtual X server of its own with the SDL2 backend, a new user's settings
folder and a song file on the command line: once the screen stops changing, the frame buffer
(the arrangement window of the file's tracks over the frame) must equal the approved picture.
The box around the pointer is left out, as in run_under_xvfb.py.

    arrangement_under_xvfb.py <program> <song file> <reference png> <screenshot png> [--update]

The screenshot is written on every run; --update makes it the reference. Exit codes: 0 equal,
1 different or failed, 77 skipped (no Xvfb). The program and the X server are ended on every
path.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_under_xvfb import SKIP, program_env, read_png, start_x_server, stop, watch_screen  # noqa: E402


def main():
    args = [a for a in sys.argv[1:] if a != "--update"]
    update = "--update" in sys.argv
    if len(args) != 4:
        print(__doc__, file=sys.stderr)
        return 1
    program, song, reference, screenshot = args
    if shutil.which("Xvfb") is None:
        print("no Xvfb: skipped")
        return SKIP
    want = None
    if not update:
        want = read_png(reference)
        if want is None:
            print("the reference %s cannot be read" % reference, file=sys.stderr)
            return 1
    work = tempfile.mkdtemp(prefix="lumisel-arrangement-")
    xvfb = lumisel = None
    try:
        fbdir = os.path.join(work, "fb")
        home = os.path.join(work, "home")
        os.mkdir(fbdir)
        os.mkdir(home)
        xvfb, display = start_x_server(fbdir)
        if display is None:
            print("the X server did not start", file=sys.stderr)
            return 1
        env = program_env(display, home)
        lumisel = subprocess.Popen([program, os.path.abspath(song)], env=env)
        frame_buffer = os.path.join(fbdir, "Xvfb_screen0")
        return watch_screen(lumisel, frame_buffer, want, screenshot, reference, update)[0]
    finally:
        for process in (lumisel, xvfb):
            if process is not None:
                stop(process)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
