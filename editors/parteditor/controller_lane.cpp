/*
 * Draws and edits the strip of value bars that belongs to a part editor, showing one kind of event
 * at a time as chosen by laneContent. Values travel on a common scale of 0 to 0x7FFF, which
 * lane_value and set_lane_value translate from and to the event bytes and lane_bar_rect turns into
 * pixels. A press arrives in lane_mouse_down and goes to the tool in use; erasing, pencil and line
 * open an undo step before they touch an event. Pencil and line both write through
 * set_values_along_line and, outside the velocity lane, record a range that a later call of
 * dedupe_lane_events thins out.
 */
#include "editors/parteditor/controller_lane.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include "editors/functions/event_edits.h"
#include "editors/parteditor/display_filter.h"
#include "editors/parteditor/editor_colours.h"
#include "editors/parteditor/editor_commands.h"
#include "editors/parteditor/editor_drawing.h"
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_notices.h"
#include "editors/parteditor/editor_resources.h"
#include "editors/parteditor/editor_selection.h"
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/editor_toolbar.h"
#include "editors/parteditor/mouse_editing.h"
#include "editors/parteditor/mouse_tools.h"
#include "shell/commands/menus.h"
#include "shell/dialogs/number_text.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/drag_tracking.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/rt_lock.h"

namespace {

// Full scale: a 7-bit value sits in bits 8 to 14 and the 14-bit bend in bits 1 to 14, so the same
// height and line arithmetic serves both.
constexpr int16_t kLaneMaxValue = 0x7FFF;
constexpr int16_t kLaneBarBrush = 272, kLaneSelectedBarBrush = 273;
constexpr uint16_t kLaneRecording = 0x2000;    // being recorded: left to the recorder
constexpr uint16_t kLaneErased = kNodeHidden | kNodeSplit;
constexpr int16_t kUndoNameLine = 0, kUndoNameLaneErase = 4, kUndoNameLaneDraw = 16;
constexpr int16_t kLaneLineGridLeast = 8;      // ticks
constexpr int kLaneDragY = 0, kLaneDragX = 1;      // the drag record's points are (y, x)

bool lane_shown(const PartEditor* e)
{
    return !is_list_editor(e) && (e->flags & kEditorLaneShown) != 0 && e->laneRect.bottom > e->laneRect.top;
}
// At least 1, because the height is used as a divisor in lane_value_at_y.
int16_t lane_height(const PartEditor* e) { return int16_t(std::max(1, e->laneRect.bottom - e->laneRect.top)); }
bool velocity_lane(const PartEditor* e) { return e->laneContent == kLaneCodeVelocity; }
// The first and last nodes of a list are end markers with one neighbour missing, so a node with
// both neighbours is a real, linked event.
bool in_list(const EventNode* n) { return n != nullptr && n->prev != nullptr && n->next != nullptr; }
int32_t lane_snap(const PartEditor* e) { return get_snap_ticks(e->toolbar.snapIndex); }

// A lane event: shown, unhidden, no continuation, and of the lane's kind.
bool in_lane(PartEditor* e, const EventNode* n)
{
    return in_list(n) && !is_continuation_node(n) && (n->flags & kNodeHidden) == 0 && passes_display_filter(e, n);
}

EventNode* lane_head(const PartEditor* e) { return e->mainEntry != nullptr ? get_edit_list(e->mainEntry->slot) : nullptr; }

// The first lane event at or after the position, null when none.
EventNode* lane_event_from(PartEditor* e, int32_t position)
{
    EventNode* head = lane_head(e);
    if (head == nullptr)
        return nullptr;
    // When nothing lies at or after the position the search ends on the closing marker, whose next
    // is null. The node found may be of another kind, hence the further step to the next lane
    // event.
    EventNode* n = find_event_at(head, position);
    if (n->next == nullptr)
        return nullptr;
    return in_lane(e, n) ? n : next_lane_event(e, n);
}

// The last lane event at or before the position, null when none.
EventNode* lane_event_to(PartEditor* e, int32_t position)
{
    EventNode* head = lane_head(e);
    if (head == nullptr)
        return nullptr;
    // Searching one tick further finds the first node beyond the position, so stepping back from
    // there also takes in the last of several events on that same tick.
    EventNode* n = find_event_at(head, position + 1);
    return prev_lane_event(e, n);
}

// The lane event under x: the last whose bar starts at or left of x and reaches it.
EventNode* lane_event_at_x(PartEditor* e, int16_t x)
{
    EventNode* found = nullptr;
    // Only the horizontal extent is tested, so a bar without height, such as a centred bend, can
    // still be hit.
    for (EventNode* n = lane_event_to(e, editor_x_to_tick(e, x)); n != nullptr; n = prev_lane_event(e, n)) {
        ClassicRect r{};
        if (lane_bar_rect(e, &r, n) != 0 && r.left <= x && r.right >= x) {
            found = n;
            break;
        }
        // The walk runs towards earlier events and gives up once one starts more than 8 pixels
        // left of x. The test comes after the hit test, so a long bar that starts far to the left
        // is still found when it is the nearest one.
        if (editor_tick_to_x(e, n->position) < x - 8)
            break;
    }
    return found;
}

void draw_lane_bars(PartEditor* e, const ClassicRect& clip);
void draw_lane_label(PartEditor* e);

// The grid goes first because the bars are painted over it. The label and readout lie outside
// laneRect, so their drawing sets a clip of its own.
void redraw_lane(PartEditor* e)
{
    if (!editor_has_window(e) || !lane_shown(e))
        return;
    push_and_draw_to(e->window);
    set_clip_rect(e->laneRect);
    draw_grid(e, kDrawLane);
    draw_lane(e, 2);
    clear_clip();
    pop_draw_target();
}

// The lane between two x (edges included) drawn anew: its grid and the bars there.
void redraw_lane_columns(PartEditor* e, int16_t left, int16_t right)
{
    if (!editor_has_window(e) || !lane_shown(e))
        return;
    const ClassicRect& lane = e->laneRect;
    // Limits the columns to the lane; the bar of the last event reports 0x7FFF as its right edge,
    // which becomes lane.right here. Columns wholly outside the lane give right < left and nothing
    // is drawn.
    const ClassicRect columns{std::max(left, lane.left), lane.top, std::min(right, lane.right), lane.bottom};
    if (columns.right < columns.left)
        return;
    push_and_draw_to(e->window);
    set_clip_rect(columns);
    draw_grid(e, kDrawLane);
    draw_lane_bars(e, columns);
    clear_clip();
    pop_draw_target();
}

void redraw_lane_note(PartEditor* e, EventNode* n)
{
    if (!editor_has_window(e))
        return;
    push_and_draw_to(e->window);
    e->ops.drawClipped(e, n);
    pop_draw_target();
}

// Screen y grows downwards while values grow upwards, so the distance from the lane's bottom edge
// is what gets converted.
int16_t lane_value_at(const PartEditor* e, int16_t y)
{
    return lane_value_at_y(lane_height(e), int16_t(e->laneRect.bottom - y));
}

// The channel of new lane events: the part's (not below 0).
uint8_t lane_channel(const PartEditor* e)
{
    return uint8_t(e->part != nullptr && e->part->channel > 0 ? e->part->channel & 0x0F : 0);
}

// A new lane event at the position with the value, inserted with undo after those there.
EventNode* new_lane_event(PartEditor* e, int32_t position, int16_t value)
{
    EventNode* head = lane_head(e);
    EventNode* n = head != nullptr ? new_cleared_node() : nullptr;
    if (n == nullptr)
        return nullptr;
    // Status and data1 must be set before set_lane_value, which picks the byte to write by status
    // and treats some controller numbers as switches. For program, pressure and bend it then
    // overwrites data1 with the value.
    n->position = position;
    n->status = uint8_t(lane_status(e->laneContent) | lane_channel(e));
    n->data1 = e->displayFilter.data1;
    n->data3 = 255;
    n->part = e->part;
    set_lane_value(n, value);
    insert_events_undoable(find_event_at(head, position + 1), n);
    return n;
}

// Called before the first backup_event, insertion or deletion of an edit, so that one whole drag
// belongs to a single undo step.
void open_lane_step(PartEditor* e, int16_t undo_name)
{
    e->snapshotPending = 1;
    open_edit_step(e);
    e->undoName = undo_name;
    e->undoTextPending = 1;
}

// Whether the event belongs to a clean-up of the code.
bool cleanup_member(const EventNode* n, int16_t code)
{
    if (is_continuation_node(n) || (n->flags & kLaneRecording) != 0 || (n->status & 0xF0) != lane_status(code))
        return false;
    // Codes below 128 are controller numbers and must match data1 as well; for the codes above
    // that the status alone tells the kind.
    return code >= 128 || n->data1 == code;
}

// The drag is tracked to its end before any event changes. Both ends are then moved to the grid,
// new events are made with alt, and the values along the line are set in one pass.
void lane_line(PartEditor* e)
{
    const DragRecord drag = track_editor_line(e, shared_mouse_x, shared_mouse_y, e->laneRect);
    const int32_t g = std::max<int32_t>(lane_snap(e), kLaneLineGridLeast);
    // Rounds down except in the last quarter of a grid step. With g = 96, tick 71 gives (71 + 24)
    // / 96 = 0 and stays at 0, while tick 72 gives 1 and moves to 96.
    const auto snap = [g](int32_t t) { return (t + g / 4) / g * g; };
    int32_t p1 = snap(editor_x_to_tick(e, drag.start[kLaneDragX]));
    int32_t p2 = snap(editor_x_to_tick(e, drag.line_end[kLaneDragX]));
    int16_t v1 = lane_value_at(e, drag.start[kLaneDragY]);
    int16_t v2 = lane_value_at(e, drag.line_end[kLaneDragY]);
    open_lane_step(e, kUndoNameLine);
    const bool alt = ((editor_mouse.modifiers | poll_modifier_keys()) & kModAlt) != 0;
    if (alt && !velocity_lane(e)) {
        // the line replaces the curve: the old events of [p1, p2) go, new ones every g ticks
        for (EventNode* n = lane_event_from(e, p1); n != nullptr && n->position < p2;) {
            // The successor is fetched first, since n is no longer usable for the walk once it is
            // deleted.
            EventNode* next = next_lane_event(e, n);
            forget_event(e, n);
            delete_event_undoable(n);
            n = next;
        }
        // The events start out with v1 as a provisional value; set_values_along_line below gives
        // them their place on the line. The end tick p2 gets no new event.
        for (int32_t t = p1; t < p2; t += g)
            new_lane_event(e, t, v1);
    }
    if (p2 < p1) {
        std::swap(p1, p2);
        std::swap(v1, v2);
    }
    EventNode* a = lane_event_from(e, p1);
    EventNode* b = lane_event_to(e, p2);
    // With no lane event between the two ends, a lies beyond p2 and b before p1. The position test
    // catches this; without it the walk from a would miss b and rewrite events up to the end of
    // the list.
    if (a != nullptr && b != nullptr && a->position <= b->position)
        set_values_along_line(e, a, b, v1, v2, p1, p2);
    // The clean-up range excludes its end, so p2 + 1 keeps an event exactly at p2 in it.
    // Velocities belong to notes, which must not be deleted for having equal values, so that lane
    // gets no clean-up.
    if (!velocity_lane(e))
        schedule_lane_cleanup(e, p1, p2 + 1);
    else if (editor_has_window(e))
        draw_toolbar_element_clipped(e, 22);
    refresh_shown_ranges(e);
    if (alt && !velocity_lane(e))
        redraw_lane(e);
    send_editor_notice(e, kNoticeSelectionChanged);
}

// Events are only flagged while the button is held, so the list keeps its nodes during the sweep;
// the removal follows after release. The velocity lane has nothing to erase without deleting
// notes, so there the press is just waited out before any undo step is opened.
void lane_erase(PartEditor* e)
{
    if (velocity_lane(e)) {
        wait_mouse_release();
        return;
    }
    open_lane_step(e, kUndoNameLaneErase);
    int16_t x = shared_mouse_x, y = shared_mouse_y, last_x = INT16_MIN;
    for (;;) {
        // The erased event depends on x alone, so vertical movement is ignored. INT16_MIN as the
        // starting last_x lets the first pass act, and a click without movement erases too.
        if (x != last_x) {
            last_x = x;
            if (EventNode* n = lane_event_at_x(e, x)) {
                ClassicRect bar{};
                const bool drawn = lane_bar_rect(e, &bar, n) != 0;
                EventNode* last = last_node_of_event(n);
                // An event may span several nodes. Each is backed up before its flags change, so
                // that undo gets the old state.
                for (EventNode* m = n;; m = m->next) {
                    backup_event(m);
                    if (m == last)
                        break;
                }
                // All nodes of the event are flagged within one hold of the lock, so another
                // holder of the lock does not meet an event that is half erased.
                const int16_t entered = enter_rt_lock();
                for (EventNode* m = n;; m = m->next) {
                    m->flags = uint16_t(m->flags | kLaneErased);
                    if (m == last)
                        break;
                }
                leave_rt_lock(entered);
                // Once n is hidden, the bar before it reaches on to the next visible event, so
                // these columns are painted again with the earlier value instead of being left
                // blank.
                if (drawn)
                    redraw_lane_columns(e, bar.left, bar.right);
            }
        }
        if (mouse_held() == 0)
            break;
        read_editor_mouse(e, &x, &y);
    }
    send_editor_notice(e, kNoticeFlagsChangedToo);
    remove_marked_events(e);
    refresh_shown_ranges(e);
    redraw_lane(e);
}

// Each mouse reading is joined to the one before it by a line, so events passed over by a quick
// movement get values in between. The work precedes the button test, so a single click also sets a
// value.
void lane_pencil(PartEditor* e)
{
    open_lane_step(e, kUndoNameLaneDraw);
    const bool alt = (editor_mouse.modifiers & kModifierAlt) != 0 && !velocity_lane(e);
    int16_t x = shared_mouse_x, y = shared_mouse_y, last_x = INT16_MIN, last_y = INT16_MIN;
    EventNode* previous = nullptr;
    for (;;) {
        if (x != last_x || y != last_y) {
            last_x = x, last_y = y;
            const int16_t value = lane_value_at(e, y);
            EventNode* n = lane_event_at_x(e, x);
            // With alt an event is made at the snapped tick unless the lane already has one
            // exactly there, so moving within one grid step changes that event rather than piling
            // up new ones. Without alt only existing events are changed.
            if (alt) {
                const int32_t at = editor_snap_to_grid(&e->displayMeter, editor_x_to_tick(e, x), lane_snap(e));
                EventNode* there = lane_event_from(e, at);
                if (there == nullptr || there->position != at)
                    n = new_lane_event(e, at, value);
                else
                    n = there;
            }
            if (n != nullptr) {
                // The two calls for different events pass them in time order, whichever way the
                // mouse moves. The starting value is read back from the previous event, so it is
                // the value as stored in its bytes.
                if (previous == nullptr || previous == n)
                    set_values_along_line(e, n, n, value, value, n->position, n->position);
                else if (n->position >= previous->position)
                    set_values_along_line(e, previous, n, lane_value(previous), value, previous->position, n->position);
                else
                    set_values_along_line(e, n, previous, value, lane_value(previous), n->position, previous->position);
                previous = n;
            }
        }
        if (mouse_held() == 0)
            break;
        read_editor_mouse(e, &x, &y);
    }
    // The pencil can touch events anywhere in view, so the whole displayed span is recorded, its
    // last tick included.
    if (!velocity_lane(e))
        schedule_lane_cleanup(e, e->displayStart, e->displayStart + e->visibleLength + 1);
    send_editor_notice(e, kNoticeSelectionChanged);
}

}  // namespace

// Puts the event's data on the common scale. A bend with data2 = 64 and data1 = 0 gives 0x4000,
// the centre; a controller value of 64 gives 0x4000 too. A status without a case here counts as 0.
int16_t lane_value(const EventNode* n)
{
    switch (n->status & 0xF0) {
    case 0x90: case 0xA0: case 0xB0: return int16_t((n->data2 & 0x7F) << 8);
    case 0xC0: case 0xD0: return int16_t((n->data1 & 0x7F) << 8);
    case 0xE0: return int16_t((n->data2 & 0x7F) << 8 | (n->data1 & 0x7F) << 1);
    default: break;
    }
    return n->status == 0x20 ? int16_t((n->data2 & 0x7F) << 8) : int16_t(0);
}

// Clamps the value and stores it in the bytes that fit the status; 1 when stored, 0 when the
// status has no place for it. The low bits are lost for 7-bit kinds: 8191 is stored as 31 and
// reads back as 7936. Takes no backup and no lock, so for events already in a list the caller sees
// to both.
int16_t set_lane_value(EventNode* n, int16_t value)
{
    const uint16_t v = uint16_t(std::clamp<int16_t>(value, 0, kLaneMaxValue));
    const uint8_t m = uint8_t((v >> 8) & 0x7F);
    const uint8_t s = n->status;
    switch (s & 0xF0) {
    // Velocity 0 on a note-on means note-off in MIDI, so the lowest value kept is 1.
    case 0x90: n->data2 = std::max<uint8_t>(m, 1); return 1;   // a note keeps a velocity
    case 0xA0: n->data2 = m; return 1;
    case 0xB0:
        // the switch controllers are on or off
        n->data2 = n->data1 >= 64 && n->data1 <= 69 ? uint8_t(v > 0x3FFF ? 127 : 0) : m;
        return 1;
    case 0xC0: case 0xD0: n->data1 = m, n->data2 = 255; return 1;
    case 0xE0: n->data1 = uint8_t((v >> 1) & 0x7F), n->data2 = m; return 1;
    default: break;
    }
    if (s >= 0x20 && s <= 0x27) {
        n->data2 = m;
        return 1;
    }
    if (s >= 0x60 && s <= 0x6F) {
        n->length = uint16_t(m << 8);
        return 1;
    }
    return 0;
}

// Marks each kind of event found in the editor's entries and returns the first one met in list
// order, not the lowest code. A return of 0 stands both for controller 0 and for finding nothing;
// lanePresence tells them apart.
int16_t scan_lane_codes(PartEditor* e)
{
    std::memset(e->lanePresence, 0, sizeof e->lanePresence);
    int16_t first = -1;
    const auto mark = [&](int16_t code) {
        e->lanePresence[code] = 1;
        if (first < 0)
            first = code;
    };
    for (int i = 0; i < e->entryCount; ++i)
        for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next) {
            if (is_continuation_node(n))
                continue;
            switch (n->status & 0xF0) {
            case 0x90: mark(kLaneCodeVelocity); e->lanePresence[kLaneCodeNotes] = 1; break;
            case 0xA0: mark(kLaneCodePolyPressure); break;
            case 0xB0: mark(int16_t(n->data1 & 0x7F)); break;
            case 0xC0: mark(kLaneCodeProgram); break;
            case 0xD0: mark(kLaneCodePressure); break;
            case 0xE0: mark(kLaneCodeBend); break;
            default: break;
            }
        }
    return first > 0 ? first : 0;
}

// Converts a height d above the bottom of a lane h pixels high. The ends and the middle are exact:
// with h = 100, d = 50 would divide out to 16383, one short of the bend centre, so 0x4000 is
// returned directly. That value also switches the on/off controllers on.
int16_t lane_value_at_y(int16_t h, int16_t d)
{
    d = int16_t(std::clamp<int16_t>(d, 0, h));
    if (d >= h)
        return kLaneMaxValue;
    if (d <= 0)
        return 0;
    if (d == h / 2)
        return 0x4000;
    return int16_t(int32_t(d) * kLaneMaxValue / h);
}

// Stops before the closing marker, so the result is a real event or null; a null n gives null.
EventNode* next_lane_event(PartEditor* e, EventNode* n)
{
    for (EventNode* m = n != nullptr ? n->next : nullptr; m != nullptr && m->next != nullptr; m = m->next)
        if (in_lane(e, m))
            return m;
    return nullptr;
}

EventNode* prev_lane_event(PartEditor* e, EventNode* n)
{
    for (EventNode* m = n != nullptr ? n->prev : nullptr; m != nullptr && m->prev != nullptr; m = m->prev)
        if (in_lane(e, m))
            return m;
    return nullptr;
}

// Gives the unclipped bar of an event, or 0 when it has none in this lane. Hidden events still get
// a rectangle, so their columns can be repainted. Several events on one tick give empty bars for
// all but the last.
int16_t lane_bar_rect(PartEditor* e, ClassicRect* out, EventNode* n)
{
    if (!in_list(n) || is_continuation_node(n) || !passes_display_filter(e, n))
        return 0;
    const int16_t bottom = e->laneRect.bottom, h = lane_height(e);
    const bool hidden = (n->flags & kNodeHidden) != 0;
    const int16_t x = editor_tick_to_x(e, n->position);
    if (velocity_lane(e)) {
        const int32_t value = hidden ? 0 : lane_value(n);
        // Velocity bars are centred on the note start and narrow as the view zooms out: at 2 ticks
        // per pixel c is 3 and the bar 6 pixels wide, from 4 ticks per pixel on it is 2 pixels.
        const int16_t c = int16_t(std::max(1, 5 - e->ticksPerPixel));
        *out = {int16_t(x - c), int16_t(bottom - value * h / kLaneMaxValue), int16_t(x + c), bottom};
        return 1;
    }
    const int32_t value = !hidden || prev_lane_event(e, n) != nullptr ? lane_value(n) : 0;
    const int16_t top = int16_t(bottom - value * h / kLaneMaxValue);
    const EventNode* next = next_lane_event(e, n);
    // Other kinds hold their value until the next event, so the bar runs up to it; the last one
    // runs on past the right edge and is cut when drawn.
    const int16_t right = next != nullptr ? editor_tick_to_x(e, next->position) : int16_t(0x7FFF);
    if (e->laneContent == kLaneCodeBend) {
        // Bend bars grow up or down from the middle line, and a centred bend gives an empty
        // rectangle.
        const int16_t middle = int16_t((e->laneRect.top + bottom) / 2);
        *out = {x, std::min(top, middle), right, std::max(top, middle)};
    } else {
        *out = {x, top, right, bottom};
    }
    return 1;
}

void draw_lane(PartEditor* e, int16_t flags)
{
    if ((flags & 0x2) == 0 || !lane_shown(e))
        return;
    draw_lane_bars(e, e->laneRect);
    draw_lane_label(e);
}

// Repaints the full extent of the event's bar, which outside the velocity lane reaches to the next
// event.
void redraw_lane_column(PartEditor* e, EventNode* n)
{
    ClassicRect r{};
    if (lane_bar_rect(e, &r, n) != 0)
        redraw_lane_columns(e, r.left, r.right);
}

namespace {

void draw_lane_bars(PartEditor* e, const ClassicRect& clip)
{
    const int32_t left_tick = editor_x_to_tick(e, clip.left);
    const bool coloured = editorColourMode != kColourModeNone;
    if (coloured)
        select_editor_palette();
    // The event before the left edge comes first, because its bar may reach into the clip.
    EventNode* n = lane_event_to(e, left_tick);
    if (n == nullptr)
        n = lane_event_from(e, left_tick);
    for (; n != nullptr; n = next_lane_event(e, n)) {
        ClassicRect r{};
        if (lane_bar_rect(e, &r, n) == 0)
            continue;
        // Events are in time order, so once a bar starts beyond the clip the later ones do too.
        if (r.left > clip.right)
            break;
        r.left = std::max(r.left, clip.left), r.right = std::min(r.right, clip.right);
        r.top = std::max(r.top, clip.top);
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        if (coloured)
            event_colour_brush(n);
        else
            select_brush((n->flags & kNodeSelected) != 0 ? kLaneSelectedBarBrush : kLaneBarBrush);
        fill_rect(r);
    }
}

void draw_lane_label(PartEditor* e)
{
    // the label box: the lane kind's bitmap, for a controller without its own its number
    const ClassicRect& list = e->columnRect;
    const ClassicRect label{int16_t(list.right - 34), e->laneRect.top, int16_t(list.right - 2), int16_t(e->laneRect.top + 31)};
    push_clip();
    set_clip_rect(label);
    fill_rect_face_plain(label);
    const int16_t code = e->laneContent;
    // Index 0 means the code has no bitmap of its own; for a controller its number is then written
    // over the box. The range test keeps other codes from reading outside the table.
    const uint8_t index = code >= 0 && code < kLanePresence ? editor_tables->laneBitmapIndex[code] : uint8_t(0);
    if (laneBitmaps[index])
        draw_bitmap(laneBitmaps[index], label.left, label.top);
    if (index == 0 && code < 128) {
        char number[8];
        std::snprintf(number, sizeof number, "%d", code);
        text_out({int16_t(list.right - 27), int16_t(e->laneRect.top + 12)}, number, false);
    }
    pop_clip();
    // Painting the label is followed by a forced repaint of the readout, since its stored value
    // has not changed and would otherwise be skipped.
    draw_lane_readout(e, e->laneReadout, true);
}

}  // namespace

// Writes the value as the user counts it: 0x4000 reads 0 for bend, 64 for a controller and 65 for
// a program, as programs count from 1. A negative value gives an empty text. The buffer must hold
// kLaneReadoutText characters.
void lane_readout_text(int16_t code, int16_t value, char* out)
{
    if (value < 0)
        out[0] = 0;
    else if (code == kLaneCodeBend)
        std::snprintf(out, kLaneReadoutText, "%5d", (value >> 1) - 8192);
    else
        std::snprintf(out, kLaneReadoutText, "%3d", (value >> 8) + (code == kLaneCodeProgram ? 1 : 0));
}

// Outside the lane -1 is passed, which blanks the readout.
void show_lane_value_at(PartEditor* e, int16_t x, int16_t y)
{
    const ClassicRect& r = e->laneRect;
    const bool over = lane_shown(e) && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    draw_lane_readout(e, over ? lane_value_at(e, y) : int16_t(-1), false);
}

// An unchanged value returns at once, so mouse movement at the same height draws nothing. The
// value is stored even when there is no window or lane to draw in, so the next label paint shows
// it.
void draw_lane_readout(PartEditor* e, int16_t value, bool repaint)
{
    if (value == e->laneReadout && !repaint)
        return;
    e->laneReadout = value;
    if (!editor_has_window(e) || !lane_shown(e))
        return;
    const ClassicRect& list = e->columnRect;
    const int16_t top = int16_t(e->laneRect.top + 33);
    const ClassicRect box{int16_t(list.right - 33), top, int16_t(list.right - 3),
                          std::min<int16_t>(int16_t(top + 15), int16_t(e->timeScroller.rect[1] - 1))};
    if (box.bottom <= box.top)
        return;
    char text[kLaneReadoutText];
    lane_readout_text(e->laneContent, value, text);
    push_and_draw_to(e->window);
    push_clip();
    set_clip_rect(box);
    fill_rect_face_plain(box);
    text_out({int16_t(box.left + 2), int16_t(box.top + 1)}, text, false);
    pop_clip();
    pop_draw_target();
}

// Gives the lane events from a to b values on the line from va at tick pa to vb at tick pb. After
// the swap b must be a itself or come later in the list, as the walk ends only at b or at the end
// of the list. Each event is backed up before its change.
void set_values_along_line(PartEditor* e, EventNode* a, EventNode* b, int16_t va, int16_t vb, int32_t pa, int32_t pb)
{
    if (pb < pa) {
        std::swap(a, b);
        std::swap(va, vb);
        std::swap(pa, pb);
    }
    // A flat line skips the interpolation, which also avoids dividing by zero when both ends share
    // a tick.
    const bool flat = va == vb || pa == pb;
    for (EventNode* n = a; n != nullptr; n = next_lane_event(e, n)) {
        if (in_lane(e, n)) {
            // The position as a fraction of 0x7FFF, which laneValueTransform may bend into a
            // curve. From 0 at tick 0 to 32767 at tick 480, an event at 120 gets 120 * 32767 / 480
            // = 8191. The 64-bit product matters: in 32 bits it would overflow beyond about 65,000
            // ticks.
            const int32_t along = flat ? 0 : int32_t(int64_t(n->position - pa) * kLaneMaxValue / (pb - pa));
            const int32_t curve = e->laneValueTransform != nullptr ? e->laneValueTransform(int16_t(along)) : along;
            const int16_t value = flat ? va : int16_t(va + int64_t(vb - va) * curve / kLaneMaxValue);
            backup_event(n);
            const int16_t entered = enter_rt_lock();
            set_lane_value(n, value);
            leave_rt_lock(entered);
            redraw_lane_column(e, n);
            if (velocity_lane(e)) {
                redraw_lane_note(e, n);
                if (e->toolbar.currentList == n && editor_has_window(e))
                    draw_toolbar_element_clipped(e, 22);
            }
        }
        if (n == b)
            break;
    }
}

// Only notes the code, range and entry; nothing is deleted here. There is room for one request, so
// a new one replaces a range still waiting.
void schedule_lane_cleanup(PartEditor* e, int32_t from, int32_t to)
{
    e->laneEditCode = e->laneContent;
    e->laneEditStart = from;
    e->laneEditEnd = to;
    e->laneEditEntry = e->mainEntry;
}

// Carries out the recorded request: hidden events of the kind are deleted, and so is an event that
// repeats the value before it. Values 64, 64, 70, 70 leave the first 64 and the first 70.
void dedupe_lane_events(PartEditor* e)
{
    const int16_t code = e->laneEditCode;
    if (code < 0)
        return;
    // Cleared before the further checks, so the request is used up even when it turns out not to
    // apply.
    e->laneEditCode = -1;
    if (is_list_editor(e) || e->toolbar.kind == kScoreKind || code == kLaneCodeVelocity || e->laneEditEntry == nullptr)
        return;
    EventNode* head = get_edit_list(e->laneEditEntry->slot);
    if (head == nullptr)
        return;
    EventNode* later = nullptr;
    // Runs backwards from the last event before the end of the range. The predecessor is saved
    // before any deletion, and what gets deleted is n or an event after it, so the saved node
    // stays valid.
    for (EventNode* n = find_event_at(head, e->laneEditEnd)->prev; n != nullptr && n->prev != nullptr &&
                                                                   n->position >= e->laneEditStart;) {
        EventNode* before = n->prev;
        if (n->position < e->laneEditEnd && cleanup_member(n, code)) {
            if ((n->flags & kNodeHidden) != 0) {
                forget_event(e, n);
                delete_event_undoable(n);
            } else {
                if (later != nullptr && lane_value(later) == lane_value(n)) {
                    forget_event(e, later);
                    delete_event_undoable(later);
                }
                later = n;
            }
        }
        n = before;
    }
}

void lane_mouse_down(PartEditor* e)
{
    if (editor_mouse.button != 1 || !lane_shown(e))
        return;
    // The line, erase and pencil tools take their starting point from the shared mouse position,
    // so it is set before the dispatch.
    shared_mouse_x = editor_mouse.x, shared_mouse_y = editor_mouse.y;
    switch (e->tool) {
    case 0: case 1: case 5: case 6: case 7: rubber_band_select(e, kBandLane, editor_mouse.modifiers); break;
    case 2: lane_erase(e); break;
    case 3: lane_pencil(e); break;
    case 4: lane_line(e); break;
    default: wait_mouse_release(); break;
    }
    update_edit_menu(e);
}

// Choosing the kind already shown does nothing, except for velocity, which is set up again. The
// display filter decides which events get bars, so it is rebuilt before the redraw.
void set_lane_code(PartEditor* e, int16_t code)
{
    if (code == e->laneContent && code != kLaneCodeVelocity)
        return;
    e->laneContent = code;
    e->toolbar.insertStatus = lane_status(code);
    build_display_filter(e);
    redraw_lane(e);
}

void choose_lane_code(PartEditor* e)
{
    static constexpr int16_t kChoices[6] = {kLaneCodeBend, kLaneCodePressure, kLaneCodeVelocity, 1, 7, 10};
    // Static, so the remembered entry is shared by all editors. The menu counts from 1 and the
    // table from 0; a result outside 1 to 6 leaves the lane and the remembered entry as they were.
    static int16_t last_choice = 0;
    const char* names[6];
    for (int i = 0; i < 6; ++i)
        names[i] = lane_code_name(kChoices[i]);
    popup_settings.current_entry = int16_t(last_choice + 1);
    const int16_t choice = popup_menu(names, 6, int16_t(e->laneRect.left - 3), int16_t(e->laneRect.top - 1));
    if (choice < 1 || choice > 6)
        return;
    last_choice = int16_t(choice - 1);
    set_lane_code(e, kChoices[choice - 1]);
}
