/*
 * Measures, draws and answers commands and queries for chords and their notes, reached through the
 * two descriptors at the end. A chord symbol is followed in the symbol list by its notes, or by a
 * rest when it has none, and the code finds either from the other along that list. Drawing a chord
 * draws the stems or beams if it starts a group, then places each visible note with note_bounds,
 * hands that box to draw_note, and last adds ledger lines per staff reached. Cross-staff notes are
 * measured and drawn in their own staff's context, which must be put back afterwards.
 */
#include "score/note_symbols.h"

#include <algorithm>
#include <cstdio>
#include "platform/gfx/dc.h"
#include "score/glyph_table.h"
#include "score/rest_symbols.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "score/stems_beams.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "score/symbol_operations.h"
#include "shell/drawing/curves.h"
#include "shell/drawing/drawing_context.h"

namespace {

constexpr int16_t kGlyphOpenParenthesis = 138;
constexpr int16_t kGlyphCloseParenthesis = 139;
constexpr int16_t kGlyphDot = 1;
constexpr int16_t kGlyphSmallDot = 73;
constexpr int16_t kSmallGlyphShift = 97;     // an accidental's small form
constexpr int16_t kTabHead = 100;            // head indexes from here on are 100 + fret
constexpr uint16_t kTabStyleBits = 0x13;
constexpr int kTabTextStyle = 6;
constexpr int16_t kIncomingTieReach = 320;
constexpr int16_t kChordBoxMargin = 32;
constexpr int16_t kMarkRoom = 128;           // a tie or accidental beyond the outer notes
constexpr uint16_t kStaffDotsBelow = 0x04;   // staff display bit: dots of notes on lines go below
constexpr uint16_t kNoteTieFlags = kNoteTiedOn | kNoteShortTieAbove | kNoteShortTieBelow;
constexpr int kStaffSlots = 16;
constexpr int kMaxLedgerLines = 64;

// Falls back to the default metrics when no staff is current, so measuring also works outside
// drawing.
const StaffMetrics& note_metrics()
{
    const StaffMetrics* m = current_staff_metrics();
    return m != nullptr ? *m : defaultStaffMetrics;
}
// At least 1, so distances and limits multiplied by the unit do not collapse to 0 or change sign.
int16_t note_unit() { return std::max<int16_t>(1, note_metrics().unit); }

bool is_note(const ScoreSymbol* s) { return s != nullptr && symbol_type(s) == kSymNote; }
// The sense is inverted: a key without the bit marks a grace symbol.
bool is_grace(const ScoreSymbol* s) { return (s->key & kKey4000) == 0; }
bool is_tab(const NoteSymbol* n) { return n->head >= kTabHead; }
bool displaced(const ScoreSymbol* s) { return is_note(s) && (static_cast<const NoteSymbol*>(s)->noteFlags & kNoteDisplacedHead) != 0; }
bool secondary(const ScoreSymbol* s) { return (s->flags & kSymbol8000) != 0; }
bool stem_up(const ChordSymbol* c) { return (c->chordFlags & kChordStemsUp) != 0; }
bool chord_has_notes(const ChordSymbol* c) { return (c->chordFlags & kChordNotes) != 0; }
bool note_is_small(const NoteSymbol* n)
{
    return (n->flags & kNoteCue) != 0 || (n->noteFlags & kNoteSmall) != 0 || is_grace(n);
}
int16_t tool()
{
    return currentScoreWindow != nullptr ? currentScoreWindow->tool : 0;
}

// The note's neighbours within its chord.
const NoteSymbol* lower_note(const NoteSymbol* n) { return is_note(n->prev) ? static_cast<const NoteSymbol*>(n->prev) : nullptr; }
// Both neighbour functions rely on the chord's notes standing in order from lowest to highest.
// Before the lowest note stands the chord itself, which is no note, so the answer there is none.
const NoteSymbol* higher_note(const NoteSymbol* n) { return is_note(n->next) ? static_cast<const NoteSymbol*>(n->next) : nullptr; }

// The notes of a chord: the run of notes after it.
template <typename F>
void for_each_note(const ChordSymbol* chord, F f)
{
    // The run ends at the first symbol that is not a note. The next pointer is read after f
    // returns, so f must not unlink the note.
    for (ScoreSymbol* s = chord->next; is_note(s); s = s->next)
        f(static_cast<NoteSymbol*>(s));
}

ChordSymbol* next_chord_on_staff(const ChordSymbol* chord)
{
    ChordSymbol* next = next_chord(chord, false);
    // A closing chord or one at the end of the score counts as no next chord; callers then reach
    // to the next bar line instead.
    return next != nullptr && !secondary(next) && next->position != kScoreEnd ? next : nullptr;
}

// Glyphs and texts leave what lies under their cells (staff lines, neighbours) as it is.
class TransparentGlyphs {
public:
    TransparentGlyphs() : dc_(draw_device())
    {
        // Without a device nothing is changed, and the destructor skips its part on the same test.
        if (dc_)
            kept_ = plat::gfx::set_bk_mode(dc_, plat::gfx::BkMode::Transparent);
    }
    ~TransparentGlyphs()
    {
        if (dc_)
            plat::gfx::set_bk_mode(dc_, kept_);
    }
    // A copy would put the old mode back a second time, possibly while the first object is still
    // in use.
    TransparentGlyphs(const TransparentGlyphs&) = delete;
    TransparentGlyphs& operator=(const TransparentGlyphs&) = delete;

private:
    plat::gfx::DcId dc_;
    plat::gfx::BkMode kept_{};
};

// For the time of a call, the drawing context (or, outside drawing, the metrics) of a
// cross-staff note's own staff.
class NoteStaffContext {
public:
    NoteStaffContext(const NoteSymbol* note, const ChordSymbol* chord)
    {
        // A note on the chord's own staff needs no switch. During drag feedback the switch is made
        // just for the layout arrow tool.
        if (note->crossStaffOffset == 0 || (drag_feedback_mode() && tool() != kToolLayoutArrow))
            return;
        StaffRecord* own = note_staff(note, chord);
        if (own == nullptr || own == chord->staff)
            return;
        previous_ = staff_context();
        // While drawing, the whole context is exchanged, the old one being released first. Outside
        // drawing there is no context to exchange, so only the metrics are saved and replaced.
        if (previous_ != nullptr) {
            release_staff_context();
            select_staff_context(own);
            switched_ = true;
        } else {
            save_metrics();
            use_staff_metrics(own);
            metricsOnly_ = true;
        }
    }
    ~NoteStaffContext()
    {
        // At most one of the flags is set, so exactly what the constructor changed is undone, also
        // on the early returns of the functions that hold this object.
        if (switched_) {
            release_staff_context();
            select_staff_context(previous_);
        } else if (metricsOnly_) {
            restore_metrics();
        }
    }
    NoteStaffContext(const NoteStaffContext&) = delete;
    NoteStaffContext& operator=(const NoteStaffContext&) = delete;

private:
    StaffRecord* previous_ = nullptr;
    bool switched_ = false;
    bool metricsOnly_ = false;
};

TextStyle tab_style()
{
    const ScoreTextStyle& s = scorePrefs.textStyles[kTabTextStyle];
    return TextStyle{s.font, s.size, uint16_t(s.style | kTabStyleBits), s.kind};
}

void fret_text(const NoteSymbol* note, char (&out)[8])
{
    // Head 103 gives the text "3". Longer output is cut to seven characters and the end character.
    std::snprintf(out, sizeof out, "%d", note->head - kTabHead);
}

int16_t head_glyph(const NoteSymbol* note)
{
    // The answer -1 makes note_head_box fail, so draw_note leaves before it would draw such a
    // head.
    return note->head < kNoteHeads ? kNoteheadTable[note->head][0] : int16_t(-1);
}

// The y of a note on its chord's staff: its step, and for a cross-staff note the distance
// between the two staves.
int16_t note_y(const NoteSymbol* note, const ChordSymbol* chord)
{
    // Staff origins count in whole pixels and y in sixteenths: step 4 at a step height of 64 on a
    // staff 100 lower gives 256 + 1600 = 1856. The sum is made in 32 bits and clamped, as a plain
    // cast could wrap to the other side.
    const StaffRecord* own = note_staff(note, chord);
    int32_t y = int32_t(note->step) * staff_step_height(own);
    if (own != nullptr && chord->staff != nullptr && own != chord->staff)
        y += (int32_t(own->yOrigin) - chord->staff->yOrigin) * 16;
    return int16_t(std::clamp<int32_t>(y, INT16_MIN, INT16_MAX));
}

// The box of one chord, with or without its stem (chord_bounds' steps 2 and 4).
bool one_chord_box(const ChordSymbol* chord, bool withStem, bool ownStaffOnly, ClassicRect* out)
{
    const int16_t step = staff_step_height(chord->staff);
    const NoteSymbol* highest = nullptr;
    const NoteSymbol* lowest = nullptr;
    int16_t top = 0, bottom = 0;
    for_each_note(chord, [&](const NoteSymbol* n) {
        // A chord whose notes are all on other staves leaves highest and lowest unset, and the box
        // then keeps its width but has height 0.
        if (ownStaffOnly && n->crossStaffOffset != 0)
            return;
        const int16_t y = note_y(n, chord);
        // y grows downward, so the highest note is the one with the smallest y.
        if (highest == nullptr || y < top) {
            highest = n;
            top = y;
        }
        if (lowest == nullptr || y > bottom) {
            lowest = n;
            bottom = y;
        }
    });
    // The left side covers both left extents of the chord, so what stands before the heads is
    // inside the box.
    ClassicRect r{int16_t(chord->x - chord->leftExtents[0] - chord->leftExtents[1] - kChordBoxMargin), 0,
                  int16_t(chord->x + chord->rightExtent + kChordBoxMargin), 0};
    if (highest != nullptr) {
        r.top = int16_t(top - 2 * step);
        r.bottom = int16_t(bottom + 2 * step);
        // The stem end also counts without withStem as long as the chord's kSymbol4000 flag is
        // clear.
        if (withStem || (chord->flags & kSymbol4000) == 0) {
            if (stem_up(chord))
                r.top = std::min(r.top, chord->stemEndY);
            else
                r.bottom = std::max(r.bottom, chord->stemEndY);
        }
        // Ties and accidentals reach past the head, so the outermost note that has one gets extra
        // room on its side.
        if ((lowest->noteFlags & kNoteTieFlags) != 0 || lowest->accidental != 0)
            r.bottom = int16_t(r.bottom + kMarkRoom);
        if ((highest->noteFlags & kNoteTieFlags) != 0 || highest->accidental != 0)
            r.top = int16_t(r.top - kMarkRoom);
    }
    *out = r;
    return true;
}

void draw_glyph_at(int16_t glyph, int16_t x, int16_t y) { draw_glyph(glyph, x, y); }

int16_t glyph_width(int16_t glyph)
{
    ClassicRect g{};
    // A glyph without a box counts as width 0, so the second dot still gets a defined place.
    return get_glyph_box(glyph, &g) != 0 ? int16_t(g.right - g.left) : int16_t(0);
}

// The augmentation dots of a drawn note, from the x after its head.
void draw_dots(const NoteSymbol* note, const ChordSymbol* chord, int16_t x, int16_t y, int16_t dotGlyph)
{
    // Lengths that are multiples of 72 or 168 get a dot: 576 is 8 times 72 and passes, 672 is 4
    // times 168 and passes, while 384 leaves 24 and 48 and gets none.
    const int32_t d = chord->length;
    if (d <= 0 || (d % 72 != 0 && d % 168 != 0))
        return;
    const int16_t step = staff_step_height(note_staff(note, chord));
    const int16_t headWidth = note_metrics().headWidth;
    // Even steps lie on a staff line, where a dot would be hard to see, so it moves by one step
    // into a space. With step height 64 and dy -1, a note at y 256 gets its dot at 192.
    const bool onLine = (note->step & 1) == 0;
    int16_t dy = 0;   // -1 one step up, +1 one step down
    // The branches choose the side on which the dot avoids a neighbour. A displaced head a step
    // away takes the space on its side, so the dot goes the other way, and where that head stands
    // to the right the dot also moves past its column.
    if (stem_up(chord)) {
        if (displaced(higher_note(note))) {
            x = int16_t(x + headWidth);
            dy = 1;
        } else if (displaced(lower_note(note))) {
            x = int16_t(x + headWidth);
            dy = -1;
        } else {
            dy = -1;
        }
    } else if ((note->noteFlags & kNoteDisplacedHead) != 0) {
        x = int16_t(x + headWidth);
        dy = 1;
    } else if (displaced(higher_note(note)) || (chord->staff != nullptr && (chord->staff->displayFlags & kStaffDotsBelow) != 0)) {
        dy = 1;
    } else {
        dy = -1;
    }
    if (onLine)
        y = int16_t(y + dy * step);
    const int16_t gap = scoreConstants.words[kConstDotGap];
    x = int16_t(x + gap);
    draw_glyph_at(dotGlyph, x, y);
    x = int16_t(x + glyph_width(dotGlyph) + gap + 32);
    if (note->length > 0 && note->length % 168 == 0)
        draw_glyph_at(dotGlyph, x, y);
}

void draw_short_tie(const NoteSymbol* note, const ChordSymbol* chord, int16_t y)
{
    ClassicRect head{};
    note_head_box(&head, note);
    const int16_t half = int16_t((head.right - head.left) / 2);
    const bool above = (note->noteFlags & kNoteShortTieAbove) != 0;
    int16_t x = int16_t(chord->x + half);
    // With the stem up, an arc above would start at the stem, so it is moved to the right of it.
    if (above && stem_up(chord))
        x = int16_t(x + half + 16);
    const int16_t height = int16_t(scoreConstants.words[kConstShortTieHeight] / 16 * note_unit());
    draw_tie_arc(y, x, int16_t(x + 10 * note_unit()), height, above);
}

// One of the 16 staves a chord's notes reach (its own staff at index 8).
struct StaffSlot {
    StaffRecord* staff = nullptr;
    // Null marks a slot no visible note fell into; otherwise this note's head gives the width of
    // the ledger lines.
    const NoteSymbol* last = nullptr;
    int16_t highest = 0, lowest = 0;                 // note y, the staff's own
    int16_t highestDisplaced = 0, lowestDisplaced = 0;
    bool anyDisplaced = false;
};

// The slot must have a staff and a last note. Its y values are relative to its own staff, so that
// staff's context has to be current when lines are drawn.
void draw_ledger_lines(const ChordSymbol* chord, const StaffSlot& slot)
{
    const StaffRecord* staff = slot.staff;
    const int16_t distance = int16_t(2 * staff_step_height(staff));
    // A distance of 0 or less would keep the loops below from moving away from the staff.
    if (distance <= 0)
        return;
    int16_t bottomLine = 0;
    const int16_t topLine = line_offsets(staff, &bottomLine);
    const int16_t firstAbove = int16_t(topLine - distance);
    const int16_t firstBelow = int16_t(bottomLine + distance);
    // No note reaches the first ledger position on either side, so the pens and the head box are
    // not needed.
    if (slot.highest > firstAbove && slot.lowest < firstBelow)
        return;
    ClassicRect head{};
    note_head_box(&head, slot.last);
    const int16_t u = note_unit();
    const int16_t headWidth = int16_t(head.right - head.left + 1);
    int16_t x1 = int16_t(chord->x - 2 * u);
    int16_t x2 = int16_t(chord->x + headWidth + u);
    const bool right = stem_up(chord);
    select_pen(-1);
    select_brush(kBrushBlack);
    // An extended line also covers the displaced heads, which stand to the right of an upward stem
    // and to the left of a downward one.
    auto line = [&](int16_t y, bool extended) {
        int16_t a = x1, b = x2;
        if (extended) {
            if (right)
                b = int16_t(b + headWidth);
            else
                a = int16_t(a - headWidth);
        }
        draw_score_hline(staff, a, y, b);
    };
    // At most the lines a 16-bit coordinate holds, whatever the notes' steps.
    int lines = 0;
    // With the top line at -256 and a distance of 128, a note at -512 gets lines at -384 and -512,
    // and one in the space at -448 just the line at -384. Lines farther out than the outermost
    // displaced head keep the normal width. The counter is an int, so stepping past the 16-bit
    // limits ends the loop instead of wrapping.
    for (int y = firstAbove; y >= slot.highest && y >= INT16_MIN && lines < kMaxLedgerLines; y -= distance, ++lines)
        line(int16_t(y), slot.anyDisplaced && y >= slot.highestDisplaced);
    lines = 0;
    for (int y = firstBelow; y <= slot.lowest && y <= INT16_MAX && lines < kMaxLedgerLines; y += distance, ++lines)
        line(int16_t(y), slot.anyDisplaced && y <= slot.lowestDisplaced);
    release_brush();
    release_pen();
}

// Marks a chord selected as the selection of a staff list does.
void select_chord(ChordSymbol* chord)
{
    // Leaves early for a selected chord, so that selectedCount does not count it twice.
    if ((chord->flags & kSymbolSelected) != 0)
        return;
    chord->flags |= kSymbolSelected;
    if (chord->staff != nullptr) {
        ++chord->staff->selectedCount;
        chord->staff->flags |= kStaffHoldsSelected;
    }
}

// Set while chord_command selects a representative chord; a selection message that comes in during
// that time is ignored, which prevents recursion.
bool selectionBusy = false;

// Whether the chord ends a beam group: an earlier chord's beam link names it.
bool ends_beam_group(const ChordSymbol* chord)
{
    // A chord with a link of its own has a successor, so it cannot be the last. The links run
    // forward only, so the search has to go back through the earlier chords.
    if (chord->beamNext != nullptr)
        return false;
    for (const ChordSymbol* p = prev_chord(chord, false); p != nullptr; p = prev_chord(p, false))
        if (p->beamNext == chord)
            return true;
    return false;
}

}  // namespace

ChordSymbol* chord_of_note(const ScoreSymbol* note)
{
    // Just notes may stand between a note and its chord; another kind of symbol on the way means
    // the note has no chord.
    for (ScoreSymbol* s = note != nullptr ? note->prev : nullptr; s != nullptr; s = s->prev) {
        if (is_chord(s))
            return static_cast<ChordSymbol*>(s);
        if (!is_note(s))
            return nullptr;
    }
    return nullptr;
}

int16_t staff_step_height(const StaffRecord* staff)
{
    // A staff without a spacing of its own takes the step height of the current metrics, so the
    // result then depends on which staff context is selected.
    if (staff != nullptr && staff->lineSpacing > 0)
        return staff->lineSpacing;
    return note_metrics().stepHeight;
}

StaffRecord* note_staff(const NoteSymbol* note, const ChordSymbol* chord)
{
    // A staff set on the note itself takes precedence over the cross-staff offset.
    if (note->staff != nullptr)
        return note->staff;
    StaffRecord* own = chord != nullptr ? chord->staff : nullptr;
    if (own == nullptr || note->crossStaffOffset == 0 || own->systemFirst == nullptr)
        return own;
    // The staves of the system in order; the note's is crossStaffOffset places away.
    int index = -1, count = 0;
    StaffRecord* staves[kStaffSlots * 2] = {};
    for (StaffRecord* s = own->systemFirst; s != nullptr && count < kStaffSlots * 2; s = s->nextStaff) {
        if (s == own)
            index = count;
        staves[count++] = s;
        if (s == own->systemLast)
            break;
    }
    // With the chord's staff at index 1 of 4, an offset of 2 gives staff 3; an offset of -2 gives
    // -1, outside the system, and the chord's staff is used. The same happens when the chord's
    // staff was not found among the first 32.
    const int target = index + note->crossStaffOffset;
    return index >= 0 && target >= 0 && target < count ? staves[target] : own;
}

int16_t next_bar_line_x(const ScoreSymbol* from)
{
    // The search does not pass a boundary symbol, and a bar line without a box is passed over.
    // Without a usable bar line the staff's width stands for the end of the line.
    for (ScoreSymbol* s = from->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
        if (symbol_type(s) == kSymBarLine) {
            ClassicRect r{};
            if (symbol_draw_box(&r, s) != 0)
                return r.left;
        }
    const StaffRecord* staff = staff_of_symbol(from);
    return staff != nullptr ? staff->width : int16_t(0);
}

// The box is relative to the note's own position; note_bounds adds the chord's x and the note's y.
int16_t note_head_box(ClassicRect* out, const NoteSymbol* note)
{
    if (is_tab(note)) {
        char text[8];
        fret_text(note, text);
        ClassicRect r{};
        measure_styled_text(tab_style(), text, &r);
        const int16_t step = note_metrics().stepHeight;
        // A fret number's box is moved down by one step, and draw_note uses the moved box both for
        // the text and to find the note's y.
        r.top = int16_t(r.top + step);
        r.bottom = int16_t(r.bottom + step);
        *out = r;
        return 1;
    }
    ClassicRect r{};
    const int16_t glyph = head_glyph(note);
    if (glyph < 0 || get_glyph_box(glyph, &r) == 0)
        return 0;
    // Rounds the right edge to the nearest whole pixel of 16 units: 183 becomes 176 and 184
    // becomes 192.
    r.right = int16_t((r.right + 8) / 16 * 16);
    *out = r;
    return 1;
}

int16_t note_bounds(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    if (symbol == nullptr || mode >= 2)
        return 0;
    auto* note = static_cast<NoteSymbol*>(symbol);
    // The unplaced box needs no chord, so it is answered before the chord is looked up.
    if (mode == 0)
        return note_head_box(box, note);
    ChordSymbol* chord = chord_of_note(note);
    if (chord == nullptr)
        return 0;
    // Must stand before the head is measured, so that a cross-staff note gets the metrics of its
    // own staff.
    NoteStaffContext context(note, chord);
    ClassicRect r{};
    if (note_head_box(&r, note) == 0)
        return 0;
    const int16_t dx = int16_t(chord->x + note->xOffset);
    const int16_t dy = note_y(note, chord);
    r = ClassicRect{int16_t(r.left + dx), int16_t(r.top + dy), int16_t(r.right + dx), int16_t(r.bottom + dy)};
    // With an upward stem the head's right edge should meet the stem. If the two fall on different
    // pixels, the head moves by its width difference: 344 and 350 are both in pixel 21 and need no
    // shift. The tests for tablature and kNoteHeads also keep the index inside the table.
    if (stem_up(chord) && symbol_type(chord) != kSymGraceChord && !is_tab(note) && note->head < kNoteHeads &&
        r.right / 16 != chord->stemX / 16) {
        const int16_t shift = int16_t(headWidthDifference[note->head] * note_unit());
        r.left = int16_t(r.left - shift);
        r.right = int16_t(r.right - shift);
    }
    *box = r;
    return 1;
}

void draw_note(const ClassicRect* box, ScoreSymbol* symbol)
{
    auto* note = static_cast<NoteSymbol*>(symbol);
    ChordSymbol* chord = chord_of_note(note);
    if (box == nullptr || chord == nullptr)
        return;
    // Both objects stay alive to the end of the function, so the head, accidental, dots and ties
    // are drawn with the same staff metrics and a transparent background.
    NoteStaffContext context(note, chord);
    TransparentGlyphs transparent;
    ClassicRect head{};
    if (note_head_box(&head, note) == 0)
        return;
    int16_t x = box->left;
    // Undoes what note_bounds added: the box top is the head's top plus the note's y, so the
    // difference is the y that glyphs and ties start from.
    const int16_t y = int16_t(box->top - head.top);
    const bool small = note_is_small(note) || symbol_type(chord) == kSymGraceChord;
    const int16_t dotGlyph = small ? kGlyphSmallDot : kGlyphDot;
    if (note->accidental != 0) {
        const int16_t glyph = int16_t(small ? note->accidental + kSmallGlyphShift : note->accidental);
        // A distance set by the user wins over the automatic one. Distances are pixels, so 12 puts
        // the accidental 192 units left of the head.
        const int16_t offset = note->accidentalDistance != 0 ? note->accidentalDistance : note->autoAccidentalDistance;
        const bool parenthesised = (note->flags & kNoteParenthesised) != 0;
        int16_t ax = int16_t(x - offset * 16);
        // Each drawing call answers the width to advance, so the opening parenthesis pushes the
        // accidental to the right and the closing one follows it.
        if (parenthesised)
            ax = int16_t(ax + draw_glyph(kGlyphOpenParenthesis, ax, y));
        ax = int16_t(ax + draw_glyph(glyph, ax, y) - 16);
        if (parenthesised)
            draw_glyph(kGlyphCloseParenthesis, ax, y);
    }
    // The colour holds for the head and the dots; the accidental is drawn before it is set and the
    // ties after it is taken back.
    push_text_color();
    // 0 means the default colour, so the stored value is one above the palette index: 1 selects
    // entry 0.
    if (note->colour != 0)
        set_textcolor(palette_color(uint16_t(note->colour - 1)), 0xFFFFFF);
    if (is_tab(note)) {
        char text[8];
        fret_text(note, text);
        draw_styled_text(tab_style(), text, *box);
        x = int16_t(x + head.right - head.left);
    } else {
        x = int16_t(x + draw_glyph(head_glyph(note), x, y));
    }
    draw_dots(note, chord, x, y, dotGlyph);
    pop_text_color();
    release_pen();
    if ((note->noteFlags & kNoteTiedOn) != 0)
        draw_tie(note, chord, y, false);
    const StaffRecord* line = staff_of_symbol(chord);
    // A tie from the line before ended at that line's edge, so its second part is drawn here. That
    // is needed just for a note at the first position of its line; elsewhere the earlier chord's
    // own arc reaches the note.
    if ((note->noteFlags & kNoteTiedFrom) != 0 && line != nullptr && note->position == line->position)
        draw_tie(note, chord, y, true);
    if ((note->noteFlags & (kNoteShortTieAbove | kNoteShortTieBelow)) != 0)
        draw_short_tie(note, chord, y);
}

ScoreSymbol* note_command(int16_t code, ScoreSymbol* symbol, void* argument)
{
    auto* note = static_cast<NoteSymbol*>(symbol);
    if (note == nullptr)
        return nullptr;
    return note_editing_command(code, note, argument);
}

int16_t note_query(int16_t code, ScoreSymbol* symbol)
{
    const auto* note = static_cast<const NoteSymbol*>(symbol);
    // The layout arrow turns the answers round: codes 7 and 10 are granted with it, 8 and 9
    // without it, and 8 also needs a note that is not a grace note.
    const bool arrow = tool() == kToolLayoutArrow;
    switch (code) {
    case 0:
        // Refused just for the continuation of a tie; without a note the answer is 1.
        return note != nullptr && (note->noteFlags & kNoteTieContinuation) != 0 ? 0 : 1;
    case 1:
        return 1;
    case 7:
    case 10:
        return arrow ? 1 : 0;
    case 8:
        return note != nullptr && !is_grace(note) && !arrow ? 1 : 0;
    case 9:
        return arrow ? 0 : 1;
    default:
        return 0;
    }
}

void draw_tie_arc(int16_t y, int16_t x1, int16_t x2, int16_t height, bool above)
{
    const int16_t u = note_unit();
    const int span = x2 - x1;
    // Short ties are flattened by one unit for each limit they fall under: a span of 25 units is
    // below 40 and 30, so the height drops by two units.
    for (const int limit : {40, 30, 20})
        if (span < limit * u)
            height = int16_t(height - u);
    const int16_t y0 = int16_t(above ? y - 4 * u : y + 4 * u);
    const int apex = above ? y0 - 2 * height : y0 + 2 * height;
    // The minimum is written into the shared constants, so it also holds for later arcs; 16 gives
    // a thickness of half a unit.
    if (scoreConstants.words[kConstTieThickness] < 16)
        scoreConstants.words[kConstTieThickness] = 16;
    const int16_t thickness = int16_t(scoreConstants.words[kConstTieThickness] * u / 32);
    // Both inner control points at one height put the curve's middle on the apex.
    const int16_t control = int16_t((4 * apex - y0) / 3);
    // The two ends come first and the inner points after them. With y0 0 and an apex at 120 the
    // inner points lie at 160, and a cubic curve's middle is then a quarter of 0 + 3 * 160, which
    // is 120.
    const CurvePoints points = {{x1, y0}, {x2, y0}, {int16_t(x1 + span / 6), control}, {int16_t(x2 - span / 6), control}};
    select_pen(-1);
    select_brush(kBrushBlack);
    draw_curve(points, thickness);
    release_brush();
    release_pen();
}

void draw_tie(NoteSymbol* note, ChordSymbol* chord, int16_t y, bool incoming)
{
    // An incoming tie ends at this chord and starts a fixed reach to its left; an outgoing one
    // runs to the next chord, or to the bar line when there is none.
    ChordSymbol* end = incoming ? chord : next_chord_on_staff(chord);
    int16_t x1 = incoming ? int16_t(chord->x - kIncomingTieReach) : chord->x;
    int16_t x2 = end != nullptr ? end->x : next_bar_line_x(chord);
    const bool above = (note->noteFlags & kNoteTieSide) != 0;
    const bool up = stem_up(chord);
    // Start and end offsets in units when the note is the outermost on the tie's side.
    static constexpr int16_t kOffsets[4][2] = {{5, -2}, {5, 2}, {5, 2}, {9, 2}};
    // The index combines stem and side. Stem up and tie above is entry 3: with a unit of 16 the
    // start moves 144 and the end 32 to the right. Stem down and tie below is entry 0, with 80 to
    // the right and 32 to the left.
    const int entry = (up ? 2 : 0) + (above ? 1 : 0);
    const NoteSymbol* neighbour = above ? higher_note(note) : lower_note(note);
    const int16_t u = note_unit();
    // The outermost note's tie can run over the heads. An inner note has a neighbour in the way,
    // so its tie starts to the right of the head and ends before the accidentals and other left
    // extents of the target chord.
    if (neighbour == nullptr) {
        x1 = int16_t(x1 + kOffsets[entry][0] * u);
        x2 = int16_t(x2 + kOffsets[entry][1] * u);
    } else {
        x1 = int16_t(x1 + 9 * u);
        // A displaced head beside an upward stem takes up a second column, which the start has to
        // clear as well.
        if (up && !incoming &&
            ((note->noteFlags & kNoteDisplacedHead) != 0 || displaced(note->prev) || displaced(note->next)))
            x1 = int16_t(x1 + 7 * u);
        x2 = int16_t(x2 - 2 * u);
        if (end != nullptr)
            x2 = int16_t(x2 - end->leftExtents[0] - end->leftExtents[1]);
    }
    const int16_t height = int16_t(scoreConstants.words[kConstTieHeight] * u / 16);
    draw_tie_arc(y, x1, x2, height, above);
}

int16_t chord_bounds(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    if (symbol == nullptr || secondary(symbol))
        return 0;
    auto* chord = static_cast<ChordSymbol*>(symbol);
    // A chord without notes stands for its rest, which must be the very next symbol; the rest's
    // box is then answered as the chord's.
    if (!chord_has_notes(chord)) {
        ScoreSymbol* rest = chord->next;
        if (rest == nullptr || symbol_type(rest) != kSymRest || rest_bounds(box, rest, mode) == 0)
            return 0;
        return 2;
    }
    ClassicRect r{};
    // Modes other than the placed box leave out cross-staff notes and the rest of the beam group.
    if (mode != kBoxPlaced) {
        one_chord_box(chord, false, true, &r);
    } else if ((chord->chordFlags & kChordBeamStart) == 0) {
        one_chord_box(chord, true, false, &r);
    } else {
        // The chord that starts a beam group answers for the whole group, as it also draws the
        // group's beams and stems. The walk ends if the links lead back to it, and after 4096
        // chords at the latest.
        one_chord_box(chord, true, false, &r);
        int guard = 0;
        for (const ChordSymbol* c = chord->beamNext; c != nullptr && c != chord && guard < 4096; c = c->beamNext, ++guard) {
            ClassicRect other{};
            one_chord_box(c, true, false, &other);
            r.left = std::min(r.left, other.left);
            r.top = std::min(r.top, other.top);
            r.right = std::max(r.right, other.right);
            r.bottom = std::max(r.bottom, other.bottom);
        }
    }
    // While this switch is on, the right edge is the next chord's x or the bar line, whatever the
    // chord's own extent.
    if (reachToNextChord) {
        const ChordSymbol* next = next_chord_on_staff(chord);
        r.right = next != nullptr ? next->x : next_bar_line_x(chord);
    }
    *box = r;
    return 2;
}

void draw_chord(const ClassicRect* box, ScoreSymbol* symbol)
{
    if (symbol == nullptr || secondary(symbol))
        return;
    auto* chord = static_cast<ChordSymbol*>(symbol);
    if (!chord_has_notes(chord)) {
        ScoreSymbol* rest = chord->next;
        ClassicRect r{};
        if (rest != nullptr && symbol_type(rest) == kSymRest && (rest->flags & kSymbolHidden) == 0 &&
            rest_bounds(&r, rest, kBoxPlaced) != 0)
            draw_rest(&r, rest);
        return;
    }
    // Stems and beams are drawn by the first chord of a group alone; a chord that stands by itself
    // is a group of one. Later chords of the group draw just their notes and ledger lines.
    if ((chord->chordFlags & kChordBeamStart) != 0) {
        if (chord->beamNext != nullptr)
            draw_beam_group(chord->staff, chord);
        else
            draw_single_stems(chord);
    }
    StaffSlot slots[kStaffSlots];
    for_each_note(chord, [&](NoteSymbol* n) {
        if ((n->flags & kSymbolHidden) != 0)
            return;
        ClassicRect r{};
        if (note_bounds(&r, n, kBoxPlaced) == 0)
            return;
        draw_note(&r, n);
        // Offsets -8 to 7 map to slots 0 to 15, so 0 lands in slot 8, the chord's own staff. The
        // clamp keeps a value outside that range inside the array.
        StaffSlot& slot = slots[std::clamp<int>(n->crossStaffOffset + 8, 0, kStaffSlots - 1)];
        StaffRecord* staff = note_staff(n, chord);
        // Unlike note_y this leaves out the distance between the staves, because the ledger lines
        // are drawn later in the note's own staff context.
        const int16_t y = int16_t(std::clamp<int32_t>(int32_t(n->step) * staff_step_height(staff), INT16_MIN, INT16_MAX));
        if (slot.last == nullptr) {
            slot.highest = slot.lowest = y;
        } else {
            slot.highest = std::min(slot.highest, y);
            slot.lowest = std::max(slot.lowest, y);
        }
        if (n->xOffset != 0) {
            if (!slot.anyDisplaced) {
                slot.highestDisplaced = slot.lowestDisplaced = y;
                slot.anyDisplaced = true;
            } else {
                slot.highestDisplaced = std::min(slot.highestDisplaced, y);
                slot.lowestDisplaced = std::max(slot.lowestDisplaced, y);
            }
        }
        slot.staff = staff;
        slot.last = n;
    });
    (void)box;
    if ((chord->chordFlags & kChordNoLedgers) != 0)
        return;
    for (int i = 0; i < kStaffSlots; ++i) {
        const StaffSlot& slot = slots[i];
        if (slot.last == nullptr || slot.staff == nullptr)
            continue;
        StaffRecord* previous = staff_context();
        // Slot 8 is drawn in the context already selected. For another staff the context is
        // exchanged for the time of its lines and then put back.
        const bool other = i != 8 && previous != nullptr && previous != slot.staff;
        if (other) {
            release_staff_context();
            select_staff_context(slot.staff);
        }
        draw_ledger_lines(chord, slot);
        if (other) {
            release_staff_context();
            select_staff_context(previous);
        }
    }
}

ScoreSymbol* chord_command(int16_t code, ScoreSymbol* symbol, void* argument)
{
    if (symbol == nullptr || secondary(symbol))
        return nullptr;
    auto* chord = static_cast<ChordSymbol*>(symbol);
    if (code == kChordCommandStemPoint) {
        // The chord is answered even without a place for the point, so a caller can just ask
        // whether the symbol is a primary chord.
        if (auto* point = static_cast<StemEndPoint*>(argument); point != nullptr) {
            point->stemX = chord->stemX;
            point->stemEndY = chord->stemEndY;
        }
        return chord;
    }
    if (code != kCommandSelectionChanged || selectionBusy)
        return nullptr;
    selectionBusy = true;
    ChordSymbol* representative = nullptr;
    if ((chord->chordFlags & kChordBeamStart) != 0) {
        // The group's last chord with notes; none for a chord alone.
        if (chord->beamNext != nullptr) {
            // The walk goes over the whole group and keeps the last chord with notes, so rests at
            // the end of a beam do not become the representative.
            representative = chord_has_notes(chord) ? chord : nullptr;
            int guard = 0;
            for (ChordSymbol* c = chord->beamNext; c != nullptr && c != chord && guard < 4096; c = c->beamNext, ++guard)
                if (chord_has_notes(c))
                    representative = c;
        }
    } else {
        // Goes back over symbols with the same key to the nearest chord with notes. The notes are
        // tested before the group start, so the starting chord can still be chosen, but the search
        // does not leave the group.
        for (ScoreSymbol* s = prev_symbol_of(chord->key, chord); s != nullptr; s = prev_symbol_of(chord->key, s)) {
            auto* c = static_cast<ChordSymbol*>(s);
            if (chord_has_notes(c)) {
                representative = c;
                break;
            }
            if ((c->chordFlags & kChordBeamStart) != 0)
                break;
        }
    }
    if (representative != nullptr)
        select_chord(representative);
    // Cleared after select_chord, so that the selection made here is still covered by the guard.
    selectionBusy = false;
    return nullptr;
}

// Gives the handle at the stem end, by which a stem or beam can be grasped in page mode. It exists
// for chords that are laid out and start or end a beam group.
int16_t chord_outline(const ClassicRect*, ScoreSymbol* symbol, ClassicRect* out)
{
    if (symbol == nullptr || secondary(symbol))
        return 0;
    auto* chord = static_cast<ChordSymbol*>(symbol);
    if (!staff_draws_stems(chord->staff))
        return 0;
    const ScoreWindow* w = currentScoreWindow;
    if (w == nullptr || (w->flags & kScorePageMode) == 0 || (chord->chordFlags & kChordLaidOut) == 0)
        return 0;
    // The cheap flag is tested first, because ends_beam_group may walk back over all earlier
    // chords.
    if ((chord->chordFlags & kChordBeamStart) == 0 && !ends_beam_group(chord))
        return 0;
    // Three pixels to each side of the stem end, converted to units, so the handle keeps its size
    // on the screen when the zoom changes.
    const int16_t gx = pixels_to_units_x(3);
    const int16_t gy = pixels_to_units_y(3);
    *out = ClassicRect{int16_t(chord->stemX - gx), int16_t(chord->stemEndY - gy), int16_t(chord->stemX + gx),
                       int16_t(chord->stemEndY + gy)};
    return 1;
}

int16_t chord_query(int16_t code, ScoreSymbol* symbol)
{
    // A closing chord refuses codes 1 and 2 but answers 3, 4 and 7 like a primary one; codes not
    // listed give 0.
    const bool closing = symbol != nullptr && secondary(symbol);
    switch (code) {
    case 1:
    case 2:
        return closing ? 0 : 1;
    case 3:
    case 4:
    case 7:
        return 1;
    default:
        return 0;
    }
}

// The null entry is the outline function: a note has no handle of its own, while the chord
// supplies one at its stem end.
const SymbolDescriptor noteDescriptor = {kNoteKey, note_bounds, draw_note, note_command, nullptr, note_query};
const SymbolDescriptor chordDescriptor = {kClosingChordKey, chord_bounds, draw_chord, chord_command, chord_outline,
                                          chord_query};
