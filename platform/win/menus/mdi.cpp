/*
 * Keeps the bookkeeping of multiple-document client windows and supplies the default procedures of
 * their frames and children. A ClientState per client, guarded by one mutex, lives from the
 * client's Create message to its NcDestroy; the window menu, the frame's caption and the child's
 * items on the menu bar are rebuilt from it. Requests reach client_proc as Mdi messages, or come
 * from the frame and child procedures as direct calls of activate. Handles are copied out under
 * the lock before windows are shown, moved or sent messages, and the record is looked up again
 * afterwards, because procedures run in between may change or remove it.
 */
#include "platform/win/menus/mdi.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "platform/gfx/constants.h"
#include "platform/win/codes.h"
#include "platform/win/controls/button.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/controls/list_controls.h"
#include "platform/win/input/focus.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"
#include "platform/win/windows/window_pos.h"

namespace plat::win {

namespace {

// The id of children[i] is first_id + i. create_child numbers a new child by the size of the list,
// destroy_child renumbers those that remain, and def_frame_proc relies on it to turn a menu
// command into an index.
struct ClientState {
    WinId frame;
    MenuId window_menu;
    uint32_t first_id = 0;
    WinId active;
    // Set and cleared from the Size messages that reach def_mdi_child_proc; destroy_child also
    // clears it when the last active child leaves.
    bool maximized = false;       // the active child is maximised
    std::vector<WinId> children;  // in the order of their ids
    // Held while no child is maximised too, since update_frame starts each caption from it.
    std::string frame_title;      // the frame's own text while a child is maximised
    int cascade = 0;              // next default place
    // This and bar_menu record what update_frame_bar last put on a bar, so that the same items can
    // be taken off later, even after the frame has been given another menu. They are set and
    // emptied together.
    WinId bar_child;              // the maximised child whose menu and buttons are on a bar
    MenuId bar_menu;              // that bar
};

// Recursive, so a thread that already holds it can enter a helper that locks again without
// deadlocking. Being a local static, it exists from its first use, whatever the order of static
// initialisation.
std::recursive_mutex& mdi_mutex() {
    static std::recursive_mutex m;
    return m;
}
using MdiLock = std::lock_guard<std::recursive_mutex>;

// Keyed by the client's window handle. Map nodes do not move when others are added or erased, so a
// ClientState pointer stays good until its own client is erased.
std::map<uint32_t, ClientState>& clients() {
    static std::map<uint32_t, ClientState> c;
    return c;
}

// The caller holds mdi_mutex and drops the pointer when it lets go: NcDestroy erases the record.
// Null for a window that is not a client or is already gone.
ClientState* client_of(WinId client) {
    auto it = clients().find(client.v);
    return it == clients().end() ? nullptr : &it->second;
}

// One caption and one frame, the offset that leaves the caption of the window behind in view. New
// children and cascade_list share it, so default places line up with a cascade.
int step() { return metric(Metric::CyCaption) + metric(Metric::CyFrame); }

// Takes a child's system menu and buttons off a bar (the menu stays the child's).
void remove_bar_items(MenuId bar, WinId child) {
    // The bar may have been destroyed since the items were put on it.
    if (!is_menu(bar)) return;
    // Counts down because removing an item shifts those after it; the positions still to be looked
    // at keep their numbers.
    for (int i = get_menu_item_count(bar) - 1; i >= 0; --i) {
        MenuItemInfo info;
        info.mask = Miim::FType | Miim::Bitmap | Miim::Data;
        if (!get_menu_item_info(bar, static_cast<uint32_t>(i), true, &info)) continue;
        // An item is ours when it is one of the drawn bitmaps and its data is the child's handle,
        // the mark add_bar_items leaves. The program's own bitmap items stay.
        if ((info.type & Mft::Bitmap) && HbmMenu::is_drawn(info.bitmap) && info.data == child.v)
            remove_menu(bar, static_cast<uint32_t>(i), Mf::ByPosition);
    }
}

// Each item carries the child's handle as its data for remove_bar_items to find. The buttons use
// the Sc:: codes as command ids, so a click reaches def_frame_proc as a Command, which passes it
// to the active child as a SysCommand.
void add_bar_items(MenuId bar, WinId child) {
    const auto drawn = [](uint32_t hbm) { return gfx::GdiId{hbm}; };
    // At position 0, where the MenuChar case of def_frame_proc expects it.
    if (const MenuId sys = get_system_menu(child, false))
        insert_menu(bar, 0, Mf::ByPosition | Mf::Popup | Mf::Bitmap, sys.v, {}, drawn(HbmMenu::System), child.v);
    const bool min_box = (window_style(child) & Style::MinimizeBox) != 0;
    const bool no_close = (class_long(child, Gcl::Style) & ClassStyle::NoClose) != 0;
    append_menu(bar, Mf::Bitmap | Mf::Help | (min_box ? 0 : Mf::Grayed), Sc::Minimize, {},
                drawn(min_box ? HbmMenu::MbarMinimize : HbmMenu::MbarMinimizeD), child.v);
    append_menu(bar, Mf::Bitmap | Mf::Help, Sc::Restore, {}, drawn(HbmMenu::MbarRestore), child.v);
    append_menu(bar, Mf::Bitmap | Mf::Help | (no_close ? Mf::Grayed : 0), Sc::Close, {},
                drawn(no_close ? HbmMenu::MbarCloseD : HbmMenu::MbarClose), child.v);
}

// While a child is maximised the frame's menu bar carries the child's system menu at
// position 0 and its minimise, restore and close buttons at the right end.
void update_frame_bar(WinId client) {
    WinId frame, want, had;
    MenuId had_bar;
    {
        MdiLock lock(mdi_mutex());
        ClientState* c = client_of(client);
        if (!c) return;
        frame = c->frame;
        // The flag alone is not enough: the child's actual state is asked as well, so a child that
        // is not zoomed at this moment gets no buttons.
        if (c->maximized && c->active && is_zoomed(c->active)) want = c->active;
        had = c->bar_child;
        had_bar = c->bar_menu;
    }
    const MenuId bar = get_menu(frame);
    // Without a menu bar there is nowhere to put the items; the wish is dropped, and the ones on
    // the earlier bar are still taken off below.
    if (!bar) want = {};
    // Both are compared: the same child on a new bar, as after MdiSetMenu, needs its items moved
    // there.
    if (want == had && bar == had_bar) return;
    if (had) remove_bar_items(had_bar, had);
    if (want) add_bar_items(bar, want);
    {
        MdiLock lock(mdi_mutex());
        // Looked up again because the lock was released for the menu calls.
        if (ClientState* c = client_of(client)) {
            c->bar_child = want;
            c->bar_menu = want ? bar : MenuId{};
        }
    }
    if (had || want) draw_menu_bar(frame);
}

// The frame's caption: its own text, with the maximised child's in brackets; and its menu bar.
void update_frame(WinId client) {
    std::string text;
    WinId frame;
    {
        MdiLock lock(mdi_mutex());
        ClientState* c = client_of(client);
        if (!c) return;
        frame = c->frame;
        text = c->frame_title;
        if (c->maximized && c->active) text += " - [" + window_text(c->active) + "]";
    }
    // Goes straight to the default procedure. Sent as a message, the text would come back through
    // the SetText case of def_frame_proc, which would store the combined caption as the frame's
    // own title and call here again.
    default_window_proc(frame, Msg::SetText, 0, reinterpret_cast<intptr_t>(text.c_str()));
    update_frame_bar(client);
}

// The window menu lists the children: a separator and "&n Title", the active one checked.
void update_window_menu(WinId client) {
    // Takes the old list off and appends a new one, so it may run after any change of titles,
    // order or activation. A client without a window menu has no list to keep.
    MenuId menu;
    uint32_t first = 0;
    std::vector<WinId> kids;
    WinId active;
    {
        MdiLock lock(mdi_mutex());
        ClientState* c = client_of(client);
        if (!c || !c->window_menu) return;
        menu = c->window_menu;
        first = c->first_id;
        kids = c->children;
        active = c->active;
    }
    for (int i = get_menu_item_count(menu) - 1; i >= 0; --i) {
        const uint32_t id = get_menu_item_id(menu, i);
        // The range includes first + kMdiMaxListed, the id of the "More Windows..." item, one past
        // the last listed child.
        const bool ours = id >= first && id <= first + static_cast<uint32_t>(kMdiMaxListed);
        if (ours) remove_menu(menu, static_cast<uint32_t>(i), Mf::ByPosition);
    }
    const int n = get_menu_item_count(menu);
    // With the list gone, the separator above it is the last item; left there, another would pile
    // up with each rebuild.
    if (n > 0 && (get_menu_state(menu, static_cast<uint32_t>(n - 1), Mf::ByPosition) & Mf::Separator))
        remove_menu(menu, static_cast<uint32_t>(n - 1), Mf::ByPosition);
    if (kids.empty()) return;
    append_menu(menu, Mf::Separator, 0);
    // Positions become ids: with first 100, the third child shows as "&3 Title" with id 102.
    for (size_t i = 0; i < kids.size() && i < static_cast<size_t>(kMdiMaxListed); ++i) {
        const std::string text = "&" + std::to_string(i + 1) + " " + window_text(kids[i]);
        append_menu(menu, Mf::String | (kids[i] == active ? Mf::Checked : 0), first + static_cast<uint32_t>(i), text);
    }
    if (kids.size() > static_cast<size_t>(kMdiMaxListed))
        append_menu(menu, Mf::String, first + static_cast<uint32_t>(kMdiMaxListed), "&More Windows...");
}

// Makes child the active one, or none when it is empty. The new state is stored before any message
// goes out, so a ChildActivate for the same child arriving during the calls below ends at the
// comparison with old.
void activate(WinId client, WinId child) {
    WinId old;
    bool maxed = false;
    {
        MdiLock lock(mdi_mutex());
        ClientState* c = client_of(client);
        if (!c) return;
        old = c->active;
        if (old == child) return;
        maxed = c->maximized;
        c->active = child;
    }
    if (old && is_window(old)) {
        send_message(old, Msg::NcActivate, 0, 0);
        // Both children get the same pair, the one losing activation in wp and the one gaining it
        // in lp, so each can tell its role by comparing with its own handle.
        send_message(old, Msg::MdiActivate, old.v, static_cast<intptr_t>(child.v));
    }
    if (child) {
        set_window_pos(child, kTop, 0, 0, 0, 0, Swp::NoMove | Swp::NoSize | Swp::NoActivate);
        send_message(child, Msg::NcActivate, 1, 0);
        send_message(child, Msg::MdiActivate, old.v, static_cast<intptr_t>(child.v));
        // Maximising carries over: the new child takes the old one's place.
        if (maxed && !is_zoomed(child)) {
            // Relies on child already being the recorded active one: its Size message then leaves
            // the maximized flag set, and the Size of the old child being restored is ignored as
            // that of an inactive child.
            show_window(child, Show::Maximize);
            if (old && is_window(old)) show_window(old, Show::Restore);
        }
        const WinId frame = parent(client);
        // The focus moves only when the frame or the child is the active window, so a change of
        // child does not pull the keyboard away from another top-level window.
        if (active_window() == frame || active_window() == child) set_focus(child);
    }
    update_window_menu(client);
    update_frame(client);
}

// The children that can be arranged, topmost first.
std::vector<WinId> arrangeable(WinId client, bool skip_disabled) {
    std::vector<WinId> out;
    for (WinId w : z_order(client))
        if (is_visible(w) && !is_iconic(w) && (!skip_disabled || is_enabled(w)) &&
            (window_ex_style(w) & ExStyle::MdiChild))
            out.push_back(w);
    return out;
}

// Arranging needs the children at their normal size. The flag is not cleared here; that follows
// from the Size message the restored child passes to def_mdi_child_proc.
void restore_maximized(WinId client) {
    WinId a;
    {
        MdiLock lock(mdi_mutex());
        ClientState* c = client_of(client);
        if (!c || !c->maximized) return;
        a = c->active;
    }
    if (a) show_window(a, Show::Restore);
}

// Tiles kids over area: vertical makes columns side by side, horizontal rows; the remainder
// goes to the last columns (rows).
void tile_list(const std::vector<WinId>& kids, Rect area, bool horizontal) {
    const int n = static_cast<int>(kids.size());
    if (n == 0) return;
    // The rounded-up square root gives a grid near to square and is never above n, so each column
    // has at least one window and in_col below is not zero.
    const int major = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    int k = 0;
    for (int col = 0; col < major; ++col) {
        // The last n % major columns take one more. Five windows give major 3, a base of 1 and a
        // remainder of 2: columns of 1, 2 and 2.
        const int in_col = n / major + (col >= major - n % major ? 1 : 0);
        for (int row = 0; row < in_col; ++row, ++k) {
            Rect r;
            if (!horizontal) {
                // Both edges are computed from the whole width, so rounding leaves neither gap nor
                // overlap: a width of 100 in three columns gives edges at 0, 33, 66 and 100.
                const int x0 = area.width() * col / major, x1 = area.width() * (col + 1) / major;
                const int y0 = area.height() * row / in_col, y1 = area.height() * (row + 1) / in_col;
                r = {x0, y0, x1, y1};
            } else {
                const int y0 = area.height() * col / major, y1 = area.height() * (col + 1) / major;
                const int x0 = area.width() * row / in_col, x1 = area.width() * (row + 1) / in_col;
                r = {x0, y0, x1, y1};
            }
            set_window_pos(kids[static_cast<size_t>(k)], {}, area.left + r.left, area.top + r.top, r.width(),
                           r.height(), Swp::NoZOrder | Swp::NoActivate);
        }
    }
}

// Cascades kids (topmost first) over area: the bottom one first, the topmost last and
// furthest in.
void cascade_list(std::vector<WinId> kids, Rect area) {
    const int n = static_cast<int>(kids.size());
    if (n == 0) return;
    const int s = step();
    // Each window shrinks by the total offset so that the last one still ends at the area's edge,
    // but not below half the area. With a step of 24 and a width of 800, four windows are 728
    // wide; thirty would leave 104, so they get 400 and the last ones run past the edge.
    const int w = std::max(area.width() - s * (n - 1), area.width() / 2);
    const int h = std::max(area.height() - s * (n - 1), area.height() / 2);
    // The list comes topmost first. Reversed, the bottom window gets offset 0 and the topmost the
    // largest, which keeps the captions behind it in view; the z-order itself is not touched.
    std::reverse(kids.begin(), kids.end());
    for (int i = 0; i < n; ++i)
        set_window_pos(kids[static_cast<size_t>(i)], {}, area.left + s * i, area.top + s * i, w, h,
                       Swp::NoZOrder | Swp::NoActivate);
}

void tile(WinId client, uintptr_t how) {
    restore_maximized(client);
    tile_list(arrangeable(client, how & MdiTile::SkipDisabled), client_rect(client), how & MdiTile::Horizontal);
}

void cascade(WinId client, uintptr_t how) {
    restore_maximized(client);
    cascade_list(arrangeable(client, how & MdiTile::SkipDisabled), client_rect(client));
}

// The listed children of parent that can be arranged, in the order given.
std::vector<WinId> listed_arrangeable(WinId parent, std::span<const WinId> kids, bool skip_disabled) {
    // Unlike arrangeable, this does not ask for ExStyle::MdiChild, since tile_windows and
    // cascade_windows serve any parent. The parameter hides the function parent, hence its
    // qualified name in the test.
    std::vector<WinId> out;
    for (WinId w : kids)
        if (is_window(w) && plat::win::parent(w) == parent && is_visible(w) && !is_iconic(w) &&
            (!skip_disabled || is_enabled(w)))
            out.push_back(w);
    return out;
}

// Fills rows from the left, the first along the bottom edge and further ones above it. With room
// for three in a row, slot 4 goes to column 1 of the second row, its top two icon heights above
// the bottom.
void icon_arrange(WinId client) {
    const Rect cr = client_rect(client);
    const int cw = metric(Metric::CxMinimized), ch = metric(Metric::CyMinimized);
    int slot = 0;
    for (WinId w : z_order(client)) {
        if (!is_iconic(w)) continue;
        // At least one per row, so a client narrower than an icon does not lead to a division by
        // zero.
        const int per_row = std::max(cr.width() / cw, 1);
        set_window_pos(w, {}, (slot % per_row) * cw, cr.bottom - ch * (slot / per_row + 1), 0, 0,
                       Swp::NoSize | Swp::NoZOrder | Swp::NoActivate);
        ++slot;
    }
}

// Minimised children count, hidden ones do not. Empty when there is none; from itself when it is
// the sole one; the topmost when from is not among them.
WinId next_child(WinId client, WinId from, bool previous) {
    std::vector<WinId> order;
    for (WinId w : z_order(client))
        if (is_visible(w) && (window_ex_style(w) & ExStyle::MdiChild)) order.push_back(w);
    if (order.empty()) return {};
    auto it = std::find(order.begin(), order.end(), from);
    if (it == order.end()) return order.front();
    if (order.size() == 1) return from;
    // The next one below in z-order (the current one then goes to the bottom), or the
    // bottommost for the previous one.
    if (previous) return order.back();
    // The remainder wraps from the bottommost child back to the topmost.
    return order[static_cast<size_t>(it - order.begin() + 1) % order.size()];
}

WinId create_child(WinId client, const MdiCreateStruct* mcs) {
    if (!mcs) return {};
    uint32_t id = 0;
    int place = 0;
    bool maxed = false;
    {
        MdiLock lock(mdi_mutex());
        ClientState* c = client_of(client);
        if (!c) return {};
        id = c->first_id + static_cast<uint32_t>(c->children.size());
        // Taken before the window is made, so a failed creation uses up a place too.
        place = c->cascade++;
        maxed = c->maximized;
    }
    const Rect cr = client_rect(client);
    CreateInfo ci;
    ci.class_name = mcs->class_name;
    ci.title = mcs->title;
    ci.instance = mcs->instance;
    ci.ex_style = ExStyle::MdiChild;
    // Visible and Maximize are held back: the child is shown further down, once it is in the
    // children list.
    ci.style = (mcs->style & ~(Style::Popup | Style::Visible | Style::Maximize)) | Style::Child | Style::ClipSiblings |
               Style::Caption | Style::SysMenu | Style::ThickFrame | Style::MinimizeBox | Style::MaximizeBox;
    const int s = step();
    // Default places repeat after eight: with a step of 24 the eighth child sits at 168 and the
    // ninth at 0 again.
    const int slot = place % 8;
    ci.x = mcs->x == kUseDefault ? s * slot : mcs->x;
    ci.y = mcs->y == kUseDefault ? s * slot : mcs->y;
    ci.width = mcs->cx == kUseDefault ? cr.width() * 3 / 4 : mcs->cx;
    ci.height = mcs->cy == kUseDefault ? cr.height() * 3 / 4 : mcs->cy;
    ci.parent = client;
    ci.id_or_menu = id;
    // The child finds the MdiCreateStruct itself as its create parameter, and the program's own
    // value inside that.
    ci.param = const_cast<MdiCreateStruct*>(mcs);
    const WinId w = create_window(ci);
    if (!w) return {};
    {
        MdiLock lock(mdi_mutex());
        if (ClientState* c = client_of(client)) c->children.push_back(w);
    }
    if (maxed || (mcs->style & Style::Maximize)) show_window(w, Show::Maximize);
    show_window(w, Show::ShowNoActivate);
    activate(client, w);
    return w;
}

void destroy_child(WinId client, WinId child) {
    bool was_active = false, was_max = false;
    {
        MdiLock lock(mdi_mutex());
        ClientState* c = client_of(client);
        if (!c) return;
        was_active = c->active == child;
        was_max = c->maximized && was_active;
    }
    // A successor is activated while the child still exists, so the child gets its deactivation
    // messages, and a maximised state passes to the successor before the window goes.
    if (was_active) {
        const WinId next = next_child(client, child, false);
        if (next && next != child) {
            activate(client, next);
        } else {
            activate(client, {});
        }
    }
    {
        MdiLock lock(mdi_mutex());
        if (ClientState* c = client_of(client)) {
            c->children.erase(std::remove(c->children.begin(), c->children.end(), child), c->children.end());
            // With a successor the flag now describes that one, so it is cleared only when nobody
            // is active.
            if (was_max && !c->active) c->maximized = false;
        }
    }
    destroy_window(child);
    // The ids follow the order of the children that remain.
    std::vector<WinId> kids;
    uint32_t first = 0;
    {
        MdiLock lock(mdi_mutex());
        if (ClientState* c = client_of(client)) {
            kids = c->children;
            first = c->first_id;
        }
    }
    // Closes the gap in the ids. With first 100 and children 100, 101 and 102, destroying the
    // second turns 102 into 101, and the next new child gets 102 without a clash.
    for (size_t i = 0; i < kids.size(); ++i) set_window_long(kids[i], Gwl::Id, first + static_cast<intptr_t>(i));
    update_window_menu(client);
    update_frame(client);
}

intptr_t client_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
    case Msg::Create: {
        const auto* cs = reinterpret_cast<const CreateStruct*>(lp);
        const auto* ccs = cs ? static_cast<const ClientCreateStruct*>(cs->create_params) : nullptr;
        MdiLock lock(mdi_mutex());
        ClientState& c = clients()[win.v];
        // Starts from a blank record, so nothing is carried over if an entry already stood under
        // this handle.
        c = ClientState{};
        c.frame = parent(win);
        if (ccs) {
            c.window_menu = ccs->window_menu;
            c.first_id = ccs->first_child_id;
        }
        c.frame_title = window_text(c.frame);
        return 0;
    }
    case Msg::NcDestroy: {
        {
            MdiLock lock(mdi_mutex());
            clients().erase(win.v);
        }
        return default_window_proc(win, msg, wp, lp);
    }
    case Msg::MdiCreate: return static_cast<intptr_t>(create_child(win, reinterpret_cast<const MdiCreateStruct*>(lp)).v);
    case Msg::MdiDestroy: destroy_child(win, WinId{static_cast<uint32_t>(wp)}); return 0;
    case Msg::MdiActivate: {
        const WinId child{static_cast<uint32_t>(wp)};
        // Takes direct children of this client only; a stale or foreign handle is ignored.
        if (is_window(child) && ancestor(child, Ga::Parent) == win) activate(win, child);
        return 0;
    }
    case Msg::MdiGetActive: {
        MdiLock lock(mdi_mutex());
        const ClientState* c = client_of(win);
        if (!c) return 0;
        // Writes a single bool, so lp must point to a bool or be null.
        if (lp) *reinterpret_cast<bool*>(lp) = c->maximized;
        return static_cast<intptr_t>(c->active.v);
    }
    case Msg::MdiNext: {
        WinId from{static_cast<uint32_t>(wp)};
        {
            MdiLock lock(mdi_mutex());
            if (const ClientState* c = client_of(win); c && !from) from = c->active;
        }
        const WinId next = next_child(win, from, lp != 0);
        if (!next || next == from) return 0;
        activate(win, next);
        // Sending the old child to the bottom makes repeated steps visit all. From A, B, C, B
        // comes to the top and A goes below C, giving B, C, A; the previous step takes the
        // bottommost, A, and restores A, B, C.
        if (lp == 0 && from) set_window_pos(from, kBottom, 0, 0, 0, 0, Swp::NoMove | Swp::NoSize | Swp::NoActivate);
        return 0;
    }
    case Msg::MdiMaximize: show_window(WinId{static_cast<uint32_t>(wp)}, Show::Maximize); return 0;
    case Msg::MdiRestore: show_window(WinId{static_cast<uint32_t>(wp)}, Show::Restore); return 0;
    case Msg::MdiTile: tile(win, wp); return 1;
    case Msg::MdiCascade: cascade(win, wp); return 1;
    case Msg::MdiIconArrange: icon_arrange(win); return 0;
    case Msg::MdiSetMenu: {
        WinId frame;
        {
            MdiLock lock(mdi_mutex());
            ClientState* c = client_of(win);
            if (!c) return 0;
            frame = c->frame;
            // A zero lp keeps the present window menu, as a zero wp below keeps the frame's bar.
            // The answer is the bar from before the change.
            if (lp) c->window_menu = MenuId{static_cast<uint32_t>(lp)};
        }
        const MenuId old = get_menu(frame);
        if (wp) set_menu(frame, MenuId{static_cast<uint32_t>(wp)});
        update_window_menu(win);
        update_frame_bar(win);
        return static_cast<intptr_t>(old.v);
    }
    case Msg::MdiRefreshMenu: {
        update_window_menu(win);
        return static_cast<intptr_t>(get_menu(parent(win)).v);
    }
    case Msg::Size: {
        WinId a;
        bool maxed = false;
        {
            MdiLock lock(mdi_mutex());
            if (const ClientState* c = client_of(win)) {
                a = c->active;
                maxed = c->maximized;
            }
        }
        // A maximised child has to follow the client's new size. Its rectangle is asked for
        // afresh, and def_mdi_child_proc works it out from the client rectangle.
        if (maxed && a) {
            const MinMaxInfo mm = min_max_info(a);
            set_window_pos(a, {}, mm.max_position.x, mm.max_position.y, mm.max_size.x, mm.max_size.y,
                           Swp::NoZOrder | Swp::NoActivate);
        }
        return 0;
    }
    default: return default_window_proc(win, msg, wp, lp);
    }
}

WinId client_of_child(WinId child) { return ancestor(child, Ga::Parent); }

// The "More Windows..." dialog: every child in the order of the window menu; the chosen one
// is activated (restored first when minimised).
constexpr int kMoreList = 100;

// Lives on the stack of more_windows, and the dialog holds a pointer to it in Dwl::User. That
// works because the dialog is modal and ends before more_windows returns.
struct MoreWindows {
    std::vector<WinId> kids;
    int current = -1;
    WinId chosen;
};

intptr_t more_windows_proc(WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp) {
    auto* m = reinterpret_cast<MoreWindows*>(window_long_ptr(dlg, Dwl::User));
    switch (msg) {
    case Msg::InitDialog: {
        m = reinterpret_cast<MoreWindows*>(lp);
        set_window_long_ptr(dlg, Dwl::User, lp);
        const WinId list = dlg_item(dlg, kMoreList);
        std::vector<FileListItem> items;
        for (WinId w : m->kids) items.push_back({window_text(w), false});
        file_list_set_marks(list, false);
        file_list_set_items(list, std::move(items));
        file_list_select(list, m->current);
        dlg_set_focus(dlg, list);
        return 0;
    }
    case Msg::Command: {
        // Commands may arrive before InitDialog has stored the pointer.
        if (!m) return 0;
        const int id = static_cast<int>(low_word(wp));
        const bool pick = id == Id::Ok || (id == kMoreList && high_word(wp) == Lbn::DblClk);
        if (pick) {
            const std::vector<int> sel = file_list_selection(dlg_item(dlg, kMoreList));
            // OK with nothing selected leaves the dialog open.
            if (sel.empty()) return 1;
            // Rows were added in the order of kids, so the row number is the index.
            m->chosen = m->kids[static_cast<size_t>(sel.front())];
            end_dialog(dlg, 1);
        } else if (id == Id::Cancel) {
            end_dialog(dlg, 0);
        }
        return 1;
    }
    default: return 0;
    }
}

void more_windows(WinId client) {
    MoreWindows m;
    WinId frame;
    {
        MdiLock lock(mdi_mutex());
        const ClientState* c = client_of(client);
        if (!c) return;
        frame = c->frame;
        m.kids = c->children;
        m.current = static_cast<int>(std::find(m.kids.begin(), m.kids.end(), c->active) - m.kids.begin());
    }
    res::DialogTemplate t;
    t.style = Style::Popup | Style::Caption | Style::SysMenu | Ds::ModalFrame | Ds::SetFont | Ds::Center;
    t.cx = 160;
    t.cy = 118;
    t.title = "Select Window";
    t.face = "MS Sans Serif";
    t.point_size = 8;
    add_dialog_control(t, res::ResName(kFileListClass), "", kMoreList, Style::TabStop | Style::VScroll, 7, 7, 146, 84,
                       ExStyle::ClientEdge);
    add_dialog_control(t, res::ResName(kButtonClass), "OK", Id::Ok, Bs::DefPushButton | Style::TabStop, 42, 97, 50, 14);
    add_dialog_control(t, res::ResName(kButtonClass), "Cancel", Id::Cancel, Bs::PushButton | Style::TabStop, 103, 97,
                       50, 14);
    register_list_controls();
    if (dialog_box_indirect({}, t, frame, more_windows_proc, reinterpret_cast<intptr_t>(&m)) != 1) return;
    // Also ends here when the chosen child went away while the dialog was open.
    if (!is_window(m.chosen)) return;
    if (is_iconic(m.chosen)) show_window(m.chosen, Show::Restore);
    activate(client, m.chosen);
}

}  // namespace

void register_mdi_client_class() {
    ClassInfo c;
    c.name = kMdiClientClass;
    c.proc = client_proc;
    c.background = gfx::GdiId{static_cast<uint32_t>(gfx::SysColor::AppWorkspace) + 1};
    register_system_class(c);
}

namespace {
// Registers the class while static objects are initialised; the comma expression makes the call
// and then yields true.
const bool kMdiRegistered = (register_mdi_client_class(), true);
}  // namespace

// Answers how many windows were arranged, 0 for a stale parent. Without an area the parent's
// client rectangle is used.
int tile_windows(WinId parent, uintptr_t how, const Rect* area, std::span<const WinId> kids) {
    if (!is_window(parent)) return 0;
    const std::vector<WinId> list = listed_arrangeable(parent, kids, how & MdiTile::SkipDisabled);
    tile_list(list, area ? *area : client_rect(parent), how & MdiTile::Horizontal);
    return static_cast<int>(list.size());
}

// Expects kids topmost first, since cascade_list places the first one furthest in.
int cascade_windows(WinId parent, uintptr_t how, const Rect* area, std::span<const WinId> kids) {
    if (!is_window(parent)) return 0;
    const std::vector<WinId> list = listed_arrangeable(parent, kids, how & MdiTile::SkipDisabled);
    cascade_list(list, area ? *area : client_rect(parent));
    return static_cast<int>(list.size());
}

// The default procedure for frames. The client may be empty or have no record yet; active then
// stays empty and count 0, and the cases below skip the work that needs a child.
intptr_t def_frame_proc(WinId frame, WinId client, uint32_t msg, uintptr_t wp, intptr_t lp) {
    WinId active;
    uint32_t first = 0;
    size_t count = 0;
    {
        MdiLock lock(mdi_mutex());
        if (const ClientState* c = client_of(client)) {
            active = c->active;
            first = c->first_id;
            count = c->children.size();
        }
    }
    switch (msg) {
    case Msg::Command: {
        const uint32_t id = low_word(wp);
        // System command codes come as plain commands from the buttons add_bar_items puts on the
        // bar. They are tested before the child ids, so those must stay below Sc::First.
        if (id >= Sc::First) {
            if (active) send_message(active, Msg::SysCommand, id, lp);
            return 0;
        }
        // Ids of listed children: with first 100 and three children, 100 to 102 activate kids[0]
        // to kids[2].
        if (client && id >= first && id < first + std::min<size_t>(count, kMdiMaxListed)) {
            std::vector<WinId> kids;
            {
                MdiLock lock(mdi_mutex());
                if (const ClientState* c = client_of(client)) kids = c->children;
            }
            const WinId w = kids[id - first];
            if (is_iconic(w)) show_window(w, Show::Restore);
            activate(client, w);
            return 0;
        }
        if (client && count > kMdiMaxListed && id == first + kMdiMaxListed) {
            more_windows(client);
            return 0;
        }
        // Commands the frame does not know go to the active child, so a frame menu can hold items
        // that the children handle.
        if (active) return send_message(active, Msg::Command, wp, lp);
        return 0;
    }
    case Msg::Size:
        if (client) {
            const Rect cr = client_rect(frame);
            // The client fills the whole frame. A frame that keeps room for a tool or status bar
            // has to place the client itself and not pass this message on.
            move_window(client, 0, 0, cr.width(), cr.height(), true);
        }
        return 0;
    case Msg::SetFocus:
        if (client) set_focus(client);
        return 0;
    case Msg::SetText: {
        {
            MdiLock lock(mdi_mutex());
            // Stored before update_frame runs below, which builds the caption from it. A null text
            // counts as empty.
            if (ClientState* c = client_of(client)) c->frame_title = lp ? reinterpret_cast<const char*>(lp) : "";
        }
        const intptr_t r = default_window_proc(frame, msg, wp, lp);
        update_frame(client);
        return r;
    }
    case Msg::NcActivate: {
        const intptr_t r = default_window_proc(frame, msg, wp, lp);
        // The active child's caption follows the frame's, looking active only while the frame
        // does.
        if (active) send_message(active, Msg::NcActivate, wp, 0);
        return r;
    }
    case Msg::MenuChar:
        // Alt+minus opens the active child's system menu: the first item of the bar while the
        // child is maximised, else the menu below the child's own icon.
        if (low_word(wp) == '-' && active) {
            bool on_bar = false;
            {
                MdiLock lock(mdi_mutex());
                if (const ClientState* c = client_of(client)) on_bar = c->bar_child == active;
            }
            // Position 0 is the child's system menu only when the key was typed on the bar itself.
            // With a popup open it would name that popup's first item, so the other way is taken.
            if (on_bar && !(high_word(wp) & Mf::Popup)) return static_cast<intptr_t>(make_long(0, Mnc::Execute));
            post_message(active, Msg::SysCommand, Sc::KeyMenu, ' ');
            return static_cast<intptr_t>(make_long(0, Mnc::Close));
        }
        return 0;
    case Msg::NextMenu: {
        // Left from the bar goes to the active child's system menu (when it is not on the bar).
        auto* next = reinterpret_cast<MdiNextMenu*>(lp);
        bool on_bar = false;
        {
            MdiLock lock(mdi_mutex());
            if (const ClientState* c = client_of(client)) on_bar = c->bar_child == active;
        }
        // Steps in only when the menu being left is the frame's own bar; otherwise the structure
        // stays as it came.
        if (next && wp == Vk::Left && active && !on_bar && next->menu_in == get_menu(frame)) {
            if (const MenuId sys = get_system_menu(active, false)) {
                next->menu_next = sys;
                next->win_next = active;
            }
        }
        return 0;
    }
    default: return default_window_proc(frame, msg, wp, lp);
    }
}

// The default procedure for children. It must get the Size, SetText, ChildActivate and Close
// messages, since the client's record, window menu and caption are kept up to date from them; a
// child that handles one of these itself still has to pass it on.
intptr_t def_mdi_child_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    const WinId client = client_of_child(win);
    switch (msg) {
    case Msg::SetCursor: {
        // A press brings an inactive child forward: it is activated once the cursor is set,
        // before the press itself arrives.
        const intptr_t r = default_window_proc(win, msg, wp, lp);
        // The high word of lp is the mouse message behind the request, so a mere movement over the
        // child does not activate it.
        const uint32_t mouse = high_word(static_cast<uintptr_t>(lp));
        if (mouse == Msg::LButtonDown || mouse == Msg::RButtonDown || mouse == Msg::MButtonDown) activate(client, win);
        return r;
    }
    case Msg::ChildActivate: activate(client, win); return 0;
    // The client does the destroying, so that a successor is activated and the list, ids and menu
    // are brought in line. A child that wants to stay open does not pass Close on.
    case Msg::Close: send_message(client, Msg::MdiDestroy, win.v, 0); return 0;
    case Msg::GetMinMaxInfo: {
        auto* mm = reinterpret_cast<MinMaxInfo*>(lp);
        if (!mm) return 0;
        // Maximised, the client area fills the MDI client with caption and frame outside it.
        const Rect cr = client_rect(client);
        const Rect adj = adjust_window_rect(cr, window_style(win), window_ex_style(win), false);
        // With a frame of 4 and a caption of 20 around a client of 800 by 600, the child becomes
        // 808 by 628 at (-4, -24), and just its client area shows.
        mm->max_size = {adj.width(), adj.height()};
        mm->max_position = {adj.left, adj.top};
        return 0;
    }
    case Msg::Size: {
        bool changed = false;
        {
            MdiLock lock(mdi_mutex());
            ClientState* c = client_of(client);
            if (c && c->active == win) {
                // Minimising the active child counts as leaving the maximised state too.
                const bool now = wp == SizeType::Maximized;
                changed = now != c->maximized;
                c->maximized = now;
            } else if (c && wp == SizeType::Maximized && !c->active) {
                c->maximized = true;
                changed = true;
            }
        }
        if (changed) update_frame(client);
        return default_window_proc(win, msg, wp, lp);
    }
    case Msg::SetText: {
        const intptr_t r = default_window_proc(win, msg, wp, lp);
        update_window_menu(client);
        update_frame(client);
        return r;
    }
    case Msg::NextMenu: {
        // From the child's system menu: left to the frame's system menu, right to its bar.
        auto* next = reinterpret_cast<MdiNextMenu*>(lp);
        const WinId frame = parent(client);
        if (!next || next->menu_in != get_system_menu(win, false) || !frame) return 0;
        next->menu_next = wp == Vk::Left ? get_system_menu(frame, false) : get_menu(frame);
        next->win_next = frame;
        return 0;
    }
    case Msg::SysCommand:
        // The low four bits of a system command are used internally by the window system and have
        // to be masked off before comparing.
        if ((wp & 0xFFF0) == Sc::NextWindow) {
            send_message(client, Msg::MdiNext, win.v, 0);
            return 0;
        }
        if ((wp & 0xFFF0) == Sc::PrevWindow) {
            send_message(client, Msg::MdiNext, win.v, 1);
            return 0;
        }
        return default_window_proc(win, msg, wp, lp);
    default: return default_window_proc(win, msg, wp, lp);
    }
}

// For the message loop, before a message is translated and dispatched: true means the key was used
// up. Ctrl+F4 closes the active child, Ctrl+F6 or Ctrl+Tab goes to the next and, with Shift, to
// the previous one.
bool translate_mdi_sys_accel(WinId client, const Message& msg) {
    if (msg.id != Msg::KeyDown && msg.id != Msg::SysKeyDown) return false;
    if (!(key_state(Vk::Control) & 0x8000)) return false;
    WinId active;
    {
        MdiLock lock(mdi_mutex());
        const ClientState* c = client_of(client);
        if (!c) return false;
        active = c->active;
    }
    // A disabled child, for instance one behind its own modal dialog, is neither closed nor left
    // by keyboard.
    if (!active || !is_enabled(active)) return false;
    const bool shift = (key_state(Vk::Shift) & 0x8000) != 0;
    uint32_t cmd = 0;
    if (msg.wp == Vk::F4 && !shift) cmd = Sc::Close;
    else if (msg.wp == Vk::F1 + 5 || msg.wp == Vk::Tab) cmd = shift ? Sc::PrevWindow : Sc::NextWindow;
    if (!cmd) return false;
    send_message(active, Msg::SysCommand, cmd, 0);
    return true;
}

}  // namespace plat::win
