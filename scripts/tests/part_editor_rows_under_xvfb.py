#!/usr/bin/env python3
"""A user opens a MIDI file made by python3-mido (make_scale_and_chords.py: a scale and three
chords at known ticks) and looks at its track in both part editors: the List Editor (Ctrl+G)
and, after leaving it with Escape, the Key Editor (Ctrl+E). Each editor is looked at at both of
its first row zooms (the second one from a click on the row scroller's zoom part); every screen
below the frame's title bar must equal its approved picture, and in the Key Editor every note
must show as a bar of its own in the note colour (the track's channel colour): the scale's 8
notes and the chords' 9.

    part_editor_rows_under_xvfb.py <program> <midi file> <reference folder> <screenshot folder> [--update]

The references are list_rows_zoom0.png, list_rows_zoom1.png, key_rows_zoom0.png and
key_rows_zoom1.png. Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xwd or xdotool). The
program and the X server are ended on every path.
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from part_editor_under_xvfb import TITLE_ROWS, settle  # noqa: E402
from run_under_xvfb import SKIP, XServer, read_reference, read_xwd, write_png, tools_missing  # noqa: E402

NOTES = 17
NOTE_COLOUR = 0xFF0000      # the brush of channel 1's events
NOTES_TOP = 120             # below the editor's toolbar, whose button pictures use the colour too
# The row scroller's zoom channel of an editor opened in the default place, above the thumb
# of the kind's default row zoom (the list's largest, the key editor's third of four).
ZOOM_POINTS = {"list": (883, 378), "key": (883, 333)}


def bars_of_colour(width, height, rows, colour):
    """The bounding boxes of the 4-connected areas of the colour below the toolbar, one per
    bar."""
    seen = set()
    boxes = []
    at = lambda x, y: rows[y][x]
    for y in range(NOTES_TOP, height):
        for x in range(width):
            if (x, y) in seen or at(x, y) != colour:
                continue
            stack, box = [(x, y)], [x, y, x, y]
            seen.add((x, y))
            while stack:
                px, py = stack.pop()
                box = [min(box[0], px), min(box[1], py), max(box[2], px), max(box[3], py)]
                for nx, ny in ((px + 1, py), (px - 1, py), (px, py + 1), (px, py - 1)):
                    if 0 <= nx < width and NOTES_TOP <= ny < height and (nx, ny) not in seen and at(nx, ny) == colour:
                        seen.add((nx, ny))
                        stack.append((nx, ny))
            boxes.append(box)
    return boxes


def check_screen(name, lumisel, display, folder, screenshots, update):
    """The settled screen against its reference: (True, (width, height, rows)) or (False, None)."""
    reference = os.path.join(folder, name + ".png")
    ok, want = read_reference(reference, update)
    if not ok:
        return False, None
    screen = settle(lumisel, display, name)
    if screen is None:
        return False, None
    width, height, rows = read_xwd(screen)
    shot = os.path.join(screenshots, name + ".png")
    write_png(shot, width, height, rows)
    if update:
        shutil.copyfile(shot, reference)
    elif (width, height) != want[:2] or rows[TITLE_ROWS:] != want[2][TITLE_ROWS:]:
        print("%s differs from the reference; the screenshot is %s" % (name, shot), file=sys.stderr)
        return False, None
    return True, (width, height, rows)


def main():
    args = [a for a in sys.argv[1:] if a != "--update"]
    update = "--update" in sys.argv
    if len(args) != 4:
        print(__doc__, file=sys.stderr)
        return 1
    program, song, folder, screenshots = [os.path.abspath(a) for a in args]
    if tools_missing("xdotool"):
        return SKIP
    os.makedirs(screenshots, exist_ok=True)
    x = XServer("lumisel-part-editor-rows-", control=True)
    try:
        if x.display is None:
            print("the X server did not start", file=sys.stderr)
            return 1
        env = x.env
        key = lambda *keys: subprocess.run(["xdotool", "key", *keys], env=env, check=True)
        click = lambda px, py: subprocess.run(["xdotool", "mousemove", str(px), str(py), "click", "1"], env=env,
                                              check=True)
        park = lambda: subprocess.run(["xdotool", "mousemove", "1000", "740"], env=env, check=True)
        lumisel = x.run([program, song], cwd=x.work)
        if settle(lumisel, x.display, "start") is None:
            return 1
        for kind, shortcut in (("list", "ctrl+g"), ("key", "ctrl+e")):
            park()
            key(shortcut)
            ok, screen = check_screen(kind + "_rows_zoom0", lumisel, x.display, folder, screenshots, update)
            if not ok:
                return 1
            width, height, rows = screen
            if kind == "key":
                bars = bars_of_colour(width, height, rows, NOTE_COLOUR)
                if len(bars) != NOTES:
                    print("the key editor shows %d note bars instead of %d" % (len(bars), NOTES), file=sys.stderr)
                    return 1
            click(*ZOOM_POINTS[kind])
            park()
            ok, screen = check_screen(kind + "_rows_zoom1", lumisel, x.display, folder, screenshots, update)
            if not ok:
                return 1
            if kind == "key" and len(bars_of_colour(*screen, NOTE_COLOUR)) != NOTES:
                print("at the second row zoom the key editor lost note bars", file=sys.stderr)
                return 1
            key("Escape")             # the editor asks whether to close
            if settle(lumisel, x.display, "question") is None:
                return 1
            key("Escape")             # the box's cancel: the editor closes dropping its edits
            if settle(lumisel, x.display, "closed") is None:
                return 1
        return 0
    finally:
        x.close()

if __name__ == "__main__":
    sys.exit(main())
