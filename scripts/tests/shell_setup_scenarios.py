#!/usr/bin/env python3
"""The shell's boxes and synchronisation as a user meets them: the real program in a fresh home
on a virtual X server, its MIDI through the in-process capture output (LUMISEL_MIDI_CAPTURE),
driven with the helpers of user_scenarios.py.

    shell_setup_scenarios.py <program> <songdump> <MIDI file> <picture folder> <scenario>

Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xwd or xdotool).
"""

import os
import statistics
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import user_scenarios as u  # noqa: E402
from run_under_xvfb import CAPTURED  # noqa: E402

OPTIONS_MENU = (335, 28)
OPTIONS_MIDI_CLOCK = (360, 242)
OPTIONS_PART_BACKGROUND = (393, 49)
HELP_MENU = (383, 28)
HELP_ABOUT = (400, 132)
ABOUT_MIDDLE = (412, 334, 612, 434)     # within the about picture, which the box centres
TEMPO = 120                        # beats a minute of the scenarios' file
CLOCK_TOLERANCE = 0.05             # of the clock's interval


def the_about_box_shows_the_picture(s):
    """Help > About shows the edition's picture; a click on it closes the box."""
    u.imported(s)
    u.rest_pointer(s)
    before = s.settle()
    s.click(*HELP_MENU)
    s.click(*HELP_ABOUT)
    u.rest_pointer(s)
    shown = s.changes(before)
    # The box is centred on the screen: the middle of the picture, whatever its frame.
    box = ABOUT_MIDDLE
    s.compare("shown", shown, box)
    s.click((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)
    u.rest_pointer(s)
    after = s.settle()
    if u.crop(after, box) != u.crop(before, box):
        raise u.Failed("the box did not close with the click: %s" % s.differs(before, after))


def midi_clock_output_sends_24_clocks_a_quarter(s):
    """Options > MIDI Clock Output, then playing: the clock goes out with start and stop, 24
    clocks a quarter note at the song's tempo."""
    u.imported(s)
    u.rest_pointer(s)
    s.click(*OPTIONS_MENU)
    s.click(*OPTIONS_MIDI_CLOCK)
    u.rest_pointer(s)
    s.key("space", idle=False)
    if not s.keeps_changing(2.0):
        raise u.Failed("Space did not start playback")
    s.key("space")
    s.settle(10)
    clocks, starts, stops = [], 0, 0
    with open(os.path.join(s.home, CAPTURED)) as lines:
        for line in lines:
            words = line.split()
            if len(words) != 2:
                continue
            status = int(words[1], 16)
            if status == 0xF8:
                clocks.append(int(words[0]))
            starts += status in (0xFA, 0xFB)
            stops += status == 0xFC
    if len(clocks) < 48:
        raise u.Failed("%d clocks went out in two seconds of playing" % len(clocks))
    if starts < 1 or stops < 1:
        raise u.Failed("the clock went out without start (%d) or stop (%d)" % (starts, stops))
    step = statistics.median(b - a for a, b in zip(clocks, clocks[1:]))
    want = 60e6 / (TEMPO * 24)
    if abs(step - want) > want * CLOCK_TOLERANCE:
        raise u.Failed("the clocks came every %.0f us, not every %.0f us (24 a quarter at %d)" % (step, want, TEMPO))


def tile_bmp(path):
    """A 16 x 16 24-bit BMP: a dark blue and white checkerboard of 4-pixel squares with one red
    pixel at its top left, so that each tile's start shows."""
    width = height = 16
    rows = []
    for y in range(height - 1, -1, -1):          # bottom-up
        row = b""
        for x in range(width):
            colour = (0, 0, 255) if (x, y) == (0, 0) else (128, 0, 0) if (x // 4 + y // 4) % 2 else (255, 255, 255)
            row += bytes(colour)                  # blue, green, red
        rows.append(row)
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def a_bmp_part_background_tiles_the_parts(s):
    """Options > Part Background Picture... with a BMP chosen: its tiles fill the part area
    behind the parts, and the next start on the same home shows them again."""
    picture = os.path.join(s.home, "tiles.bmp")
    tile_bmp(picture)
    u.imported(s)
    u.rest_pointer(s)
    before = s.settle()
    s.click(*OPTIONS_MENU)
    s.click(*OPTIONS_PART_BACKGROUND)
    s.changes(before, settle=False)
    s.type(picture.replace("/", "\\"))
    s.key("Return")
    u.rest_pointer(s)
    s.compare("tiled", s.changes(before), u.PARTS)
    u.exit_with(s, u.QUESTION_DISCARD)
    if s.ended() != 0:
        raise u.Failed("the program did not end with 0 after Discard")
    u.imported(s)
    u.rest_pointer(s)
    s.compare("restarted", s.settle(), u.PARTS)


SCENARIOS = {f.__name__: f for f in (the_about_box_shows_the_picture, midi_clock_output_sends_24_clocks_a_quarter,
                                     a_bmp_part_background_tiles_the_parts)}


def main():
    return u.run_scenarios(SCENARIOS, __doc__)


if __name__ == "__main__":
    sys.exit(main())
