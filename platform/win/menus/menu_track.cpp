// Menu tracking: the popup window class, the modal loop that runs open menus (popups from
// track_popup_menu, the menu bar and the system menu from the default procedure's system
// commands) and the frame hooks that size and paint menu bars.

#include <algorithm>
#include <optional>

#include "platform/base/error.h"
#include "platform/gfx/types.h"
#include "platform/win/windows/beep.h"
#include "platform/win/codes.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/input/focus.h"
#include "platform/win/input/input.h"
#include "platform/win/internal.h"
#include "platform/win/menus/menu.h"
#include "platform/win/menus/menu_layout.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/timer.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"
#include "platform/win/windows/window_pos.h"

namespace plat::win {

using namespace menu_detail;

namespace {

// Identifies the timer that mouse() starts on a popup when the pointer rests on a sub-menu item.
// handle() picks it out of the loop by this id before dispatch, so popup_proc does no work for it.
constexpr uintptr_t kShowTimer = 0xFFF0;
// Extra bytes of a popup window: its menu, its highlighted item and the owner.
constexpr int kMenuSlot = 0;
// Byte offsets into the window's extra storage, which must fit within the window_extra that
// ensure_registered() asks for. show_popup() fills them and repaint() updates the highlighted
// item.
constexpr int kSelSlot = 4;
constexpr int kOwnerSlot = 8;

uint32_t slot(WinId win, int at) { return static_cast<uint32_t>(window_long(win, at)); }

// Paints from the window's own slots and not from the Tracker, so whoever changes the highlight
// has to store it in kSelSlot before invalidating. Msg::MouseActivate answers NoActivate to keep a
// click in a menu from taking activation away from the owner.
intptr_t popup_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
    case Msg::MouseActivate: return Ma::NoActivate;
    case Msg::EraseBkgnd: return 1;
    case Msg::Paint: {
        PaintInfo pi;
        if (begin_paint(win, &pi)) {
            paint_popup(pi.dc, MenuId{slot(win, kMenuSlot)}, WinId{slot(win, kOwnerSlot)},
                        static_cast<int>(window_long(win, kSelSlot)));
            end_paint(win, pi);
        }
        return 0;
    }
    default: return default_window_proc(win, msg, wp, lp);
    }
}

void paint_bar_hook(WinId win, gfx::DcId dc, Rect bar) { paint_bar(dc, get_menu(win), win, bar, bar_selection(win)); }

// Answers 0 for a child window or one without a menu. The height of 100 given to nc_layout is a
// placeholder: just the width of the menu strip is read from the result, and it is kept at 1 or
// more so that a very narrow window still gives layout_bar a positive width.
int bar_height_hook(WinId win, int window_width) {
    const uint32_t style = window_style(win);
    if (style & Style::Child) return 0;
    const MenuId m = get_menu(win);
    if (!m) return 0;
    ensure_registered();
    const NcLayout l = nc_layout({0, 0, window_width, 100}, style, window_ex_style(win), true, false, 0);
    return layout_bar(m, win, std::max(l.menu.width(), 1));
}

// One open menu in the chain from the first menu to the deepest sub-menu. A sel of -1 means that
// nothing is highlighted.
struct Level {
    MenuId menu;
    WinId win;        // the popup window; null for the bar
    int sel = -1;
    int parent_pos = 0;  // position of the item that opened it in the level above
};

// The state of one tracking session. It lives on the stack of the function that starts the
// session, and t_tracker points to it meanwhile. owner can change when the keyboard moves to
// another window's menu, while loop_owner stays, so that the exit message reaches the window that
// got the enter message.
struct Tracker {
    WinId owner;         // of the menu tracked now
    WinId loop_owner;    // the window that entered the menu loop
    uint32_t flags = 0;
    bool bar = false;    // levels[0] is the owner's menu bar
    bool sys = false;    // the system menu
    bool notify = true;
    bool bar_hot = false;  // a bar popup was opened: hovering the bar opens the others
    std::vector<Level> levels;
    bool done = false;
    uint32_t chosen = 0;
    // A popup opened by a press: the release of that press where it was made (a release
    // with no press in the menu and the pointer not moved) chooses nothing, as the entry
    // preselected lies under it; the menu stays open for the choice.
    bool opening_press = false;
    Point opening_point{};
};

// Non-null while this thread tracks a menu. track_hook() and track_popup_menu() refuse to start a
// second session on it, and end_menu() finds the running one through it.
thread_local Tracker* t_tracker = nullptr;

// Answers a copy made under the lock, so callers can send messages afterwards without holding the
// mutex or a pointer into a menu that may change. A dead menu, an index of -1 or one past the end
// gives nullopt.
std::optional<Item> item_at(MenuId menu, int idx) {
    MenuLock lock(menu_mutex());
    const MenuRec* m = find_menu(menu);
    if (!m || idx < 0 || static_cast<size_t>(idx) >= m->items.size()) return std::nullopt;
    return m->items[static_cast<size_t>(idx)];
}

// A negative count from a failed query becomes 0, so loops over the items simply do not run.
int item_count(MenuId menu) { return std::max(get_menu_item_count(menu), 0); }

bool is_bar_level(const Tracker& t, size_t li) { return t.bar && li == 0; }

// A popup stores its highlight and is redrawn later by its Msg::Paint; a bar belongs to the
// owner's frame and is painted at once.
void repaint(Tracker& t, size_t li) {
    const Level& l = t.levels[li];
    if (l.win) {
        set_window_long(l.win, kSelSlot, l.sel);
        invalidate_rect(l.win, nullptr, false);
    } else {
        set_bar_selection(t.owner, l.sel);
        paint_frame(t.owner);
    }
}

// Moves the highlight of level li. A separator or a missing item counts as -1, which clears the
// highlight without telling the owner. Selecting the item already highlighted does nothing, so the
// owner gets no repeated Msg::MenuSelect.
void select(Tracker& t, size_t li, int idx, bool mouse) {
    Level& l = t.levels[li];
    const std::optional<Item> it = item_at(l.menu, idx);
    if (!it || is_separator(*it)) idx = -1;
    if (l.sel == idx) return;
    l.sel = idx;
    repaint(t, li);
    if (idx < 0 || !t.notify) return;
    // Type and state bits are merged into one flag word. The item is named by its position when it
    // has a sub-menu and by its command id otherwise: a sub-menu at index 2 is reported as 2 with
    // Mf::Popup set.
    uint32_t f = (it->type | it->state) & (Mf::Grayed | Mf::Disabled | Mf::Bitmap | Mf::Checked | Mf::OwnerDraw);
    f |= Mf::Hilite | (it->sub ? Mf::Popup : 0) | (t.sys ? Mf::SysMenu : 0) | (mouse ? Mf::MouseSelect : 0);
    send_message(t.owner, Msg::MenuSelect, make_long(it->sub ? static_cast<uint32_t>(idx) : it->id, f),
                 static_cast<intptr_t>(l.menu.v));
}

// Closes the popups above the first `keep` levels, deepest first.
void close_to(Tracker& t, size_t keep) {
    // The level is copied and popped before its window is destroyed, so code reached through the
    // messages sent here already sees the shorter chain. A bar level has no window and is just
    // dropped; callers that still need the bar pass a keep of 1.
    while (t.levels.size() > keep) {
        const Level l = t.levels.back();
        t.levels.pop_back();
        if (!l.win) continue;
        kill_timer(l.win, kShowTimer);
        destroy_window(l.win);
        if (t.notify)
            send_message(t.owner, kMsgUninitMenuPopup, l.menu.v, t.sys ? static_cast<intptr_t>(Mf::SysMenu) << 16 : 0);
    }
}

// The next level must have come from the item highlighted now. With sel 2 and a parent_pos of 2
// the sub-menu is open; once sel moves to 3 the popup still on screen no longer counts.
bool is_open(const Tracker& t, size_t li) {
    return t.levels.size() > li + 1 && t.levels[li + 1].parent_pos == t.levels[li].sel;
}

// Where a popup goes: its point, aligned by Tpm:: flags, clear of an excluded rectangle, and
// for a sub-menu (beside) the left edge of its parent to flip to when there is no room right.
struct Placing {
    Point at;
    uint32_t align = 0;
    const Rect* exclude = nullptr;
    bool beside = false;
    int flip_x = 0;
};

// Makes a popup's window, kept on the screen.
WinId show_popup(Tracker& t, MenuId menu, int pos, const Placing& p) {
    // Sent before the layout, so items that the owner adds, removes or changes in reply are
    // included in the measured size.
    if (t.notify)
        send_message(t.owner, Msg::InitMenuPopup, menu.v, static_cast<intptr_t>(make_long(static_cast<uint32_t>(pos), t.sys ? 1 : 0)));
    const Size s = layout_popup(menu, t.owner);
    Point at = p.at;
    // With x 100 and a width of 60, centring starts the popup at 70 and right alignment at 40.
    // Centring wins when both flags are set.
    if (p.align & Tpm::CenterAlign) at.x -= s.cx / 2;
    else if (p.align & Tpm::RightAlign) at.x -= s.cx;
    if (p.align & Tpm::VCenterAlign) at.y -= s.cy / 2;
    else if (p.align & Tpm::BottomAlign) at.y -= s.cy;
    // Clear of the excluded rectangle: below it, or above when there is no room below.
    if (p.exclude && !gfx::intersect(Rect{at.x, at.y, at.x + s.cx, at.y + s.cy}, *p.exclude).empty())
        at.y = p.exclude->bottom + s.cy <= metric(Metric::CyScreen) ? p.exclude->bottom : p.exclude->top - s.cy;
    const bool beside = p.beside;
    const int flip_x = p.flip_x;
    const int sw = metric(Metric::CxScreen), sh = metric(Metric::CyScreen);
    // On a screen 1000 wide, a popup 200 wide placed at 900 slides back to 800. A sub-menu with a
    // flip_x of 703 goes to 503 instead, on the other side of its parent.
    if (at.x + s.cx > sw) at.x = beside ? flip_x - s.cx : sw - s.cx;
    if (at.y + s.cy > sh) at.y = sh - s.cy;
    // Clamped last, so a popup larger than the screen, or one pushed above the top edge by the
    // excluded rectangle, still shows its top-left corner.
    at.x = std::max(at.x, 0);
    at.y = std::max(at.y, 0);
    CreateInfo ci;
    ci.class_name = kMenuClass;
    ci.style = Style::Popup | Style::ClipSiblings;
    ci.ex_style = ExStyle::Topmost | ExStyle::ToolWindow;
    ci.x = at.x;
    ci.y = at.y;
    ci.width = s.cx;
    ci.height = s.cy;
    ci.parent = t.owner;
    // The window is created hidden and its slots are filled before it is shown, as popup_proc
    // reads menu, highlight and owner from them when it paints. The caller has to push the
    // matching Level; without it close_to() would never destroy this window.
    const WinId w = create_window(ci);
    if (!w) return {};
    set_window_long(w, kMenuSlot, static_cast<intptr_t>(menu.v));
    set_window_long(w, kSelSlot, -1);
    set_window_long(w, kOwnerSlot, static_cast<intptr_t>(t.owner.v));
    set_window_pos(w, kTopmost, at.x, at.y, s.cx, s.cy, Swp::ShowWindow | Swp::NoActivate);
    return w;
}

// The system menu follows the window's state.
void update_system_menu(WinId win, MenuId m) {
    // Enables each command by what the window can do now. A maximised window, for example, gets
    // Restore but not Move, Size or Maximize.
    const uint32_t style = window_style(win);
    const bool zoomed = is_zoomed(win), iconic = is_iconic(win);
    const auto set = [&](uint32_t cmd, bool on) { enable_menu_item(m, cmd, on ? Mf::Enabled : Mf::Grayed); };
    set(Sc::Restore, zoomed || iconic);
    set(Sc::Move, !zoomed);
    set(Sc::Size, (style & Style::ThickFrame) && !zoomed && !iconic);
    set(Sc::Minimize, (style & Style::MinimizeBox) && !iconic);
    set(Sc::Maximize, (style & Style::MaximizeBox) && !zoomed);
    set(Sc::Close, !(class_long(win, Gcl::Style) & ClassStyle::NoClose));
}

// Opens the sub-menu of the selected item of level li.
bool open(Tracker& t, size_t li) {
    // Answers true when level li + 1 exists and belongs to the selected item, whether it was
    // opened now or before. Callers rely on this to index that level. An item without a sub-menu,
    // no selection or a failed window gives false.
    Level& l = t.levels[li];
    const std::optional<Item> it = item_at(l.menu, l.sel);
    if (!it || !it->sub) return false;
    if (is_open(t, li)) return true;
    close_to(t, li + 1);
    // A window's system menu on a bar (a maximised child's) follows that window's state.
    if (is_drawn(*it) && it->bitmap.v == HbmMenu::System)
        update_system_menu(WinId{static_cast<uint32_t>(it->data)}, it->sub);
    // Item rectangles are relative to the bar or the popup, so the corner of either is added to
    // reach screen coordinates. The window corner serves for a popup because show_popup() creates
    // it without a border.
    Rect r = it->rect;
    Point at;
    int flip = 0;
    if (!l.win) {
        const Rect bar = bar_screen_rect(t.owner);
        r = gfx::offset(r, bar.left, bar.top);
        at = {r.left, r.bottom};
    } else {
        const Rect wr = window_rect(l.win);
        r = gfx::offset(r, wr.left, wr.top);
        // The sub-menu overlaps its parent by 3 pixels on either side. With an item's right edge
        // at 300 and the parent's left edge at 100, it starts at 297, or ends at 103 when flipped.
        at = {r.right - 3, r.top - 3};
        flip = wr.left + 3;
    }
    // Taken before show_popup() sends messages to the owner, and stored as the new level's
    // parent_pos for is_open() to compare.
    const int pos = l.sel;
    Placing p;
    p.at = at;
    p.beside = l.win.v != 0;
    p.flip_x = flip;
    const WinId w = show_popup(t, it->sub, pos, p);
    if (!w) return false;
    // This may move the vector's storage, so the reference l must not be used from here on.
    t.levels.push_back({it->sub, w, -1, pos});
    if (is_bar_level(t, li)) t.bar_hot = true;
    return true;
}

// The next selectable item from `from` in direction dir (wrapping); -1 when none.
int step(MenuId menu, int from, int dir) {
    const int n = item_count(menu);
    for (int k = 1; k <= n; ++k) {
        // Adding n * (k + 1) keeps the sum from going negative before the remainder is taken. With
        // 5 items, going down from 4 gives (4 + 1 + 10) % 5 = 0, and going up with no selection
        // gives (0 - 1 + 10) % 5 = 4, the last item. At k = n the starting item itself is tried,
        // so a lone selectable item is its own neighbour.
        const int i = ((from < 0 ? (dir > 0 ? -1 : 0) : from) + dir * k + n * (k + 1)) % n;
        const std::optional<Item> it = item_at(menu, i);
        // Disabled items are not skipped; they can be highlighted, and choose() refuses them
        // later.
        if (it && !is_separator(*it)) return i;
    }
    return -1;
}

// Used for the keyboard, which needs a highlighted item in the new popup to move from. The mouse
// path calls open() alone and leaves the popup without a highlight.
void open_and_enter(Tracker& t, size_t li) {
    if (open(t, li)) select(t, li + 1, step(t.levels[li + 1].menu, -1, 1), false);
}

// The selected item of level li is chosen: a sub-menu opens, an enabled command ends.
void choose(Tracker& t, size_t li, bool keyboard) {
    const std::optional<Item> it = item_at(t.levels[li].menu, t.levels[li].sel);
    if (!it || is_separator(*it)) return;
    if (it->sub) {
        if (keyboard) open_and_enter(t, li);
        else open(t, li);
        return;
    }
    // The menu stays open, so the user can go on to another item.
    if (is_disabled(*it)) return;
    t.chosen = it->id;
    t.done = true;
}

// Level and item under a screen point, deepest popup first; level -1 outside every menu.
std::pair<int, int> hit(const Tracker& t, Point pt) {
    // Popups overlap their parents by a few pixels, so the deepest one has to be tested first to
    // win the shared strip. A point inside a menu but on no item, or in a menu that has died,
    // answers the level with an index of -1.
    for (size_t k = t.levels.size(); k-- > 0;) {
        const Level& l = t.levels[k];
        const Rect area = l.win ? window_rect(l.win) : bar_screen_rect(t.owner);
        if (!area.contains(pt)) continue;
        MenuLock lock(menu_mutex());
        const MenuRec* m = find_menu(l.menu);
        if (!m) return {static_cast<int>(k), -1};
        for (size_t i = 0; i < m->items.size(); ++i)
            if (gfx::offset(m->items[i].rect, area.left, area.top).contains(pt))
                return {static_cast<int>(k), static_cast<int>(i)};
        return {static_cast<int>(k), -1};
    }
    return {-1, -1};
}

void mouse(Tracker& t, const Message& m) {
    const auto [li, idx] = hit(t, m.pt);
    const bool right_ok = (t.flags & Tpm::RightButton) != 0;
    // After a press at (50, 50), a release at the same point is swallowed, while a release at (50,
    // 80) goes on to choose the item there. Any press, release or real movement ends this state; a
    // move message at the unchanged position does not.
    if (t.opening_press) {
        const bool up = m.id == Msg::LButtonUp || m.id == Msg::RButtonUp || m.id == Msg::NcLButtonUp ||
                        m.id == Msg::NcRButtonUp;
        const bool moved = m.pt.x != t.opening_point.x || m.pt.y != t.opening_point.y;
        if (up && !moved) {
            t.opening_press = false;
            return;
        }
        if (up || moved || (m.id != Msg::MouseMove && m.id != Msg::NcMouseMove)) t.opening_press = false;
    }
    switch (m.id) {
    case Msg::MouseMove:
    case Msg::NcMouseMove: {
        if (li < 0) return;
        const size_t l = static_cast<size_t>(li);
        if (idx < 0) {
            // Leaving the items clears the highlight of the deepest popup alone. A popup with a
            // sub-menu open keeps its highlight, which shows where the sub-menu came from.
            if (t.levels[l].win && l + 1 == t.levels.size()) select(t, l, -1, true);
            return;
        }
        if (t.levels[l].sel == idx) return;
        // Read before close_to(), which would shrink the chain and hide that a popup was open.
        const bool bar_open = is_bar_level(t, l) && (t.levels.size() > 1 || t.bar_hot);
        close_to(t, l + 1);
        select(t, l, idx, true);
        const std::optional<Item> it = item_at(t.levels[l].menu, idx);
        if (!it || !it->sub) return;
        if (is_bar_level(t, l)) {
            if (bar_open) open(t, l);
        } else {
            // The timer remembers no item. When it fires, handle() opens the sub-menu of whatever
            // is selected in that popup by then, so moving on to a plain command before the delay
            // ends opens nothing.
            set_timer(t.levels[l].win, kShowTimer, kMenuShowDelay);
        }
        return;
    }
    case Msg::LButtonDown:
    case Msg::RButtonDown:
    case Msg::MButtonDown:
    case Msg::LButtonDblClk:
    case Msg::RButtonDblClk:
    case Msg::NcLButtonDown:
    case Msg::NcRButtonDown:
    case Msg::NcLButtonDblClk: {
        if (li < 0) {  // a press outside every menu dismisses it and goes nowhere
            t.done = true;
            return;
        }
        const size_t l = static_cast<size_t>(li);
        if (is_bar_level(t, l)) {
            // Pressing the bar item whose popup is open closes the whole menu.
            if (t.levels.size() > 1 && t.levels[0].sel == idx) {
                t.done = true;
                return;
            }
            close_to(t, 1);
            select(t, 0, idx, true);
            open(t, 0);
            return;
        }
        // A press opens a sub-menu at once, while a command waits for the release.
        select(t, l, idx, true);
        open(t, l);
        return;
    }
    case Msg::LButtonUp:
    case Msg::RButtonUp:
    case Msg::NcLButtonUp:
    case Msg::NcRButtonUp: {
        const bool right = m.id == Msg::RButtonUp || m.id == Msg::NcRButtonUp;
        // In a plain popup the right button chooses only with Tpm::RightButton; the bar and the
        // system menu accept it regardless.
        if (li < 0 || idx < 0 || (right && !right_ok && !t.bar && !t.sys)) return;
        const size_t l = static_cast<size_t>(li);
        if (t.levels[l].sel != idx) select(t, l, idx, true);
        const std::optional<Item> it = item_at(t.levels[l].menu, idx);
        // The press has already opened this item's popup, and the release must leave it as it is.
        if (is_bar_level(t, l) && it && it->sub) return;
        choose(t, l, false);
        return;
    }
    default: return;
    }
}

// Looks for the character among the mnemonics of the deepest open menu. Letters a to z are raised
// to upper case because mnemonic() answers upper case; other characters are compared as they are.
void menu_char(Tracker& t, char ch) {
    const size_t d = t.levels.size() - 1;
    Level& l = t.levels[d];
    const char key = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    std::vector<int> matches;
    const int n = item_count(l.menu);
    for (int i = 0; i < n; ++i) {
        const std::optional<Item> it = item_at(l.menu, i);
        if (it && !(it->type & (Mft::Bitmap | Mft::OwnerDraw)) && mnemonic(it->text) == key) matches.push_back(i);
    }
    if (matches.empty()) {
        // With no match the owner decides: the high word of its answer is the action and the low
        // word the position of an item. Execute also chooses that item, Select just highlights it,
        // and an answer with no known action beeps.
        const uint32_t kind = (l.win ? Mf::Popup : 0) | (t.sys ? Mf::SysMenu : 0);
        const intptr_t r = send_message(t.owner, Msg::MenuChar,
                                        make_long(static_cast<uint8_t>(ch), kind), static_cast<intptr_t>(l.menu.v));
        const uint32_t action = high_word(static_cast<uintptr_t>(r));
        if (action == Mnc::Close) {
            t.done = true;
        } else if (action == Mnc::Execute || action == Mnc::Select) {
            select(t, d, low_word(static_cast<uintptr_t>(r)), false);
            if (action == Mnc::Execute) choose(t, d, true);
        } else {
            message_beep(0);
        }
        return;
    }
    // Items sharing a mnemonic are visited in turn. With matches at 1, 4 and 6 and the highlight
    // on 4, the pick is 6; from 6 no later match exists and it falls back to 1.
    int pick = matches.front();
    for (int i : matches)
        if (i > l.sel) {
            pick = i;
            break;
        }
    select(t, d, pick, false);
    // A unique match acts at once; with several, the user confirms with Return.
    if (matches.size() == 1) choose(t, d, true);
}

// Shows the owner's system menu m below its system-menu icon as the first level.
bool open_system_popup(Tracker& t, MenuId m) {
    // The item states are refreshed before the popup is shown. nc_layout works from the window's
    // own corner, hence the added window position, and the caption stands in when the layout has
    // no system-menu icon.
    const WinId win = t.owner;
    update_system_menu(win, m);
    const Rect wr = window_rect(win);
    const NcLayout l = nc_layout({0, 0, wr.width(), wr.height()}, window_style(win), window_ex_style(win),
                                 get_menu(win).v != 0, is_iconic(win), 0);
    Placing p;
    p.at = {wr.left + (l.sys_menu.empty() ? l.caption.left : l.sys_menu.left),
            wr.top + (l.sys_menu.empty() ? l.caption.bottom : l.sys_menu.bottom)};
    const WinId w = show_popup(t, m, 0, p);
    if (!w) return false;
    t.levels.push_back({m, w, -1, 0});
    return true;
}

// The keyboard leaves the bar past one of its ends, or leaves the system menu: the owner
// may name where to go with WM_NEXTMENU; by default the bar leads to the window's system
// menu and the system menu to the bar. Answers false (nothing changed) when there is nowhere
// to go.
bool switch_menu(Tracker& t, uintptr_t vk) {
    MdiNextMenu next;
    next.menu_in = t.levels[0].menu;
    send_message(t.owner, Msg::NextMenu, vk, reinterpret_cast<intptr_t>(&next));
    WinId win = next.win_next;
    MenuId menu = next.menu_next;
    // An answer that names no live menu or window is dropped in favour of the default target.
    if (!menu || !is_menu(menu) || !is_window(win)) {
        win = t.owner;
        menu = {};
        if (t.bar && (window_style(win) & Style::SysMenu)) menu = get_system_menu(win, false);
        else if (t.sys && !(window_style(win) & Style::Child)) menu = get_menu(win);
    }
    // Nothing has been closed or changed up to here, so the caller can carry on in the current
    // menu; bar_move() then wraps around the bar.
    if (!menu || menu == t.levels[0].menu) return false;
    const bool to_bar = menu == get_menu(win) && !(window_style(win) & Style::Child);
    // The old menu is closed while owner and sys still describe it, so its closing messages and
    // the bar repaint go to the window that showed it.
    close_to(t, t.bar ? 1 : 0);
    if (t.bar) {
        set_bar_selection(t.owner, -1);
        paint_frame(t.owner);
    }
    t.levels.clear();
    t.owner = win;
    t.bar = to_bar;
    t.sys = !to_bar;
    t.bar_hot = false;
    // The capture has to move along with the owner, as run() ends the loop when the capture window
    // is not t.owner.
    set_capture(win);
    if (t.notify) send_message(win, Msg::InitMenu, menu.v, 0);
    // Moving left enters a bar at its last item and moving right at its first.
    const int dir = vk == Vk::Left ? -1 : 1;
    if (to_bar) {
        t.levels.push_back({menu, {}, -1, 0});
        select(t, 0, step(menu, -1, dir), false);
        open_and_enter(t, 0);
    } else if (open_system_popup(t, menu)) {
        select(t, 0, step(menu, -1, 1), false);
    } else {
        // No level is left at this point, and the loop reads the last level on its next turn, so
        // tracking has to end.
        t.done = true;
    }
    return true;
}

void key(Tracker& t, uintptr_t vk) {
    const size_t d = t.levels.size() - 1;
    const bool on_bar = is_bar_level(t, d);
    const auto bar_move = [&](int dir) {
        const int from = t.levels[0].sel;
        // Landing at or beyond the start against the direction of travel means that step()
        // wrapped. In a bar of 3 items, going left from 0 gives 2, so the keyboard first tries to
        // leave the bar. With no selection it just moves.
        const int to = step(t.levels[0].menu, from, dir);
        // Past the first or the last item the keyboard leaves the bar.
        if (from >= 0 && (dir < 0 ? to >= from : to <= from) && switch_menu(t, dir < 0 ? Vk::Left : Vk::Right)) return;
        // Noted before the popups close, so that the neighbouring item opens its popup if the
        // previous one had one open.
        const bool was_open = t.levels.size() > 1;
        close_to(t, 1);
        select(t, 0, to, false);
        if (was_open) open_and_enter(t, 0);
    };
    switch (vk) {
    case Vk::Escape:
        // Escape closes one level at a time. From a bar's popup it returns to the bar with the
        // item still highlighted, and a second Escape ends the menu.
        if (d == 0) t.done = true;
        else close_to(t, d);
        return;
    case Vk::Up:
    case Vk::Down:
        if (on_bar) open_and_enter(t, 0);
        else select(t, d, step(t.levels[d].menu, t.levels[d].sel, vk == Vk::Down ? 1 : -1), false);
        return;
    case Vk::Left:
        // Left in the bar or its first popup moves along the bar; in deeper popups it goes back
        // one level.
        if (t.bar && d <= 1) bar_move(-1);
        else if (d >= 1) close_to(t, d);
        else if (t.sys) switch_menu(t, Vk::Left);
        return;
    case Vk::Right: {
        const std::optional<Item> it = item_at(t.levels[d].menu, t.levels[d].sel);
        // On the bar itself Right moves on and does not open the item. In a popup an item with a
        // sub-menu is entered, and any other item passes the key to the bar at whatever depth.
        if (!on_bar && it && it->sub) open_and_enter(t, d);
        else if (t.bar) bar_move(1);
        else if (t.sys && d == 0) switch_menu(t, Vk::Right);
        return;
    }
    case Vk::Return: choose(t, d, true); return;
    case Vk::Menu:
    case Vk::F10: t.done = true; return;
    default: return;
    }
}

// Answers true when the message was used up by the menu and false when run() should dispatch it as
// usual. Wheel messages are swallowed without effect.
bool handle(Tracker& t, const Message& m) {
    if ((m.id >= Msg::MouseFirst && m.id <= Msg::MouseLast) || (m.id >= Msg::NcMouseMove && m.id <= Msg::NcMButtonDblClk)) {
        if (m.id != Msg::MouseWheel) mouse(t, m);
        return true;
    }
    switch (m.id) {
    case Msg::KeyDown:
    case Msg::SysKeyDown:
        // Makes the character message that later comes back through this loop to menu_char();
        // without it mnemonics would not work.
        translate_message(m);
        key(t, m.wp);
        return true;
    case Msg::KeyUp:
    case Msg::SysKeyUp: return true;
    case Msg::Char:
    case Msg::SysChar: menu_char(t, static_cast<char>(m.wp)); return true;
    case Msg::Timer: {
        if (m.wp != kShowTimer) return false;
        // Killed on its first tick, so the delay acts once. If the popup has closed meanwhile, no
        // level matches and nothing opens.
        kill_timer(m.win, kShowTimer);
        for (size_t li = 0; li < t.levels.size(); ++li)
            if (t.levels[li].win == m.win) open(t, li);
        return true;
    }
    default: return false;
    }
}

// The modal loop. It ends when done is set, on quit, on an error or when the capture goes to
// another window; chosen stays 0 unless choose() set it.
void run(Tracker& t) {
    set_capture(t.owner);
    bool idle_sent = false;
    while (!t.done) {
        Message m;
        // Msg::EnterIdle is sent once when the queue runs empty, and again only after another
        // message has been taken. The peek leaves its message in the queue for get_message below.
        if (!idle_sent && t.notify && !peek_message(m, {}, 0, 0, Pm::NoRemove | Pm::NoYield)) {
            send_message(t.owner, Msg::EnterIdle, kMsgfMenu, static_cast<intptr_t>(t.levels.back().win.v));
            idle_sent = true;
            continue;
        }
        const int r = get_message(m);
        if (r == 0) {
            // The quit message was taken by this inner loop, so it is posted again for the outer
            // loop to end as well.
            post_quit_message(static_cast<int>(m.wp));
            break;
        }
        if (r < 0) break;
        idle_sent = false;
        if (capture_window() != t.owner) break;
        if (!handle(t, m)) {
            translate_message(m);
            dispatch_message(m);
        }
    }
    // Released only while still held, so that a capture taken by another window is left alone.
    if (capture_window() == t.owner) release_capture();
}

void begin(Tracker& t, MenuId top, bool popup_mode) {
    t.loop_owner = t.owner;
    send_message(t.owner, Msg::EnterMenuLoop, popup_mode ? 1 : 0, 0);
    send_message(t.owner, Msg::SetCursor, t.owner.v, static_cast<intptr_t>(make_long(Ht::Caption, 0)));
    if (t.notify) send_message(t.owner, Msg::InitMenu, top.v, 0);
}

// Undoes begin() and is called even when no popup could be shown, so that enter and exit messages
// stay paired. A bar keeps its level through close_to() and only loses its highlight.
uint32_t finish(Tracker& t, bool popup_mode) {
    close_to(t, t.bar ? 1 : 0);
    if (t.bar) {
        set_bar_selection(t.owner, -1);
        paint_frame(t.owner);
    }
    if (t.notify) send_message(t.owner, Msg::MenuSelect, kMenuClosed, 0);
    send_message(t.loop_owner, Msg::ExitMenuLoop, popup_mode ? 1 : 0, 0);
    return t.chosen;
}

// Posted, not sent, so the command is handled after the menu has gone and its handler can open
// another menu. It goes to the current owner, which switch_menu() may have changed.
void post_choice(const Tracker& t) {
    if (!t.chosen) return;
    if (t.sys) post_message(t.owner, Msg::SysCommand, t.chosen, 0);
    else post_message(t.owner, Msg::Command, make_long(t.chosen, 0), 0);
}

void track_system_menu(WinId win) {
    const MenuId m = get_system_menu(win, false);
    if (!m) return;
    Tracker t;
    t.owner = win;
    t.sys = true;
    t_tracker = &t;
    begin(t, m, false);
    if (open_system_popup(t, m)) run(t);
    finish(t, false);
    // Cleared before returning because t is a local; a pointer left behind would dangle and block
    // later menus on this thread.
    t_tracker = nullptr;
    post_choice(t);
}

void track_bar(WinId win, uint32_t cmd, intptr_t lp) {
    const MenuId bar = get_menu(win);
    Tracker t;
    t.owner = win;
    t.bar = true;
    t.levels.push_back({bar, {}, -1, 0});
    t_tracker = &t;
    begin(t, bar, false);
    if (cmd == Sc::MouseMenu) {
        // A press that hits no bar item skips the loop, yet begin() and finish() still run as a
        // pair.
        const auto [li, idx] = hit(t, point_of(lp));
        if (li == 0 && idx >= 0) {
            select(t, 0, idx, true);
            open(t, 0);
            run(t);
        }
    } else if (lp == 0) {
        // Without a character the first item is highlighted but its popup stays closed until a key
        // opens it.
        select(t, 0, step(bar, -1, 1), false);
        run(t);
    } else {
        menu_char(t, static_cast<char>(lp));
        // The character may already have chosen a command, or matched nothing; the loop is needed
        // in neither case.
        if (!t.done && t.levels[0].sel >= 0) run(t);
    }
    finish(t, false);
    t_tracker = nullptr;
    post_choice(t);
}

void track_hook(WinId win, uint32_t cmd, uint32_t low, intptr_t lp) {
    if (t_tracker || !is_window(win)) return;
    const bool sys_key = cmd == Sc::KeyMenu && lp == ' ';
    const bool has_bar = get_menu(win).v != 0 && !(window_style(win) & Style::Child);
    // Three ways lead to the system menu: a press on its icon, the space key, and the bare menu
    // key in a window without a bar.
    if ((cmd == Sc::MouseMenu && low == static_cast<uint32_t>(Ht::SysMenu)) || sys_key ||
        (cmd == Sc::KeyMenu && lp == 0 && !has_bar)) {
        if (window_style(win) & Style::SysMenu) track_system_menu(win);
        else if (sys_key) message_beep(0);
        return;
    }
    if (!has_bar) {
        if (cmd == Sc::KeyMenu) message_beep(0);
        return;
    }
    track_bar(win, cmd, lp);
}

}  // namespace

namespace menu_detail {

// The static local makes the registration run once, however often and from whichever thread this
// is called.
void ensure_registered() {
    static const bool done = [] {
        ClassInfo c;
        c.name = kMenuClass;
        c.proc = popup_proc;
        c.style = ClassStyle::SaveBits;
        c.window_extra = 16;
        register_system_class(c);
        MenuHooks h;
        h.track = track_hook;
        h.bar_height = bar_height_hook;
        set_menu_hooks(h);
        // Every fresh desktop paints menu bars with the bar painter.
        detail::add_desktop_setup([] {
            // The current painters are read first and one is replaced, which keeps the others in
            // place.
            NonClientPainters p = nonclient_painters();
            p.menu_bar = paint_bar_hook;
            set_nonclient_painters(p);
        });
        return true;
    }();
    (void)done;
}

}  // namespace menu_detail

namespace {
// Exists for the effect of its initialiser, which installs the hooks at start-up, before any popup
// is opened.
const bool kMenuTrackRegistered = (ensure_registered(), true);
}  // namespace

// With Tpm::ReturnCmd the result is the chosen id, and 0 stands for both a failure and a menu
// closed without a choice. Otherwise the choice is posted to the owner and 1 says that the popup
// was shown, even if nothing was chosen.
intptr_t track_popup_menu(MenuId menu, uint32_t flags, int x, int y, WinId owner, const Rect* exclude) {
    if (!is_menu(menu) || !is_window(owner)) {
        set_last_error(is_menu(menu) ? WinError::InvalidWindowHandle : Error::InvalidParameter);
        return 0;
    }
    if (t_tracker) {
        set_last_error(Error::InvalidParameter);
        return 0;
    }
    Tracker t;
    t.owner = owner;
    t.flags = flags;
    t.notify = !(flags & Tpm::NoNotify);
    // Held as the messages taken so far say: the release may already wait in the queue.
    t.opening_press = key_state(Vk::LButton) < 0 || key_state(Vk::RButton) < 0;
    t.opening_point = cursor_pos();
    t_tracker = &t;
    begin(t, menu, true);
    Placing p;
    p.at = {x, y};
    p.align = flags;
    p.exclude = exclude;
    const WinId w = show_popup(t, menu, 0, p);
    if (w) {
        t.levels.push_back({menu, w, -1, 0});
        run(t);
    }
    const uint32_t chosen = finish(t, true);
    t_tracker = nullptr;
    if (flags & Tpm::ReturnCmd) return chosen;
    post_choice(t);
    return w ? 1 : 0;
}

bool end_menu() {
    if (!t_tracker) return false;
    t_tracker->done = true;
    // The loop may be blocked waiting for a message; this empty one wakes it so that it sees done.
    post_message(t_tracker->owner, Msg::Null, 0, 0);
    return true;
}

}  // namespace plat::win
