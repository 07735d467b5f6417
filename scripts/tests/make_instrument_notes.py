#!/usr/bin/env python3
"""Writes a type-1 standard MIDI file at 120 beats a minute in 4/4, 480 ticks a quarter: one
track on channel 1 with four short notes at uneven times, then one long held note, so that
what an instrument plays shows each onset's time and the held note's pitch.

    make_instrument_notes.py <out.mid>
"""

import sys

import mido

PPQ = 480
# (start in quarters, length in quarters, note number)
NOTES = [(2.0, 0.5, 69), (3.0, 0.5, 72), (4.0, 0.5, 76), (5.5, 0.5, 64), (7.0, 3.0, 57)]


def make(path):
    song = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    conductor.append(mido.MetaMessage("end_of_track", time=12 * PPQ))
    song.tracks.append(conductor)
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("track_name", name="Zeph", time=0))
    at = 0
    for start, length, note in NOTES:
        on, off = int(start * PPQ), int((start + length) * PPQ)
        track.append(mido.Message("note_on", channel=0, note=note, velocity=100, time=on - at))
        track.append(mido.Message("note_off", channel=0, note=note, velocity=0, time=off - on))
        at = off
    track.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks.append(track)
    song.save(path)


if __name__ == "__main__":
    make(sys.argv[1])
