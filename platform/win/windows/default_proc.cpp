/*
 * Gives windows their standard behaviour: it answers the messages a window procedure passes on,
 * draws the frame and runs the modal loops for caption buttons, moving and sizing. A press on the
 * frame becomes a system command sent back to the window, so its own procedure can step in before
 * the command is carried out here. Window state is read under the shared mutex in short blocks
 * that end before messages are sent or frames drawn, because those take the mutex again. Menus,
 * scroll bars and parts of the painting go through replaceable hooks.
 */
#include "platform/win/windows/default_proc.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/blit.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/font.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/text.h"
#include "platform/win/input/focus.h"
#include "platform/win/input/input.h"
#include "platform/win/internal.h"
#include "platform/win/windows/message.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"

namespace plat::win {

using namespace detail;

namespace {

using gfx::SysColor;

gfx::GdiId brush(SysColor c) { return gfx::sys_color_brush(static_cast<int>(c)); }

// The caption font: the classic bold 8-point sans (11 pixels of character height at 96 dpi).
gfx::GdiId caption_font() {
    // Created on the first call and then shared by all captions, so callers must not delete it.
    static const gfx::GdiId font = gfx::font_create(gfx::font_desc("MS Sans Serif", -11, 700));
    return font;
}

void fill(gfx::DcId dc, Rect r, SysColor c) {
    if (!r.empty()) gfx::fill_rect(dc, r, brush(c));
}

// A ring of `t` pixels just inside r.
void ring(gfx::DcId dc, Rect r, int t, SysColor c) {
    // The top and bottom strips take the corners and the side strips fit between them, so no pixel
    // is filled twice.
    fill(dc, {r.left, r.top, r.right, r.top + t}, c);
    fill(dc, {r.left, r.bottom - t, r.right, r.bottom}, c);
    fill(dc, {r.left, r.top + t, r.left + t, r.bottom - t}, c);
    fill(dc, {r.right - t, r.top + t, r.right, r.bottom - t}, c);
}

void pixel_run(gfx::DcId dc, int x, int y, int n, gfx::ColorRef c) {
    for (int i = 0; i < n; ++i) gfx::set_pixel(dc, {x + i, y}, c);
}

// The glyph of a caption button, centred in the button, drawn in colour c with offset d.
void draw_glyph(gfx::DcId dc, Rect b, CaptionGlyph g, gfx::ColorRef c, int d) {
    // The offset d moves the glyph right and down together, which gives the pressed look and the
    // highlight of a disabled button.
    const int cx = b.left + b.width() / 2 + d, cy = b.top + b.height() / 2 + d;
    switch (g) {
    case CaptionGlyph::Close:
        // Two strokes, two pixels wide, of an 8 by 7 cross.
        for (int i = 0; i < 7; ++i) {
            // The strokes start at cx - 4 and cx + 2, meet at cx - 1 in the fourth row and end on
            // swapped sides. With runs of two pixels the cross spans cx - 4 to cx + 3.
            pixel_run(dc, cx - 4 + i, cy - 4 + i, 2, c);
            pixel_run(dc, cx + 2 - i, cy - 4 + i, 2, c);
        }
        break;
    case CaptionGlyph::Maximize:
        for (int y = cy - 5; y < cy + 4; ++y) {
            // The box is 9 by 9, from cy - 5 to cy + 3. Its first two rows are solid, like a title
            // bar, and the last row closes it.
            const bool edge = y == cy - 5 || y == cy - 4 || y == cy + 3;
            if (edge) pixel_run(dc, cx - 5, y, 9, c);
            else {
                gfx::set_pixel(dc, {cx - 5, y}, c);
                gfx::set_pixel(dc, {cx + 3, y}, c);
            }
        }
        break;
    case CaptionGlyph::Restore:
        for (int k = 0; k < 2; ++k) {
            // Two outlines of 6 by 6: the first lies 2 pixels right of the second and 3 above it.
            // They overlap, and nothing is erased between them.
            const int x0 = cx - 5 + (k == 0 ? 2 : 0), y0 = cy - 5 + (k == 0 ? 0 : 3);
            for (int y = y0; y < y0 + 6; ++y) {
                const bool edge = y == y0 || y == y0 + 1 || y == y0 + 5;
                if (edge) pixel_run(dc, x0, y, 6, c);
                else {
                    gfx::set_pixel(dc, {x0, y}, c);
                    gfx::set_pixel(dc, {x0 + 5, y}, c);
                }
            }
        }
        break;
    case CaptionGlyph::Minimize:
        pixel_run(dc, cx - 4, cy + 2, 6, c);
        pixel_run(dc, cx - 4, cy + 3, 6, c);
        break;
    case CaptionGlyph::Help: {
        // Drawn as text, so unlike the other glyphs this leaves the font, background mode and text
        // colour of the device context changed.
        Rect t = gfx::offset(b, d, d);
        gfx::select(dc, caption_font());
        gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
        gfx::set_text_color(dc, c);
        gfx::draw_text(dc, "?", &t, gfx::dt::Center | gfx::dt::VCenter | gfx::dt::SingleLine | gfx::dt::NoPrefix);
        break;
    }
    }
}

// The system-menu icon: the window's small icon, else a little window drawn in its place.
void draw_sys_icon(gfx::DcId dc, Rect r, gfx::IconId icon) {
    if (r.empty()) return;
    if (icon) {
        gfx::icon_draw(dc, r.left, r.top, icon, r.width(), r.height(), gfx::di::Normal);
        return;
    }
    const Rect box{r.left + 1, r.top + 2, r.right - 1, r.bottom - 2};
    fill(dc, box, SysColor::Window);
    gfx::frame_rect(dc, box, brush(SysColor::WindowFrame));
    fill(dc, {box.left + 1, box.top + 1, box.right - 1, box.top + 4}, SysColor::ActiveCaption);
}

void draw_scroll_bar(gfx::DcId dc, Rect r, bool vertical) {
    if (r.empty()) return;
    fill(dc, r, SysColor::ScrollBar);
    // The arrow buttons are as long as the bar is thick: a vertical bar 16 wide and 100 high gets
    // its buttons in the first and last 16 rows.
    const int n = vertical ? r.width() : r.height();
    const Rect a = vertical ? Rect{r.left, r.top, r.right, r.top + n} : Rect{r.left, r.top, r.left + n, r.bottom};
    const Rect z = vertical ? Rect{r.left, r.bottom - n, r.right, r.bottom} : Rect{r.right - n, r.top, r.right, r.bottom};
    const gfx::ColorRef text = gfx::sys_color(static_cast<int>(SysColor::BtnText));
    for (int k = 0; k < 2; ++k) {
        const Rect b = k == 0 ? a : z;
        fill(dc, b, SysColor::BtnFace);
        Rect e = b;
        gfx::draw_edge(dc, &e, gfx::bdr::Raised, gfx::bf::Rect);
        // A small triangle pointing away from the track.
        const int cx = b.left + b.width() / 2, cy = b.top + b.height() / 2;
        for (int i = 0; i < 4; ++i) {
            // The rows are 1, 3, 5 and 7 pixels long. For the first button the tip is at cy - 2
            // and the rows grow downwards; for the second it is at cy + 1 and they grow upwards.
            const int len = 1 + 2 * i;
            if (vertical) pixel_run(dc, cx - i, k == 0 ? cy - 2 + i : cy + 1 - i, len, text);
            else
                for (int j = 0; j < len; ++j) gfx::set_pixel(dc, {k == 0 ? cx - 2 + i : cx + 1 - i, cy - i + j}, text);
        }
    }
}

// The icon a frame shows: the small one, else the large one, the window's before the class's.
gfx::IconId frame_icon_locked(const Window* w) {
    const gfx::IconId small = w->icon_small ? w->icon_small : w->cls->info.small_icon;
    if (small) return small;
    return w->icon_big ? w->icon_big : w->cls->info.icon;
}

// A copy of what drawing the frame needs, taken in one go under the mutex. Painting then works
// without the lock and without a pointer to a window that may be destroyed meanwhile.
struct FrameSnapshot {
    NcLayout layout;
    uint32_t style = 0;
    uint32_t ex_style = 0;
    bool active = false;
    bool maximized = false;
    std::string text;
    gfx::IconId icon;
    int pressed = 0;  // hit code of the caption button held down
    Rect screen_client;
};

bool snapshot(WinId win, FrameSnapshot* f) {
    Guard lock(mutex());
    Window* w = find_locked(win);
    if (!w) return false;
    f->layout = layout_locked(w);
    f->style = w->style;
    f->ex_style = w->ex_style;
    // A flash inverts the look: an active window that is flashed is drawn inactive, and an
    // inactive one active.
    f->active = w->nc_active != w->flashed;
    f->maximized = w->maximized;
    f->text = w->text;
    f->icon = frame_icon_locked(w);
    State& s = state();
    // One pressed button is recorded for the whole state, so it counts here only if it belongs to
    // this window.
    f->pressed = s.pressed_win == w->self ? s.pressed_hit : 0;
    f->screen_client = screen_client_locked(w);
    return true;
}

}  // namespace

void draw_caption_button(gfx::DcId dc, Rect b, CaptionGlyph g, bool pressed, bool enabled) {
    if (b.empty()) return;
    fill(dc, b, SysColor::BtnFace);
    Rect e = b;
    gfx::draw_edge(dc, &e, pressed ? gfx::bdr::Sunken : gfx::bdr::Raised, gfx::bf::Rect);
    const int d = pressed ? 1 : 0;
    if (enabled) {
        draw_glyph(dc, b, g, gfx::sys_color(static_cast<int>(SysColor::BtnText)), d);
    } else {
        // The order matters: the light copy goes down first, one pixel right and below, and the
        // dark copy covers it. That gives the engraved look of a disabled button.
        draw_glyph(dc, b, g, gfx::sys_color(static_cast<int>(SysColor::BtnHighlight)), 1);
        draw_glyph(dc, b, g, gfx::sys_color(static_cast<int>(SysColor::BtnShadow)), 0);
    }
}

void draw_window_icon(gfx::DcId dc, Rect r, WinId win) {
    gfx::IconId icon;
    {
        Guard lock(mutex());
        const Window* w = find_locked(win);
        if (!w) return;
        // The handle is picked under the lock and drawn after it, so the drawing code does not run
        // with the mutex held.
        icon = frame_icon_locked(w);
    }
    draw_sys_icon(dc, r, icon);
}

void set_nonclient_painters(const NonClientPainters& painters) {
    Guard lock(mutex());
    state().painters = painters;
}

NonClientPainters nonclient_painters() {
    Guard lock(mutex());
    return state().painters;
}

namespace {
std::atomic<ScrollBarTracker> g_scroll_tracker{nullptr};
}  // namespace

void set_scroll_bar_tracker(ScrollBarTracker tracker) { g_scroll_tracker = tracker; }

namespace {
std::atomic<decltype(MenuHooks::track)> g_menu_track{nullptr};
std::atomic<decltype(MenuHooks::bar_height)> g_menu_bar_height{nullptr};
// Alt went down with no other key since: its release opens the menu bar.
thread_local bool t_alt_alone = false;
}  // namespace

void set_menu_hooks(const MenuHooks& hooks) {
    // The two hooks are swapped one after the other, so another thread can briefly see the new one
    // beside the old. Null turns a hook off: without a tracker the menu commands do nothing, and
    // without a height no menu height is set.
    g_menu_track = hooks.track;
    g_menu_bar_height = hooks.bar_height;
}

void paint_frame(WinId win) {
    FrameSnapshot f;
    if (!snapshot(win, &f)) return;
    const NcLayout& l = f.layout;
    NonClientPainters painters;
    {
        Guard lock(mutex());
        // Copied under the lock and called later without it, so a painter can use calls that take
        // the mutex.
        painters = state().painters;
    }
    // The client area is cut out of the drawing region, so repainting the frame cannot overwrite
    // what the window has drawn inside.
    const gfx::GdiId client = gfx::rgn_rect(f.screen_client);
    const gfx::DcId dc = get_dc_ex(win, client, Dcx::Window | Dcx::ExcludeRgn);
    gfx::object_delete(client);
    if (!dc) return;
    Rect r = l.window;
    if (l.thick_frame || l.dialog_frame) {
        gfx::draw_edge(dc, &r, gfx::bdr::Raised, gfx::bf::Rect | gfx::bf::Adjust);
        // The raised edge takes 2 pixels and shrinks r by as much, so a frame of 4 leaves a ring
        // of 2 to fill.
        const int rest = l.frame_x - 2;
        // Dialog frames keep the face colour, whereas sizing frames show whether the window is
        // active.
        const SysColor c = l.dialog_frame ? SysColor::BtnFace : f.active ? SysColor::ActiveBorder : SysColor::InactiveBorder;
        if (rest > 0) ring(dc, r, rest, c);
    } else if (l.border) {
        ring(dc, r, 1, (f.ex_style & ExStyle::StaticEdge) && !(f.style & Style::Border) ? SysColor::BtnShadow
                                                                                         : SysColor::WindowFrame);
    }
    if (!l.caption.empty()) {
        fill(dc, l.caption_bar, f.active ? SysColor::ActiveCaption : SysColor::InactiveCaption);
        fill(dc, {l.caption.left, l.caption_bar.bottom, l.caption.right, l.caption.bottom}, SysColor::BtnFace);
        draw_sys_icon(dc, l.sys_menu, f.icon);
        int text_right = l.caption_bar.right - 2;
        // The title ends 2 pixels before the leftmost button that exists. Empty rectangles are
        // skipped, since their coordinates would pull the limit to a wrong place.
        for (const Rect& b : {l.close, l.maximize, l.minimize, l.help})
            if (!b.empty()) text_right = std::min(text_right, b.left - 2);
        Rect t{l.sys_menu.empty() ? l.caption_bar.left + 2 : l.sys_menu.right + 2, l.caption_bar.top, text_right,
               l.caption_bar.bottom};
        if (!t.empty() && !f.text.empty()) {
            gfx::select(dc, caption_font());
            gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
            gfx::set_text_color(dc, gfx::sys_color(static_cast<int>(f.active ? SysColor::CaptionText
                                                                             : SysColor::InactiveCaptionText)));
            constexpr uint32_t kFormat =
                gfx::dt::Left | gfx::dt::VCenter | gfx::dt::SingleLine | gfx::dt::NoPrefix | gfx::dt::EndEllipsis;
            gfx::draw_text(dc, f.text, &t, kFormat);
        }
        draw_caption_button(dc, l.close, CaptionGlyph::Close, f.pressed == Ht::Close, true);
        draw_caption_button(dc, l.maximize, f.maximized ? CaptionGlyph::Restore : CaptionGlyph::Maximize,
                            f.pressed == Ht::MaxButton, (f.style & Style::MaximizeBox) != 0);
        // A caption can hold a button whose style bit is missing; it is drawn disabled. A
        // minimized window shows the restore glyph here, as this button then brings it back.
        draw_caption_button(dc, l.minimize,
                            (f.style & Style::Minimize) ? CaptionGlyph::Restore : CaptionGlyph::Minimize,
                            f.pressed == Ht::MinButton, (f.style & Style::MinimizeBox) != 0);
        draw_caption_button(dc, l.help, CaptionGlyph::Help, f.pressed == Ht::Help, true);
    }
    if (!l.menu.empty()) {
        if (painters.menu_bar) painters.menu_bar(win, dc, l.menu);
        else fill(dc, l.menu, SysColor::Menu);
    }
    if (!l.client_edge.empty()) {
        Rect e = l.client_edge;
        gfx::draw_edge(dc, &e, gfx::bdr::Sunken, gfx::bf::Rect);
    }
    if (!l.vscroll.empty() || !l.hscroll.empty()) {
        if (painters.scroll_bars) {
            painters.scroll_bars(win, dc, l);
        } else {
            draw_scroll_bar(dc, l.vscroll, true);
            draw_scroll_bar(dc, l.hscroll, false);
            fill(dc, l.size_box, SysColor::BtnFace);
        }
    }
    release_dc(win, dc);
}

namespace {

// Asks the window by message instead of reading the layout, so a procedure with its own hit
// testing is respected during tracking as well.
int hit_at(WinId win, Point screen) { return static_cast<int>(send_message(win, Msg::NcHitTest, 0, pack_point(screen))); }

void set_pressed(WinId win, int hit) {
    {
        // The block ends before the paint, because paint_frame takes the mutex itself to read the
        // new pressed state.
        Guard lock(mutex());
        State& s = state();
        s.pressed_win = hit ? win.v : 0;
        s.pressed_hit = hit;
    }
    paint_frame(win);
}

// Takes one message in a modal loop of the default procedure; false ends the loop (a WM_QUIT,
// which goes back into the queue for the outer loop, or the loss of the capture).
bool modal_get(WinId win, Message& m) {
    const int r = get_message(m);
    if (r == 0) {
        // The quit message carries the exit code in wp, so posting it again gives the outer loop
        // the same code.
        post_quit_message(static_cast<int>(m.wp));
        return false;
    }
    return r > 0 && capture_window() == win;
}

// Holds a caption button down while the mouse stays over it; answers whether it was released
// over the button.
bool track_button(WinId win, int hit) {
    // With the capture, mouse moves and the release arrive even when the pointer leaves the
    // window.
    set_capture(win);
    bool inside = true;
    set_pressed(win, hit);
    Message m;
    while (modal_get(win, m)) {
        if (m.win == win && m.id == Msg::MouseMove) {
            const bool now = hit_at(win, m.pt) == hit;
            // Repaints only when the pointer crosses the edge of the button, not on each move.
            if (now != inside) {
                inside = now;
                set_pressed(win, inside ? hit : 0);
            }
        } else if (m.win == win && m.id == Msg::LButtonUp) {
            inside = hit_at(win, m.pt) == hit;
            break;
        } else {
            translate_message(m);
            dispatch_message(m);
        }
    }
    // The loop may have ended because another window took the capture, and that window's capture
    // must stay.
    if (capture_window() == win) release_capture();
    set_pressed(win, 0);
    return inside;
}

void draw_outline(Rect screen) {
    const gfx::DcId dc = get_dc({});
    const int t = metric(Metric::CxFrame);
    const int w = screen.width(), h = screen.height();
    // Inverting the same pixels twice restores them, so the outline is removed by drawing it again
    // at the same place. The side strips leave out the corners, which would otherwise be inverted
    // twice and vanish.
    gfx::pat_blt(dc, screen.left, screen.top, w, t, gfx::rop::DstInvert);
    gfx::pat_blt(dc, screen.left, screen.bottom - t, w, t, gfx::rop::DstInvert);
    gfx::pat_blt(dc, screen.left, screen.top + t, t, h - 2 * t, gfx::rop::DstInvert);
    gfx::pat_blt(dc, screen.right - t, screen.top + t, t, h - 2 * t, gfx::rop::DstInvert);
    release_dc({}, dc);
}

// The rectangle of a sizing drag: the edges of `edge` follow the pointer, within the
// tracking limits, the opposite edges stay.
Rect sized_rect(Rect r, uint32_t edge, Point d, const MinMaxInfo& mm) {
    const bool left = edge == Wmsz::Left || edge == Wmsz::TopLeft || edge == Wmsz::BottomLeft;
    const bool right = edge == Wmsz::Right || edge == Wmsz::TopRight || edge == Wmsz::BottomRight;
    const bool top = edge == Wmsz::Top || edge == Wmsz::TopLeft || edge == Wmsz::TopRight;
    const bool bottom = edge == Wmsz::Bottom || edge == Wmsz::BottomLeft || edge == Wmsz::BottomRight;
    // The upper limit is raised to the lower one where needed, because std::clamp requires its
    // bounds in order.
    const int min_w = mm.min_track.x, max_w = std::max(mm.min_track.x, mm.max_track.x);
    const int min_h = mm.min_track.y, max_h = std::max(mm.min_track.y, mm.max_track.y);
    // The size is clamped first and the moving edge then derived from the fixed one. A window 200
    // wide dragged 150 to the right by its left edge would be 50; with a minimum of 112 its left
    // edge stops at right - 112.
    if (left) r.left = r.right - std::clamp(r.width() - d.x, min_w, max_w);
    if (right) r.right = r.left + std::clamp(r.width() + d.x, min_w, max_w);
    if (top) r.top = r.bottom - std::clamp(r.height() - d.y, min_h, max_h);
    if (bottom) r.bottom = r.top + std::clamp(r.height() + d.y, min_h, max_h);
    return r;
}

void place(WinId win, Rect screen) {
    Point tl{screen.left, screen.top};
    const WinId p = ancestor(win, Ga::Parent);
    // A child is positioned in its parent's client coordinates, so the screen point is converted.
    // For a top-level window, screen coordinates are used as they are.
    if (p && p != desktop_window()) tl = screen_to_client(p, tl);
    set_window_pos(win, {}, tl.x, tl.y, screen.width(), screen.height(), Swp::NoZOrder | Swp::NoActivate);
}

// The modal loop of SC_MOVE (edge 0) and SC_SIZE (edge 1..8).
void move_size_loop(WinId win, uint32_t edge, Point start) {
    const Rect orig = window_rect(win);
    // The limits are asked for only when sizing; a move does not use them.
    const MinMaxInfo mm = edge ? min_max_info(win) : MinMaxInfo{};
    const bool full = drag_full_windows();
    send_message(win, Msg::EnterSizeMove, 0, 0);
    set_capture(win);
    Rect cur = orig;
    bool outline = false, cancel = false;
    Point last = start;
    const auto follow = [&](Point p) {
        last = p;
        const Point d{p.x - start.x, p.y - start.y};
        // Worked out from the original rectangle and the total distance, not from the last step.
        // The edge therefore meets the pointer again after it has been held at a limit.
        Rect next = edge ? sized_rect(orig, edge, d, mm) : gfx::offset(orig, d.x, d.y);
        // The receiver may change the rectangle through the pointer, so the message has to come
        // before the comparison and the placing.
        send_message(win, edge ? Msg::Sizing : Msg::Moving, edge, reinterpret_cast<intptr_t>(&next));
        if (next == cur) return;
        if (full) {
            place(win, next);
        } else {
            // Removes the previous outline, which exists only after the first change.
            if (outline) draw_outline(cur);
            draw_outline(next);
            outline = true;
        }
        cur = next;
    };
    Message m;
    while (modal_get(win, m)) {
        if (m.win == win && m.id == Msg::MouseMove) {
            follow(m.pt);
        } else if (m.win == win && m.id == Msg::LButtonUp) {
            break;
        } else if (m.id == Msg::KeyDown && m.wp == Vk::Escape) {
            cancel = true;
            break;
        } else if (m.id == Msg::KeyDown && m.wp == Vk::Return) {
            break;
        } else if (m.id == Msg::KeyDown && m.wp >= Vk::Left && m.wp <= Vk::Down) {
            // The arrow keys move the pointer by 8 pixels.
            const int dx = m.wp == Vk::Left ? -8 : m.wp == Vk::Right ? 8 : 0;
            const int dy = m.wp == Vk::Up ? -8 : m.wp == Vk::Down ? 8 : 0;
            // Works from the last followed point, so repeated key presses add up: three presses of
            // the right arrow move it 24 pixels.
            follow({last.x + dx, last.y + dy});
        } else {
            translate_message(m);
            dispatch_message(m);
        }
    }
    // The outline goes before the window is placed; otherwise inverting it again would hit pixels
    // that have changed since.
    if (outline) draw_outline(cur);
    // With full dragging the window has already moved, so cancelling must put it back. In outline
    // mode the window is still at its old place and moves only now, if the drag was not cancelled.
    if (cancel) place(win, orig);
    else if (!full && cur != orig) place(win, cur);
    if (capture_window() == win) release_capture();
    send_message(win, Msg::ExitSizeMove, 0, 0);
}

// The argument low holds the four low bits taken off the command. When it is not 0 the mouse
// started the command and lp holds its screen point; otherwise the current cursor position is
// used.
intptr_t sys_command(WinId win, uint32_t cmd, uint32_t low, intptr_t lp) {
    switch (cmd) {
    case Sc::Close: {
        const bool no_close = (class_long(win, Gcl::Style) & ClassStyle::NoClose) != 0;
        if (!no_close) send_message(win, Msg::Close, 0, 0);
        return 0;
    }
    case Sc::Minimize: show_window(win, Show::Minimize); return 0;
    case Sc::Maximize: show_window(win, Show::Maximize); return 0;
    case Sc::Restore: show_window(win, Show::Restore); return 0;
    case Sc::Move:
        if (!is_zoomed(win)) move_size_loop(win, 0, low ? point_of(lp) : cursor_pos());
        return 0;
    case Sc::Size:
        // Unlike a move, sizing is also refused for a minimized window. Without an edge, as from a
        // menu, the bottom right corner is dragged.
        if (!is_zoomed(win) && !is_iconic(win))
            move_size_loop(win, low ? low : Wmsz::BottomRight, low ? point_of(lp) : cursor_pos());
        return 0;
    case Sc::MouseMenu:
    case Sc::KeyMenu:
        // Loaded once, so a hook that is removed at the same moment cannot become null between the
        // test and the call.
        if (const auto t = g_menu_track.load()) t(win, cmd, low, lp);
        return 0;
    case Sc::HScroll:
    case Sc::VScroll:
        if (const ScrollBarTracker t = g_scroll_tracker.load())
            t(win, cmd == Sc::HScroll ? Ht::HScroll : Ht::VScroll, low ? point_of(lp) : cursor_pos());
        return 0;
    default: return 0;
    }
}

void nc_left_down(WinId win, int hit, intptr_t lp) {
    const uint32_t style = window_style(win);
    switch (hit) {
    case Ht::Caption: send_message(win, Msg::SysCommand, Sc::Move | Ht::Caption, lp); break;
    case Ht::Left:
    case Ht::Right:
    case Ht::Top:
    case Ht::TopLeft:
    case Ht::TopRight:
    case Ht::Bottom:
    case Ht::BottomLeft:
    case Ht::BottomRight:
        // Relies on the border hit codes and the sizing edges having the same order: Ht::Left
        // gives edge 1 and Ht::BottomRight, seven codes later, edge 8.
        send_message(win, Msg::SysCommand, Sc::Size + static_cast<uint32_t>(hit - Ht::Left + 1), lp);
        break;
    case Ht::GrowBox: send_message(win, Msg::SysCommand, Sc::Size + Wmsz::BottomRight, lp); break;
    case Ht::HScroll: send_message(win, Msg::SysCommand, Sc::HScroll | Ht::HScroll, lp); break;
    case Ht::VScroll: send_message(win, Msg::SysCommand, Sc::VScroll | Ht::VScroll, lp); break;
    case Ht::Close:
        // The command follows only a release over the button, and by then tracking has let go of
        // the capture and drawn the button up again.
        if (track_button(win, hit)) send_message(win, Msg::SysCommand, Sc::Close, lp);
        break;
    case Ht::MaxButton:
        // The style is tested first, so a button drawn as disabled neither sinks nor starts a
        // tracking loop.
        if ((style & Style::MaximizeBox) && track_button(win, hit))
            send_message(win, Msg::SysCommand, is_zoomed(win) ? Sc::Restore : Sc::Maximize, lp);
        break;
    case Ht::MinButton:
        if ((style & Style::MinimizeBox) && track_button(win, hit))
            send_message(win, Msg::SysCommand, is_iconic(win) ? Sc::Restore : Sc::Minimize, lp);
        break;
    case Ht::Help:
        if (track_button(win, hit)) send_message(win, Msg::SysCommand, Sc::ContextHelp, lp);
        break;
    case Ht::SysMenu:
    case Ht::Menu: send_message(win, Msg::SysCommand, Sc::MouseMenu | static_cast<uint32_t>(hit), lp); break;
    default: break;
    }
}

uint16_t sizing_cursor(int hit) {
    switch (hit) {
    case Ht::Left:
    case Ht::Right: return Idc::SizeWe;
    case Ht::Top:
    case Ht::Bottom: return Idc::SizeNs;
    case Ht::TopLeft:
    case Ht::BottomRight:
    case Ht::GrowBox: return Idc::SizeNwse;
    case Ht::TopRight:
    case Ht::BottomLeft: return Idc::SizeNesw;
    default: return Idc::Arrow;
    }
}

// The size counts the terminator, so at most size - 1 characters are copied. "Title" with a size
// of 4 gives "Tit" and the result 3. With no buffer or a size of 0 nothing is written.
intptr_t copy_text(WinId win, uintptr_t size, char* buf) {
    if (!buf || size == 0) return 0;
    const std::string t = internal_window_text(win);
    const size_t n = std::min<size_t>(t.size(), size - 1);
    std::memcpy(buf, t.data(), n);
    buf[n] = '\0';
    return static_cast<intptr_t>(n);
}

// Stores the text without repainting; the WM_SETTEXT case does that afterwards. A null text is
// stored as an empty one.
void store_text(WinId win, const char* text) {
    Guard lock(mutex());
    if (Window* w = find_locked(win)) w->text = text ? text : "";
}

}  // namespace

intptr_t default_window_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
    case Msg::NcCreate: {
        const auto* cs = reinterpret_cast<const CreateStruct*>(lp);
        // Stored this early, the title can already be read when WM_CREATE arrives. A procedure
        // that does not pass WM_NCCREATE on has to set the text itself.
        if (cs) store_text(win, cs->name);
        return 1;
    }
    case Msg::NcCalcSize: {
        Rect* r = wp ? &reinterpret_cast<NcCalcSizeParams*>(lp)->rect[0] : reinterpret_cast<Rect*>(lp);
        if (!r) return 0;
        const auto bar_height = g_menu_bar_height.load();
        // Asked before the lock is taken, so the hook can use calls that need the mutex. A height
        // of 0 leaves the stored menu height as it was.
        const int bar = bar_height ? bar_height(win, r->width()) : 0;
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w) return 0;
        if (bar > 0) w->menu_height = bar;
        // The layout is worked out for a window at the origin and then shifted. A client area at
        // (4, 23) in a window at (100, 100) comes out at (104, 123).
        const NcLayout l = nc_layout({0, 0, r->width(), r->height()}, w->style, w->ex_style, has_menu_locked(w),
                                     w->minimized, w->menu_height);
        *r = gfx::offset(l.client, r->left, r->top);
        return 0;
    }
    case Msg::NcHitTest: {
        const Point p = point_of(lp);
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w) return Ht::Nowhere;
        const Rect sr = screen_rect_locked(w);
        // A maximized or minimized window has no sizing borders, whatever its style says.
        const bool sizable = (w->style & Style::ThickFrame) && !w->maximized && !w->minimized;
        return nc_hit_test(layout_locked(w), {p.x - sr.left, p.y - sr.top}, sizable);
    }
    case Msg::NcPaint: paint_frame(win); return 0;
    case Msg::NcActivate: {
        {
            Guard lock(mutex());
            Window* w = find_locked(win);
            if (!w) return 0;
            w->nc_active = wp != 0;
            // A real change of activation ends a flash, so the caption shows the true state again.
            w->flashed = false;
        }
        if (is_visible(win)) paint_frame(win);
        return 1;
    }
    case Msg::Activate:
        if (low_word(wp) != Wa::Inactive && !is_iconic(win)) set_focus(win);
        return 0;
    case Msg::MouseActivate: {
        if (window_style(win) & Style::Child) {
            // The parent decides first, and through its own default handling its parents before
            // it. An answer of 0 leaves the choice to this window.
            const intptr_t r = send_message(parent(win), Msg::MouseActivate, wp, lp);
            if (r) return r;
        }
        return Ma::Activate;
    }
    case Msg::SetCursor: {
        // A parent that answers with a nonzero value has dealt with the cursor, and the child then
        // leaves it alone.
        if ((window_style(win) & Style::Child) && send_message(parent(win), Msg::SetCursor, wp, lp)) return 1;
        // Sign-extended because some hit codes are negative; read as unsigned, the error code
        // would not match.
        const int hit = static_cast<int16_t>(low_word(static_cast<uintptr_t>(lp)));
        if (hit == Ht::Error) return 0;
        if (hit == Ht::Client) {
            const auto cursor = gfx::IconId{static_cast<uint32_t>(class_long(win, Gcl::Cursor))};
            // Without a class cursor the present one stays, and 0 tells the sender that nothing
            // was set.
            if (!cursor) return 0;
            set_cursor(cursor);
            return 1;
        }
        if (const gfx::IconId c = system_cursor(sizing_cursor(hit))) set_cursor(c);
        return 1;
    }
    case Msg::MouseWheel:
        // The wheel climbs from parent to parent until a window handles it itself or a top-level
        // window is reached.
        if (window_style(win) & Style::Child) return send_message(parent(win), Msg::MouseWheel, wp, lp);
        return 0;
    case Msg::Help:  // a control's help request goes up to its dialog
        if (window_style(win) & Style::Child) return send_message(parent(win), Msg::Help, wp, lp);
        return 0;
    case Msg::GetText: return copy_text(win, wp, reinterpret_cast<char*>(lp));
    case Msg::GetTextLength: return static_cast<intptr_t>(internal_window_text(win).size());
    case Msg::SetText:
        store_text(win, reinterpret_cast<const char*>(lp));
        // The caption style consists of two bits, one of them the border bit, so both are
        // compared. A test for nonzero would also accept a window with just a border.
        if ((window_style(win) & Style::Caption) == Style::Caption && is_visible(win)) paint_frame(win);
        return 1;
    case Msg::EraseBkgnd: {
        const gfx::GdiId b = background_brush(gfx::GdiId{static_cast<uint32_t>(class_long(win, Gcl::Background))});
        // The answer 0 reports that the background still needs erasing.
        if (!b) return 0;
        gfx::fill_rect(gfx::DcId{static_cast<uint32_t>(wp)}, client_rect(win), b);
        return 1;
    }
    case Msg::Paint: {
        PaintInfo pi;
        // The pair is needed even though nothing is drawn: it marks the area as painted, and
        // without it WM_PAINT would keep coming.
        if (begin_paint(win, &pi)) end_paint(win, pi);
        return 0;
    }
    case Msg::WindowPosChanging: {
        auto* p = reinterpret_cast<WindowPos*>(lp);
        const uint32_t style = window_style(win);
        // The limits apply to windows with a sizing frame and to those that are neither popup nor
        // child, while they are in their restored state. With a minimum of 112 by 27, a request
        // for 5 by 5 becomes 112 by 27.
        if (p && !(p->flags & Swp::NoSize) && ((style & Style::ThickFrame) || !(style & (Style::Popup | Style::Child))) &&
            !is_zoomed(win) && !is_iconic(win)) {
            const MinMaxInfo mm = min_max_info(win);
            p->cx = std::clamp(p->cx, mm.min_track.x, std::max(mm.min_track.x, mm.max_track.x));
            p->cy = std::clamp(p->cy, mm.min_track.y, std::max(mm.min_track.y, mm.max_track.y));
        }
        return 0;
    }
    case Msg::WindowPosChanged: {
        const auto* p = reinterpret_cast<const WindowPos*>(lp);
        if (!p) return 0;
        Rect client;
        uintptr_t type = SizeType::Restored;
        {
            Guard lock(mutex());
            Window* w = find_locked(win);
            if (!w) return 0;
            client = w->client;
            type = w->maximized ? SizeType::Maximized : w->minimized ? SizeType::Minimized : SizeType::Restored;
        }
        // WM_MOVE and WM_SIZE are produced here, from values copied under the lock. A window that
        // handles WM_WINDOWPOSCHANGED without passing it on therefore does not get them from this
        // code.
        if (!(p->flags & Swp::NoClientMove)) send_message(win, Msg::Move, 0, pack_point({client.left, client.top}));
        if (!(p->flags & Swp::NoClientSize))
            send_message(win, Msg::Size, type,
                         static_cast<intptr_t>(make_long(static_cast<uint32_t>(client.width()),
                                                         static_cast<uint32_t>(client.height()))));
        return 0;
    }
    case Msg::Close: destroy_window(win); return 0;
    // The low four bits hold the edge or hit code added by the sender: Sc::Size + 8 splits back
    // into Sc::Size and 8.
    case Msg::SysCommand: return sys_command(win, static_cast<uint32_t>(wp) & 0xFFF0, static_cast<uint32_t>(wp) & 0xF, lp);
    case Msg::NcLButtonDown: nc_left_down(win, static_cast<int>(wp), lp); return 0;
    case Msg::NcLButtonDblClk: {
        const int hit = static_cast<int>(wp);
        const uint32_t style = window_style(win);
        // A double click on a scroll bar counts as another press, so fast clicking keeps
        // scrolling.
        if (hit == Ht::HScroll || hit == Ht::VScroll)
            nc_left_down(win, hit, lp);
        else if (hit == Ht::Caption && (style & Style::MaximizeBox))
            send_message(win, Msg::SysCommand, is_zoomed(win) || is_iconic(win) ? Sc::Restore : Sc::Maximize, lp);
        else if (hit == Ht::SysMenu)
            send_message(win, Msg::SysCommand, Sc::Close, lp);
        return 0;
    }
    case Msg::SysKeyDown:
        // Any other key clears the flag, and the auto-repeat of a held Alt does not set it again.
        // After Alt+F4, releasing Alt therefore does not open the menu.
        if (wp != Vk::Menu) t_alt_alone = false;
        else if (!(static_cast<uint32_t>(lp) & KeyData::Previous)) t_alt_alone = true;
        // The context bit means that Alt is held. The command goes to the root window, so the key
        // closes the whole window even when a child has the focus.
        if (wp == Vk::F4 && (static_cast<uint32_t>(lp) & KeyData::Context))
            send_message(ancestor(win, Ga::Root), Msg::SysCommand, Sc::Close, 0);
        return 0;
    case Msg::SysKeyUp:
        // F10, or Alt pressed and released alone, opens the menu bar from the keyboard.
        if (wp == Vk::F10 || (wp == Vk::Menu && t_alt_alone))
            send_message(ancestor(win, Ga::Root), Msg::SysCommand, Sc::KeyMenu, 0);
        t_alt_alone = false;
        return 0;
    case Msg::SysChar:
        // The character travels in lp, where the keys above pass 0, so the menu hook can tell a
        // letter from a plain opening of the bar.
        send_message(ancestor(win, Ga::Root), Msg::SysCommand, Sc::KeyMenu, static_cast<intptr_t>(wp));
        return 0;
    case Msg::CancelMode:
        if (capture_window() == win) release_capture();
        return 0;
    case Msg::QueryOpen:
    case Msg::QueryEndSession: return 1;
    case Msg::SetIcon: {
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w) return 0;
        gfx::IconId& slot = wp == IconKind::Small ? w->icon_small : w->icon_big;
        const gfx::IconId old = slot;
        slot = gfx::IconId{static_cast<uint32_t>(lp)};
        // The replaced handle goes back to the sender; nothing here destroys it.
        return static_cast<intptr_t>(old.v);
    }
    case Msg::GetIcon: {
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w) return 0;
        // Gives the window's own icon and does not fall back to the class, unlike the search used
        // for drawing. The result is 0 if none was set.
        return static_cast<intptr_t>((wp == IconKind::Small ? w->icon_small : w->icon_big).v);
    }
    case Msg::CtlColorEdit:
    case Msg::CtlColorListBox: {
        const gfx::DcId dc{static_cast<uint32_t>(wp)};
        gfx::set_text_color(dc, gfx::sys_color(static_cast<int>(SysColor::WindowText)));
        // The background colour matches the returned brush, so text drawn by the control blends
        // into the area filled with it.
        gfx::set_bk_color(dc, gfx::sys_color(static_cast<int>(SysColor::Window)));
        return static_cast<intptr_t>(brush(SysColor::Window).v);
    }
    case Msg::CtlColorMsgBox:
    case Msg::CtlColorBtn:
    case Msg::CtlColorDlg:
    case Msg::CtlColorStatic:
    case Msg::CtlColorScrollBar: {
        const gfx::DcId dc{static_cast<uint32_t>(wp)};
        gfx::set_text_color(dc, gfx::sys_color(static_cast<int>(SysColor::WindowText)));
        gfx::set_bk_color(dc, gfx::sys_color(static_cast<int>(SysColor::BtnFace)));
        // Scroll bars differ from the rest of the group in the brush alone; the colours set above
        // are the same.
        return static_cast<intptr_t>(brush(msg == Msg::CtlColorScrollBar ? SysColor::ScrollBar : SysColor::BtnFace).v);
    }
    default: return 0;
    }
}

}  // namespace plat::win
