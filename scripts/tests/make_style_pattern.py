#!/usr/bin/env python3
"""Writes a type-1 standard MIDI file of one bass track at 384 ticks a quarter, in 4/4 at
120 beats a minute: one bar of quarter notes on C (60), each an eighth long, as a style
pattern written in C for the style player to move onto the chords played.

    make_style_pattern.py <out.mid>
"""

import sys

import mido

PPQ = 384
ROOT = 60


def make(path):
    song = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    conductor.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks.append(conductor)
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("track_name", name="Bass", time=0))
    for beat in range(4):
        track.append(mido.Message("note_on", note=ROOT, velocity=100, channel=0, time=0 if beat == 0 else PPQ // 2))
        track.append(mido.Message("note_off", note=ROOT, velocity=0, channel=0, time=PPQ // 2))
    track.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks.append(track)
    song.save(path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(1)
    make(sys.argv[1])
