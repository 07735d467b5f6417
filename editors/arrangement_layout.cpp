// The arrangement window's regions, coordinate conversions, scrolling and zoom.

#include "editors/arrangement_layout.h"
#include <algorithm>
#include <climits>
#include "editors/arrangement_ruler.h"
#include "editors/arrangement_selection.h"
#include "editors/arrangement_window.h"
#include "editors/track_classes.h"
#include "editors/track_list.h"
#include "sequencer/transport.h"
#include "shell/windows/drag_tracking.h"
#include "shell/drawing/drawing_context.h"
#include "shell/start/system_services.h"
#include "shell/windows/window_geometry.h"
#include "song/model/arrangements.h"
#include "song/time/bar_position.h"
#include "song/model/records.h"

// Maps song time to x and track rows to y for the arrangement window, and lays out its regions.
// Nearly everything derives from four view fields, leftTick, ticksPerPixel, firstRow and
// rowHeight; rightTick and lastRow are computed from them and the part area, so they must be
// refreshed after a change and before the scroll ranges that read them. Scroll bars reach
// scroll_to_tick, set_first_row and the zoom functions through callbacks, which change the view,
// set bits in the shared arrangementRedrawFlags and call run_arrangement_redraw.
const int16_t kZoomTicksPerPixel[kTimeZoomSteps] = {6,  8,   12,  18,  24,  32,  48,  56,  64,  80, 96,
                                                120, 144, 168, 192, 288, 384, 480, 576, 672, 768};

// Widens to 32 bits before multiplying, so wide offsets at coarse zoom do not overflow. With 24
// ticks per pixel and leftTick 3072, 10 pixels into the part area gives 3312. Nothing is clamped:
// an x left of the area gives a tick before leftTick.
int32_t x_to_tick(const ArrangementView* view, int16_t x)
{
    return int32_t(x - view->partRect.left) * view->ticksPerPixel + view->leftTick;
}

// The division truncates toward zero, so a y less than one row height above the part area still
// gives firstRow. The result can also lie past the last track; it is not checked against the track
// count.
int16_t y_to_track_row(const ArrangementView* view, int16_t y)
{
    return int16_t((y - view->partRect.top) / view->rowHeight + view->firstRow);
}

int16_t tick_to_x(const ArrangementView* view, int32_t tick)
{
    return int16_t(view->partRect.left + (tick - view->leftTick) / view->ticksPerPixel);
}

// Tall rows lose one more pixel at top and bottom. At height 20 the first visible row spans top +
// 2 to top + 19 of the part area; at height 16 it spans top + 1 to top + 16.
void row_rect(const TrackRef* ref, ClassicRect* rect)
{
    const ArrangementView* view = ref->view;
    rect->top = int16_t(view->partRect.top + (ref->track->track_number - view->firstRow) * view->rowHeight + 1);
    rect->bottom = int16_t(rect->top + view->rowHeight - 1);
    if (view->rowHeight > 16) {
        ++rect->top;
        --rect->bottom;
    }
}

// The left edge is held at the part area for a part that starts before the view, and the right
// edge never passes partRect.right. A part wholly outside the view therefore gets a box without
// positive width, which the returned right edge helps a caller notice.
int16_t part_box_rect(const ArrangementView* view, const TrackRecord* part, ClassicRect* rect)
{
    const int32_t width = view->rightTick - view->leftTick;
    rect->top = int16_t(view->partRect.top + view->rowHeight * (part->track_number - view->firstRow) + 2);
    rect->bottom = int16_t(rect->top + view->rowHeight - 3);
    rect->left = int16_t(view->partRect.left + std::max(0, part->start - view->leftTick) / view->ticksPerPixel);
    const int32_t end = std::min(part->start + part->length - view->leftTick, 2 * width);
    rect->right = int16_t(std::min<int32_t>(view->partRect.left + end / view->ticksPerPixel, view->partRect.right));
    return rect->right;
}

// Only the bottom is cut, one pixel above the area's lower edge, for a row that is partly visible.
// The return value is still the right edge.
int16_t part_box_rect_clipped(const ArrangementView* view, const TrackRecord* part, ClassicRect* rect)
{
    const int16_t right = part_box_rect(view, part, rect);
    rect->bottom = std::min<int16_t>(rect->bottom, int16_t(view->partRect.bottom - 1));
    return right;
}

// Both rows are inclusive: rows 2 to 4 at height 20 give a box 57 pixels high. Unlike
// part_box_rect, it does not limit start and end to the view.
void selection_box_rect(const ArrangementView* view, ClassicRect* rect, int16_t first_row, int16_t last_row,
                        int32_t start, int32_t end)
{
    rect->top = int16_t(view->partRect.top + view->rowHeight * (first_row - view->firstRow) + 2);
    rect->bottom = int16_t(rect->top + (last_row - first_row + 1) * view->rowHeight - 3);
    rect->left = tick_to_x(view, start);
    rect->right = tick_to_x(view, end);
}

// Any nonzero value counts as on. layout_arrangement_window reads it, so a change moves the
// regions at the next layout.
int16_t arrangementSideStrip = 0;

namespace {

constexpr int32_t kDividerDragMode = 0x7A02;

int16_t track_count(const ArrangementView* view) { return arrangement_track_count(view->slot); }

// The start and length of the bar that holds t; before 0 the bars of the first signature.
int32_t bar_at(int16_t slot, int32_t t, int32_t* length)
{
    // These 4/4 values stand if position_to_bar leaves them alone.
    int16_t num = 4, den = 4;
    const int32_t start = position_to_bar(slot, std::max(0, t), &num, &den, nullptr);
    // A whole note is 1536 ticks, so 3/4 and 6/8 both give 1152. A signature with a zero or
    // negative part falls back to 1536, which also keeps the divisions below from dividing by
    // zero.
    const int32_t bar = den > 0 && num > 0 ? 1536 / den * num : 1536;
    if (length != nullptr)
        *length = bar;
    // Without a bar from the song, t is rounded down on a plain grid of this bar length that
    // starts at 0.
    if (t >= 0)
        return start == kNoArrangementBar ? t / bar * bar : start;
    // Rounds away from zero, because plain division would put negative ticks into the bar at 0.
    // With 1536-tick bars, -1 and -1536 both give -1536, and -1537 gives -3072.
    return -((-t + bar - 1) / bar) * bar;
}

// The tick last asked of scroll_to_tick, before rounding to a bar. One value serves all views, and
// the start value makes an ordinary first request count as new.
int32_t scrolled_target = INT32_MIN;

// The view travels in zoom_user_data, set by init_arrangement_scrollers. The scroller's position
// is only a request: scroll_to_tick rounds it to a bar start and writes that back when the view
// moves.
int32_t horizontal_scrolled(Scroller* s)
{
    auto* view = static_cast<ArrangementView*>(s->zoom_user_data);
    return view != nullptr ? scroll_to_tick(view, s->position) : 0;
}

int32_t vertical_scrolled(Scroller* s)
{
    auto* view = static_cast<ArrangementView*>(s->zoom_user_data);
    return view != nullptr ? set_first_row(view, int16_t(s->position)) : 0;
}

void time_zoomed(void* view, int32_t change) { zoom_time(static_cast<ArrangementView*>(view), int16_t(change)); }
void rows_zoomed(void* view, int32_t change) { zoom_rows(static_cast<ArrangementView*>(view), int16_t(change)); }

bool view_shown(const ArrangementView* view) { return view->window != nullptr; }

}  // namespace

// A last index of 7 means 8 tracks; a negative result for an empty slot ends as 0.
int16_t arrangement_track_count(int16_t slot) { return int16_t(std::max(0, count_tracks(slot) + 1)); }

void init_arrangement_scrollers(ArrangementView* view)
{
    for (Scroller* s : {&view->hScroll, &view->vScroll}) {
        // Must come before the reset below, which overwrites the scroll_bar this call needs.
        if (s->scroll_bar)
            scroller_ctl(14, s, 0);
        // The reset would also lose the rectangle that the layout computed, so it is carried over.
        const ClassicRect keep{s->rect[0], s->rect[1], s->rect[2], s->rect[3]};
        *s = Scroller{};
        s->rect[0] = keep.left, s->rect[1] = keep.top, s->rect[2] = keep.right, s->rect[3] = keep.bottom;
        s->zoom_user_data = view;
        s->owner = view->window;
    }
    Scroller& h = view->hScroll;
    h.flags = kScrollerHorizontal | kScrollerZoom;
    h.position = view->leftTick;
    h.minimum = kFirstLeftTick;
    h.scrolled = horizontal_scrolled;
    // Negated because a higher zoom index means more ticks per pixel: the scroller's zoom value
    // rises as the picture gets finer.
    h.zoom = -view->zoomIndex;
    h.zoom_minimum = -kTimeZoomSteps;
    h.zoom_maximum = -1;
    h.zoom_callback = time_zoomed;
    Scroller& v = view->vScroll;
    v.flags = kScrollerZoom;
    v.position = view->firstRow;
    v.maximum = track_count(view);
    v.page = visible_rows_per_mille(view);
    v.line_step = 1;
    v.page_step = 5;
    v.scrolled = vertical_scrolled;
    v.zoom = view->rowHeight;
    v.zoom_minimum = kMinRowHeight;
    v.zoom_maximum = kMaxRowHeight;
    v.zoom_callback = rows_zoomed;
    // Fills in the horizontal maximum, page and steps, which depend on the song's length and the
    // visible width.
    update_time_ranges(view);
}

// Works from the top left outwards, so the order matters: the inspector fixes the list, the list
// fixes the left of ruler and part area, and the part area fixes both scroll bars and the side
// strip. Visible ranges and scroll ranges follow once the rectangles are final.
void layout_arrangement_window(ChildWindow* window)
{
    auto* view = static_cast<ArrangementView*>(window->user);
    if (view == nullptr)
        return;
    const ClassicRect c{0, 0, window->width, window->height};
    const int16_t side = arrangementSideStrip != 0 ? kSideStripWidth : 0;
    const int16_t inspector = (view->flags & kViewInspector) != 0 ? kInspectorWidth : 0;
    const int16_t room = std::max<int16_t>(20, int16_t(c.right - c.left - 16 - side - inspector));
    // Shrinks the stored width itself, so a list squeezed by a narrow window stays narrow when the
    // window grows. With the inspector open and no side strip, a 640-pixel window leaves 543.
    view->listWidth = std::min(view->listWidth, room);
    view->infoRect = {int16_t(c.left - 1), int16_t(c.top - 1), int16_t(c.right + 1), int16_t(c.top + 16)};
    view->rulerRect.top = int16_t(view->infoRect.bottom + 2);
    view->rulerRect.bottom = int16_t(view->rulerRect.top + 21);
    view->inspectorRect = {0, int16_t(view->infoRect.bottom + 2), inspector, int16_t(c.bottom - 16)};
    view->listRect = {view->inspectorRect.right, int16_t(view->infoRect.bottom + 2),
                      int16_t(view->inspectorRect.right + view->listWidth - 1), int16_t(c.bottom - 16)};
    view->rulerRect.left = view->partRect.left = int16_t(view->inspectorRect.right + view->listWidth + 1);
    view->partRect.top = view->rulerRect.bottom;
    // Leaves room for the vertical bar, which starts one pixel further right and is 17 wide.
    // Without the strip the bar ends at c.right - 1, with it at c.right - 90.
    view->partRect.right = int16_t(side != 0 ? c.right - 108 : c.right - 19);
    view->partRect.bottom = int16_t(c.bottom - 18);
    int16_t* vr = view->vScroll.rect;
    vr[0] = int16_t(view->partRect.right + 1), vr[1] = int16_t(view->partRect.top - 1);
    vr[2] = int16_t(vr[0] + 17), vr[3] = int16_t(c.bottom - 17);
    int16_t* hr = view->hScroll.rect;
    hr[0] = view->partRect.left, hr[1] = view->partRect.bottom, hr[2] = vr[0], hr[3] = int16_t(c.bottom + 1);
    view->rulerRect.right = vr[0];
    view->sideLeft = int16_t(vr[2] + 2);
    view->sideTop = int16_t(view->infoRect.bottom + 5);
    view->clientRight = c.right;
    view->sideBottom = int16_t(view->partRect.bottom - 2);
    view->sideLast = int16_t(view->sideFirst + (view->sideBottom - view->sideTop - 40) / 14);
    int16_t* bottom = window->heightRedrawArea;
    bottom[0] = 0, bottom[1] = int16_t(vr[3] - 1 - (side != 0 ? 19 : 0)), bottom[2] = window->width,
    bottom[3] = window->height;
    int16_t* right = window->widthRedrawArea;
    right[0] = int16_t(vr[0] - 2), right[1] = view->rulerRect.top, right[2] = window->width, right[3] = window->height;
    if (view->hScroll.scroll_bar)
        scroller_ctl(21, &view->hScroll, 0);
    if (view->vScroll.scroll_bar)
        scroller_ctl(21, &view->vScroll, 0);
    update_visible_range(view);
    update_time_ranges(view);
    const int16_t n = track_count(view);
    if (n < view->lastRow + 4 && view->firstRow > 0) {
        const int16_t old = view->firstRow;
        // Shifts the rows so that the last visible one becomes n + 3, but never starts below row
        // 0. With 10 tracks, rows 8 to 20 become rows 1 to 13.
        view->firstRow = std::max<int16_t>(0, int16_t(view->firstRow - (view->lastRow - (n + 3))));
        if (view->firstRow != old) {
            update_last_row(view);
            // The rows have moved, so the area to redraw on a height change grows from the bottom
            // strip to the whole list and part area.
            bottom[0] = view->inspectorRect.left, bottom[1] = view->partRect.top, bottom[2] = view->partRect.right,
            bottom[3] = hr[3];
        }
    }
    view->vScroll.page = visible_rows_per_mille(view);
    view->vScroll.maximum = std::max(0, n - (view->lastRow - view->firstRow) + 2);
    if (view->vScroll.scroll_bar) {
        scroller_ctl(6, &view->vScroll, view->vScroll.page);
        scroller_ctl(4, &view->vScroll, view->vScroll.maximum);
    }
}

// Without a window only the flag changes; the next layout picks it up.
void toggle_inspector(ArrangementView* view)
{
    view->flags ^= kViewInspector;
    if (view->window == nullptr)
        return;
    layout_arrangement_window(view->window);
    invalidate_window_rect(view->window, nullptr);
}

// Call it after leftTick, ticksPerPixel or the part area changes. 600 pixels at 24 ticks per pixel
// put rightTick 14400 ticks after leftTick.
int16_t update_visible_range(ArrangementView* view)
{
    view->rightTick = int32_t(view->ticksPerPixel) * (view->partRect.right - view->partRect.left) + view->leftTick;
    return update_last_row(view);
}

int16_t update_last_row(ArrangementView* view)
{
    // Takes the row at the lower edge, so a partly visible row counts as the last one.
    view->lastRow = y_to_track_row(view, view->partRect.bottom);
    return view->lastRow;
}

void update_time_ranges(ArrangementView* view)
{
    int32_t bar = 1536;
    bar_at(view->slot, view->leftTick, &bar);
    const int32_t page = std::max(bar, (view->rightTick - view->leftTick) / 2);
    const int32_t line = std::max(bar, page / 5);
    // Including rightTick keeps the current view inside the range even when it lies past the
    // song's end.
    const int32_t maximum = std::max(arrangement_end(view->slot) + 1500, view->rightTick);
    const int32_t w = view->rightTick - view->leftTick;
    // Dividing by 100 first keeps the product within 32 bits. 14400 visible ticks with a maximum
    // of 100000 give 144 * 1000 / 1144 = 125 per mille.
    const int32_t thumb = std::min<int32_t>(1000, (w / 100) * 1000 / std::max<int32_t>(1, (maximum + w) / 100));
    Scroller& h = view->hScroll;
    h.page_step = page;
    h.line_step = line;
    h.minimum = kFirstLeftTick;
    h.maximum = maximum;
    h.page = thumb;
    if (h.scroll_bar) {
        scroller_ctl(3, &h, h.minimum);
        scroller_ctl(4, &h, h.maximum);
        scroller_ctl(6, &h, h.page);
    }
}

void update_row_range(ArrangementView* view)
{
    Scroller& v = view->vScroll;
    v.page = visible_rows_per_mille(view);
    // Fewer tracks than rows would give a maximum below the minimum: the bar then has no range.
    v.maximum = std::max(0, track_count(view) + view->firstRow - view->lastRow + 4);
    if (v.scroll_bar) {
        scroller_ctl(6, &v, v.page);
        scroller_ctl(4, &v, v.maximum);
    }
}

int16_t visible_rows_per_mille(const ArrangementView* view)
{
    const int16_t n = track_count(view);
    if (n <= 0)
        return 1000;
    // The 4 extra rows match the empty space allowed below the tracks: 20 tracks with rows 0 to 12
    // visible give 12000 / 24 = 500.
    return int16_t(std::min(1000, (view->lastRow - view->firstRow) * 1000 / (n + 4)));
}

// Moves the left edge to the start of the bar holding tick and returns the shift in pixels,
// negative when the view moves later in the song: from 0 to 1536 at 24 ticks per pixel gives -64.
int16_t scroll_to_tick(ArrangementView* view, int32_t tick)
{
    const bool erase = tick != scrolled_target && view_shown(view);
    // Has to happen before leftTick changes, while the lines still map to their old x.
    if (erase)
        draw_cursor_lines(view);
    const int32_t left = bar_at(view->slot, tick, nullptr);
    // The bar is already at the left edge, so nothing scrolls; the second draw_cursor_lines call
    // pairs with the first.
    if (left == view->leftTick) {
        if (erase)
            draw_cursor_lines(view);
        scrolled_target = tick;
        return 0;
    }
    const int32_t old = view->leftTick;
    view->leftTick = left;
    update_visible_range(view);
    update_time_ranges(view);
    view->hScroll.position = left;
    if (view->hScroll.scroll_bar)
        scroller_ctl(2, &view->hScroll, left);
    if (view_shown(view))
        draw_cursor_lines(view);
    arrangementRedrawFlags |= kArrangeRedrawParts | kArrangeRedrawRuler;
    run_arrangement_redraw(view);
    scrolled_target = tick;
    return int16_t((old - left) / view->ticksPerPixel);
}

// Takes row as given, without a range check. The return value is the shift in pixels, negative
// when moving down the list: rows 0 to 3 at height 20 give -60.
int16_t set_first_row(ArrangementView* view, int16_t row)
{
    if (row == view->firstRow)
        return 0;
    const int16_t old = view->firstRow;
    view->firstRow = row;
    update_last_row(view);
    view->vScroll.position = row;
    if (view->vScroll.scroll_bar)
        scroller_ctl(2, &view->vScroll, row);
    arrangementRedrawFlags = kArrangeRedrawParts | kArrangeRedrawTrackList;
    run_arrangement_redraw(view);
    return int16_t((old - row) * view->rowHeight);
}

// Moves one step of 3072 ticks, two 4/4 bars, per call rather than straight to the tick, so a
// distant tick needs several calls. The step forward is shortened near kSongEnd.
void keep_tick_visible(ArrangementView* view, int32_t tick)
{
    if (tick < view->leftTick)
        scroll_to_tick(view, std::max(0, view->leftTick - 3072));
    else if (tick > view->rightTick)
        scroll_to_tick(view, view->leftTick + (std::min(view->rightTick + 3072, kSongEnd) - view->rightTick));
}

void follow_position_view()
{
    ArrangementView* view = get_arrangement_view(current_arrangement);
    if (view == nullptr)
        return;
    const int32_t p = view->shownPosition;
    int32_t bar = 1536;
    bar_at(view->slot, p, &bar);
    bar = int16_t(bar);
    int32_t left;
    if (p < view->leftTick) {
        const int16_t status = transport_state.status;
        const bool running = (status & 0x05) != 0 && (status & 0x18) == 0;
        // While running, the position lands about a bar after the left edge, leaving room ahead.
        // Otherwise it lands about a bar before the right edge: position 30000 with 14400 visible
        // ticks and 1536-tick bars asks for 17136, which scroll_to_tick then rounds down to a bar.
        left = running ? p - bar : p - (view->rightTick - view->leftTick) + bar;
        left = std::max(left, kFirstLeftTick);
    } else if (p > view->rightTick) {
        left = p - bar;
    } else {
        return;
    }
    scroll_to_tick(view, left);
}

int16_t zoom_time(ArrangementView* view, int16_t delta)
{
    if (delta == 0)
        return 0;
    const int16_t old = view->ticksPerPixel;
    // A positive change zooms in by lowering the index: from index 4, 24 ticks per pixel, a change
    // of 1 leads to 18. The left edge stays where it is.
    view->zoomIndex = int16_t(std::clamp(view->zoomIndex - delta, 0, kTimeZoomSteps - 1));
    view->ticksPerPixel = kZoomTicksPerPixel[view->zoomIndex];
    view->hScroll.zoom = -view->zoomIndex;
    update_time_ranges(view);
    if (view->ticksPerPixel != old) {
        update_visible_range(view);
        // Repeated because rightTick has only now taken the new resolution, and the page, maximum
        // and thumb depend on it.
        update_time_ranges(view);
        arrangementRedrawFlags |= kArrangeRedrawParts | kArrangeRedrawRuler;
        run_arrangement_redraw(view);
    }
    return 0;
}

int16_t zoom_rows(ArrangementView* view, int16_t delta)
{
    if (delta == 0)
        return 0;
    const int16_t old = view->rowHeight;
    view->rowHeight = int16_t(std::clamp<int>(view->rowHeight + delta, kMinRowHeight, kMaxRowHeight));
    view->vScroll.zoom = view->rowHeight;
    // At the height limits nothing changes, so the redraw is skipped.
    if (view->rowHeight != old) {
        update_visible_range(view);
        arrangementRedrawFlags |= kArrangeRedrawParts | kArrangeRedrawTrackList;
        run_arrangement_redraw(view);
        view->vScroll.page = visible_rows_per_mille(view);
        if (view->vScroll.scroll_bar)
            scroller_ctl(6, &view->vScroll, view->vScroll.page);
    }
    return 0;
}

void arrangement_scroller_click(ArrangementView* view, Scroller* scroller)
{
    const auto code = int16_t(scroller_ctl(7, scroller, 0));
    // Codes from kZoomDown up are the zoom buttons; lower ones belong to the bar itself.
    if (code < kZoomDown) {
        scroller_ctl(5, scroller, 0);
        return;
    }
    const bool horizontal = scroller == &view->hScroll;
    scroller_scroll(scroller, code, horizontal ? time_zoomed : rows_zoomed, view);
    if (horizontal) {
        scroller_ctl(22, scroller, 0);
        // Zooming keeps the left edge, so the song position may now lie past the right one; with
        // follow on, it is brought back into view.
        if (follow_switch() != 0)
            follow_position_view();
    }
}

void drag_list_divider(ArrangementView* view)
{
    DragRecord drag{};
    // Keeps the list at least 32 pixels wide and no wider than its visible columns or the part
    // area's right edge. The drag record only points to this array, so it must outlive the
    // tracking call.
    int16_t limit[4] = {int16_t(view->listRect.left + 32), view->rulerRect.top,
                        std::min<int16_t>(int16_t(view->listRect.left + visible_columns_width()), view->partRect.right),
                        view->partRect.bottom};
    drag.flags = kDividerDragMode;
    drag.rect[0] = view->listRect.right, drag.rect[1] = view->rulerRect.top;
    drag.rect[2] = int16_t(view->listRect.right + 2), drag.rect[3] = view->partRect.bottom;
    drag.limit = limit;
    track_mouse_drag(&drag);
    // Saved before the layout overwrites it, to find the strip the scroll bar gives up.
    const int16_t old_scroll_left = view->hScroll.rect[0];
    // Inverts the layout's formula for listRect.right: with the list at 81 and the divider dropped
    // at 280, the width is 200, and the layout puts the right edge back at 280.
    view->listWidth = int16_t(drag.rect[0] - view->listRect.left + 1);
    layout_arrangement_window(view->window);
    // The list grew, so the horizontal bar now starts further right; the strip it left is painted
    // over here.
    if (view->hScroll.rect[0] > old_scroll_left) {
        select_brush(kBrushFace);
        fill_rect(ClassicRect{old_scroll_left, view->hScroll.rect[1], int16_t(view->hScroll.rect[0] - 1),
                              int16_t(view->hScroll.rect[3] - 1)});
    }
    if (view->hScroll.scroll_bar)
        scroller_ctl(22, &view->hScroll, 0);
    arrangementRedrawFlags |= kArrangeRedrawParts | kArrangeRedrawTrackList | kArrangeRedrawRuler;
    run_arrangement_redraw(view);
}
