/*
 * Turns mouse presses and MIDI input into edits of the part editor's events. A press enters
 * through part_editor_mouse_down, which stores it in editor_mouse and hands it to the handler of
 * the area hit. Handlers that follow the pointer poll it in their own loop until the button is up,
 * so a whole drag runs inside that one call. Erasing, value drags and MIDI note edits open an edit
 * step and back up a node before writing to it, then refresh the views through redraws and editor
 * notices. MIDI enters separately through editor_midi_input, as step input or as new values for
 * existing notes.
 */
#include "editors/parteditor/mouse_editing.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include "editors/functions/edit_slot_lists.h"
#include "editors/functions/event_edits.h"
#include "editors/parteditor/controller_lane.h"
#include "editors/parteditor/editor_commands.h"
#include "editors/parteditor/editor_drawing.h"
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/editor_resources.h"
#include "editors/parteditor/editor_selection.h"
#include "editors/parteditor/editor_toolbar.h"
#include "editors/parteditor/key_rows.h"
#include "editors/parteditor/list_rows.h"
#include "editors/parteditor/mouse_tools.h"
#include "editors/parteditor/editor_neighbours.h"
#include "editors/parteditor/position_field.h"
#include "sequencer/audition.h"
#include "sequencer/editor_playback.h"
#include "sequencer/engine_steps.h"
#include "sequencer/live_edits.h"
#include "sequencer/midi_input.h"
#include "sequencer/transport.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/drag_tracking.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/midi_input_queue.h"

// Holds the press, not the moving pointer: part_editor_mouse_down fills it, and the tools take
// their first point, button and modifiers from it. Later points of a drag come from
// read_editor_mouse and stay in the tool's own variables.
EditorMouse editor_mouse;

namespace {

constexpr int16_t kAuditionIndex = 7;
constexpr int16_t kDragWait = 15;
constexpr int16_t kDragCursor = 114;
// erase_event_at sets both bits together and finish_erasing passes the same mask to the deletion,
// so the two must keep using one constant.
constexpr uint16_t kErased = kNodeHidden | kNodeSplit;
constexpr int16_t kUndoErase = 4;
constexpr int16_t kUndoValue = 16;
constexpr int16_t kNoPitch = 255;

// All four edges count as inside. A point on an edge shared by two rectangles is in both, and the
// order of the tests decides which one gets it.
bool in(int16_t x, int16_t y, const ClassicRect& r) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }
uint16_t tb(const PartEditor* e) { return uint16_t(e->toolbar.flags); }
// The flags are stored signed. tb() reads them as unsigned 16 bits so that a set top bit is not
// sign-extended into the wider int of the bit operations; the result is narrowed again on storing.
void set_tb(PartEditor* e, uint16_t bits, bool on)
{
    e->toolbar.flags = int16_t(on ? tb(e) | bits : tb(e) & ~bits);
}

int32_t length_grid(const PartEditor* e) { return length_for_index(e->toolbar.lengthIndex); }

void hide_line(PartEditor* e) { draw_position_cursor(e, e->positionLine, 0); }
void show_line(PartEditor* e) { draw_position_cursor(e, e->positionLine, 0); }

bool button_held() { return mouse_held() != 0; }

// The shown event under the point, or null.
EventNode* event_under(PartEditor* e, int16_t x, int16_t y)
{
    int16_t left = 0, top = 0, width = 0;
    return hit_event(e, x, y, &left, &top, &width);
}

// Follow-up to a selection change. The several-selected flag goes on exactly when
// update_selection_summary returns 0.
void after_selection(PartEditor* e)
{
    remove_marked_events(e);
    send_editor_notice(e, 30);
    set_tb(e, kToolbarSeveralSelected, update_selection_summary(e) == 0);
}

bool note_with_length(const EventNode* n) { return (n->status & 0xF0) == 0x90 && (n->flags & kNodeHasLength) != 0; }

void audition_event(PartEditor* e, EventNode* n)
{
    // auditionedEvent keeps the same event from sounding twice in a row: it stays silent until
    // another one has been auditioned or the field is cleared, as audition_tool does on release.
    if ((tb(e) & kToolbarAudition) == 0 || n == e->auditionedEvent)
        return;
    // The copy is cut out of its list, so the player gets a single node with no neighbours to run
    // on to.
    EventNode copy = *n;
    copy.next = copy.prev = nullptr;
    play_single_event(&copy);
    e->auditionedEvent = n;
}

// The line moves to a position: the step position goes along.
void move_line(PartEditor* e, int32_t position)
{
    // The draw call is given positionLine, so the old value has to go through it before the field
    // is overwritten, and the new value after.
    hide_line(e);
    e->positionLine = e->stepPosition = position;
    show_line(e);
}

void ruler_position_click(PartEditor* e)
{
    // The loop body runs before the button is tested, so a click already released still sets the
    // position. While the button is held only the line and the transport's display follow;
    // goto_position is called once, after release.
    int32_t position = e->positionLine;
    do {
        int16_t x, y;
        read_editor_mouse(e, &x, &y);
        // Outside the ruler each round scrolls by one, with code 4 to the right and 3 to the left.
        // The position is computed after that, so it uses the scrolled view.
        if (x > e->rulerRect.right)
            scroll_horizontally(e, 1, 4);
        else if (x < e->rulerRect.left)
            scroll_horizontally(e, 1, 3);
        const int32_t at = std::clamp(editor_x_to_tick(e, x), e->firstPosition, e->lastPosition);
        position = editor_snap_to_grid(&e->displayMeter, at, length_grid(e));
        // Pointer moves within one grid step give the same snapped position and cause no redraw.
        if (position != e->positionLine) {
            move_line(e, position);
            track_hover(x, y, e);
        }
        transport_link.show_position(position);
    } while (button_held());
    goto_position(&position);
}

void ruler_range_drag(PartEditor* e, int16_t x)
{
    DragRecord drag{};
    // The start is snapped as a time and converted back to a pixel, so the outline begins on a
    // grid line and not at the exact point pressed.
    const int16_t start = editor_tick_to_x(e, editor_snap_to_grid(&e->displayMeter, editor_x_to_tick(e, x), length_grid(e)));
    drag.rect[0] = drag.rect[2] = start;
    drag.rect[1] = int16_t(e->rulerRect.top + 1);
    drag.rect[3] = int16_t(e->rulerRect.bottom - 1);
    int16_t limit[4] = {e->rulerRect.left, e->rulerRect.top, e->rulerRect.right, e->rulerRect.bottom};
    drag.limit = limit;
    drag.horizontal = &e->timeScroller;
    drag.user = e;
    drag.flags = drag_flags::kLockY | drag_flags::kScrollX | drag_flags::kFromRight;
    // Only the moving edge, rect[2], is snapped; rect[0] keeps the start. Dragging left therefore
    // leaves rect[2] below rect[0].
    drag.constrain = [](DragRecord* d) {
        auto* ed = static_cast<PartEditor*>(d->user);
        d->rect[2] = editor_tick_to_x(ed, editor_snap_to_grid(&ed->displayMeter, editor_x_to_tick(ed, d->rect[2]), length_grid(ed)));
    };
    drag.feedback = drag_outline;
    track_mouse_drag(&drag);
    // The smaller and larger edge are picked here, so a drag to the left gives the same ordered
    // range as one to the right. Both ends are snapped again, since the pixels were only rounded
    // forms of the grid times.
    const int32_t a = editor_snap_to_grid(&e->displayMeter, editor_x_to_tick(e, std::min(drag.rect[0], drag.rect[2])), length_grid(e));
    const int32_t b = editor_snap_to_grid(&e->displayMeter, editor_x_to_tick(e, std::max(drag.rect[0], drag.rect[2])), length_grid(e));
    set_ruler_range(e, a, b);
}

void note_click(PartEditor* e, EventNode* n)
{
    if (note_with_length(n) && n != e->auditionedEvent && (tb(e) & kToolbarAudition) != 0)
        audition_event(e, n);
    // Shift toggles the event and ends here, so a press with Shift never turns into a move.
    if ((editor_mouse.modifiers & kModShift) != 0) {
        select_event(e, n, kSelectToggle | kSelectTouch);
        after_selection(e);
        set_tb(e, kToolbarSeveralSelected, true);
        return;
    }
    // An event that is already selected leaves the selection as it is, so pressing one of several
    // selected events can drag them together.
    if ((n->flags & kNodeSelected) == 0) {
        select_event(e, n, kSelectTouch);
        draw_toolbar_element_clipped(e, 6);
        after_selection(e);
    }
    // A button still down after the wait means a drag; one released sooner was a plain click and
    // moves nothing.
    delay_ticks(kDragWait);
    if (button_held()) {
        set_cursor_in_client(editor_cursor(9));
        move_events(e, kMoveDrag);
        set_editor_cursor(e, 1);
    }
}

void arrow_click(PartEditor* e)
{
    EventNode* n = event_under(e, editor_mouse.x, editor_mouse.y);
    if (n != nullptr)
        note_click(e, n);
    else
        rubber_band_select(e, kBandEvents, editor_mouse.modifiers);
    set_tb(e, kToolbarSeveralSelected, update_selection_summary(e) == 0);
    if (!is_list_editor(e) && e->laneContent == 130 && e->laneHeight > 0)
        send_editor_notice(e, 3);
    draw_toolbar_element_clipped(e, 6);
}

void audition_tool(PartEditor* e)
{
    // No real point equals INT16_MIN, so the first round always tests the press point.
    int16_t last_x = INT16_MIN, last_y = INT16_MIN;
    EventNode* last = nullptr;
    int16_t x = editor_mouse.x, y = editor_mouse.y;
    do {
        if (x != last_x || y != last_y) {
            EventNode* n = event_under(e, x, y);
            // last keeps its value over empty space: leaving a note and coming back to it does not
            // replay it, but passing over another note in between does.
            if (n != nullptr && note_with_length(n) && n != last) {
                EventNode copy = *n;
                copy.next = copy.prev = nullptr;
                play_single_event(&copy);
                last = n;
            }
            last_x = x, last_y = y;
        }
        if (!button_held())
            break;
        read_editor_mouse(e, &x, &y);
    } while (true);
    e->auditionedEvent = nullptr;
}

void eraser_tool(PartEditor* e)
{
    int16_t x = editor_mouse.x, y = editor_mouse.y;
    do {
        // Nodes are only flagged while the button is down. They stay linked in their lists until
        // finish_erasing deletes them after release.
        erase_event_at(e, x, y);
        if (!button_held())
            break;
        read_editor_mouse(e, &x, &y);
    } while (true);
    finish_erasing(e);
}

// The next shown row, null after the last.
EventNode* next_row(PartEditor* e, EventNode* n)
{
    // move_list_rows gives back the same node when there is no further row, which is turned into
    // null here so that loops over rows can end.
    EventNode* m = move_list_rows(e, n, 1);
    return m == n ? nullptr : m;
}

// The row under the list column at y, or null.
EventNode* list_row_at(PartEditor* e, int16_t y)
{
    if (y <= e->eventRect.top)
        return nullptr;
    EventNode* at = first_visible_row(e);
    if (at == nullptr || at->next == nullptr)
        return nullptr;
    // The first pixel below the top edge belongs to row 0. With top 40 and a row height of 16, y
    // 41 to 56 give row 0 and y 57 gives row 1. The lower bound of 1 keeps a zero height from
    // dividing by zero.
    const int32_t rows = (y - e->eventRect.top - 1) / std::max<int16_t>(1, e->rowHeight);
    EventNode* n = move_list_rows(e, at, rows);
    // When the walk comes up short of the wanted number of rows, the point lies below the last row
    // and there is no hit.
    return list_rows_between(e, at, n) == rows ? n : nullptr;
}

void keyboard_click(PartEditor* e)
{
    int16_t last = kNoPitch;
    int16_t x = editor_mouse.x, y = editor_mouse.y;
    do {
        const int16_t pitch = e->ops.rowValue(e, int16_t((y - e->eventRect.top) / std::max<int16_t>(1, e->rowHeight)));
        // Rows without a valid pitch are skipped, and a held key sounds once: only a change of
        // pitch plays again.
        if (pitch >= 0 && pitch <= 127 && pitch != last) {
            const int16_t mods = int16_t(poll_modifier_keys() & (kModCtrl | kModShift | kModAlt));
            // No modifier gives 127, Ctrl alone 64, Shift alone 96; Alt and every combination give
            // 32. The keys are polled for each new pitch, so they can change during a glide.
            const uint8_t velocity = mods == 0 ? 127 : mods == kModCtrl ? 64 : mods == kModShift ? 96 : 32;
            EventNode note{};
            const int8_t channel = e->part != nullptr ? e->part->channel : 0;
            note.status = uint8_t(0x90 | (channel < 0 ? 0 : channel & 0x0F));
            note.data1 = uint8_t(pitch);
            note.data2 = velocity;
            note.data3 = 64;
            note.length = uint16_t(get_snap_ticks(kAuditionIndex));
            note.flags = kNodeHasLength;
            note.part = e->part;
            play_single_event(&note);
            last = pitch;
        }
        if (!button_held())
            break;
        read_editor_mouse(e, &x, &y);
    } while (true);
}

void list_column_click(PartEditor* e)
{
    EventNode* row = list_row_at(e, editor_mouse.y);
    if (row == nullptr)
        return;
    hide_line(e);
    // Modifiers held at the press and those held now are merged, so a key released in between
    // still counts.
    const int16_t mods = int16_t(poll_modifier_keys() | editor_mouse.modifiers);
    if ((mods & (kModCtrl | kModShift)) != 0) {
        click_list_row(e, row, mods);
        audition_event(e, row);
    } else if ((row->flags & kNodeSelected) == 0) {
        select_event(e, row, kSelectTouch);
        after_selection(e);
        // The first click on an unselected row only selects it, and sounds it if the button is
        // already up. A cell is edited by clicking a row that was selected before. This path
        // returns early, so it has to show the line itself.
        if (check_double_click() != 2 && !button_held()) {
            audition_event(e, row);
            show_line(e);
            update_edit_menu(e);
            return;
        }
    } else {
        const int16_t y = list_event_y(e, row);
        const ClassicRect cell{int16_t(e->headerX + 8), y, e->columnRect.right, int16_t(y + e->rowHeight - 2)};
        edit_list_cell(e, row, &cell, &cell, editor_mouse.x);
    }
    show_line(e);
}

EventNode* first_selected(PartEditor* e, EventNode* head, bool last)
{
    EventNode* found = nullptr;
    // The list ends in a node whose next is null. That node is not an event, so loops over events
    // stop on it without looking at its contents.
    for (EventNode* n = head->next; n->next != nullptr; n = n->next)
        if (list_row_shown(e, n) && (n->flags & kNodeSelected) != 0) {
            found = n;
            if (!last)
                break;
        }
    return found;
}

// The first selected unmasked note of the main slot's list after a node.
EventNode* next_unmasked_note(EventNode* n)
{
    // Selection is not tested here: the result may be unselected, and edit_notes_from_input then
    // sets its selected flag, so the selection grows as notes are played.
    for (EventNode* m = n->next; m != nullptr && m->next != nullptr; m = m->next)
        if (note_with_length(m) && !is_continuation_node(m) && (m->flags & kNodeHidden) == 0)
            return m;
    return nullptr;
}

void redraw_note(PartEditor* e, EventNode* n)
{
    if (!editor_has_window(e))
        return;
    push_and_draw_to(e->window);
    e->ops.drawClipped(e, n);
    pop_draw_target();
}

// MIDI edits of the selected notes, from the first selected one on.
void edit_notes_from_input(PartEditor* e)
{
    uint32_t message = pop_midi_input();
    if (message == 0)
        return;
    hide_line(e);
    e->snapshotPending = 1;
    open_edit_step(e);
    EventNode* head = get_edit_list(e->mainEntry->slot);
    EventNode* target = nullptr;
    // The search runs over the main entry's list only and wants the selected bit set and the
    // hidden bit clear, which the masked comparison tests in one step.
    for (EventNode* n = head->next; n->next != nullptr && target == nullptr; n = n->next)
        if (note_with_length(n) && !is_continuation_node(n) && (n->flags & (kNodeSelected | kNodeHidden)) == kNodeSelected)
            target = n;
    if (target == nullptr) {
        // Without a note to change, the queued input is thrown away so that it is not applied to a
        // later selection.
        flush_midi_input();
        show_line(e);
        return;
    }
    // Remembers which note each sounding key has changed, so its release can be written to the
    // same note. A key that still has an entry cannot take a second note.
    EventNode* by_pitch[128] = {};
    bool stopped = false;
    for (int rounds = 0; rounds < kStepInputRounds; ++rounds) {
        // The status is in the lowest byte, then the two data bytes. 0x644090 is status 0x90,
        // pitch 0x40 (64) and velocity 0x64 (100).
        const uint8_t status = uint8_t(message & 0xFF), pitch = uint8_t(message >> 8 & 0x7F),
                      velocity = uint8_t(message >> 16 & 0x7F);
        if (message != 0 && (status & 0xF0) == 0x90 && velocity > 0 && by_pitch[pitch] == nullptr && target != nullptr) {
            if (!is_list_editor(e))
                draw_toolbar_element_clipped(e, 8);
            by_pitch[pitch] = target;
            if ((tb(e) & kToolbarTakePitch) != 0) {
                // The backup comes before the write, as it must hold the old value. Pitch and
                // velocity are taken independently, each under its own toolbar flag; with both off
                // the target still moves on.
                backup_event(target);
                e->undoName = kUndoValue;
                if (target->data1 != pitch) {
                    target->data1 = pitch;
                    send_editor_notice(e, 4);
                }
            }
            if ((tb(e) & kToolbarTakeVelocity) != 0) {
                backup_event(target);
                e->undoName = kUndoValue;
                target->data2 = velocity;
            }
            redraw_note(e, target);
            // Each accepted note-on uses up one target. Starting from three notes, the keys 60, 64
            // and 67 go to the first, second and third in turn; after the last note, target is
            // null and further note-ons are ignored.
            target = next_unmasked_note(target);
            if (target != nullptr)
                target->flags = uint16_t(target->flags | kNodeSelected);
        } else if (message != 0 && ((status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && velocity == 0))) {
            if (!is_list_editor(e))
                draw_toolbar_element_clipped(e, 8);
            if ((tb(e) & kToolbarTakeRelease) != 0 && by_pitch[pitch] != nullptr) {
                backup_event(by_pitch[pitch]);
                e->undoName = kUndoValue;
                // A note-on with velocity 0 counts as a release but carries no release velocity,
                // so 64 is stored.
                by_pitch[pitch]->data3 = (status & 0xF0) == 0x80 ? velocity : 64;
                redraw_note(e, by_pitch[pitch]);
            }
            by_pitch[pitch] = nullptr;
        }
        if (page_key_held() != 0) {
            stopped = true;
            break;
        }
        // The next message: only note-ons count now.
        do
            message = pop_midi_input();
        while (message != 0 && (message & 0xF0) != 0x90);
        // An empty queue ends the entry only when no input is active; otherwise the loop polls
        // again, up to kStepInputRounds in all.
        if (message == 0 && any_input_active() == 0)
            break;
    }
    if (stopped) {
        flush_midi_input();
        clear_input_keys();
    }
    e->undoTextPending = 1;
    send_editor_notice(e, 2);
    update_edit_menu(e);
    show_line(e);
}

}  // namespace

void read_editor_mouse(PartEditor* e, int16_t* x, int16_t* y)
{
    // Without a window there is no pointer to convert, so the point of the press is returned
    // again.
    if (editor_has_window(e)) {
        int16_t point[2];
        cursor_in_window(e->window->window, point);
        *x = point[0], *y = point[1];
    } else {
        *x = editor_mouse.x, *y = editor_mouse.y;
    }
}

void set_ruler_range(PartEditor* e, int32_t start, int32_t end)
{
    // Callers may pass the ends in either order; from here on start is not after end.
    if (end < start)
        std::swap(start, end);
    e->toolbar.playStart = start;
    e->toolbar.playEnd = end;
    hide_line(e);
    e->positionLine = std::clamp(live_transport_block().songPosition, e->firstPosition, e->lastPosition);
    // A range shorter than the loop snap does not loop. If that snap were 240 ticks, 960 to 1200
    // would loop and 960 to 1199 would only be stored.
    const bool loops = end - start >= get_snap_ticks(kLoopSnapIndex);
    bool any = false;
    for (int i = 0; i < e->entryCount; ++i) {
        const int16_t slot = e->entries[i].slot;
        // The slot is muted before its range is replaced and restarted only once both the range
        // and its mask bit are in place, so it does not start on a half-changed range. The mask
        // has one bit per slot, which needs slot numbers from 0 to 31.
        mute_slot_player(slot);
        slot_play_ranges[slot] = {start, end, start};
        if (loops) {
            slot_play_range_mask.fetch_or(1u << slot);
            restart_slot_player(slot);
            e->positionLine = start;
            any = true;
        } else {
            slot_play_range_mask.fetch_and(~(1u << slot));
        }
        finish_slot_edit(slot);
    }
    goto_position(&start);
    e->toolbar.flags = int16_t((tb(e) & ~kToolbarEditModeMask) | (start == end ? 2 : 4));
    set_tb(e, kToolbarLoop, any);
    for (int16_t element : {2, 6, 11, 12})
        draw_toolbar_element_clipped(e, element);
    show_line(e);
    send_editor_notice(e, 20);
}

void ruler_click(PartEditor* e)
{
    if (editor_mouse.button != 1)
        return;
    // A double click always sets the position. A single press becomes a range drag only if the
    // button is still down after the wait.
    if (check_double_click() != 2) {
        delay_ticks(kDragWait);
        if (button_held()) {
            ruler_range_drag(e, editor_mouse.x);
            return;
        }
    }
    ruler_position_click(e);
}

void erase_event_at(PartEditor* e, int16_t x, int16_t y)
{
    EventNode* n = event_under(e, x, y);
    if (n == nullptr)
        return;
    // The hit may be a continuation node. Going back to the first node and then up to the last
    // flags the whole event, so no part of it is left behind.
    while (is_continuation_node(n))
        n = n->prev;
    open_edit_step(e);
    EventNode* last = last_node_of_event(n);
    for (EventNode* m = n;; m = m->next) {
        backup_event(m);
        m->flags = uint16_t(m->flags | kErased);
        if (m == last)
            break;
    }
    bool closed = false;
    if ((tb(e) & kToolbarInsertMode) != 0) {
        const int32_t gap = get_snap_ticks(e->toolbar.snapIndex);
        const int32_t at = n->position;
        bool note_follows = false;
        for (EventNode* m = last->next; m != nullptr && m->next != nullptr && m->position == at; m = m->next)
            if (note_with_length(m) && (m->flags & kErased) == 0) {
                note_follows = true;
                break;
            }
        if (!note_follows) {
            // Closes the gap. With the erased event at 960 and a snap of 240, following events
            // before 1200 are flagged as well and one at 1200 moves to 960. This is skipped when
            // another live note follows at the same position, since the step is then still
            // occupied.
            EventNode* m = last->next;
            for (; m != nullptr && m->next != nullptr && m->position < at + gap; m = m->next) {
                backup_event(m);
                m->flags = uint16_t(m->flags | kErased);
            }
            for (; m != nullptr && m->next != nullptr; m = m->next) {
                backup_event(m);
                m->position -= gap;
            }
            closed = true;
        }
    }
    if (is_list_editor(e)) {
        // Fewer rows remain, so the shown ranges are refreshed before the first row is clamped,
        // and the scrollers and the redraw come after both.
        refresh_shown_ranges(e);
        clamp_first_row(e);
        update_editor_scrollers(e, false, true);
        redraw_editor(e, 15);
    } else if (closed) {
        redraw_editor(e, 15);
    } else {
        send_editor_notice(e, 5);
    }
    e->undoName = kUndoErase;
    e->undoTextPending = 1;
}

void finish_erasing(PartEditor* e)
{
    send_editor_notice(e, 5);
    // Every entry's list is cleaned, not just the main one.
    for (int i = 0; i < e->entryCount; ++i)
        delete_flagged_events(e->entries[i].slot, kErased, 0);
    e->snapshotPending = 0;
    refresh_shown_ranges(e);
}

void event_area_click(PartEditor* e)
{
    hide_line(e);
    if (editor_mouse.button == 1) {
        switch (e->tool) {
        case 0: arrow_click(e); break;
        case 1: audition_tool(e); break;
        case 2: eraser_tool(e); break;
        case 3: case 4: case 5: case 6: case 7: case 8: case 14: run_tool_action(e, e->tool); break;
        default: break;
        }
    }
    show_line(e);
    if (!is_list_editor(e))
        draw_toolbar_element_clipped(e, 22);
    update_edit_menu(e);
}

void column_click(PartEditor* e)
{
    if (is_list_editor(e))
        list_column_click(e);
    else
        keyboard_click(e);
}

void select_rows_between(PartEditor* e, EventNode* from, EventNode* to)
{
    // Both ends are included. The walk goes forward only, so from must not come after to, or
    // everything to the end of the list is selected; click_list_row compares row indices first.
    for (EventNode* n = from; n != nullptr && n->next != nullptr;) {
        n->flags = uint16_t(n->flags | kNodeSelected);
        if (n == to)
            break;
        n = next_row(e, n);
    }
}

void deselect_rows_between(PartEditor* e, EventNode* from, EventNode* to, int16_t mode)
{
    // Mode 0 keeps from selected and mode 1 keeps to, so the clicked row survives whichever end is
    // cut off. In mode 1 with from equal to to nothing changes.
    for (EventNode* n = from; n != nullptr && n->next != nullptr;) {
        if (mode == 1 && n == to)
            break;
        if (!(mode == 0 && n == from))
            n->flags = uint16_t(n->flags & ~kNodeSelected);
        if (n == to)
            break;
        n = next_row(e, n);
    }
}

void click_list_row(PartEditor* e, EventNode* row, int16_t modifiers)
{
    EventNode* head = get_edit_list(e->mainEntry->slot);
    if ((modifiers & kModCtrl) != 0) {
        row->flags = uint16_t(row->flags ^ kNodeSelected);
    } else if ((modifiers & kModShift) != 0) {
        EventNode* f = first_selected(e, head, false);
        EventNode* l = first_selected(e, head, true);
        if (f == nullptr) {
            row->flags = uint16_t(row->flags ^ kNodeSelected);
        } else {
            // A Shift click outside the selection extends it to the row; one inside cuts off the
            // nearer end. With rows 3 to 8 selected, 10 adds up to 10, 5 clears 3 and 4, and 6
            // clears 7 and 8. Clicking either end of a longer selection changes nothing, while a
            // single selected row is toggled off.
            const int32_t r = list_row_index(e, row), fr = list_row_index(e, f), lr = list_row_index(e, l);
            if (lr < r)
                select_rows_between(e, l, row);
            else if (r < fr)
                select_rows_between(e, row, f);
            else if (r == fr && r == lr)
                row->flags = uint16_t(row->flags ^ kNodeSelected);
            else if (r - fr < lr - r)
                deselect_rows_between(e, f, row, 1);
            else if (r != lr)
                deselect_rows_between(e, row, l, 0);
        }
    }
    const int16_t y = list_event_y(e, row);
    // A row that is not wholly in view is brought in by choosing a new first row, and the scroller
    // follows.
    if (y < 0 || y + e->rowHeight > e->eventRect.bottom) {
        set_first_visible(e, list_page_for(e, row, 0));
        update_editor_scrollers(e, false, true);
    }
    after_selection(e);
}

int16_t value_for_drag(const PartEditor* e, int16_t x, uint8_t status)
{
    // The bar grows to the left from the right edge, 32 pixels for the full range. 16 pixels give
    // 16384 for pitch bend (0xE0) and 16383 for the rest. The 32-bit type is needed because 0
    // pixels gives -1 and 32 pixels 32768 before the clamp.
    const int32_t v = std::clamp<int32_t>(e->valueRect.right - x, 0, 32);
    const int32_t value = (status & 0xF0) == 0xE0 ? v * 1024 : v * 1024 - 1;
    return int16_t(std::clamp<int32_t>(value, 0, 32767));
}

void value_column_drag(PartEditor* e)
{
    if (!is_list_editor(e) || slot_is_audio(e))
        return;
    e->snapshotPending = 1;
    EventNode* last = nullptr;
    int16_t last_x = INT16_MIN;
    int16_t x = editor_mouse.x, y = editor_mouse.y;
    do {
        EventNode* n = y >= e->valueRect.top ? list_row_at(e, y) : nullptr;
        const int16_t row_y = n != nullptr ? list_event_y(e, n) : int16_t(-1);
        // A row is written again only when x or the row has changed, so holding still adds no
        // further edits.
        if (n != nullptr && row_y >= e->eventRect.top && row_y <= e->eventRect.bottom && !(x == last_x && n == last)) {
            const bool alt = (poll_modifier_keys() & kModAlt) != 0;
            // System exclusive events have no bar value to set. With Alt held only notes with a
            // length are changed, so a sweep across mixed rows leaves the others alone.
            if (n->status != 0xF0 && !(alt && !note_with_length(n))) {
                open_edit_step(e);
                backup_event(n);
                e->undoName = kUndoValue;
                e->undoTextPending = 1;
                set_lane_value(n, value_for_drag(e, x, n->status));
                if (editor_has_window(e)) {
                    push_and_draw_to(e->window);
                    draw_list_row(e, n, int16_t(kRowTimeBar | kRowColumns | kRowValueBar), 0);
                    pop_draw_target();
                }
                last = n;
                last_x = x;
            }
        }
        if (!button_held())
            break;
        read_editor_mouse(e, &x, &y);
    } while (true);
    send_editor_notice(e, 1);
    update_edit_menu(e);
}

void track_hover(int16_t x, int16_t y, PartEditor* e)
{
    if (x == e->mouseX && y == e->mouseY)
        return;
    const bool over_time = in(x, y, e->eventRect) || (e->laneHeight > 0 && in(x, y, e->laneRect)) || in(x, y, e->rulerRect);
    // INT32_MAX stands for no position when the pointer is outside the event area, the open lane
    // and the ruler.
    e->toolbar.mousePosition = over_time ? editor_snap_to_grid(&e->displayMeter, editor_x_to_tick(e, x), length_grid(e)) : INT32_MAX;
    if (editor_has_window(e))
        draw_toolbar_element_clipped(e, 7);
    int16_t key = -1;
    if (!is_list_editor(e) && (in(x, y, e->eventRect) || in(x, y, e->columnRect))) {
        const int16_t pitch = e->ops.rowValue(e, int16_t((y - e->eventRect.top) / std::max<int16_t>(1, e->rowHeight)));
        key = pitch >= 0 && pitch <= 127 ? pitch : int16_t(-1);
    }
    if (!is_list_editor(e) && key != e->hoveredKey) {
        e->toolbar.hoveredRow = key;
        if (editor_has_window(e)) {
            draw_toolbar_element_clipped(e, 8);
            push_and_draw_to(e->window);
            // hoveredKey still names the old key here, which is drawn back to normal before the
            // new one is highlighted; the field is updated only afterwards.
            draw_key(e, e->hoveredKey, kKeyNormal);
            draw_key(e, key, kKeyHovered);
            pop_draw_target();
        }
        e->hoveredKey = key;
    }
    if (!is_list_editor(e))
        show_lane_value_at(e, x, y);
    e->mouseX = x, e->mouseY = y;
}

void part_editor_mouse_down(PartEditor* e)
{
    ChildWindow* w = e->window;
    editor_mouse.x = w->args[0];
    editor_mouse.y = w->args[1];
    // Only the value 2 in the low two bits means the second button; 1, 3 and 0 are all taken as
    // the first.
    editor_mouse.button = (w->args[2] & 3) == 2 ? 2 : 1;
    editor_mouse.modifiers = int16_t(poll_modifier_keys() & (kModCtrl | kModAlt | kModShift));
    const int16_t x = editor_mouse.x, y = editor_mouse.y;
    shared_mouse_x = x, shared_mouse_y = y;
    const auto in_scroller = [x, y](const Scroller& s) { return x >= s.rect[0] && x <= s.rect[2] && y >= s.rect[1] && y <= s.rect[3]; };
    // The first matching area takes the press, so the order matters: the dividers are tried before
    // the areas beside them, and the second button opens the tool choice before the event area and
    // lane see the press. An area that depends on the lane is tested only while laneHeight is
    // above 0.
    if (in(x, y, e->toolbar.rect)) {
        const int16_t element = toolbar_click(e, x, y, check_double_click() == 2 ? 2 : 1);
        set_editor_cursor(e, 1);
        apply_bar_change(e, element);
    } else if (in_scroller(e->timeScroller)) {
        time_scroller_click(e);
    } else if (in_scroller(e->rowScroller)) {
        row_scroller_click(e);
    } else if (in(x, y, e->rulerRect)) {
        ruler_click(e);
    } else if (on_list_divider(e, x, y)) {
        drag_time_split(e);
    } else if (!is_list_editor(e) && e->laneHeight > 0 && y > e->eventRect.bottom && y < e->laneRect.top) {
        drag_lane_split(e);
    } else if (editor_mouse.button == 2 && (in(x, y, e->eventRect) || (e->laneHeight > 0 && in(x, y, e->laneRect)))) {
        choose_tool(e, x, y);
    } else if (in(x, y, e->eventRect)) {
        event_area_click(e);
    } else if (in(x, y, e->columnRect)) {
        column_click(e);
    } else if (e->laneHeight > 0 && in(x, y, e->laneRect)) {
        lane_mouse_down(e);
    } else if (is_list_editor(e) && in(x, y, e->valueRect)) {
        value_column_drag(e);
    } else if (in(x, y, e->positionField.rect)) {
        enter_position(&e->positionField, x);
    } else if (!is_list_editor(e) && y > e->laneCopy.bottom + 2 && x < e->laneRect.left && y < e->timeScroller.rect[1]) {
        set_tb(e, kToolbarLaneToggle, (tb(e) & kToolbarLaneToggle) == 0);
        apply_bar_change(e, 21);
    } else if (e->laneHeight > 0 && x >= e->laneRect.left - 43 && x <= e->laneRect.left - 2 && y >= e->laneRect.top + 1 &&
               y <= e->laneRect.top + 31 && check_double_click() == 2) {
        // The box left of the lane reacts to a double click only. With the lane's left at 100 and
        // top at 300 it covers x 57 to 98 and y 301 to 331.
        choose_lane_code(e);
    }
}

void editor_midi_input(PartEditor* e)
{
    if (e->active == 0 || (tb(e) & kToolbarMidiInput) == 0 || e->toolbar.kind == kToolbarPlainType || e->mainEntry == nullptr)
        return;
    if ((tb(e) & kToolbarStepInput) != 0) {
        // Steps past the end of the main entry are refused before step_input is called.
        if (e->mainEntry->end < e->stepPosition)
            return;
        if (step_input(e, e->part) == 0)
            return;
        if ((tb(e) & kToolbarInsertMode) != 0)
            redraw_editor(e, 15);
        move_line(e, e->stepPosition);
        // The scroll distance aims the step position at the middle of the view: with displayStart
        // 0, visibleLength 3840 and the step at 4000 it is 4000 - 1920 = 2080.
        if (e->stepPosition > e->displayStart + e->visibleLength)
            scroll_horizontally(e, e->stepPosition - e->displayStart - e->visibleLength / 2, 4);
        if (editor_has_window(e)) {
            push_and_draw_to(e->window);
            redraw_position_field(&e->positionField);
            pop_draw_target();
        }
        send_editor_notice(e, 2);
        update_edit_menu(e);
        return;
    }
    edit_notes_from_input(e);
}
