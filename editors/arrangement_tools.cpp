/*
 * Handles mouse presses in the part area: part_area_mouse_down finds the pressed part, reads the
 * modifiers and hands over to one handler for the view's current tool. Presses on empty space, and
 * Shift presses with the arrow, go to empty_area_mouse_down, unless the pencil can make a part
 * there. Dragging handlers fill a DragRecord with setup_part_drag, run it through the shell's
 * tracker and turn its rect or values into ticks and rows. Moves, deletions, resizes, cuts,
 * glueing and grooving are sent as an EditCommand to arrangement_edit; muting flips its flag in
 * place. dragEditKind and drag_selection_start carry the press into the drag, so they must be set
 * before it starts.
 */
#include "editors/arrangement_tools.h"
#include "shell/windows/keys.h"
#include <algorithm>
#include "editors/arrangement/arrangement_edits.h"
#include "editors/arrangement/arrangement_undo.h"
#include "editors/arrangement/shared_associations.h"
#include "editors/arrangement_commands.h"
#include "editors/arrangement_layout.h"
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "editors/part_drawing.h"
#include "editors/track_classes.h"
#include "editors/track_list.h"
#include "editors/functions/grooves.h"
#include "sequencer/editor_playback.h"
#include "sequencer/live_edits.h"
#include "sequencer/thru_output.h"
#include "sequencer/transport.h"
#include "shell/dialogs/tool_popups.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/pointer.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/time/time_lock.h"

// Set from Ctrl and Alt at a press on a part, before the tool is run; arrow_drag hands it on to
// move_marked_parts.
int16_t dragEditKind = kEditMovePart;

namespace {

// The tracker's mode words; setup_part_drag picks one by the kind of drag.
constexpr int32_t kPartDragMode = 0x70007B8C;
constexpr int32_t kBandDragMode = 0x10C;
constexpr int32_t kPencilEndMode = 0x2106;
constexpr int32_t kCombineMode = 0x7A0C;
constexpr int32_t kPencilStartMode = 0x4106;
// The value partDisplayWord holds while listen is at work; restore_display compares with it to
// skip a needless redraw.
constexpr int16_t kListenDisplay = 522;
constexpr int16_t kDoubleClick = 2;      // check_double_click: 1 a single press
// Four periods make 64 ms: a button released within them counts as a click, one still held starts
// the drag.
constexpr int16_t kClickWait = 4;        // 16 ms periods a press waits to tell a click from a drag
constexpr int16_t kNewPartWait = 5;
constexpr int16_t kPencilStartPixels = 5;
constexpr int32_t kPencilStartMinLength = 192;
constexpr int kMaxRow = 63;
constexpr int16_t kNameLength = 10;

// Written by arrow_drag before the tracker runs and read by snap_part_drag at its calls, since the
// DragRecord itself has no place filled with it.
int32_t drag_selection_start = 0;   // ticks: the selection's start while the arrow drags it

// Does nothing when the row has no visible track, so callers may pass a row whose track has just
// gone.
void redraw_part_row(ArrangementView* view, int16_t row)
{
    if (TrackRecord* t = get_visible_track(row, view->slot)) {
        TrackRef ref{view, t};
        arrangement_command_links.redraw_track_row(&ref);
    }
}

// The press comes from the window's arguments and stays the same while the mouse moves; mouse_x
// asks for the present position. Without a window the press counts as 0.
int16_t press_x(const ArrangementView* view) { return view->window != nullptr ? view->window->args[0] : 0; }
int16_t press_y(const ArrangementView* view) { return view->window != nullptr ? view->window->args[1] : 0; }
int16_t mouse_x(ArrangementView* view)
{
    int16_t x = press_x(view), y = press_y(view);
    if (view->window != nullptr)
        get_mouse_pos(&x, &y);
    return x;
}

// Builds a command that opens its own undo step. Callers that send several commands for one
// gesture clear newUndo after the first, so that the rest join that step.
EditCommand request(ArrangementView* view, TrackRecord* part, int32_t position, int16_t row)
{
    EditCommand c{};
    c.part = part;
    c.row = row;
    c.position = position;
    c.slot = view->slot;
    c.newUndo = 1;
    return c;
}

// A part may only go to a track of the same class and the same time lock state; for audio,
// match_audio_part_to_track has to agree as well.
bool same_kind_of_track(const TrackRecord* part, const TrackRecord* target)
{
    if (record_class(target) != record_class(part))
        return false;
    if (is_time_locked(target) != is_time_locked(part))
        return false;
    return record_class(part) != kTrackClassAudio || match_audio_part_to_track(part, target) != 0;
}

// The tracker anchors at the press, not where the mouse is once the press is known to be a
// drag, so the way moved meanwhile counts.
void run_drag(ArrangementView* view, DragRecord* drag)
{
    shared_mouse_x = press_x(view);
    shared_mouse_y = press_y(view);
    track_mouse_drag(drag);
    if (drag->finish != nullptr)
        drag->finish(drag);
}

// Marks the selected parts, lets the user drag the box around them, then turns the way the box
// went into one offset in ticks and rows for all marked parts.
void arrow_drag(ArrangementView* view, int16_t copy_flag)
{
    if (first_selected_part(view->slot) == nullptr)
        return;
    // The mark is set on selected visible parts and cleared on all others, so marks left from
    // earlier work cannot drag along parts that are not selected.
    for_each_arrangement_part(view->slot, [](TrackRecord* p) {
        p->flags = uint8_t(record_selected(p) && !is_hidden_record(p) ? p->flags | kRecordWorkMark
                                                               : p->flags & ~kRecordWorkMark);
    });
    int16_t n = 0, low = 0, high = 0;
    int32_t start = 0, end = 0;
    get_selection_bounds(view->slot, &n, &start, &end, &low, &high);
    drag_selection_start = start;
    DragRecord drag{};
    setup_part_drag(&drag, view, kDragParts);
    ClassicRect box;
    selection_box_rect(view, &box, low, high, start, end);
    drag.rect[0] = box.left, drag.rect[1] = box.top, drag.rect[2] = box.right, drag.rect[3] = box.bottom;
    run_drag(view, &drag);
    // Offsets from the box's move in pixels: a box left of song position 0 keeps its distance.
    const int32_t dt = snap_to_grid(view, start + (drag.rect[0] - box.left) * view->ticksPerPixel) - start;
    // Division drops a started row, and the offset is held at -low so the topmost selected row
    // stops at row 0: with low 2, five rows up become two.
    const int16_t rows = int16_t(view->rowHeight > 0 ? (drag.rect[1] - box.top) / view->rowHeight : 0);
    const int16_t dr = int16_t(std::max<int32_t>(rows, -low));
    const int16_t refused = move_marked_parts(view, dt, dr, dragEditKind, copy_flag);
    if (refused != 0)
        editor_links.show_warning(kTextOtherClass);
}

// The row is redrawn only if the display really changed for listening.
void restore_display(ArrangementView* view, const TrackRecord* part, int16_t kept)
{
    partDisplayWord = kept;
    if (kept != kListenDisplay)
        redraw_part_row(view, part->track_number);
}

// Plays a part under the mouse. With the clock running and Alt held the part is auditioned ahead;
// otherwise audio parts are scrubbed and other parts are stepped through event by event as the
// mouse moves.
void listen(ArrangementView* view, TrackRecord* part)
{
    if (arrangement_link.clock_running() && (arrangement_command_links.modifiers() & kModAlt) != 0) {
        audition_part_ahead(part);
        return;
    }
    if (is_group_or_hidden(part) || is_group_part_record(part)) {
        editor_links.show_warning(kTextGroupOrHiddenPart);
        return;
    }
    TrackRecord* track = get_visible_track(part->track_number, view->slot);
    if (track == nullptr)
        return;
    // The part's track becomes the only selected one before anything sounds.
    deselect_all_tracks(view);
    TrackRef ref{view, track};
    select_track(&ref);
    // Part contents show while listening.
    const int16_t kept_display = partDisplayWord;
    partDisplayWord = kListenDisplay;
    if (kept_display != kListenDisplay)
        redraw_part_row(view, part->track_number);
    if (record_class(part) == kTrackClassAudio) {
        arrangement_command_links.scrub_audio_part(part, std::max(0, x_to_tick(view, press_x(view))));
        restore_display(view, part, kept_display);
        return;
    }
    // Positions here count from the part's start, so the press is converted to song ticks first
    // and the start taken off.
    PackedEvent* e = find_packed_event(part->data, std::max(0, x_to_tick(view, press_x(view)) - part->start));
    int32_t offset = e != nullptr && !is_end_record(*e) ? packed_position(*e) : 0;
    int16_t last_x = press_x(view);
    while (e != nullptr && mouse_held() != 0) {
        const int16_t x = mouse_x(view);
        if (x == last_x)
            continue;
        last_x = x;
        const int32_t t = std::max(0, x_to_tick(view, x) - part->start);
        // Events between the last position and the new one are played in the direction of
        // movement: from offset 480 to 960 it steps forward while events lie before 960, and on
        // the way back it steps while they lie after the mouse.
        const int16_t direction = t >= offset ? 1 : -1;
        while (e != nullptr && !is_end_record(*e) && (direction > 0 ? packed_position(*e) < t : packed_position(*e) > t))
            e = audition_packed_step(e, track, direction);
        offset = t;
    }
    restore_display(view, part, kept_display);
    // Stepping may leave notes sounding when the button is released, so they are ended before the
    // song position jumps to the mouse.
    track_notes_off(track);
    const int32_t at = std::max(0, x_to_tick(view, mouse_x(view)));
    goto_position(&at);
}

// Deletes the pressed part and then each part the mouse passes over until release. Only the first
// deletion asks for a new undo step, so one undo brings back the whole sweep.
void erase_while_held(ArrangementView* view, TrackRecord* part)
{
    bool first = true;
    int16_t row = 0;
    do {
        if (part != nullptr) {
            EditCommand c = request(view, part, 0, part->track_number);
            c.newUndo = first ? 1 : 0;
            // The row is kept because the part must not be read again once it has been deleted.
            const int16_t r = part->track_number;
            editor_links.arrangement_edit(kEditDeletePart, &c);
            set_cursor_in_client(arrangementCursors[kToolErase]);
            redraw_part_row(view, r);
            // The pause gives a plain click time to end before the loop looks for another part
            // under the mouse.
            if (first)
                delay_ticks(kClickWait);
            first = false;
        }
        int16_t x = press_x(view), y = press_y(view);
        if (view->window != nullptr)
            get_mouse_pos(&x, &y);
        part = part_at_point(view, x, y, &row);
    } while (mouse_held() != 0);
}

void pencil(ArrangementView* view, TrackRecord* part)
{
    const int32_t f = x_to_tick(view, mouse_x(view));
    // A press near the left edge drags the start, any other the end. At 8 ticks per pixel, a part
    // at 768 is gripped by its start up to tick 808. A part of 192 ticks or less, or one at
    // position 0, offers only its end.
    const bool start_drag =
        f <= part->start + kPencilStartPixels * view->ticksPerPixel && part->length > kPencilStartMinLength && part->start != 0;
    DragRecord drag{};
    setup_part_drag(&drag, view, start_drag ? kDragPencilStart : kDragPencilEnd);
    ClassicRect box;
    part_box_rect(view, part, &box);
    drag.rect[0] = box.left, drag.rect[1] = box.top, drag.rect[2] = box.right, drag.rect[3] = box.bottom;
    run_drag(view, &drag);
    // band_drag_result has sorted the values, so values[0] is the left one of press and release
    // and values[1] the right one.
    pencil_resize(view, part, snap_to_grid(view, start_drag ? drag.values[0] : drag.values[1]), start_drag);
}

// Drops the pressed part on another one to groove them. A drop outside the part area, on nothing,
// on the part itself or with a group part on either side changes nothing.
void combine(ArrangementView* view, TrackRecord* part)
{
    DragRecord drag{};
    setup_part_drag(&drag, view, kDragCombine);
    ClassicRect box;
    part_box_rect(view, part, &box);
    drag.rect[0] = box.left, drag.rect[1] = box.top, drag.rect[2] = box.right, drag.rect[3] = box.bottom;
    run_drag(view, &drag);
    // In anchor, start and current the vertical coordinate comes first, while rect and limit begin
    // with the horizontal one.
    const int16_t x = drag.current[1], y = drag.current[0];
    if (!point_in_rect(x, y, view->partRect))
        return;
    int16_t row = 0;
    TrackRecord* target = part_at_point(view, x, y, &row);
    if (target == nullptr || target == part || is_group_part_record(part) || is_group_part_record(target))
        return;
    deselect_all_parts(view);
    TrackRef ref{view, target};
    select_part(&ref);
    // The command carries the dragged part as part, the part it was dropped on as second, and the
    // row of the latter.
    EditCommand c = request(view, part, 0, row);
    c.second = target;
    c.value = int16_t(currentQuantiseTicks);
    editor_links.arrangement_edit(kEditGrooveDrop, &c);
}

}  // namespace

TrackRecord* part_at_point(ArrangementView* view, int16_t x, int16_t y, int16_t* row)
{
    *row = y_to_track_row(view, y);
    TrackRecord* track = get_visible_track(*row, view->slot);
    if (track == nullptr)
        return nullptr;
    const int32_t tick = x_to_tick(view, x);
    // The end is added up in 64 bits below, since start plus length of a part far to the right
    // could overflow 32 bits.
    TrackRecord* found = nullptr;
    // Both ends of a part are on it; the last of overlapping parts is drawn on top.
    for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
        if (!is_hidden_record(p) && tick >= p->start && int64_t{tick} <= int64_t{p->start} + p->length)
            found = p;
    return found;
}

// Walks the tracks in chain order and sends one edit for each marked part. Parts whose target row
// has no visible track, or one of another kind, stay where they are and are counted as refused.
int16_t move_marked_parts(ArrangementView* view, int32_t dt, int16_t dr, int16_t kind, int16_t copy_flag)
{
    int16_t refused = 0;
    const int16_t count = count_visible_tracks(view->slot);
    // The lowest row a part may aim for. It goes down by one for each track with marked parts, up
    // to row 63: with 10 visible tracks, the first such track can reach row 10 and the second row
    // 11.
    int16_t j = int16_t(count - 1);
    int16_t new_undo = 1;
    TrackRecord* head = head_of_arrangement(view->slot);
    for (TrackRecord* t = head != nullptr ? head->next : nullptr; t != nullptr && is_track_record(t); t = t->next) {
        bool first_on_track = true, redraw = false;
        int16_t target_row = 0;
        for (TrackRecord* p = t->part_next; p != nullptr;) {
            // Taken before the edit, which may unlink p or put it into another track's chain.
            TrackRecord* next = p->part_next;
            // An offset of nothing sends no edit at all, so a copy dropped on its own place makes
            // no duplicate.
            if ((p->flags & kRecordWorkMark) == 0 || (dt == 0 && dr == 0)) {
                p = next;
                continue;
            }
            // Cleared before the edit, so a part moved to a track further down is not moved a
            // second time when the walk gets there.
            p->flags &= uint8_t(~kRecordWorkMark);
            // Each part is stopped at 0 by itself, so a large move to the left can close gaps:
            // -1000 takes starts of 500 and 900 both to 0.
            const int32_t start = std::max(0, p->start + dt);
            if (first_on_track) {
                j = int16_t(std::min(kMaxRow, j + 1));
                first_on_track = false;
            }
            target_row = int16_t(std::min<int32_t>(j, p->track_number + dr));
            TrackRecord* target = get_visible_track(target_row, view->slot);
            if (target == nullptr || !same_kind_of_track(p, target)) {
                ++refused;
            } else {
                EditCommand c = request(view, p, start, target_row);
                c.value = copy_flag;
                c.newUndo = new_undo;
                // The undo step counts as opened only once an edit has answered above 0; until
                // then the next part asks for it again.
                if (editor_links.arrangement_edit(kind, &c) > 0)
                    new_undo = 0;
                redraw = true;
            }
            p = next;
        }
        if (redraw) {
            redraw_part_row(view, t->track_number);
            if (dr != 0)
                redraw_part_row(view, target_row);
        }
    }
    const int16_t now = count_visible_tracks(view->slot);
    if (now != count)
        arrangementRedrawFlags |= kArrangeRedrawTrackList;
    // If more than four empty rows would show below the last track, the view scrolls up by the
    // surplus. With 10 tracks and rows 12 to 24 in view, the first row becomes 2, which puts the
    // last at 14.
    if (now + 4 < view->lastRow)
        set_first_row(view, int16_t(std::max(0, now + view->firstRow - view->lastRow + 4)));
    // Marks are still set if the offset was zero, so they are cleared here for the next gesture.
    for_each_arrangement_part(view->slot, [](TrackRecord* p) { p->flags &= uint8_t(~kRecordWorkMark); });
    return refused;
}

// The edit is told only the part and the position, not which end was dragged; start_drag serves
// just to turn away a start moved to the right.
void pencil_resize(ArrangementView* view, TrackRecord* part, int32_t position, bool start_drag)
{
    if (start_drag && position > part->start)
        return;   // the pencil moves a start only to the left
    EditCommand c = request(view, part, position, part->track_number);
    editor_links.arrangement_edit(kEditResize, &c);
    redraw_part_row(view, part->track_number);
}

// A cut at or before the start would leave nothing on its left side, so it is ignored.
void split_with_scissors(ArrangementView* view, TrackRecord* part, int32_t position)
{
    if (is_group_part_record(part) || is_hidden_record(part) || part->start >= position)
        return;
    EditCommand c = request(view, part, position, part->track_number);
    editor_links.arrangement_edit(kEditSplit, &c);
    redraw_part_row(view, part->track_number);
}

// The flag is flipped first and the branches test the new state: an unmuted part is restarted and
// the players rebuilt, while a muted group part or hidden one has its player detached and any
// other is stopped.
void toggle_part_mute(ArrangementView* view, TrackRecord* part)
{
    part->flags ^= kRecordMuted;
    if ((part->flags & kRecordMuted) == 0) {
        restart_part_playback(part);
        arrangement_command_links.rebuild_players();
    } else if (is_group_part_record(part) || is_hidden_record(part)) {
        detach_part_player(part, nullptr);
        sync_part_player(part);
    } else {
        stop_part_playback(part);
    }
    redraw_part_row(view, part->track_number);
}

// Rows count with both ends, ticks as a half-open range, and reversed bounds choose nothing.
void band_select(ArrangementView* view, int16_t top, int16_t bottom, int32_t a, int32_t b, bool shift)
{
    if (bottom < top || b < a)
        return;
    // A band without width still needs one tick to hit anything: 768..768 becomes 768..769, which
    // takes a part starting at 768 but not one ending there.
    if (b == a)
        b = a + 1;
    for_each_arrangement_part(view->slot, [&](TrackRecord* p) {
        if (is_hidden_record(p) || p->track_number < top || p->track_number > bottom || p->start >= b ||
            record_end(p) <= a)
            return;
        TrackRef ref{view, p};
        if (shift)
            deselect_part(&ref);
        else
            select_part(&ref);
    });
}

// Makes an empty, selected part of kNewPartLength on a track that can hold one. Answers null if
// the track is refused, memory runs out or the part cannot be linked in.
TrackRecord* new_part_at(TrackRecord* track, int32_t position)
{
    if (track == nullptr || record_class(track) == kTrackClassStylePlayer || record_class(track) == kTrackClassGroup ||
        is_group_or_hidden(track) || is_hidden_record(track) ||
        !is_track_owner(track))
        return nullptr;
    begin_arrangement_undo(get_message_text(15486));
    TrackRecord* part = alloc_track();
    if (part == nullptr || out_of_memory != 0)
        return nullptr;
    *part = *track;
    // The whole track record was copied for its settings, so its links, extensions and undo state
    // must be dropped before the copy can stand as a record of its own.
    part->next = part->prev = part->part_back = part->part_next = nullptr;
    part->extensions = nullptr;
    clear_undo_state(part);
    mark_part_removed(part);
    PackedEvent* data = new_packed_stream(kPurposePartData);
    if (data == nullptr) {
        // No stream belongs to the new record yet. Once it has one, a failure goes through
        // free_part instead.
        free_track_record(part);
        return nullptr;
    }
    part->data = data;
    part->last_block = block_of_payload(data);
    // Flags about edit slots and shared data came along from the track and do not hold for the new
    // stream.
    part->flags = uint8_t((part->flags & ~(kRecordInEditSlot | kRecordSharesData)) | kRecordSelected);
    part->start = std::max(0, position);
    part->length = kNewPartLength;
    part->lead_offset = 0;
    // Comes after start and length are set, because the time span has to match the new place and
    // not the track's.
    if (is_time_locked(part))
        update_part_time_span(part);
    if (record_class(track) == kTrackClassDeviceMixer) {
        part->channel = -1;
        part->port = 0xFF;
    }
    // The part joins the arrangement only here, when it is complete; renumbering and playback
    // follow once it is linked.
    if (!set_part_track(part, track->arrangement, track->track_number, part->start)) {
        free_part(part);
        return nullptr;
    }
    renumber_tracks(track->arrangement);
    restart_part_playback(part);
    return part;
}

// Clears the whole record first, so callers must set rect and anything else afterwards.
void setup_part_drag(DragRecord* drag, ArrangementView* view, int16_t kind)
{
    // The record keeps a pointer to these limits after this function returns, so they cannot be a
    // local array. All drags share them, which allows one drag at a time.
    static int16_t limit[4];
    *drag = DragRecord{};
    limit[0] = view->partRect.left, limit[1] = view->partRect.top;
    limit[2] = view->partRect.right, limit[3] = view->partRect.bottom;
    drag->limit = limit;
    drag->horizontal = &view->hScroll;
    drag->user = view;
    drag->feedback = drag_outline;
    switch (kind) {
    case kDragParts:
        drag->flags = kPartDragMode;
        drag->vertical = &view->vScroll;
        drag->constrain = snap_part_drag;
        drag->finish = part_drag_result;
        break;
    case kDragBand:
        drag->flags = kBandDragMode;
        drag->vertical = &view->vScroll;
        drag->finish = band_drag_result;
        break;
    case kDragPencilEnd:
        drag->flags = kPencilEndMode;
        drag->finish = band_drag_result;
        break;
    // This drag has no finish function, so its values stay 0 and combine reads current instead.
    case kDragCombine:
        drag->flags = kCombineMode;
        drag->vertical = &view->vScroll;
        break;
    // Stands for kDragPencilStart. Like the pencil's end drag it has no vertical scrolling, as the
    // part stays in its row.
    default:
        drag->flags = kPencilStartMode;
        drag->finish = band_drag_result;
        break;
    }
}

void snap_part_drag(DragRecord* drag)
{
    // The mouse's offset from the press is bent to whole rows and to the grid for the
    // selection's start, so the box moves as the parts will.
    auto* view = static_cast<ArrangementView*>(drag->user);
    constexpr int kY = 0, kX = 1;
    const bool first = drag->start[kX] == 0 && drag->start[kY] == 0;
    // The two size checks also guard the divisions below against zero.
    if (first || first_selected_part(view->slot) == nullptr || view->rowHeight <= 0 || view->ticksPerPixel <= 0)
        return;
    const int32_t dy = drag->current[kY] - drag->anchor[kY];
    // Rounds to the nearest row in both directions; integer division cuts towards 0, hence the
    // separate negative case. With rows of 20 pixels, 9 down gives 0, 10 down gives 1 and 10 up
    // gives -1.
    const int32_t rows = dy >= 0 ? (dy + view->rowHeight / 2) / view->rowHeight : -((view->rowHeight / 2 - dy) / view->rowHeight);
    drag->current[kY] = int16_t(drag->anchor[kY] + rows * view->rowHeight);
    const int32_t start = drag_selection_start;
    // With the selection at 768 and 8 ticks per pixel, 50 pixels to the right ask for 1168. If the
    // grid makes that 1152, 384 ticks remain and the box moves 48 pixels.
    const int32_t ticks = snap_to_grid(view, std::max(0, start + (drag->current[kX] - drag->anchor[kX]) * view->ticksPerPixel)) - start;
    drag->current[kX] = int16_t(drag->anchor[kX] + ticks / view->ticksPerPixel);
}

// Reads the moved box, not the mouse: values get its start and end in ticks, then its top and
// bottom row.
void part_drag_result(DragRecord* drag)
{
    auto* view = static_cast<ArrangementView*>(drag->user);
    show_drag_position(drag->rect[0], view);
    drag->values[0] = std::max(0, x_to_tick(view, drag->rect[0]));
    drag->values[1] = std::max(0, x_to_tick(view, drag->rect[2]));
    drag->values[2] = y_to_track_row(view, drag->rect[1]);
    drag->values[3] = y_to_track_row(view, drag->rect[3]);
}

// Sorts press and mouse position, so a band drawn to the left or upwards still gives ascending
// ticks and rows, as band_select demands.
void band_drag_result(DragRecord* drag)
{
    auto* view = static_cast<ArrangementView*>(drag->user);
    const int16_t ax = drag->anchor[1], ay = drag->anchor[0], cx = drag->current[1], cy = drag->current[0];
    show_drag_position(cx, view);
    drag->values[0] = std::max(0, x_to_tick(view, std::min(ax, cx)));
    drag->values[1] = std::max(0, x_to_tick(view, std::max(ax, cx)));
    drag->values[2] = y_to_track_row(view, std::min(ay, cy));
    drag->values[3] = y_to_track_row(view, std::max(ay, cy));
}

void show_drag_position(int16_t x, ArrangementView* view)
{
    arrangement_command_links.clip(view, &view->infoRect);
    show_arrangement_mouse_position(view, x);
    arrangement_command_links.clip(view, nullptr);
}

// A cancelled popup (-1) keeps the tool; an answer outside 1 to 8 falls back to the arrow, so the
// tool can index the cursor table.
void choose_arrangement_tool(ArrangementView* view)
{
    const int16_t choice =
        popup_choice_dialog(kArrangementToolPopup, int16_t(press_x(view) - 15), int16_t(press_y(view) - 15));
    if (choice == -1)
        return;
    view->tool = uint8_t(choice >= 1 && choice <= 8 ? choice : int16_t(kToolArrow));
    view->toolCursor = uintptr_t(arrangementCursors[view->tool].v);
    set_cursor_in_client(arrangementCursors[view->tool]);
}

// With Alt the name is edited in a small box at the part's top left corner, except for group parts
// and hidden ones. Otherwise the part's track becomes the only selected one and its editor opens.
void part_double_click(TrackRef* ref)
{
    ArrangementView* view = ref->view;
    TrackRecord* part = ref->track;
    if ((arrangement_command_links.modifiers() & kModAlt) != 0) {
        if (is_group_part_record(part) || is_hidden_record(part))
            return;
        ClassicRect box;
        part_box_rect_clipped(view, part, &box);
        box.right = int16_t(box.left + 80);
        box.bottom = int16_t(box.top + kNameLength);
        editor_links.rename_record(ref, &box);
        arrangementRedrawFlags |= kArrangeRedrawParts | kArrangeRedrawInspector;
        return;
    }
    select_part(ref);
    deselect_all_tracks(view);
    select_track_row(view, part->track_number);
    arrangementRedrawFlags |= kArrangeRedrawTrackList;
    open_track_class_editor(part);
}

// Without Shift the selection is dropped at once; with Shift it stays, and a click toggles the
// part under it while a band deselects. From part_area_mouse_down, a part comes in only with Shift
// and the arrow.
void empty_area_mouse_down(ArrangementView* view, TrackRecord* part, int16_t row)
{
    const bool shift = (arrangement_command_links.modifiers() & kModShift) != 0;
    if (!shift)
        deselect_all_parts(view);
    const int16_t x = press_x(view);
    if (check_double_click() == kDoubleClick) {
        if (shift) {
            select_track_parts(view, row);
            return;
        }
        const TransportBlock& t = live_transport_block();
        const int32_t at = x_to_tick(view, x);
        // A double click makes a part only strictly between the two locators, and only if they are
        // more than kMinLocatorSpan ticks apart.
        if (at < t.right && at > t.left && t.right - t.left > kMinLocatorSpan) {
            deselect_all_tracks(view);
            // The row is selected first because new_part_on_selected_track takes its track from
            // the selection.
            select_track_row(view, row);
            arrangementRedrawFlags |= kArrangeRedrawTrackList;
            new_part_on_selected_track(view);
        }
        return;
    }
    delay_ticks(kClickWait);
    if (mouse_held() == 0) {
        if (part != nullptr) {
            TrackRef ref{view, part};
            record_selected(part) ? deselect_part(&ref) : select_part(&ref);
        }
        return;
    }
    // The band may scroll the view while it is drawn; the place is kept here and brought back once
    // the parts are selected.
    const int32_t left = view->leftTick;
    const int16_t first = view->firstRow;
    DragRecord drag{};
    setup_part_drag(&drag, view, kDragBand);
    // The box starts without any size at the press.
    drag.rect[0] = drag.rect[2] = x;
    drag.rect[1] = drag.rect[3] = press_y(view);
    run_drag(view, &drag);
    band_select(view, int16_t(drag.values[2]), int16_t(drag.values[3]), drag.values[0], drag.values[1], shift);
    if (view->firstRow != first)
        set_first_row(view, first);
    if (view->leftTick != left)
        scroll_to_tick(view, left);
}

// Decides in a fixed order: empty space first, then modifiers and selection, double click, lock,
// and last the tool. Every way out after the clip is set has to clear it again.
void part_area_mouse_down(ArrangementView* view)
{
    reset_part_name_font();
    int16_t row = 0;
    const int16_t x = press_x(view), y = press_y(view);
    TrackRecord* part = part_at_point(view, x, y, &row);
    const ClassicRect& r = view->partRect;
    const ClassicRect area{int16_t(r.left + 1), r.top, r.right, r.bottom};
    arrangement_command_links.clip(view, &area);
    const int16_t mods = arrangement_command_links.modifiers();
    const bool shift = (mods & kModShift) != 0;
    const uint8_t tool = view->tool;
    if (part == nullptr || (shift && tool == kToolArrow)) {
        TrackRecord* made = nullptr;
        // new_part_at answers null for a missing or unsuitable track, and the press is then
        // treated like one on empty space.
        if (tool == kToolPencil && part == nullptr)
            made = new_part_at(get_visible_track(row, view->slot), snap_to_grid(view, x_to_tick(view, x)));
        if (made == nullptr) {
            empty_area_mouse_down(view, part, row);
            arrangement_command_links.clip(view, nullptr);
            return;
        }
        arrangementRedrawFlags |= kArrangeRedrawTrackList;
        deselect_all_parts(view);
        // If the button is still down after this wait, the new part goes on to the pencil below,
        // so one gesture can create and size it.
        delay_ticks(kNewPartWait);
        if (mouse_held() == 0) {
            arrangement_command_links.clip(view, nullptr);
            return;
        }
        part = made;
    }
    const bool ctrl = (mods & kModCtrl) != 0, alt = (mods & kModAlt) != 0;
    // Ctrl and Alt together merge, either one copies, neither moves. Only Ctrl alone sets
    // copy_flag, which tells the two kinds of copy apart.
    dragEditKind = ctrl && alt ? int16_t(kEditMergeIntoTrack) : ctrl || alt ? kEditCopyPart : int16_t(kEditMovePart);
    const int16_t copy_flag = ctrl && !alt ? 1 : 0;
    // The arrow on a selected part keeps the selection, so that all of it can be dragged; any
    // other press narrows it to this part.
    if (!(tool == kToolArrow && (record_selected(part) || shift)))
        deselect_all_parts(view);
    TrackRef ref{view, part};
    if (tool == kToolArrow) {
        if (!record_selected(part))
            select_part(&ref);
        // Tested before the lock, so the editor and the name of a locked part can still be opened.
        if (check_double_click() == kDoubleClick) {
            part_double_click(&ref);
            arrangement_command_links.clip(view, nullptr);
            return;
        }
        delay_ticks(kClickWait);
        if (mouse_held() == 0) {
            arrangement_command_links.clip(view, nullptr);
            return;
        }
    }
    select_part(&ref);
    // The lock stops every tool alike, listening included.
    if (track_is_locked(part) != 0) {
        editor_links.show_warning(kTextPartLocked);
        arrangement_command_links.clip(view, nullptr);
        return;
    }
    // Merging takes the pressed part alone, even if more were selected.
    if (tool == kToolArrow && dragEditKind == kEditMergeIntoTrack) {
        deselect_all_parts(view);
        select_part(&ref);
    }
    switch (tool) {
    case kToolArrow:
        // If the low two bits of this argument are 2, a plain move becomes a copy; copy_flag stays
        // 0, just as with Alt.
        if ((view->window->args[2] & 3) == 2 && dragEditKind == kEditMovePart)
            dragEditKind = kEditCopyPart;
        arrow_drag(view, copy_flag);
        break;
    case kToolListen: listen(view, part); break;
    case kToolErase: erase_while_held(view, part); break;
    case kToolPencil: pencil(view, part); break;
    case kToolCombine: combine(view, part); break;
    case kToolMute: toggle_part_mute(view, part); break;
    // The cut is made where the mouse is now, snapped to the grid, and not where it was pressed.
    case kToolSplit: split_with_scissors(view, part, snap_to_grid(view, x_to_tick(view, mouse_x(view)))); break;
    case kToolGlue: {
        EditCommand c = request(view, part, 0, part->track_number);
        editor_links.arrangement_edit(kEditGlue, &c);
        redraw_part_row(view, part->track_number);
        break;
    }
    default: break;
    }
    arrangement_command_links.clip(view, nullptr);
    arrangement_command_links.flush_audio_song_changes();
    update_arrangement_edit_menu(view, 1);
    // Holds until the button is up, so a tool that finishes at once, such as mute or glue, acts
    // once per press.
    wait_mouse_release();
}
