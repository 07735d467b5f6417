/*
 * Collects what an edit changed and then brings the staves and the screen up to date in one go.
 * Edits report through note_change, which keeps a level, a staff mask, a tick range and a dirty
 * rectangle in one shared record; apply_changes first removes deleted events and symbols and then
 * does the work of that level. The record is not emptied when it is applied, so an edit starts
 * with reset_changes, as delete_selected does. Removed notes pass through mark_changed_notes,
 * which turns flagged events into recorded ranges while their positions can still be read.
 */
#include "score/change_records.h"

#include <algorithm>
#include "editors/editor_opening.h"
#include "score/beat_grid.h"
#include "score/staff_chain.h"
#include "score/interpretation.h"
#include "score/layout_edits.h"
#include "score/line_table.h"
#include "score/refresh.h"
#include "score/score_areas.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "score/staff_metrics.h"
#include "score/symbol_editing.h"
#include "score/symbol_operations.h"
#include "score/symbol_placement.h"
#include "score/time_signatures.h"
#include "shell/windows/child_windows.h"
#include "song/model/edit_slots.h"
#include "song/model/records.h"

ScoreDrag scoreDrag{0, nullptr, nullptr, 0, kNoPitchOffset, 0, 0, 0, 0, nullptr};
// The range starts reversed, highest value first, so the first widening takes over both ends.
ScoreChangeSet scoreChanges{0, 0, 0x7FFFFFFF, int32_t(0x80000000u), 0, {kScoreUnset, 0, 0, 0}};
bool pendingEventDeletions = false;
bool pendingSymbolRemovals = false;

namespace {

constexpr int16_t kEmptyLeft = kScoreUnset;
constexpr uint16_t kColumnShiftLinkedKey = 0x810;   // type 16 with the linked flag
constexpr int16_t kEditorsSongChanged = 34;

bool dirty_rect_empty() { return scoreChanges.dirty.left == kEmptyLeft; }

// A reversed, empty request range leaves the record unchanged, as neither end can widen it.
void widen_recorded_ticks(int32_t from, int32_t to)
{
    scoreChanges.from = std::min(scoreChanges.from, from);
    scoreChanges.to = std::max(scoreChanges.to, to);
}

void add_dirty_rect(const ClassicRect& r)
{
    // A reversed rectangle is empty and dropped; one of zero width or height still counts.
    if (r.left > r.right || r.top > r.bottom)
        return;
    ClassicRect& d = scoreChanges.dirty;
    // The first rectangle replaces the record, because its unset left edge is a marker and must
    // not enter the minimum.
    if (dirty_rect_empty()) {
        d = r;
        return;
    }
    // The record is one enclosing rectangle, so the space between two distant symbols is redrawn
    // too.
    d.left = std::min(d.left, r.left);
    d.top = std::min(d.top, r.top);
    d.right = std::max(d.right, r.right);
    d.bottom = std::max(d.bottom, r.bottom);
}

// The symbol's box in the window's score units, as a redraw needs it.
void add_symbol_area(ScoreSymbol* symbol)
{
    // A symbol that belongs to no staff has no place in the window to redraw.
    if (symbol == nullptr || staff_of_symbol(symbol) == nullptr)
        return;
    add_dirty_rect(symbol_units_rect(symbol));
}

// The dirty rectangle in window pixels, cut to the score area; none when nothing is left.
bool dirty_window_rect(const ScoreWindow* w, ClassicRect* out)
{
    // Callers test for an empty record first, since the marker in its left edge would be converted
    // like a coordinate.
    ClassicRect r = units_rect_to_window(scoreChanges.dirty);
    r.left = std::max(r.left, w->scoreRect.left);
    r.top = std::max(r.top, w->scoreRect.top);
    r.right = std::min(r.right, w->scoreRect.right);
    r.bottom = std::min(r.bottom, w->scoreRect.bottom);
    *out = r;
    return r.left <= r.right && r.top <= r.bottom;
}

// Draws at once, while apply_changes also invalidates the same area for a later paint. An inactive
// window is not drawn.
void repaint_dirty(const ScoreWindow* w)
{
    ClassicRect r{};
    if ((w->flags & kScoreInactive) == 0 && scoreChanges.level != 0 && !dirty_rect_empty() && dirty_window_rect(w, &r))
        redraw_score_now(&r, kRedrawScoreContent);
}

void clear_done_flags(ScoreWindow* w)
{
    for (StaffRecord* staff = w->firstStaff; staff != nullptr; staff = staff->nextStaff) {
        staff->flags = uint16_t(staff->flags & ~kSymbolDone);
        for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
            s->flags = uint16_t(s->flags & ~kSymbolDone);
    }
}

void refresh_recorded_range(uint32_t mask, int16_t rebuild)
{
    const RefreshRange range{mask, scoreChanges.from, scoreChanges.to, rebuild};
    refresh_changed(&range);
}

// Level 1: the staff records, every staff and the whole window's layout made again.
void rebuild_whole_window(ScoreWindow* w)
{
    w->commitMode = kCommitWholeWindow;
    w->changedParts = w->partMask;
    // The rows must match before the staves are filled; a failure in either step is fatal, as the
    // window has no complete layout to go back to.
    if (match_rows(nullptr) == 0)
        score_fatal_error(0);
    if (rebuild_all_staves(w, true) <= 0)
        score_fatal_error(0);
    // While this flag is set, beat_group_pass takes every staff over the whole range instead of
    // cutting it to its line, so it is set before the passes below.
    w->flags |= kScoreJoined;
    staff_pass(w->firstStaff, w->leftTick, w->rightTick, w->partMask);
    relayout_lines();
    forget_position_line();
    redraw_score_now(&w->scoreRect, kRedrawScoreContent);
}

}  // namespace

// The two pending flags are left alone: they stand for removals still to be done, and
// apply_changes clears them.
void reset_changes()
{
    scoreChanges.level = 0;
    scoreChanges.staffMask = 0;
    scoreChanges.notesChanged = 0;
    scoreChanges.from = kEmptyFrom;
    scoreChanges.to = kEmptyTo;
    scoreChanges.dirty = ClassicRect{kEmptyLeft, 0, 0, 0};
    scoreDrag.tickDelta = 0;
}

// Adds one change to the record. Nothing is rebuilt or drawn here, but a symbol of level
// kChangeSymbolPlaced is placed again at once.
void note_change(int16_t level, const ScoreChangeRequest& request)
{
    ScoreWindow* w = currentScoreWindow;
    // The lowest level above 0 wins: after a 6, a 3 takes over, and a later 7 leaves the 3. The
    // request's other data is still merged, whichever level stands.
    if (scoreChanges.level == 0 || scoreChanges.level > level)
        scoreChanges.level = level;
    switch (level) {
    case kChangeRange:
        scoreChanges.staffMask |= request.staffMask;
        widen_recorded_ticks(request.from, request.to);
        // Once a change has set this it stays set, so a later request with 0 cannot cancel it.
        if (scoreChanges.notesChanged == 0)
            scoreChanges.notesChanged = request.notesChanged;
        break;
    case kChangeShownRange:
        scoreChanges.staffMask |= request.staffMask;
        if (w != nullptr) {
            // Replaces the recorded range instead of widening it; apply_changes reads the window's
            // ticks again in case they have moved.
            scoreChanges.from = w->leftTick;
            scoreChanges.to = w->rightTick;
        }
        if (scoreChanges.notesChanged == 0)
            scoreChanges.notesChanged = request.notesChanged;
        break;
    case kChangeAllInRange: widen_recorded_ticks(request.from, request.to); break;
    case kChangeSymbolPlaced:
    case kChangeSymbolArea: {
        ScoreSymbol* symbol = request.symbol;
        StaffRecord* staff = symbol != nullptr ? staff_of_symbol(symbol) : nullptr;
        // Without a staff no area is recorded, but the level noted above remains.
        if (staff == nullptr)
            break;
        if (level == kChangeSymbolPlaced) {
            // The box before and after the symbol is placed again.
            add_symbol_area(symbol);
            // The staff's own metrics must be current before placing, as place_in_staff is not
            // handed any.
            select_staff_metrics(staff->metrics);
            place_in_staff(staff, symbol);
        }
        add_symbol_area(symbol);
        // A linked column shift at the same position is redrawn with the symbol, except when
        // printing or when the preference is off.
        if (w != nullptr && (w->flags & kScorePrinting) == 0 && scorePrefs.word118 != 0)
            if (ScoreSymbol* shift = find_symbol_at(kColumnShiftLinkedKey, staff, symbol->position); shift != nullptr)
                add_symbol_area(shift);
        break;
    }
    default: break;
    }
}

void note_change(int16_t level, int16_t slot)
{
    ScoreChangeRequest request{};
    // Slot 3 gives the mask 8. A slot outside 0..31 has no bit in the mask, so the request then
    // names no staff.
    if (slot >= 0 && slot < 32) {
        request.staffMask = 1u << slot;
        request.notesChanged = 1;
    }
    note_change(level, request);
}

// The order matters: flagged events and dead symbols go first, so that the refresh below cannot
// show them again, and this happens even at level 0.
void apply_changes(int16_t, int16_t)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    if (scoreDrag.applied != 0)
        clear_done_flags(w);
    if (pendingEventDeletions) {
        purge_marked_events();
        pendingEventDeletions = false;
    }
    if (pendingSymbolRemovals) {
        remove_dead_symbols();
        pendingSymbolRemovals = false;
    }
    const int32_t level = scoreChanges.level;
    // The changed parts add up over several edits until they are committed, hence the or.
    if (level != 0 && scoreChanges.staffMask != 0) {
        w->commitMode = kCommitChangedParts;
        w->changedParts |= scoreChanges.staffMask;
    }
    ClassicRect dirty{};
    if ((w->flags & kScoreInactive) == 0 && level != 0 && !dirty_rect_empty() && dirty_window_rect(w, &dirty))
        invalidate_score_rect(&dirty);
    switch (level) {
    case 0: break;
    case kChangeFullRebuild: rebuild_whole_window(w); break;
    case kChangeRebuildScore:
        rebuild_score(1);
        redraw_score_now(&w->scoreRect, kRedrawScoreContent);
        {
            // The first word is the command and the rest are 0; it goes to the editor windows of
            // the same owner once the score itself is rebuilt.
            const int16_t args[16] = {kEditorsSongChanged};
            broadcast_command(kEditorWindowKinds, 0, w->owner, args);
        }
        break;
    case kChangeAllStaves:
        w->changedParts = w->partMask;
        // The bar and beat caches were built from the signatures, so both are dropped before the
        // staves are refreshed and ask for them again.
        free_composite_signatures();
        reset_grid_caches();
        refresh_staves(kAllStaves);
        redraw_score_now(&w->scoreRect, kRedrawScoreContent);
        break;
    case kChangePages: {
        if ((w->flags & kScorePageMode) != 0) {
            int32_t range[2] = {0, 0};
            page_range(w->pageIndex, range, 0);
            // The pages are divided again only if the current page no longer covers the ticks
            // shown; the redraw follows either way.
            if (range[0] != w->leftTick || range[1] != w->rightTick)
                paginate(1);
        }
        redraw_score_now(&w->scoreRect, kRedrawScoreContent);
        break;
    }
    case kChangeRange: refresh_recorded_range(scoreChanges.staffMask, scoreChanges.notesChanged); break;
    case kChangeShownRange:
        scoreChanges.from = w->leftTick;
        scoreChanges.to = w->rightTick;
        refresh_recorded_range(scoreChanges.staffMask, scoreChanges.notesChanged);
        break;
    case kChangeAllInRange:
        // Repaints the recorded area first, then refreshes all staves over the recorded ticks,
        // whatever mask was noted.
        repaint_dirty(w);
        scoreChanges.staffMask = kAllStaves;
        scoreChanges.notesChanged = 0;
        refresh_recorded_range(kAllStaves, 0);
        break;
    case kChangePlacement:
        place_all_symbols(w->firstStaff, w->leftTick, w->rightTick);
        redraw_score_now(&w->scoreRect, kRedrawScoreContent);
        break;
    // Changes to single symbols need no refresh, only their recorded boxes drawn again.
    default: repaint_dirty(w); break;
    }
}

// Records a range for each event flagged for removal in the window's parts and asks for the purge.
// The events stay in their lists until apply_changes, so it has to run before that.
void mark_changed_notes()
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    for (int16_t slot = 0; slot < 32; ++slot) {
        if ((w->partMask >> slot & 1u) == 0 || edit_slot_table.in_use[slot] == 0)
            continue;
        EventNode* head = get_edit_list(slot);
        // The node without a successor closes the list and is not an event to look at.
        for (EventNode* e = head->next; e != nullptr && e->next != nullptr; e = e->next) {
            // kEventShifted marks an event already recorded here, so a second call does not count
            // it twice.
            if ((e->flags & kEventRemove) == 0 || (e->flags & kEventShifted) != 0)
                continue;
            ScoreChangeRequest request{};
            request.staffMask = 1u << slot;
            // Starts empty, so that an unchanged range after widen_range shows that no staff gave
            // an extent.
            request.from = kEmptyFrom;
            request.to = kEmptyTo;
            // A note-on with velocity 0 counts as a note's end and takes only its own tick, like
            // the other events.
            if (e->status >= 0x90 && e->status <= 0x9F && e->data2 != 0) {
                request.notesChanged = 1;
                widen_range(nullptr, nullptr, e, &request.from, &request.to);
            } else {
                request.from = request.to = e->position;
            }
            // an event no staff shows gives its own extent
            if (request.from > request.to) {
                request.from = e->position;
                // An event at 960 with a length of 192 gives 960..1152; one without a length gives
                // its single tick.
                request.to = e->position + ((e->flags & kNodeHasLength) != 0 ? e->length : 0);
            }
            note_change(kChangeRange, request);
            e->flags |= kEventShifted;
            pendingEventDeletions = true;
        }
    }
}

// Deletes the selection in two parts: symbols that stand for events are removed together with
// their events, then the selected layout symbols go. Both parts share one undo step and one final
// update.
void delete_selected()
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    // Opened once before anything changes; the single deletions below carry undo 0.
    begin_score_undo();
    reset_changes();
    set_widen_nesting(1);
    DeleteRequest request{};
    request.undo = 0;
    request.deselect = 1;
    for (StaffRecord* staff = w->firstStaff; staff != nullptr; staff = staff->nextStaff) {
        if (staff->selectedCount <= 0)
            continue;
        select_staff_metrics(staff->metrics);
        for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0;) {
            // Fetched first, since the deletion may take the symbol out of the list.
            ScoreSymbol* next = s->next;
            // Other selected symbols are passed over here and left to the layout deletion below.
            const bool standsForEvents = (s->key & (kKeyLinked | kKeyLayoutPart)) != 0 || symbol_type(s) == kSymTimeSignature;
            if ((s->flags & kSymbolSelected) != 0 && standsForEvents) {
                ScoreHit hit{};
                hit.code = 2;
                hit.staff = staff;
                delete_symbol_with_event(s, &hit, &request);
            }
            s = next;
        }
    }
    // Has to follow the deletions, which decide the events to go, and come before apply_changes,
    // which purges them and refreshes the ranges recorded here.
    mark_changed_notes();
    delete_selected_layout_symbols();
    delete_layout_symbols(1);
    apply_changes();
    // Pairs with the call that set the nesting to 1, and comes after the update so that the whole
    // edit runs inside it.
    set_widen_nesting(0);
}
