/*
 * Places, sizes, drags, repaints and titles the classic windows, keeping each ChildWindow record
 * in step with its system window. Most functions first ask has_window, because a record can exist
 * before its window does; several then update only the record, and the place takes effect later.
 * Records use inclusive ClassicRect edges and usually the client size, so system_rect and
 * frame_extra convert on the way to the window system. The drag loop relies on the polls of
 * pointer.cpp, and install_geometry_links hands four of the functions to the shell's event links.
 */
#include "shell/windows/window_geometry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "framework/core/message_box.h"
#include "platform/base/clock.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/win/codes.h"
#include "platform/win/input/input.h"
#include "platform/win/menus/mdi.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/event_links.h"
#include "shell/start/pending_services.h"
#include "shell/windows/pointer.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "song/model/rect_helpers.h"

namespace pw = plat::win;
namespace gfx = plat::gfx;
using pw::WinId;

namespace {

// True only during the move_window call in set_client_size. The size messages of that call are
// sent before it returns, so code handling them can tell this resize from one made by the user.
bool g_layer_resizing = false;

constexpr int kGripBox = 15;     // the size grip, pixels
constexpr int kGripInset = 16;   // from the bottom-right corner

bool has_window(const ChildWindow* window)
{
    // The pending marker is non-null but no real handle, so it has to be ruled out separately
    // before any window call.
    return window != nullptr && window->window && window->window != ChildWindow::kPendingWindow;
}

// The window's outer size less its client size: its frame and caption.
pw::Point frame_extra(WinId window)
{
    // An outer size of 208 by 134 around a client area of 200 by 100 gives (8, 34).
    const pw::Rect outer = pw::window_rect(window);
    const pw::Rect client = pw::client_rect(window);
    return {outer.width() - client.width(), outer.height() - client.height()};
}

// A classic rectangle (inclusive edges) as the window system takes it.
pw::Rect system_rect(const ClassicRect& r) { return {r.left, r.top, r.right + 1, r.bottom + 1}; }

bool intersect(const ClassicRect& a, const ClassicRect& b, ClassicRect* out)
{
    // With inclusive edges, rectangles that share a single column or row do intersect: a right
    // edge of 10 and a left edge of 10 leave a strip one pixel wide. When nothing is shared, out
    // stays untouched.
    const ClassicRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                        std::min(a.bottom, b.bottom)};
    if (r.left > r.right || r.top > r.bottom)
        return false;
    *out = r;
    return true;
}

// Moves an existing window to the record's place: the record holds the client size.
void move_to_record(ChildWindow* window)
{
    const pw::Point extra = frame_extra(window->window);
    pw::move_window(window->window, window->x, window->y, window->width + extra.x, window->height + extra.y, true);
}

void move_centred(WinId handle, int width, int height, bool repaint)
{
    // A width of 400 on a screen of 1920 gives x = 760. A window larger than the screen gets a
    // negative origin and hangs over equally on both sides.
    pw::move_window(handle, (pw::metric(pw::Metric::CxScreen) - width) / 2, (pw::metric(pw::Metric::CyScreen) - height) / 2,
                    width, height, repaint);
}

// A dialog drag waits this long for input while the pointer rests; the frame is redrawn at
// most every two ticks.
constexpr uint32_t kDragPollMs = 16;
constexpr uint32_t kDragFrameMs = 32;

// The drag frame of a dialog dragged without its contents: the focus rectangle of its place,
// drawn through the drawing state in not-XOR mode with pen 10, so that drawing the same
// frame again takes it away.
constexpr int16_t kDragPen = 10;

void draw_drag_frame(const pw::Rect& r)
{
    // The window system's right and bottom lie one pixel outside, while ClassicRect includes them.
    draw_focus_rect(ClassicRect{int16_t(r.left), int16_t(r.top), int16_t(r.right - 1), int16_t(r.bottom - 1)});
}

}  // namespace

// ---- Placement and size

void default_window_place(ChildWindow* window)
{
    if (window == nullptr)
        return;
    // The record is filled before the window is looked at, so one whose window is still to be
    // created gets its place too.
    window->x = 0;
    window->y = 0;
    int16_t width = screen_metrics.default_width;
    int16_t height = screen_metrics.default_height;
    if (mdi_client) {
        const pw::Rect area = pw::client_rect(mdi_client);
        // The default size is cut to the MDI client area, so that the window fits inside its
        // parent.
        width = int16_t(std::min<int>(width, area.width()));
        height = int16_t(std::min<int>(height, area.height()));
    }
    window->width = width;
    window->height = height;
    if (!has_window(window))
        return;
    // A zoomed or minimised window is restored first; the move would otherwise apply to that state
    // and not to the normal one.
    if (pw::is_zoomed(window->window) || pw::is_iconic(window->window))
        pw::show_window(window->window, pw::Show::Restore);
    window->state = int16_t(window->state & ~(ChildWindow::kMaximised | ChildWindow::kMinimised));
    redraw_resize_areas(window, 3);
    pw::move_window(window->window, 0, 0, width, height, true);
}

void keep_window_on_screen(ChildWindow* window)
{
    if (window == nullptr)
        return;
    const ScreenMetrics& m = screen_metrics;
    constexpr int16_t kDefaultX = 0;
    constexpr int16_t kDefaultY = 0;
    int x = window->x, y = window->y, width = window->width, height = window->height;
    if (x > m.width)
        x = 0;
    // A window reaching past the right limit goes back to the left edge and is cut to the default
    // width. With a default width of 1000, x = 900 and width = 400 give x = 0 and width still 400.
    // A negative x is kept, because the smaller of x and 0 is taken.
    if (x + width > kDefaultX + m.default_width) {
        x = std::min<int>(x, kDefaultX);
        width = std::min<int>(width, m.default_width);
    }
    // The minimum is applied last and therefore wins if the maximum should ever be the smaller of
    // the two.
    width = std::max<int>(std::min<int>(width, m.max_client_width), kMinimumWindowWidth);
    if (y > m.screen_cy)
        y = 0;
    // The same rule for the height, except that the limit leaves room for the menu while the cut
    // goes to the default height.
    if (y + height > m.max_client_height - m.menu_height) {
        y = std::min<int>(y, kDefaultY);
        height = std::min<int>(height, m.default_height);
    }
    height = std::max<int>(std::min<int>(height, m.max_client_height), kMinimumWindowHeight);
    window->x = int16_t(x);
    window->y = int16_t(y);
    window->width = int16_t(width);
    window->height = int16_t(height);
    if (has_window(window))
        move_to_record(window);
}

void maximised_place(ChildWindow* window)
{
    if (window == nullptr)
        return;
    const int cx = pw::metric(pw::Metric::CxFrame);
    const int cy = pw::metric(pw::Metric::CyFrame);
    const int caption = screen_metrics.caption_height;
    // The origin lies up and left of the parent's client area by the frame and caption, which
    // hides them, and the size grows to make up for it. With a frame of 4 by 4 and a caption of
    // 19: x = -4, y = -23, width + 12 and height + 25.
    window->x = int16_t(-cx);
    window->y = int16_t(-(caption + cy));
    window->width = int16_t(maximised_child_width + 3 * cx);
    window->height = int16_t(maximised_child_height + caption + cy + cy / 2);
}

bool layer_resizing() { return g_layer_resizing; }

void set_client_size(ChildWindow* window, const pw::Rect& client)
{
    if (window == nullptr)
        return;
    window->width = int16_t(client.width());
    window->height = int16_t(client.height());
    // Before the window is open only the record changes.
    if ((window->state & ChildWindow::kOpen) == 0 || !has_window(window))
        return;
    // The place stays: the window's top-left corner in its parent's client coordinates.
    const pw::Rect outer = pw::window_rect(window->window);
    const WinId parent = pw::parent(window->window);
    // move_window wants a child's position in its parent's client coordinates, while window_rect
    // answers in screen coordinates. A window without a parent uses the screen position as it is.
    const pw::Point at = parent ? pw::screen_to_client(parent, {outer.left, outer.top}) : pw::Point{outer.left, outer.top};
    const pw::Point extra = frame_extra(window->window);
    g_layer_resizing = true;
    pw::move_window(window->window, at.x, at.y, window->width + extra.x, window->height + extra.y, true);
    g_layer_resizing = false;
    // The grip does not follow the corner by itself. At a client width of 300 it sits from 284 up
    // to 299.
    if (window->sizeGrip)
        pw::move_window(window->sizeGrip, window->width - kGripInset, window->height - kGripInset, kGripBox, kGripBox,
                        true);
}

int16_t get_window_client_rect(ChildWindow* window, pw::Rect* out)
{
    if (window == nullptr || out == nullptr)
        return 0;
    // The frame window and records without a window answer with the recorded size; for the others
    // the window system is asked.
    if (window->window == frame_window || !has_window(window))
        *out = pw::Rect{0, 0, window->width, window->height};
    else
        *out = pw::client_rect(window->window);
    return 1;
}

int16_t call_with_client_rect(ChildWindow* window, AreaFunction function, void* data)
{
    if (window == nullptr || function == nullptr)
        return 0;
    const ClassicRect area{0, 0, window->width, window->height};
    function(&area, data);
    return 1;
}

int16_t store_window_rect(ChildWindow* window)
{
    if (!has_window(window))
        return 0;
    // Stores screen coordinates and the outer size, not the client size that move_to_record works
    // from; that function would add the frame a second time to a record filled here.
    const pw::Rect r = pw::window_rect(window->window);
    window->x = int16_t(r.left);
    window->y = int16_t(r.top);
    window->width = int16_t(r.width());
    window->height = int16_t(r.height());
    return 1;
}

void center_window(ChildWindow* window, bool repaint)
{
    if (store_window_rect(window) == 0)
        return;
    move_centred(window->window, window->width, window->height, repaint);
}

void center_window_handle(WinId handle, bool repaint)
{
    if (!handle)
        return;
    const pw::Rect r = pw::window_rect(handle);
    move_centred(handle, r.width(), r.height(), repaint);
}

void move_window_rect(ChildWindow* window, const int16_t place[4], bool repaint)
{
    if (!has_window(window) || place == nullptr)
        return;
    // The four values are left, top, width and height, not the edges of a rectangle.
    pw::move_window(window->window, place[0], place[1], place[2], place[3], repaint);
}

int16_t window_position(ChildWindow* window, pw::Point* point, bool set)
{
    if (!has_window(window) || point == nullptr)
        return 0;
    // Works on the normal rectangle of the placement, so a minimised or maximised window reports
    // and changes the place it will be restored to.
    pw::Placement placement;
    if (!pw::get_placement(window->window, &placement))
        return 0;
    if (!set) {
        *point = {placement.normal.left, placement.normal.top};
        return 1;
    }
    const int width = placement.normal.width();
    const int height = placement.normal.height();
    // Only the corner moves and the size is kept: {100, 50, 500, 350} set to (10, 20) becomes {10,
    // 20, 410, 320}.
    placement.normal = {point->x, point->y, point->x + width, point->y + height};
    pw::set_placement(window->window, placement);
    store_window_rect(window);
    return 1;
}

void drag_window(ChildWindow* window)
{
    if (!has_window(window))
        return;
    const WinId dialog = window->window;
    // Where the pointer held the dialog at the press (the pointer may have moved on since),
    // from its outer top-left corner.
    const pw::Point start = pw::message_pos();
    const pw::Rect outer = pw::window_rect(dialog);
    // Stays constant for the whole drag. A press at (350, 220) on a dialog at (300, 200) gives
    // (50, 20), so a pointer at (400, 300) later puts the corner at (350, 280).
    const pw::Point grip{start.x - outer.left, start.y - outer.top};
    // The record takes the outer size here, because place_at and the moves below use it without
    // adding a frame.
    window->width = int16_t(outer.width());
    window->height = int16_t(outer.height());
    const bool contents = drag_full_windows != 0;
    gfx::DcId screen{};
    pw::Rect last = outer;
    if (!contents) {
        // The screen becomes the drawing target meanwhile; the previous one comes back after,
        // and gives up its pen and brush first, as before any release of its context.
        release_drawing_objects();
        push_draw_target();
        screen = pw::get_dc({});
        current_draw_window = {};
        current_draw_dc = screen.v;
        set_draw_mode(3);
        select_pen(kDragPen);
        // The first frame goes up before the loop, since each step begins by drawing the last
        // frame again to remove it.
        draw_drag_frame(last);
    }
    const pw::Rect screen_area{0, 0, pw::metric(pw::Metric::CxScreen), pw::metric(pw::Metric::CyScreen)};
    const auto place_at = [&](pw::Point at) {
        return pw::Rect{at.x - grip.x, at.y - grip.y, at.x - grip.x + window->width, at.y - grip.y + window->height};
    };
    const auto move_dialog = [&](const pw::Rect& next) {
        pw::move_window(dialog, next.left, next.top, window->width, window->height, true);
        // Repaints what the dialog has just uncovered at once instead of waiting for the next
        // paint message.
        if (mdi_client)
            pw::update_window(mdi_client);
        // A dialog partly beyond the screen edge is repainted at once too, as the parts coming
        // back into view have no pixels to copy.
        if (next.left < screen_area.left || next.top < screen_area.top || next.right > screen_area.right ||
            next.bottom > screen_area.bottom)
            pw::update_window(dialog);
    };
    // Besides testing the button, each pass runs the deferred calls and the shared mouse update,
    // so the program stays alive during the drag.
    while (mouse_held() != 0) {
        // While this is set the position reads fail and the shared mouse position stands still; a
        // step of the loop may have set it again.
        interaction_suspended = 0;
        pw::set_cursor(move_cursor());
        const pw::Rect next = place_at(pw::cursor_pos());
        if (next == last) {
            // Nothing moved: wait for input instead of spinning on the pointer.
            pw::wait_message_for(kDragPollMs);
            continue;
        }
        if (contents) {
            move_dialog(next);
        } else {
            // Old frame away, new frame on, and then last takes the new place. If last ever
            // differed from what is on the screen, the next removal would leave a stray frame
            // behind.
            draw_drag_frame(last);
            draw_drag_frame(next);
            // The frame's pace, yielding meanwhile so that input keeps arriving.
            plat::sleep_ms(kDragFrameMs);
        }
        last = next;
    }
    // The drag ends where the button came up, even when the last move and the release
    // arrived in one step.
    const pw::Rect end = place_at(pw::cursor_pos());
    if (!contents) {
        // Removes the remaining frame before the dialog moves. The pen and brush must leave the
        // screen context before it is released, and the earlier drawing target comes back only
        // after that.
        draw_drag_frame(last);
        release_drawing_objects();
        pw::release_dc({}, screen);
        current_draw_dc = 0;
        pop_draw_target();
        pw::move_window(dialog, end.left, end.top, window->width, window->height, true);
    } else if (end != last) {
        // The contents have followed the pointer all along, so a last move is needed only if the
        // release came somewhere else.
        move_dialog(end);
    }
    set_arrow_cursor();
}

void arrange_windows(uint32_t message, uintptr_t wparam)
{
    // Saved and restored so that a caller which already suppresses the ticks keeps them
    // suppressed.
    const int16_t before = ticks_suppressed;
    ticks_suppressed = 1;
    if (mdi_client)
        pw::send_message(mdi_client, message, wparam, 0);
    ticks_suppressed = before;
    // The records are marked as not maximised whatever the message was, and also when there is no
    // MDI client to receive it.
    for (ChildWindow* w = document_windows; w != nullptr; w = w->next)
        w->state = int16_t(w->state & ~ChildWindow::kMaximised);
}

void tile_windows_of_type(int32_t mask, int16_t direction)
{
    std::vector<ChildWindow*> disabled;
    for (ChildWindow* w = document_windows; w != nullptr; w = w->next)
        if ((w->type & mask) == 0 && has_window(w)) {
            // The MDI client can be told to skip disabled windows but knows nothing of types, so
            // windows of other types are disabled while it tiles. Those disabled here are
            // remembered and enabled again afterwards.
            pw::enable_window(w->window, false);
            disabled.push_back(w);
        }
    if (mdi_client)
        pw::send_message(mdi_client, pw::Msg::MdiTile, pw::MdiTile::SkipDisabled | uintptr_t(direction != 0 ? 1 : 0), 0);
    for (ChildWindow* w : disabled)
        pw::enable_window(w->window, true);
}

// ---- Repainting

void invalidate_window_rect(ChildWindow* window, const ClassicRect* rect)
{
    if (!has_window(window))
        return;
    if (rect != nullptr) {
        const pw::Rect r = system_rect(*rect);
        pw::invalidate_rect(window->window, &r, true);
    } else {
        pw::invalidate_rect(window->window, nullptr, true);
    }
    // Paints before returning, so the caller can count on the new contents being on the screen.
    pw::update_window(window->window);
}

void redraw_window_area(ChildWindow* window, AreaFunction function, void* data, const ClassicRect* rect)
{
    // A closing window is not painted any more, and screen redraws are held back while printing.
    if (window == nullptr || (window->state & ChildWindow::kClosing) != 0 || printing != 0)
        return;
    push_clip();
    if (rect != nullptr)
        set_clip_rect(*rect);
    else
        clear_clip();
    if (function != nullptr) {
        // Without a function the window paints itself: the rectangle travels in args[0] to args[3]
        // of the paint event, overwriting what they held. With neither function nor rectangle
        // nothing is drawn.
        function(rect, data);
    } else if (rect != nullptr) {
        window->args[0] = rect->left;
        window->args[1] = rect->top;
        window->args[2] = rect->right;
        window->args[3] = rect->bottom;
        send_window_event(window, kEventPaint);
    }
    pop_clip();
}

void redraw_under_dialogs(AreaFunction function, void* data, const ClassicRect* area, int16_t dx, int16_t dy)
{
    ChildWindow* front = document_windows;
    if (!has_window(front) || function == nullptr)
        return;
    ClassicRect bounds;
    if (area != nullptr) {
        bounds = *area;
    } else {
        const pw::Rect c = pw::client_rect(front->window);
        bounds = {0, 0, int16_t(c.right - 1), int16_t(c.bottom - 1)};
    }
    const int height = bounds.bottom - bounds.top + 1;
    const int width = bounds.right - bounds.left + 1;
    // A scroll by more than the area's own size moves no old pixels within it, so nothing copied
    // from under a dialog can remain.
    const bool scrolled = (dy != 0 && std::abs(dy) <= height) || (dx != 0 && std::abs(dx) <= width);
    if (!scrolled)
        return;
    for (ChildWindow* d = modeless_dialogs; d != nullptr; d = d->next) {
        if (!has_window(d) || !pw::is_visible(d->window))
            continue;
        const pw::Rect s = pw::window_rect(d->window);
        const pw::Point tl = pw::screen_to_client(front->window, {s.left, s.top});
        const ClassicRect over{int16_t(tl.x), int16_t(tl.y), int16_t(tl.x + s.width() - 1), int16_t(tl.y + s.height() - 1)};
        ClassicRect covered;
        if (!intersect(over, bounds, &covered))
            continue;
        // Pixels a dialog covered were not the document's, and the scroll has carried them along.
        // A dialog over rows 100 to 199 scrolled by dy = -50 leaves wrong rows at 50 to 149, and
        // those are redrawn.
        offset_rect(covered, dx, dy);
        ClassicRect still;
        // The overlap only decides whether to draw; the function receives the whole shifted
        // rectangle, which may reach beyond the bounds.
        if (intersect(covered, bounds, &still))
            function(&covered, data);
    }
}

void redraw_screen_rect(const ClassicRect& rect)
{
    const pw::Rect r = system_rect(rect);
    // The empty window handle means the desktop, so all windows under the rectangle are repainted,
    // frames and children included, before the call returns.
    pw::redraw_window({}, &r, {},
                      pw::Rdw::Invalidate | pw::Rdw::Erase | pw::Rdw::Frame | pw::Rdw::AllChildren | pw::Rdw::UpdateNow);
}

void redraw_resize_areas(ChildWindow* window, int16_t which)
{
    if (!has_window(window) || (window->kind & ChildWindow::kToolkit) != 0)
        return;
    // Bit 1 of which selects the area that depends on the height, bit 2 the one that depends on
    // the width; 3 takes both. A first value of -1 marks an area as unused.
    const int16_t* areas[2] = {(which & 1) != 0 ? window->heightRedrawArea : nullptr,
                               (which & 2) != 0 ? window->widthRedrawArea : nullptr};
    for (const int16_t* a : areas) {
        if (a == nullptr || a[0] == -1)
            continue;
        const pw::Rect r = system_rect(ClassicRect{a[0], a[1], a[2], a[3]});
        // Neither erased nor painted here; the areas join the window's next paint.
        pw::invalidate_rect(window->window, &r, false);
    }
}

// ---- Titles

void shorten_middle(const char* text, std::string& buffer, int length)
{
    const std::string t = text != nullptr ? text : "";
    if (int(t.size()) <= length) {
        buffer += t;
        return;
    }
    // The three dots come out of the length and the rest is halved, rounding down: length 20 keeps
    // 8 characters at each end, 19 in all. Lengths below 5 leave only the dots.
    const size_t keep = size_t(std::max(length - 3, 0) / 2);
    buffer += t.substr(0, keep);
    buffer += "...";
    buffer += t.substr(t.size() - keep);
}

void set_frame_title(const char* name)
{
    if (!frame_window)
        return;
    std::string title;
    if (name != nullptr && name[0] != '\0') {
        // Allows one character per 12 pixels of screen width, so 160 on a screen of 1920. The
        // result is appended to title, which is still empty here.
        shorten_middle(name, title, pw::metric(pw::Metric::CxScreen) / 12);
        title += " - ";
    }
    title += program_title();
    pw::set_window_text(frame_window, title);
}

void apply_window_title(ChildWindow* window)
{
    if (!has_window(window))
        return;
    pw::set_window_text(window->window, window->title);
    set_window_menu_title(window);
}

int16_t get_window_text(ChildWindow* window, char* buffer, int16_t size)
{
    if (!has_window(window) || buffer == nullptr || size <= 0)
        return 0;
    const std::string text = pw::window_text(window->window);
    // Leaves room for the terminator: a title of 10 characters in a buffer of 8 gives 7 characters
    // and the answer 7. When the function answers 0 for a bad argument, the buffer is not touched.
    const size_t n = std::min(text.size(), size_t(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return int16_t(n);
}

void install_geometry_links()
{
    // Works on a copy of the current links and writes it back whole, so that links installed by
    // others survive.
    ShellEventLinks links = shell_event_links();
    links.layer_resizing = layer_resizing;
    links.set_client_size = set_client_size;
    links.redraw_resize_areas = redraw_resize_areas;
    links.drag_window = drag_window;
    set_shell_event_links(links);
}
