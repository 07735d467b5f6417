/*
 * Keeps the shown score in step with the song: a change of some ticks has its symbols deleted and
 * interpreted from the events again, then beat groups, columns and staves are passed, and the bars
 * are spaced in place or the lines laid out anew. The work meets in refresh_range; the other entry
 * points choose the ticks, the staves and the flags for it, or change which ticks the window
 * shows. They share the current score window, whose left and right tick bound the work and whose
 * joined flag tells whether the staff lists are cut into lines. The lists must be joined before
 * lines are laid out and broken. Failures that cannot be mended end in score_fatal_error, which
 * throws.
 */
#include "score/refresh.h"

#include <algorithm>
#include <cstdio>
#include "score/bar_list.h"
#include "score/beat_grid.h"
#include "score/beat_groups.h"
#include "score/interpretation.h"
#include "score/line_breaking.h"
#include "score/line_table.h"
#include "score/score_areas.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_metrics.h"
#include "score/symbol_operations.h"
#include "score/symbol_placement.h"
#include "score/time_signatures.h"
#include "sequencer/transport.h"
#include "shell/start/texts.h"
#include "shell/windows/message_boxes.h"
#include "shell/windows/pointer.h"
#include "song/model/edit_slots.h"

namespace {

constexpr int32_t kRefreshTieReach = 384;            // ticks a rebuild reaches past a shortened note
constexpr uint8_t kSymGraceMarkType = 41;
constexpr uint16_t kSymbolDeletedByRebuild = 0x100;
constexpr int16_t kSelectedRefreshGrowth = 3;        // pixels around a selected symbol
// Stands in the left edge of an area that has taken in no box yet, so the first box replaces it
// instead of being merged with it.
constexpr int16_t kNoRefreshArea = 0x7FFF;

ScoreWindow* refresh_window() { return currentScoreWindow; }
bool refresh_in_page_mode(const ScoreWindow* w) { return (w->flags & kScorePageMode) != 0; }
// Page mode with the layout the layout part stores.
bool stored_page_layout(const ScoreWindow* w) { return refresh_in_page_mode(w) && (w->flags & kScoreOwnBars) != 0; }
// The range test keeps the shift inside the 32 bits of the mask, so a record with a track outside
// 0..31 matches no mask, not even one with all bits set.
bool slot_in_mask(const StaffRecord* s, uint32_t mask) { return s->track >= 0 && s->track < 32 && (mask >> s->track & 1u) != 0; }
bool first_line_record_of(const StaffRecord* s) { return (s->flags & kStaffContinuation) == 0; }
bool grace_symbol(const ScoreSymbol* s)
{
    return (symbol_type(s) == kSymNote && (s->key & kKey4000) == 0) || symbol_type(s) == kSymGraceMarkType;
}
bool main_note_symbol(const ScoreSymbol* s) { return symbol_type(s) == kSymNote && (s->key & kKey4000) != 0; }
// The cast holds only for symbols with kKeyLinked, so the key is tested first; the others answer
// null.
const EventNode* linked_event_of(const ScoreSymbol* s)
{
    return (s->key & kKeyLinked) != 0 ? static_cast<const LinkedSymbol*>(s)->event : nullptr;
}

// The joining pass, once the lines have been cut: the cutting pass works on joined lists.
// Joining deletes every automatic symbol, the beat groups' triplet marks too: the beat group
// pass makes them again.
void join_for_layout(ScoreWindow* w)
{
    // Read before the join, because the beat groups are made again below only if this call did the
    // joining. A call on lists that are joined already just stretches the staff records over the
    // window's present ticks, which is why callers repeat it after moving the right tick.
    const bool cut = (w->flags & kScoreJoined) == 0;
    if (cut)
        join_all_lines(w);
    // Joined, every track staff's one line covers the window.
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff) {
        s->position = w->leftTick;
        s->endPosition = w->rightTick;
    }
    if (cut && beat_group_pass(w->leftTick, w->rightTick) == 0)
        score_fatal_error(0);
}

// Clears each chosen track once: further staves of the track and the continuation records of later
// lines are passed over, and clear_part_staves gets the track's first staff.
void clear_first_staves(ScoreWindow* w, uint32_t mask)
{
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
        if ((s->flags & kStaffFirstOfTrack) != 0 && first_line_record_of(s) && slot_in_mask(s, mask))
            clear_part_staves(s);
}

void grow_refresh_area(ClassicRect* to, const ClassicRect& r)
{
    // An inverted box is ignored, while one of zero width still counts. Otherwise the area becomes
    // the union: 10..20 with 15..40 gives 10..40.
    if (r.right < r.left || r.bottom < r.top)
        return;
    if (to->left == kNoRefreshArea) {
        *to = r;
        return;
    }
    to->left = std::min(to->left, r.left);
    to->top = std::min(to->top, r.top);
    to->right = std::max(to->right, r.right);
    to->bottom = std::max(to->bottom, r.bottom);
}

// Both spans are half-open: a line that ends at tick 3840 does not meet a range that starts there.
bool line_meets_range(const StaffRecord* s, int32_t from, int32_t to) { return s->position < to && s->endPosition > from; }

// The screen boxes of what the range covers: the staff lines themselves (their bounds with
// the name area), or the symbols of the range.
void collect_refresh_area(ClassicRect* area, StaffRecord* first, int32_t from, int32_t to, bool lines)
{
    for (StaffRecord* s = first; s != nullptr; s = s->nextStaff) {
        if (!line_meets_range(s, from, to))
            continue;
        if (lines) {
            // The origins are multiplied by 16 to match the units of the bounds. The left edge
            // lies at least 160 units before the origin: a bound of -40 becomes -160, one of -200
            // stays.
            const int16_t x = int16_t(16 * s->xOrigin), y = int16_t(16 * s->yOrigin);
            grow_refresh_area(area, units_rect_to_window(ClassicRect{int16_t(x + std::min<int16_t>(s->bounds[0], -160)), int16_t(y + s->bounds[1]),
                                                            int16_t(x + s->bounds[2] + 16), int16_t(y + s->bounds[3])}));
            continue;
        }
        for (ScoreSymbol* t = s->next; t != nullptr && t != s->endBoundary && t->position < kScoreEnd; t = t->next) {
            // A symbol exactly at the range's end is taken in too, unlike in the half-open test
            // for lines.
            if (t->position < from || t->position > to)
                continue;
            const uint8_t type = symbol_type(t);
            if (type == kSymBarLine || type == kStaffNameKey || type == kSymPageSymbol)
                continue;
            ClassicRect r = symbol_window_rect(t);
            if ((t->flags & kSymbolSelected) != 0)
                r = ClassicRect{int16_t(r.left - kSelectedRefreshGrowth), int16_t(r.top - kSelectedRefreshGrowth), int16_t(r.right + kSelectedRefreshGrowth),
                                int16_t(r.bottom + kSelectedRefreshGrowth)};
            grow_refresh_area(area, r);
        }
    }
}

// A bar of the range that needs more than its width on some staff of its line.
bool bars_overflow(ScoreWindow* w, int32_t from, int32_t to)
{
    for (LayoutLine* l = first_layout_line(); l != nullptr; l = static_cast<LayoutLine*>(l->next))
        for (LayoutBar* b = l->bars; b != nullptr; b = static_cast<LayoutBar*>(b->next)) {
            if (b->position + b->length <= from || b->position >= to)
                continue;
            // The widest staff decides, since all staves of a line share the bar's width: needs of
            // 300 and 420 in a bar 400 wide make it overflow. The stored width is capped to 16
            // bits, but the comparison uses the uncapped value.
            int32_t needed = 0;
            for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
                if (s->position <= b->position && b->position < s->endPosition)
                    needed = std::max<int32_t>(needed, measure_bar_width(s, b));
            b->naturalWidth = int16_t(std::min<int32_t>(needed, INT16_MAX));
            b->barFlags |= kBarNaturalMeasured;
            // The search ends at the first overflowing bar, so the bars after it are left
            // unmeasured by this call.
            if (needed > b->width)
                return true;
        }
    return false;
}

// Takes the measured mark off every bar that touches the range, as the widths stored there belong
// to the symbols before the change.
void clear_measured_bars(int32_t from, int32_t to)
{
    for (LayoutLine* l = first_layout_line(); l != nullptr; l = static_cast<LayoutLine*>(l->next))
        for (LayoutBar* b = l->bars; b != nullptr; b = static_cast<LayoutBar*>(b->next))
            if (b->position < to && b->position + b->length > from)
                b->barFlags = uint16_t(b->barFlags & ~kBarNaturalMeasured);
}

// The record of the staff's line that holds the tick (the staff itself while joined).
StaffRecord* line_record_at(StaffRecord* staff, int32_t tick)
{
    // Steps along the chain while the records belong to the same staff and start at or before the
    // tick, and keeps the last one. With lines starting at 0, 1920 and 3840, tick 2000 gives the
    // one at 1920; a tick before the second line gives the staff passed in.
    const ScoreWindow* w = refresh_window();
    StaffRecord* at = staff;
    for (StaffRecord* n = staff_chain_step(staff, w->staffCount); n != nullptr && n->index == staff->index && n->position <= tick;
         n = staff_chain_step(n, w->staffCount))
        at = n;
    return at;
}

// The page end from the left tick: in scroll mode the lines a screen holds, in page mode the
// page that holds the left tick. Answers the lines counted.
int16_t page_end_from_left(ScoreWindow* w, int32_t* right)
{
    *right = w->endTick;
    int16_t lines = 0;
    if (refresh_in_page_mode(w)) {
        int32_t range[2] = {w->startTick, w->endTick};
        // Pages are tried from 0 until one holds the left tick; an answer below the number asked
        // for also ends the search, and the range is then used as that call left it.
        for (int16_t n = 0; n < INT16_MAX; ++n) {
            const int16_t passed = page_range(n, range, 0);
            if (passed < n || (range[0] <= w->leftTick && w->leftTick < range[1]))
                break;
        }
        *right = range[1];
        for (LayoutLine* l = first_layout_line(); l != nullptr; l = static_cast<LayoutLine*>(l->next))
            if (l->position >= range[0] && l->position < range[1])
                ++lines;
        return lines;
    }
    const int16_t m = lines_per_screen();
    LayoutLine* l = line_of_tick(w->leftTick);
    for (; l != nullptr && lines < m; l = static_cast<LayoutLine*>(l->next)) {
        ++lines;
        *right = std::min(l->position + l->length, w->endTick);
    }
    // The lines ran out before the screen was full, or just as it was, so the screen reaches the
    // end of the window's ticks.
    if (l == nullptr)
        *right = w->endTick;
    return lines;
}

}  // namespace

void empty_range(RefreshRange* range)
{
    range->staffMask = 0;
    empty_ticks(&range->from, &range->to);
}

void empty_ticks(int32_t* from, int32_t* to)
{
    *from = kEmptyFrom;
    *to = kEmptyTo;
}

// A null range, a mask without staves and a span with from equal to or beyond to all count as
// empty, so callers can test here before they read any field.
bool range_is_empty(const RefreshRange* range)
{
    return range == nullptr || range->staffMask == 0 || range->from >= range->to;
}

// Turning it on starts the count at 1, and widen_range counts only from there; at 0 it never
// counts, and so never falls back to the whole window because of the count.
void set_widen_nesting(int16_t on)
{
    if (ScoreWindow* w = refresh_window())
        w->widenNesting = on != 0 ? int16_t(1) : int16_t(0);
}

// Widens the caller's ticks so that a rebuild covers one changed event, both where it is drawn and
// where it is now. The ticks only grow from what they hold, except when the whole window is taken,
// so calls for several events can share one pair. The order matters: the event's own ticks, then
// whole bars, then grace notes, then beam groups, each starting from the result of the step
// before.
int16_t widen_range(StaffRecord* staff, NoteSymbol* note, const EventNode* event, int32_t* from, int32_t* to)
{
    ScoreWindow* w = refresh_window();
    if (w == nullptr || event == nullptr)
        return 1;
    // Counts the calls while nesting is on. With a limit of 2 the count goes from 1 to 2 and 3,
    // which still widen event by event; the third call reaches 4 and takes the whole window. The
    // upper test stops the count there, so it cannot run on and overflow.
    if (w->widenNesting > 0 && w->widenNesting <= kWideningLimit + 1)
        ++w->widenNesting;
    if (stored_page_layout(w) || w->widenNesting > kWideningLimit + 1) {
        *from = w->leftTick;
        *to = w->rightTick;
        return 1;
    }
    if (staff == nullptr)
        staff = staff_list_of_event(event);
    // Without a staff for the event the ticks stay as the caller passed them.
    if (staff == nullptr)
        return 1;
    const int32_t start = event->position;
    // The length field is read only for nodes that have one; any other event counts as zero ticks
    // long.
    const int32_t length = (event->flags & kNodeHasLength) != 0 ? int32_t(event->length) : 0;
    // The note is still drawn where the event starts. If the event became shorter, the range must
    // reach over the drawn remainder, but at most 384 ticks past the new end: a note drawn 960
    // long whose event is now 240 gives start + 624.
    if (note != nullptr && note->position == start) {
        *from = std::min(*from, note->position);
        if (length < note->length)
            *to = std::max(*to, start + std::min(note->length, length + kRefreshTieReach));
        else
            *to = std::max(*to, start + length);
    } else {
        // The drawn place differs from the event's start, or there is no symbol. The later of the
        // two picks a bar, and an event not wholly inside it gets 384 ticks more on both sides.
        // For a bar of 1920..3840, a note drawn at 2000 and an event at 1800 of length 240, the
        // range becomes 1416..2424.
        const int32_t p = note != nullptr ? std::max(start, note->position) : start;
        int32_t barLength = 0;
        const int32_t barStart = bar_start(p, &barLength);
        if (start < barStart || start + length > barStart + barLength) {
            *from = std::min(*from, start - kRefreshTieReach);
            *to = std::max(*to, start + length + kRefreshTieReach);
        } else {
            *from = std::min(*from, start);
            *to = std::max(*to, start + length);
        }
    }
    // The end before it grows to whole bars. The grace note search below stops at the first main
    // note of another event at or after this tick, so it does not run on through the rest of the
    // bar and widen for unrelated grace notes.
    const int32_t entryTo = *to;
    whole_bar_range(from, to);
    // A grace note followed by its main note rebuilds with it.
    ScoreSymbol* s = seek_before(*from, staff);
    for (s = s != nullptr ? s->next : nullptr; s != nullptr && s->position < w->rightTick && symbol_type(s) != kSymEndMark; s = s->next) {
        if (main_note_symbol(s) && s->position >= entryTo && linked_event_of(s) != event)
            break;
        if (!grace_symbol(s))
            continue;
        // Looks ahead for the main note the grace note belongs to. If none follows, or it has no
        // event, the grace note widens nothing; otherwise the range spans both events with 384
        // ticks of margin on either side.
        const ScoreSymbol* main = s->next;
        while (main != nullptr && main->position < kScoreEnd && !main_note_symbol(main))
            main = main->next;
        const EventNode* graceEvent = linked_event_of(s);
        const EventNode* mainEvent = main != nullptr && main->position < kScoreEnd ? linked_event_of(main) : nullptr;
        if (mainEvent == nullptr)
            continue;
        *to = std::max(*to, mainEvent->position + kRefreshTieReach);
        *from = std::min(*from, (graceEvent != nullptr ? graceEvent->position : s->position) - kRefreshTieReach);
    }
    // Last, because it starts from the widened ticks and may move them out again to whole beam
    // groups.
    widen_to_beam_groups(staff, from, to);
    return 1;
}

// Moves both ends out to beam group starts, so that a rebuild does not cut a group in two.
void widen_to_beam_groups(StaffRecord* staff, int32_t* from, int32_t* to)
{
    const ScoreWindow* w = refresh_window();
    if (w == nullptr || staff == nullptr)
        return;
    auto visible_chord = [](const ScoreSymbol* s) {
        return symbol_type(s) == kSymChord && (s->flags & (kSymbol8000 | kSymbolHidden)) == 0;
    };
    auto group_head = [&](const ScoreSymbol* s) {
        return visible_chord(s) && (static_cast<const ChordSymbol*>(s)->chordFlags & kChordBeamStart) != 0;
    };
    // The first visible chord after from, then back to the chord that draws its group.
    ScoreSymbol* s = seek_before(*from, staff);
    // If no visible chord follows, the search below starts from the insertion point itself.
    ScoreSymbol* at = s;
    for (s = s != nullptr ? s->next : nullptr; s != nullptr && s->position < kScoreEnd; s = s->next)
        if (visible_chord(s)) {
            at = s;
            break;
        }
    // Goes back to the nearest group start. Reaching the staff symbol first means there is none,
    // and from stays as it is.
    for (ScoreSymbol* b = at; b != nullptr && symbol_type(b) != kSymStaff; b = b->prev)
        if (group_head(b)) {
            *from = std::min(*from, b->position);
            break;
        }
    // The end becomes the next group start at or after it: with groups starting at 0, 480 and 960,
    // an end of 600 moves to 960 and one of 480 stays. Without a later start the range runs to the
    // window's right tick.
    int32_t reach = w->rightTick;
    for (ScoreSymbol* f = at; f != nullptr && f->position < kScoreEnd; f = f->next)
        if (f->position >= *to && group_head(f)) {
            reach = f->position;
            break;
        }
    *to = std::max(*to, reach);
}

// Empties the range on all staves of the track, though only of symbols that pass one of the tests
// below; the rest stay in the list. The half-open range leaves a symbol exactly at to untouched.
void delete_range_symbols(StaffRecord* staff, int32_t from, int32_t to, uint16_t flags)
{
    const ScoreWindow* w = refresh_window();
    if (w == nullptr || staff == nullptr)
        return;
    // Every staff of the track, each from its line that holds from.
    StaffRecord* staves[kPartStaves];
    const int16_t n = gather_part_staves(first_staff_of_part(staff), staves);
    for (int16_t i = 0; i < n; ++i) {
        StaffRecord* line = line_record_at(staves[i], from);
        ScoreSymbol* s = seek_before(from, line);
        s = s != nullptr ? s->next : nullptr;
        while (s != nullptr && s->position < to && s->position < kScoreEnd && symbol_type(s) != kSymEndMark) {
            // Taken before the symbol may be deleted, as its own link cannot be followed
            // afterwards.
            ScoreSymbol* next = s->next;
            // The insertion point may lie before the range, so earlier symbols are stepped over,
            // as is the staff symbol.
            if (symbol_type(s) == kSymStaff || s->position < from) {
                s = next;
                continue;
            }
            // Any one ground is enough. A symbol linked to an event goes on that ground only when
            // the caller passes kRefreshDropLinked.
            const bool goes = symbol_query(1, s) != 0 || (s->flags & kSymbolDeletedByRebuild) != 0 ||
                              ((flags & kRefreshDropLinked) != 0 && (s->key & kKeyLinked) != 0);
            if (goes) {
                if (symbol_type(s) == kSymNote) {
                    auto* note = static_cast<NoteSymbol*>(s);
                    if (EventNode* e = note->event; e != nullptr) {
                        // The note symbol is about to go, so its tie state is kept in its event.
                        // The bits are added up, because one event may be drawn as several tied
                        // notes: the first piece leaves kDisplayMark8000 and a continuation adds
                        // kDisplayTieIn.
                        e->note_attribute |= (note->noteFlags & kNoteTieContinuation) != 0 ? kDisplayTieIn : kDisplayMark8000;
                        // Only a piece that ends exactly at the range's end and is tied on leads
                        // to a note outside the range: with to at 3840, one at 3360 of length 480
                        // sets kDisplayTieOut, while a tie between two pieces inside the range
                        // does not.
                        if ((note->noteFlags & kNoteTiedOn) != 0 && note->position + note->length == to)
                            e->note_attribute |= kDisplayTieOut;
                    }
                }
                delete_symbol(s);
            }
            s = next;
        }
    }
}

// Interprets the chosen staves again between two ticks. It answers 0 without a window or as soon
// as one staff fails, with the staves before it already rebuilt, so callers in this unit treat 0
// as a failure of the whole layout. Beat groups and columns are left to the caller.
int16_t rebuild_range(uint32_t staffMask, int32_t from, int32_t to, uint16_t flags)
{
    ScoreWindow* w = refresh_window();
    if (w == nullptr)
        return 0;
    free_composite_signatures();
    gather_composite_signatures();
    // Each track staff once, in the line that holds from: its list runs on across the cuts.
    StaffRecord* systemEnd = w->firstStaff != nullptr ? w->firstStaff->systemLast : nullptr;
    // Walks the records of the first system only, as later systems hold the same staves again and
    // would have them interpreted twice.
    for (StaffRecord* first = w->firstStaff; first != nullptr; first = first == systemEnd ? nullptr : first->nextStaff) {
        if (!slot_in_mask(first, staffMask))
            continue;
        StaffRecord* staff = line_record_at(first, from);
        // The track's first staff does the work for the whole track, since delete_range_symbols
        // covers all its staves. Repeating it for the second staff would wipe the tie marks just
        // saved in the events.
        if ((staff->flags & kStaffFirstOfTrack) != 0) {
            // Old marks go from every note event of the slot, whatever its channel (status 0x90 to
            // 0x9F), before the deletion sets new ones. The last node, which has no successor, is
            // left out.
            if (staff->track < kEditSlots && edit_slot_table.in_use[staff->track] != 0)
                for (EventNode* e = get_edit_list(staff->track)->next; e != nullptr && e->next != nullptr; e = e->next)
                    if ((e->status & 0xF0) == 0x90)
                        e->note_attribute = uint16_t(e->note_attribute & ~kDisplayRebuildMarks);
            if ((flags & kRefreshFullLayout) == 0)
                delete_range_symbols(staff, from, to, flags);
        }
        // The range's symbols follow the insertion point at from: the interpretation makes
        // chords for the notes after it only (from the line's start it would give every note
        // before the range a second chord).
        ScoreRange range{flags, seek_before(from, staff), nullptr, from, to};
        if (interpret_staff(staff, &range) == 0)
            return 0;
    }
    return 1;
}

// The central refresh: it clips the range to the window and to whole bars, rebuilds if asked,
// passes the staves, then either respaces the existing lines or lays them all out again. It
// answers 1 even when there was nothing to do; a failure does not come back as a value but leaves
// through score_fatal_error.
int16_t refresh_range(const RefreshRange* range, uint16_t flags)
{
    ScoreWindow* w = refresh_window();
    if (w == nullptr || range_is_empty(range) || (range->staffMask & w->partMask) == 0)
        return 1;
    uint32_t mask = range->staffMask;
    int32_t from = range->from, to = range->to;
    bool rebuild = range->rebuild != 0;
    ClassicRect area{kNoRefreshArea, 0, 0, 0};
    if (stored_page_layout(w) && w->singleSlot >= 0 && (flags & kRefreshNoPageRebuild) == 0) {
        // Page mode on one slot's stored layout: the whole window again.
        join_for_layout(w);
        clear_first_staves(w, mask);
        free_bar_list(w);
        if (build_bar_list(w, get_edit_list(w->singleSlot), 0) == 0 || update_range(w->leftTick) == 0)
            score_fatal_error(0);
        // The new bar list may end the page elsewhere, so the right tick is found first; the
        // second join_for_layout then stretches the staff records to it.
        update_right_tick();
        join_for_layout(w);
        from = w->leftTick;
        to = w->rightTick;
        rebuild = true;
        flags |= 0x0E;
        if ((flags & kRefreshRepaint) != 0)
            invalidate_score_rect(&w->scoreRect);
    }
    w->staffPassWord = 0;
    from = std::max(from, w->leftTick);
    to = std::min(to, w->rightTick);
    // Nothing of the range is on the screen's ticks. The test is repeated after the widening to
    // whole bars.
    if (from >= to)
        return 1;
    whole_bar_range(&from, &to);
    if (from >= to)
        return 1;
    // A full layout touches every line; otherwise the work starts at the line that holds from, or
    // at the window's first staff if there is none.
    StaffRecord* first = (flags & kRefreshFullLayout) != 0 ? w->firstStaff : first_staff_at_tick(from);
    if (first == nullptr)
        first = w->firstStaff;
    if (first == nullptr)
        return 1;
    // Gathered before anything moves, so that the places the symbols leave are painted over; the
    // second gathering further down adds the places they take.
    if ((flags & kRefreshRepaint) != 0)
        collect_refresh_area(&area, first, from, to, rebuild);
    // The chords of the range are measured again by the spacing.
    const uint32_t measured = w->partMask & ~(rebuild ? mask : 0u);
    // Goes from system to system, acting on each system's first record. Slots about to be rebuilt
    // are left out, as their chords are made afresh: with parts 0, 1 and 2 in the window and part
    // 1 rebuilt, the mask keeps 0 and 2.
    for (StaffRecord* s = first; s != nullptr; s = s->systemLast != nullptr ? s->systemLast->nextStaff : nullptr)
        if (s == s->systemFirst && line_meets_range(s, from, to))
            reset_column_needs(s, measured, from, to);
    if (rebuild) {
        if (rebuild_range(mask, from, to, flags) == 0 || beat_group_pass(from, to) == 0)
            score_fatal_error(0);
        column_pass();
    }
    // Must come before the overflow test and the spacing, which would otherwise meet widths marked
    // as measured from the old symbols.
    clear_measured_bars(from, to);
    if ((flags & kRefreshFullLayout) == 0) {
        // rejoin_range and resplit_range belong together around the staff pass: the same flag
        // governs both, and neither may run without the other.
        if ((flags & kRefreshRejoin) != 0)
            rejoin_range(mask, from, to);
        staff_pass(first, from, to, mask);
        if ((flags & kRefreshRejoin) != 0 && resplit_range(mask, from, to) == 0)
            score_fatal_error(0);
    }
    // In scroll mode a bar that has outgrown its width forces the lines to be broken again; in
    // page mode only the flag does. With the flag set, the overflow test and the measuring it does
    // are skipped.
    const bool full = (flags & kRefreshFullLayout) != 0 || (!refresh_in_page_mode(w) && bars_overflow(w, from, to));
    if (full) {
        begin_wait();
        // Lists that are cut are joined whatever the flag says, since the line breaking cuts
        // joined lists.
        if ((flags & kRefreshJoinFirst) != 0 || (w->flags & kScoreJoined) == 0)
            join_for_layout(w);
        if (relayout_range(mask, (flags & kRefreshNoRelayoutFlag) != 0 ? 0 : 1) == 0 || break_lines() == 0)
            score_fatal_error(layoutErrorCode);
        end_wait();
    } else {
        if ((flags & kRefreshPlaceStaves) != 0)
            place_staves();
        // Spacing gives the columns their places first; the symbols are then placed by them.
        respace_range(first, from, to);
        place_all_symbols(first, from, to);
    }
    if ((flags & kRefreshRepaint) != 0) {
        // After a full layout anything may have moved, so the old and new boxes do not matter and
        // the whole score area is painted.
        if (full) {
            area = w->scoreRect;
            forget_position_line();
        } else {
            collect_refresh_area(&area, first, from, to, rebuild || (flags & kRefreshRejoin) != 0);
        }
        // Left at its start value, the area covers nothing and there is nothing to paint.
        // Otherwise it is clipped to the score area and dropped if nothing remains inside.
        if (area.left != kNoRefreshArea) {
            area.left = std::max(area.left, w->scoreRect.left);
            area.top = std::max(area.top, w->scoreRect.top);
            area.right = std::min(area.right, w->scoreRect.right);
            area.bottom = std::min(area.bottom, w->scoreRect.bottom);
            if (area.left <= area.right && area.top <= area.bottom) {
                // Invalidating leaves the drawing to the next paint; the other way draws before
                // this call returns.
                if ((flags & kRefreshInvalidate) != 0)
                    invalidate_score_rect(&area);
                else
                    redraw_score_now(&area, kRedrawScoreContent);
            }
        }
    }
    if ((w->flags & kScorePrinting) == 0)
        update_selection_state();
    return 1;
}

int16_t refresh_range_default(const RefreshRange* range, bool repaint)
{
    return refresh_range(range, uint16_t(kRefreshDefault | (repaint ? kRefreshRepaint : 0)));
}

int16_t refresh_range_wide(const RefreshRange* range, bool repaint)
{
    return refresh_range(range, uint16_t(kRefreshWide | (repaint ? kRefreshRepaint : 0)));
}

int16_t refresh_ticks(int32_t from, int32_t to)
{
    const RefreshRange range{kAllStaves, from, to, 1};
    return refresh_range(&range, kRefreshTicks);
}

int16_t refresh_range_full(const RefreshRange* range) { return refresh_range(range, kRefreshFullSet); }

// For an edit just made: refreshes the changed ticks first, then checks whether the change moved
// bars between lines or altered what the screen holds, and lays out more only then.
void refresh_changed(const RefreshRange* range)
{
    ScoreWindow* w = refresh_window();
    if (w == nullptr || range_is_empty(range))
        return;
    // For a long change a refresh by range is given up: the staves are rebuilt over the whole
    // window.
    if (range->to - range->from > kLongChange) {
        refresh_staves(range->staffMask);
        redraw_score_now(&w->scoreRect, kRedrawScoreContent);
        return;
    }
    refresh_range(range, kRefreshDefault | kRefreshRepaint);
    if (!refresh_in_page_mode(w)) {
        // A line that would now take the next line's first bar and holds fewer bars than a
        // line is given.
        bool underfilled = false;
        for (LayoutLine* l = first_layout_line(); l != nullptr && l->next != nullptr && !underfilled; l = static_cast<LayoutLine*>(l->next)) {
            const auto* next = static_cast<const LayoutLine*>(l->next);
            if (next->bars == nullptr || l->position >= w->rightTick)
                continue;
            // For example, bars of 500 and a next bar of 120 fit a layout width of 700; with 3
            // bars in the line and 4 per line set, the line could take that bar.
            const int32_t width = line_bar_widths(l) + next->bars->width;
            underfilled = width < w->layoutWidth && l->barCount < std::max<int16_t>(1, scorePrefs.barsPerLine);
        }
        if (!underfilled)
            return;
    }
    int32_t right = 0;
    const int16_t lines = page_end_from_left(w, &right);
    // A changed end means ticks to add or drop, which relayout_after_change sorts out; with the
    // same end it is enough to break the lines again.
    if (right != w->rightTick)
        relayout_after_change();
    else if (!refresh_in_page_mode(w))
        relayout_lines();
    forget_position_line();
    redraw_score_now(&w->scoreRect, kRedrawScoreContent);
    w->lineCount = lines;
}

// Rebuilds the chosen staves over all the ticks the window shows: the staves are cleared, then
// refresh_range interprets them from left to right tick.
void refresh_staves(uint32_t staffMask)
{
    ScoreWindow* w = refresh_window();
    if (w == nullptr || staffMask == 0)
        return;
    begin_wait();
    uint16_t flags = kRefreshStaves;
    // A mask that names every part of the window is treated as all staves, so it also gets the new
    // right tick, the changed flag and the new vertical range below.
    if ((staffMask & w->partMask) == w->partMask)
        staffMask = kAllStaves;
    const bool all = staffMask == kAllStaves;
    if (all) {
        // Before the join, which copies the right tick into the staff records.
        update_right_tick();
        flags = uint16_t(flags & ~kRefreshNoRelayoutFlag);
    }
    join_for_layout(w);
    clear_first_staves(w, staffMask);
    const RefreshRange range{staffMask, w->leftTick, w->rightTick, 1};
    refresh_range(&range, flags);
    if (all)
        set_vertical_range();
    end_wait();
}

int32_t set_left_tick(int32_t tick)
{
    ScoreWindow* w = refresh_window();
    if (w == nullptr)
        return tick;
    // The tick is held one below the start up to two below the end, and the 1 added next puts it
    // inside the window. With 0..7680 and bars of 1920, tick 9000 becomes 7679 and gives the bar
    // at 5760, while 1919 becomes 1920 and already gives the second bar.
    const int32_t t = std::max(w->startTick - 1, std::min(tick, w->endTick - 2));
    w->leftTick = std::max(w->startTick, bar_start(t + 1, nullptr));
    update_right_tick();
    return w->leftTick;
}

void scroll_to_tick(int32_t tick, int16_t repaint)
{
    ScoreWindow* w = refresh_window();
    if (w == nullptr)
        return;
    const int32_t before = w->leftTick;
    // A tick within the bar already at the left changes nothing, so no layout is done for it.
    if (set_left_tick(tick) == before)
        return;
    // The lines must start from the new left tick before the staves are refreshed, as the right
    // tick is counted from those lines.
    if (reflow_from(w->leftTick) == 0)
        score_fatal_error(0);
    refresh_staves(kAllStaves);
    if (repaint != 0) {
        forget_position_line();
        redraw_score_now(&w->scoreRect, kRedrawScoreContent);
    }
}

// Finds how far the screen or page reaches from the left tick and stores it with the number of
// lines. The answer tells whether that number changed, not whether the tick did.
int16_t update_right_tick()
{
    ScoreWindow* w = refresh_window();
    if (w == nullptr)
        return 0;
    int32_t right = w->endTick;
    const int16_t lines = page_end_from_left(w, &right);
    w->rightTick = std::max(w->leftTick, right);
    const bool changed = lines != w->lineCount;
    w->lineCount = lines;
    // The current staff must be one that is shown, so the first shown staff replaces a missing or
    // hidden one, in the window and in the global alike. If none is shown, a hidden current staff
    // is kept.
    if (w->currentStaff == nullptr || !staff_is_shown(w->currentStaff)) {
        StaffRecord* shown = nullptr;
        for (StaffRecord* s = w->firstStaff; s != nullptr && shown == nullptr; s = s->nextStaff)
            if (staff_is_shown(s))
                shown = s;
        if (shown != nullptr || w->currentStaff == nullptr) {
            w->currentStaff = shown;
            currentStaff = shown;
        }
    }
    return changed ? 1 : 0;
}

// Lays out and breaks the lines from the symbols already there; no event is interpreted and
// nothing is painted, which is left to the caller.
void relayout_lines()
{
    ScoreWindow* w = refresh_window();
    if (w == nullptr)
        return;
    join_for_layout(w);
    if (relayout_staves(1) == 0 || break_lines() == 0)
        score_fatal_error(layoutErrorCode);
}

void relayout_after_change()
{
    ScoreWindow* w = refresh_window();
    if (w == nullptr || w->firstStaff == nullptr || w->lineTable == nullptr)
        return;
    if ((w->flags & kScoreJustOpened) != 0) {
        // The opening interpreted the staves before the window had its size: the screen's
        // lines are taken from the left tick now and laid out whole.
        begin_wait();
        if (!refresh_in_page_mode(w) && w->leftTick != w->startTick && reflow_from(w->leftTick) == 0)
            score_fatal_error(0);
        refresh_staves(kAllStaves);
        end_wait();
        invalidate_score_rect(&w->scoreRect);
        if (!refresh_in_page_mode(w))
            set_horizontal_range();
        if (refresh_in_page_mode(w))
            show_tick_any_mode(live_transport_block().songPosition, 0);
        return;
    }
    // Kept from before the update to tell growth from loss. From 3840 to 5760 only the gained
    // ticks are refreshed; an unchanged page needs nothing; all other cases break the lines again.
    const int32_t right = w->rightTick;
    const int16_t linesChanged = update_right_tick();
    if (w->rightTick > right)
        refresh_ticks(right, w->rightTick);
    else if (refresh_in_page_mode(w) && w->rightTick == right && linesChanged == 0)
        return;
    else
        relayout_lines();
    // The lines laid out again are painted whole with the next paint; the scroll bar takes
    // the shown span as its page.
    invalidate_score_rect(&w->scoreRect);
    if (!refresh_in_page_mode(w))
        set_horizontal_range();
}

// For use after the lines were reflowed: brings the staff lists to the new right tick without
// laying out or painting. It answers 0 on failure and leaves the error to its caller; page mode
// has nothing to do here.
int16_t follow_reflowed_lines()
{
    ScoreWindow* w = refresh_window();
    if (w == nullptr || refresh_in_page_mode(w))
        return 1;
    const int32_t before = w->rightTick;
    update_right_tick();
    // Only the gained ticks are worked on, in the order refresh_range uses: interpretation, beat
    // groups, columns, staves.
    if (w->rightTick > before) {
        // The bars the screen gained are interpreted and passed as the rest were.
        if (rebuild_range(kAllStaves, before, w->rightTick, kRefreshTicks) == 0 || beat_group_pass(before, w->rightTick) == 0)
            return 0;
        column_pass();
        staff_pass(w->firstStaff, before, w->rightTick, w->partMask);
    } else if (w->rightTick < before) {
        // The bars the screen lost leave the lists; the bar line at the new end stays.
        for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff) {
            // The list of a staff's first record runs on across the line cuts, so walking the
            // continuation records as well would go over the same symbols again.
            if (!first_line_record_of(s))
                continue;
            for (ScoreSymbol* t = seek_before(w->rightTick, s); t != nullptr && t->position < kScoreEnd && symbol_type(t) != kSymEndMark;) {
                ScoreSymbol* next = t->next;
                // At the end tick itself the key decides: with the end at 5760, a symbol there
                // stays if it has kKeyLineStart and goes if not, as does everything later.
                if (symbol_type(t) != kSymStaff && (t->position > w->rightTick || (t->position == w->rightTick && (t->key & kKeyLineStart) == 0)))
                    delete_symbol(t);
                t = next;
            }
        }
    }
    return 1;
}

// Does not return: it ends the wait state, marks the window as failed, tells the user and throws,
// so callers need no path after it. Code 0 shows the general text, any other code its number.
[[noreturn]] void score_fatal_error(int16_t code)
{
    end_wait();
    if (currentScoreWindow != nullptr)
        currentScoreWindow->flags |= kScoreFailed;
    if (code == 0) {
        show_error_box(score_text(kTextScoreFailed));
    } else {
        char text[256];
        std::snprintf(text, sizeof text, "%s%d", score_text(kTextScoreErrorNumber), code);
        show_error_box(text);
    }
    throw ScoreFatalError{code};
}
