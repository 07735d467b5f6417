#include "platform/win/controls/tooltip.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/win/codes.h"
#include "platform/win/controls/controls_draw.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"

namespace plat::win {
namespace {

using gfx::SysColor;

struct Tool {
    uint32_t flags = 0;
    WinId owner;
    uintptr_t id = 0;
    Rect rect;
    uintptr_t instance = 0;
    std::string text;
    uintptr_t text_value = 0;  // a text number or the callback marker; 0: `text` holds the text
    intptr_t lparam = 0;
};

struct TipState {
    std::vector<Tool> tools;  // in order of addition
    bool active = true;
    bool tracking = false;
    Point track_pos;
    int delay_initial = 0, delay_autopop = 0, delay_reshow = 0;  // ms
    gfx::ColorRef bk = gfx::sys_color(static_cast<int>(SysColor::InfoBk));
    gfx::ColorRef fg = gfx::sys_color(static_cast<int>(SysColor::InfoText));
    int max_width = -1;  // pixels; -1: no wrapping
    Rect margin;         // pixels on each side (left, top, right, bottom)
    std::string title;
    uintptr_t title_icon = 0;
    gfx::GdiId font;
};

controls::Records<TipState>& tip_records() {
    static controls::Records<TipState> r;
    return r;
}

constexpr size_t kShortInfo = offsetof(ToolInfo, lparam);  // records without lparam

bool valid(const ToolInfo* ti) { return ti && ti->size >= kShortInfo; }

bool is_text_value(const char* text) {
    return text == kToolTextCallback || reinterpret_cast<uintptr_t>(text) < 0x10000;
}

void set_delays(TipState& s, uintptr_t which, int ms) {
    const int dct = static_cast<int>(double_click_time());
    const bool dflt = ms < 0;
    switch (which) {
    case Ttdt::Initial: s.delay_initial = dflt ? dct : ms; break;
    case Ttdt::AutoPop: s.delay_autopop = dflt ? dct * 10 : ms; break;
    case Ttdt::Reshow: s.delay_reshow = dflt ? dct / 5 : ms; break;
    default: {
        const int base = dflt ? dct : ms;
        s.delay_initial = base;
        s.delay_autopop = base * 10;
        s.delay_reshow = base / 5;
        break;
    }
    }
}

void store(Tool& t, const ToolInfo& ti, bool with_text) {
    t.flags = ti.flags;
    t.owner = ti.owner;
    t.id = ti.id;
    t.rect = ti.rect;
    t.instance = ti.instance;
    if (ti.size >= sizeof(ToolInfo)) t.lparam = ti.lparam;
    if (!with_text) return;
    if (is_text_value(ti.text)) {
        t.text.clear();
        t.text_value = reinterpret_cast<uintptr_t>(ti.text);
    } else {
        t.text = ti.text;
        t.text_value = 0;
    }
}

Tool* find(TipState& s, const ToolInfo* ti) {
    if (!valid(ti)) return nullptr;
    for (Tool& t : s.tools)
        if (t.owner == ti->owner && t.id == ti->id) return &t;
    return nullptr;
}

// Copies a tool's text into a caller's buffer of `size` bytes (at least one).
void copy_text(const Tool& t, char* buf, size_t size) {
    if (!buf || is_text_value(buf) || size == 0) return;
    const size_t n = std::min(t.text.size(), size - 1);
    std::memcpy(buf, t.text.data(), n);
    buf[n] = 0;
}

// Fills a caller's record from a tool; the text goes into its buffer, a text value as is.
void fill(const Tool& t, ToolInfo& ti) {
    ti.flags = t.flags;
    ti.owner = t.owner;
    ti.id = t.id;
    ti.rect = t.rect;
    ti.instance = t.instance;
    if (ti.size >= sizeof(ToolInfo)) ti.lparam = t.lparam;
    if (t.text_value) ti.text = reinterpret_cast<const char*>(t.text_value);
    else copy_text(t, const_cast<char*>(ti.text), kToolTextMax);
}

bool tool_contains(const Tool& t, WinId win, Point pt) {
    if (t.flags & Ttf::IdIsHwnd) {
        const WinId tw{static_cast<uint32_t>(t.id)};
        if (tw == win) return client_rect(tw).contains(pt);
        return false;
    }
    return t.owner == win && t.rect.contains(pt);
}

// The bubble of a tool's text: text, margins and a border of 3 pixels around them.
Size bubble(const TipState& s, const Tool& t) {
    const gfx::DcId dc = gfx::dc_memory({});
    const gfx::GdiId old = gfx::select(dc, controls::font_or_default(s.font));
    Rect r{0, 0, s.max_width > 0 ? s.max_width : 0x7FFF, 0};
    const uint32_t format = gfx::dt::CalcRect | gfx::dt::NoPrefix | gfx::dt::ExpandTabs |
                            (s.max_width > 0 ? gfx::dt::WordBreak : gfx::dt::SingleLine);
    gfx::draw_text(dc, t.text, &r, format);
    gfx::select(dc, old);
    gfx::dc_delete(dc);
    return {r.width() + s.margin.left + s.margin.right + 6, r.height() + s.margin.top + s.margin.bottom + 6};
}

intptr_t tooltip_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == Msg::NcCreate) {
        TipState* s = tip_records().create(win);
        set_delays(*s, Ttdt::Automatic, -1);
        return default_window_proc(win, msg, wp, lp);
    }
    if (msg == Msg::NcDestroy) {
        tip_records().remove(win);
        return default_window_proc(win, msg, wp, lp);
    }
    TipState* s = tip_records().get(win);
    if (!s) return default_window_proc(win, msg, wp, lp);
    auto* ti = reinterpret_cast<ToolInfo*>(lp);
    switch (msg) {
    case Msg::NcHitTest: return Ht::Transparent;
    case Msg::SetFont: s->font = gfx::GdiId{static_cast<uint32_t>(wp)}; return 0;
    case Msg::GetFont: return static_cast<intptr_t>(s->font.v);
    case Ttm::Activate: s->active = wp != 0; return 0;
    case Ttm::SetDelayTime: set_delays(*s, wp, static_cast<int16_t>(low_word(static_cast<uintptr_t>(lp)))); return 0;
    case Ttm::GetDelayTime:
        switch (wp) {
        case Ttdt::Initial: return s->delay_initial;
        case Ttdt::AutoPop: return s->delay_autopop;
        case Ttdt::Reshow: return s->delay_reshow;
        default: return 0;
        }
    case Ttm::AddTool: {
        if (!valid(ti)) return 0;
        Tool* t = find(*s, ti);
        if (!t) t = &s->tools.emplace_back();
        store(*t, *ti, true);
        return 1;
    }
    case Ttm::DelTool:
        if (valid(ti))
            std::erase_if(s->tools, [&](const Tool& t) { return t.owner == ti->owner && t.id == ti->id; });
        return 0;
    case Ttm::NewToolRect:
        if (Tool* t = find(*s, ti)) t->rect = ti->rect;
        return 0;
    case Ttm::SetToolInfo:
        if (Tool* t = find(*s, ti)) store(*t, *ti, true);
        return 0;
    case Ttm::UpdateTipText:
        if (Tool* t = find(*s, ti)) {
            const Tool keep = *t;
            store(*t, *ti, true);
            t->flags = keep.flags;
            t->rect = keep.rect;
            t->instance = ti->instance ? ti->instance : keep.instance;
            t->lparam = keep.lparam;
        }
        return 0;
    case Ttm::GetToolInfo: {
        const Tool* t = find(*s, ti);
        if (!t) return 0;
        fill(*t, *ti);
        return 1;
    }
    case Ttm::GetText: {
        const Tool* t = find(*s, ti);
        if (!t) return 0;
        if (t->text_value) ti->text = reinterpret_cast<const char*>(t->text_value);
        else copy_text(*t, const_cast<char*>(ti->text), wp ? wp : kToolTextMax);
        return 0;
    }
    case Ttm::GetToolCount: return static_cast<intptr_t>(s->tools.size());
    case Ttm::EnumTools:
        if (!valid(ti) || wp >= s->tools.size()) return 0;
        fill(s->tools[wp], *ti);
        return 1;
    case Ttm::HitTest: {
        auto* ht = reinterpret_cast<ToolHitTest*>(lp);
        if (!ht) return 0;
        for (const Tool& t : s->tools) {
            if (!tool_contains(t, ht->win, ht->pt)) continue;
            if (valid(&ht->tool)) fill(t, ht->tool);
            return 1;
        }
        return 0;
    }
    case Ttm::GetCurrentTool: return 0;  // no tip is ever up
    case Ttm::WindowFromPoint: {
        const auto* p = reinterpret_cast<const Point*>(lp);
        return p ? static_cast<intptr_t>(window_from_point(*p).v) : 0;
    }
    case Ttm::TrackActivate: s->tracking = wp != 0; return 0;
    case Ttm::TrackPosition: s->track_pos = point_of(lp); return 0;
    case Ttm::SetTipBkColor: s->bk = static_cast<gfx::ColorRef>(wp); return 0;
    case Ttm::SetTipTextColor: s->fg = static_cast<gfx::ColorRef>(wp); return 0;
    case Ttm::GetTipBkColor: return static_cast<intptr_t>(s->bk);
    case Ttm::GetTipTextColor: return static_cast<intptr_t>(s->fg);
    case Ttm::SetMaxTipWidth: {
        const int old = s->max_width;
        s->max_width = static_cast<int>(lp);
        return old;
    }
    case Ttm::GetMaxTipWidth: return s->max_width;
    case Ttm::SetMargin:
        if (const auto* r = reinterpret_cast<const Rect*>(lp)) s->margin = *r;
        return 0;
    case Ttm::GetMargin:
        if (auto* r = reinterpret_cast<Rect*>(lp)) *r = s->margin;
        return 0;
    case Ttm::Pop:
    case Ttm::Update:
    case Ttm::RelayEvent: return 0;
    case Ttm::GetBubbleSize: {
        const Tool* t = find(*s, ti);
        if (!t) return 0;
        const Size sz = bubble(*s, *t);
        return static_cast<intptr_t>(make_long(static_cast<uint32_t>(sz.cx), static_cast<uint32_t>(sz.cy)));
    }
    case Ttm::AdjustRect: {
        auto* r = reinterpret_cast<Rect*>(lp);
        if (!r) return 0;
        const int sign = wp ? 1 : -1;
        r->left -= sign * (s->margin.left + 3);
        r->top -= sign * (s->margin.top + 3);
        r->right += sign * (s->margin.right + 3);
        r->bottom += sign * (s->margin.bottom + 3);
        return 1;
    }
    case Ttm::SetTitle:
        s->title_icon = wp;
        s->title = lp ? reinterpret_cast<const char*>(lp) : "";
        return 1;
    default: return default_window_proc(win, msg, wp, lp);
    }
}

[[maybe_unused]] const bool tip_registered = (register_tooltip_class(), true);

}  // namespace

void register_tooltip_class() {
    ClassInfo c;
    c.name = kToolTipClass;
    c.proc = tooltip_proc;
    c.style = ClassStyle::SaveBits;
    register_system_class(c);
}

}  // namespace plat::win
