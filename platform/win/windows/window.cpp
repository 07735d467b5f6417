/*
 * Creates, destroys, queries and re-parents windows, kept as a tree under one desktop window in a
 * single shared state. The functions ending in _locked take no lock themselves and work on raw
 * Window pointers. Public functions take an id, lock, copy what they need and unlock before
 * sending messages, because a window procedure may call back in or destroy the window; afterwards
 * they look the id up again. Creation runs through WM_NCCREATE, WM_NCCALCSIZE and WM_CREATE to the
 * first showing. Destruction hides the window, moves focus away, sends WM_DESTROY parents first,
 * then frees children first.
 */
#include "platform/win/windows/window.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/gfx/dc.h"
#include "platform/gfx/surface.h"
#include "platform/win/input/focus.h"
#include "platform/win/internal.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/timer.h"
#include "platform/win/windows/window_pos.h"

namespace plat::win {

namespace detail {

namespace {

constexpr const char* kDesktopClass = "#32769";

intptr_t desktop_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
    case Msg::NcHitTest: return Ht::Client;
    case Msg::EraseBkgnd: return 1;  // the window system fills the desktop itself
    default: return default_window_proc(win, msg, wp, lp);
    }
}

// Builds the desktop window and its class directly: nothing here may ask for state(), which
// is being made.
void init_state(State& s) {
    auto cls = std::make_unique<ClassRec>();
    cls->info.name = kDesktopClass;
    cls->info.proc = desktop_proc;
    // A class background may be a system colour index plus one, the Windows convention that keeps
    // 0 free for "no brush".
    cls->info.background = gfx::GdiId{static_cast<uint32_t>(gfx::SysColor::Background) + 1};
    cls->system = true;
    cls->atom = static_cast<uint16_t>(s.next_atom++);
    s.atoms.emplace(kDesktopClass, cls->atom);
    // Counts the desktop window itself, which does not pass through create_window().
    cls->windows = 1;
    auto w = std::make_unique<Window>();
    Window* raw = w.get();
    raw->cls = cls.get();
    raw->proc = desktop_proc;
    raw->style = Style::Visible | Style::ClipChildren | Style::ClipSiblings | Style::Popup;
    const gfx::Surface& screen = gfx::screen_surface();
    // The parent stays null, which is how the rest of the code recognises the top of the tree;
    // window and client area both cover the whole screen.
    raw->rect = raw->client = {0, 0, screen.width(), screen.height()};
    raw->self = s.windows.add(std::move(w));
    s.classes.push_back(std::move(cls));
    s.desktop = raw;
}

// Folds ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 sequences,
// pass through unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// An empty filter matches everything, so an empty title cannot be used to look for windows without
// text.
bool matches(const Window* w, std::string_view cls, std::string_view title) {
    if (!cls.empty() && lower(w->cls->info.name) != lower(cls)) return false;
    if (!title.empty() && lower(w->text) != lower(title)) return false;
    return true;
}

// Unlinks and frees one window whose children are gone already.
void free_window_locked(Window* w) {
    State& s = state();
    // Everything that refers to the window by pointer or id has to let go before the table entry
    // is removed at the end, since w is gone after that. Windows it owned live on without an
    // owner.
    if (Window* p = w->parent) std::erase(p->children, w);
    s.windows.for_each([&](Window* o) {
        if (o->owner == w) o->owner = nullptr;
    });
    if (s.active == w->self) s.active = 0;
    if (s.focus == w->self) s.focus = 0;
    if (s.capture == w->self) s.capture = 0;
    if (s.input.last_press.win == w->self) s.input.last_press.valid = false;
    if (s.input.active_before_host_left == w->self) s.input.active_before_host_left = 0;
    kill_window_timers_locked(w->self);
    purge_window_locked(w->self);
    release_window_dcs_locked(w->self);
    if (w->cls) --w->cls->windows;
    s.windows.remove(w->self);
}

// Lists all descendants, each one before its own children, without w itself: for w with children B
// and D, and C inside B, the list is B, C, D. Ids are stored rather than pointers so the list can
// be used after unlocking.
void collect_preorder_locked(const Window* w, std::vector<uint32_t>& out) {
    for (const Window* c : w->children) {
        out.push_back(c->self);
        collect_preorder_locked(c, out);
    }
}

// Sends WM_DESTROY to the window, then to each of its children in turn (parents first).
void send_destroy_tree(WinId id) {
    send_message(id, Msg::Destroy, 0, 0);
    // The children are read after the window's own WM_DESTROY, so those its handler destroyed are
    // missing and those it made are included.
    std::vector<uint32_t> kids;
    {
        Guard lock(mutex());
        Window* w = peek_locked(id.v);
        if (!w) return;
        for (const Window* c : w->children) kids.push_back(c->self);
    }
    // The handler of one child may have destroyed a later sibling, hence the check before each.
    for (uint32_t k : kids)
        if (is_window(WinId{k})) send_destroy_tree(WinId{k});
}

// Sends WM_NCDESTROY to the children first and frees each window after its message.
void send_ncdestroy_tree(WinId id) {
    std::vector<uint32_t> kids;
    {
        Guard lock(mutex());
        Window* w = peek_locked(id.v);
        if (!w) return;
        for (const Window* c : w->children) kids.push_back(c->self);
    }
    // An id that has vanished meanwhile needs no check here: the call finds no window and returns.
    for (uint32_t k : kids) send_ncdestroy_tree(WinId{k});
    send_message(id, Msg::NcDestroy, 0, 0);
    Guard lock(mutex());
    // The window still exists while it handles WM_NCDESTROY. It is looked up afresh because the
    // lock was not held during that message.
    Window* w = peek_locked(id.v);
    if (!w) return;
    // Children made during the destruction go along.
    while (!w->children.empty()) destroy_silently_locked(w->children.front());
    free_window_locked(w);
}

// A window whose creation failed after WM_NCCREATE answered 0: only WM_NCDESTROY.
void abandon_creation(WinId id) { send_ncdestroy_tree(id); }

// Turns the requested place and size into a rectangle in parent coordinates. A default in x
// decides y too, and a default width decides the height too; a default in y or height alone
// replaces just that value.
Rect default_rect(const CreateInfo& ci, bool child_or_popup) {
    int x = ci.x, y = ci.y, cx = ci.width, cy = ci.height;
    if (child_or_popup) {
        if (x == kUseDefault) x = y = 0;
        if (y == kUseDefault) y = 0;
        if (cx == kUseDefault) cx = cy = 0;
        if (cy == kUseDefault) cy = 0;
    } else {
        State& s = state();
        if (x == kUseDefault) {
            // Cascade: each default place one caption and frame further down and right.
            const int step = metric(Metric::CyCaption) + metric(Metric::CyFrame);
            // The counter wraps after eight places. With a step of 23, a counter of 10 gives 10 %
            // 8 = 2, so x = y = 46.
            x = y = (s.cascade++ % 8) * step;
        } else if (y == kUseDefault) {
            y = 0;
        }
        if (cx == kUseDefault) {
            // Three quarters of the screen: 1024 by 768 gives 768 by 576.
            cx = metric(Metric::CxScreen) * 3 / 4;
            cy = metric(Metric::CyScreen) * 3 / 4;
        } else if (cy == kUseDefault) {
            cy = metric(Metric::CyScreen) * 3 / 4;
        }
    }
    // Negative sizes count as 0, so the right and bottom edges never lie before the left and top.
    return {x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
}

// Where a new window goes in its parent's z-order: on top, but below topmost windows unless
// it is topmost itself.
void insert_child_locked(Window* parent, Window* w) {
    // The front of the list is the top of the z-order. Given topmost T1 and T2 above a plain A, a
    // new plain top-level window goes between T2 and A; a topmost one or a child goes to the very
    // front. The callers set w->parent beforehand.
    auto& kids = parent->children;
    auto it = kids.begin();
    if (is_top_level(w) && !(w->ex_style & ExStyle::Topmost))
        while (it != kids.end() && ((*it)->ex_style & ExStyle::Topmost)) ++it;
    kids.insert(it, w);
}

// Reads or writes bytes of a window's extra block.
bool extra_rw(Window* w, int offset, size_t size, int64_t* value, bool write) {
    // The whole value must fit. With 8 extra bytes, offset 4 takes 4 bytes but not 8, because 4 +
    // 8 = 12 exceeds the block.
    if (offset < 0 || static_cast<size_t>(offset) + size > w->extra.size()) {
        set_last_error(WinError::InvalidIndex);
        return false;
    }
    // The offset need not be aligned, so the bytes are copied instead of being read through a
    // typed pointer.
    uint8_t* p = w->extra.data() + offset;
    if (size == 4) {
        // Going through a signed 32-bit value extends the sign on reading: four bytes of 0xFF come
        // back as -1.
        int32_t v = 0;
        if (write) {
            v = static_cast<int32_t>(*value);
            std::memcpy(p, &v, 4);
        } else {
            std::memcpy(&v, p, 4);
            *value = v;
        }
    } else if (write) {
        std::memcpy(p, value, 8);
    } else {
        std::memcpy(value, p, 8);
    }
    return true;
}

}  // namespace

State& state() {
    // Made on first use, once even if threads race for it, and never freed, so code that runs
    // during static destruction still finds it.
    static State* const s = [] {
        auto* st = new State();
        init_state(*st);
        return st;
    }();
    return *s;
}

// Leaves the last error alone, for callers to whom a vanished window is a normal case;
// find_locked() is the variant that reports it.
Window* peek_locked(uint32_t v) {
    Window* w = state().windows.get(v);
    return w;
}

Window* find_locked(uint32_t v) {
    Window* w = peek_locked(v);
    if (!w) set_last_error(WinError::InvalidWindowHandle);
    return w;
}

// Climbs until the parent is the desktop: in desktop > A > B > C, C gives A. A top-level window
// and the desktop give themselves, and null gives null.
Window* root_locked(Window* w) {
    while (w && w->parent && w->parent->parent) w = w->parent;
    return w;
}

// A window counts as descending from itself, which the focus, capture and re-parenting checks rely
// on.
bool descends_locked(const Window* ancestor, const Window* w) {
    for (; w; w = w->parent)
        if (w == ancestor) return true;
    return false;
}

// The desktop is not examined. A minimized ancestor hides what is inside it, while a window that
// is itself minimized still counts as visible.
bool visible_chain_locked(const Window* w) {
    for (const Window* p = w; p && p->parent; p = p->parent) {
        if (!(p->style & Style::Visible)) return false;
        if (p != w && p->minimized) return false;
    }
    return true;
}

// Client rectangles are stored relative to the parent's client area, so the origins add up along
// the chain: a top-level client at (104, 130) with a child client at (10, 20) gives (114, 150).
Point client_origin_locked(const Window* w) {
    Point o = w->parent ? client_origin_locked(w->parent) : Point{};
    return {o.x + w->client.left, o.y + w->client.top};
}

Rect screen_rect_locked(const Window* w) {
    if (!w->parent) return w->rect;
    const Point o = client_origin_locked(w->parent);
    return gfx::offset(w->rect, o.x, o.y);
}

Rect screen_client_locked(const Window* w) {
    if (!w->parent) return w->client;
    const Point o = client_origin_locked(w->parent);
    return gfx::offset(w->client, o.x, o.y);
}

// Copies the procedure and thread so that the caller can use them after unlocking. The last field
// tells a found window from an unknown one, for which the answer is empty and the last error is
// set.
Target target_of(WinId w) {
    Guard lock(mutex());
    Window* win = find_locked(w);
    if (!win) return {};
    return {win->proc, win->thread, true};
}

namespace {

bool skip_at_point(const Window* c, const std::unordered_set<uint32_t>* skip) {
    return !(c->style & Style::Visible) || (skip && skip->count(c->self));
}

}  // namespace

Window* window_at_locked(Point screen, const std::unordered_set<uint32_t>* skip) {
    State& s = state();
    Window* found = nullptr;
    // Children are stored top first, so the first hit is the window that lies uppermost at the
    // point.
    for (Window* top : s.desktop->children) {
        if (skip_at_point(top, skip) || !screen_rect_locked(top).contains(screen)) continue;
        found = top;
        break;
    }
    // The children of a minimized window are not considered.
    if (!found || found->minimized) return found;
    for (;;) {
        // A point on the frame or caption lies outside the client area and belongs to this window,
        // even if a child's rectangle reaches there.
        if (!screen_client_locked(found).contains(screen)) return found;
        Window* next = nullptr;
        for (Window* c : found->children) {
            if (skip_at_point(c, skip) || !screen_rect_locked(c).contains(screen)) continue;
            next = c;
            break;
        }
        // A disabled child yields its parent, not a sibling beneath it. A disabled top-level
        // window is not passed over in this way and is answered itself.
        if (!next || (next->style & Style::Disabled)) return found;
        found = next;
    }
}


// Frees the subtree from the leaves up and sends no messages. Each round ends with the front child
// erasing itself from this list, which is what makes the loop finish.
void destroy_silently_locked(Window* w) {
    while (!w->children.empty()) destroy_silently_locked(w->children.front());
    free_window_locked(w);
}

void destroy_thread_windows_locked(uint64_t thread) {
    State& s = state();
    const Ownership before = ownership_locked();
    for (;;) {
        // One window is picked per pass and the table is searched again, because freeing a window
        // also frees its descendants and a list made up front would hold dead pointers.
        // Descendants that belong to another thread go too.
        Window* victim = nullptr;
        s.windows.for_each([&](Window* w) {
            if (!victim && w->thread == thread && w != s.desktop) victim = w;
        });
        if (!victim) break;
        destroy_silently_locked(victim);
    }
    // The comparison with the earlier ownership is done once, after the last window has gone.
    expose_locked(before, {});
    refresh_dcs_locked();
}

// The id field holds a menu for windows without the Child style and a control id for children, so
// it means a menu only in the first case. The desktop, having no parent, never has one.
bool has_menu_locked(const Window* w) { return !(w->style & Style::Child) && w->id != 0 && w->parent; }

NcLayout layout_locked(const Window* w) {
    // Only the size of the window enters; the layout is in coordinates that start at the window's
    // own top left corner.
    const Rect r{0, 0, w->rect.width(), w->rect.height()};
    return nc_layout(r, w->style, w->ex_style, has_menu_locked(w), w->minimized, w->menu_height);
}

}  // namespace detail

using namespace detail;

WinId create_window(const CreateInfo& ci) {
    current_queue();
    const bool child = (ci.style & Style::Child) != 0;
    WinId id;
    CreateStruct cs;
    // These three states are held back until the creation messages are done; min_maximize() and
    // show_window() apply them at the end. The CreateStruct still carries the style as requested.
    uint32_t style = ci.style & ~(Style::Visible | Style::Minimize | Style::Maximize);
    uint32_t ex = ci.ex_style;
    {
        Guard lock(mutex());
        State& s = state();
        ClassRec* cls = find_class_locked(ci.class_name, ci.instance);
        if (!cls) {
            set_last_error(WinError::CannotFindClass);
            return {};
        }
        Window* parent = s.desktop;
        Window* owner = nullptr;
        // The given window becomes the parent of a child, but the owner of anything else. An owner
        // is raised to its top-level window, and naming the desktop means no owner.
        if (ci.parent) {
            Window* p = find_locked(ci.parent);
            if (!p) return {};
            if (child) parent = p;
            else if (p != s.desktop) owner = root_locked(p);
        } else if (child) {
            set_last_error(Error::InvalidParameter);
            return {};
        }
        if (!child) {
            // Top-level windows always clip their siblings; overlapped ones always have a caption.
            style |= Style::ClipSiblings;
            if (!(style & Style::Popup)) style |= Style::Caption;
        } else if (ex & ExStyle::MdiChild) {
            // Document windows overlap one another: one below never draws over one above.
            style |= Style::ClipSiblings;
        }
        // Comes after the caption was added, because in Windows the caption style contains the
        // DlgFrame bit: overlapped windows therefore get the edge as well.
        if ((style & (Style::DlgFrame | Style::ThickFrame)) || (ex & ExStyle::DlgModalFrame)) ex |= ExStyle::WindowEdge;
        auto w = std::make_unique<Window>();
        Window* raw = w.get();
        raw->cls = cls;
        raw->proc = cls->info.proc;
        raw->thread = current_thread_id();
        raw->style = style;
        raw->ex_style = ex;
        raw->parent = parent;
        raw->owner = owner;
        raw->rect = default_rect(ci, child || (style & Style::Popup));
        // A provisional value until WM_NCCALCSIZE has been answered.
        raw->client = raw->rect;
        raw->instance = ci.instance;
        raw->id = ci.id_or_menu;
        raw->extra.assign(static_cast<size_t>(cls->info.window_extra), 0);
        const uint32_t v = s.windows.add(std::move(w));
        // Nothing has been linked or counted yet, so there is nothing to undo on this path.
        if (!v) {
            set_last_error(Error::NotEnoughMemory);
            return {};
        }
        raw->self = v;
        ++cls->windows;
        insert_child_locked(parent, raw);
        id = WinId{v};
        cs.create_params = ci.param;
        cs.instance = ci.instance;
        cs.menu = ci.id_or_menu;
        cs.parent = ci.parent;
        cs.x = raw->rect.left;
        cs.y = raw->rect.top;
        cs.cx = raw->rect.width();
        cs.cy = raw->rect.height();
        cs.style = ci.style;
        // The texts are borrowed from ci, which outlives the sends below.
        cs.name = ci.title.c_str();
        cs.class_name = ci.class_name.c_str();
        cs.ex_style = ex;
    }
    // Size limits apply to windows with a sizing frame and to overlapped ones. The limits are
    // asked for without the lock, before WM_NCCREATE, so that message already reports the final
    // size.
    if ((style & Style::ThickFrame) || !(style & (Style::Popup | Style::Child))) {
        const MinMaxInfo mm = min_max_info(id);
        Guard lock(mutex());
        if (Window* w = peek_locked(id.v)) {
            // The upper bound is never below the lower one, as std::clamp requires: with a minimum
            // of 120 and a maximum of 100, the width becomes 120.
            const int cx = std::clamp(w->rect.width(), mm.min_track.x, std::max(mm.min_track.x, mm.max_track.x));
            const int cy = std::clamp(w->rect.height(), mm.min_track.y, std::max(mm.min_track.y, mm.max_track.y));
            w->rect.right = w->rect.left + cx;
            w->rect.bottom = w->rect.top + cy;
            w->client = w->rect;
            cs.cx = cx;
            cs.cy = cy;
        }
    }
    if (!send_message(id, Msg::NcCreate, 0, reinterpret_cast<intptr_t>(&cs))) {
        abandon_creation(id);
        // Set after the cleanup, whose message handlers could otherwise overwrite it.
        set_last_error(Error::InvalidParameter);
        return {};
    }
    // The handler may have destroyed the window itself; the same check returns after the later
    // messages.
    if (!is_window(id)) return {};
    Rect rc;
    {
        Guard lock(mutex());
        rc = peek_locked(id.v)->rect;
    }
    // The window rectangle goes in and the handler turns it into the client rectangle, both in
    // parent coordinates.
    send_message(id, Msg::NcCalcSize, 0, reinterpret_cast<intptr_t>(&rc));
    {
        Guard lock(mutex());
        Window* w = peek_locked(id.v);
        if (!w) return {};
        w->client = rc;
    }
    // Unlike a refused WM_NCCREATE, this takes the full way out, WM_DESTROY included.
    if (send_message(id, Msg::Create, 0, reinterpret_cast<intptr_t>(&cs)) == -1) {
        destroy_window(id);
        set_last_error(Error::InvalidParameter);
        return {};
    }
    if (!is_window(id)) return {};
    if (ci.style & (Style::Minimize | Style::Maximize)) {
        // The state comes as a position change: WM_MOVE and WM_SIZE come from it.
        min_maximize(id, (ci.style & Style::Minimize) ? Show::Minimize : Show::Maximize);
    } else {
        Rect client;
        {
            Guard lock(mutex());
            Window* w = peek_locked(id.v);
            if (!w) return {};
            client = w->client;
        }
        send_message(id, Msg::Size, SizeType::Restored,
                     static_cast<intptr_t>(make_long(static_cast<uint32_t>(client.width()),
                                                     static_cast<uint32_t>(client.height()))));
        send_message(id, Msg::Move, 0, pack_point({client.left, client.top}));
    }
    // The low half of the parameter names the event and the high half carries the child's id, so
    // the id is cut to 16 bits there.
    if (child && !(ex & ExStyle::NoParentNotify) && is_window(id))
        send_message(ci.parent, Msg::ParentNotify, make_long(Msg::Create, static_cast<uint32_t>(ci.id_or_menu)),
                     static_cast<intptr_t>(id.v));
    if ((ci.style & Style::Visible) && is_window(id)) show_window(id, Show::Show);
    // Showing the window or notifying its parent runs handlers too, so the id is answered only if
    // the window is still there.
    return is_window(id) ? id : WinId{};
}

// Only the thread that made a window may destroy it, and the desktop cannot be destroyed.
// Everything needed later is copied under the lock first, as the messages may change the tree.
bool destroy_window(WinId id) {
    WinId parent_id;
    bool notify = false, visible = false, was_active = false;
    uintptr_t child_id = 0;
    std::vector<uint32_t> owned;
    {
        Guard lock(mutex());
        State& s = state();
        Window* w = find_locked(id);
        if (!w) return false;
        if (w == s.desktop || w->thread != current_thread_id()) {
            set_last_error(Error::AccessDenied);
            return false;
        }
        // A handler that destroys the window again while it is going gets true, and nothing is
        // done twice.
        if (w->destroying) return true;
        w->destroying = true;
        if (w->style & Style::Child) {
            parent_id = id_of(w->parent);
            notify = !(w->ex_style & ExStyle::NoParentNotify);
            child_id = w->id;
        }
        visible = (w->style & Style::Visible) != 0;
        was_active = s.active == w->self;
        s.windows.for_each([&](Window* o) {
            // Owned windows of other threads are not destroyed; free_window_locked() merely clears
            // their owner.
            if (o->owner == w && o->thread == w->thread) owned.push_back(o->self);
        });
    }
    if (notify)
        send_message(parent_id, Msg::ParentNotify, make_long(Msg::Destroy, static_cast<uint32_t>(child_id)),
                     static_cast<intptr_t>(id.v));
    if (visible) {
        set_window_pos(id, {}, 0, 0, 0, 0,
                       Swp::HideWindow | Swp::NoMove | Swp::NoSize | Swp::NoZOrder | Swp::NoActivate);
    } else if (was_active) {
        // A hidden window can still be the active one, and the hiding step above does not run for
        // it.
        set_active_window({});
    }
    {
        // Focus and capture leave the windows that are going.
        WinId focus_to, capture;
        bool move_focus = false;
        {
            Guard lock(mutex());
            State& s = state();
            Window* w = peek_locked(id.v);
            if (!w) return true;
            Window* f = peek_locked(s.focus);
            if (f && descends_locked(w, f)) {
                move_focus = true;
                // Focus anywhere inside a child passes to its parent; for a top-level window it
                // goes to no window.
                focus_to = (w->style & Style::Child) ? id_of(w->parent) : WinId{};
            }
            Window* c = peek_locked(s.capture);
            if (c && descends_locked(w, c)) capture = id_of(c);
            // The whole subtree is marked, so handlers that call destroy_window() on a descendant
            // during the sends below return early and leave the freeing to this call.
            std::vector<uint32_t> all{w->self};
            collect_preorder_locked(w, all);
            for (uint32_t v : all)
                if (Window* d = peek_locked(v)) d->destroying = true;
        }
        if (move_focus) set_focus(focus_to);
        if (capture) release_capture();
    }
    // Owned windows go before this one gets its WM_DESTROY. Destroying one may take others along,
    // hence the check.
    for (uint32_t o : owned)
        if (is_window(WinId{o})) destroy_window(WinId{o});
    if (!is_window(id)) return true;
    // Two passes: the tree hears WM_DESTROY while its windows still exist, and the second pass
    // frees them from the leaves up.
    send_destroy_tree(id);
    send_ncdestroy_tree(id);
    Guard lock(mutex());
    refresh_dcs_locked();
    return true;
}

bool is_window(WinId win) {
    Guard lock(mutex());
    return peek_locked(win.v) != nullptr;
}

WinId desktop_window() {
    Guard lock(mutex());
    return id_of(state().desktop);
}

uint64_t window_thread(WinId win) {
    Guard lock(mutex());
    Window* w = find_locked(win);
    return w ? w->thread : 0;
}

bool set_window_text(WinId win, std::string_view text) {
    // A string_view need not end in a zero byte, but the receiver of WM_SETTEXT expects one.
    const std::string copy(text);
    if (!is_window(win)) {
        set_last_error(WinError::InvalidWindowHandle);
        return false;
    }
    return send_message(win, Msg::SetText, 0, reinterpret_cast<intptr_t>(copy.c_str())) != 0;
}

std::string window_text(WinId win) {
    if (!is_window(win)) return {};
    const intptr_t n = send_message(win, Msg::GetTextLength, 0, 0);
    if (n <= 0) return {};
    // One byte more than the length, for the terminator. With length 5 the buffer has 6 bytes.
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    const intptr_t got = send_message(win, Msg::GetText, buf.size(), reinterpret_cast<intptr_t>(buf.data()));
    // The procedure's answer is not relied upon: below 0 becomes 0 and above n becomes n, so the
    // terminator is cut off and the size stays within the buffer.
    buf.resize(static_cast<size_t>(std::clamp<intptr_t>(got, 0, n)));
    return buf;
}

int window_text_length(WinId win) {
    if (!is_window(win)) return 0;
    return static_cast<int>(send_message(win, Msg::GetTextLength, 0, 0));
}

// Reads the stored text without a message, so the window procedure has no say and need not be
// responsive; window_text() may answer something else.
std::string internal_window_text(WinId win) {
    Guard lock(mutex());
    Window* w = find_locked(win);
    return w ? w->text : std::string();
}

namespace {

// One access path for the window data words: answers the old value.
intptr_t long_access(WinId win, int index, intptr_t value, bool write, size_t extra_size) {
    StyleStruct ss;
    {
        Guard lock(mutex());
        State& s = state();
        Window* w = find_locked(win);
        if (!w) return 0;
        // Indexes from 0 up are byte offsets into the extra block; negative ones select a field of
        // the window. The old value is read first, and a failed bounds check ends the access
        // before anything is written.
        if (index >= 0) {
            int64_t old = 0, v = value;
            if (!extra_rw(w, index, extra_size, &old, false)) return 0;
            if (write) extra_rw(w, index, extra_size, &v, true);
            return static_cast<intptr_t>(old);
        }
        intptr_t old = 0;
        switch (index) {
        case Gwl::WndProc:
            old = reinterpret_cast<intptr_t>(w->proc);
            if (write) {
                if (!value) {
                    set_last_error(Error::InvalidParameter);
                    return 0;
                }
                w->proc = reinterpret_cast<WndProc>(value);
            }
            return old;
        case Gwl::Instance:
            old = static_cast<intptr_t>(w->instance);
            if (write) w->instance = static_cast<uintptr_t>(value);
            return old;
        case Gwl::HwndParent: {
            // The word means the parent for a child and the owner for other windows. Writing
            // changes the owner alone, raised to its top-level window, with 0 clearing it; for a
            // child the write has no effect.
            const Window* p = (w->style & Style::Child) ? w->parent : w->owner;
            old = static_cast<intptr_t>(p && p != s.desktop ? p->self : 0);
            if (write && !(w->style & Style::Child)) {
                Window* o = value ? find_locked(static_cast<uint32_t>(value)) : nullptr;
                if (value && !o) return 0;
                w->owner = o && o != s.desktop ? root_locked(o) : nullptr;
            }
            return old;
        }
        case Gwl::Id:
            old = static_cast<intptr_t>(w->id);
            if (write) w->id = static_cast<uintptr_t>(value);
            return old;
        case Gwl::UserData:
            old = w->user_data;
            if (write) w->user_data = value;
            return old;
        case Gwl::Style:
        case Gwl::ExStyle:
            old = static_cast<intptr_t>(index == Gwl::Style ? w->style : w->ex_style);
            if (!write) return old;
            ss.old_style = static_cast<uint32_t>(old);
            ss.new_style = static_cast<uint32_t>(value);
            // A style write leaves the switch with both values noted and goes on outside the lock,
            // because it has to send messages.
            break;
        default: set_last_error(WinError::InvalidIndex); return 0;
        }
    }
    send_message(win, Msg::StyleChanging, static_cast<uintptr_t>(index), reinterpret_cast<intptr_t>(&ss));
    {
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w) return 0;
        const Ownership before = ownership_locked();
        (index == Gwl::Style ? w->style : w->ex_style) = ss.new_style;
        // Only a flip of the Visible bit leads to a new look at what is exposed: the exclusive or
        // keeps just the bits that differ.
        if ((ss.old_style ^ ss.new_style) & Style::Visible && index == Gwl::Style) {
            expose_locked(before, {});
            refresh_dcs_locked();
        }
    }
    send_message(win, Msg::StyleChanged, static_cast<uintptr_t>(index), reinterpret_cast<intptr_t>(&ss));
    return static_cast<intptr_t>(ss.old_style);
}

}  // namespace

// The sizes 4 and 8 matter for the extra block alone; the negative indexes use the full width in
// either form.
intptr_t window_long(WinId win, int index) { return long_access(win, index, 0, false, 4); }
intptr_t set_window_long(WinId win, int index, intptr_t value) { return long_access(win, index, value, true, 4); }
intptr_t window_long_ptr(WinId win, int index) { return long_access(win, index, 0, false, 8); }
intptr_t set_window_long_ptr(WinId win, int index, intptr_t value) { return long_access(win, index, value, true, 8); }

uint32_t window_style(WinId win) { return static_cast<uint32_t>(window_long(win, Gwl::Style)); }
uint32_t window_ex_style(WinId win) { return static_cast<uint32_t>(window_long(win, Gwl::ExStyle)); }

// Answers the previous procedure, which the new one can pass to call_window_proc() for messages it
// does not handle.
WndProc set_window_proc(WinId win, WndProc proc) {
    return reinterpret_cast<WndProc>(set_window_long_ptr(win, Gwl::WndProc, reinterpret_cast<intptr_t>(proc)));
}

intptr_t call_window_proc(WndProc proc, WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (!proc) return 0;
    return call_window(win, proc, msg, wp, lp, false);
}

WinId parent(WinId win) {
    Guard lock(mutex());
    Window* w = find_locked(win);
    if (!w) return {};
    const Window* p = (w->style & Style::Child) ? w->parent : w->owner;
    return p == state().desktop ? WinId{} : id_of(p);
}

WinId set_parent(WinId win, WinId new_parent) {
    Guard lock(mutex());
    State& s = state();
    Window* w = find_locked(win);
    if (!w || w == s.desktop) return {};
    Window* p = new_parent ? find_locked(new_parent) : s.desktop;
    if (!p) return {};
    // Hanging a window below itself or its own descendant would close a loop, and the walks up the
    // parent chain would never end.
    if (descends_locked(w, p)) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    Window* old = w->parent;
    const Ownership before = ownership_locked();
    std::erase(old->children, w);
    w->parent = p;
    insert_child_locked(p, w);
    // The stored rectangle is relative to the parent and is kept, so the window and its whole
    // subtree may land elsewhere on screen; all of them are listed as moved.
    std::vector<uint32_t> moved{w->self};
    collect_preorder_locked(w, moved);
    expose_locked(before, moved);
    refresh_dcs_locked();
    // An empty id is the answer both for a window that was top-level and for a failure.
    return old == s.desktop ? WinId{} : id_of(old);
}

WinId ancestor(WinId win, int how) {
    Guard lock(mutex());
    State& s = state();
    Window* w = find_locked(win);
    if (!w || w == s.desktop) return {};
    switch (how) {
    case Ga::Parent: return id_of(w->parent);
    case Ga::Root: return id_of(root_locked(w));
    case Ga::RootOwner: {
        Window* r = root_locked(w);
        while (r->owner) r = root_locked(r->owner);
        return id_of(r);
    }
    default: set_last_error(Error::InvalidParameter); return {};
    }
}

WinId get_window(WinId win, int cmd) {
    Guard lock(mutex());
    State& s = state();
    Window* w = find_locked(win);
    if (!w) return {};
    if (cmd == Gw::Child) return w->children.empty() ? WinId{} : id_of(w->children.front());
    if (cmd == Gw::Owner) return id_of(w->owner);
    if (cmd == Gw::EnabledPopup) {
        // The desktop's children are walked from the top, so the uppermost visible, enabled window
        // owned by w is answered.
        for (Window* t : s.desktop->children)
            if (t->owner == w && (t->style & Style::Visible) && !(t->style & Style::Disabled)) return id_of(t);
        return {};
    }
    // The desktop has no siblings. Any other window is in its parent's list, so the search below
    // finds it. Next means lower in the z-order and Prev higher.
    if (!w->parent) return {};
    const auto& sib = w->parent->children;
    const auto it = std::find(sib.begin(), sib.end(), w);
    switch (cmd) {
    case Gw::First: return id_of(sib.front());
    case Gw::Last: return id_of(sib.back());
    case Gw::Next: return it + 1 != sib.end() ? id_of(*(it + 1)) : WinId{};
    case Gw::Prev: return it != sib.begin() ? id_of(*(it - 1)) : WinId{};
    default: set_last_error(Error::InvalidParameter); return {};
    }
}

bool is_child(WinId parent_id, WinId win) {
    Guard lock(mutex());
    Window* p = peek_locked(parent_id.v);
    Window* w = peek_locked(win.v);
    if (!p || !w) return false;
    // Climbs only through windows with the Child style, so a top-level window ends the chain.
    // Unlike descends_locked(), a window is not its own child.
    while ((w->style & Style::Child) && w->parent) {
        w = w->parent;
        if (w == p) return true;
    }
    return false;
}

WinId find_window(std::string_view class_name_filter, std::string_view title) {
    return find_window_ex({}, {}, class_name_filter, title);
}

WinId find_window_ex(WinId parent_id, WinId after, std::string_view class_name_filter, std::string_view title) {
    Guard lock(mutex());
    State& s = state();
    Window* p = parent_id ? find_locked(parent_id) : s.desktop;
    if (!p) return {};
    // With a start window given, matching begins just below it. If it is not among these children,
    // nothing matches and the answer is empty.
    bool started = !after;
    for (Window* c : p->children) {
        if (!started) {
            started = c->self == after.v;
            continue;
        }
        if (matches(c, class_name_filter, title)) return id_of(c);
    }
    return {};
}

std::vector<WinId> z_order(WinId parent_id) {
    Guard lock(mutex());
    Window* p = parent_id ? find_locked(parent_id) : state().desktop;
    std::vector<WinId> out;
    if (p)
        for (Window* c : p->children) out.push_back(id_of(c));
    return out;
}

void enum_windows(const std::function<bool(WinId)>& f) {
    // The list is a snapshot and the callback runs without the lock, so it may create or destroy
    // windows: new ones are not visited and vanished ones are skipped. Answering false stops the
    // walk.
    for (WinId w : z_order())
        if (is_window(w) && !f(w)) return;
}

void enum_child_windows(WinId parent_id, const std::function<bool(WinId)>& f) {
    std::vector<uint32_t> all;
    {
        Guard lock(mutex());
        Window* p = find_locked(parent_id);
        if (!p) return;
        collect_preorder_locked(p, all);
    }
    for (uint32_t v : all)
        if (is_window(WinId{v}) && !f(WinId{v})) return;
}

Rect window_rect(WinId win) {
    Guard lock(mutex());
    Window* w = find_locked(win);
    return w ? screen_rect_locked(w) : Rect{};
}

Rect client_rect(WinId win) {
    Guard lock(mutex());
    Window* w = find_locked(win);
    return w ? Rect{0, 0, w->client.width(), w->client.height()} : Rect{};
}

Point client_to_screen(WinId win, Point p) {
    Guard lock(mutex());
    Window* w = find_locked(win);
    if (!w) return p;
    const Point o = client_origin_locked(w);
    return {p.x + o.x, p.y + o.y};
}

Point screen_to_client(WinId win, Point p) {
    Guard lock(mutex());
    Window* w = find_locked(win);
    if (!w) return p;
    const Point o = client_origin_locked(w);
    return {p.x - o.x, p.y - o.y};
}

// An empty id stands for the screen, with origin (0, 0). From origin (100, 50) to origin (30, 20),
// the point (5, 5) becomes (75, 35). Both windows are looked up before a point is changed, so a
// failure leaves the points as they were.
bool map_window_points(WinId from, WinId to, std::span<Point> points) {
    Guard lock(mutex());
    Point a{}, b{};
    if (from) {
        Window* w = find_locked(from);
        if (!w) return false;
        a = client_origin_locked(w);
    }
    if (to) {
        Window* w = find_locked(to);
        if (!w) return false;
        b = client_origin_locked(w);
    }
    for (Point& p : points) p = {p.x + a.x - b.x, p.y + a.y - b.y};
    return true;
}

WinId window_from_point(Point screen) {
    const uint64_t me = current_thread_id();
    std::unordered_set<uint32_t> skip;
    for (;;) {
        WinId cand;
        bool ask = false;
        {
            Guard lock(mutex());
            Window* w = window_at_locked(screen, &skip);
            if (!w) return {};
            cand = id_of(w);
            // Only windows of the calling thread are asked whether they are transparent; one of
            // another thread is answered as it is.
            ask = w->thread == me;
        }
        if (!ask) return cand;
        if (send_message(cand, Msg::NcHitTest, 0, pack_point(screen)) != Ht::Transparent) return cand;
        // The search starts again without this window, and thereby without its children too. The
        // set grows each round, so the loop ends at the latest when no window is left at the
        // point.
        skip.insert(cand.v);
    }
}

WinId child_window_from_point(WinId parent_id, Point client, uint32_t flags) {
    Guard lock(mutex());
    Window* p = find_locked(parent_id);
    if (!p) return {};
    // Outside the client area the answer is empty, while a point inside that hits no child gives
    // the parent itself. Only direct children are tried, and hidden or disabled ones count unless
    // the flags leave them out.
    if (!Rect{0, 0, p->client.width(), p->client.height()}.contains(client)) return {};
    for (Window* c : p->children) {
        if ((flags & Cwp::SkipInvisible) && !(c->style & Style::Visible)) continue;
        if ((flags & Cwp::SkipDisabled) && (c->style & Style::Disabled)) continue;
        if ((flags & Cwp::SkipTransparent) && (c->ex_style & ExStyle::Transparent)) continue;
        if (c->rect.contains(client)) return id_of(c);
    }
    return parent_id;
}

bool is_visible(WinId win) {
    Guard lock(mutex());
    Window* w = peek_locked(win.v);
    return w && visible_chain_locked(w);
}

// Looks at the window's own flag only; a disabled parent does not show here.
bool is_enabled(WinId win) {
    Guard lock(mutex());
    Window* w = peek_locked(win.v);
    return w && !(w->style & Style::Disabled);
}

bool is_zoomed(WinId win) {
    Guard lock(mutex());
    Window* w = peek_locked(win.v);
    return w && w->maximized;
}

bool is_iconic(WinId win) {
    Guard lock(mutex());
    Window* w = peek_locked(win.v);
    return w && w->minimized;
}

bool enable_window(WinId win, bool enable) {
    bool was_disabled = false, lose_focus = false, lose_capture = false;
    {
        Guard lock(mutex());
        State& s = state();
        Window* w = find_locked(win);
        if (!w) return false;
        was_disabled = (w->style & Style::Disabled) != 0;
        // The window is already in the wanted state, so no message is sent. The answer in either
        // case is whether it was disabled before.
        if (was_disabled == !enable) return was_disabled;
        if (enable) {
            w->style &= ~Style::Disabled;
        } else {
            w->style |= Style::Disabled;
            Window* f = peek_locked(s.focus);
            // Focus is taken away from anywhere inside the disabled window, but capture only if
            // the window itself holds it.
            lose_focus = f && descends_locked(w, f);
            lose_capture = s.capture == w->self;
        }
    }
    if (lose_focus) set_focus({});
    if (lose_capture) release_capture();
    send_message(win, Msg::Enable, enable ? 1 : 0, 0);
    return was_disabled;
}

}  // namespace plat::win
