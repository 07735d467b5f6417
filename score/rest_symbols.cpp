/*
 * Measures, draws and edits the rests of the score, both single rests and the signs for several
 * bars of rest. A rest takes its length and x position from the chord symbol directly before it,
 * and a bar count above zero sends it down the multi-bar path. The bounds functions build a box
 * and the drawing functions work the origin back out of that box, so both sides must keep the same
 * arithmetic and settings. The edit commands move events of the staff's track and then record a
 * change.
 */
#include "score/rest_symbols.h"

#include <algorithm>
#include <vector>
#include "platform/gfx/dc.h"
#include "score/beat_grid.h"
#include "score/glyph_table.h"
#include "score/note_symbols.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/staff_lists.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "score/time_signatures.h"
#include "shell/drawing/drawing_context.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/records.h"
#include "song/model/rt_lock.h"

// While this is off, multi_rest_elements answers the long bar for any bar count.
bool multiRestSymbols = false;
// Selects the band of a multi-bar rest: steps -4 to 6 from the top line, or 2 to 12. It must not
// change between measuring and drawing, because the row subtracts the same factor from the box
// top.
bool multiRestNumbersAbove = true;

namespace {

constexpr int16_t kRestDotGlyph = 1;
constexpr int16_t kLastRestGlyph = 17;
// The gap is added before the first element too, so a row starts at -96 + 128 = 32 before scaling.
constexpr int16_t kRowStart = -96;
constexpr int16_t kElementGap = 128;
constexpr int16_t kLongBar = 16;

const StaffMetrics& rest_metrics()
{
    const StaffMetrics* m = current_staff_metrics();
    return m != nullptr ? *m : defaultStaffMetrics;
}
// At least 1, so that the end strokes of the long bar keep a width at small staff sizes.
int16_t rest_unit() { return std::max<int16_t>(1, rest_metrics().unit); }
// A full-size measure at the current staff size.
int16_t sized(int16_t value)
{
    const StaffMetrics& m = rest_metrics();
    if (m.scale != nullptr)
        m.scale(&m, &value, 1);
    return value;
}

// Null unless the symbol directly before the rest is a chord; rest_bounds then answers 0 and
// draw_rest draws nothing, so no other symbol may come between the two.
const ChordSymbol* chord_of_rest(const ScoreSymbol* rest)
{
    const ScoreSymbol* p = rest != nullptr ? rest->prev : nullptr;
    return p != nullptr && is_chord(p) ? static_cast<const ChordSymbol*>(p) : nullptr;
}

int16_t rest_step_height(const ScoreSymbol* rest)
{
    const ChordSymbol* chord = chord_of_rest(rest);
    return staff_step_height(chord != nullptr && chord->staff != nullptr ? chord->staff : staff_of_symbol(rest));
}

bool whole_bar(const ScoreSymbol* rest) { return (rest->flags & kRestWholeBar) != 0; }

// Elements 2 and 4 advance by their drawn width of 48; element 1 is drawn 112 wide but advances
// 144, which leaves 32 blank after it.
int16_t element_advance(int16_t element)
{
    switch (element) {
    case 1:
        return sized(144);
    case 2:
    case 4:
        return sized(48);
    default:
        return sized(512);
    }
}

void fill_black(int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    if (right > left && bottom > top)
        fill_rect_black(ClassicRect{left, top, right, bottom});
}

// One element with its left edge at x; y0 is the y of the staff's top line.
void draw_element(int16_t element, int16_t x, int16_t y0, int16_t s)
{
    const int16_t u = rest_unit();
    switch (element) {
    case 1:
        fill_black(x, int16_t(y0 + 2 * s), int16_t(x + sized(112)), int16_t(y0 + 3 * s));
        return;
    case 2:
        fill_black(x, int16_t(y0 + 2 * s), int16_t(x + sized(48)), int16_t(y0 + 4 * s));
        return;
    case 4:
        fill_black(x, int16_t(y0 + 2 * s), int16_t(x + sized(48)), int16_t(y0 + 6 * s));
        return;
    default: {
        // The bar is centred four steps below the top line and its end strokes span steps 2 to 6.
        // With s = 8 and u = 1 it runs from y0 + 26 to y0 + 38, and a reach of 10 gives y0 + 16 to
        // y0 + 48.
        const int16_t top = int16_t(y0 + 3 * s + 2 * u);
        const int16_t bottom = int16_t(top + 2 * s - 4 * u);
        const int16_t right = int16_t(x + element_advance(kLongBar));
        fill_black(x, top, right, bottom);
        const int16_t reach = int16_t(s + 2 * u);
        fill_black(x, int16_t(top - reach), int16_t(x + u), int16_t(bottom + reach));
        fill_black(int16_t(right - u), int16_t(top - reach), right, int16_t(bottom + reach));
        return;
    }
    }
}

}  // namespace

static void draw_rest_signs(const ClassicRect* box, RestSymbol* rest);

// Fills up to three elements, so the caller's array needs room for three. With symbols on, 7 bars
// pick row 5 and give 4, 2, 1; 10 bars or more give the single long bar.
int16_t multi_rest_elements(int16_t bars, int16_t* elements)
{
    static constexpr int16_t kRows[9][3] = {{2, 0, 0}, {2, 1, 0}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0},
                                           {4, 2, 1}, {4, 4, 0}, {4, 4, 1}, {16, 0, 0}};
    const int index = multiRestSymbols ? std::clamp(bars - 2, 0, 8) : 8;
    int16_t n = 0;
    for (int16_t e : kRows[index])
        if (e != 0)
            elements[n++] = e;
    return n;
}

// A length that is a multiple of 72 ticks counts as dotted: a dotted quarter of 576 is 8 * 72,
// while a plain quarter of 384 leaves 24. A whole-bar rest skips this, so a 3/4 bar of 1152 ticks
// shows a plain whole rest.
int16_t rest_glyph(const RestSymbol* rest, bool* dotted)
{
    const ChordSymbol* chord = chord_of_rest(rest);
    const int32_t length = chord != nullptr ? chord->length : 0;
    if (whole_bar(rest)) {
        *dotted = false;
        return kGlyphWholeRest;
    }
    *dotted = length > 0 && length % 72 == 0;
    // The limit applies before the second set is added, so glyphs of that set may lie above
    // kLastRestGlyph.
    int16_t glyph = int16_t(std::min<int>(kGlyphWholeRest + value_index(length), kLastRestGlyph));
    const StaffRecord* staff = chord != nullptr && chord->staff != nullptr ? chord->staff : staff_of_symbol(rest);
    // Whole and half rests stay out of the second set because draw_rest_signs draws them as filled
    // bars. The voice index is checked before it indexes the voices table.
    if (glyph >= kGlyphQuarterRest && staff != nullptr && staff->settings != nullptr &&
        staff->settings->polyphonyMode != 0 && staff->voiceIndex < 8 &&
        (staff->settings->voices[staff->voiceIndex][1] & 1) != 0)
        glyph = int16_t(glyph + kSecondRestSet);
    return glyph;
}

// Steps count downwards from the top line. On five lines a first-of-group staff with alignment 1
// gives 4 - 4 + 1 = 1. The result must be set before rest_bounds places a single rest; multi-bar
// rests do not read it.
void set_rest_staff_step(RestSymbol* rest, const StaffRecord* staff, int16_t alignment)
{
    if (rest == nullptr)
        return;
    const ChordSymbol* chord = chord_of_rest(rest);
    const bool quarter = !whole_bar(rest) && chord != nullptr && value_index(chord->length) == 2;
    const int16_t lines = staff != nullptr ? staff_line_count(staff) : 5;
    const int16_t base = lines >= 1 && lines <= 4 && !quarter ? 6 : 4;
    const uint8_t mode = staff != nullptr ? staff->layoutFlags : 0;
    int16_t voice = 0;
    // Staves that keep their rests ignore the alignment as well as the voice shift.
    if ((mode & kStaffLayoutKeepRests) == 0) {
        if ((mode & kStaffLayoutGroupFirst) != 0)
            voice = -4;
        else if ((mode & kStaffLayoutGlued) != 0)
            voice = 4;
        voice = int16_t(voice + alignment);
    }
    rest->staffStep = int16_t(base + voice);
}

// The box is relative to the chord's x and the staff's top line unless mode is above zero. On
// failure the caller's box is left untouched.
int16_t multi_rest_box(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    const auto* rest = static_cast<const RestSymbol*>(symbol);
    const ChordSymbol* chord = chord_of_rest(rest);
    if (chord == nullptr)
        return 0;
    const int16_t s = rest_step_height(rest);
    const int16_t factor = multiRestNumbersAbove ? -4 : 2;
    int16_t elements[3];
    const int16_t n = multi_rest_elements(rest->barCount, elements);
    // This sum must match draw_multi_rest_row. Unscaled, 3 bars give elements 2 and 1: -96 + 128 +
    // 48 + 128 + 144 = 352.
    int16_t right = sized(kRowStart);
    for (int16_t i = 0; i < n; ++i)
        right = int16_t(right + sized(kElementGap) + element_advance(elements[i]));
    ClassicRect r{0, int16_t(s * factor), right, int16_t(s * (factor + 10))};
    if (mode > 0) {
        r.left = int16_t(r.left + chord->x);
        r.right = int16_t(r.right + chord->x);
        r.top = int16_t(r.top + rest->offset);
        r.bottom = int16_t(r.bottom + rest->offset);
    }
    *box = r;
    return 1;
}

// With draw false it only measures; the width returned is the same either way.
int16_t draw_multi_rest_row(const ClassicRect* box, ScoreSymbol* symbol, bool draw)
{
    const auto* rest = static_cast<const RestSymbol*>(symbol);
    const int16_t factor = multiRestNumbersAbove ? -4 : 2;
    const int16_t s = rest_step_height(rest);
    const int16_t y0 = int16_t(box->top - factor * s);
    int16_t elements[3];
    const int16_t n = multi_rest_elements(rest->barCount, elements);
    int16_t x = int16_t(box->left + sized(kRowStart));
    for (int16_t i = 0; i < n; ++i) {
        x = int16_t(x + sized(kElementGap));
        if (draw)
            draw_element(elements[i], x, y0, s);
        x = int16_t(x + element_advance(elements[i]));
    }
    return int16_t(x - box->left);
}

int16_t rest_bounds(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    const auto* rest = static_cast<const RestSymbol*>(symbol);
    const ChordSymbol* chord = chord_of_rest(rest);
    if (rest == nullptr || chord == nullptr)
        return 0;
    if (rest->barCount > 0)
        return multi_rest_box(box, symbol, mode);
    bool dotted = false;
    const int16_t glyph = rest_glyph(rest, &dotted);
    ClassicRect r{};
    if (get_glyph_box(glyph, &r) == 0)
        return 0;
    if (dotted) {
        ClassicRect dot{};
        get_glyph_box(kRestDotGlyph, &dot);
        // draw_rest_signs takes this same widening off again to find the right edge of a dotted
        // whole or half rest.
        r.right = int16_t(r.right + dot.right + scoreConstants.words[kConstDotGap]);
    }
    if (mode > 0) {
        // The glyphs hang from different steps: at staff step 4 a whole rest is placed at step 2,
        // a half rest at 4 and the others at 3.
        const int16_t step = glyph == kGlyphWholeRest ? int16_t(rest->staffStep - 2)
                             : glyph == kGlyphHalfRest ? rest->staffStep
                                                       : int16_t(rest->staffStep - 1);
        const int16_t dy = int16_t(step * rest_step_height(rest) + rest->offset);
        r = ClassicRect{int16_t(r.left + chord->x), int16_t(r.top + dy), int16_t(r.right + chord->x), int16_t(r.bottom + dy)};
    }
    *box = r;
    return 1;
}

void draw_rest(const ClassicRect* box, ScoreSymbol* symbol)
{
    auto* rest = static_cast<RestSymbol*>(symbol);
    if (box == nullptr || chord_of_rest(rest) == nullptr)
        return;
    // The glyphs leave the staff lines under their cells.
    const plat::gfx::DcId dc = draw_device();
    const plat::gfx::BkMode kept = dc ? plat::gfx::set_bk_mode(dc, plat::gfx::BkMode::Transparent) : plat::gfx::BkMode{};
    // The signs are drawn in a separate function so that its early returns still reach the
    // restoring of the background mode.
    draw_rest_signs(box, rest);
    if (dc)
        plat::gfx::set_bk_mode(dc, kept);
}

static void draw_rest_signs(const ClassicRect* box, RestSymbol* rest)
{
    if (rest->barCount > 0) {
        draw_multi_rest_row(box, rest, true);
        const int16_t s = rest_step_height(rest);
        const int16_t y = multiRestNumbersAbove ? int16_t(box->top + 2 * s) : int16_t(box->bottom - 2 * s);
        draw_number(rest->barCount, box, kScoreUnset, y);
        return;
    }
    bool dotted = false;
    const int16_t glyph = rest_glyph(rest, &dotted);
    ClassicRect g{}, dot{};
    if (get_glyph_box(glyph, &g) == 0)
        return;
    get_glyph_box(kRestDotGlyph, &dot);
    const int16_t gap = scoreConstants.words[kConstDotGap];
    // Taken from the glyph and not from the box, which also holds the dot when there is one.
    const int16_t width = int16_t(g.right - g.left);
    // Undoes the glyph's own top offset, giving the y that draw_glyph needs for the rest and its
    // dot.
    int16_t dotY = int16_t(box->top - g.top);
    if (glyph == kGlyphWholeRest || glyph == kGlyphHalfRest) {
        const int16_t right = int16_t(box->right - (dotted ? dot.right + gap : 16));
        fill_black(int16_t(box->left + 16), box->top, right, box->bottom);
        const int16_t u = rest_unit();
        // The short line runs along the top of a whole rest and the bottom of a half rest, one
        // unit past the glyph on both sides, so the rest reads correctly away from the staff
        // lines.
        const int16_t lineY = glyph == kGlyphWholeRest ? box->top : int16_t(box->bottom - 1);
        select_pen(-1);
        draw_score_hline(staff_context(), int16_t(box->left - u), lineY, int16_t(box->left + width + u));
        release_pen();
        dotY = glyph == kGlyphWholeRest ? int16_t(box->bottom - 16) : int16_t(box->top + 16);
    } else {
        draw_glyph(glyph, box->left, dotY);
    }
    if (dotted)
        draw_glyph(kRestDotGlyph, int16_t(box->left + width + gap), dotY);
}

// Moves the events at or after from by delta ticks and answers how many were taken; 0 for a bad or
// unused slot or a zero delta. Positions stop at 0, so events may end up sharing it.
int32_t shift_part_events(int16_t slot, int32_t from, int32_t delta)
{
    if (slot < 0 || slot >= kEditSlots || edit_slot_table.in_use[slot] == 0 || delta == 0)
        return 0;
    EventNode* head = get_edit_list(slot);
    // Each event is taken once, in list order, before any moves.
    std::vector<EventNode*> moved;
    // The head and the last node are list ends and not events, so neither is moved.
    for (EventNode* e = head->next; e != nullptr && e->next != nullptr; e = e->next)
        if (e->position >= from)
            moved.push_back(e);
    if (moved.empty())
        return 0;
    // The vector is filled before the lock is taken, so nothing is allocated while it is held.
    const int16_t lock = enter_rt_lock();
    for (EventNode* e : moved)
        e->position = std::max<int32_t>(0, e->position + delta);
    if (delta < 0) {
        // Moved earlier they may pass events that stayed: each goes back in front of the
        // first later one, keeping the order of equal positions.
        for (EventNode* e : moved) {
            EventNode* before = e;
            // With from 768 and delta -384, an event at 800 moves to 416 and goes in front of one
            // that stayed at 500. The strict comparison keeps equal positions in order.
            while (before->prev != nullptr && before->prev != head && before->prev->position > e->position)
                before = before->prev;
            if (before != e) {
                unlink_node(e);
                insert_node_before(before, e);
            }
        }
    }
    leave_rt_lock(lock);
    return int32_t(moved.size());
}

// Answers the rest when the command was carried out, even if no event moved, and null when it was
// refused or unknown.
ScoreSymbol* rest_command(int16_t code, ScoreSymbol* symbol, void* argument)
{
    auto* rest = static_cast<RestSymbol*>(symbol);
    const ChordSymbol* chord = chord_of_rest(rest);
    const StaffRecord* staff = chord != nullptr && chord->staff != nullptr ? chord->staff : staff_of_symbol(rest);
    if (rest == nullptr || staff == nullptr)
        return nullptr;
    switch (code) {
    case 1:
    case 11: {
        const auto* hit = static_cast<const ScoreHit*>(argument);
        if (hit == nullptr || hit->insertLength <= 0)
            return nullptr;
        // Opens a gap at the snapped hit position, not at the start of the rest.
        shift_part_events(staff->track, snap_position(hit->tick), hit->insertLength);
        note_change(kChangeAllStaves, 0);
        return rest;
    }
    case 2:
        if (chord == nullptr || chord->length <= 0)
            return nullptr;
        // Closes the rest's gap: for a rest at 768 of length 384, an event at 1152 moves to 768.
        shift_part_events(staff->track, rest->position, -chord->length);
        note_change(kChangeAllStaves, 0);
        return rest;
    default:
        return nullptr;
    }
}

// Only code 0 depends on the symbol: it answers whether this is a multi-bar rest.
int16_t rest_query(int16_t code, ScoreSymbol* symbol)
{
    switch (code) {
    case 0:
        return symbol != nullptr && static_cast<const RestSymbol*>(symbol)->barCount > 0 ? 1 : 0;
    case 1:
    case 3:
    case 6:
        return 1;
    default:
        return 0;
    }
}

// The entries are positional. The functions cast to RestSymbol without a check, so this descriptor
// may serve rest symbols only.
const SymbolDescriptor restDescriptor = {kRestKey, rest_bounds, draw_rest, rest_command, nullptr, rest_query};
