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
OPTIONS_SYNCHRONIZATION = (372, 184)
SYNC_DIALOG = (280, 140, 745, 610)        # the synchronisation dialog, centred on the screen
TRANSPORT_SYNC = (366, 711)               # the transport panel's SYNC button
SYNC_TIMECODE_OUTPUT = (350, 330)         # its MIDI time code output list
SYNC_TIMECODE_CAPTURE = (340, 342)        # that list's menu: the capture port, below "Off"
SYNC_OK = (601, 585)
METRONOME_BAR_NOTE = (374, 399)           # the metronome's note of a bar's first beat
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


def captured(s):
    """What the capture output was sent: (microseconds, [bytes]) a message."""
    out = []
    with open(os.path.join(s.home, CAPTURED)) as lines:
        for line in lines:
            words = line.split()
            if len(words) >= 2:
                out.append((int(words[0]), [int(w, 16) for w in words[1:]]))
    return out


def play_for(s, seconds):
    """Space, the song played that long (the screen changing all the while), Space again."""
    s.key("space", idle=False)
    if not s.keeps_changing(seconds):
        raise u.Failed("Space did not start playback")
    s.key("space")
    s.settle(10)


def the_metronome_clicks_note_76_at_each_bar_start(s):
    """Options > Metronome..., the note of a bar's first beat typed as 76 into its field (a
    double click opens the typing), then playing: the click sounds note 76 on channel 10 at
    each bar start, with the beat's note 37 on the three beats between."""
    u.imported(s)
    u.rest_pointer(s)
    before = s.settle()
    s.click(*OPTIONS_MENU)
    s.click(*u.OPTIONS_METRONOME)
    u.rest_pointer(s)
    shown = s.changes(before)
    s.xdotool("mousemove", str(METRONOME_BAR_NOTE[0]), str(METRONOME_BAR_NOTE[1]), idle=False)
    s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    typing = s.changes(shown)
    s.type("76")
    s.key("Return")
    u.rest_pointer(s)
    typed = s.changes(typing)
    s.click(*u.METRONOME_OK)
    u.rest_pointer(s)
    s.changes(typed)
    play_for(s, 7.0)
    sent = captured(s)
    clicks = [(t, m[1]) for t, m in sent if len(m) == 3 and m[0] == 0x99 and m[2] == 64 and m[1] in (76, 37)]
    bars = [t for t, note in clicks if note == 76]
    if len(bars) < 3:
        raise u.Failed("%d bar clicks of note 76 on channel 10 in seven seconds of playing (clicks: %r)"
                       % (len(bars), clicks[:12]))
    want = 4 * 60e6 / TEMPO
    for a, b in zip(bars, bars[1:]):
        if abs(b - a - want) > want * CLOCK_TOLERANCE:
            raise u.Failed("the bar clicks came %.0f us apart, not %.0f us (a 4/4 bar at %d)" % (b - a, want, TEMPO))
        between = [note for t, note in clicks if a < t < b]
        if between != [37, 37, 37]:
            raise u.Failed("between two bar clicks the click sounded %r, not the beat's note 37 three times" % between)
    # The first bar click is the song's start, where the file's first note sounds.
    starts = [t for t, m in sent if len(m) == 3 and m[0] == 0x90 and m[2] > 0]
    if not starts or abs(bars[0] - starts[0]) > 30000:
        raise u.Failed("the first bar click at %d us is not the song's start (its first note at %s us)"
                       % (bars[0], starts[0] if starts else "none"))


def synchronization_sends_time_code_at_25_fps(s):
    """Options > Synchronization..., its MIDI time code output set to the capture port (the
    frame rate is 25 fps), then playing: quarter frames go out at 25 frames a second, four a
    frame, and their frame-rate bits say 25 fps."""
    u.imported(s)
    u.rest_pointer(s)
    before = s.settle()
    s.click(*OPTIONS_MENU)
    s.click(*OPTIONS_SYNCHRONIZATION)
    u.rest_pointer(s)
    shown = s.changes(before)
    s.click(*SYNC_TIMECODE_OUTPUT)
    menu = s.changes(shown)
    s.click(*SYNC_TIMECODE_CAPTURE)
    u.rest_pointer(s)
    chosen = s.changes(menu)
    s.click(*SYNC_OK)
    u.rest_pointer(s)
    s.changes(chosen)
    play_for(s, 3.0)
    quarters = [(t, m[1]) for t, m in captured(s) if len(m) == 2 and m[0] == 0xF1]
    if len(quarters) < 200:
        raise u.Failed("%d quarter frames went out in three seconds of playing" % len(quarters))
    step = statistics.median(b[0] - a[0] for a, b in zip(quarters, quarters[1:]))
    want = 1e6 / (25 * 4)
    if abs(step - want) > want * CLOCK_TOLERANCE:
        raise u.Failed("the quarter frames came every %.0f us, not every %.0f us (25 fps)" % (step, want))
    rates = {(data >> 1) & 3 for _, data in quarters if data >> 4 == 7}
    if rates != {1}:
        raise u.Failed("the quarter frames' frame-rate bits were %r, not 1 (25 fps)" % sorted(rates))


def a_sync_double_click_opens_the_synchronization(s):
    """A double click on the transport panel's SYNC button opens the Synchronization dialog
    (its first click switches the synchronisation on, as a single click does); OK closes it."""
    u.imported(s)
    u.rest_pointer(s)
    before = s.settle()
    s.xdotool("mousemove", str(TRANSPORT_SYNC[0]), str(TRANSPORT_SYNC[1]), idle=False)
    s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    u.rest_pointer(s)
    shown = s.changes(before)
    s.compare("shown", shown, SYNC_DIALOG)
    s.click(*SYNC_OK)
    u.rest_pointer(s)
    if u.crop(s.changes(shown), SYNC_DIALOG) == u.crop(shown, SYNC_DIALOG):
        raise u.Failed("OK did not close the Synchronization dialog")


SCENARIOS = {f.__name__: f for f in (a_sync_double_click_opens_the_synchronization, the_about_box_shows_the_picture, midi_clock_output_sends_24_clocks_a_quarter,
                                     a_bmp_part_background_tiles_the_parts, the_metronome_clicks_note_76_at_each_bar_start,
                                     synchronization_sends_time_code_at_25_fps)}


def main():
    return u.run_scenarios(SCENARIOS, __doc__)


if __name__ == "__main__":
    sys.exit(main())
