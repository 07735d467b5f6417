/*
 * Lays out and draws the stems, flags and beams of note columns chained through beamNext.
 * layout_stems first undoes what an earlier layout turned, then either gives the columns single
 * stems or fits one beam line, turns columns whose notes lie beyond it, and stores the stem ends
 * in the columns. The drawing functions start from those stored ends, so layout has to run first.
 * A y grows downwards from a staff's top line; ends on another staff are converted by the distance
 * of the staff origins. Beam drawing also needs the shared work block from create_beam_record.
 */
#include "score/stems_beams.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include "score/accidental_columns.h"
#include "score/beat_grid.h"
#include "score/glyph_table.h"
#include "score/note_symbols.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "platform/gfx/gfx.h"
#include "shell/drawing/drawing_context.h"
#include "services/memory.h"

// Both pointers lead into one block and are set and cleared together; stemPoints is never released
// by itself.
BeamRecord* beamRecord = nullptr;
StemPoint* stemPoints = nullptr;

namespace {

// The beam record and the stem points live in one block.
struct BeamWork {
    // Must stay the first member: free_beam_record turns the record's address back into the
    // address of the whole block.
    BeamRecord record;
    StemPoint points[kBeamNotes];
};

// The metrics fields the stems read (layout values 3 and 4; 5 the small beam).
constexpr int kLongStemValue = 3;
constexpr int kStemValue = 4;
constexpr int kSmallBeamValue = 5;
constexpr int16_t kGraceShortening = 48;
constexpr int16_t kStemShort = 16;         // a beamed stem ends this far inside its band
constexpr int16_t kSlashThickness = 32;
// The glyph of a single flag; draw_single_stems adds 0 to 3 to it for further flags.
constexpr int16_t kFlagDown = 26, kFlagDownSmall = 111, kFlagUp = 22, kFlagUpSmall = 107;

// The measures of one group in one unit system. stem_values assigns all of them, so the initial
// values only show typical sizes.
struct Work {
    const StaffRecord* staff = nullptr;
    const StaffMetrics* metrics = nullptr;
    int16_t unit = 16;
    int16_t headHeight = 96;
    int16_t headWidth = 112;
    int16_t stem = 304;
    int16_t longStem = 368;
    int16_t minStem = 208;
    // How far a beam must reach into the staff, measured from the staff edge on the side of the
    // notes.
    int16_t stack = 192;
    int16_t thickness = 32;
    int16_t spacing = 64;            // thickness + 2 units: one beam level to the next
    int16_t staffHeight = 384;
    // Slopes are horizontal distance times 100 over rise: 300 is three across for one up. A
    // smaller ratio is steeper, so the minimum limits steepness and the maximum marks a slope too
    // flat to keep.
    int16_t minRatio = 300;
    int16_t maxRatio = 800;
    int16_t levels = 1;
    bool horizontalStaff = false;
};

const StaffRecord* staff_of(const ChordSymbol* c) { return c->staff != nullptr ? c->staff : staff_of_symbol(c); }

const StaffMetrics* metrics_of(const StaffRecord* staff)
{
    return staff != nullptr && staff->metrics != nullptr ? staff->metrics : current_staff_metrics();
}

bool is_note_column(const ChordSymbol* c) { return (c->chordFlags & kChordNotes) != 0; }
bool stems_up(const ChordSymbol* c) { return (c->chordFlags & kChordStemsUp) != 0; }

// The staff's vertical origin in units, for ends on two staves.
int32_t staff_origin(const StaffRecord* staff) { return staff != nullptr ? int32_t(staff->yOrigin) * 16 : 0; }

// The staff a note of a column is drawn on: its own for a cross-staff note.
const StaffRecord* staff_of_note(const NoteSymbol* note, const ChordSymbol* c)
{
    if (note->staff == nullptr && (note->crossStaffOffset == 0 || c->staff == nullptr))
        return staff_of(c);
    const StaffRecord* own = note_staff(note, c);
    return own != nullptr ? own : staff_of(c);
}

// A note's y in its column's staff units (a cross-staff note moved by the staves' distance).
int16_t column_note_y(const NoteSymbol* note, const ChordSymbol* c)
{
    const StaffRecord* own = staff_of_note(note, c);
    // Summed in 32 bits, since the distance between two staves can exceed a 16-bit value, and
    // clamped before it is narrowed.
    const int32_t y = note_y(own, note->step) + staff_origin(own) - staff_origin(staff_of(c));
    return int16_t(std::clamp<int32_t>(y, INT16_MIN, INT16_MAX));
}

// The note y nearest to the stem's free end (up: the highest; down: the lowest), and the
// one the stem meets (up: the lowest; down: the highest).
bool note_extremes(const ChordSymbol* c, bool up, int16_t* outer, const NoteSymbol** attach)
{
    NoteSymbol* notes[256];
    const int n = column_notes(c, notes, 256);
    // Without notes the outputs are not written, so callers that ignore the answer set them
    // beforehand.
    if (n == 0)
        return false;
    int16_t top = column_note_y(notes[0], c), bottom = top;
    const NoteSymbol* highest = notes[0];
    const NoteSymbol* lowest = notes[0];
    for (int i = 0; i < n; ++i) {
        const int16_t y = column_note_y(notes[i], c);
        if (y < top) {
            top = y;
            highest = notes[i];
        }
        if (y > bottom) {
            bottom = y;
            lowest = notes[i];
        }
    }
    if (outer != nullptr)
        *outer = up ? top : bottom;
    // On equal heights the first note found stays, because the comparisons above are strict.
    if (attach != nullptr)
        *attach = up ? lowest : highest;
    return true;
}

// The scale the tests below rely on: under 1 there is no stem, 3 has one flag or beam, 4 two, 5
// three, and 6 is the first with four.
int16_t value_index_of(const ChordSymbol* c) { return value_index(c->length); }

bool small_kind(const ChordSymbol* c) { return symbol_type(c) == kSymGraceChord || is_small_column(c); }
bool grace_size(const ChordSymbol* c) { return symbol_type(c) == kSymGraceChord && (c->chordFlags & kChordGraceSize) != 0; }

// A metrics value of a small column: scaled by the small head to the full head.
int16_t small_of(const StaffMetrics* m, int16_t value)
{
    // The product needs 32 bits: 304 times 112 is already 34048. The lower bound of 1 keeps an
    // empty head width from dividing by zero.
    return int16_t(int32_t(value) * small_head_width_of(m) / std::max<int16_t>(m->headWidth, 1));
}

// The order matters: small scaling, then grace shortening, then the preference's extra thickness,
// since the beam spacing and the minimum stem are derived from the results. With unit 16,
// thickness 32, stem 304 and head height 96 the spacing is 64, the minimum stem 208 and the stack
// 192.
Work stem_values(const ChordSymbol* first, uint16_t groupFlags)
{
    Work w;
    w.staff = staff_of(first);
    w.metrics = metrics_of(w.staff);
    const StaffMetrics* m = w.metrics;
    w.unit = std::max<int16_t>(m->unit, 1);
    w.headHeight = head_height_of(m);
    const bool small = small_kind(first);
    w.stem = m->layoutValues[kStemValue];
    w.longStem = m->layoutValues[kLongStemValue];
    w.thickness = m->beamThickness;
    w.headWidth = m->headWidth;
    if (small) {
        w.stem = small_of(m, w.stem);
        w.longStem = small_of(m, w.longStem);
        w.thickness = m->layoutValues[kSmallBeamValue];
        w.headWidth = small_head_width_of(m);
    }
    if (grace_size(first)) {
        w.stem = int16_t(w.stem - kGraceShortening);
        w.longStem = int16_t(w.longStem - kGraceShortening);
    }
    if (scorePrefs.stemBeamSelector == 3)
        w.thickness = int16_t(w.thickness + w.unit);
    w.spacing = int16_t(w.thickness + 2 * w.unit);
    if ((groupFlags & (kGroup32nds | kGroup64ths)) == 0) {
        w.minStem = int16_t(w.stem - w.headHeight);
        w.stack = int16_t(2 * w.headHeight);
    } else {
        // Groups with three or more beams keep a longer minimum stem, 304 - 64 = 240 in the same
        // sizes, and with four beams the stack grows by one level to 256.
        w.minStem = int16_t(w.stem - w.spacing);
        w.stack = int16_t(2 * w.headHeight + ((groupFlags & kGroup64ths) != 0 ? w.spacing : 0));
    }
    w.levels = (groupFlags & kGroup64ths) != 0 ? 4 : (groupFlags & kGroup32nds) != 0 ? 3 : (groupFlags & kGroup16ths) != 0 ? 2 : 1;
    w.staffHeight = staff_height(w.staff);
    w.minRatio = (scorePrefs.layoutOptions & kPrefsSteepBeams) != 0 ? 1000 : 300;
    w.horizontalStaff = w.staff != nullptr && (w.staff->displayFlags & 0x80) != 0;
    // With a maximum of 0 any positive ratio counts as too flat, which levels the beam.
    w.maxRatio = w.horizontalStaff ? 0 : 800;
    return w;
}

// Reads stemSide, so set_stem_side must have run for the column's present direction.
int16_t stem_x_of(const ChordSymbol* c) { return int16_t(c->x + c->stemSide * 16); }

int16_t round_nearest(int16_t v, int16_t grid)
{
    if (grid <= 0)
        return v;
    // Halves go away from zero on both sides: on a grid of 32, 48 becomes 64 and -48 becomes -64.
    const int32_t q = v >= 0 ? (v + grid / 2) / grid : -((-v + grid / 2) / grid);
    return int16_t(q * grid);
}
// C++ division cuts towards zero, so the signs are handled apart. For a positive divisor, -5 over
// 4 gives -1 here and -2 in floor_div.
int32_t ceil_div(int32_t a, int32_t b) { return a >= 0 ? (a + b - 1) / b : -(-a / b); }
int32_t floor_div(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The chain's columns from first, at most a bound so that a damaged chain cannot loop.
template <typename F>
void for_chain(ChordSymbol* first, F&& f)
{
    int guard = 0;
    for (ChordSymbol* c = first; c != nullptr && guard < 4096; c = c->beamNext, ++guard)
        f(c);
}

}  // namespace

int16_t create_beam_record()
{
    // A repeated call keeps the existing block and reports success.
    if (beamRecord != nullptr)
        return 1;
    void* memory = Malloc(int32_t(sizeof(BeamWork)));
    if (memory == nullptr)
        return 0;
    auto* work = new (memory) BeamWork{};
    beamRecord = &work->record;
    stemPoints = work->points;
    return 1;
}

void free_beam_record()
{
    if (beamRecord == nullptr)
        return;
    // The pointers are cleared after the release, so a later create allocates again and
    // draw_beam_group stops at its first test.
    Mfree(reinterpret_cast<BeamWork*>(beamRecord));
    beamRecord = nullptr;
    stemPoints = nullptr;
}

int16_t note_y(const StaffRecord* staff, int16_t step)
{
    const int16_t spacing = staff != nullptr && staff->lineSpacing > 0 ? staff->lineSpacing : current_staff_metrics()->stepHeight;
    // Step 0 lies on the top line, and a positive step is lower on the staff.
    return int16_t(step * spacing);
}

int16_t staff_height(const StaffRecord* staff)
{
    const int16_t lines = staff != nullptr ? staff_line_count(staff) : 5;
    const int16_t spacing = staff != nullptr && staff->lineSpacing > 0 ? staff->lineSpacing : current_staff_metrics()->stepHeight;
    // Two steps make one space between lines: five lines with a step of 48 are 384 high. One line
    // or none gives 0.
    return int16_t(std::max<int16_t>(int16_t(lines - 1), 0) * 2 * spacing);
}

int16_t own_beam_count(const ChordSymbol* column)
{
    const int16_t index = value_index_of(column);
    return index >= 3 ? int16_t(index - 2) : 0;
}

int16_t fixed_beam_height(const StaffRecord* staff, bool up)
{
    if (staff == nullptr || staff->settings == nullptr)
        return 0;
    // The second option byte serves stems up and the first stems down, in units of 16. A 0 means
    // that no fixed height is set.
    return int16_t(staff->settings->options[up ? 1 : 0] * 16);
}

bool staff_draws_stems(const StaffRecord* staff) { return staff == nullptr || (staff->flags & kStaffTablature) == 0; }

void set_stem_side(ChordSymbol* column)
{
    const StaffMetrics* m = metrics_of(staff_of(column));
    const int16_t width = small_kind(column) ? small_head_width_of(m) : m->headWidth;
    // An upward stem stands at the right edge of the head, a downward one at the left. The side is
    // kept in whole 16ths, so a width of 112 becomes 7.
    column->stemSide = stems_up(column) ? int16_t(width / 16) : 0;
    column->stemX = stem_x_of(column);
}

int16_t beam_y_at(const BeamLine& line, int16_t x)
{
    // Both ends at one x would divide by zero. An x outside the ends continues the slope, which
    // draw_beam_group uses for beams that extend past an end stem.
    if (line.x1 == line.x0)
        return line.y0;
    return int16_t(line.y0 + int32_t(line.y1 - line.y0) * (x - line.x0) / (line.x1 - line.x0));
}

// Fits the beam in the first column's staff units: stems on both end notes, tilting for inner
// notes, limits on the slope, reach into the staff, then snapping. The later steps move what the
// earlier ones placed, so their order decides which rule wins. The returned flags carry the
// direction found.
uint16_t compute_beam_line(ChordSymbol* first, ChordSymbol* last, BeamLine* line, uint16_t groupFlags)
{
    Work w = stem_values(first, groupFlags);
    const bool up = !((first->chordFlags & kChordStemsUp) == 0 && (first->chordFlags & kChordStemTurned) == 0);
    groupFlags = uint16_t((groupFlags & ~(kGroupStemsDown | kGroupStemsUp | kGroupDescending | kGroupAscending)) |
                          (up ? kGroupStemsUp : kGroupStemsDown));
    int16_t firstExtreme = 0, lastExtreme = 0;
    note_extremes(first, up, &firstExtreme, nullptr);
    note_extremes(last, up, &lastExtreme, nullptr);
    const int32_t lastShift = staff_origin(staff_of(last)) - staff_origin(staff_of(first));
    // The last column's notes may belong to another staff, so they are brought into the first
    // staff's units before any comparison.
    lastExtreme = int16_t(lastExtreme + lastShift);
    BeamLine l{stem_x_of(first), firstExtreme, stem_x_of(last), lastExtreme};

    // Stems on both ends.
    if (up) {
        // An end note more than a head height below the top line gets the long stem, a higher one
        // the minimum: note y 240 ends at 240 - 368 = -128, note y 48 at 48 - 208 = -160.
        l.y0 = int16_t(l.y0 - (firstExtreme > w.headHeight ? w.longStem : w.minStem));
        l.y1 = int16_t(l.y1 - (lastExtreme > w.headHeight ? w.longStem : w.minStem));
    } else {
        l.y0 = int16_t(l.y0 + (firstExtreme < 3 * w.headHeight ? w.longStem : w.minStem));
        l.y1 = int16_t(l.y1 + (lastExtreme < 3 * w.headHeight ? w.longStem : w.minStem));
        // The two stem lengths can reverse the slope. With head height 96 and notes at 300 and
        // 200, the ends come to 508 and 568 although the first note is lower; the first end is
        // then moved to 568, which levels the line.
        if (firstExtreme > lastExtreme && l.y0 < l.y1)
            l.y0 = l.y1;
        else if (lastExtreme > firstExtreme && l.y1 < l.y0)
            l.y1 = l.y0;
    }
    // The line follows the notes' direction, else it is levelled.
    if (lastExtreme < firstExtreme) {
        groupFlags |= kGroupAscending;
        // For stems up, taking the smaller y lengthens a stem and never shortens one. For stems
        // down the block above has already removed such a reversal.
        if (l.y1 > l.y0)
            l.y1 = l.y0;
    } else if (lastExtreme > firstExtreme) {
        groupFlags |= kGroupDescending;
        if (l.y1 < l.y0)
            l.y0 = l.y1;
    }

    // Inner notes keep their minimum stem.
    bool innerSeen = false, tooClose = false;
    int16_t innerExtreme = 0;
    for (ChordSymbol* c = first->beamNext; c != nullptr && c != last; c = c->beamNext) {
        if (!is_note_column(c))
            continue;
        int16_t y = 0;
        if (!note_extremes(c, up, &y, nullptr))
            continue;
        y = int16_t(y + staff_origin(staff_of(c)) - staff_origin(staff_of(first)));
        // Remembers the inner note that reaches furthest towards the beam, for the horizontal case
        // below.
        innerExtreme = !innerSeen ? y : up ? std::min(innerExtreme, y) : std::max(innerExtreme, y);
        innerSeen = true;
        const int16_t x = stem_x_of(c);
        const int16_t at = beam_y_at(l, x);
        const int16_t distance = up ? int16_t(y - at) : int16_t(at - y);
        // A negative distance, where the note lies beyond the line, also fails this test and so is
        // corrected as well.
        if (distance >= w.minStem)
            continue;
        tooClose = true;
        const int16_t wanted = up ? int16_t(y - w.minStem) : int16_t(y + w.minStem);
        // Tilt around the end the direction leaves free: rising notes keep their high end,
        // falling notes their first end.
        if ((groupFlags & kGroupAscending) != 0 && x != l.x1) {
            // Solves for the free end so that the line passes exactly through the wanted point.
            // With x from 0 to 400, ends -100 and -200 and a wanted -180 at x 200, the first end
            // becomes -200 + 20 * 400 / 200 = -160. The next inner columns are tested against the
            // tilted line.
            l.y0 = int16_t(l.y1 + int32_t(wanted - l.y1) * (l.x1 - l.x0) / (l.x1 - x));
        } else if ((groupFlags & kGroupDescending) != 0 && x != l.x0) {
            l.y1 = int16_t(l.y0 + int32_t(wanted - l.y0) * (l.x1 - l.x0) / (x - l.x0));
        }
    }

    // Slope.
    const bool descending = (groupFlags & kGroupDescending) != 0;
    const bool ascending = (groupFlags & kGroupAscending) != 0;
    const bool falls = l.y1 > l.y0, rises = l.y1 < l.y0;
    // Tilting may have turned the slope against the notes' direction, and with equal end notes
    // there was no direction to tilt in. Both cases give up the slope.
    if ((descending && !falls) || (ascending && !rises) || (firstExtreme == lastExtreme && tooClose)) {
        // Horizontal, the minimum stem from the inner notes and from both ends' notes.
        int16_t y = up ? int16_t(std::min(firstExtreme, lastExtreme) - w.minStem)
                       : int16_t(std::max(firstExtreme, lastExtreme) + w.minStem);
        if (innerSeen)
            y = up ? std::min<int16_t>(y, int16_t(innerExtreme - w.minStem)) : std::max<int16_t>(y, int16_t(innerExtreme + w.minStem));
        l.y0 = l.y1 = y;
    } else if (l.y0 != l.y1) {
        const int32_t rise = std::abs(l.y1 - l.y0);
        // The rise is not 0 in this branch. A distance of 600 with a rise of 100 gives 600, which
        // lies between the limits 300 and 800 and stays.
        const int32_t ratio = int32_t(l.x1 - l.x0) * 100 / rise;
        if (ratio > w.maxRatio) {
            if (!((scorePrefs.chordOptions & kPrefsBeamSlopeLimit) != 0 && !w.horizontalStaff)) {
                // Picks the end further from the notes in each direction, so levelling lengthens
                // the other stems instead of shortening any.
                const bool atFirst = (!up && ascending) || (up && descending);
                l.y0 = l.y1 = atFirst ? l.y0 : l.y1;
            }
        } else if (ratio < w.minRatio && (ascending || descending)) {
            // The largest rise for this distance. Stems up with a distance of 300 and ends 0 and
            // -200 have ratio 150; at a minimum of 300 a rise of 100 is allowed, the last end
            // stays and the first moves to -100.
            const int16_t allowed = int16_t(int32_t(l.x1 - l.x0) * 100 / w.minRatio);
            // The end on the stem side stays.
            const bool firstStays = up ? l.y0 < l.y1 : l.y0 > l.y1;
            if (firstStays)
                l.y1 = int16_t(l.y0 + (l.y1 > l.y0 ? allowed : -allowed));
            else
                l.y0 = int16_t(l.y1 + (l.y0 > l.y1 ? allowed : -allowed));
        }
    }

    // Rests inside the group, and the staff's reach.
    if ((groupFlags & kGroupRestInside) != 0) {
        // A short rest in a group with four beams gets one more beam level of room.
        const int16_t extra = (groupFlags & kGroupShortRest) != 0 && (groupFlags & kGroup64ths) != 0 ? w.spacing : 0;
        if (up) {
            // The beam is moved outside the staff to clear the rest: at least 192 above the top
            // line with a stack of 192, or to 576 for stems down on a staff 384 high.
            const int16_t limit = int16_t(-(w.stack + extra));
            l.y0 = std::min(l.y0, limit);
            l.y1 = std::min(l.y1, limit);
        } else {
            const int16_t limit = int16_t(w.staffHeight + w.stack + extra);
            l.y0 = std::max(l.y0, limit);
            l.y1 = std::max(l.y1, limit);
        }
    }
    if (up) {
        // A group far from the staff is pulled back towards it. With height 384 and stack 192 the
        // beam reaches at least the middle line in both directions.
        const int16_t limit = int16_t(w.staffHeight - w.stack);
        l.y0 = std::min(l.y0, limit);
        l.y1 = std::min(l.y1, limit);
    } else {
        l.y0 = std::max(l.y0, w.stack);
        l.y1 = std::max(l.y1, w.stack);
    }

    // Snap.
    if (l.y0 != l.y1) {
        // Sloped ends go to multiples of the beam thickness separately; the rounding can leave
        // them equal.
        l.y0 = round_nearest(l.y0, w.thickness);
        l.y1 = round_nearest(l.y1, w.thickness);
    } else {
        int32_t y = l.y0;
        // The height of all beam levels together: two levels with spacing 64 and thickness 32 take
        // 96.
        const int32_t stack = int32_t(w.levels - 1) * w.spacing + w.thickness;
        if (!up) {
            // Inside the staff the line moves outwards to the next multiple of the head height:
            // 250 becomes 288. Below the staff, while the bands still come near it, 400 becomes
            // 384 + 64 - 16 = 432, so a band 32 thick leaves one unit free under the bottom line.
            // Further out, y is left unsnapped.
            if (y < w.staffHeight)
                y = std::min<int32_t>(ceil_div(y, w.headHeight) * w.headHeight, w.staffHeight);
            else if (y - stack - w.unit <= w.staffHeight)
                y = w.staffHeight + ceil_div(y - w.staffHeight, w.spacing) * w.spacing - w.unit;
        } else {
            // The mirror image for stems up: 250 becomes 192, and -20 becomes -64 + 16 = -48,
            // whose band ends one unit above the top line.
            if (y >= 1)
                y = std::max<int32_t>(floor_div(y, w.headHeight) * w.headHeight, 0);
            else if (y + stack + w.unit >= 0)
                y = floor_div(y, w.spacing) * w.spacing + w.unit;
        }
        l.y0 = l.y1 = int16_t(y);
    }
    *line = l;
    return groupFlags;
}

namespace {

// Heads and accidentals of a column laid out again, after its direction or the staves of
// its notes changed.
void relayout_heads(ChordSymbol* c)
{
    set_head_sides(c);
    layout_chord_accidentals(c, nullptr);
    set_stem_side(c);
}

// A group with notes on two staves: every column is marked spanning, and its notes take the
// index of their staff within it (0 the column's own, 1 the other), so that notes on
// different staves are never taken as a second.
void mark_spanning_columns(ChordSymbol* first)
{
    // All notes are compared with the first column's staff, so a group whose columns lie entirely
    // on two different staves also counts as spanning.
    const StaffRecord* firstStaff = staff_of(first);
    bool twoStaves = false;
    for_chain(first, [&](ChordSymbol* c) {
        if (!is_note_column(c) || twoStaves)
            return;
        NoteSymbol* notes[256];
        const int n = column_notes(c, notes, 256);
        for (int i = 0; i < n && !twoStaves; ++i)
            twoStaves = staff_of_note(notes[i], c) != firstStaff;
    });
    if (!twoStaves)
        return;
    for_chain(first, [](ChordSymbol* c) {
        if (!is_note_column(c))
            return;
        c->chordFlags2 |= kChord2Spanning;
        NoteSymbol* notes[256];
        const int n = column_notes(c, notes, 256);
        bool changed = false;
        for (int i = 0; i < n; ++i) {
            const uint8_t index = staff_of_note(notes[i], c) != staff_of(c) ? 1 : 0;
            changed = changed || notes[i]->staffIndex != index;
            notes[i]->staffIndex = index;
        }
        // Heads are laid out again only if an index really changed, since that index decides which
        // notes may form a second.
        if (changed)
            relayout_heads(c);
    });
}

}  // namespace

bool stored_stem_end(const ChordSymbol* column, int16_t* endY)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr || (w->flags & kScorePageMode) == 0)
        return false;
    StaffRecord* staff = const_cast<StaffRecord*>(staff_of(column));
    if (staff == nullptr)
        return false;
    const uint8_t type = symbol_type(column) == kSymGraceChord ? kSymGraceStemEnd : kSymStemEnd;
    const ScoreSymbol* s = find_symbol_at(type, staff, column->position);
    if (s == nullptr)
        return false;
    *endY = static_cast<const StemEndSymbol*>(s)->endY;
    // Finding a stored end also uses up one pending edit, so the call has a side effect and
    // belongs once per column in a layout pass.
    if (w->pendingStemEdits > 0)
        --w->pendingStemEdits;
    return true;
}

void check_stem_directions(ChordSymbol* first, const BeamLine* line)
{
    const StaffRecord* firstStaff = staff_of(first);
    const auto check = [&](ChordSymbol* c) {
        if (!is_note_column(c))
            return;
        const bool up = stems_up(c);
        // Without a line the column's own stored end is used, so stemEndY must be set before the
        // call, in the column's staff units. With a line, the notes are shifted into the first
        // staff's units to match it.
        const int16_t end = line != nullptr ? beam_y_at(*line, stem_x_of(c)) : c->stemEndY;
        NoteSymbol* notes[256];
        const int n = column_notes(c, notes, 256);
        const int32_t shift = staff_origin(staff_of(c)) - staff_origin(firstStaff);
        bool crossed = false;
        for (int i = 0; i < n && !crossed; ++i) {
            const int32_t y = column_note_y(notes[i], c) + (line != nullptr ? shift : 0);
            // A note exactly at the end counts as crossed too. With a stem up ending at -128, a
            // note at 48 is fine and one at -150 turns the column.
            crossed = up ? y <= end : end <= y;
        }
        if (!crossed)
            return;
        c->chordFlags ^= kChordStemsUp;
        // The mark records that the direction was flipped here; layout_stems needs it to flip back
        // before the next layout.
        c->chordFlags |= kChordStemTurned;
        if (beamRecord != nullptr) {
            if (stems_up(c))
                beamRecord->words[0] |= kBeamStemUp;
            else
                beamRecord->words[0] &= ~kBeamStemUp;
        }
        relayout_heads(c);
    };
    if (line == nullptr) {
        check(first);
        return;
    }
    for_chain(first, check);
    // Comes after the turning, and only for a beam group, because both steps may lay the heads out
    // again.
    mark_spanning_columns(first);
}

void layout_single_stems(ChordSymbol* first, bool measuring)
{
    for_chain(first, [&](ChordSymbol* c) {
        if (!is_note_column(c))
            return;
        const int16_t index = value_index_of(c);
        // Values without a stem are passed over and do not get the laid-out mark.
        if (index < 1)
            return;
        // The long stem of its size, already shortened for a grace-size column.
        Work w = stem_values(c, 0);
        // With a long stem of 368 and a unit of 16 this is 352. Value index 5 lengthens it to 416,
        // and 6 or more to 464, which gives room for the extra flags. Grace chords keep the plain
        // length.
        int16_t length = int16_t(w.longStem - w.unit);
        if (symbol_type(c) != kSymGraceChord) {
            if (index == 5)
                length = int16_t(length + 4 * w.unit);
            else if (index >= 6)
                length = int16_t(length + 7 * w.unit);
        }
        c->chordFlags |= kChordLaidOut;
        set_stem_side(c);
        const bool up = stems_up(c);
        const int16_t fixed = symbol_type(c) != kSymGraceChord ? fixed_beam_height(w.staff, up) : 0;
        int16_t end = 0;
        if (fixed != 0) {
            end = fixed;
        } else {
            int16_t outer = 0;
            note_extremes(c, up, &outer, nullptr);
            end = up ? int16_t(outer - length) : int16_t(outer + length);
            const int16_t middle = int16_t(w.staffHeight / 2);
            // A stem reaches at least the middle line: stems up from a note at 576 would end at
            // 224 and are drawn on to 192. When measuring, the bare length is kept.
            if (!measuring)
                end = up ? std::min(end, middle) : std::max(end, middle);
        }
        // An end stored by hand stays where it was put; the direction follows it.
        int16_t stored = 0;
        const bool hasStored = stored_stem_end(c, &stored);
        // Must be stored before the direction check, which compares the notes with this field.
        c->stemEndY = hasStored ? stored : end;
        c->stemX = stem_x_of(c);
        check_stem_directions(c, nullptr);
        // The variable up still holds the direction from before the check. The stem's x needs no
        // update here, because turning has already run set_stem_side.
        if (!hasStored && (c->chordFlags & kChordStemTurned) != 0 && up != stems_up(c)) {
            // Turned: the stem goes the other way from the other outer note.
            int16_t outer = 0;
            note_extremes(c, stems_up(c), &outer, nullptr);
            end = stems_up(c) ? int16_t(outer - length) : int16_t(outer + length);
            if (!measuring) {
                const int16_t middle = int16_t(w.staffHeight / 2);
                end = stems_up(c) ? std::min(end, middle) : std::max(end, middle);
            }
            c->stemEndY = fixed != 0 ? fixed_beam_height(w.staff, stems_up(c)) : end;
        }
    });
}

int16_t layout_stems(ChordSymbol* first)
{
    if (first == nullptr)
        return 1;
    // A new layout starts from the direction the staff pass gave: a turn of the last layout
    // is undone (its heads and accidentals with it) and made again only if still needed.
    // So are the spanning marks: the notes may lie on one staff now.
    for_chain(first, [](ChordSymbol* c) {
        bool undone = false;
        if ((c->chordFlags & kChordStemTurned) != 0) {
            // Flipping again restores the original direction only because the turned mark
            // guarantees exactly one flip; both bits change together so that a further layout does
            // not undo it twice.
            c->chordFlags = uint16_t((c->chordFlags ^ kChordStemsUp) & ~kChordStemTurned);
            undone = true;
        }
        if ((c->chordFlags2 & kChord2Spanning) != 0) {
            c->chordFlags2 = uint16_t(c->chordFlags2 & ~kChord2Spanning);
            NoteSymbol* notes[256];
            const int n = column_notes(c, notes, 256);
            for (int i = 0; i < n; ++i)
                notes[i]->staffIndex = 0;
            undone = true;
        }
        if (undone && is_note_column(c))
            relayout_heads(c);
    });
    ChordSymbol* firstNote = nullptr;
    ChordSymbol* lastNote = nullptr;
    int notes = 0;
    uint16_t groupFlags = 0;
    bool restSinceNote = false;
    for_chain(first, [&](ChordSymbol* c) {
        const int16_t index = value_index_of(c);
        if (is_note_column(c)) {
            if (firstNote == nullptr)
                firstNote = c;
            // A rest counts as inside only once a note follows it, so rests before the first or
            // after the last note do not push the beam out of the staff.
            if (restSinceNote)
                groupFlags |= kGroupRestInside;
            restSinceNote = false;
            lastNote = c;
            ++notes;
            if (index >= 4)
                groupFlags |= kGroup16ths;
            if (index >= 5)
                groupFlags |= kGroup32nds;
            if (index >= 6)
                groupFlags |= kGroup64ths;
        } else {
            // Hidden rests need no extra room, though below they still count as lying between
            // notes.
            if (index >= 6 && (c->flags & kSymbolHidden) == 0)
                groupFlags |= kGroupShortRest;
            if (firstNote != nullptr)
                restSinceNote = true;
        }
    });
    if (notes <= 1) {
        layout_single_stems(first);
        return 1;
    }
    if (firstNote == lastNote)
        return 1;
    // compute_beam_line takes its x positions from the stem sides, so they have to be set for the
    // whole group first.
    for_chain(first, [](ChordSymbol* c) {
        if (is_note_column(c))
            set_stem_side(c);
    });
    BeamLine line{};
    compute_beam_line(firstNote, lastNote, &line, groupFlags);
    firstNote->chordFlags |= kChordLaidOut;
    lastNote->chordFlags |= kChordLaidOut;
    const StaffRecord* staff = staff_of(firstNote);
    // A fixed height for either direction makes the beam horizontal; the value used is the one for
    // the first note's direction. Grace chords are exempt.
    if (symbol_type(firstNote) != kSymGraceChord && (fixed_beam_height(staff, false) != 0 || fixed_beam_height(staff, true) != 0)) {
        const int16_t fixed = fixed_beam_height(staff, stems_up(firstNote));
        line.y0 = line.y1 = fixed;
    }
    // In page mode an end stored by hand replaces the line's end, and the line runs to it
    // (the last end taken into the first staff's units).
    const int32_t lastShift = staff_origin(staff_of(lastNote)) - staff_origin(staff);
    int16_t stored = 0;
    // Read after the fixed height so that an end stored by hand wins over it.
    if (stored_stem_end(firstNote, &stored))
        line.y0 = stored;
    if (stored_stem_end(lastNote, &stored))
        line.y1 = int16_t(stored + lastShift);
    firstNote->stemX = line.x0;
    firstNote->stemEndY = line.y0;
    lastNote->stemX = line.x1;
    // The line is in the first staff's units and the column's field in those of its own staff, so
    // the shift is taken out again.
    lastNote->stemEndY = int16_t(line.y1 - lastShift);
    check_stem_directions(firstNote, &line);
    // Runs after the direction check because a turned column has its stem on the other side of the
    // head, and so meets the line at another x.
    for (ChordSymbol* c = firstNote->beamNext; c != nullptr && c != lastNote; c = c->beamNext) {
        if (!is_note_column(c))
            continue;
        c->stemX = stem_x_of(c);
        c->stemEndY = int16_t(beam_y_at(line, c->stemX) - (staff_origin(staff_of(c)) - staff_origin(staff)));
        c->chordFlags |= kChordLaidOut;
    }
    return 1;
}

// The stem meets the note furthest from its free end. The head table says for each direction
// whether the stem joins at the top or the bottom of the glyph, and the top wins if both are
// marked. With neither mark a stem up starts 16 above the note's y and a stem down at it.
int16_t stem_attach_y(const ChordSymbol* column)
{
    const bool up = stems_up(column);
    const NoteSymbol* outer = nullptr;
    if (!note_extremes(column, up, nullptr, &outer))
        return 0;
    const int16_t y = column_note_y(outer, column);
    // Heads from 100 on have no table entry and are met at the note's y; other numbers beyond the
    // table use entry 2.
    if (outer->head >= 100)
        return y;
    const int16_t head = outer->head < kNoteHeads ? outer->head : 2;
    const int16_t bits = kNoteheadTable[head][1];
    const bool top = (bits & (up ? 0x02 : 0x10)) != 0;
    const bool bottom = (bits & (up ? 0x04 : 0x20)) != 0;
    if (top || bottom) {
        ClassicRect box{};
        if (get_glyph_box(kNoteheadTable[head][0], &box) != 0)
            return int16_t(y + (top ? box.top : box.bottom));
        return y;
    }
    return up ? int16_t(y - 16) : y;
}

namespace {

// A four-cornered band in the current scale (the region fill takes device points).
void paint_band(const ClassicPoint (&points)[4])
{
    ClassicPoint device[4];
    for (int i = 0; i < 4; ++i)
        device[i] = transformed_point(points[i]);
    paint_polygon_region(device, 4);
}

// A band of a thickness along a line, on the notes' side (down: above the line, up: below).
void draw_band(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t thickness, bool up, int16_t top)
{
    const int16_t d = up ? thickness : int16_t(-thickness);
    // The corners run round the band in order; swapping two of them would cross its sides.
    const ClassicPoint points[4] = {{x0, int16_t(top + y0)}, {x1, int16_t(top + y1)}, {x1, int16_t(top + y1 + d)},
                                    {x0, int16_t(top + y0 + d)}};
    paint_band(points);
}

int16_t top_line(const StaffRecord* staff) { return staff != nullptr ? line_offsets(staff, nullptr) : 0; }

}  // namespace

void draw_beam_group(const StaffRecord*, ChordSymbol* first)
{
    if (first == nullptr || beamRecord == nullptr)
        return;
    ChordSymbol* columns[kBeamNotes];
    int count = 0;
    bool tooMany = false;
    for_chain(first, [&](ChordSymbol* c) {
        if (!is_note_column(c))
            return;
        // The arrays hold kBeamNotes columns. A longer group sets the error code and is not drawn
        // at all.
        if (count == kBeamNotes)
            tooMany = true;
        else
            columns[count++] = c;
    });
    if (tooMany) {
        layoutErrorCode = kLayoutBeamTooLong;
        return;
    }
    if (count < 2)
        return;
    ChordSymbol* firstNote = columns[0];
    ChordSymbol* lastNote = columns[count - 1];
    const StaffRecord* staff = staff_of(firstNote);
    if (!staff_draws_stems(staff))
        return;
    // Rebuilt from the beam counts with the thresholds layout_stems uses; two beams correspond to
    // value index 4. The rest flags are left out because stem_values does not read them.
    uint16_t groupFlags = 0;
    for (int i = 0; i < count; ++i) {
        const int16_t own = own_beam_count(columns[i]);
        groupFlags |= own >= 2 ? kGroup16ths : 0;
        groupFlags |= own >= 3 ? kGroup32nds : 0;
        groupFlags |= own >= 4 ? kGroup64ths : 0;
    }
    Work w = stem_values(firstNote, groupFlags);
    const bool up = stems_up(firstNote);
    BeamLine l{firstNote->stemX, firstNote->stemEndY, lastNote->stemX, lastNote->stemEndY};
    l.y1 = int16_t(l.y1 + staff_origin(staff_of(lastNote)) - staff_origin(staff));
    // The bands lie on the first note's side of the line. If the last stem points the other way,
    // its end belongs on the opposite edge, so the line is moved by one thickness there to make
    // that edge meet the stored end.
    if (!up && stems_up(lastNote))
        l.y1 = int16_t(l.y1 + w.thickness);
    else if (up && !stems_up(lastNote))
        l.y1 = int16_t(l.y1 - w.thickness);
    set_draw_mode(0);
    select_brush(kBrushBlack);
    select_pen(kPenBlack);

    BeamRecord& r = *beamRecord;
    r.line[0] = l.x0, r.line[1] = l.y0, r.line[2] = l.x1, r.line[3] = l.y1;
    r.count = int16_t(count);
    for (int i = 0; i < count; ++i) {
        ChordSymbol* c = columns[i];
        c->stemX = stem_x_of(c);
        stemPoints[i].x = c->stemX;
        // A column without a stem gets a marker that the stem loop at the end skips; it still
        // takes part in the beams.
        stemPoints[i].startY = (c->chordFlags & kChordNoStem) != 0 ? kNoStemStart
                                                                   : int16_t(stem_attach_y(c) + staff_origin(staff_of(c)) - staff_origin(staff));
    }
    r.words[count] = 0;

    // Connections.
    int16_t own[kBeamNotes], left[kBeamNotes], right[kBeamNotes];
    // Two neighbours share as many beams as the smaller count of the two. Counts 1, 2, 2 give left
    // 0, 1, 2 and right 1, 2, 0, the outer sides of the group being 0.
    for (int i = 0; i < count; ++i)
        own[i] = left[i] = right[i] = own_beam_count(columns[i]);
    left[0] = 0;
    right[count - 1] = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            left[i] = std::min(left[i], own[i - 1]);
        if (i + 1 < count)
            right[i] = std::min(right[i], own[i + 1]);
    }
    uint32_t boundary[kBeamNotes] = {};
    const StaffRecord* lastStaff = staff_of(lastNote);
    if (lastStaff != nullptr && (lastStaff->displayFlags & 0x1) != 0 && symbol_type(first) != kSymGraceChord &&
        (first->chordFlags2 & kChord2NoBeatBreaks) == 0) {
        for (int i = 0; i + 1 < count; ++i) {
            ChordSymbol* c = columns[i];
            const BeatGrid* grid = beat_grid_at(c->position);
            const int32_t barStart = grid != nullptr ? grid->barStart : 0;
            // Without a beat grid the bar is taken to start at 0 with a beat of 384.
            const int32_t beat = grid != nullptr && grid->beatLength > 0 ? grid->beatLength : 384;
            if (!ends_group(c->position - barStart, c->length, beat, (c->chordFlags & kChordStrictGrouping) != 0))
                continue;
            // At a beat's end one level is cut on both sides of the gap, but never the last: a
            // pair of two-beam notes keeps the primary beam and loses the second there.
            boundary[i] = kBeamBeatBoundary;
            // Only notes with beams of their own break.
            if (right[i] > 1)
                --right[i];
            if (left[i + 1] > 1)
                --left[i + 1];
        }
    }
    bool stubLeft[kBeamNotes] = {};
    bool partial[kBeamNotes] = {};
    for (int i = 0; i < count; ++i) {
        // Such a note carries a beam that no neighbour continues. Counts 1 and 2 give the second
        // note left 1 and right 0, so its second beam becomes a stub.
        if (own[i] > left[i] && own[i] > right[i]) {
            partial[i] = true;
            ChordSymbol* c = columns[i];
            const BeatGrid* grid = beat_grid_at(c->position);
            const int32_t barStart = grid != nullptr ? grid->barStart : 0;
            const bool secondHalf = (c->chordFlags2 & kChord2SecondHalf) != 0 || is_offbeat(c->position - barStart, c->length);
            // The first note has nothing to its left, so its stub points right whatever its place
            // in the beat.
            stubLeft[i] = i > 0 && secondHalf;
        }
        // The connections after the beat breaks are packed in three bits each, beside the note's
        // own beam count and the direction.
        r.words[i] = uint32_t(right[i] & 7) | uint32_t(left[i] & 7) << kBeamLeftShift | boundary[i] |
                     (stubLeft[i] ? kBeamStubLeft : 0) | uint32_t(own[i] & 7) << kBeamOwnShift |
                     (stems_up(columns[i]) ? kBeamStemUp : 0);
    }

    const int16_t stub = w.levels >= 4 ? 80 : w.levels >= 3 ? 96 : 112;
    // Scaled with the head: 112 stays 112 for a head 112 wide and becomes 80 for one 80 wide.
    const int16_t stubLength = int16_t(int32_t(stub) * w.headWidth / 112);
    const int16_t top = top_line(staff);
    // Further levels stack from the primary beam towards the notes, downwards for stems up.
    const int16_t toward = up ? w.spacing : int16_t(-w.spacing);

    // Level by level from the primary beam: every run of notes connected at the level, and
    // the partial beams of the notes that have more beams than either side. A note without
    // beams of its own (a quarter chained into the group) connects nothing, so no band or
    // stub reaches its stem.
    for (int16_t level = 1; level <= w.levels; ++level) {
        const int16_t shift = int16_t(toward * (level - 1));
        int i = 0;
        while (i < count) {
            int j = i;
            // Both sides must agree on the level. With counts 1, 2, 2, level 1 runs over all three
            // notes, while level 2 starts at the second note because the first offers one beam
            // only.
            while (j + 1 < count && right[j] >= level && left[j + 1] >= level)
                ++j;
            if (j > i) {
                int16_t xa = stemPoints[i].x, xb = stemPoints[j].x;
                // The primary beam reaches as far as a partial beam that an end note
                // points outwards.
                if (level == 1 && i == 0 && partial[0] && stubLeft[0])
                    xa = int16_t(xa - stubLength);
                // The last note's stub may point right, beyond its stem; the primary beam is
                // extended by the same length so that the stub does not hang free.
                if (level == 1 && j == count - 1 && partial[j] && !stubLeft[j])
                    xb = int16_t(xb + stubLength);
                draw_band(xa, int16_t(beam_y_at(l, xa) + shift), xb, int16_t(beam_y_at(l, xb) + shift), w.thickness, up, top);
            }
            i = j + 1;
        }
        for (int k = 0; k < count; ++k) {
            // Levels already joined to a neighbour were drawn as runs. For own 2 and a best
            // connection of 1, level 2 alone is left for the stub.
            if (!partial[k] || own[k] < level || std::max(left[k], right[k]) >= level)
                continue;
            const int16_t x = stemPoints[k].x;
            const int16_t xa = stubLeft[k] ? int16_t(x - stubLength) : x;
            const int16_t xb = stubLeft[k] ? x : int16_t(x + stubLength);
            draw_band(xa, int16_t(beam_y_at(l, xa) + shift), xb, int16_t(beam_y_at(l, xb) + shift), w.thickness, up, top);
        }
    }

    // Stems, to 16 units inside the primary band. The bands stack away from the line on the
    // first column's side, so a stem from the other side of a mixed group meets the primary
    // band first: every stem ends in it.
    for (int i = 0; i < count; ++i) {
        if (stemPoints[i].startY == kNoStemStart)
            continue;
        const int16_t end = int16_t(beam_y_at(l, stemPoints[i].x) + (up ? kStemShort : -kStemShort));
        draw_vline(stemPoints[i].x, int16_t(top + stemPoints[i].startY), int16_t(top + end));
    }
}

void draw_single_stems(ChordSymbol* first)
{
    for_chain(first, [](ChordSymbol* c) {
        if (!is_note_column(c) || (c->chordFlags & kChordNoStem) != 0)
            return;
        const StaffRecord* staff = staff_of(c);
        if (!staff_draws_stems(staff))
            return;
        const int16_t index = value_index_of(c);
        // The same limit as in layout_single_stems, which stores no stem end for these values.
        if (index < 1)
            return;
        const int16_t top = top_line(staff);
        const bool up = stems_up(c);
        const int16_t x = c->stemX;
        const int16_t y = c->stemEndY;
        select_pen(kPenBlack);
        select_brush(kBrushBlack);
        draw_vline(x, int16_t(top + stem_attach_y(c)), int16_t(top + y));
        if (index >= 3) {
            const bool small = small_kind(c);
            // One glyph holds all the flags of a value: index 4 takes the second of the run, and
            // index 6 and above share the fourth.
            const int16_t glyph = int16_t((up ? (small ? kFlagUpSmall : kFlagUp) : (small ? kFlagDownSmall : kFlagDown)) +
                                          std::min<int16_t>(int16_t(index - 3), 3));
            ClassicRect box{};
            if (get_glyph_box(glyph, &box) != 0) {
                // The glyph's cell must not paint over the stem.
                const plat::gfx::BkMode mode = plat::gfx::set_bk_mode(draw_device(), plat::gfx::BkMode::Transparent);
                // Shifted by the glyph's box so that its outer edge lies on the stem's end, the
                // top for stems up and the bottom for stems down.
                draw_glyph(glyph, x, int16_t(top + y - (up ? box.top : box.bottom)));
                plat::gfx::set_bk_mode(draw_device(), mode);
            }
        }
        if ((c->chordFlags & kChordSlashed) != 0) {
            const int16_t u = std::max<int16_t>(metrics_of(staff)->unit, 1);
            // The slash crosses the stem between its end and the head, from 3 units left of it to
            // 5 right. With a unit of 16 and the stem up it rises from 144 to 48 below the end;
            // with the stem down it falls from 192 to 80 above it.
            const int16_t ya = up ? int16_t(y + 9 * u) : int16_t(y - 12 * u);
            const int16_t yb = up ? int16_t(y + 3 * u) : int16_t(y - 5 * u);
            const ClassicPoint points[4] = {{int16_t(x - 3 * u), int16_t(top + ya)},
                                            {int16_t(x + 5 * u), int16_t(top + yb)},
                                            {int16_t(x + 5 * u), int16_t(top + yb + kSlashThickness)},
                                            {int16_t(x - 3 * u), int16_t(top + ya + kSlashThickness)}};
            paint_band(points);
        }
    });
}
