#!/usr/bin/env python3
"""Writes a type-1 standard MIDI file at 120 beats a minute, 480 ticks a quarter, of six bars:
two of 4/4, then 3/4 from bar 3. "Melody" (channel 1) starts with the text event "dolce" and
walks in quarters and eighth triplets in both metres; "Bass" (channel 2) holds a half and a
quarter (two dotted halves in 3/4) in the bass clef's range.

    make_score_signs.py <out.mid>
"""

import sys

import mido

PPQ = 480
FOUR_FOUR_BARS = 2
THREE_FOUR_BARS = 4
TRIPLET = PPQ // 3


def notes(track, channel, items):
    """(pitch, ticks) pairs played one after another, a pitch of None resting."""
    wait = 0
    for pitch, ticks in items:
        if pitch is None:
            wait += ticks
            continue
        track.append(mido.Message("note_on", channel=channel, note=pitch, velocity=90, time=wait))
        track.append(mido.Message("note_off", channel=channel, note=pitch, velocity=0, time=ticks))
        wait = 0


def triplet(a, b, c):
    return [(a, TRIPLET), (b, TRIPLET), (c, TRIPLET)]


def make(path):
    song = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=3, denominator=4, time=FOUR_FOUR_BARS * 4 * PPQ))
    conductor.append(mido.MetaMessage("end_of_track", time=THREE_FOUR_BARS * 3 * PPQ))
    song.tracks.append(conductor)

    melody = mido.MidiTrack()
    melody.append(mido.MetaMessage("track_name", name="Melody", time=0))
    melody.append(mido.MetaMessage("text", text="dolce", time=0))
    melody.append(mido.Message("program_change", channel=0, program=73, time=0))
    notes(melody, 0, [(72, PPQ), (74, PPQ)] + triplet(76, 77, 79) + [(77, PPQ)] +
          [(76, PPQ)] + triplet(74, 72, 74) + [(76, 2 * PPQ)] +
          [(77, PPQ)] + triplet(79, 77, 76) + [(74, PPQ)] +
          [(72, PPQ), (74, PPQ), (76, PPQ)] +
          triplet(77, 79, 81) + [(79, PPQ), (77, PPQ)] +
          [(76, 3 * PPQ)])
    melody.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks.append(melody)

    bass = mido.MidiTrack()
    bass.append(mido.MetaMessage("track_name", name="Bass", time=0))
    bass.append(mido.Message("program_change", channel=1, program=32, time=0))
    notes(bass, 1, [(48, 2 * PPQ), (43, 2 * PPQ), (45, 2 * PPQ), (41, 2 * PPQ)] +
          [(48, 3 * PPQ), (43, 3 * PPQ), (45, 3 * PPQ), (48, 3 * PPQ)])
    bass.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks.append(bass)
    song.save(path)


if __name__ == "__main__":
    make(sys.argv[1])
