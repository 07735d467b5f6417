/*
 * Records what each window owes the screen and turns it into painting. Invalidation gathers areas
 * and flags in the windows and wakes their threads; the queue side then picks a window for
 * WM_PAINT or sends pending frame messages, and begin_paint converts the gathered region into a
 * clipped device context. Releasing a context compares what was drawn with what was last presented
 * and feeds the dirty list. Functions ending in _locked work on the shared state and expect the
 * caller to hold the mutex. Messages go out only after the lock is dropped, so windows are looked
 * up again by id afterwards.
 */
#include "platform/win/painting/paint.h"

#include <algorithm>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/surface.h"
#include "platform/win/internal.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"

namespace plat::win {

namespace detail {

namespace {

constexpr size_t kMaxDirty = 64;  // beyond it the dirty list folds into its bounding box

Rect screen_bounds() {
    const gfx::Surface& s = gfx::screen_surface();
    return {0, 0, s.width(), s.height()};
}

Rect client_box(const Window* w) { return {0, 0, w->client.width(), w->client.height()}; }

// Takes the region by value, so shifting it to screen coordinates leaves the caller's client
// region as it was.
Region screen_of_client(const Window* w, Region r) {
    const Point o = client_origin_locked(w);
    r.offset(o.x, o.y);
    return r;
}

// The screen area a subtree shows, given what is left for it; records what each window keeps.
Region own_locked(const Window* w, const Region& avail, Ownership& out) {
    Region mine = avail.intersected(screen_rect_locked(w));
    Region left = mine;
    if (!mine.empty() && !w->minimized) {
        // Children share only the client area, so they cannot take the parent's frame. They are
        // walked front to back and each takes its part out of what is left: in a client area 100
        // wide, a front child over columns 0 to 60 leaves a second child over 40 to 100 just 60 to
        // 100, and the parent nothing.
        Region inside = mine.intersected(screen_client_locked(w));
        for (const Window* c : w->children) {
            if (!(c->style & Style::Visible)) continue;
            const Region got = own_locked(c, inside, out);
            if (got.empty()) continue;
            inside = inside.combined(got, gfx::RgnOp::Diff);
            left = left.combined(got, gfx::RgnOp::Diff);
        }
    }
    // The window records its area without its children, but the caller gets the area with them,
    // since the whole subtree covers whatever lies behind it. Children of a minimized window get
    // no entry, so expose_locked treats them as wholly new once they show again.
    out.windows[w->self] = std::move(left);
    return mine;
}

// Invalidates the part of a screen region that a window shows: the client part into the
// update region (with erase), the frame part as a frame to paint.
void invalidate_screen_part_locked(Window* w, const Region& screen_part) {
    const Region client = screen_part.intersected(screen_client_locked(w));
    if (!client.empty()) {
        Region r = client;
        const Point o = client_origin_locked(w);
        r.offset(-o.x, -o.y);
        // NoChildren, because expose_locked calls this for each window with that window's own
        // share; going down from here would invalidate areas that the children kept showing.
        invalidate_locked(w, &r, Rdw::Invalidate | Rdw::Erase | Rdw::NoChildren);
    }
    if (!screen_part.combined(client, gfx::RgnOp::Diff).empty()) {
        // A frame has no region of its own: a single exposed pixel of it makes the whole frame
        // due.
        w->nc_dirty = true;
        state().frames_due = true;
        wake_locked(w->thread);
    }
}

// The pointer leads into the list itself, so it must not be kept across a change of the list;
// begin_paint looks its record up again after make_dc_locked.
DcRecord* record_of_locked(gfx::DcId dc) {
    for (DcRecord& r : state().dcs)
        if (r.dc == dc) return &r;
    return nullptr;
}

// Area and visible region of a record as its window is now.
bool geometry_of_locked(const DcRecord& rec, Rect* area, Region* vis) {
    if (rec.use == DcUse::Screen) {
        *area = screen_bounds();
        *vis = Region(*area);
        return true;
    }
    const Window* w = peek_locked(rec.win);
    // With the window gone the outputs stay untouched, so callers must look at the answer before
    // using them.
    if (!w) return false;
    const bool client = rec.use == DcUse::Client;
    *area = client ? screen_client_locked(w) : screen_rect_locked(w);
    Region v = visible_region_locked(w, client, rec.flags);
    // The paint region is kept in client coordinates and converted at each call, so it travels
    // with a window that moves. The clip region is already in screen coordinates and stays where
    // it was given.
    if (rec.paint) v = v.combined(screen_of_client(w, *rec.paint), gfx::RgnOp::And);
    if (rec.clip) v = v.combined(*rec.clip, (rec.flags & Dcx::ExcludeRgn) ? gfx::RgnOp::Diff : gfx::RgnOp::And);
    *vis = std::move(v);
    return true;
}

// A record whose window is gone keeps the area and region it has.
void apply_locked(DcRecord& rec) {
    Rect area;
    Region vis;
    if (geometry_of_locked(rec, &area, &vis)) gfx::dc_set_area(rec.dc, area, vis);
}

// The record joins the list only once the context exists, so a failure leaves nothing to undo and
// gives a null id.
gfx::DcId make_dc_locked(DcRecord rec) {
    Rect area;
    Region vis;
    if (!geometry_of_locked(rec, &area, &vis)) return {};
    rec.dc = gfx::dc_for_area(area, vis);
    if (!rec.dc) return {};
    state().dcs.push_back(std::move(rec));
    return state().dcs.back().dc;
}

// What was drawn through a context since the last look is compared with what was presented
// last, and only the rows that differ are marked, so that a window whose tick draws nothing new
// (an idle program) presents nothing, and a small drawing (a meter, a position line) in a big
// window costs a comparison of its own pixels alone. Screens of other depths mark what was drawn.
// The context's own area bounds what it drew: it is where its window was when the context
// was made or last moved (a context of a window gone has none), and working out the visible
// region again at every release cost as much as making the context.
void dirty_of_locked(const DcRecord& rec) {
    const Rect drawn = gfx::dc_take_drawn(rec.dc);
    if (drawn.empty()) return;
    if (rec.use != DcUse::Screen && !peek_locked(rec.win)) return;
    const gfx::Surface& screen = gfx::screen_surface();
    const int width = screen.width();
    const Rect r = gfx::intersect(gfx::intersect(gfx::dc_area(rec.dc), drawn), {0, 0, width, screen.height()});
    if (r.empty()) return;
    if (screen.bpp() != 32) {
        mark_dirty_locked(r);
        return;
    }
    // The presented copy is only read here. note_presented_locked brings it up to date, so until
    // then a changed row keeps counting as different.
    std::vector<uint32_t>& shown = state().presented;
    shown.resize(size_t(width) * size_t(screen.height()));
    int first = -1, last = -1;
    for (int y = r.top; y < r.bottom; ++y) {
        const uint32_t* now = screen.row32(y) + r.left;
        const uint32_t* was = shown.data() + size_t(y) * size_t(width) + size_t(r.left);
        const size_t bytes = size_t(r.width()) * sizeof(uint32_t);
        if (std::memcmp(now, was, bytes) == 0) continue;
        if (first < 0) first = y;
        last = y;
    }
    // One rectangle spans the first to the last differing row, equal rows between them included:
    // if only rows 10 and 14 differ, the mark runs from top 10 to bottom 15, as the bottom is
    // exclusive.
    if (first >= 0) mark_dirty_locked({r.left, first, r.right, last + 1});
}

// Lists a parent before its children, which makes update_window and paint_frames serve parents
// first. Ids are gathered rather than pointers because handlers may destroy windows while the list
// is being worked through.
void collect_locked(const Window* w, std::vector<uint32_t>& out) {
    out.push_back(w->self);
    for (const Window* c : w->children) collect_locked(c, out);
}

// A region object wins over a rectangle. An empty answer means either that no area was given,
// which stands for the whole client area, or that the region could not be read; callers holding a
// region id must tell the two apart.
std::optional<Region> region_arg(const Rect* rect, gfx::GdiId rgn) {
    if (rgn) {
        Region r;
        if (gfx::rgn_get(rgn, &r)) return r;
        return std::nullopt;
    }
    if (rect) return Region(gfx::normalized(*rect));
    return std::nullopt;
}

// Sends WM_NCPAINT for a pending frame and WM_ERASEBKGND for a pending erase, without
// validating: what a window owes before it paints.
void erase_now(WinId win) {
    bool frame = false, erase = false;
    {
        Guard lock(mutex());
        Window* w = peek_locked(win.v);
        if (!w || !visible_chain_locked(w)) return;
        frame = w->nc_dirty;
        // Both flags are cleared before the messages go out, so an invalidation made by a handler
        // sets them afresh and is not lost.
        w->nc_dirty = false;
        erase = w->erase && !w->update.empty();
        w->erase = false;
    }
    if (frame) send_message(win, Msg::NcPaint, 1, 0);
    if (!erase) return;
    gfx::DcId dc;
    {
        Guard lock(mutex());
        // The WM_NCPAINT handler ran without the lock and may have destroyed the window.
        Window* w = peek_locked(win.v);
        if (!w) return;
        DcRecord rec;
        rec.win = win.v;
        rec.use = DcUse::Client;
        // The context is clipped to the update region, but the region itself stays, so WM_PAINT
        // still follows. The record is not marked as own, so release_dc deletes this context even
        // for a window class with its own one.
        rec.paint = w->update;
        dc = make_dc_locked(std::move(rec));
    }
    if (!dc) return;
    send_message(win, Msg::EraseBkgnd, dc.v, 0);
    release_dc(win, dc);
}

}  // namespace

// Walks the tree depth first and front to back, so a due parent is found before its children.
// Nothing is cleared here: the window remains a candidate until begin_paint or a validation
// empties its update region and internal paint flag.
bool paint_candidate_locked(const ThreadQueue& q, WinId filter, Message* out) {
    State& s = state();
    const Window* f = filter ? peek_locked(filter.v) : nullptr;
    const auto due = [](const Window* w) { return !w->update.empty() || w->internal_paint; };
    // Pushed in reverse so that the frontmost window is on top of the stack; the children below
    // are pushed the same way.
    std::vector<const Window*> stack(s.desktop->children.rbegin(), s.desktop->children.rend());
    while (!stack.empty()) {
        const Window* w = stack.back();
        stack.pop_back();
        // Leaving the window out also leaves out its whole subtree, since its children are not
        // pushed.
        if (!(w->style & Style::Visible) || w->minimized) continue;
        if (w->thread == q.id && due(w) && (!f || descends_locked(f, w))) {
            // Siblings that do not clip one another paint from the bottom up, so that the one
            // above ends on top, with whatever it draws on its parent around itself.
            if (!is_top_level(w) && !(w->style & Style::ClipSiblings)) {
                const auto& siblings = w->parent->children;
                // Goes on to the end of the list, so the rearmost match wins. With siblings A, B
                // and C from front to back, all due and none clipping, C is chosen first, then B,
                // then A on later calls.
                for (auto it = std::find(siblings.begin(), siblings.end(), w) + 1; it != siblings.end(); ++it) {
                    const Window* below = *it;
                    if ((below->style & Style::Visible) && !(below->style & Style::ClipSiblings) &&
                        below->thread == q.id && due(below) && (!f || descends_locked(f, below)))
                        w = below;
                }
            }
            *out = Message{id_of(w), Msg::Paint, 0, 0, clock_ms(), s.input.cursor};
            return true;
        }
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
    }
    return false;
}

void paint_frames(ThreadQueue& q, WinId filter) {
    std::vector<uint32_t> due;
    {
        Guard lock(mutex());
        State& s = state();
        // Spares the walk over all windows when no frame is pending.
        if (!s.frames_due) return;
        const Window* f = filter ? peek_locked(filter.v) : nullptr;
        std::vector<uint32_t> all;
        for (const Window* t : s.desktop->children) collect_locked(t, all);
        bool waiting = false;   // frames left for another thread, a filter or a later look
        // A parent that still paints (and does not clip its children) would paint over a
        // child's frame: that frame waits for the parent, or for the child's own WM_PAINT.
        const auto parent_paints = [](const Window* w) {
            // Stops below the desktop, which is the one window without a parent.
            for (const Window* p = w->parent; p && p->parent; p = p->parent)
                if (!(p->style & Style::ClipChildren) && (!p->update.empty() || p->internal_paint)) return true;
            return false;
        };
        for (uint32_t v : all) {
            // Needs no null check: the ids were collected under this same lock, so the windows
            // still exist.
            Window* w = peek_locked(v);
            if (!w->nc_dirty) continue;
            if (w->thread != q.id || !visible_chain_locked(w) || (f && !descends_locked(f, w)) || parent_paints(w)) {
                waiting = true;
                continue;
            }
            w->nc_dirty = false;
            due.push_back(v);
        }
        // Stays set while any frame was passed over, otherwise the early return above would hide
        // that frame from later calls.
        s.frames_due = waiting;
    }
    for (uint32_t v : due) send_message(WinId{v}, Msg::NcPaint, 1, 0);
}

// Applies one set of flags to a window and, where they ask for it, to its children. The region is
// in client coordinates and is cut to the client area; null means all of it, whereas an empty
// region means none.
void invalidate_locked(Window* w, const Region* client_rgn, uint32_t flags) {
    const Rect box = client_box(w);
    const Region r = client_rgn ? client_rgn->intersected(box) : Region(box);
    if (flags & Rdw::InternalPaint) {
        w->internal_paint = true;
        wake_locked(w->thread);
    }
    if (flags & Rdw::Invalidate) {
        // An empty area sets no erase flag, as there would be no update region to erase.
        if (!r.empty()) {
            w->update = w->update.combined(r, gfx::RgnOp::Or);
            if (flags & Rdw::Erase) w->erase = true;
        }
        if (flags & Rdw::Frame) {
            w->nc_dirty = true;
            state().frames_due = true;
        }
        wake_locked(w->thread);
    } else if (flags & Rdw::Validate) {
        // Reached only without Invalidate, which wins when both flags are given. A pending erase
        // survives a partial validation and is dropped when nothing is left to update, or on
        // request.
        w->update = w->update.combined(r, gfx::RgnOp::Diff);
        if (w->update.empty() || (flags & Rdw::NoErase)) w->erase = false;
        if (flags & Rdw::NoInternalPaint) w->internal_paint = false;
        if (flags & Rdw::NoFrame) w->nc_dirty = false;
    }
    // AllChildren prevails over NoChildren and ClipChildren. Without it only an invalidation goes
    // down, and a validation stops at this window.
    const bool children = (flags & Rdw::AllChildren) ||
                          (!(flags & Rdw::NoChildren) && !(w->style & Style::ClipChildren) && (flags & Rdw::Invalidate));
    if (!children) return;
    for (Window* c : w->children) {
        // A child's rect and client are in this window's client coordinates. With the area 0,0 to
        // 50,50, a child rect 40,40 to 100,100 and its client 42,42 to 98,98, the part is 40,40 to
        // 50,50 and the child receives 0,0 to 8,8 in its own coordinates.
        const Region part = r.intersected(c->rect);
        if (part.empty()) continue;
        Region inside = part.intersected(c->client);
        inside.offset(-c->client.left, -c->client.top);
        // The caller's Frame flag does not pass down as it is; each child gets it only if the area
        // reaches outside its client part. In that case the inside region may be empty and the
        // call still marks the frame.
        uint32_t cf = flags & ~Rdw::Frame;
        // What covers a child's frame repaints that frame too.
        if ((flags & Rdw::Invalidate) && !part.combined(Region(c->client), gfx::RgnOp::Diff).empty()) cf |= Rdw::Frame;
        invalidate_locked(c, &inside, cf);
    }
}

// A snapshot of which window shows which part of the screen. Top-level windows take their share
// front to back, and what none of them takes is the desktop's.
Ownership ownership_locked() {
    State& s = state();
    Ownership out;
    Region avail(screen_bounds());
    for (const Window* t : s.desktop->children) {
        if (!(t->style & Style::Visible)) continue;
        const Region got = own_locked(t, avail, out);
        avail = avail.combined(got, gfx::RgnOp::Diff);
    }
    out.desktop = std::move(avail);
    return out;
}

// Expects the snapshot taken before the windows changed and compares it with one taken now. A
// window that showed columns 0 to 50 and now shows 0 to 80 gets only 50 to 80 invalidated.
void expose_locked(const Ownership& before, const std::vector<uint32_t>& moved) {
    const Ownership after = ownership_locked();
    for (const auto& [v, region] : after.windows) {
        if (region.empty()) continue;
        Window* w = peek_locked(v);
        if (!w) continue;
        Region fresh = region;
        // A window listed as moved repaints all it shows, because even the places it covered
        // before now show a different part of it.
        const bool all = std::find(moved.begin(), moved.end(), v) != moved.end();
        if (!all) {
            const auto it = before.windows.find(v);
            // A window missing from the earlier snapshot keeps its full region as fresh.
            if (it != before.windows.end()) fresh = region.combined(it->second, gfx::RgnOp::Diff);
        }
        if (!fresh.empty()) invalidate_screen_part_locked(w, fresh);
    }
    const Region desk = after.desktop.combined(before.desktop, gfx::RgnOp::Diff);
    if (!desk.empty()) fill_desktop_locked(desk);
}

Region visible_region_locked(const Window* w, bool client, uint32_t dcx_flags) {
    if (!visible_chain_locked(w)) return {};
    Region vis(gfx::intersect(client ? screen_client_locked(w) : screen_rect_locked(w), screen_bounds()));
    // Cuts by the client area of each ancestor up to the top-level window; the desktop is left
    // out.
    for (const Window* p = w->parent; p && p->parent; p = p->parent)
        vis = vis.intersected(screen_client_locked(p));
    for (const Window* c = w; c->parent; c = c->parent) {
        // Siblings in front of an ancestor hide this window too, so the test is repeated for each
        // level. The ClipSiblings flag of the context counts only for the window itself, while
        // ancestors go by their style.
        const bool clip = is_top_level(c) || (c->style & Style::ClipSiblings) || (c == w && (dcx_flags & Dcx::ClipSiblings));
        if (!clip) continue;
        for (const Window* sib : c->parent->children) {
            // Child lists run from front to back, so what follows the window lies behind it and
            // hides nothing.
            if (sib == c) break;
            if (sib->style & Style::Visible) vis = vis.combined(Region(screen_rect_locked(sib)), gfx::RgnOp::Diff);
        }
    }
    if (((w->style & Style::ClipChildren) || (dcx_flags & Dcx::ClipChildren)) && !w->minimized)
        for (const Window* c : w->children)
            if (c->style & Style::Visible) vis = vis.combined(Region(screen_rect_locked(c)), gfx::RgnOp::Diff);
    return vis;
}

// Gives contexts held across a change of the windows their new area and clip. Drawing not yet
// picked up by dirty_of_locked is afterwards judged against the new area, so
// mark_held_dcs_dirty_locked belongs before such a change.
void refresh_dcs_locked() {
    for (DcRecord& rec : state().dcs)
        if (rec.use == DcUse::Screen || peek_locked(rec.win)) apply_locked(rec);
}

void release_window_dcs_locked(uint32_t win) {
    auto& dcs = state().dcs;
    for (auto it = dcs.begin(); it != dcs.end();) {
        if (it->win != win || it->use == DcUse::Screen) {
            ++it;
            continue;
        }
        // Other contexts keep their record, so that a later release_dc still finds and deletes
        // them.
        if (it->own) {
            gfx::dc_delete(it->dc);
            it = dcs.erase(it);
        } else {
            // Still held by its caller: it draws nowhere until released.
            gfx::dc_set_area(it->dc, {}, Region());
            ++it;
        }
    }
}

void mark_dirty_locked(const Rect& screen) {
    const Rect r = gfx::intersect(screen, screen_bounds());
    if (r.empty()) return;
    auto& d = state().dirty;
    // A rectangle inside one already listed adds nothing. Larger ones are appended without
    // removing those they cover; the 65th entry folds the whole list into one box.
    for (const Rect& e : d)
        if (gfx::intersect(e, r) == r) return;
    d.push_back(r);
    if (d.size() > kMaxDirty) {
        Rect all;
        for (const Rect& e : d) all = gfx::unite(all, e);
        d.assign(1, all);
    }
}

// Copies the presented rectangles into the comparison copy and answers whether any pixel in them
// differed. At depths other than 32 there is no copy: any rectangle counts as a change and the
// bounds are not written.
bool note_presented_locked(const std::vector<Rect>& rects, Rect* changed_bounds) {
    const gfx::Surface& screen = gfx::screen_surface();
    if (screen.bpp() != 32) return !rects.empty();
    const int width = screen.width();
    std::vector<uint32_t>& shown = state().presented;
    // Must be read before the resize, which fills the new copy with zeros: a first picture of zero
    // pixels would otherwise compare as unchanged.
    bool changed = shown.empty() && !rects.empty();
    shown.resize(size_t(width) * size_t(screen.height()));
    Rect bounds{};
    for (const Rect& dirty : rects) {
        const Rect r = gfx::intersect(dirty, {0, 0, width, screen.height()});
        for (int y = r.top; y < r.bottom; ++y) {
            uint32_t* to = shown.data() + size_t(y) * size_t(width) + size_t(r.left);
            const size_t bytes = size_t(r.width()) * sizeof(uint32_t);
            // Once a change is known, comparing goes on only if the caller wants the bounds. These
            // grow by whole rows of the rectangle, not by single pixels.
            if ((!changed || changed_bounds) && std::memcmp(to, screen.row32(y) + r.left, bytes) != 0) {
                changed = true;
                if (changed_bounds) {
                    const Rect row{r.left, y, r.right, y + 1};
                    bounds = gfx::unite(bounds, row);
                }
            }
            // Copied even when the comparison was skipped, or later comparisons would run against
            // stale rows.
            std::memcpy(to, screen.row32(y) + r.left, bytes);
        }
    }
    if (changed_bounds) *changed_bounds = bounds;
    return changed;
}

// Picks up drawing through contexts that are still held, which would otherwise show only after
// their release.
void mark_held_dcs_dirty_locked() {
    for (const DcRecord& rec : state().dcs) dirty_of_locked(rec);
}

// Windows may still keep the id of their own context; record_of_locked then finds no record for
// it, and the next request makes a new one. With the presented copy empty, the next presentation
// counts as changed.
void reset_dcs_locked() {
    for (const DcRecord& rec : state().dcs) gfx::dc_delete(rec.dc);
    state().dcs.clear();
    state().dirty.clear();
    state().presented.clear();
}

void fill_desktop_locked(const Region& screen_rgn) {
    // This context gets no record, so no release will look at what it drew; the area is marked
    // dirty by hand below. The fill uses the bounding box, and the context's region keeps it off
    // the windows.
    const gfx::DcId dc = gfx::dc_for_area(screen_bounds(), screen_rgn);
    if (!dc) return;
    gfx::fill_rect(dc, screen_rgn.box(), background_brush(state().desktop->cls->info.background));
    gfx::dc_delete(dc);
    mark_dirty_locked(screen_rgn.box());
}

}  // namespace detail

using namespace detail;

namespace {

// Without one of these flags a call leaves the update state alone, so UpdateNow or EraseNow by
// itself only carries out what is already pending.
constexpr uint32_t kChanges = Rdw::Invalidate | Rdw::Validate | Rdw::InternalPaint | Rdw::NoInternalPaint;

bool redraw_impl(WinId win, const std::optional<Region>& r, uint32_t flags) {
    std::vector<uint32_t> targets;
    {
        Guard lock(mutex());
        State& s = state();
        if (win) {
            Window* w = find_locked(win);
            if (!w) return false;
            if (flags & kChanges) invalidate_locked(w, r ? &*r : nullptr, flags);
            targets.push_back(w->self);
        } else {
            // The null window stands for every top-level window, in screen coordinates.
            for (Window* t : s.desktop->children) {
                std::optional<Region> part;
                if (r) {
                    // Where the area misses a window the part is an empty region, not a missing
                    // one, so that window gets nothing invalidated instead of everything.
                    part = r->intersected(screen_client_locked(t));
                    const Point o = client_origin_locked(t);
                    part->offset(-o.x, -o.y);
                }
                if (flags & kChanges) invalidate_locked(t, part ? &*part : nullptr, flags);
                targets.push_back(t->self);
            }
            // The desktop keeps no update region here, so its visible share is filled at once.
            if ((flags & Rdw::Invalidate) && (flags & Rdw::Erase)) {
                const Ownership o = ownership_locked();
                fill_desktop_locked(r ? o.desktop.combined(*r, gfx::RgnOp::And) : o.desktop);
            }
        }
    }
    // Runs after the lock is released, since both ways take it again and send messages. UpdateNow
    // takes precedence over EraseNow.
    if (flags & Rdw::UpdateNow) {
        for (uint32_t t : targets) update_window(WinId{t});
    } else if (flags & Rdw::EraseNow) {
        for (uint32_t t : targets) erase_now(WinId{t});
    }
    return true;
}

}  // namespace

bool invalidate_rect(WinId win, const Rect* rect, bool erase) {
    const uint32_t all = win ? 0 : Rdw::Frame | Rdw::AllChildren;  // the null window: everything
    return redraw_impl(win, region_arg(rect, {}), Rdw::Invalidate | (erase ? Rdw::Erase : 0) | all);
}

bool invalidate_rgn(WinId win, gfx::GdiId rgn, bool erase) {
    const std::optional<Region> r = region_arg(nullptr, rgn);
    // An unreadable region must fail here, as an empty argument would go on to mean the whole
    // client area.
    if (rgn && !r) return false;
    return redraw_impl(win, r, Rdw::Invalidate | (erase ? Rdw::Erase : 0));
}

bool validate_rect(WinId win, const Rect* rect) { return redraw_impl(win, region_arg(rect, {}), Rdw::Validate); }

bool validate_rgn(WinId win, gfx::GdiId rgn) {
    const std::optional<Region> r = region_arg(nullptr, rgn);
    if (rgn && !r) return false;
    return redraw_impl(win, r, Rdw::Validate);
}

bool redraw_window(WinId win, const Rect* rect, gfx::GdiId rgn, uint32_t flags) {
    const std::optional<Region> r = region_arg(rect, rgn);
    if (rgn && !r) return false;
    return redraw_impl(win, r, flags);
}

bool update_rect(WinId win, Rect* out, bool erase) {
    Rect box;
    {
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w) return false;
        // Read before the erase, whose handler may change the update region, and cut to the client
        // area as it is now.
        box = gfx::intersect(w->update.box(), client_box(w));
    }
    if (erase) erase_now(win);
    if (out) *out = box;
    return !box.empty();
}

gfx::RgnType update_rgn(WinId win, gfx::GdiId rgn, bool erase) {
    Region r;
    {
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w) return gfx::RgnType::Error;
        r = w->update;
    }
    // The region is stored before the erase, so a failure returns with the erase still pending.
    if (!gfx::rgn_assign(rgn, r)) return gfx::RgnType::Error;
    if (erase) erase_now(win);
    return r.type();
}

bool update_window(WinId win) {
    std::vector<uint32_t> all;
    {
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w) return false;
        collect_locked(w, all);
    }
    for (uint32_t v : all) {
        bool frame = false, paint = false;
        {
            Guard lock(mutex());
            // Looked up anew for each id, because the handlers of windows earlier in the list may
            // have destroyed, hidden or validated this one.
            Window* w = peek_locked(v);
            if (!w || !visible_chain_locked(w)) continue;
            paint = !w->update.empty() || w->internal_paint;
            // When painting is due as well, the frame flag is left set and begin_paint sends
            // WM_NCPAINT from within WM_PAINT.
            frame = w->nc_dirty && !paint;
            if (frame) w->nc_dirty = false;
        }
        if (frame) send_message(WinId{v}, Msg::NcPaint, 1, 0);
        if (paint) send_message(WinId{v}, Msg::Paint, 0, 0);
    }
    return true;
}

// Works in two locked steps with WM_NCPAINT between them, so the update region is read only after
// the frame handler has run and may have changed it.
gfx::DcId begin_paint(WinId win, PaintInfo* info) {
    bool frame = false;
    {
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w) return {};
        frame = w->nc_dirty;
        w->nc_dirty = false;
    }
    if (frame) send_message(win, Msg::NcPaint, 1, 0);
    Region upd;
    bool erase = false;
    gfx::DcId dc;
    {
        Guard lock(mutex());
        Window* w = find_locked(win);
        if (!w) return {};
        upd = w->update.intersected(client_box(w));
        erase = w->erase;
        // Validated before WM_ERASEBKGND and the drawing, so whatever is invalidated during them
        // counts toward the next WM_PAINT.
        w->update = Region();
        w->erase = false;
        w->internal_paint = false;
        if (w->cls->info.style & ClassStyle::OwnDc) {
            DcRecord* own = w->own_dc ? record_of_locked(w->own_dc) : nullptr;
            if (!own) {
                DcRecord rec;
                rec.win = win.v;
                rec.own = true;
                w->own_dc = make_dc_locked(std::move(rec));
                own = record_of_locked(w->own_dc);
            }
            if (own) {
                // The lasting context is narrowed to the update region for this painting only;
                // release_dc takes the limit off again.
                own->paint = upd;
                apply_locked(*own);
                dc = own->dc;
            }
        } else {
            DcRecord rec;
            rec.win = win.v;
            rec.paint = upd;
            dc = make_dc_locked(std::move(rec));
        }
    }
    if (!dc) return {};
    bool erased = false;
    if (erase) erased = send_message(win, Msg::EraseBkgnd, dc.v, 0) != 0;
    if (info) {
        info->dc = dc;
        // Tells the painter to erase the background itself when an erase was due and the handler
        // answered zero.
        info->erase = erase && !erased;
        info->paint = upd.box();
    }
    return dc;
}

// Only gives the context back; the window was already validated in begin_paint.
bool end_paint(WinId win, const PaintInfo& info) { return release_dc(win, info.dc); }

gfx::DcId get_dc(WinId win) { return get_dc_ex(win, {}, 0); }

gfx::DcId get_window_dc(WinId win) { return get_dc_ex(win, {}, Dcx::Window); }

gfx::DcId get_dc_ex(WinId win, gfx::GdiId clip, uint32_t flags) {
    Guard lock(mutex());
    DcRecord rec;
    rec.flags = flags;
    if (!win) {
        rec.use = DcUse::Screen;
        return make_dc_locked(std::move(rec));
    }
    Window* w = find_locked(win);
    if (!w) return {};
    rec.win = win.v;
    rec.use = (flags & Dcx::Window) ? DcUse::Window : DcUse::Client;
    // The clip region is ignored unless one of the two flags says how to use it.
    if (clip && (flags & (Dcx::ExcludeRgn | Dcx::IntersectRgn))) {
        Region r;
        if (!gfx::rgn_get(clip, &r)) return {};
        rec.clip = std::move(r);
    }
    // The window's lasting context serves only plain client requests. A clip region, a
    // whole-window request or the Cache flag gets a separate context, leaving the shared one
    // undisturbed.
    const bool own = (w->cls->info.style & ClassStyle::OwnDc) && rec.use == DcUse::Client && !(flags & Dcx::Cache) &&
                     !rec.clip;
    if (own) {
        if (DcRecord* o = w->own_dc ? record_of_locked(w->own_dc) : nullptr) {
            // There is one context for all such callers, so the latest flags replace the earlier
            // ones for anyone still holding it.
            o->flags = flags;
            apply_locked(*o);
            return o->dc;
        }
        rec.own = true;
        w->own_dc = make_dc_locked(std::move(rec));
        return w->own_dc;
    }
    return make_dc_locked(std::move(rec));
}

bool release_dc(WinId win, gfx::DcId dc) {
    (void)win;  // the context knows its window
    Guard lock(mutex());
    auto& dcs = state().dcs;
    auto it = std::find_if(dcs.begin(), dcs.end(), [&](const DcRecord& r) { return r.dc == dc; });
    if (it == dcs.end()) {
        set_last_error(Error::InvalidHandle);
        return false;
    }
    // Must come before the context is deleted or its area set again, since both the drawn bounds
    // and the area are read from it.
    dirty_of_locked(*it);
    if (it->own) {
        // A lasting context stays in the list; without its paint region it covers the window's
        // full visible client area again.
        it->paint.reset();
        apply_locked(*it);
        return true;
    }
    gfx::dc_delete(it->dc);
    dcs.erase(it);
    return true;
}

gfx::GdiId visible_region(WinId win, bool client) {
    Guard lock(mutex());
    Window* w = find_locked(win);
    if (!w) return {};
    // Passes no context flags, so clipping of siblings and children follows the window styles
    // alone.
    const Region r = visible_region_locked(w, client, 0);
    if (r.empty()) return {};
    return gfx::rgn_from(r);
}

}  // namespace plat::win
