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
    triplets_auto.mid eighth triplets, sixteenths, triplets again and eighths in each bar, for
                      the automatic triplets (the oracle turns them on)
    voices_channel.mid two voices by channel that cross middle C: an upper voice on channel 1
                      dipping to A3, a lower voice on channel 2 rising to E4 (the oracle shows
                      the voices by channel)
    syncopes.mid      a half note on beat 2 and on beat 3, a dotted half on beat 2, a quarter
                      rest and a dotted quarter on the off-beat
    six_eight.mid     6/8: a note of two dotted quarters and an eighth from the bar start, a bar
                      of eighths, a bar of rest
    stems.mid         beam groups high and low on the staff and a whole note, for the stem
                      directions
    rhythms.mid       within the beat: sixteenth, eighth, sixteenth; dotted eighth and
                      sixteenth; an eighth on the off-beat after a sixteenth rest; a sixteenth
                      tied over the beat; quarter and half triplets; a lone sixteenth
    three_four.mid    3/4: quarters, an empty bar, a dotted quarter on the off-beat
    overlaps.mid      a held note under moving eighths, a legato line whose notes end just
                      after the next starts, staccato quarters, notes a few ticks off the beat
                      and a chord whose notes end apart
    shuffle.mid       swung eighths (two thirds of a beat and one third), for the shuffle
                      display with the automatic triplets (the oracle turns both on)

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


def song_of(bars, *tracks, meter=(4, 4)):
    song = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    bar = 4 * PPQ * meter[0] // meter[1]
    song.tracks.append(mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=500000, time=0),
                                       mido.MetaMessage("time_signature", numerator=meter[0], denominator=meter[1],
                                                        time=0),
                                       mido.MetaMessage("end_of_track", time=bars * bar)]))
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


def triplets_auto():
    third, sixteenth = QUARTER // 3, QUARTER // 4
    notes = []
    for bar in range(2):
        at = bar * BAR
        notes += [(at + k * third, 64 + k, third, 0) for k in range(3)]
        notes += [(at + QUARTER + k * sixteenth, 67 - k, sixteenth, 0) for k in range(4)]
        notes += [(at + 2 * QUARTER + k * third, 60 + 2 * k, third, 0) for k in range(3)]
        notes += [(at + 3 * QUARTER + k * EIGHTH, 72 - k, EIGHTH, 0) for k in range(2)]
    return notes


def voices_channel():
    upper = [(q * QUARTER, p, QUARTER, 0) for q, p in enumerate((67, 64, 57, 60, 65, 62, 59, 64))]
    lower = [(h * 2 * QUARTER, p, 2 * QUARTER, 1) for h, p in enumerate((48, 64, 53, 55))]
    return upper + lower


def syncopes():
    return [(0, 67, QUARTER, 0), (QUARTER, 69, 2 * QUARTER, 0), (3 * QUARTER, 71, QUARTER, 0),
            (BAR, 72, QUARTER, 0), (BAR + QUARTER, 71, QUARTER, 0), (BAR + 2 * QUARTER, 69, 2 * QUARTER, 0),
            (2 * BAR + QUARTER, 67, 3 * QUARTER, 0),
            (3 * BAR + QUARTER, 65, QUARTER, 0), (3 * BAR + 2 * QUARTER + EIGHTH, 64, 3 * EIGHTH, 0)]


def six_eight():
    dotted = 3 * EIGHTH
    notes = [(0, 67, 2 * dotted + EIGHTH, 0)]
    notes += [(2 * 2 * dotted + k * EIGHTH, 72 - k, EIGHTH, 0) for k in range(6)]
    return notes


def stems():
    high = [(k * EIGHTH, p, EIGHTH, 0) for k, p in enumerate((74, 76, 77, 79))]
    low = [(2 * QUARTER + k * EIGHTH, p, EIGHTH, 0) for k, p in enumerate((62, 64, 65, 67))]
    middle = [(BAR + k * EIGHTH, p, EIGHTH, 0) for k, p in enumerate((71, 72, 69, 67))]
    whole = [(BAR + 2 * QUARTER, 76, 2 * QUARTER, 0), (2 * BAR, 64, BAR, 0)]
    return high + low + middle + whole


def rhythms():
    s, e, q = QUARTER // 4, EIGHTH, QUARTER
    notes = [(0, 67, s, 0), (s, 69, e, 0), (3 * s, 71, s, 0),            # 16th 8th 16th
             (q, 72, 3 * s, 0), (q + 3 * s, 71, s, 0),                   # dotted 8th 16th
             (2 * q + s, 69, e, 0), (2 * q + 3 * s, 67, 2 * s, 0),       # rest, 8th, 16th over the beat
             (3 * q + s, 65, s, 0)]                                      # the rest of the beat
    t = QUARTER * 2 // 3
    notes += [(BAR + k * t, 60 + 2 * k, t, 0) for k in range(3)]         # quarter triplets
    notes += [(BAR + 2 * q, 72, 2 * t, 0), (BAR + 2 * q + 2 * t, 71, t, 0)]  # a half and a quarter triplet
    notes += [(2 * BAR + 2 * s, 64, s, 0), (2 * BAR + q + e, 65, 3 * e, 0)]  # lone 16th; 8th into the next beat
    return notes


def three_four():
    bar = 3 * QUARTER
    notes = [(k * QUARTER, 64 + k, QUARTER, 0) for k in range(3)]
    notes += [(2 * bar + EIGHTH, 67, 3 * EIGHTH, 0), (2 * bar + 2 * QUARTER, 65, QUARTER, 0)]
    return notes


def shuffle():
    long, short = 2 * QUARTER // 3, QUARTER // 3
    notes = []
    for beat in range(6):
        at = beat * QUARTER
        notes += [(at, 67 + beat % 3, long, 0), (at + long, 64 + beat % 3, short, 0)]
    return notes


def overlaps():
    tick = PPQ // 48   # ten of the song's ticks
    notes = [(0, 60, BAR, 0)] + [(k * EIGHTH, 72 - k, EIGHTH, 0) for k in range(8)]
    notes += [(BAR + k * QUARTER, 64 + k, QUARTER + tick // 2, 0) for k in range(4)]
    notes += [(2 * BAR + k * QUARTER + tick, 67, EIGHTH // 3, 0) for k in range(4)]
    notes += [(3 * BAR, 60, QUARTER, 0), (3 * BAR, 64, 2 * QUARTER, 0), (3 * BAR, 67, 3 * QUARTER + tick, 0),
              (3 * BAR + 3 * QUARTER + EIGHTH, 72, EIGHTH - tick, 0)]
    return notes


def make(folder):
    os.makedirs(folder, exist_ok=True)
    cases = {
        "scale_sharp.mid": song_of(4, track_of("Music", scale(62, MAJOR), key="D")),
        "scale_flat.mid": song_of(4, track_of("Music", scale(58, MAJOR), key="Bb")),
        "chords.mid": song_of(2, track_of("Music", chords())),
        "triplets.mid": song_of(3, track_of("Music", triplets())),
        "ties.mid": song_of(4, track_of("Music", ties())),
        "two_voices.mid": song_of(2, *two_voices()),
        "triplets_auto.mid": song_of(2, track_of("Music", triplets_auto())),
        "voices_channel.mid": song_of(2, track_of("Voices", voices_channel())),
        "syncopes.mid": song_of(4, track_of("Music", syncopes())),
        "six_eight.mid": song_of(3, track_of("Music", six_eight()), meter=(6, 8)),
        "stems.mid": song_of(3, track_of("Music", stems())),
        "rhythms.mid": song_of(3, track_of("Music", rhythms())),
        "three_four.mid": song_of(3, track_of("Music", three_four()), meter=(3, 4)),
        "shuffle.mid": song_of(2, track_of("Music", shuffle())),
        "overlaps.mid": song_of(4, track_of("Music", overlaps())),
    }
    for name, song in cases.items():
        song.save(os.path.join(folder, name))


if __name__ == "__main__":
    make(sys.argv[1])
