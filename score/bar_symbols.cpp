/*
 * Measures, draws, hit-tests and edits bar lines, staff names, tuplet brackets, bar numbers and
 * chord labels, each kind bound to its functions by a descriptor at the end. A measure function
 * gives the box at the origin for mode 0 and placed on the staff for higher modes; apart from
 * brackets, which work from their stored ends, the draw functions start from that box. Chord
 * labels are views of events, so their edits go through the part's edit list under the real-time
 * lock, then mark the event changed and ask for a new layout. Symbols without a staff of their own
 * fall back to currentStaff. The state kept here is the bracket digit's half height, set by
 * measure_bracket_digit, and the chord template used by alt clicks.
 */
#include "score/bar_symbols.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include "score/beat_groups.h"
#include "score/beat_grid.h"
#include "score/glyph_table.h"
#include "score/interpretation.h"
#include "score/layout_edits.h"
#include "score/line_breaking.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "score/staff_record.h"
#include "score/stems_beams.h"
#include "score/symbol_operations.h"
#include "score/symbol_placement.h"
#include "sequencer/style/harmony.h"
#include "shell/commands/menus.h"
#include "shell/dialogs/number_text.h"
#include "shell/dialogs/text_popup.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/rt_lock.h"
#include "song/time/tempo_map.h"

// Zero or negative: measure_bracket_digit stores minus half the digit's height, and
// bracket_measure reads it through -abs(), so the sign has no effect there. While it is 0 the line
// adds no height of its own to a bracket's box.
int16_t bracketDigitHalfHeight = 0;

// Dots before/after in bits 0 and 1, segment kinds from bit 2, the brush from bit 8.
const uint32_t kBarStyleTable[kBarStyles] = {
    0x408,  // 0: normal
    0x42C,  // 1: thick, normal
    0x438,  // 2: normal, thick (the closing bar line)
    0x428,  // 3: normal, normal
    0x42E,  // 4: thick, normal, dots after
    0x439,  // 5: dots before, normal, thick
    0x4BB,  // 6: dots, normal, thick, normal, dots
    0x4B8,  // 7: normal, thick, normal
    0x4BA,  // 8: normal, thick, normal, dots after
    0x4B9,  // 9: dots before, normal, thick, normal
    0x204,  // 10: thin, grey
};

namespace {

// Bar line sizes and gaps are in layout units, in which bar_segment_width gives a thin segment 16.
// bar_shape and bar_draw must use the same gaps, or the box no longer fits what is drawn.
constexpr int16_t kSegmentGap = 16;
constexpr int16_t kDotsGap = 32;
constexpr int16_t kLineStartShift = 16;
constexpr int16_t kOutlineLeft = 16;
constexpr int16_t kOutlineRight = 32;
constexpr ClassicRect kDefaultBarBox{0, 0, 256, 320};
constexpr ClassicRect kDefaultBracketBox{0, -64, 512, 64};
constexpr int16_t kNameCharacters = 10;
constexpr int16_t kBracketTextShift = 32;
constexpr int16_t kChordLabelY = 560;
constexpr int16_t kChordPopupNames = 40;
// Compared with window coordinates from score_box_to_window, not with layout units like the
// constants above.
constexpr int16_t kRootPopupMargin = 20;          // pixels right of the box's left edge
constexpr int16_t kModifierAltAlone = 2;
// The three modifier bits that alt_alone looks at; bits above them do not stop a click from
// counting as alt alone.
constexpr int16_t kModifierMask = 0x7;
constexpr int32_t kPlainMode = 1;
constexpr int32_t kInvertMode = 2;
// A changed staff name is reported at the repaint level, a changed chord label at the layout
// level.
constexpr int16_t kLevelRepaint = 1;
constexpr int16_t kLevelLayout = 3;

// The chord an alt click copies from label to label; index and root mean something only while held
// is true.
struct ChordTemplate {
    bool held;
    int16_t index;
    int16_t root;
};
// Filled by the first alt edit that goes through a popup. While it is held, further alt clicks
// paste it, so another chord can be picked up only after forget_chord_label_template.
ChordTemplate chordTemplate{};

// Falls back to 1 when there are no metrics or the unit is not positive, so distances built as
// multiples of it never collapse to zero or change sign.
int16_t bar_unit()
{
    const StaffMetrics* m = current_staff_metrics();
    return m != nullptr && m->unit > 0 ? m->unit : 1;
}

// Tries the symbol's own staff, then the current staff, then the current metrics and last the
// default metrics. A line spacing of zero or less counts as not set and passes on to the next
// source.
int16_t bar_step(const ScoreSymbol* symbol)
{
    if (const StaffRecord* own = staff_of_symbol(symbol); own != nullptr && own->lineSpacing > 0)
        return own->lineSpacing;
    if (currentStaff != nullptr && currentStaff->lineSpacing > 0)
        return currentStaff->lineSpacing;
    const StaffMetrics* m = current_staff_metrics();
    return m != nullptr ? m->stepHeight : defaultStaffMetrics.stepHeight;
}

// Saturates instead of wrapping: 40000 becomes 32767 and -40000 becomes -32767. Leaving out
// INT16_MIN means the result can be negated and still fit 16 bits.
int16_t bar_clamp(int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN + 1, INT16_MAX)); }

// Each edge is clamped by itself, so a box pushed past the coordinate range gets narrower or
// flatter there rather than wrapping to the other side.
void shift_box(ClassicRect* r, int32_t dx, int32_t dy)
{
    r->left = bar_clamp(r->left + dx);
    r->right = bar_clamp(r->right + dx);
    r->top = bar_clamp(r->top + dy);
    r->bottom = bar_clamp(r->bottom + dy);
}

TextStyle style_of(const ScoreTextStyle& s) { return TextStyle{s.font, s.size, s.style, s.kind}; }

// Can still answer null when the symbol has no staff and no staff is current, so callers test the
// result.
StaffRecord* staff_of_bar_symbol(const ScoreSymbol* symbol)
{
    StaffRecord* staff = symbol != nullptr ? staff_of_symbol(symbol) : nullptr;
    return staff != nullptr ? staff : currentStaff;
}

// True for modifiers 2 and also for 10, whose low three bits are 2, but not for 3, where another
// of the three is down.
bool alt_alone(int16_t modifiers) { return (modifiers & kModifierMask) == kModifierAltAlone; }

// ---- Bar lines ----

int segment_kind(uint32_t style, int i) { return int(style >> (2 + 2 * i) & 0x3); }

// The symbol must be a bar line, as the cast is not checked; null gives style 0. A style outside
// the table is clamped to its first or last entry, so the lookup stays in bounds.
uint32_t style_word(const ScoreSymbol* symbol)
{
    const int style = symbol != nullptr ? static_cast<const BarLineSymbol*>(symbol)->style : 0;
    return kBarStyleTable[std::clamp(style, 0, kBarStyles - 1)];
}

// The box before it is placed: the dots, the segments with their gaps, the dots after.
ClassicRect bar_shape(const ScoreSymbol* symbol)
{
    const uint32_t style = style_word(symbol);
    ClassicRect dots{};
    const bool hasDots = (style & (kBarDotsBefore | kBarDotsAfter)) != 0 && get_glyph_box(kGlyphRepeatDots, &dots) != 0;
    // the dots stand at the staff's middle
    shift_box(&dots, 0, 4 * bar_step(symbol));
    ClassicRect r{};
    int32_t width = 0;
    // The leading dots give the box its top and bottom; without dots both stay 0 here and
    // bar_measure adds the height.
    if (hasDots && (style & kBarDotsBefore) != 0) {
        r = dots;
        width = dots.right + kDotsGap;
    }
    bool first = true;
    for (int i = 0; i < 3; ++i) {
        // Kind 0 has width 0 and marks an unused slot, which must add no gap either.
        const int16_t w = bar_segment_width(segment_kind(style, i));
        if (w == 0)
            continue;
        // The gap goes between segments only; after leading dots the first segment follows
        // kDotsGap, already counted in width.
        width += first ? w : kSegmentGap + w;
        first = false;
    }
    r.right = bar_clamp(std::max<int32_t>(r.right, width));
    if (hasDots && (style & kBarDotsAfter) != 0) {
        ClassicRect after = dots;
        // The glyph box is measured from the glyph's origin, so moving it by width + kDotsGap puts
        // it where bar_draw draws the trailing dots.
        shift_box(&after, width + kDotsGap, 0);
        r.top = std::min(r.top, after.top);
        r.bottom = std::max(r.bottom, after.bottom);
        r.right = std::max(r.right, after.right);
    }
    return r;
}

// A bar line at the staff's own start position opens the line and gets no shift to the right in
// bar_measure.
bool at_line_start(const ScoreSymbol* bar, const StaffRecord* staff)
{
    return staff != nullptr && bar->position == staff->position;
}

// Answers 1 for an unplaced box, 2 for a placed one and 0 with an empty box when bar_line_span
// finds nothing to draw. Mode 0 has only the width and the dots' height, as the reach is not
// looked up.
int16_t bar_measure(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    if (symbol == nullptr) {
        *box = kDefaultBarBox;
        return 1;
    }
    ClassicRect r = bar_shape(symbol);
    if (mode > 0) {
        int16_t span[2]{};
        if (bar_line_span(symbol, span) == 0) {
            *box = ClassicRect{};
            return 0;
        }
        const auto* bar = static_cast<const BarLineSymbol*>(symbol);
        const StaffRecord* staff = staff_of_bar_symbol(symbol);
        // Bar lines inside the staff line stand 16 units right of their stored x; bar_draw takes
        // its x from this box, so the shift must be made here and not again there.
        const int32_t x = bar->x + (at_line_start(symbol, staff) ? 0 : kLineStartShift);
        shift_box(&r, x, bar->y);
        if (mode == 1) {
            // what the drawing covers: the reach, and the dots at the staff's middle
            r.top = std::min(r.top, span[0]);
            r.bottom = std::max<int16_t>(r.bottom, bar_clamp(span[0] + span[1]));
        } else {
            // Modes above 1 give the staff's height whatever the reach is: from 0 to the bottom
            // that line_offsets reports, or 0 without a staff.
            int16_t bottom = 0;
            if (staff != nullptr)
                line_offsets(staff, &bottom);
            r.top = 0;
            r.bottom = bottom;
        }
        *box = r;
        return 2;
    }
    *box = r;
    return 1;
}

// Takes only the left edge and, for the bitmap, the top from the box; the vertical extent comes
// from bar_line_span again. x must advance by the same widths and gaps that bar_shape adds up.
void bar_draw(const ClassicRect* box, ScoreSymbol* symbol)
{
    if (box == nullptr)
        return;
    if (symbol == nullptr) {
        // The bitmap is loaded for this one drawing and deleted right after it; a failed load
        // draws nothing.
        if (const plat::gfx::GdiId bitmap = load_bitmap(kBarLineBitmap); bitmap) {
            draw_bitmap(bitmap, box->left, box->top);
            delete_gdi_object(bitmap);
        }
        return;
    }
    int16_t span[2]{};
    const int16_t reach = bar_line_span(symbol, span);
    if (reach == 0)
        return;
    const uint32_t style = style_word(symbol);
    const auto* bar = static_cast<const BarLineSymbol*>(symbol);
    // Four steps down from the symbol's y, the same middle that bar_shape uses for the dots' box.
    const int16_t middle = int16_t(bar->y + 4 * bar_step(symbol));
    ClassicRect dots{};
    const bool hasDots = get_glyph_box(kGlyphRepeatDots, &dots) != 0;
    int32_t x = box->left;
    if ((style & kBarDotsBefore) != 0 && hasDots) {
        draw_glyph(kGlyphRepeatDots, int16_t(x), middle);
        x += dots.right + kDotsGap;
    }
    // The style word's second byte counts brushes from kBrushWhite: 0x408 takes the fourth after
    // it, 0x204 the second. It is released after the loop, before the trailing dots.
    select_brush(int16_t(kBrushWhite + (style >> 8 & 0xFF)));
    bool first = true;
    for (int i = 0; i < 3; ++i) {
        const int16_t w = bar_segment_width(segment_kind(style, i));
        if (w == 0)
            continue;
        if (!first)
            x += kSegmentGap;
        first = false;
        // x to x + w - 16: the fill takes in the pixel column at its right edge
        if (reach != -1)
            fill_rect(ClassicRect{bar_clamp(x), span[0], bar_clamp(x + w - 16), bar_clamp(span[0] + span[1])});
        // x advances even when the reach is -1 and the fill is left out, so the trailing dots keep
        // their place.
        x += w;
    }
    release_brush();
    if ((style & kBarDotsAfter) != 0 && hasDots)
        draw_glyph(kGlyphRepeatDots, bar_clamp(x + kDotsGap), middle);
}

// Offers an outline only when bar_line_span answers exactly 1; other reaches, among them the -1
// that bar_draw leaves unfilled, get none. It is wider than the box by 16 units on the left and 32
// on the right, which makes a thin line easier to hit.
int16_t bar_outline(const ClassicRect* box, ScoreSymbol* symbol, ClassicRect* out)
{
    int16_t span[2]{};
    if (symbol == nullptr || bar_line_span(symbol, span) != 1)
        return 0;
    *out = ClassicRect{bar_clamp(box->left - kOutlineLeft), box->top, bar_clamp(box->right + kOutlineRight), box->bottom};
    return 1;
}

int16_t bar_query(int16_t code, ScoreSymbol*)
{
    return code == 0 || code == 3 || code == 5 || code == 7 || code == 10 ? 1 : 0;
}

// ---- Staff names ----

const char* staff_name_of(const ScoreSymbol* symbol, char* out)
{
    // The buffer must hold kNameCharacters + 1 bytes. It is emptied first, so a symbol without a
    // staff or track gives an empty name.
    out[0] = 0;
    const StaffRecord* staff = staff_of_bar_symbol(symbol);
    const TrackRecord* track = staff != nullptr ? track_of_slot(staff->track) : nullptr;
    if (track != nullptr) {
        std::memcpy(out, track->name, std::min<size_t>(kNameCharacters, sizeof track->name));
        out[kNameCharacters] = 0;
    }
    return out;
}

// Answers 0 when the text has no width, as with an empty name; the box is written all the same.
int16_t staff_name_measure(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    char name[kNameCharacters + 1];
    staff_name_of(symbol, name);
    ClassicRect r{};
    measure_styled_text(staff_name_style(), name, &r);
    if (mode > 0 && symbol != nullptr) {
        const auto* s = static_cast<const StaffNameSymbol*>(symbol);
        // Placed 2 units right of and 22 units above the symbol's own offsets, each corrected by a
        // word from the score constants.
        shift_box(&r, s->x + 2 * bar_unit() + scoreConstants.words[kConstStaffNameOffsets],
                  s->y - 22 * bar_unit() + scoreConstants.words[kConstStaffNameOffsets + 1]);
    }
    *box = r;
    return r.right > r.left ? 1 : 0;
}

void staff_name_draw(const ClassicRect* box, ScoreSymbol* symbol)
{
    char name[kNameCharacters + 1];
    if (box != nullptr && staff_name_of(symbol, name)[0] != 0)
        draw_styled_text(staff_name_style(), name, *box);
}

// Handles just the settings command: opens a text popup over the name and writes the result into
// the track record. Answers null when nothing was changed, the symbol when it was.
ScoreSymbol* staff_name_command(int16_t code, ScoreSymbol* symbol, void*)
{
    if (code != kCommandOpenSettings || symbol == nullptr)
        return nullptr;
    StaffRecord* staff = staff_of_bar_symbol(symbol);
    TrackRecord* track = staff != nullptr ? const_cast<TrackRecord*>(track_of_slot(staff->track)) : nullptr;
    if (track == nullptr)
        return nullptr;
    // the track keeps its name NUL-ended in its field
    constexpr int16_t kLongest = int16_t(std::min<size_t>(kNameCharacters, sizeof(TrackRecord::name) - 1));
    // One byte longer than the longest name and filled with zeros, so the copied name is ended
    // even when it uses all kLongest characters.
    char buffer[kNameCharacters + 1]{};
    std::memcpy(buffer, track->name, kLongest);
    ClassicRect box{};
    symbol_draw_box(&box, symbol);
    const ClassicRect at = score_box_to_window(staff, box);
    const int16_t rect[4] = {at.left, at.top, at.right, at.bottom};
    edit_text_popup(buffer, rect, kLongest);
    buffer[kLongest] = 0;
    // An unchanged name stops here, before the part is marked or the editors are told.
    if (std::strncmp(buffer, track->name, kLongest) == 0)
        return nullptr;
    // Clearing the whole field first leaves no tail of a longer old name and supplies the ending
    // NUL, which the copy below does not write.
    std::memset(track->name, 0, sizeof track->name);
    std::memcpy(track->name, buffer, std::strlen(buffer));
    // changedParts has one bit per track, so the range test keeps the shift count within 0 to 31.
    if (currentScoreWindow != nullptr && staff->track >= 0 && staff->track < 32)
        currentScoreWindow->changedParts |= 1u << staff->track;
    note_change(kLevelRepaint, 0);
    notify_editors(1u << (staff->track & 31), kLevelRepaint);
    return symbol;
}

int16_t staff_name_query(int16_t code, ScoreSymbol*)
{
    return code == 0 || code == 3 || code == 6 || code == 7 ? 1 : 0;
}

// ---- Brackets ----

void bracket_text(const TupletSymbol* bracket, char* out, int size)
{
    if (bracket != nullptr && bracket->text[0] != 0) {
        // The text may fill its field without a NUL, so its length is bounded by the field and
        // passed as the precision. An empty text falls through to the number, and a null bracket
        // gives 3.
        const size_t n = strnlen(bracket->text, sizeof bracket->text);
        std::snprintf(out, size_t(size), "%.*s", int(n), bracket->text);
    } else {
        std::snprintf(out, size_t(size), "%d", bracket != nullptr ? bracket->number : 3);
    }
}

// The number's box centred on the line between the bracket's ends.
ClassicRect bracket_number_box(const TupletSymbol* bracket, const ClassicRect& line)
{
    char text[16];
    bracket_text(bracket, text, sizeof text);
    ClassicRect r{};
    measure_styled_text(bracket_style(), text, &r);
    // The line may be given with or without the bracket's x and y; the number's box follows it in
    // the same coordinates.
    const int32_t cx = (line.left + line.right) / 2;
    const int32_t cy = (line.top + line.bottom) / 2;
    shift_box(&r, cx - (r.left + r.right) / 2, cy - (r.top + r.bottom) / 2);
    return r;
}

bool column_has_notes(const ChordSymbol* c) { return (c->chordFlags & kChordNotes) != 0; }

// The outermost y over the column's notes (one step further out) and its stem end.
int32_t column_extreme(const ChordSymbol* c, const StaffRecord* staff, bool above)
{
    const int16_t step = staff->lineSpacing;
    // y grows downwards, so above looks for the smallest value. The start value comes back
    // unchanged when the column has neither notes nor a laid-out stem, and layout_bracket skips
    // such a column.
    int32_t y = above ? INT32_MAX : INT32_MIN;
    for (ScoreSymbol* s = c->next; s != nullptr; s = s->next) {
        if (symbol_type(s) == kSymNote) {
            const int32_t ny = note_y(staff, static_cast<const NoteSymbol*>(s)->step);
            y = above ? std::min(y, ny - step) : std::max(y, ny + step);
        }
        // Tested after the symbol has been taken in, so the group's last note still counts.
        if (s == c->groupEnd || (s->flags & kSymbolBoundary) != 0)
            break;
    }
    // stemEndY is used only once the column is laid out; before that the notes alone decide.
    if ((c->chordFlags & kChordNoStem) == 0 && (c->chordFlags & kChordLaidOut) != 0)
        y = above ? std::min<int32_t>(y, c->stemEndY) : std::max<int32_t>(y, c->stemEndY);
    return y;
}

ClassicRect bracket_line(const TupletSymbol* bracket)
{
    return ClassicRect{bracket->ends[0], bracket->ends[1], bracket->ends[2], bracket->ends[3]};
}

// May lay the bracket out as a side effect. The stored ends leave out the bracket's own x and y,
// which are added only for a placed box, so moving the bracket needs no new layout.
int16_t bracket_measure(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    if (symbol == nullptr) {
        *box = kDefaultBracketBox;
        return 1;
    }
    auto* bracket = static_cast<TupletSymbol*>(symbol);
    if (layout_bracket(bracket) == 0) {
        *box = ClassicRect{};
        return 0;
    }
    const ClassicRect line = bracket_line(bracket);
    // Negative, so adding it to the top and subtracting it from the bottom both widen the box:
    // with -20 a level line at -100 gives -120 to -80.
    const int16_t half = int16_t(-std::abs(int(bracketDigitHalfHeight)));
    ClassicRect r{std::min(line.left, line.right), bar_clamp(std::min(line.top, line.bottom) + half),
                  std::max(line.left, line.right), bar_clamp(std::max(line.top, line.bottom) - half)};
    const ClassicRect number = bracket_number_box(bracket, line);
    r.top = std::min(r.top, number.top);
    r.bottom = std::max(r.bottom, number.bottom);
    if (mode > 0)
        shift_box(&r, bracket->x, bracket->y);
    *box = r;
    return 1;
}

// The y of the line at x.
int32_t line_y_at(const ClassicRect& line, int32_t x)
{
    // A line without width would divide by zero below, so its top stands for each x.
    if (line.right == line.left)
        return line.top;
    // Proportional between the ends: from (0, 0) to (100, 20), x 50 gives 10. The product is
    // formed in 64 bits, so it cannot overflow.
    return line.top + (int64_t(x) - line.left) * (line.bottom - line.top) / (line.right - line.left);
}

// The box serves only as a test for null; position comes from the stored ends plus the bracket's x
// and y. The line is drawn in two pieces with the number in the gap.
void bracket_draw(const ClassicRect* box, ScoreSymbol* symbol)
{
    if (box == nullptr || symbol == nullptr)
        return;
    auto* bracket = static_cast<TupletSymbol*>(symbol);
    if (layout_bracket(bracket) == 0)
        return;
    ClassicRect line = bracket_line(bracket);
    shift_box(&line, bracket->x, bracket->y);
    const ClassicRect number = bracket_number_box(bracket, line);
    const bool feedback = drag_feedback_mode();
    if ((bracket->bracketFlags & kBracketLines) != 0) {
        if (feedback)
            set_draw_mode(kInvertMode);
        select_pen(kPenBlack);
        // Limiting the cuts to the line's ends matters when the number is wider than the bracket:
        // each piece then shrinks to a point instead of running outwards.
        const int32_t cutLeft = std::max<int32_t>(line.left, number.left);
        const int32_t cutRight = std::min<int32_t>(line.right, number.right);
        draw_line(line.left, line.top, bar_clamp(cutLeft), bar_clamp(line_y_at(line, cutLeft)));
        draw_line(bar_clamp(cutRight), bar_clamp(line_y_at(line, cutRight)), line.right, line.bottom);
        // the end hooks point to the notes
        const int16_t hook = int16_t(4 * bar_unit() * ((bracket->bracketFlags & kBracketBelow) != 0 ? -1 : 1));
        draw_line(line.left, line.top, line.left, bar_clamp(line.top + hook));
        draw_line(line.right, line.bottom, line.right, bar_clamp(line.bottom + hook));
        release_pen();
        // Feedback mode inverts, so plain drawing is restored before the number and whatever is
        // drawn next.
        if (feedback)
            set_draw_mode(kPlainMode);
    }
    char text[16];
    bracket_text(bracket, text, sizeof text);
    ClassicRect measured{};
    const TextStyle style = bracket_style();
    measure_styled_text(style, text, &measured);
    // the text's box from its left edge + 32, its baseline at the bottom - 32
    const int16_t left = bar_clamp(number.left + kBracketTextShift);
    const int16_t top = bar_clamp(number.bottom - kBracketTextShift + measured.top);
    draw_styled_text(style, text, ClassicRect{left, top, bar_clamp(left + measured.right - measured.left), number.bottom});
}

// The outline is the number's box alone, not the whole bracket, and lies where bracket_draw puts
// the number.
int16_t bracket_outline(const ClassicRect*, ScoreSymbol* symbol, ClassicRect* out)
{
    auto* bracket = static_cast<TupletSymbol*>(symbol);
    if (bracket == nullptr || layout_bracket(bracket) == 0)
        return 0;
    ClassicRect line = bracket_line(bracket);
    shift_box(&line, bracket->x, bracket->y);
    *out = bracket_number_box(bracket, line);
    return 1;
}

int16_t bracket_query(int16_t code, ScoreSymbol* symbol)
{
    // The linked bit in the key tells a stored bracket from one made for display; codes 0 and 1
    // give opposite answers on it.
    const bool stored = symbol != nullptr && (symbol->key & kKeyLinked) != 0;
    switch (code) {
    case 0: return stored ? 1 : 0;
    case 1: return stored ? 0 : 1;
    case 3:
    case 7: return 1;
    default: return 0;
    }
}

// ---- Bar numbers ----

const ChordSymbol* first_chord_after(const ScoreSymbol* symbol)
{
    // Ends at the next boundary symbol, so it never takes a chord from beyond it. Chords flagged
    // kSymbol8000 and those at kScoreEnd are passed over.
    for (const ScoreSymbol* s = symbol->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
        if (symbol_type(s) == kSymChord && (s->flags & kSymbol8000) == 0 && s->position != kScoreEnd)
            return static_cast<const ChordSymbol*>(s);
    return nullptr;
}

int16_t bar_number_measure(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    char text[16];
    bar_number_text(symbol, text, sizeof text);
    if (text[0] == 0) {
        *box = ClassicRect{};
        return 0;
    }
    ClassicRect r{};
    measure_styled_text(bar_number_style(), text, &r);
    if (mode > 0 && symbol != nullptr) {
        const auto* n = static_cast<const BarNumberSymbol*>(symbol);
        const bool lower = (n->flags & kSymbol8000) != 0;
        // The constants hold two x, y pairs: the first for numbers flagged kSymbol8000, the second
        // for the others.
        const int16_t* words = &scoreConstants.words[kConstBarNumberOffsets + (lower ? 0 : 2)];
        const int32_t x = n->x + 32 + words[0];
        int32_t y = words[1] - 64;
        const StaffRecord* staff = staff_of_bar_symbol(symbol);
        // Notes push the number up only while both its offsets are 0; once it has been moved by
        // hand it keeps the place it was given.
        if (n->offsetX == 0 && n->offsetY == 0 && (scorePrefs.layoutOptions & kPrefsBarNumbersAbove) != 0 &&
            staff != nullptr) {
            if (const ChordSymbol* c = first_chord_after(symbol); c != nullptr && column_has_notes(c)) {
                int32_t highest = INT32_MAX;
                // Looks at the notes directly behind the chord and stops at the first symbol of
                // another type. The smallest y is the highest note.
                for (ScoreSymbol* s = c->next; s != nullptr && symbol_type(s) == kSymNote; s = s->next)
                    highest = std::min<int32_t>(highest, note_y(staff, static_cast<const NoteSymbol*>(s)->step));
                // y can only move up here: with the highest note at -100 and a text 80 high it
                // becomes at most -100 - 80 - 1 = -181.
                if (highest != INT32_MAX)
                    y = std::min<int32_t>(y, highest - (r.bottom - r.top) - 1);
            }
        }
        shift_box(&r, x + n->offsetX, y + n->offsetY);
    }
    *box = r;
    return 1;
}

void bar_number_draw(const ClassicRect* box, ScoreSymbol* symbol)
{
    char text[16];
    bar_number_text(symbol, text, sizeof text);
    if (box != nullptr && text[0] != 0)
        draw_styled_text(bar_number_style(), text, *box);
}

int16_t bar_number_query(int16_t code, ScoreSymbol*) { return code == 3 ? 1 : 0; }

// ---- Chord labels ----

EventNode* label_event(const ScoreSymbol* symbol)
{
    // Only a symbol whose key has the linked bit carries an event, so the bit must be tested
    // before the cast.
    return symbol != nullptr && (symbol->key & kKeyLinked) != 0 ? static_cast<const LinkedSymbol*>(symbol)->event : nullptr;
}

void label_text_of(const ScoreSymbol* symbol, char* out, int size)
{
    const EventNode* e = label_event(symbol);
    // In a chord event data2 is the root and data1 the chord's index. Without an event both are 0,
    // which still gives a text to measure.
    chord_label_text(e != nullptr ? e->data2 : 0, e != nullptr ? e->data1 : 0, out, size);
}

int16_t chord_label_measure(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    char text[64];
    label_text_of(symbol, text, sizeof text);
    ClassicRect r{};
    measure_styled_text(chord_label_style(), text, &r);
    if (mode > 0 && symbol != nullptr) {
        const StaffRecord* staff = staff_of_bar_symbol(symbol);
        // x is worked out anew from the label's position and y is fixed, so a label has no offsets
        // of its own to keep in step.
        shift_box(&r, staff != nullptr ? staff_position_x(symbol->position, staff, 0) : 0, kChordLabelY);
    }
    *box = r;
    return r.right > r.left ? 1 : 0;
}

void chord_label_draw(const ClassicRect* box, ScoreSymbol* symbol)
{
    char text[64];
    label_text_of(symbol, text, sizeof text);
    if (box != nullptr)
        draw_styled_text(chord_label_style(), text, *box);
}

bool on_chord_track(const EventNode* e)
{
    // Uses the part's track record when there is one and otherwise the part node itself. The
    // answer decides how moved_position reads a drag.
    if (e == nullptr || e->part == nullptr)
        return false;
    const TrackRecord* track = track_of_part(e->part);
    return (track != nullptr ? track : e->part)->track_class == kTrackClassChord;
}

// The edit list of the event's part, none when no slot holds it.
EventNode* list_of(const StaffRecord* staff)
{
    // The slot number is checked against the table before it is used as an index, and a slot not
    // in use gives null.
    return staff != nullptr && staff->track >= 0 && staff->track < kEditSlots && edit_slot_table.in_use[staff->track] != 0
               ? get_edit_list(staff->track)
               : nullptr;
}

// A chord event at the position in the staff's part, linked in order.
EventNode* insert_chord_event(const StaffRecord* staff, int32_t position, uint8_t index, uint8_t root)
{
    // Answers null, with the list untouched, when the staff has no edit list or no node can be
    // had. The position is stored as given, so callers keep it from being negative where that can
    // happen.
    EventNode* list = list_of(staff);
    if (list == nullptr)
        return nullptr;
    EventNode* e = new_event_node();
    if (e == nullptr)
        return nullptr;
    e->position = position;
    e->status = kChordEventStatus;
    e->data1 = index;
    e->data2 = root;
    e->part = list->part;
    EventNode* before = find_event_at(list, position);
    // Steps past events at the same position, so a new one goes behind them: with events at 0, 480
    // and 960, one for 480 goes before 960. The walk stops at the node without a successor, which
    // then follows the new event.
    while (before != nullptr && before->next != nullptr && before->position <= position)
        before = before->next;
    // The node is filled in completely before this point, so the lock covers only the linking and
    // is held briefly.
    const int16_t lock = enter_rt_lock();
    insert_event_before(before != nullptr ? before : list, e);
    leave_rt_lock(lock);
    return e;
}

// Moves the event (and what continues it) to the position, in order.
void move_event_to(EventNode* e, const StaffRecord* staff, int32_t position)
{
    EventNode* list = list_of(staff);
    if (list == nullptr || e == nullptr)
        return;
    position = std::max<int32_t>(0, position);
    // The new position and the relinking belong under one lock, or the list could be read while
    // the event's position and its place disagree.
    const int16_t lock = enter_rt_lock();
    e->position = position;
    EventNode* before = find_event_at(list, position);
    // Passes over the event itself, which would otherwise be found as its own neighbour. If the
    // walk still ends on it, it is the last node and stays where it is.
    while (before != nullptr && before->next != nullptr && (before->position <= position || before == e))
        before = before->next;
    if (before != nullptr && before != e)
        move_event_before(e, before);
    leave_rt_lock(lock);
}

// The position a moved or copied label goes to.
int32_t moved_position(const ScoreSymbol* symbol, const EventNode* e, const StaffRecord* staff, const ScoreHit* hit)
{
    // On a chord track the drag is a distance in ticks added to the snapped position. Elsewhere
    // the label's left edge is moved by the hit's layoutX and turned back into a position; without
    // a hit it stays put.
    if (on_chord_track(e))
        return snap_position(e->position) + scoreDrag.tickDelta;
    ClassicRect box{};
    symbol_draw_box(&box, const_cast<ScoreSymbol*>(symbol));
    return position_at_x(bar_clamp(box.left + (hit != nullptr ? hit->layoutX : 0)), staff);
}

void store_label(EventNode* e, int16_t index, int16_t root)
{
    // Both bytes change under one lock, so the chord is never read with a new index and an old
    // root. The clamp keeps them within 0 to 127, the range of a MIDI data byte.
    const int16_t lock = enter_rt_lock();
    e->data1 = uint8_t(std::clamp<int16_t>(index, 0, 127));
    e->data2 = uint8_t(std::clamp<int16_t>(root, 0, 127));
    leave_rt_lock(lock);
    mark_event_changed(e);
}

// The chord name popup: the names up to the first missing one, at most 40.
int16_t choose_chord_name(int16_t x, int16_t y)
{
    const char* names[kChordPopupNames];
    int16_t n = 0;
    // The count is tested before the name is stored, so names is never written past its end.
    while (n < kChordPopupNames && (names[n] = chord_label_name(n)) != nullptr)
        ++n;
    if (n == 0)
        return -1;
    const int16_t chosen = popup_menu(names, n, x, y);
    // The popup counts from 1 and the chord index from 0: choice 3 is index 2, and 0 or less, no
    // choice, becomes -1.
    return chosen > 0 ? int16_t(chosen - 1) : int16_t(-1);
}

// Changes the event's chord from the template or from a popup. A cancelled popup answers null
// before anything is stored.
ScoreSymbol* chord_label_edit(ScoreSymbol* symbol, EventNode* e, const ScoreHit* hit)
{
    int16_t index = e->data1;
    int16_t root = e->data2;
    const int16_t modifiers = hit != nullptr ? hit->modifiers : 0;
    // Alt alone with a held template pastes it without asking. With nothing held yet, the same
    // click opens a popup and its result becomes the template below.
    if (chordTemplate.held && alt_alone(modifiers)) {
        index = chordTemplate.index;
        root = chordTemplate.root;
    } else {
        StaffRecord* staff = staff_of_bar_symbol(symbol);
        ClassicRect box{};
        symbol_draw_box(&box, symbol);
        const ClassicRect at = score_box_to_window(staff, box);
        const int16_t x = hit != nullptr ? hit->x : at.left;
        const int16_t y = hit != nullptr ? hit->y : at.top;
        // A click more than 20 pixels right of the box's left edge chooses the chord name, one
        // further left the root.
        if (x > at.left + kRootPopupMargin) {
            const int16_t chosen = choose_chord_name(x, y);
            if (chosen < 0)
                return nullptr;
            index = chosen;
        } else {
            const int16_t chosen = choose_pitch_class(int16_t(root % 12), x, y);
            if (chosen < 0)
                return nullptr;
            // Replaces the pitch class and keeps the octave: root 62 with 7 chosen gives 62 - 2 +
            // 7 = 67.
            root = int16_t(root - root % 12 + chosen);
        }
    }
    store_label(e, index, root);
    if (alt_alone(modifiers))
        chordTemplate = ChordTemplate{true, index, root};
    note_change(kLevelLayout, 0);
    return symbol;
}

// Carries out the label commands; the argument is a ScoreHit or null. Null comes back when the
// command is not handled, something it needs is missing or the user cancels.
ScoreSymbol* chord_label_command(int16_t code, ScoreSymbol* symbol, void* argument)
{
    auto* hit = static_cast<const ScoreHit*>(argument);
    EventNode* e = label_event(symbol);
    switch (code) {
    case 1:
    case 11: {
        // The staff under the hit goes before the symbol's own, so the new event lands in the part
        // that was clicked.
        StaffRecord* staff = hit != nullptr && hit->staff != nullptr ? hit->staff : staff_of_bar_symbol(symbol);
        if (staff == nullptr || hit == nullptr)
            return nullptr;
        const ClassicPoint p = window_to_staff(ClassicPoint{hit->x, hit->y}, staff);
        const int32_t position = position_at_x(p.x, staff);
        // Starts as index 0 on root 0; a later edit command chooses the real chord.
        EventNode* made = insert_chord_event(staff, position, 0, 0);
        if (made == nullptr)
            return nullptr;
        ScoreSymbol* label = new_linked_symbol(uint16_t(kSymChordLabel | kKeyLinked), false, made, staff, staff);
        mark_event_changed(made);
        note_change(kLevelLayout, 0);
        return label;
    }
    case 2:
        if (e == nullptr)
            return nullptr;
        mark_event_changed(e);
        return symbol;
    case 3:
    case 10: {
        StaffRecord* staff = staff_of_bar_symbol(symbol);
        if (e == nullptr || staff == nullptr)
            return nullptr;
        move_event_to(e, staff, moved_position(symbol, e, staff, hit));
        mark_event_changed(e);
        note_change(kLevelLayout, 0);
        return symbol;
    }
    case 4: {
        StaffRecord* staff = staff_of_bar_symbol(symbol);
        if (e == nullptr || staff == nullptr)
            return nullptr;
        // Clamped here because insert_chord_event takes the position unchanged, while
        // move_event_to does its own clamping. The copy gets its event only; its symbol is left to
        // the new layout.
        EventNode* copy = insert_chord_event(staff, std::max<int32_t>(0, moved_position(symbol, e, staff, hit)), e->data1, e->data2);
        if (copy == nullptr)
            return nullptr;
        mark_event_changed(copy);
        note_change(kLevelLayout, 0);
        return symbol;
    }
    case 9:
        return e != nullptr ? chord_label_edit(symbol, e, hit) : nullptr;
    default:
        return nullptr;
    }
}

int16_t chord_label_query(int16_t code, ScoreSymbol* symbol)
{
    switch (code) {
    case 0: return 1;
    case 8: return on_chord_track(label_event(symbol)) ? 1 : 0;
    default: return 0;
    }
}

}  // namespace

// Width of one segment in layout units; kind 0, an unused slot, is 0 wide. Both bar_shape and
// bar_draw ask here, so the thin line preference changes box and drawing together.
int16_t bar_segment_width(int kind)
{
    switch (kind) {
    case 1: return 16;
    case 2: return (scorePrefs.layoutOptions & kPrefsThinBarLines) != 0 ? 16 : 32;
    case 3: return 48;
    default: return 0;
    }
}

// The result depends on bracket_style, so it has to be measured again after that style changes. A
// digit 40 high stores -20.
void measure_bracket_digit()
{
    ClassicRect r{};
    measure_styled_text(bracket_style(), "3", &r);
    bracketDigitHalfHeight = int16_t(-std::abs(r.bottom - r.top) / 2);
}

// Works out the bracket's ends, side and lines once and keeps them in the symbol; 1 means they can
// be used, 0 that there is no staff or no column. While kBracketLaidOut is set the old ends are
// returned, so it must be cleared whenever the columns beneath move.
int16_t layout_bracket(TupletSymbol* bracket)
{
    if ((bracket->bracketFlags & kBracketLaidOut) != 0)
        return 1;
    StaffRecord* staff = staff_of_bar_symbol(bracket);
    if (staff == nullptr)
        return 0;
    // The end is exclusive: position 480 with length 480 takes columns from 480 up to but not
    // including 960. A negative length counts as 0, which finds no column and answers 0.
    const int32_t end = bracket->position + std::max<int32_t>(0, bracket->length);
    std::vector<ChordSymbol*> columns;
    for (ScoreSymbol* s = bracket->next; s != nullptr && (s->flags & kSymbolBoundary) == 0 && s->position < end; s = s->next)
        if (symbol_type(s) == kSymChord && (s->flags & kSymbol8000) == 0 && s->position >= bracket->position)
            columns.push_back(static_cast<ChordSymbol*>(s));
    if (columns.empty())
        return 0;
    bool up = true;
    // Each column with notes overwrites the direction, so the last one decides; with rests alone
    // it stays up.
    for (const ChordSymbol* c : columns)
        if (column_has_notes(c))
            up = (c->chordFlags & kChordStemsUp) != 0;
    // Lines are wanted when a rest stands at either end or a new group starts after the first
    // column, as the notes alone then don't show where the tuplet ends. The preference below
    // overrules both.
    bool lines = !column_has_notes(columns.front()) || !column_has_notes(columns.back());
    for (size_t i = 1; i < columns.size(); ++i)
        if ((columns[i]->chordFlags & kColumnGroupStart) != 0)
            lines = true;
    if ((scorePrefs.chordOptions & kPrefsNoBracketLines) != 0)
        lines = false;
    const bool otherSide = (scorePrefs.layoutOptions & kPrefsBracketsOtherSide) != 0;
    // Stems up put the bracket above and stems down below. The preference swaps the sides, except
    // that with stems up a staff flagged as first of its group keeps it above.
    const bool above = up ? !(otherSide && (staff->layoutFlags & kStaffLayoutGroupFirst) == 0) : otherSide;

    int16_t top = 0, bottom = 0;
    top = line_offsets(staff, &bottom);
    int32_t y = above ? INT32_MAX : INT32_MIN;
    for (const ChordSymbol* c : columns) {
        const int32_t e = column_extreme(c, staff, above);
        if (e != INT32_MAX && e != INT32_MIN)
            y = above ? std::min(y, e) : std::max(y, e);
    }
    const int16_t step = staff->lineSpacing;
    // With no usable column the bracket stands one line spacing outside the staff's outer lines.
    if (y == INT32_MAX || y == INT32_MIN)
        y = above ? top - step : bottom + step;
    // Eight units further out, which leaves room for the end hooks of four units.
    y += (above ? -8 : 8) * bar_unit();
    const int16_t u2 = int16_t(2 * bar_unit());
    const ChordSymbol* first = columns.front();
    const ChordSymbol* last = columns.back();
    int32_t left, right;
    if (above) {
        // Example with line spacing 64, unit 8 and stems up: columns at x 1000 and 1600 give 1000
        // + 128 - 16 = 1112 and 1600 + 128 + 16 = 1744.
        left = first->x + 2 * step - u2;
        right = last->x + (up ? 2 * step + u2 : u2);
    } else {
        right = last->x + u2;
        left = first->x + (up ? u2 : -u2);
    }
    bracket->ends[0] = bar_clamp(left);
    bracket->ends[1] = bar_clamp(y);
    bracket->ends[2] = bar_clamp(right);
    bracket->ends[3] = bar_clamp(y);
    // Lines and side are cleared before being set, so nothing stays from an earlier layout; the
    // bracket's other flags are kept.
    bracket->bracketFlags = uint16_t((bracket->bracketFlags & ~(kBracketLines | kBracketBelow)) | kBracketLaidOut |
                                     (lines ? kBracketLines : 0) | (above ? 0 : kBracketBelow));
    return 1;
}

void bar_number_text(const ScoreSymbol* number, char* out, int size)
{
    const int16_t n = number != nullptr ? static_cast<const BarNumberSymbol*>(number)->number : 1;
    // An unset number gives an empty text, on which bar_number_measure answers 0 and
    // bar_number_draw draws nothing.
    if (n == kScoreUnset) {
        out[0] = 0;
        return;
    }
    // The display offset is added only for the text: number 4 with an offset of 1 reads 5, and the
    // stored number stays as it is.
    std::snprintf(out, size_t(size), "%d", int(n) + song_time.bar_display_offset);
}

// Null means there is no name for the index; choose_chord_name ends its list there and
// chord_label_text shows the root alone.
const char* chord_label_name(int16_t index) { return get_list_text_id(index); }

void chord_label_text(int16_t root, int16_t index, char* out, int size)
{
    char name[8]{};
    // The double remainder brings negative roots into range too: 62 gives 2, and -1 gives 11
    // rather than -1.
    pitch_class_text(int16_t(((root % 12) + 12) % 12), name);
    const char* chord = chord_label_name(index);
    if (chord != nullptr)
        std::snprintf(out, size_t(size), "%s %s", name, chord);
    else
        std::snprintf(out, size_t(size), "%s", name);
}

void forget_chord_label_template() { chordTemplate = ChordTemplate{}; }

TextStyle bar_number_style() { return style_of(scorePrefs.textStyles[0]); }
TextStyle staff_name_style() { return style_of(scorePrefs.textStyles[1]); }
TextStyle bracket_style() { return style_of(scorePrefs.textStyles[4]); }
TextStyle chord_label_style()
{
    TextStyle s = style_of(scorePrefs.tenthStyle);
    // The frame is added to whatever style the preferences hold, so measuring and drawing both see
    // it and agree on the size.
    s.style |= kTextFramed;
    return s;
}

// Shared by bar lines and brackets, which have no edits of their own here. A hit test answers the
// symbol or kCommandOutside, and a code not handled answers null, so callers can tell a miss from
// a command without effect.
ScoreSymbol* plain_symbol_command(int16_t code, ScoreSymbol* symbol, void* argument)
{
    switch (code) {
    case kCommandHitTest: {
        const auto* r = static_cast<const ClassicRect*>(argument);
        ClassicRect box{};
        if (r == nullptr || symbol_draw_box(&box, symbol) == 0)
            return kCommandOutside;
        // Edges count as inside, so a rectangle that only touches the box still hits, and one
        // without width or height works as a point.
        const bool meets = r->left <= box.right && r->right >= box.left && r->top <= box.bottom && r->bottom >= box.top;
        return meets ? symbol : kCommandOutside;
    }
    case 7:
    case 8:
    case 15:
    case 16: return symbol;
    default: return nullptr;
    }
}

const SymbolDescriptor barLineDescriptor{kSymBarLine, bar_measure, bar_draw, plain_symbol_command, bar_outline, bar_query};
const SymbolDescriptor staffNameDescriptor{kStaffNameKey, staff_name_measure, staff_name_draw, staff_name_command, nullptr,
                                           staff_name_query};
const SymbolDescriptor bracketDescriptor{kSymTuplet, bracket_measure, bracket_draw, plain_symbol_command, bracket_outline,
                                         bracket_query};
// Bar numbers have neither a command nor an outline function; their text comes from the stored
// number and cannot be edited through the descriptor.
const SymbolDescriptor barNumberDescriptor{kSymBarNumber, bar_number_measure, bar_number_draw, nullptr, nullptr,
                                           bar_number_query};
// The key includes the linked bit, matching the key that chord_label_command gives to new labels.
const SymbolDescriptor chordLabelDescriptor{uint16_t(kSymChordLabel | kKeyLinked), chord_label_measure, chord_label_draw,
                                            chord_label_command, nullptr, chord_label_query};
