#!/usr/bin/env python3
"""A user opens a MIDI file and the Key Editor on the selected track (Ctrl+E), zooms in with a
click on the zoom slider's channel right of its thumb, clicks a note and drags a band over
some notes; opens the List Editor on the same track (Ctrl+G), zooms it in the same way and
clicks its toolbar's pointer position field, which shows positions as time; brings the Key
Editor back (Ctrl+E), shows its positions as time the same way, and plays the song and stops
it (Space, Space). After each step, once the screen stops changing, the screen below the
frame's title bar (which names the temporary folder) must equal that step's approved
picture, and must differ from the step before (the step had an effect). While the song plays
the screen keeps changing: two screens half a second apart must each equal the approved
picture of playing but for the columns of the position line, which must have moved right
between them; stopped, the screen is the one before playing but for the line. The program
runs on a virtual X server of its own with a new user's settings folder.

    key_editor_views_under_xvfb.py <program> <midi file> <reference folder> <screenshot folder> [--update]

The pictures are <folder>/<step>.png, the steps opened, zoomed, clicked, banded,
list_opened, list_zoomed, list_time_mode, key_again, time_mode and playing.
Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xwd or xdotool). The program and the X
server are ended on every path.
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_under_xvfb import SKIP, XServer, read_png, read_screen, read_xwd, settle, write_png, tools_missing  # noqa: E402

TITLE_ROWS = 20   # the frame's title bar, which names the song file's temporary folder

# Screen points of the 1024x768 desktop where the editor opens (its frame at the top left).
ZOOM_CHANNEL = (850, 457)     # the zoom slider's channel right of its thumb
LIST_ZOOM_CHANNEL = (820, 457)   # the List Editor's, opened over the Key Editor
AWAY = (1000, 700)            # where the pointer rests while the screen is read
BAND_FROM = (330, 375)        # an empty point of the event area, below the notes
BAND_TO = (120, 290)          # up and left over the first notes
POSITION_FIELD = (235, 71)    # the Key Editor toolbar's pointer position (element 7)
EVENTS = (36, 120, 880, 452)  # the Key Editor's ruler, event area and lane: left, top, right, bottom
PANEL = (2, 657, 435, 750)    # the transport panel, whose position display runs while playing
LINE_WIDTH = 9                # the columns the position line's marker covers


def line_columns(rows, other):
    """The columns of EVENTS where the screens differ, or None when they differ elsewhere (but
    for the transport panel's running displays)."""
    left, top, right, bottom = EVENTS
    columns = set()
    for y in range(TITLE_ROWS, len(rows)):
        if rows[y] == other[y]:
            continue
        for x, (a, b) in enumerate(zip(rows[y], other[y])):
            if a != b:
                if PANEL[0] <= x < PANEL[2] and PANEL[1] <= y < PANEL[3]:
                    continue
                if not (left <= x < right and top <= y < bottom):
                    return None
                columns.add(x)
    return columns


def runs(columns):
    """The columns as runs of neighbours: [(first, last)]."""
    out = []
    for x in sorted(columns):
        if out and x == out[-1][1] + 1:
            out[-1] = (out[-1][0], x)
        else:
            out.append((x, x))
    return out


def first_note(rows, left, top, right, bottom):
    """A point inside the first run of at least 3 coloured pixels in the box, read row by row,
    or None: the notes of the event area are filled with their channel's colour, the grid,
    the frame and the notes' outlines are grey, white or black."""
    def coloured(p):
        channels = [(p >> shift) & 0xFF for shift in (16, 8, 0)]
        return max(channels) - min(channels) > 0x60
    for y in range(top, bottom):
        run = 0
        for x in range(left, right):
            run = run + 1 if coloured(rows[y][x]) else 0
            if run == 3:
                return (x, y)
    return None


def main():
    args = [a for a in sys.argv[1:] if a != "--update"]
    update = "--update" in sys.argv
    if len(args) != 4:
        print(__doc__, file=sys.stderr)
        return 1
    program, song, references, screenshots = [os.path.abspath(a) for a in args]
    if tools_missing("xdotool"):
        return SKIP
    os.makedirs(screenshots, exist_ok=True)
    x = XServer("lumisel-key-editor-", control=True)
    try:
        if x.display is None:
            print("the X server did not start", file=sys.stderr)
            return 1
        env, work, display = x.env, x.work, x.display

        def xdo(*words):
            subprocess.run(["xdotool", *[str(w) for w in words]], env=env, check=True)

        def click(point):
            xdo("mousemove", point[0], point[1])
            time.sleep(0.2)
            xdo("click", "1")
            xdo("mousemove", AWAY[0], AWAY[1])

        def band(start, end):
            xdo("mousemove", start[0], start[1])
            time.sleep(0.2)
            xdo("mousedown", "1")
            for i in range(1, 6):
                xdo("mousemove", start[0] + (end[0] - start[0]) * i // 5, start[1] + (end[1] - start[1]) * i // 5)
                time.sleep(0.1)
            xdo("mouseup", "1")
            xdo("mousemove", AWAY[0], AWAY[1])

        lumisel = x.run([program, song], cwd=work)
        if settle(lumisel, display, "start") is None:
            return 1
        def playing(rows):
            """Space plays: two screens half a second apart, each the approved picture of
            playing but for the line's columns, the line further right on the second; then
            Space stops and keypad 0 goes back to the start."""
            xdo("key", "space")
            time.sleep(1.0)
            # The screens are read before Space stops and decoded after: decoding is slow on a
            # loaded machine, and a song played past the page would scroll the editor.
            screens = []
            for i in range(2):
                if i:
                    time.sleep(0.5)
                data = read_screen(display)
                if data is None:
                    xdo("key", "space")
                    print("the screen cannot be read while playing", file=sys.stderr)
                    return False
                screens.append(data)
            xdo("key", "space")
            shots = []
            for i, data in enumerate(screens):
                width, height, now = read_xwd(data)
                shots.append(now)
                write_png(os.path.join(screenshots, "playing_%d.png" % i), width, height, now)
            lines = [line_columns(shot, rows) for shot in shots]
            if None in lines or not all(lines) or max(lines[1]) <= max(lines[0]):
                print("the position line did not run right in the event area: %s" %
                      [runs(c) if c else c for c in lines], file=sys.stderr)
                return False
            reference = os.path.join(references, "playing.png")
            if update:
                write_png(reference, width, height, shots[0])
                return True
            want = read_png(reference)
            if want is None or want[:2] != (width, height):
                print("the reference %s cannot be read or has another size" % reference, file=sys.stderr)
                return False
            for shot in shots:
                columns = line_columns(shot, want[2])
                found = runs(columns) if columns is not None else None
                # The line now and the picture's: two runs, or one where they overlap.
                if found is None or len(found) > 2 or sum(b - a + 1 for a, b in found) > 2 * LINE_WIDTH:
                    print("a playing screen differs from %s in more than the position line: %s" %
                          (reference, found), file=sys.stderr)
                    return False
            return True

        steps = [("opened", lambda rows: xdo("key", "ctrl+e")),
                 ("zoomed", lambda rows: click(ZOOM_CHANNEL)),
                 ("clicked", None),
                 ("banded", lambda rows: band(BAND_FROM, BAND_TO)),
                 ("list_opened", lambda rows: xdo("key", "ctrl+g")),
                 ("list_zoomed", lambda rows: click(LIST_ZOOM_CHANNEL)),
                 ("list_time_mode", lambda rows: click(POSITION_FIELD)),
                 ("key_again", lambda rows: xdo("key", "ctrl+e")),
                 ("time_mode", lambda rows: click(POSITION_FIELD)),
                 ("stopped", "playing")]
        rows = None
        for name, act in steps:
            if act is None:   # the click on a note: the note is found on the screen before
                point = first_note(rows, 41, 140, 870, 355)
                if point is None:
                    print("no note shows before the step %s" % name, file=sys.stderr)
                    return 1
                act = lambda rows, point=point: click(point)
            if act == "playing":
                # Stopped, the screen is as it was before playing but for the line, which
                # stands where the song stopped: drawn and taken away, it left no trace.
                if not playing(rows):
                    return 1
                screen = settle(lumisel, display, name)
                if screen is None:
                    return 1
                width, height, now = read_xwd(screen)
                write_png(os.path.join(screenshots, name + ".png"), width, height, now)
                found = line_columns(now, rows)
                if not found or len(runs(found)) != 2 or sum(b - a + 1 for a, b in runs(found)) > 2 * LINE_WIDTH:
                    print("stopped, the screen differs from before playing in more than the line: %s" %
                          (runs(found) if found else found), file=sys.stderr)
                    return 1
                rows = now
                continue
            act(rows)
            screen = settle(lumisel, display, name)
            if screen is None:
                return 1
            width, height, now = read_xwd(screen)
            shot = os.path.join(screenshots, name + ".png")
            write_png(shot, width, height, now)
            if rows is not None and now[TITLE_ROWS:] == rows[TITLE_ROWS:]:
                print("the step %s did not change the screen" % name, file=sys.stderr)
                return 1
            reference = os.path.join(references, name + ".png")
            if update:
                shutil.copyfile(shot, reference)
            else:
                want = read_png(reference)
                if want is None:
                    print("the reference %s cannot be read" % reference, file=sys.stderr)
                    return 1
                if (width, height) != want[:2] or now[TITLE_ROWS:] != want[2][TITLE_ROWS:]:
                    print("the step %s differs from its reference; the screenshot is %s" % (name, shot), file=sys.stderr)
                    return 1
            rows = now
        return 0
    finally:
        x.close()


if __name__ == "__main__":
    sys.exit(main())
