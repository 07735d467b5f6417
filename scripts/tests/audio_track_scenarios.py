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
HEARD_S = 60                       # how long the output may take to write that much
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


def aligned(want, heard, steps=1):
    """Where in the file the output starts: the file offset below LATENCY_BOUND at which 64
    samples match the output's first sound within steps, or None."""
    probe = heard[:64]
    for offset in range(min(LATENCY_BOUND, len(want) - 64)):
        if all(abs(w - h) <= steps for w, h in zip(want[offset:offset + 64], probe)):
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
    # Record records at once: without the new program's two-bar count-in.
    u.metronome_switched(s, u.METRONOME_PRECOUNT)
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
    # Stop once more while stopped goes back to the song start.
    s.key("KP_0")
    s.settle()
    roomshine_on_channel_one(s)
    wet = play(s, sink)[1]
    # The file's end from the wet play's own first sound: a play that starts late under load
    # starts late by its own amount.
    if first_sound(wet) is None:
        raise Failed("with Roomshine on the output is silent")
    end = first_sound(wet) + len(want) - offset
    tail = rms(wet[end + BLOCK:end + BLOCK + RATE // 2])
    if tail < TAIL_RMS:
        raise Failed("with Roomshine on, the half second after the file's end has a level of %.1f" % tail)


# Channel 1's and channel 2's strip in the channel mixer at its first place (Panels > Audio
# Mixer), and channel 1's meter column.
STRIP_1_MUTE, STRIP_1_SOLO, STRIP_2_SOLO = (46, 158), (46, 171), (86, 171)
STRIP_1_PAN = (46, 188)            # the pan slider's centre mark
STRIP_1_METER = (53, 210, 63, 372)
FADER_DOWN = 40                    # pixels the fader is dragged down


def fader_gains():
    """The channel fader's gain for each of its 128 positions, 0x4000 being unity: the level
    table of the channel levels."""
    gains = []
    for i in range(128):
        if i == 127:
            g = 0x7FFF
        elif i >= 101:
            g = int((i - 101) * 630.1538461538462) + 16384
        elif i >= 73:
            g = int((i - 73) * 292.57142857142856) + 8192
        else:
            g = int(1.5 * i * i)
        gains.append(g)
    return gains


def heard_with(frames, source, gains, steps=1):
    """The output of a play from the song start is the file through the channel's gains, one
    per output side (as fractions): its first sound is the file's within LATENCY_BOUND, each
    side the file times its gain within steps to the file's end, silence after. An empty
    list of gains means silence throughout."""
    if not gains:
        loudest = max((abs(x) for f in frames for x in f), default=0)
        if loudest > 1:
            raise Failed("the output should be silent but reaches %d" % loudest)
        return
    lead = max(range(len(gains)), key=lambda c: gains[c])
    want = [[int(v * g) for v in source] for g in gains]
    at = first_sound(frames)
    if at is None:
        raise Failed("the output stayed silent while the transport ran (%d frames)" % len(frames))
    offset = aligned(want[lead], [f[lead] for f in frames[at:at + 64]], steps)
    if offset is None:
        probe = [f[lead] for f in frames[at:at + 64]]
        best = min(range(min(LATENCY_BOUND, len(source) - 64)),
                   key=lambda o: max(abs(w - h) for w, h in zip(want[lead][o:o + 64], probe)))
        raise Failed("the output's first sound is not the file's through gains %s (nearest at %d: heard %s, want %s)"
                     % (gains, best, probe[:8], want[lead][best:best + 8]))
    length = len(source) - offset
    heard = frames[at:at + length]
    if len(heard) < length:
        raise Failed("the output ended %d frames into the file" % len(heard))
    for c, side in enumerate(want):
        wrong = [i for i in range(length) if abs(heard[i][c] - side[offset + i]) > steps]
        if wrong:
            i = wrong[0]
            raise Failed("side %d differs from the file at gain %.4f at %d of %d frames (first at file frame %d: "
                         "%d, want %d)" % (c, gains[c], len(wrong), length, offset + i, heard[i][c],
                                          side[offset + i]))
    if any(any(f) for f in frames[at + length:]):
        raise Failed("the output goes on sounding after the file ended")


def play_from_start(s, sink, while_playing=None, seconds=PLAY_S, length=None):
    """Play and Stop on the transport panel (which no window covers, so the mixer stays in
    front), Stop once the output wrote PLAY_S seconds after the Play (on a loaded machine that
    may take longer) and, with a length, holds that many frames from its first sound on (a
    play that starts late), then Stop once more, back to the song start: what the output wrote
    meanwhile, and what while_playing saw."""
    skip = len(sink_frames(sink)[1]) if os.path.exists(sink) else 0
    size = os.path.getsize(sink) if os.path.exists(sink) else 0
    s.click(*u.TRANSPORT_PLAY, idle=False)   # playing: the program is not idle until it stops
    seen = while_playing(s) if while_playing else None
    deadline = time.monotonic() + HEARD_S
    while os.path.getsize(sink) - size < seconds * RATE * 4:
        if time.monotonic() > deadline:
            raise Failed("the output wrote no %g seconds after Play" % seconds)
        time.sleep(0.05)
    if length is not None:
        output_after(sink, skip, length)
    s.click(*u.TRANSPORT_STOP)
    s.settle(10)
    frames = sink_frames(sink)[1][skip:]
    s.click(*u.TRANSPORT_STOP)
    u.rest_pointer(s)
    return frames, seen


def switch(s, at):
    before = s.settle()
    s.click(*at)
    u.rest_pointer(s)
    s.changes(before)


def the_channel_strip_shapes_what_is_heard(s):
    """The file on channel 1 played with the channel mixer open: at unity and centred each side
    is half the file, and the channel's meter shows a level while it plays (dark when stopped);
    mute silences it; a solo on channel 2 silences it, a solo on channel 1 keeps it; the pan
    dragged hard left gives the left side the whole file and the right none; the fader dragged
    down scales the file by one of the fader's gains below unity, sample for sample."""
    source = os.path.join(s.home, "chirp.wav")
    file = make_source(source)
    sink = os.path.join(s.home, "heard.wav")
    start_with_sink(s, sink)
    import_onto_new_track(s, source)
    s.click(*u.PANELS_MENU)
    s.click(*u.PANELS_AUDIO_MIXER)
    u.rest_pointer(s)
    dark = u.crop(s.settle(), STRIP_1_METER)

    def meter_moves(s):
        """The meter's pixels once they differ from the stopped ones (the sound comes after
        the output's latency), or as they are when HEARD_S passed."""
        deadline = time.monotonic() + HEARD_S
        while True:
            screen = s.screen()
            box = u.crop(screen, STRIP_1_METER)
            if box != dark or time.monotonic() > deadline:
                u.write_png(os.path.join(s.shots, "%s-playing.png" % s.scenario), 1024, 768,
                            u.crop(screen, (0, 0, 1024, 768)))
                return box
            time.sleep(0.1)

    frames, lit = play_from_start(s, sink, meter_moves)
    heard_with(frames, file, [0.5, 0.5])
    if lit == dark:
        raise Failed("channel 1's meter shows nothing while the file plays")
    if u.crop(s.settle(), STRIP_1_METER) == lit:
        raise Failed("channel 1's meter still shows the level after the stop")

    switch(s, STRIP_1_MUTE)
    heard_with(play_from_start(s, sink)[0], file, [])
    switch(s, STRIP_1_MUTE)
    switch(s, STRIP_2_SOLO)
    heard_with(play_from_start(s, sink)[0], file, [])
    switch(s, STRIP_2_SOLO)
    switch(s, STRIP_1_SOLO)
    heard_with(play_from_start(s, sink)[0], file, [0.5, 0.5])
    switch(s, STRIP_1_SOLO)

    before = s.settle()
    s.drag(STRIP_1_PAN, (STRIP_1_PAN[0] - 40, STRIP_1_PAN[1]))
    u.rest_pointer(s)
    s.changes(before)
    heard_with(play_from_start(s, sink)[0], file, [1.0, 0.0])

    before = s.settle()
    s.drag(u.MIXER_FADER_1, (u.MIXER_FADER_1[0], u.MIXER_FADER_1[1] + FADER_DOWN))
    u.rest_pointer(s)
    s.changes(before)
    frames = play_from_start(s, sink)[0]
    at = first_sound(frames)
    if at is None:
        raise Failed("with the fader down the output is silent")
    # The fader's gain from the loudest sample, then matched to the table's nearest below unity.
    loud = max(range(len(file)), key=lambda n: abs(file[n]))
    peak = max(abs(f[0]) for f in frames)
    estimate = peak / abs(file[loud])
    gain = min((g for g in fader_gains() if g < 0x4000), key=lambda g: abs(g / 16384 - estimate))
    if not 0 < estimate < 0.999:
        raise Failed("with the fader dragged down the file is heard at %.4f of its level" % estimate)
    # A gain off a power of two: the output's scale to 16 bits adds a step to its rounding.
    heard_with(frames, file, [gain / 16384, 0.0], steps=2)


# Channel 1's settings window (its strip's EQ button): the first band's switch and gain knob.
STRIP_1_EQ = (53, 143)
BAND_1_ON, BAND_1_GAIN = (233, 188), (233, 242)
BAND_1_HZ = 2125                   # the band's frequency as the window shows it
KNOB_TURN = 40                     # the knob follows the pointer's angle: right of it, up


def chirp_second(f):
    """The second at which the chirp of make_source sweeps through f Hz on its way up."""
    return (2000 + f) / 3000


def level_between(frames, at, offset, t0, t1):
    """The RMS of the left side over file seconds [t0, t1) of a play whose first sound at
    output frame at is file frame offset."""
    a, b = at + int(t0 * RATE) - offset, at + int(t1 * RATE) - offset
    return rms(frames[a:b])


def an_eq_band_lifts_its_frequency(s):
    """The file played dry, then with channel 1's first EQ band switched on in its settings
    window and its gain knob turned up (the pointer dragged to its right): the chirp is louder where it sweeps through the band's
    frequency than where it is far above it."""
    source = os.path.join(s.home, "chirp.wav")
    file = make_source(source)
    sink = os.path.join(s.home, "heard.wav")
    start_with_sink(s, sink)
    import_onto_new_track(s, source)
    s.click(*u.PANELS_MENU)
    s.click(*u.PANELS_AUDIO_MIXER)
    u.rest_pointer(s)
    dry = play_from_start(s, sink)[0]
    heard_with(dry, file, [0.5, 0.5])
    dry_at = first_sound(dry)
    dry_offset = aligned([v // 2 for v in file], [f[0] for f in dry[dry_at:dry_at + 64]])
    switch(s, STRIP_1_EQ)
    switch(s, BAND_1_ON)
    before = s.settle()
    s.drag(BAND_1_GAIN, (BAND_1_GAIN[0] + KNOB_TURN, BAND_1_GAIN[1]))
    u.rest_pointer(s)
    shot(s, "band")
    s.changes(before)
    wet = play_from_start(s, sink)[0]
    wet_at = first_sound(wet)
    if wet_at is None:
        raise Failed("with the EQ band on the output is silent")
    # Both plays start at the same place in the file (the same latency): the wet one is read
    # at the dry one's offset.
    near_t = chirp_second(BAND_1_HZ)
    far_t = chirp_second(8000)
    lift = [level_between(wet, wet_at, dry_offset, t, t + 0.05) /
            max(level_between(dry, dry_at, dry_offset, t, t + 0.05), 1.0) for t in (near_t, far_t)]
    if not lift[0] > 1.25 * lift[1]:
        raise Failed("the band lifts its frequency by %.2f and 8 kHz by %.2f" % tuple(lift))


# Audio > ORB Send Effects: the first row's plug-in menu, the menu's DualRepeat and the row's
# switch; channel 1's settings window: send 1's on switch and level knob.
SENDS_DUALREPEAT = (515, 151)
SEND_1_ON, SEND_1_LEVEL = (165, 214), (175, 248)


def a_send_to_a_send_effect_is_heard(s):
    """The file played dry ends in silence; with DualRepeat in the first send effect row,
    switched on, and channel 1's first send switched on and turned up in its settings window,
    the same play goes on sounding after the file's end: the send effect's repeats."""
    source = os.path.join(s.home, "chirp.wav")
    file = make_source(source)
    sink = os.path.join(s.home, "heard.wav")
    start_with_sink(s, sink)
    import_onto_new_track(s, source)
    before = s.settle()
    s.click(*u.AUDIO_MENU)
    s.click(*u.AUDIO_SEND_EFFECTS)
    u.rest_pointer(s)
    before = s.changes(before)
    s.xdotool("mousemove", str(u.SENDS_MENU[0]), str(u.SENDS_MENU[1]), "mousedown", "1")
    s.changes(before)   # the menu opens while the button is held
    s.xdotool("mousemove", str(SENDS_DUALREPEAT[0]), str(SENDS_DUALREPEAT[1]))
    s.xdotool("mouseup", "1")
    u.rest_pointer(s)
    before = s.changes(before)
    switch(s, u.SENDS_SWAYER_ON)
    shot(s, "send-effect")
    s.click(*u.PANELS_MENU)
    s.click(*u.PANELS_AUDIO_MIXER)
    u.rest_pointer(s)
    dry = play_from_start(s, sink, length=SOURCE_FRAMES + HEARD_TAIL)[0]
    heard_with(dry, file, [0.5, 0.5])
    offset = aligned([v // 2 for v in file], [f[0] for f in dry[first_sound(dry):][:64]])
    switch(s, STRIP_1_EQ)
    switch(s, SEND_1_ON)
    before = s.settle()
    s.drag(SEND_1_LEVEL, (SEND_1_LEVEL[0] + KNOB_TURN, SEND_1_LEVEL[1]))
    u.rest_pointer(s)
    s.changes(before)
    shot(s, "send")
    wet = play_from_start(s, sink, length=SOURCE_FRAMES + HEARD_TAIL)[0]
    # On a loaded machine a play starts late by its own amount: the file's end is placed from
    # the wet play's own first sound, at the same place in the file (the same latency).
    wet_at = first_sound(wet)
    if wet_at is None:
        raise Failed("with the send on the output is silent")
    end = wet_at + len(file) - offset
    tail = rms(wet[end + BLOCK:end + BLOCK + RATE // 2])
    if tail < TAIL_RMS:
        raise Failed("with the send on, the half second after the file's end has a level of %.1f" % tail)


# With the inspector open: its channel panel's On box, and bar 3 in the ruler beside it; the
# transport panel's Record.
INSPECTOR_CHANNEL_ON = (18, 252)
INSPECTOR_BAR_3_X = 388
TRANSPORT_RECORD = (323, 732)
RECORD_S = 6.0                     # how long the transport records
COUNT_IN_CLICKS = 8                # a new program's count-in: two bars of four beats
INPUT_S = 60                       # how long the capture input's file plays
PART_S = 4.0                       # the recorded part: the locators' range


def make_input(path):
    """The capture input's file: the chirp of make_source on both sides, a minute long. The
    input plays it from the device's open on, which on a loaded machine may come many seconds
    before Record: a shorter file can end inside the take, which then records silence."""
    frames = make_source(os.path.join(os.path.dirname(path), "chirp.wav"))
    frames = (frames * 15)[:INPUT_S * RATE]
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % (2 * len(frames)), *[v for v in frames for _ in (0, 1)]))
    return frames


def wav_samples(path):
    with wave.open(path, "rb") as w:
        if (w.getnchannels(), w.getsampwidth()) != (1, 2):
            raise Failed("%s holds %d channels of %d bytes" % (path, w.getnchannels(), w.getsampwidth()))
        return list(struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes())))


def count_in_clicks(s):
    """The times (microseconds) of the MIDI click's notes the capture output was sent: note 37
    on channel 10 at velocity 64, a new program's click on every beat."""
    clicks = []
    with open(os.path.join(s.home, u.CAPTURED)) as lines:
        for line in lines:
            words = line.split()
            if words[1:] == ["99", "25", "40"]:
                clicks.append(int(words[0]))
    return clicks


def a_recorded_take_is_heard(s):
    """The capture input plays a known file (LUMISEL_WAVE_SOURCE). An audio track's channel
    switched on in the inspector (the record folder dialog asks first: Select), the right
    locator at bar 3, Record on the transport panel, Stop: the take's file lies in the record
    folder and holds the input's samples; a part appears; the next play is the take, sample
    for sample, through the channel at unity."""
    recorded_take_is_heard(s, count_in=False)


def a_take_recorded_after_the_count_in_is_heard(s):
    """As a_recorded_take_is_heard with a new program's click as it starts (no Options >
    Metronome change): Record counts in two bars, eight clicks half a second apart, before the
    take; Stop some seconds after the count-in ends the take, which is there and is heard."""
    recorded_take_is_heard(s, count_in=True)


def recorded_take_is_heard(s, count_in):
    source = os.path.join(s.home, "input.wav")
    given = make_input(source)
    sink = os.path.join(s.home, "heard.wav")
    s.env["HOME"] = s.home   # where the record folder dialog opens
    s.env["LUMISEL_WAVE_SOURCE"] = source
    start_with_sink(s, sink)
    if not count_in:
        # Record records at once: without the new program's two-bar count-in.
        u.metronome_switched(s, u.METRONOME_PRECOUNT)
    u.add_audio_track(s)
    u.rest_pointer(s)
    s.click(*u.FIRST_TRACK_NAME)
    u.rest_pointer(s)
    s.click(*u.INSPECTOR_SWITCH)
    u.rest_pointer(s)
    before = s.settle()
    # The first click on the box after the inspector opens asks for the record folder.
    s.click(*INSPECTOR_CHANNEL_ON)
    u.rest_pointer(s)
    asked = s.changes(before)
    # Record pressed while the dialog asks does nothing: the transport waits for the answer.
    s.click(*TRANSPORT_RECORD)
    u.rest_pointer(s)
    after = s.settle()
    held = s.differs(asked, after)
    if held != "no pixel":
        for name, screen in (("asked", asked), ("held", after)):
            u.write_png(os.path.join(s.shots, "%s-%s.png" % (s.scenario, name)), 1024, 768,
                        u.crop(screen, (0, 0, 1024, 768)))
        raise Failed("Record pressed under the record folder dialog changed the screen (%s)" % held)
    s.click(*FOLDER_SELECT)
    u.rest_pointer(s)
    s.changes(asked)
    s.click(INSPECTOR_BAR_3_X, u.RULER_Y, button=3)
    s.click(INSPECTOR_BAR_3_X, u.RULER_Y, button=3)
    u.rest_pointer(s)
    before = s.settle()
    clicked = len(count_in_clicks(s))
    s.click(*TRANSPORT_RECORD, idle=False)   # recording: the program is not idle
    if count_in:
        # The count-in's two bars of clicks, then the take for as long as without one. While
        # it counts in, the clock stands: the song position shown stays at the start.
        deadline = time.monotonic() + u.ANSWER_S
        start = u.crop(before, u.TRANSPORT_POSITION)
        looked = False
        while len(count_in_clicks(s)) < clicked + COUNT_IN_CLICKS:
            if time.monotonic() > deadline:
                raise Failed("Record counted in %d clicks, not %d" % (len(count_in_clicks(s)) - clicked, COUNT_IN_CLICKS))
            if len(count_in_clicks(s)) >= clicked + 2:
                shown = s.screen()
                if shown is not None and len(count_in_clicks(s)) < clicked + COUNT_IN_CLICKS:
                    if u.crop(shown, u.TRANSPORT_POSITION) != start:
                        raise Failed("the song position moved during the count-in")
                    looked = True
            time.sleep(0.1)
        if not looked:
            raise Failed("no look at the screen came during the count-in")
        clicks = count_in_clicks(s)[clicked:clicked + COUNT_IN_CLICKS]
        gaps = [b - a for a, b in zip(clicks, clicks[1:])]
        if any(abs(g - 500000) > 25000 for g in gaps):
            raise Failed("the count-in's clicks are not half a second apart: %r microseconds" % gaps)
    time.sleep(RECORD_S)
    s.click(*u.TRANSPORT_STOP)
    u.rest_pointer(s)
    # The take becomes a part once the recording has finished: its file is renamed after it.
    deadline = time.monotonic() + u.ANSWER_S
    while True:
        recorded = s.settle()
        takes = [os.path.join(s.home, n) for n in os.listdir(s.home)
                 if n.lower().endswith(".wav") and n not in ("input.wav", "chirp.wav", "heard.wav")]
        sounding = [(t, wav_samples(t)) for t in takes if os.path.getsize(t) > 44]
        sounding = [(t, v) for t, v in sounding if any(v)]
        if sounding or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    u.write_png(os.path.join(s.shots, "%s-recorded.png" % s.scenario), 1024, 768,
                u.crop(recorded, (0, 0, 1024, 768)))
    if not sounding:
        raise Failed("no take with sound in the record folder (%s)" %
                     ["%s %d" % (os.path.basename(t), os.path.getsize(t)) for t in takes])
    if recorded == before:
        raise Failed("the recording made no part")
    take, samples = sounding[0]
    sound = first_sound([(v,) for v in samples])
    probe = samples[sound:sound + 64]
    at = next((o for o in range(len(given) - 64) if all(near(g, h) for g, h in zip(given[o:o + 64], probe))), None)
    if at is None:
        raise Failed("the take does not hold the input's samples")
    wrong = [n for n in range(sound, len(samples)) if not near(samples[n], given[at + n - sound])]
    if wrong:
        n = wrong[0]
        again = next((o for o in range(len(given) - 64)
                      if all(near(g, h) for g, h in zip(given[o:o + 64], samples[n:n + 64]))), None)
        raise Failed("the take differs from the input at %d of %d frames (first at take frame %d, input frame %d; "
                     "the take there is the input at %s)" % (len(wrong), len(samples) - sound, n, at + n - sound, again))
    # The recording's Stop left the song position where it stopped: Stop again goes back to the start.
    s.click(*u.TRANSPORT_STOP)
    u.rest_pointer(s)
    s.settle()
    # The take lies where the engine's recording began: bar 1, where Record started the
    # transport, in a part from bar 1 on.
    u.save_as(s, "take.all")
    parts = [p for p in u.part_lines(s, s.song("take.all")) if p[:2] == ["0", "0"]]
    if len(parts) != 1 or parts[0][3] != "0":
        raise Failed("the take's track holds the parts %r, not one part from bar 1" % parts)
    events = [line.split("\t") for line in s.events(s.song("take.all")).splitlines()]
    takes = [e for e in events if e[:2] == ["0", "0"]]
    if len(takes) != 1 or takes[0][3] != "0":
        raise Failed("the take lies at %r, not at bar 1 (tick 0)" % [e[3] for e in takes])
    # The next play from the start is the take from its first sample, through the channel at
    # unity, on over the locators' range (the part reaches to where Stop was pressed).
    frames = play_from_start(s, sink, seconds=PART_S + 2.0)[0]
    at = first_sound(frames)
    if at is None:
        raise Failed("the take was not heard")
    end = max(i for i, f in enumerate(frames) if any(f)) + 1
    offset = aligned([int(v * 0.5) for v in samples], [f[0] for f in frames[at:at + 64]])
    if offset is None:
        raise Failed("the first sound of the play is not the take's")
    if end - at < PART_S * RATE:
        raise Failed("the take sounded for %d frames, less than the locators' range" % (end - at))
    heard_with(frames, samples[:offset + end - at], [0.5, 0.5])


BAR_3_X = 305                      # bar 3 in the same ruler
STRUCTURE_MIXDOWN = (104, 117)     # Structure > Mixdown
FOLDER_SELECT = (670, 458)         # the record folder dialog's Select


def shot(s, step):
    """What the screen shows now, for a report from a run elsewhere."""
    screen = s.settle()
    u.write_png(os.path.join(s.shots, "%s-%s.png" % (s.scenario, step)), 1024, 768,
                u.crop(screen, (0, 0, 1024, 768)))
    return screen


def mixdown_files(s):
    found = []
    for folder, _, names in os.walk(s.home):
        found += [os.path.join(folder, n) for n in names if n.lower().startswith("mixdown") and
                  n.lower().endswith(".wav")]
    return sorted(found)


def mixdown_is_what_was_heard(s):
    """The file on channel 1 played and heard; the locators set in the ruler to bars 2 and 3
    (a click, a right click), Structure > Mixdown on the selected track: a new WAV file in the
    song's record folder holds the locators' range exactly, and it equals what the output
    heard over that range (the two sides of the mono track summed), within one step a side."""
    source = os.path.join(s.home, "chirp.wav")
    file = make_source(source)
    sink = os.path.join(s.home, "heard.wav")
    s.env["HOME"] = s.home   # where the record folder dialog opens
    start_with_sink(s, sink)
    import_onto_new_track(s, source)
    frames = play_from_start(s, sink)[0]
    heard_with(frames, file, [0.5, 0.5])
    at = first_sound(frames)
    offset = aligned([v // 2 for v in file], [f[0] for f in frames[at:at + 64]])

    before = s.settle()
    s.click(BAR_2_X, u.RULER_Y)
    s.click(BAR_3_X, u.RULER_Y, button=3)
    u.rest_pointer(s)
    s.changes(before)
    s.click(*u.FIRST_TRACK_NAME)
    u.rest_pointer(s)
    before = shot(s, "locators")
    s.click(*u.STRUCTURE_MENU)
    s.click(*STRUCTURE_MIXDOWN)
    u.rest_pointer(s)
    # No channel has a record folder yet: the folder dialog, which opens in the home; Select.
    asked = s.changes(before)
    s.click(*FOLDER_SELECT)
    u.rest_pointer(s)
    screen = s.changes(asked)
    made = mixdown_files(s)
    if not made:
        raise Failed("Structure > Mixdown wrote no WAV file (the screen: %s)" % s.differs(before, screen))
    if s.differs(before, screen) == "no pixel":
        raise Failed("the mixdown made no part on the track")
    with wave.open(made[0], "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (1, 2, RATE):
            raise Failed("the mixdown is %d channels of %d bytes at %d Hz" %
                         (w.getnchannels(), w.getsampwidth(), w.getframerate()))
        mixed = struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes()))
    left, right = 2 * RATE, 4 * RATE   # bars 2 and 3 at 120 beats a minute
    if len(mixed) != right - left:
        raise Failed("the mixdown holds %d frames, the locators' range %d" % (len(mixed), right - left))
    # Output frame of song sample n: at + n - offset. The output cuts each side to 16 bits and
    # the mixdown rounds their sum: one step a side apart at most.
    wrong = [n for n in range(len(mixed))
             if abs(mixed[n] - sum(frames[at + left + n - offset])) > 2]
    if wrong:
        n = wrong[0]
        raise Failed("the mixdown differs from what was heard at %d of %d frames (first at %d: %d, heard %d)" %
                     (len(wrong), len(mixed), n, mixed[n], sum(frames[at + left + n - offset])))


POOL_RANGE_MIDDLE = (488, 152)     # the segment row's range bar, halfway along


def the_pools_range_bar_plays_from_the_press(s):
    """Audio > Pool..., the file expanded, the button held halfway along its segment's range
    bar: the output is the file from about the pressed frame to its end, sample for sample,
    then silence."""
    source = os.path.join(s.home, "chirp.wav")
    want = [v // 2 for v in make_source(source)]
    sink = os.path.join(s.home, "heard.wav")
    start_with_sink(s, sink)
    import_onto_new_track(s, source)
    u.audio_menu(s, u.AUDIO_POOL)
    before = s.settle()
    s.click(*u.POOL_FIRST_ROW)
    u.rest_pointer(s)
    s.changes(before)
    shot(s, "expanded")
    skip = len(sink_frames(sink)[1])
    # The preview plays while the button is held: held past the file's end and its latency.
    s.xdotool("mousemove", str(POOL_RANGE_MIDDLE[0]), str(POOL_RANGE_MIDDLE[1]))
    s.xdotool("mousedown", "1", idle=False)
    frames = output_after(sink, skip, SOURCE_FRAMES // 2 + HEARD_TAIL)
    s.xdotool("mouseup", "1")
    at = first_sound(frames)
    if at is None:
        raise Failed("a press on the pool's range bar plays nothing")
    probe = [f[0] for f in frames[at:at + 64]]
    offset = next((o for o in range(len(want) - 64)
                   if all(near(w, h) for w, h in zip(want[o:o + 64], probe))), None)
    if offset is None or not 0.3 * len(want) < offset < 0.7 * len(want):
        raise Failed("the preview does not start near the middle of the file but at %s" % offset)
    heard_from(frames, want, offset)


SCENARIOS = {f.__name__: f for f in (an_imported_wave_is_heard_as_it_is, the_file_chooser_plays_the_file,
                                      a_roomshine_insert_makes_a_tail_heard, the_channel_strip_shapes_what_is_heard,
                                      mixdown_is_what_was_heard, the_pools_range_bar_plays_from_the_press,
                                      an_eq_band_lifts_its_frequency, a_send_to_a_send_effect_is_heard,
                                      a_recorded_take_is_heard, a_take_recorded_after_the_count_in_is_heard)}


def main():
    return u.run_scenarios(SCENARIOS, __doc__)


if __name__ == "__main__":
    sys.exit(main())
