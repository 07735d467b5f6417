#!/usr/bin/env python3
"""What a musician hears of a MIDI track played through a plug-in instrument: the real program
in a fresh home on a virtual X server, its audio through the in-process "Capture" output, which
writes what it plays into a WAV file (LUMISEL_WAVE=capture, LUMISEL_WAVE_SINK), driven with the
helpers of user_scenarios.py.

    instrument_scenarios.py <program> <songdump> <MIDI file> <picture folder> <scenario>

The MIDI file is the one make_instrument_notes.py writes: four short notes, then a held one.
Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xwd or xdotool).
"""

import array
import math
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import user_scenarios as u  # noqa: E402

RATE = 44100
# The notes of the file as (second, length in seconds, note number), at 120 beats a minute.
NOTES = [(1.0, 0.25, 69), (1.5, 0.25, 72), (2.0, 0.25, 76), (2.75, 0.25, 64), (3.5, 1.5, 57)]
ONSET_TOLERANCE_S = 0.010
SILENCE_LIMIT_S = 0.005
PITCH_TOLERANCE = 0.3     # semitones
PLAY_S = 7.0              # how much of the song is played
HEARD_S = 60              # how long the captured sound may take to come

ZEPH_ON = (72, 147)               # the filled instruments row's on/off switch
INSPECTOR_OUTPUT = (30, 180)      # the inspector's output box, left of the instruments window
OUTPUT_ZEPH = (35, 190)           # the second entry of its port menu: "Zeph ( 1)"
MIXER_PAGE_RIGHT = (250, 437)     # the channel mixer's scroll bar, right of its thumb
MIXER_PAGES = 16                  # pages enough to reach its end
INSTRUMENT_MUTE = (247, 158)      # then the mute of the first instrument channel ("O 1")


def start_with_capture(s):
    """The program with the MIDI file, its engine open on the capture output, which writes into
    the home's out.wav; the driver's first-start question and its warning answered."""
    bin_dir = os.path.dirname(s.program)
    registered = subprocess.run([os.path.join(bin_dir, "regmodule"), os.path.join(bin_dir, "dravmme.dll")],
                                env=s.env, capture_output=True, text=True, timeout=u.ANSWER_S)
    if registered.returncode != 0:
        raise u.Failed("the wave driver could not be registered: %s" % registered.stderr.strip())
    s.env.pop("LUMISEL_AUDIO", None)
    s.env["LUMISEL_WAVE"] = "capture"
    s.env["LUMISEL_WAVE_SINK"] = sink(s)
    s.start(s.midi)
    u.rest_pointer(s)
    # The configuration test is skipped; the driver then warns that it is untested.
    s.settle()
    s.key("Down")
    s.key("Return")
    u.rest_pointer(s)
    s.settle()
    s.key("Return")
    u.rest_pointer(s)
    return s.settle()


def sink(s):
    return os.path.join(s.home, "out.wav")


def captured(s, start):
    """The mono samples (left plus right, halved) the capture output wrote from byte start of its
    file on (16-bit stereo after a 44-byte header, whose sizes are written only at the close)."""
    with open(sink(s), "rb") as f:
        f.seek(start)
        data = f.read()
    data = data[:len(data) // 4 * 4]
    samples = array.array("h")
    samples.frombytes(data)
    return [(samples[i] + samples[i + 1]) / 2 for i in range(0, len(samples) - 1, 2)]


def sink_size(s):
    size = os.path.getsize(sink(s)) if os.path.exists(sink(s)) else 44
    return max(44, size - (size - 44) % 4)


def envelope(samples, step):
    return [max(abs(x) for x in samples[i:i + step]) for i in range(0, len(samples) - step + 1, step)]


def onsets(samples):
    """Seconds at which sound starts after at least 30 ms of quiet, by 1 ms envelope steps."""
    step = RATE // 1000
    env = envelope(samples, step)
    peak = max(env) if env else 0
    if peak == 0:
        return []
    high, low = peak * 0.1, peak * 0.05
    found, quiet = [], 30
    for k, e in enumerate(env):
        if e > high and quiet >= 30:
            # The first sample of the step that rises above the quiet level.
            at = k * step
            while at < (k + 1) * step and abs(samples[at]) <= low:
                at += 1
            found.append(at / RATE)
        quiet = quiet + 1 if e < low else (0 if e > high else quiet)
    return found


def pitch(samples, t0, t1):
    """The fundamental in Hz of samples [t0, t1) seconds, by autocorrelation."""
    part = samples[int(t0 * RATE):int(t1 * RATE)]
    mean = sum(part) / len(part)
    part = [x - mean for x in part]
    n = min(len(part) // 2, 4096)
    lo, hi = RATE // 2000, RATE // 40
    energy = sum(x * x for x in part[:n]) or 1.0
    ac = [sum(part[i] * part[i + lag] for i in range(n)) / energy for lag in range(lo, hi)]
    best = max(ac)
    for k in range(1, len(ac) - 1):
        if ac[k] >= 0.85 * best and ac[k] >= ac[k - 1] and ac[k] >= ac[k + 1]:
            a, b, c = ac[k - 1], ac[k], ac[k + 1]
            bend = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
            return RATE / (lo + k + bend)
    return 0.0


def longest_silence(samples, t0, t1):
    """The longest run of exact zeros in [t0, t1) seconds, in seconds."""
    longest = run = 0
    for x in samples[int(t0 * RATE):int(t1 * RATE)]:
        run = run + 1 if x == 0 else 0
        longest = max(longest, run)
    return longest / RATE


# Playing, the program is never idle: the input that starts playback waits for nothing.
def play(s, seconds, start_play=lambda s: s.key("space", idle=False), stop=lambda s: s.key("space")):
    """Space (or another start), then Space again once the capture file holds the seconds after
    the start: the samples written meanwhile."""
    start = sink_size(s)
    start_play(s)
    deadline = time.monotonic() + HEARD_S
    while True:
        size = sink_size(s)
        # The output opened again (the driver restarts it) starts its file anew.
        if size < start:
            start = 44
        if size - start >= seconds * RATE * 4:
            break
        if time.monotonic() > deadline:
            raise u.Failed("the capture output wrote no %g seconds after the start" % seconds)
        time.sleep(0.05)
    stop(s)
    return captured(s, start)


def play_from_the_panel(s):
    """Stop on the transport panel twice (back to the start), then Play."""
    for _ in range(2):
        s.click(*u.TRANSPORT_STOP)
    s.click(*u.TRANSPORT_PLAY, idle=False)


def stop_on_the_panel(s):
    s.click(*u.TRANSPORT_STOP)


def mute_the_instrument_channel(s):
    """Panels > Audio Mixer, scrolled to its end, where the instrument's two channels stand
    before the master: the first one's mute, which mutes the pair."""
    before = s.settle()
    s.click(*u.PANELS_MENU)
    s.click(*u.PANELS_AUDIO_MIXER)
    u.rest_pointer(s)
    before = s.changes(before)
    for _ in range(MIXER_PAGES):
        s.click(*MIXER_PAGE_RIGHT)
    u.rest_pointer(s)
    before = s.changes(before)
    s.click(*INSTRUMENT_MUTE)
    u.rest_pointer(s)
    s.changes(before)


def route_the_track_to_zeph(s):
    """The inspector opened, Zeph loaded into the first instrument row of Audio > Routing and
    switched on, the track's Output set to Zeph in the inspector's port menu."""
    before = s.settle()
    s.click(*u.INSPECTOR_SWITCH)
    u.rest_pointer(s)
    before = s.changes(before)
    s.click(*u.AUDIO_MENU)
    s.click(*u.AUDIO_ROUTING)
    u.rest_pointer(s)
    before = s.changes(before)
    s.xdotool("mousemove", str(u.INSTRUMENTS_MENU[0]), str(u.INSTRUMENTS_MENU[1]), "mousedown", "1")
    s.changes(before)   # the menu opens while the button is held
    s.xdotool("mousemove", str(u.MENU_ZEPH[0]), str(u.MENU_ZEPH[1]))
    s.xdotool("mouseup", "1")
    u.rest_pointer(s)
    before = s.changes(before)
    s.click(*ZEPH_ON)
    u.rest_pointer(s)
    before = s.changes(before)
    s.xdotool("mousemove", str(INSPECTOR_OUTPUT[0]), str(INSPECTOR_OUTPUT[1]), "mousedown", "1")
    s.changes(before)   # the menu opens while the button is held
    s.xdotool("mousemove", str(OUTPUT_ZEPH[0]), str(OUTPUT_ZEPH[1]))
    s.xdotool("mouseup", "1")
    u.rest_pointer(s)
    routed = s.changes(before)
    # What the screen showed, for a report from a run elsewhere.
    u.write_png(os.path.join(s.shots, "%s-routed.png" % s.scenario), 1024, 768, u.crop(routed, (0, 0, 1024, 768)))
    return routed


def zeph_plays_a_midi_track(s):
    """A MIDI file's track routed to Zeph through the inspector's Output is heard through Zeph:
    its notes start at the file's times (within 10 ms once the first is aligned), each at the
    pitch of its note number, with no run of exact silence longer than 5 ms while a note sounds;
    muting Zeph's channel in the audio mixer silences it."""
    start_with_capture(s)
    route_the_track_to_zeph(s)
    samples = play(s, PLAY_S)
    heard = onsets(samples)
    if len(heard) != len(NOTES):
        raise u.Failed("%d onsets heard at %s s (loudest sample %d), not the file's %d notes" %
                       (len(heard), ["%.3f" % t for t in heard], max(map(abs, samples), default=0), len(NOTES)))
    first = heard[0] - NOTES[0][0]
    for (at, length, note), t in zip(NOTES, heard):
        if abs(t - first - at) > ONSET_TOLERANCE_S:
            raise u.Failed("the note at %.3f s starts at %.4f s after the first is aligned" % (at, t - first))
        silent = longest_silence(samples, t, t + length - 0.02)
        if silent > SILENCE_LIMIT_S:
            raise u.Failed("the note at %.3f s holds %.1f ms of exact silence" % (at, silent * 1000))
        # The middle of the note, past its attack.
        f = pitch(samples, t + 0.05, t + min(length - 0.05, 0.5))
        want = 440.0 * 2 ** ((note - 69) / 12)
        if f <= 0 or abs(12 * math.log2(f / want)) > PITCH_TOLERANCE:
            raise u.Failed("note %d at %.3f s sounds at %.1f Hz, not %.1f Hz" % (note, at, f, want))
    # Zeph's mixer channel muted, the song played again from the start: silence.
    mute_the_instrument_channel(s)
    samples = play(s, PLAY_S, play_from_the_panel, stop_on_the_panel)
    # At most one step: the muted channel's fade leaves what is left of Zeph's release from
    # the first play below the output's last bit.
    loudest = max(abs(x) for x in samples)
    if loudest > 1:
        raise u.Failed("with Zeph's channel muted the output still reaches %d of 32767" % loudest)


SCENARIOS = {f.__name__: f for f in (zeph_plays_a_midi_track,)}


def main():
    return u.run_scenarios(SCENARIOS, __doc__)


if __name__ == "__main__":
    sys.exit(main())
