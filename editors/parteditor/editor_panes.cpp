/*
 * Divides the editor window into toolbar, column, event area and controller lane, and keeps the
 * scrollers, zooms, mouse cursor and painting in step with that division. The two dividers are
 * stored as thousandths, so a resized window keeps its proportions within the pixel limits. A
 * change of size runs in a fixed order: pane sizes, area rectangles, visible length, first row,
 * scrollers, then the picture, each step reading what the one before has set. Code that moves the
 * picture takes the position line off first, so that no stale line is left behind.
 */
#include "editors/parteditor/editor_panes.h"

#include <algorithm>
#include "editors/parteditor/controller_lane.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "editors/functions/event_columns.h"
#include "editors/parteditor/editor_drawing.h"
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_resources.h"
#include "editors/parteditor/editor_toolbar.h"
#include "editors/parteditor/editor_neighbours.h"
#include "sequencer/engine_startup.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/drag_tracking.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/pointer.h"
#include "shell/windows/window_geometry.h"

namespace {

constexpr int16_t kToolbarShort = 36;
constexpr int16_t kToolbarTallHeight = 54;
constexpr int16_t kKeyColumnWidth = 32;   // 8 x 4
constexpr int16_t kKeyScrollPast = 0xFFFF;  // ticks the key kind may scroll past the end
constexpr int16_t kKeyRows = 128;
constexpr int16_t kDefaultRows = 64;
constexpr int16_t kDividerCursor = 9;
// A divider moves as a whole from any edge (with the axis lock of its direction).
constexpr int32_t kDividerDrag = drag_flags::kMoveMode | drag_flags::kEdges;

// Works once init_editor_scrollers has stored the editor in the scroller.
PartEditor* editor_of(Scroller* s) { return static_cast<PartEditor*>(s->zoom_user_data); }

// Walks the lists of the editor's slots from the node after the head to the one before the end
// node. Continuation nodes are not rows of their own and are left out. The count is made afresh on
// each call, so its cost grows with the lists.
int32_t shown_event_count(PartEditor* e)
{
    int32_t n = 0;
    for (int i = 0; i < e->entryCount; ++i)
        for (EventNode* node = get_edit_list(e->entries[i].slot)->next; node->next != nullptr; node = node->next)
            if (!is_continuation_node(node) && e->ops.isShown(e, node))
                ++n;
    return n;
}

// Both edges belong to the rectangle: left 10 and right 12 cover three columns.
bool in_rect(int16_t x, int16_t y, const ClassicRect& r) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

// Edges are inclusive here too, so rectangles that share one pixel line overlap.
bool overlaps(const ClassicRect& a, const ClassicRect& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

}  // namespace

int16_t editor_toolbar_height(const PartEditor* e)
{
    return (e->toolbar.flags & kToolbarTall) != 0 ? kToolbarTallHeight : kToolbarShort;
}

// Column widths are in characters of 8 pixels, with one more character after each column: widths 4
// and 6 give (5 + 7) * 8 = 96. A code of 0 ends the columns, and codes above 12 add nothing.
int16_t header_columns_width(const PartEditor* e)
{
    if (!is_list_editor(e))
        return kKeyColumnWidth;
    int32_t sum = 0;
    for (int i = 0; i < kListColumnCodes && e->listColumns[i] != 0; ++i)
        if (e->listColumns[i] <= 12)
            sum += kEventColumnWidths[e->listColumns[i]] + 1;
    return int16_t(8 * sum);
}

void layout_editor_panes(PartEditor* e)
{
    const int16_t w = e->window->width;
    const int16_t h = e->window->height;
    e->toolbarHeight = editor_toolbar_height(e);
    const int32_t b = w - 20;
    // The split is in thousandths of the width less 20 pixels, and the column never gets wider
    // than its contents. For a list window 640 wide with split 300 and columns of 200, b is 620
    // and the list part 186, rounded below to 184; the event area gets 620 - 184 - 2 - 34 = 400.
    const int32_t list_of_split = std::min<int32_t>(int32_t(e->timeSplit) * b / 1000, header_columns_width(e));
    int32_t list = std::max<int32_t>(list_of_split, 16);
    if (is_list_editor(e)) {
        if (list > b - 49)
            list = b - 57;
        // Rounds to a multiple of 8, the character width: 12 goes down to 8 and 13 up to 16.
        list = (list + 3) & ~7;
    } else {
        ++list;
    }
    e->listWidth = int16_t(list);
    e->eventAreaWidth = int16_t(b - list - 2 - (is_list_editor(e) ? 34 : 0));
    // With height 400 and the short toolbar c is 325. A lane split of 700 then gives an upper part
    // of 227, an event area of 222 and a lane of 325 - 227 - 2 = 96.
    const int32_t c = h - e->toolbarHeight - 39;
    if (is_list_editor(e) || (e->flags & kEditorLaneShown) == 0) {
        e->upperHeight = int16_t(c);
        e->eventAreaHeight = int16_t(c - 2);
        // A lane height of 0 is the sign for no lane that hit tests and painting go by.
        e->laneHeight = 0;
    } else {
        e->upperHeight = int16_t(std::min<int32_t>(c * e->laneSplit / 1000, c));
        e->eventAreaHeight = int16_t(e->upperHeight - 5);
        e->laneHeight = int16_t(std::max<int32_t>(0, c - e->upperHeight - 2));
    }
    // At least 1, because the row height is a divisor below.
    const int16_t row = std::max<int16_t>(1, e->rowHeight);
    // In the key kind twelve pitches take the space of fourteen row heights, hence 6/7: an event
    // area of 222 with rows of 8 shows 1332 / 56 = 23 pitches.
    e->visibleRows = is_list_editor(e) ? int16_t(std::max(0, int(e->eventAreaHeight)) / row)
                                  : int16_t(std::max(0, int(e->eventAreaHeight)) * 6 / (row * 7));
}

// The visible length is computed last because it needs the event rectangle of the new layout. Code
// that changes sizes calls this rather than the two layout steps alone.
void layout_part_editor_sizes(PartEditor* e)
{
    layout_editor_panes(e);
    layout_part_editor(e);
    e->visibleLength = int32_t(e->eventRect.right - e->eventRect.left) * e->ticksPerPixel;
}

void relayout_part_editor(PartEditor* e)
{
    layout_part_editor_sizes(e);
    // The controls do not exist until the first paint has made them, so they are told of the new
    // layout only when present.
    if (e->timeScroller.scroll_bar)
        scroller_ctl(21, &e->timeScroller, 0);
    if (e->rowScroller.scroll_bar)
        scroller_ctl(21, &e->rowScroller, 0);
    clamp_first_row(e);
    update_editor_scrollers(e, true, true);
}

// The first row is a list index in the list kind, but the topmost pitch in the key kind. With 30
// shown events and 20 visible rows the list stops at 10; with 23 visible pitches the top pitch
// stays between 23 and 127. When 128 or more pitches fit, it is fixed at 127.
void clamp_first_row(PartEditor* e)
{
    const int32_t old = e->firstRow;
    if (!is_list_editor(e)) {
        e->firstRow = e->visibleRows < kKeyRows ? std::clamp<int32_t>(e->firstRow, e->visibleRows, 127) : 127;
    } else if (e->mainEntry != nullptr) {
        const int32_t total = shown_event_count(e);
        e->firstRow = std::clamp<int32_t>(e->firstRow, 0, std::max<int32_t>(0, total - e->visibleRows));
    }
    if (e->firstRow != old) {
        // Rows already drawn now belong elsewhere, so both redraw areas of the window are widened
        // to everything from the column to the event area, ruler included.
        const ClassicRect area{e->columnRect.left, e->rulerRect.top, e->eventRect.right, e->eventRect.bottom};
        for (int16_t* r : {e->window->heightRedrawArea, e->window->widthRedrawArea})
            r[0] = area.left, r[1] = area.top, r[2] = area.right, r[3] = area.bottom;
    }
}

// A scroller counts from the top down while pitches count upwards: top pitch 100 is scroller
// position 27. scroll_rows_to does the reverse.
int32_t first_row_value(const PartEditor* e) { return is_list_editor(e) ? e->firstRow : 127 - e->firstRow; }

void init_editor_scrollers(PartEditor* e)
{
    // The callbacks receive the editor through zoom_user_data, so it is set before anything can
    // scroll or zoom.
    for (Scroller* s : {&e->timeScroller, &e->rowScroller}) {
        s->zoom_user_data = e;
        s->owner = e->window;
        s->flags = kScrollerZoom;
        s->line_step = 1;
    }
    Scroller& t = e->timeScroller;
    t.flags = int16_t(t.flags | kScrollerHorizontal);
    t.scrolled = scroll_time_to;
    t.zoom = e->timeZoom;
    t.zoom_minimum = e->lowestTimeZoom - 9;
    t.zoom_maximum = 9;
    t.zoom_callback = [](void* user, int32_t change) { set_time_zoom(static_cast<PartEditor*>(user), int16_t(change)); };
    Scroller& r = e->rowScroller;
    r.scrolled = scroll_rows_to;
    r.zoom = e->rowZoom;
    r.zoom_minimum = 0;
    // Must agree with the limit in set_row_zoom, which uses the value as an index into the row
    // height tables.
    r.zoom_maximum = is_list_editor(e) ? 1 : 3;
    r.zoom_callback = [](void* user, int32_t change) { set_row_zoom(static_cast<PartEditor*>(user), int16_t(change)); };
    update_editor_scrollers(e, true, true);
}

void update_editor_scrollers(PartEditor* e, bool time, bool rows)
{
    if (time) {
        Scroller& s = e->timeScroller;
        const int32_t half = e->visibleLength / 2;
        // The start of the first bar, not the first position, so the view can go back to a bar
        // line.
        s.minimum = e->firstMeter.at.bar_start;
        s.maximum = e->lastPosition - half + (is_list_editor(e) ? 0 : kKeyScrollPast);
        // The upper limit can fall below the lower one when the song is shorter than half a view;
        // std::clamp needs them in order, hence the max.
        s.position = std::clamp(e->displayStart, s.minimum, std::max(s.minimum, s.maximum));
        // The page is the visible share in thousandths: 4000 ticks out of 16000 give 250. The
        // product is made in 64 bits, as a visible length above 2147483 would overflow 32.
        s.page = std::clamp<int32_t>(int32_t(int64_t(e->visibleLength) * 1000 / std::max(1, e->lastPosition - s.minimum)), 1, 1000);
        s.page_step = e->displayMeter.at.ticks_per_bar;
        // One line is one beat of the bar displayed: 1536 ticks in four beats give 384.
        // scroll_time_to recognises a line step by this size.
        s.line_step = e->displayMeter.at.ticks_per_bar / std::max<int16_t>(1, e->displayMeter.at.numerator);
        if (s.scroll_bar) {
            scroller_ctl(3, &s, s.minimum);
            scroller_ctl(4, &s, s.maximum);
            scroller_ctl(6, &s, s.page);
            scroller_ctl(2, &s, s.position);
        }
    }
    if (rows) {
        Scroller& s = e->rowScroller;
        const int32_t visible = e->visibleRows;
        int32_t range = kKeyRows;
        if (is_list_editor(e)) {
            range = shown_event_count(e);
            // An empty list gets a nominal row count, so the scroller still has a range.
            if (range == 0)
                range = kDefaultRows;
        }
        // A page in the list kind keeps one row of the old view; in the key kind it is an octave.
        s.page_step = is_list_editor(e) ? std::max(1, visible - 1) : 12;
        s.minimum = 0;
        s.page = std::clamp<int32_t>(visible * 1000 / std::max(1, range), 1, 1000);
        s.maximum = std::max(0, range - visible);
        s.position = std::clamp(first_row_value(e), s.minimum, s.maximum);
        s.line_step = 1;
        if (s.scroll_bar) {
            scroller_ctl(6, &s, s.page);
            scroller_ctl(4, &s, s.maximum);
            scroller_ctl(2, &s, s.position);
        }
    }
}

namespace {

// Codes from kZoomDown up are the zoom buttons and go to the zoom callback with the editor; lower
// codes are ordinary scrolling. A click with bit 1 set and bit 0 clear in its third argument is
// ignored.
void scroller_click(PartEditor* e, Scroller* s)
{
    if ((e->window->args[2] & 3) == 2)
        return;
    const auto code = int16_t(scroller_ctl(7, s, 0));
    if (code >= kZoomDown)
        scroller_scroll(s, code, s->zoom_callback, e);
    else
        scroller_ctl(5, s, 0);
}

}  // namespace

// The strip between the event area and the lane, edges excluded. The layout gives the list kind a
// lane height of 0, so this is false there.
bool on_lane_divider(const PartEditor* e, int16_t x, int16_t y)
{
    return e->laneHeight > 0 && in_rect(x, y, e->clientRect) && y > e->eventRect.bottom && y < e->laneRect.top;
}

bool on_list_divider(const PartEditor* e, int16_t x, int16_t y)
{
    return is_list_editor(e) && x > e->columnRect.right && x < e->eventRect.left && y >= e->rulerRect.top &&
           y < e->timeScroller.rect[1];
}

namespace {

void repaint_area(PartEditor* e, const ClassicRect& area)
{
    // A window not yet created has nothing to invalidate.
    if (e->window->window && e->window->window != ChildWindow::kPendingWindow)
        invalidate_window_rect(e->window, &area);
}

// Tracks the divider line within the limit; the line's final rectangle.
DragRecord track_divider(const int16_t line[4], int16_t* limit, int32_t lock)
{
    DragRecord drag{};
    drag.flags = kDividerDrag | lock;
    for (int i = 0; i < 4; ++i) drag.rect[i] = line[i];
    // The limit is held by pointer, so the caller's array must last as long as the record is used.
    drag.limit = limit;
    track_mouse_drag(&drag);
    return drag;
}

}  // namespace

void drag_time_split(PartEditor* e)
{
    draw_position_cursor(e, e->positionLine, 0);
    const ClassicRect& c = e->clientRect;
    // The column keeps at least 16 pixels and grows no further than its contents or 17 pixels
    // short of the right edge.
    int16_t limit[4] = {int16_t(e->columnRect.left + 16), e->rulerRect.top,
                        std::min<int16_t>(int16_t(e->columnRect.left + header_columns_width(e)), int16_t(c.right - 17)),
                        e->timeScroller.rect[1]};
    const int16_t x = int16_t(e->columnRect.right + 1);
    const int16_t line[4] = {x, e->rulerRect.top, int16_t(x + 1), e->timeScroller.rect[1]};
    const DragRecord drag = track_divider(line, limit, drag_flags::kLockY);
    const int32_t span = std::max(1, limit[2] - c.left);
    e->timeSplit = int16_t(std::min<int32_t>(1000 * (drag.rect[0] - c.left) / span, 1000));
    layout_part_editor_sizes(e);
    clamp_first_row(e);
    // Moving this divider changes the width of the event area and so the visible time, but not its
    // height; the row scroller is left alone.
    update_editor_scrollers(e, true, false);
    repaint_area(e, {c.left, int16_t(e->rulerRect.top + 1), int16_t(c.right - 15), e->timeScroller.rect[3]});
    draw_position_cursor(e, e->positionLine, is_running() != 0 ? 1 : 0);
}

void drag_lane_split(PartEditor* e)
{
    draw_position_cursor(e, e->positionLine, 0);
    const ClassicRect& c = e->clientRect;
    // Leaves 16 pixels or more to the event area and to the lane.
    int16_t limit[4] = {c.left, int16_t(e->eventRect.top + 16), c.right, int16_t(e->laneRect.bottom - 16)};
    const int16_t y = int16_t(e->eventRect.bottom + 1);
    const int16_t line[4] = {c.left, y, c.right, int16_t(y + 1)};
    const DragRecord drag = track_divider(line, limit, drag_flags::kLockX);
    const int32_t span = std::max(1, e->laneRect.bottom - e->eventRect.top + 1);
    // Back to the thousandths that layout_editor_panes reads: with an event top of 100, a lane
    // bottom of 424 and the line dropped at 325, it is 227000 / 325 = 698.
    e->laneSplit = int16_t(std::min<int32_t>(1000 * (drag.rect[1] - e->eventRect.top + 2) / span, 1000));
    layout_part_editor_sizes(e);
    clamp_first_row(e);
    update_editor_scrollers(e, false, true);
    repaint_area(e, {c.left, e->rulerRect.bottom, c.right, e->timeScroller.rect[3]});
    draw_position_cursor(e, e->positionLine, is_running() != 0 ? 1 : 0);
}

void time_scroller_click(PartEditor* e) { scroller_click(e, &e->timeScroller); }
void row_scroller_click(PartEditor* e) { scroller_click(e, &e->rowScroller); }

int32_t scroll_time_to(Scroller* s)
{
    PartEditor* e = editor_of(s);
    const int32_t difference = s->position - e->displayStart;
    if (difference == 0)
        return 0;
    draw_position_cursor(e, e->positionLine, 0);
    // one line is one beat: the scroll steps to the next beat start
    const int32_t size = std::abs(difference);
    // The page is tested first: in a bar of one beat both steps are equal, and the move then
    // counts as a page. With a page of 1536 and a line of 384, a difference of 384 passes 1 and
    // one of 500 passes 500.
    const int32_t amount = size == s->page_step ? s->page_step : size == s->line_step ? 1 : size;
    scroll_horizontally(e, amount, difference < 0 ? kScrollBack : kScrollForward);
    draw_position_cursor(e, e->positionLine, 0);
    return 0;
}

int32_t scroll_rows_to(Scroller* s)
{
    PartEditor* e = editor_of(s);
    // The signs are arranged so that a positive difference means up in both kinds. In the key
    // kind, scroller position 30 stands for pitch 97, so with a top pitch of 90 the view goes up
    // by 7 rows.
    const int32_t difference = is_list_editor(e) ? e->firstRow - s->position : 127 - s->position - e->firstRow;
    if (difference != 0)
        scroll_vertically(e, int16_t(std::abs(difference)), difference > 0 ? kScrollUp : kScrollDown);
    return 0;
}

// The step is relative to the present zoom. One that would leave the table is ignored as a whole,
// while set_row_zoom stops at its limit.
void set_time_zoom(PartEditor* e, int16_t step)
{
    const int index = e->timeZoom + step;
    if (step == 0 || index < 0 || index >= kTimeZooms)
        return;
    draw_position_cursor(e, e->positionLine, 0);
    e->timeZoom = int16_t(index);
    e->timeScroller.zoom = index;
    e->ticksPerPixel = kTicksPerPixel[index];
    // The panes keep their sizes, so the visible length is worked out directly without a new
    // layout.
    e->visibleLength = int32_t(e->eventRect.right - e->eventRect.left) * e->ticksPerPixel;
    update_editor_scrollers(e, true, false);
    redraw_editor_areas(e, kDrawEvents | kDrawLane | kDrawRuler);   // the cursor is off around it
    draw_position_cursor(e, e->positionLine, is_running() != 0 ? 1 : 0);
}

void set_row_zoom(PartEditor* e, int16_t step)
{
    const int16_t highest = is_list_editor(e) ? 1 : 3;
    const int index = std::clamp(e->rowZoom + step, 0, int(highest));
    if (step == 0 || index == e->rowZoom)
        return;
    draw_position_cursor(e, e->positionLine, 0);
    e->rowZoom = int16_t(index);
    e->rowScroller.zoom = index;
    e->rowHeight = is_list_editor(e) ? kRowHeightsList[index] : kRowHeightsKey[index];
    // Another row height changes how many rows fit, which can push the first row out of range; so
    // the layout runs before the clamp.
    layout_part_editor_sizes(e);
    clamp_first_row(e);
    update_editor_scrollers(e, false, true);
    redraw_editor_areas(e, kDrawEvents | kDrawList | kDrawValues);
    draw_position_cursor(e, e->positionLine, 0);
}

void paint_part_editor(const ClassicRect* update, ChildWindow* window)
{
    auto* e = static_cast<PartEditor*>(window->user);
    if (e == nullptr)
        return;
    set_clip_rect(*update);
    fill_rect_window(*update);
    // Drawn on this device the scrollers' frames stay inside the update; only the first paint
    // makes their controls, through a drawing target of its own that leaves the clip open.
    for (Scroller* s : {&e->timeScroller, &e->rowScroller})
        scroller_ctl(1, s, s->scroll_bar ? 0 : 1);
    // Set again because making the controls may have opened the clip.
    set_clip_rect(*update);
    draw_editor_frame(e);
    draw_toolbar(e);
    if (overlaps(*update, e->columnRect))
        e->ops.drawRows(e, &e->columnRect, 4);
    const ClassicRect band{e->eventRect.left, e->rulerRect.top, e->eventRect.right,
                           e->laneHeight > 0 ? e->laneRect.bottom : e->eventRect.bottom};
    if (overlaps(*update, band)) {
        draw_grid(e, kDrawEvents | kDrawLane | kDrawRuler);
        draw_lane(e, kDrawLane);
    }
    // The list kind's columns are drawn together with its events, so an update that touches just a
    // column still needs the event drawing.
    const bool columns = is_list_editor(e) && (overlaps(*update, e->valueRect) || overlaps(*update, e->columnRect));
    if (overlaps(*update, e->eventRect) || columns)
        draw_editor_events(e, kDrawEvents | kDrawList | kDrawValues, update, false);
    // The row range depends on the number of shown events, which is counted again with each paint
    // of a list.
    if (is_list_editor(e))
        update_editor_scrollers(e, false, true);
    clear_clip();
}

// Works from the stored mouse position and does nothing when the pointer is over another window.
// Unless forced, it sets the cursor only when the index changes.
void set_editor_cursor(PartEditor* e, int16_t force)
{
    if (window_at_cursor() != e->window)
        return;
    const int16_t x = e->mouseX, y = e->mouseY;
    int16_t index = 0;
    if (in_rect(x, y, e->clientRect)) {
        if (in_rect(x, y, e->eventRect)) {
            index = e->tool;
        } else if (e->laneHeight > 0 && in_rect(x, y, e->laneRect)) {
            // In the lane, tools 3 and 8 share cursor 3, tools 0, 2 and 4 keep their own, and the
            // others fall back to 0.
            index = e->tool == 3 || e->tool == 8 ? 3 : (e->tool == 0 || e->tool == 2 || e->tool == 4) ? e->tool : 0;
        } else if (is_list_editor(e) && in_rect(x, y, e->valueRect)) {
            index = 3;
        } else if (on_lane_divider(e, x, y) || on_list_divider(e, x, y)) {
            index = kDividerCursor;
        }
    }
    if (force == 0 && index == e->cursorShown)
        return;
    set_cursor_in_client(editor_cursor(std::clamp<int16_t>(index, 0, 15)));
    e->cursorShown = index;
}

namespace {

// The area functions get their data as an untyped pointer. A Scroller pointer still picks the
// other overload, as an exact match.
PartEditor* editor_of(void* data) { return static_cast<PartEditor*>(data); }

void repaint_ruler(const ClassicRect*, void* data) { draw_grid(editor_of(data), kDrawRuler); }

void repaint_lane(const ClassicRect*, void* data)
{
    PartEditor* e = editor_of(data);
    fill_rect_window(e->laneRect);
    draw_rect_outline(e->laneRect);
    draw_lane(e, kDrawLane);
}

// The area is cleared first, then the grid and the events go on top, so removed events disappear.
void repaint_events(const ClassicRect*, void* data)
{
    PartEditor* e = editor_of(data);
    fill_rect_window(e->eventRect);
    draw_grid(e, kDrawEvents);
    draw_editor_events(e, kDrawEvents, nullptr, false);
}

void repaint_column(const ClassicRect*, void* data)
{
    PartEditor* e = editor_of(data);
    fill_rect_window(e->columnRect);
    e->ops.drawRows(e, &e->columnRect, 4);
}

void repaint_values(const ClassicRect*, void* data)
{
    PartEditor* e = editor_of(data);
    fill_rect_window(e->valueRect);
    draw_rect_outline(e->valueRect);
}

void repaint_toolbar(const ClassicRect*, void* data)
{
    draw_toolbar(editor_of(data));
}

// Nothing is cleared here, unlike in the functions above, so the rest of the picture stays.
void repaint_touched(const ClassicRect*, void* data) { draw_editor_events(editor_of(data), kDrawEvents, nullptr, true); }

}  // namespace

void repaint_for_notice(PartEditor* e, int16_t notice)
{
    ChildWindow* w = e->window;
    if (!w->window || w->window == ChildWindow::kPendingWindow)
        return;
    // Changed events can alter every area, so the whole window is left to the next paint; the
    // other notices redraw their areas directly.
    if (notice == 1) {
        invalidate_window_rect(w, nullptr);
        return;
    }
    const auto area = [e, w](AreaFunction f, const ClassicRect& r) {
        // An area whose edges are reversed has no pixels and is skipped.
        if (r.right >= r.left && r.bottom >= r.top)
            redraw_window_area(w, f, e, &r);
    };
    const bool list = is_list_editor(e);
    const ClassicRect band{e->columnRect.left, e->eventRect.top, list ? e->valueRect.right : e->eventRect.right,
                           e->eventRect.bottom};
    switch (notice) {
    case 2:
    case 3:
        // In the key kind a changed selection leaves the event area alone; the lane follows when
        // it is shown and toolbar flag 0x40 is set.
        if (list || notice == 2)
            area(repaint_events, e->eventRect);
        if (list) {
            area(repaint_column, e->columnRect);
            area(repaint_values, e->valueRect);
        } else if ((e->toolbar.flags & 0x40) != 0 && e->laneHeight > 0) {
            area(repaint_lane, e->laneRect);
        }
        break;
    case 4:
    case 5:
    case 30:
        area(repaint_touched, list ? band : e->eventRect);
        break;
    case 10:
    case 11:
        area(repaint_column, e->columnRect);
        if (notice == 10 && e->laneHeight > 0)
            area(repaint_lane, e->laneRect);
        area(repaint_events, e->eventRect);
        if (notice == 11 && e->laneHeight > 0)
            area(repaint_lane, e->laneRect);
        area(repaint_toolbar, e->toolbar.rect);
        break;
    case 12:
        area(repaint_column, e->columnRect);
        break;
    case 20:
    case 21:
        area(repaint_ruler, e->rulerRect);
        break;
    default:
        break;
    }
}
