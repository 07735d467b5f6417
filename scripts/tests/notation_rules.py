"""The notation rules of one staff, written from the rules alone for the notation oracle: the
notes as the interpretation shows them (grids, automatic triplets, cuts into tied pieces),
the rests and display values that the columns are written with, the beat groups and the stem
directions.

Columns are [start, length, notes] with notes a list of [pitch, tied_on, continued]; a rest
column has notes None. Ticks: 384 a quarter.
"""

WHOLE = 1536

# The lengths a column may be written with, in table order.
DISPLAY_VALUES = [2688, 1344, 672, 336, 168, 1536, 768, 384, 192, 96, 48, 24,
                  2304, 1152, 576, 288, 144, 72, 512, 256, 128, 64, 32, 16]


class Meter:
    """The beat grid of a time signature n/d (one signature for the whole staff)."""

    GROUPS = {1: [1], 2: [2], 3: [3], 4: [2, 2], 5: [3, 2], 6: [3, 3], 7: [3, 2, 2], 8: [2, 2, 2, 2],
              9: [3, 3, 3], 10: [2] * 5, 11: [3, 3, 3, 2], 12: [3, 3, 3, 3], 13: [3, 3, 3, 2, 2],
              14: [2] * 7, 15: [3] * 5, 16: [2] * 8}

    def __init__(self, n, d):
        self.unit = WHOLE // d
        self.bar = self.unit * n
        sizes, total, ends = self.GROUPS[n], 0, []
        for s in sizes:
            total += s * self.unit
            ends.append(total)
        if d <= 4:
            self.groups = ends
            self.beats = [self.unit * (k + 1) for k in range(n)]
        else:
            self.beats = ends
            self.groups = ends[1::2] if n in (8, 12) else list(ends)

    def bar_start(self, t):
        return t // self.bar * self.bar

    def grid(self, t):
        """(bar start, beat start, beat end, group start, group end) of the tick."""
        b = self.bar_start(t)
        off = t - b
        prev = 0
        for e in self.beats:
            if e > off:
                break
            prev = e
        beat_start, beat_end = b + prev, b + e
        prev = 0
        group_end = None
        for g in self.groups:
            if g > off:
                group_end = g
                break
            prev = g
        if group_end is None:
            group_end, prev = self.groups[0], 0
        return b, beat_start, beat_end, b + prev, b + group_end

    def next_beat_end(self, beat_end):
        """The end of the beat after the one that ends at beat_end."""
        return self.grid(beat_end)[2]

    def display_values(self, beat):
        table = list(DISPLAY_VALUES)
        if beat % 72 == 0:
            for i in (0, 1, 5):
                table[i] = 0
            if beat <= 576:
                table[6] = 0
            if beat <= 288:
                table[7] = 0
        return table


def plain(v):
    return v % 16 != 0 or v % 3 == 0


def is_offbeat(p, v):
    if plain(v):
        return p % (2 * v) == v
    return (p + 3 * v) % (3 * v) > 0


class Failed(Exception):
    pass


def display_columns(columns, meter, start, end):
    """Rests in the gaps, then every column cut at bar lines and into display values, a piece
    after a cut processed in its turn: the staff's columns in order. Halving is repeated until
    the column has a display value."""
    cols = []
    free = start
    for c in columns:
        if c[0] > free:
            cols.append([free, c[0] - free, None])
        cols.append([c[0], c[1], [list(n) for n in c[2]]])
        free = c[0] + c[1]
    if free < end:
        cols.append([free, end - free, None])

    def split(i, t):
        c = cols[i]
        if not c[0] < t < c[0] + c[1]:
            return False
        rest = [t, c[0] + c[1] - t, None if c[2] is None else [[p, tied, True] for p, tied, _ in c[2]]]
        if c[2] is not None:
            for n in c[2]:
                n[1] = True
        c[1] = t - c[0]
        cols.insert(i + 1, rest)
        return True

    def level_points(beat_start, beat_end):
        """The split points tried when halving: the beat's thirds or end, then ever finer halves."""
        beat = beat_end - beat_start
        points = []
        if beat % 72 == 0:
            points.append([beat_start + 2 * beat // 3])
            points.append([beat_start + beat // 3, beat_start + 2 * beat // 3])
        points.append([beat_end])
        step = beat
        while step > 1:
            step //= 2
            points.append(list(range(beat_start + step, beat_end, step)))
        return points

    def halve(i, beat_start, beat_end):
        c = cols[i]
        for level in level_points(beat_start, beat_end):
            for t in level:
                if split(i, t):
                    return
        raise Failed("no point to halve the column at %d (%d)" % (c[0], c[1]))

    i = 0
    while i < len(cols):
        c = cols[i]
        p = c[0]
        b, beat_start, beat_end, group_start, group_end = meter.grid(p)
        beat = beat_end - beat_start
        split(i, b + meter.bar)
        table = meter.display_values(beat)
        p, l = c[0], c[1]
        if c[2] is None:
            if p == b and l == meter.bar:
                i += 1
                continue
            split(i, group_end)
            l = c[1]
            if p in (group_start, group_end) and l in (2 * meter.unit, beat):
                i += 1
                continue
            # A dotted rest may stay whole across the beat end; every other rest is split there.
            u, off = l // 3, p - b
            dotted_group = (group_end - group_start) % 72 == 0
            whole = l % 72 == 0 and (l >= group_end - group_start or is_offbeat(off, u) or
                                     (off == 4 * u and not dotted_group) or (off == 2 * u and dotted_group))
            if not whole:
                split(i, beat_end)
        else:
            whole_bar = p == b and l == meter.bar
            if beat % 72 == 0 and p != beat_start and p + l > beat_end and (p - beat_start) % 72 != 0:
                split(i, beat_end)
            l = c[1]
            if p < group_end < p + l:
                if beat % 72 == 0 or (group_end - group_start) % 72 == 0:
                    if not whole_bar:
                        split(i, group_end)
                else:
                    # "Starts on its beat's start" read as the start of its group: a half note
                    # on the second beat of 4/4 is written as two tied quarters.
                    keep = p == b or \
                        (p == group_start and l <= WHOLE and (p + l == meter.next_beat_end(beat_end) or p + l == b + meter.bar)) or \
                        (meter.bar == WHOLE and meter.unit == 384 and p - b == 768)
                    if not keep:
                        split(i, group_end)
            l = c[1]
            span = beat // 3 if beat % 72 == 0 else beat
            if l % 168 == 0:
                sub = 2 * l // 7
            elif l % 72 == 0:
                sub = l // 3
            else:
                sub = l // 2
            aligned = (p - b) % span == 0 or (l == 512 and p - b == 512) or (sub > 0 and (p - beat_start) % sub == 0)
            if not aligned:
                halve(i, beat_start, beat_end)
        # Within the beat.
        p, l = c[0], c[1]
        if l != 256 and l < beat and p != beat_start:
            s = beat
            while True:
                s = s // 3 if s % 72 == 0 else s // 2
                if s <= 0 or (p - beat_start) % s == 0:
                    break
            if s > 0 and 2 * s != meter.unit:
                L = min(l // 3 if l % 72 == 0 else l, s) * 2
                if beat % 72 != 0 or p - beat_start < 6 * L:
                    cuts = (beat_start + 2 * L, beat_start + 4 * L) if p - beat_start < 4 * L else \
                        (beat_start + 6 * L, beat_start + 8 * L)
                else:
                    cuts = (beat_start + 8 * L, beat_start + 10 * L)
            else:
                cuts = (beat_end, beat_end)
            split(i, cuts[1])
            split(i, cuts[0])
        # Display value.
        values = table[5:] if c[2] is None else table
        if (c[0] - b) % meter.unit == 0:
            while c[1] not in values:
                inside = [b + e for e in meter.beats if c[0] < b + e < c[0] + c[1]]
                if not inside or not split(i, inside[-1]):
                    break
        while c[1] not in values:
            halve(i, beat_start, beat_end)
        if c[1] == 512 and c[0] == beat_start and i + 1 < len(cols) and cols[i + 1][1] < 129:
            split(i, beat_end)
        i += 1
    return cols


def beam_starts(cols, meter):
    """The columns that start a beam group: each at or after its group's beat end, or after a
    column of a quarter or longer (or a quarter triplet)."""
    starts = set()
    group_end = None
    long_before = True
    for start, length, _ in cols:
        if group_end is None or start >= group_end or long_before:
            starts.add(start)
            group_end = meter.grid(start)[2]
        long_before = length >= 384 or length == 256
    return starts


def stem_directions(groups, flags):
    """Stems up per group of note columns ([length, steps]), from the staff's stem flags:
    0x10 up, 0x20 by the notes (their average step above the middle line), else down; a
    whole-bar column down."""
    out = []
    for group in groups:
        steps = [s for _, ss in group for s in ss]
        computed = len(steps) > 0 and sum(steps) > 4 * len(steps)
        for length, _ in group:
            if length == WHOLE:
                out.append(False)
            elif flags & 0x10:
                out.append(True)
            elif flags & 0x20:
                out.append(computed)
            else:
                out.append(False)
    return out


def round_in_bar(meter, t, grid):
    b = meter.bar_start(t)
    return grid * ((t + grid // 2 - b) // grid) + b


def end_grid_of(grid, staff_end, d):
    """The end grid of a display-quantise symbol with the note grid."""
    r = staff_end
    if d == 8:
        r = min(r, 192)
    elif d == 16:
        r = min(r, 96)
    if not plain(grid) and plain(r) and r < 3 * grid:
        return r * 2 // 3
    if plain(r) or plain(grid):
        return r
    return r * 3 // 2


def automatic_triplets(starts, g, left, right, meter, loose=False, sticky=False):
    """The display-quantise switches [(tick, grid)] that the note starts ask for."""
    if plain(g):
        a = 2 * g // 3
        offsets, cycle, margin = (a, 2 * a), 2 * g, a // 2 - 1
    else:
        a = 3 * g // 2
        offsets, cycle, margin = (a,), 3 * g, g // 2 - 1
    base = max(1, g // 8) if loose else 1
    tolerance = base
    switches = [(left, g)]
    switched, last = False, None
    for st in sorted(starts):
        if st >= right:
            break
        d = (st - meter.bar_start(st)) % cycle
        if d <= margin or d >= cycle - margin:
            continue
        cycle_start = st - d
        hit = any(abs(d - o) < tolerance for o in offsets)
        if hit and not switched and cycle_start != last:
            if cycle_start == left:
                switches[0] = (left, a)
            elif left < cycle_start < right:
                switches.append((cycle_start, a))
            switched, last = True, cycle_start
            if sticky:
                tolerance = g // 4
        elif not hit and switched and cycle_start != last:
            tolerance = base
            if left <= cycle_start < right:
                switches.append((cycle_start, g))
            switched, last = False, cycle_start
    return switches


def interpret(notes, grid, staff_end, left, right, meter, triplets=False):
    """(switches, chords) of one staff's notes (start, end, pitch) shown over [left, right)."""
    shown = sorted([max(s, left), e, p] for s, e, p in notes if e > left and s < right)
    switches = automatic_triplets([n[0] for n in shown], grid, left, right, meter) if triplets else [(left, grid)]

    def grid_at(t):
        return [g for at, g in switches if at <= t][-1]

    def end_at(t):
        return end_grid_of(grid_at(t), staff_end, WHOLE // meter.unit)

    # Starts to the note grid; the sounding end kept as the marker.
    marked = []
    for start, end, pitch in shown:
        start = round_in_bar(meter, start, grid_at(start))
        if start == right:
            continue
        marked.append([start, min(end, right - 1), pitch])
    marked.sort(key=lambda n: (n[0], n[2]))
    for n in marked:
        m = n[1]
        e = end_at(m)
        b = meter.bar_start(m)
        cell = b + (m - b) // e * e
        legato = None
        if m != cell:
            later = [o[0] for o in marked if o[0] > n[0] and cell <= o[0] <= cell + e]
            legato = min(later) if later else None
        m = legato if legato is not None else b + (m - b + e // 2) // e * e
        if m <= n[0]:
            m += e
        n[1] = min(m, right) - n[0]
    # Lengths to the grid in force at their ends.
    kept = []
    for start, length, pitch in marked:
        g = grid_at(start + length)
        length = round_in_bar(meter, start + length, g) - start
        if length <= 0:
            length = grid_at(start)
        length = min(length, right - start)
        if length > 0:
            kept.append([start, length, pitch, False, False])
    kept.sort(key=lambda n: (n[0], n[2]))

    def cut(i, at, shorten):
        n = kept[i]
        if shorten:
            n[1] = at - n[0]
            return
        piece = [at, n[0] + n[1] - at, n[2], n[3], True]
        n[1], n[3] = at - n[0], True
        kept.append(piece)
        kept.sort(key=lambda o: (o[0], o[2]))

    # A note cut by the first later note that starts inside it.
    i = 0
    while i < len(kept):
        n = kept[i]
        end = n[0] + n[1]
        at = next((o[0] for o in kept if n[0] < o[0] < end), None)
        if at is not None:
            cut(i, at, end - at <= 15 or at == right)
        i += 1
    # Every end cuts the notes that sound over it.
    i = 0
    while i < len(kept):
        c = kept[i][0] + kept[i][1]
        j = 0
        while j < len(kept):
            o = kept[j]
            if o[0] < c < o[0] + o[1]:
                before, after = c - o[0], o[0] + o[1] - c
                cut(j, c, before < 16 or after < 16 or c == right)
            j += 1
        i += 1
    chords = {}
    for start, length, pitch, tied_on, continued in kept:
        chords.setdefault(start, []).append((length, [pitch, tied_on, continued]))
    out = []
    for start in sorted(chords):
        members = sorted(chords[start], key=lambda m: m[1][0])
        out.append([start, members[0][0], [m[1] for m in members]])
    return switches, out


def shuffle(cols):
    """A column on a plain position of its bar with a triplet length d, followed by one of d / 2,
    shown with it as two equal values of (d / 2) / 2 x 3."""
    i = 0
    while i + 1 < len(cols):
        c, f = cols[i], cols[i + 1]
        d = c[1]
        if plain(c[0] % WHOLE) and not plain(d) and f[0] == c[0] + d and f[1] == d // 2:
            value = d // 2 // 2 * 3
            c[1] = f[1] = value
            f[0] = c[0] + value
            i += 2
            continue
        i += 1
    return cols
