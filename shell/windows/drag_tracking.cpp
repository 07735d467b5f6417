// Mouse drag tracking: follows the mouse from the press to the release.

#include "shell/windows/drag_tracking.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "framework/ui/windows/classic_window.h"
#include "platform/gfx/gfx.h"
#include "platform/win/win.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/pointer.h"
#include "shell/dialogs/scrollers.h"
#include "shell/start/shell_state.h"

namespace pw = plat::win;
namespace pg = plat::gfx;
using namespace drag_flags;

namespace {

// Indexes for the y-first pairs. rect and limit run left, top, right, bottom instead, so kX goes
// with rect[0] and rect[2], and kY with rect[1] and rect[3].
constexpr int kY = 0;
constexpr int kX = 1;
constexpr int16_t kPenDotted = 15;
// Drawing the same shape twice in this mode takes it off again, so each outline or line must be
// redrawn with unchanged coordinates before those change.
constexpr int16_t kModeNotXor = 3;

bool has(const DragRecord& d, int32_t bits) { return (d.flags & bits) != 0; }
bool all_edges(const DragRecord& d) { return (d.flags & kEdges) == kEdges; }

// White behind the outline on documents whose type has bit 0x4, else the window colour.
void set_outline_background()
{
    const bool white = document_windows != nullptr && (document_windows->type & 0x4) != 0;
    pg::set_bk_color(draw_device(), white ? 0xFFFFFF : pg::sys_color(int(pg::SysColor::Window)));
}

// After the release, where the button came up (a move after it is not part of the drag).
void read_position(const DragRecord& d, bool released, int16_t pair[2])
{
    // Screen drags read screen coordinates, the others the shared mouse position. Both paths fill
    // the pair y first.
    if (has(d, kScreen)) {
        const pg::Point p = released ? pw::release_pos() : pw::cursor_pos();
        pair[kY] = int16_t(p.y);
        pair[kX] = int16_t(p.x);
    } else if (released) {
        read_release_pos(pair);
    } else {
        read_mouse_pos(pair);
    }
}

void keep_inside_limit(DragRecord& d)
{
    if (d.limit == nullptr)
        return;
    const int16_t* l = d.limit;
    // Shifts the rectangle back without changing its size: with a left limit of 10, 4..24 becomes
    // 10..30. The far edge is computed first because it needs the old near edge.
    if (d.rect[0] < l[0]) {
        d.rect[2] = int16_t(d.rect[2] + l[0] - d.rect[0]);
        d.rect[0] = l[0];
    }
    // Checked after the left edge, so a rectangle wider than the limit ends flush right: in
    // 0..100, -5..145 becomes 0..150 and then -50..100.
    if (d.rect[2] > l[2]) {
        d.rect[0] = int16_t(d.rect[0] - (d.rect[2] - l[2]));
        d.rect[2] = l[2];
    }
    if (d.rect[1] < l[1]) {
        d.rect[3] = int16_t(d.rect[3] + l[1] - d.rect[1]);
        d.rect[1] = l[1];
    }
    if (d.rect[3] > l[3]) {
        d.rect[1] = int16_t(d.rect[1] - (d.rect[3] - l[3]));
        d.rect[3] = l[3];
    }
}

// Shifts by the mouse's step since last, so last must be updated after the call and not before.
// With current equal to last it only applies the limit.
void move_rect(DragRecord* d)
{
    const int dx = d->current[kX] - d->last[kX];
    const int dy = d->current[kY] - d->last[kY];
    if (!has(*d, kLockX)) {
        d->rect[0] = int16_t(d->rect[0] + dx);
        d->rect[2] = int16_t(d->rect[2] + dx);
    }
    if (!has(*d, kLockY)) {
        d->rect[1] = int16_t(d->rect[1] + dy);
        d->rect[3] = int16_t(d->rect[3] + dy);
    }
    // Either scroll flag switches the limit off for both axes.
    if (!has(*d, kScrollX | kScrollY))
        keep_inside_limit(*d);
}

// One axis of the resize: low and high edge, the anchor and the mouse on it, the limit's ends,
// and the flags that fix the low or the high edge.
void resize_axis(int16_t& low, int16_t& high, int16_t anchor, int16_t mouse, const int16_t* limit_low,
                 const int16_t* limit_high, bool low_fixed, bool high_fixed)
{
    auto at_most = [&](int16_t v) { return limit_high != nullptr ? std::min(v, *limit_high) : v; };
    auto at_least = [&](int16_t v) { return limit_low != nullptr ? std::max(v, *limit_low) : v; };
    if (low_fixed) {
        // The fixed low edge stays put. A mouse at or before the anchor collapses the span to zero
        // width instead of turning it over.
        high = mouse > anchor ? at_most(mouse) : low;
    } else if (high_fixed) {
        if (mouse > anchor) {
            high = at_most(high);
            low = mouse;
        } else {
            low = at_least(mouse);
            high = std::max(anchor, high);
        }
    } else if (mouse > anchor) {
        // With no fixed edge the span turns over at the anchor, so low stays at or below high:
        // anchor 50 gives 50..80 for mouse 80 and 30..50 for mouse 30.
        low = anchor;
        high = at_most(mouse);
    } else {
        low = at_least(mouse);
        high = anchor;
    }
}

// Works from the anchor and the current mouse position, not from steps, so calling it again with
// the same position gives the same rectangle.
void resize_rect(DragRecord* d)
{
    const int16_t* l = d->limit;
    if (!has(*d, kLockX))
        resize_axis(d->rect[0], d->rect[2], d->anchor[kX], d->current[kX], l ? &l[0] : nullptr, l ? &l[2] : nullptr,
                    has(*d, kFromLeft), has(*d, kFromRight));
    if (!has(*d, kLockY))
        resize_axis(d->rect[1], d->rect[3], d->anchor[kY], d->current[kY], l ? &l[1] : nullptr, l ? &l[3] : nullptr,
                    has(*d, kFromTop), has(*d, kFromBottom));
}

void draw_drag_line(const DragRecord& d)
{
    set_draw_mode(kModeNotXor);
    select_pen(kPenBlack);
    draw_line(d.start[kX], d.start[kY], d.line_end[kX], d.line_end[kY]);
    set_draw_mode(0);
}

// Line mode: the line's far end follows the mouse (mirrored through the start with 0x10);
// the previous line is taken off first.
void move_line(DragRecord* d)
{
    // In line mode previous_rect is no rectangle but a mark that a line is shown. The old line
    // must go before line_end is overwritten, since drawing reads line_end.
    if (d->previous_rect[0] != 0 || d->previous_rect[1] != 0)
        draw_drag_line(*d);
    if (has(*d, kMirrorLine)) {
        // The mouse is the middle of the line: start 10 and mouse 25 put the far end at 40.
        d->line_end[kY] = int16_t(2 * d->current[kY] - d->start[kY]);
        d->line_end[kX] = int16_t(2 * d->current[kX] - d->start[kX]);
    } else {
        d->line_end[kY] = d->current[kY];
        d->line_end[kX] = d->current[kX];
    }
    draw_drag_line(*d);
    // Marks that a line is shown.
    d->previous_rect[0] = 1;
}

// Lines through the rectangle's bottom and left edges, right across the limit. Calls come in pairs
// around a change of rect: the first takes the old lines off, the second shows the new ones.
void crosshair(const DragRecord& d)
{
    if (!has(d, kCrosshair) || d.limit == nullptr)
        return;
    set_draw_mode(kModeNotXor);
    set_outline_background();
    select_pen(kPenDotted);
    draw_line(d.limit[0], d.rect[3], d.limit[2], d.rect[3]);
    draw_line(d.rect[0], d.limit[1], d.rect[0], d.limit[3]);
    set_draw_mode(0);
}

void feedback(DragRecord& d)
{
    if (d.feedback != nullptr)
        d.feedback(&d);
}

// Moves one scroller when the mouse is beyond the limit on its axis; answers whether it moved.
bool auto_scroll(DragRecord& d, Scroller* s, int axis)
{
    if (s == nullptr || d.limit == nullptr)
        return false;
    const int16_t low = axis == kX ? d.limit[0] : d.limit[1];
    const int16_t high = axis == kX ? d.limit[2] : d.limit[3];
    // A reference into the record: the mouse position itself is pulled back to the limit, even
    // when the scroller then cannot move.
    int16_t& at = d.current[axis];
    int32_t step = 0;
    if (at > high) {
        // More than 12 units beyond the limit scrolls by a page, less by a line: with a limit of
        // 200, 212 takes line_step and 213 takes page_step.
        step = at - high > 12 ? s->page_step : s->line_step;
        at = high;
    } else if (at < low) {
        step = -(low - at > 12 ? s->page_step : s->line_step);
        at = low;
    } else {
        return false;
    }
    if (!scroller_scroll_by(s, step, axis == kX && has(d, kScrollPastMaximum)))
        return false;
    const int32_t moved = s->scrolled != nullptr ? s->scrolled(s) : 0;
    scroller_ctl(1, s, 0);
    // The anchor belongs to the content, so it shifts by what the scrolled callback reports: a
    // result of -16 takes an anchor of 100 to 84, and the resize then spans from there.
    d.anchor[axis] = int16_t(d.anchor[axis] + moved);
    return true;
}

// Returns a scroller to the position it had before the drag. The callback's result is ignored
// here, as no anchor needs to follow any more.
void put_back(Scroller* s, int32_t position)
{
    if (s == nullptr || s->position == position)
        return;
    s->position = position;
    scroller_ctl(2, s, position);
    if (s->scrolled != nullptr)
        s->scrolled(s);
    scroller_ctl(1, s, 0);
}

}  // namespace

// Resets the whole record, whatever its size: flags and numbers become 0, and the limit, scrollers
// and callbacks become null, which the drag treats as absent.
void clear_100_bytes(DragRecord* drag)
{
    if (drag != nullptr)
        *drag = DragRecord{};
}

bool scroller_scroll_by(Scroller* scroller, int32_t delta, bool past_maximum)
{
    if (scroller == nullptr || delta == 0)
        return false;
    const int32_t old = scroller->position;
    // Added in 64 bits, so a large delta cannot overflow before the limits are applied.
    int64_t next = int64_t(old) + delta;
    // Only the limit in the direction of travel counts here. At position 120 with maximum 100, a
    // step of +10 gives 100, which the check below turns back into 120, so the answer is false.
    if (delta < 0)
        next = std::max<int64_t>(next, scroller->minimum);
    else if (!past_maximum)
        next = std::min<int64_t>(next, scroller->maximum);
    next = std::clamp<int64_t>(next, 0, INT32_MAX);
    // A position already beyond its limit is not pulled back by a step the other way.
    if ((delta > 0 && next < old) || (delta < 0 && next > old))
        next = old;
    scroller->position = int32_t(next);
    return scroller->position != old;
}

void drag_outline(DragRecord* drag)
{
    if (drag == nullptr)
        return;
    const int16_t* r = drag->rect;
    // A rectangle without width or height draws nothing, on the showing call and on the removing
    // call alike.
    if (r[2] == r[0] || r[3] == r[1])
        return;
    // The outline lies one unit outside the rectangle unless the flag puts it right on it. Spans
    // over 3 then lose one at the far end: 10..50 grows to 9..51 and is drawn as 9..50, while
    // 10..11 stays 9..12.
    const int grow = (drag->flags & kOutlineOnRect) != 0 ? 0 : 1;
    int left = r[0] - grow, top = r[1] - grow, right = r[2] + grow, bottom = r[3] + grow;
    if (right - left > 3)
        --right;
    if (bottom - top > 3)
        --bottom;
    set_outline_background();
    const ClassicRect outline = classic_rect(left, top, right, bottom);
    if ((drag->flags & kFocusOutline) != 0) {
        draw_focus_rect(outline);
        return;
    }
    set_draw_mode(kModeNotXor);
    select_pen(kPenBlack);
    draw_rect_outline(outline);
    set_draw_mode(0);
}

// Runs the whole drag and returns when the button is up, or after one pass with kSingleStep. The
// press position must already be in shared_mouse_x and shared_mouse_y. Whatever the caller put in
// move is replaced, and the other callbacks may be null.
void track_mouse_drag(DragRecord* drag)
{
    if (drag == nullptr)
        return;
    DragRecord& d = *drag;
    push_clip();
    const bool screen = has(d, kScreen);
    pg::DcId display;
    if (screen) {
        // The rectangle and the press point go from the current window to screen coordinates and
        // stay so after the return. The limit is not mapped, so it has to be in screen coordinates
        // already.
        pg::Point corners[2] = {{d.rect[0], d.rect[1]}, {d.rect[2], d.rect[3]}};
        pg::Point mouse{shared_mouse_x, shared_mouse_y};
        if (current_draw_window && current_draw_window != kPrinterTarget &&
            current_draw_window != ChildWindow::kPendingWindow) {
            pw::map_window_points(current_draw_window, {}, std::span<pg::Point>(corners, 2));
            pw::map_window_points(current_draw_window, {}, std::span<pg::Point>(&mouse, 1));
        }
        d.rect[0] = int16_t(corners[0].x);
        d.rect[1] = int16_t(corners[0].y);
        d.rect[2] = int16_t(corners[1].x);
        d.rect[3] = int16_t(corners[1].y);
        shared_mouse_x = int16_t(mouse.x);
        shared_mouse_y = int16_t(mouse.y);
        release_drawing_objects();
        push_draw_target();
        display = pg::dc_display();
        current_draw_window = {};
        current_draw_dc = display.v;
    }
    if (d.limit != nullptr)
        set_clip_rect(classic_rect(d.limit[0], d.limit[1], d.limit[2], d.limit[3]));
    // Remembered before any auto-scrolling, for put_back at the end.
    const int32_t vertical_start = d.vertical != nullptr ? d.vertical->position : 0;
    const int32_t horizontal_start = d.horizontal != nullptr ? d.horizontal->position : 0;

    d.current[kY] = d.anchor[kY] = shared_mouse_y;
    d.current[kX] = d.anchor[kX] = shared_mouse_x;
    // With a fixed edge the drag starts at that edge, not at the press: left edge 20 and a press
    // at 90 make 20 the anchor. With all four edge bits set the press point is kept.
    if (!all_edges(d)) {
        if (has(d, kFromLeft))
            d.current[kX] = d.rect[0];
        else if (has(d, kFromRight))
            d.current[kX] = d.rect[2];
        if (has(d, kFromTop))
            d.current[kY] = d.rect[1];
        else if (has(d, kFromBottom))
            d.current[kY] = d.rect[3];
    }
    const bool constrained = (d.flags & kConstrain) != 0 && d.constrain != nullptr;
    // Runs before the copies below, so that anchor, last and start take the constrained point too.
    if (constrained)
        d.constrain(&d);
    std::memcpy(d.anchor, d.current, sizeof d.anchor);
    std::memcpy(d.last, d.current, sizeof d.last);
    std::memcpy(d.start, d.current, sizeof d.start);
    if (!has(d, kKeepValues))
        std::memset(d.values, 0, sizeof d.values);

    const bool line = has(d, kLine);
    // Line mode wins over move mode, and resizing is what remains when neither flag is set.
    d.move = line ? move_line : has(d, kMoveMode) ? move_rect : resize_rect;
    if (line)
        std::memset(d.previous_rect, 0, sizeof d.previous_rect);
    // A free resize starts as an empty rectangle at the press point, on the axes that are neither
    // locked nor tied to an edge.
    if (!line && !has(d, kMoveMode)) {
        if (!has(d, kLockY) && !has(d, kFromTop | kFromBottom))
            d.rect[1] = d.rect[3] = d.current[kY];
        if (!has(d, kLockX) && !has(d, kFromLeft | kFromRight))
            d.rect[0] = d.rect[2] = d.current[kX];
    }

    if (!line)
        std::memcpy(d.previous_rect, d.rect, sizeof d.rect);
    d.move(&d);
    if (d.draw != nullptr)
        d.draw(&d);
    feedback(d);
    crosshair(d);

    // The Shift lock's axis: 0 none yet, kX kept (horizontal only) or kY kept.
    int locked_axis = -1;
    // The release is seen after the poll drained the last moves, so one more pass reads where
    // the button came up.
    bool released = false;
    for (;;) {
        int16_t pair[2];
        read_position(d, released, pair);
        d.current[kY] = pair[kY];
        d.current[kX] = pair[kX];
        // Constrained before the comparison with last, so mouse movement that lands on the same
        // constrained point redraws nothing.
        if (constrained)
            d.constrain(&d);
        // The pass after the release keeps the lock the drag ended with.
        const bool shift_held = released ? locked_axis >= 0 : (pw::async_key_state(pw::Vk::Shift) & 0x8000) != 0;
        if (has(d, kShiftLock) && shift_held) {
            const int dy = d.current[kY] - d.last[kY];
            const int dx = d.current[kX] - d.last[kX];
            // The axis with the smaller movement is held at its last value, and a tie holds x: dy
            // 2 and dx 7 keep y. The choice stands until Shift is let go. No choice is -1, because
            // kY is 0.
            if (locked_axis < 0 && (dx != 0 || dy != 0))
                locked_axis = std::abs(dy) < std::abs(dx) ? kY : kX;
            if (locked_axis >= 0)
                d.current[locked_axis] = d.last[locked_axis];
        } else {
            locked_axis = -1;
        }
        // A mouse resting beyond the limit still gets here on each pass while its axis
        // auto-scrolls: last holds the clamped 200 while the mouse reads 215, so scrolling goes on
        // without movement.
        if (d.current[kY] != d.last[kY] || d.current[kX] != d.last[kX]) {
            // Feedback and crosshair come off while rect still has the values they were drawn
            // with, and before scrolling shifts the content under them.
            feedback(d);
            crosshair(d);
            // One axis scrolls per pass: vertical gets its turn only when horizontal did not move.
            const bool across = has(d, kScrollX) && auto_scroll(d, d.horizontal, kX);
            if (has(d, kScrollY) && !across)
                auto_scroll(d, d.vertical, kY);
            d.move(&d);
            if (d.draw != nullptr)
                d.draw(&d);
            crosshair(d);
            if (!line)
                std::memcpy(d.previous_rect, d.rect, sizeof d.rect);
            std::memcpy(d.last, d.current, sizeof d.last);
            feedback(d);
        }
        if (released || has(d, kSingleStep))
            break;
        delay_ticks(4);
        released = poll_step(0) == 0;
    }

    crosshair(d);
    // current equals last by now, so this last move does not shift the rectangle further.
    d.move(&d);
    if (d.draw != nullptr)
        d.draw(&d);
    // Makes the number of feedback calls even: one before the loop, two for each change and this
    // one, so an XOR callback leaves nothing on the screen.
    feedback(d);
    if (line)
        draw_drag_line(d);  // takes the shown line off
    if (d.limit != nullptr)
        set_clip_rect(classic_rect(d.limit[0], d.limit[1], d.limit[2], d.limit[3]));
    // Resizes and lines scroll back to where they began. Moves, and drags with kKeepScrolled,
    // leave the scrollers where they ended.
    if (!has(d, kKeepScrolled | kMoveMode)) {
        put_back(d.vertical, vertical_start);
        put_back(d.horizontal, horizontal_start);
    }
    // Runs after the scrollers are back but before the drawing target and clip are restored, so it
    // can still draw on the drag's target.
    if (d.finish != nullptr)
        d.finish(&d);
    if (screen) {
        // Drawing objects are released while the display context still exists, and the earlier
        // target returns after the context is deleted.
        release_drawing_objects();
        current_draw_dc = 0;
        pg::dc_delete(display);
        pop_draw_target();
    }
    pop_clip();
}
