/*
 * Shows the events of the main edit slot as one row per event, with text columns, time bar and
 * value bar, and edits a clicked cell. Rows are not stored: they are counted by walking the linked
 * list past nodes that list_row_shown rejects. first_visible_row keeps the main entry's
 * firstVisible node in step with firstRow and firstVisibleRow, and drawing, y positions and hit
 * tests start from it. edit_list_cell opens the undo step and runs enter_cell, which shares the
 * static cell with the callbacks cell_changed and position_entered. The last functions match, move
 * and copy events between edit slots and the record list.
 */
#include "editors/parteditor/list_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include "editors/functions/edit_slot_lists.h"
#include "editors/functions/event_columns.h"
#include "editors/functions/event_edits.h"
#include "editors/functions/hex_bytes.h"
#include "editors/parteditor/display_filter.h"
#include "editors/parteditor/editor_drawing.h"
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_selection.h"
#include "editors/parteditor/editor_resources.h"
#include "editors/parteditor/editor_toolbar.h"
#include "editors/parteditor/key_rows.h"
#include "editors/parteditor/editor_neighbours.h"
#include "editors/parteditor/position_field.h"
#include "sequencer/audition.h"
#include "sequencer/engine_steps.h"
#include "services/memory.h"
#include "shell/commands/menus.h"
#include "shell/dialogs/number_text.h"
#include "shell/dialogs/text_popup.h"
#include "shell/dialogs/value_entry.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "shell/windows/window_procs.h"
#include "shell/windows/message_boxes.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"

// Limits and entry kind for the first data byte, by status. Channel statuses stand with a zero low
// nibble, because find_value_entry masks the channel off before comparing. A status without a row
// here cannot be edited in that column. enter_cell passes the length 16 by hand, so a new row
// needs that count changed too.
const ListValueEntry kFirstDataValues[16] = {
    {0x90, 0, 127, 7}, {0x80, 0, 127, 7}, {0xB0, 0, 127, 1}, {0xA0, 0, 127, 7}, {0xC0, 0, 127, 26}, {0xD0, 0, 127, 1},
    {0xE0, 0, 127, 1}, {0x10, 0, 63, 26}, {0x20, 0, 127, 1}, {0x01, 0, 125, 1}, {0x30, 0, 127, 1}, {0x33, 0, 125, 1},
    {0x34, 0, 125, 1}, {0x36, 0, 15, 1},  {0x16, 0, 21, 1},  {0x19, 0, 15, 1},
};
// The same for the second data byte, with the length 20 repeated in enter_cell. 0xC0 and 0xD0 have
// no row, as these MIDI messages carry one data byte. Notes start at 1, since a MIDI note-on with
// velocity 0 means note off.
const ListValueEntry kSecondDataValues[20] = {
    {0x90, 1, 127, 8}, {0xB0, 0, 127, 1}, {0xA0, 0, 127, 1}, {0xE0, 0, 127, 1}, {0x10, 0, 1, 1},
    {0x20, 0, 127, 1}, {0x21, 0, 127, 1}, {0x22, 0, 127, 1}, {0x23, 0, 127, 1}, {0x24, 0, 127, 1},
    {0x25, 0, 127, 1}, {0x26, 0, 127, 1}, {0x27, 0, 127, 1}, {0x01, 0, 127, 1}, {0x30, 0, 127, 1},
    {0x33, 0, 127, 1}, {0x34, 0, 127, 1}, {0x36, 0, 9, 1},   {0x16, 0, 11, 7},  {0x19, 0, 127, 1},
};

namespace {

constexpr uint16_t kNodeRowPending = 0x20;   // a row still to be drawn
constexpr int16_t kPenGrid = 10;
constexpr int16_t kBrushGrey = 258;
constexpr int16_t kKindWord = 96;            // internal kind with a 16-bit value
constexpr int16_t kTextTooLong = 2074;
constexpr int16_t kTextLimit = 136;
constexpr int16_t kSysexLimit = 45;
constexpr int16_t kMarkerSize = 7;
constexpr int16_t kAuditionLength = 48;
constexpr int16_t kRecordListSlot = -2;

// The two end nodes of a list lack a next or a prev link and carry no event, so a node counts as
// an event when both links are set.
bool real(const EventNode* n) { return n != nullptr && n->next != nullptr && n->prev != nullptr; }

EventNode* main_list(PartEditor* e) { return get_edit_list(e->mainEntry->slot); }

// Gives the list's end node, not null, when no shown row follows; callers therefore test the
// result's next link as well as null. Null comes back when n is itself the end node.
EventNode* next_shown(PartEditor* e, EventNode* n)
{
    EventNode* m = n->next;
    while (m != nullptr && m->next != nullptr && !list_row_shown(e, m))
        m = m->next;
    return m;
}

// Unlike next_shown, this gives null when nothing shown comes before n, so the head node is not
// handed out.
EventNode* previous_shown(PartEditor* e, EventNode* n)
{
    for (EventNode* m = n->prev; m != nullptr && m->prev != nullptr; m = m->prev)
        if (list_row_shown(e, m))
            return m;
    return nullptr;
}

EventNode* first_shown(PartEditor* e, EventNode* head)
{
    // If the list holds events but none is shown, the result is the end node. On an empty list the
    // search starts at the end node itself and gives null.
    return list_row_shown(e, head->next) ? head->next : next_shown(e, head->next);
}

// Steps n shown rows; the steps taken.
int32_t step_rows(PartEditor* e, EventNode** at, int32_t n)
{
    // The count is positive in both directions, and *at stays on the last row reached when the
    // list runs out. Asking for -3 with two shown rows above returns 2 and leaves *at on the first
    // shown row.
    int32_t taken = 0;
    while (n > 0) {
        EventNode* m = next_shown(e, *at);
        if (m == nullptr || m->next == nullptr)
            break;
        *at = m, --n, ++taken;
    }
    while (n < 0) {
        EventNode* m = previous_shown(e, *at);
        if (m == nullptr)
            break;
        *at = m, ++n, ++taken;
    }
    return taken;
}

// Left and width of an event's time extent.
void time_extent(PartEditor* e, const EventNode* n, int16_t* x, int16_t* width)
{
    *x = editor_tick_to_x(e, n->position);
    // Notes with a length have an extent in time; other events count as 0 ticks and get the
    // minimum width of 1. A note of 96 ticks at 4 ticks per pixel is 24 pixels wide. The clamp
    // keeps long notes within 16 bits, and the divisor is held at 1 or more.
    const int32_t ticks = (n->flags & kNodeHasLength) != 0 && (n->status & 0xF0) == 0x90 ? n->length : 0;
    *width = int16_t(std::clamp<int32_t>(ticks / std::max<int16_t>(1, e->ticksPerPixel), 1, 32767));
}

bool is_selected(const EventNode* n) { return (n->flags & kNodeSelected) != 0; }

// The parts of a row the editor flags show: time bars, text columns, value bars.
int16_t list_row_parts(const PartEditor* e)
{
    // The value bar is asked for regardless of the flags; draw_list_row leaves it out when the
    // value rectangle has no width.
    int16_t parts = kRowValueBar;
    if ((e->flags & kEditorTimeBars) != 0)
        parts = int16_t(parts | kRowTimeBar);
    if ((e->flags & kEditorListColumns) != 0)
        parts = int16_t(parts | kRowColumns);
    return parts;
}

void bar_color(const EventNode* n, int16_t* brush)
{
    if ((n->flags & kNodeHasLength) != 0 && (n->status & 0xF0) == 0x90)
        *brush = kBrushBlack;
    else if (n->status == 0xF0)
        *brush = kBrushFace;
    else
        *brush = kBrushGrey;
}

}  // namespace

bool list_row_shown(PartEditor* e, const EventNode* n)
{
    // The filter is indexed by the status's high nibble, so 0x93 looks at entry 9 and internal
    // kinds below 0x10 share entry 0. real comes first because the later tests read the node.
    // Continuation nodes belong to the event before them and get no row of their own.
    return real(n) && !is_continuation_node(n) && (n->flags & kNodeHidden) == 0 &&
           e->typeFilter[(n->status >> 4) & 0xF] != 0 && passes_display_filter(e, n);
}

EventNode* first_visible_row(PartEditor* e)
{
    EditorSlotEntry* m = e->mainEntry;
    if (m == nullptr)
        return nullptr;
    // The remembered node is dropped when it is missing, is the list's head, or has been hidden or
    // filtered out since. The end node is let through: it stands for a view with no row in it.
    if (m->firstVisible == nullptr || (m->firstVisible->next != nullptr && !list_row_shown(e, m->firstVisible)) ||
        m->firstVisible->prev == nullptr) {
        m->firstVisible = list_event_at_row(e, e->firstRow);
        e->firstVisibleRow = e->firstRow;
    } else if (e->firstVisibleRow != e->firstRow) {
        // The node is still good but the view has scrolled, so only the difference is walked: from
        // row 10 to row 13 is three steps forward. From the end node there is no row to count
        // from, and the row is looked up from the top of the list instead.
        EventNode* at = m->firstVisible;
        if (at->next == nullptr)
            at = list_event_at_row(e, e->firstRow);
        else
            step_rows(e, &at, e->firstRow - e->firstVisibleRow);
        m->firstVisible = at;
        e->firstVisibleRow = e->firstRow;
    }
    return m->firstVisible;
}

void set_first_visible(PartEditor* e, EventNode* n)
{
    // The row number, its copy and the node are set together, so first_visible_row finds them in
    // agreement and keeps n. A main entry must exist.
    e->firstRow = list_row_index(e, n);
    e->firstVisibleRow = e->firstRow;
    e->mainEntry->firstVisible = n;
}

int16_t list_event_y(PartEditor* e, const EventNode* event)
{
    // -1 stands for a row that cannot be seen: filtered out, above the first visible row, or below
    // the event area. The walk starts at the first visible row, so its cost is bounded by the rows
    // on the screen.
    if (e->mainEntry == nullptr || !list_row_shown(e, event))
        return -1;
    // The first grid line lies on the top edge itself, so row contents start one pixel below it.
    int32_t y = e->eventRect.top + 1;
    for (EventNode* n = first_visible_row(e); n != nullptr && n->next != nullptr; n = next_shown(e, n)) {
        if (y > e->eventRect.bottom)
            return -1;
        if (n == event)
            return int16_t(y);
        y += e->rowHeight;
    }
    return -1;
}

int16_t list_row_y(PartEditor* e, int32_t index)
{
    // Pure arithmetic, with no check that the row exists or is in view. With firstRow 10, rows 16
    // high and a top of 40, row 12 is at 2 * 16 + 40 + 1 = 73.
    return int16_t((index - e->firstRow) * e->rowHeight + e->eventRect.top + 1);
}

int16_t list_row_value(PartEditor* e, int16_t screen_row) { return int16_t(screen_row + e->firstRow); }

bool list_event_rect(PartEditor* e, const EventNode* n, ClassicRect* out)
{
    const int16_t top = list_event_y(e, n);
    if (top < 0)
        return false;
    // The right and bottom edges are inclusive. A row 16 high gives 15 pixel lines, top to top +
    // 14, which leaves the last one to the grid line.
    int16_t x, width;
    time_extent(e, n, &x, &width);
    *out = {x, top, int16_t(x + width - 1), int16_t(top + e->rowHeight - 2)};
    return true;
}

int16_t list_bar_value(const EventNode* n)
{
    if ((n->flags & kNodeHasLength) != 0 && (n->status & 0xF0) == 0x90)
        return n->data2;
    if (n->status == 0xF0)
        return 127;
    // The upper seven bits of the joined value, to bring it to the 0 to 127 range of the other
    // bars: data1 3 and data2 5 join to 389, and 389 >> 7 is 3.
    if (n->status == kKindWord)
        return int16_t((uint16_t(n->data1) << 7 | n->data2) >> 7);
    // Program change and channel pressure carry their value in the first data byte; the second has
    // no meaning for them.
    if (n->status >= 0xC0 && n->status <= 0xDF)
        return n->data1;
    return n->data2;
}

void draw_list_row(PartEditor* e, EventNode* n, int16_t parts, int16_t y)
{
    // Without kRowAtY the y passed in is ignored and found by walking the visible rows. Callers
    // that know the position can set the bit and save that walk.
    if ((parts & kRowAtY) == 0)
        y = list_event_y(e, n);
    // Also catches the -1 of list_event_y, so rows out of view are not drawn.
    if (y < e->eventRect.top)
        return;
    const int16_t bottom = int16_t(y + e->rowHeight - 2);
    if ((parts & kRowTimeBar) != 0 && e->eventAreaWidth > 0) {
        int16_t x, width;
        time_extent(e, n, &x, &width);
        // The bar's right edge is at least two pixels past its left, so an event without length
        // can still be seen.
        ClassicRect bar{x, y, int16_t(std::max<int32_t>(x + width, x + 2)), bottom};
        push_clip();
        set_clip_rect(e->eventRect);
        select_brush(event_brush(n));
        // Events of the editor's own part, or all events when no part is set, get a black frame
        // and a line on to the right edge. Events of other parts are filled and outlined with
        // another pen, which tells them apart.
        if (e->part == nullptr || n->part == e->part) {
            bar.top = int16_t(bar.top - 1);
            bar.right = int16_t(bar.right - 1);
            select_pen(kPenBlack);
            draw_rectangle(bar);
            select_pen(kPenGrid);
            draw_hline(bar.right, y, e->eventRect.right);
        } else {
            ClassicRect inner = bar;
            inset_rect(inner, 1);
            fill_rect(inner);
            select_pen(3);
            draw_rect_outline(bar);
        }
        pop_clip();
    }
    if ((parts & kRowColumns) != 0 && (e->flags & kEditorListColumns) != 0) {
        const ClassicRect& c = e->columnRect;
        const ClassicRect area{int16_t(c.left + 2), y, int16_t(c.right - 1), int16_t(y + e->rowHeight - 3)};
        static FontRecord small_font{kFontSmall2, 9, 0}, large_font{kFontSmall2, 13, 0};
        select_font(e->rowZoom > 0 ? &large_font : &small_font);
        push_clip();
        set_clip_rect(area);
        fill_rect_selectable(area, is_selected(n));
        set_list_text_colors(is_selected(n));
        int16_t x = int16_t(e->headerX + 8);
        // A zero code ends the column list. Codes above 12 share the width of entry 12.
        for (int i = 0; i < kListColumnCodes && e->listColumns[i] != 0; ++i) {
            const int16_t code = e->listColumns[i];
            const int16_t width = int16_t(kEventColumnWidths[std::min<int16_t>(code, 12)] * 8);
            char text[kEventColumnText] = {};
            format_event_column(text, n, code);
            draw_text_aligned({x, y, int16_t(x + width), int16_t(y + e->rowHeight - 3)}, text, 8);
            // Columns are eight pixels apart: one of 5 units takes 40 pixels and the next begins
            // 48 further on. column_left must arrive at the same x, or a cell would be redrawn
            // beside its own text.
            x = int16_t(x + width + 8);
        }
        // The colours are put back to black on white, since a selected row may have changed them
        // for whatever is drawn next.
        set_textcolor(0, 0xFFFFFF);
        pop_clip();
        draw_etched_hline(area.left, int16_t(y + e->rowHeight - 2), area.right);
    }
    const ClassicRect& v = e->valueRect;
    if ((parts & kRowValueBar) != 0 && v.right > v.left) {
        int16_t brush;
        bar_color(n, &brush);
        const int16_t value = list_bar_value(n);
        const int16_t top = int16_t(y + e->rowHeight / 2 - 4);
        const ClassicRect row{int16_t(v.left + 1), top, int16_t(v.right - 1), int16_t(top + 5)};
        // The old bar is erased first; a smaller value would otherwise leave the end of the longer
        // bar standing.
        fill_rect_window(row);
        if (value > 0) {
            // The bar grows leftwards from the right edge, one pixel for four steps of value: 100
            // starts 25 pixels to the left and 127 starts 31. The max keeps it inside the frame
            // when the value area is narrower than that.
            const int16_t left = std::max<int16_t>(int16_t(v.right - 1 - (value / 4) % 32), int16_t(v.left + 1));
            select_brush(brush);
            fill_rect({left, top, int16_t(v.right - 1), int16_t(top + 5)});
        }
    }
}

void draw_list_grid(PartEditor* e, const ClassicRect*, int16_t parts)
{
    // Bit 1 asks for the row lines. The area argument is not used, so the lines of the whole event
    // area are drawn, whatever part was asked for.
    if ((parts & 1) == 0 || e->eventAreaWidth <= 0)
        return;
    select_pen(kPenGrid);
    // The step is at least 1, because a row height of 0 would keep this loop from ending.
    for (int32_t y = e->eventRect.top; y <= e->eventRect.bottom; y += std::max<int16_t>(1, e->rowHeight))
        draw_hline(e->eventRect.left, int16_t(y), e->eventRect.right);
}

int16_t scroll_list_rows(PartEditor* e, int16_t n, int16_t direction)
{
    if (e->mainEntry == nullptr || (direction != 1 && direction != 2))
        return 0;
    // Scrolling down stops at the scroller's maximum: with maximum 50 and firstRow 48, a request
    // for 5 becomes 2. Scrolling up needs no limit here, as step_rows stops at the first shown
    // row. n must not be negative, since clamp needs its bounds in order.
    if (direction == 2)
        n = int16_t(std::clamp<int32_t>(e->rowScroller.maximum - e->firstRow, 0, n));
    EventNode* at = first_visible_row(e);
    if (at == nullptr || at->next == nullptr)
        return 0;
    // step_rows returns an unsigned count of steps, so the direction is put back when firstRow is
    // changed. The result is the number of rows really moved, which may be less than n.
    const int32_t taken = step_rows(e, &at, direction == 2 ? n : -n);
    e->mainEntry->firstVisible = at;
    e->firstRow += direction == 2 ? taken : -taken;
    e->firstVisibleRow = e->firstRow;
    return int16_t(taken);
}

EditorKindOps list_kind_operations()
{
    // The entries are matched to EditorKindOps by position, so their order must follow that
    // struct. The y of 0 in the two draw entries is a filler: the parts do not include kRowAtY,
    // and draw_list_row finds the position itself. List rows carry no pitch, hence the pitch range
    // 0 to 0.
    return {list_row_shown,
            list_event_y,
            list_row_y,
            list_row_value,
            list_event_rect,
            [](PartEditor* e, EventNode* n) { draw_list_row(e, n, list_row_parts(e), 0); },
            [](PartEditor* e, EventNode* n) { draw_list_row(e, n, list_row_parts(e), 0); },
            draw_list_grid,
            scroll_list_rows,
            [](PartEditor*, int16_t* lowest, int16_t* highest) { *lowest = *highest = 0; }};
}

int32_t list_row_index(PartEditor* e, const EventNode* event)
{
    // Outside the list kind, and for the end nodes, the index is 0.
    if (e->toolbar.kind != kListKind || !real(event))
        return 0;
    int32_t index = 0;
    // Counts the shown rows before the event. The event itself need not be shown; a hidden one
    // gets the index of the place it would take.
    for (EventNode* n = event->prev; n != nullptr && n->prev != nullptr; n = n->prev)
        if (list_row_shown(e, n))
            ++index;
    return index;
}

int32_t count_list_rows(PartEditor* e)
{
    // The total runs over the lists of all entries, while the row functions such as
    // list_event_at_row walk the main entry's list.
    int32_t count = 0;
    for (int i = 0; i < e->entryCount; ++i)
        for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next)
            if (list_row_shown(e, n))
                ++count;
    return count;
}

EventNode* list_event_at_row(PartEditor* e, int32_t n)
{
    // When n is past the last shown row the walk ends on the list's end node, which
    // first_visible_row accepts as a view without rows.
    EventNode* at = first_shown(e, main_list(e));
    for (; n > 0 && at->next != nullptr; --n)
        at = next_shown(e, at);
    return at;
}

EventNode* move_list_rows(PartEditor* e, EventNode* event, int32_t n)
{
    // Stops at the first or last shown row when n goes beyond it, so the result is still an event
    // of the list.
    step_rows(e, &event, n);
    return event;
}

int32_t list_rows_between(PartEditor* e, EventNode* a, EventNode* b)
{
    // The distance is signed: from row 4 to row 7 it is 3, and the other way round -3.
    if (a == b)
        return 0;
    // Counts the shown rows after from, up to and including to. Reaching the end of the list
    // without meeting to gives -1.
    const auto count_forward = [e](EventNode* from, EventNode* to) -> int32_t {
        int32_t rows = 0;
        for (EventNode* n = from->next; n != nullptr; n = n->next) {
            if (list_row_shown(e, n))
                ++rows;
            if (n == to)
                return rows;
            if (n->next == nullptr)
                break;
        }
        return -1;
    };
    bool forward = a->position < b->position;
    // Positions cannot tell the order of events on one tick, so the neighbours at that position
    // are searched, first forwards and then backwards. If b is in neither direction the two are
    // not in the same list, and 1 is returned as a plain "different row".
    if (a->position == b->position) {
        forward = false;
        for (EventNode* n = a->next; n != nullptr && n->next != nullptr && n->position == a->position; n = n->next)
            if (n == b)
                forward = true;
        if (!forward) {
            bool behind = false;
            for (EventNode* n = a->prev; n != nullptr && n->prev != nullptr && n->position == a->position; n = n->prev)
                behind = behind || n == b;
            if (!behind)
                return 1;
        }
    }
    const int32_t rows = forward ? count_forward(a, b) : count_forward(b, a);
    // The later event was not found behind the earlier one, so there is no real distance; 1 still
    // tells the caller that the rows differ.
    if (rows < 0)
        return 1;
    return forward ? rows : -rows;
}

EventNode* list_page_for(PartEditor* e, EventNode* event, int32_t n)
{
    // 0 asks for the event near the middle of the page. With 20 visible rows the page starts 11
    // rows above it.
    if (n == 0)
        n = e->visibleRows / 2 + 1;
    EventNode* at = event;
    step_rows(e, &at, -n);
    // Moved back so that a full page follows.
    EventNode* end = at;
    // A page of 20 rows needs 19 after the first. In a list of 30 rows, an event on row 28 first
    // gives row 17 as the top; 12 rows follow, so the top moves back 7 more to row 10, and rows 10
    // to 29 fill the page.
    const int32_t following = step_rows(e, &end, e->visibleRows - 1);
    if (following < e->visibleRows - 1)
        step_rows(e, &at, -(e->visibleRows - 1 - following));
    return at;
}

EventNode* list_hit_row(PartEditor* e, EditorSlotEntry* entry, int16_t x, int16_t y, int16_t* left, int16_t* top,
                        int16_t* width)
{
    *width = 0;
    if (y < e->eventRect.top + 1 || entry == nullptr)
        return nullptr;
    // The main entry's first row is brought up to date before use; other entries are read as they
    // were last left.
    EventNode* at = entry == e->mainEntry ? first_visible_row(e) : entry->firstVisible;
    if (at == nullptr || at->next == nullptr)
        return nullptr;
    const int32_t rows = (y - e->eventRect.top - 1) / std::max<int16_t>(1, e->rowHeight);
    // Fewer steps than asked for means that the point lies below the last row.
    if (step_rows(e, &at, rows) != rows)
        return nullptr;
    ClassicRect r;
    if (!list_event_rect(e, at, &r))
        return nullptr;
    *left = r.left;
    *top = r.top;
    // The row's event is returned even when the pointer misses its bar; a width other than 0 tells
    // the caller that the bar was hit. A bar one pixel wide is taken as two, to make it easier to
    // hit.
    if (x >= r.left && x <= std::max<int16_t>(r.right, int16_t(r.left + 1)) && y >= r.top && y <= r.bottom)
        *width = int16_t(r.right - r.left + 1);
    return at;
}

bool mark_follow_row(PartEditor* e, EventNode* event, bool on)
{
    if ((e->flags & kEditorListColumns) == 0)
        return false;
    // The marker needs the whole row inside the column area; the -1 of a row out of view fails the
    // same test.
    const int16_t y = list_event_y(e, event);
    if (y < e->columnRect.top || y + e->rowHeight - 2 >= e->columnRect.bottom)
        return false;
    // The result says whether the row is in view, so without a window it is still true although
    // nothing is drawn.
    if (!editor_has_window(e))
        return true;
    const int16_t top = int16_t(y + (e->rowHeight >= 13 ? 3 : 0));
    const ClassicRect box{3, top, int16_t(3 + kMarkerSize - 1), int16_t(top + kMarkerSize - 1)};
    push_and_draw_to(e->window);
    if (on) {
        if (gridPositionBitmap)
            draw_bitmap_masked(gridPositionBitmap, box.left, box.top, 0, 0, false);
        else
            fill_rect_black({int16_t(box.left + 1), int16_t(box.top + 1), int16_t(box.right - 1), int16_t(box.bottom - 1)});
    } else {
        // Taking the marker away repaints its box in the row's own background, which depends on
        // the selection.
        fill_rect_selectable(box, is_selected(event));
    }
    pop_draw_target();
    return true;
}

void draw_list_rows(PartEditor* e, bool touched_only, const ClassicRect* area)
{
    if (e->mainEntry == nullptr)
        return;
    int32_t y = e->eventRect.top + 1;
    EventNode* last = nullptr;
    // A row that starts up to half its height below the bottom edge is still visited.
    const int32_t stop = e->eventRect.bottom + e->rowHeight / 2;
    for (EventNode* n = first_visible_row(e); n != nullptr && n->next != nullptr && y < stop; n = next_shown(e, n)) {
        const bool meets = area == nullptr || (y + e->rowHeight > area->top && y <= area->bottom);
        // With touched_only set, a row is drawn when its event carries kNodeSplit; the other rows
        // are walked just to keep y and lastVisible right.
        if (meets && (!touched_only || (n->flags & kNodeSplit) != 0))
            e->ops.drawEvent(e, n);
        // The mark is cleared on every row visited, including those skipped by the area or the
        // touched test.
        n->flags = uint16_t(n->flags & ~kNodeRowPending);
        last = n;
        y += e->rowHeight;
    }
    // Rows ended above the bottom edge, so the space left over is wiped; rows of a formerly longer
    // list would otherwise stay on the screen.
    if (y <= e->eventRect.bottom) {
        fill_rect_window({int16_t(e->columnRect.left + 3), int16_t(y), int16_t(e->columnRect.right - 1), e->columnRect.bottom});
        if (e->valueRect.right > e->valueRect.left)
            fill_rect_window({int16_t(e->valueRect.left + 1), int16_t(y), int16_t(e->valueRect.right - 1),
                              int16_t(e->valueRect.bottom - 1)});
        if (touched_only)
            draw_list_grid(e, area, 1);
    }
    if (last != nullptr)
        e->mainEntry->lastVisible = last;
}

const ListValueEntry* find_value_entry(uint8_t status, const ListValueEntry* table, int count)
{
    // Channel messages are looked up without their channel, so 0x93 finds the row of 0x90.
    // Internal kinds below 0x80 use their full value, which keeps 0x20 and 0x21 apart.
    const uint8_t key = status >= 0x80 ? uint8_t(status & 0xF0) : status;
    for (int i = 0; i < count; ++i)
        if (table[i].status == key)
            return &table[i];
    return nullptr;
}

namespace {

// What one cell entry changes: the event, its editor and the column.
struct CellEdit {
    PartEditor* editor;
    EventNode* event;
    int16_t column;
    int32_t end;               // columns 3 and 4: the end position entered
    uint16_t value;            // column 9 of kind 96: its 16-bit value
    // The channel being entered, kept apart from the status byte that it shares with the message
    // kind; cell_changed merges it in.
    uint8_t channel;
    // Set by the callbacks once a value has been accepted. enter_cell clears it at the start of an
    // entry, so edit_list_cell collects it over a chain of columns.
    bool changed;
};
// The callbacks take their event and column from here, not from their arguments. That allows one
// entry at a time: starting another inside a callback would overwrite the running one.
CellEdit cell;

// Plays a copy of the event at once; a note sounds for 48 ticks.
void audition(PartEditor* e, EventNode* n)
{
    // A copy is played so that the length and flags set here do not reach the event in the list.
    // Its links are cleared, as the copy is not part of any list.
    EventNode copy = *n;
    copy.next = copy.prev = nullptr;
    if ((copy.status & 0xF0) == 0x90) {
        copy.flags = kNodeHasLength;
        copy.length = kAuditionLength;
    }
    play_single_event(&copy);
    // The editor remembers the event in the list, not the copy, which ends with this function.
    e->auditionedEvent = n;
}

void redraw_row(PartEditor* e, EventNode* n)
{
    if (!editor_has_window(e))
        return;
    push_and_draw_to(e->window);
    draw_list_row(e, n, list_row_parts(e), 0);
    pop_draw_target();
}

int16_t column_left(const PartEditor* e, int16_t column)
{
    return int16_t(e->headerX + 8 + column_offset(e->listColumns, kEventColumnWidths, column));
}

// Each accepted value: auditioned first in columns 7 to 10, then the row drawn anew.
void cell_changed(intptr_t, const char*)
{
    CellEdit& c = cell;
    PartEditor* e = c.editor;
    EventNode* n = c.event;
    switch (c.column) {
    case kEventColumnEndBar: case kEventColumnEndTime:
        // The entry gives an end position, while the event stores a length: position 960 and end
        // 1200 give 240. The clamp keeps at least one tick and stays within the 16-bit field.
        n->length = uint16_t(std::clamp<int32_t>(c.end - n->position, 1, 65535));
        break;
    case kEventColumnData3:
        if (n->status == kKindWord) {
            // The value is split into two seven-bit bytes: 300 becomes 2 and 44, as 2 * 128 + 44 =
            // 300.
            n->data1 = uint8_t(c.value >> 7 & 0x7F);
            n->data2 = uint8_t(c.value & 0x7F);
        }
        break;
    case kEventColumnChannel:
        // The upper nibble is kept, so the message stays of the same kind: 0x93 with channel 5
        // becomes 0x95.
        n->status = uint8_t((n->status & 0xF0) | (c.channel & 0x0F));
        break;
    // The remaining columns gave the entry a pointer into the event itself, so there is nothing to
    // carry over.
    default:
        break;
    }
    c.changed = true;
    // The range test relies on the column codes from Data1 to Channel being consecutive.
    if (c.column >= kEventColumnData1 && c.column <= kEventColumnChannel &&
        (uint16_t(e->toolbar.flags) & kToolbarAudition) != 0 && list_row_shown(e, n))
        audition(e, n);
    redraw_row(e, n);
    if (editor_has_window(e)) {
        push_and_draw_to(e->window);
        // Drawn after the row, since redraw_row has just painted this cell in the row's font;
        // list_cell_look may give the cell another size and offset.
        draw_list_cell(e, n, c.column);
        pop_draw_target();
    }
}

void position_entered(void* argument)
{
    CellEdit& c = cell;
    EventNode* n = c.event;
    // A new end changes the length and not the position, so the event keeps its place in the list
    // and cell_changed does the whole job.
    if (c.column == kEventColumnEndBar || c.column == kEventColumnEndTime) {
        cell_changed(0, nullptr);
        return;
    }
    PartEditor* e = c.editor;
    // Must be taken before the event is sorted in again, because that changes its row index. If
    // the event is on row 25 with row 20 at the top, 5 is kept; moved to row 40, it makes row 35
    // the new top and stays at the same height.
    const int32_t screen_row = list_row_index(e, n) - e->firstRow;
    const bool moved = resort_edited_event(n, e->mainEntry->slot);
    if (slot_is_audio(e))
        if (EventNode* twin = find_record_twin(n))
            move_event_to_position(twin, n->position);
    c.changed = true;
    if (moved) {
        // the edited row keeps its place on the screen; the list moves under it
        set_first_visible(e, move_list_rows(e, n, -std::max<int32_t>(0, screen_row)));
        update_editor_scrollers(e, false, true);
        redraw_editor(e, kDrawEvents | kDrawList | kDrawValues);
    } else {
        redraw_row(e, n);
    }
    show_event(e, n);
    // the entry's rectangle follows its row wherever the list put it
    auto* field = static_cast<PositionField*>(argument);
    const int16_t y = list_event_y(e, n);
    if (field != nullptr && y >= 0) {
        // The bottom edge is moved first, because it needs the old top; with the two lines swapped
        // the shift would be 0.
        field->rect.bottom = int16_t(field->rect.bottom + y - field->rect.top);
        field->rect.top = y;
    }
}

ValueEntry value_entry(const ClassicRect& cell_rect, int16_t width, int16_t row_height, void* target, int16_t kind,
                       int32_t minimum, int32_t maximum)
{
    // Widths are in units of eight pixels, and the entry box runs 7 pixels further than the
    // column's own.
    const ClassicRect r{cell_rect.left, cell_rect.top, int16_t(cell_rect.left + width * 8 + 7),
                        int16_t(cell_rect.top + row_height - 1)};
    return entry_over(r, target, kind, minimum, maximum, cell_changed, 0);
}

// Text events and SysEx as text in the text popup; SysEx as hexadecimal bytes after its 0xF0.
bool edit_text_or_sysex(PartEditor* e, EventNode* n, const ClassicRect& r)
{
    const bool sysex = n->status == 0xF0;
    const auto* chain = reinterpret_cast<const PackedEvent*>(n->long_data);
    uint8_t bytes[kTextLimit + 16] = {};
    const int32_t got = chain != nullptr ? get_sysex_data(chain, bytes, int32_t(sizeof bytes) - 1) : 0;
    int32_t length = 0;
    // The text ends at the end mark or at the last byte fetched, whichever comes first. An event
    // without a data chain gives length 0 and opens an empty text.
    while (length < got && bytes[length] != kLongDataEnd)
        ++length;
    // Data too long for the popup is refused before it opens, so it cannot be shortened by editing
    // a cut-off copy.
    if (sysex ? sysex_length(chain) + 2 > kSysexLimit : length > kTextLimit) {
        show_warning(midi_editor_text(kTextTooLong));
        return false;
    }
    bytes[length] = kHexEndMark;
    char text[kTextLimit + 8] = {};
    if (sysex)
        format_hex_bytes(text, bytes, -1, kHexCommas, kTextLimit);
    else
        std::memcpy(text, bytes, size_t(length));
    const int16_t rect[4] = {r.left, r.top, r.right, r.bottom};
    uint8_t stored[kTextLimit + 16] = {};
    // The loop serves SysEx that does not parse: the popup opens again with the text as typed,
    // until it is valid or the user cancels. Plain text is taken at the first round.
    for (;;) {
        if (edit_text_popup_ex(text, kTextLimit, rect, false) == 0)
            return false;
        if (!sysex) {
            const size_t n_text = std::strlen(text);
            std::memcpy(stored, text, n_text);
            stored[n_text] = kLongDataEnd;
            break;
        }
        char prefixed[kTextLimit + 8];
        // The 0xF0 is put in front for the parser and left out again below, where copying starts
        // at index 1.
        std::snprintf(prefixed, sizeof prefixed, "F0,%s", text);
        uint8_t parsed[kSysexLimit + 8];
        if (parse_hex_bytes(parsed, prefixed, kHexPlain | kHexCommas, int16_t(sizeof parsed - 1)) < 0)
            continue;
        // The stored data follows the 0xF0 and closes with 0xF7.
        int k = 0;
        for (int i = 1; parsed[i] != kHexEndMark; ++i)
            stored[k++] = parsed[i];
        // The closing 0xF7 is added when it was not typed: "43,10" is stored as 43 10 F7, and
        // "43,10,F7" stays as it is.
        if (k == 0 || stored[k - 1] != 0xF7)
            stored[k++] = 0xF7;
        stored[k] = kLongDataEnd;
        break;
    }
    PackedEvent* at = store_sysex_data(stored, e->mainEntry->slot, n->status);
    // The event's pointer is changed after the new data has been stored, so a failure here leaves
    // the event with its old data.
    if (at == nullptr)
        return false;
    n->long_data = reinterpret_cast<uint8_t*>(at);
    if (sysex)
        audition(e, n);
    redraw_row(e, n);
    return true;
}

bool edit_program(PartEditor* e, EventNode* n)
{
    const TrackRecord* t = n->part != nullptr ? n->part : e->part;
    // Port and channel are packed into one number: port 2 and channel 5 give 2 * 16 + 5 = 37. The
    // event's own part goes before the editor's, and without either the key is -1.
    const int16_t key = t != nullptr ? int16_t(t->port << 4 | (t->channel & 0x0F)) : int16_t(-1);
    if (!has_program_names(key))
        return false;
    static char names[128][24];
    const char* entries[128];
    for (int i = 0; i < 128; ++i) {
        gm_program_text(int16_t(i), names[i]);
        entries[i] = names[i];
    }
    // The chooser opens on the event's program.
    popup_settings.current_entry = int16_t(n->data1 + 1);
    const int16_t choice = popup_menu(entries, 128, e->mouseX, e->mouseY);
    // Menu entries count from 1 and programs from 0, so program 0 is entry 1. A result below 1 is
    // no choice and leaves the event alone.
    if (choice < 1 || (choice & 0x8000) != 0)
        return false;
    n->data1 = uint8_t(choice - 1);
    audition(e, n);
    redraw_row(e, n);
    return true;
}

// Runs the entry of one cell; false when the column has nothing to edit for the event.
bool enter_cell(PartEditor* e, EventNode* n, int16_t column, const ClassicRect* cell_rect, const ClassicRect* row,
                int16_t x)
{
    // Starts from a clean record, so changed tells about this entry alone.
    cell = CellEdit{e, n, column, 0, 0, 0, false};
    const int32_t left = column_left(e, column);
    const ClassicRect at{int16_t(left), row->top, int16_t(left + kEventColumnWidths[std::min<int16_t>(column, 12)] * 8), row->bottom};
    const int16_t width = kEventColumnWidths[std::min<int16_t>(column, 12)];
    const bool note = (n->status & 0xF0) == 0x90 && (n->flags & kNodeHasLength) != 0;
    const bool head = !is_continuation_node(n);
    ValueEntry v{};
    bool entry = true;
    switch (column) {
    case kEventColumnKind:
        // In this column a control change edits its controller number, which is the first data
        // byte; no other kind has an entry here.
        if ((n->status & 0xF0) != 0xB0)
            return 0;
        v = value_entry(at, width, e->rowHeight, &n->data1, 1, 0, 127);
        break;
    case kEventColumnData1: {
        const ListValueEntry* t = find_value_entry(n->status, kFirstDataValues, 16);
        if (t == nullptr)
            return 0;
        v = value_entry(at, width, e->rowHeight, &n->data1, t->kind, t->minimum, t->maximum);
        break;
    }
    case kEventColumnData2: {
        const ListValueEntry* t = find_value_entry(n->status, kSecondDataValues, 20);
        if (t == nullptr)
            return 0;
        v = value_entry(at, width, e->rowHeight, &n->data2, t->kind, t->minimum, t->maximum);
        break;
    }
    case kEventColumnData3:
        if (note) {
            v = value_entry(at, width, e->rowHeight, &n->data3, 1, 1, 127);
        } else if (n->status == kKindWord) {
            // The two seven-bit bytes are joined for the entry, 2 and 44 to 300, and cell_changed
            // splits them again.
            cell.value = uint16_t(n->data1 << 7 | n->data2);
            v = value_entry(at, width, e->rowHeight, &cell.value, 5, 0, 32767);
        } else {
            return 0;
        }
        break;
    case kEventColumnChannel:
        if (n->status < 0x80 || n->status >= 0xF0)
            return 0;
        cell.channel = uint8_t(n->status & 0x0F);
        v = value_entry(at, width, e->rowHeight, &cell.channel, kValueChannel, 0, 15);
        break;
    case kEventColumnComment:
        // The popups for programs, text and SysEx run inside these calls and report their own
        // change, so edit_value is skipped below. The column counts as entered even when the event
        // has no popup.
        entry = false;
        if ((n->status & 0xF0) == 0xC0)
            cell.changed = edit_program(e, n);
        else if (n->status == 1 || n->status == 0xF0)
            cell.changed = edit_text_or_sysex(e, n, *cell_rect);
        break;
    case kEventColumnLength:
        // The length belongs to the first node of a note; continuation nodes and other events have
        // none to edit.
        if (!note || !head)
            return 0;
        v = value_entry(at, width, e->rowHeight, &n->length, 4, 1, 65535);
        break;
    case kEventColumnStartBar: case kEventColumnStartTime: case kEventColumnEndBar: case kEventColumnEndTime: {
        const bool end = column == kEventColumnEndBar || column == kEventColumnEndTime;
        if (!head || (end && !note))
            return 0;
        entry = false;
        static PositionField field;
        field = PositionField{};
        field.rect = at;
        field.mode = column == kEventColumnStartBar || column == kEventColumnEndBar ? 1 : 2;
        field.lastDragPitch = 255;
        field.change = position_entered;
        // The field passes itself to position_entered, which moves its rectangle when the edited
        // row ends up at another height.
        field.argument = &field;
        if (end) {
            // The end is not stored in the event, so it is edited in cell.end and turned into a
            // length by cell_changed. The limits of 1 and 65535 ticks after the start are the
            // range the length field can hold.
            cell.end = n->position + n->length;
            field.value = &cell.end;
            field.minimum = n->position + 1;
            field.maximum = n->position + 65535;
        } else {
            // The start is edited in place, so the event may be out of order in the list until
            // position_entered sorts it in again.
            field.value = &n->position;
            field.minimum = e->mainEntry->start;
            field.maximum = e->mainEntry->end;
        }
        enter_position(&field, x);
        break;
    }
    default:
        return false;
    }
    if (entry)
        edit_value(v);
    return true;
}

bool column_shown(const PartEditor* e, int16_t column)
{
    for (size_t i = 0; i < std::size(e->listColumns) && e->listColumns[i] != 0; ++i)
        if (e->listColumns[i] == column)
            return true;
    return false;
}

}  // namespace

ListCellLook list_cell_look(int16_t column, int16_t left, int16_t row_top, int16_t row_height)
{
    const int16_t units = kEventColumnWidths[std::clamp<int16_t>(column, 0, 12)];
    // Columns under 13 units use size 9 at the top of the row, wider ones size 11 set 3 pixels
    // lower. The length column gets 12 extra pixels: 5 units would give it 52 instead of 40.
    const bool small = units < 13;
    const int16_t width = int16_t(units * 8 + (column == kEventColumnLength ? 12 : 0));
    return {FontRecord{kFontSmall2, int16_t(small ? 9 : 11), 0},
            ClassicRect{left, int16_t(row_top + (small ? 0 : 3)), int16_t(left + width), int16_t(row_top + row_height - 3)}};
}

void draw_list_cell(PartEditor* e, EventNode* n, int16_t column)
{
    const int16_t y = list_event_y(e, n);
    // Nothing is drawn for a row out of view or for a column missing from the editor's present
    // set.
    if (y < e->eventRect.top || !column_shown(e, column))
        return;
    ListCellLook look = list_cell_look(column, column_left(e, column), y, e->rowHeight);
    select_font(&look.font);
    push_clip();
    set_clip_rect(look.rect);
    fill_rect_selectable(look.rect, is_selected(n));
    set_list_text_colors(is_selected(n));
    char text[kEventColumnText] = {};
    format_event_column(text, n, column);
    draw_text_aligned(look.rect, text, 8);
    set_textcolor(0, 0xFFFFFF);
    pop_clip();
}

int16_t next_cell_column(const EventNode* event, int16_t column)
{
    // For control changes the chain goes back and forth between the controller number and its
    // value, so it is edit_list_cell that ends it, at the first entry left unchanged.
    if ((event->status & 0xF0) == 0xB0) {
        if (column == kEventColumnKind)
            return kEventColumnData1;
        if (column == kEventColumnData1)
            return kEventColumnKind;
    }
    // The comment column has no popup for a note and reports no change, so a chain that gets there
    // ends.
    if ((event->status & 0xF0) == 0x90 && (event->flags & kNodeHasLength) != 0 && column == kEventColumnData1 && !hanger_valid(event->part))
        return kEventColumnComment;
    return 0;
}

int16_t edit_list_cell(PartEditor* e, EventNode* n, const ClassicRect* cell_rect, const ClassicRect* row, int16_t x)
{
    const int16_t left_edge = int16_t(e->headerX + 8);
    int16_t column = list_column_at(e->listColumns, kEventColumnWidths, left_edge, e->columnRect.right, x);
    if (column < 0 || !real(n))
        return 0;
    // Events of an audio slot can be moved in time here, but their other columns are closed to
    // editing.
    if (slot_is_audio(e) && column != kEventColumnStartBar && column != kEventColumnStartTime)
        return 0;
    e->snapshotPending = 1;
    // The undo step and the event's backup must come before enter_cell, since the entries write
    // straight into the event.
    open_edit_step(e);
    backup_event(n);
    e->undoName = 16;
    e->undoTextPending = 1;
    e->toolbar.currentList = n;
    // A typed entry that changed the cell goes on typing in the next column, until one is
    // left unchanged.
    const bool typed = next_cell_column(n, column) != 0 && (mouse_button_code & kWheelButton) == 0 &&
                       check_double_click() == 2;
    bool changed = false;
    bool entered = false;
    for (;;) {
        if (!enter_cell(e, n, column, cell_rect, row, x))
            break;
        entered = true;
        // The next enter_cell clears cell.changed, so the result of the whole chain is gathered
        // here.
        changed = changed || cell.changed;
        column = next_cell_column(n, column);
        // The chain goes on while the entry was typed, changed its value and has a next column
        // that the editor shows.
        if (!typed || !cell.changed || column == 0 || !column_shown(e, column))
            break;
        // The double click is set again before the next column is entered, so that entry starts in
        // the same state as the first.
        set_click_state(ClickState::Double);
    }
    if (!entered)
        return 0;
    // Restores the result of the whole chain; the last entry alone is usually the unchanged one
    // that ended it.
    cell.changed = changed;
    e->selectedColumn = cell.column;
    // For channel messages the toolbar takes over the edited data1 and the kind without its
    // channel, so 0x93 is kept as 0x90.
    if (n->status >= 0x80 && n->status < 0xF0) {
        e->toolbar.insertPitch = n->data1;
        e->toolbar.insertStatus = uint8_t(n->status & 0xF0);
    }
    if (cell.changed) {
        send_editor_notice(e, 1);
        e->flags = int16_t(e->flags | kEditorSkipFollow);
    }
    return cell.changed ? 1 : 0;
}

EventNode* find_record_twin(EventNode* event)
{
    EventNode* list = get_record_list();
    if (event == nullptr || list == nullptr)
        return nullptr;
    // A twin agrees in position, status, three data bytes and part; the length is not compared.
    // The search ends at the first node on another position, and among several equal events the
    // first is returned.
    for (EventNode* n = find_event_at(list, event->position); n != nullptr && n->next != nullptr; n = n->next) {
        if (n->position != event->position)
            return nullptr;
        if (n != event && n->status == event->status && n->data1 == event->data1 && n->data2 == event->data2 &&
            n->data3 == event->data3 && n->part == event->part)
            return n;
    }
    return nullptr;
}

bool move_event_to_position(EventNode* event, int32_t position)
{
    if (event == nullptr)
        return false;
    event->position = position;
    // An event may be followed by continuation nodes, and these take the new position along with
    // the first node.
    EventNode* last = last_node_of_event(event);
    EventNode* head = event;
    while (head->prev != nullptr)
        head = head->prev;
    for (EventNode* n = event->next; n != last->next; n = n->next)
        n->position = position;
    EventNode* before = head->next;
    // The event already carries the new position and could end the search at itself, so it is
    // passed over. The end node stops the walk when no later event exists.
    while (before->next != nullptr && (before->position < position || before == event))
        before = before == last ? last->next : before->next;
    if (before != event)
        move_event_before(event, before);
    return true;
}

bool copy_to_record_list(EventNode* event)
{
    EventNode* list = get_record_list();
    EventNode* n = record_list_nodes.take != nullptr ? record_list_nodes.take() : nullptr;
    if (n == nullptr || list == nullptr)
        return false;
    *n = EventNode{};
    // The fields are copied one by one, which leaves the links empty until the node is inserted.
    n->position = event->position;
    n->status = event->status;
    n->data1 = event->data1;
    n->data2 = event->data2;
    n->data3 = event->data3;
    n->flags = uint16_t(event->flags & ~(0x1 | 0x4 | 0x8 | 0x10));
    n->long_value = event->long_value;
    n->part = event->part;
    n->work = event->work;
    n->aux = event->aux;
    n->value = event->value;
    // Searching from the next tick puts the copy after events already at its position: for 480 it
    // goes before the first node at 481 or later.
    insert_event_before(find_event_at(list, event->position + 1), n);
    return true;
}

void drop_from_record_list(EventNode* event)
{
    if (event == nullptr)
        return;
    // The node must leave its list before it goes back to the pool, which may hand it out again.
    // The caller must not use the pointer afterwards.
    unlink_node(event);
    if (record_list_nodes.give_back != nullptr)
        record_list_nodes.give_back(event);
}

void take_recorded_into_slots(uint32_t slot_mask)
{
    EventNode* list = get_record_list();
    if (list == nullptr)
        return;
    for (EventNode* n = list->next; n != nullptr && n->next != nullptr; n = n->next) {
        // The flag marks events still to be taken. It is cleared once an event has been copied, so
        // a further call does not copy it twice.
        if ((n->flags & kNodeScoreAttribute) == 0)
            continue;
        for (int16_t slot = 0; slot < kPlayerSlots; ++slot) {
            // A slot takes the event if its bit is set in the mask, it is in use and its list
            // belongs to the event's part. Mask 5 allows slots 0 and 2.
            if ((slot_mask & (1u << slot)) == 0 || edit_slot_table.in_use[slot] == 0 || get_edit_list(slot)->part != n->part)
                continue;
            EventNode* copy = new_event_node();
            // Without memory the run stops; events not yet copied keep their flag and can be taken
            // by a later call.
            if (copy == nullptr || out_of_memory != 0)
                return;
            *copy = *n;
            copy->flags = uint16_t(copy->flags & ~kNodeScoreAttribute);
            // The copy goes behind events already at the same position, as in copy_to_record_list.
            insert_event_before(find_event_at(get_edit_list(slot), n->position + 1), copy);
            n->flags = uint16_t(n->flags & ~kNodeScoreAttribute);
            // One slot per event: the first match takes it, even if a later slot has the same
            // part.
            break;
        }
    }
}

void install_record_list_mirror()
{
    // The audio side reaches the record list through these pointers. The two lambdas drop the bool
    // results, so a failed copy or move is not reported through the link.
    audio_record_list_link.find_record_twin = find_record_twin;
    audio_record_list_link.drop_from_record_list = drop_from_record_list;
    audio_record_list_link.copy_to_record_list = [](EventNode* chain) { copy_to_record_list(chain); };
    audio_record_list_link.move_event_to_position = [](EventNode* twin, int32_t position) {
        move_event_to_position(twin, position);
    };
}
