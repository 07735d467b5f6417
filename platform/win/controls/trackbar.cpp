#include "platform/win/controls/trackbar.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/input/focus.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/message.h"
#include "platform/win/painting/paint.h"
#include "platform/win/controls/scroll_bar.h"
#include "platform/win/windows/timer.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"

namespace plat::win {

namespace {

using gfx::SysColor;

constexpr uintptr_t kRepeatTimer = 0x7B01;  // the trackbar's own timer of a held page click
constexpr int kMargin = 8;                  // pixels between the client's ends and the channel
constexpr int kChannel = 4;                 // thickness of the channel, pixels

enum class Mode { None, Page, Thumb };

struct Trackbar {
    int32_t min = 0;
    int32_t max = 100;
    int32_t pos = 0;
    int32_t page = kTrackbarDefaultPage;
    int32_t line = 1;
    int32_t freq = 1;
    Mode mode = Mode::None;
    int page_dir = 0;  // -1 towards min, +1 towards max
    int grab = 0;      // pixels from the thumb's start to the mouse of a drag
    bool first_repeat = true;
};

// Trackbars by window handle; records of windows that are gone are dropped from time to time.
struct BarStore {
    std::mutex mutex;
    std::map<uint32_t, Trackbar> bars;
    size_t purge_at = 64;
};

BarStore& bar_store() {
    static BarStore s;
    return s;
}

using Lock = std::lock_guard<std::mutex>;

Trackbar& bar_locked(BarStore& s, WinId win) {
    auto it = s.bars.find(win.v);
    if (it != s.bars.end()) return it->second;
    if (s.bars.size() >= s.purge_at) {
        for (auto i = s.bars.begin(); i != s.bars.end();) {
            if (!is_window(WinId{i->first})) i = s.bars.erase(i);
            else ++i;
        }
        s.purge_at = std::max<size_t>(64, s.bars.size() * 2);
    }
    return s.bars.emplace(win.v, Trackbar{}).first->second;
}

Trackbar snapshot(WinId win) {
    BarStore& s = bar_store();
    Lock lock(s.mutex);
    return bar_locked(s, win);
}

template <class F> auto with_bar(WinId win, F&& f) {
    BarStore& s = bar_store();
    Lock lock(s.mutex);
    return f(bar_locked(s, win));
}

int32_t top_of(const Trackbar& t) { return std::max(t.min, t.max); }
int32_t clamped(const Trackbar& t, int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, t.min, top_of(t))); }

// --- geometry ----------------------------------------------------------------------------

struct Layout {
    bool vertical = false;
    bool ticks_before = false;  // above (horizontal) or left (vertical)
    bool ticks_after = false;
    Rect channel;
    Rect thumb;
    int travel_start = 0;  // along-coordinate of the thumb's start at the minimum
    int room = 0;          // pixels the thumb's start travels from minimum to maximum
};

// A rectangle from along-coordinates a0..a1 and across-coordinates c0..c1.
Rect oriented(bool vertical, int a0, int a1, int c0, int c1) {
    return vertical ? Rect{c0, a0, c1, a1} : Rect{a0, c0, a1, c1};
}

int along(Point p, bool vertical) { return vertical ? p.y : p.x; }

int thumb_offset(const Trackbar& t, int room) {
    const int64_t span = int64_t{top_of(t)} - t.min;
    if (span <= 0 || room <= 0) return 0;
    return static_cast<int>(int64_t{room} * (t.pos - t.min) / span);
}

Layout layout(WinId win, const Trackbar& t) {
    const uint32_t style = window_style(win);
    const Rect c = client_rect(win);
    Layout l;
    l.vertical = (style & Tbs::Vert) != 0;
    const bool ticks = !(style & Tbs::NoTicks);
    l.ticks_before = ticks && (style & (Tbs::Top | Tbs::Both));
    l.ticks_after = ticks && (!(style & Tbs::Top) || (style & Tbs::Both));
    const int length = l.vertical ? c.height() : c.width();
    const int across = l.vertical ? c.width() : c.height();
    const int c0 = l.ticks_before ? 8 : 4;
    const int thumb_len = std::max(4, std::min(kTrackbarThumbLength, across - c0 - (l.ticks_after ? 8 : 4)));
    const int mid = c0 + thumb_len / 2;
    const int a0 = kMargin, a1 = std::max(kMargin, length - kMargin);
    l.channel = oriented(l.vertical, a0, a1, mid - kChannel / 2, mid - kChannel / 2 + kChannel);
    l.travel_start = a0;
    l.room = std::max(0, a1 - a0 - kTrackbarThumbWidth);
    const int t0 = a0 + thumb_offset(t, l.room);
    l.thumb = oriented(l.vertical, t0, t0 + kTrackbarThumbWidth, c0, c0 + thumb_len);
    return l;
}

int32_t position_at(const Trackbar& t, const Layout& l, int thumb_start) {
    const int64_t span = int64_t{top_of(t)} - t.min;
    if (l.room <= 0 || span <= 0) return t.min;
    const int off = std::clamp(thumb_start - l.travel_start, 0, l.room);
    return clamped(t, t.min + (int64_t{off} * span + l.room / 2) / l.room);
}

// The positions that carry a tick: the ends, and every `freq` with Tbs::AutoTicks.
std::vector<int32_t> tick_positions(WinId win, const Trackbar& t) {
    std::vector<int32_t> out;
    if (window_style(win) & Tbs::NoTicks) return out;
    out.push_back(t.min);
    if (window_style(win) & Tbs::AutoTicks) {
        const int64_t step = std::max(1, t.freq);
        for (int64_t v = int64_t{t.min} + step; v < top_of(t); v += step) out.push_back(static_cast<int32_t>(v));
    }
    if (top_of(t) != t.min) out.push_back(top_of(t));
    return out;
}

// --- drawing -----------------------------------------------------------------------------

gfx::ColorRef track_color(SysColor c) { return gfx::sys_color(static_cast<int>(c)); }

// The thumb pointing at the ticks: a body and a point whose rows narrow to a tip, lit from
// the top left. u runs along the channel (0..w-1), v across from the base (0) to the tip.
void draw_pointed_thumb(gfx::DcId dc, const Layout& l, bool point_before) {
    const Rect r = l.thumb;
    const int w = kTrackbarThumbWidth, len = l.vertical ? r.width() : r.height();
    const int tip = w / 2;
    const auto device = [&](int u, int v) {
        const int across = point_before ? len - 1 - v : v;
        return l.vertical ? Point{r.left + across, r.top + u} : Point{r.left + u, r.top + across};
    };
    const gfx::ColorRef face = track_color(SysColor::BtnFace), hi = track_color(SysColor::BtnHighlight);
    const gfx::ColorRef sh = track_color(SysColor::BtnShadow), dk = track_color(SysColor::DkShadow3D);
    for (int v = 0; v < len; ++v) {
        const int k = v < len - tip ? 0 : v - (len - tip) + 1;
        for (int u = k; u <= w - 1 - k; ++u) {
            gfx::ColorRef c = face;
            if (v == 0) c = point_before ? dk : hi;
            else if (u == k) c = hi;
            else if (u == w - 1 - k) c = dk;
            else if (u == w - 2 - k) c = sh;
            gfx::set_pixel(dc, device(u, v), c);
        }
    }
}

void paint(WinId win, gfx::DcId dc) {
    const Trackbar t = snapshot(win);
    const Layout l = layout(win, t);
    const Rect c = client_rect(win);
    gfx::GdiId bk;
    if (const WinId p = parent(win))
        bk = gfx::GdiId{static_cast<uint32_t>(send_message(p, Msg::CtlColorStatic, dc.v, static_cast<intptr_t>(win.v)))};
    gfx::fill_rect(dc, c, bk ? bk : gfx::sys_color_brush(static_cast<int>(SysColor::BtnFace)));

    Rect ch = l.channel;
    gfx::fill_rect(dc, ch, gfx::sys_color_brush(static_cast<int>(SysColor::Window)));
    gfx::draw_edge(dc, &ch, gfx::bdr::Sunken, gfx::bf::Rect);

    const gfx::ColorRef text = track_color(SysColor::BtnText);
    const int across0 = l.vertical ? l.thumb.left : l.thumb.top;
    const int across1 = l.vertical ? l.thumb.right : l.thumb.bottom;
    for (const int32_t v : tick_positions(win, t)) {
        Trackbar at = t;
        at.pos = v;
        const int a = l.travel_start + thumb_offset(at, l.room) + kTrackbarThumbWidth / 2;
        for (int k = 0; k < 3; ++k) {
            if (l.ticks_before)
                gfx::set_pixel(dc, l.vertical ? Point{across0 - 2 - k, a} : Point{a, across0 - 2 - k}, text);
            if (l.ticks_after)
                gfx::set_pixel(dc, l.vertical ? Point{across1 + 1 + k, a} : Point{a, across1 + 1 + k}, text);
        }
    }

    if (!(window_style(win) & Tbs::NoThumb)) {
        if (l.ticks_before == l.ticks_after) {
            gfx::fill_rect(dc, l.thumb, gfx::sys_color_brush(static_cast<int>(SysColor::BtnFace)));
            Rect e = l.thumb;
            gfx::draw_edge(dc, &e, gfx::bdr::Raised, gfx::bf::Rect);
        } else {
            draw_pointed_thumb(dc, l, l.ticks_before);
        }
    }
    if (focus_window() == win) gfx::focus_rect(dc, c);
}

// Changes show at the next WM_PAINT, so that a parent painting later does not cover them.
void redraw_trackbar(WinId win) { invalidate_rect(win, nullptr, false); }

// --- actions -----------------------------------------------------------------------------

void notify(WinId win, uint16_t code, int32_t pos) {
    const uint32_t msg = (window_style(win) & Tbs::Vert) ? Msg::VScroll : Msg::HScroll;
    const bool thumb = code == Tb::ThumbTrack || code == Tb::ThumbPosition;
    send_message(parent(win), msg, make_long(code, thumb ? static_cast<uint32_t>(pos) : 0u), static_cast<intptr_t>(win.v));
}

// Moves the position (clamped), redraws and tells the parent.
void act(WinId win, uint16_t code) {
    const int32_t pos = with_bar(win, [&](Trackbar& t) {
        int64_t v = t.pos;
        switch (code) {
        case Tb::LineUp: v -= t.line; break;
        case Tb::LineDown: v += t.line; break;
        case Tb::PageUp: v -= t.page; break;
        case Tb::PageDown: v += t.page; break;
        case Tb::Top: v = t.min; break;
        case Tb::Bottom: v = top_of(t); break;
        default: break;
        }
        t.pos = clamped(t, v);
        return t.pos;
    });
    redraw_trackbar(win);
    notify(win, code, pos);
}

// A page step towards the mouse while it lies beyond the thumb on the side first clicked.
void page_towards(WinId win, Point client) {
    const Trackbar t = snapshot(win);
    const Layout l = layout(win, t);
    const int a = along(client, l.vertical);
    const int t0 = l.vertical ? l.thumb.top : l.thumb.left;
    const int t1 = l.vertical ? l.thumb.bottom : l.thumb.right;
    if (t.page_dir < 0 ? a >= t0 : a < t1) return;
    act(win, t.page_dir < 0 ? Tb::PageUp : Tb::PageDown);
}

void end_mouse(WinId win) {
    const Trackbar t = snapshot(win);
    if (t.mode == Mode::None) return;
    with_bar(win, [](Trackbar& b) {
        b.mode = Mode::None;
        return 0;
    });
    if (t.mode == Mode::Page) kill_timer(win, kRepeatTimer);
    if (t.mode == Mode::Thumb) notify(win, Tb::ThumbPosition, t.pos);
    notify(win, Tb::EndTrack, 0);
}

void mouse_down(WinId win, Point p) {
    set_focus(win);
    const Trackbar t = snapshot(win);
    const Layout l = layout(win, t);
    if (l.thumb.contains(p) && !(window_style(win) & Tbs::NoThumb)) {
        with_bar(win, [&](Trackbar& b) {
            b.mode = Mode::Thumb;
            b.grab = along(p, l.vertical) - (l.vertical ? l.thumb.top : l.thumb.left);
            return 0;
        });
        set_capture(win);
        return;
    }
    const int a = along(p, l.vertical);
    const int dir = a < (l.vertical ? l.thumb.top : l.thumb.left) ? -1 : 1;
    with_bar(win, [&](Trackbar& b) {
        b.mode = Mode::Page;
        b.page_dir = dir;
        b.first_repeat = true;
        return 0;
    });
    set_capture(win);
    page_towards(win, p);
    set_timer(win, kRepeatTimer, kScrollFirstDelayMs);
}

void mouse_move(WinId win, Point p) {
    const Trackbar t = snapshot(win);
    if (t.mode != Mode::Thumb) return;
    const Layout l = layout(win, t);
    const int32_t next = position_at(t, l, along(p, l.vertical) - t.grab);
    if (next == t.pos) return;
    with_bar(win, [&](Trackbar& b) {
        b.pos = next;
        return 0;
    });
    redraw_trackbar(win);
    notify(win, Tb::ThumbTrack, next);
}

void repeat(WinId win) {
    const Trackbar t = snapshot(win);
    if (t.mode != Mode::Page) {
        kill_timer(win, kRepeatTimer);
        return;
    }
    page_towards(win, screen_to_client(win, cursor_pos()));
    if (t.first_repeat) {
        with_bar(win, [](Trackbar& b) {
            b.first_repeat = false;
            return 0;
        });
        set_timer(win, kRepeatTimer, kScrollRepeatMs);
    }
}

bool key_code(uintptr_t vk, uint16_t* code) {
    switch (vk) {
    case Vk::Left:
    case Vk::Up: *code = Tb::LineUp; return true;
    case Vk::Right:
    case Vk::Down: *code = Tb::LineDown; return true;
    case Vk::Prior: *code = Tb::PageUp; return true;
    case Vk::Next: *code = Tb::PageDown; return true;
    case Vk::Home: *code = Tb::Top; return true;
    case Vk::End: *code = Tb::Bottom; return true;
    default: return false;
    }
}

// Stores a change of range or position, keeping the position inside the range.
intptr_t set_values(WinId win, bool redraw_now, const auto& change) {
    with_bar(win, [&](Trackbar& t) {
        change(t);
        t.pos = clamped(t, t.pos);
        return 0;
    });
    if (redraw_now) redraw_trackbar(win);
    return 0;
}

intptr_t trackbar_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
    case Msg::NcDestroy: {
        BarStore& s = bar_store();
        {
            Lock lock(s.mutex);
            s.bars.erase(win.v);
        }
        return default_window_proc(win, msg, wp, lp);
    }
    case Msg::EraseBkgnd: return 1;
    case Msg::Paint: {
        PaintInfo pi;
        const gfx::DcId dc = begin_paint(win, &pi);
        if (dc) {
            paint(win, dc);
            end_paint(win, pi);
        }
        return 0;
    }
    case Msg::LButtonDown: mouse_down(win, point_of(lp)); return 0;
    case Msg::MouseMove: mouse_move(win, point_of(lp)); return 0;
    case Msg::LButtonUp:
        end_mouse(win);
        if (capture_window() == win) release_capture();
        return 0;
    case Msg::CaptureChanged: end_mouse(win); return 0;
    case Msg::Timer:
        if (wp == kRepeatTimer) {
            repeat(win);
            return 0;
        }
        return default_window_proc(win, msg, wp, lp);
    case Msg::KeyDown: {
        uint16_t code;
        if (key_code(wp, &code)) act(win, code);
        return 0;
    }
    case Msg::KeyUp: {
        uint16_t code;
        if (key_code(wp, &code)) notify(win, Tb::EndTrack, 0);
        return 0;
    }
    case Msg::GetDlgCode: return Dlgc::WantArrows;
    case Msg::SetFocus:
    case Msg::KillFocus:
    case Msg::Enable: invalidate_rect(win, nullptr, false); return 0;
    case Tbm::GetPos: return snapshot(win).pos;
    case Tbm::GetRangeMin: return snapshot(win).min;
    case Tbm::GetRangeMax: return snapshot(win).max;
    case Tbm::SetPos:
        return set_values(win, wp != 0, [&](Trackbar& t) { t.pos = static_cast<int32_t>(lp); });
    case Tbm::SetRange:
        return set_values(win, wp != 0, [&](Trackbar& t) {
            t.min = static_cast<int16_t>(low_word(static_cast<uintptr_t>(lp)));
            t.max = static_cast<int16_t>(high_word(static_cast<uintptr_t>(lp)));
        });
    case Tbm::SetRangeMin: return set_values(win, wp != 0, [&](Trackbar& t) { t.min = static_cast<int32_t>(lp); });
    case Tbm::SetRangeMax: return set_values(win, wp != 0, [&](Trackbar& t) { t.max = static_cast<int32_t>(lp); });
    case Tbm::SetTicFreq:
        return set_values(win, true, [&](Trackbar& t) { t.freq = std::max(1, static_cast<int32_t>(wp)); });
    case Tbm::GetNumTics: return static_cast<intptr_t>(tick_positions(win, snapshot(win)).size());
    case Tbm::SetPageSize:
        return with_bar(win, [&](Trackbar& t) { return static_cast<intptr_t>(std::exchange(t.page, static_cast<int32_t>(lp))); });
    case Tbm::GetPageSize: return snapshot(win).page;
    case Tbm::SetLineSize:
        return with_bar(win, [&](Trackbar& t) { return static_cast<intptr_t>(std::exchange(t.line, static_cast<int32_t>(lp))); });
    case Tbm::GetLineSize: return snapshot(win).line;
    case Tbm::GetThumbRect:
    case Tbm::GetChannelRect: {
        auto* out = reinterpret_cast<Rect*>(lp);
        if (!out) return 0;
        const Layout l = layout(win, snapshot(win));
        *out = msg == Tbm::GetThumbRect ? l.thumb : l.channel;
        return 1;
    }
    case Tbm::GetThumbLength: {
        const Layout l = layout(win, snapshot(win));
        return l.vertical ? l.thumb.width() : l.thumb.height();
    }
    default: return default_window_proc(win, msg, wp, lp);
    }
}

// The class is the system's, there from the library's load on.
const bool kTrackbarRegistered = [] {
    ClassInfo c;
    c.name = kTrackbarClass;
    c.proc = trackbar_proc;
    register_system_class(c);
    return true;
}();

}  // namespace

}  // namespace plat::win
