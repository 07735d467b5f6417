/*
 * Turns the arrangement's selection into an open editor window and supplies the geometry, drawing
 * and scrolling that such a window uses. Opening loads parts or a track into edit slots, packs the
 * slot numbers into a bit mask and creates the window, whose procedure counts itself on each slot
 * it takes; the last editor to let go of a slot commits or drops it. Drawing and hit testing go
 * through a table of operations chosen by editor kind. Those routines rely on the rectangles and
 * on the first visible event of each slot, so layout and refresh_visible_ranges must run before
 * events are drawn.
 */
#include "editors/parteditor/other_share_least.h"

#include <algorithm>
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include <cstring>
#include "editors/arrangement_selection.h"
#include "editors/functions/event_columns.h"
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/position_field.h"
#include "sequencer/thru_output.h"
#include "sequencer/transport.h"
#include "shell/drawing/bitmaps.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/keys.h"
#include "shell/commands/main_commands.h"
#include "shell/windows/message_boxes.h"
#include "shell/start/pending_services.h"
#include "shell/start/texts.h"
#include "shell/windows/window_geometry.h"
#include "song/model/arrangements.h"
#include "song/time/bar_position.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "shell/commands/clipboards.h"
#include "shell/commands/main_menu.h"

// Raised by open_part_editor and lowered by release_editor_slots. A count of zero is what allows
// release_slots to free a slot after a failed opening.
int16_t slot_editor_count[kEditSlots];
int16_t part_editor_active = 0;
TrackRecord* current_editor_part = nullptr;
int16_t edit_menu_undo_state = 0;

namespace {

constexpr int16_t kEditorStyle = 0xAF;
constexpr int32_t kTextNothingToEdit = 1074;   // track texts
constexpr int32_t kTextPartNotLoaded = 1116;
constexpr int32_t kTextDeleteEvents = 2066;
constexpr int kMaxEditorSlots = 16;
constexpr int16_t kKeyReturn = 13;
constexpr int16_t kKeyEscape = 9101;
constexpr int16_t kShift = 4;
// Cursor table: 0 the arrow, 1..9 the program's cursors, 10..15 the wait cursor.
constexpr int32_t kCursorNumbers[16] = {0x7F00, 107, 102, 106, 110, 111, 112, 113, 115, 114,
                                        32514, 32514, 32514, 32514, 32514, 32514};
constexpr uint8_t kDefaultListColumns[kListColumnCodes] = {1, 5, 6, 7, 8, 9, 10, 12};
constexpr int16_t kKeyUnitsPerOctave = 14;   // 12 pitches over 14 row units

plat::gfx::IconId cursors[16];

bool is_list(const PartEditor* e) { return e->toolbar.kind == kListKind; }
bool is_held_note(const EventNode* n) { return (n->status & 0xF0) == 0x90 && (n->flags & kNodeHasLength) != 0; }

// The constant defaults of a kind, in the default window rectangle.
EditorDefaults constant_defaults(int kind)
{
    // Starts zeroed, so width and height stay 0, which take_defaults reads as leaving the window's
    // own place and size alone.
    EditorDefaults d{};
    d.flags = kind == kListKind ? kEditorTimeBars | kEditorListColumns : kEditorLaneShown;
    d.laneContent = 7;
    d.insertStatus = 0x90;
    d.insertPitch = 60;
    d.lengthIndex = 10;
    d.snapIndex = 10;
    d.typeFilter = 0xFFFF;
    d.timeSplit = kind == kListKind ? 600 : 150;
    d.laneSplit = 750;
    // Stored two below the zoom index: take_defaults adds 2, so this gives index 4, which is 8
    // ticks per pixel.
    d.timeZoomMinus2 = 2;
    std::memcpy(d.listColumns, kDefaultListColumns, sizeof kDefaultListColumns);
    d.insertKind = 0x90;
    return d;
}

// ---- kind operations: the list kind shows every event of a listed type, one per row; the
// key kind shows notes on pitch rows.

bool list_shown(PartEditor* e, const EventNode* n) { return e->typeFilter[(n->status >> 4) & 0xF] != 0; }
// Neither the type filter nor the editor matters here: a note-on without its length flag stays
// hidden, because it has no extent to draw.
bool key_shown(PartEditor*, const EventNode* n) { return is_held_note(n); }

// Finds the row by counting the shown events ahead of this one in the main slot's list, so the
// cost grows with the list. The answer is a y coordinate, or -1 outside the visible rows.
int16_t list_row(PartEditor* e, const EventNode* event)
{
    int32_t index = 0;
    // The head is stepped over and the walk stops at the node without a successor, which closes
    // the list and is no event. The other list walks here follow the same rule.
    for (EventNode* n = get_edit_list(e->mainEntry->slot)->next; n->next != nullptr; n = n->next) {
        if (is_continuation_node(n) || !list_shown(e, n))
            continue;
        if (n == event)
            break;
        ++index;
    }
    const int32_t row = index - e->firstRow;
    // With the area's top at 60, rows 16 high and firstRow 3, the event with index 5 lands at 60 +
    // 2 * 16 = 92.
    return row < 0 || row >= e->visibleRows ? int16_t(-1) : int16_t(e->eventRect.top + row * e->rowHeight);
}

int16_t key_row(PartEditor* e, const EventNode* event)
{
    // firstRow is the pitch at the top, so lower pitches lie further down. Multiplying before
    // dividing by 12 keeps the fraction: with a row height of 6, one octave below the top is 12 *
    // 6 * 14 / 12 = 84 pixels down.
    const int32_t y = e->eventRect.top + (e->firstRow - event->data1) * e->rowHeight * kKeyUnitsPerOctave / 12;
    return y < e->eventRect.top || y > e->eventRect.bottom ? int16_t(-1) : int16_t(y);
}

int16_t list_row_of_index(PartEditor* e, int32_t index) { return int16_t(e->eventRect.top + (index - e->firstRow) * e->rowHeight); }
// The index counts pitches below the top one, whereas key_row_value takes row units; the two are
// not inverses of each other.
int16_t key_row_of_index(PartEditor* e, int32_t index)
{
    return int16_t(e->eventRect.top + index * e->rowHeight * kKeyUnitsPerOctave / 12);
}
int16_t list_row_value(PartEditor* e, int16_t index) { return int16_t(e->firstRow + index); }
// Row units shrink to pitches by 12/14, rounded down: units 0 and 1 both give the top pitch, unit
// 2 gives the one below, and unit 14 gives the pitch an octave down.
int16_t key_row_value(PartEditor* e, int16_t index) { return int16_t(e->firstRow - index * 12 / kKeyUnitsPerOctave); }

// False means the row is out of view, and the output is then left untouched. The horizontal extent
// is not clipped here; draw_event does that.
bool event_rect(PartEditor* e, const EventNode* n, ClassicRect* out)
{
    const int16_t y = e->ops.eventRow(e, n);
    if (y < 0)
        return false;
    const int16_t x = editor_tick_to_x(e, n->position);
    const int32_t ticks = is_held_note(n) ? n->length : 0;
    // Short events keep a minimum width so that they can be seen: at 8 ticks per pixel a note of
    // 96 ticks is 12 wide, while one of 24 ticks would be 3 and is raised to 5. The inner maximum
    // prevents a division by zero.
    const int16_t width = int16_t(std::max<int32_t>(is_held_note(n) ? 5 : 3, ticks / std::max<int16_t>(1, e->ticksPerPixel)));
    // One pixel is left free below each event, which keeps neighbouring rows apart.
    const int16_t height = is_list(e) ? int16_t(e->rowHeight - 1)
                                      : int16_t(std::max(1, e->rowHeight * kKeyUnitsPerOctave / 12 - 1));
    *out = {x, y, int16_t(x + width), int16_t(y + height)};
    return true;
}

void draw_event(PartEditor* e, EventNode* n)
{
    ClassicRect r;
    if (!e->ops.eventRect(e, n, &r))
        return;
    // Clipping each side separately turns an event wholly outside into a reversed rectangle: with
    // the area ending at 400, an event from 500 to 520 becomes 500 to 400 and is dropped by the
    // test below.
    r.left = std::max(r.left, e->eventRect.left);
    r.right = std::min(r.right, e->eventRect.right);
    if (r.left > r.right)
        return;
    select_brush((n->flags & kNodeSelected) != 0 ? 13 : 8);
    fill_rect(r);
}

void draw_rows(PartEditor* e, const ClassicRect* area, int16_t)
{
    fill_rect_face_plain(*area);
    draw_rect_outline(*area);
    (void)e;
}

// Forwards to scroll_editor_rows, so this operation does move the rows.
void no_scroll(PartEditor* e, int16_t n, int16_t direction) { scroll_editor_rows(e, n, direction); }

// Runs over the lists of all the editor's slots. When no event is shown the result stays 127 and
// 0, so a lowest value above the highest one means empty.
void value_range(PartEditor* e, int16_t* lowest, int16_t* highest)
{
    *lowest = 127, *highest = 0;
    for (int i = 0; i < e->entryCount; ++i)
        for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next)
            if (!is_continuation_node(n) && e->ops.isShown(e, n)) {
                *lowest = std::min<int16_t>(*lowest, n->data1);
                *highest = std::max<int16_t>(*highest, n->data1);
            }
}

// The entries are positional and must keep the order of the fields of EditorKindOps. The two
// tables differ in their first four functions; the rest serve both kinds.
constexpr EditorKindOps kListOps{list_shown, list_row, list_row_of_index, list_row_value, event_rect,
                                 draw_event,  draw_event, draw_rows,       no_scroll,      value_range};
constexpr EditorKindOps kKeyOps{key_shown,  key_row,    key_row_of_index, key_row_value, event_rect,
                                draw_event, draw_event, draw_rows,        no_scroll,     value_range};

// Undoes the loading when an opening fails. A slot that an open editor counts is kept, since that
// editor is still working on its list.
void release_slots(const int16_t* slots, int n)
{
    for (int i = 0; i < n; ++i)
        if (slot_editor_count[slots[i]] == 0)
            release_edit_slot(slots[i]);
}

// The window pointer can still be null or the pending mark while the window is being created, and
// there is nothing to repaint then.
void invalidate(PartEditor* e)
{
    if (e->window->window && e->window->window != ChildWindow::kPendingWindow)
        invalidate_window_rect(e->window, nullptr);
}

}  // namespace

int16_t init_part_editors()
{
    for (int k = 0; k < 5; ++k)
        editor_defaults[k] = constant_defaults(k);
    for (int i = 0; i < 16; ++i)
        cursors[i] = load_cursor(kCursorNumbers[i]);
    load_editor_texts();
    load_column_titles();
    return 1;
}

void free_part_editors()
{
    for (plat::gfx::IconId& c : cursors)
        c = {};
}

plat::gfx::IconId editor_cursor(int16_t index) { return cursors[std::clamp<int16_t>(index, 0, 15)]; }

// Sets the cursor to the bar that holds the position. A whole note is 1536 ticks, so a 6/8 bar has
// 1536 * 6 / 8 = 1152 ticks.
void meter_start(MeterCursor* cursor, int32_t position, int16_t arrangement)
{
    int16_t numerator = 4, denominator = 4, bar = 0;
    int32_t start = position_to_bar(arrangement, position, &numerator, &denominator, &bar);
    // Where the arrangement gives no bar, the start is rounded down to a whole note: position 4000
    // gives 4000 - 928 = 3072.
    if (start == kNoArrangementBar)
        start = position - position % 1536;
    cursor->barStart = start;
    cursor->numerator = std::max<int16_t>(1, numerator);
    // The lower limits of 1 keep the division below from failing and the bar length from becoming
    // zero through the numerator.
    cursor->denominator = std::max<int16_t>(1, denominator);
    cursor->ticksPerBar = int16_t(1536 * cursor->numerator / cursor->denominator);
    cursor->bar = bar;
    cursor->arrangement = arrangement;
}

EditorKindOps kind_operations(uint8_t kind) { return kind == kListKind ? kListOps : kKeyOps; }

// Marks which lane codes occur in the editor's slots, then checks the chosen lane against them.
// Codes start at 1 and are stored at code - 1, so controller 7 marks entry 6 and pitch bend, code
// 128, marks entry 127.
void set_up_lane(PartEditor* e)
{
    std::memset(e->lanePresence, 0, sizeof e->lanePresence);
    for (int i = 0; i < e->entryCount; ++i)
        for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next) {
            if (is_continuation_node(n))
                continue;
            int code = 0;
            switch (n->status & 0xF0) {
            // Controller 0 would need code 0, which stands for no lane, so it is not marked.
            case 0xB0: code = n->data1 >= 1 ? n->data1 : 0; break;
            case 0xE0: code = 128; break;
            case 0xD0: code = 129; break;
            case 0xA0: code = 130; break;
            case 0xC0: code = 131; break;
            case 0x90: code = 132; break;
            default: break;
            }
            if (code > 0)
                e->lanePresence[code - 1] = 1;
        }
    if (e->laneContent >= 1 && e->laneContent <= 132 && e->lanePresence[e->laneContent - 1] != 0)
        return;
    // The chosen content does not occur, so the lowest code that does takes its place. Without any
    // code the content stays as it was.
    for (int code = 1; code <= 132; ++code)
        if (e->lanePresence[code - 1] != 0) {
            e->laneContent = int16_t(code);
            return;
        }
}

// Sets the stretch of each slot's list that drawing starts from. It must run again after the
// display start, the visible length, the filter or the lists change.
void refresh_visible_ranges(PartEditor* e)
{
    const int32_t end = e->displayStart + e->visibleLength;
    for (int i = 0; i < e->entryCount; ++i) {
        EditorSlotEntry& entry = e->entries[i];
        EventNode* n = get_edit_list(entry.slot)->next;
        // Stops at the first shown event at or after the display start, or at the closing node
        // when there is none; draw_editor_events then draws nothing for that slot.
        while (n->next != nullptr && (is_continuation_node(n) || !e->ops.isShown(e, n) || n->position < e->displayStart))
            n = n->next;
        entry.firstVisible = n;
        EventNode* last = n;
        // Stopping at the first event past the end relies on the list being in position order. An
        // event exactly at the end still counts.
        for (EventNode* m = n; m->next != nullptr && m->position <= end; m = m->next)
            if (!is_continuation_node(m) && e->ops.isShown(e, m))
                last = m;
        entry.lastVisible = last;
    }
    // Clearing both pointers ensures that neither goes on naming a node that an edit has removed.
    e->auditionedEvent = e->followEvent = nullptr;
}

// The answer is not a number: true means that no event or one event is selected over all slots,
// false that there are at least two. The walk ends at the second.
bool count_selection(PartEditor* e)
{
    int n = 0;
    for (int i = 0; i < e->entryCount; ++i)
        for (EventNode* node = get_edit_list(e->entries[i].slot)->next; node->next != nullptr; node = node->next)
            if (!is_continuation_node(node) && (node->flags & kNodeSelected) != 0 && ++n > 1)
                return false;
    return true;
}

void update_editor_edit_menu(PartEditor* e)
{
    constexpr int16_t kEventsClip = 1;
    bool selected = false;
    for (int i = 0; i < e->entryCount && !selected; ++i)
        for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr && !selected; n = n->next)
            selected = !is_continuation_node(n) && (n->flags & kNodeSelected) != 0;
    // The bits add up: a selection gives 0x16 for cut, copy and delete, the undo copy adds 0x01
    // and the clipboard 0x08, so all together make 0x1F.
    int16_t bits = selected ? 0x16 : 0;
    if (clip_kind(0) == kEventsClip)
        bits |= 0x01;
    if (clip_kind(1) == kEventsClip)
        bits |= 0x08;
    set_edit_menu_state(bits, midi_editor_text(kTextDeleteEvents));
}

// Computes the panes from the window size and from the toolbar height, list width and area sizes,
// which must be set beforehand. The order matters, as later rectangles read earlier ones. With a
// toolbar height of 40 and a list width of 100, the ruler spans y 40 to 58 and the event area
// starts at x 102, y 60.
void layout_editor_rects(PartEditor* e)
{
    const int16_t w = e->window->width, h = e->window->height;
    const int16_t top = e->toolbarHeight;
    e->clientRect = {0, 0, int16_t(w - 1), int16_t(h - 1)};
    e->toolbar.rect = {0, 0, int16_t(w - 1), int16_t(top - 1)};
    e->rulerRect = {int16_t(e->listWidth + 2), top, int16_t(e->listWidth + 2 + e->eventAreaWidth), int16_t(top + 18)};
    e->rulerCopy = e->rulerRect;
    e->columnRect = {0, int16_t(top + 20), int16_t(e->listWidth), int16_t(top + 20 + e->eventAreaHeight)};
    e->eventRect = {e->rulerRect.left, e->columnRect.top, e->rulerRect.right, e->columnRect.bottom};
    e->eventCopy = e->eventRect;
    // A pane that is not shown gets a right edge left of its left edge, so that no point can lie
    // inside it.
    e->valueRect = is_list(e) ? ClassicRect{int16_t(e->eventRect.right + 2), e->eventRect.top,
                                            int16_t(e->eventRect.right + 34), e->eventRect.bottom}
                              : ClassicRect{0, 0, -1, -1};
    e->laneRect = e->laneHeight > 0 ? ClassicRect{e->eventRect.left, int16_t(e->eventRect.bottom + 5), e->eventRect.right,
                                                  int16_t(e->eventRect.bottom + 5 + e->laneHeight)}
                                    : ClassicRect{0, 0, -1, -1};
    e->laneCopy = e->laneRect;
    // The bottom 17 pixels are shared by the position field on the left and the time scroller to
    // its right.
    const int16_t bottom = int16_t(h - 17);
    int16_t* t = e->timeScroller.rect;
    t[0] = int16_t(e->eventRect.left + 90), t[1] = bottom, t[2] = int16_t(w - 17), t[3] = int16_t(h);
    int16_t* r = e->rowScroller.rect;
    r[0] = int16_t(w - 17), r[1] = e->eventRect.top, r[2] = w, r[3] = bottom;
    e->positionField.rect = {e->eventRect.left, bottom, int16_t(e->eventRect.left + 88), int16_t(h - 1)};
    e->headerX = int16_t(e->columnRect.left & ~7);
}

int16_t editor_tick_to_x(const PartEditor* e, int32_t ticks)
{
    // At 8 ticks per pixel, a tick 384 past the display start lies 48 pixels right of the area's
    // left edge. Results outside the area are possible, and callers check or clip them.
    return int16_t((ticks - e->displayStart) / std::max<int16_t>(1, e->ticksPerPixel) + e->eventRect.left);
}

// Inverts a column one pixel wide, so a second call with the same position removes the line again.
// That holds only while the display start, the zoom and the rectangles are unchanged between the
// two calls.
void toggle_position_line(PartEditor* e, int32_t position, bool)
{
    const int16_t x = editor_tick_to_x(e, position);
    if (x < e->eventRect.left || x > e->eventRect.right || !e->window->window ||
        e->window->window == ChildWindow::kPendingWindow)
        return;
    push_and_draw_to(e->window);
    invert_rect({x, e->rulerRect.top, x, e->eventRect.bottom});
    pop_draw_target();
}

// Answers true on each call, so part_editor_tick goes on to send its notice and leaves the changed
// marks cleared.
bool rebuild_after_outside_change(PartEditor* e)
{
    refresh_visible_ranges(e);
    return true;
}

void send_editor_notice(PartEditor* e, int16_t code) { repaint_for_notice(e, code); }
void redraw_editor(PartEditor* e, int16_t) { invalidate(e); }

void scroll_editor_time(PartEditor* e, int32_t amount, int16_t direction)
{
    // Direction 3 goes back in time and other values go forward. The meter cursor and the visible
    // ranges are derived from the new start, so they follow before the repaint is asked for.
    e->displayStart += direction == 3 ? -amount : amount;
    meter_start(&e->displayMeter, e->displayStart, e->displayMeter.arrangement);
    refresh_visible_ranges(e);
    invalidate(e);
}

void scroll_editor_rows(PartEditor* e, int16_t amount, int16_t direction)
{
    // For the list kind firstRow is an index that grows downwards, for the key kind a pitch that
    // falls downwards. Direction 2 therefore adds in a list and subtracts on keys, and other
    // directions do the reverse.
    e->firstRow += is_list(e) == (direction == 2) ? amount : -amount;
    clamp_first_row(e);
    invalidate(e);
}

void draw_fixed_parts(const ClassicRect*, PartEditor* e)
{
    fill_rect_face_plain(e->toolbar.rect);
    draw_rect_outline(e->toolbar.rect);
    draw_rect_outline(e->positionField.rect);
    draw_position_field(&e->positionField);
    draw_rect_outline(e->eventRect);
    if (e->laneHeight > 0)
        draw_rect_outline(e->laneRect);
    if (is_list(e))
        draw_rect_outline(e->valueRect);
}

void draw_grid_and_ruler(PartEditor* e, int16_t)
{
    fill_rect_face_plain(e->rulerRect);
    // A copy, so the editor's own cursor stays put. Each bar drawn takes the length of the bar at
    // the display start.
    MeterCursor m = e->displayMeter;
    select_pen(7);
    // The first bar may begin left of the area, hence the test of x in the loop. The minimum step
    // of 1 keeps a zero bar length from looping for ever.
    for (int32_t bar = m.barStart; bar <= e->displayStart + e->visibleLength; bar += std::max<int16_t>(1, m.ticksPerBar)) {
        const int16_t x = editor_tick_to_x(e, bar);
        if (x >= e->eventRect.left && x <= e->eventRect.right)
            draw_vline(x, e->rulerRect.top, e->eventRect.bottom);
    }
}

void draw_editor_events(PartEditor* e, int16_t, bool touched_only)
{
    for (int i = 0; i < e->entryCount; ++i)
        for (EventNode* n = e->entries[i].firstVisible; n != nullptr && n->next != nullptr; n = n->next) {
            // With touched_only set, just the nodes carrying the split flag are drawn.
            if (is_continuation_node(n) || !e->ops.isShown(e, n) || (touched_only && (n->flags & kNodeSplit) == 0))
                continue;
            // Lists are in position order, so the first shown event past the view ends the work
            // for this slot.
            if (n->position > e->displayStart + e->visibleLength)
                break;
            e->ops.drawEvent(e, n);
        }
}

void track_hover(int16_t x, int16_t y, PartEditor* e)
{
    // A pointer at rest costs nothing here; in turn the hovered key is worked out again only after
    // the pointer moves, not when the rows scroll beneath it.
    if (x == e->mouseX && y == e->mouseY)
        return;
    if (!is_list(e)) {
        const auto inside = [x, y](const ClassicRect& r) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; };
        int16_t key = -1;
        if (inside(e->eventRect) || inside(e->columnRect)) {
            // The keyboard column and the event area share their top edge, so one formula serves
            // both. Rows outside the pitches 0 to 127 count as no key.
            const int16_t pitch = e->ops.rowValue(e, int16_t((y - e->eventRect.top) / std::max<int16_t>(1, e->rowHeight)));
            key = pitch >= 0 && pitch <= 127 ? pitch : int16_t(-1);
        }
        // Repainting on a change of key, not on each movement, avoids needless redraws within one
        // row.
        if (key != e->hoveredKey) {
            e->hoveredKey = key;
            e->toolbar.hoveredRow = key;
            invalidate(e);
        }
    }
    e->mouseX = x, e->mouseY = y;
}

// Return closes and keeps the edits, Escape closes and drops them; 0 tells the caller that the key
// was not used. Closing can free the editor, so a caller must check the window's user pointer
// before using it again.
int16_t part_editor_key(PartEditor* e, int16_t key)
{
    switch (key) {
    case kKeyReturn: close_wind(e->window, kCloseKeep); return 1;
    case kKeyEscape: close_wind(e->window, kCloseDrop); return 1;
    default: return 0;
    }
}

void part_editor_command(PartEditor*, const int16_t*) {}

// With two editors on a slot, the first to close lowers the count from 2 to 1 and leaves the slot
// loaded; the second brings it to 0 and settles it by its own commit value.
void release_editor_slots(PartEditor* e, int16_t commit)
{
    for (int i = 0; i < e->entryCount; ++i) {
        const int16_t slot = e->entries[i].slot;
        if (slot_editor_count[slot] > 0 && --slot_editor_count[slot] == 0) {
            if (commit != 0)
                commit_edit_slot(slot);
            else
                release_edit_slot(slot);
        }
    }
    // The main entry points into the entry array, so it is cleared along with it. A second call
    // then finds nothing to release.
    e->entryCount = 0;
    e->mainEntry = nullptr;
}

// Gathers the slots, creates the window and then closes other editors on the same slots. The key
// editor takes all selected parts, the list editor the first one; a track is used when no part is
// selected or the first is a group. Failures return null after releasing the slots collected so
// far.
ChildWindow* open_editor_window(ClassicHandler handler, int16_t kind)
{
    const int16_t arrangement = current_arrangement;
    if (arrangement < 0)
        return nullptr;
    int16_t slots[kMaxEditorSlots];
    int n = 0;
    // Keeps each slot once, as several parts may lead to the same slot.
    auto add = [&](int16_t slot) {
        for (int i = 0; i < n; ++i)
            if (slots[i] == slot)
                return;
        if (n < kMaxEditorSlots)
            slots[n++] = slot;
    };
    TrackRecord* part = first_selected_part(arrangement);
    TrackRecord* track = first_selected_track(arrangement);
    if (track != nullptr)
        track_notes_off(track);
    if (part != nullptr && part->track_class != kTrackClassGroup) {
        if (kind == kKeyEditorWindow) {
            for (int16_t t = 0; t <= count_tracks(arrangement); ++t) {
                TrackRecord* tr = get_track(t, arrangement);
                for (TrackRecord* p = tr != nullptr ? tr->part_next : nullptr; p != nullptr; p = p->part_next) {
                    // Undo backups and new copies are passed over even when they carry the
                    // selected flag.
                    if ((p->flags & kRecordSelected) == 0 || (p->undo_flags & (kUndoBackup | kUndoNewCopy)) != 0)
                        continue;
                    const int16_t slot = load_part_for_edit(p);
                    if (slot < 0) {
                        release_slots(slots, n);
                        show_warning(track_text(kTextPartNotLoaded));
                        return nullptr;
                    }
                    add(slot);
                }
            }
        } else {
            const int16_t slot = load_part_for_edit(part);
            if (slot < 0)
                return nullptr;
            add(slot);
        }
    } else if (track != nullptr) {
        const int16_t slot = load_track_for_edit(arrangement, track->track_number);
        if (slot >= 0)
            add(slot);
    }
    // The flag is cleared after the message; left set, it would make the next opening fail as
    // well.
    if (out_of_memory != 0) {
        release_slots(slots, n);
        show_memory_full();
        out_of_memory = 0;
        return nullptr;
    }
    if (n == 0) {
        show_warning(track_text(kTextNothingToEdit));
        return nullptr;
    }
    int16_t args[16];
    uint32_t mask = 0;
    for (int i = 0; i < 11; ++i)
        args[i] = i < n ? slots[i] : int16_t(-1);
    args[11] = -1;
    // The mask is what open_part_editor reads, split over two 16-bit arguments: slots 3 and 18
    // give 0x00040008, so args[12] is 8 and args[13] is 4.
    for (int i = 0; i < n; ++i)
        if (slots[i] < kPlayerSlots)
            mask |= 1u << slots[i];
    args[12] = int16_t(mask & 0xFFFF);
    args[13] = int16_t(mask >> 16);
    args[14] = args[15] = 0;
    push_draw_target();
    ChildWindow* window = create_child_window(handler, kEditorStyle, kind, args, ChildWindow::kDocument);
    pop_draw_target();
    if (window == nullptr) {
        release_slots(slots, n);
        return nullptr;
    }
    // Unless Shift is held, other editors sharing a slot are closed with their edits kept. This
    // has to follow the creation: the new editor already counts its slots, so closing the others
    // cannot bring a shared slot to zero and unload it.
    if ((poll_modifier_keys() & kShift) == 0)
        for (ChildWindow* w = document_windows; w != nullptr; w = w->next)
            if (w != window && (w->type & 0x2E) != 0 && (uint32_t(w->subtype) & mask) != 0)
                close_wind(w, kCloseKeep);
    return window;
}

// Selected parts are counted first; a selected track adds its single count only when no part
// matches. The class limit of 16 keeps the shift within the mask, where class 3 tests bit value 8.
int16_t count_selected_classes(int16_t class_mask)
{
    if (current_arrangement < 0)
        return 0;
    int16_t count = 0;
    for (TrackRecord* r = first_part(current_arrangement); r != nullptr && r->next != nullptr; r = r->next)
        if ((r->flags & kRecordSelected) != 0 && (r->undo_flags & (kUndoBackup | kUndoNewCopy)) == 0 &&
            r->track_class < 16 && (class_mask & (1 << r->track_class)) != 0)
            ++count;
    if (count == 0)
        if (TrackRecord* t = first_selected_track(current_arrangement);
            t != nullptr && t->track_class < 16 && (class_mask & (1 << t->track_class)) != 0)
            count = 1;
    return count;
}

int16_t selected_class()
{
    if (current_arrangement < 0)
        return 0;
    // A selected part takes precedence over a selected track.
    if (TrackRecord* p = first_selected_part(current_arrangement))
        return p->track_class;
    if (TrackRecord* t = first_selected_track(current_arrangement))
        return t->track_class;
    return 0;
}

void install_part_editor_links()
{
    // Starting from the links already set keeps those that other modules have filled in; just
    // three are replaced before the set is written back.
    MainCommandLinks links = main_command_links();
    links.open_editor = [](int16_t kind) {
        if (kind == kListEditorWindow || kind == kKeyEditorWindow)
            open_editor_window(part_editor_proc, kind);
    };
    links.count_selected_tracks = count_selected_classes;
    links.selected_track_class = selected_class;
    set_main_command_links(links);
    arrangement_entries.load_editor_resources = init_part_editors;
    arrangement_entries.free_editor_resources = free_part_editors;
}
