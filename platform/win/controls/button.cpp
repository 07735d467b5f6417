/*
 * Runs the BUTTON window class: its state, painting and clicks. Messages enter button_proc, which
 * looks up the window's ButtonState; input handlers change it through set_pushed and set_check,
 * and show_change then paints at once or asks the parent to draw. paint_button picks the push, box
 * or group painter from the window style. A record lives from NcCreate to NcDestroy, and outside
 * that span messages go to the default procedure. Painting, notifications and focus changes can
 * run other code that destroys the window, so a record pointer must be fetched again after such
 * calls.
 */
#include "platform/win/controls/button.h"

#include <algorithm>

#include "platform/gfx/gfx.h"
#include "platform/win/codes.h"
#include "platform/win/controls/controls_draw.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/input/focus.h"
#include "platform/win/windows/message.h"
#include "platform/win/painting/paint.h"
#include "platform/win/controls/static_control.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"

namespace plat::win {
namespace {

using gfx::SysColor;

struct ButtonState {
    // Stays within 0 to 2, because set_check reduces larger values; Bm::GetState relies on this
    // when it ORs in Pushed (4) and Focus (8).
    uintptr_t check = Bst::Unchecked;
    bool pushed = false;    // drawn pressed
    bool tracking = false;  // a mouse press holds the capture
    // Lets a key-up click only when its key-down was seen here, and is cleared when the press is
    // cancelled.
    bool space = false;     // the space key pressed the button
    bool focused = false;
    // An empty id means the default font, through font_or_default; the code here never deletes the
    // font.
    gfx::GdiId font;
    uintptr_t image = 0;    // BM_SETIMAGE handle, kept for BM_GETIMAGE
    uintptr_t image_kind = Image::Bitmap;
};

// The function-local static is built on first use, so it does not depend on the order in which
// other static objects are initialised.
controls::Records<ButtonState>& button_records() {
    static controls::Records<ButtonState> r;
    return r;
}

uint32_t type_of(WinId win) { return window_style(win) & Bs::TypeMask; }

bool is_check_type(uint32_t t) {
    return t == Bs::CheckBox || t == Bs::AutoCheckBox || t == Bs::ThreeState || t == Bs::AutoThreeState;
}
bool is_radio_type(uint32_t t) { return t == Bs::RadioButton || t == Bs::AutoRadioButton; }

gfx::ColorRef sys(SysColor c) { return gfx::sys_color(static_cast<int>(c)); }
gfx::GdiId sys_brush(SysColor c) { return gfx::sys_color_brush(static_cast<int>(c)); }

Rect inset(Rect r, int d) { return {r.left + d, r.top + d, r.right - d, r.bottom - d}; }

// dt:: flags of the text under the alignment styles; horizontal default: `centre`.
uint32_t text_format(uint32_t style, bool centre) {
    uint32_t f = 0;
    // Center (0x300) is Left (0x100) and Right (0x200) together, so the masked field is compared
    // as a whole; testing the Left bit alone would also match centred text. No bits set reaches
    // the default case.
    switch (style & Bs::Center) {
    case Bs::Left: f |= gfx::dt::Left; break;
    case Bs::Right: f |= gfx::dt::Right; break;
    case Bs::Center: f |= gfx::dt::Center; break;
    default: f |= centre ? gfx::dt::Center : gfx::dt::Left; break;
    }
    // Wrapped text gets no vertical flag, since the vertical alignment flags of text drawing work
    // only with SingleLine.
    if (style & Bs::MultiLine) return f | gfx::dt::WordBreak;
    switch (style & Bs::VCenter) {
    case Bs::Top: return f | gfx::dt::SingleLine | gfx::dt::Top;
    case Bs::Bottom: return f | gfx::dt::SingleLine | gfx::dt::Bottom;
    default: return f | gfx::dt::SingleLine | gfx::dt::VCenter;
    }
}

// The owner-draw request to the parent, with the button's font selected into dc.
void draw_item(WinId win, gfx::DcId dc, uint32_t action) {
    // The record is read only before send_message, because the parent's handler may destroy the
    // button.
    const ButtonState* s = button_records().get(win);
    if (!s) return;
    DrawItemStruct d;
    d.ctl_type = Odt::Button;
    d.ctl_id = static_cast<uint32_t>(window_long(win, Gwl::Id));
    d.item_action = action;
    d.item_state = (s->pushed ? Ods::Selected : 0) | (is_enabled(win) ? 0 : Ods::Disabled) | (s->focused ? Ods::Focus : 0);
    d.item_win = win;
    d.dc = dc;
    d.item_rect = client_rect(win);
    const gfx::GdiId old = gfx::select(dc, controls::font_or_default(s->font));
    // The request lives on this stack frame, so the parent may use its pointer only while it
    // handles the message.
    send_message(controls::notify_target(win), Msg::DrawItem, d.ctl_id, reinterpret_cast<intptr_t>(&d));
    gfx::select(dc, old);
}

// The ternary code that paints the pattern where a mono source is black and leaves the
// destination where it is white.
constexpr uint32_t kPatternWhereBlack = 0x00B8074A;

// The image a Bs::Icon or Bs::Bitmap button shows in place of its text: the one BM_SETIMAGE
// gave, when it is of the style's kind.
bool shows_image(uint32_t style, const ButtonState& s) {
    // Icon is tested first, so a style with both bits set counts as an icon button and a bitmap
    // handle is not shown.
    if (style & Bs::Icon) return s.image && s.image_kind == Image::Icon;
    if (style & Bs::Bitmap) return s.image && s.image_kind == Image::Bitmap;
    return false;
}

// Paints the image placed in area by the alignment styles (centred by default). Disabled,
// it is embossed: its shape (the icon's mask, the bitmap's pixels that differ from the
// button face) in the highlight colour one pixel down and right, then in the shadow colour.
void draw_image(gfx::DcId dc, uint32_t style, const ButtonState& s, Rect area, bool centre, bool enabled) {
    const bool icon = (style & Bs::Icon) != 0;
    const gfx::IconId ic{static_cast<uint32_t>(s.image)};
    const gfx::GdiId bm{static_cast<uint32_t>(s.image)};
    const Size sz = icon ? gfx::icon_size(ic) : gfx::bitmap_size(bm);
    // An image without a size, such as one from an empty handle, ends here before a memory context
    // is created that would need deleting.
    if (sz.cx <= 0 || sz.cy <= 0) return;
    int x = area.left + (area.width() - sz.cx) / 2;
    // With no horizontal bits the caller's default decides: push buttons centre, boxes align left.
    // A 32-pixel image in an area 100 wide starts at offset 34 centred, 0 left and 68 right.
    if ((style & Bs::Center) == Bs::Left || (!(style & Bs::Center) && !centre)) x = area.left;
    else if ((style & Bs::Center) == Bs::Right) x = area.right - sz.cx;
    int y = area.top + (area.height() - sz.cy) / 2;
    if ((style & Bs::VCenter) == Bs::Top) y = area.top;
    else if ((style & Bs::VCenter) == Bs::Bottom) y = area.bottom - sz.cy;
    const gfx::DcId mem = gfx::dc_memory(dc);
    if (enabled && icon) {
        gfx::icon_draw(dc, x, y, ic, 0, 0, gfx::di::Normal);
    } else if (enabled) {
        const gfx::GdiId old = gfx::select(mem, bm);
        gfx::bit_blt(dc, x, y, sz.cx, sz.cy, mem, 0, 0, gfx::rop::SrcCopy);
        // The bitmap must leave the memory context before that is deleted; a bitmap can be
        // selected into only one context at a time.
        gfx::select(mem, old);
    } else {
        gfx::GdiId mask;
        if (icon) {
            gfx::IconInfo info;
            // The mask and colour bitmaps become this function's to delete. The colour one goes at
            // once, the mask after drawing; if the call fails, mask stays empty and nothing is
            // drawn.
            if (gfx::icon_info(ic, &info)) {
                mask = info.mask;
                if (info.color) gfx::object_delete(info.color);
            }
        } else {
            mask = gfx::bitmap_create(sz.cx, sz.cy, 1);
            const gfx::DcId src = gfx::dc_memory(dc);
            const gfx::GdiId old_src = gfx::select(src, bm);
            // A blit from colour to monochrome turns pixels of the source's background colour
            // white and the others black. Setting the button face colour here therefore makes
            // face-coloured pixels the part that is left unpainted.
            gfx::set_bk_color(src, sys(SysColor::BtnFace));
            const gfx::GdiId old = gfx::select(mem, mask);
            gfx::bit_blt(mem, 0, 0, sz.cx, sz.cy, src, 0, 0, gfx::rop::SrcCopy);
            gfx::select(mem, old);
            gfx::select(src, old_src);
            gfx::dc_delete(src);
        }
        if (mask) {
            const gfx::GdiId old = gfx::select(mem, mask);
            // A blit from monochrome to colour maps black to the text colour and white to the
            // background colour. They must be pure black and white here, or the ternary code would
            // mix other bits into the result.
            const gfx::ColorRef text = gfx::set_text_color(dc, gfx::rgb(0, 0, 0));
            const gfx::ColorRef back = gfx::set_bk_color(dc, gfx::rgb(255, 255, 255));
            const gfx::GdiId old_brush = gfx::select(dc, sys_brush(SysColor::BtnHighlight));
            // The highlight goes first, so that the shadow copy covers it where they overlap and
            // only the lower right rim stays light.
            gfx::bit_blt(dc, x + 1, y + 1, sz.cx, sz.cy, mem, 0, 0, kPatternWhereBlack);
            gfx::select(dc, sys_brush(SysColor::BtnShadow));
            gfx::bit_blt(dc, x, y, sz.cx, sz.cy, mem, 0, 0, kPatternWhereBlack);
            gfx::select(dc, old_brush);
            gfx::set_bk_color(dc, back);
            gfx::set_text_color(dc, text);
            // The mask is deselected before it is deleted, as a bitmap still selected into a
            // context cannot be deleted.
            gfx::select(mem, old);
            gfx::object_delete(mask);
        }
    }
    gfx::dc_delete(mem);
}

void paint_push(gfx::DcId dc, Rect r, uint32_t style, const ButtonState& s, std::string_view text, bool enabled) {
    const bool def = (style & Bs::TypeMask) == Bs::DefPushButton;
    Rect f = r;
    // The default button's black frame takes one pixel on each side, and the rest is drawn inside
    // it.
    if (def) {
        gfx::frame_rect(dc, f, gfx::stock(gfx::Stock::BlackBrush));
        f = inset(f, 1);
    }
    if (s.pushed) {
        gfx::frame_rect(dc, f, sys_brush(SysColor::BtnShadow));
        f = inset(f, 1);
        gfx::fill_rect(dc, f, sys_brush(SysColor::BtnFace));
    } else {
        // Adjust shrinks f to the inside of the edge, so the fill that follows does not paint over
        // it.
        gfx::draw_edge(dc, &f, gfx::bdr::Raised, gfx::bf::Rect | gfx::bf::Soft | gfx::bf::Adjust);
        gfx::fill_rect(dc, f, sys_brush(SysColor::BtnFace));
    }
    Rect t = inset(f, 1);
    // The label moves one pixel right and down with the press; the focus frame is measured from r
    // and stays put.
    if (s.pushed) t = gfx::offset(t, 1, 1);
    gfx::set_text_color(dc, sys(SysColor::BtnText));
    // A button with an image style but no image of that kind shows neither image nor text.
    if (shows_image(style, s)) draw_image(dc, style, s, t, true, enabled);
    else if (!(style & (Bs::Icon | Bs::Bitmap)))
        controls::draw_text_state(dc, text, t, text_format(style, true), enabled);
    // The extra pixel for a default button makes up for its black frame.
    if (s.focused) gfx::focus_rect(dc, inset(r, def ? 4 : 3));
}

// The classic check mark, 7 by 7 pixels, one row a byte (bit 6 the left column).
constexpr uint8_t kCheckMark[7] = {0x01, 0x03, 0x47, 0x6E, 0x7C, 0x38, 0x10};
// With a sunken edge two pixels thick, 9 pixels remain inside, which fits the 7-pixel mark with
// one pixel around it.
constexpr int kBoxSize = 13;  // pixels of a check box square
constexpr int kRadioSize = 12;
constexpr int kTextGap = 4;   // pixels between the box and the text

void paint_box(gfx::DcId dc, Rect r, uint32_t style, const ButtonState& s, std::string_view text, bool enabled) {
    const uint32_t type = style & Bs::TypeMask;
    const bool radio = is_radio_type(type);
    const int size = radio ? kRadioSize : kBoxSize;
    const bool left_text = (style & Bs::LeftText) != 0;
    // The box is centred unless a single-line style asks for top or bottom; a 13-pixel box in a
    // height of 21 starts 4 pixels down. MultiLine ignores the vertical styles here, as
    // text_format does.
    int top = r.top + (r.height() - size) / 2;
    if (!(style & Bs::MultiLine) && (style & Bs::VCenter) == Bs::Top) top = r.top;
    if (!(style & Bs::MultiLine) && (style & Bs::VCenter) == Bs::Bottom) top = r.bottom - size;
    const int left = left_text ? r.right - size : r.left;
    Rect box{left, top, left + size, top + size};
    // The face turns grey while pressed, which is the only sign of a press on a check box or radio
    // button.
    const bool grey_face = s.pushed || !enabled || s.check == Bst::Indeterminate;
    const gfx::GdiId face = sys_brush(grey_face ? SysColor::BtnFace : SysColor::Window);
    const gfx::ColorRef mark = !enabled || s.check == Bst::Indeterminate ? sys(SysColor::BtnShadow) : sys(SysColor::WindowText);
    if (radio) {
        const gfx::GdiId pen = gfx::pen_create(gfx::PenStyle::Solid, 1, sys(SysColor::BtnShadow));
        const gfx::GdiId old_pen = gfx::select(dc, pen);
        const gfx::GdiId old_brush = gfx::select(dc, face);
        gfx::ellipse(dc, box);
        if (s.check == Bst::Checked) {
            const gfx::GdiId dot = gfx::brush_solid(mark);
            // Without the null pen the dot would get an outline in the shadow colour of the ring.
            gfx::select(dc, gfx::stock(gfx::Stock::NullPen));
            gfx::select(dc, dot);
            gfx::ellipse(dc, {box.left + 4, box.top + 4, box.left + 9, box.top + 9});
            // Puts another brush in the context so that dot is no longer selected when it is
            // deleted.
            gfx::select(dc, face);
            gfx::object_delete(dot);
        }
        gfx::select(dc, old_brush);
        gfx::select(dc, old_pen);
        gfx::object_delete(pen);
    } else {
        // Adjust moves box to the inside of the edge, and the mark's position below counts from
        // there.
        gfx::draw_edge(dc, &box, gfx::bdr::Sunken, gfx::bf::Rect | gfx::bf::Adjust);
        gfx::fill_rect(dc, box, face);
        // Indeterminate draws the same mark as Checked, told apart by the shadow colour and the
        // grey face chosen above.
        if (s.check != Bst::Unchecked)
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 7; ++x)
                    if (kCheckMark[y] & (0x40 >> x)) gfx::set_pixel(dc, {box.left + 1 + x, box.top + 1 + y}, mark);
    }
    // In a client area 100 wide, a check box leaves the text 0 to 83 with LeftText and 17 to 100
    // without it.
    Rect t = left_text ? Rect{r.left, r.top, r.right - size - kTextGap, r.bottom}
                       : Rect{r.left + size + kTextGap, r.top, r.right, r.bottom};
    const uint32_t format = text_format(style, false);
    if (style & (Bs::Icon | Bs::Bitmap)) {
        // The image stands for the text; the focus frame goes round the whole label area.
        if (shows_image(style, s)) draw_image(dc, style, s, t, false, enabled);
        if (s.focused) gfx::focus_rect(dc, gfx::intersect(t, r));
        return;
    }
    controls::draw_text_state(dc, text, t, format, enabled);
    // The frame hugs the text, not the whole label area, so the text is measured first; with no
    // text there is no frame.
    if (s.focused && !text.empty()) {
        Rect calc = t;
        gfx::draw_text(dc, text, &calc, format | gfx::dt::CalcRect);
        int dx = 0;
        // The measured rectangle is taken to start at the top left of t and is shifted to where
        // the text was drawn. For text 40 wide in 100, dx is 30 centred and 60 right-aligned.
        if (format & gfx::dt::Center) dx = (t.width() - calc.width()) / 2;
        if (format & gfx::dt::Right) dx = t.width() - calc.width();
        int dy = 0;
        if ((format & gfx::dt::SingleLine) && (format & gfx::dt::VCenter)) dy = (t.height() - calc.height()) / 2;
        if ((format & gfx::dt::SingleLine) && (format & gfx::dt::Bottom)) dy = t.height() - calc.height();
        const Rect f{calc.left + dx - 1, calc.top + dy - 1, calc.right + dx + 1, calc.bottom + dy + 1};
        // The frame is one pixel larger than the text on each side, and the intersection keeps it
        // inside the client area.
        gfx::focus_rect(dc, gfx::intersect(f, r));
    }
}

void paint_group(gfx::DcId dc, Rect r, uint32_t style, std::string_view text, bool enabled, gfx::GdiId background) {
    gfx::TextMetrics tm;
    gfx::text_metrics(dc, &tm);
    // The top line starts half a text height down, so it runs through the middle of the caption: 8
    // pixels down for a height of 16.
    Rect frame{r.left, r.top + tm.height / 2, r.right, r.bottom};
    gfx::draw_edge(dc, &frame, gfx::bdr::Etched, gfx::bf::Rect);
    if (text.empty()) return;
    // The maximum keeps the width from going negative in a group narrower than 20 pixels.
    Rect calc{0, 0, std::max(0, r.width() - 20), tm.height};
    gfx::draw_text(dc, text, &calc, gfx::dt::SingleLine | gfx::dt::CalcRect);
    const int w = calc.width() + 4;  // two pixels of background on either side
    // For a group 200 wide and text of 60, w is 64 and x is 8 by default, 128 for Right and 68 for
    // Center.
    int x = r.left + 8;
    if ((style & Bs::Center) == Bs::Right) x = r.right - 8 - w;
    if ((style & Bs::Center) == Bs::Center) x = r.left + (r.width() - w) / 2;
    const Rect gap{x, r.top, x + w, r.top + tm.height};
    // Cuts the gap into the frame line, so it must come after draw_edge and before the text.
    gfx::fill_rect(dc, gap, background);
    controls::draw_text_state(dc, text, {x + 2, r.top, x + w - 2, r.top + tm.height}, gfx::dt::SingleLine | gfx::dt::Left,
                              enabled);
}

void paint_button(WinId win, gfx::DcId dc) {
    const ButtonState* rec = button_records().get(win);
    if (!rec) return;
    // Painting works from a copy, because the record may be gone once ask_colors returns; the
    // second lookup below stops the painting in that case.
    const ButtonState s = *rec;
    const uint32_t style = window_style(win);
    const uint32_t type = style & Bs::TypeMask;
    const Rect r = client_rect(win);
    const bool enabled = is_enabled(win);
    const std::string text = internal_window_text(win);
    // Defined by exclusion, so owner-draw and user buttons, and type values without a name, count
    // as push buttons here.
    const bool push_like = !is_check_type(type) && !is_radio_type(type) && type != Bs::GroupBox;
    const gfx::GdiId background = controls::ask_colors(win, push_like ? Msg::CtlColorBtn : Msg::CtlColorStatic, dc);
    if (!button_records().get(win)) return;
    gfx::fill_rect(dc, r, background);
    // The background is already filled when the parent is asked to draw; draw_item selects the
    // font itself.
    if (type == Bs::OwnerDraw) {
        draw_item(win, dc, Oda::DrawEntire);
        return;
    }
    // Selected before the painters run, since paint_group takes its layout from the metrics of the
    // current font.
    const gfx::GdiId old_font = gfx::select(dc, controls::font_or_default(s.font));
    if (type == Bs::GroupBox)
        paint_group(dc, r, style, text, enabled, background);
    else if (push_like)
        paint_push(dc, r, style, s, text, enabled);
    else
        paint_box(dc, r, style, s, text, enabled);
    gfx::select(dc, old_font);
}

// Shows a change of state now: an owner-draw button asks for `action`, the others repaint.
void show_change(WinId win, uint32_t action) {
    if (type_of(win) != Bs::OwnerDraw) {
        controls::paint_now(win, paint_button);
        return;
    }
    // A hidden owner-draw button sends no request; the changed state is read when it is next
    // painted.
    if (!is_visible(win)) return;
    const gfx::DcId dc = get_dc(win);
    if (!dc) return;
    draw_item(win, dc, action);
    release_dc(win, dc);
}

void set_pushed(WinId win, bool pushed) {
    ButtonState* s = button_records().get(win);
    // Returning on an unchanged state means that repeated mouse moves neither repaint nor send
    // further Select requests.
    if (!s || s->pushed == pushed) return;
    // Stored before show_change, because the painting reads the record.
    s->pushed = pushed;
    show_change(win, Oda::Select);
}

void set_check(WinId win, uintptr_t check) {
    ButtonState* s = button_records().get(win);
    const uint32_t type = type_of(win);
    if (!s || (!is_check_type(type) && !is_radio_type(type))) return;
    const bool three = type == Bs::ThreeState || type == Bs::AutoThreeState;
    // Types without a third state take Indeterminate as Checked, and values above 2 become Checked
    // for the rest: 2 sent to an auto check box stores 1, and so does 7 sent to a three-state one.
    if (check == Bst::Indeterminate && !three) check = Bst::Checked;
    if (check > Bst::Indeterminate) check = Bst::Checked;
    if (is_radio_type(type)) {
        // A checked radio button is the tab stop of its group.
        const uint32_t style = window_style(win);
        const uint32_t want = check ? style | Style::TabStop : style & ~Style::TabStop;
        if (want != style) set_window_long(win, Gwl::Style, static_cast<intptr_t>(want));
        // The style change can run other code, so the record is looked up again.
        s = button_records().get(win);
        if (!s) return;
    }
    // Comes after the tab stop update, so the tab stop is put right even when the check itself
    // does not change.
    if (s->check == check) return;
    s->check = check;
    show_change(win, Oda::DrawEntire);
}

// The auto radio buttons of the group other than win: the siblings from the group's first
// window (Style::Group) up to the next group.
void clear_group(WinId win) {
    WinId first = win;
    // Walks back to the window that carries Group, or to the first sibling when none does.
    while (!(window_style(first) & Style::Group)) {
        const WinId prev = get_window(first, Gw::Prev);
        if (!prev) break;
        first = prev;
    }
    for (WinId w = first; w; w = get_window(w, Gw::Next)) {
        // The first window usually carries Group itself, so it must not end the walk.
        if (w != first && (window_style(w) & Style::Group)) break;
        // Plain radio buttons in the group are left as they are. Clearing a button through
        // SetCheck also takes away its tab stop.
        if (w != win && class_name(w) == kButtonClass && type_of(w) == Bs::AutoRadioButton)
            send_message(w, Bm::SetCheck, Bst::Unchecked, 0);
    }
}

void click(WinId win) {
    const ButtonState* s = button_records().get(win);
    if (!s) return;
    // Only the auto types change their own check; for the others the parent gets the notification
    // and must set the check itself.
    switch (type_of(win)) {
    case Bs::AutoCheckBox: set_check(win, s->check ? Bst::Unchecked : Bst::Checked); break;
    // Cycles 0, 1, 2 and back to 0: unchecked, checked, indeterminate.
    case Bs::AutoThreeState: set_check(win, (s->check + 1) % 3); break;
    case Bs::AutoRadioButton:
        set_check(win, Bst::Checked);
        clear_group(win);
        break;
    default: break;
    }
    // Set_check and clear_group may have run code that destroyed the window.
    if (is_window(win)) controls::notify_parent(win, Bn::Clicked);
}

bool button_inside(WinId win, intptr_t lp) { return client_rect(win).contains(point_of(lp)); }

// Ends a press of the mouse or the space key without a click.
void cancel_press(WinId win) {
    ButtonState* s = button_records().get(win);
    if (!s) return;
    const bool tracking = s->tracking;
    // Cleared before the capture is released, since the release sends CaptureChanged, which would
    // otherwise enter cancel_press again.
    s->tracking = false;
    s->space = false;
    if (tracking && capture_window() == win) release_capture();
    set_pushed(win, false);
}

// Tells the dialog code how to treat the button; the default and plain push codes let it move the
// default frame between buttons.
intptr_t button_dlg_code(WinId win) {
    switch (type_of(win)) {
    case Bs::PushButton:
    case Bs::PushBox: return Dlgc::Button | Dlgc::UndefPushButton;
    case Bs::DefPushButton: return Dlgc::Button | Dlgc::DefPushButton;
    case Bs::RadioButton:
    case Bs::AutoRadioButton: return Dlgc::Button | Dlgc::RadioButton;
    case Bs::GroupBox: return Dlgc::Static;
    default: return Dlgc::Button;
    }
}

intptr_t button_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == Msg::NcCreate) {
        // The record must exist before later creation messages arrive, as button_proc passes
        // messages without one to the default procedure.
        button_records().create(win);
        return default_window_proc(win, msg, wp, lp);
    }
    if (msg == Msg::NcDestroy) {
        button_records().remove(win);
        return default_window_proc(win, msg, wp, lp);
    }
    ButtonState* s = button_records().get(win);
    if (!s) return default_window_proc(win, msg, wp, lp);
    const uint32_t type = type_of(win);
    switch (msg) {
    case Msg::GetDlgCode: return button_dlg_code(win);
    case Msg::NcHitTest:
        // Lets the mouse reach the controls that the group box surrounds.
        if (type == Bs::GroupBox) return Ht::Transparent;
        return default_window_proc(win, msg, wp, lp);
    // Reports the background as erased, because paint_button fills the whole client area; erasing
    // first would only flicker.
    case Msg::EraseBkgnd: return 1;
    case Msg::Paint: controls::paint_message(win, paint_button); return 0;
    case Msg::SetFont:
        s->font = gfx::GdiId{static_cast<uint32_t>(wp)};
        if (lp) invalidate_rect(win, nullptr, true);
        return 0;
    case Msg::GetFont: return static_cast<intptr_t>(s->font.v);
    case Msg::SetText: {
        // The default procedure runs first to store the new text, which the repaint then reads.
        const intptr_t r = default_window_proc(win, msg, wp, lp);
        invalidate_rect(win, nullptr, true);
        return r;
    }
    case Msg::Enable:
        // Disabling in the middle of a press ends it without a click.
        if (!wp) cancel_press(win);
        show_change(win, Oda::DrawEntire);
        return 0;
    case Msg::SetFocus:
        s->focused = true;
        show_change(win, Oda::Focus);
        if (is_window(win) && (window_style(win) & Bs::Notify)) controls::notify_parent(win, Bn::SetFocus);
        return 0;
    case Msg::KillFocus:
        s->focused = false;
        // A space key still held when the focus leaves must not click on release.
        cancel_press(win);
        show_change(win, Oda::Focus);
        if (is_window(win) && (window_style(win) & Bs::Notify)) controls::notify_parent(win, Bn::KillFocus);
        return 0;
    case Msg::LButtonDblClk:
        // These types report a double click and start no new press. The others treat it as a
        // second press, so two quick clicks toggle an auto check box twice.
        if (type == Bs::RadioButton || type == Bs::UserButton || type == Bs::OwnerDraw ||
            (window_style(win) & Bs::Notify)) {
            controls::notify_parent(win, Bn::DoubleClicked);
            return 0;
        }
        [[fallthrough]];
    case Msg::LButtonDown:
        if (type == Bs::GroupBox) return 0;
        if (focus_window() != win) {
            set_focus(win);
            // Moving the focus runs handlers in both windows, so s may be stale.
            s = button_records().get(win);
            if (!s) return 0;
        }
        s->tracking = true;
        set_capture(win);
        set_pushed(win, true);
        return 0;
    case Msg::MouseMove:
        // Tracking goes on while the cursor is outside, so the button looks pressed again when it
        // returns.
        if (s->tracking) set_pushed(win, button_inside(win, lp));
        return 0;
    case Msg::LButtonUp: {
        if (!s->tracking) return 0;
        // Decided before set_pushed clears the flag. Tracking is cleared next, so that releasing
        // the capture is not taken for a cancelled press.
        const bool clicked = s->pushed && button_inside(win, lp);
        s->tracking = false;
        if (capture_window() == win) release_capture();
        set_pushed(win, false);
        if (clicked) click(win);
        return 0;
    }
    case Msg::CaptureChanged:
        if (s->tracking) cancel_press(win);
        return 0;
    case Msg::KeyDown:
        // The pushed test ignores the key-downs that auto-repeat sends while space is held.
        if (wp == Vk::Space && type != Bs::GroupBox && !s->pushed) {
            s->space = true;
            set_pushed(win, true);
        }
        return 0;
    case Msg::KeyUp:
        if (wp == Vk::Space && s->space) {
            s->space = false;
            const bool clicked = s->pushed;
            set_pushed(win, false);
            if (clicked) click(win);
        }
        return 0;
    case Bm::GetCheck: return is_check_type(type) || is_radio_type(type) ? static_cast<intptr_t>(s->check) : 0;
    case Bm::SetCheck: set_check(win, wp); return 0;
    case Bm::GetState:
        // A checked button that is pressed and has the focus returns 1 + 4 + 8 = 13.
        return static_cast<intptr_t>(s->check | (s->pushed ? Bst::Pushed : 0) | (s->focused ? Bst::Focus : 0));
    // Changes only the pressed look; it neither clicks nor starts tracking.
    case Bm::SetState: set_pushed(win, wp != 0); return 0;
    case Bm::SetStyle: {
        const uint32_t style = window_style(win);
        // Replaces just the low four type bits; alignment and the other styles stay, and so does
        // the stored check.
        const uint32_t want = (style & ~Bs::TypeMask) | (static_cast<uint32_t>(wp) & Bs::TypeMask);
        if (want != style) set_window_long(win, Gwl::Style, static_cast<intptr_t>(want));
        if (lp) show_change(win, Oda::DrawEntire);
        return 0;
    }
    case Bm::Click:
        if (!is_enabled(win)) return 0;
        // Goes through the real mouse messages, so it also takes the focus and shows the press.
        // The position is 0, the top left corner, which passes the inside test when the client
        // area is not empty.
        send_message(win, Msg::LButtonDown, Mk::LButton, 0);
        send_message(win, Msg::LButtonUp, 0, 0);
        return 0;
    case Bm::GetImage: return static_cast<intptr_t>(s->image);
    case Bm::SetImage: {
        if (wp != Image::Bitmap && wp != Image::Icon) return 0;
        // The former handle goes back to the caller, and the button deletes neither image. An
        // unknown kind returns 0 and changes nothing.
        const uintptr_t old = s->image;
        s->image = static_cast<uintptr_t>(lp);
        s->image_kind = wp;
        invalidate_rect(win, nullptr, true);
        return static_cast<intptr_t>(old);
    }
    default: return default_window_proc(win, msg, wp, lp);
    }
}

// The comma expression registers the class during static initialisation; the constant itself only
// gives the call a place to run.
[[maybe_unused]] const bool button_registered = (register_button_class(), true);

}  // namespace

void register_button_class() {
    ClassInfo c;
    c.name = kButtonClass;
    c.proc = button_proc;
    // DblClks is needed for LButtonDblClk to arrive at all. The redraw styles repaint the whole
    // button on a resize, since its layout depends on the client size.
    c.style = ClassStyle::DblClks | ClassStyle::HRedraw | ClassStyle::VRedraw;
    register_system_class(c);
}

}  // namespace plat::win
