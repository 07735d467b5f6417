#!/usr/bin/env python3
"""What a musician hears of an audio track: the real program on a virtual X server with the
wave driver on the in-process "Capture" output, which writes what it plays into a WAV file
(LUMISEL_WAVE_SINK). A WAV file made here is imported onto an audio track from the File menu and
played with Space; the checks are on the samples the output wrote.

    audio_track_scenarios.py <program> <songdump> <MIDI file> <picture folder> <scenario> [--update]

The arguments are those of user_scenarios.py, whose session and helpers drive the program.
Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xwd or xdotool).
"""

import math
import os
import struct
import subprocess
import sys
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import user_scenarios as u  # noqa: E402
from user_scenarios import Failed  # noqa: E402

RATE = 44100
SOURCE_FRAMES = 4 * RATE           # four seconds of signal
PLAY_S = 6.0                       # how long the transport runs before it is stopped
BAR_2_X = 273                      # bar 2 in the ruler of a new song's arrangement
BLOCK = 4096                       # frames: more than the engine's block
HEARD_TAIL = RATE // 2 + BLOCK     # frames after a file's end that a play waits for: the silence (or a tail)
# The engine renders ahead of what is heard by the output's latency: a start at the song start
# is heard from that far into the file. The driver's first settings give about 0.8 seconds.
LATENCY_BOUND = RATE


def make_source(path):
    """A mono 16-bit WAV whose samples never repeat a short pattern, so that one alignment
    alone matches: a falling chirp under a slow ramp, well inside full scale. The samples are
    even, so that the half of each that a centred channel gives each side is whole."""
    frames = []
    for n in range(SOURCE_FRAMES):
        t = n / RATE
        v = 0.45 * math.sin(2 * math.pi * (2000 - 1500 * t) * t) + 0.3 * (n / SOURCE_FRAMES - 0.5)
        frames.append(2 * int(round(v * 16383)))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(frames), *frames))
    return frames


def sink_frames(path):
    """The interleaved 16-bit samples the output wrote so far, as (channels, list of frames).
    The header's sizes are only completed when the device closes, so the data is read past the
    header's chunks by hand."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 44 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Failed("the output wrote no WAV file")
    at, channels, samples = 12, 2, b""
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"fmt ":
            channels = struct.unpack("<H", data[at + 10:at + 12])[0]
        if tag == b"data":
            samples = data[at + 8:]
            break
        at += 8 + size + (size & 1)
    count = len(samples) // (2 * channels)
    values = struct.unpack("<%dh" % (count * channels), samples[:count * channels * 2])
    return channels, [values[i * channels:(i + 1) * channels] for i in range(count)]


def first_sound(frames):
    for i, frame in enumerate(frames):
        if any(frame):
            return i
    return None


def start_with_sink(s, sink):
    """The program with its audio engine open on the wave driver, as user_scenarios.py starts it,
    its output written into sink. The driver's first-start question skips the configuration
    test, and its warning that the configuration is untested is confirmed."""
    bin_dir = os.path.dirname(s.program)
    registered = subprocess.run([os.path.join(bin_dir, "regmodule"), os.path.join(bin_dir, "dravmme.dll")],
                                env=s.env, capture_output=True, text=True, timeout=u.ANSWER_S)
    if registered.returncode != 0:
        raise Failed("the wave driver could not be registered: %s" % registered.stderr.strip())
    s.env.pop("LUMISEL_AUDIO", None)
    s.env["LUMISEL_WAVE"] = "capture"
    s.env["LUMISEL_WAVE_SINK"] = sink
    s.start()
    u.rest_pointer(s)
    before = s.settle()
    s.key("Down")
    s.key("Return")
    u.rest_pointer(s)
    before = s.changes(before)
    s.key("Return")
    u.rest_pointer(s)
    s.changes(before)


def import_onto_new_track(s, source):
    """An audio track added and selected, the source imported onto it from the File menu."""
    u.add_audio_track(s)
    u.rest_pointer(s)
    s.click(*u.FIRST_TRACK_NAME)
    u.rest_pointer(s)
    before = s.settle()
    u.menu(s, u.FILE_IMPORT_AUDIO)
    u.chooser_shown(s, before)
    s.type(os.path.dirname(source).replace("/", "\\"))
    s.key("Return")
    s.type(os.path.basename(source))
    s.key("Return")
    u.rest_pointer(s)
    s.changes(before)


def output_after(sink, skip, length, timeout=u.ANSWER_S):
    """What the output wrote past its first `skip` frames, once it holds `length` frames from
    its first sound on. The output writes in real time, and on a loaded machine a play starts
    late: this waits for the frames, not for a guessed time (at most `timeout` seconds)."""
    deadline = time.monotonic() + timeout
    while True:
        frames = sink_frames(sink)[1][skip:]
        at = first_sound(frames)
        if (at is not None and len(frames) >= at + length) or time.monotonic() > deadline:
            return frames
        time.sleep(0.1)


def play(s, sink, length=SOURCE_FRAMES + HEARD_TAIL):
    """Space, play until the output holds `length` frames from its first sound on (at least
    PLAY_S), Space: what the output wrote while it played."""
    skip = len(sink_frames(sink)[1]) if os.path.exists(sink) else 0
    s.key("space", idle=False)   # playing: the program is not idle until it stops
    time.sleep(PLAY_S)           # the musician listens this long
    output_after(sink, skip, length)
    s.key("space")
    s.settle(10)
    channels, frames = sink_frames(sink)
    return channels, frames[skip:]


def near(a, b):
    """The engine's float output is cut to 16 bits towards zero, one step at most."""
    return abs(a - b) <= 1


def aligned(want, heard):
    """Where in the file the output starts: the file offset below LATENCY_BOUND at which 64
    samples match the output's first sound, or None."""
    probe = heard[:64]
    for offset in range(min(LATENCY_BOUND, len(want) - 64)):
        if all(near(w, h) for w, h in zip(want[offset:offset + 64], probe)):
            return offset
    return None


def heard_from(frames, want, start):
    """The output of a play from song sample `start` over the file placed at the song start:
    its first sound is the file's sound within LATENCY_BOUND after `start`, and from there every
    output channel equals the file sample for sample to the file's end, then silence follows.
    The file offset at which it was heard."""
    at = first_sound(frames)
    if at is None:
        raise Failed("the output stayed silent while the transport ran (%d frames)" % len(frames))
    offset = aligned(want[start:], [f[0] for f in frames[at:at + 64]])
    if offset is None:
        raise Failed("the output's first sound is not the file's within %d frames after %d" % (LATENCY_BOUND, start))
    offset += start
    length = len(want) - offset
    heard = frames[at:at + length]
    if len(heard) < length:
        raise Failed("the output ended %d frames into the file" % len(heard))
    for c in range(len(heard[0])):
        wrong = [i for i in range(length) if not near(heard[i][c], want[offset + i])]
        if wrong:
            i = wrong[0]
            raise Failed("output channel %d differs from the file at %d of %d frames (first at file frame %d: %d, "
                         "the file %d)" % (c, len(wrong), length, offset + i, heard[i][c], want[offset + i]))
    if any(any(f) for f in frames[at + length:]):
        raise Failed("the output goes on sounding after the file ended")
    return offset


def locate_at_bar_two(s):
    """A double click into the ruler at bar 2 moves the song position there."""
    before = s.settle()
    s.xdotool("mousemove", str(BAR_2_X), str(u.RULER_Y))
    s.xdotool("click", "--repeat", "2", "--delay", "80", "1")   # a double click
    u.rest_pointer(s)
    s.changes(before)


def an_imported_wave_is_heard_as_it_is(s):
    """The file imported at the song start and played from there, then from bar 2: each time
    the output is the file from the position on (where the start is aligned), sample for
    sample to its end. The channel's fader stands at unity and its pan in the centre, which
    under the first pan law gives each side half the signal. Both starts run ahead of the song
    by the same latency, within one block."""
    source = os.path.join(s.home, "chirp.wav")
    want = [v // 2 for v in make_source(source)]
    sink = os.path.join(s.home, "heard.wav")
    start_with_sink(s, sink)
    import_onto_new_track(s, source)
    ahead = heard_from(play(s, sink)[1], want, 0)
    locate_at_bar_two(s)
    bar_two = 2 * RATE   # two seconds at 120 beats a minute
    located = heard_from(play(s, sink)[1], want, bar_two) - bar_two
    if abs(located - ahead) > BLOCK:
        raise Failed("a start at bar 2 runs %d frames ahead of the song, one at the start %d" % (located, ahead))


CHOOSER_SECOND_FILE = (355, 322)   # the chooser's second entry: after the "run" folder, chirp.wav
CHOOSER_PLAY = (350, 541)


def the_file_chooser_plays_the_file(s):
    """File > Import Audio File... over a selected audio track, the file chosen in the list and
    its Play button pressed: the output is the whole file from its first sample, then silence."""
    source = os.path.join(s.home, "chirp.wav")
    want = [v // 2 for v in make_source(source)]
    sink = os.path.join(s.home, "heard.wav")
    start_with_sink(s, sink)
    u.add_audio_track(s)
    u.rest_pointer(s)
    s.click(*u.FIRST_TRACK_NAME)
    u.rest_pointer(s)
    before = s.settle()
    u.menu(s, u.FILE_IMPORT_AUDIO)
    u.chooser_shown(s, before)
    s.type(os.path.dirname(source).replace("/", "\\"))
    s.key("Return")
    s.click(*CHOOSER_SECOND_FILE)
    skip = len(sink_frames(sink)[1])
    s.click(*CHOOSER_PLAY, idle=False)   # the preview plays: no idle program until it ends
    offset = heard_from(output_after(sink, skip, SOURCE_FRAMES + HEARD_TAIL), want, 0)
    if offset != 0:
        raise Failed("the preview did not start at the file's first sample but at %d" % offset)


# Channel 1's insert window, opened from the channel mixer (Panels > Audio Mixer): its first
# row's plug-in menu, the menu's Roomshine and the row's on switch once Roomshine fills it.
MENU_ROOMSHINE = (545, 238)
ROOMSHINE_ON = (142, 217)
ARRANGEMENT_EMPTY = (700, 300)     # the arrangement's part area right of the windows
TAIL_RMS = 50                      # far above the one step the output may stand at in silence


def rms(frames):
    return (sum(f[0] * f[0] for f in frames) / max(len(frames), 1)) ** 0.5


def roomshine_on_channel_one(s):
    s.click(*u.PANELS_MENU)
    s.click(*u.PANELS_AUDIO_MIXER)
    u.rest_pointer(s)
    before = s.settle()
    s.click(*u.MIXER_INSERT_1)
    u.rest_pointer(s)
    before = s.changes(before)
    s.xdotool("mousemove", str(u.INSERTS_MENU[0]), str(u.INSERTS_MENU[1]), "mousedown", "1")
    s.changes(before)   # the menu opens while the button is held
    s.xdotool("mousemove", str(MENU_ROOMSHINE[0]), str(MENU_ROOMSHINE[1]))
    s.xdotool("mouseup", "1")
    u.rest_pointer(s)
    before = s.changes(before)
    s.click(*ROOMSHINE_ON)
    u.rest_pointer(s)
    s.changes(before)
    # The transport's keys go to the arrangement window.
    s.click(*ARRANGEMENT_EMPTY)
    u.rest_pointer(s)
    s.settle()


def a_roomshine_insert_makes_a_tail_heard(s):
    """The file played dry ends in silence; with Roomshine switched on in channel 1's first
    insert, the same play goes on sounding after the file's end: the reverb's tail."""
    source = os.path.join(s.home, "chirp.wav")
    want = [v // 2 for v in make_source(source)]
    sink = os.path.join(s.home, "heard.wav")
    start_with_sink(s, sink)
    import_onto_new_track(s, source)
    dry = play(s, sink)[1]
    offset = heard_from(dry, want, 0)
    end = first_sound(dry) + len(want) - offset
    # Stop once more while stopped goes back to the song start.
    s.key("KP_0")
    s.settle()
    roomshine_on_channel_one(s)
    wet = play(s, sink)[1]
    tail = rms(wet[end + BLOCK:end + BLOCK + RATE // 2])
    if tail < TAIL_RMS:
        raise Failed("with Roomshine on, the half second after the file's end has a level of %.1f" % tail)


SCENARIOS = {f.__name__: f for f in (an_imported_wave_is_heard_as_it_is, the_file_chooser_plays_the_file,
                                      a_roomshine_insert_makes_a_tail_heard)}


def main():
    return u.run_scenarios(SCENARIOS, __doc__)


if __name__ == "__main__":
    sys.exit(main())
