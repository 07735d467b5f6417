/*
 * Finds the event under the mouse, changes the selection and clears up after an edit step. A press
 * enters at arrow_press, which selects the event that hit_event found or hands over to
 * rubber_band_select. Both go through select_event, which marks what it changes with kTouched;
 * then the toolbar state is refreshed, a notice is sent, and remove_marked_events takes the marks
 * off and deletes marked events that are hidden. The loops that change flags across the lists hold
 * FlagLock, while drawing and deletion wait until it is released.
 */
#include "editors/parteditor/editor_selection.h"

#include <algorithm>
#include <vector>
#include "editors/parteditor/controller_lane.h"
#include "editors/editor_links.h"
#include "editors/functions/event_edits.h"
#include "editors/parteditor/display_filter.h"
#include "editors/parteditor/editor_drawing.h"
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/editor_resources.h"
#include "editors/parteditor/editor_neighbours.h"
#include "sequencer/editor_playback.h"
#include "sequencer/midi_input.h"
#include "sequencer/transport.h"
#include "shell/dialogs/tool_popups.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/drag_tracking.h"
#include "shell/windows/pointer.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/rt_lock.h"

namespace {

// Borrows the kNodeSplit bit as a mark: select_event sets it when called with kSelectTouch, and
// remove_marked_events clears it at the end of the step.
constexpr uint16_t kTouched = kNodeSplit;          // touched in this edit step
constexpr uint16_t kFromRecording = 0x2000;
constexpr uint16_t kShownNote = kNodeHasLength | kNodeSelected;
constexpr int16_t kBandMinimum = 4;                // pixels a band must exceed to select
constexpr int16_t kNoticeSelection = 30;

bool listed(const EventNode* n) { return n != nullptr && n->next != nullptr && n->prev != nullptr; }

// Flag words of played lists change under the real-time lock.
struct FlagLock {
    int16_t entered = enter_rt_lock();
    ~FlagLock() { leave_rt_lock(entered); }
};


void redraw_selection_of(PartEditor* e, EventNode* n)
{
    const ClassicRect view{e->eventRect.left, e->eventRect.top, e->eventRect.right, e->eventRect.bottom};
    if (is_list_editor(e))
        redraw_event_row(e, n, 1, &view);
    else
        redraw_event(e, n, &view);
}

bool in_view(const PartEditor* e, const EventNode* n)
{
    return n->position >= e->displayStart && n->position <= e->displayStart + e->visibleLength;
}

// The shown event next to n on the given side, or null.
EventNode* shown_neighbour(PartEditor* e, EventNode* n, bool forward)
{
    for (EventNode* m = forward ? n->next : n->prev; listed(m); m = forward ? m->next : m->prev)
        if (!is_continuation_node(m) && (m->flags & kNodeHidden) == 0 && e->ops.isShown(e, m))
            return m;
    return nullptr;
}

}  // namespace

EventNode* hit_event_in_slot(PartEditor* e, EditorSlotEntry* entry, int16_t x, int16_t y, int16_t* left, int16_t* top,
                             int16_t* width, int32_t from, int32_t to)
{
    *width = 0;
    const bool key = e->toolbar.kind == kKeyKind;
    const int16_t pitch = key ? row_at_y(e, y) : int16_t(-1);
    // A note may start well before the view and still reach into it, so the key editor searches
    // back by kLongestNote more. The other kinds stop at events that start before the given range.
    const int32_t lowest = key ? from - kLongestNote : from;
    // Walks backwards from the right end, so where events overlap the later one in the list wins.
    // The break below relies on the list being sorted by position.
    for (EventNode* n = find_event_at(get_edit_list(entry->slot), to); n->prev != nullptr; n = n->prev) {
        if (n->next == nullptr || is_continuation_node(n))
            continue;
        if (n->position < lowest)
            break;
        if ((n->flags & kNodeHidden) != 0 || !e->ops.isShown(e, n) || (key && n->data1 != pitch))
            continue;
        const int32_t end = (n->flags & kNodeHasLength) != 0 ? n->position + n->length : n->position;
        ClassicRect r;
        if (end < e->displayStart || !e->ops.eventRect(e, n, &r) || !point_in_rect(x, y, r))
            continue;
        *left = r.left, *top = r.top, *width = int16_t(r.right - r.left + 1);
        // The right edge belongs to the rectangle, hence the + 1: left 10 and right 19 give a
        // width of 10.
        return n;
    }
    return nullptr;
}

void make_entry_current(PartEditor* e, EditorSlotEntry* entry) { make_part_current(e, entry, entry->part); }

void make_part_current(PartEditor* e, EditorSlotEntry* entry, TrackRecord* part)
{
    if (entry == e->mainEntry && part == e->part)
        return;
    e->mainEntry = entry;
    e->part = entry->part = part;
    get_edit_list(entry->slot)->part = part;
    e->toolbar.currentList = get_edit_list(entry->slot);
    build_display_filter(e);
    // Held notes must be silenced while input_state still names the old track, because the
    // note-offs go to the track found there.
    silence_current_part();
    if (input_state.editorRecordTrack != nullptr)
        input_state.editorRecordTrack = part;
    // Playback was begun for the previous slot, so an active editor restarts it at the current
    // song position with the new one.
    if (e->active != 0) {
        end_editor_playback();
        begin_editor_playback(live_transport_block().songPosition, entry->slot);
    }
    set_part_of_notes(&e->keyList, part);
    refresh_editor_title(e, 1);
    redraw_editor(e, kDrawEvents | kDrawLane);
}

EventNode* hit_event(PartEditor* e, int16_t x, int16_t y, int16_t* left, int16_t* top, int16_t* width)
{
    *width = 0;
    if (is_list_editor(e)) {
        // The list editor tests only the y coordinate, so a click anywhere along a row finds its
        // event. lastVisible is an exclusive end: the walk stops there without testing it.
        for (EventNode* n = e->mainEntry != nullptr ? e->mainEntry->firstVisible : nullptr; listed(n); n = n->next) {
            if (n == e->mainEntry->lastVisible)
                break;
            ClassicRect r;
            if (!is_continuation_node(n) && e->ops.isShown(e, n) && e->ops.eventRect(e, n, &r) && r.top <= y &&
                y <= r.bottom) {
                *left = r.left, *top = r.top, *width = int16_t(r.right - r.left + 1);
                return n;
            }
        }
        return nullptr;
    }
    EditorRange range{};
    visible_range(e, &range, &e->eventCopy);
    const int32_t from = range.from, to = range.to;
    EditorSlotEntry* found_in = nullptr;
    EventNode* hit = nullptr;
    const auto overlaps = [&](const EditorSlotEntry& s) {
        return s.start <= range.to + kLongestNote && s.end >= range.from - kLongestNote;
    };
    if (e->mainEntry != nullptr && overlaps(*e->mainEntry)) {
        hit = hit_event_in_slot(e, e->mainEntry, x, y, left, top, width, from, to);
        found_in = e->mainEntry;
    }
    for (int i = 0; hit == nullptr && i < e->entryCount; ++i) {
        if (&e->entries[i] == e->mainEntry)
            continue;
        hit = hit_event_in_slot(e, &e->entries[i], x, y, left, top, width, from, to);
        found_in = &e->entries[i];
    }
    // A hit in another entry makes that entry current, so this is more than a query: it can change
    // the part, silence held notes, restart playback and redraw. The main entry is searched first,
    // so its events win over overlapping ones elsewhere.
    if (hit != nullptr && found_in != e->mainEntry)
        make_entry_current(e, found_in);
    return hit;
}

// Without kSelectToggle all other events are deselected and the given one is selected; with it
// only the given event flips. A null event without the toggle clears the whole selection. With A
// and B selected, a plain click on A deselects B and leaves A selected, and kSelectTouch marks
// both.
void select_event(PartEditor* e, EventNode* event, int16_t mode)
{
    std::vector<EventNode*> redraw;
    {
        FlagLock lock;
        if ((mode & kSelectToggle) == 0)
            for (int i = 0; i < e->entryCount; ++i)
                for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next) {
                    if ((n->flags & kNodeSelected) == 0 || n == event)
                        continue;
                    n->flags = uint16_t((n->flags & ~kNodeSelected) | ((mode & kSelectTouch) != 0 ? kTouched : 0));
                    if (in_view(e, n))
                        redraw.push_back(n);
                }
        if (listed(event)) {
            const bool on = (mode & kSelectToggle) != 0 ? (event->flags & kNodeSelected) == 0 : true;
            event->flags = uint16_t(on ? event->flags | kNodeSelected : event->flags & ~kNodeSelected);
            if ((mode & kSelectTouch) != 0)
                event->flags |= kTouched;
            redraw.push_back(event);
        }
    }
    // Drawing waits until the lock is released, so that the lock is held only for the flag
    // changes; the nodes were collected for this.
    if (editor_has_window(e))
        for (EventNode* n : redraw)
            redraw_selection_of(e, n);
}

int16_t update_selection_summary(PartEditor* e)
{
    int count = 0;
    EventNode* single = nullptr;
    for (int i = 0; i < e->entryCount && count <= 1; ++i)
        for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr && count <= 1; n = n->next)
            if ((n->flags & kShownNote) == kShownNote && (n->flags & kNodeHidden) == 0 && !is_continuation_node(n)) {
                ++count;
                single = n;
            }
    if (count == 1) {
        e->toolbar.currentList = single;
        e->toolbar.insertPitch = single->data1;
        // Keeps the message type without the channel: 0x93 becomes 0x90.
        e->toolbar.insertStatus = uint8_t(single->status & 0xF0);
    } else {
        e->toolbar.currentList = e->mainEntry != nullptr ? get_edit_list(e->mainEntry->slot) : nullptr;
    }
    // Gives 1 for none or one selected and 0 for several, which set_several_selected turns round
    // into the toolbar flag.
    return count <= 1 ? 1 : 0;
}

void set_several_selected(PartEditor* e)
{
    e->toolbar.flags = int16_t(update_selection_summary(e) == 0 ? e->toolbar.flags | kToolbarSeveralSelected
                                                                 : e->toolbar.flags & ~kToolbarSeveralSelected);
}

void select_in_band(PartEditor* e, const ClassicRect* band, int16_t area)
{
    const ClassicRect& within = area == kBandLane ? e->laneRect : e->eventRect;
    for (int i = 0; i < e->entryCount; ++i)
        for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next) {
            // Events already selected must be skipped, since the toggle used below would deselect
            // them; the band therefore only adds to the selection.
            if (is_continuation_node(n) || (n->flags & (kNodeSelected | kNodeHidden)) != 0 || !e->ops.isShown(e, n))
                continue;
            ClassicRect r;
            if (!e->ops.eventRect(e, n, &r))
                continue;
            // In the lane only the horizontal extent counts, so each event is treated as filling
            // the lane's full height.
            if (area == kBandLane)
                r.top = within.top, r.bottom = within.bottom;
            if (rects_meet(r, *band))
                select_event(e, n, kSelectToggle | kSelectTouch);
        }
}

void rubber_band_select(PartEditor* e, int16_t area, int16_t modifiers)
{
    // Shift keeps the old selection and the band adds to it; otherwise everything is deselected
    // first, so a plain click on an empty spot clears the selection.
    if ((modifiers & kModifierShift) == 0)
        select_event(e, nullptr, kSelectTouch);
    const ClassicRect& within = area == kBandLane ? e->laneRect : e->eventRect;
    int16_t limit[4] = {within.left, within.top, within.right, within.bottom};
    DragRecord drag{};
    drag.limit = limit;
    if (area == kBandLane) {
        drag.rect[1] = within.top, drag.rect[3] = within.bottom;
        drag.flags = drag_flags::kLockY;
    }
    track_mouse_drag(&drag);
    const ClassicRect band{drag.rect[0], drag.rect[1], drag.rect[2], drag.rect[3]};
    // A band of 4 pixels or less in both directions counts as a click and selects nothing; 5 in
    // either direction is enough.
    if (band.right - band.left > kBandMinimum || band.bottom - band.top > kBandMinimum)
        select_in_band(e, &band, area);
    set_several_selected(e);
    send_editor_notice(e, kNoticeSelection);
    remove_marked_events(e);
}

void arrow_press(PartEditor* e, int16_t x, int16_t y, int16_t modifiers)
{
    int16_t left = 0, top = 0, width = 0;
    EventNode* hit = hit_event(e, x, y, &left, &top, &width);
    if (hit == nullptr) {
        rubber_band_select(e, kBandEvents, modifiers);
        return;
    }
    // Shift toggles the note alone; a plain click keeps only the note selected
    select_event(e, hit, (modifiers & kModifierShift) != 0 ? kSelectToggle | kSelectTouch : kSelectTouch);
    set_several_selected(e);
    send_editor_notice(e, kNoticeSelection);
    remove_marked_events(e);
}

void choose_tool(PartEditor* e, int16_t x, int16_t y)
{
    const int16_t choice = popup_choice_dialog(kPartEditorToolPopup, int16_t(x - 20), int16_t(y - 20));
    if (choice >= 1 && choice <= 8) {
        e->tool = int16_t(choice - 1);
        set_editor_cursor(e, 1);
    }
}

void open_edit_step(PartEditor* e)
{
    dedupe_lane_events(e);
    if (e->snapshotPending == 0)
        return;
    // Reached only while snapshotPending is set. It is cleared here, so later calls open no second
    // undo until something sets it again.
    begin_event_undo();
    e->undoState = 0;
    e->snapshotPending = 0;
    e->undoTextPending = 1;
}

void forget_event(PartEditor* e, EventNode* event)
{
    const uint16_t kept = event->flags & kNodeHidden;
    // Hidden for the moment so that searches which honour the flag pass over it; the last line
    // puts the bit back as it was. The event must still be linked, because its neighbours are
    // looked up from it.
    event->flags |= kNodeHidden;
    if (EditorSlotEntry* main = e->mainEntry) {
        if (main->firstVisible == event || main->lastVisible == event) {
            if (is_list_editor(e)) {
                refresh_shown_ranges(e);
            } else {
                // Both limits may name this event, so the replacement is found once; with no shown
                // event after it the list's tail stands in.
                EventNode* next = shown_neighbour(e, event, true);
                if (next == nullptr)
                    next = get_list_tail(main->slot);
                if (main->firstVisible == event)
                    main->firstVisible = next;
                if (main->lastVisible == event)
                    main->lastVisible = next;
            }
        }
        if (e->toolbar.currentList == event)
            e->toolbar.currentList = get_edit_list(main->slot);
    }
    if (e->lastTouched == event)
        e->lastTouched = nullptr;
    if (e->auditionedEvent == event)
        e->auditionedEvent = nullptr;
    if (e->followEvent == event)
        e->followEvent = nullptr;
    event->flags = uint16_t((event->flags & ~kNodeHidden) | kept);
}

void remove_marked_events(PartEditor* e)
{
    std::vector<EventNode*> doomed;
    {
        FlagLock lock;
        for (int i = 0; i < e->entryCount; ++i)
            for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next) {
                if ((n->flags & kTouched) == 0 || is_continuation_node(n))
                    continue;
                n->flags = uint16_t(n->flags & ~kTouched);
                // An event is deleted only if it is touched, hidden and lacks kFromRecording; a
                // touched event that is not hidden just loses the mark.
                if ((n->flags & kNodeHidden) != 0 && (n->flags & kFromRecording) == 0)
                    doomed.push_back(n);
            }
    }
    // Deleted after the walk, as removal would break the links the loop follows. forget_event
    // comes first, so that the editor's own pointers no longer name the event when it goes.
    for (EventNode* n : doomed) {
        forget_event(e, n);
        delete_event_undoable(n);
    }
    if (e->part != nullptr && e->part->track_class == kTrackClassAudio)
        editor_links.notify_devices_song_changed();
}
