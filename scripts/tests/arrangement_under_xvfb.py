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
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_under_xvfb import (HEIGHT, SETTLE_S, SKIP, START_S, STEADY_S, WIDTH, read_frame_buffer,  # noqa: E402
                            read_png, read_xwd, stop, write_png)


def start_x_server(fbdir):
    """(the X server's process, its display number as text), or (process, None)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             "%dx%dx24" % (WIDTH, HEIGHT), "-fbdir", fbdir, "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    display = b""
    deadline = time.monotonic() + START_S
    while not display.endswith(b"\n") and time.monotonic() < deadline:
        got = os.read(read_end, 16)
        if not got:
            break
        display += got
    os.close(read_end)
    display = display.strip()
    return xvfb, display.decode() if display.isdigit() else None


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
        env = dict(os.environ, DISPLAY=":" + display, LUMISEL_HOME=home)
        for name in ("WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"):
            env.pop(name, None)
        lumisel = subprocess.Popen([program, os.path.abspath(song)], env=env)
        frame_buffer = os.path.join(fbdir, "Xvfb_screen0")
        last, steady_since, bad = None, None, None
        deadline = time.monotonic() + SETTLE_S
        while time.monotonic() < deadline:
            if lumisel.poll() is not None:
                print("the program ended with %d" % lumisel.returncode, file=sys.stderr)
                return 1
            now = read_frame_buffer(frame_buffer)
            if now is None or now != last:
                steady_since = None
            elif steady_since is None:
                steady_since = time.monotonic()
            elif time.monotonic() - steady_since >= STEADY_S:
                width, height, rows = read_xwd(now)
                write_png(screenshot, width, height, rows)
                if update:
                    shutil.copyfile(screenshot, reference)
                    return 0
                if (width, height) != want[:2]:
                    print("the screen is %dx%d, the reference %dx%d" % (width, height, *want[:2]), file=sys.stderr)
                    return 1
                bad = [(x, y) for y in range(height) for x in range(width) if rows[y][x] != want[2][y][x]]
                if not bad:
                    return 0
                steady_since = None
            last = now
            time.sleep(0.25)
        if bad is None:
            print("the screen did not settle", file=sys.stderr)
            return 1
        for x, y in bad[:5]:
            print("pixel (%d, %d) differs from the reference" % (x, y), file=sys.stderr)
        print("%d pixels differ from the reference; the screenshot is %s" % (len(bad), screenshot), file=sys.stderr)
        return 1
    finally:
        for process in (lumisel, xvfb):
            if process is not None:
                stop(process)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
