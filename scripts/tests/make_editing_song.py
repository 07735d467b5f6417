#!/usr/bin/env python3
"""Writes a type-1 standard MIDI file at 120 beats a minute in 4/4, 480 ticks a quarter, with two
tracks of two bars of quarter notes: "Doubled" on channel 1, where three quarters hold the same
pitch twice (a long and a short note), with a modulation wheel controller and a pitch bend on
the third quarter, and "Two Chn", whose notes alternate between channels 1 and 2.

    make_editing_song.py <out.mid>
"""

import sys

import mido

PPQ = 480
QUARTERS = 8
DOUBLED = (1, 4, 6)


def notes_track(name, notes, others=()):
    """notes: (quarter, channel, pitch, length in ticks); others: (quarter, message)."""
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("track_name", name=name, time=0))
    events = [(q * PPQ, 1, m) for q, m in others]
    for quarter, channel, pitch, length in notes:
        events.append((quarter * PPQ, 1, mido.Message("note_on", channel=channel, note=pitch, velocity=100)))
        events.append((quarter * PPQ + length, 0, mido.Message("note_off", channel=channel, note=pitch, velocity=0)))
    now = 0
    for at, _, message in sorted(events, key=lambda e: (e[0], e[1])):
        track.append(message.copy(time=at - now))
        now = at
    track.append(mido.MetaMessage("end_of_track", time=0))
    return track


def make(path):
    song = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    conductor.append(mido.MetaMessage("end_of_track", time=QUARTERS * PPQ))
    song.tracks.append(conductor)
    doubled = []
    for q in range(QUARTERS):
        doubled.append((q, 0, 60 + q, PPQ * 3 // 4))
        if q in DOUBLED:
            doubled.append((q, 0, 60 + q, PPQ // 4))
    wheel = [(2, mido.Message("control_change", channel=0, control=1, value=64)),
             (2, mido.Message("pitchwheel", channel=0, pitch=2048))]
    song.tracks.append(notes_track("Doubled", doubled, wheel))
    song.tracks.append(notes_track("Two Chn", [(q, q % 2, 48 + q, PPQ // 2) for q in range(QUARTERS)]))
    song.save(path)


if __name__ == "__main__":
    make(sys.argv[1])
