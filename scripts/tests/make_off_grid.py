#!/usr/bin/env python3
"""Writes a type-1 standard MIDI file of one piano track at 384 ticks a quarter, in 4/4 at
120 beats a minute: eight bars of eighth notes, each played off its 96-tick grid point by a
seeded offset of up to 30 ticks either way (none before the song's start), so that a quantise
with grid 96 has every note to move.

    make_off_grid.py <out.mid> [seed]
"""

import random
import sys

import mido

PPQ = 384
EIGHTH = PPQ // 2
NOTES = 64
MAX_OFFSET = 30


def positions(seed):
    """The played positions, in ticks from the song's start."""
    rng = random.Random(seed)
    out = []
    for k in range(NOTES):
        grid = k * EIGHTH
        out.append(max(0, grid + rng.randint(-MAX_OFFSET, MAX_OFFSET)))
    return out


def make(path, seed):
    song = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    conductor.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks.append(conductor)
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("track_name", name="Piano", time=0))
    events = []
    for k, at in enumerate(positions(seed)):
        pitch = 48 + (k * 5) % 24
        events.append((at, 1, mido.Message("note_on", note=pitch, velocity=90, channel=0)))
        events.append((at + 60, 0, mido.Message("note_off", note=pitch, velocity=0, channel=0)))
    now = 0
    for at, _, message in sorted(events, key=lambda e: (e[0], e[1])):
        track.append(message.copy(time=at - now))
        now = at
    track.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks.append(track)
    song.save(path)


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        sys.exit(1)
    make(sys.argv[1], int(sys.argv[2]) if len(sys.argv) == 3 else 76)
