#!/usr/bin/env python3
"""Writes a type-1 standard MIDI file at 120 beats a minute in 4/4, 480 ticks a quarter, of eight
bars without a rest: "Piano" (channel 1, program 0) with a broken chord over middle C in the
right hand and half notes under it in the left, "Bass" (channel 2, program 33) with quarter
notes an octave under the roots (C F G C A D G C, a bar each).

    make_piano_and_bass.py <out.mid>
"""

import sys

import mido

PPQ = 480
BARS = 8
ROOTS = (48, 53, 55, 48, 45, 50, 55, 48)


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
    right, left, bass = [], [], []
    for bar, root in enumerate(ROOTS):
        start = bar * 4 * PPQ
        for quarter, step in enumerate((12, 16, 19, 24)):
            right.append((start + quarter * PPQ, root + step, PPQ))
        for half in range(2):
            left.append((start + half * 2 * PPQ, root, 2 * PPQ))
        for quarter in range(4):
            bass.append((start + quarter * PPQ, root - 12, PPQ))
    song = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    song.tracks.append(mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=500000, time=0),
                                       mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0),
                                       mido.MetaMessage("end_of_track", time=BARS * 4 * PPQ)]))
    song.tracks.append(notes_track("Piano", 0, 0, right + left))
    song.tracks.append(notes_track("Bass", 1, 33, bass))
    song.save(path)


if __name__ == "__main__":
    make(sys.argv[1])
