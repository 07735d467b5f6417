/*
 * Turns the chord columns of one staff range into columns whose lengths can be written as single
 * note or rest values. make_display_values sets the pass state and runs fill_rests, which closes
 * the gaps between note columns. It then walks the columns in order, putting in time signatures
 * and bar lines, cutting at bars and passing each column to split_into_values. A cut shortens the
 * column in hand and links the remainder after it, so the same walk meets the remainder next and
 * cuts it further. The helpers share the staff, range and display bits through file-level
 * variables, and the value table changes with the beat, so one pass must finish before another
 * starts.
 */
#include "score/display_values.h"

#include <algorithm>
#include <vector>
#include "score/bar_list.h"
#include "score/beat_grid.h"
#include "score/beat_groups.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "score/staff_record.h"
#include "score/time_signatures.h"
#include "shell/dialogs/snap_grid.h"

// Lengths in ticks, a quarter being 384. The order is fixed: adjust_value_table rewrites entries
// 0, 1, 5, 6 and 7 by index, and rests are looked up from kFirstRestValue on. An entry of 0 is
// switched off and skipped, while the -1 ends the search, so it must stay last.
int32_t displayValueTable[kDisplayValues + 1] = {
    2688, 1344, 672,  336, 168,                 // double-dotted
    1536, 768,  384,  192, 96,  48, 24,         // plain
    2304, 1152, 576,  288, 144, 72,             // dotted
    512,  256,  128,  64,  32,  16,             // triplet
    -1,
};
// Cleared at the start of make_display_values and set through fail when a column has no point left
// to cut at. A pass that returns 0 with this still 0 stopped because a record could not be had.
int16_t displayValueError = 0;

namespace {

// The pass's state: the staff, its range and the display bits in force at the range start.
StaffRecord* passStaff = nullptr;
const ScoreRange* passRange = nullptr;
uint16_t displayBits = 0;

// Entries (from 0) that the beat decides.
constexpr int kDoubleDottedWhole = 0, kDoubleDottedHalf = 1, kWhole = 5, kHalf = 6, kQuarter = 7;

// Given to set_grid_hook by make_display_values. The five entries are restored first, since an
// earlier beat may have zeroed them. A beat divisible by 72 is dotted and loses the values that
// don't suit it: with a beat of 576 the entries 2688, 1344, 1536 and 768 go and 384 stays; with
// 288 the 384 goes too.
void adjust_value_table(BeatGrid* grid)
{
    displayValueTable[kDoubleDottedWhole] = 2688;
    displayValueTable[kDoubleDottedHalf] = 1344;
    displayValueTable[kWhole] = 1536;
    displayValueTable[kHalf] = 768;
    displayValueTable[kQuarter] = 384;
    const int32_t beat = grid->beatLength;
    if (beat <= 0 || beat % 72 != 0)
        return;
    displayValueTable[kDoubleDottedWhole] = displayValueTable[kDoubleDottedHalf] = displayValueTable[kWhole] = 0;
    if (beat <= 576)
        displayValueTable[kHalf] = 0;
    if (beat <= 288)
        displayValueTable[kQuarter] = 0;
}

bool has_notes(const ChordSymbol* c) { return (c->chordFlags & kChordNotes) != 0; }
int32_t end_of(const ChordSymbol* c) { return c->position + c->length; }

bool is_column(const ScoreSymbol* s)
{
    return symbol_type(s) == kSymChord && (s->flags & kSymbol8000) == 0 && s->position != kScoreEnd;
}

// The next chord column after the symbol within the staff's line.
ChordSymbol* next_column(const ScoreSymbol* from)
{
    for (ScoreSymbol* s = from->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
        if (is_column(s))
            return static_cast<ChordSymbol*>(s);
    return nullptr;
}

// The members of a column's group after it, to its group end (taken before f runs, so that
// f may link symbols after them).
template <typename F>
void for_each_member(ChordSymbol* c, F f)
{
    // A column without members has a null groupEnd or is its own group end. Without this test the
    // walk from c->next would run on into the following columns.
    if (c->groupEnd == nullptr || c->groupEnd == c)
        return;
    ScoreSymbol* few[16];
    std::vector<ScoreSymbol*> many;
    int n = 0;
    for (ScoreSymbol* s = c->next; s != nullptr; s = s->next) {
        if (n < 16) {
            few[n] = s;
        } else {
            // The seventeenth member moves the first sixteen into the vector, so beyond sixteen
            // the vector holds the complete group in order and the array is no longer read.
            if (many.empty())
                many.assign(few, few + 16);
            many.push_back(s);
        }
        ++n;
        if (s == c->groupEnd)
            break;
    }
    for (int i = 0; i < n; ++i)
        f(n <= 16 ? few[i] : many[size_t(i)]);
}

// Keeps the notes as long as their column after its length has been changed; other members are
// left alone.
void set_note_lengths(ChordSymbol* c)
{
    for_each_member(c, [c](ScoreSymbol* s) {
        if (symbol_type(s) == kSymNote)
            static_cast<NoteSymbol*>(s)->length = c->length;
    });
}

RestSymbol* rest_of(ChordSymbol* c)
{
    RestSymbol* rest = nullptr;
    for_each_member(c, [&rest](ScoreSymbol* s) {
        if (rest == nullptr && symbol_type(s) == kSymRest)
            rest = static_cast<RestSymbol*>(s);
    });
    return rest;
}

// A rest column over the gap; a gap of 0 or less makes nothing. 0 when no record can be had.
int16_t make_rest_column(ScoreSymbol* from, int32_t position, int32_t length)
{
    // An empty gap counts as success, so callers can pass a difference of positions without
    // testing it first.
    if (length <= 0)
        return 1;
    ChordSymbol* chord = make_chord_column(from, position, length);
    if (chord == nullptr)
        return 0;
    chord->staff = passStaff;
    ScoreSymbol* rest = new_symbol(kRestKey);
    if (rest == nullptr)
        return 0;
    rest->position = position;
    insert_symbol_after(chord, rest);
    chord->groupEnd = rest;
    return 1;
}

// Moves a note column's end to the grid near it, not beyond the position, and fills what
// is left up to the position with a rest.
int16_t extend_column(ChordSymbol* c, int32_t to, int32_t grid)
{
    const int32_t end = end_of(c);
    if (end >= to)
        return 1;
    const BeatGrid b = *beat_grid_at(end);
    // The grid is capped at the beat, and a grid of 0 or less falls back to the beat length, at
    // least 1, which keeps the division below valid.
    int32_t g = std::min(grid, b.beatLength);
    if (g <= 0)
        g = std::max<int32_t>(1, b.beatLength);
    // Rounds the end to the nearest grid point counted from the beat start. With a beat at 0, grid
    // 96 and an end at 170, (170 + 48) / 96 gives 2, so the end moves to 192.
    int32_t moved = b.beatStart + (end - b.beatStart + g / 2) / g * g;
    // A short column can round back to its own start: an end at 40 with grid 96 gives 0. It then
    // lasts to the beat end instead of getting a length of 0.
    if (moved <= c->position)
        moved = b.beatEnd;
    moved = std::min(moved, to);
    c->length = moved - c->position;
    set_note_lengths(c);
    return make_rest_column(c, moved, to - moved);
}

bool chord_starts_inside(const ScoreSymbol* from, int32_t start, int32_t end)
{
    // Stops at the first symbol at or after the end, so it relies on the list being in order of
    // position.
    for (ScoreSymbol* s = from->next; s != nullptr && (s->flags & kSymbolBoundary) == 0 && s->position < end; s = s->next)
        if (is_chord(s) && (s->flags & kSymbol8000) == 0 && s->position >= start)
            return true;
    return false;
}

// A line symbol sorted in at its position. It is the interpretation's, not the line
// breaking's: joining the lines (which deletes the automatic symbols) keeps it.
ScoreSymbol* put_line_symbol(uint16_t key, int32_t position, ScoreSymbol* from)
{
    return insert_new_symbol(key, position, from, true);
}

int16_t put_time_signature(int32_t position, ScoreSymbol* from)
{
    auto* t = static_cast<TimeSignatureSymbol*>(put_line_symbol(kSymTimeSignature | kKeyLineStart, position, from));
    if (t == nullptr)
        return 0;
    BarInfo bar{};
    bar_of(position, &bar);
    t->numerator = uint8_t(bar.numerator);
    t->denominator = bar.denominator;
    // The composite details are taken over only if the stored signature begins exactly here and
    // agrees with the bar's numbers; otherwise the symbol keeps just the numerator and denominator
    // from bar_of.
    const TimeSignatureSymbol* stored = composite_signature_at(position);
    if (stored != nullptr && stored->position == position && composite_matches(stored, bar.numerator, bar.denominator)) {
        t->link = stored->link;
        t->key |= kKeyLinked;
        std::copy(std::begin(stored->composite), std::end(stored->composite), t->composite);
        t->compositeDenominator = stored->compositeDenominator;
        t->flags |= uint16_t(stored->flags & (kTimeCommon | kTimeCut | kTimeComposite | kTimeFromEvent));
    }
    return 1;
}

int16_t put_bar_line(int32_t position, int16_t kind, ScoreSymbol* from)
{
    const uint16_t key = kind == 0 ? uint16_t(kSymBarLine | kKeyLineStart) : uint16_t(kSymSpanSplit);
    return put_line_symbol(key, position, from) != nullptr ? 1 : 0;
}

// 1 split, 0 no point inside, -1 no record.
int16_t split_at(ChordSymbol* c, int32_t t)
{
    // split_column reports 1 for a point outside the column as well, so the test is made here to
    // let callers tell a real cut from no cut.
    if (t <= c->position || t >= end_of(c))
        return 0;
    return split_column(c, t) == 1 ? 1 : -1;
}

// Halves a column at the first level point strictly inside it: for a dotted beat two thirds
// into the beat, then its thirds; the beat end; then ever finer halves.
int16_t halve(ChordSymbol* c, const BeatGrid& b)
{
    const int32_t bs = b.beatStart, bl = b.beatLength;
    const bool dotted = bl % 72 == 0;
    if (dotted) {
        // The later third is tried first. In a beat of 576 from 0, a column over the whole beat is
        // cut at 384, leaving 384 and 192.
        for (int32_t t : {bs + 2 * bl / 3, bs + bl / 3})
            if (const int16_t r = split_at(c, t); r != 0)
                return r;
    }
    if (const int16_t r = split_at(c, b.beatEnd); r != 0)
        return r;
    // For each step h the only candidate is the next multiple of h after the column's start. In a
    // beat of 0 to 384, a column from 96 to 336 is cut at 192. As h falls to 1, a column of two or
    // more ticks finds a point, provided the beat (or its third, when dotted) is at least 2.
    for (int32_t h = (dotted ? bl / 3 : bl) / 2; h >= 1; h /= 2) {
        const int32_t t = bs + ((c->position - bs) / h + 1) * h;
        if (const int16_t r = split_at(c, t); r != 0)
            return r;
    }
    return 0;
}

bool fail(int16_t code)
{
    displayValueError = code;
    return false;
}

// Cuts one column into display values; the pieces after it are cut in their turn.
bool split_into_values(ChordSymbol* c, const ChordSymbol* previous)
{
    // Taken by value, so that the same beat is used throughout, whatever other grids are asked for
    // during the cuts.
    BeatGrid b = *beat_grid_at(c->position);
    const bool rest = !has_notes(c);
    const int32_t bs = b.beatStart, bl = b.beatLength;
    const int32_t groupLength = b.groupEnd - b.groupStart;
    const bool dottedBeat = bl % 72 == 0;
    const auto inside = [c](int32_t t) { return t > c->position && t < end_of(c); };
    // True also when the point is outside the column and nothing was cut; false only when a record
    // could not be had. Many conditions below therefore do the cutting as they are evaluated.
    const auto split = [c](int32_t t) { return split_at(c, t) >= 0; };
    if (rest) {
        // A rest filling its bar is kept whole even if its length is not in the value table; its
        // rest symbol takes the bar count instead.
        if (c->position == b.barStart && c->length == b.barLength) {
            if (RestSymbol* r = rest_of(c); r != nullptr) {
                BarInfo bar{};
                bar_of(c->position, &bar);
                r->flags |= kRestWholeBar;
                r->barCount = bar.restBars;
            }
            return true;
        }
        if (inside(b.groupEnd) && !split(b.groupEnd))
            return false;
        if ((c->position == b.groupStart || c->position == b.groupEnd) &&
            (c->length == 2 * b.beatUnit || c->length == bl))
            return true;
        // After a note, a rest at a triplet position is first cut to that note's length: a 128
        // note at 0 followed by a rest from 128 to 384 gives a rest of 128 and a remainder
        // starting at 256.
        if ((displayBits & kQuantiseRestsAtBeats) != 0 && is_triplet_ticks(c->position) && previous != nullptr &&
            has_notes(previous) && end_of(previous) == c->position && !split(c->position + previous->length))
            return false;
        if ((displayBits & kQuantiseRestsAtBeats) != 0) {
            if (!split(b.beatEnd))
                return false;
        } else {
            bool whole = false;
            // A dotted rest may run over the beat end if it fills a group or sits at a fitting
            // place in the bar. A rest of 576 has u = 192, so at 768 into the bar, in a group of
            // 768, offset equals 4 * u and it stays whole.
            if (c->length % 72 == 0) {
                if (c->length >= groupLength) {
                    whole = true;
                } else {
                    const int32_t u = c->length / 3;
                    const int32_t offset = c->position - b.barStart;
                    whole = is_offbeat(offset, u) || (groupLength % 72 != 0 && offset == 4 * u) ||
                            (groupLength % 72 == 0 && offset == 2 * u);
                }
            }
            if (!whole && !split(b.beatEnd))
                return false;
        }
    } else {
        if ((displayBits & kQuantiseNoSyncopation) == 0) {
            // In a dotted beat, a note that starts off the beat by an amount not divisible by 72
            // may not cross the beat end.
            if (c->position != bs && end_of(c) > b.beatEnd && dottedBeat && (c->position - bs) % 72 != 0 &&
                !split(b.beatEnd))
                return false;
            if (inside(b.groupEnd)) {
                const bool wholeBar = c->position == b.barStart && c->length == b.barLength;
                bool cut;
                if (dottedBeat || groupLength % 72 == 0) {
                    cut = !wholeBar;
                } else {
                    const int32_t end = end_of(c);
                    // In plain groups a note may cross the group end if it starts the bar, if it
                    // starts the group and ends with the next beat or the bar, or if it starts 768
                    // into a 4/4 bar. A note from 384 to 1152 over a group of 0 to 768 meets none
                    // of these and is cut at 768.
                    const bool keep = c->position == b.barStart ||
                                      (c->position == b.groupStart && c->length <= 1536 &&
                                       (end == b.beatEnd + b.nextBeatLength || end == b.barStart + b.barLength)) ||
                                      (b.numerator == 4 && b.denominator == 4 && c->position - b.barStart == 768);
                    cut = !keep;
                }
                if (cut && !split(b.groupEnd))
                    return false;
            }
        }
        // Alignment.
        int32_t span = b.beatEnd - bs;
        // The thirds of a dotted beat count as aligned starts; in a plain beat only the beat start
        // does.
        if (span % 72 == 0)
            span /= 3;
        bool aligned = span > 0 && (c->position - bs) % span == 0;
        aligned = aligned || (c->length == 512 && c->position - b.barStart == 512);
        if (!aligned) {
            const int32_t l = c->length;
            // Off those points, a note must start on a multiple of a part of its own length: 192
            // for a double-dotted 672, a dotted 576 or a plain 384. A 384 note starting 192 into
            // the beat passes; one starting at 96 fails and is halved, in a 384 beat at the beat
            // end, leaving 288.
            const int32_t sub = l % 168 == 0 ? 2 * l / 7 : l % 72 == 0 ? l / 3 : l / 2;
            aligned = sub > 0 && (c->position - bs) % sub == 0;
        }
        if (!aligned) {
            const int16_t r = halve(c, b);
            if (r < 0)
                return false;
            if (r == 0)
                return fail(kDisplayNoSplitPoint);
        }
    }

    // Within the beat.
    const bool restAtBeats = rest && (displayBits & kQuantiseRestsAtBeats) != 0;
    if (c->length != 256 && c->length < bl && (c->position != bs || restAtBeats)) {
        const int32_t offset = c->position - bs;
        int32_t level = bl;
        // Finds the coarsest subdivision the start lies on: thirds while the level is divisible by
        // 72, halves otherwise. Offset 144 in a beat of 384 goes 192, 96, 48 and stops at 48.
        while (level > 0 && offset % level != 0)
            level = level % 72 == 0 ? level / 3 : level / 2;
        if (level > 0) {
            int32_t first = b.beatEnd, second = b.beatEnd;
            if ((displayBits & kQuantiseNoSyncopation) == 0 && 2 * level != b.beatUnit) {
                // The cutting points follow from the smaller of the undotted length and the level.
                // For a 144 column at offset 144 in a beat of 384 with a beat unit of 384, both
                // are 48, so L is 96 and the points are 192 and 384; the column is cut at 192 into
                // 48 and 96.
                int32_t L = c->length % 72 == 0 ? c->length / 3 : c->length;
                L = std::min(L, level) * 2;
                if (restAtBeats)
                    L /= 2;
                if (!dottedBeat || offset < 6 * L) {
                    first = offset < 4 * L ? bs + 2 * L : bs + 6 * L;
                    second = offset < 4 * L ? bs + 4 * L : bs + 8 * L;
                } else {
                    first = bs + 8 * L;
                    second = bs + 10 * L;
                }
            }
            // The later point goes first: after a cut at the first, the second would no longer be
            // inside c.
            if (!split(second) || !split(first))
                return false;
        }
    }

    // Display value: at the beats of the bar, then by halves.
    if (!is_display_value(c) && (c->position - b.barStart) % std::max<int16_t>(1, b.beatUnit) == 0) {
        for (bool more = true; more && !is_display_value(c);) {
            more = false;
            // Searches from the last beat of the bar backwards, so c keeps as many beats as
            // possible. Each cut takes off the tail and the search repeats until c is a display
            // value or holds no further beat.
            for (int i = kGridEntries - 1; i >= 1; --i) {
                if (b.beats[i] <= 0)
                    continue;
                const int32_t t = b.barStart + b.beats[i - 1];
                if (inside(t)) {
                    if (!split(t))
                        return false;
                    more = true;
                    break;
                }
            }
        }
    }
    // Comes to an end because each cut shortens c. A column under 16 ticks, the smallest value in
    // the table, can't match and ends in the error.
    while (!is_display_value(c)) {
        const int16_t r = halve(c, b);
        if (r < 0)
            return false;
        if (r == 0)
            return fail(kDisplayNoSplitPoint);
    }

    // A triplet half on its beat before a short column is cut at the beat end.
    if (c->length == 512 && c->position == bs) {
        // For example, over a beat of 384 the 512 becomes 384 and 128 when the next column in the
        // range lasts at most 128.
        const ChordSymbol* next = next_column(c);
        if (next != nullptr && next->position < passRange->endTick && next->length < 129 && !split(b.beatEnd))
            return false;
    }
    return true;
}

}  // namespace

bool is_display_value(const ChordSymbol* column)
{
    const int first = has_notes(column) ? 0 : kFirstRestValue;
    for (int i = first; displayValueTable[i] >= 0; ++i)
        if (displayValueTable[i] != 0 && displayValueTable[i] == column->length)
            return true;
    return false;
}

// Returns 1 when the column was cut or the position is not strictly inside it, and 0 when a record
// could not be had. In that last case the column may already be partly changed, so callers give up
// the pass.
int16_t split_column(ChordSymbol* c, int32_t position)
{
    const int32_t end = end_of(c);
    if (position <= c->position || position >= end)
        return 1;
    ChordSymbol* piece = make_chord_column(c, position, end - position);
    if (piece == nullptr)
        return 0;
    piece->staff = c->staff;
    piece->extra = c->extra;
    piece->voiceCount = c->voiceCount;
    piece->chordFlags = uint16_t(piece->chordFlags | (c->chordFlags & (kChordNotes | kChordStrictGrouping)));
    ScoreSymbol* last = piece;
    bool failed = false;
    if (has_notes(c)) {
        c->chordFlags |= kChordTieOut;
        for_each_member(c, [&](ScoreSymbol* s) {
            if (failed || symbol_type(s) != kSymNote)
                return;
            auto* note = static_cast<NoteSymbol*>(s);
            // A note that ends by the cut has nothing to carry over; the others continue in the
            // new piece.
            if (note->position + note->length <= position)
                return;
            NoteSymbol* copy = split_note(note, position, last);
            if (copy == nullptr)
                failed = true;
            else
                last = copy;
        });
    } else {
        ScoreSymbol* rest = new_symbol(kRestKey);
        if (rest == nullptr) {
            failed = true;
        } else {
            rest->position = position;
            insert_symbol_after(piece, rest);
            last = rest;
        }
    }
    // Set once the members are linked, as for_each_member relies on it to find where the piece's
    // group stops.
    piece->groupEnd = last;
    c->length = position - c->position;
    return failed ? 0 : 1;
}

// lastNote is the note column whose end is still open; it is settled when the next note, a bracket
// or the range end is reached. While there is none, freeAt is the tick from which a rest is due.
// Returns 0 when a record could not be had.
int16_t fill_rests(StaffRecord* staff, const ScoreRange* range)
{
    passStaff = staff;
    int32_t grid = range->quantise != nullptr ? range->quantise->noteGrid : get_snap_ticks(staff->quantise[0]);
    const int32_t end = range->endTick;
    int32_t freeAt = range->startTick;
    ChordSymbol* lastNote = nullptr;
    bool pending = false;
    int32_t spanStart = 0, spanEnd = 0;
    ScoreSymbol* from = range->start != nullptr ? range->start : staff;
    for (ScoreSymbol* s = from->next; s != nullptr && (s->flags & kSymbolBoundary) == 0 && s->position < end;) {
        // Read before anything else, since a bracket with no chord inside is freed further down.
        ScoreSymbol* next = s->next;
        const uint8_t type = symbol_type(s);
        if (is_column(s) && has_notes(static_cast<ChordSymbol*>(s))) {
            auto* c = static_cast<ChordSymbol*>(s);
            // The walk has left a bracket. If the last note ended within it, that note is not
            // stretched beyond the bracket; the rest starts at the bracket's end instead.
            if (pending && spanEnd <= c->position) {
                pending = false;
                if (lastNote != nullptr && end_of(lastNote) <= spanEnd && end_of(lastNote) > spanStart) {
                    lastNote = nullptr;
                    freeAt = spanEnd;
                }
            }
            if (lastNote == nullptr) {
                if (make_rest_column(c->prev, freeAt, c->position - freeAt) == 0)
                    return 0;
            } else if (extend_column(lastNote, c->position, grid) == 0) {
                return 0;
            }
            lastNote = c;
            freeAt = end_of(c);
            // Skips the column's own members, so the walk continues with the next group.
            next = c->groupEnd != nullptr ? c->groupEnd->next : c->next;
        } else if (type == kSymQuantise) {
            grid = static_cast<QuantiseSymbol*>(s)->noteGrid;
        } else if (type == kSymTuplet) {
            auto* bracket = static_cast<TupletSymbol*>(s);
            const int32_t bracketEnd = bracket->position + bracket->length;
            if (chord_starts_inside(bracket, bracket->position, bracketEnd)) {
                // What comes before the bracket is closed at its start, so no note or rest made
                // here runs into it. freeAt then moves up to the bracket, and a first note inside
                // it that starts later gets a rest before it.
                if (lastNote != nullptr) {
                    if (extend_column(lastNote, bracket->position, grid) == 0)
                        return 0;
                } else if (make_rest_column(bracket->prev, freeAt, bracket->position - freeAt) == 0) {
                    return 0;
                }
                lastNote = nullptr;
                freeAt = std::max(freeAt, bracket->position);
                pending = true;
                spanStart = bracket->position;
                spanEnd = bracketEnd;
            } else {
                release_symbol_event(bracket);
                free_symbol(bracket);
            }
        }
        s = next;
    }
    if (lastNote == nullptr) {
        // No note is open, so one rest covers the remainder; a range without notes or brackets
        // becomes a single rest from its start to its end. The loop finds the last symbol before
        // that point to insert after.
        const int32_t at = pending ? std::max(freeAt, spanEnd) : freeAt;
        ScoreSymbol* before = from;
        for (ScoreSymbol* s = from->next; s != nullptr && (s->flags & kSymbolBoundary) == 0 && s->position < at; s = s->next)
            before = s;
        return make_rest_column(before, at, end - at);
    }
    return extend_column(lastNote, end, grid);
}

int16_t make_display_values(const ScoreRange* range, StaffRecord* staff)
{
    ScoreWindow* w = currentScoreWindow;
    displayValueError = 0;
    passStaff = staff;
    passRange = range;
    displayBits = range->quantise != nullptr
                      ? uint16_t(range->quantise->flags & (kQuantiseRestsAtBeats | kQuantiseStrictGroups | kQuantiseNoSyncopation))
                      : 0;
    reset_grid_caches();
    // The hook has to be set before fill_rests, which already asks for beat grids when it rounds
    // note ends.
    set_grid_hook(adjust_value_table);
    if (fill_rests(staff, range) == 0)
        return 0;

    const bool lines = (range->flags & (kRangeLineStart | kRangeTakeEnd)) != 0;
    int32_t nextSignature = kScoreEnd;
    if ((range->flags & kRangeTakeEnd) != 0) {
        nextSignature = next_signature_change(range->startTick);
    } else if ((range->flags & kRangeLineStart) != 0) {
        const bool atShownStart = range->startTick == w->leftTick ||
                                  ((w->flags & kScorePageMode) != 0 && range->startTick == w->startTick);
        // At the shown start a signature is put in even without a change there. Elsewhere the
        // search starts one tick early, so that a change exactly on the range start is found.
        nextSignature = atShownStart ? range->startTick : next_signature_change(range->startTick - 1);
    }
    int16_t kind = 0;
    int32_t nextBar = next_bar_line(range->startTick, &kind);

    ScoreSymbol* from = range->start != nullptr ? range->start : staff;
    const ChordSymbol* previous = nullptr;
    ScoreSymbol* anchor = from;
    // next_column is read after the body has run, so pieces split off from c are visited in their
    // turn.
    for (ChordSymbol* c = next_column(from); c != nullptr && c->position < range->endTick; c = next_column(c)) {
        beat_grid_at(c->position);
        while (nextSignature <= c->position) {
            if (put_time_signature(nextSignature, anchor) == 0)
                return 0;
            nextSignature = next_signature_change(nextSignature);
        }
        // Moves on even when no bar lines are drawn, because the cut at the bar below needs the
        // next bar's position.
        while (nextBar <= c->position) {
            if (lines && put_bar_line(nextBar, kind, anchor) == 0)
                return 0;
            nextBar = next_bar_line(nextBar, &kind);
        }
        if ((displayBits & kQuantiseStrictGroups) != 0)
            c->chordFlags |= kChordStrictGrouping;
        else
            c->chordFlags = uint16_t(c->chordFlags & ~kChordStrictGrouping);
        if (nextBar > c->position && nextBar < end_of(c)) {
            // A bar at or beyond the range end gets no second piece, which would lie outside the
            // range; the column is shortened and its notes marked kNoteTiedOn. Inside the range it
            // is cut: with bars of 1536, a 768 note at 1152 becomes 384 and a piece of 384 at
            // 1536.
            if (nextBar >= range->endTick) {
                c->length = nextBar - c->position;
                for_each_member(c, [c](ScoreSymbol* s) {
                    if (symbol_type(s) == kSymNote) {
                        auto* note = static_cast<NoteSymbol*>(s);
                        note->length = c->length;
                        note->noteFlags |= kNoteTiedOn;
                    }
                });
            } else if (split_column(c, nextBar) == 0) {
                return 0;
            }
        }
        if (!split_into_values(c, previous))
            return 0;
        previous = c;
        anchor = c;
    }
    // A signature or bar line exactly at the range end has no column at or after it in the loop,
    // so it is put in here.
    if (nextSignature == range->endTick && put_time_signature(nextSignature, anchor) == 0)
        return 0;
    if (lines && nextBar == range->endTick && put_bar_line(nextBar, kind, anchor) == 0)
        return 0;
    return 1;
}
