#!/usr/bin/env python3
"""The notation oracle: writes the notation cases (make_notation_cases.py), has songdump --score
show each through the program's own import and score window opening, and checks every staff:

- its notes, with the pieces a tie joins taken together again, are those that the
  interpretation's rules make of the file's notes as python3-mido reads them: starts on the
  note grid counted from the bar start, ends on the end grid with legato kept, a note cut by a
  later one that starts inside it, by the end of one it sounds over, or by the end of the shown
  range, and the short remainders of such cuts dropped (written here from the rules alone);
- its chord and rest columns fill each bar of the shown range, one after the other.

    notation_oracle.py SONGDUMP MAKE_NOTATION_CASES FOLDER

Exit code 0 when every file agrees; otherwise the differences on standard error.
"""

import os
import subprocess
import sys

import mido

TICKS = 384          # the song's ticks a quarter
BAR = 4 * TICKS      # every case is in 4/4
SPLIT = 60           # a two-staff part splits at middle C


def plain(v):
    return v % 16 != 0 or v % 3 == 0


def bar_start(t):
    return t // BAR * BAR


def round_in_bar(t, grid):
    b = bar_start(t)
    return grid * ((t + grid // 2 - b) // grid) + b


def file_notes(path):
    """(start, end, pitch, channel, track name) in song ticks."""
    song = mido.MidiFile(path)
    scale = TICKS / song.ticks_per_beat
    out = []
    for track in song.tracks:
        name = next((m.name for m in track if m.type == "track_name"), "")
        now, sounding = 0, {}
        for m in track:
            now += m.time
            if m.type == "note_on" and m.velocity > 0:
                sounding[(m.channel, m.note)] = now
            elif m.type in ("note_off", "note_on") and (m.channel, m.note) in sounding:
                start = sounding.pop((m.channel, m.note))
                out.append((round(start * scale), round(now * scale), m.note, m.channel, name))
    return out


def interpret(notes, grid, end_grid, left, right):
    """The notes of one staff, (start, length, pitch), as the rules show them (ties joined)."""
    if not plain(grid) and plain(end_grid) and end_grid < 3 * grid:
        end_grid = end_grid * 2 // 3
    elif not (plain(end_grid) or plain(grid)):
        end_grid = end_grid * 3 // 2
    shown = []
    for start, end, pitch in sorted(notes):
        if end <= left or start >= right:
            continue
        shown.append([max(start, left), end, pitch])
    # Starts to the note grid; the sounding end kept as the marker.
    marked = []
    for n in shown:
        start = round_in_bar(n[0], grid)
        if start == right:
            continue
        marked.append([start, min(n[1], right - 1), n[2]])
    marked.sort(key=lambda n: (n[0], n[2]))
    for n in marked:
        m = n[1]
        b = bar_start(m)
        cell = b + (m - b) // end_grid * end_grid
        legato = None
        if m != cell:
            later = [o[0] for o in marked if o[0] > n[0] and cell <= o[0] <= cell + end_grid]
            legato = min(later) if later else None
        m = legato if legato is not None else b + (m - b + end_grid // 2) // end_grid * end_grid
        if m <= n[0]:
            m += end_grid
        n[1] = min(m, right) - n[0]
    # Lengths to the note grid.
    kept = []
    for start, length, pitch in marked:
        length = round_in_bar(start + length, grid) - start
        if length <= 0:
            length = grid
        length = min(length, right - start)
        if length > 0:
            kept.append([start, length, pitch])
    kept.sort(key=lambda n: (n[0], n[2]))
    # Cuts: a note starting inside another, then each end over the notes that sound past it.
    # A cut that leaves a piece is a tie, joined again here; what it shortens is lost.
    for i, n in enumerate(kept):
        end = n[0] + n[1]
        cut = next((o[0] for o in kept[i + 1:] if n[0] < o[0] < end), None)
        if cut is not None and (end - cut <= 15 or cut == right):
            n[1] = cut - n[0]
    for n in list(kept):
        c = n[0] + n[1]
        for o in kept:
            if o[0] < c < o[0] + o[1]:
                before, after = c - o[0], o[0] + o[1] - c
                if before < 16 or after < 16 or c == right:
                    o[1] = before
    return sorted((n[0], n[1], n[2]) for n in kept)


def parse_dump(text):
    """{(part name, staff index): staff} with its grids, range, notes and columns."""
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
            current = {"index": int(w[2]), "grid": int(rest[1]), "end": int(rest[2]), "window": window,
                       "notes": [], "columns": []}
            staves[(name, int(w[2]))] = current
        elif w[0] == "note":
            current["notes"].append((int(w[1]), int(w[2]), int(w[3]), "tied-on" in w, "continued" in w))
        elif w[0] in ("chord", "rest"):
            if "grace" not in w:
                current["columns"].append((int(w[1]), int(w[2])))
    return staves


def join_ties(pieces):
    """The pieces a tie joins taken together: (start, length, pitch)."""
    open_ties, out = {}, []
    for start, length, pitch, tied_on, continued in sorted(pieces, key=lambda p: (p[0], p[2])):
        key = (pitch, start)
        if continued and key in open_ties:
            note = open_ties.pop(key)
            note[1] += length
        else:
            note = [start, length, pitch]
            out.append(note)
        if tied_on:
            open_ties[(pitch, start + length)] = note
    return sorted(tuple(n) for n in out)


def check_file(songdump, path):
    errors = []
    run = subprocess.run([songdump, "--score", path], capture_output=True, text=True)
    if run.returncode != 0:
        return ["%s: songdump failed: %s" % (path, run.stderr.strip())]
    staves = parse_dump(run.stdout)
    if not staves:
        return ["%s: no staff shown" % path]
    notes = file_notes(path)
    for (name, index), staff in sorted(staves.items()):
        two = (name, 1) in staves
        mine = [(s, e, p) for s, e, p, _, n in notes if n == name and (not two or (p < SPLIT) == (index == 1))]
        left, right = staff["window"]
        expected = interpret(mine, staff["grid"], staff["end"], left, right)
        shown = join_ties(staff["notes"])
        if shown != expected:
            errors.append("%s %s staff %d: shown %s, the rules make %s" % (path, name, index, shown, expected))
        at = left
        for start, length in staff["columns"]:
            if start != at:
                errors.append("%s %s staff %d: a column at %d where %d was due" % (path, name, index, start, at))
            if bar_start(start) != bar_start(start + length - 1):
                errors.append("%s %s staff %d: the column at %d crosses a bar line" % (path, name, index, start))
            at = start + length
        if at != right:
            errors.append("%s %s staff %d: the columns end at %d, the range at %d" % (path, name, index, at, right))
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
