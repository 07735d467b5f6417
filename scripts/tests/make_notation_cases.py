#!/usr/bin/env python3
"""Writes the notation cases as type-1 standard MIDI files at 120 beats a minute in 4/4, 480
ticks a quarter, each with one track "Music" (channel 1, program 0) unless said:

    scale_sharp.mid   a D major scale up and down in eighths, key signature D major
    scale_flat.mid    a B flat major scale up and down in eighths, key signature B flat major
    chords.mid        chords with seconds (C D E, F G A B flat) and clustered accidentals
                      (C sharp D sharp E, F sharp G sharp A sharp B) as half notes
    triplets.mid      eighth triplets on every beat of two bars, then a bar of quarters
    ties.mid          notes held over the bar lines (a dotted half from beat 3, a whole note
                      from beat 2) and a half note on beat 4
    two_voices.mid    a melody above middle C and a bass under it on channel 1, and a second
                      track "Voices" whose upper voice is on channel 1 and lower on channel 2

    make_notation_cases.py <folder>
"""

import os
import sys

import mido

PPQ = 480
QUARTER = PPQ
EIGHTH = PPQ // 2
BAR = 4 * PPQ


def track_of(name, notes, key=None):
    """notes: (tick, pitch, length in ticks, channel)."""
    events = []
    for at, pitch, length, channel in notes:
        events.append((at, 1, mido.Message("note_on", channel=channel, note=pitch, velocity=90)))
        events.append((at + length, 0, mido.Message("note_off", channel=channel, note=pitch, velocity=0)))
    track = mido.MidiTrack([mido.MetaMessage("track_name", name=name, time=0),
                            mido.Message("program_change", channel=0, program=0, time=0)])
    if key is not None:
        track.append(mido.MetaMessage("key_signature", key=key, time=0))
    now = 0
    for at, _, message in sorted(events, key=lambda e: (e[0], e[1], e[2].note)):
        track.append(message.copy(time=at - now))
        now = at
    track.append(mido.MetaMessage("end_of_track", time=0))
    return track


def song_of(bars, *tracks):
    song = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    song.tracks.append(mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=500000, time=0),
                                       mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0),
                                       mido.MetaMessage("end_of_track", time=bars * BAR)]))
    song.tracks.extend(tracks)
    return song


def scale(tonic, steps):
    pitches = [tonic]
    for s in steps:
        pitches.append(pitches[-1] + s)
    run = pitches + pitches[-2::-1]
    return [(i * EIGHTH, p, EIGHTH, 0) for i, p in enumerate(run)]


MAJOR = (2, 2, 1, 2, 2, 2, 1)


def chords():
    shapes = [(60, 62, 64), (65, 67, 69, 70), (61, 63, 64), (66, 68, 70, 71)]
    return [(i * 2 * QUARTER, p, 2 * QUARTER, 0) for i, shape in enumerate(shapes) for p in shape]


def triplets():
    third = QUARTER // 3
    notes = [(b * QUARTER + k * third, 60 + (b * 3 + k) % 12, third, 0) for b in range(8) for k in range(3)]
    notes += [(2 * BAR + q * QUARTER, 67, QUARTER, 0) for q in range(4)]
    return notes


def ties():
    return [(0, 60, 2 * QUARTER, 0), (2 * QUARTER, 64, 3 * QUARTER, 0), (BAR + QUARTER, 67, 4 * QUARTER, 0),
            (2 * BAR + QUARTER, 65, QUARTER, 0), (2 * BAR + 3 * QUARTER, 62, 2 * QUARTER, 0)]


def two_voices():
    upper = [(q * QUARTER, 72 + (q % 4) * 2, QUARTER, 0) for q in range(8)]
    lower = [(h * 2 * QUARTER, 48 + (h % 2) * 5, 2 * QUARTER, 0) for h in range(4)]
    voices_upper = [(q * QUARTER, 67 + (q % 2) * 2, QUARTER, 0) for q in range(8)]
    voices_lower = [(h * 2 * QUARTER, 55, 2 * QUARTER, 1) for h in range(4)]
    return [track_of("Music", upper + lower), track_of("Voices", voices_upper + voices_lower)]


def make(folder):
    os.makedirs(folder, exist_ok=True)
    cases = {
        "scale_sharp.mid": song_of(4, track_of("Music", scale(62, MAJOR), key="D")),
        "scale_flat.mid": song_of(4, track_of("Music", scale(58, MAJOR), key="Bb")),
        "chords.mid": song_of(2, track_of("Music", chords())),
        "triplets.mid": song_of(3, track_of("Music", triplets())),
        "ties.mid": song_of(4, track_of("Music", ties())),
        "two_voices.mid": song_of(2, *two_voices()),
    }
    for name, song in cases.items():
        song.save(os.path.join(folder, name))


if __name__ == "__main__":
    make(sys.argv[1])
