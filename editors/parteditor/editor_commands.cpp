/*
 * Carries out the commands, keys and toolbar changes of a part editor on the event lists of its
 * edit slots. Commands and keys enter through two dispatchers, and toolbar keys go on to the
 * routine that applies bar changes. An edit opens or receives an undo step, drops events from the
 * editor's caches before they are freed, renews the shown ranges and then redraws; the command
 * dispatcher also sends the change notice. Lists are framed by a head without a previous node and
 * a tail without a next one, which the walks must not treat as events.
 */
#include "editors/parteditor/editor_commands.h"
#include <algorithm>
#include <vector>
#include "editors/arrangement/selection_commands.h"
#include "editors/functions/event_columns.h"
#include "editors/functions/event_edits.h"
#include "editors/parteditor/controller_lane.h"
#include "editors/parteditor/display_filter.h"
#include "editors/parteditor/editor_drawing.h"
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_notices.h"
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/editor_resources.h"
#include "editors/parteditor/editor_selection.h"
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/editor_toolbar.h"
#include "editors/parteditor/list_rows.h"
#include "editors/parteditor/mouse_editing.h"
#include "editors/parteditor/editor_neighbours.h"
#include "editors/parteditor/part_editor.h"
#include "editors/parteditor/position_field.h"
#include "sequencer/audition.h"
#include "sequencer/editor_playback.h"
#include "sequencer/record_control.h"
#include "sequencer/record_lists.h"
#include "sequencer/transport.h"
#include "shell/drawing/drawing_context.h"
#include "shell/commands/clipboards.h"
#include "shell/commands/main_menu.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/keys.h"
#include "shell/windows/message_boxes.h"
#include "shell/windows/pointer.h"
#include "shell/windows/window_geometry.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/rt_lock.h"

namespace {

constexpr int32_t kTextEditMenuEvents = 2066;
constexpr int16_t kUndoNameDelete = 1;
constexpr int16_t kUndoNameCut = 3;
constexpr int16_t kUndoNamePaste = 5;

uint32_t command_slots(const PartEditor* e) { return uint32_t(editor_slot_mask(e)); }

// The two null tests exclude the head and tail nodes. Hidden events are excluded here as well, so
// the editor's own test is asked only about real, visible events.
bool walk_shown(PartEditor* e, const EventNode* n)
{
    return n->prev != nullptr && n->next != nullptr && !is_continuation_node(n) && (n->flags & kNodeHidden) == 0 &&
           e->ops.isShown(e, n);
}

// The first selected event of the editor's slots still listed, in slot order.
EventNode* first_selected_event(PartEditor* e)
{
    // Comparing both flags at once demands selected set and hidden clear.
    for (int i = 0; i < e->entryCount; ++i)
        for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next)
            if (!is_continuation_node(n) && (n->flags & (kNodeSelected | kNodeHidden)) == kNodeSelected)
                return n;
    return nullptr;
}

// The event next to n in its list (the one before, else the one after its last node), or null.
EventNode* list_neighbour(EventNode* n)
{
    // Continuation nodes follow the first node of their event, so walking back over them reaches
    // the event's start. Arriving at the head means n was the first event, and the search turns to
    // what follows its last node.
    EventNode* before = n->prev;
    while (before != nullptr && before->prev != nullptr && is_continuation_node(before))
        before = before->prev;
    if (before != nullptr && before->prev != nullptr)
        return before;
    EventNode* after = last_node_of_event(n)->next;
    return after != nullptr && after->next != nullptr ? after : nullptr;
}

// Every selected event leaves the editor's caches before the deletion frees it.
void forget_selected(PartEditor* e)
{
    // Hidden events are taken here too, unlike in first_selected_event, because the deletion that
    // follows is not told to spare them. A cached pointer to one of them would otherwise dangle.
    for (int i = 0; i < e->entryCount; ++i)
        for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next)
            if (!is_continuation_node(n) && (n->flags & kNodeSelected) != 0)
                forget_event(e, n);
}

void after_shown_change(PartEditor* e)
{
    // The shown ranges hold pointers to events, so they are renewed before scrolling or drawing
    // can use them.
    refresh_shown_ranges(e);
    if (is_list_editor(e)) {
        e->flags = int16_t(e->flags | kEditorSkipFollow);   // the rows are counted again
        clamp_first_row(e);
        update_editor_scrollers(e, false, true);
    }
    redraw_editor(e, 15);
}

void invalidate_editor(PartEditor* e)
{
    if (editor_has_window(e))
        invalidate_window_rect(e->window, nullptr);
}

constexpr int32_t kTextNoSelectedEvent = 2073;
constexpr int32_t kTextStepInputOn = 2071;
constexpr int32_t kTextCannotRecord = 2072;
constexpr int16_t kUndoStepName = 7;
constexpr int16_t kUndoRecordName = 20;
constexpr int16_t kRedrawListRows = kDrawEvents | kDrawList | kDrawValues;   // 13
constexpr int16_t kRedrawKeyRows = kDrawEvents | kDrawLane;                 // 3
// The union of the two masks above: 13 | 3.
constexpr int16_t kRedrawSteps = 15;
constexpr int16_t kUndoToolbarItem = 22;
constexpr int16_t kSelectionToolbarItem = 6;
constexpr int16_t kSoloToolbarItem = 1;
constexpr int16_t kChangedAll = kChangedNotice | kChangedEditMenu | kChangedFlag;

int16_t rows_redraw(const PartEditor* e) { return e->toolbar.kind == kListKind ? kRedrawListRows : kRedrawKeyRows; }

void mark_several_selected(PartEditor* e)
{
    set_several_selected(e);
    draw_toolbar_element_clipped(e, kSelectionToolbarItem);
}

// The common end of commands that alter events or their selection. The notice goes out first, then
// the switch for several selected events is worked out again and its toolbar item redrawn.
void changed(PartEditor* e)
{
    part_editor_changed(e, kNoticeEventsChanged, kChangedAll);
    mark_several_selected(e);
}

// The list's first two columns as bars (start and length, on an audio track start and end)
// or as time (start and end).
void switch_position_columns(PartEditor* e)
{
    if (e->listColumns[0] == 0 || e->listColumns[1] == 0)
        return;
    const bool bars = (e->toolbar.flags & kToolbarBars) != 0;
    e->listColumns[0] = bars ? kEventColumnStartBar : kEventColumnStartTime;
    // The time form has one end column for both kinds of slot. The bar form has two: on an audio
    // slot the second column is the end bar, on others the length.
    e->listColumns[1] = !bars ? kEventColumnEndTime : slot_is_audio(e) ? kEventColumnEndBar : kEventColumnLength;
    // a selected second column stays selected in its new form
    int16_t& selected = e->selectedColumn;
    // The selection follows the same mapping. On a MIDI slot, a selected length becomes end time
    // when the display turns to time and length again when it turns back.
    if (bars && slot_is_audio(e) && (selected == kEventColumnEndTime || selected == kEventColumnLength))
        selected = kEventColumnEndBar;
    else if (bars && selected == kEventColumnEndTime)
        selected = kEventColumnLength;
    else if (!bars && (selected == kEventColumnLength || (selected == kEventColumnEndBar && slot_is_audio(e))))
        selected = kEventColumnEndTime;
}

int32_t step_length(const PartEditor* e) { return length_for_index(e->toolbar.lengthIndex); }
bool insert_mode(const PartEditor* e) { return (e->toolbar.flags & kToolbarInsertMode) != 0; }

void take_snapshot(PartEditor* e, int16_t undo_name)
{
    // The pending flag is raised before the step is opened. An undo name of 0 leaves the present
    // name standing, which delete_step uses.
    e->snapshotPending = 1;
    if (undo_name != 0)
        e->undoName = undo_name;
    open_edit_step(e);
}

// Every event of the editor's slots at or after `from` moves by `by` ticks, each kept for undo.
void shift_events_from(PartEditor* e, int32_t from, int32_t by)
{
    for (int i = 0; i < e->entryCount; ++i)
        for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next)
            if (n->position >= from) {
                // The backup comes before the write, so undo gets the old position. A backward
                // shift stops at 0 rather than going negative.
                backup_event(n);
                n->position = std::max(0, n->position + by);
            }
    refresh_shown_ranges(e);
}

// Backspace and Delete: the events between the step position and the position line go.
void delete_step(PartEditor* e, int16_t key)
{
    // Without a main slot, or with the step position at or before the start of the editor's range,
    // the keys do nothing and no undo step is opened.
    if (e->stepPosition <= e->firstPosition || e->mainEntry == nullptr)
        return;
    take_snapshot(e, 0);
    const int32_t length = step_length(e);
    // Both keys span one step length, on opposite sides of the line. With line and step position
    // at 960 and a length of 240, Backspace moves the step position to 720 and clears 720 up to
    // 960; Delete moves the line to 1200 and clears 960 up to 1200. The end tick itself is not
    // cleared.
    if (key == kEditorKeyBackspace)
        e->stepPosition = std::max(e->firstPosition, e->positionLine - length);
    else
        e->positionLine += length;
    const int32_t from = std::min(e->stepPosition, e->positionLine);
    const int32_t to = std::max(e->stepPosition, e->positionLine);
    EventNode* list = get_edit_list(e->mainEntry->slot);
    for (EventNode* n = list->next; n != nullptr && n->next != nullptr;) {
        // The next event is found before the deletion, and past this event's continuation nodes,
        // because these go with it and a pointer to one of them could not be followed afterwards.
        EventNode* next = n->next;
        while (next->next != nullptr && is_continuation_node(next))
            next = next->next;
        if (!is_continuation_node(n) && n->position >= from && n->position < to) {
            // The caches must let go of the event while its node still exists.
            forget_event(e, n);
            delete_event_undoable(n);
        }
        n = next;
    }
    // Insert mode closes the gap: the shift is negative, so after clearing 960 up to 1200 an event
    // at 1200 lands on 960.
    if (insert_mode(e))
        shift_events_from(e, to, from - to);
    refresh_shown_ranges(e);
    if (e->toolbar.kind == kListKind)
        clamp_first_row(e);
    redraw_editor(e, kRedrawSteps);
    // The line returns to the step position. This also takes back the advance that Delete used
    // only to mark the end of its range.
    e->positionLine = e->stepPosition;
    if (e->stepPosition < e->displayStart)
        scroll_horizontally(e, e->displayStart - e->stepPosition, kScrollBack);
    if ((e->toolbar.flags & kToolbarStepInput) != 0)
        redraw_position_field(&e->positionField);
}

// 9103 advances the step position, Insert puts a note at the selected event.
void step_forward_or_insert(PartEditor* e, int16_t key)
{
    take_snapshot(e, kUndoStepName);
    const int32_t length = step_length(e);
    if (key == kEditorKeyStepForward) {
        if (e->stepPosition >= e->lastPosition)
            return;
        e->stepPosition += length;
        // Insert mode opens a gap of one step at the new step position. Going from 480 to 600 with
        // a length of 120, the event at 600 moves to 720.
        if (insert_mode(e))
            shift_events_from(e, e->stepPosition, length);
    } else {
        EventNode* selected = first_selected_event(e);
        if (selected == nullptr) {
            show_warning(midi_editor_text(kTextNoSelectedEvent));
            return;
        }
        // The note is put in at the step position, so that is first set to the selected event's
        // start.
        e->stepPosition = selected->position;
        const int16_t inserted = insert_step_note(e);
        // Outside insert mode nothing makes room and the step position stays on the selected
        // event. The lists are redrawn and the other editors told only when a note was really
        // inserted.
        if (!insert_mode(e)) {
            if (inserted != 0) {
                refresh_shown_ranges(e);
                redraw_editor(e, rows_redraw(e));
                send_editor_notice(e, kNoticeFlagsChanged);
                remove_marked_events(e);
            }
            redraw_position_field(&e->positionField);
            return;
        }
        e->stepPosition += length;
        // The shift begins one tick after the selected event, so events on its own tick, the new
        // note among them, stay together while everything later moves back by one step.
        shift_events_from(e, selected->position + 1, length);
    }
    refresh_shown_ranges(e);
    // The view turns a whole page only when the step position has passed both the last visible
    // event and the right edge.
    if (e->mainEntry != nullptr && e->mainEntry->lastVisible != nullptr &&
        e->stepPosition > e->mainEntry->lastVisible->position && e->stepPosition > e->displayStart + e->visibleLength)
        scroll_horizontally(e, e->visibleLength, kScrollForward);
    notify_part_editors(e, kNoticeEventsChanged, 0);
    redraw_position_field(&e->positionField);
}

void record_in_editor(PartEditor* e)
{
    if (slot_is_audio(e) || e->mainEntry == nullptr) {
        show_warning(midi_editor_text(kTextCannotRecord));
        return;
    }
    // The same command ends a running recording. This is asked before the step input test, so a
    // recording can be stopped whatever the toolbar shows, and before the snapshot, so stopping
    // opens no undo step.
    if (is_recording() != 0) {
        stop_editor_playback();
        return;
    }
    if ((e->toolbar.flags & kToolbarStepInput) != 0) {
        show_warning(midi_editor_text(kTextStepInputOn));
        return;
    }
    take_snapshot(e, kUndoRecordName);
    if (editor_record(0, e->mainEntry->slot) < 0)
        show_warning(midi_editor_text(kTextCannotRecord));
}

void select_all_shown(PartEditor* e)
{
    // This only adds to the selection: an event the editor does not show keeps the flag it had.
    for (int i = 0; i < e->entryCount; ++i)
        for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next)
            if (!is_continuation_node(n) && e->ops.isShown(e, n))
                n->flags |= kNodeSelected;
    redraw_editor(e, rows_redraw(e));
}

// The info line's edit of the bar's current event in the key editor: a hidden copy of the
// event, inserted behind it, takes the user's changes and hands each on to the event.
struct InfoLineEdit {
    PartEditor* editor;
    EventNode* copy;
    EventNode* event;
};

// The info line knows only a plain pointer, so the editor, the copy and the real event travel
// together in one structure.
void info_line_changed(void* argument)
{
    auto* edit = static_cast<InfoLineEdit*>(argument);
    apply_info_line_edit(edit->editor, edit->copy, edit->event);
}

void edit_current_event(PartEditor* e)
{
    constexpr int16_t kInfoLineItem = 22;
    constexpr int16_t kUndoNameEventEdit = 16;
    EventNode* n = e->toolbar.currentList;
    ClassicRect line{};
    // The current list pointer may stand on the head or tail node of a list, which has nothing to
    // edit.
    if (n == nullptr || n->prev == nullptr || n->next == nullptr || is_continuation_node(n) ||
        !editor_has_window(e) || !toolbar_element_rect(e, kInfoLineItem, &line))
        return;
    // An event belongs to the slot of its own part, which may differ from the editor's main slot;
    // that one serves only events without a part.
    const int16_t slot = n->part != nullptr ? int16_t(n->part->edit_slot) : e->mainEntry->slot;
    e->snapshotPending = 1;
    open_edit_step(e);
    e->undoName = kUndoNameEventEdit;
    EventNode* copy = new_cleared_node();
    if (copy == nullptr) {
        handle_out_of_memory();
        return;
    }
    *copy = *n;
    // The assignment also copied the links and flags of the original. The links are cleared before
    // insertion, and the continuation flag goes because the copy is one node without followers.
    // The hidden flag keeps it out of the selection and drawing walks.
    copy->next = copy->prev = nullptr;
    copy->flags = uint16_t((n->flags | kNodeHidden) & ~kNodeContinues);
    // The copy goes in after the event's last node, so that the event's own chain of nodes is not
    // split.
    insert_played_event(last_node_of_event(n)->next, copy, slot);
    // This structure lives on the stack and the callback uses it during the input, so it must
    // outlast the call below. The copy is deleted as soon as that call returns.
    InfoLineEdit edit{e, copy, n};
    push_and_draw_to(e->window);
    enter_info_field(copy, &line, editor_mouse.x, info_line_changed, &edit);
    pop_draw_target();
    delete_played_event(copy, slot);
    send_editor_notice(e, kNoticeEventsAddedOrRemoved);
    update_edit_menu(e);
}

// The part next to the current one (itemValue 1 next, 2 previous): the track's neighbouring
// part while it shares the current slot, else the part of the neighbouring slot entry.
void adjacent_part(PartEditor* e, bool next)
{
    EditorSlotEntry* entry = e->mainEntry;
    TrackRecord* part = e->part;
    if (entry == nullptr || part == nullptr)
        return;
    TrackRecord* neighbour = next ? part->part_next : part->part_back;
    // Going back, a record that has no predecessor itself is the start of the chain and not taken
    // as a part; going forward needs no such test.
    if (neighbour != nullptr && (next || neighbour->part_back != nullptr) && (neighbour->flags & kRecordInEditSlot) != 0 &&
        neighbour->edit_slot == entry->slot) {
        make_part_current(e, entry, neighbour);
    } else {
        // The entry's index comes from its address within the array. At the first or last entry
        // there is no neighbour, and the current part stays.
        const int at = int(entry - e->entries) + (next ? 1 : -1);
        if (at < 0 || at >= e->entryCount)
            return;
        make_entry_current(e, &e->entries[at]);
    }
    refresh_shown_ranges(e);
}

// The bar's current event becomes a shown one (else the next, else the previous shown one)
// and comes into view.
void show_current_event(PartEditor* e)
{
    EventNode* n = e->toolbar.currentList;
    if (n == nullptr)
        return;
    if (n->prev == nullptr || n->next == nullptr || !e->ops.isShown(e, n)) {
        // A step that finds nothing gives back the event it started from, so an unchanged answer
        // means no event that way. If both directions fail, the bar keeps its event and nothing
        // scrolls.
        EventNode* next = step_shown_event(e, n, 1);
        n = next != n ? next : step_shown_event(e, n, 0);
        if (n == e->toolbar.currentList)
            return;
        e->toolbar.currentList = n;
    }
    draw_toolbar_element_clipped(e, kBarEditEvent);
    show_event(e, n);
    e->toolbar.currentList = n;   // a scroll refreshes the shown ranges, which forget it
}

}  // namespace

void update_edit_menu(PartEditor* e)
{
    constexpr int16_t kUndoEntry = 0x01, kPasteEntry = 0x08, kSelectionEntries = 0x16;
    // The entries are gathered as bits: a selection together with a filled clipboard but no undo
    // gives 0x16 | 0x08 = 0x1E. Clip 0 holds the undo events and clip 1 the copied ones, and each
    // counts only when it holds events.
    int16_t bits = first_selected_event(e) != nullptr ? kSelectionEntries : 0;
    if (clip_kind(0) == kEventClipKind)
        bits |= kUndoEntry;
    if (clip_kind(1) == kEventClipKind)
        bits |= kPasteEntry;
    set_edit_menu_state(bits, midi_editor_text(kTextEditMenuEvents));
}

int16_t delete_selection(PartEditor* e)
{
    e->snapshotPending = 1;
    // The lane clean-up can remove events itself, so it runs before any event pointer is taken
    // from the lists.
    dedupe_lane_events(e);
    EventNode* first = first_selected_event(e);
    if (first == nullptr)
        return 0;
    EventNode* neighbour = list_neighbour(first);
    // A neighbour that is selected too will be deleted along with the rest, so it cannot be used
    // afterwards.
    if (neighbour != nullptr && (neighbour->flags & kNodeSelected) != 0)
        neighbour = nullptr;
    // This must come before the deletion, which frees the nodes.
    forget_selected(e);
    if (delete_flagged_in_slots(command_slots(e), kNodeSelected, 0) == 0)
        return 0;
    // the deletion opened a new undo step: the next Undo undoes it
    e->snapshotPending = 0;
    e->undoState = 0;
    e->undoName = kUndoNameDelete;
    e->undoTextPending = 1;
    if (neighbour != nullptr)
        select_event(e, neighbour, kSelectTouch);
    set_several_selected(e);
    after_shown_change(e);
    remove_marked_events(e);
    return 1;
}

int16_t copy_selection(PartEditor* e) { return copy_flagged_to_clipboard(command_slots(e), kNodeSelected, kNodeHidden); }

int16_t cut_selection(PartEditor* e)
{
    // Copying comes first, and when it takes nothing, nothing is deleted, so events are not lost
    // without reaching the clipboard. The deletion names the undo step after itself, which is why
    // the name is replaced only at the end.
    if (copy_selection(e) == 0 || delete_selection(e) == 0)
        return 0;
    e->undoName = kUndoNameCut;
    return 1;
}

int16_t paste_at_cursor(PartEditor* e)
{
    dedupe_lane_events(e);
    if (e->mainEntry == nullptr || e->part == nullptr)
        return 0;
    const int32_t at = e->positionLine;
    // The line must lie inside the current part, the end excluded: a part from 3840 with length
    // 1920 accepts 3840 to 5759.
    if (at < e->part->start || at >= e->part->start + e->part->length)
        return 0;
    if (paste_clipboard(e->mainEntry->slot, at, e->part) == 0)
        return 0;
    // As after a deletion, the paste has its own undo step, so no further snapshot is due and the
    // next Undo takes back the paste.
    e->snapshotPending = 0;
    e->undoState = 0;
    e->undoName = kUndoNamePaste;
    e->undoTextPending = 1;
    after_shown_change(e);
    return 1;
}

int16_t undo_last_edit(PartEditor* e)
{
    // the event nodes the undo frees or brings back must not stay in the editor's caches
    e->lastTouched = e->auditionedEvent = e->followEvent = nullptr;
    // The answer is a mask of the slots the undo changed. If none belongs to this editor, its undo
    // state and drawing are left alone.
    const uint32_t touched = undo_event_edits();
    if ((touched & command_slots(e)) == 0)
        return 0;
    // Undoing twice restores the edit, so the state flips between undo and redo.
    e->undoState = int16_t(e->undoState == 0 ? 1 : 0);
    // The bar's event may be among the freed nodes, so the pointer falls back to the list's head,
    // which stays.
    e->toolbar.currentList = e->mainEntry != nullptr ? get_edit_list(e->mainEntry->slot) : nullptr;
    refresh_shown_ranges(e);
    set_several_selected(e);
    redraw_editor(e, 15);
    if (EventNode* n = first_selected_event(e))
        show_event(e, n);
    return 1;
}

namespace {

// The list walks a page of visible rows - 1 when the event's row is off the area, and puts an
// event outside the view a quarter of the view from its left edge.
void page_list_to(PartEditor* e, EventNode* event, bool forward)
{
    // A negative row position means the row lies outside the list area. One row of overlap remains
    // between pages: 20 visible rows move by 19. The lower bound of 1 keeps the list moving when a
    // single row is visible.
    if (event_row_y(e, event) < 0) {
        e->firstRow += forward ? std::max(1, e->visibleRows - 1) : -std::max(1, e->visibleRows - 1);
        clamp_first_row(e);
        refresh_shown_ranges(e);
        update_editor_scrollers(e, false, true);
        if (editor_has_window(e))
            invalidate_window_rect(e->window, &e->clientRect);
    }
    // With 4000 ticks visible and an event at 10000, the view is to start at 9000. Each scroll
    // distance is the gap between the present start and that value.
    const int32_t left = event->position - e->visibleLength / 4;
    if (event->position < e->displayStart)
        scroll_horizontally(e, e->displayStart - left, kScrollBack);
    else if (event->position > e->displayStart + e->visibleLength)
        scroll_horizontally(e, left - e->displayStart, kScrollForward);
}

}  // namespace

void select_adjacent_event(PartEditor* e, bool forward, bool extend)
{
    if (e->mainEntry == nullptr)
        return;
    EventNode* head = get_edit_list(e->mainEntry->slot);
    EventNode* from = nullptr;
    // Going forward, the walk runs on to the last selected event; going back, it stops at the
    // first. Thus the step leaves a multiple selection on the side of the key pressed.
    for (EventNode* n = head->next; n->next != nullptr; n = n->next)
        if (walk_shown(e, n) && (n->flags & kNodeSelected) != 0) {
            from = n;
            if (!forward)
                break;
        }
    EventNode* target = nullptr;
    if (from == nullptr) {
        // nothing selected: the first or last shown event of the view
        for (EventNode* n = head->next; n->next != nullptr; n = n->next)
            if (walk_shown(e, n) && n->position >= e->displayStart && n->position <= e->displayStart + e->visibleLength) {
                target = n;
                if (forward)
                    break;
            }
    } else {
        // The walk skips events that are not shown and ends at the head or tail. At either end of
        // the list no target is found and the selection stays as it is.
        for (EventNode* n = forward ? from->next : from->prev; n != nullptr && n->prev != nullptr && n->next != nullptr;
             n = forward ? n->next : n->prev)
            if (walk_shown(e, n)) {
                target = n;
                break;
            }
    }
    if (target == nullptr)
        return;
    if ((e->toolbar.flags & kToolbarAudition) != 0 && (target->status & 0xF0) == 0x90) {
        // The audition gets a separate copy without links, so the listed event is not handed to
        // the player.
        EventNode copy = *target;
        copy.next = copy.prev = nullptr;
        play_single_event(&copy);
    }
    select_event(e, target, extend ? int16_t(kSelectToggle | kSelectTouch) : kSelectTouch);
    if (is_list_editor(e))
        page_list_to(e, target, forward);
    else
        show_event(e, target);
    set_several_selected(e);
    // This lane shows the pressure of the current pitch, which may have changed with the
    // selection.
    if (e->laneContent == kLaneCodePolyPressure)
        redraw_editor(e, kDrawLane);
    if (editor_has_window(e)) {
        draw_toolbar_element_clipped(e, 6);
        draw_toolbar_element_clipped(e, 22);
    }
}

void apply_bar_change(PartEditor* e, int16_t code)
{
    switch (code) {
    case kBarLoopRange:
    case kBarLeftLocator:
    case kBarRightLocator:
        redraw_editor(e, kDrawRuler);
        send_editor_notice(e, kNoticePlayRange);
        break;
    // For the list editor both codes mean that the choice of rows may differ, so filter, ranges
    // and first row are renewed in that order before drawing. The key editor reacts only to an
    // edit of the bar's event.
    case kBarStatusSwitches:
    case kBarEditEvent:
        if (!is_list_editor(e)) {
            if (code == kBarEditEvent)
                edit_current_event(e);
            break;
        }
        build_display_filter(e);
        refresh_shown_ranges(e);
        clamp_first_row(e);
        redraw_editor(e, 15);
        break;
    case kBarPartSwitch:
        // The row chosen in the popup gives the direction, 1 next and 2 previous. It is reset
        // afterwards so that the choice is not applied a second time.
        if (e->toolbar.hoveredRow == 1 || e->toolbar.hoveredRow == 2)
            adjacent_part(e, e->toolbar.hoveredRow == 1);
        e->toolbar.hoveredRow = -1;
        show_current_event(e);
        break;
    case kBarSelection:
        refresh_shown_ranges(e);
        set_several_selected(e);
        e->flags = int16_t(e->flags | kEditorSkipFollow);
        invalidate_editor(e);
        send_editor_notice(e, kNoticeEventsChanged);
        update_edit_menu(e);
        // A selection change leaves the undo entry without a name and back in its undo state; the
        // pending flag asks for its text to be renewed.
        e->undoTextPending = 1;
        e->undoState = 0;
        e->undoName = 0;
        break;
    case kBarPositionDisplay:
        // positions show as bars or as time: the ruler, the position field and the list's
        // first two columns follow
        e->positionField.mode = (e->toolbar.flags & kToolbarBars) != 0 ? 1 : 2;
        if (is_list_editor(e))
            switch_position_columns(e);
        invalidate_editor(e);
        break;
    case kBarStepInput:
    case kBarStepMode:
        relayout_part_editor(e);
        update_editor_scrollers(e, true, true);
        if (code == kBarStepInput) {
            for (int i = 0; i < e->entryCount; ++i) {
                // The real-time lock is taken for one slot at a time, so the timer thread waits
                // only while a single list is walked.
                const int16_t entered = enter_rt_lock();
                for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next)
                    n->flags = uint16_t(n->flags & ~kNodeSelected);
                leave_rt_lock(entered);
            }
            send_editor_notice(e, kNoticeSelectionFlags);
            remove_marked_events(e);
            e->toolbar.flags = int16_t(e->toolbar.flags | kToolbarSeveralSelected);
        }
        invalidate_editor(e);
        break;
    case kBarInfoLine:
    case kBarLane:
        // The toolbar's lane switch is carried over to the editor's flag before the layout is
        // made, so that layout, scrollers and drawing see the same state.
        if (code == kBarLane)
            e->flags = int16_t((e->toolbar.flags & kToolbarLaneToggle) != 0 ? e->flags | kEditorLaneShown
                                                                             : e->flags & ~kEditorLaneShown);
        relayout_part_editor(e);
        clamp_first_row(e);
        update_editor_scrollers(e, true, true);
        invalidate_editor(e);
        break;
    default:
        // A positive code without a case of its own is the number of a toolbar element, which is
        // just redrawn.
        if (code > 0)
            draw_toolbar_element_clipped(e, code);
        break;
    }
}

void apply_info_line_edit(PartEditor* e, EventNode* copy, EventNode* n)
{
    const int16_t slot = n->part != nullptr ? int16_t(n->part->edit_slot) : e->mainEntry->slot;
    // the timer thread plays the event: each field changes under the real-time lock
    const auto set = [](auto& field, auto value) {
        const int16_t entered = enter_rt_lock();
        field = value;
        leave_rt_lock(entered);
    };
    // The backup precedes the first write. Below, one call hands on just the first field found to
    // differ, in the order position, length, data1, data2; other fields of the copy are not passed
    // on.
    backup_event(n);
    if (copy->position != n->position) {
        // A moved event is drawn at its old place before the change and at its new one after. In
        // between it is sorted again, since the list is kept in order of position.
        redraw_event(e, n, &e->eventRect);
        set(n->position, copy->position);
        resort_edited_event(n, slot);
        redraw_event(e, n, &e->eventRect);
    } else if (copy->length > n->length) {
        set(n->length, copy->length);
        redraw_event(e, n, &e->eventRect);
    } else if (copy->length < n->length) {
        redraw_event(e, n, &e->eventRect);   // where it reached before
        set(n->length, copy->length);
        redraw_event(e, n, &e->eventRect);
    } else if (copy->data1 != n->data1) {
        // The pitch decides the row, so the old row is redrawn before the change and the new row
        // after it.
        redraw_event(e, n, &e->eventRect);
        set(n->data1, copy->data1);
        redraw_event(e, n, &e->eventRect);
        build_display_filter(e);
        e->toolbar.insertPitch = n->data1;
        if (e->laneContent == kLaneCodePolyPressure)
            redraw_editor(e, kDrawLane);
    } else if (copy->data2 != n->data2) {
        set(n->data2, copy->data2);
        redraw_event(e, n, &e->eventRect);
        if ((e->flags & kEditorLaneShown) != 0)
            redraw_editor(e, kDrawLane);
    }
}

int16_t show_recorded_events(PartEditor* e)
{
    if (is_list_editor(e)) {
        if (slot_is_audio(e))
            take_recorded_into_slots(uint32_t(e->toolbar.slotMask));
        // The list shows rows in sequence, and a new event can shift those after it, so the whole
        // view is renewed instead of single places.
        after_shown_change(e);
        return 1;
    }
    const bool draw = (e->flags & kEditorTimeBars) != 0;   // flag 0x2: recorded notes drawn as they come
    // the recording changes the lists under the editor's undo step: only its own stays
    if (clip_kind(0) == kEventClipKind && e->undoName != kUndoRecordName)
        clip_clear(0);
    bool left_open = false;
    bool lane = false;
    // Rectangles are collected rather than nodes, because some of the nodes are deleted before the
    // drawing takes place.
    std::vector<ClassicRect> changed;
    for (int i = 0; i < e->entryCount; ++i) {
        const int16_t slot = e->entries[i].slot;
        // the timer thread adds to the list while it records: it waits while the list is
        // walked, and the places are drawn afterwards
        const int16_t entered = enter_rt_lock();
        for (EventNode* n = get_list_tail(slot)->prev; n != nullptr && n->prev != nullptr;) {
            // The previous node is kept first, because the current one may be deleted below.
            EventNode* before = n->prev;
            const bool hidden = (n->flags & kNodeHidden) != 0;
            // A recorded note-on that still has the open length is sounding and its end is not
            // known yet. It keeps its recorded flag, so a later call finds it again.
            const bool open = (n->flags & kRecordedNoteOn) != 0 && n->length == kOpenLength && !hidden;
            if ((n->flags & kRecordedEvent) != 0 && !is_continuation_node(n)) {
                if (open) {
                    left_open = true;   // drawn once its note-off gave it a length
                } else {
                    n->flags = uint16_t(n->flags & ~kRecordedEvent);
                    // The rectangle is worked out while the event still exists. Hidden events get
                    // one even when recorded notes are not being drawn, since the place they
                    // occupied must be repainted.
                    if (ClassicRect r{}; (hidden || draw) && e->ops.eventRect(e, n, &r))
                        changed.push_back(r);
                    if (hidden) {
                        forget_event(e, n);
                        delete_played_event(n, slot);
                    } else {
                        // One match is enough: the lane is redrawn once after the walk, not for
                        // every event.
                        lane = lane || passes_display_filter(e, n);
                    }
                }
            }
            n = before;
        }
        leave_rt_lock(entered);
    }
    for (const ClassicRect& r : changed)
        redraw_event_rect(e, r, &e->eventRect);
    if (lane && (e->flags & kEditorLaneShown) != 0)
        redraw_editor(e, kDrawLane);
    // The answer 0 says that at least one note is still open and not yet shown.
    return left_open ? 0 : 1;
}

void select_step(PartEditor* e, int16_t forward, int16_t extend)
{
    // The same call takes the position line off and puts it back, so it is made once before the
    // selection changes and once after.
    draw_position_cursor(e, e->positionLine, 0);
    const int32_t shown_start = e->displayStart;
    select_adjacent_event(e, forward, extend);
    // A scroll repainted the editor with its line; otherwise the line comes back here.
    if (e->displayStart == shown_start)
        draw_position_cursor(e, e->positionLine, 0);
    send_editor_notice(e, kNoticeFlagsChanged);
    remove_marked_events(e);
}

int16_t part_editor_command(PartEditor* e, const int16_t* args)
{
    const int16_t code = args[0];
    int16_t result = 1;
    switch (code) {
    case kEditorCommandUndo:
        set_wait_cursor();
        undo_last_edit(e);
        // The undo has just flipped the state, so the menu gets 1 while the edit stands and 2
        // while it is undone.
        set_undo_menu_text(undo_name_text(e->undoName), int16_t(1 + e->undoState));
        changed(e);
        draw_toolbar_element_clipped(e, kUndoToolbarItem);
        break;
    case kEditorCommandCut:
        cut_selection(e);
        changed(e);
        break;
    case kEditorCommandCopy:
        copy_selection(e);
        update_edit_menu(e);
        break;
    case kEditorCommandPaste:
        paste_at_cursor(e);
        changed(e);
        break;
    case kEditorCommandDelete:
        delete_selection(e);
        changed(e);
        break;
    case kEditorCommandSelectAll:
        select_all_shown(e);
        changed(e);
        break;
    case kNoticeCommand: result = on_editor_notice(e, args); break;
    case kEditorCommandRecord: record_in_editor(e); break;
    case kEditorCommandTempoChanged:
        // Both meters are started again from their positions, because a tempo change alters what
        // those tick positions correspond to.
        editor_meter_start(&e->firstMeter, e->firstPosition, e->firstMeter.arrangement);
        editor_meter_start(&e->displayMeter, e->displayStart, e->displayMeter.arrangement);
        redraw_editor(e, kDrawRuler | kDrawEvents | kDrawLane);
        break;
    case kEditorCommandSoloChanged:
        if (editor_solo_switch != 0)
            solo_edit_slots(uint32_t(e->toolbar.slotMask));
        else
            end_edit_solo();
        draw_toolbar_element_clipped(e, kSoloToolbarItem);
        break;
    case kEditorCommandRowZoomIn: set_row_zoom(e, 1); break;
    case kEditorCommandRowZoomOut: set_row_zoom(e, -1); break;
    case kEditorCommandTimeZoomIn: set_time_zoom(e, 1); break;
    case kEditorCommandTimeZoomOut: set_time_zoom(e, -1); break;
    // These two are recognised but answered with 0, so they do not fall through to the toolbar.
    case kEditorCommandTransportStopped:
    case kEditorCommandTransportLocated: result = 0; break;
    case kEditorCommandSelection:
        event_select_command(e->toolbar.slotMask, args[1]);
        redraw_editor(e, rows_redraw(e));
        changed(e);
        break;
    default:
        // the toolbar's keys and functions
        if (const int16_t action = toolbar_key(e, code, args[1]); action != 0)
            apply_bar_change(e, action);
        else
            result = 0;
        break;
    }
    // The cursor is set again at the end, which also replaces the wait cursor that undo puts up.
    if (e->active != 0 && editor_has_window(e))
        set_editor_cursor(e, 1);
    return result;
}

int16_t part_editor_key(PartEditor* e, int16_t key)
{
    if (modifier_keys_down(kModShift) != 0) {
        // Raw arrow codes pressed with Shift are turned into the shifted codes, so both ways of
        // reporting the key reach the same cases below.
        switch (key) {
        case kEditorKeyLeftRaw: key = kEditorKeyShiftLeft; break;
        case kEditorKeyUpRaw: key = kEditorKeyShiftUp; break;
        case kEditorKeyRightRaw: key = kEditorKeyShiftRight; break;
        case kEditorKeyDownRaw: key = kEditorKeyShiftDown; break;
        default: break;
        }
    }
    const int16_t shift = modifier_keys_down(kModShift) != 0 ? 1 : 0;
    const bool list = e->toolbar.kind == kListKind;
    int16_t handled = 1;
    switch (key) {
    // Closing may take the editor away with its window, so both closing keys return at once
    // without touching it again.
    case kEditorKeyReturn: close_wind(e->window, kCloseKeep); return 1;
    case kEditorKeyEscape: close_wind(e->window, kCloseDrop); return 1;
    case kEditorKeyBackspace:
    case kEditorKeyDelete: delete_step(e, key); break;
    case kEditorKeyStepForward:
    case kEditorKeyInsert: step_forward_or_insert(e, key); break;
    case kEditorKeyHome: goto_position(&e->displayStart); break;
    // Time runs sideways in the key editor and downwards in the list, so each editor answers to
    // one pair of arrows and reports the other pair as unhandled.
    case kEditorKeyLeft:
    case kEditorKeyRight:
        if (list)
            handled = 0;
        else
            select_step(e, key == kEditorKeyRight ? 1 : 0, shift);
        break;
    case kEditorKeyShiftLeft:
    case kEditorKeyShiftRight:
        // The shifted codes extend the selection without asking the modifier again, so they work
        // even if Shift is no longer held.
        if (list)
            handled = 0;
        else
            select_step(e, key == kEditorKeyShiftRight ? 1 : 0, 1);
        break;
    case kEditorKeyUp:
    case kEditorKeyDown:
        if (!list)
            handled = 0;
        else
            select_step(e, key == kEditorKeyDown ? 1 : 0, shift);
        break;
    case kEditorKeyShiftUp:
    case kEditorKeyShiftDown:
        if (!list)
            handled = 0;
        else
            select_step(e, key == kEditorKeyShiftDown ? 1 : 0, 1);
        break;
    default: handled = 0; break;
    }
    // The menu is refreshed even for an unhandled key, since its entries depend on the selection
    // and the clips.
    update_edit_menu(e);
    return handled;
}
