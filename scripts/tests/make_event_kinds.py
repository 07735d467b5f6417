#!/usr/bin/python3
"""Writes editors/tests/data/event_kinds.mid with python3-mido: one track of every channel
message kind on channels 1 and 16, notes of several lengths and a system exclusive message,
for the event list columns' test.

    make_event_kinds.py <output file>
"""

import sys

import mido


def main():
    track = mido.MidiTrack()
    at = 0

    def put(message, tick):
        nonlocal at
        track.append(message.copy(time=tick - at))
        at = tick

    put(mido.Message("note_on", channel=0, note=60, velocity=100), 0)
    put(mido.Message("note_on", channel=15, note=38, velocity=1), 96)
    put(mido.Message("note_off", channel=0, note=60, velocity=64), 384)
    put(mido.Message("control_change", channel=15, control=7, value=90), 400)
    put(mido.Message("program_change", channel=0, program=0), 500)
    put(mido.Message("aftertouch", channel=15, value=33), 600)
    put(mido.Message("polytouch", channel=0, note=61, value=44), 700)
    put(mido.Message("pitchwheel", channel=15, pitch=-8192), 800)
    put(mido.Message("note_off", channel=15, note=38, velocity=0), 1000)
    put(mido.Message("sysex", data=[0x41, 0x10, 0x42, 0x12]), 1536)
    put(mido.Message("note_on", channel=15, note=127, velocity=127), 3072)
    put(mido.Message("note_on", channel=15, note=127, velocity=0), 3072 + 4000)
    song = mido.MidiFile(ticks_per_beat=384)
    song.tracks.append(track)
    song.save(sys.argv[1])


if __name__ == "__main__":
    main()
