#!/usr/bin/env python3
"""Writes a type-1 standard MIDI file at 120 beats a minute, 480 ticks a quarter, of 64 bars:
4/4, a 3/4 passage from bar 17 to bar 24, 4/4 again from bar 25. "Melody" (channel 1,
program 0) walks a scale in values that change from bar to bar (quarters, eighths, a half
and two quarters, a dotted quarter and an eighth, eighth triplets); "Bass" (channel 2,
program 33) plays the bar's root in half notes (a dotted half in 3/4).

    make_long_two_tracks.py <out.mid>
"""

import sys

import mido

PPQ = 480
BARS = 64
THREE_FOUR = range(16, 24)    # bars (from 0) in 3/4
SCALE = (60, 62, 64, 65, 67, 69, 71, 72)
ROOTS = (48, 53, 55, 50)


def bar_beats(bar):
    return 3 if bar in THREE_FOUR else 4


# The rhythms of a bar, in quarters, cycled bar by bar; each fills four beats (the 3/4 bars
# take their first three).
RHYTHMS = (
    (1, 1, 1, 1),
    (0.5,) * 8,
    (2, 1, 1),
    (1.5, 0.5, 1.5, 0.5),
    (1 / 3,) * 6 + (1, 1),
)


def notes_track(name, channel, program, notes):
    """notes: (tick, pitch, length in ticks)."""
    events = []
    for at, pitch, length in notes:
        events.append((at, 1, mido.Message("note_on", channel=channel, note=pitch, velocity=90)))
        events.append((at + length, 0, mido.Message("note_off", channel=channel, note=pitch, velocity=0)))
    track = mido.MidiTrack([mido.MetaMessage("track_name", name=name, time=0),
                            mido.Message("program_change", channel=channel, program=program, time=0)])
    now = 0
    for at, _, message in sorted(events, key=lambda e: (e[0], e[1])):
        track.append(message.copy(time=at - now))
        now = at
    track.append(mido.MetaMessage("end_of_track", time=0))
    return track


def make(path):
    melody, bass = [], []
    signatures = []
    start = 0
    step = 0
    for bar in range(BARS):
        beats = bar_beats(bar)
        if bar == 0 or beats != bar_beats(bar - 1):
            signatures.append((start, beats))
        at = 0.0
        for value in RHYTHMS[bar % len(RHYTHMS)]:
            if at + value > beats + 1e-6:
                break
            melody.append((start + round(at * PPQ), SCALE[step % len(SCALE)], round(value * PPQ)))
            step += 1
            at += value
        root = ROOTS[bar % len(ROOTS)]
        if beats == 3:
            bass.append((start, root - 12, 3 * PPQ))
        else:
            bass.append((start, root - 12, 2 * PPQ))
            bass.append((start + 2 * PPQ, root - 5, 2 * PPQ))
        start += beats * PPQ
    song = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    meta = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=500000, time=0)])
    now = 0
    for at, beats in signatures:
        meta.append(mido.MetaMessage("time_signature", numerator=beats, denominator=4, time=at - now))
        now = at
    meta.append(mido.MetaMessage("end_of_track", time=start - now))
    song.tracks.append(meta)
    song.tracks.append(notes_track("Melody", 0, 0, melody))
    song.tracks.append(notes_track("Bass", 1, 33, bass))
    song.save(path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    make(sys.argv[1])
