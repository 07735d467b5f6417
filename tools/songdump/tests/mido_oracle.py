#!/usr/bin/python3
"""Compares what songdump reports for generated MIDI files with what mido reads from them.

usage: mido_oracle.py SONGDUMP MIDIGEN

mido's events are scaled to 384 ticks per quarter the way the import scales them (both
halved for an even division, truncated), and turned into the lines songdump prints: every
track that gets a part gives the same events in the same order (notes with their release
velocity and length (a note the file never ends lasts to the end of its track),
controllers, programs, pressures, pitch bends, system exclusive data,
texts); the tempo map holds the file's tempo and signature events. A damaged file must fail
with exit code 1 and a message.
"""
import os
import subprocess
import sys
import tempfile

import mido


def scale_of(division):
    return (192, division // 2) if division % 2 == 0 else (384, division)


def expected(path):
    f = mido.MidiFile(path)
    target, divisor = scale_of(f.ticks_per_beat)
    tracks = []
    tempo = []
    for index, track in enumerate(f.tracks):
        captured = set() if f.type == 1 else {"program", 0, 32, 7, 10}
        lines = []
        pending = {}
        total = 0
        has_channel_events = False
        for msg in track:
            total += msg.time
            pos = total * target // divisor
            if msg.is_meta:
                if msg.type == "set_tempo":
                    us = msg.tempo
                    bpm = 60000000 // us
                    if 30 <= bpm <= 249:
                        r = 60000000 % us
                        frac = 0 if r == 0 else (10000000 // ((us * 1000) // r) + 5) // 10
                        tempo.append((pos, 1, "%d.%03d" % (bpm, frac)))
                elif msg.type == "time_signature":
                    tempo.append((pos, 2, "%d/%d" % (msg.numerator, msg.denominator)))
                elif msg.type in ("text", "lyrics"):
                    data = msg.text.encode("latin-1")[:511]
                    kind = 1 if msg.type == "text" else 5
                    lines.append([pos, "meta", 0, kind] + list(data))
                continue
            if msg.type == "sysex":
                lines.append([pos, "sysex", 0, " ".join("%02X" % b for b in (0xF0,) + tuple(msg.data) + (0xF7,))])
                continue
            has_channel_events = True
            ch = msg.channel + 1
            if msg.type == "note_on" and msg.velocity > 0:
                line = [pos, "note", ch, msg.note, msg.velocity, 0, 0]
                lines.append(line)
                pending.setdefault((ch, msg.note), []).append(line)
            elif msg.type in ("note_off", "note_on"):
                waiting = pending.get((ch, msg.note))
                if waiting:
                    line = waiting.pop(0)
                    line[5] = msg.velocity if msg.type == "note_off" else 0
                    line[6] = min(pos - line[0], 0xFFFF)
            elif msg.type == "control_change":
                if msg.control in (0, 32, 7, 10) and msg.control not in captured:
                    captured.add(msg.control)
                    continue
                lines.append([pos, "controller", ch, msg.control, msg.value])
            elif msg.type == "program_change":
                if "program" not in captured:
                    captured.add("program")
                    continue
                lines.append([pos, "program", ch, msg.program])
            elif msg.type == "pitchwheel":
                lines.append([pos, "pitch-bend", ch, msg.pitch + 8192])
            elif msg.type == "aftertouch":
                lines.append([pos, "channel-pressure", ch, msg.value])
            elif msg.type == "polytouch":
                lines.append([pos, "poly-pressure", ch, msg.note, msg.value])
        for waiting in pending.values():
            for line in waiting:
                line[6] = min(pos - line[0], 0xFFFF)
        if f.type == 1 and index == 0 and not has_channel_events:
            continue
        tracks.append(["\t".join(str(x) for x in line) for line in lines])
    # later events of one kind at one position replace earlier ones; 120 bpm and 4/4 at 0 by default
    last = {}
    for pos, kind, text in tempo:
        last[(pos, kind)] = text
    last.setdefault((0, 1), "120.000")
    last.setdefault((0, 2), "4/4")
    return tracks, ["%d\t%s" % (pos, last[(pos, kind)]) for pos, kind in sorted(last)]


def songdump(tool, mode, path):
    out = subprocess.run([tool, mode, path], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError("songdump %s %s failed: %s" % (mode, path, out.stderr))
    return out.stdout.splitlines()


def actual(tool, path):
    tracks = {}
    for line in songdump(tool, "--events", path):
        fields = line.split("\t")
        tracks.setdefault((int(fields[1]), int(fields[2])), []).append("\t".join(fields[3:]))
    tempo = sorted(songdump(tool, "--tempo", path), key=lambda l: (int(l.split("\t")[0]), "/" in l))
    return [tracks[k] for k in sorted(tracks)], tempo


def main():
    tool, generator = sys.argv[1], sys.argv[2]
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([generator, folder], check=True)
        names = sorted(n for n in os.listdir(folder) if n.endswith(".mid"))
        if not names:
            print("no generated files")
            return 1
        for name in names:
            path = os.path.join(folder, name)
            want_tracks, want_tempo = expected(path)
            got_tracks, got_tempo = actual(tool, path)
            want_tempo.sort(key=lambda l: (int(l.split("\t")[0]), "/" in l))
            problems = []
            if len(want_tracks) != len(got_tracks):
                problems.append("%d tracks with events, songdump %d" % (len(want_tracks), len(got_tracks)))
            for k, (want, got) in enumerate(zip(want_tracks, got_tracks)):
                if want != got:
                    first = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
                    problems.append("track %d differs at event %d: mido %r, songdump %r" % (
                        k, first, want[first] if first < len(want) else None, got[first] if first < len(got) else None))
            if want_tempo != got_tempo:
                problems.append("tempo map: mido %r, songdump %r" % (want_tempo, got_tempo))
            events = sum(len(t) for t in got_tracks)
            print("%s: %d events, %d tempo-map events%s" % (name, events, len(got_tempo), ": " if problems else ", same"))
            for p in problems:
                print("  " + p)
            failures += bool(problems) or events == 0

        # a damaged file: the reader's error and exit code 1
        damaged = os.path.join(folder, "damaged.mid")
        with open(damaged, "wb") as out:
            out.write(b"MThd\0\0\0\6\0\1\0\1\0\x60MTrk\0\0\0\4\0\x40\x40\x00")
        run = subprocess.run([tool, "--events", damaged], capture_output=True, text=True)
        if run.returncode != 1 or "running status" not in run.stderr or run.stdout:
            print("damaged file: exit %d, stderr %r" % (run.returncode, run.stderr))
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
