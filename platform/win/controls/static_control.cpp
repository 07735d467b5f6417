/*
 * Runs the "STATIC" control, from the creation of its window to its painting and destruction. Each
 * window has a record, made at NcCreate and dropped at NcDestroy, that holds the font and image
 * handles, while the kind of static is read from the window style whenever it is needed. Images
 * named at creation and images sent by message both go through set_image, which stores the handle,
 * may resize the window and asks for a repaint. Painting goes from the Paint message to
 * paint_static, which fills the background and then picks the drawing by type. Calls that send
 * messages can destroy the window, so a record must be looked up again after them.
 */
#include "platform/win/controls/static_control.h"

#include "platform/gfx/gfx.h"
#include "platform/win/controls/button.h"
#include "platform/win/codes.h"
#include "platform/win/controls/controls_draw.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/windows/message.h"
#include "platform/win/resources/module_res.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"
#include "platform/win/windows/window_pos.h"

namespace plat::win {
namespace {

using gfx::SysColor;

struct StaticState {
    // Only stored: the control never deletes it. Without one, font_or_default supplies the font
    // when painting.
    gfx::GdiId font;
    gfx::IconId icon;     // Ss::Icon
    gfx::GdiId bitmap;    // Ss::Bitmap
    uintptr_t metafile = 0;  // Ss::EnhMetaFile: kept, not drawn
    // Decides whether NcDestroy deletes the image. set_image clears it each time, so a handle
    // handed in by a message stays the sender's to free.
    bool own_image = false;  // the image was loaded from the resource the text names
};

// A function-local static is built on first use, so the records do not depend on the order in
// which globals are initialised.
controls::Records<StaticState>& static_records() {
    static controls::Records<StaticState> r;
    return r;
}

// The types are numbers in a five-bit field, not flags: Icon (3) has the bits of Center (1) and
// Right (2). Compare them only after this mask.
uint32_t type_of(uint32_t style) { return style & Ss::TypeMask; }

bool is_text_type(uint32_t t) {
    return t == Ss::Left || t == Ss::Center || t == Ss::Right || t == Ss::Simple || t == Ss::LeftNoWordWrap;
}

// Builds the draw-text flags in steps, where later ones override earlier ones. Center with
// CenterImage, for example, starts as ExpandTabs, Center and WordBreak, then loses WordBreak and
// gains SingleLine and VCenter.
uint32_t text_format(uint32_t style) {
    uint32_t f = gfx::dt::ExpandTabs;
    switch (type_of(style)) {
    case Ss::Center: f |= gfx::dt::Center | gfx::dt::WordBreak; break;
    case Ss::Right: f |= gfx::dt::Right | gfx::dt::WordBreak; break;
    // Assigns instead of adding, so a Simple static also drops ExpandTabs.
    case Ss::Simple: f = gfx::dt::SingleLine; break;
    case Ss::LeftNoWordWrap: break;
    default: f |= gfx::dt::WordBreak; break;
    }
    if (style & Ss::NoPrefix) f |= gfx::dt::NoPrefix;
    // Has to follow the switch, because it takes back the WordBreak set there: vertical centring
    // works on a single line.
    if (style & Ss::CenterImage) f = (f & ~gfx::dt::WordBreak) | gfx::dt::SingleLine | gfx::dt::VCenter;
    // The ellipsis kinds share a two-bit field. WordEllipsis (0xC000) equals EndEllipsis and
    // PathEllipsis together, so testing single bits would confuse them.
    switch (style & Ss::EllipsisMask) {
    case Ss::EndEllipsis: f |= gfx::dt::EndEllipsis; break;
    case Ss::PathEllipsis: f |= gfx::dt::PathEllipsis; break;
    case Ss::WordEllipsis: f |= gfx::dt::WordEllipsis; break;
    default: break;
    }
    return f;
}

// Colour of the filled and framed kinds.
SysColor shape_color(uint32_t type) {
    // The default serves WhiteRect and WhiteFrame; paint_static calls this only for the six
    // rectangle and frame types.
    switch (type) {
    case Ss::BlackRect:
    case Ss::BlackFrame: return SysColor::WindowFrame;
    case Ss::GrayRect:
    case Ss::GrayFrame: return SysColor::BtnShadow;
    default: return SysColor::Window;
    }
}

// Draws the image slot that matches the style type, and nothing when that slot is empty. An image
// larger than the area gets a negative offset when centred: 32 pixels in 20 give (20 - 32) / 2 =
// -6, so both sides are cut alike.
void draw_image(gfx::DcId dc, Rect r, uint32_t style, const StaticState& s) {
    const bool centre = (style & Ss::CenterImage) != 0;
    if (type_of(style) == Ss::Icon && s.icon) {
        const Size sz = gfx::icon_size(s.icon);
        const int x = centre ? (r.width() - sz.cx) / 2 : 0;
        const int y = centre ? (r.height() - sz.cy) / 2 : 0;
        gfx::icon_draw(dc, x, y, s.icon, 0, 0, gfx::di::Normal);
    } else if (type_of(style) == Ss::Bitmap && s.bitmap) {
        const Size sz = gfx::bitmap_size(s.bitmap);
        const gfx::DcId mem = gfx::dc_memory(dc);
        const gfx::GdiId old = gfx::select(mem, s.bitmap);
        const int x = centre ? (r.width() - sz.cx) / 2 : 0;
        const int y = centre ? (r.height() - sz.cy) / 2 : 0;
        gfx::bit_blt(dc, x, y, sz.cx, sz.cy, mem, 0, 0, gfx::rop::SrcCopy);
        // The old bitmap goes back first, so that s.bitmap is no longer selected in the DC being
        // deleted and can be selected again at the next paint.
        gfx::select(mem, old);
        gfx::dc_delete(mem);
    }
}

void paint_static(WinId win, gfx::DcId dc) {
    const StaticState* rec = static_records().get(win);
    if (!rec) return;
    // A copy, because asking for the colours runs the parent's code, which may replace the images
    // or destroy the static and its record.
    const StaticState s = *rec;
    const uint32_t style = window_style(win);
    const uint32_t type = type_of(style);
    Rect r = client_rect(win);
    const gfx::GdiId background = controls::ask_colors(win, Msg::CtlColorStatic, dc);
    // If the parent destroyed the static while answering, there is nothing left to paint.
    if (!static_records().get(win)) return;
    // Comes before the background fill: the receiver of DrawItem paints the whole area. It finds
    // the static's font already selected, and the structure lives only for the duration of the
    // send.
    if (type == Ss::OwnerDraw) {
        DrawItemStruct d;
        d.ctl_type = Odt::Static;
        d.ctl_id = static_cast<uint32_t>(window_long(win, Gwl::Id));
        d.item_action = Oda::DrawEntire;
        d.item_state = is_enabled(win) ? 0 : Ods::Disabled;
        d.item_win = win;
        d.dc = dc;
        d.item_rect = r;
        const gfx::GdiId old = gfx::select(dc, controls::font_or_default(s.font));
        send_message(controls::notify_target(win), Msg::DrawItem, d.ctl_id, reinterpret_cast<intptr_t>(&d));
        gfx::select(dc, old);
        return;
    }
    gfx::fill_rect(dc, r, background);
    // Adjust shrinks r by the edge, so the shapes and the text below are laid out inside it.
    if (style & Ss::Sunken) gfx::draw_edge(dc, &r, gfx::bdr::SunkenOuter, gfx::bf::Rect | gfx::bf::Adjust);
    switch (type) {
    case Ss::BlackRect:
    case Ss::GrayRect:
    case Ss::WhiteRect: gfx::fill_rect(dc, r, gfx::sys_color_brush(static_cast<int>(shape_color(type)))); return;
    case Ss::BlackFrame:
    case Ss::GrayFrame:
    case Ss::WhiteFrame: gfx::frame_rect(dc, r, gfx::sys_color_brush(static_cast<int>(shape_color(type)))); return;
    case Ss::EtchedHorz: gfx::draw_edge(dc, &r, gfx::bdr::Etched, gfx::bf::Top); return;
    case Ss::EtchedVert: gfx::draw_edge(dc, &r, gfx::bdr::Etched, gfx::bf::Left); return;
    case Ss::EtchedFrame: gfx::draw_edge(dc, &r, gfx::bdr::Etched, gfx::bf::Rect); return;
    case Ss::Icon:
    case Ss::Bitmap: draw_image(dc, r, style, s); return;
    default: break;
    }
    // UserItem, EnhMetaFile and unassigned type values end here with just the background and any
    // sunken edge.
    if (!is_text_type(type)) return;
    const std::string text = internal_window_text(win);
    if (text.empty()) return;
    const gfx::GdiId old = gfx::select(dc, controls::font_or_default(s.font));
    controls::draw_text_state(dc, text, r, text_format(style), is_enabled(win));
    gfx::select(dc, old);
}

// An icon static takes the size of its icon unless told to keep its own.
void fit_to_image(WinId win, Size sz) {
    const uint32_t style = window_style(win);
    // With CenterImage the window keeps its size and the image is placed within it. An empty size
    // is ignored, so the window is never shrunk to nothing.
    if ((style & (Ss::CenterImage | Ss::RealSizeImage)) || sz.cx <= 0 || sz.cy <= 0) return;
    set_window_pos(win, {}, 0, 0, sz.cx, sz.cy, Swp::NoMove | Swp::NoZOrder | Swp::NoActivate);
}

// Stores the handle in the slot of its kind and answers the one it replaces, or 0 for an unknown
// kind. Icons and cursors share a slot. The slot follows kind and not the style, so an image of
// another kind than the static's type is kept but not drawn.
intptr_t set_image(WinId win, StaticState& s, uintptr_t kind, uintptr_t handle) {
    s.own_image = false;  // an image loaded before goes to the caller with the answer
    intptr_t old = 0;
    Size sz;
    switch (kind) {
    case Image::Icon:
    case Image::Cursor:
        old = static_cast<intptr_t>(s.icon.v);
        s.icon = gfx::IconId{static_cast<uint32_t>(handle)};
        sz = gfx::icon_size(s.icon);
        break;
    case Image::Bitmap:
        old = static_cast<intptr_t>(s.bitmap.v);
        s.bitmap = gfx::GdiId{static_cast<uint32_t>(handle)};
        sz = gfx::bitmap_size(s.bitmap);
        break;
    case Image::EnhMetaFile:
        old = static_cast<intptr_t>(s.metafile);
        s.metafile = handle;
        break;
    default: return 0;
    }
    // Resizing sends messages that may end the record, so s must not be used from here on; old was
    // read before for that reason.
    fit_to_image(win, sz);
    invalidate_rect(win, nullptr, true);
    return old;
}

intptr_t static_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == Msg::NcCreate) {
        static_records().create(win);
        return default_window_proc(win, msg, wp, lp);
    }
    if (msg == Msg::NcDestroy) {
        // Only an image loaded in Create and not replaced since is freed, and this must happen
        // before remove drops the handles.
        if (const StaticState* s = static_records().get(win); s && s->own_image) {
            if (s->icon) gfx::icon_delete(s->icon);
            if (s->bitmap) gfx::object_delete(s->bitmap);
        }
        static_records().remove(win);
        return default_window_proc(win, msg, wp, lp);
    }
    StaticState* s = static_records().get(win);
    // Messages that arrive before NcCreate or after NcDestroy find no record and get the default
    // handling.
    if (!s) return default_window_proc(win, msg, wp, lp);
    const uint32_t style = window_style(win);
    switch (msg) {
    case Msg::Create: {
        // An icon or bitmap static shows the resource its text names, from the module of its
        // creation ("#n": resource number n).
        const auto* cs = reinterpret_cast<const CreateStruct*>(lp);
        const uint32_t type = type_of(style);
        // For the other types the name is plain window text and nothing is loaded. Returning 0
        // lets the creation go on.
        if (!cs || !cs->name || !*cs->name || (type != Ss::Icon && type != Ss::Bitmap)) return 0;
        const ModuleRef module{static_cast<uint32_t>(cs->instance)};
        const res::ResName name = resource_name_of(cs->name);
        uintptr_t handle = 0;
        if (type == Ss::Icon) handle = load_icon_resource(module, name).v;
        else handle = load_bitmap(module, name).v;
        // A name that does not load leaves the static without an image; the window is still
        // created.
        if (!handle) return 0;
        set_image(win, *s, type == Ss::Icon ? Image::Icon : Image::Bitmap, handle);
        // Set after set_image, which clears the flag, and through a fresh lookup, since the
        // resizing in between may have removed the record.
        if (StaticState* now = static_records().get(win)) now->own_image = true;
        return 0;
    }
    case Msg::NcHitTest: return (style & Ss::Notify) ? Ht::Client : Ht::Transparent;
    case Msg::GetDlgCode: return Dlgc::Static;
    // Reports the background as erased, because paint_static fills the whole client area itself,
    // or leaves that to the owner for OwnerDraw.
    case Msg::EraseBkgnd: return 1;
    case Msg::Paint: controls::paint_message(win, paint_static); return 0;
    case Msg::SetFont:
        s->font = gfx::GdiId{static_cast<uint32_t>(wp)};
        if (lp) invalidate_rect(win, nullptr, true);
        return 0;
    case Msg::GetFont: return static_cast<intptr_t>(s->font.v);
    case Msg::SetText: {
        // The default procedure stores the new text first; paint_static reads it back from the
        // window, as the record holds no copy.
        const intptr_t r = default_window_proc(win, msg, wp, lp);
        invalidate_rect(win, nullptr, true);
        return r;
    }
    case Msg::Enable:
        if (style & Ss::Notify) controls::notify_parent(win, wp ? Stn::Enable : Stn::Disable);
        // The parent may destroy the static while handling the notification, hence the check. The
        // repaint is needed because text is drawn according to the enabled state.
        if (is_window(win)) invalidate_rect(win, nullptr, true);
        return 0;
    case Msg::LButtonDown:
        if (style & Ss::Notify) controls::notify_parent(win, Stn::Clicked);
        return 0;
    case Msg::LButtonDblClk:
        if (style & Ss::Notify) controls::notify_parent(win, Stn::DblClk);
        return 0;
    case Stm::SetIcon: return set_image(win, *s, Image::Icon, wp);
    case Stm::GetIcon: return static_cast<intptr_t>(s->icon.v);
    case Stm::SetImage: return set_image(win, *s, wp, static_cast<uintptr_t>(lp));
    case Stm::GetImage:
        switch (wp) {
        case Image::Icon:
        case Image::Cursor: return static_cast<intptr_t>(s->icon.v);
        case Image::Bitmap: return static_cast<intptr_t>(s->bitmap.v);
        case Image::EnhMetaFile: return static_cast<intptr_t>(s->metafile);
        default: return 0;
        }
    default: return default_window_proc(win, msg, wp, lp);
    }
}

// The comma expression runs the registration while globals are initialised; the value itself
// serves no other purpose.
[[maybe_unused]] const bool static_registered = (register_static_class(), true);

}  // namespace

void register_static_class() {
    ClassInfo c;
    c.name = kStaticClass;
    c.proc = static_proc;
    // Without DblClks the window would never receive LButtonDblClk, and Stn::DblClk would not be
    // sent.
    c.style = ClassStyle::DblClks;
    register_system_class(c);
}

}  // namespace plat::win
