/*
 * Changes where windows are, how large, in what order and in which state, with set_window_pos as
 * the path that geometry, z-order and visibility changes take. It settles the request against the
 * window, lets the window alter it, asks for the new client area, stores everything under the
 * mutex and then reports the result. show_window picks a state, min_maximize works out the
 * rectangle for it, and both hand over to set_window_pos. Messages go out after the Guard scopes
 * end and their handlers may destroy the window, so code that goes on afterwards looks it up
 * again. The front of a children list is the top of the z-order.
 */
#include "platform/win/windows/window_pos.h"

#include <algorithm>

#include "platform/win/input/focus.h"
#include "platform/win/internal.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"

namespace plat::win {

namespace detail {

namespace {

// Topmost windows stay above the rest only among top-level windows; children of any other parent
// count as one band.
bool same_band(const Window* a, const Window* b) {
    return ((a->ex_style ^ b->ex_style) & ExStyle::Topmost) == 0 || !is_top_level(a);
}

// The windows a top-level window owns, directly or not, in their z-order.
std::vector<Window*> owned_locked(const Window* w) {
    std::vector<Window*> out;
    for (Window* t : w->parent->children) {
        // Starts at t's owner, so w itself is not in the list, and follows the chain upwards, so a
        // dialog owned by a dialog of w is found as well. Owner links must not form a ring, or the
        // walk would not end.
        for (const Window* o = t->owner; o; o = o->owner)
            if (o == w) {
                out.push_back(t);
                break;
            }
    }
    return out;
}

// Moves w within its parent's children as `after` asks; answers whether the order changed.
bool reorder_locked(Window* w, WinId after, bool with_owned) {
    auto& kids = w->parent->children;
    const std::vector<Window*> before = kids;
    // The topmost bit is settled before the place is sought, because both the search for the
    // band's start and the same_band test below read it.
    if (after == kTopmost && is_top_level(w)) w->ex_style |= ExStyle::Topmost;
    if ((after == kNoTopmost || after == kBottom) && is_top_level(w)) w->ex_style &= ~ExStyle::Topmost;
    std::vector<Window*> moving{w};
    // Owned windows come along to stay above their owner, except on the way to the bottom, where w
    // moves alone.
    if (with_owned && is_top_level(w) && after != kBottom) {
        std::vector<Window*> owned = owned_locked(w);
        for (Window* o : owned) {
            if (!(w->ex_style & ExStyle::Topmost)) o->ex_style &= ~ExStyle::Topmost;
            if (w->ex_style & ExStyle::Topmost) o->ex_style |= ExStyle::Topmost;
        }
        // Owned windows go in front of w, which means above it. With the order A, O, W, B, where W
        // owns O and none is topmost, kTop gives O, W, A, B.
        moving.insert(moving.begin(), owned.begin(), owned.end());
    }
    // All moving windows leave the list before the position is sought, so pos is not shifted by a
    // later removal. A window that is itself moving can therefore not be found as `after`.
    for (Window* m : moving) std::erase(kids, m);
    auto pos = kids.end();
    if (after == kBottom) {
        pos = kids.end();
    } else if (after == kTop || after == kTopmost || after == kNoTopmost) {
        pos = kids.begin();
        // A window that is not topmost stops below the topmost ones: with T1, T2, A in the list it
        // is put between T2 and A.
        if (is_top_level(w) && !(w->ex_style & ExStyle::Topmost))
            while (pos != kids.end() && ((*pos)->ex_style & ExStyle::Topmost)) ++pos;
    } else {
        Window* a = peek_locked(after.v);
        auto it = a ? std::find(kids.begin(), kids.end(), a) : kids.end();
        if (it == kids.end() || !same_band(a, w)) {
            kids = before;  // not a sibling of the same band: no change
            return false;
        }
        pos = it + 1;
    }
    kids.insert(pos, moving.begin(), moving.end());
    // Compares the order alone; a change of the topmost bit that leaves every window in place
    // answers false, and set_window_pos then reports Swp::NoZOrder.
    return kids != before;
}

}  // namespace

// Whether a z-order request would change nothing that shows (hidden windows above do not count).
bool zorder_no_change_locked(const Window* w, WinId after) {
    const auto& kids = w->parent->children;
    if (after == kTop || after == kNoTopmost || after == kTopmost) {
        // Entering or leaving the topmost band is a change even when the window would keep its
        // place.
        if (after == kTopmost && !(w->ex_style & ExStyle::Topmost) && is_top_level(w)) return false;
        if (after == kNoTopmost && (w->ex_style & ExStyle::Topmost) && is_top_level(w)) return false;
        // Walks down from the top: reaching w before a visible window of its band means it already
        // looks topmost there. With hidden H above W the answer is true, with visible V above W it
        // is false.
        for (const Window* k : kids) {
            if (k == w) return true;
            if (same_band(k, w) && (k->style & Style::Visible)) return false;
        }
        return true;
    }
    if (after == kBottom) return !kids.empty() && kids.back() == w;
    // A request to go behind a particular window is left to reorder_locked, which compares the
    // order before and after.
    return false;
}

namespace {

// The next free place for a minimised window at the bottom of its parent, left to right.
Point minimized_slot_locked(const Window* w) {
    const int cw = metric(Metric::CxMinimized), ch = metric(Metric::CyMinimized);
    // The desktop has no parent and its client rectangle is used as it stands; for another parent
    // the slots are in its client coordinates, which start at 0, 0.
    const Rect pc = w->parent->parent ? Rect{0, 0, w->parent->client.width(), w->parent->client.height()}
                                      : w->parent->client;
    // With slots 160 wide from 0, and windows at 0 and 160, the answer is x = 320. The first slot
    // that crosses the right edge is taken even when occupied, which is what ends the loop, so cw
    // must be above 0.
    for (int slot = 0;; ++slot) {
        const Point p{pc.left + slot * cw, pc.bottom - ch};
        bool taken = false;
        for (const Window* s : w->parent->children)
            if (s != w && s->minimized && s->rect.left == p.x && s->rect.top == p.y) taken = true;
        if (!taken || p.x + cw > pc.right) return p;
    }
}

}  // namespace

// Carries out Show::Minimize, Show::Maximize or Show::Restore. A minimised window is first asked
// with Msg::QueryOpen and keeps its state when it answers 0. Visibility, activation and z-order
// are left to the caller.
bool min_maximize(WinId win, int cmd) {
    bool to_max = cmd == Show::Maximize;
    const bool to_min = cmd == Show::Minimize;
    bool minimized = false, restore_to_max = false;
    {
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w) return false;
        minimized = w->minimized;
        restore_to_max = w->restore_to_max;
    }
    if (!to_min && minimized && !send_message(win, Msg::QueryOpen, 0, 0)) return false;
    // A window minimised while maximised goes back to maximised first; only a further restore
    // brings its normal rectangle.
    if (cmd == Show::Restore && minimized && restore_to_max) to_max = true;
    MinMaxInfo mm{};
    // Asked before the lock is taken again, since it sends a message to the window.
    if (to_max) mm = min_max_info(win);
    Rect r;
    {
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w) return false;
        // Kept only when leaving the normal state. Going from maximised to minimised must not
        // replace the normal rectangle with the maximised one.
        if (!w->minimized && !w->maximized) w->normal = w->rect;
        if (to_min) {
            w->restore_to_max = w->maximized;
            // A position of -1, -1 means none has been chosen yet. The slot found is stored, so
            // later minimising returns to the same place even if a nearer slot has become free.
            const Point p = w->min_pos.x != -1 || w->min_pos.y != -1 ? w->min_pos : minimized_slot_locked(w);
            w->min_pos = p;
            r = {p.x, p.y, p.x + metric(Metric::CxMinimized), p.y + metric(Metric::CyMinimized)};
        } else if (to_max) {
            w->restore_to_max = false;
            w->max_pos = mm.max_position;
            r = {mm.max_position.x, mm.max_position.y, mm.max_position.x + mm.max_size.x,
                 mm.max_position.y + mm.max_size.y};
        } else {
            w->restore_to_max = false;
            r = w->normal;
        }
        // State and style are stored before set_window_pos runs, so the handlers it calls,
        // Msg::NcCalcSize among them, already see the new state.
        w->minimized = to_min;
        w->maximized = to_max;
        w->style = (w->style & ~(Style::Minimize | Style::Maximize)) | (to_min ? Style::Minimize : 0) |
                   (to_max ? Style::Maximize : 0);
    }
    // Swp::FrameChanged has the client area worked out anew even if the size happens to stay the
    // same.
    set_window_pos(win, {}, r.left, r.top, r.width(), r.height(), Swp::NoZOrder | Swp::NoActivate | Swp::FrameChanged);
    return true;
}

}  // namespace detail

using namespace detail;

MinMaxInfo min_max_info(WinId win) {
    MinMaxInfo mm;
    {
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w) return mm;
        const NcLayout l = layout_locked(w);
        // The maximised window shows its client area and caption on the parent's client area,
        // with the outer frame just outside it.
        const Rect pc = w->parent && w->parent->parent
                            ? Rect{0, 0, w->parent->client.width(), w->parent->client.height()}
                            : Rect{0, 0, metric(Metric::CxScreen), metric(Metric::CyScreen)};
        mm.reserved = {w->rect.width(), w->rect.height()};
        // With a parent area of 1920 by 1080 and a frame of 4, the size becomes 1928 by 1088 at
        // -4, -4, which puts the frame just outside on all sides.
        mm.max_size = {pc.width() + 2 * l.frame_x, pc.height() + 2 * l.frame_y};
        mm.max_position = {pc.left - l.frame_x, pc.top - l.frame_y};
        mm.min_track = {metric(Metric::CxMinTrack), metric(Metric::CyMinTrack)};
        mm.max_track = {metric(Metric::CxMaxTrack), metric(Metric::CyMaxTrack)};
    }
    // The window may overwrite these proposals, and the caller gets what it leaves in mm. The
    // structure lives on this stack, so a handler must not keep the pointer.
    send_message(win, Msg::GetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&mm));
    return mm;
}

bool set_window_pos(WinId win, WinId after, int x, int y, int cx, int cy, uint32_t flags) {
    WindowPos wp{win, after, x, y, std::max(cx, 0), std::max(cy, 0), flags};
    Rect old_rect, old_client;
    bool was_visible = false, top_level = false;
    // Normalises the request against the window as it is now; false when it is gone.
    auto normalize = [&]() {
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w || !w->parent) return false;
        old_rect = w->rect;
        old_client = w->client;
        was_visible = (w->style & Style::Visible) != 0;
        top_level = is_top_level(w);
        // A handler that wants another size must clear Swp::NoSize as well: the first pass sets
        // the flag when the size is unchanged, and the second pass then puts the current size
        // back. Swp::NoMove works the same way for the position.
        if (wp.flags & Swp::NoSize) {
            wp.cx = w->rect.width();
            wp.cy = w->rect.height();
        }
        if (wp.flags & Swp::NoMove) {
            wp.x = w->rect.left;
            wp.y = w->rect.top;
        }
        wp.cx = std::max(wp.cx, 0);
        wp.cy = std::max(wp.cy, 0);
        if (wp.cx == w->rect.width() && wp.cy == w->rect.height()) wp.flags |= Swp::NoSize;
        if (wp.x == w->rect.left && wp.y == w->rect.top) wp.flags |= Swp::NoMove;
        // Drops whichever of the two flags would change nothing, so later `show` and `hide` each
        // stand for a real change and are never both true.
        if (was_visible) wp.flags &= ~Swp::ShowWindow;
        else wp.flags &= ~Swp::HideWindow;
        if (!top_level) wp.flags |= Swp::NoActivate;
        if (!(wp.flags & Swp::NoZOrder) && zorder_no_change_locked(w, wp.after)) wp.flags |= Swp::NoZOrder;
        return true;
    };
    if (!normalize()) return false;
    if (!(wp.flags & Swp::NoSendChanging)) {
        send_message(win, Msg::WindowPosChanging, 0, reinterpret_cast<intptr_t>(&wp));
        // The handler could have written another window here; the rest of the call and
        // Msg::WindowPosChanged must be about this one.
        wp.win = win;
        // Runs again because the handler may have changed the request, moved the window itself or
        // destroyed it.
        if (!normalize()) return false;
    }
    const Rect new_rect{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
    const bool sized = !(wp.flags & Swp::NoSize);
    const bool moved = !(wp.flags & Swp::NoMove);
    // For a plain move the client area keeps its place in the window: from left 10 to left 30 it
    // shifts by 20 too.
    Rect new_client = gfx::offset(old_client, new_rect.left - old_rect.left, new_rect.top - old_rect.top);
    if (sized || (wp.flags & Swp::FrameChanged)) {
        // rect[0] goes in as the new window rectangle and comes back as the new client rectangle;
        // the other two give the old window and client rectangles.
        NcCalcSizeParams p{{new_rect, old_rect, old_client}, &wp};
        send_message(win, Msg::NcCalcSize, 1, reinterpret_cast<intptr_t>(&p));
        new_client = p.rect[0];
    }
    const bool show = (wp.flags & Swp::ShowWindow) != 0;
    const bool hide = (wp.flags & Swp::HideWindow) != 0;
    bool was_active = false;
    WinId focus_to;
    bool move_focus = false;
    {
        Guard lock(mutex());
        State& s = state();
        Window* w = find_locked(win);
        if (!w || !w->parent) return false;
        // Taken before anything is stored, because expose_locked below needs the state from before
        // the change.
        const Ownership before = ownership_locked();
        w->rect = new_rect;
        w->client = new_client;
        if (!(wp.flags & Swp::NoZOrder) && !reorder_locked(w, wp.after, !(wp.flags & Swp::NoOwnerZOrder)))
            wp.flags |= Swp::NoZOrder;
        if (show) w->style |= Style::Visible;
        if (hide) w->style &= ~Style::Visible;
        // Tells the receiver of Msg::WindowPosChanged whether the client area moved or changed
        // size, which can differ from what the window rectangle did.
        if (new_client.left == old_client.left && new_client.top == old_client.top) wp.flags |= Swp::NoClientMove;
        if (new_client.width() == old_client.width() && new_client.height() == old_client.height())
            wp.flags |= Swp::NoClientSize;
        if (!(wp.flags & Swp::NoRedraw)) {
            std::vector<uint32_t> changed;
            if (moved || sized || show || (wp.flags & Swp::FrameChanged)) {
                changed.push_back(w->self);
                // Descendants are listed too, since they move and appear together with w although
                // their own rectangles stay the same. A pure hide or reorder passes an empty list.
                std::vector<Window*> stack(w->children.begin(), w->children.end());
                while (!stack.empty()) {
                    Window* c = stack.back();
                    stack.pop_back();
                    changed.push_back(c->self);
                    stack.insert(stack.end(), c->children.begin(), c->children.end());
                }
            }
            expose_locked(before, changed);
        }
        refresh_dcs_locked();
        // Only noted here, because moving focus or activation sends messages and has to wait until
        // the lock is released. A child hands the focus to its parent; for a top-level window
        // activate_other takes care of it.
        if (hide) {
            was_active = s.active == w->self;
            Window* f = peek_locked(s.focus);
            if (f && descends_locked(w, f) && !top_level) {
                move_focus = true;
                focus_to = id_of(w->parent);
            }
        }
    }
    if (!(wp.flags & Swp::NoActivate) && !hide && is_visible(win)) activate(win, Wa::Active, false);
    const uint32_t nochange = Swp::NoMove | Swp::NoSize | Swp::NoZOrder;
    // A request that changed nothing ends without this message, for example a move to the place a
    // visible window already has.
    if ((wp.flags & nochange) != nochange || (wp.flags & (Swp::ShowWindow | Swp::HideWindow | Swp::FrameChanged)))
        send_message(win, Msg::WindowPosChanged, 0, reinterpret_cast<intptr_t>(&wp));
    if (move_focus) set_focus(focus_to);
    if (was_active) activate_other(win);
    return true;
}

bool move_window(WinId win, int x, int y, int cx, int cy, bool repaint) {
    return set_window_pos(win, {}, x, y, cx, cy, Swp::NoZOrder | Swp::NoActivate | (repaint ? 0 : Swp::NoRedraw));
}

// Answers whether the window was visible before the call, not whether the call succeeded.
bool show_window(WinId win, int cmd) {
    bool visible = false, minimized = false, maximized = false, top_level = false, active = false;
    {
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w || !w->parent) return false;
        visible = (w->style & Style::Visible) != 0;
        minimized = w->minimized;
        maximized = w->maximized;
        top_level = is_top_level(w);
        active = state().active == w->self;
    }
    if (cmd == Show::Hide) {
        if (!visible) return false;
        send_message(win, Msg::ShowWindow, 0, 0);
        set_window_pos(win, {}, 0, 0, 0, 0, Swp::HideWindow | Swp::NoMove | Swp::NoSize | Swp::NoZOrder | Swp::NoActivate);
        return true;
    }
    int state_cmd = 0;  // 0: keep the state
    bool activate_it = true;
    switch (cmd) {
    case Show::ShowMinimized: state_cmd = Show::Minimize; break;
    case Show::Minimize:
    case Show::ShowMinNoActive:
    case Show::ForceMinimize:
        state_cmd = Show::Minimize;
        activate_it = false;
        break;
    case Show::ShowMaximized: state_cmd = Show::Maximize; break;
    case Show::ShowNormal:
    case Show::Restore:
    case Show::ShowDefault: state_cmd = Show::Restore; break;
    case Show::ShowNoActivate:
        state_cmd = Show::Restore;
        activate_it = false;
        break;
    case Show::ShowNA: activate_it = false; break;
    case Show::Show: break;
    default: set_last_error(Error::InvalidParameter); return false;
    }
    // Repeating a state must not reach min_maximize: minimising twice would set restore_to_max
    // from `maximized`, by then false, and the window would forget that it was maximised.
    if (state_cmd == Show::Minimize && minimized) state_cmd = 0;
    if (state_cmd == Show::Maximize && maximized) state_cmd = 0;
    if (state_cmd == Show::Restore && !minimized && !maximized) state_cmd = 0;
    if (!visible) send_message(win, Msg::ShowWindow, 1, 0);
    // Done before the window is shown, so a hidden window appears at its final size and place.
    if (state_cmd) {
        min_maximize(win, state_cmd);
    }
    uint32_t flags = Swp::NoMove | Swp::NoSize;
    if (!visible) flags |= Swp::ShowWindow;
    if (!activate_it || !top_level) flags |= Swp::NoActivate | Swp::NoZOrder;
    // Not needed for a window that is already visible and either is active or is not to be
    // activated; min_maximize has done the rest by then.
    if (!visible || (activate_it && top_level && !active)) set_window_pos(win, kTop, 0, 0, 0, 0, flags);
    if (state_cmd == Show::Minimize && !activate_it && active) activate_other(win);
    return visible;
}

// Without Swp::NoActivate a visible top-level window is activated as well; for a child
// set_window_pos adds that flag itself.
bool bring_to_top(WinId win) { return set_window_pos(win, kTop, 0, 0, 0, 0, Swp::NoMove | Swp::NoSize); }

bool get_placement(WinId win, Placement* out) {
    Guard lock(mutex());
    Window* w = find_locked(win);
    if (!w || !out) return false;
    Placement p;
    p.flags = w->restore_to_max ? Wpf::RestoreToMaximized : 0;
    p.show_cmd = static_cast<uint32_t>(w->minimized ? Show::ShowMinimized : w->maximized ? Show::ShowMaximized
                                                                                          : Show::ShowNormal);
    p.min_position = w->min_pos;
    p.max_position = w->max_pos;
    // In the normal state the stored rectangle may be out of date, since ordinary moves change
    // only w->rect.
    p.normal = w->minimized || w->maximized ? w->normal : w->rect;
    *out = p;
    return true;
}

bool set_placement(WinId win, const Placement& p) {
    // The caller must fill in the length, or nothing is changed.
    if (p.length != sizeof(Placement)) {
        set_last_error(Error::InvalidParameter);
        return false;
    }
    bool normal_state = false;
    {
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w) return false;
        // Stored first, so that a minimised or maximised window which show_window restores below
        // goes to this rectangle.
        w->normal = p.normal;
        if (p.flags & Wpf::SetMinPosition) w->min_pos = p.min_position;
        w->max_pos = p.max_position;
        w->restore_to_max = (p.flags & Wpf::RestoreToMaximized) != 0 && w->minimized;
        normal_state = !w->minimized && !w->maximized;
    }
    // A normal window is moved before show_window runs; if that maximises it, min_maximize then
    // saves p.normal as the rectangle to return to.
    if (normal_state)
        set_window_pos(win, {}, p.normal.left, p.normal.top, p.normal.width(), p.normal.height(),
                       Swp::NoZOrder | Swp::NoActivate);
    // Its answer is the earlier visibility, which says nothing about success, so it is not passed
    // on.
    show_window(win, static_cast<int>(p.show_cmd));
    return true;
}

bool set_window_menu(WinId win, uintptr_t menu, int bar_height) {
    {
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w) return false;
        // A child keeps its child id in the same field, so a menu stored there would overwrite it.
        if (w->style & Style::Child) {
            set_last_error(Error::InvalidParameter);
            return false;
        }
        w->id = menu;
        w->menu_height = std::max(bar_height, 0);
    }
    return set_window_pos(win, {}, 0, 0, 0, 0,
                          Swp::NoMove | Swp::NoSize | Swp::NoZOrder | Swp::NoActivate | Swp::FrameChanged);
}

uintptr_t window_menu(WinId win) {
    Guard lock(mutex());
    Window* w = find_locked(win);
    return w && !(w->style & Style::Child) ? w->id : 0;
}

bool flash_window(WinId win, bool invert) {
    bool before = false;
    {
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w) return false;
        // The caption looks active when exactly one of the two is set. For an active window that
        // is not flashed this answers true; after one inverting call the next answers false.
        before = w->nc_active != w->flashed;
        w->flashed = invert ? !w->flashed : false;
    }
    if (is_visible(win)) paint_frame(win);
    return before;
}

}  // namespace plat::win
