/*
 * Lets controls share their dealings with the parent window and their drawing. paint_now and
 * paint_message obtain a DC, hand it to the control's paint function and give it back afterwards.
 * Such a function can call ask_colors, which sends to the parent, so it must not rely on its
 * record once that call returns.
 */
#include "platform/win/controls/controls_draw.h"

#include "platform/gfx/gfx.h"
#include "platform/win/codes.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/message.h"
#include "platform/win/painting/paint.h"

namespace plat::win::controls {

using gfx::SysColor;

gfx::GdiId font_or_default(gfx::GdiId font) {
    return gfx::object_kind(font) == gfx::ObjKind::Font ? font : gfx::stock(gfx::Stock::SystemFont);
}

WinId notify_target(WinId win) { return parent(win); }

void notify_parent(WinId win, uint16_t code) {
    const WinId to = notify_target(win);
    if (!to) return;
    const auto id = static_cast<uint32_t>(window_long(win, Gwl::Id));
    send_message(to, Msg::Command, make_long(id, code), static_cast<intptr_t>(win.v));
}

gfx::GdiId ask_colors(WinId win, uint32_t msg, gfx::DcId dc) {
    const WinId to = notify_target(win);
    intptr_t r = 0;
    if (to) r = send_message(to, msg, dc.v, static_cast<intptr_t>(win.v));
    gfx::GdiId brush{static_cast<uint32_t>(r)};
    // With no parent r is still 0, and a parent may answer with something that is no brush; either
    // way the default procedure supplies the brush for the same message.
    if (!to || gfx::object_kind(brush) != gfx::ObjKind::Brush)
        brush = gfx::GdiId{static_cast<uint32_t>(default_window_proc(win, msg, dc.v, static_cast<intptr_t>(win.v)))};
    return brush;
}

void draw_text_state(gfx::DcId dc, std::string_view text, Rect r, uint32_t format, bool enabled) {
    const gfx::BkMode old_mode = gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
    if (enabled) {
        gfx::draw_text(dc, text, &r, format);
    } else {
        const gfx::ColorRef old = gfx::text_color(dc);
        // The highlight copy goes first, one pixel right and down, so that the shadow text drawn
        // at r covers it and leaves just a light edge.
        Rect below = gfx::offset(r, 1, 1);
        gfx::set_text_color(dc, gfx::sys_color(static_cast<int>(SysColor::BtnHighlight)));
        gfx::draw_text(dc, text, &below, format);
        gfx::set_text_color(dc, gfx::sys_color(static_cast<int>(SysColor::BtnShadow)));
        gfx::draw_text(dc, text, &r, format);
        gfx::set_text_color(dc, old);
    }
    gfx::set_bk_mode(dc, old_mode);
}

void paint_now(WinId win, void (*paint)(WinId, gfx::DcId)) {
    if (!is_visible(win)) return;
    const gfx::DcId dc = get_dc(win);
    if (!dc) return;
    paint(win, dc);
    release_dc(win, dc);
}

void paint_message(WinId win, void (*paint)(WinId, gfx::DcId)) {
    PaintInfo pi;
    const gfx::DcId dc = begin_paint(win, &pi);
    if (!dc) return;
    paint(win, dc);
    end_paint(win, pi);
}

}  // namespace plat::win::controls
