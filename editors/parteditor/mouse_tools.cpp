/*
 * Carries out the event-area tools of the part editors: drawing and painting notes, stretching a
 * note's end, nudging or dragging events in time and pitch, and cutting notes. run_tool_action
 * picks a tool by number; the tool reads the press from editor_mouse, tracks the pointer itself
 * and converts pixels to ticks. An edit opens a ToolStep first, backs up nodes it alters in place,
 * writes positions, pitches and lengths under the real-time lock, and then has the editor redrawn
 * and notified. The event lists are sorted by position and end in a node without a next, which the
 * loops here treat as the end and not as an event.
 */
#include "editors/parteditor/mouse_tools.h"

#include <algorithm>
#include <climits>
#include <vector>
#include "editors/editor_links.h"
#include "editors/functions/event_edits.h"
#include "editors/parteditor/editor_commands.h"
#include "editors/parteditor/editor_drawing.h"
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_notices.h"
#include "editors/parteditor/editor_selection.h"
#include "editors/parteditor/editor_toolbar.h"
#include "editors/parteditor/mouse_editing.h"
#include "editors/parteditor/editor_neighbours.h"
#include "sequencer/audition.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/drag_tracking.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/rt_lock.h"

namespace {

// Values for the editor's undoName. A length drag leaves kUndoNameInsert standing, so a note that
// is drawn and stretched in one go stays an insert.
constexpr int16_t kUndoNameLength = 8;
constexpr int16_t kUndoNameInsert = 16;
constexpr int16_t kUndoNameMove = 18;
constexpr int16_t kUndoNameCopy = 19;
constexpr int16_t kPencilDragWait = 15;        // window-layer ticks before a length drag
constexpr int16_t kFewMovedEvents = 5;          // up to this many are redrawn one by one (copy: 10)
// Floor in ticks for the length of a single dragged note. It matters for grids finer than 4 ticks;
// with a coarser grid, one grid step is the floor.
constexpr int32_t kShortestDraggedNote = 4;
constexpr int kToolDragY = 0, kToolDragX = 1;      // the drag record's points are (y, x)

// Positions and pitches of played lists change under the real-time lock.
struct ToolListLock {
    // The value enter_rt_lock returned goes back to leave_rt_lock when the scope ends, on early
    // exits too. Keep the scope down to the writes themselves, since playback shares this lock.
    int16_t entered = enter_rt_lock();
    ~ToolListLock() { leave_rt_lock(entered); }
};

uint16_t tool_flags(const PartEditor* e) { return uint16_t(e->toolbar.flags); }
// The floor of 1 keeps a snap setting of zero ticks from reaching the grid arithmetic, and a nudge
// still moves by one tick.
int32_t tool_grid(const PartEditor* e) { return std::max<int32_t>(1, get_snap_ticks(e->toolbar.snapIndex)); }
int32_t new_note_length(const PartEditor* e) { return length_for_index(e->toolbar.lengthIndex); }
// Both the note status and the length flag are needed. An event without the flag gets no pitch
// change, length drag or cut.
bool tool_note(const EventNode* n) { return (n->status & 0xF0) == 0x90 && (n->flags & kNodeHasLength) != 0; }
// The right and bottom edges count as inside.
bool inside_rect(const ClassicRect& r, int16_t x, int16_t y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }
// Gives 0 without a part or with a channel of zero or below. Otherwise the low four bits are
// taken, so the result can be ORed into a status byte.
uint8_t tool_channel(const PartEditor* e) { return uint8_t(e->part != nullptr && e->part->channel > 0 ? e->part->channel & 0x0F : 0); }

void audition_tool_note(PartEditor* e, EventNode* n)
{
    if ((tool_flags(e) & kToolbarAudition) == 0 || !tool_note(n))
        return;
    // A copy with cleared links is played, so the player gets this one event and cannot run on
    // into the rest of the list.
    EventNode copy = *n;
    copy.next = copy.prev = nullptr;
    play_single_event(&copy);
}

void redraw_tool_event(PartEditor* e, EventNode* n)
{
    // Without a window nothing is drawn, so the tools can call this unconditionally.
    if (!editor_has_window(e))
        return;
    if (is_list_editor(e)) {
        redraw_list_rows(e, 13);
        return;
    }
    redraw_event(e, n, &e->eventRect);
}

// The step's end: the toolbar's event item, the notice, the marked events and the Edit menu.
void finish_tool(PartEditor* e, int16_t notice)
{
    if (editor_has_window(e))
        draw_toolbar_element_clipped(e, 22);
    // The notice goes out before the marked events are removed. Callers must not touch a forgotten
    // note after this point.
    send_editor_notice(e, notice);
    remove_marked_events(e);
    update_edit_menu(e);
}

// One tool's edit step: it opens before the tool's first change, once, so that one Undo
// takes the whole tool back and a tool that changes nothing keeps the last step.
struct ToolStep {
    bool open = false;
    void begin(PartEditor* e)
    {
        if (open)
            return;
        e->snapshotPending = 1;
        open_edit_step(e);
        open = true;
    }
};

// Key editor: a shown note of the current slot at exactly this position and pitch.
bool note_already_there(PartEditor* e, int32_t position, int16_t pitch)
{
    // The search yields the first node at or after the position, so the loop has to look only at
    // the run of nodes sharing that position. mainEntry must be set; draw_notes checks it before
    // any insert.
    EventNode* head = get_edit_list(e->mainEntry->slot);
    for (EventNode* n = find_event_at(head, position); n->next != nullptr && n->position == position; n = n->next)
        if (!is_continuation_node(n) && tool_note(n) && n->data1 == pitch && (n->flags & kNodeHidden) == 0)
            return true;
    return false;
}

// Step 3 of the pencil and the paint tool: one note at the position, unless the key editor
// shows one there already.
EventNode* insert_note_at(PartEditor* e, ToolStep& step, int32_t position, int16_t pitch)
{
    // The list editor skips this test, so there a second equal note at the same position is
    // allowed.
    if (!is_list_editor(e) && note_already_there(e, position, pitch))
        return nullptr;
    step.begin(e);
    EventNode* head = get_edit_list(e->mainEntry->slot);
    // Searching for position + 1 places the new event behind those already at the same position:
    // for 480 the search is for 481, so existing events at 480 stay in front.
    EventNode* n = new_event_at(e, find_event_at(head, position + 1), position, pitch);
    if (n == nullptr)
        return nullptr;
    e->undoName = kUndoNameInsert;
    e->undoTextPending = 1;
    refresh_shown_ranges(e);
    audition_tool_note(e, n);
    const bool insert_mode = (tool_flags(e) & kToolbarInsertMode) != 0;
    // Insert mode makes room by moving everything behind the new note later by its length: with a
    // length of 96, a following event at 480 goes to 576. The test on the second next makes sure
    // that a real event follows and not just the end node.
    if (insert_mode && n->next->next != nullptr)
        shift_events(n->next, new_note_length(e));
    select_event(e, n, kSelectTouch);
    set_several_selected(e);
    // Insert mode has moved the later events as well, so redrawing the new one alone would leave
    // them at their old places.
    if (insert_mode)
        redraw_editor(e, 15);
    else
        redraw_tool_event(e, n);
    return n;
}

// Waits until the pointer leaves (x, y) or the button comes up.
void wait_for_pointer_move(PartEditor* e, int16_t* x, int16_t* y)
{
    // x and y are updated in place. When the button comes up they hold the last point read, which
    // the paint loop still handles before it ends. The one-tick delay keeps the wait from
    // spinning.
    const int16_t ox = *x, oy = *y;
    while (mouse_held() != 0) {
        read_editor_mouse(e, x, y);
        if (*x != ox || *y != oy)
            return;
        delay_ticks(1);
    }
}

// Handed to the outline callback through the drag record's user pointer. It lives on the stack of
// drag_note_length, which is enough because tracking returns before that function does.
struct LengthDrag {
    PartEditor* editor;
    EventNode* clicked;
    int16_t clickedRight;     // x of the clicked note's end at the start
    bool sameLength;          // Ctrl: every selected note takes the clicked note's new length
};

// The outlines of the selected notes as the clicked note's end follows the pointer.
void draw_length_outlines(DragRecord* d)
{
    auto* ld = static_cast<LengthDrag*>(d->user);
    PartEditor* e = ld->editor;
    // An unselected note is stretched alone, so its own outline is enough.
    if ((ld->clicked->flags & kNodeSelected) == 0) {
        drag_outline(d);
        return;
    }
    // Two measures of the same drag, in pixels. If the clicked note spans 100 to 200 and its end
    // is pulled to 220, shift is 20 and width is 120. Another selected note from 300 to 340 is
    // then outlined to 360, or to 420 with Ctrl.
    const int16_t shift = int16_t(d->rect[2] - ld->clickedRight);
    const int16_t width = int16_t(d->rect[2] - d->rect[0]);
    for (int i = 0; i < e->entryCount; ++i)
        for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next) {
            ClassicRect r{};
            if (is_continuation_node(n) || !tool_note(n) || (n->flags & kNodeSelected) == 0 || !e->ops.eventRect(e, n, &r))
                continue;
            DragRecord outline{};
            outline.rect[0] = r.left, outline.rect[1] = r.top, outline.rect[3] = r.bottom;
            outline.rect[2] = int16_t(ld->sameLength ? r.left + width : r.right + shift);
            drag_outline(&outline);
        }
}

// Step 4 of the pencil: the note's end follows the pointer until the button comes up.
void drag_note_length(PartEditor* e, ToolStep& step, EventNode* note)
{
    ClassicRect r{};
    if (!e->ops.eventRect(e, note, &r))
        return;
    // Ctrl is read once here, so pressing or releasing it during the drag does not change the
    // mode.
    LengthDrag ld{e, note, r.right, (poll_modifier_keys() & kModCtrl) != 0};
    DragRecord drag{};
    drag.rect[0] = r.left, drag.rect[1] = r.top, drag.rect[2] = r.right, drag.rect[3] = r.bottom;
    // The left limit is the note's own start, so its end cannot be dragged past it. The array is
    // local and has to outlive the tracking call.
    int16_t limit[4] = {r.left, e->eventRect.top, e->eventRect.right, e->eventRect.bottom};
    drag.limit = limit;
    drag.horizontal = &e->timeScroller;
    drag.user = &ld;
    // the left edge stays, the right follows the pointer
    drag.flags = drag_flags::kLockY | drag_flags::kFromLeft | drag_flags::kScrollX;
    drag.feedback = draw_length_outlines;
    track_editor_drag(e, &drag);
    // A press let go where it was made is a slow click: the end would jump to the pointer and
    // the notes keep their lengths instead.
    if (drag.rect[2] == editor_mouse.x)
        return;
    // For a note just drawn by the pencil the step is already open and this does nothing, so one
    // Undo takes back the insert together with the new length.
    step.begin(e);
    const int32_t grid = tool_grid(e);
    const int32_t dragged_end = editor_x_to_tick(e, drag.rect[2]);
    if ((note->flags & kNodeSelected) != 0) {
        // The notes are collected before any is changed, because splitting and forgetting alter
        // the lists this loop walks.
        std::vector<EventNode*> selected;
        for (int i = 0; i < e->entryCount; ++i)
            for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next)
                if (!is_continuation_node(n) && tool_note(n) && (n->flags & kNodeSelected) != 0)
                    selected.push_back(n);
        const int32_t clicked_start = note->position, clicked_end = note->position + note->length;
        for (EventNode* n : selected) {
            // Ctrl applies the clicked note's new length, otherwise the end moves by the same
            // number of ticks. Say the clicked note runs from 480 to 576 and is dragged to 672: a
            // note at 960 with length 48 ends at 1152 with Ctrl and at 1104 without, each before
            // snapping.
            const int32_t end = ld.sameLength
                                    ? editor_snap_to_grid(&e->displayMeter, n->position + (dragged_end - clicked_start), grid)
                                    : editor_snap_to_grid(&e->displayMeter, n->position + n->length + (dragged_end - clicked_end), grid);
            if (end == n->position + n->length)
                continue;
            // the trimmed copy takes the selection; the old note goes with the marked events
            EventNode* copy = split_event(n, std::max(end, n->position + 1), false);
            // If no copy could be made, the old note is kept as it is; forgetting it regardless
            // would lose the note.
            if (copy != nullptr) {
                forget_event(e, n);
                copy->flags = uint16_t(copy->flags | kNodeSelected);
            }
        }
        if (e->undoName != kUndoNameInsert)
            e->undoName = kUndoNameLength;
        e->undoTextPending = 1;
        redraw_editor(e, 15);
        return;
    }
    // The pointer may lie left of the shortest useful end, so the width starts at one grid step.
    // With a note at 480 and a grid of 48, a drag to 490 counts as 528.
    const int32_t width = std::max(grid, dragged_end - note->position);
    const int32_t end = editor_snap_to_grid(&e->displayMeter, note->position + width, grid);
    // The grid floor is applied again because snapping can shorten a note that starts off the
    // grid: at 490 with grid 48, an end of 538 that snaps to 528 leaves 38 ticks, which is raised
    // to 48. The upper bound is what the 16-bit length field can hold.
    const int32_t length = std::max(grid, std::min<int32_t>(std::max<int32_t>(end - note->position, kShortestDraggedNote), 0xFFFF));
    // Unlike the selected notes above, this one is changed in place, so its old state must be
    // saved before the write.
    backup_event(note);
    {
        ToolListLock lock;
        note->length = uint16_t(std::min<int32_t>(length, 0xFFFF));
    }
    if (e->undoName != kUndoNameInsert)
        e->undoName = kUndoNameLength;
    e->undoTextPending = 1;
    if (editor_has_window(e))
        redraw_event_row(e, note, 1, &e->eventRect);
}

// Moves the event (with its continuation nodes) by the changes and re-sorts it in its list.
void move_one(EventNode* n, int32_t ticks, int16_t pitch_change, int16_t slot)
{
    // An event can span several nodes. Both loops test for the last node after their body, so that
    // it is included too, and the backups are complete before any position changes.
    EventNode* last = last_node_of_event(n);
    for (EventNode* m = n;; m = m->next) {
        backup_event(m);
        if (m == last)
            break;
    }
    EventNode* head = get_edit_list(slot);
    // The target is looked up while the list is still in order; once the positions below are
    // changed, the search could no longer rely on the sorting. The + 1 puts the event behind
    // others already at the new position.
    EventNode* before = find_event_at(head, n->position + ticks + 1);
    {
        ToolListLock lock;
        for (EventNode* m = n;; m = m->next) {
            m->position += ticks;
            if (m == last)
                break;
        }
        // The pitch stops at the ends of the range, so 120 raised by 12 becomes 127. Events other
        // than notes move in time only.
        if (tool_note(n))
            n->data1 = uint8_t(std::clamp(n->data1 + pitch_change, 0, 127));
    }
    move_event_in_slot(n, before, slot);
    // An audio event has a counterpart in the record list. It is moved after the event, because it
    // takes over the event's final position.
    if (n->part != nullptr && n->part->track_class == kTrackClassAudio)
        if (EventNode* twin = audio_record_list_link.find_record_twin(n))
            audio_record_list_link.move_event_to_position(twin, n->position);
}

// A copy of the event at the changes, selected and inserted with undo; the source is
// deselected.
EventNode* copy_one(EventNode* n, int32_t ticks, int16_t pitch_change, int16_t slot)
{
    EventNode* copy = copy_event_chain(n);
    if (copy == nullptr)
        return nullptr;
    // The copied chain is not in a list yet and ends in a null pointer, so this loop has no end
    // node to leave out. The backed-up flag is cleared because it describes the source node, and
    // the selection is then set again on the first node alone.
    for (EventNode* c = copy; c != nullptr; c = c->next) {
        c->position += ticks;
        c->flags = uint16_t(c->flags & ~(kNodeSelected | kNodeBackedUp));
    }
    if (tool_note(copy))
        copy->data1 = uint8_t(std::clamp(copy->data1 + pitch_change, 0, 127));
    copy->flags = uint16_t(copy->flags | kNodeSelected);
    {
        ToolListLock lock;
        n->flags = uint16_t(n->flags & ~kNodeSelected);
    }
    insert_events_undoable(find_event_at(get_edit_list(slot), copy->position + 1), copy);
    return copy;
}

bool moves_with_group(const PartEditor* e, const EventNode* n)
{
    // Continuation nodes are left out because move_one and copy_one take them along with their
    // first node. Hidden events stay put even when selected.
    if (is_continuation_node(n) || (n->flags & kNodeSelected) == 0 || (n->flags & kNodeHidden) != 0)
        return false;
    // Outside the list editor just the notes of a selection move; other selected events keep their
    // place.
    return is_list_editor(e) || tool_note(n);
}

// Whether few enough selected events are involved to redraw them one by one.
bool few_selected_moved(const PartEditor* e, bool copy)
{
    // Counting stops as soon as the limit is passed, so a large selection is not walked to its
    // end. Six events are too many for a move, while a copy allows ten.
    int count = 0;
    for (int i = 0; i < e->entryCount && count <= (copy ? 2 * kFewMovedEvents : kFewMovedEvents); ++i)
        for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next)
            if (moves_with_group(e, n) && ++count > (copy ? 2 * kFewMovedEvents : kFewMovedEvents))
                break;
    return count <= (copy ? 2 * kFewMovedEvents : kFewMovedEvents);
}

void move_group(PartEditor* e, ToolStep& step, int32_t ticks, int16_t pitch_change, bool copy)
{
    // Each event is kept with the slot of its list, since the group can span several entries and
    // the moves below re-sort those lists.
    std::vector<std::pair<EventNode*, int16_t>> group;
    for (int i = 0; i < e->entryCount; ++i)
        for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next)
            if (moves_with_group(e, n))
                group.push_back({n, e->entries[i].slot});
    for (auto [n, slot] : group) {
        // One event that would land before its part's start holds back the whole group, so the
        // distances between events survive. With a part starting at 480 and events at 480 and 960,
        // a change of -96 becomes 0 for both. Events without a part have no such limit, and the
        // 64-bit sum cannot overflow.
        const int32_t part_start = n->part != nullptr ? n->part->start : INT32_MIN;
        if (int64_t(n->position) + ticks < part_start) {
            // the group stays in time (pitch only), and a copy becomes a move
            ticks = 0;
            copy = false;
            break;
        }
    }
    step.begin(e);
    e->undoName = copy ? kUndoNameCopy : kUndoNameMove;
    e->undoTextPending = 1;
    // This is counted after the check above, which may have turned the copy into a move with its
    // lower limit.
    const bool few = !is_list_editor(e) && few_selected_moved(e, copy);
    // to the right from the last event back, so that no event is met twice
    if (!copy && ticks > 0)
        std::reverse(group.begin(), group.end());
    // When few events are involved, each is redrawn at its old place before it changes and at its
    // new place afterwards. A copy that could not be made is passed over.
    for (auto [n, slot] : group) {
        if (few)
            redraw_tool_event(e, n);
        EventNode* placed = copy ? copy_one(n, ticks, pitch_change, slot) : n;
        if (!copy)
            move_one(n, ticks, pitch_change, slot);
        if (few && placed != nullptr)
            redraw_tool_event(e, placed);
    }
    refresh_shown_ranges(e);
    if (!few)
        redraw_editor(e, 15);
}

struct MoveDrag {
    PartEditor* editor;
    int32_t anchor;           // ticks: the group's earliest position
    int32_t startTick;        // ticks at the outline's left at the start
    // Last pitch sounded by move_feedback. It starts at -1, which no playable pitch equals, so the
    // first one under the outline is heard as well.
    int16_t lastPitch;
    bool started;
};

// The pointer is held where the outline's row top lies on a row and its anchor on the grid,
// unless Ctrl is held.
void constrain_move_outline(DragRecord* d)
{
    auto* md = static_cast<MoveDrag*>(d->user);
    PartEditor* e = md->editor;
    if (!md->started) {
        // the first call comes before the drag has a last point
        md->started = true;
        return;
    }
    if ((poll_modifier_keys() & kModCtrl) != 0)
        return;
    // Where the outline's left edge would go with this pointer step. Only the pointer's current
    // point is corrected here; the outline follows from it.
    const int16_t left = int16_t(d->rect[0] + d->current[kToolDragX] - d->last[kToolDragX]);
    const int32_t change = editor_x_to_tick(e, left) - md->startTick;
    // The anchor is snapped and not the outline's edge, so the events keep their distances. With
    // the anchor at 500, a change of 50 gives 550; if that snaps to 528, the change shrinks to 28
    // ticks and the pointer is put back by the pixels for the other 22.
    const int32_t snapped = editor_snap_to_grid(&e->displayMeter, md->anchor + change, tool_grid(e)) - md->anchor;
    d->current[kToolDragX] = int16_t(d->current[kToolDragX] + editor_tick_to_x(e, md->startTick + snapped) - left);
    if (!is_list_editor(e) && e->rowHeight > 0) {
        const int16_t top = int16_t(d->rect[1] + d->current[kToolDragY] - d->last[kToolDragY]);
        const int16_t rows = int16_t(top - e->eventRect.top);
        // The double remainder keeps the offset from 0 to rowHeight - 1 above the area's top as
        // well. With rows of 10 pixels, -3 gives 7, so the outline goes up to -10 and not down to
        // 0.
        const int16_t off = int16_t(((rows % e->rowHeight) + e->rowHeight) % e->rowHeight);
        d->current[kToolDragY] = int16_t(d->current[kToolDragY] - off);
    }
}

// A new pitch under the outline is heard once.
void move_feedback(DragRecord* d)
{
    drag_outline(d);
    auto* md = static_cast<MoveDrag*>(d->user);
    PartEditor* e = md->editor;
    if (is_list_editor(e) || (tool_flags(e) & kToolbarAudition) == 0)
        return;
    // One pixel below the outline's top lies within the row itself and not on its border.
    const int16_t pitch = row_at_y(e, int16_t(d->rect[1] + 1));
    if (pitch == md->lastPitch || pitch < 0 || pitch > 127)
        return;
    md->lastPitch = pitch;
    EventNode note{};
    note.status = uint8_t(0x90 | tool_channel(e));
    note.data1 = uint8_t(pitch);
    note.data2 = 64;
    note.data3 = 64;
    note.length = 96;
    note.flags = kNodeHasLength;
    note.part = e->part;
    play_single_event(&note);
}

}  // namespace

// Chooses a new note's velocity from the keys held at that moment: 127 with none, 64 with Ctrl, 96
// with Shift, and 32 with Alt or a combination. Because it is asked for every note made, the
// velocity can change in the middle of a paint stroke.
uint8_t new_note_velocity()
{
    const int16_t mods = int16_t(poll_modifier_keys() & (kModCtrl | kModAlt | kModShift));
    return mods == 0 ? 127 : mods == kModCtrl ? 64 : mods == kModShift ? 96 : 32;
}

// Makes a note or channel event in front of the given node, with undo, and returns null when
// nothing was inserted. Callers must find that node themselves so that the list stays sorted by
// position.
EventNode* new_event_at(PartEditor* e, EventNode* before, int32_t position, int16_t pitch)
{
    // Bit 7 catches negative pitches as well as 128 to 255, so a row outside the keyboard makes no
    // note.
    if ((pitch & 0x80) != 0 || e->mainEntry == nullptr)
        return nullptr;
    const uint8_t status = e->toolbar.insertStatus;
    // Outside the list editor a note is made whatever status the toolbar has set.
    const bool note = !is_list_editor(e) || (status & 0xF0) == 0x90;
    // events with data of their own (SysEx, the internal kinds) and audio events are made by
    // the list editor's own insert, not by the tools here
    if (!note && (status < 0x80 || status >= 0xF0))
        return nullptr;
    if (e->part != nullptr && e->part->track_class == kTrackClassAudio)
        return nullptr;
    // out of nodes: nothing is inserted and the tool does nothing more
    EventNode* n = new_cleared_node();
    if (n == nullptr)
        return nullptr;
    n->position = position;
    n->part = e->part;
    if (note) {
        n->status = uint8_t(0x90 | tool_channel(e));
        n->data1 = uint8_t(pitch);
        n->data2 = new_note_velocity();
        n->data3 = 64;
        // The length is at least one tick and at most what the 16-bit field holds.
        n->length = uint16_t(std::clamp<int32_t>(new_note_length(e), 1, 0xFFFF));
        n->flags = kNodeHasLength;
    } else {
        n->status = uint8_t((status & 0xF0) | tool_channel(e));
        n->data2 = (status & 0xF0) == 0xE0 ? 0x40 : 0;   // a bend starts in the middle
    }
    insert_events_undoable(before, n);
    return n;
}

// Moves the event and everything behind it by the same ticks, which keeps their order among
// themselves. Nothing is re-sorted, so a negative change must not carry the first one past its
// predecessor. The end node stays where it is.
void shift_events(EventNode* event, int32_t ticks)
{
    if (event == nullptr || ticks == 0)
        return;
    for (EventNode* n = event; n->next != nullptr; n = n->next)
        backup_event(n);
    ToolListLock lock;
    for (EventNode* n = event; n->next != nullptr; n = n->next)
        n->position += ticks;
}

// Tracks a drag with the editor's window as the draw target, so that outlines land there, and then
// restores the previous target. Whatever the record points to must stay alive until this returns.
void track_editor_drag(PartEditor* e, DragRecord* drag)
{
    if (editor_has_window(e))
        push_and_draw_to(e->window);
    track_mouse_drag(drag);
    if (editor_has_window(e))
        pop_draw_target();
}

DragRecord track_editor_line(PartEditor* e, int16_t x, int16_t y, const ClassicRect& area)
{
    DragRecord drag{};
    drag.rect[0] = drag.rect[2] = x;
    drag.rect[1] = drag.rect[3] = y;
    int16_t limit[4] = {area.left, area.top, area.right, area.bottom};
    drag.limit = limit;
    drag.flags = drag_flags::kLine;
    track_editor_drag(e, &drag);
    // The limit array is local to this function, so the returned record must not carry a pointer
    // to it.
    drag.limit = nullptr;
    return drag;
}

// Runs the pencil and the paint tool. The pencil takes the event under the pointer or inserts one,
// and then lets its end be dragged; painting keeps inserting until the button comes up. One
// ToolStep serves the whole press, so a stroke of many notes is a single Undo.
void draw_notes(PartEditor* e, int16_t mode)
{
    if (e->mainEntry == nullptr)
        return;
    const bool alt = (editor_mouse.modifiers & kModifierAlt) != 0;
    int16_t x = editor_mouse.x, y = editor_mouse.y;
    const int16_t down_y = y;
    EventNode* event = nullptr;
    ToolStep step;
    if (mode == kPencilNote) {
        int16_t left = 0, top = 0, width = 0;
        event = hit_event(e, x, y, &left, &top, &width);
        // A hit without any width counts as a miss, so the pencil inserts a new event there.
        if (event != nullptr && width < 1)
            event = nullptr;
        // With Alt the pencil works on existing events only.
        if (event == nullptr && alt)
            return;
    }
    if (event == nullptr) {
        const int32_t grid = tool_grid(e);
        // Start values that no real point matches together, so the first one is handled.
        int32_t last_position = INT32_MIN;
        int16_t last_pitch = -1;
        for (;;) {
            if (inside_rect(e->eventRect, x, y)) {
                // The list editor's rows are not pitches, so a fixed 60 is used there. Elsewhere
                // the stroke stays on the row of the press, and with Alt it follows the pointer's
                // row.
                const int16_t pitch = is_list_editor(e) ? int16_t(60) : row_at_y(e, alt ? y : down_y);
                const int32_t position = editor_snap_to_grid(&e->displayMeter, editor_x_to_tick(e, x), grid);
                // Pointer steps that snap to the same position and pitch are dropped; otherwise a
                // slow stroke would try the same note again and again.
                if (position != last_position || pitch != last_pitch) {
                    last_position = position, last_pitch = pitch;
                    if (EventNode* made = insert_note_at(e, step, position, pitch))
                        event = made;
                }
            }
            // The button is tested after the insert, so even a very short click makes its note.
            if (mode == kPencilNote || mouse_held() == 0)
                break;
            wait_for_pointer_move(e, &x, &y);
        }
        // A quick click is over before this wait ends, and the new note then keeps the toolbar's
        // length.
        if (mode == kPencilNote)
            delay_ticks(kPencilDragWait);
    }
    if (mode == kPencilNote && event != nullptr && mouse_held() != 0 && tool_note(event))
        drag_note_length(e, step, event);
    finish_tool(e, kNoticeFlagsChanged);
}

void move_events(PartEditor* e, int16_t kind)
{
    int16_t left = 0, top = 0, width = 0;
    EventNode* hit = hit_event(e, editor_mouse.x, editor_mouse.y, &left, &top, &width);
    if (hit == nullptr || width <= 0)
        return;
    const int32_t grid = tool_grid(e);
    int32_t ticks = 0;
    int16_t pitch_change = 0;
    // A nudge moves just the clicked event, even when it belongs to a selection. A drag takes the
    // selection along if the clicked event is part of it.
    const bool group = kind == kMoveDrag && (hit->flags & kNodeSelected) != 0;
    // Alt has an effect for a group only; a single unselected event is moved, not copied.
    const bool copy = (editor_mouse.modifiers & kModifierAlt) != 0;
    if (kind != kMoveDrag) {
        audition_tool_note(e, hit);
        ticks = kind == kNudgeLeft ? -grid : grid;
    } else {
        ClassicRect outline{};
        e->ops.eventRect(e, hit, &outline);
        // The earliest position in the group is what gets snapped, and the outline grows to
        // enclose the group's events.
        int32_t anchor = hit->position;
        if (group) {
            for (int i = 0; i < e->entryCount; ++i)
                for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next) {
                    ClassicRect r{};
                    if (!moves_with_group(e, n) || !e->ops.eventRect(e, n, &r))
                        continue;
                    outline.left = std::min(outline.left, r.left), outline.top = std::min(outline.top, r.top);
                    outline.right = std::max(outline.right, r.right), outline.bottom = std::max(outline.bottom, r.bottom);
                    anchor = std::min(anchor, n->position);
                }
        } else {
            audition_tool_note(e, hit);
        }
        // The start tick is read back from the outline's pixel and not taken from the anchor, so
        // pixel rounding cancels out when the distance is worked out after the drag.
        MoveDrag md{e, anchor, editor_x_to_tick(e, outline.left), -1, false};
        const int16_t start_pitch = row_at_y(e, int16_t(outline.top + 1));
        DragRecord drag{};
        drag.rect[0] = outline.left, drag.rect[1] = outline.top, drag.rect[2] = outline.right, drag.rect[3] = outline.bottom;
        int16_t limit[4] = {e->eventRect.left, e->eventRect.top, e->eventRect.right, e->eventRect.bottom};
        drag.limit = limit;
        drag.horizontal = &e->timeScroller;
        drag.vertical = &e->rowScroller;
        drag.user = &md;
        drag.flags = drag_flags::kMoveMode | drag_flags::kScrollX | drag_flags::kScrollY | drag_flags::kConstrain |
                     (is_list_editor(e) ? drag_flags::kLockY : 0);
        drag.constrain = constrain_move_outline;
        drag.feedback = move_feedback;
        track_editor_drag(e, &drag);
        ticks = editor_x_to_tick(e, drag.rect[0]) - md.startTick;
        // Ctrl counts as it is held at the release: the distance then stays free, otherwise the
        // anchor lands on the grid.
        if ((poll_modifier_keys() & kModCtrl) == 0)
            ticks = editor_snap_to_grid(&e->firstMeter, anchor + ticks, grid) - anchor;
        // The pitch change is the difference between two rows read the same way: from 60 to 64
        // gives +4 for the whole group.
        if (!is_list_editor(e))
            pitch_change = int16_t(row_at_y(e, int16_t(drag.rect[1] + 1)) - start_pitch);
    }
    if (ticks == 0 && pitch_change == 0 && !is_list_editor(e))
        return;
    ToolStep step;
    if (group) {
        move_group(e, step, ticks, pitch_change, copy);
        if (is_list_editor(e))
            show_event(e, hit);
    } else {
        step.begin(e);
        e->undoName = kUndoNameMove;
        e->undoTextPending = 1;
        redraw_tool_event(e, hit);
        // The slot must be that of the list holding the event. An event of another part is
        // therefore looked up through its own part and not through the main entry.
        move_one(hit, ticks, pitch_change, e->mainEntry != nullptr && hit->part == e->part ? e->mainEntry->slot
                                                                                           : int16_t(hit->part->edit_slot));
        redraw_tool_event(e, hit);
        if (editor_has_window(e) && !is_list_editor(e))
            draw_toolbar_element_clipped(e, 22);
        e->toolbar.currentList = hit;
    }
    send_editor_notice(e, kNoticeEventsChanged);
    if (e->part != nullptr && e->part->track_class == kTrackClassAudio)
        editor_links.notify_devices_song_changed();
}

// Finds where the knife's line passes the middle height of an event's rectangle; returns 1 and
// sets x if that point lies between its left and right edges. For a rectangle from 100 to 110 in
// height and a line from (50, 95) to (70, 115), the middle is 105 and x becomes 60. When 0 is
// returned, x is left as it was.
int16_t knife_cross(const ClassicRect& r, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t* x)
{
    // A horizontal line has no single crossing, and the division below would be by zero.
    if (y1 == y2)
        return 0;
    const int32_t middle = (r.top + r.bottom) / 2;
    if (middle < std::min(y1, y2) || middle > std::max(y1, y2))
        return 0;
    const int32_t at = x1 + (middle - y1) * (x2 - x1) / (y2 - y1);
    if (at < r.left || at > r.right)
        return 0;
    *x = int16_t(at);
    return 1;
}

namespace {

// Cuts each event at its position: start mode keeps the part after the cut, end mode the
// part before; the old event is forgotten and goes with the marked events.
void trim_all(PartEditor* e, const std::vector<std::pair<EventNode*, int32_t>>& cuts, bool start_mode)
{
    ToolStep step;
    for (auto [n, at] : cuts) {
        // The cut must lie strictly inside the note; at its start or end, one of the two parts
        // would be empty.
        if (at <= n->position || !tool_note(n) || at >= n->position + n->length)
            continue;
        step.begin(e);
        e->undoName = kUndoNameLength;
        e->undoTextPending = 1;
        // The old event is given up only once its shortened copy exists.
        if (split_event(n, at, start_mode) != nullptr)
            forget_event(e, n);
    }
    redraw_editor(e, 15);
    send_editor_notice(e, kNoticeFlagsChanged);
    remove_marked_events(e);
}

}  // namespace

// Cuts along a line drawn across the events. With Ctrl it hands over to trim_one_event, which cuts
// at one position instead.
void trim_with_knife(PartEditor* e)
{
    if ((editor_mouse.modifiers & kModifierCtrl) != 0) {
        trim_one_event(e);
        return;
    }
    const DragRecord drag = track_editor_line(e, editor_mouse.x, editor_mouse.y, e->eventRect);
    // Alt counts whether it was held at the press or is held at the release.
    const bool start_mode = ((editor_mouse.modifiers | poll_modifier_keys()) & kModAlt) != 0;
    std::vector<std::pair<EventNode*, int32_t>> cuts;
    for (int i = 0; i < e->entryCount; ++i)
        for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next) {
            ClassicRect r{};
            int16_t x = 0;
            if (is_continuation_node(n) || (n->flags & kNodeHidden) != 0 || !e->ops.isShown(e, n) || !e->ops.eventRect(e, n, &r))
                continue;
            // A slanted line crosses each event at its own x, so the cut positions can differ from
            // row to row. They are gathered here and applied later, since cutting changes the
            // lists being walked.
            if (knife_cross(r, drag.start[kToolDragX], drag.start[kToolDragY], drag.line_end[kToolDragX], drag.line_end[kToolDragY], &x) != 0)
                cuts.push_back({n, editor_x_to_tick(e, x)});
        }
    trim_all(e, cuts, start_mode);
}

void trim_one_event(PartEditor* e)
{
    int16_t left = 0, top = 0, width = 0;
    EventNode* hit = hit_event(e, editor_mouse.x, editor_mouse.y, &left, &top, &width);
    if (hit == nullptr)
        return;
    // The half that was clicked decides which end is trimmed. With left 100 and width 40, a press
    // at 110 trims the start and one at 130 trims the end.
    const bool start_mode = editor_mouse.x < left + width / 2;
    DragRecord drag{};
    drag.rect[0] = drag.rect[2] = editor_mouse.x;
    drag.rect[1] = drag.rect[3] = editor_mouse.y;
    int16_t limit[4] = {e->eventRect.left, e->eventRect.top, e->eventRect.right, e->eventRect.bottom};
    drag.limit = limit;
    drag.flags = drag_flags::kLockY;
    track_editor_drag(e, &drag);
    // The cut follows the pointer's last x without snapping to the grid.
    const int32_t at = editor_x_to_tick(e, drag.current[kToolDragX]);
    std::vector<std::pair<EventNode*, int32_t>> cuts;
    // The selected events share one cut position; trim_all skips those it does not fall inside.
    if ((hit->flags & kNodeSelected) != 0) {
        for (int i = 0; i < e->entryCount; ++i)
            for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next)
                if (!is_continuation_node(n) && (n->flags & (kNodeSelected | kNodeHidden)) == kNodeSelected)
                    cuts.push_back({n, at});
    } else {
        cuts.push_back({hit, at});
    }
    trim_all(e, cuts, start_mode);
}

// Entry by tool number for the tools above. Any other number waits for the button to come up, so
// the press is used up without an edit.
void run_tool_action(PartEditor* e, int16_t tool)
{
    switch (tool) {
    case 3: draw_notes(e, kPencilNote); break;
    case 4: trim_with_knife(e); break;
    case 5: draw_notes(e, kPaintNotes); break;
    case 6: move_events(e, kNudgeLeft); break;
    case 7: move_events(e, kNudgeRight); break;
    default: wait_mouse_release(); break;
    }
}
