/*
 * Decides on which side of the stem each head of a chord column sits, and places accidentals to
 * the left of the heads by testing rectangles for collisions. set_head_sides writes each note's
 * xOffset, and layout_chord_accidentals reads those offsets, so the sides must be set first and
 * again after a stem is reversed. A layout call remeasures the shared accidental boxes, enters the
 * heads of both columns as obstacles and pushes accidentals left past what they hit. Its results
 * are the notes' autoAccidentalDistance and the returned width.
 */
#include "score/accidental_columns.h"

#include <algorithm>
#include <cstdlib>
#include "score/glyph_table.h"
#include "score/score_prefs.h"
#include "score/staff_lists.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"

AccidentalBox accidentalBoxes[10];
int16_t accidentalParenthesesWidth;

namespace {

// Same order as accidentalBoxes. The lookup is accidental - 2, plus 5 for a small note, so a small
// note with accidental 4 uses entry 7, glyph 101.
constexpr int16_t kAccidentalGlyphs[10] = {2, 3, 4, 5, 6, 99, 100, 101, 102, 103};
constexpr int16_t kSmallBlackHead = 106;
// Cancels out again, because needs are taken as base - x; only differences between rectangles
// matter.
constexpr int16_t kHeadBase = 1000;   // the column's x in the collision rectangles

// Which listed note to place k-th, by the number of listed notes: outer ones first, so that
// the widest spread takes the nearest columns.
constexpr int8_t kProcessingOrder[kAccidentalListNotes + 1][kAccidentalListNotes] = {
    {},
    {0},
    {1, 0},
    {2, 0, 1},
    {3, 0, 2, 1},
    {4, 1, 3, 0, 2},
    {5, 2, 3, 0, 4, 1},
};

struct Rect16 {
    int16_t x, y, width, height;
};

bool overlaps(const Rect16& a, const Rect16& b)
{
    // The comparisons are strict, so rectangles that merely share an edge do not collide. An
    // accidental moved to end exactly where an obstacle begins no longer hits it.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

int16_t offset_of(const ChordSymbol* column) { return column->key == kClosingChordKey ? column->offset : 0; }

bool small_note(const NoteSymbol* note) { return (note->key & kNoteKeyFullSize) == 0; }

// Values outside 2 to 6 have no box; this test keeps the index into accidentalBoxes within its ten
// entries.
bool shows_accidental(const NoteSymbol* note) { return note->accidental >= 2 && note->accidental <= 6; }

const StaffMetrics* metrics_of(const ChordSymbol* column)
{
    // The column's own staff pointer comes first, then a lookup by symbol; the current metrics
    // serve when neither leads to a staff with metrics.
    const StaffRecord* staff = column->staff != nullptr ? column->staff : staff_of_symbol(column);
    if (staff != nullptr && staff->metrics != nullptr)
        return staff->metrics;
    return current_staff_metrics();
}

struct Listed {
    NoteSymbol* note;
    ChordSymbol* column;
    int16_t head;   // its head rectangle in the collision list, -1 none
};

}  // namespace

int column_notes(const ChordSymbol* column, NoteSymbol** out, int capacity)
{
    int n = 0;
    if (column == nullptr || column->groupEnd == nullptr)
        return 0;
    // The end symbol is examined before the loop stops, so a note that is itself the group end is
    // counted. Notes beyond the capacity are passed over without being stored or counted.
    for (ScoreSymbol* s = column->next; s != nullptr; s = s->next) {
        if (symbol_type(s) == kSymNote && n < capacity)
            out[n++] = static_cast<NoteSymbol*>(s);
        if (s == column->groupEnd || (s->flags & kSymbolBoundary) != 0)
            break;
    }
    return n;
}

void measure_accidental_boxes()
{
    const int16_t unit = current_staff_metrics()->unit;
    for (int i = 0; i < 10; ++i) {
        ClassicRect g{};
        if (get_glyph_box(kAccidentalGlyphs[i], &g) == 0) {
            accidentalBoxes[i] = AccidentalBox{};
            continue;
        }
        AccidentalBox& box = accidentalBoxes[i];
        // The glyph is padded by one unit in width and two in height. A glyph 40 wide with unit 8
        // gives width 48 and x -48, so the unshifted box ends at the head's left edge.
        box.width = int16_t(g.right - g.left + unit);
        box.height = int16_t(g.bottom - g.top + 2 * unit);
        box.x = int16_t(-box.width);
        box.y = int16_t(g.top + unit);
    }
    accidentalParenthesesWidth = 0;
    for (int16_t glyph : {int16_t(138), int16_t(139)}) {
        ClassicRect g{};
        if (get_glyph_box(glyph, &g) != 0)
            accidentalParenthesesWidth = int16_t(accidentalParenthesesWidth + g.right - g.left + 1);
    }
}

int16_t head_height_of(const StaffMetrics* metrics) { return int16_t(2 * metrics->stepHeight); }

int16_t small_head_width_of(const StaffMetrics* metrics)
{
    ClassicRect g{};
    StaffMetrics* kept = current_staff_metrics();
    // The glyph is measured under the selected metrics, so the wanted ones are selected for the
    // call and the former ones put back before returning; otherwise later measurements would use
    // the wrong staff.
    select_staff_metrics(const_cast<StaffMetrics*>(metrics));
    const bool known = get_glyph_box(kSmallBlackHead, &g) != 0 && g.right > g.left;
    select_staff_metrics(kept);
    return known ? int16_t(g.right - g.left) : int16_t(metrics->headWidth * 5 / 7);
}

bool is_small_column(const ChordSymbol* column)
{
    if (symbol_type(column) == kSymGraceChord)
        return true;
    // Stays null when the column has no notes, which then counts as not small.
    NoteSymbol* first = nullptr;
    column_notes(column, &first, 1);
    return first != nullptr && small_note(first);
}

int16_t set_head_sides(ChordSymbol* column)
{
    NoteSymbol* notes[256];
    const int n = column_notes(column, notes, 256);
    bool anyAccidental = false;
    for (int i = 0; i < n; ++i)
        anyAccidental = anyAccidental || shows_accidental(notes[i]);
    // Without the notes flag only the no-accidentals flag is set; head offsets and the
    // displaced-heads flag keep their earlier values.
    if ((column->chordFlags & kChordNotes) == 0) {
        column->chordFlags |= kChordNoAccidentals;
        return 1;
    }
    const StaffMetrics* m = metrics_of(column);
    const int16_t headWidth = is_small_column(column) ? small_head_width_of(m) : m->headWidth;
    const bool up = (column->chordFlags & kChordStemsUp) != 0;
    // Far enough from any usual key that the first note visited has no neighbour and keeps the
    // normal side.
    int32_t previous = up ? 0x4000 : -0x4000;
    bool lastDisplaced = false;
    bool displacedAny = false;
    for (int k = 0; k < n; ++k) {
        // Stems up start at the lowest note and stems down at the highest, so the head at that end
        // stays on the normal side.
        NoteSymbol* note = notes[up ? k : n - 1 - k];
        note->noteFlags = uint16_t(note->noteFlags & ~kNoteDisplacedHead);
        note->xOffset = 0;
        const int32_t key = note->step + 100 * note->staffIndex;
        // Steps shrink as pitch rises. With stems up, keys 10, 9, 8 give differences of 1 and 1: 9
        // is displaced to the right, and 8 stays because its neighbour was already moved. Equal
        // keys differ by 0 and count as adjacent too.
        const bool adjacent = up ? previous - key < 2 : key - previous < 2;
        const bool displaced = adjacent && !lastDisplaced;
        if (displaced) {
            note->noteFlags |= kNoteDisplacedHead;
            note->xOffset = up ? headWidth : int16_t(-headWidth);
            displacedAny = true;
        }
        lastDisplaced = displaced;
        previous = key;
    }
    if (displacedAny)
        column->chordFlags |= kChordDisplacedHeads;
    else
        column->chordFlags = uint16_t(column->chordFlags & ~kChordDisplacedHeads);
    if (anyAccidental)
        column->chordFlags = uint16_t(column->chordFlags & ~kChordNoAccidentals);
    else
        column->chordFlags |= kChordNoAccidentals;
    return 1;
}

int16_t layout_chord_accidentals(ChordSymbol* column, ChordSymbol* linked)
{
    if (column == nullptr)
        return 0;
    measure_accidental_boxes();
    const StaffMetrics* m = metrics_of(column);
    const bool smallColumn = symbol_type(column) == kSymGraceChord;
    const int16_t headWidth = smallColumn ? small_head_width_of(m) : m->headWidth;
    const Rect16 headBox{0, 0, int16_t(headWidth + 16), int16_t(head_height_of(m) + 16)};

    // Every note of both columns with its head rectangle; the listed ones with an accidental.
    Rect16 rects[kAccidentalCollisionRects];
    int used = 0;
    Listed all[512];
    int count = 0;
    Listed listed[kAccidentalListNotes];
    int n = 0;
    bool overflow = false;
    for (ChordSymbol* c : {linked, column}) {
        if (c == nullptr)
            continue;
        NoteSymbol* notes[256];
        const int k = column_notes(c, notes, 256);
        for (int i = 0; i < k && count < 512; ++i) {
            Listed entry{notes[i], c, -1};
            // Heads and accidentals share the same 25 rectangles, so 20 heads leave room for 5
            // accidentals.
            if (used < kAccidentalCollisionRects) {
                entry.head = int16_t(used);
                rects[used++] = Rect16{int16_t(notes[i]->xOffset + kHeadBase + offset_of(c)),
                                       int16_t(notes[i]->step * 48 * (notes[i]->staffIndex + 1)), headBox.width,
                                       headBox.height};
            }
            all[count++] = entry;
            if (shows_accidental(notes[i])) {
                if (n < kAccidentalListNotes)
                    listed[n++] = entry;
                else
                    overflow = true;
            }
        }
    }
    // The order table ends at six notes. With a seventh the short list is dropped, and the branch
    // below gathers the accidentals from all the notes instead.
    if (overflow)
        n = 0;

    // The order to place them in: by the table, else the column's notes (then the linked
    // column's) in list order.
    Listed order[512];
    int places = 0;
    if (n >= 1) {
        for (int k = 0; k < n; ++k)
            order[places++] = listed[kProcessingOrder[n][k]];
    } else {
        for (ChordSymbol* c : {column, linked}) {
            if (c == nullptr || (c == linked && linked == column))
                continue;
            for (int i = 0; i < count; ++i)
                if (all[i].column == c && shows_accidental(all[i].note))
                    order[places++] = all[i];
        }
    }

    int16_t result = 0;
    bool displacedPlaced = false;
    // Stops when the rectangles run out; notes not reached keep the distance they had.
    for (int k = 0; k < places && used < kAccidentalCollisionRects; ++k) {
        NoteSymbol* note = order[k].note;
        const int16_t columnOffset = offset_of(order[k].column);
        const int16_t base = int16_t(kHeadBase + columnOffset);
        const Rect16 head = order[k].head >= 0
                                ? rects[order[k].head]
                                : Rect16{int16_t(note->xOffset + base), int16_t(note->step * 48 * (note->staffIndex + 1)),
                                         headBox.width, headBox.height};
        const AccidentalBox& box = accidentalBoxes[note->accidental - 2 + (small_note(note) ? 5 : 0)];
        // The margin widens the rectangle to the right, into its own head. With head x 1000, box
        // width 60 and margin 10 it spans 940 to 1010, hits the head and moves to 930, which
        // leaves the margin as a gap.
        Rect16 r{int16_t(head.x + box.x), int16_t(head.y + box.y),
                 int16_t(box.width + scoreConstants.words[kConstAccidentalMargin]), box.height};
        if ((note->flags & kNoteParenthesised) != 0)
            r.width = int16_t(r.width + accidentalParenthesesWidth);
        int16_t need = int16_t(base - r.x);
        for (int i = 0; i < used; ++i) {
            if (overlaps(r, rects[i])) {
                // A hit means the obstacle starts left of this rectangle's right edge, so each
                // move goes left and need can only grow. Heads come first in the list, then the
                // accidentals placed before this one.
                r.x = int16_t(rects[i].x - r.width);
                need = std::max<int16_t>(need, int16_t(base - r.x));
            }
        }
        // From here on the placed accidental is an obstacle for those that follow.
        rects[used++] = r;
        // need counts from the column; adding xOffset makes it count from the note's own head. A
        // need of 70 without offset gives 86, stored as 86 / 16 = 5, and the clamp keeps the value
        // within its byte.
        const int16_t width = int16_t(need + 16 + note->xOffset);
        note->autoAccidentalDistance = uint8_t(std::clamp((width + columnOffset) / 16, 0, 255));
        result = std::max(result, width);
        displacedPlaced = displacedPlaced || (note->noteFlags & kNoteDisplacedHead) != 0;
    }
    // With stems down a displaced head lies left of the column and its negative xOffset shortened
    // its width, so one head width is added back.
    if ((column->chordFlags & kChordStemsUp) == 0 && displacedPlaced)
        result = int16_t(result + headWidth);
    return result;
}
