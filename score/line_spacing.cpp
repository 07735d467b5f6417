/*
 * Sets the horizontal place of the symbols on each line of a system. The chords that sound
 * together form columns, the columns are collected into groups by beat, and each chord's reach to
 * the left and right of its x is measured. From these reaches comes the line's natural width,
 * which the measuring calls report and the placing calls stretch or shrink to the staff width
 * before the x values are written. A Pass carries the state of one line, while the results stay in
 * the symbols themselves: x, offset, extents and flags. The reaches are built up by adding, so
 * they must be reset before each run. The current staff metrics are global and are switched from
 * staff to staff on the way, then restored at the end of the outermost call.
 */
#include "score/line_spacing.h"

#include <algorithm>
#include <map>
#include <vector>
#include "score/accidental_columns.h"
#include "score/beat_grid.h"
#include "score/glyph_table.h"
#include "score/interpretation.h"
#include "score/layout_edits.h"
#include "score/layout_part.h"
#include "score/line_breaking.h"
#include "score/line_table.h"
#include "score/rest_symbols.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "score/symbol_operations.h"
#include "score/symbol_placement.h"
#include "score/time_signatures.h"

// The gap after each of the first five slots of a line-start block, read through slot_gap. It
// holds zeros until it is filled.
int16_t spacingGapTable[5];

namespace line_spacing_detail {

constexpr uint8_t kSettingsFixWideBit = 0x04;      // second data byte of the layout settings
constexpr uint16_t kSettingsByDuration = 0x800;    // its state flag, page mode
constexpr uint16_t kGroupIrregular = 0x8000;
constexpr uint16_t kGroupFixed = 0x4000;
// The start value for the minima in a Group. A group with one column keeps it as its step, so span
// / step gives 0 (768 / 32767) and the users raise that to 1.
constexpr int32_t kUnknownStep = 0x7FFF;
constexpr uint8_t kSymLeftMark = 41;
constexpr int kStartSlots = 6;
// The order in which the symbols of a block must stand. The bar line has two places, before the
// clef and after the time signature, and which one a bar line takes depends on the slots already
// passed.
constexpr uint8_t kSlotTypes[kStartSlots] = {kSymClefVariant, kSymBarLine, kSymClef, kSymKey, kSymTimeSignature, kSymBarLine};
constexpr int32_t kNoClefRoom = 240;
constexpr int16_t kDotGlyph = 1;

// A symbol placed left of its chord like a grace note (type 41): its kind and its x offset.
struct LeftMarkSymbol : ScoreSymbol {
    uint8_t kind;
    int16_t xOffset;
};
SCORE_SYMBOL_FITS(LeftMarkSymbol, 32);

// The current metrics kept over a spacing call and given back however it ends (a failed
// line-start block leaves through the fatal error).
int metricsDepth = 0;
// The depth counter lets only the outermost guard save and restore. A nested call such as
// line_start_width inside run_line therefore leaves the metrics at the last staff it used, and
// code after it must call use_staff_metrics again before it relies on them.
struct KeptMetrics {
    KeptMetrics()
    {
        if (metricsDepth++ == 0)
            save_metrics();
    }
    ~KeptMetrics()
    {
        if (--metricsDepth == 0)
            restore_metrics();
    }
    // A copied guard would lower the depth twice and restore too early.
    KeptMetrics(const KeptMetrics&) = delete;
    KeptMetrics& operator=(const KeptMetrics&) = delete;
};

// Saturates where a plain cast would wrap: 40000 becomes 32767, not a negative x.
int16_t clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }
int16_t word(int index) { return scoreConstants.words[index]; }
// The common end test of the list walks: no symbol, a boundary record, or the end-of-score
// position. Forward loops test it before they read the position.
bool at_boundary(const ScoreSymbol* s) { return s == nullptr || (s->flags & kSymbolBoundary) != 0 || s->position == kScoreEnd; }
// Grace chords have a type of their own and chords flagged kSymbol8000 are left out, so neither
// ends a search for the previous or next chord of a staff.
bool is_primary_chord(const ScoreSymbol* s)
{
    return s != nullptr && symbol_type(s) == kSymChord && (s->flags & kSymbol8000) == 0 && s->position != kScoreEnd;
}
bool in_page_mode(const ScoreWindow* w) { return w != nullptr && (w->flags & kScorePageMode) != 0; }
// Tests the length alone: 576 is 8 times 72 and counts as dotted, 384 leaves 24 and does not. Zero
// and negative lengths are never dotted.
bool dotted(int32_t duration) { return duration > 0 && duration % 72 == 0; }
bool double_dotted(int32_t duration) { return duration > 0 && duration % 168 == 0; }

// A glyph without a box counts as 0 wide, so the sums that use it simply lose that part.
int16_t glyph_width(int16_t glyph)
{
    ClassicRect box{};
    return get_glyph_box(glyph, &box) != 0 ? int16_t(box.right - box.left) : int16_t(0);
}

// The measured width of a symbol (its own box).
int16_t measured_width(ScoreSymbol* s)
{
    ClassicRect box{};
    return symbol_box(&box, s) != 0 ? int16_t(std::max(0, box.right - box.left)) : int16_t(0);
}

// The defaults stand in while no staff metrics are current, so the helpers below never follow a
// null pointer.
const StaffMetrics& metrics() { return currentMetrics != nullptr ? *currentMetrics : defaultStaffMetrics; }
int16_t head_width() { return metrics().headWidth; }
// The unit is replaced by 16 when the metrics hold none, which keeps the voice offsets from
// collapsing to nothing.
int16_t unit() { return metrics().unit > 0 ? metrics().unit : int16_t(16); }
int16_t note_distance() { return metrics().layoutValues[1]; }
int16_t grace_head_width() { return metrics().layoutValues[2]; }

// The three extents are handed out by reference so that the steps can add to them in place. The
// full reach to the left of a chord is taken as accidental_width plus left_need wherever columns
// are compared.
int16_t& accidental_width(ChordSymbol* c) { return c->leftExtents[0]; }
int16_t& left_need(ChordSymbol* c) { return c->leftExtents[1]; }
int16_t& right_need(ChordSymbol* c) { return c->rightExtent; }

// The staves of a system, from its first.
std::vector<StaffRecord*> system_staves(StaffRecord* staff)
{
    std::vector<StaffRecord*> out;
    StaffRecord* first = staff->systemFirst != nullptr ? staff->systemFirst : staff;
    for (StaffRecord* s = first; s != nullptr; s = s->nextStaff) {
        out.push_back(s);
        if (s == s->systemLast)
            break;
    }
    return out;
}

// The staff record of the system that lays out this staff's line: the staff line of the
// same index holding the position, else the staff itself.
StaffRecord* line_of(StaffRecord* staff, int32_t position)
{
    for (StaffRecord* s = staff; s != nullptr; s = s->nextStaff)
        if (s->index == staff->index && staff_line_covers(s, position))
            return s;
    return staff;
}

int16_t chord_notes(ChordSymbol* c, NoteSymbol** out, int capacity) { return int16_t(column_notes(c, out, capacity)); }

// A run of columns that starts within one beat. All distances in time are ticks; natural and width
// are layout units.
struct Group {
    ChordSymbol* first = nullptr;
    size_t firstIndex = 0;         // into the pass's columns
    int32_t position = 0;
    // The end of the beat in which the first column stands. The first column at or after it opens
    // the next group.
    int32_t beatEnd = 0;
    // Ticks up to the next group's first column, or to the end of the pass for the last group. It
    // can be longer than the beat when nothing starts in the beats that follow.
    int32_t span = 0;
    // The shortest positive chord length in the group, used as the grid on which its columns are
    // expected.
    int32_t smallest = kUnknownStep;
    // The shortest distance in ticks between neighbouring columns of the group.
    int32_t step = kUnknownStep;
    // The number of columns, or the span counted in steps once the group is found irregular.
    int32_t count = 0;
    int32_t weight = 0;
    int32_t natural = 0;
    // Starts as the natural width and is overwritten by spread. The next group begins exactly this
    // far to the right.
    int32_t width = 0;
    uint16_t flags = 0;
};

// The state of one line's pass.
struct Pass {
    ScoreWindow* w = nullptr;
    StaffRecord* system = nullptr;
    std::vector<StaffRecord*> staves;
    // The start belongs to the range, the end does not: a chord at the end position is part of the
    // next line or bar.
    int32_t start = 0, end = 0;
    int32_t xStart = 0, width = 0;
    // The distance from xStart to the first column's x. With a block it includes the left reach of
    // that column and the block's margin.
    int32_t startBlock = 0;
    int16_t mode = 0;
    bool page = false;
    // Set by chord_needs when a split mark turns up, which makes column_needs run its second
    // round.
    bool split = false;
    std::vector<ChordSymbol*> columns;     // the heads of the columns, in time
    std::vector<Group> groups;
    // A staff without a chord in the current column keeps its older entry, so a later chord is
    // still measured against the right neighbour.
    std::vector<ChordSymbol*> last;        // per staff: the chord placed last
    // Points to a counter of the caller that is shared by the lines of one call and goes down as
    // symbols are applied. Null when the pass only measures.
    int16_t* shiftsLeft = nullptr;         // the column-offset symbols the run may still apply
    // The staff index in the system of a chord.
    size_t staff_slot(const ChordSymbol* c) const
    {
        for (size_t i = 0; i < staves.size(); ++i)
            if (staves[i] == c->staff)
                return i;
        return 0;
    }
};

// The chords of a column: its head and those chained below it.
template <typename F>
void for_column(ChordSymbol* head, F f)
{
    for (ChordSymbol* c = head; c != nullptr; c = c->nextStaffColumn)
        f(c);
}

// The widest left reach decides for the whole column, since its chords share one x. A null head
// gives 0.
int32_t column_need_left(ChordSymbol* head)
{
    int32_t m = 0;
    for_column(head, [&](ChordSymbol* c) { m = std::max<int32_t>(m, accidental_width(c) + left_need(c)); });
    return m;
}

// The first column of the line: the earliest primary chord at or after the start in the
// system's staves, the topmost of them (the head the column pass chained).
ChordSymbol* first_column(const Pass& p)
{
    ChordSymbol* best = nullptr;
    for (StaffRecord* s : p.staves) {
        ScoreSymbol* t = s->next;
        while (!at_boundary(t) && !(is_primary_chord(t) && t->position >= p.start))
            t = t->next;
        // The strict comparison lets the topmost staff win when several start together. A lower
        // chord as head would lose the ones above it, because for_column only walks downward.
        if (is_primary_chord(t) && t->position < p.end && (best == nullptr || t->position < best->position))
            best = static_cast<ChordSymbol*>(t);
    }
    return best;
}

// Step 1: the groups along the column chain.
void build_groups(Pass& p)
{
    p.columns.clear();
    p.groups.clear();
    for (ChordSymbol* c = first_column(p); c != nullptr && c->position < p.end && c->position != kScoreEnd; c = c->nextInTime)
        p.columns.push_back(c);
    int32_t beatEnd = INT32_MIN;
    for (size_t i = 0; i < p.columns.size(); ++i) {
        ChordSymbol* c = p.columns[i];
        // A column before the beat's end joins the current group. The first one always opens a
        // group, as beatEnd starts at the lowest value.
        if (c->position >= beatEnd) {
            Group g;
            g.first = c;
            g.firstIndex = i;
            g.position = c->position;
            g.beatEnd = beat_end_at(c->position, nullptr);
            // Keeps the beat's end past the group's own position, so that a second column at the
            // same position still joins the group.
            if (g.beatEnd <= c->position)
                g.beatEnd = c->position + 1;
            beatEnd = g.beatEnd;
            p.groups.push_back(g);
        }
        Group& g = p.groups.back();
        for_column(c, [&](ChordSymbol* k) {
            // Chords without a length would bring the grid down to 0, so they are passed over.
            if (k->length > 0)
                g.smallest = std::min(g.smallest, k->length);
        });
    }
    for (size_t k = 0; k < p.groups.size(); ++k) {
        Group& g = p.groups[k];
        const size_t endIndex = k + 1 < p.groups.size() ? p.groups[k + 1].firstIndex : p.columns.size();
        const int32_t next = k + 1 < p.groups.size() ? p.groups[k + 1].position : p.end;
        g.span = std::max<int32_t>(0, next - g.position);
        g.count = int32_t(endIndex - g.firstIndex);
        // Needs two columns. For a single one the step stays at its unknown value.
        for (size_t i = g.firstIndex; i + 1 < endIndex; ++i)
            g.step = std::min(g.step, p.columns[i + 1]->position - p.columns[i]->position);
        // At least 1, because the next loop takes a remainder by it.
        const int32_t smallest = std::max<int32_t>(1, g.smallest);
        for (size_t i = g.firstIndex; i < endIndex; ++i) {
            const ChordSymbol* c = p.columns[i];
            // With columns at 0, 256, 384 and 512 and a shortest length of 256, the one at 384
            // leaves 128 and makes the group irregular.
            if ((c->flags & kChordForcedColumn) == 0 && (c->position - g.position) % smallest != 0)
                g.flags |= kGroupIrregular;
        }
        // Continuing that example with a span of 768: the step is 128, so the count rises from 4
        // to 6 and the group takes the share of the places its columns would need on an even grid.
        // A step of 0, from two columns at one position, must not reach the division.
        if ((g.flags & kGroupIrregular) != 0 && g.step > 0)
            g.count = std::max<int32_t>(1, g.span / g.step);
        // The weight: how far the group's span reaches past its beat. The span, not the
        // values of its columns: a whole rest under another staff's halves lasts the bar, but
        // its group ends at the next half.
        const int32_t reach = g.position + g.span;
        if (p.mode == kSpacingByDuration) {
            g.weight = 1;
        } else {
            // With beats ending at 768 and 1536, a group from 0 that reaches 768 weighs 3, one
            // that reaches 1536 weighs 4, and one that reaches 3072 weighs 6. Long values thus get
            // more room, but far less than in proportion to their length.
            g.weight = 3;
            if (reach > g.beatEnd) {
                g.weight += 1;
                const int32_t nextBeatEnd = beat_end_at(g.beatEnd, nullptr);
                if (reach > nextBeatEnd && nextBeatEnd > g.beatEnd)
                    g.weight += 2;
            }
        }
    }
}

// Every other symbol of the staff list at the symbol's position (the list is sorted).
template <typename F>
void for_symbols_at(ScoreSymbol* at, F f)
{
    for (ScoreSymbol* u = at->prev; u != nullptr && (u->flags & kSymbolBoundary) == 0 && u->position == at->position; u = u->prev)
        f(u);
    for (ScoreSymbol* u = at->next; !at_boundary(u) && u->position == at->position; u = u->next)
        f(u);
}

// Step 2: hidden types (page mode), each chord's staff, the head sides.
void prepare_symbols(Pass& p)
{
    for (StaffRecord* s : p.staves) {
        for (ScoreSymbol* t = s->next; !at_boundary(t); t = t->next) {
            // The list is sorted by position, so symbols before the range are skipped and the
            // first one at the end stops the walk.
            if (t->position < p.start)
                continue;
            if (t->position >= p.end)
                break;
            if (p.page && symbol_type(t) == kSymHiddenTypeMark) {
                const uint8_t hidden = static_cast<const HiddenTypeMark*>(t)->hiddenType;
                for_symbols_at(t, [hidden](ScoreSymbol* u) {
                    if (symbol_type(u) == hidden)
                        u->flags |= kSymbolHidden;
                });
            }
            if (is_chord(t) && (t->flags & kSymbol8000) == 0) {
                auto* c = static_cast<ChordSymbol*>(t);
                // The later steps find a chord's metrics and its slot in Pass::last through this
                // link, so it must be set before align_voices and column_needs.
                c->staff = s;
                use_staff_metrics(s);
                set_head_sides(c);
            }
        }
    }
}

// Capacity 1 is enough because the notes are taken to come from the lowest up; highest_note relies
// on the same order and takes the last one.
NoteSymbol* lowest_note(ChordSymbol* c)
{
    NoteSymbol* n = nullptr;
    chord_notes(c, &n, 1);
    return n;
}
NoteSymbol* highest_note(ChordSymbol* c)
{
    NoteSymbol* notes[64];
    const int16_t n = chord_notes(c, notes, 64);
    return n > 0 ? notes[n - 1] : nullptr;
}
// A rest is expected directly after its chord symbol in the list. Anything else there means the
// chord has no rest to move or measure.
RestSymbol* rest_of(ChordSymbol* c)
{
    ScoreSymbol* r = c->next;
    return r != nullptr && symbol_type(r) == kSymRest ? static_cast<RestSymbol*>(r) : nullptr;
}
// Voice indices 0 to 3 form one half and those from 4 the other; two records are paired only
// within a half.
bool same_voice_group(const StaffRecord* a, const StaffRecord* b) { return (a->voiceIndex < 4) == (b->voiceIndex < 4); }

// Step 3: the second voice of a staff beside the first.
void align_voices(Pass& p)
{
    // Step limits by value index 0 to 6. A rest under the first voice moves down once that voice's
    // lowest note passes the limit, and one above the second voice moves up once that voice's
    // highest note does.
    static const int16_t kRestBelow[7] = {4, 5, 3, 4, 4, 2, 2};
    static const int16_t kRestAbove[7] = {1, 2, 5, 4, 6, 6, 8};
    for (ChordSymbol* head : p.columns) {
        for (ChordSymbol* c = head; c != nullptr; c = c->nextStaffColumn) {
            ChordSymbol* d = c->nextStaffColumn;
            if (d == nullptr || c->staff == nullptr || d->staff == nullptr)
                continue;
            const StaffRecord* cs = c->staff;
            const StaffRecord* ds = d->staff;
            // The upper record must open a staff group and the lower one be glued to it. Two
            // separate staves also chain their chords in a column, but must not push each other
            // aside.
            if ((cs->layoutFlags & kStaffLayoutGroupFirst) == 0 || (ds->layoutFlags & kStaffLayoutGlued) == 0 ||
                ds->track != cs->track || !same_voice_group(cs, ds) || d->position != c->position)
                continue;
            use_staff_metrics(const_cast<StaffRecord*>(cs));
            const int16_t hw = head_width();
            const int16_t u = unit();
            const bool cNotes = (c->chordFlags & kChordNotes) != 0;
            const bool dNotes = (d->chordFlags & kChordNotes) != 0;
            if (cNotes && dNotes) {
                NoteSymbol* cLow = lowest_note(c);
                NoteSymbol* cHigh = highest_note(c);
                NoteSymbol* dLow = lowest_note(d);
                NoteSymbol* dHigh = highest_note(d);
                if (cLow == nullptr || dHigh == nullptr)
                    continue;
                const bool cDotted = dotted(c->length);
                // Puts the second voice to the right of the first one's heads and dots. With a
                // head width of 20, a unit of 16 and no dot or displaced heads, the first chord's
                // right need grows by 52 and the second chord is offset by 52.
                auto overlap = [&]() {
                    int32_t a = hw + 2 * u;
                    if (cDotted)
                        a += glyph_width(kDotGlyph) + word(kConstDotGap);
                    right_need(c) = clamp16(right_need(c) + a);
                    int32_t off = a;
                    if ((c->chordFlags & kChordDisplacedHeads) != 0)
                        off += hw;
                    if ((d->chordFlags & kChordDisplacedHeads) != 0)
                        off += hw;
                    if (off > hw + 3 * u)
                        off -= 2 * u;
                    d->offset = clamp16(off);
                };
                // The voices are a second apart, so their heads would touch. The lower chord moves
                // one head width to the right, and three units more if the upper one's dot stands
                // between them.
                if (dHigh->step == cLow->step + 1) {
                    const int32_t a = hw + (cDotted ? 3 * u : 0);
                    d->offset = clamp16(a);
                    right_need(c) = clamp16(right_need(c) + a);
                } else if (dHigh->step == cLow->step) {
                    // In unison the two voices can share a head as long as it looks the same:
                    // lengths 384 and 192 share it, 768 and 384 do not, nor does a dotted beside
                    // an undotted value.
                    const bool lengthsDiffer = (c->length < 768) != (d->length < 768);
                    if (lengthsDiffer || cDotted != dotted(d->length))
                        overlap();
                } else if (cHigh->step >= dLow->step + 2) {
                    // The voices have crossed completely, so here the first one moves. This test
                    // must come before the next, which is also true for crossed voices.
                    c->offset = clamp16(c->offset + 2 * u);
                } else if (dHigh->step < cLow->step) {
                    overlap();
                }
                // Both chords' accidentals are laid out as one set and both get its width. The
                // flag then keeps take_accidentals from laying each chord out again on its own.
                const int16_t width = layout_chord_accidentals(c, d);
                accidental_width(c) = accidental_width(d) = width;
                c->chordFlags |= kChordNoAccidentals;
                d->chordFlags |= kChordNoAccidentals;
            } else if (cNotes) {
                RestSymbol* r = rest_of(d);
                NoteSymbol* cLow = lowest_note(c);
                if (r == nullptr || cLow == nullptr)
                    continue;
                // Keeps the index inside the seven entries of the tables.
                const int16_t v = std::clamp<int16_t>(value_index(d->length), 0, 6);
                const int16_t limit = kRestBelow[v];
                if (cLow->step > limit) {
                    // An odd distance is rounded up to an even one, so the rest moves by two steps
                    // at a time: a lowest note at step 7 against a limit of 4 gives 3, then 4.
                    int16_t off = int16_t(cLow->step - limit);
                    if (off % 2 != 0)
                        ++off;
                    r->alignOffset = off;
                    // The offset counts only while this flag is set, and rest_staff_step clears it
                    // on its first use in chord_needs.
                    r->flags |= kRestAligned;
                }
            } else if (dNotes) {
                RestSymbol* r = rest_of(c);
                NoteSymbol* dHigh = highest_note(d);
                if (r == nullptr || dHigh == nullptr)
                    continue;
                const int16_t v = std::clamp<int16_t>(value_index(c->length), 0, 6);
                const int16_t limit = kRestAbove[v];
                if (dHigh->step < limit) {
                    // The mirror case, with negative values rounded away from zero: step 1 against
                    // a limit of 4 gives -3, then -4.
                    int16_t off = int16_t(dHigh->step - limit);
                    if (off % 2 != 0)
                        --off;
                    r->alignOffset = off;
                    r->flags |= kRestAligned;
                }
            }
        }
    }
}

// The width a chord's notes need right (and, for heads on the other side of a stem-down
// chord, left) of its x.
void note_needs(ChordSymbol* c)
{
    // Grace chords are measured with their own, separate head width. The caller must have made the
    // chord's staff metrics current.
    const bool grace = symbol_type(c) == kSymGraceChord;
    const int16_t hw = grace ? grace_head_width() : head_width();
    int32_t right = hw;
    int32_t left = 0;
    const bool stemUp = (c->chordFlags & kChordStemsUp) != 0;
    const int16_t v = value_index(c->length);
    const bool alone = c->beamNext == nullptr;
    if (!dotted(c->length) && v > 4 && stemUp && (c->chordFlags & kChordBeamStart) != 0 && (c->chordFlags & kChordNoStem) == 0 &&
        alone)
        right += hw;
    if (dotted(c->length)) {
        const int32_t dot = glyph_width(kDotGlyph) + word(kConstDotGap);
        right += double_dotted(c->length) ? 2 * dot : dot;
    }
    // Heads on the other side of the stem stick out to the right of a stem-up chord and to the
    // left of a stem-down one.
    if ((c->chordFlags & kChordDisplacedHeads) != 0) {
        if (stemUp)
            right += hw + 16;
        else
            left += hw + 16;
    }
    // Adds to the need instead of setting it, because align_voices may already have reserved room
    // for a second voice.
    right_need(c) = clamp16(right_need(c) + right);
    left_need(c) = clamp16(left_need(c) + left);
}

// The accidentals of a chord, laid out once.
void take_accidentals(ChordSymbol* c)
{
    // The flag means that the width is already known, either from an earlier call or from the
    // joint layout of two voices. It is cleared by reset_column_needs before each run.
    if ((c->chordFlags & kChordNoAccidentals) == 0) {
        accidental_width(c) = layout_chord_accidentals(c, nullptr);
        c->chordFlags |= kChordNoAccidentals;
    }
    left_need(c) = std::max<int16_t>(left_need(c), clamp16(int32_t(accidental_width(c)) + word(kConstAccidentalRoom)));
}

// Looks back for the nearest bar line and tells whether it stands at the chord's position. Only a
// primary chord at an earlier position ends the search, so other chords at the same position do
// not hide the bar line.
bool bar_line_at(const ChordSymbol* c)
{
    for (const ScoreSymbol* s = c->prev; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->prev) {
        if (symbol_type(s) == kSymBarLine)
            return s->position == c->position;
        if (s->position < c->position && is_primary_chord(s))
            return false;
    }
    return false;
}

int16_t* symbol_x(ScoreSymbol* s);
ClassicRect group_box(ScoreSymbol* s);
int16_t slot_gap(int slot);

// The bar line at a chord's position inside the line, if any.
BarLineSymbol* bar_line_here(const ChordSymbol* c)
{
    for (ScoreSymbol* s = c->prev; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->prev) {
        if (symbol_type(s) == kSymBarLine)
            return s->position == c->position ? static_cast<BarLineSymbol*>(s) : nullptr;
        if (s->position < c->position && is_primary_chord(s))
            return nullptr;
    }
    return nullptr;
}

// How far past its x a bar line inside the line is drawn, plus the gap after the bar line slot
// of the line-start block: where the changes that follow it start.
int32_t bar_line_reach(BarLineSymbol* bar)
{
    ClassicRect box{};
    // The box is taken with x at 0 so that its right edge is the distance past the bar line's own
    // x. The old x is put back at once, as it may still be in use.
    const int16_t kept = bar->x;
    bar->x = 0;
    const bool placed = symbol_draw_box(&box, bar) != 0;
    bar->x = kept;
    // A box reaching to 12 and a gap of 30 give 42. A bar line that cannot be measured still
    // leaves the gap.
    return (placed ? std::max<int32_t>(box.right, 0) : 0) + slot_gap(1);
}

// The room the column makes for that: what the bar line and its gap reach past the note
// distance the changes are placed from.
int32_t bar_line_room(const ChordSymbol* c)
{
    BarLineSymbol* bar = bar_line_here(c);
    // The changes start at least one note distance after the bar line, and that much is already in
    // their need. With a reach of 42 and a note distance of 30 only 12 are missing; without a bar
    // line it is 0.
    return bar != nullptr ? std::max<int32_t>(0, bar_line_reach(bar) - note_distance()) : 0;
}

// Step 4 for one chord: its own needs, then the symbols attached before it.
void chord_needs(Pass& p, ChordSymbol* c, ScoreSymbol* attachedFrom)
{
    if ((c->chordFlags & kChordNotes) == 0) {
        if (RestSymbol* r = rest_of(c); r != nullptr) {
            // The step is settled before the box is taken, so a rest moved by align_voices is
            // measured where it will stand.
            r->staffStep = rest_staff_step(r, c->staff);
            ClassicRect box{};
            const int16_t kept = c->x;
            // With the chord at 0 the box edges are direct distances: right as it is, left with
            // its sign turned. The x is restored below.
            c->x = 0;
            if (rest_bounds(&box, r, 0) != 0) {
                right_need(c) = std::max<int16_t>(right_need(c), box.right);
                left_need(c) = std::max<int16_t>(left_need(c), clamp16(-int32_t(box.left)));
            }
            c->x = kept;
        }
    } else {
        note_needs(c);
        take_accidentals(c);
    }
    const ScoreSymbol* end = c->groupEnd != nullptr ? c->groupEnd : c;
    const bool barHere = bar_line_at(c);
    bool changeMet = false;
    for (ScoreSymbol* s = attachedFrom; s != nullptr && !at_boundary(s); s = s->next) {
        if (s != c) {
            switch (symbol_type(s)) {
            case kSymText:
                // Such a text is centred on the chord and needs half its width on both sides:
                // width 60 and margin 5 give 35. At the line's first position the margin is left
                // out, and with a bar line at the position the left half is not asked for.
                if ((s->key & kKeyVariant) != 0) {
                    int32_t half = measured_width(s) / 2;
                    if (c->position != p.start)
                        half += word(kConstLyricMargin);
                    right_need(c) = std::max<int16_t>(right_need(c), clamp16(half));
                    if (!barHere)
                        left_need(c) = std::max<int16_t>(left_need(c), clamp16(half));
                }
                break;
            case kSymGraceChord: {
                auto* g = static_cast<ChordSymbol*>(s);
                g->staff = c->staff;
                // note_needs adds to what it finds, so the grace chord must start from zero here.
                right_need(g) = left_need(g) = 0;
                accidental_width(g) = 0;
                g->chordFlags = uint16_t(g->chordFlags & ~kChordNoAccidentals);
                set_head_sides(g);
                note_needs(g);
                take_accidentals(g);
                // Taken from the left reach before the next statement enlarges it. With a left
                // need of 10, no accidentals, a grace chord 12 wide to the right and a gap of 4,
                // the offset is 26. A further grace chord starts from the enlarged need and lands
                // farther out.
                g->offset = clamp16(int32_t(left_need(c)) + accidental_width(c) + right_need(g) + word(kConstGraceGap));
                left_need(c) = clamp16(int32_t(left_need(c)) + accidental_width(g) + right_need(g) + left_need(g) +
                                       word(kConstGraceGap));
                break;
            }
            case kSymLeftMark: {
                auto* m = static_cast<LeftMarkSymbol*>(s);
                if (m->kind <= 2) {
                    // The offset uses the reach so far and the need grows afterwards, so marks and
                    // grace chords line up one after another without covering each other. Kinds
                    // above 2 take no room.
                    m->xOffset = clamp16(int32_t(left_need(c)) + accidental_width(c) + note_distance());
                    left_need(c) = clamp16(int32_t(left_need(c)) + measured_width(s) + note_distance());
                }
                break;
            }
            case kSymClefVariant:
                // At the line's first position the clef belongs to the line-start block, which is
                // measured by line_start_width. Counting it here too would reserve its room twice.
                if ((s->key & kKeyLineStart) != 0 && s->position == c->position && s->position != p.start)
                    left_need(c) = clamp16(int32_t(left_need(c)) + measured_width(s) + note_distance());
                break;
            case kSymSpanSplit: p.split = true; break;
            case kSymClef:
            case kSymKey:
            case kSymTimeSignature:
                // A change inside the line stands in front of its column, after its bar line
                // and the gap the line-start block leaves after one (place_changes).
                if ((s->key & kKeyLineStart) != 0 && s->position == c->position && s->position != p.start) {
                    const ClassicRect box = group_box(s);
                    left_need(c) = clamp16(int32_t(left_need(c)) + (box.right - box.left) + note_distance());
                    // The part that the bar line takes is added once, with the first change; the
                    // changes after it stand beside one another.
                    if (barHere && !changeMet)
                        left_need(c) = clamp16(int32_t(left_need(c)) + bar_line_room(c));
                    changeMet = true;
                }
                break;
            default: break;
            }
        }
        // The end symbol itself is still handled, so the test comes after the switch.
        if (s == end)
            break;
    }
}

// The clef, key and time signature changes at a column inside the line: side by side after
// the bar line at their position (or from the column's left reach without one).
void place_changes(Pass& p, ChordSymbol* c, ScoreSymbol* attachedFrom, const BarLineSymbol* bar)
{
    int32_t x = bar != nullptr ? int32_t(bar->x) + note_distance()
                               : int32_t(c->x) - c->leftExtents[0] - c->leftExtents[1];
    // Raises the start to the place behind the drawn bar line, the same distance that chord_needs
    // made room for.
    if (bar != nullptr && bar->position == c->position)
        x = std::max<int32_t>(x, int32_t(bar->x) + bar_line_reach(const_cast<BarLineSymbol*>(bar)));
    const ScoreSymbol* end = c->groupEnd != nullptr ? c->groupEnd : c;
    for (ScoreSymbol* s = attachedFrom; s != nullptr && !at_boundary(s); s = s->next) {
        const uint8_t type = symbol_type(s);
        if ((type == kSymClef || type == kSymKey || type == kSymTimeSignature) && (s->key & kKeyLineStart) != 0 &&
            s->position == c->position && s->position != p.start) {
            // The box is measured from x 0, so taking off its left edge puts the drawn edge, not
            // the origin, at the running x.
            const ClassicRect box = group_box(s);
            *symbol_x(s) = clamp16(x - box.left);
            x += (box.right - box.left) + note_distance();
        }
        if (s == end)
            break;
    }
}

// The first symbol attached to a chord: after the previous primary chord's group.
ScoreSymbol* attached_from(ChordSymbol* c)
{
    ScoreSymbol* s = c->prev;
    while (s != nullptr && (s->flags & kSymbolBoundary) == 0 && !is_primary_chord(s))
        s = s->prev;
    if (s == nullptr || (s->flags & kSymbolBoundary) != 0)
        return s != nullptr ? s->next : c;
    const auto* before = static_cast<const ChordSymbol*>(s);
    const ScoreSymbol* end = before->groupEnd != nullptr ? before->groupEnd : before;
    return end->next != nullptr ? end->next : c;
}

// Searches the same stretch of symbols that chord_needs walks, from the first attached symbol
// through the end of the group.
bool has_split_mark(ChordSymbol* c, BarSplitSymbol** mark)
{
    const ScoreSymbol* end = c->groupEnd != nullptr ? c->groupEnd : c;
    for (ScoreSymbol* s = attached_from(c); s != nullptr && !at_boundary(s); s = s->next) {
        if (symbol_type(s) == kSymSpanSplit) {
            *mark = static_cast<BarSplitSymbol*>(s);
            return true;
        }
        if (s == end)
            break;
    }
    return false;
}

// The nearest split mark before a chord, back to the chord before it on its staff.
BarSplitSymbol* split_mark_before(ChordSymbol* c)
{
    for (ScoreSymbol* s = c->prev; s != nullptr && (s->flags & kSymbolBoundary) == 0 && !is_primary_chord(s); s = s->prev)
        if (symbol_type(s) == kSymSpanSplit)
            return static_cast<BarSplitSymbol*>(s);
    return nullptr;
}

void column_needs(Pass& p)
{
    for (ChordSymbol* head : p.columns)
        for_column(head, [&](ChordSymbol* c) {
            use_staff_metrics(c->staff);
            chord_needs(p, c, attached_from(c));
        });
    // The flag is complete only after the round above has visited all the columns, so this test
    // cannot move into that loop.
    if (!p.split)
        return;
    for (ChordSymbol* head : p.columns) {
        int32_t largest = 0;
        // Taken over the whole column before any need is replaced. Otherwise the raised need of an
        // upper staff would feed into the staves below it.
        for_column(head, [&](ChordSymbol* c) { largest = std::max<int32_t>(largest, left_need(c)); });
        for_column(head, [&](ChordSymbol* c) {
            BarSplitSymbol* mark = nullptr;
            if (has_split_mark(c, &mark)) {
                use_staff_metrics(c->staff);
                // Replaces the left need instead of adding to it: a mark 20 wide, a note distance
                // of 30 and a largest need of 40 give 154.
                left_need(c) = clamp16(int32_t(measured_width(mark)) + note_distance() + largest + 64);
                mark->column = c;
                for (ChordSymbol* below = c->nextStaffColumn; below != nullptr; below = below->nextStaffColumn)
                    if (BarSplitSymbol* other = split_mark_before(below); other != nullptr)
                        other->column = c;
            }
        });
    }
}

// The need of a chord at the current x's: past the previous chord of its staff, and past the
// column before it.
int32_t chord_need(Pass& p, ChordSymbol* c, const ChordSymbol* columnBefore, bool withGap)
{
    use_staff_metrics(c->staff);
    const size_t slot = p.staff_slot(c);
    int32_t a = INT32_MIN;
    if (const ChordSymbol* prev = p.last[slot]; prev != nullptr) {
        a = int32_t(prev->x) + prev->offset + right_need(const_cast<ChordSymbol*>(prev));
        if (!bar_line_at(c))
            a += accidental_width(c) + left_need(c);
    }
    int32_t b = INT32_MIN;
    // This bound holds across staves: even when the staff itself has room, a column keeps its
    // distance from the one before.
    if (columnBefore != nullptr)
        b = int32_t(columnBefore->x) + (symbol_type(c) == kSymGraceChord ? word(kConstGraceGap) : note_distance());
    int32_t need = std::max(a, b);
    // Returned before the gap is added, so that the marker for no demand stays recognisable.
    if (need == INT32_MIN)
        return INT32_MIN;
    return withGap ? need + word(kConstMinColumnGap) : need;
}

// The most demanding chord decides for the column.
int32_t column_minimum(Pass& p, ChordSymbol* head, const ChordSymbol* before, bool withGap)
{
    int32_t m = INT32_MIN;
    for_column(head, [&](ChordSymbol* c) { m = std::max(m, chord_need(p, c, before, withGap)); });
    return m;
}

void set_column_x(ChordSymbol* head, int32_t x)
{
    for_column(head, [&](ChordSymbol* c) { c->x = clamp16(x); });
}

// Must follow set_column_x for each column, since chord_need reads the x of the chords kept here.
void remember_column(Pass& p, ChordSymbol* head)
{
    for_column(head, [&](ChordSymbol* c) { p.last[p.staff_slot(c)] = c; });
}

// The reach of the last chords past their x: where the line's columns end.
int32_t end_need(Pass& p)
{
    int32_t m = INT32_MIN;
    for (const ChordSymbol* c : p.last)
        if (c != nullptr)
            m = std::max<int32_t>(m, int32_t(c->x) + c->offset + c->rightExtent);
    return m == INT32_MIN ? 0 : m + word(kConstMinColumnGap);
}

// The natural width of the line: running x from 0; each group's width the x it gained.
int32_t natural_width(Pass& p, int32_t* totalWeight)
{
    std::fill(p.last.begin(), p.last.end(), nullptr);
    int32_t x = 0;
    const ChordSymbol* before = nullptr;
    // One entry more than there are groups, for the end of the line. With starts at 0, 120 and 200
    // and an end at 290 the widths are 120, 80 and 90, which add up to the whole.
    std::vector<int32_t> groupX(p.groups.size() + 1, 0);
    size_t g = 0;
    for (size_t i = 0; i < p.columns.size(); ++i) {
        ChordSymbol* head = p.columns[i];
        const int32_t m = before == nullptr ? 0 : column_minimum(p, head, before, true);
        x = std::max(x, m);
        if (g < p.groups.size() && p.groups[g].firstIndex == i)
            groupX[g++] = x;
        set_column_x(head, x);
        remember_column(p, head);
        before = head;
    }
    const int32_t endX = std::max(x, end_need(p));
    groupX[p.groups.size()] = endX;
    int32_t natural = 0;
    int32_t weight = 0;
    for (size_t k = 0; k < p.groups.size(); ++k) {
        p.groups[k].natural = p.groups[k].width = groupX[k + 1] - groupX[k];
        natural += p.groups[k].natural;
        // Must count the same as share_weight, or the shares in spread would not add up to the
        // width.
        weight += p.groups[k].weight + 1;
    }
    *totalWeight = weight;
    return natural;
}

int32_t total_count(const Pass& p)
{
    int32_t n = 0;
    for (const Group& g : p.groups)
        n += g.count;
    return n;
}

// The fallback when a spread by weight or duration does not work. The division leaves a small rest
// unused: 1000 over counts of 4 and 3 gives 142 each, so 568 and 426, with 6 left over.
void space_by_counts(Pass& p, int32_t w)
{
    const int32_t n = std::max<int32_t>(1, total_count(p));
    for (Group& g : p.groups)
        g.width = (w / n) * g.count;
}

// Spreading the available width W over the groups. The total weight T counts each group's
// weight plus 1, so each group's share of what is gained or lost is its weight plus 1 too:
// the widths then add up to W (a share by the weight alone would leave part of the width
// unused at the line's end, or, when shrinking, put the last columns past it).
int32_t share_weight(const Group& g) { return g.weight + 1; }

// W is the width to fill, N the natural width and T the total weight from natural_width. Only the
// group widths are set here; the columns are placed later.
void spread(Pass& p, int32_t W, int32_t N, int32_t T)
{
    if (p.groups.empty())
        return;
    if (p.mode == kSpacingByDuration) {
        int64_t shares = 0;
        // Spans are counted in units of 8 ticks and the shares worked out in hundredths with 64
        // bits. For W 1000 and spans of 768 and 384 the shares are 96 and 48, and the widths 666
        // and 333.
        for (const Group& g : p.groups)
            shares += g.span / 8;
        // Happens when each group spans fewer than 8 ticks; the division below must not see a
        // zero.
        if (shares == 0) {
            space_by_counts(p, W);
            return;
        }
        for (Group& g : p.groups)
            g.width = int32_t(int64_t(W) * 100 / shares * (g.span / 8) / 100);
        return;
    }
    if (N >= W) {
        // Rounded up so that the line does not end past the edge: N 1000, W 900 and T 8 give a cut
        // of 13, which takes off 104 and leaves 896.
        const int32_t cut = T > 0 ? (N - W + T - 1) / T : 0;
        bool narrow = false;
        for (Group& g : p.groups) {
            g.width = g.natural - cut * share_weight(g);
            narrow = narrow || g.width < head_width();
        }
        // One group narrower than a note head is enough to give up the weights for the whole line
        // and share it out by the counts.
        if (narrow)
            space_by_counts(p, W);
        return;
    }
    // Groups whose natural width already reaches their share keep it, and the others divide what
    // remains.
    if (p.mode == kSpacingFixWide) {
        int32_t w = W;
        int32_t t = T;
        bool fixedOne = true;
        // Fixes one group per round, because each one changes the share of the rest. With W 600
        // and three groups of share weight 4 and natural widths 300, 50 and 50, the first share is
        // 200 and fixes the 300; the other two then get 148 each (300 / 8 = 37, times 4).
        while (fixedOne && t > 0) {
            fixedOne = false;
            const int32_t c = w / t;
            for (Group& g : p.groups) {
                if ((g.flags & kGroupFixed) != 0 || g.natural < c * share_weight(g))
                    continue;
                g.flags |= kGroupFixed;
                g.width = g.natural;
                w -= g.natural;
                t -= share_weight(g);
                fixedOne = true;
                break;
            }
        }
        if (t > 0) {
            const int32_t c = w / t;
            for (Group& g : p.groups)
                if ((g.flags & kGroupFixed) == 0)
                    g.width = c * share_weight(g);
        }
        return;
    }
    // Rounded down, so the line may end a few units short but never past the edge: W 1000, N 900
    // and T 8 give 12 per weight, 96 in all.
    const int32_t grow = T > 0 ? (W - N) / T : 0;
    for (Group& g : p.groups)
        g.width = g.natural + grow * share_weight(g);
}

// The next primary chord after a chord in its staff's line, none at the line's end.
ChordSymbol* next_primary(const ChordSymbol* c)
{
    for (ScoreSymbol* s = c->next; !at_boundary(s); s = s->next)
        if (is_primary_chord(s))
            return static_cast<ChordSymbol*>(s);
    return nullptr;
}

// Placing the columns of one group in modes 0 and 1.
void place_group_columns(Pass& p, size_t k, int32_t x0)
{
    Group& g = p.groups[k];
    const size_t endIndex = k + 1 < p.groups.size() ? p.groups[k + 1].firstIndex : p.columns.size();
    ChordSymbol* nextFirst = k + 1 < p.groups.size() ? p.columns[endIndex] : nullptr;
    // The left reach of the next group's first column is kept free, so the grid ends before its
    // accidentals and not at its x.
    const int32_t w = g.width - (nextFirst != nullptr ? column_need_left(nextFirst) : 0);
    const int32_t E = x0 + w;
    const bool irregular = (g.flags & kGroupIrregular) != 0;
    const int32_t stepTicks = std::max<int32_t>(1, g.step);
    // At least 1, for a group whose step is unknown or longer than its span.
    const int32_t n = irregular ? std::max<int32_t>(1, g.span / stepTicks) : std::max<int32_t>(1, g.count);
    const int32_t step = w / n;
    set_column_x(g.first, x0);
    remember_column(p, g.first);
    // The state with just the first column placed. The corrections below walk the group again and
    // must measure from here, not from the last column of the first walk.
    const std::vector<ChordSymbol*> lastAtFirst = p.last;
    int32_t x = x0;
    int32_t totalSlack = 0, loose = 0, overflow = 0;
    bool pushedAny = false;
    const int16_t halfHead = int16_t(head_width() / 2);
    // The walk also visits the next group's first column, but only to see how far the content
    // overruns; its place is set when its own group is handled.
    const size_t stop = nextFirst != nullptr ? endIndex : endIndex - 1;
    for (size_t i = g.firstIndex + 1; i <= stop && i < p.columns.size(); ++i) {
        ChordSymbol* head = p.columns[i];
        const ChordSymbol* before = p.columns[i - 1];
        int32_t d = head->position - before->position;
        // For a column flagged kSymbol8000 the distance comes from the length of the column
        // before, not from the positions.
        if ((head->flags & kSymbol8000) != 0)
            d = before->length;
        // On an irregular grid a column advances by the steps its time distance holds, and by at
        // least one. A regular grid moves one step per column.
        x += irregular ? step * std::max<int32_t>(1, d / stepTicks) : step;
        const bool atNext = head == nextFirst;
        int32_t m = column_minimum(p, head, before, true);
        if (m < x0)
            m = x0;
        bool pushed = false;
        // The running x moves along with the push, so the columns after it shift too.
        if (x < m) {
            x = m;
            head->forcedShift = clamp16(x - before->x);
            pushed = true;
        } else if (!atNext) {
            head->forcedShift = 0;
        }
        if (!atNext && nextFirst != nullptr) {
            // Room before the next group: a chord whose next chord on its staff opens it.
            bool nextColumnThere = head->nextInTime == nextFirst;
            // The leftmost limit over the chords of the column that are followed, on their own
            // staff, by the chord opening the next group. If that column comes next in time
            // anyway, its own minimum covers the case.
            int32_t r = INT32_MAX;
            bool any = false;
            for_column(head, [&](ChordSymbol* c) {
                const ChordSymbol* nc = next_primary(c);
                if (nc != nullptr && nc->position == nextFirst->position) {
                    any = true;
                    r = std::min<int32_t>(r, E - left_need(const_cast<ChordSymbol*>(nc)) -
                                                 const_cast<ChordSymbol*>(nc)->leftExtents[0] - right_need(c));
                }
            });
            if (any && !nextColumnThere) {
                r -= word(kConstMinColumnGap);
                if (r < x) {
                    x = r;
                    // Marks a column pulled back to the left. It has no slack to give, and the
                    // second walk leaves its x alone.
                    head->forcedShift = -1;
                    pushed = true;
                }
            }
        }
        if (atNext) {
            overflow = x - E;
            break;
        }
        if (!pushed) {
            // How far the column could still move left: down to its minimum, and no closer to the
            // column before than half a head.
            head->slack = clamp16(std::min<int32_t>(x - m, x - before->x - halfHead));
            totalSlack += head->slack;
            ++loose;
        }
        pushedAny = pushedAny || pushed;
        set_column_x(head, x);
        remember_column(p, head);
    }
    if (!pushedAny)
        return;
    const size_t last = nextFirst != nullptr ? endIndex : p.columns.size();
    if (loose > 0 && totalSlack >= overflow) {
        // The slack each loose column may keep once the overflow is taken out. Slacks of 30 and 10
        // with an overflow of 20 leave (40 - 20) / 2 = 10 for each.
        const int32_t k2 = (totalSlack - overflow) / loose;
        bool stands = true;
        for (size_t i = g.firstIndex + 1; i < last; ++i) {
            const ChordSymbol* c = p.columns[i];
            // The first placement is kept when no column was pushed to the right and each loose
            // one has at least the slack it is to keep.
            if (c->forcedShift > 0 || (c->forcedShift == 0 && c->slack < k2))
                stands = false;
        }
        if (stands)
            return;
        p.last = lastAtFirst;
        int32_t sum = 0;
        for (size_t i = g.firstIndex + 1; i < last; ++i) {
            ChordSymbol* head = p.columns[i];
            const ChordSymbol* before = p.columns[i - 1];
            if (head->forcedShift == 0) {
                // The sum carries the shift on to the later columns. In the example the first
                // moves 20 to the left and the second also 20, which takes up the whole overflow.
                sum += head->slack - k2;
                int32_t x1 = head->x - sum;
                // Asked without the extra gap: when room is short, the gap between columns may go,
                // but the needs themselves stay covered.
                const int32_t floor = column_minimum(p, head, before, false);
                x1 = std::max(x1, floor);
                set_column_x(head, x1);
            } else if (head->forcedShift > 0) {
                // A pushed column keeps its exact distance from the column before, which may just
                // have moved.
                set_column_x(head, int32_t(before->x) + head->forcedShift);
            }
            remember_column(p, head);
        }
        return;
    }
    // Evenly by the group's count, but never into the column before (the even grid alone would
    // put a wide column over its neighbour when the slack cannot take the overflow).
    p.last = lastAtFirst;
    const int32_t even = w / std::max<int32_t>(1, g.count);
    for (size_t i = g.firstIndex + 1; i < last; ++i) {
        const int32_t m = column_minimum(p, p.columns[i], p.columns[i - 1], true);
        set_column_x(p.columns[i], std::max(x0 + int32_t(i - g.firstIndex) * even, m));
        remember_column(p, p.columns[i]);
    }
}

// Places by time alone, without looking at the chords' needs. With a width of 400, a span of 768
// and a step of 192 there are 4 units of 100, and a distance of 384 ticks moves on by 200.
void place_group_by_duration(Pass& p, size_t k, int32_t x0)
{
    Group& g = p.groups[k];
    const size_t endIndex = k + 1 < p.groups.size() ? p.groups[k + 1].firstIndex : p.columns.size();
    const int32_t stepTicks = std::max<int32_t>(1, g.step);
    const int32_t unitWidth = g.width / std::max<int32_t>(1, g.span / stepTicks);
    int32_t x = x0;
    set_column_x(g.first, x);
    for (size_t i = g.firstIndex + 1; i < endIndex; ++i) {
        ChordSymbol* head = p.columns[i];
        const ChordSymbol* before = p.columns[i - 1];
        int32_t d = head->position - before->position;
        if ((head->flags & kSymbol8000) != 0)
            d = before->length;
        // At least one unit, so that columns at the same position do not fall onto each other.
        x += unitWidth * std::max<int32_t>(1, d / stepTicks);
        set_column_x(head, x);
    }
}

void place_columns(Pass& p)
{
    std::fill(p.last.begin(), p.last.end(), nullptr);
    int32_t x0 = p.xStart + p.startBlock;
    for (size_t k = 0; k < p.groups.size(); ++k) {
        if (p.mode == kSpacingByDuration)
            place_group_by_duration(p, k, x0);
        else
            place_group_columns(p, k, x0);
        // The next group starts at the planned width even if the columns of this one needed more
        // or less, so the line's total stays as spread made it.
        x0 += p.groups[k].width;
    }
}

// The bar line standing at a chord's position before it, none without one.
BarLineSymbol* bar_line_before(const ChordSymbol* c)
{
    for (ScoreSymbol* s = c->prev; s != nullptr && (s->flags & kSymbolBoundary) == 0 && s->position == c->position; s = s->prev)
        if (symbol_type(s) == kSymBarLine)
            return static_cast<BarLineSymbol*>(s);
    return nullptr;
}

// The first bar line after a chord in its staff's list, none before the list's end.
const BarLineSymbol* bar_line_after(const ChordSymbol* c)
{
    for (const ScoreSymbol* s = c->next; !at_boundary(s); s = s->next)
        if (symbol_type(s) == kSymBarLine && s->position > c->position)
            return static_cast<const BarLineSymbol*>(s);
    return nullptr;
}

// A bar line inside the line stands before its own column as the line-start block stands
// before the line's first column (the start block's margin, word 11, before the column's
// accidentals), but never over what the columns before it reach. Standing halfway between
// the two, it gave each bar the room after its last column only in part and the room before
// its first in part, so that a line's first and last bars (which have the start block and
// the line's end instead) looked of other widths than the bars between. It stands at one x
// in every staff of the system: the reach and the left edge are taken over all the staves
// (each staff measuring alone would put the bar lines of one system at different places, and
// the whole-bar rests and positions of a staff with little in it by its own).
void place_bar_lines(Pass& p)
{
    struct BarPlace {
        int32_t reach = INT32_MIN;
        int32_t left = INT32_MAX;        // the column's left reach at the bar's position
    };
    std::vector<std::pair<int32_t, BarPlace>> places;   // by position, in order
    // The answer refers into the vector and is valid only until the next insertion, so it must not
    // be kept across calls.
    auto place_at = [&places](int32_t position) -> BarPlace& {
        auto it = std::lower_bound(places.begin(), places.end(), position,
                                   [](const std::pair<int32_t, BarPlace>& e, int32_t at) { return e.first < at; });
        if (it == places.end() || it->first != position)
            it = places.insert(it, {position, BarPlace{}});
        return it->second;
    };
    // The least x of a bar line when no chord stands before it in its staff: the end of the start
    // block without its margin.
    const int32_t lineReach = p.xStart + p.startBlock - word(kConstStartBlockMargin);
    for (StaffRecord* s : p.staves) {
        int32_t reach = lineReach;
        for (ScoreSymbol* t = s->next; !at_boundary(t) && t->position < p.end; t = t->next) {
            if (t->position < p.start)
                continue;
            if (is_primary_chord(t)) {
                auto* c = static_cast<ChordSymbol*>(t);
                // Reads the chord's x with its offset already added, which is why final_pass adds
                // the offsets first.
                reach = std::max<int32_t>(reach, int32_t(c->x) + right_need(c));
                continue;
            }
            // A bar line at the line's first position is part of the start block and has been
            // placed with it.
            if (symbol_type(t) != kSymBarLine || t->position == p.start)
                continue;
            BarPlace& place = place_at(t->position);
            place.reach = std::max(place.reach, reach);
            const ScoreSymbol* after = t->next;
            while (!at_boundary(after) && after->position == t->position && !is_primary_chord(after))
                after = after->next;
            const ChordSymbol* c = is_primary_chord(after) ? static_cast<const ChordSymbol*>(after) : nullptr;
            if (c != nullptr && c->position == t->position)
                place.left = std::min<int32_t>(place.left, int32_t(c->x) - c->leftExtents[0] - c->leftExtents[1]);
        }
    }
    // A second walk, because the places are known only after all the staves have been measured.
    for (StaffRecord* s : p.staves)
        for (ScoreSymbol* t = s->next; !at_boundary(t) && t->position < p.end; t = t->next) {
            if (t->position <= p.start || symbol_type(t) != kSymBarLine)
                continue;
            const BarPlace& place = place_at(t->position);
            // With a reach of 300, a left edge of 360 and a margin of 20 the bar line stands at
            // 340. With a left edge of 310 it would come to 290, so it stays at 300. Without a
            // chord after it, the reach alone decides.
            const int32_t x =
                place.left == INT32_MAX ? place.reach : std::max(place.reach, place.left - word(kConstStartBlockMargin));
            static_cast<BarLineSymbol*>(t)->x = clamp16(x);
        }
}

// The right edge of the clef, key and time signature changes standing at a chord's position
// inside the line (placed before it by place_changes), 0 without any.
int32_t changes_end(const Pass& p, ChordSymbol* c)
{
    int32_t end = 0;
    // The changes at the line's start are part of the block, which final_pass already counts for
    // the first column.
    if (c->position == p.start)
        return end;
    for (ScoreSymbol* s = c->prev; s != nullptr && !at_boundary(s) && s->position == c->position; s = s->prev) {
        const uint8_t type = symbol_type(s);
        if ((type == kSymClef || type == kSymKey || type == kSymTimeSignature) && (s->key & kKeyLineStart) != 0)
            end = std::max(end, int32_t(*symbol_x(s)) + group_box(s).right);
    }
    return end;
}

// The final pass: offsets, column-offset symbols, whole-bar rests. A whole-bar rest alone on
// its line stands in the middle of the room after the start block; one of several bars in
// the middle of its own bar, between the bar lines around it (after the changes that open
// the bar, so that a narrow bar does not put it over its clef, key or time signature).
void final_pass(Pass& p)
{
    const int32_t a = p.startBlock - word(kConstStartBlockMargin);
    for (ChordSymbol* head : p.columns)
        for_column(head, [&](ChordSymbol* c) {
            // From here on x contains the offset, so running this pass twice over the same columns
            // would shift them twice.
            c->x = clamp16(int32_t(c->x) + c->offset);
            c->forcedShift = 0;
        });
    place_bar_lines(p);
    for (ChordSymbol* head : p.columns)
        for_column(head, [&](ChordSymbol* c) {
            if (c->position != p.start) {
                use_staff_metrics(c->staff);
                place_changes(p, c, attached_from(c), bar_line_before(c));
            }
        });
    for (size_t i = 0; i < p.columns.size(); ++i) {
        ChordSymbol* head = p.columns[i];
        const ChordSymbol* next = i + 1 < p.columns.size() ? p.columns[i + 1] : nullptr;
        for_column(head, [&](ChordSymbol* c) {
            const ColumnShiftSymbol* shift = nullptr;
            if (p.page && p.shiftsLeft != nullptr && *p.shiftsLeft > 0)
                for_symbols_at(c, [&shift](ScoreSymbol* u) {
                    if (shift == nullptr && symbol_type(u) == kSymColumnShift &&
                        static_cast<ColumnShiftSymbol*>(u)->namedType == kSymChord)
                        shift = static_cast<const ColumnShiftSymbol*>(u);
                });
            if ((c->chordFlags & kChordNotes) == 0) {
                RestSymbol* r = rest_of(c);
                if (r != nullptr && (r->flags & kRestWholeBar) != 0) {
                    use_staff_metrics(c->staff);
                    ClassicRect box{};
                    const int32_t restWidth = rest_bounds(&box, r, 0) != 0 ? box.right - box.left : 0;
                    int32_t left = p.xStart + a;
                    // The first column uses the block's end as its left limit, as there is no bar
                    // line inside the line before it.
                    if (i > 0) {
                        const BarLineSymbol* bar = bar_line_before(c);
                        left = std::max(bar != nullptr ? int32_t(bar->x) : int32_t(c->x), changes_end(p, c));
                    }
                    // centred in its bar: up to the column that starts the next bar, not the
                    // next column of the chain, which another staff's notes may put inside it
                    const ChordSymbol* after = next;
                    // For a rest at 0 lasting 3072, columns at 768 and 1536 in other staves are
                    // passed over and the one at 3072 ends the bar.
                    for (size_t k = i + 1; k < p.columns.size() && after != nullptr && after->position < c->position + c->length; ++k)
                        after = k + 1 < p.columns.size() ? p.columns[k + 1] : nullptr;
                    int32_t right = p.xStart + p.width;
                    // The staff's own next bar line is the best limit; the next column is used
                    // only without one, and the line's right edge only when there is neither.
                    if (const BarLineSymbol* end = bar_line_after(c); end != nullptr && end->position <= p.end) {
                        right = end->x;
                    } else if (after != nullptr) {
                        const BarLineSymbol* bar = bar_line_before(after);
                        right = bar != nullptr && bar->position == after->position
                                    ? bar->x
                                    : after->x - column_need_left(const_cast<ChordSymbol*>(after));
                    }
                    // With limits of 100 and 500 and a rest 40 wide the rest starts at 280, which
                    // puts its middle at 300.
                    c->x = clamp16(left + (right - left) / 2 - restWidth / 2);
                    r->columnShift = shift != nullptr ? shift->distance : int16_t(0);
                }
            }
            // Cleared on each pass, so a chord whose shift symbol has gone does not stay marked as
            // shifted.
            c->chordFlags = uint16_t(c->chordFlags & ~kChordColumnShifted);
            if (shift != nullptr) {
                c->x = clamp16(int32_t(c->x) + shift->distance);
                c->chordFlags |= kChordColumnShifted;
                // Once the counter reaches 0 the search for shift symbols is skipped for the
                // remaining chords.
                --*p.shiftsLeft;
            }
        });
    }
}

// One line-start (or line-end) block over the system's staves.
struct BlockSlots {
    int32_t widths[kStartSlots] = {};
    int32_t gapSum = 0;
    bool clefMet = false;
};

// The last slot has no entry in the table and no gap after it.
int16_t slot_gap(int slot) { return slot < 5 ? spacingGapTable[slot] : int16_t(0); }

// The group symbols of a staff's line at the position: at its start (after the record) or
// before its end boundary.
std::vector<ScoreSymbol*> group_symbols(StaffRecord* staff, int32_t position, bool atEnd, bool skipAutomatic)
{
    std::vector<ScoreSymbol*> out;
    (void)atEnd;   // both stand in the line's own list: the line start first, the end group last
    ScoreSymbol* s = staff->next;
    while (!at_boundary(s) && s->position < position)
        s = s->next;
    // Reads the whole run at the position, but keeps only symbols whose key marks them as part of
    // the line-start group.
    for (; !at_boundary(s) && s->position == position; s = s->next) {
        if ((s->key & kKeyLineStart) == 0)
            continue;
        if (skipAutomatic && (s->key & kKeyAutomatic) != 0)
            continue;
        out.push_back(s);
    }
    return out;
}

// Null for types without an x of their own, so a caller that may meet other types has to check the
// answer.
int16_t* symbol_x(ScoreSymbol* s)
{
    switch (symbol_type(s)) {
    case kSymClef:
    case kSymClefVariant: return &static_cast<ClefSymbol*>(s)->x;
    case kSymKey: return &static_cast<KeySymbol*>(s)->x;
    case kSymTimeSignature: return &static_cast<TimeSignatureSymbol*>(s)->x;
    case kSymBarLine: return &static_cast<BarLineSymbol*>(s)->x;
    default: return nullptr;
    }
}

// The measured box of a group symbol; a compound bar line by its start part.
ClassicRect group_box(ScoreSymbol* s)
{
    ClassicRect box{};
    int16_t* x = symbol_x(s);
    const int16_t kept = x != nullptr ? *x : int16_t(0);
    if (x != nullptr)
        *x = 0;
    if (symbol_type(s) == kSymBarLine) {
        auto* bar = static_cast<BarLineSymbol*>(s);
        const uint8_t style = bar->style;
        const BarStyleParts parts = split_bar_style(style);
        // A negative part means that the style is not split, so it is measured as it stands.
        if (parts.startPart >= 0)
            bar->style = uint8_t(parts.startPart);
        if (symbol_box(&box, s) == 0)
            box = ClassicRect{};
        bar->style = style;
    } else if (symbol_box(&box, s) == 0) {
        box = ClassicRect{};
    }
    if (x != nullptr)
        *x = kept;
    return box;
}

// Fills the slots from every staff of the system; false with the layout error set.
bool measure_block(StaffRecord* system, int32_t position, bool atEnd, bool skipAutomatic, BlockSlots* out,
                   std::vector<std::vector<std::pair<int, ScoreSymbol*>>>* matched)
{
    for (StaffRecord* s : system_staves(system)) {
        StaffRecord* line = atEnd ? s : line_of(s, position);
        const std::vector<ScoreSymbol*> symbols = group_symbols(line, position, atEnd, skipAutomatic);
        // A line must start with a group, but may end without one; the empty end simply adds no
        // width.
        if (symbols.empty() && !atEnd) {
            layoutErrorCode = kLayoutErrorNoStartGroup;
            return false;
        }
        use_staff_metrics(line);
        std::vector<std::pair<int, ScoreSymbol*>> staffSlots;
        int slot = 0;
        int32_t gaps = 0;
        for (size_t i = 0; i < symbols.size(); ++i) {
            ScoreSymbol* sym = symbols[i];
            // The slot only moves forward. A clef, a key and a bar line take slots 2, 3 and 5, as
            // the first bar line slot has been passed by then. Symbols out of order run past the
            // last slot and give the error.
            while (slot < kStartSlots && symbol_type(sym) != kSlotTypes[slot])
                ++slot;
            if (slot >= kStartSlots) {
                layoutErrorCode = kLayoutErrorStartSlots;
                return false;
            }
            if (symbol_type(sym) == kSymClef)
                out->clefMet = true;
            const ClassicRect box = group_box(sym);
            out->widths[slot] = std::max<int32_t>(out->widths[slot], box.right - box.left);
            // Counts gaps between symbols only, none after the last one of the staff.
            if (i + 1 < symbols.size())
                gaps += slot_gap(slot);
            staffSlots.emplace_back(slot, sym);
            ++slot;
        }
        out->gapSum = std::max(out->gapSum, gaps);
        if (matched != nullptr)
            matched->push_back(std::move(staffSlots));
    }
    return true;
}

int32_t block_width(const BlockSlots& b)
{
    int32_t sum = b.gapSum;
    for (const int32_t w : b.widths)
        sum += w;
    return sum;
}

// Gives each slot one x for the whole system, so that clefs stand under clefs and keys under keys.
// An unused slot takes no room: with a clef 40 wide, no key and gaps of 10, both the key and the
// time signature slot start at 50.
void place_block(const BlockSlots& b, const std::vector<std::vector<std::pair<int, ScoreSymbol*>>>& matched, int32_t xStart)
{
    int32_t at[kStartSlots];
    int32_t x = xStart;
    for (int slot = 0; slot < kStartSlots; ++slot) {
        at[slot] = x;
        if (b.widths[slot] > 0)
            x += b.widths[slot] + slot_gap(slot);
    }
    for (const auto& staffSlots : matched)
        for (const auto& [slot, sym] : staffSlots)
            if (int16_t* sx = symbol_x(sym); sx != nullptr) {
                // Takes off the drawn left edge, so that symbols with different origins still line
                // up at the slot.
                const ClassicRect box = group_box(sym);
                *sx = clamp16(at[slot] - box.left);
            }
}

[[noreturn]] void block_failed() { score_fatal_error(layoutErrorCode); }

// Prepares, measures and spreads one line of a system; place false only measures.
int32_t run_line(Pass& p, bool place, bool withBlock, int32_t* natural)
{
    const KeptMetrics kept;
    p.staves = system_staves(p.system);
    p.last.assign(p.staves.size(), nullptr);
    p.page = in_page_mode(p.w);
    build_groups(p);
    // Must come before align_voices and column_needs: both add to the extents, and the values of
    // an earlier layout would otherwise be counted again.
    reset_column_needs(p.system, 0xFFFFFFFFu, p.start, p.end);
    prepare_symbols(p);
    // Before column_needs, so that two voices lay out their accidentals together and a moved rest
    // is measured in its new place.
    align_voices(p);
    column_needs(p);
    ChordSymbol* first = p.columns.empty() ? nullptr : p.columns.front();
    p.startBlock = withBlock ? line_start_width(p.system, first, clamp16(p.xStart), place ? 1 : 0, 0, 0) : 0;
    // The first column stands clear of the block by its own left reach. The two maxima are taken
    // separately, as accidentals and other needs may be widest in different staves.
    if (first != nullptr && withBlock) {
        int32_t left = 0, acc = 0;
        for_column(first, [&](ChordSymbol* c) {
            left = std::max<int32_t>(left, left_need(c));
            acc = std::max<int32_t>(acc, accidental_width(c));
        });
        p.startBlock += left + acc + word(kConstStartBlockMargin);
    }
    int32_t T = 0;
    const int32_t N = natural_width(p, &T);
    *natural = N;
    return T;
}

int16_t spacing_mode_impl(const ScoreWindow* w)
{
    if (w == nullptr || w->layoutSettings == nullptr)
        return kSpacingByWeight;
    const auto* settings = static_cast<const LayoutSettingsSymbol*>(w->layoutSettings);
    // In page mode the duration flag is looked at first and wins over the setting for fixed wide
    // groups. Without a window or settings the spacing goes by weight.
    if (in_page_mode(w) && (settings->flags & kSettingsByDuration) != 0)
        return kSpacingByDuration;
    return (settings->data[1] & kSettingsFixWideBit) != 0 ? kSpacingFixWide : kSpacingByWeight;
}

int16_t rest_staff_step_impl(RestSymbol* rest, const StaffRecord* staff)
{
    int16_t align = 0;
    if ((rest->flags & kRestAligned) != 0) {
        align = rest->alignOffset;
        // The offset is used up by this call. Another call without align_voices in between sets
        // the rest without it.
        rest->flags = uint16_t(rest->flags & ~kRestAligned);
    }
    set_rest_staff_step(rest, staff, align);
    return rest->staffStep;
}

void reset_column_needs_impl(StaffRecord* staff, uint32_t trackMask, int32_t from, int32_t to)
{
    if (staff == nullptr)
        return;
    for (StaffRecord* s = staff; s != nullptr; s = s->nextStaff) {
        // The range test comes before the shift, since shifting a 32-bit mask by a negative or
        // larger amount is undefined.
        if (s->track >= 0 && s->track < 32 && (trackMask >> s->track & 1u) != 0) {
            for (ScoreSymbol* t = s->next; !at_boundary(t) && t->position < to; t = t->next) {
                if (t->position < from || !is_chord(t) || (t->flags & kSymbol8000) != 0)
                    continue;
                auto* c = static_cast<ChordSymbol*>(t);
                c->offset = 0;
                c->leftExtents[0] = c->leftExtents[1] = 0;
                c->rightExtent = 0;
                // Lets take_accidentals lay the chord out again, as its width has just been
                // cleared.
                c->chordFlags = uint16_t(c->chordFlags & ~kChordNoAccidentals);
            }
        }
        // Keeps the reset to one system; the records of later lines follow in the same chain.
        if (s == s->systemLast)
            break;
    }
}

int16_t line_start_width_impl(StaffRecord* staff, ChordSymbol* firstColumn, int16_t xStart, int16_t place, int16_t lineEnd,
                         int16_t skipAutomatic)
{
    ScoreWindow* w = currentScoreWindow;
    if (staff == nullptr)
        return 0;
    // Without a first column the block is looked up at the staff's own start.
    const int32_t position = firstColumn != nullptr ? firstColumn->position : staff->position;
    BlockSlots b;
    std::vector<std::vector<std::pair<int, ScoreSymbol*>>> matched;
    const KeptMetrics kept;
    const bool ok = measure_block(staff, position, lineEnd != 0, skipAutomatic != 0, &b, &matched);
    if (!ok)
        block_failed();
    int32_t width = block_width(b);
    // Without a window the value matches no real position, so the extra room below is never added.
    const int32_t windowStart = w == nullptr ? INT32_MIN : in_page_mode(w) ? w->startTick : w->leftTick;
    // Applies only at the very start of the window's range and only if no staff has a clef there.
    // Line ends and later lines keep the plain width.
    if (lineEnd == 0 && !b.clefMet && position == windowStart)
        width += word(2) + word(1) + kNoClefRoom;
    if (place != 0)
        place_block(b, matched, xStart);
    return clamp16(width);
}

int16_t line_end_width_impl(StaffRecord* staff, int32_t position, int16_t rightEdge, int16_t skipAutomatic)
{
    if (staff == nullptr)
        return 0;
    BlockSlots b;
    std::vector<std::vector<std::pair<int, ScoreSymbol*>>> matched;
    const KeptMetrics kept;
    const bool ok = measure_block(staff, position, true, skipAutomatic != 0, &b, &matched);
    if (!ok)
        block_failed();
    // The width has to be known first, because the block is set from the right: an edge of 2000
    // and a width of 60 start it at 1940.
    const int32_t width = block_width(b);
    place_block(b, matched, rightEdge - width);
    return clamp16(width);
}

// Only measures: the chords get provisional x values, but the start block is not placed. The
// results go into the line record.
int16_t space_line_impl(StaffRecord* staff, SpacingLine* line, int32_t from, int32_t to, int16_t mode)
{
    if (staff == nullptr || line == nullptr)
        return 0;
    Pass p;
    p.w = currentScoreWindow;
    p.system = staff->systemFirst != nullptr ? staff->systemFirst : staff;
    p.start = from;
    // A reversed range becomes an empty one instead of giving negative spans.
    p.end = std::max(from, to);
    p.xStart = line->xStart;
    p.mode = mode;
    int32_t natural = 0;
    run_line(p, false, true, &natural);
    const int16_t room = word(in_page_mode(p.w) ? kConstLineEndPage : kConstLineEndScroll);
    line->startBlock = clamp16(p.startBlock);
    line->naturalWidth = clamp16(natural);
    line->neededWidth = clamp16(int64_t(p.startBlock) + room + natural);
    // Hands the end of this line on as the start of the next, so a chain of lines has to be
    // measured in order.
    if (line->next != nullptr)
        line->next->xStart = clamp16(int32_t(line->xStart) + line->neededWidth);
    return line->neededWidth;
}

// The staff record of the system whose line starts the layout line.
StaffRecord* system_of_line(StaffRecord* from, const LayoutLine* line)
{
    // Accepts only the first staff of a system and searches forward only, from the staff given.
    for (StaffRecord* s = from; s != nullptr; s = s->nextStaff)
        if (s == (s->systemFirst != nullptr ? s->systemFirst : s) && staff_line_covers(s, line->position))
            return s;
    return nullptr;
}

// Lays out one whole line for good: measure, place the end block, spread what is left between the
// two blocks, place the columns and finish.
void space_one(StaffRecord* system, int32_t start, int32_t end, int16_t* shiftsLeft)
{
    Pass p;
    p.w = currentScoreWindow;
    p.shiftsLeft = shiftsLeft;
    p.system = system;
    p.start = start;
    p.end = end;
    p.xStart = 0;
    p.mode = spacing_mode(p.w);
    p.width = system->width;
    int32_t natural = 0;
    const int32_t T = run_line(p, true, true, &natural);
    const KeptMetrics kept;
    use_staff_metrics(system);
    // Placed and measured before the width is shared out, since the columns may use only what both
    // blocks leave free.
    const int32_t endBlock = line_end_width(system, system->endPosition, system->width, 0);
    // Not below 0 when the blocks alone fill the staff.
    const int32_t W = std::max<int32_t>(0, p.width - p.startBlock - endBlock);
    spread(p, W, natural, T);
    place_columns(p);
    final_pass(p);
}

int16_t space_systems_impl(StaffRecord* first, LayoutLine* line, int16_t count, int16_t firstFlag)
{
    ScoreWindow* w = currentScoreWindow;
    if (first == nullptr)
        return 0;
    StaffRecord* from = w != nullptr && w->firstStaff != nullptr ? w->firstStaff : first;
    // One counter for all the lines of the call, so the search for shift symbols ends when the
    // last one has been applied.
    int16_t shiftsLeft = w != nullptr ? w->chordShiftCount : int16_t(0);
    for (int16_t k = 0; k < count && line != nullptr; ++k, line = static_cast<LayoutLine*>(line->next)) {
        // With the flag set, the first line is taken to be the system of the given staff without a
        // search. The other lines are looked up by their position.
        StaffRecord* system = k == 0 && firstFlag != 0 ? (first->systemFirst != nullptr ? first->systemFirst : first)
                                                       : system_of_line(from, line);
        if (system == nullptr)
            continue;
        space_one(system, system->position, system->endPosition, &shiftsLeft);
        // The next search starts here, which saves walking the chain again but needs the lines to
        // come in ascending order.
        from = system;
    }
    return 1;
}

// Works by whole lines: each line from the one holding the first tick up to the one that reaches
// the end is spaced anew, because a change in one bar moves the share of all the others on its
// line.
int16_t respace_range_impl(StaffRecord* staff, int32_t from, int32_t to)
{
    ScoreWindow* w = currentScoreWindow;
    if (staff == nullptr)
        return 0;
    StaffRecord* start = w != nullptr && w->firstStaff != nullptr ? w->firstStaff : staff;
    int16_t shiftsLeft = w != nullptr ? w->chordShiftCount : int16_t(0);
    for (LayoutLine* line = line_of_tick(from); line != nullptr; line = static_cast<LayoutLine*>(line->next)) {
        StaffRecord* system = system_of_line(start, line);
        if (system != nullptr)
            space_one(system, system->position, system->endPosition, &shiftsLeft);
        // Tested after spacing, so the line that contains the end is still done.
        if (line->position + line->length >= to)
            break;
    }
    return 1;
}

int16_t measure_bar_width_impl(StaffRecord* staff, const LayoutBar* bar)
{
    if (staff == nullptr || bar == nullptr)
        return 0;
    Pass p;
    p.w = currentScoreWindow;
    p.system = staff->systemFirst != nullptr ? staff->systemFirst : staff;
    p.start = bar->position;
    // A bar without length has no columns and so measures 0.
    p.end = bar->position + std::max<int32_t>(0, bar->length);
    p.mode = spacing_mode(p.w);
    int32_t natural = 0;
    // The line-start block belongs to the line, not to its first bar.
    run_line(p, false, false, &natural);
    return clamp16(natural);
}

}  // namespace line_spacing_detail

// The entries from here on only forward. Inside the namespace the unqualified names, such as
// line_start_width in run_line, mean these functions, which is why the inner ones carry a suffix.
int16_t spacing_mode(const ScoreWindow* w)
{
    return line_spacing_detail::spacing_mode_impl(w);
}

int16_t rest_staff_step(RestSymbol* rest, const StaffRecord* staff)
{
    return line_spacing_detail::rest_staff_step_impl(rest, staff);
}

void reset_column_needs(StaffRecord* staff, uint32_t trackMask, int32_t from, int32_t to)
{
    line_spacing_detail::reset_column_needs_impl(staff, trackMask, from, to);
}

int16_t line_start_width(StaffRecord* staff, ChordSymbol* firstColumn, int16_t xStart, int16_t place, int16_t lineEnd,
                         int16_t skipAutomatic)
{
    return line_spacing_detail::line_start_width_impl(staff, firstColumn, xStart, place, lineEnd, skipAutomatic);
}

int16_t line_end_width(StaffRecord* staff, int32_t position, int16_t rightEdge, int16_t skipAutomatic)
{
    return line_spacing_detail::line_end_width_impl(staff, position, rightEdge, skipAutomatic);
}

int16_t space_line(StaffRecord* staff, SpacingLine* line, int32_t from, int32_t to, int16_t mode)
{
    return line_spacing_detail::space_line_impl(staff, line, from, to, mode);
}

int16_t space_systems(StaffRecord* first, LayoutLine* line, int16_t count, int16_t firstFlag)
{
    return line_spacing_detail::space_systems_impl(first, line, count, firstFlag);
}

int16_t respace_range(StaffRecord* staff, int32_t from, int32_t to)
{
    return line_spacing_detail::respace_range_impl(staff, from, to);
}

int16_t measure_bar_width(StaffRecord* staff, const LayoutBar* bar)
{
    return line_spacing_detail::measure_bar_width_impl(staff, bar);
}
