#!/usr/bin/env python3
"""Writes a type-1 standard MIDI file of sixteen named tracks, one per channel, at 480 ticks a
quarter, in 4/4 at 120 beats a minute: each track plays a few phrases of its own lengths, with
rests between them, so that the arrangement shows parts in staggered places.

    make_sixteen_tracks.py <out.mid>
"""

import sys

import mido

NAMES = ["Kick", "Snare", "Hi-Hat", "Toms", "Bass", "Piano L", "Piano R", "Strings",
         "Brass", "Lead", "Pad", "Organ", "Guitar", "Choir", "Percussion", "FX"]
PPQ = 480
BAR = 4 * PPQ


def phrases(track):
    """(first bar, bars) of each phrase the track plays."""
    start = track % 4
    return [(start + k * 6, 2 + (track + k) % 4) for k in range(3)]


def make(path):
    song = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("track_name", name="Tempo", time=0))
    conductor.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    conductor.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks.append(conductor)
    for t, name in enumerate(NAMES):
        channel = t
        track = mido.MidiTrack()
        track.append(mido.MetaMessage("track_name", name=name, time=0))
        track.append(mido.Message("program_change", channel=channel, program=(t * 8) % 128, time=0))
        now = 0
        for first, bars in phrases(t):
            at = first * BAR
            for beat in range(bars * 4):
                note = 36 + (t * 5 + beat * 3) % 48
                track.append(mido.Message("note_on", channel=channel, note=note, velocity=64 + beat % 48,
                                          time=at + beat * PPQ - now))
                now = at + beat * PPQ
                track.append(mido.Message("note_off", channel=channel, note=note, velocity=0, time=PPQ // 2))
                now += PPQ // 2
        track.append(mido.MetaMessage("end_of_track", time=0))
        song.tracks.append(track)
    song.save(path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(1)
    make(sys.argv[1])
