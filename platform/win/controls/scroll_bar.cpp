/*
 * Keeps the state of scroll bars, both those in a window's frame and the stand-alone control,
 * draws them and turns mouse and keyboard input into scroll messages. Range, page, position and
 * disabled arrows live in one store under one mutex, keyed by window handle and bar. Calls on a
 * control travel as messages to scroll_bar_proc and end in the same set_info, get_info and
 * enable_arrows that calls on a window's bars reach directly. A press runs a modal loop that
 * publishes its progress in the store, where drawing and queries pick it up. User input does not
 * change the stored position: the owner is notified and has to set the new position itself.
 * Drawing and notifications run after the store's lock is released, because they read the store
 * again and the mutex is not recursive.
 */
#include "platform/win/controls/scroll_bar.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/base/error.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/win/codes.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/input/focus.h"
#include "platform/win/internal.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/timer.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"
#include "platform/win/windows/window_pos.h"

namespace plat::win {

namespace {

using gfx::SysColor;

// The stored state of one bar. Every bar a window or control has is kept here by (window
// handle, bar); records of windows that are gone are dropped from time to time.
struct Bar {
    // The range includes both ends, so min 0 and max 99 make 100 units.
    int32_t min = 0;
    int32_t max = 0;
    // In range units, the visible share of the content. 0 means no page is known, and the thumb
    // then takes a fixed size from the system metrics.
    uint32_t page = 0;
    // Lies within min..max_pos() after normalise(), which is why the last page, not the last unit,
    // ends the travel.
    int32_t pos = 0;
    uint32_t disabled = 0;  // Esb:: arrows disabled
};

// On a horizontal bar Up and PageUp stand for the left side, Down and PageDown for the right.
enum class Part { None, Up, PageUp, Thumb, PageDown, Down };

// The one bar that the mouse holds, if any.
struct Tracking {
    // 0 while no press is running; a default Tracking therefore matches no real window.
    uint32_t win = 0;
    int bar = -1;
    Part part = Part::None;
    bool inside = false;     // the mouse is over the part it pressed (drawn pressed)
    // The position under the dragged thumb. It is kept apart from Bar::pos, which stays as the
    // owner set it during the drag.
    int32_t track_pos = 0;
};

// The mutex guards all the other members. Functions ending in _locked expect the caller to hold it
// already.
struct Store {
    std::mutex mutex;
    std::map<std::pair<uint32_t, int>, Bar> bars;
    // The record count at which the next new bar triggers a purge.
    size_t purge_at = 64;
    Tracking tracking;
};

// A function-local static is built on first use, so the store is ready even when another static
// initialiser gets here first.
Store& store() {
    static Store s;
    return s;
}

using Lock = std::lock_guard<std::mutex>;

// The highest position the bar can reach: with max 99 and page 25 it is 99 - 24 = 75, where the
// last page shows units 75 to 99. Pages 0 and 1 both leave max itself. The sum is done in 64 bits
// because page is unsigned and the range may span the whole int32 range.
int64_t max_pos(const Bar& b) { return int64_t{b.max} - std::max<int64_t>(int64_t{b.page} - 1, 0); }
bool scrollable(const Bar& b) { return max_pos(b) > b.min; }

// Brings page and position back into the bounds the range gives.
void normalise(Bar& b) {
    // The page has to be cut before the position is clamped: a page no larger than the span keeps
    // max_pos() at or above min, which std::clamp requires. With range 0..9 and page 50 the page
    // becomes 10, max_pos() becomes 0 and the position is forced to 0.
    const int64_t span = int64_t{b.max} - b.min + 1;
    if (int64_t{b.page} > span) b.page = static_cast<uint32_t>(span);
    b.pos = static_cast<int32_t>(std::clamp<int64_t>(b.pos, b.min, max_pos(b)));
}

bool window_bar(int bar) { return bar == Sb::Horz || bar == Sb::Vert; }
// Meaningful for the two window bars; anything but Sb::Horz gives the vertical bit, so callers
// sort out Sb::Ctl first.
uint32_t style_bit(int bar) { return bar == Sb::Horz ? Style::HScroll : Style::VScroll; }

// A control drops its own record on NcDestroy, while the records of window bars go away here.
void purge_locked(Store& s) {
    for (auto it = s.bars.begin(); it != s.bars.end();) {
        if (!is_window(WinId{it->first.first})) it = s.bars.erase(it);
        else ++it;
    }
    // Doubling the survivors spreads the cost of the full scan over many insertions: 50 survivors
    // put the next purge at 100 records, 20 survivors at the floor of 64.
    s.purge_at = std::max<size_t>(64, s.bars.size() * 2);
}

// The record of a bar, made with the default range (0..100 for a window's bar, 0..0 for a
// control) when it is new.
Bar& bar_locked(Store& s, WinId win, int bar) {
    const auto key = std::make_pair(win.v, bar);
    auto it = s.bars.find(key);
    if (it != s.bars.end()) return it->second;
    // Purging comes before the insertion, so it cannot remove the record about to be returned. The
    // reference stays valid while other records come and go, since std::map does not move its
    // nodes, but it may be used only under the lock.
    if (s.bars.size() >= s.purge_at) purge_locked(s);
    Bar b;
    if (window_bar(bar)) b.max = 100;
    return s.bars.emplace(key, b).first->second;
}

// A window has a bar once something was stored for it or while its style shows one. This looks
// without creating a record, unlike bar_locked().
bool has_bar_locked(Store& s, WinId win, int bar) {
    return s.bars.count(std::make_pair(win.v, bar)) != 0 || (window_style(win) & style_bit(bar)) != 0;
}

ScrollInfo info_of(const Bar& b) {
    ScrollInfo si;
    si.mask = Sif::All;
    si.min = b.min;
    si.max = b.max;
    si.page = b.page;
    si.pos = b.pos;
    si.track_pos = b.pos;
    return si;
}

// --- geometry ----------------------------------------------------------------------------

int scroll_along(Point p, bool vertical) { return vertical ? p.y : p.x; }

// Cuts the stretch from..to out of r along the bar's axis and keeps the full thickness across it.
Rect span_rect(Rect r, bool vertical, int from, int to) {
    return vertical ? Rect{r.left, from, r.right, to} : Rect{from, r.top, to, r.bottom};
}

// The track between the arrows.
Rect track_of(Rect r, bool vertical) {
    const int len = vertical ? r.height() : r.width();
    int arrow = metric(vertical ? Metric::CyVScroll : Metric::CxHScroll);
    // A bar too short for two full arrows splits its length between them: with 16-pixel arrows, a
    // bar of 21 gives two of 10 and a track of 1.
    if (len < 2 * arrow) arrow = len / 2;
    const int start = vertical ? r.top : r.left;
    return span_rect(r, vertical, start + arrow, start + len - arrow);
}

// The points and parts must share one coordinate system; the mouse code uses screen coordinates.
// Without a thumb the page areas are empty too, so a point on the track gives None and a press
// there does nothing.
Part part_at(const ScrollBarParts& p, Point pt) {
    if (p.up.contains(pt)) return Part::Up;
    if (p.down.contains(pt)) return Part::Down;
    if (p.thumb.contains(pt)) return Part::Thumb;
    if (p.page_up.contains(pt)) return Part::PageUp;
    if (p.page_down.contains(pt)) return Part::PageDown;
    return Part::None;
}

// The thumb has no code here, since track_bar() sends ThumbTrack and ThumbPosition for it
// directly.
uint16_t code_of(Part part) {
    switch (part) {
    case Part::Up: return Sb::LineUp;
    case Part::Down: return Sb::LineDown;
    case Part::PageUp: return Sb::PageUp;
    case Part::PageDown: return Sb::PageDown;
    default: return Sb::EndScroll;
    }
}

bool towards_start(Part part) { return part == Part::Up || part == Part::PageUp; }

// --- drawing -----------------------------------------------------------------------------

gfx::GdiId face_brush() { return gfx::sys_color_brush(static_cast<int>(SysColor::BtnFace)); }
gfx::ColorRef color(SysColor c) { return gfx::sys_color(static_cast<int>(c)); }

// Every other pixel set: the checked pattern of the track (text colour on 0, background on 1).
gfx::GdiId checked_brush() {
    // Built once and kept for the life of the process, as fill_track() needs it at every default
    // paint.
    static const gfx::GdiId brush = [] {
        uint8_t bits[16];
        for (int y = 0; y < 8; ++y) {
            // Alternate rows use opposite bits, which makes a checkerboard instead of stripes.
            // Each row takes two bytes; the 8 pixels fill the first and the second is padding.
            bits[2 * y] = (y % 2) ? 0xAA : 0x55;
            bits[2 * y + 1] = 0;
        }
        const gfx::GdiId bmp = gfx::bitmap_create(8, 8, 1, bits);
        const gfx::GdiId b = gfx::brush_pattern(bmp);
        gfx::object_delete(bmp);
        return b;
    }();
    return brush;
}

// The track in the given brush; null: the checked brush of the scroll-bar colour and the
// highlight colour.
void fill_track(gfx::DcId dc, Rect r, gfx::GdiId brush) {
    if (r.empty()) return;
    if (brush) {
        gfx::fill_rect(dc, r, brush);
        return;
    }
    // The old colours are put back afterwards because the device context belongs to the caller.
    const gfx::ColorRef text = gfx::set_text_color(dc, color(SysColor::BtnHighlight));
    const gfx::ColorRef bk = gfx::set_bk_color(dc, color(SysColor::ScrollBar));
    gfx::fill_rect(dc, r, checked_brush());
    gfx::set_text_color(dc, text);
    gfx::set_bk_color(dc, bk);
}

// A triangle pointing along `dir` (0 up, 1 down, 2 left, 3 right), centred in b.
void draw_arrow_glyph(gfx::DcId dc, Rect b, int dir, gfx::ColorRef c, int d) {
    // A 16 by 16 box gives (16 - 4) / 3 = 4 rows of 1, 3, 5 and 7 pixels. The floor of 1 keeps at
    // least a dot in a tiny box.
    const int rows = std::max(1, (std::min(b.width(), b.height()) - 4) / 3);
    // d shifts the whole glyph right and down by that many pixels, for the pressed look and for
    // the light copy behind a disabled arrow.
    const int cx = b.left + b.width() / 2 + d, cy = b.top + b.height() / 2 + d;
    for (int i = 0; i < rows; ++i) {
        const int len = 1 + 2 * i;
        // Row i has 2i+1 pixels; the tip row is i == 0.
        const int off = (dir == 0 || dir == 2) ? i - rows / 2 : rows / 2 - i;
        for (int j = 0; j < len; ++j) {
            const int across = j - i;
            const Point p = dir <= 1 ? Point{cx + across, cy + off - 1} : Point{cx + off - 1, cy + across};
            gfx::set_pixel(dc, p, c);
        }
    }
}

void draw_arrow(gfx::DcId dc, Rect b, int dir, bool pressed, bool enabled) {
    if (b.empty()) return;
    gfx::fill_rect(dc, b, face_brush());
    if (pressed) {
        gfx::frame_rect(dc, b, gfx::sys_color_brush(static_cast<int>(SysColor::BtnShadow)));
    } else {
        Rect e = b;
        gfx::draw_edge(dc, &e, gfx::bdr::Raised, gfx::bf::Rect);
    }
    if (enabled) {
        draw_arrow_glyph(dc, b, dir, color(SysColor::BtnText), pressed ? 1 : 0);
    } else {
        // The light copy goes first, one pixel down and right, so that the dark one covers it and
        // leaves just a light rim, the engraved look of a disabled arrow.
        draw_arrow_glyph(dc, b, dir, color(SysColor::BtnHighlight), 1);
        draw_arrow_glyph(dc, b, dir, color(SysColor::BtnShadow), 0);
    }
}

// A snapshot taken by draw_state(), so that drawing can run without the store's lock.
struct DrawState {
    ScrollInfo info;         // with the position shown (the track position while dragged)
    uint32_t disabled = 0;   // Esb::
    bool enabled = true;     // the window is enabled
    Part pressed = Part::None;
    gfx::GdiId track;        // null: the checked brush
};

void draw_bar(gfx::DcId dc, Rect r, bool vertical, const DrawState& st) {
    if (r.empty()) return;
    const bool up_on = st.enabled && !(st.disabled & Esb::DisableLtUp);
    const bool down_on = st.enabled && !(st.disabled & Esb::DisableRtDn);
    // With both arrows disabled, or the window itself, the parts come back without a thumb and the
    // bar shows a bare track. With one arrow disabled the thumb stays.
    const ScrollBarParts p = scroll_bar_parts(r, vertical, st.info, st.enabled && st.disabled != Esb::DisableBoth);
    draw_arrow(dc, p.up, vertical ? 0 : 2, st.pressed == Part::Up, up_on);
    draw_arrow(dc, p.down, vertical ? 1 : 3, st.pressed == Part::Down, down_on);
    const Rect track = track_of(r, vertical);
    // The track is painted first, then a pressed page area is inverted on top of it, and the thumb
    // comes last. Inverting before the fill would be painted over.
    fill_track(dc, track, st.track);
    if (st.pressed == Part::PageUp) gfx::invert_rect(dc, p.page_up);
    if (st.pressed == Part::PageDown) gfx::invert_rect(dc, p.page_down);
    if (!p.thumb.empty()) {
        gfx::fill_rect(dc, p.thumb, face_brush());
        Rect e = p.thumb;
        gfx::draw_edge(dc, &e, gfx::bdr::Raised, gfx::bf::Rect);
    }
}

// The size box: the face, with the grip's diagonal lines in its bottom-right corner.
void draw_size_box(gfx::DcId dc, Rect r, bool grip) {
    gfx::fill_rect(dc, r, face_brush());
    if (!grip) return;
    const int n = std::min(r.width(), r.height());
    const gfx::ColorRef hi = color(SysColor::BtnHighlight), sh = color(SysColor::BtnShadow);
    // Three groups of a highlight line and two shadow lines, 12, 8 and 4 pixels from the corner.
    for (int g = 0; g < 3; ++g) {
        for (int k = 0; k < 3; ++k) {
            // The groups give lengths 12, 11, 10, then 8, 7, 6, then 4, 3, 2. Each line climbs
            // from the bottom edge to the right edge, and lines longer than the box's shorter side
            // are left out.
            const int d = 12 - 4 * g - k;
            if (d <= 0 || d > n) continue;
            const gfx::ColorRef c = k == 0 ? hi : sh;
            for (int t = 0; t < d; ++t) gfx::set_pixel(dc, {r.right - d + t, r.bottom - 1 - t}, c);
        }
    }
}

DrawState draw_state(WinId win, int bar) {
    DrawState st;
    Store& s = store();
    {
        Lock lock(s.mutex);
        const Bar& b = bar_locked(s, win, bar);
        st.info = info_of(b);
        st.disabled = b.disabled;
        const Tracking& t = s.tracking;
        if (t.win == win.v && t.bar == bar) {
            // While the thumb is dragged the bar shows the drag position, even if the owner has
            // not stored it. Other parts look pressed just while the mouse is over them.
            if (t.part == Part::Thumb) st.info.pos = t.track_pos;
            else if (t.inside) st.pressed = t.part;
        }
    }
    st.enabled = is_enabled(win);
    return st;
}

bool control_vertical(WinId ctl) { return (window_style(ctl) & Sbs::Vert) != 0; }

// The brush the parent gives for the control's track; null for the default (checked) one.
gfx::GdiId control_track_brush(WinId ctl, gfx::DcId dc) {
    const WinId p = parent(ctl);
    if (!p) return {};
    // The parent gets the device context and the control's handle and answers with a brush. The
    // system scroll-bar brush counts as no special wish and is mapped to null, which selects the
    // checked pattern.
    const auto b = gfx::GdiId{static_cast<uint32_t>(send_message(p, Msg::CtlColorScrollBar, dc.v, static_cast<intptr_t>(ctl.v)))};
    return b == gfx::sys_color_brush(static_cast<int>(SysColor::ScrollBar)) ? gfx::GdiId{} : b;
}

void paint_control(WinId ctl, gfx::DcId dc) {
    const uint32_t style = window_style(ctl);
    const Rect r = client_rect(ctl);
    if (style & Sbs::SizeBox) {
        draw_size_box(dc, r, (style & Sbs::SizeGrip) != 0);
        return;
    }
    DrawState st = draw_state(ctl, Sb::Ctl);
    st.track = control_track_brush(ctl, dc);
    draw_bar(dc, r, (style & Sbs::Vert) != 0, st);
}

// The frame painter: both bars of a window and the corner between them.
void paint_window_bars(WinId win, gfx::DcId dc, const NcLayout& l) {
    // The layout leaves a rectangle empty for a bar that is not shown, so no record is created for
    // it here.
    if (!l.vscroll.empty()) draw_bar(dc, l.vscroll, true, draw_state(win, Sb::Vert));
    if (!l.hscroll.empty()) draw_bar(dc, l.hscroll, false, draw_state(win, Sb::Horz));
    if (!l.size_box.empty()) gfx::fill_rect(dc, l.size_box, face_brush());
}

// Every fresh desktop draws the window bars through the frame painter.
void install_frame_painter() {
    // Reads the current set and replaces one entry, so the other frame painters stay installed.
    NonClientPainters p = nonclient_painters();
    p.scroll_bars = paint_window_bars;
    set_nonclient_painters(p);
}

// The window's layout, in window coordinates.
bool layout_of(WinId win, NcLayout* out) {
    // The layout is copied out under the window lock, because the Window pointer must not be used
    // after the lock is released.
    detail::Guard lock(detail::mutex());
    const detail::Window* w = detail::peek_locked(win.v);
    if (!w) return false;
    *out = detail::layout_locked(w);
    return true;
}

// The rectangle of a bar in screen coordinates (empty when it is not shown).
Rect scroll_bar_screen_rect(WinId win, int bar) {
    if (bar == Sb::Ctl) {
        const Rect c = client_rect(win);
        const Point o = client_to_screen(win, {0, 0});
        return gfx::offset(c, o.x, o.y);
    }
    NcLayout l;
    if (!layout_of(win, &l)) return {};
    // The layout is relative to the window's corner, so the corner's screen position is added. A
    // control is measured from its client origin instead.
    const Rect wr = window_rect(win);
    return gfx::offset(bar == Sb::Vert ? l.vscroll : l.hscroll, wr.left, wr.top);
}

bool bar_vertical(WinId win, int bar) { return bar == Sb::Ctl ? control_vertical(win) : bar == Sb::Vert; }

// Draws a bar now where it shows.
void redraw_bar(WinId win, int bar) {
    if (!is_visible(win)) return;
    if (bar == Sb::Ctl) {
        const gfx::DcId dc = get_dc(win);
        if (!dc) return;
        paint_control(win, dc);
        release_dc(win, dc);
        return;
    }
    NcLayout l;
    if (!layout_of(win, &l)) return;
    const Rect r = bar == Sb::Vert ? l.vscroll : l.hscroll;
    if (r.empty()) return;
    // A window's bars lie outside its client area, so they need the window's device context, whose
    // origin matches the layout's coordinates.
    const gfx::DcId dc = get_window_dc(win);
    if (!dc) return;
    draw_bar(dc, r, bar == Sb::Vert, draw_state(win, bar));
    release_dc(win, dc);
}

// Sets or clears a window's bar style bits as the frame shows them, without the style
// messages, and recomputes the frame when they changed.
void show_window_bars(WinId win, uint32_t bits, bool show) {
    bool changed = false;
    {
        detail::Guard lock(detail::mutex());
        detail::Window* w = detail::peek_locked(win.v);
        if (!w) return;
        const uint32_t next = show ? (w->style | bits) : (w->style & ~bits);
        changed = next != w->style;
        w->style = next;
    }
    // Called once the window lock is released, since set_window_pos takes up the window's state
    // again. FrameChanged alone makes the frame be computed anew; the other flags keep place,
    // size, order and activation.
    if (changed)
        set_window_pos(win, {}, 0, 0, 0, 0, Swp::NoMove | Swp::NoSize | Swp::NoZOrder | Swp::NoActivate | Swp::FrameChanged);
}

// --- the calls on stored bars ------------------------------------------------------------

// SetScrollInfo on the stored bar of a window (window bars) or of a control (Sb::Ctl).
int set_info(WinId win, int bar, const ScrollInfo& info, bool redraw) {
    Store& s = store();
    bool can_scroll = false;
    bool arrows_changed = false;
    int32_t pos = 0;
    {
        Lock lock(s.mutex);
        Bar& b = bar_locked(s, win, bar);
        if (info.mask & Sif::Range) {
            if (info.min > info.max) {
                // A reversed range is refused but the other fields in the mask still take effect,
                // and the old range stays.
                set_last_error(Error::InvalidParameter);
            } else {
                b.min = info.min;
                b.max = info.max;
            }
        }
        if (info.mask & Sif::Page) b.page = info.page;
        if (info.mask & Sif::Pos) b.pos = info.pos;
        // Runs after all fields are in, so their order in the call does not matter. With range
        // 0..100, page 10 and position 95 the position ends at 91.
        normalise(b);
        can_scroll = scrollable(b);
        // With DisableNoScroll a bar with nothing to scroll is disabled instead of hidden, and
        // enabled again once there is something to scroll. It applies only when range or page is
        // being set.
        if ((info.mask & Sif::DisableNoScroll) && (info.mask & (Sif::Range | Sif::Page))) {
            const uint32_t next = can_scroll ? Esb::EnableBoth : Esb::DisableBoth;
            arrows_changed = next != b.disabled;
            b.disabled = next;
        }
        pos = b.pos;
    }
    // A new range or page also decides whether a window's bar is shown at all. Setting only the
    // position leaves visibility alone, and a control is never hidden here.
    if (window_bar(bar) && (info.mask & (Sif::Range | Sif::Page)))
        show_window_bars(win, style_bit(bar), can_scroll || (info.mask & Sif::DisableNoScroll));
    // A change of the arrows is drawn even when the caller asked for no redraw.
    if (redraw || arrows_changed) redraw_bar(win, bar);
    return pos;
}

bool get_info(WinId win, int bar, ScrollInfo* info) {
    Store& s = store();
    Lock lock(s.mutex);
    const Bar& b = bar_locked(s, win, bar);
    if (info->mask & Sif::Range) {
        info->min = b.min;
        info->max = b.max;
    }
    if (info->mask & Sif::Page) info->page = b.page;
    if (info->mask & Sif::Pos) info->pos = b.pos;
    // track_pos is written only when the caller's structure is large enough to hold it; see
    // valid_size(). Outside a thumb drag it equals the position.
    if ((info->mask & Sif::TrackPos) && info->size >= sizeof(ScrollInfo)) {
        const Tracking& t = s.tracking;
        info->track_pos = t.win == win.v && t.bar == bar && t.part == Part::Thumb ? t.track_pos : b.pos;
    }
    return true;
}

bool enable_arrows(WinId win, int bar, uint32_t arrows) {
    Store& s = store();
    {
        Lock lock(s.mutex);
        Bar& b = bar_locked(s, win, bar);
        // Answers false when the arrows already were in the wanted state, so the result tells
        // whether something changed.
        if (b.disabled == (arrows & Esb::DisableBoth)) return false;
        b.disabled = arrows & Esb::DisableBoth;
    }
    redraw_bar(win, bar);
    return true;
}

// The smaller size is the structure without its last field, track_pos, which Win32 callers may
// also pass.
bool valid_size(const ScrollInfo& info) { return info.size == sizeof(ScrollInfo) || info.size == sizeof(ScrollInfo) - 4; }

// --- the mouse ---------------------------------------------------------------------------

void notify(WinId win, int bar, uint16_t code, int32_t pos) {
    const bool vertical = bar_vertical(win, bar);
    const uint32_t msg = vertical ? Msg::VScroll : Msg::HScroll;
    // The position shares the parameter with the code and has 16 bits there. An owner with a
    // larger range reads the full value through get_scroll_info() with Sif::TrackPos during the
    // message.
    const uintptr_t wp = make_long(code, static_cast<uint32_t>(pos));
    // A control reports to its parent and names itself in the last parameter; a window's own bar
    // reports to the window with 0 there, which is how the receiver tells them apart.
    if (bar == Sb::Ctl) send_message(parent(win), msg, wp, static_cast<intptr_t>(win.v));
    else send_message(win, msg, wp, 0);
}

ScrollBarParts current_parts(WinId win, int bar, Rect screen_rect) {
    const DrawState st = draw_state(win, bar);
    return scroll_bar_parts(screen_rect, bar_vertical(win, bar), st.info, st.enabled && st.disabled != Esb::DisableBoth);
}

// Publishes the press for draw_state() and get_info(). The loop in track_bar() works on its own
// copy and has to call this after each change, before it redraws or notifies.
void set_tracking(const Tracking& t) {
    Store& s = store();
    Lock lock(s.mutex);
    s.tracking = t;
}

// The position of a thumb whose start lies `offset` pixels into the track.
int32_t position_at(const Bar& b, int offset, int room) {
    if (room <= 0) return b.min;
    offset = std::clamp(offset, 0, room);
    // Half of room is added to round to the nearest position. With positions 0..90 and 60 pixels
    // of room, offset 21 gives (1890 + 30) / 60 = 32.
    const int64_t range = max_pos(b) - b.min;
    return static_cast<int32_t>(b.min + (int64_t{offset} * range + room / 2) / room);
}

// The modal loop of a press on a bar (screen point), through the one retrieval routine with
// the mouse captured: line and page actions repeat while the button is held over the part
// pressed; the thumb follows the mouse and snaps back when the mouse goes too far away.
void track_bar(WinId win, int bar, Point screen) {
    const Rect r = scroll_bar_screen_rect(win, bar);
    if (r.empty() || !r.contains(screen)) return;
    const bool vertical = bar_vertical(win, bar);
    const ScrollBarParts parts = current_parts(win, bar, r);
    const Part part = part_at(parts, screen);
    if (part == Part::None || !is_enabled(win)) return;
    Bar start;
    {
        Store& s = store();
        Lock lock(s.mutex);
        // Copied at the start: the drag maps pixels to positions by this range, and start.pos is
        // where the thumb snaps back to, whatever the owner stores meanwhile.
        start = bar_locked(s, win, bar);
    }
    const uint32_t needed = towards_start(part) ? Esb::DisableLtUp : Esb::DisableRtDn;
    if (part != Part::Thumb && (start.disabled & needed)) return;
    if (start.disabled == Esb::DisableBoth) return;

    Tracking t;
    t.win = win.v;
    t.bar = bar;
    t.part = part;
    t.inside = true;
    t.track_pos = start.pos;
    set_tracking(t);
    set_capture(win);
    redraw_bar(win, bar);

    const Rect track = track_of(r, vertical);
    const int thickness = vertical ? r.width() : r.height();
    // A vertical bar 16 pixels thick lets the mouse stray 128 pixels sideways and 32 past the ends
    // before the thumb snaps back.
    const Rect snap = vertical ? Rect{r.left - 8 * thickness, r.top - 2 * thickness, r.right + 8 * thickness,
                                      r.bottom + 2 * thickness}
                               : Rect{r.left - 2 * thickness, r.top - 8 * thickness, r.right + 2 * thickness,
                                      r.bottom + 8 * thickness};
    const int thumb_len = vertical ? parts.thumb.height() : parts.thumb.width();
    const int room = (vertical ? track.height() : track.width()) - thumb_len;
    // The distance from the thumb's start to the point pressed. Subtracting it keeps the thumb
    // from jumping to the mouse when the drag begins.
    const int grab = scroll_along(screen, vertical) - (vertical ? parts.thumb.top : parts.thumb.left);
    const int track_start = vertical ? track.top : track.left;

    uintptr_t timer = 0;
    if (part != Part::Thumb) {
        // The first step is sent at once, and the timer starts after the owner has handled it, so
        // a slow owner does not use up the initial delay.
        notify(win, bar, code_of(part), 0);
        timer = set_timer({}, 0, kScrollFirstDelayMs);
    }
    Point mouse = screen;
    bool first_repeat = true;
    // The pressed look of an arrow or track part follows whether the mouse is over it.
    const auto follow = [&] {
        // The parts are computed again each time because the owner moves the thumb while paging,
        // so the same mouse point can change from a page area to the thumb.
        const bool inside = part_at(current_parts(win, bar, r), mouse) == part;
        if (inside == t.inside) return;
        t.inside = inside;
        set_tracking(t);
        redraw_bar(win, bar);
    };
    Message m;
    for (;;) {
        const int got = get_message(m);
        if (got == 0) {
            // The quit message is posted again with its exit code, so that the outer message loop
            // ends as well.
            post_quit_message(static_cast<int>(m.wp));
            break;
        }
        // An owner's handler may destroy the window or something else may take the capture; either
        // ends the loop without waiting for the button.
        if (got < 0 || !is_window(win) || capture_window() != win) break;
        if (m.win == win && m.id == Msg::LButtonUp) break;
        if (m.win == win && m.id == Msg::MouseMove) {
            mouse = m.pt;
            if (part == Part::Thumb) {
                int32_t next = start.pos;
                // With a track starting at 116, a thumb held 4 pixels from its start and the mouse
                // at 201, the offset is 201 - 4 - 116 = 81 pixels into the track.
                if (snap.contains(mouse)) next = position_at(start, scroll_along(mouse, vertical) - grab - track_start, room);
                if (next != t.track_pos) {
                    t.track_pos = next;
                    // Published before the notification, so that an owner asking for the track
                    // position inside ThumbTrack gets the new value.
                    set_tracking(t);
                    redraw_bar(win, bar);
                    notify(win, bar, Sb::ThumbTrack, next);
                }
            } else {
                follow();
            }
            continue;
        }
        if (!m.win && m.id == Msg::Timer && m.wp == timer) {
            // Paging stops by itself when the thumb arrives under the mouse, as the part there is
            // then no longer the one pressed. It also pauses while the mouse is elsewhere.
            if (part_at(current_parts(win, bar, r), mouse) == part) notify(win, bar, code_of(part), 0);
            if (first_repeat) {
                // Setting the same timer again replaces the long first delay with the shorter
                // repeat interval.
                set_timer({}, timer, kScrollRepeatMs);
                first_repeat = false;
            }
            if (is_window(win)) follow();
            continue;
        }
        // Everything else is dispatched as usual, so the owner can repaint and run its own timers
        // during the press.
        translate_message(m);
        dispatch_message(m);
    }
    if (timer) kill_timer({}, timer);
    const bool alive = is_window(win);
    // Sent while the tracking is still published, so the owner can still read the full track
    // position. Clearing it first would answer with the stored position.
    if (alive && part == Part::Thumb) notify(win, bar, Sb::ThumbPosition, t.track_pos);
    set_tracking({});
    if (capture_window() == win) release_capture();
    if (!alive) return;
    // Now the stored position is shown again: if the owner did not take over the dragged position,
    // the thumb returns to the old one.
    redraw_bar(win, bar);
    notify(win, bar, Sb::EndScroll, 0);
}

void track_window_bar(WinId win, int hit, Point screen) {
    track_bar(win, hit == Ht::VScroll ? Sb::Vert : Sb::Horz, screen);
}

// --- the control -------------------------------------------------------------------------

// Keys of a focused bar: arrows by a line, Page Up and Down by a page, Home and End to the ends.
void control_key(WinId ctl, uintptr_t vk) {
    uint16_t code;
    switch (vk) {
    case Vk::Up:
    case Vk::Left: code = Sb::LineUp; break;
    case Vk::Down:
    case Vk::Right: code = Sb::LineDown; break;
    case Vk::Prior: code = Sb::PageUp; break;
    case Vk::Next: code = Sb::PageDown; break;
    case Vk::Home: code = Sb::Top; break;
    case Vk::End: code = Sb::Bottom; break;
    default: return;
    }
    uint32_t disabled;
    {
        Store& s = store();
        Lock lock(s.mutex);
        disabled = bar_locked(s, ctl, Sb::Ctl).disabled;
    }
    const bool up = code == Sb::LineUp || code == Sb::PageUp || code == Sb::Top;
    // Home counts as moving towards the start and End towards the end, so a disabled arrow blocks
    // those keys as well as the line and page keys on its side.
    if (disabled & (up ? Esb::DisableLtUp : Esb::DisableRtDn)) return;
    notify(ctl, Sb::Ctl, code, 0);
    // Each key press is a complete action, closed with EndScroll just as a mouse press is.
    notify(ctl, Sb::Ctl, Sb::EndScroll, 0);
}

// Aligned bars and size boxes take their standard thickness at the side their style names.
void align_on_create(WinId ctl, const CreateStruct& cs) {
    const uint32_t st = cs.style;
    int x = cs.x, y = cs.y, w = cs.cx, h = cs.cy;
    const int cx = metric(Metric::CxVScroll), cy = metric(Metric::CyHScroll);
    // The kind of control is tested first because in Win32 the alignment styles of the three kinds
    // share the same bits.
    if (st & Sbs::SizeBox) {
        if (st & Sbs::SizeBoxBottomRightAlign) {
            x += w - cx;
            y += h - cy;
        }
        if (st & (Sbs::SizeBoxTopLeftAlign | Sbs::SizeBoxBottomRightAlign)) {
            w = cx;
            h = cy;
        }
    } else if (st & Sbs::Vert) {
        // The origin moves before the width is replaced, as it needs the old width: x 10 and width
        // 100 with a 16-pixel bar give x 94 and width 16, with the right edge still at 110.
        if (st & Sbs::RightAlign) x += w - cx;
        if (st & (Sbs::LeftAlign | Sbs::RightAlign)) w = cx;
    } else {
        if (st & Sbs::BottomAlign) y += h - cy;
        if (st & (Sbs::TopAlign | Sbs::BottomAlign)) h = cy;
    }
    if (x != cs.x || y != cs.y || w != cs.cx || h != cs.cy)
        set_window_pos(ctl, {}, x, y, w, h, Swp::NoZOrder | Swp::NoActivate);
}

// A maximised or minimised window cannot be sized by its corner, so its size box then acts as
// plain client area.
bool root_sizable(WinId ctl) {
    const WinId root = ancestor(ctl, Ga::Root);
    return root && (window_style(root) & Style::ThickFrame) && !is_zoomed(root) && !is_iconic(root);
}

int32_t control_pos(WinId ctl) {
    Store& s = store();
    Lock lock(s.mutex);
    return bar_locked(s, ctl, Sb::Ctl).pos;
}

intptr_t scroll_bar_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    const bool size_box = (window_style(win) & Sbs::SizeBox) != 0;
    switch (msg) {
    case Msg::Create: {
        const auto* cs = reinterpret_cast<const CreateStruct*>(lp);
        if (cs) align_on_create(win, *cs);
        return 0;
    }
    case Msg::NcDestroy: {
        Store& s = store();
        Lock lock(s.mutex);
        s.bars.erase(std::make_pair(win.v, Sb::Ctl));
        return default_window_proc(win, msg, wp, lp);
    }
    case Msg::NcHitTest:
        if (size_box) {
            const intptr_t hit = default_window_proc(win, msg, wp, lp);
            return hit == Ht::Client && root_sizable(win) ? Ht::BottomRight : hit;
        }
        return default_window_proc(win, msg, wp, lp);
    case Msg::NcLButtonDown:
        if (size_box && wp == static_cast<uintptr_t>(Ht::BottomRight)) {
            // Hands the drag to the top-level window as a sizing command for its bottom-right
            // corner, as if its own border had been pressed.
            send_message(ancestor(win, Ga::Root), Msg::SysCommand, Sc::Size + Wmsz::BottomRight, lp);
            return 0;
        }
        return default_window_proc(win, msg, wp, lp);
    // Claims the erasing as done: paint_control() covers the whole client area, and an erase
    // before it would flicker.
    case Msg::EraseBkgnd: return 1;
    case Msg::Paint: {
        PaintInfo pi;
        const gfx::DcId dc = begin_paint(win, &pi);
        if (dc) {
            paint_control(win, dc);
            end_paint(win, pi);
        }
        return 0;
    }
    case Msg::LButtonDown:
    // The class asks for double-clicks, so the second of two quick clicks arrives as this message.
    // Treating it as a press keeps fast clicking on an arrow from losing every other step.
    case Msg::LButtonDblClk:
        if (size_box) return 0;
        if (window_style(win) & Style::TabStop) set_focus(win);
        track_bar(win, Sb::Ctl, client_to_screen(win, point_of(lp)));
        return 0;
    case Msg::KeyDown:
        if (!size_box) control_key(win, wp);
        return 0;
    // Makes the dialog code leave the arrow keys to the bar instead of moving the focus with them.
    case Msg::GetDlgCode: return Dlgc::WantArrows;
    case Msg::Enable:
        invalidate_rect(win, nullptr, false);
        return 0;
    case Sbm::SetScrollInfo: {
        const auto* info = reinterpret_cast<const ScrollInfo*>(lp);
        return info ? set_info(win, Sb::Ctl, *info, wp != 0) : 0;
    }
    case Sbm::GetScrollInfo: {
        auto* info = reinterpret_cast<ScrollInfo*>(lp);
        return info ? get_info(win, Sb::Ctl, info) : 0;
    }
    case Sbm::SetPos: {
        // Read before the change, since set_info() returns the new position and this message
        // answers with the old one.
        const int32_t old = control_pos(win);
        ScrollInfo si;
        si.mask = Sif::Pos;
        si.pos = static_cast<int32_t>(wp);
        set_info(win, Sb::Ctl, si, lp != 0);
        return old;
    }
    case Sbm::GetPos: return control_pos(win);
    case Sbm::SetRange:
    case Sbm::SetRangeRedraw: {
        const int32_t old = control_pos(win);
        ScrollInfo si;
        si.mask = Sif::Range;
        si.min = static_cast<int32_t>(wp);
        si.max = static_cast<int32_t>(lp);
        set_info(win, Sb::Ctl, si, msg == Sbm::SetRangeRedraw);
        return old;
    }
    case Sbm::GetRange: {
        ScrollInfo si;
        si.mask = Sif::Range;
        get_info(win, Sb::Ctl, &si);
        // Either pointer may be null, and that end is then not written.
        if (auto* mn = reinterpret_cast<int32_t*>(wp)) *mn = si.min;
        if (auto* mx = reinterpret_cast<int32_t*>(lp)) *mx = si.max;
        return 0;
    }
    case Sbm::EnableArrows: return enable_arrows(win, Sb::Ctl, static_cast<uint32_t>(wp));
    default: return default_window_proc(win, msg, wp, lp);
    }
}

// Runs during static initialisation: registers the control's class, hooks presses on window bars
// into track_bar() and has the frame painter installed on each desktop set up.
const bool kScrollBarRegistered = [] {
    ClassInfo c;
    c.name = kScrollBarClass;
    c.proc = scroll_bar_proc;
    c.style = ClassStyle::DblClks;
    register_system_class(c);
    set_scroll_bar_tracker(track_window_bar);
    detail::add_desktop_setup(install_frame_painter);
    return true;
}();

bool bad_bar(int bar) {
    // Sb::Both is refused here too; calls that accept it have to handle it before asking.
    if (bar == Sb::Horz || bar == Sb::Vert || bar == Sb::Ctl) return false;
    set_last_error(Error::InvalidParameter);
    return true;
}

}  // namespace

ScrollBarParts scroll_bar_parts(Rect r, bool vertical, const ScrollInfo& info, bool enabled) {
    ScrollBarParts p;
    if (r.empty()) return p;
    const Rect track = track_of(r, vertical);
    const int start = vertical ? r.top : r.left;
    const int end = vertical ? r.bottom : r.right;
    const int t0 = vertical ? track.top : track.left;
    const int t1 = vertical ? track.bottom : track.right;
    p.up = span_rect(r, vertical, start, t0);
    p.down = span_rect(r, vertical, t1, end);
    Bar b;
    b.min = info.min;
    // Callers such as draw_bar() may pass any ScrollInfo. Raising max to min gives normalise() a
    // span of at least 1 and valid bounds to clamp to.
    b.max = std::max(info.max, info.min);
    b.page = info.page;
    b.pos = info.pos;
    normalise(b);
    const int len = t1 - t0;
    // Past this point max_pos() is above min, so the range used as a divisor below is not 0.
    if (!enabled || !scrollable(b) || len <= 0) return p;
    const int64_t span = int64_t{b.max} - b.min + 1;
    // With a track of 200, range 0..99, page 25 and position 30 the thumb is 200 * 25 / 100 = 50
    // long, if kMinThumb is no larger. That leaves 150 pixels of room for 75 positions, so the
    // thumb starts 150 * 30 / 75 = 60 pixels into the track.
    int thumb = b.page ? static_cast<int>(int64_t{len} * b.page / span) : metric(vertical ? Metric::CyVThumb
                                                                                        : Metric::CxHThumb);
    thumb = std::max(thumb, kMinThumb);
    // A track too short for the smallest thumb shows none; the arrows, set above, still work.
    if (thumb > len) return p;
    const int room = len - thumb;
    const int64_t range = max_pos(b) - b.min;
    const int off = static_cast<int>(int64_t{room} * (b.pos - b.min) / range);
    p.page_up = span_rect(r, vertical, t0, t0 + off);
    p.thumb = span_rect(r, vertical, t0 + off, t0 + off + thumb);
    p.page_down = span_rect(r, vertical, t0 + off + thumb, t1);
    return p;
}

int set_scroll_info(WinId win, int bar, const ScrollInfo& info, bool redraw) {
    if (!is_window(win)) {
        set_last_error(WinError::InvalidWindowHandle);
        return 0;
    }
    if (bad_bar(bar)) return 0;
    if (!valid_size(info)) {
        set_last_error(Error::InvalidParameter);
        return 0;
    }
    if (bar == Sb::Ctl)
        return static_cast<int>(send_message(win, Sbm::SetScrollInfo, redraw, reinterpret_cast<intptr_t>(&info)));
    return set_info(win, bar, info, redraw);
}

bool get_scroll_info(WinId win, int bar, ScrollInfo* info) {
    if (!info || !valid_size(*info) || bad_bar(bar)) {
        set_last_error(Error::InvalidParameter);
        return false;
    }
    if (!is_window(win)) {
        set_last_error(WinError::InvalidWindowHandle);
        return false;
    }
    if (!(info->mask & Sif::All)) return false;
    if (bar == Sb::Ctl) return send_message(win, Sbm::GetScrollInfo, 0, reinterpret_cast<intptr_t>(info)) != 0;
    {
        // The check has its own scope because get_info() takes the same mutex again. It comes
        // first because get_info() would create a record and report default values for a bar the
        // window does not have.
        Store& s = store();
        Lock lock(s.mutex);
        if (!has_bar_locked(s, win, bar)) return false;
    }
    return get_info(win, bar, info);
}

int set_scroll_pos(WinId win, int bar, int pos, bool redraw) {
    ScrollInfo old;
    old.mask = Sif::Pos;
    // A window without this bar yet fails the query but may still be given a position; the old one
    // then counts as 0. A bad handle or bar stops here.
    if (!get_scroll_info(win, bar, &old)) {
        if (!is_window(win) || bad_bar(bar)) return 0;
        old.pos = 0;
    }
    ScrollInfo si;
    si.mask = Sif::Pos;
    si.pos = pos;
    set_scroll_info(win, bar, si, redraw);
    return old.pos;
}

int scroll_pos(WinId win, int bar) {
    ScrollInfo si;
    si.mask = Sif::Pos;
    // A failed query and a position of 0 look the same to the caller.
    return get_scroll_info(win, bar, &si) ? si.pos : 0;
}

bool set_scroll_range(WinId win, int bar, int min, int max, bool redraw) {
    // Checked here as well as in set_info(), since set_scroll_info() returns a position and could
    // not report the failure.
    if (min > max) {
        set_last_error(Error::InvalidParameter);
        return false;
    }
    if (!is_window(win)) {
        set_last_error(WinError::InvalidWindowHandle);
        return false;
    }
    if (bad_bar(bar)) return false;
    ScrollInfo si;
    si.mask = Sif::Range;
    si.min = min;
    si.max = max;
    // On a window's bar an empty range such as 0..0 also hides the bar, because set_info() finds
    // nothing to scroll.
    set_scroll_info(win, bar, si, redraw);
    return true;
}

bool scroll_range(WinId win, int bar, int* min, int* max) {
    ScrollInfo si;
    si.mask = Sif::Range;
    if (!get_scroll_info(win, bar, &si)) return false;
    if (min) *min = si.min;
    if (max) *max = si.max;
    return true;
}

bool show_scroll_bar(WinId win, int bar, bool show) {
    if (!is_window(win)) {
        set_last_error(WinError::InvalidWindowHandle);
        return false;
    }
    switch (bar) {
    // Shown without being activated, so the focus stays where it is.
    case Sb::Ctl: show_window(win, show ? Show::ShowNA : Show::Hide); return true;
    case Sb::Horz:
    case Sb::Vert:
    case Sb::Both: {
        const uint32_t bits = bar == Sb::Both ? (Style::HScroll | Style::VScroll) : style_bit(bar);
        // Only the style bits change; the stored range, page and position survive hiding and
        // showing.
        show_window_bars(win, bits, show);
        return true;
    }
    default: set_last_error(Error::InvalidParameter); return false;
    }
}

bool enable_scroll_bar(WinId win, int bar, uint32_t arrows) {
    if (!is_window(win)) {
        set_last_error(WinError::InvalidWindowHandle);
        return false;
    }
    if (bar == Sb::Both) {
        // Both calls are made before their results are joined. Written as one || expression, a
        // change of the horizontal bar would skip the vertical one.
        const bool h = enable_arrows(win, Sb::Horz, arrows);
        const bool v = enable_arrows(win, Sb::Vert, arrows);
        return h || v;
    }
    if (bad_bar(bar)) return false;
    if (bar == Sb::Ctl) return send_message(win, Sbm::EnableArrows, arrows, 0) != 0;
    return enable_arrows(win, bar, arrows);
}

}  // namespace plat::win
