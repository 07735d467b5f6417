#!/usr/bin/env python3
"""The notation oracle: writes the notation cases (make_notation_cases.py), has songdump --score
show each through the program's own import and score window opening, and checks every staff
against the notation rules (notation_rules.py, written from the rules alone) applied to the
file's notes as python3-mido reads them:

- the display-quantise switches of the automatic triplets (on for the cases that ask for them);
- with the shuffle display on, a triplet value and its half shown as two equal values;
- its columns, one after the other: each chord's start, length, pitches and ties, each rest,
  as the grids, the cuts into tied pieces, the rests and the display values make them; the
  columns fill each bar of the shown range and none crosses a bar line;
- the beat groups: which note columns start a beam;
- the stem directions the staff's stem flags ask for, over each beam group (the steps the
  notes are written on are taken as shown: the spelling has its own tests).

    notation_oracle.py SONGDUMP MAKE_NOTATION_CASES FOLDER

Exit code 0 when every file agrees; otherwise the differences on standard error.
"""

import os
import subprocess
import sys

import mido

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import notation_rules as rules  # noqa: E402

TICKS = 384          # the song's ticks a quarter
SPLIT = 60           # a two-staff part splits at middle C

# The staff settings songdump changes for a case, by file name.
SETTINGS = {"triplets_auto.mid": ["triplets"], "voices_channel.mid": ["voices"], "shuffle.mid": ["triplets", "shuffle"]}


def file_notes(path):
    """(start, end, pitch, channel, track name) in song ticks, and the time signature."""
    song = mido.MidiFile(path)
    scale = TICKS / song.ticks_per_beat
    out, meter = [], (4, 4)
    for track in song.tracks:
        name = next((m.name for m in track if m.type == "track_name"), "")
        now, sounding = 0, {}
        for m in track:
            now += m.time
            if m.type == "time_signature" and now == 0:
                meter = (m.numerator, m.denominator)
            if m.type == "note_on" and m.velocity > 0:
                sounding[(m.channel, m.note)] = now
            elif m.type in ("note_off", "note_on") and (m.channel, m.note) in sounding:
                start = sounding.pop((m.channel, m.note))
                out.append((round(start * scale), round(now * scale), m.note, m.channel, name))
    return out, meter


def parse_dump(text):
    """{(part name, staff index): staff} with its grids, flags, range, switches and columns."""
    staves, window, current = {}, (0, 0), None
    for line in text.splitlines():
        w = line.split()
        if not w:
            continue
        if w[0] == "window":
            window = (int(w[1]), int(w[2]))
        elif w[0] == "staff":
            name = line.split('"')[1]
            rest = line.split('"')[2].split()
            current = {"index": int(w[2]), "grid": int(rest[1]), "end": int(rest[2]), "stems": int(rest[10], 16),
                       "window": window, "switches": [], "columns": []}
            staves[(name, int(w[2]))] = current
        elif w[0] == "quantise":
            current["switches"].append((int(w[1]), int(w[2])))
        elif w[0] == "chord" and "grace" not in w:
            current["columns"].append({"start": int(w[1]), "length": int(w[2]), "notes": [],
                                       "beam": "beam-start" in w, "up": ("stem-up" in w) != ("turned" in w)})
        elif w[0] == "rest":
            current["columns"].append({"start": int(w[1]), "length": int(w[2]), "notes": None})
        elif w[0] == "note":
            current["columns"][-1]["notes"].append({"pitch": int(w[3]), "step": int(w[5]), "tied": "tied-on" in w,
                                                    "continued": "continued" in w})
    return staves


def shown_columns(staff):
    return [(c["start"], c["length"],
             None if c["notes"] is None else sorted((n["pitch"], n["tied"], n["continued"]) for n in c["notes"]))
            for c in staff["columns"]]


def check_staff(where, staff, mine, meter, triplets, shuffled):
    errors = []
    left, right = staff["window"]
    switches, chords = rules.interpret(mine, staff["grid"], staff["end"], left, right, meter, triplets)
    if staff["switches"] != switches:
        errors.append("%s: display grids %s, the rules switch %s" % (where, staff["switches"], switches))
    try:
        expected = rules.display_columns(chords, meter, left, right)
        if shuffled:
            expected = rules.shuffle(expected)
    except rules.Failed as e:
        return errors + ["%s: the rules find %s" % (where, e)]
    want = [(s, l, None if n is None else sorted(tuple(x) for x in n)) for s, l, n in expected]
    got = shown_columns(staff)
    if got != want:
        for g, w in zip(got + [None] * len(want), want + [None] * len(got)):
            if g != w:
                errors.append("%s: column %s, the rules make %s" % (where, g, w))
                break
    at = left
    for c in staff["columns"]:
        if c["start"] != at:
            errors.append("%s: a column at %d where %d was due" % (where, c["start"], at))
        if meter.bar_start(c["start"]) != meter.bar_start(c["start"] + c["length"] - 1):
            errors.append("%s: the column at %d crosses a bar line" % (where, c["start"]))
        at = c["start"] + c["length"]
    if at != right:
        errors.append("%s: the columns end at %d, the range at %d" % (where, at, right))
    if errors:
        return errors
    # Beams and stems over the columns as shown (they agree with the rules by now).
    starts = rules.beam_starts(expected, meter)
    groups, before = [], None
    for c in staff["columns"]:
        if c["notes"] is not None:
            due = c["start"] in starts or before is None or before["notes"] is None
            if c["beam"] != due:
                errors.append("%s: the column at %d %s a beam, the rules %s" %
                              (where, c["start"], "starts" if c["beam"] else "does not start",
                               "start one" if due else "do not"))
            if due or not groups:
                groups.append([])
            groups[-1].append(c)
        before = c
    ups = rules.stem_directions([[(c["length"], [n["step"] for n in c["notes"]]) for c in g] for g in groups],
                                staff["stems"])
    for c, up in zip([c for g in groups for c in g], ups):
        if c["up"] != up:
            errors.append("%s: the stem at %d points %s, the rules %s" %
                          (where, c["start"], "up" if c["up"] else "down", "up" if up else "down"))
    return errors


def check_file(songdump, path):
    settings = SETTINGS.get(os.path.basename(path), [])
    run = subprocess.run([songdump, "--score", path] + settings, capture_output=True, text=True)
    if run.returncode != 0:
        return ["%s: songdump failed: %s" % (path, run.stderr.strip())]
    staves = parse_dump(run.stdout)
    if not staves:
        return ["%s: no staff shown" % path]
    notes, signature = file_notes(path)
    meter = rules.Meter(*signature)
    errors = []
    for (name, index), staff in sorted(staves.items()):
        if "voices" in settings:
            mine = [(s, e, p) for s, e, p, ch, n in notes if n == name and ch == index]
        else:
            two = (name, 1) in staves
            mine = [(s, e, p) for s, e, p, _, n in notes if n == name and (not two or (p < SPLIT) == (index == 1))]
        where = "%s %s staff %d" % (os.path.basename(path), name, index)
        errors += check_staff(where, staff, mine, meter, "triplets" in settings, "shuffle" in settings)
    return errors


def main():
    songdump, maker, folder = sys.argv[1:4]
    subprocess.run([sys.executable, maker, folder], check=True)
    errors = []
    files = sorted(f for f in os.listdir(folder) if f.endswith(".mid"))
    for f in files:
        errors += check_file(songdump, os.path.join(folder, f))
    for e in errors:
        print(e, file=sys.stderr)
    print("%d files, %d differences" % (len(files), len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
