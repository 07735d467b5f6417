/*
 * Keeps the device contexts and turns the ids they hold into what drawing needs: a surface, a
 * visible region in surface coordinates, colours and brush pixels. A DcState holds ids whose
 * reference counts are kept by hand, so select, save_dc, restore_dc and dc_delete retain and
 * release them as states are copied or dropped. Logical coordinates become device ones through the
 * window and viewport origins, and surface ones by adding the area's corner. The visible region is
 * cached per DC: code that changes the clip, area, visible region or bitmap calls clip_changed,
 * and clip_of rebuilds it on next use. Public functions take the global lock, while the detail
 * helpers expect it held.
 */
#include "platform/gfx/dc.h"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <utility>

#include "platform/gfx/internal.h"

namespace plat::gfx {

namespace detail {

namespace {

// A plain copy of a DcState does not count its references, so each copy that is kept must be
// passed through here once and later through release_state.
void retain_state(const DcState& st) {
    for (uint32_t v : {st.pen, st.brush, st.font, st.palette, st.bitmap}) retain(v);
}

// Saved states count too: a bitmap replaced in the current state may come back through restore_dc.
bool holds_bitmap(const Dc& dc, uint32_t bmp) {
    if (dc.st.bitmap == bmp) return true;
    return std::any_of(dc.saved.begin(), dc.saved.end(), [&](const DcState& s) { return s.bitmap == bmp; });
}

// Frees a bitmap for other DCs once this one no longer refers to it.
void settle_bitmap(const Dc& dc, uint32_t bmp) {
    if (!bmp || holds_bitmap(dc, bmp)) return;
    // The owner check leaves a claim made by another DC untouched, and an id that no longer
    // resolves is skipped.
    if (BitmapObj* b = find_as<BitmapObj>(bmp, ObjKind::Bitmap); b && b->dc == dc.self) b->dc = 0;
}

// Call this only after st has been taken out of dc. settle_bitmap looks at what the DC still
// holds, so a state left in place would keep its bitmap claimed.
void release_state(const Dc& dc, const DcState& st) {
    for (uint32_t v : {st.pen, st.brush, st.font, st.palette, st.bitmap}) release(v);
    settle_bitmap(dc, st.bitmap);
}

// Expects x and y within the 8 by 8 cell, 0 to 7. BDiagonal, for example, sets (0,7), (1,6) and so
// on to (7,0), which joins up when the cell repeats.
bool hatch_bit(HatchStyle h, int x, int y) {
    switch (h) {
    case HatchStyle::Horizontal: return y == 0;
    case HatchStyle::Vertical: return x == 0;
    case HatchStyle::FDiagonal: return x == y;
    case HatchStyle::BDiagonal: return x + y == 7;
    case HatchStyle::Cross: return x == 0 || y == 0;
    case HatchStyle::DiagCross: return x == y || x + y == 7;
    }
    return false;
}

// Starts every DC with the stock objects. Only a memory DC gets a bitmap id, the shared default;
// the others hold 0 and draw on the screen.
DcId make_dc(DcKind kind, Rect area, std::optional<Region> vis) {
    State& s = state();
    auto dc = std::make_unique<Dc>();
    dc->kind = kind;
    dc->area = area;
    dc->vis = std::move(vis);
    dc->st.pen = s.stock[size_t(Stock::BlackPen)];
    dc->st.brush = s.stock[size_t(Stock::WhiteBrush)];
    dc->st.font = s.stock[size_t(Stock::SystemFont)];
    dc->st.palette = s.stock[size_t(Stock::DefaultPalette)];
    dc->st.bitmap = kind == DcKind::Memory ? s.default_bitmap : 0;
    retain_state(dc->st);
    Dc* raw = dc.get();
    const uint32_t v = s.dcs.add(std::move(dc));
    if (!v) {
        set_last_error(Error::NotEnoughMemory);
        return {};
    }
    // The handle exists only once the table has taken the object, so self is filled in afterwards.
    // Bitmap claims compare against it.
    raw->self = v;
    return DcId{v};
}

// The DC's area moved to start at (0,0), which is the coordinate system st.clip is kept in.
Rect device_rect(Dc& dc) {
    const Rect a = area_of(dc);
    return {0, 0, a.width(), a.height()};
}

// Classifies the region that can really be drawn on, after the area, surface and visible region
// have cut it, not st.clip alone. The clip functions answer this value.
RgnType visible_type(Dc& dc) { return clip_of(dc).type(); }

// The clip region to narrow: the current one, or the whole device area.
Region clip_base(Dc& dc) { return dc.st.clip ? *dc.st.clip : Region(device_rect(dc)); }

// Leaves out the area's corner, unlike surface_offset, because st.clip is relative to the area.
// With window origin (10,0) and viewport origin (0,5), logical (12,3) becomes device (2,8).
Rect logical_to_device(const Dc& dc, const Rect& r) {
    const int dx = dc.st.vp_org.x - dc.st.win_org.x, dy = dc.st.vp_org.y - dc.st.win_org.y;
    return offset(normalized(r), dx, dy);
}

} // namespace

// A memory DC whose bitmap id does not resolve falls through to the screen, as the other kinds do.
Surface& surface_of(Dc& dc) {
    if (dc.kind == DcKind::Memory)
        if (BitmapObj* b = find_as<BitmapObj>(dc.st.bitmap, ObjKind::Bitmap)) return *b->surface;
    return *state().screen;
}

// A memory DC has no stored area; its size follows the selected bitmap, so selecting another one
// changes the area and the clip.
Rect area_of(Dc& dc) {
    if (dc.kind == DcKind::Memory) {
        const Surface& s = surface_of(dc);
        return {0, 0, s.width(), s.height()};
    }
    return dc.area;
}

// Answers a reference into the DC's own cache, in surface coordinates. A later rebuild overwrites
// the region behind it, so do not keep it across a clip change.
const Region& clip_of(Dc& dc) {
    const uint64_t epoch = state().screen_epoch;
    if (!dc.clip_valid || dc.clip_epoch != epoch) {
        const Surface& s = surface_of(dc);
        const Rect a = area_of(dc);
        // An area may reach past the surface, so it is cut here. An area from 700 to 900 on a
        // surface 800 wide is visible only from 700 to 800.
        Rect bound = intersect(a, {0, 0, s.width(), s.height()});
        // A rectangular clip narrows the bound first, so the visible region is cut only once.
        const bool rect_clip = dc.st.clip && (dc.st.clip->is_rect() || dc.st.clip->empty());
        // The clip is relative to the area, the bound to the surface. With the area's corner at
        // (100,50), a clip box of (10,10)-(30,30) becomes (110,60)-(130,80).
        if (rect_clip) bound = intersect(bound, offset(dc.st.clip->box(), a.left, a.top));
        Region r = dc.vis ? dc.vis->intersected(bound) : Region(bound);
        // A clip of several rectangles cannot be folded into the bound, so a copy is shifted and
        // intersected; st.clip itself must stay relative to the area.
        if (dc.st.clip && !rect_clip) {
            Region c = *dc.st.clip;
            c.offset(a.left, a.top);
            r = r.combined(c, RgnOp::And);
        }
        dc.clip_cache = std::move(r);
        dc.clip_valid = true;
        dc.clip_epoch = epoch;
    }
    return dc.clip_cache;
}

// Needed after a change to the clip, area, visible region or selected bitmap. Changing the origins
// does not need it, since the cached region does not depend on them.
void clip_changed(Dc& dc) { dc.clip_valid = false; }

Target target_of(Dc& dc) {
    Surface* s = &surface_of(dc);
    // Passes the drawn rectangle only for the screen, so drawing into a bitmap is not recorded as
    // screen change.
    return {s, &clip_of(dc), s == state().screen.get() ? &dc.drawn : nullptr};
}

void note_drawn(Dc& dc, const Rect& r) {
    // Keeps one bounding rectangle rather than a region: marks at (0,0)-(10,10) and
    // (50,50)-(60,60) are recorded as (0,0)-(60,60).
    if (!r.empty() && &surface_of(dc) == state().screen.get()) dc.drawn = unite(dc.drawn, r);
}

// The amount to add to a logical point to reach the surface. With the area at (100,50), window
// origin (10,0) and viewport origin (0,0) it is (90,50), so logical (12,3) lands on (102,53).
Point surface_offset(const Dc& dc) {
    const Point a = dc.kind == DcKind::Memory ? Point{} : Point{dc.area.left, dc.area.top};
    return {a.x + dc.st.vp_org.x - dc.st.win_org.x, a.y + dc.st.vp_org.y - dc.st.win_org.y};
}

// The stock palette must already exist: the result of the lookup is dereferenced without a check.
// The stock fallbacks for font, pen and brush below rely on the same.
PaletteObj& default_palette() {
    return *find_as<PaletteObj>(state().stock[size_t(Stock::DefaultPalette)], ObjKind::Palette);
}

PaletteObj& palette_of(Dc& dc) {
    if (PaletteObj* p = find_as<PaletteObj>(dc.st.palette, ObjKind::Palette)) return *p;
    return default_palette();
}

FontObj& font_of(Dc& dc) {
    if (FontObj* f = find_as<FontObj>(dc.st.font, ObjKind::Font)) return *f;
    return *find_as<FontObj>(state().stock[size_t(Stock::SystemFont)], ObjKind::Font);
}

const PenObj& pen_of(Dc& dc) {
    if (const PenObj* p = find_as<PenObj>(dc.st.pen, ObjKind::Pen)) return *p;
    return *find_as<PenObj>(state().stock[size_t(Stock::BlackPen)], ObjKind::Pen);
}

const BrushObj& brush_of(Dc& dc) {
    if (const BrushObj* b = find_as<BrushObj>(dc.st.brush, ObjKind::Brush)) return *b;
    return *find_as<BrushObj>(state().stock[size_t(Stock::WhiteBrush)], ObjKind::Brush);
}

// Takes a pixel value already in the target surface's format, not a ColorRef; pen_ink and
// brush_ink get theirs from value_of.
Ink solid_ink(uint32_t value) {
    Ink ink;
    ink.solid = value;
    return ink;
}

// Carries only the colour, or the null mark for a Null pen. Dash patterns are not part of the ink
// and have to be read from the pen's style.
Ink pen_ink(Dc& dc) {
    const PenObj& p = pen_of(dc);
    Ink ink;
    if (p.style == PenStyle::Null) ink.null = true;
    else ink.solid = value_of(dc, p.color);
    return ink;
}

// Answers the pixels of from, row by row without padding, as values in the format of to. Pixel (x,
// y) is at index y * width + x.
std::vector<uint32_t> convert_pixels(const Surface& from, Dc& dc, const Surface& to) {
    const int w = from.width(), h = from.height();
    std::vector<uint32_t> out(size_t(w) * size_t(h));
    // A monochrome source without its own colours takes them from the DC: 0 becomes the text
    // colour and 1 the background colour. Both are converted once, before the loop.
    if (from.bpp() == 1 && !from.mono_uses_table() && to.bpp() != 1) {
        const uint32_t v0 = value_of(dc, dc.st.text), v1 = value_of(dc, dc.st.bk);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out[size_t(y) * size_t(w) + size_t(x)] = from.raw(x, y) ? v1 : v0;
        return out;
    }
    // Raw values can be copied when both sides read them alike: always at 32 bits, but below that
    // only with equal colour tables, as the same index could otherwise mean another colour.
    const bool same = from.bpp() == to.bpp() && (from.bpp() == 32 || from.colors() == to.colors());
    std::unordered_map<uint32_t, uint32_t> cache;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v = from.raw(x, y);
            if (!same) {
                const uint32_t rgb = from.rgb_of(v);
                auto it = cache.find(rgb);
                // Each distinct colour is looked up in the target once and then reused, which
                // matters when value_of has to search a colour table.
                v = it != cache.end() ? it->second : (cache[rgb] = to.value_of(rgb));
            }
            out[size_t(y) * size_t(w) + size_t(x)] = v;
        }
    return out;
}

// A null brush means the one selected in the DC. The ink is a snapshot of the DC's colours,
// background mode, brush origin and surface format, so build it anew after any of these change.
Ink brush_ink(Dc& dc, const BrushObj* brush) {
    const BrushObj& b = brush ? *brush : brush_of(dc);
    Ink ink;
    ink.ox = dc.st.brush_org.x;
    ink.oy = dc.st.brush_org.y;
    switch (b.style) {
    case BrushStyle::Null: ink.null = true; break;
    case BrushStyle::Solid: ink.solid = value_of(dc, b.color); break;
    case BrushStyle::Hatched: {
        const uint32_t fg = value_of(dc, b.color), bg = value_of(dc, dc.st.bk);
        const bool opaque = dc.st.bk_mode == BkMode::Opaque;
        ink.pw = ink.ph = 8;
        ink.pattern.resize(64);
        // The mask exists only in transparent mode, where it marks the hatch lines alone. In
        // opaque mode the gaps are painted too, with the background colour.
        if (!opaque) ink.mask.resize(64);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool on = hatch_bit(b.hatch, x, y);
                ink.pattern[size_t(y * 8 + x)] = on ? fg : bg;
                if (!opaque) ink.mask[size_t(y * 8 + x)] = on;
            }
        break;
    }
    case BrushStyle::Pattern:
        ink.pw = b.pattern->width();
        ink.ph = b.pattern->height();
        // Converted for the DC's present surface on each call, so a monochrome pattern follows the
        // current text and background colours.
        ink.pattern = convert_pixels(*b.pattern, dc, surface_of(dc));
        break;
    }
    return ink;
}

} // namespace detail

using namespace detail;

bool screen_configure(int width, int height, int bpp) {
    Lock lock(mutex());
    State& s = state();
    if (bpp != 8 && bpp != 32) return fail(Error::InvalidParameter);
    // The new surface is built before the old one is replaced, so a refused size leaves the screen
    // as it was. Only an 8-bit screen is given the system palette.
    std::unique_ptr<Surface> next = Surface::create(width, height, bpp, false, bpp == 8 ? s.system_palette : nullptr);
    if (!next) return fail(Error::InvalidParameter);
    s.screen = std::move(next);
    reset_system_palette(s);
    // Makes every DC's cached clip stale at once, since clip_of compares this number. Without it,
    // a DC could keep a clip reaching beyond a smaller new screen.
    ++s.screen_epoch;
    return true;
}

Surface& screen_surface() {
    Lock lock(mutex());
    // The caller reads the pixels after the lock is released, so pending work has to be finished
    // here.
    state().screen->settle();
    return *state().screen;
}

DcId dc_display() {
    Lock lock(mutex());
    const Surface& s = *state().screen;
    // The area is the screen size at this moment; a later screen_configure does not change it, and
    // clip_of then cuts it to the new surface.
    return make_dc(DcKind::Display, {0, 0, s.width(), s.height()}, std::nullopt);
}

// A null visible id means the whole area is visible, while an id that is no region makes the call
// fail. The region is copied and is in surface coordinates, since clip_of uses it without
// shifting.
DcId dc_for_area(Rect area, GdiId visible) {
    Lock lock(mutex());
    std::optional<Region> vis;
    if (visible) {
        const RegionObj* r = find_region(visible);
        if (!r) return {};
        vis = r->rgn;
    }
    return make_dc(DcKind::Area, normalized(area), std::move(vis));
}

// Lookups come before any change, so a failed call leaves the DC as it was. The selected clip,
// being relative to the area, moves along with it.
bool dc_set_area(DcId id, Rect area, GdiId visible) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    if (dc->kind != DcKind::Area) return fail(Error::InvalidParameter);
    std::optional<Region> vis;
    if (visible) {
        const RegionObj* r = find_region(visible);
        if (!r) return false;
        vis = r->rgn;
    }
    dc->area = normalized(area);
    dc->vis = std::move(vis);
    clip_changed(*dc);
    return true;
}

// Here the region always applies, so an empty one hides everything; it does not mean "no limit" as
// a null id does in the overload above.
DcId dc_for_area(Rect area, const Region& visible) {
    Lock lock(mutex());
    return make_dc(DcKind::Area, normalized(area), visible);
}

bool dc_set_area(DcId id, Rect area, const Region& visible) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    if (dc->kind != DcKind::Area) return fail(Error::InvalidParameter);
    dc->area = normalized(area);
    dc->vis = visible;
    clip_changed(*dc);
    return true;
}

// The compatible DC is only checked for existence and nothing is copied from it. The new DC starts
// on the default bitmap, whatever the screen's format.
DcId dc_memory(DcId compatible) {
    Lock lock(mutex());
    if (compatible && !find_dc(compatible)) return {};
    return make_dc(DcKind::Memory, {}, std::nullopt);
}

bool dc_delete(DcId id) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    // Gathers the current and all saved states, because each holds its own references.
    std::vector<DcState> states = std::move(dc->saved);
    states.push_back(std::move(dc->st));
    dc->saved.clear();
    dc->st = {}; // the DC holds nothing now, so every bitmap it had is settled free
    for (const DcState& st : states) release_state(*dc, st);
    // Must come last, since release_state still reads the DC and its handle.
    state().dcs.remove(id.v);
    return true;
}

ObjKind dc_kind(DcId id) {
    Lock lock(mutex());
    const Dc* dc = state().dcs.get(id.v);
    if (!dc) return ObjKind::None;
    return dc->kind == DcKind::Memory ? ObjKind::MemDc : ObjKind::Dc;
}

// Replaces the whole list, so an empty one brings back the built-in answers. With duplicates,
// dc_caps answers the first entry.
bool dc_set_caps(DcId id, std::span<const std::pair<Cap, int>> caps) {
    Lock lock(mutex());
    Dc* d = find_dc(id);
    if (!d) return false;
    d->caps.clear();
    for (const auto& [cap, value] : caps) d->caps.emplace_back(int(cap), value);
    return true;
}

// Values set by dc_set_caps win. Everything else describes the screen, even when the DC is a
// memory DC with a bitmap of another depth.
int dc_caps(DcId id, Cap cap) {
    Lock lock(mutex());
    const Dc* d = find_dc(id);
    if (!d) return 0;
    for (const auto& [index, value] : d->caps)
        if (index == int(cap)) return value;
    const Surface& s = *state().screen;
    const int bpp = s.bpp();
    const bool pal = bpp == 8;
    switch (cap) {
    case Cap::DriverVersion: return 0x4000;
    case Cap::Technology: return 1; // raster display
    // 25.4 mm per 96 pixels is 254/960, and adding 480 rounds to nearest: 1920 pixels give 508,
    // and 1080 give 286 (285.75 before rounding).
    case Cap::HorzSize: return (s.width() * 254 + 480) / 960; // millimetres at 96 dpi
    case Cap::VertSize: return (s.height() * 254 + 480) / 960;
    case Cap::HorzRes:
    case Cap::DesktopHorzRes: return s.width();
    case Cap::VertRes:
    case Cap::DesktopVertRes: return s.height();
    case Cap::BitsPixel: return bpp;
    case Cap::Planes: return 1;
    case Cap::NumBrushes:
    case Cap::NumPens: return -1;
    case Cap::NumMarkers:
    case Cap::NumFonts:
    case Cap::PDeviceSize: return 0;
    case Cap::NumColors: return pal ? 20 : -1;
    case Cap::CurveCaps: return 0xFF;
    case Cap::LineCaps: return 0xFE;
    case Cap::PolygonalCaps: return 0xFF;
    case Cap::TextCaps: return 0x7807;
    case Cap::ClipCaps: return 1;
    case Cap::RasterCaps:
        return rc::BitBlt | rc::Bitmap64 | rc::Version20Output | rc::DiBitmap | rc::DibToDev | rc::StretchBlt |
               rc::StretchDib | (pal ? rc::Palette : 0);
    case Cap::AspectX:
    case Cap::AspectY: return 36;
    // The diagonal of a 36 by 36 pixel: the square root of 2592 is about 50.9.
    case Cap::AspectXY: return 51;
    case Cap::LogPixelsX:
    case Cap::LogPixelsY: return 96;
    case Cap::SizePalette: return pal ? 256 : 0;
    case Cap::NumReserved: return pal ? 20 : 0;
    case Cap::ColorRes: return pal ? 18 : 24;
    case Cap::VRefresh: return 60;
    default: return 0;
    }
}

const Surface* dc_surface(DcId id) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return nullptr;
    // read outside the lock: nothing may be held back then
    Surface& s = surface_of(*dc);
    s.settle();
    return &s;
}

Rect dc_area(DcId id) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    return dc ? area_of(*dc) : Rect{};
}

// Reading also resets the rectangle, so each call reports only what was drawn since the one
// before.
Rect dc_take_drawn(DcId id) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    return dc ? std::exchange(dc->drawn, Rect{}) : Rect{};
}

// Answers the id that was selected before, so the caller can put it back. A region is the
// exception: it is copied into the clip and its own id is answered.
GdiId select(DcId id, GdiId obj) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    Object* o = find(obj.v, ObjKind::None);
    if (!dc || !o) return {};
    uint32_t* slot = nullptr;
    switch (o->kind) {
    case ObjKind::Pen: slot = &dc->st.pen; break;
    case ObjKind::Brush: slot = &dc->st.brush; break;
    case ObjKind::Font: slot = &dc->st.font; break;
    case ObjKind::Bitmap: {
        if (dc->kind != DcKind::Memory) {
            set_last_error(Error::InvalidParameter);
            return {};
        }
        BitmapObj& b = std::get<BitmapObj>(o->data);
        // A bitmap other than a stock one can be in only one DC at a time; the claim in b.dc
        // enforces this and is dropped by settle_bitmap.
        if (!o->stock && b.dc && b.dc != dc->self) {
            set_last_error(Error::InvalidParameter);
            return {};
        }
        if (!o->stock) b.dc = dc->self;
        slot = &dc->st.bitmap;
        break;
    }
    case ObjKind::Region:
        // Takes the lock a second time while it is held here, so the mutex has to be recursive.
        if (select_clip_rgn(id, obj) == RgnType::Error) return {};
        return obj;
    default: set_last_error(Error::InvalidParameter); return {};
    }
    const uint32_t old = *slot;
    if (old == obj.v) return GdiId{old};
    retain(obj.v);
    *slot = obj.v;
    release(old);
    if (o->kind == ObjKind::Bitmap) {
        // Runs after the slot has changed, so only saved states can still hold the old bitmap. If
        // save_dc was called while it was selected, it stays claimed until that state goes.
        settle_bitmap(*dc, old);
        clip_changed(*dc);
    }
    return GdiId{old};
}

GdiId current_object(DcId id, ObjKind kind) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return {};
    switch (kind) {
    case ObjKind::Pen: return GdiId{dc->st.pen};
    case ObjKind::Brush: return GdiId{dc->st.brush};
    case ObjKind::Font: return GdiId{dc->st.font};
    case ObjKind::Palette: return GdiId{dc->st.palette};
    case ObjKind::Bitmap: return GdiId{dc->st.bitmap};
    default: set_last_error(Error::InvalidParameter); return {};
    }
}

// Answers the new depth, counted from 1, which restore_dc accepts as a level. Area, visible
// region, capabilities and the drawn rectangle lie outside DcState and are not saved.
int save_dc(DcId id) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return 0;
    dc->saved.push_back(dc->st);
    retain_state(dc->st);
    return int(dc->saved.size());
}

bool restore_dc(DcId id, int level) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    const int n = int(dc->saved.size());
    // Positive levels count from the oldest state, negative ones back from the newest. With three
    // saved, 1 gives index 0, -1 gives index 2 and -3 gives index 0; 0, 4 and -4 are refused.
    const int index = level > 0 ? level - 1 : n + level;
    if (level == 0 || index < 0 || index >= n) return fail(Error::InvalidParameter);
    DcState old = std::move(dc->st);
    // The saved state's references move with it into the current state, so nothing is retained or
    // released for it.
    dc->st = std::move(dc->saved[size_t(index)]);
    std::vector<DcState> dropped(std::make_move_iterator(dc->saved.begin() + index + 1),
                                 std::make_move_iterator(dc->saved.end()));
    dc->saved.resize(size_t(index));
    // Released only after the restored state is in place and the stack is cut, so a bitmap that is
    // still held keeps its claim on this DC.
    release_state(*dc, old);
    for (const DcState& st : dropped) release_state(*dc, st);
    clip_changed(*dc);
    return true;
}

namespace {

// One DC state field read, or swapped for a new value that `valid` accepts; a missing DC
// or a refused value answers `none`.
template <class T>
T state_field(DcId id, T DcState::*field, T none) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    return dc ? dc->st.*field : none;
}

// A refused value leaves the field unchanged. Use this only for plain fields: it neither counts
// references nor marks the clip stale, so object ids and the clip must not go through it.
template <class T, class Valid>
T swap_state_field(DcId id, T DcState::*field, T value, T none, Valid valid) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return none;
    if (!valid(value)) {
        set_last_error(Error::InvalidParameter);
        return none;
    }
    return std::exchange(dc->st.*field, value);
}

constexpr auto any_value = [](auto) { return true; };

}  // namespace

Rop2 set_rop2(DcId id, Rop2 mode) {
    // Valid modes start at 1, so 0 is free to signal failure.
    return swap_state_field(id, &DcState::rop2, mode, Rop2(0),
                            [](Rop2 m) { return int(m) >= 1 && int(m) <= 16; });
}

Rop2 rop2(DcId id) { return state_field(id, &DcState::rop2, Rop2(0)); }

BkMode set_bk_mode(DcId id, BkMode mode) {
    return swap_state_field(id, &DcState::bk_mode, mode, BkMode(0),
                            [](BkMode m) { return m == BkMode::Opaque || m == BkMode::Transparent; });
}

BkMode bk_mode(DcId id) { return state_field(id, &DcState::bk_mode, BkMode(0)); }

// The colour is stored as given and converted by value_of only when it is used, so it suits
// whichever surface is selected by then.
ColorRef set_bk_color(DcId id, ColorRef c) {
    return swap_state_field(id, &DcState::bk, c, kColorInvalid, any_value);
}

ColorRef bk_color(DcId id) { return state_field(id, &DcState::bk, kColorInvalid); }

ColorRef set_text_color(DcId id, ColorRef c) {
    return swap_state_field(id, &DcState::text, c, kColorInvalid, any_value);
}

ColorRef text_color(DcId id) { return state_field(id, &DcState::text, kColorInvalid); }

uint32_t set_text_align(DcId id, uint32_t align) {
    // Failure is all ones because 0 is a real alignment: left, top, no position update.
    return swap_state_field(id, &DcState::align, align, 0xFFFFFFFFu, any_value);
}

uint32_t text_align(DcId id) { return state_field(id, &DcState::align, 0xFFFFFFFFu); }

FillMode set_poly_fill_mode(DcId id, FillMode mode) {
    return swap_state_field(id, &DcState::fill, mode, FillMode(0), [](FillMode m) {
        return m == FillMode::Alternate || m == FillMode::Winding;
    });
}

StretchMode set_stretch_mode(DcId id, StretchMode mode) {
    return swap_state_field(id, &DcState::stretch, mode, StretchMode(0),
                            [](StretchMode m) { return int(m) >= 1 && int(m) <= 4; });
}

ArcDirection set_arc_direction(DcId id, ArcDirection dir) {
    return swap_state_field(id, &DcState::arc_dir, dir, ArcDirection(0), [](ArcDirection d) {
        return d == ArcDirection::Clockwise || d == ArcDirection::CounterClockwise;
    });
}

bool set_brush_origin(DcId id, Point org, Point* old) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    if (old) *old = dc->st.brush_org;
    dc->st.brush_org = org;
    return true;
}

Point brush_origin(DcId id) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    return dc ? dc->st.brush_org : Point{};
}

// As there is only one mode, the answer on success is both the previous and the new mode; 0 means
// failure.
int set_map_mode(DcId id, int mode) {
    Lock lock(mutex());
    if (!find_dc(id)) return 0;
    if (mode != kMapModeText) {
        set_last_error(Error::NotSupported);
        return 0;
    }
    return kMapModeText;
}

namespace {

// Leaves the clip alone: it is kept in device coordinates, so it stays in place on the surface
// while logical coordinates shift under it.
bool set_origin(DcId id, Point org, Point* old, bool window, bool relative) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    Point& o = window ? dc->st.win_org : dc->st.vp_org;
    if (old) *old = o;
    // Relative adds to the present origin: (10,0) offset by (5,5) becomes (15,5).
    o = relative ? Point{o.x + org.x, o.y + org.y} : org;
    return true;
}

} // namespace

bool set_window_origin(DcId id, Point org, Point* old) { return set_origin(id, org, old, true, false); }
bool set_viewport_origin(DcId id, Point org, Point* old) { return set_origin(id, org, old, false, false); }
bool offset_window_origin(DcId id, int dx, int dy, Point* old) { return set_origin(id, {dx, dy}, old, true, true); }
bool offset_viewport_origin(DcId id, int dx, int dy, Point* old) { return set_origin(id, {dx, dy}, old, false, true); }

Point window_origin(DcId id) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    return dc ? dc->st.win_org : Point{};
}

Point viewport_origin(DcId id) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    return dc ? dc->st.vp_org : Point{};
}

bool lp_to_dp(DcId id, std::span<Point> pts) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    // Device coordinates start at the DC's own corner, so the area's position on the surface is
    // not added. Window origin (10,0) and viewport origin (0,5) turn (12,3) into (2,8).
    for (Point& p : pts) p = {p.x - dc->st.win_org.x + dc->st.vp_org.x, p.y - dc->st.win_org.y + dc->st.vp_org.y};
    return true;
}

bool dp_to_lp(DcId id, std::span<Point> pts) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    for (Point& p : pts) p = {p.x + dc->st.win_org.x - dc->st.vp_org.x, p.y + dc->st.win_org.y - dc->st.vp_org.y};
    return true;
}

bool move_to(DcId id, Point p, Point* old) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    if (old) *old = dc->st.cp;
    dc->st.cp = p;
    // The style position lives outside DcState, so it restarts here but is not brought back by
    // restore_dc.
    dc->style_pos = 0;
    return true;
}

Point current_position(DcId id) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    return dc ? dc->st.cp : Point{};
}

RgnType select_clip_rgn(DcId id, GdiId rgn) {
    return ext_select_clip_rgn(id, rgn, RgnOp::Copy);
}

// The region is taken in device coordinates, without the origins being applied, unlike the
// rectangles of intersect_clip_rect and exclude_clip_rect.
RgnType ext_select_clip_rgn(DcId id, GdiId rgn, RgnOp op) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return RgnType::Error;
    // A null region with Copy removes the clip altogether; other operations need a region to
    // combine with.
    if (!rgn) {
        if (op != RgnOp::Copy) {
            set_last_error(Error::InvalidParameter);
            return RgnType::Error;
        }
        dc->st.clip.reset();
    } else {
        const RegionObj* r = find_region(rgn);
        if (!r) return RgnType::Error;
        if (int(op) < int(RgnOp::And) || int(op) > int(RgnOp::Copy)) {
            set_last_error(Error::InvalidParameter);
            return RgnType::Error;
        }
        // Without a clip, the whole device area is the left operand, so Diff gives the area minus
        // the region. The region is copied, and later changes to the object do not reach the DC.
        dc->st.clip = op == RgnOp::Copy ? r->rgn : clip_base(*dc).combined(r->rgn, op);
    }
    clip_changed(*dc);
    return visible_type(*dc);
}

RgnType intersect_clip_rect(DcId id, Rect r) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return RgnType::Error;
    // The clip can only shrink here. To widen it again, select a new region or restore a saved
    // state.
    dc->st.clip = clip_base(*dc).intersected(logical_to_device(*dc, r));
    clip_changed(*dc);
    return visible_type(*dc);
}

RgnType exclude_clip_rect(DcId id, Rect r) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return RgnType::Error;
    dc->st.clip = clip_base(*dc).combined(Region(logical_to_device(*dc, r)), RgnOp::Diff);
    clip_changed(*dc);
    return visible_type(*dc);
}

RgnType offset_clip_rgn(DcId id, int dx, int dy) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return RgnType::Error;
    // Moves in device units. Without a clip there is nothing to move, and the visible area stays
    // whole.
    if (dc->st.clip) dc->st.clip->offset(dx, dy);
    clip_changed(*dc);
    return visible_type(*dc);
}

RgnType clip_box(DcId id, Rect* out) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return RgnType::Error;
    const Region& c = clip_of(*dc);
    if (out) {
        // The cached region is in surface coordinates, so the offset is taken off again: with the
        // area at (100,50) and zero origins, (110,60)-(130,80) is answered as (10,10)-(30,30).
        const Point o = surface_offset(*dc);
        *out = c.empty() ? Rect{} : offset(c.box(), -o.x, -o.y);
    }
    return c.type();
}

// Answers -1 on failure, 0 when no clip is selected (rgn is then left unchanged) and 1 after
// copying. The copy is the selected clip in device coordinates, without the cuts clip_of makes.
int clip_rgn(DcId id, GdiId rgn) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    RegionObj* r = find_region(rgn);
    if (!dc || !r) return -1;
    if (!dc->st.clip) return 0;
    r->rgn = *dc->st.clip;
    return 1;
}

bool pt_visible(DcId id, Point p) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    return dc && clip_of(*dc).contains(to_surface(*dc, p));
}

// True when any part of the rectangle is visible, not only when all of it is. It is normalized
// first, so swapped corners are accepted.
bool rect_visible(DcId id, Rect r) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    return dc && clip_of(*dc).intersects(to_surface(*dc, normalized(r)));
}

} // namespace plat::gfx
