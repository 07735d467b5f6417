#!/usr/bin/env python3
"""Writes a type-1 standard MIDI file at 120 beats a minute in 4/4, 480 ticks a quarter: one
track on channel 1 that plays a short note on every quarter of eight bars, so that the time
between notes shows the tempo each is played at.

    make_quarter_notes.py <out.mid>
"""

import sys

import mido

PPQ = 480
BARS = 8


def make(path):
    song = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    conductor.append(mido.MetaMessage("end_of_track", time=BARS * 4 * PPQ))
    song.tracks.append(conductor)
    notes = mido.MidiTrack()
    notes.append(mido.MetaMessage("track_name", name="Quarters", time=0))
    for q in range(BARS * 4):
        notes.append(mido.Message("note_on", channel=0, note=60 + q % 12, velocity=100, time=0 if q == 0 else PPQ - 120))
        notes.append(mido.Message("note_off", channel=0, note=60 + q % 12, velocity=0, time=120))
    notes.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks.append(notes)
    song.save(path)


if __name__ == "__main__":
    make(sys.argv[1])
