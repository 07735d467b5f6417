/*
 * Works out where symbols stand in a staff and where the staves stand on the page. Positions and x
 * values are converted both ways by linear interpolation between two neighbouring columns, which
 * one shared walk along the line finds. Placing a range first settles stems and grace chords, then
 * measures the symbols and widens the bounds and extents of their staff; stack_staves reads those
 * extents, so it has to run after the placing. Manual offsets live in attribute nodes beside the
 * events, coded in steps that partly depend on the unit of the current staff metrics, so the
 * metrics of the right staff must be selected before they are read or stored.
 */
#include "score/symbol_placement.h"

#include <algorithm>
#include "score/layout_edits.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "score/stems_beams.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "score/symbol_operations.h"
#include "song/model/event_list.h"
#include "song/model/record_pool.h"
#include "song/model/rt_lock.h"
#include "song/model/sequencer_link.h"

namespace placement {

// Room added around a symbol's outer box in the staff's bounds.
constexpr int32_t kBoundsMargin = 64;
// The first staff's distance below the page top, score units.
constexpr int32_t kFirstStaffDistance = 320;

// Saturates instead of wrapping: 40000 becomes 32767, so a far-off coordinate keeps its sign.
int16_t clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }

// Answers 1 when no metrics are selected or their unit is not positive, so the result can be used
// as a factor or divisor.
int16_t current_unit()
{
    const StaffMetrics* m = current_staff_metrics();
    return m != nullptr && m->unit > 0 ? m->unit : 1;
}

bool at_boundary(const ScoreSymbol* s) { return (s->flags & kSymbolBoundary) != 0; }

// A column of the position mapping: a chord or a bar line.
bool is_column(const ScoreSymbol* s) { return symbol_type(s) == kSymChord || symbol_type(s) == kSymBarLine; }

int16_t column_x(const ScoreSymbol* s)
{
    return symbol_type(s) == kSymChord ? static_cast<const ChordSymbol*>(s)->x : static_cast<const BarLineSymbol*>(s)->x;
}

bool is_primary_chord(const ScoreSymbol* s) { return symbol_type(s) == kSymChord && (s->flags & kSymbol8000) == 0; }

// The staff record that heads the line of a symbol.
const StaffRecord* line_staff(const ScoreSymbol* s)
{
    for (; s != nullptr; s = s->prev)
        if (symbol_type(s) == kSymStaff)
            return static_cast<const StaffRecord*>(s);
    return nullptr;
}

// The two anchors of the mapping around a point: the last column before it (starting with
// the line's origin) and the column that stops the walk; a line's end stands at the line's
// end position, with the closing chord's x or the staff's width.
struct Anchors {
    int32_t p0, x0, p1, x1;
};

// The stop test is given the anchor reached so far and whether a column has been passed. A chord
// with kSymbol8000 ends the walk whatever the test says; a boundary symbol ends it with no column
// met.
template <typename Stop>
Anchors find_anchors(const ScoreSymbol* from, int32_t p0, Stop stop)
{
    Anchors a{p0, 0, p0, 0};
    bool started = false;
    const ScoreSymbol* met = nullptr;
    const ScoreSymbol* s = from->next;
    for (; s != nullptr && !at_boundary(s); s = s->next) {
        if (!is_column(s))
            continue;
        if ((symbol_type(s) == kSymChord && (s->flags & kSymbol8000) != 0) || stop(s, a, started)) {
            met = s;
            break;
        }
        // A column at the start itself is the start's anchor: the line's origin is not.
        if (s->position > a.p0 || (!started && s->position == a.p0)) {
            a.p0 = s->position;
            a.x0 = column_x(s);
        }
        // Set for a passed column even when it did not become the anchor, so the first of several
        // columns at the line's start wins: with p0 at 0, a bar line at x 40 followed by a chord
        // at x 200, both at position 0, leaves x0 at 40.
        started = true;
    }
    const StaffRecord* staff = line_staff(from);
    if (met != nullptr && met->position != kScoreEnd) {
        a.p1 = met->position;
        a.x1 = column_x(met);
    } else {
        a.p1 = staff != nullptr ? staff->endPosition : a.p0;
        a.x1 = met != nullptr ? column_x(met) : (staff != nullptr ? staff->width : a.x0);
    }
    return a;
}

// Rounded to nearest: v0 + (dv x (t - t0) + dt / 2) / dt, for dt > 0.
int64_t interpolate(int64_t v0, int64_t v1, int64_t t0, int64_t t1, int64_t t)
{
    // The products are formed in 64 bits because a position times an x can exceed 32 bits. From
    // 100 to 200 over 0 to 3, t = 2 gives 100 + (200 + 1) / 3 = 167.
    const int64_t dt = t1 - t0;
    return v0 + ((v1 - v0) * (t - t0) + dt / 2) / dt;
}

bool line_covers_range(const StaffRecord* staff, int32_t from, int32_t to)
{
    // The line's end is exclusive and the range's end inclusive: a line from 0 to 1920 is not
    // covered by a range that starts at 1920, but is by one that ends at 0.
    return staff->position <= to && staff->endPosition > from;
}

// The lock is entered only while the sequencer runs. The caller must hand the stored value to
// leave_rt_lock once its list change is done.
void lock_part_change(int16_t* entered)
{
    const bool running = song_link.is_running != nullptr && song_link.is_running();
    *entered = running ? enter_rt_lock() : 0;
}

// The x at a lyric's position: the x of the chord its note stands in, else the mapping's.
int16_t lyric_x(StaffRecord* staff, int32_t position)
{
    if (ScoreSymbol* chord = find_symbol_at(kSymChord, staff, position); chord != nullptr)
        return static_cast<ChordSymbol*>(chord)->x;
    int16_t x = 0;
    x_at_position(position, &x, staff);
    return x;
}

void place_event_symbol(StaffRecord* staff, PlacedEventSymbol* symbol, EventNode* event, int32_t reference, int16_t unit)
{
    SymbolOffset offset{0, 0};
    const EventNode* attribute = event != nullptr ? offset_attribute_before(event) : nullptr;
    // Only the XY and Y forms are read here. An event mark without one of them takes its height
    // from data2: a code of 70 with unit 4 gives (140 - 128) * 4 = 48.
    if (attribute != nullptr && (attribute->status == kOffsetXY || attribute->status == kOffsetY))
        offset = read_offset_attribute(attribute, unit);
    else if (symbol_type(symbol) == kSymEventMark && event != nullptr)
        offset.y = signed_code_value(event->data2) * unit;
    int16_t at = 0;
    if (symbol_type(symbol) == kSymText && (symbol->key & kKeyVariant) != 0)
        at = lyric_x(staff, reference);
    else
        x_at_position(reference, &at, staff);
    // The x offset is added to the mapped x, while y is the offset alone, with no staff position
    // in it.
    symbol->x = clamp16(int64_t(offset.x) + at);
    symbol->y = clamp16(offset.y);
}

void place_bar_number(StaffRecord* staff, BarNumberSymbol* number)
{
    ScoreSymbol* bar = prev_symbol_of(kSymBarLine, number);
    // Without a bar line in front, the number keeps its x and flags.
    if (bar == nullptr)
        return;
    if (number->position != staff->position) {
        number->flags = uint16_t(number->flags & ~kSymbol8000);
        number->x = column_x(bar);
        return;
    }
    // At the line's start the number stands after the line-start group.
    number->flags |= kSymbol8000;
    ScoreSymbol* last = nullptr;
    // Looks through the symbols that share the bar line's position for the last one of the
    // line-start group; the number itself is skipped so that it cannot be placed after its own
    // box. If none is found or it has no box, the bar line's x is used.
    for (ScoreSymbol* s = bar->next; s != nullptr && !at_boundary(s) && s->position == bar->position; s = s->next)
        if (s != number && (s->key & kKeyLineStart) != 0)
            last = s;
    ClassicRect box{};
    number->x = last != nullptr && symbol_draw_box(&box, last) != 0 ? box.right : column_x(bar);
}

// Grace chords stand left of their main chord by their own offset, moved by a column shift
// naming grace chords at their first note (page mode, while shiftsLeft lasts: one for each
// run of grace chords it moves).
void adjust_columns(StaffRecord* staff, bool pageMode, int16_t* shiftsLeft)
{
    const ChordSymbol* main = nullptr;
    int16_t shift = 0;
    bool inRun = false;
    for (ScoreSymbol* s = staff->next; s != nullptr && !at_boundary(s); s = s->next) {
        if (is_primary_chord(s)) {
            auto* chord = static_cast<ChordSymbol*>(s);
            // Stems are laid out once for a beam, from the chord that starts it. Any primary chord
            // also ends the current run of grace chords.
            if ((chord->chordFlags & kChordBeamStart) != 0)
                layout_stems(chord);
            inRun = false;
            continue;
        }
        if (symbol_type(s) != kSymGraceChord)
            continue;
        // The main chord and the shift are looked up at the first grace chord of a run and reused
        // for the rest. If the line ends before a primary chord follows, main stays null and the
        // run keeps its x.
        if (!inRun) {
            inRun = true;
            main = nullptr;
            for (ScoreSymbol* t = s->next; t != nullptr && !at_boundary(t); t = t->next)
                if (is_primary_chord(t)) {
                    main = static_cast<const ChordSymbol*>(t);
                    break;
                }
            shift = 0;
            if (pageMode && *shiftsLeft > 0) {
                // The shift is searched at the event position of the first note when the grace
                // chord is directly followed by one, else at the chord's own position.
                int32_t at = s->position;
                if (s->next != nullptr && symbol_type(s->next) == kSymNote && static_cast<NoteSymbol*>(s->next)->event != nullptr)
                    at = static_cast<NoteSymbol*>(s->next)->event->position;
                if (ScoreSymbol* c = find_symbol_at_naming(staff, kSymColumnShift, kSymGraceChord, at); c != nullptr) {
                    shift = static_cast<ColumnShiftSymbol*>(c)->distance;
                    // The count is shared by all the lines handled in one place_all_symbols call,
                    // so the order of the staves decides which runs still get a shift.
                    --*shiftsLeft;
                }
            }
        }
        if (main != nullptr) {
            auto* grace = static_cast<ChordSymbol*>(s);
            // A larger offset stands further left: main x 800, shift -20 and offset 60 give 720.
            grace->x = clamp16(int32_t(main->x) + shift - grace->offset);
        }
    }
}

}  // namespace placement

using namespace placement;

// Code 64 means 0, code 0 means -128 and code 126 means 124, in steps of two.
int32_t signed_code_value(uint8_t code) { return int32_t(code) * 2 - 128; }

// Halving drops the odd unit toward zero: 7 is stored as 67 and read back as 6, and -7 comes back
// as -6. Values out of range are held at code 0 or 126.
uint8_t signed_code(int32_t value) { return uint8_t(std::clamp(value / 2 + 64, 0, 126)); }

int32_t sign_magnitude_value(uint8_t code)
{
    // The low six bits hold the size and 0x40 the sign, so 0x45 reads as -5.
    const int32_t m = code & 0x3F;
    return (code & 0x40) != 0 ? -m : m;
}

// The value has to lie between -63 and 63, since the mask keeps six bits: 70 would be stored as 6.
uint8_t sign_magnitude_code(int32_t value)
{
    return value < 0 ? uint8_t(0x40 | (-value & 0x3F)) : uint8_t(value & 0x3F);
}

bool is_offset_attribute(const EventNode* node)
{
    return node != nullptr && (node->status == kOffsetXY || node->status == kOffsetXYAfter || node->status == kOffsetY ||
                               node->status == kOffsetX);
}

SymbolOffset read_offset_attribute(const EventNode* a, int16_t unit)
{
    switch (a->status) {
    case kOffsetXY:
    case kOffsetXYAfter:
        // The XY forms move in steps of 32 in x and of two units in y, counted from the zero code.
        return {(int32_t(a->data1) - kOffsetZeroCode) * 32, (int32_t(a->data2) - kOffsetZeroCode) * 2 * unit};
    case kOffsetY:
    case kOffsetX: {
        // The size is split over both bytes: data1 125 with data2 0x45 is 125 + 5 with the sign
        // set, -130, which as an x offset is -2080.
        const int32_t m = int32_t(a->data1) + (a->data2 & 0x3F);
        const int32_t v = (a->data2 & 0x40) != 0 ? -m : m;
        return a->status == kOffsetY ? SymbolOffset{0, v * unit} : SymbolOffset{v * 16, 0};
    }
    default:
        return {0, 0};
    }
}

void store_offset_attribute(EventNode* a, int32_t x, int32_t y, int16_t unit)
{
    if (unit <= 0)
        unit = 1;
    const auto magnitude = [](EventNode* n, int32_t v) {
        // The first 125 steps go into data1 and the rest into the low six bits of data2, so 130 is
        // kept as 125 and 5. kOffsetMaxMagnitude must not exceed 188 (125 + 63), or the rest would
        // run into the sign bit.
        const int32_t m = std::min(v < 0 ? -v : v, kOffsetMaxMagnitude);
        n->data1 = uint8_t(std::min(m, 125));
        n->data2 = uint8_t((v < 0 ? 0x40 : 0) | (m > 125 ? m - 125 : 0));
    };
    switch (a->status) {
    case kOffsetXY:
    case kOffsetXYAfter:
        // Both divisions truncate toward zero, so an x of 50 is stored as one step and reads back
        // as 32, and any change smaller than a full step from a stored value may leave the code as
        // it was.
        a->data1 = uint8_t(std::clamp(x / 16 / 2 + kOffsetZeroCode, 0, 126));
        a->data2 = uint8_t(std::clamp(y / unit / 2 + kOffsetZeroCode, 0, 126));
        break;
    case kOffsetY:
        magnitude(a, y / unit);
        break;
    case kOffsetX:
        magnitude(a, x / 16);
        break;
    default:
        break;
    }
}

EventNode* offset_attribute_before(const EventNode* event)
{
    EventNode* a = event != nullptr ? event->prev : nullptr;
    // The node must continue into the event without being a continuation itself, otherwise it
    // belongs to another chain. A node with nothing in front of it is not accepted either.
    if (a == nullptr || a->prev == nullptr || (a->flags & kNodeContinues) == 0 || is_continuation_node(a))
        return nullptr;
    if (a->status != kOffsetXY && a->status != kOffsetY && a->status != kOffsetX)
        return nullptr;
    return a->position == event->position ? a : nullptr;
}

EventNode* offset_attribute_after(const EventNode* event)
{
    if (event == nullptr)
        return nullptr;
    // The search starts behind the last node of the event's chain, because this attribute follows
    // the whole chain and not just the event's first node.
    EventNode* a = last_node_of_event(const_cast<EventNode*>(event))->next;
    if (a == nullptr || a->next == nullptr || a->status != kOffsetXYAfter || a->position != event->position)
        return nullptr;
    return a;
}

// Answers a detached node: only its own link toward the event is set, and the caller has to link
// the neighbours to it. The offset is coded with the current metrics' unit. None is answered when
// no real node could be had.
EventNode* new_offset_attribute(EventNode* event, uint8_t status, int32_t x, int32_t y)
{
    EventNode* a = new_event_node();
    if (a == nullptr || is_dummy(a) || out_of_memory != 0)
        return nullptr;
    *a = EventNode{};
    a->status = status;
    a->position = event->position;
    a->part = event->part;
    store_offset_attribute(a, x, y, current_unit());
    if (status == kOffsetXYAfter) {
        // After the event: the event's last node continues into it, and it ends the chain.
        a->flags = uint16_t(event->flags & ~kNodeContinues);
        a->prev = last_node_of_event(event);
    } else {
        a->flags = uint16_t(event->flags | kNodeContinues);
        a->next = event;
    }
    return a;
}

int16_t nudge_symbol(EventNode* event, int32_t dx)
{
    if (event == nullptr)
        return 0;
    const int16_t unit = current_unit();
    EventNode* a = offset_attribute_before(event);
    // An attribute in front that holds only y cannot take the x change, so the one behind the
    // event is tried; if there is none either, the y attribute stays in hand and the code goes on
    // to make a new x attribute.
    if (a == nullptr || a->status == kOffsetY) {
        if (EventNode* after = offset_attribute_after(event); after != nullptr)
            a = after;
    }
    if (a != nullptr && a->status == kOffsetX) {
        store_offset_attribute(a, read_offset_attribute(a, unit).x + dx, 0, unit);
        mark_event_changed(event);
        return 1;
    }
    if (a != nullptr && (a->status == kOffsetXY || a->status == kOffsetXYAfter)) {
        // The x code alone changes: a vertical offset made earlier stays.
        const uint8_t y = a->data2;
        store_offset_attribute(a, read_offset_attribute(a, unit).x + dx, 0, unit);
        a->data2 = y;
        mark_event_changed(event);
        return 1;
    }
    // No x stored yet: an x offset attribute goes directly in front of the event, inside the
    // chain the event continues (a y offset attribute in front keeps continuing into it).
    EventNode* x = new_offset_attribute(event, kOffsetX, dx, 0);
    // The node is obtained before the undo step begins, so a failed allocation leaves no step
    // behind and the list unchanged.
    if (x == nullptr)
        return 0;
    begin_score_undo();
    int16_t entered = 0;
    lock_part_change(&entered);
    EventNode* before = event->prev;
    // new_offset_attribute has already set the node's next link to the event. With prev set here,
    // the node is complete before the list is pointed at it.
    x->prev = before;
    if (before != nullptr)
        before->next = x;
    event->prev = x;
    leave_rt_lock(entered);
    mark_event_changed(event);
    return 1;
}

int16_t x_at_position(int32_t position, int16_t* x, const ScoreSymbol* from)
{
    if (from == nullptr || x == nullptr)
        return 0;
    const Anchors a = find_anchors(from, from->position,
                                   [position](const ScoreSymbol* s, const Anchors&, bool) { return s->position >= position; });
    // Equal positions mean that the stopping column stands at the start itself: for position 0 on
    // a line whose first column is at 0 with x 40, the answer is 40. This case also keeps the
    // interpolation from dividing by zero.
    if (a.p1 == a.p0)
        *x = clamp16(a.x1);
    else if (a.p1 < a.p0)
        *x = clamp16(a.x0);   // a column without length: its start
    else
        *x = clamp16(interpolate(a.x0, a.x1, a.p0, a.p1, position));
    return 1;
}

int32_t position_at_x(int16_t x, const StaffRecord* staff, bool lyric)
{
    // A lyric request gets kScoreEnd whatever the x, even without a staff.
    if (lyric)
        return kScoreEnd;
    if (staff == nullptr)
        return 0;
    const int32_t start = staff->position;
    // The end position belongs to the next line, so the answer stops one tick before it: at most
    // 1919 on a line from 0 to 1920. For a line without length it is the start.
    const int32_t last = std::max(start, staff->endPosition - 1);
    if (x < 0)
        return start;
    // A column at the remembered position is no anchor here either (the x of a position takes
    // the first of them), so that the two mappings stay each other's inverse.
    const Anchors a = find_anchors(staff, start, [x](const ScoreSymbol* s, const Anchors& at, bool started) {
        return column_x(s) >= x && (s->position > at.p0 || !started);
    });
    int64_t p = 0;
    if (a.p1 < a.p0 || a.x1 < a.x0)
        p = a.p0;   // columns out of order: the remembered one
    else if (a.x1 == a.x0)
        p = a.p1;
    else
        p = interpolate(a.p0, a.p1, a.x0, a.x1, x);
    return int32_t(std::clamp<int64_t>(p, start, last));
}

// Expects the staff's metrics to be selected already. Types without a case keep the x and y they
// have, but are still measured and counted in the staff's bounds.
int16_t place_in_staff(StaffRecord* staff, ScoreSymbol* symbol)
{
    if (staff == nullptr || symbol == nullptr)
        return 0;
    symbol->flags = uint16_t(symbol->flags & ~kSymbolPlacePending);
    // Only a symbol whose key has kKeyLinked may be cast to LinkedSymbol; for the others event
    // stays null and the symbol's own position is used.
    EventNode* event = (symbol->key & kKeyLinked) != 0 ? static_cast<LinkedSymbol*>(symbol)->event : nullptr;
    const int32_t reference = event == nullptr || (symbol->key & kKeyVariant) != 0 ? symbol->position : event->position;
    const int16_t unit = current_unit();
    switch (symbol_type(symbol)) {
    case kSymText:
    case kSymEventMark:
        place_event_symbol(staff, static_cast<PlacedEventSymbol*>(symbol), event, reference, unit);
        break;
    case kSymChordName: {
        auto* name = static_cast<PlacedEventSymbol*>(symbol);
        name->x = clamp16(staff_position_x(reference, staff, 0));
        // The height comes from data3: 0x43 with unit 4 gives -3 * 2 * 4 = -24.
        name->y = clamp16(event != nullptr ? sign_magnitude_value(event->data3) * 2 * unit : 0);
        break;
    }
    case kSymBarNumber:
        place_bar_number(staff, static_cast<BarNumberSymbol*>(symbol));
        break;
    default:
        break;
    }
    ClassicRect inner{}, outer{};
    const int16_t answer = symbol_boxes(&inner, &outer, symbol, 2);
    // A symbol without a box, such as a hidden one, must not widen the staff.
    if (answer == 0)
        return 0;
    // The bounds take the drawing box plus the margin, while the extents that stack_staves uses
    // take the first box without it. Both only grow here: an outer left of 10 lowers a left bound
    // of 0 to -54.
    staff->bounds[0] = clamp16(std::min<int32_t>(staff->bounds[0], outer.left - kBoundsMargin));
    staff->bounds[1] = clamp16(std::min<int32_t>(staff->bounds[1], outer.top - kBoundsMargin));
    staff->bounds[2] = clamp16(std::max<int32_t>(staff->bounds[2], outer.right + kBoundsMargin));
    staff->bounds[3] = clamp16(std::max<int32_t>(staff->bounds[3], outer.bottom + kBoundsMargin));
    staff->extentTop = std::min(staff->extentTop, inner.top);
    staff->extentBottom = std::max(staff->extentBottom, inner.bottom);
    return answer;
}

void place_all_symbols(StaffRecord* first, int32_t from, int32_t to)
{
    const ScoreWindow* w = currentScoreWindow;
    const bool pageMode = w != nullptr && (w->flags & kScorePageMode) != 0;
    int16_t shiftsLeft = w != nullptr ? w->graceShiftCount : int16_t(0);
    // Runs over all the lines before anything is measured, so the second pass works with the
    // finished stems and the moved grace chords.
    for (StaffRecord* staff = first; staff != nullptr; staff = staff->nextStaff)
        if (line_covers_range(staff, from, to))
            adjust_columns(staff, pageMode, &shiftsLeft);
    // The second pass selects the metrics of one staff after another; restore_metrics at the end
    // must match this call.
    save_metrics();
    for (StaffRecord* staff = first; staff != nullptr; staff = staff->nextStaff) {
        if (!line_covers_range(staff, from, to))
            continue;
        use_staff_metrics(staff);
        int16_t bottom = 0;
        const int16_t top = line_offsets(staff, &bottom);
        // Bounds and extents restart from the bare staff lines, so they can shrink again after a
        // symbol was moved or removed.
        staff->bounds[0] = 0;
        staff->bounds[1] = top;
        staff->bounds[2] = staff->width;
        staff->bounds[3] = bottom;
        staff->extentTop = top;
        staff->extentBottom = bottom;
        // Neither the last symbol before the next line's record nor the closing chord.
        for (ScoreSymbol* s = staff->next; s != nullptr && !at_boundary(s) && s->next != nullptr && !at_boundary(s->next);
             s = s->next)
            place_in_staff(staff, s);
    }
    restore_metrics();
}

void stack_staves()
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    const int32_t pageTop = int32_t(w->pageRect.top) - w->paperRect.top;
    const int32_t minDistance = zoomedDistances[kZoomedMinStaffDistance];
    // The last shown staff that is not glued. A hidden staff gets an origin too, but the next
    // staff is stacked as if it were not there.
    StaffRecord* reference = nullptr;
    for (StaffRecord* staff = w->firstStaff; staff != nullptr; staff = staff->nextStaff) {
        if (reference == nullptr) {
            // yOrigin counts in steps of 16 score units: with the page top at 0 and an extentTop
            // of -160 the staff lands at (160 + 320) / 16 = 30. Staves are set this way until a
            // shown, unglued one becomes the reference.
            staff->yOrigin = clamp16((pageTop - staff->extentTop + kFirstStaffDistance) / 16);
        } else if (staff_is_glued(staff)) {
            // A glued staff shares the reference's origin. If it reaches higher, both move down by
            // the difference: tops of -160 and -320 add 160 / 16 = 10. The merged extents then
            // make the next staff clear both of them.
            const int32_t d = int32_t(reference->extentTop) - staff->extentTop;
            if (d > 0)
                reference->yOrigin = clamp16(int32_t(reference->yOrigin) + d / 16);
            staff->yOrigin = reference->yOrigin;
            const int16_t top = std::min(reference->extentTop, staff->extentTop);
            const int16_t bottom = std::max(reference->extentBottom, staff->extentBottom);
            reference->extentTop = staff->extentTop = top;
            reference->extentBottom = staff->extentBottom = bottom;
        } else {
            const int32_t base = int32_t(reference->yOrigin) * 16;
            int16_t bottomLine = 0;
            line_offsets(reference, &bottomLine);
            // Two distances compete and the larger wins. With base 480, extentBottom 700 and
            // extentTop -160 the symbols just clear each other at 1340 / 16 = 83; a bottom line at
            // 512 with a minimum distance of 400 asks for 1392 / 16 = 87, so 87 is taken.
            const int32_t below = (base + reference->extentBottom - staff->extentTop) / 16;
            staff->yOrigin = clamp16(std::max(below, (base + bottomLine + minDistance) / 16));
        }
        if (staff == staff->systemLast && staff->systemFirst != nullptr) {
            // The system's first staff's bounds cover the whole system.
            StaffRecord* head = staff->systemFirst;
            const StaffMetrics* m = staff->metrics != nullptr ? staff->metrics : &defaultStaffMetrics;
            // Measured from the head's own origin, as its bounds are. This waits for the system's
            // last staff because that staff's yOrigin has only just been set.
            const int32_t reach = int32_t(staff->yOrigin) * 16 + m->barValues[0] - int32_t(head->yOrigin) * 16;
            head->bounds[3] = clamp16(std::max<int32_t>(head->bounds[3], reach));
        }
        if (staff_is_shown(staff) && !staff_is_glued(staff))
            reference = staff;
    }
}
