/*
 * Builds a message box in memory and runs it as a modal dialog. message_box checks the owner and
 * the type, gathers everything into a Box on its own stack, offers the request to an installed
 * responder, and otherwise passes a template and the Box's address to run_modal. The template's
 * positions and sizes are placeholders: when the dialog starts, message_box_proc calls layout,
 * which measures the texts and moves the controls and the window in pixels. The icons are drawn
 * with plain shapes and kept in a process-wide cache; that cache and the responder each have their
 * own mutex.
 */
#include "platform/win/dialogs/message_box.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/error.h"
#include "platform/gfx/gfx.h"
#include "platform/win/controls/button.h"
#include "platform/win/codes.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/dialog_state.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/controls/static_control.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"

namespace plat::win {

namespace {

using namespace dlg_detail;

// Layout of a box, pixels.
constexpr int kEdge = 11;           // margin around the contents
// draw_icon's shapes are written in coordinates for 32 pixels, so another value here resizes the
// bitmaps but not the drawing.
constexpr int kIconSize = 32;
constexpr int kIconGap = 12;        // between the icon and the text
constexpr int kTextIndent = 7;      // extra margin of a text without icon
constexpr int kButtonWidth = 75;    // at least; wider for a longer label
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
constexpr int kButtonPad = 16;      // label to button edge, both sides together
constexpr int kAboveButtons = 14;
constexpr int kCaptionRoom = 48;    // caption buttons and margins beside the title
constexpr int kIconId = 0x0014;     // control id of the icon static

// The label points at a string literal, so a copied ButtonDef stays valid without owning anything.
struct ButtonDef {
    int id;
    const char* label;
};

// The order of the list is the order on screen from left to right, the tab order, and what the
// default button's index counts. An unknown type gives an empty list, which message_box takes as a
// bad parameter.
std::vector<ButtonDef> buttons_of(uint32_t type) {
    const ButtonDef ok{Id::Ok, "OK"}, cancel{Id::Cancel, "Cancel"}, abort{Id::Abort, "&Abort"},
        retry{Id::Retry, "&Retry"}, ignore{Id::Ignore, "&Ignore"}, yes{Id::Yes, "&Yes"}, no{Id::No, "&No"};
    switch (type) {
    case Mb::Ok: return {ok};
    case Mb::OkCancel: return {ok, cancel};
    case Mb::AbortRetryIgnore: return {abort, retry, ignore};
    case Mb::YesNoCancel: return {yes, no, cancel};
    case Mb::YesNo: return {yes, no};
    case Mb::RetryCancel: return {retry, cancel};
    default: return {};
    }
}

// One box while it runs. The dialog procedure reaches it through a raw pointer, so it must outlive
// the dialog and its buttons must not be empty.
struct Box {
    std::string text;
    std::string caption;
    uint32_t flags = 0;
    WinId owner;
    std::vector<ButtonDef> buttons;
    int def_index = 0;
};

bool has_button(const Box& b, int id) {
    return std::any_of(b.buttons.begin(), b.buttons.end(), [&](const ButtonDef& d) { return d.id == id; });
}

// --- icons ---------------------------------------------------------------------------------

enum class Shape { Circle, Triangle };

// Draws one icon into a colour DC (image, black where transparent) or a mask DC (black where
// the icon covers, white elsewhere).
void draw_icon(gfx::DcId dc, uint32_t icon, bool mask) {
    using gfx::rgb;
    const Shape shape = icon == Mb::IconExclamation ? Shape::Triangle : Shape::Circle;
    const gfx::ColorRef black = rgb(0, 0, 0);
    // The background is what stays see-through: white in the mask and black in the image.
    gfx::fill_rect(dc, {0, 0, kIconSize, kIconSize}, gfx::stock(mask ? gfx::Stock::WhiteBrush : gfx::Stock::BlackBrush));
    const gfx::ColorRef fill = mask                           ? black
                               : icon == Mb::IconHand        ? rgb(255, 0, 0)
                               : icon == Mb::IconExclamation ? rgb(255, 255, 0)
                                                             : rgb(255, 255, 255);
    // In the mask the outline takes the fill's black, or the rim of the image would count as
    // transparent. The hand's disc also has an outline in its own red; the other icons get a black
    // one.
    const gfx::GdiId pen = gfx::pen_create(gfx::PenStyle::Solid, 1, mask || icon == Mb::IconHand ? fill : black);
    const gfx::GdiId brush = gfx::brush_solid(fill);
    const gfx::GdiId old_pen = gfx::select(dc, pen);
    const gfx::GdiId old_brush = gfx::select(dc, brush);
    if (shape == Shape::Triangle) {
        const std::array<gfx::Point, 3> tri{{{15, 1}, {30, 29}, {1, 29}}};
        gfx::polygon(dc, tri);
    } else {
        gfx::ellipse(dc, {1, 1, 31, 31});
    }
    // The old pen and brush go back first, because a GDI object must not be deleted while a DC
    // still has it selected.
    gfx::select(dc, old_brush);
    gfx::select(dc, old_pen);
    gfx::object_delete(brush);
    gfx::object_delete(pen);
    // The mask ends here: the mark lies inside the silhouette, which is already black.
    if (mask) return;
    const gfx::ColorRef mark = icon == Mb::IconHand ? rgb(255, 255, 255) : icon == Mb::IconExclamation ? black
                                                                                                        : rgb(0, 0, 255);
    const gfx::GdiId mark_brush = gfx::brush_solid(mark);
    switch (icon) {
    case Mb::IconHand: {
        const gfx::GdiId thick = gfx::pen_create(gfx::PenStyle::Solid, 3, mark);
        const gfx::GdiId prev = gfx::select(dc, thick);
        gfx::move_to(dc, {10, 10});
        gfx::line_to(dc, {22, 22});
        gfx::move_to(dc, {22, 10});
        gfx::line_to(dc, {10, 22});
        gfx::select(dc, prev);
        gfx::object_delete(thick);
        break;
    }
    case Mb::IconExclamation:
        // A bar 12 pixels high and a dot of 4 by 4 below it, with a gap of 2 between them (rows 21
        // and 22).
        gfx::fill_rect(dc, {14, 9, 18, 21}, mark_brush);
        gfx::fill_rect(dc, {14, 23, 18, 27}, mark_brush);
        break;
    case Mb::IconAsterisk:
        // The letter i from four rectangles: dot, stem, the short stroke at the stem's upper left,
        // and the foot.
        gfx::fill_rect(dc, {14, 7, 18, 11}, mark_brush);
        gfx::fill_rect(dc, {14, 13, 18, 25}, mark_brush);
        gfx::fill_rect(dc, {12, 13, 14, 15}, mark_brush);
        gfx::fill_rect(dc, {12, 23, 20, 25}, mark_brush);
        break;
    default: {  // the question mark
        const gfx::GdiId font = gfx::font_create(gfx::font_desc("Arial", -22, 700));
        const gfx::GdiId prev = gfx::select(dc, font);
        gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
        gfx::set_text_color(dc, mark);
        gfx::Rect r{0, 0, kIconSize, kIconSize};
        gfx::draw_text(dc, "?", &r, gfx::dt::Center | gfx::dt::VCenter | gfx::dt::SingleLine | gfx::dt::NoPrefix);
        gfx::select(dc, prev);
        gfx::object_delete(font);
        break;
    }
    }
    gfx::object_delete(mark_brush);
}

// Draws the same icon twice through one memory DC, first the 32-bit image and then the 1-bit mask.
// The DC's first bitmap is selected again before the DC goes, so that neither of ours is still in
// use when it is deleted.
gfx::IconId make_icon(uint32_t icon) {
    const gfx::GdiId color = gfx::bitmap_create(kIconSize, kIconSize, 32);
    const gfx::GdiId mask = gfx::bitmap_create(kIconSize, kIconSize, 1);
    const gfx::DcId dc = gfx::dc_memory();
    gfx::GdiId prev = gfx::select(dc, color);
    draw_icon(dc, icon, false);
    gfx::select(dc, mask);
    draw_icon(dc, icon, true);
    gfx::select(dc, prev);
    gfx::dc_delete(dc);
    gfx::IconInfo info;
    info.mask = mask;
    info.color = color;
    const gfx::IconId id = gfx::icon_create(info);
    gfx::object_delete(color);
    gfx::object_delete(mask);
    return id;
}

// --- the box's dialog ----------------------------------------------------------------------

gfx::Size text_size(gfx::GdiId font, std::string_view text, int max_width, uint32_t format) {
    const gfx::DcId dc = gfx::dc_memory();
    const gfx::GdiId prev = font ? gfx::select(dc, font) : gfx::GdiId{};
    // The rectangle goes in with the width to wrap at and no height; with CalcRect draw_text
    // paints nothing and writes the measured extent back. Callers that want one line pass a width
    // of 10000, too wide to matter.
    gfx::Rect r{0, 0, max_width, 0};
    gfx::draw_text(dc, text, &r, format | gfx::dt::CalcRect);
    if (prev) gfx::select(dc, prev);
    gfx::dc_delete(dc);
    return {r.width(), r.height()};
}

// NoPrefix goes with Ss::NoPrefix on the text static: an '&' in the message is measured, and
// shown, as a character.
constexpr uint32_t kTextFormat = gfx::dt::WordBreak | gfx::dt::ExpandTabs | gfx::dt::NoPrefix;

// Replaces the template's placeholder geometry with pixels. It finds the controls by id, so it can
// run only once they exist, and the font must already be set, since all widths come from it.
void layout(WinId dlg, const Box& b) {
    const auto font = gfx::GdiId{static_cast<uint32_t>(send_message(dlg, Msg::GetFont, 0, 0))};
    const bool icon = (b.flags & Mb::IconMask) != 0;
    const int text_x = icon ? kEdge + kIconSize + kIconGap : kEdge + kTextIndent;
    // Text and everything left of it may take five eighths of the screen. At 1024 pixels that is
    // 640; with an icon the text starts at 11 + 32 + 12 = 55, which leaves 585 for a line.
    const int limit = metric(Metric::CxScreen) * 5 / 8 - text_x;
    // An empty text is measured as a space, so the static still gets the height of a line.
    gfx::Size ts = text_size(font, b.text.empty() ? std::string_view(" ") : std::string_view(b.text), limit,
                             kTextFormat);
    ts.cx = std::min(ts.cx, limit);  // a word longer than a line is cut, the box stays on the screen
    // A text lower than the icon is centred beside it: 13 pixels high, it starts at 11 + (32 - 13)
    // / 2 = 20. A higher text starts at the margin and the icon stays at the top.
    const int text_y = kEdge + (icon && ts.cy < kIconSize ? (kIconSize - ts.cy) / 2 : 0);
    const int content_bottom = std::max(text_y + ts.cy, icon ? kEdge + kIconSize : 0);

    // The widest label sets one width for all the buttons, so the row keeps an even look.
    int bw = kButtonWidth;
    for (const ButtonDef& d : b.buttons)
        bw = std::max(bw, text_size(font, d.label, 10000, gfx::dt::SingleLine).cx + kButtonPad);
    const int n = static_cast<int>(b.buttons.size());
    const int row = n * bw + (n - 1) * kButtonGap;
    const int caption_w = text_size(font, b.caption, 10000, gfx::dt::SingleLine | gfx::dt::NoPrefix).cx;
    // The client width is the largest need of text, button row and title. Three buttons of 75 make
    // a row of 3 * 75 + 2 * 6 = 237, so the box is at least 237 + 22 = 259 wide and the row starts
    // at x = 11.
    const int cw = std::max({text_x + ts.cx + kEdge + kTextIndent, row + 2 * kEdge, caption_w + kCaptionRoom});
    const int buttons_y = content_bottom + kAboveButtons;
    const int ch = buttons_y + kButtonHeight + kEdge;

    if (icon) move_window(dlg_item(dlg, kIconId), kEdge, kEdge, kIconSize, kIconSize, false);
    move_window(dlg_item(dlg, res::kStaticControlId), text_x, text_y, ts.cx, ts.cy, false);
    int x = (cw - row) / 2;
    for (const ButtonDef& d : b.buttons) {
        move_window(dlg_item(dlg, d.id), x, buttons_y, bw, kButtonHeight, false);
        x += bw + kButtonGap;
    }

    const uint32_t style = window_style(dlg), ex = window_ex_style(dlg);
    // cw and ch are the client area; the frame and caption come on top according to the window's
    // real styles.
    const Rect wr = adjust_window_rect({0, 0, cw, ch}, style, ex, false);
    Rect on{0, 0, metric(Metric::CxScreen), metric(Metric::CyScreen)};
    // A hidden or minimised owner has no useful place on the screen, so the box is then centred on
    // the screen instead.
    if (b.owner && is_visible(b.owner) && !is_iconic(b.owner)) on = window_rect(b.owner);
    const Rect at = centred_on(wr, on);
    move_window(dlg, at.left, at.top, at.width(), at.height(), false);
}

intptr_t message_box_proc(WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
    case Msg::InitDialog: {
        // Stored before anything else, as the Command branch finds the Box here and ignores
        // messages while the value is still null.
        set_window_long_ptr(dlg, Dwl::User, lp);
        const Box& b = *reinterpret_cast<const Box*>(lp);
        if (const gfx::IconId icon = message_box_icon(b.flags & Mb::IconMask))
            send_dlg_item_message(dlg, kIconId, Stm::SetIcon, icon.v, 0);
        layout(dlg, b);
        // The index needs no check: message_box has refused an empty list and brought the index
        // into range.
        const int def_id = b.buttons[static_cast<size_t>(b.def_index)].id;
        send_message(dlg, Dm::SetDefId, static_cast<uintptr_t>(def_id), 0);
        const WinId def = dlg_item(dlg, def_id);
        // The default button gets the focus by way of the dialog's saved focus. The answer 0 is
        // the usual dialog reply for a focus already chosen, which would otherwise go to the first
        // tab stop.
        update(dlg, [&](DialogState& s) { s.saved_focus = def; });
        return 0;
    }
    case Msg::Command: {
        const auto* b = reinterpret_cast<const Box*>(window_long_ptr(dlg, Dwl::User));
        // The high word is the notification code. Escape and the close box arrive as Id::Cancel
        // with a zero there, the same as a click.
        if (!b || high_word(wp) != Bn::Clicked) return 0;
        int id = low_word(wp);
        if (id == Id::Cancel && !has_button(*b, Id::Cancel)) {
            // Escape and the close box: only a lone OK button stands in for Cancel.
            if (b->buttons.size() != 1 || b->buttons[0].id != Id::Ok) return 1;
            id = Id::Ok;
        }
        // An id that belongs to no button, such as the icon static's, is swallowed without ending
        // the box.
        if (has_button(*b, id)) end_dialog(dlg, id);
        return 1;
    }
    default: return 0;
    }
}

// Describes the controls only; the sizes here merely have to be valid until layout runs. The
// buttons come first, so tabbing starts with them.
res::DialogTemplate box_template(const Box& b) {
    res::DialogTemplate t;
    t.style = Style::Popup | Style::Caption | Style::SysMenu | Ds::ModalFrame | Ds::SetFont | Ds::ThreeDLook;
    if ((b.flags & Mb::ModeMask) == Mb::SystemModal) t.ex_style |= ExStyle::Topmost;
    t.ex_style |= ExStyle::DlgModalFrame;
    t.cx = 100;
    t.cy = 50;
    t.title = b.caption;
    t.point_size = 8;
    t.weight = 400;
    t.face = "MS Sans Serif";
    for (size_t i = 0; i < b.buttons.size(); ++i) {
        res::DialogControl c;
        // Group on the first button, and again on the control after the last one, bounds the set
        // the arrow keys move within.
        c.style = Style::Visible | Style::TabStop | (i == 0 ? Style::Group : 0u) |
                  (static_cast<int>(i) == b.def_index ? Bs::DefPushButton : Bs::PushButton);
        c.id = static_cast<uint16_t>(b.buttons[i].id);
        c.window_class = res::ControlClass::Button;
        c.text = b.buttons[i].label;
        c.cx = 50;
        c.cy = 14;
        t.controls.push_back(c);
    }
    if (b.flags & Mb::IconMask) {
        res::DialogControl c;
        c.style = Style::Visible | Ss::Icon | Style::Group;
        c.id = kIconId;
        c.window_class = res::ControlClass::Static;
        c.cx = 20;
        c.cy = 20;
        t.controls.push_back(c);
    }
    // Added even for an empty text, because layout moves this control by its id without asking
    // whether it exists.
    res::DialogControl text;
    text.style = Style::Visible | Ss::Left | Ss::NoPrefix | Style::Group;
    text.id = res::kStaticControlId;
    text.window_class = res::ControlClass::Static;
    text.text = b.text;
    text.cx = 20;
    text.cy = 8;
    t.controls.push_back(text);
    return t;
}

struct Responder {
    std::mutex mutex;
    MessageBoxResponder fn;
};

Responder& responder() {
    // Never destroyed, so a box shown while the program's statics are torn down still finds a live
    // mutex.
    static Responder* r = new Responder;
    return *r;
}

}  // namespace

void set_message_box_responder(MessageBoxResponder fn) {
    Responder& r = responder();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.fn = std::move(fn);
}

gfx::IconId message_box_icon(uint32_t flags) {
    const uint32_t icon = flags & Mb::IconMask;
    if (icon != Mb::IconHand && icon != Mb::IconQuestion && icon != Mb::IconExclamation && icon != Mb::IconAsterisk)
        return {};
    static std::mutex mutex;
    static std::map<uint32_t, gfx::IconId>* icons = new std::map<uint32_t, gfx::IconId>;
    std::lock_guard<std::mutex> lock(mutex);
    gfx::IconId& slot = (*icons)[icon];
    // A slot is filled on first use and again when its icon has since been destroyed, which shows
    // as a width of 0. The lock is held while drawing, so two threads asking at once share one
    // icon.
    if (!slot || gfx::icon_size(slot).cx == 0) slot = make_icon(icon);
    return slot;
}

int message_box(WinId owner, std::string_view text, std::optional<std::string_view> caption, uint32_t flags) {
    if (owner && !is_window(owner)) {
        set_last_error(WinError::InvalidWindowHandle);
        return 0;
    }
    Box b;
    b.text = std::string(text);
    b.caption = caption ? std::string(*caption) : std::string(kDefaultMessageBoxCaption);
    b.flags = flags;
    // An owner that is a child window stands for its top-level window, which is the one to disable
    // and centre on.
    b.owner = owner ? ancestor(owner, Ga::Root) : WinId{};
    b.buttons = buttons_of(flags & Mb::TypeMask);
    if (b.buttons.empty()) {
        set_last_error(Error::InvalidParameter);
        return 0;
    }
    // The mask's bits shifted down give a zero-based index: DefButton2 (0x100) becomes 1.
    // DefButton4 becomes 3, past the end of a box with three buttons, and falls back to 0.
    const int def = static_cast<int>((flags & Mb::DefMask) >> 8);
    b.def_index = def < static_cast<int>(b.buttons.size()) ? def : 0;

    MessageBoxResponder fn;
    {
        Responder& r = responder();
        std::lock_guard<std::mutex> lock(r.mutex);
        // Copied so that the call happens outside the lock; a responder may then show a box or
        // install another responder without a deadlock.
        fn = r.fn;
    }
    if (fn) {
        // The responder sees the owner as the caller gave it, not its top-level window. Its
        // non-zero answer is returned as it is, without a check against the box's buttons.
        const int answer = fn(MessageBoxRequest{owner, b.text, b.caption, flags});
        if (answer) return answer;
    }

    std::vector<WinId> disable;
    if ((flags & Mb::ModeMask) == Mb::TaskModal) {
        const uint64_t self = current_thread_id();
        enum_windows([&](WinId w) {
            if (window_thread(w) == self) disable.push_back(w);
            return true;
        });
    } else if (b.owner) {
        disable.push_back(b.owner);
    }
    // Passing the address of b works because run_modal returns only after the dialog has ended.
    const intptr_t r = run_modal({}, box_template(b), b.owner, message_box_proc, reinterpret_cast<intptr_t>(&b),
                                 Msgf::MessageBox, disable);
    return r < 0 ? 0 : static_cast<int>(r);
}

}  // namespace plat::win
