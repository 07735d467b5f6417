/*
 * Gives the sizes of the emulated desktop and works out where the parts of a window lie. metric()
 * answers single values, while nc_layout() cuts a window rectangle from the outside in until the
 * client area is left. adjust_window_rect() gets the reverse by measuring a large trial window
 * with nc_layout(), and nc_hit_test() turns a point into a hit code from a finished layout. All of
 * them draw on the same constants, so a changed size shows in the answers, the layout and the hit
 * areas together.
 */
#include "platform/win/windows/metrics.h"

#include <algorithm>

#include "platform/gfx/dc.h"
#include "platform/gfx/surface.h"
#include "platform/win/codes.h"
#include "platform/win/input/input.h"

namespace plat::win {

namespace {

constexpr int kFrame = 4;        // sizing frame: 2 of 3-D edge and 2 of border colour
constexpr int kDlgFrame = 3;     // dialog frame: 2 of 3-D edge and 1 of face colour
constexpr int kCaption = 19;     // 18 of bar and 1 of line below it
constexpr int kSmCaption = 16;   // caption of a tool window
constexpr int kMenu = 19;
constexpr int kMetricsEdge = 2;
constexpr int kScroll = 16;
constexpr int kSizeBox = 18;     // caption button cell: a 16 x 14 button with its margins
constexpr int kSmSizeX = 12;     // caption button cell of a tool window: 10 x 11
constexpr int kSmSizeY = 15;

// Negative amounts grow the rectangle. Nothing is clamped: a rectangle narrower than 2 * dx comes
// out with right below left.
Rect inset(Rect r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right - dx, r.bottom - dy}; }

int gMonitors = 1;  // monitors the profile reports; the emulated screen stays one surface

int screen_width() { return gfx::screen_surface().width(); }
int screen_height() { return gfx::screen_surface().height(); }

}  // namespace

// The cast picks the int overload below, which holds the table.
int metric(Metric m) { return metric(static_cast<int>(m)); }

// A count of zero or less becomes 1, so there is always a monitor to report.
void set_monitor_count(int count) { gMonitors = count > 0 ? count : 1; }

// Takes a plain number so that callers can pass an index that has no Metric name; those answer 0.
int metric(int index) {
    switch (static_cast<Metric>(index)) {
    case Metric::CxScreen:
    case Metric::CxFullScreen:
    case Metric::CxVirtualScreen: return screen_width();
    case Metric::CyScreen:
    case Metric::CyVirtualScreen: return screen_height();
    // A screen 600 high gives 600 - 19 = 581.
    case Metric::CyFullScreen: return screen_height() - kCaption;  // no task bar on our desktop
    case Metric::CxVScroll:
    case Metric::CyHScroll:
    case Metric::CyVThumb:
    case Metric::CxHThumb:
    case Metric::CyVScroll:
    case Metric::CxHScroll: return kScroll;
    case Metric::CyCaption: return kCaption;
    case Metric::CxBorder:
    case Metric::CyBorder: return 1;
    case Metric::CxDlgFrame:
    case Metric::CyDlgFrame: return kDlgFrame;
    case Metric::CxIcon:
    case Metric::CyIcon:
    case Metric::CxCursor:
    case Metric::CyCursor: return 32;
    case Metric::CyMenu: return kMenu;
    case Metric::CMonitors: return gMonitors;
    case Metric::MousePresent:
    case Metric::MouseWheelPresent:
    case Metric::SameDisplayFormat: return 1;
    case Metric::SwapButton: return swap_buttons() ? 1 : 0;
    case Metric::CxMin:
    case Metric::CxMinTrack: return 112;
    case Metric::CyMin:
    // Room for the caption and both frames with no client height: 19 + 2 * 4 = 27.
    case Metric::CyMinTrack: return kCaption + 2 * kFrame;
    case Metric::CxSize:
    case Metric::CySize:
    case Metric::CxMenuSize:
    case Metric::CyMenuSize: return kSizeBox;
    case Metric::CxFrame:
    case Metric::CyFrame: return kFrame;
    case Metric::CxDoubleClk:
    case Metric::CyDoubleClk:
    case Metric::CxDrag:
    case Metric::CyDrag: return 4;
    case Metric::CxIconSpacing:
    case Metric::CyIconSpacing: return 75;
    case Metric::CMouseButtons: return 3;
    case Metric::CxEdge:
    case Metric::CyEdge: return kMetricsEdge;
    case Metric::CxMinSpacing:
    case Metric::CxMinimized: return 160;
    case Metric::CyMinSpacing:
    // The caption bar without its line, inside a dialog frame: 19 - 1 + 2 * 3 = 24. nc_layout
    // fills that height exactly.
    case Metric::CyMinimized: return kCaption - 1 + 2 * kDlgFrame;
    case Metric::CxSmIcon:
    case Metric::CySmIcon: return 16;
    case Metric::CySmCaption: return kSmCaption;
    case Metric::CxSmSize: return kSmSizeX;
    case Metric::CySmSize: return kSmSizeY;
    case Metric::Arrange: return 8;  // minimised windows start at the bottom left, going right
    case Metric::CxMaxTrack: return screen_width() + 3 * kFrame;
    case Metric::CyMaxTrack: return screen_height() + 3 * kFrame;
    // A maximised window hangs over the screen by its frame on each side: 800 wide gives 808.
    case Metric::CxMaximized: return screen_width() + 2 * kFrame;
    case Metric::CyMaximized: return screen_height() + 2 * kFrame;
    case Metric::Network: return 3;
    case Metric::CxMenuCheck:
    case Metric::CyMenuCheck: return 13;
    default: return 0;
    }
}

// Throughout, r is the space not yet given away; each part takes its strip from r, so the order of
// the steps is the order of the parts from the outside in.
NcLayout nc_layout(Rect window, uint32_t style, uint32_t ex_style, bool menu, bool minimized, int menu_height) {
    NcLayout l;
    l.window = window;
    l.thick_frame = (style & Style::ThickFrame) != 0;
    // At most one frame kind is set: the sizing frame wins over the dialog frame, and that over
    // the plain border.
    l.dialog_frame = !l.thick_frame && ((style & Style::DlgFrame) || (ex_style & ExStyle::DlgModalFrame));
    l.border = !l.thick_frame && !l.dialog_frame && ((style & Style::Border) || (ex_style & ExStyle::StaticEdge));
    if (minimized) {
        // A minimised window is its caption bar inside a dialog frame.
        l.thick_frame = false;
        l.dialog_frame = true;
        l.border = false;
    }
    const int frame = l.thick_frame ? kFrame : l.dialog_frame ? kDlgFrame : l.border ? 1 : 0;
    l.frame_x = l.frame_y = frame;
    Rect r = inset(window, frame, frame);
    const bool tool = (ex_style & ExStyle::ToolWindow) != 0;
    // Style::Caption is made of several bits, shared with the border and dialog frame styles, so
    // all of them must be set; a test for any bit would give a bordered window a caption.
    const bool caption = (style & Style::Caption) == Style::Caption;
    if (caption || minimized) {
        // A minimised caption takes all the height inside the frame: 24 high leaves 24 - 6 = 18.
        const int h = minimized ? r.bottom - r.top : tool ? kSmCaption : kCaption;
        l.caption = {r.left, r.top, r.right, r.top + h};
        // The bar leaves out the line below a normal caption; a minimised one has no such line.
        l.caption_bar = {r.left, r.top, r.right, r.top + h - (minimized ? 0 : 1)};
        r.top += h;
        if (style & Style::SysMenu) {
            // The cell less its margins: 16 x 14 for a normal button, 10 x 11 for a tool window.
            const int bw = (tool ? kSmSizeX : kSizeBox) - 2;
            const int bh = (tool ? kSmSizeY : kSizeBox) - 4;
            const int top = l.caption_bar.top + 2;
            const int right = l.caption_bar.right - 2;
            l.close = {right - bw, top, right, top + bh};
            // Either style places both buttons. With the bar ending at x = 796, close is 778 to
            // 794, maximize 760 to 776 and minimize 744 to 760: a gap of 2 beside close and none
            // between the other two.
            if (!tool && (style & (Style::MinimizeBox | Style::MaximizeBox))) {
                l.maximize = {l.close.left - 2 - bw, top, l.close.left - 2, top + bh};
                l.minimize = {l.maximize.left - bw, top, l.maximize.left, top + bh};
            } else if (!tool && (ex_style & ExStyle::ContextHelp)) {
                // Help takes the place of maximize, so it appears only when neither box style is
                // set.
                l.help = {l.close.left - 2 - bw, top, l.close.left - 2, top + bh};
            }
            if (!tool) l.sys_menu = {l.caption_bar.left + 1, l.caption_bar.top + 1, l.caption_bar.left + 17,
                                     l.caption_bar.top + 17};
        }
    }
    if (minimized) {
        // An empty client area at the lower left of the caption; menu, edge and scroll bars are
        // not laid out.
        l.client = {r.left, r.top, r.left, r.top};
        return l;
    }
    if (menu) {
        // A height of zero or less means the caller has not measured the menu, and one row of 19
        // is used.
        const int h = menu_height > 0 ? menu_height : kMenu;
        l.menu = {r.left, r.top, r.right, r.top + h};
        r.top += h;
    }
    // The edge goes round the scroll bars as well, so it is cut before them.
    if (ex_style & ExStyle::ClientEdge) {
        l.client_edge = r;
        r = inset(r, kMetricsEdge, kMetricsEdge);
    }
    const bool vs = (style & Style::VScroll) != 0, hs = (style & Style::HScroll) != 0;
    if (vs) r.right -= kScroll;
    if (hs) r.bottom -= kScroll;
    // A window too small for its parts gets an empty client area instead of an inverted one. This
    // must come before the scroll bars are placed, as they start where the client area ends.
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    if (vs) l.vscroll = {r.right, r.top, r.right + kScroll, r.bottom};
    if (hs) l.hscroll = {r.left, r.bottom, r.right, r.bottom + kScroll};
    // The corner square exists only where both bars meet; with one bar, that bar runs the full
    // length.
    if (vs && hs) l.size_box = {r.right, r.bottom, r.right + kScroll, r.bottom + kScroll};
    l.client = r;
    return l;
}

Rect adjust_window_rect(Rect client, uint32_t style, uint32_t ex_style, bool menu) {
    // Scroll bars are not added, as the classic call did not add them either.
    constexpr int kProbe = 4096;
    // The trial window is big enough that no clamp in nc_layout comes into play, so the margins it
    // shows hold for every size. With a sizing frame and caption its client area is {4, 23, 4092,
    // 4092}, so a client of {0, 0, 640, 480} becomes {-4, -23, 644, 484}.
    const NcLayout l = nc_layout({0, 0, kProbe, kProbe}, style & ~(Style::VScroll | Style::HScroll), ex_style, menu);
    return {client.left - l.client.left, client.top - l.client.top, client.right + (kProbe - l.client.right),
            client.bottom + (kProbe - l.client.bottom)};
}

int nc_hit_test(const NcLayout& l, Point p, bool sizable) {
    const Rect& w = l.window;
    if (!w.contains(p)) return Ht::Nowhere;
    if (l.client.contains(p)) return Ht::Client;
    const Rect inner = inset(w, l.frame_x, l.frame_y);
    // From here on the point lies on the outer frame.
    if (!inner.contains(p)) {
        if (!(sizable && l.thick_frame)) return Ht::Border;
        // The corner codes reach along the edges for a caption button and a frame.
        const int cx = kSizeBox + kFrame, cy = kSizeBox + kFrame;
        // Corners reach 18 + 4 = 22 pixels along each edge: on a window from 0 to 200, the top
        // edge gives TopLeft for x below 22 and TopRight from 178 on. In a window too narrow for
        // both, the left and top ends win.
        const bool left_end = p.x < w.left + cx, right_end = p.x >= w.right - cx;
        const bool top_end = p.y < w.top + cy, bottom_end = p.y >= w.bottom - cy;
        if (p.y < inner.top) return left_end ? Ht::TopLeft : right_end ? Ht::TopRight : Ht::Top;
        if (p.y >= inner.bottom) return left_end ? Ht::BottomLeft : right_end ? Ht::BottomRight : Ht::Bottom;
        if (p.x < inner.left) return top_end ? Ht::TopLeft : bottom_end ? Ht::BottomLeft : Ht::Left;
        return top_end ? Ht::TopRight : bottom_end ? Ht::BottomRight : Ht::Right;
    }
    // Buttons are tested before the caption that holds them; whatever is left, the line below the
    // bar included, counts as Caption.
    if (l.caption.contains(p)) {
        if (l.close.contains(p)) return Ht::Close;
        if (l.maximize.contains(p)) return Ht::MaxButton;
        if (l.minimize.contains(p)) return Ht::MinButton;
        if (l.help.contains(p)) return Ht::Help;
        if (l.sys_menu.contains(p)) return Ht::SysMenu;
        return Ht::Caption;
    }
    if (l.menu.contains(p)) return Ht::Menu;
    if (l.vscroll.contains(p)) return Ht::VScroll;
    if (l.hscroll.contains(p)) return Ht::HScroll;
    // The corner sizes the window only when it has a sizing frame and the caller allows it;
    // otherwise it is dead space.
    if (l.size_box.contains(p)) return sizable && l.thick_frame ? Ht::GrowBox : Ht::Nowhere;
    // Must stay last: this rectangle also covers the client area and the scroll bars, so only the
    // thin ring around them is left to answer Border.
    if (l.client_edge.contains(p)) return Ht::Border;
    return Ht::Nowhere;
}

}  // namespace plat::win
