/*
 * Runs a part editor window from opening to closing. The window procedure receives each event,
 * finds the editor through the window's user pointer and passes the event to a handler, while an
 * abort thrown in a handler ends there in a message and a close that drops the edits. Opening
 * builds the editor from the slot mask in the window's arguments, then applies saved settings,
 * layout and positions in an order where each step reads what earlier ones set. The tick moves the
 * position line and picks up recorded or outside changes. Closing can free the editor during an
 * event, so the user pointer is checked afterwards.
 */
#include "editors/parteditor/part_editor.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include "editors/parteditor/controller_lane.h"
#include "editors/arrangement_view.h"
#include "editors/functions/edit_slot_lists.h"
#include "editors/functions/event_edits.h"
#include "editors/parteditor/editor_commands.h"
#include "editors/parteditor/editor_drawing.h"
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/editor_resources.h"
#include "editors/parteditor/editor_selection.h"
#include "editors/parteditor/display_filter.h"
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/editor_toolbar.h"
#include "editors/parteditor/key_rows.h"
#include "editors/parteditor/list_rows.h"
#include "editors/parteditor/mouse_editing.h"
#include "editors/parteditor/editor_neighbours.h"
#include "editors/parteditor/position_field.h"
#include "platform/win/win.h"
#include "sequencer/editor_playback.h"
#include "sequencer/engine_steps.h"
#include "sequencer/live_edits.h"
#include "sequencer/midi_input.h"
#include "sequencer/transport.h"
#include "services/memory.h"
#include "shell/commands/clipboards.h"
#include "shell/windows/child_windows.h"
#include "shell/commands/main_menu.h"
#include "shell/windows/message_boxes.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/start/texts.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/pointer.h"
#include "shell/start/system_services.h"
#include "song/model/midi_input_queue.h"

// Indexed by the editor's time zoom: a higher index shows fewer ticks per pixel and so more
// detail.
const int16_t kTicksPerPixel[kTimeZooms] = {32, 24, 16, 12, 8, 6, 4, 3, 2, 1};
const char* editor_texts_61[61];
const char* editor_texts_17[17];
const char* editor_texts_13[13];
const char* editor_texts_3[3];
int16_t editor_solo_switch = 0;

namespace {

constexpr int32_t kTextNoMemory = 2069;
constexpr int32_t kTextLostPlace = 2070;
constexpr int32_t kTextNone = 2048;
constexpr uint8_t kAudioColumns[4] = {1, 3, 10, 12};
constexpr int16_t kCommandArrangementRedraw = 54;
constexpr int16_t kWindowMaximisedFlag = 8;    // ChildWindow::kMaximised
constexpr int16_t kRedrawRows = kDrawEvents | kDrawList | kDrawValues;
constexpr uint8_t kRefreshTempoMap = 0x40;   // of arrangementRedrawFlags: the tempo map changed
constexpr int16_t kEventsClip = 1;           // clipboard content kind: events

// Indexed by the undo name. undo_names holds the loaded texts in the same order, so both must
// change together.
constexpr int32_t kUndoNameTexts[21] = {2048, 2166, 2167, 2168, 2169, 2166, 2133, 2171, 2172, 2191,
                                        2173, 2174, 2175, 2176, 2177, 2114, 2178, 2179, 2180, 2181, 2182};
const char* undo_names[21];

int16_t row_height_for(const PartEditor* e)
{
    // The row zoom comes from saved settings, so it is clamped to the table of its kind: two
    // heights for lists, four for keys.
    return e->toolbar.kind == kListKind ? kRowHeightsList[std::clamp<int16_t>(e->rowZoom, 0, 1)]
                                        : kRowHeightsKey[std::clamp<int16_t>(e->rowZoom, 0, 3)];
}

// The atomic operations change one slot's bit without losing a change made to another bit at the
// same moment.
void set_loop_bit(int16_t slot, bool on)
{
    if (on)
        slot_play_range_mask.fetch_or(1u << slot);
    else
        slot_play_range_mask.fetch_and(~(1u << slot));
}

// Step 6 of opening: the play ranges of the slots that have one inside the editor's range.
void take_play_ranges(PartEditor* e)
{
    // Begins reversed, start at the end and end at the start, so that the first range accepted
    // sets both through the minimum and maximum below.
    e->toolbar.playStart = e->lastPosition;
    e->toolbar.playEnd = e->firstPosition;
    bool any_loop = false;
    for (int i = 0; i < e->entryCount; ++i) {
        const int16_t slot = e->entries[i].slot;
        const SlotPlayRange& r = slot_play_ranges[slot];
        // Empty ranges and those reaching beyond the editor are left as they are, including their
        // loop bits.
        if (r.start == r.end || r.start < e->firstPosition || r.end > e->lastPosition)
            continue;
        // The player is muted before its loop bit changes, restarted only if the range loops, and
        // the edit is finished last.
        mute_slot_player(slot);
        // Looping needs both the toolbar switch and a range at least one loop snap step long, so a
        // very short range does not loop.
        const bool loops = (e->toolbar.flags & kToolbarLoop) != 0 && r.end - r.start >= get_snap_ticks(kLoopSnapIndex);
        set_loop_bit(slot, loops);
        if (loops) {
            restart_slot_player(slot);
            any_loop = true;
        }
        finish_slot_edit(slot);
        e->toolbar.playStart = std::min(e->toolbar.playStart, r.start);
        e->toolbar.playEnd = std::max(e->toolbar.playEnd, r.end);
    }
    e->toolbar.playStart = std::max(e->toolbar.playStart, e->firstPosition);
    e->toolbar.playEnd = std::min(e->toolbar.playEnd, e->lastPosition);
    // The loop switch stays on only if at least one slot really loops.
    e->toolbar.flags = int16_t(any_loop ? e->toolbar.flags | kToolbarLoop : e->toolbar.flags & ~kToolbarLoop);
}

// Copies the kind's saved settings into the editor and its window. The toolbar kind and the part
// must be set already, since both choose what is taken.
void take_defaults(PartEditor* e, ChildWindow* window)
{
    const EditorDefaults& d = type_settings(e->toolbar.kind);
    // A size of zero means that nothing was saved, and the window then keeps the rectangle it was
    // created with.
    if (d.width > 0 && d.height > 0) {
        window->x = d.left, window->y = d.top, window->width = d.width, window->height = d.height;
    }
    if ((d.flags & kEditorMaximised) != 0)
        window->state = int16_t(window->state | kWindowMaximisedFlag);
    // Unused column codes are squeezed out and a zero closes the list, so 1, 0, 5 becomes 1, 5, 0.
    int n = 0;
    for (uint8_t c : d.listColumns)
        if (c != 0)
            e->listColumns[n++] = c;
    e->listColumns[n] = 0;
    if (e->part != nullptr && e->part->track_class == kTrackClassAudio) {
        std::memcpy(e->listColumns, kAudioColumns, sizeof kAudioColumns);
        e->listColumns[sizeof kAudioColumns] = 0;
    }
    take_drum_columns(e, e->toolbar.kind);
    // Read after the audio and drum columns have had their chance to replace the list, otherwise
    // the selected column might not be among those shown.
    e->selectedColumn = e->toolbar.kind == kListKind ? e->listColumns[0] : int16_t(255);
    e->timeZoom = int16_t(std::clamp(d.timeZoomMinus2 + 2, 0, kTimeZooms - 1));
    e->rowZoom = d.rowZoom;
    e->lowestTimeZoom = 9;
    e->tool = d.tool;
    e->laneContent = d.laneContent;
    e->flags = d.flags;
    // The function range opens as every event (0x2), never the loop range (0x4).
    e->toolbar.flags = int16_t((d.toolbarFlags & ~0x4) | 0x2);
    if (e->toolbar.kind == kListKind)
        e->toolbar.flags = int16_t(e->toolbar.flags & ~int16_t(0x8000));
    e->toolbar.lengthIndex = d.lengthIndex;
    e->toolbar.snapIndex = d.snapIndex;
    e->toolbar.insertVelocity = d.keptBytes[0];
    e->toolbar.releaseVelocity = d.keptBytes[1];
    // Bit i stands for the events whose status has i as its upper half: notes, status 0x90, follow
    // bit 9.
    for (int i = 0; i < 16; ++i)
        e->typeFilter[i] = (d.typeFilter >> i) & 1;
    e->timeSplit = d.timeSplit;
    e->laneSplit = d.laneSplit;
    // Both sizes are derived from the zooms and must be set after them; the layout step relies on
    // them.
    e->ticksPerPixel = kTicksPerPixel[e->timeZoom];
    e->rowHeight = row_height_for(e);
}

// Both meter cursors over the tempo map of the part's arrangement.
void seek_meter_cursors(PartEditor* e)
{
    const int16_t arrangement = e->part != nullptr ? e->part->arrangement : int16_t(0);
    editor_meter_start(&e->firstMeter, e->firstPosition, arrangement);
    editor_meter_start(&e->displayMeter, e->displayStart, arrangement);
}

// Centres the view on the song position when the range is longer than the view, and otherwise
// starts at the range's beginning.
void place_display_start(PartEditor* e)
{
    const int32_t song = live_transport_block().songPosition;
    const int32_t range = e->lastPosition - e->firstPosition;
    int32_t start = e->visibleLength < range ? song - e->visibleLength / 2 : e->firstPosition;
    // The song stands past the end of the range, so a long range shows its end in the middle of
    // the view instead.
    if (start > e->lastPosition)
        start = e->visibleLength < range ? e->lastPosition - e->visibleLength / 2 : e->firstPosition;
    start = std::max(start, e->firstPosition);
    // A provisional start is needed because the meter cursors are sought from it; the view then
    // moves back to the start of that bar. With a view of 3072 ticks, the song at 6000 and 4/4
    // bars from 0, the step position is 4464 and the display starts at 3072.
    e->displayStart = e->stepPosition = start;
    seek_meter_cursors(e);
    e->displayStart = e->displayMeter.at.bar_start;
}

// Key kind: the middle pitch of the main part's notes (63 without notes, 64 when not above 0)
// lies half the visible rows below the top row, one more on a white key.
void place_first_row(PartEditor* e)
{
    e->firstRow = 0;
    if (e->toolbar.kind == kListKind || e->mainEntry == nullptr)
        return;
    // These limits lie outside the pitch range, so a highest value below zero shows that no note
    // was met.
    int16_t low = 128, high = -1;
    for (EventNode* n = get_edit_list(e->mainEntry->slot)->next; n != nullptr && n->next != nullptr; n = n->next)
        if ((n->status & 0xF0) == 0x90 && !is_continuation_node(n)) {
            low = std::min<int16_t>(low, n->data1);
            high = std::max<int16_t>(high, n->data1);
        }
    int32_t pitch = high < 0 ? 63 : (low + high) / 2;
    if (pitch <= 0)
        pitch = 64;
    // With notes from 48 to 72 the middle is 60. With 24 visible rows the top becomes 72, a white
    // key, and moves up to 73.
    pitch += e->visibleRows / 2;
    if (is_white_key(pitch))
        ++pitch;
    e->firstRow = pitch;
}

// List kind: the row of the first shown event at the display start.
void place_first_list_row(PartEditor* e)
{
    if (e->mainEntry == nullptr)
        return;
    // If no shown event lies at or after the display start, the first row stays at the 0 that
    // place_first_row gave it.
    for (EventNode* n = get_edit_list(e->mainEntry->slot)->next; n != nullptr && n->next != nullptr; n = n->next)
        if (n->position >= e->displayStart && e->ops.isShown(e, n)) {
            set_first_visible(e, n);
            return;
        }
}

// Fits the saved insert kind to the part. On a device mixer part, 32, 96 and kinds with bit 7 set
// give way to 32 or 96 according to the part's pan, and other kinds stay. On other parts, 32 and
// 96 become 144, the note status.
void choose_insert_kind(PartEditor* e)
{
    int16_t kind = type_settings(e->toolbar.kind).insertKind;
    if (e->part != nullptr && e->part->track_class == kTrackClassDeviceMixer) {
        if (kind == 32 || kind == 96 || (kind & 0x80) != 0)
            kind = e->part->pan <= 7 ? 32 : 96;
    } else if (kind == 32 || kind == 96) {
        kind = 144;
    }
    e->toolbar.insertKind = kind;
}

// The position field's change: the position line goes to the new step position.
void step_position_changed(void* argument)
{
    auto* e = static_cast<PartEditor*>(argument);
    // The line is handled at its old place first, because positionLine is what tells where it was
    // drawn; after the assignment that place is lost.
    draw_position_cursor(e, e->positionLine, 0);
    e->positionLine = e->stepPosition;
    draw_position_cursor(e, e->positionLine, 1);
    if (!e->window->window || e->window->window == ChildWindow::kPendingWindow)
        return;
    push_and_draw_to(e->window);
    redraw_position_field(&e->positionField);
    pop_draw_target();
}

// Index of a shown event among the shown events of the main slot's list.
int32_t shown_row_index(PartEditor* e, const EventNode* event)
{
    int32_t index = 0;
    for (EventNode* n = get_edit_list(e->mainEntry->slot)->next; n != event && n->next != nullptr; n = n->next)
        if (!is_continuation_node(n) && e->ops.isShown(e, n))
            ++index;
    return index;
}

// Tick step 6: the event heard now becomes the follow event (its row is drawn marked); the
// rows page to it when it lies outside them.
void follow_list_row(PartEditor* e, int32_t heard)
{
    // Two walks: the first reaches the first event at or after the heard position, the second goes
    // on to one that is shown. Past the last event the walk ends on the closing node, and the
    // follow event then stays as it was.
    EventNode* n = get_edit_list(e->mainEntry->slot)->next;
    while (n->next != nullptr && n->position < heard)
        n = n->next;
    while (n->next != nullptr && (is_continuation_node(n) || !e->ops.isShown(e, n)))
        n = n->next;
    // Nothing is redrawn while the same event remains the next one, so most ticks end here
    // cheaply.
    if (n != e->followEvent && n->next != nullptr && (e->flags & kEditorSkipFollow) == 0) {
        const int32_t row = shown_row_index(e, n);
        if (row < e->firstRow || row >= e->firstRow + e->visibleRows) {
            e->firstRow = row;
            clamp_first_row(e);
            update_editor_scrollers(e, false, true);
        }
        redraw_editor(e, kRedrawRows);
    }
    // The skip lasts for one tick. The follow event is still updated below, so the rows do not
    // page until playback reaches the next event.
    e->flags = int16_t(e->flags & ~kEditorSkipFollow);
    e->followEvent = n->next != nullptr ? n : e->followEvent;
}

// Shared by closing and deactivating. The follow hook goes first, since it carries a pointer to
// the editor that closing is about to free.
void leave_editor(PartEditor* e)
{
    set_follow_hook(nullptr, nullptr);
    const int16_t flags = live_transport_block().recordFlags;
    // A running recording that does not go into the editor has the editor's playback stopped here.
    if ((flags & kRecordingNow) != 0 && (flags & kRecordIntoEditor) == 0)
        stop_editor_playback();
    end_editor_playback();
    part_editor_active = 0;
    (void)e;
}

// Takes the editor apart in a fixed order: playback and held keys first, then the settings while
// window and editor still exist, then the slots, and the memory last.
int16_t close_editor(PartEditor* e, ChildWindow* window)
{
    leave_editor(e);
    if (transport_state.recordWindow == window)
        transport_state.recordWindow = nullptr;
    const int16_t how = window->args[0];
    update_pressed_keys(e, true);
    if (clip_kind(0) == kEventsClip)
        dedupe_lane_events(e);
    // The maximised state is copied into the editor's flags before they are saved, so that the
    // next opening can restore it through take_defaults.
    e->flags = int16_t((window->state & kWindowMaximisedFlag) != 0 ? e->flags | kEditorMaximised
                                                                    : e->flags & ~kEditorMaximised);
    save_type_settings(e, e->toolbar.kind);
    // Without a type the window no longer matches searches by type, such as the one
    // open_editor_window makes for editors sharing a slot.
    window->type = 0;
    if (current_editor_part == e->part)
        current_editor_part = nullptr;
    release_editor_slots(e, how == kCloseDrop ? 0 : 1);
    scroller_ctl(14, &e->timeScroller, 0);
    scroller_ctl(14, &e->rowScroller, 0);
    // Cleared before the editor is freed, so an event that still arrives finds null in
    // part_editor_proc and not a dead pointer.
    window->user = nullptr;
    free_part_editor(e);
    // Dropped edits change no part, so the arrangement is redrawn only after a commit.
    if (how != kCloseDrop) {
        int16_t args[16] = {kCommandArrangementRedraw};
        broadcast_command(kTypeArrangement, -1, nullptr, args);
    }
    return 1;
}

void activate_editor(PartEditor* e, ChildWindow* window)
{
    transport_state.recordWindow = window;
    set_editor_cursor(e, 1);
    e->active = 1;
    // Remembers the menu's undo state on entry; after_event sets the opposite once an edit is
    // waiting to be named.
    e->undoState = edit_menu_undo_state;
    flush_midi_input();
    set_follow_hook(follow_editor_position, e);
    current_editor_part = e->part;
    part_editor_active = 1;
    if (e->mainEntry != nullptr)
        begin_editor_playback(live_transport_block().songPosition, e->mainEntry->slot);
    if (editor_solo_switch != 0)
        solo_edit_slots(uint32_t(e->toolbar.slotMask));
    update_edit_menu(e);
    // A summary of zero sets the mark for several selected events.
    if (update_selection_summary(e) == 0)
        e->toolbar.flags = int16_t(e->toolbar.flags | kToolbarSeveralSelected);
    scroller_ctl(8, &e->timeScroller, 0);
    scroller_ctl(8, &e->rowScroller, 0);
}

void deactivate_editor(PartEditor* e, ChildWindow* window)
{
    leave_editor(e);
    scroller_ctl(9, &e->timeScroller, 0);
    scroller_ctl(9, &e->rowScroller, 0);
    e->active = 0;
    // A take not yet stored, or a recording that does not go into the editor, makes losing the
    // focus close the window with its contents kept. The close can free the editor, so nothing may
    // use it after that call.
    bool unstored = false;
    for (int i = 0; i < e->entryCount; ++i)
        if (slot_record_state.slot_take_mask.test(size_t(e->entries[i].slot)))
            unstored = true;
    const int16_t flags = live_transport_block().recordFlags;
    if (unstored || ((flags & kRecordingNow) != 0 && (flags & kRecordIntoEditor) == 0))
        close_wind(window, kCloseKeep);
}

// Updates the menu text once for each pending request. With a remembered undo state of 0 the
// menu's state becomes 1, and with any other it becomes 0.
void after_event(PartEditor* e)
{
    if (e->undoTextPending == 0)
        return;
    set_undo_menu_text(undo_name_text(e->undoName), 1);
    e->undoTextPending = 0;
    edit_menu_undo_state = e->undoState == 0 ? 1 : 0;
}

// Closing and keys hand back their handler's answer; the other events answer 0.
int16_t handle_event(PartEditor* e, ChildWindow* window, int16_t event)
{
    switch (event) {
    case kEventClose:
        return close_editor(e, window);
    case kEventDeactivate:
        deactivate_editor(e, window);
        return 0;
    case kEventActivate:
        activate_editor(e, window);
        return 0;
    case kEventResize:
    case kEventMoved:
        relayout_part_editor(e);
        return 0;
    case kEventPaint: {
        // The arguments give a right and bottom edge just outside the area, while ClassicRect
        // includes its edges: a width of 640 ends at 639.
        const ClassicRect rect{window->args[0], window->args[1], int16_t(window->args[2] - 1), int16_t(window->args[3] - 1)};
        draw_position_cursor(e, e->positionLine, 0);
        paint_part_editor(&rect, window);
        draw_position_cursor(e, e->positionLine, 0);
        return 0;
    }
    case kEventMouseDown:
        part_editor_mouse_down(e);
        return 0;
    case kEventKey:
        return part_editor_key(e, window->args[0]);
    case kEventTick:
        part_editor_tick(e);
        return 0;
    case kEventCommand:
        part_editor_command(e, window->args);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

PartEditor* current_part_editor_of(ChildWindow* window) { return static_cast<PartEditor*>(window->user); }

const char* undo_name_text(int16_t k)
{
    // An unknown number falls back to entry 0. Before load_editor_texts has run the table holds
    // null, and the text is then looked up directly.
    if (k < 0 || k > 20)
        k = 0;
    return undo_names[k] != nullptr ? undo_names[k] : midi_editor_text(kUndoNameTexts[k]);
}

void load_editor_texts()
{
    // The table joins two runs of numbers: 2192 to 2246 fill entries 0 to 54, and 2286 to 2291
    // fill entries 55 to 60.
    for (int i = 0; i < 55; ++i)
        editor_texts_61[i] = midi_editor_text(2192 + i);
    for (int i = 0; i < 6; ++i)
        editor_texts_61[55 + i] = midi_editor_text(2286 + i);
    static constexpr int32_t k17[17] = {2048, 2147, 2183, 2187, 2184, 2185, 2186, 2148, 2149,
                                        2150, 2151, 2152, 2153, 2154, 2188, 2189, 2190};
    for (int i = 0; i < 17; ++i)
        editor_texts_17[i] = midi_editor_text(k17[i]);
    static constexpr int32_t k13[13] = {2048, 2155, 2156, 2157, 2158, 2159, 2160, 2161, 2162, 2163, 2153, 2164, 2165};
    for (int i = 0; i < 13; ++i)
        editor_texts_13[i] = midi_editor_text(k13[i]);
    for (int i = 0; i < 21; ++i)
        undo_names[i] = midi_editor_text(kUndoNameTexts[i]);
    for (const char*& t : editor_texts_3)
        t = midi_editor_text(2251);
}

void editor_window_title(ChildWindow* window, const TrackRecord* part)
{
    // The buffer is zeroed and one byte longer than the largest copy, so the name is terminated
    // even at full length.
    char name[kTrackNameBytes + 1] = {};
    if (part != nullptr)
        std::memcpy(name, part->name, std::min<size_t>(kTrackNameBytes, std::strlen(part->name)));
    std::snprintf(window->title, sizeof window->title, "%s", name);
}

// Besides the title this sets the toolbar kind from the window type, which opening relies on
// before it takes the defaults. Passing 0 for apply leaves the system window's title alone.
void refresh_editor_title(PartEditor* editor, int16_t apply)
{
    ChildWindow* w = editor->window;
    editor->toolbar.kind = (w->type & kKeyEditorWindow) != 0 ? kKeyKind : kListKind;
    editor_window_title(w, editor->part);
    if (apply != 0 && w->window && w->window != ChildWindow::kPendingWindow)
        plat::win::set_window_text(w->window, w->title);
}

// Leaves a handler from any depth. The exception is caught in part_editor_proc, so this may be
// called only while that procedure is handling an event; code 1 reports lack of memory.
[[noreturn]] void abort_part_editor(PartEditor*, int16_t code) { throw EditorAbort{code}; }

// Builds the editor for a new window and returns 1, or 0 when no memory is left. The opener's
// slots are counted here, and from then on release_editor_slots must give them back.
int16_t open_part_editor(ChildWindow* window)
{
    PartEditor* e = alloc_part_editor();
    if (e == nullptr)
        return 0;
    e->window = window;
    window->user = e;
    e->active = 1;
    // The range starts reversed, so the first slot taken sets both ends.
    e->firstPosition = INT32_MAX;
    e->lastPosition = kHeadSentinelStart;
    // The unsigned casts prevent sign extension: slot 15 alone arrives as -32768, which would
    // otherwise set all the upper bits too.
    const uint32_t mask = uint32_t(uint16_t(window->args[12])) | uint32_t(uint16_t(window->args[13])) << 16;
    uint32_t shown = 0;
    for (int16_t slot = 0; slot < kPlayerSlots; ++slot) {
        if ((mask & (1u << slot)) == 0 || edit_slot_table.in_use[slot] == 0)
            continue;
        EventNode* head = get_edit_list(slot);
        EditorSlotEntry& entry = e->entries[e->entryCount++];
        entry.slot = slot;
        entry.firstVisible = head;
        entry.lastVisible = get_list_tail(slot);
        entry.part = head->part;
        entry.start = slot_range_start(*head);
        entry.end = slot_range_end(*head);
        ++slot_editor_count[slot];
        // The main entry is the slot that starts earliest; on equal starts the later slot number
        // wins.
        if (e->mainEntry == nullptr || entry.start <= e->mainEntry->start)
            e->mainEntry = &entry;
        e->firstPosition = std::min(e->firstPosition, entry.start);
        e->lastPosition = std::max(e->lastPosition, entry.end);
        shown |= 1u << slot;
    }
    e->toolbar.slotMask = int32_t(shown);
    // open_editor_window compares this mask to find editors that share a slot with a new one.
    window->subtype = int32_t(shown);
    e->part = e->mainEntry != nullptr ? e->mainEntry->part : nullptr;
    refresh_editor_title(e, 0);
    take_defaults(e, window);
    e->ops = kind_operations(e->toolbar.kind);
    e->keyList.next = nullptr;
    e->keyList.status = 0x90;
    e->keyList.data2 = e->keyList.data3 = 64;
    e->keyList.length = uint16_t(length_for_index(e->toolbar.lengthIndex));
    e->keyList.part = e->part;
    // Needs the toolbar flags from the defaults and the full position range from the slot loop
    // above.
    take_play_ranges(e);
    e->positionField.mode = (e->toolbar.flags & kToolbarBars) != 0 ? 1 : 2;
    e->positionField.minimum = e->firstPosition;
    e->positionField.maximum = e->lastPosition;
    // The field works directly on the editor's step position and calls back with the editor, so it
    // must not outlive it.
    e->positionField.value = &e->stepPosition;
    e->positionField.change = step_position_changed;
    e->positionField.argument = e;
    e->positionField.lastDragPitch = 255;
    // The sizes come before the positions: place_display_start reads visibleLength and
    // place_first_row reads visibleRows.
    layout_part_editor_sizes(e);
    place_display_start(e);
    e->toolbar.insertStatus = type_settings(e->toolbar.kind).insertStatus;
    e->toolbar.insertPitch = type_settings(e->toolbar.kind).insertPitch;
    // a saved lane kind the parts do not hold gives way to the first kind they hold
    if (const int16_t first = scan_lane_codes(e);
        e->laneContent < 0 || e->laneContent >= kLanePresence || e->lanePresence[e->laneContent] == 0)
        e->laneContent = first;
    place_first_row(e);
    init_editor_scrollers(e);
    refresh_shown_ranges(e);
    e->toolbar.currentList = e->mainEntry != nullptr ? get_edit_list(e->mainEntry->slot) : nullptr;
    // Keeps the first tick from paging the rows away from the place chosen at opening.
    if (e->toolbar.kind == kListKind)
        e->flags = int16_t(e->flags | kEditorSkipFollow);
    e->hoveredKey = -1;
    e->laneReadout = -1;
    e->toolbar.mousePosition = INT32_MAX;
    e->toolbar.hoveredRow = -1;
    e->laneEditCode = -1;
    e->laneEditEntry = e->mainEntry;
    // Lane values pass through unchanged until another transform is set.
    e->laneValueTransform = [](int16_t value) { return value; };
    choose_insert_kind(e);
    build_display_filter(e);
    if (e->toolbar.kind == kListKind)
        place_first_list_row(e);   // the rows shown depend on the display filter
    clamp_first_row(e);
    update_editor_scrollers(e, false, true);
    e->undoName = 0;
    e->snapshotPending = 1;
    // The open event returns before after_event is reached, so the undo text is written after the
    // first later event that is neither a tick nor a close.
    e->undoTextPending = 1;
    return 1;
}

int16_t part_editor_proc(ChildWindow* window, int16_t event)
{
    if (event == kEventOpen)
        return open_part_editor(window);
    auto* e = static_cast<PartEditor*>(window->user);
    // Without an editor a close is still granted, so a window whose opening failed can go away.
    if (e == nullptr)
        return event == kEventClose ? 1 : 0;
    if (e->active != 0)
        clear_clip();
    try {
        // A changed tempo map makes both meter cursors stale, so they are sought again before the
        // event is handled.
        if ((arrangementRedrawFlags & kRefreshTempoMap) != 0 && event != kEventCommand)
            seek_meter_cursors(e);
        const int16_t answer = handle_event(e, window, event);
        // The handler may have closed the window and freed the editor; the user pointer is then
        // null and the editor is left alone.
        if (event != kEventTick && event != kEventClose && window->user == e)
            after_event(e);
        return answer;
    } catch (const EditorAbort& abort) {
        if (abort.code == 1) {
            show_warning(midi_editor_text(kTextNoMemory));
        } else {
            char text[256];
            std::snprintf(text, sizeof text, "%s%d", midi_editor_text(kTextLostPlace), abort.code);
            show_warning(text);
        }
        // The edit was broken off at an unknown point, so the slots are dropped and not committed
        // into their parts.
        close_wind(window, kCloseDrop);
        return 0;
    }
}

// Periodic work: the position line, held keys, incoming and recorded notes, the pointer, and
// changes made to the slots from outside.
void part_editor_tick(PartEditor* e)
{
    set_editor_cursor(e, 0);
    const int32_t line = (e->toolbar.flags & kToolbarStepInput) != 0 ? e->stepPosition : get_heard_position();
    // Comparing pixels and not ticks saves redraws: at 8 ticks per pixel, a step from 3072 to 3076
    // in a view starting at 3072 changes nothing. positionLine keeps its old value then, so small
    // steps add up until the pixel changes.
    if (editor_tick_to_x(e, line) != editor_tick_to_x(e, e->positionLine)) {
        draw_position_cursor(e, e->positionLine, 0);
        draw_position_cursor(e, line, 1);
        e->positionLine = line;
    }
    if (e->toolbar.kind == kKeyKind)
        update_pressed_keys(e, any_input_active() == 0);
    editor_midi_input(e);
    if (is_recording() != 0)
        show_recorded_events(e);
    if (e->window->window && e->window->window != ChildWindow::kPendingWindow) {
        int16_t point[2];
        cursor_in_window(e->window->window, point);
        track_hover(point[0], point[1], e);
    }
    uint32_t changed = 0;
    for (int i = 0; i < e->entryCount; ++i)
        if (slot_record_state.slot_changed_mask.test(size_t(e->entries[i].slot)))
            changed |= 1u << e->entries[i].slot;
    // The marks are cleared before the rebuild, so a change arriving during it sets its mark again
    // and is seen at the next tick. If the rebuild is refused, the marks are put back and it is
    // tried again.
    if (changed != 0) {
        for (int16_t s = 0; s < kPlayerSlots; ++s)
            if ((changed & (1u << s)) != 0)
                slot_record_state.slot_changed_mask.reset(size_t(s));
        if (rebuild_after_outside_change(e))
            send_editor_notice(e, 1);
        else
            for (int16_t s = 0; s < kPlayerSlots; ++s)
                if ((changed & (1u << s)) != 0)
                    slot_record_state.slot_changed_mask.set(size_t(s));
    }
    if (e->toolbar.kind == kListKind && follow_song_switch != 0 && e->mainEntry != nullptr)
        follow_list_row(e, line);
}
