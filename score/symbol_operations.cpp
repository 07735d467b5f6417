/*
 * Sends the measuring, drawing, outlining, commands and queries of a symbol to the descriptor of
 * its type, and builds the repaint, overlay and highlight drawing on top of that. A box is
 * measured first and then handed on to the draw or outline entry; it is converted to window
 * coordinates only to be tested against the device, inverted or validated. The drawing routines
 * set the shared draw mode and leave it set. redraw_symbol also switches the staff metrics and the
 * drag feedback, and puts both back before it returns.
 */
#include "score/staff_metrics.h"
#include "score/symbol_operations.h"

#include <algorithm>
#include "platform/gfx/dc.h"
#include "platform/win/painting/paint.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/glyph_table.h"
#include "score/staff_lists.h"
#include "score/staff_record.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "framework/ui/windows/classic_window.h"

namespace {

namespace pg = plat::gfx;

constexpr int16_t kDefaultOutlineGrowth = 16;
constexpr int32_t kPlainMode = 1;
constexpr int32_t kInvertMode = 3;

bool hidden(const ScoreSymbol* s) { return (s->flags & kSymbolHidden) != 0; }

// Left and top stay as the caller passed them in, so a caller that reads a hidden symbol's box has
// to initialise it first.
void collapse(ClassicRect* box)
{
    box->right = box->left;
    box->bottom = box->top;
}

int16_t measure(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    // Without a descriptor or a measure entry the answer is 0 and the box is not touched, which is
    // why the drawing routines here start from a zeroed box.
    const SymbolDescriptor* d = symbol_descriptor(symbol);
    return d != nullptr && d->measure != nullptr ? d->measure(box, symbol, mode) : 0;
}

// Whether a window rectangle meets what the device may draw now (the area being painted).
bool meets_painted_area(const ClassicRect& r)
{
    const pg::DcId dc = draw_device();
    if (!dc || r.right <= r.left || r.bottom <= r.top)
        return false;
    return pg::rect_visible(dc, pg::Rect{r.left, r.top, r.right, r.bottom});
}

ClassicRect window_box(ScoreSymbol* symbol, const ClassicRect& box)
{
    return score_box_to_window(staff_of_symbol(symbol), box);
}

// The overlay of redraw_symbol: the symbol drawn black on white into the buffer; its drawn
// box, in window coordinates, goes back through b.
int16_t draw_symbol_overlay(intptr_t a, intptr_t b, const ClassicRect*)
{
    auto* symbol = reinterpret_cast<ScoreSymbol*>(a);
    // The result is emptied before any early return, so that redraw_symbol sees an empty rectangle
    // and validates nothing when the symbol was not drawn.
    auto* drawn = reinterpret_cast<ClassicRect*>(b);
    *drawn = ClassicRect{};
    ClassicRect box{};
    if (symbol_descriptor(symbol) == nullptr || symbol_draw_box(&box, symbol) == 0)
        return 0;
    set_draw_mode(kPlainMode);
    select_solid_pen(0x000000, 1);
    draw_symbol(&box, symbol);
    release_pen();
    *drawn = window_box(symbol, box);
    return 1;
}

}  // namespace

const SymbolDescriptor* symbol_descriptor(const ScoreSymbol* symbol)
{
    // A type number past the table shares the last entry instead of reading beyond the array;
    // type_box refuses such a number.
    return symbol != nullptr ? SymbolTypeTable[std::min<int>(symbol_type(symbol), kSymbolTypes - 1)].descriptor : nullptr;
}

int16_t symbol_width(ScoreSymbol* symbol)
{
    ClassicRect box{};
    if (symbol_box(&box, symbol) == 0)
        return 0;
    return int16_t(box.right - box.left);
}

int16_t symbol_box(ClassicRect* box, ScoreSymbol* symbol)
{
    if (hidden(symbol)) {
        collapse(box);
        return 0;
    }
    return measure(box, symbol, kBoxOwn);
}

int16_t symbol_draw_box(ClassicRect* box, ScoreSymbol* symbol)
{
    if (hidden(symbol)) {
        collapse(box);
        return 0;
    }
    return measure(box, symbol, kBoxPlaced);
}

int16_t symbol_boxes(ClassicRect* box, ClassicRect* drawBox, ScoreSymbol* symbol, int16_t mode)
{
    if (hidden(symbol)) {
        collapse(box);
        *drawBox = *box;
        return 0;
    }
    // When measure answers 0 for lack of an entry, both boxes end up holding what the caller
    // passed in box.
    const int16_t answer = measure(box, symbol, mode);
    if (answer == 2)
        measure(drawBox, symbol, kBoxPlaced);
    else
        *drawBox = *box;
    return answer;
}

void draw_symbol(const ClassicRect* box, ScoreSymbol* symbol)
{
    if (const SymbolDescriptor* d = symbol_descriptor(symbol); d != nullptr && d->draw != nullptr)
        d->draw(box, symbol);
}

int16_t symbol_outline(const ClassicRect* box, ScoreSymbol* symbol, ClassicRect* out)
{
    if (hidden(symbol))
        return 0;
    // A type without an outline entry gets its box grown on all four sides: left 100 and right 140
    // become 84 and 156.
    if (const SymbolDescriptor* d = symbol_descriptor(symbol); d != nullptr && d->outline != nullptr)
        return d->outline(box, symbol, out);
    *out = ClassicRect{int16_t(box->left - kDefaultOutlineGrowth), int16_t(box->top - kDefaultOutlineGrowth),
                       int16_t(box->right + kDefaultOutlineGrowth), int16_t(box->bottom + kDefaultOutlineGrowth)};
    return 1;
}

int16_t type_box(ClassicRect* box, uint8_t type)
{
    if (type >= kSymbolTypes)
        return 0;
    // No symbol is passed here, so a measure entry reached this way has to cope with a null
    // symbol.
    const SymbolDescriptor* d = SymbolTypeTable[type].descriptor;
    return d != nullptr && d->measure != nullptr ? d->measure(box, nullptr, kBoxOwn) : 0;
}

ScoreSymbol* symbol_command(int16_t code, ScoreSymbol* symbol, void* argument)
{
    const SymbolDescriptor* d = symbol_descriptor(symbol);
    return d != nullptr && d->command != nullptr ? d->command(code, symbol, argument) : nullptr;
}

int16_t symbol_query(int16_t code, ScoreSymbol* symbol)
{
    const SymbolDescriptor* d = symbol_descriptor(symbol);
    return d != nullptr && d->query != nullptr ? d->query(code, symbol) : 0;
}

ScoreSymbol* symbol_command_2(ScoreSymbol* symbol, int16_t* out)
{
    *out = 2;
    const SymbolDescriptor* d = symbol_descriptor(symbol);
    if (d == nullptr || d->command == nullptr)
        return symbol;
    return d->command(2, symbol, out);
}

void draw_if_visible(ScoreSymbol* symbol)
{
    if (hidden(symbol) || symbol_descriptor(symbol) == nullptr)
        return;
    ClassicRect box{};
    symbol_draw_box(&box, symbol);
    const bool selectedColumn =
        is_chord(symbol) && (static_cast<const ChordSymbol*>(symbol)->chordFlags & kChordColumnSelected) != 0;
    if (!selectedColumn && !meets_painted_area(window_box(symbol, box)))
        return;
    set_draw_mode(kPlainMode);
    draw_symbol(&box, symbol);
}

void redraw_symbol(StaffRecord* staff, ScoreSymbol* symbol)
{
    const ScoreWindow* w = currentScoreWindow;
    if (symbol == nullptr || w == nullptr)
        return;
    // Drag feedback is off while the overlay is drawn, and the earlier mode is set again at the
    // end; an early return added in between would leave it off and the wrong metrics selected.
    const bool feedback = drag_feedback_mode();
    set_drag_feedback_mode(false);
    StaffMetrics* kept = current_staff_metrics();
    select_staff_metrics(staff != nullptr ? staff->metrics : nullptr);
    ClassicRect drawn{};
    const ClassicRect clip = w->scoreRect;
    // The callback takes only two integers, so the symbol and the address of the local result
    // travel as such; the result is read as soon as the overlay call returns.
    draw_inverting_overlay(draw_symbol_overlay, &clip, kBrushWhite, reinterpret_cast<intptr_t>(symbol),
                           reinterpret_cast<intptr_t>(&drawn));
    select_staff_metrics(kept);
    // Validating takes the box out of the window's update region, so a pending paint does not draw
    // there again on its account.
    if (drawn.right > drawn.left && drawn.bottom > drawn.top && w->owner != nullptr) {
        const plat::win::Rect done{drawn.left, drawn.top, drawn.right, drawn.bottom};
        plat::win::validate_rect(w->owner->window, &done);
    }
    set_drag_feedback_mode(feedback);
}

// The draw mode is left to the caller; highlight_symbol selects the inverting one before it comes
// here.
bool highlight_note(NoteSymbol* note)
{
    ClassicRect box{};
    if (symbol_draw_box(&box, note) == 0)
        return false;
    const ClassicRect r = window_box(note, box);
    if (!meets_painted_area(r))
        return false;
    invert_rect(r);
    return true;
}

bool highlight_symbol(ScoreSymbol* symbol)
{
    set_draw_mode(kInvertMode);
    if (symbol_type(symbol) == kSymNote)
        return highlight_note(static_cast<NoteSymbol*>(symbol));
    ClassicRect box{};
    symbol_draw_box(&box, symbol);
    ClassicRect rects[kMaxOutlineRects]{};
    // The cap limits only the loop below. The descriptor writes straight into the array, so it
    // must not make more than kMaxOutlineRects rectangles. With 0 rectangles the loop does not run
    // and the answer is false.
    const int16_t n = std::min<int16_t>(symbol_outline(&box, symbol, rects), kMaxOutlineRects);
    bool inverted = false;
    for (int16_t i = int16_t(n - 1); i >= 0; --i) {
        const ClassicRect r = window_box(symbol, rects[i]);
        if (meets_painted_area(r)) {
            invert_rect(r);
            inverted = true;
        }
    }
    return inverted;
}
