#!/usr/bin/env python3
"""Writes a type-1 standard MIDI file at 120 beats a minute, 480 ticks a quarter: eight bars
of 4/4, then 6/8 from bar 9 for four bars, with one track on channel 1 that plays a note at
the start of every bar.

    make_six_eight_at_bar_nine.py <out.mid>
"""

import sys

import mido

PPQ = 480
FOUR_FOUR_BARS = 8
SIX_EIGHT_BARS = 4


def make(path):
    song = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=6, denominator=8, time=FOUR_FOUR_BARS * 4 * PPQ))
    conductor.append(mido.MetaMessage("end_of_track", time=SIX_EIGHT_BARS * 3 * PPQ))
    song.tracks.append(conductor)
    notes = mido.MidiTrack()
    notes.append(mido.MetaMessage("track_name", name="Bars", time=0))
    bars = [4 * PPQ] * FOUR_FOUR_BARS + [3 * PPQ] * SIX_EIGHT_BARS
    for i, length in enumerate(bars):
        notes.append(mido.Message("note_on", channel=0, note=60, velocity=100, time=0 if i == 0 else bars[i - 1] - PPQ))
        notes.append(mido.Message("note_off", channel=0, note=60, velocity=0, time=PPQ))
    notes.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks.append(notes)
    song.save(path)


if __name__ == "__main__":
    make(sys.argv[1])
