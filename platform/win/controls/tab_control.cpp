/*
 * Implements a tab control with a single row of text tabs above a raised body. Each window's
 * record holds the tabs, the selected index and the font, and lives from NcCreate to NcDestroy. No
 * layout is cached: painting, clicks and GetItemRect each measure the tabs anew through tab_rects,
 * so they agree after a change of text or font. A click asks the parent for permission, changes
 * the selection and then reports it; the control does not show or hide any pages itself.
 */
#include "platform/win/controls/tab_control.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/text.h"
#include "platform/win/controls/controls_draw.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"

namespace plat::win {

namespace {

struct Tab {
    std::string text;
    // The caller's own value, stored and handed back by GetItem but never interpreted here.
    intptr_t param = 0;
};

struct TabState {
    std::vector<Tab> tabs;
    // Index into tabs, -1 while there are none. Code that changes the number of tabs must keep it
    // in range.
    int selected = -1;
    gfx::GdiId font;
};

controls::Records<TabState>& records()
{
    static controls::Records<TabState> r;
    return r;
}

// The tabs' rectangles along the top, left to right, measured in the control's font.
std::vector<Rect> tab_rects(WinId win, const TabState& s)
{
    std::vector<Rect> out;
    const gfx::DcId dc = get_dc(win);
    const gfx::GdiId old = gfx::select(dc, controls::font_or_default(s.font));
    // Tabs abut, and the row neither wraps nor scrolls. With a padding of 6, text widths of 40 and
    // 30 would give 2..54 and 54..96. The two pixels left free here and at the top are the room
    // into which paint_tabs enlarges a selected first tab.
    int x = 2;
    for (const Tab& t : s.tabs) {
        gfx::Size size{};
        gfx::text_extent(dc, t.text, &size);
        const int w = size.cx + 2 * kTabPadding;
        out.push_back(Rect{x, 2, x + w, kTabHeight});
        x += w;
    }
    // The previous font is selected again before the DC is released, so the control's font does
    // not stay selected in it.
    gfx::select(dc, old);
    release_dc(win, dc);
    return out;
}

void paint_tabs(WinId win, gfx::DcId dc)
{
    const TabState* s = records().get(win);
    if (s == nullptr) return;
    const Rect client = client_rect(win);
    Rect body{0, kTabHeight, client.right, client.bottom};
    // Drawn before the tabs, so that the selected one can cover part of the body's top edge.
    gfx::draw_edge(dc, &body, gfx::bdr::Raised, gfx::bf::Rect);
    const std::vector<Rect> rects = tab_rects(win, *s);
    const gfx::GdiId old = gfx::select(dc, controls::font_or_default(s->font));
    gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
    for (size_t i = 0; i < rects.size(); ++i) {
        Rect r = rects[i];
        const bool sel = int(i) == s->selected;
        // The selected tab grows by two pixels to the left, top and right, and by one at the
        // bottom over the body's edge, which makes the two look joined. A tab at 54..96 is painted
        // at 52..98. Only the painting uses this larger rectangle; clicks are tested against the
        // plain one.
        if (sel) r = Rect{r.left - 2, r.top - 2, r.right + 2, r.bottom + 1};
        gfx::fill_rect(dc, r, gfx::sys_color_brush(int(gfx::SysColor::BtnFace)));
        Rect edge = r;
        // The bottom side is left out, so no edge separates the tab from the body.
        gfx::draw_edge(dc, &edge, gfx::bdr::Raised, gfx::bf::Left | gfx::bf::Top | gfx::bf::Right);
        Rect text = r;
        gfx::draw_text(dc, s->tabs[i].text, &text, gfx::dt::Center | gfx::dt::VCenter | gfx::dt::SingleLine);
    }
    gfx::select(dc, old);
}

// Sends a notification and waits for the parent's answer, so the header can live on the stack.
// Pass null when the answer does not matter. The parent may destroy the control meanwhile, so
// callers must look up their record again before using it.
void notify(WinId win, int32_t code, intptr_t* answer)
{
    NotifyHeader h{win, uintptr_t(window_long(win, Gwl::Id)), code};
    const intptr_t r = send_message(controls::notify_target(win), Msg::Notify, h.id_from, reinterpret_cast<intptr_t>(&h));
    if (answer != nullptr) *answer = r;
}

intptr_t tab_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == Msg::NcCreate) {
        records().create(win);
        return default_window_proc(win, msg, wp, lp);
    }
    if (msg == Msg::NcDestroy) {
        records().remove(win);
        return default_window_proc(win, msg, wp, lp);
    }
    TabState* s = records().get(win);
    // Without a record, before NcCreate or after NcDestroy, the message gets the default handling.
    if (s == nullptr) return default_window_proc(win, msg, wp, lp);
    switch (msg) {
    case Msg::Paint: controls::paint_message(win, paint_tabs); return 0;
    case Msg::SetFont:
        s->font = gfx::GdiId{uint32_t(wp)};
        if (lp) invalidate_rect(win, nullptr, true);
        return 0;
    case Msg::GetFont: return intptr_t(s->font.v);
    case Msg::LButtonDown: {
        const Point p = point_of(lp);
        const std::vector<Rect> rects = tab_rects(win, *s);
        for (size_t i = 0; i < rects.size(); ++i) {
            // A click on the tab that is already selected sends no notification and changes
            // nothing.
            if (!rects[i].contains(p) || int(i) == s->selected) continue;
            intptr_t refuse = 0;
            notify(win, Tcn::SelChanging, &refuse);
            // The old pointer may dangle if the parent destroyed the control during SelChanging. A
            // nonzero answer refuses the change and leaves the selection alone.
            s = records().get(win);
            if (s == nullptr || refuse != 0) return 0;
            s->selected = int(i);
            invalidate_rect(win, nullptr, true);
            // Sent after the index is stored, so a handler that asks for GetCurSel gets the new
            // tab. The record is not touched afterwards.
            notify(win, Tcn::SelChange, nullptr);
            return 0;
        }
        return 0;
    }
    case Tcm::GetItemCount: return intptr_t(s->tabs.size());
    case Tcm::InsertItem: {
        const auto* item = reinterpret_cast<const TcItem*>(lp);
        if (item == nullptr) return -1;
        Tab t;
        if ((item->mask & Tcif::Text) && item->text != nullptr) t.text = item->text;
        if (item->mask & Tcif::Param) t.param = item->param;
        // An index past the end appends the tab; the answer is the index really used.
        const size_t at = std::min<size_t>(wp, s->tabs.size());
        s->tabs.insert(s->tabs.begin() + long(at), t);
        // The first tab becomes selected without a notification. Later the index moves along with
        // its tab: with tab 1 selected, an insertion at 0 makes it 2, while one at 2 leaves it at
        // 1.
        if (s->selected < 0) s->selected = 0;
        else if (int(at) <= s->selected && s->tabs.size() > 1) ++s->selected;
        invalidate_rect(win, nullptr, true);
        return intptr_t(at);
    }
    case Tcm::SetItem:
    case Tcm::GetItem: {
        auto* item = reinterpret_cast<TcItem*>(lp);
        if (item == nullptr || wp >= s->tabs.size()) return 0;
        Tab& t = s->tabs[wp];
        if (msg == Tcm::SetItem) {
            // Only fields named in the mask are changed; null text keeps the old text.
            if ((item->mask & Tcif::Text) && item->text != nullptr) t.text = item->text;
            if (item->mask & Tcif::Param) t.param = item->param;
            invalidate_rect(win, nullptr, true);
        } else {
            if ((item->mask & Tcif::Text) && item->text != nullptr && item->textMax > 0) {
                // textMax counts the terminating zero. With textMax 5, "General" is cut to "Gene"
                // plus the zero.
                const size_t n = std::min<size_t>(t.text.size(), size_t(item->textMax - 1));
                std::memcpy(item->text, t.text.data(), n);
                item->text[n] = 0;
            }
            if (item->mask & Tcif::Param) item->param = t.param;
        }
        return 1;
    }
    case Tcm::DeleteItem:
        if (wp >= s->tabs.size()) return 0;
        s->tabs.erase(s->tabs.begin() + long(wp));
        // Brings an index past the end back to the last tab: with three tabs and the last
        // selected, deleting it moves the selection from 2 to 1. Deleting the only tab gives -1.
        if (s->selected >= int(s->tabs.size())) s->selected = int(s->tabs.size()) - 1;
        invalidate_rect(win, nullptr, true);
        return 1;
    case Tcm::DeleteAllItems:
        s->tabs.clear();
        s->selected = -1;
        invalidate_rect(win, nullptr, true);
        return 1;
    case Tcm::GetItemRect: {
        auto* out = reinterpret_cast<Rect*>(lp);
        // Answers the plain rectangle, without the enlargement that paint_tabs gives the selected
        // tab.
        const std::vector<Rect> rects = tab_rects(win, *s);
        if (out == nullptr || wp >= rects.size()) return 0;
        *out = rects[wp];
        return 1;
    }
    case Tcm::GetCurSel: return s->selected;
    case Tcm::SetCurSel: {
        // The signed test refuses -1, so a caller cannot clear the selection this way.
        if (int(wp) < 0 || wp >= s->tabs.size()) return -1;
        const int old = s->selected;
        // Unlike a click, this sends neither SelChanging nor SelChange; the caller learns the
        // previous index from the answer.
        s->selected = int(wp);
        invalidate_rect(win, nullptr, true);
        return old;
    }
    // Converts in place, from the control's rectangle to the display area when wp is 0 and back
    // otherwise. With a tab height h, 0,0,200,100 becomes 2,h+2,198,98, and the other direction
    // restores it.
    case Tcm::AdjustRect: {
        auto* r = reinterpret_cast<Rect*>(lp);
        if (r == nullptr) return 0;
        // The display area lies inside a two-pixel frame below the tab row.
        if (wp != 0)
            *r = Rect{r->left - 2, r->top - kTabHeight - 2, r->right + 2, r->bottom + 2};
        else
            *r = Rect{r->left + 2, r->top + kTabHeight + 2, r->right - 2, r->bottom - 2};
        return 0;
    }
    default: return default_window_proc(win, msg, wp, lp);
    }
}

// The lambda runs while globals are initialised, which registers the class without any explicit
// call.
const bool kTabRegistered = [] {
    ClassInfo c;
    c.name = kTabControlClass;
    c.proc = tab_proc;
    c.style = ClassStyle::GlobalClass;
    // A system colour given as a brush is its index plus one, so that index 0 is not mistaken for
    // no brush.
    c.background = gfx::GdiId{uint32_t(int(gfx::SysColor::BtnFace) + 1)};
    register_system_class(c);
    return true;
}();

}  // namespace

}  // namespace plat::win
