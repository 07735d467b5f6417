// Scroll bars and zoom sliders of classic windows.

#include "shell/dialogs/scrollers.h"

#include <algorithm>
#include "framework/ui/windows/classic_window.h"
#include "platform/win/controls/scroll_bar.h"
#include "platform/win/controls/static_control.h"
#include "platform/win/controls/trackbar.h"
#include "platform/win/win.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/pointer.h"
#include "shell/start/shell_state.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// One record serves every scroller: scroll_message fills in code and source, decoded_action
// translates them, and apply_pending or scroller_scroll consumes them. current names the scroller
// that a running thumb drag belongs to.
ScrollState g_scroll;
pw::WndProc g_static_proc = nullptr;
// Unlike g_static_proc, which is looked up once, this is written again for each trackbar made,
// with the procedure that trackbar had before it was subclassed.
pw::WndProc g_trackbar_proc = nullptr;
constexpr const char* kContainerClass = "LumiselZoomContainer";

bool horizontal(const Scroller& s) { return (s.flags & kScrollerHorizontal) != 0; }
bool with_zoom(const Scroller& s) { return (s.flags & kScrollerZoom) != 0; }

int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The range beyond the maximum that makes the thumb show the page's share.
int32_t extra_range(const Scroller& s)
{
    // At these two values the thumb has the whole range as its share, and at 1000 the division
    // below would be by zero.
    if (s.page == 999 || s.page == 1000)
        return 0;
    // With minimum 0, maximum 101 and page 500, span is 100 and rest 500, so the extra range is
    // 100 * 500 / 500 - 1 = 99. The 64-bit type keeps span * page from overflowing.
    const int64_t span = int64_t(s.maximum) - s.minimum - 1;
    const int64_t rest = 1000 - int64_t(s.page);
    if (rest <= 0)
        return 0;
    return int32_t(std::max<int64_t>(0, span * s.page / rest - 1));
}

// Pushes the record into the system scroll bar. The position is clamped in the record itself, so
// the callers may store any value first and let this function limit it.
void update_bar(Scroller& s)
{
    if (!s.scroll_bar)
        return;
    const int32_t extra = extra_range(s);
    // With a maximum below the minimum the upper limit becomes the minimum, and the position ends
    // there.
    s.position = clamp32(s.position, s.minimum, std::max(s.minimum, s.maximum));
    pw::ScrollInfo info;
    info.mask = pw::Sif::Range | pw::Sif::Pos | pw::Sif::Page | pw::Sif::DisableNoScroll;
    info.min = s.minimum;
    info.max = s.maximum + extra;
    info.pos = s.position;
    // Continuing the example of extra_range: (101 + 99 - 0) * 500 / 1000 = 100. Windows lets the
    // thumb reach max - page + 1 = 200 - 100 + 1 = 101, which is exactly the record's maximum.
    info.page = uint32_t(std::max<int64_t>(0, (int64_t(s.maximum) + extra - s.minimum) * s.page / 1000));
    pw::set_scroll_info(s.scroll_bar, pw::Sb::Ctl, info, true);
    // Nothing to scroll: the bar stays visible with both arrows off.
    pw::enable_scroll_bar(s.scroll_bar, pw::Sb::Ctl, s.maximum <= s.minimum ? pw::Esb::DisableBoth : pw::Esb::EnableBoth);
}

// The slider's counterpart of update_bar: it limits the zoom in the record and then moves the
// thumb to it. A scroller without a slider leaves its zoom untouched here.
void update_trackbar(Scroller& s)
{
    if (!s.trackbar)
        return;
    s.zoom = clamp32(s.zoom, s.zoom_minimum, std::max(s.zoom_minimum, s.zoom_maximum));
    pw::send_message(s.trackbar, pw::Tbm::SetPos, 1, s.zoom);
}

void set_zoom_range(Scroller& s)
{
    if (!s.trackbar)
        return;
    // The first message asks for no redraw and the second does, so the slider is repainted once
    // with both limits in place.
    pw::send_message(s.trackbar, pw::Tbm::SetRangeMin, 0, s.zoom_minimum);
    pw::send_message(s.trackbar, pw::Tbm::SetRangeMax, 1, s.zoom_maximum);
}

// The bar fills the scroller's rectangle within the owner's client area; a zoom slider takes
// a quarter of the length at the end.
void lay_out(Scroller& s)
{
    if (!s.scroll_bar || s.owner == nullptr)
        return;
    pw::Rect client = pw::client_rect(s.owner->window);
    // A maximised window gets two more pixels across the bar's direction, which offsets a
    // two-pixel edge taken off below.
    if (pw::is_zoomed(s.owner->window)) {
        if (horizontal(s))
            client.bottom += 2;
        else
            client.right += 2;
    }
    const int edge = pw::metric(pw::Metric::CxEdge);
    int left = s.rect[0], top = s.rect[1], right = s.rect[2], bottom = s.rect[3];
    // The inset leaves the first row of a horizontal scroller, or the first column of a vertical
    // one, free for the shadow line that draw_bevel puts there.
    if (horizontal(s)) {
        left += 2;
        top += 1;
    } else {
        left += 1;
        top += 2;
    }
    // The rectangle may reach beyond the client area; the controls stop one edge width before its
    // border.
    right = std::min<int>(right, client.right - edge);
    bottom = std::min<int>(bottom, client.bottom - edge);
    int bar_right = right, bar_bottom = bottom;
    if (with_zoom(s) && s.container) {
        const int length = horizontal(s) ? right - left : bottom - top;
        // A length of 300 gives a slider of 75, one of 60 is raised to 20, and one of 800 is held
        // at 100. From 0 to 300 the bar then ends at 224 and the container starts at 225 with a
        // width of 75.
        const int slider = std::clamp(length / 4, 20, 100);
        if (horizontal(s)) {
            bar_right = right - slider - 1;
            pw::set_window_pos(s.container, {}, bar_right + 1, top, right - bar_right - 1, bottom - top,
                               pw::Swp::NoZOrder | pw::Swp::NoActivate);
            // Coordinates here are relative to the container. The trackbar is four pixels taller
            // and starts two above, so the container clips its outer rows away.
            pw::set_window_pos(s.trackbar, {}, 0, -2, right - bar_right - 1, bottom - top + 4,
                               pw::Swp::NoZOrder | pw::Swp::NoActivate);
        } else {
            bar_bottom = bottom - slider - 1;
            pw::set_window_pos(s.container, {}, left, bar_bottom + 1, right - left, bottom - bar_bottom - 1,
                               pw::Swp::NoZOrder | pw::Swp::NoActivate);
            // The same overlap as in the horizontal case, turned sideways: two columns are clipped
            // on the left and two on the right.
            pw::set_window_pos(s.trackbar, {}, -2, 0, right - left + 4, bottom - bar_bottom - 1,
                               pw::Swp::NoZOrder | pw::Swp::NoActivate);
        }
    }
    // Nothing moves when the bar already has its place.
    pw::Rect now = pw::window_rect(s.scroll_bar);
    // The bar's rectangle comes in screen coordinates and must be mapped into the owner before it
    // can be compared with the wanted place.
    pg::Point corner{now.left, now.top};
    pw::map_window_points({}, s.owner->window, std::span<pg::Point>(&corner, 1));
    if (corner.x == left && corner.y == top && now.width() == bar_right - left && now.height() == bar_bottom - top)
        return;
    // A rectangle too small for the insets would give a negative size; the bar then shrinks to
    // zero.
    pw::set_window_pos(s.scroll_bar, {}, left, top, std::max(0, bar_right - left), std::max(0, bar_bottom - top),
                       pw::Swp::NoZOrder | pw::Swp::NoActivate);
}

// Draws the lines around the controls. The order counts, because the shadow line goes over the row
// or column at the near edge that pen 3 has just drawn.
void draw_bevel(const Scroller& s)
{
    const int16_t l = s.rect[0], t = s.rect[1], r = s.rect[2], b = s.rect[3];
    if (horizontal(s)) {
        int16_t window_right = r;
        // The highlight line runs on to the window's border, past the scroller's own end. When
        // draw_scroller uses a fresh context, its clip cuts that part off.
        if (s.owner != nullptr)
            window_right = int16_t(pw::client_rect(s.owner->window).right);
        select_pen(kPenHighlight);
        draw_hline(l, b, window_right);
        select_pen(3);
        draw_hline(l, t, r);
        draw_hline(l, int16_t(b - 1), r);
        select_pen(kPenBlack);
        draw_hline(l, int16_t(t + 1), r);
        select_pen(kPenShadow);
        draw_hline(l, t, r);
    } else {
        int16_t window_bottom = b;
        if (s.owner != nullptr)
            window_bottom = int16_t(pw::client_rect(s.owner->window).bottom);
        select_pen(kPenHighlight);
        draw_vline(r, t, window_bottom);
        select_pen(3);
        draw_vline(l, t, b);
        draw_vline(int16_t(r - 1), t, b);
        select_pen(kPenBlack);
        draw_vline(int16_t(l + 1), t, b);
        select_pen(kPenShadow);
        draw_vline(l, t, b);
    }
}

// Draws the scroller on a fresh context of the owner clipped to its rectangle, or on the
// current one.
void draw_scroller(Scroller& s, bool fresh)
{
    // The controls are placed and updated first, even when no bevel can be drawn because there is
    // no drawing context.
    lay_out(s);
    update_bar(s);
    update_trackbar(s);
    if (s.owner == nullptr)
        return;
    if (fresh) {
        // The target and the clip are pushed and popped in mirrored order, so a caller that is in
        // the middle of drawing gets its own context back.
        push_draw_target();
        set_draw_target(s.owner->window);
        // One pixel is added on the right and at the bottom so that the bevel's lines at those
        // coordinates lie inside the clip.
        ClassicRect clip = classic_rect(s.rect[0], s.rect[1], int16_t(s.rect[2] + 1), int16_t(s.rect[3] + 1));
        push_clip();
        set_clip_rect(clip);
        draw_bevel(s);
        pop_clip();
        pop_draw_target();
    } else if (current_draw_dc != 0) {
        draw_bevel(s);
    }
}

// Replaces the trackbar's window procedure to refuse the keyboard focus and to note where a drag
// begins; everything else goes on to the previous procedure.
intptr_t trackbar_proc(pw::WinId w, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == pw::Msg::SetFocus) {
        // The keyboard stays with the owner window.
        const pw::WinId container = pw::parent(w);
        // The trackbar's parent is the container, so the owner window is two levels up.
        const pw::WinId owner = container ? pw::parent(container) : pw::WinId{};
        if (owner)
            pw::set_focus(owner);
        return 0;
    }
    // The position has to be read before the trackbar handles the press, since its own handling
    // may move the thumb. scroller_scroll later measures the drag from this value.
    if (msg == pw::Msg::LButtonDown)
        g_scroll.press_position = int32_t(pw::send_message(w, pw::Tbm::GetPos, 0, 0));
    return pw::call_window_proc(g_trackbar_proc, w, msg, wp, lp);
}

// A trackbar notifies its parent, which here is a static control that would ignore the message.
// The container therefore hands scroll messages to the owner window's translation, with the
// trackbar as the sending control.
intptr_t container_proc(pw::WinId w, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == pw::Msg::HScroll || msg == pw::Msg::VScroll) {
        scroll_message(pw::parent(w), msg, wp, pw::WinId{uint32_t(lp)});
        return 0;
    }
    return pw::call_window_proc(g_static_proc, w, msg, wp, lp);
}

// Creates the bar and, if asked for, the container and the trackbar inside it. A scroller without
// an owner is given to the front modal dialog; with no such dialog open either, nothing is made.
// The result depends on the bar alone, so a failed slider still counts as success.
bool make_controls(Scroller& s, int32_t id)
{
    if (s.owner == nullptr)
        s.owner = modal_dialogs;
    if (s.owner == nullptr)
        return false;
    const pw::WinId owner = s.owner->window;
    const bool in_modal = s.owner == modal_dialogs;
    pw::CreateInfo bar;
    bar.class_name = pw::kScrollBarClass;
    // In a modal dialog the bar starts hidden and is shown after lay_out has put it in place.
    bar.style = pw::Style::Child | (in_modal ? 0u : pw::Style::Visible) |
                (horizontal(s) ? pw::Sbs::Horz | pw::Sbs::BottomAlign : pw::Sbs::Vert | pw::Sbs::RightAlign);
    bar.x = s.rect[0];
    bar.y = s.rect[1];
    bar.width = std::max(0, s.rect[2] - s.rect[0]);
    bar.height = std::max(0, s.rect[3] - s.rect[1]);
    bar.parent = owner;
    bar.id_or_menu = uintptr_t(id);
    s.scroll_bar = pw::create_window(bar);
    if (!s.scroll_bar)
        return false;
    if (with_zoom(s)) {
        pw::ClassInfo statics;
        if (!g_static_proc && pw::class_info(pw::kStaticClass, 0, &statics))
            g_static_proc = statics.proc;
        pw::CreateInfo box;
        box.class_name = pw::kStaticClass;
        box.style = pw::Style::Child | pw::Style::Visible | pw::Style::ClipChildren;
        box.parent = owner;
        s.container = pw::create_window(box);
        // container_proc passes messages on to g_static_proc, so it is installed only when that
        // procedure is known.
        if (s.container && g_static_proc)
            pw::set_window_long_ptr(s.container, pw::Gwl::WndProc, reinterpret_cast<intptr_t>(&container_proc));
        pw::ClassInfo tracks;
        // Falls back to the older trackbar class when the usual one is not registered.
        const char* track_class = pw::class_info(pw::kTrackbarClass, 0, &tracks) ? pw::kTrackbarClass : "msctls_trackbar";
        pw::CreateInfo track;
        track.class_name = track_class;
        track.style = pw::Style::Child | pw::Style::Visible | pw::Tbs::NoTicks |
                      (horizontal(s) ? pw::Tbs::Horz | pw::Tbs::Top : pw::Tbs::Vert | pw::Tbs::Left);
        track.parent = s.container;
        if (s.container)
            s.trackbar = pw::create_window(track);
        if (s.trackbar) {
            // The old procedure must be stored before the replacement goes in, because
            // trackbar_proc may be called at once and forwards to it.
            const auto previous = pw::window_long_ptr(s.trackbar, pw::Gwl::WndProc);
            g_trackbar_proc = reinterpret_cast<pw::WndProc>(previous);
            if (g_trackbar_proc)
                pw::set_window_long_ptr(s.trackbar, pw::Gwl::WndProc, reinterpret_cast<intptr_t>(&trackbar_proc));
            // A page of one makes a click beside the thumb move it by a single step, in line with
            // decoded_action, which maps line and page codes to the same zoom action.
            pw::send_message(s.trackbar, pw::Tbm::SetPageSize, 0, 1);
            set_zoom_range(s);
        }
    }
    lay_out(s);
    if (in_modal)
        pw::show_window(s.scroll_bar, pw::Show::Show);
    return true;
}

// Destroys the windows and clears their handles, after which scroller_ctl ignores the record until
// operation 1 makes new controls.
void destroy_controls(Scroller& s)
{
    if (s.scroll_bar)
        pw::destroy_window(s.scroll_bar);
    s.scroll_bar = {};
    if (with_zoom(s)) {
        // The trackbar goes before its container, since destroying a parent also destroys its
        // children and would leave a stale handle here.
        if (s.trackbar)
            pw::destroy_window(s.trackbar);
        if (s.container)
            pw::destroy_window(s.container);
        s.trackbar = {};
        s.container = {};
    }
    // The owner may free the record after this, so the drag state must not keep pointing at it.
    if (g_scroll.current == &s)
        g_scroll.current = nullptr;
}

// Turns the stored code into a ScrollAction. Scroll bars and trackbars use the same numbers for
// their codes, so the source decides the meaning; while it is unknown the answer is kScrollNone.
int16_t decoded_action()
{
    const uint16_t code = g_scroll.code;
    if (g_scroll.source == 1) {
        switch (code) {
        case pw::Sb::LineUp: return kScrollLineUp;
        case pw::Sb::LineDown: return kScrollLineDown;
        case pw::Sb::PageUp: return kScrollPageUp;
        case pw::Sb::PageDown: return kScrollPageDown;
        case pw::Sb::ThumbTrack: return kScrollThumbTrack;
        case pw::Sb::ThumbPosition: return kScrollThumbPosition;
        case pw::Sb::Top: return kScrollTop;
        case pw::Sb::Bottom: return kScrollBottom;
        case pw::Sb::EndScroll: return kScrollEnd;
        default: return kScrollNone;
        }
    }
    if (g_scroll.source == 2) {
        switch (code) {
        case pw::Tb::LineUp: case pw::Tb::PageUp: return kZoomDown;
        case pw::Tb::LineDown: case pw::Tb::PageDown: return kZoomUp;
        case pw::Tb::ThumbTrack: return kZoomThumbTrack;
        case pw::Tb::Top: return kZoomTop;
        case pw::Tb::Bottom: return kZoomBottom;
        case pw::Tb::ThumbPosition: return kZoomThumbPosition;
        case pw::Tb::EndTrack: return kZoomEnd;
        default: return kScrollNone;
        }
    }
    return kScrollNone;
}

bool is_front_modal(const ChildWindow* w) { return w != nullptr && w == modal_dialogs; }

// Carries out the last scroll message on the record. During a drag the value is read from the
// control as an absolute position; otherwise the action is a step. With a line step of 10 and a
// maximum of 100, a line down from 95 gives 105, which is clamped to 100.
void apply_pending(Scroller& s)
{
    const int16_t action = decoded_action();
    const int32_t old_position = s.position;
    const int32_t old_zoom = s.zoom;
    if (g_scroll.tracking) {
        if (action == kScrollThumbTrack || action == kScrollThumbPosition) {
            pw::ScrollInfo info;
            // The control is asked for the track position because the message itself has just 16
            // bits for it, too few for a large range.
            info.mask = pw::Sif::TrackPos;
            if (pw::get_scroll_info(s.scroll_bar, pw::Sb::Ctl, &info))
                s.position = clamp32(info.track_pos, s.minimum, std::max(s.minimum, s.maximum));
        } else if (s.trackbar) {
            const int32_t thumb = int32_t(pw::send_message(s.trackbar, pw::Tbm::GetPos, 0, 0));
            s.zoom = clamp32(thumb, s.zoom_minimum, std::max(s.zoom_minimum, s.zoom_maximum));
        }
        // Cleared at once so that the next call takes the step branch unless scroll_message sets
        // it again.
        g_scroll.tracking = false;
    } else {
        switch (action) {
        case kScrollLineUp: s.position -= s.line_step; break;
        case kScrollLineDown: s.position += s.line_step; break;
        case kScrollPageUp: s.position -= s.page_step; break;
        case kScrollPageDown: s.position += s.page_step; break;
        case kScrollTop: s.position = s.minimum; break;
        case kScrollBottom: s.position = s.maximum; break;
        case kZoomDown: --s.zoom; break;
        case kZoomUp: ++s.zoom; break;
        case kZoomTop: s.zoom = s.zoom_minimum; break;
        case kZoomBottom: s.zoom = s.zoom_maximum; break;
        default: break;
        }
        s.position = clamp32(s.position, s.minimum, std::max(s.minimum, s.maximum));
        s.zoom = clamp32(s.zoom, s.zoom_minimum, std::max(s.zoom_minimum, s.zoom_maximum));
    }
    if (s.scrolled != nullptr && (s.position != old_position || s.zoom != old_zoom)) {
        // Remembering the scroller lets scroll_message send the thumb messages that follow from
        // the same control straight here.
        g_scroll.current = &s;
        const bool thumb = action == kScrollThumbTrack || action == kScrollThumbPosition;
        // With full-window dragging off, a thumb drag outside the front modal dialog moves just
        // the bar; scroll_message calls scrolled when the scrolling ends.
        if (!(thumb && !is_front_modal(s.owner) && drag_full_windows == 0))
            s.scrolled(&s);
        draw_scroller(s, true);
    }
}

bool sent_by(const Scroller& s, pw::WinId control)
{
    // The test for a null control is needed because a scroller without a slider has a null
    // trackbar handle, which would otherwise match.
    return control && (control == s.scroll_bar || control == s.trackbar);
}

}  // namespace

ScrollState& scroll_state() { return g_scroll; }

// The single entry for windows that own a Scroller. Operation 1 creates the controls if necessary;
// the others need an existing bar and answer 0 without one. Operation 7 returns the decoded
// action, so 0 there can also mean kScrollNone.
int32_t scroller_ctl(int16_t operation, Scroller* scroller, int32_t argument)
{
    if (scroller == nullptr)
        return 0;
    Scroller& s = *scroller;
    if (operation == 1) {
        // The argument does double duty: it is the new bar's control id, and a nonzero value also
        // selects a fresh drawing context below.
        if (!s.scroll_bar && !make_controls(s, argument))
            return 0;
        draw_scroller(s, argument != 0);
        return 1;
    }
    if (!s.scroll_bar)
        return 0;
    switch (operation) {
    // The position is limited by the range in force at that moment, so set the range first: with a
    // maximum of 100, a position of 150 becomes 100 and stays there when the maximum is later
    // raised to 200.
    case 2: s.position = argument; update_bar(s); break;
    case 3: s.minimum = argument; update_bar(s); break;
    case 4: s.maximum = argument; update_bar(s); break;
    case 5: apply_pending(s); break;
    case 6: s.page = argument; update_bar(s); break;
    case 7: return decoded_action();
    case 14: destroy_controls(s); break;
    case 16: s.zoom = argument; update_trackbar(s); break;
    case 17: s.zoom_minimum = argument; set_zoom_range(s); update_trackbar(s); break;
    case 18: s.zoom_maximum = argument; set_zoom_range(s); update_trackbar(s); break;
    case 19: pw::show_window(s.scroll_bar, pw::Show::Show); break;
    case 20: pw::show_window(s.scroll_bar, pw::Show::Hide); break;
    case 21: lay_out(s); break;
    case 22: draw_scroller(s, true); break;
    default: break;
    }
    return 1;
}

// The zoom side of apply_pending: it works out the new zoom, tells the callback how far it moved
// and then updates both controls. Actions that do not concern the zoom return without effect.
void scroller_scroll(Scroller* scroller, int16_t action, void (*callback)(void* user_data, int32_t change),
                     void* user_data)
{
    if (scroller == nullptr)
        return;
    Scroller& s = *scroller;
    if (action == 0)
        action = decoded_action();
    const int32_t old_zoom = s.zoom;
    const int32_t thumb = s.trackbar ? int32_t(pw::send_message(s.trackbar, pw::Tbm::GetPos, 0, 0)) : s.zoom;
    int32_t change = 0;
    switch (action) {
    case kZoomDown: --s.zoom; break;
    case kZoomUp: ++s.zoom; break;
    case kZoomThumbTrack:
        s.zoom = thumb;
        // Tracking reports its changes as it goes. Dropping the press position makes the closing
        // thumb-position message return early, so the same movement is not reported twice.
        g_scroll.press_position = -1;
        g_scroll.tracking = false;
        break;
    case kZoomTop: s.zoom = s.zoom_minimum; break;
    case kZoomBottom: s.zoom = s.zoom_maximum; break;
    case kZoomThumbPosition:
        if (g_scroll.press_position < 0)
            return;
        // Without tracking in between, the movement is measured from the press: pressed at 3 and
        // released at 7 gives a change of 4.
        change = thumb - g_scroll.press_position;
        s.zoom = thumb;
        g_scroll.press_position = -1;
        g_scroll.tracking = false;
        break;
    default: return;
    }
    if (action != kZoomThumbPosition)
        change = s.zoom - old_zoom;
    g_scroll.current = &s;
    // The first callback stays with the scroller and a different one in a later call is ignored,
    // whereas user_data is taken from the current call.
    if (s.zoom_callback == nullptr)
        s.zoom_callback = callback;
    if (s.zoom_callback != nullptr)
        s.zoom_callback(user_data, change);
    update_trackbar(s);
    update_bar(s);
}

// Translates a scroll message in one of three ways: a thumb message from the current scroller is
// applied directly, any other scrolling code becomes a posted mouse press on the owner window, and
// the end code closes the gesture and resets the state.
void scroll_message(pw::WinId window, uint32_t message, uintptr_t code_word, pw::WinId control)
{
    (void)message;
    set_arrow_cursor();
    g_scroll.code = uint16_t(code_word & 0xFFFF);
    g_scroll.thumb = uint16_t((code_word >> 16) & 0xFFFF);
    // The class is looked up once per gesture, as source stays set until the end code. The system
    // scroll bar's class name starts with S and the trackbar's does not.
    if (g_scroll.source == 0 && control) {
        const std::string name = pw::class_name(control);
        g_scroll.source = !name.empty() && (name[0] == 'S' || name[0] == 's') ? 1 : 2;
    }
    const uint16_t end_code = g_scroll.source == 2 ? pw::Tb::EndTrack : pw::Sb::EndScroll;
    // The scroll-bar constants serve for both sources, since the trackbar's thumb codes have the
    // same values.
    if (g_scroll.code == pw::Sb::ThumbTrack || g_scroll.code == pw::Sb::ThumbPosition) {
        Scroller* s = g_scroll.current;
        if (s != nullptr && sent_by(*s, control)) {
            // A thumb message that arrives after the button was released is swallowed without
            // moving anything.
            if (mouse_held() != 0 && s->owner != nullptr) {
                push_draw_target();
                set_draw_target(s->owner->window);
                g_scroll.tracking = true;
                if (g_scroll.source == 1)
                    apply_pending(*s);
                else
                    scroller_scroll(s, decoded_action(), s->zoom_callback, s->zoom_user_data);
                pop_draw_target();
            }
            g_scroll.tracking = false;
            return;
        }
        // The drag belongs to another control, so the old scroller is forgotten and the message
        // goes on as a new press.
        g_scroll.current = nullptr;
    }
    int16_t pair[2] = {0, 0};
    cursor_in_window(window, pair);
    shared_mouse_x = pair[0];
    shared_mouse_y = pair[1];
    if (g_scroll.code != end_code) {
        if (g_scroll.code == pw::Sb::ThumbTrack || g_scroll.code == pw::Sb::ThumbPosition)
            g_scroll.tracking = true;
        // Packs the point as a mouse message does, with x in the low word: x 10 and y 20 give
        // 0x0014000A. The 16-bit casts keep a negative x from spilling into y.
        const intptr_t at = intptr_t((uint32_t(uint16_t(pair[1])) << 16) | uint16_t(pair[0]));
        pw::post_message(window, pw::Msg::LButtonDown, pw::Mk::LButton, at);
        return;
    }
    Scroller* s = g_scroll.current;
    // This is the content update that apply_pending held back while the thumb was dragged with
    // full-window dragging off.
    if (drag_full_windows == 0 && g_scroll.source == 1 && s != nullptr && s->scrolled != nullptr && s->owner != nullptr) {
        push_draw_target();
        set_draw_target(s->owner->window);
        s->scrolled(s);
        pop_draw_target();
    }
    // Forgetting the source makes the next gesture look at its control's class again.
    g_scroll.source = 0;
    g_scroll.current = nullptr;
}
