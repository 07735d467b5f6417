#!/usr/bin/env python3
"""Writes a type-1 standard MIDI file of one track "Scale" on channel 1 at 384 ticks a quarter,
in 4/4 at 120 beats a minute: the C major scale from C3 (pitch 60) up to C4, a note every
quarter (192 ticks long, velocity 100 rising by 3), then three chords (C, F and G major, each a
dotted half long) from tick 3072 on, one every half note. The part editors' screen checks open
it; its notes lie at these known ticks.

    make_scale_and_chords.py <out.mid>
"""

import sys

import mido

PPQ = 384
SCALE = [60, 62, 64, 65, 67, 69, 71, 72]
CHORDS = [(3072, [60, 64, 67]), (3840, [65, 69, 72]), (4608, [67, 71, 74])]


def notes():
    """(tick, pitch, velocity, length) of every note."""
    out = [(i * PPQ, p, 100 + 3 * i, PPQ // 2) for i, p in enumerate(SCALE)]
    for tick, chord in CHORDS:
        out += [(tick, p, 90, 3 * PPQ // 2) for p in chord]
    return out


def make(path):
    song = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    conductor.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks.append(conductor)
    events = []
    for tick, pitch, velocity, length in notes():
        events.append((tick, 1, mido.Message("note_on", channel=0, note=pitch, velocity=velocity)))
        events.append((tick + length, 0, mido.Message("note_off", channel=0, note=pitch, velocity=64)))
    events.sort(key=lambda e: (e[0], e[1]))
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("track_name", name="Scale", time=0))
    now = 0
    for tick, _, message in events:
        track.append(message.copy(time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks.append(track)
    song.save(path)


if __name__ == "__main__":
    make(sys.argv[1])
