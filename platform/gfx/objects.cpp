/*
 * Keeps the drawing objects behind handles: it builds the layer's single state on first use, fills
 * it with the stock pens, brushes, fonts, default palette and system colour brushes, and offers
 * creation, inspection and deletion of pens, brushes and regions. An entry point takes the
 * recursive lock, turns handle values into records through find and its typed wrappers, and works
 * on the record in place, so the handle stays the same while its content changes. New records go
 * through add_object into the shared table. Device contexts count their references with retain and
 * release, and object_delete refuses an object while that count is above zero.
 */
#include "platform/gfx/objects.h"

#include <algorithm>
#include <cstring>

#include "platform/gfx/internal.h"
#include "platform/gfx/shapes.h"

namespace plat::gfx {

namespace detail {

namespace {

// The classic colour scheme (colour references, 0x00BBGGRR).
constexpr std::array<ColorRef, kSysColorCount> kClassicColors = {
    0xC0C0C0, // 0 scroll bar
    0x808000, // 1 desktop: teal
    0x800000, // 2 active caption: navy
    0x808080, // 3 inactive caption
    0xC0C0C0, // 4 menu
    0xFFFFFF, // 5 window
    0x000000, // 6 window frame
    0x000000, // 7 menu text
    0x000000, // 8 window text
    0xFFFFFF, // 9 caption text
    0xC0C0C0, // 10 active border
    0xC0C0C0, // 11 inactive border
    0x808080, // 12 application workspace
    0x800000, // 13 highlight: navy
    0xFFFFFF, // 14 highlight text
    0xC0C0C0, // 15 3-D face
    0x808080, // 16 3-D shadow
    0x808080, // 17 grey text
    0x000000, // 18 button text
    0xC0C0C0, // 19 inactive caption text
    0xFFFFFF, // 20 3-D highlight
    0x000000, // 21 3-D dark shadow
    0xC0C0C0, // 22 3-D light
    0x000000, // 23 tooltip text
    0xE1FFFF, // 24 tooltip background: pale yellow
    0x000000, // 25 unused
    0xFF0000, // 26 hot-tracked item: blue
    0xD08410, // 27 active caption gradient
    0xB5B5B5, // 28 inactive caption gradient
    0x800000, // 29 highlighted menu item
    0xC0C0C0, // 30 menu bar
};

// The order matters: reset_system_palette puts the first ten at system entries 0 to 9 and the last
// ten at 246 to 255, and the default palette takes all twenty in this sequence.
constexpr std::array<PalEntry, 20> kStatic = {{
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
}};

// Starts from font_desc for face, height and weight, then sets the two fields that function has no
// parameters for.
FontDesc stock_font(const char* face, int height, int weight, uint8_t charset, uint8_t pitch) {
    FontDesc d = font_desc(face, height, weight);
    d.charset = charset;
    d.pitch_and_family = pitch;
    return d;
}

// Runs inside the initialiser of the static in state(), so nothing called from here may call
// state() again: re-entering a local static's initialisation is undefined. That is why objects are
// added through the add_object overload that takes the State. The steps depend on each other too:
// the palette table must exist before it is reset, and the colours must be in place before the
// system brushes copy them.
void init_state(State& s) {
    s.screen = Surface::create(1024, 768, 32);
    s.system_palette = std::make_shared<ColorTable>(256, 0u);
    reset_system_palette(s);
    s.sys_colors = kClassicColors;

    // The numeric value of the Stock constant is the index into the stock array, which is how
    // stock() finds the handle again. The white brush is the first object added, so it gets slot
    // 0, generation 1, and handle value 1; the next one gets 0x101.
    auto brush = [&](Stock st, BrushObj b) {
        s.stock[size_t(st)] = add_object(s, ObjKind::Brush, std::move(b), true).v;
    };
    auto pen = [&](Stock st, PenObj p) { s.stock[size_t(st)] = add_object(s, ObjKind::Pen, p, true).v; };
    // The font instance stays null here, so no font file is resolved while the state is still
    // being built.
    auto font = [&](Stock st, FontDesc d) {
        s.stock[size_t(st)] = add_object(s, ObjKind::Font, FontObj{d, nullptr}, true).v;
    };
    brush(Stock::WhiteBrush, {BrushStyle::Solid, 0xFFFFFF, {}, {}});
    brush(Stock::LtGrayBrush, {BrushStyle::Solid, 0xC0C0C0, {}, {}});
    brush(Stock::GrayBrush, {BrushStyle::Solid, 0x808080, {}, {}});
    brush(Stock::DkGrayBrush, {BrushStyle::Solid, 0x404040, {}, {}});
    brush(Stock::BlackBrush, {BrushStyle::Solid, 0x000000, {}, {}});
    brush(Stock::NullBrush, {BrushStyle::Null, 0, {}, {}});
    pen(Stock::WhitePen, {PenStyle::Solid, 1, 0xFFFFFF});
    pen(Stock::BlackPen, {PenStyle::Solid, 1, 0x000000});
    pen(Stock::NullPen, {PenStyle::Null, 1, 0});
    font(Stock::OemFixedFont, stock_font("Terminal", 12, 400, charset::Oem, ff::Modern | ff::FixedPitch));
    font(Stock::AnsiFixedFont, stock_font("Courier", 13, 400, charset::Ansi, ff::Modern | ff::FixedPitch));
    font(Stock::AnsiVarFont, stock_font("MS Sans Serif", 13, 400, charset::Ansi, ff::Swiss | ff::VariablePitch));
    font(Stock::SystemFont, stock_font("System", 16, 700, charset::Ansi, ff::Swiss | ff::VariablePitch));
    font(Stock::DeviceDefaultFont, stock_font("System", 16, 700, charset::Ansi, ff::Swiss | ff::VariablePitch));
    font(Stock::SystemFixedFont, stock_font("Fixedsys", 15, 400, charset::Ansi, ff::Modern | ff::FixedPitch));
    // The negative height asks for 11 pixels of em height, while the other stock fonts give a cell
    // height.
    font(Stock::DefaultGuiFont, stock_font("MS Sans Serif", -11, 400, charset::Ansi, ff::Swiss | ff::VariablePitch));
    PaletteObj def;
    def.entries.assign(kStatic.begin(), kStatic.end());
    s.stock[size_t(Stock::DefaultPalette)] = add_object(s, ObjKind::Palette, std::move(def), true).v;

    // This bitmap has its own field rather than a place in the stock array, but it carries the
    // stock flag, so object_delete leaves it alone.
    BitmapObj bmp;
    bmp.surface = Surface::create(1, 1, 1);
    s.default_bitmap = add_object(s, ObjKind::Bitmap, std::move(bmp), true).v;
    // One permanent brush per system colour; set_sys_colors later recolours these same records, so
    // the handles stored here never change.
    for (int i = 0; i < kSysColorCount; ++i)
        s.sys_brushes[size_t(i)] =
            add_object(s, ObjKind::Brush, BrushObj{BrushStyle::Solid, s.sys_colors[size_t(i)], {}, {}}, true).v;
}

} // namespace

// Rewrites the shared table in place, so holders of the same pointer see the new colours; it must
// already have 256 entries. Colours are packed as 0x00RRGGBB: static colour 1 (128, 0, 0) becomes
// 0x800000 at entry 1, and static colour 10 (255, 251, 240) becomes 0xFFFBF0 at entry 246. Entries
// 10 to 245 end up zero and unused.
void reset_system_palette(State& s) {
    ColorTable& sys = *s.system_palette;
    std::fill(sys.begin(), sys.end(), 0u);
    s.sys_used.fill(false);
    for (int i = 0; i < 10; ++i) {
        const PalEntry& lo = kStatic[size_t(i)];
        const PalEntry& hi = kStatic[size_t(i + 10)];
        sys[size_t(i)] = uint32_t(lo.red) << 16 | uint32_t(lo.green) << 8 | lo.blue;
        sys[size_t(246 + i)] = uint32_t(hi.red) << 16 | uint32_t(hi.green) << 8 | hi.blue;
        s.sys_used[size_t(i)] = true;
        s.sys_used[size_t(246 + i)] = true;
    }
}

// The language runs the initialiser once even when several threads arrive together, which matters
// because the lock itself lives inside the state and cannot guard its creation. The pointer is
// published only after init_state has finished.
State& state() {
    static State* const s = [] {
        State* st = new State();
        init_state(*st);
        return st;
    }();
    return *s;
}

const std::array<PalEntry, 20>& static_colors() { return kStatic; }

// ObjKind::None acts as a wildcard that accepts an object of any kind. The returned pointer stays
// good while the table grows, since slots own their objects through pointers, but not after the
// object is removed, so use it only under the lock.
Object* find(uint32_t v, ObjKind kind) {
    Object* o = state().objects.get(v);
    if (!o || (kind != ObjKind::None && o->kind != kind)) {
        set_last_error(Error::InvalidHandle);
        return nullptr;
    }
    return o;
}

Dc* find_dc(DcId id) {
    Dc* dc = state().dcs.get(id.v);
    if (!dc) set_last_error(Error::InvalidHandle);
    return dc;
}

// Takes over the data and starts with no uses. The kind must match the variant alternative,
// because find_as checks the kind first and then gets null from a mismatched alternative. When the
// table is full it returns 0; the object is then destroyed and the caller gets an empty id.
GdiId add_object(State& s, ObjKind kind, decltype(Object::data) data, bool stock) {
    auto o = std::make_unique<Object>();
    o->kind = kind;
    o->stock = stock;
    o->data = std::move(data);
    const uint32_t v = s.objects.add(std::move(o));
    if (!v) set_last_error(Error::NotEnoughMemory);
    return GdiId{v};
}

// Works on raw handle values and ignores 0 or a stale handle without touching the last error.
void retain(uint32_t v) {
    if (Object* o = state().objects.get(v)) ++o->uses;
}

// Only lowers the count, stopping at zero; it never destroys the object, which takes a separate
// object_delete.
void release(uint32_t v) {
    if (Object* o = state().objects.get(v); o && o->uses > 0) --o->uses;
}

} // namespace detail

using namespace detail;

// A negative value turns into a huge size_t, so one comparison covers both ends of the range. The
// array has 18 slots and init_state fills at most 17, so a number inside the range can still have
// no object and is refused by the zero test.
GdiId stock(Stock which) {
    Lock lock(mutex());
    const size_t i = size_t(which);
    if (i >= state().stock.size() || !state().stock[i]) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    return GdiId{state().stock[i]};
}

// Icons share the table but are refused here as if the handle were unknown. Removing an object
// raises its slot's generation: after deleting 0x2A03 (slot 42, generation 3) the slot is at
// generation 4, so the old value no longer resolves.
bool object_delete(GdiId id) {
    Lock lock(mutex());
    Object* o = find(id.v, ObjKind::None);
    if (!o || o->kind == ObjKind::Icon) return fail(Error::InvalidHandle);
    // Tested before the use count, so deleting a stock object reports success and does nothing,
    // even while it is selected.
    if (o->stock) return true;
    if (o->uses > 0) return fail(Error::AccessDenied);
    state().objects.remove(id.v);
    return true;
}

// Reads the table directly instead of through find, so asking about an unknown handle leaves the
// last error as it was.
ObjKind object_kind(GdiId id) {
    Lock lock(mutex());
    Object* o = state().objects.get(id.v);
    return o && o->kind != ObjKind::Icon ? o->kind : ObjKind::None;
}

bool unrealize_object(GdiId id) {
    Lock lock(mutex());
    Object* o = find(id.v, ObjKind::None);
    if (!o) return false;
    if (o->kind == ObjKind::Brush) return true; // patterns follow the brush origin at every use
    // An empty map is the state of a palette that has not been realised; the entries themselves
    // are kept.
    if (auto* p = std::get_if<PaletteObj>(&o->data)) {
        p->map.clear();
        return true;
    }
    return fail(Error::InvalidParameter);
}

GdiId pen_create(PenStyle style, int width, ColorRef color) {
    Lock lock(mutex());
    // Alternate is tested by itself because it lies outside the run of styles that ends with
    // InsideFrame.
    if (int(style) < 0 || (int(style) > int(PenStyle::InsideFrame) && style != PenStyle::Alternate)) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    // A width of 0 or less is stored as 1.
    return add_object(ObjKind::Pen, PenObj{style, std::max(1, width), color});
}

GdiId pen_create(const LogPen& p) { return pen_create(p.style, p.width, p.color); }

bool pen_info(GdiId id, LogPen* out) {
    Lock lock(mutex());
    const PenObj* p = find_pen(id);
    // A failed lookup has already set InvalidHandle, so only a null out sets InvalidParameter.
    if (!p || !out) return p ? fail(Error::InvalidParameter) : false;
    *out = {p->style, p->width, p->color};
    return true;
}

GdiId brush_solid(ColorRef color) {
    Lock lock(mutex());
    return add_object(ObjKind::Brush, BrushObj{BrushStyle::Solid, color, {}, {}});
}

GdiId brush_hatch(HatchStyle hatch, ColorRef color) {
    Lock lock(mutex());
    if (int(hatch) < 0 || int(hatch) > int(HatchStyle::DiagCross)) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    return add_object(ObjKind::Brush, BrushObj{BrushStyle::Hatched, color, hatch, {}});
}

// The brush owns a clone of the pixels, so drawing into the bitmap or deleting it afterwards does
// not change the brush.
GdiId brush_pattern(GdiId bitmap) {
    Lock lock(mutex());
    const BitmapObj* b = find_bitmap(bitmap);
    if (!b) return {};
    std::shared_ptr<const Surface> copy = b->surface->clone();
    if (!copy) {
        set_last_error(Error::NotEnoughMemory);
        return {};
    }
    return add_object(ObjKind::Brush, BrushObj{BrushStyle::Pattern, 0, {}, std::move(copy)});
}

// Takes no lock itself, since the functions it calls do. The null style gives the shared stock
// brush rather than a new object, and a pattern style is refused because it needs a bitmap,
// through brush_pattern.
GdiId brush_create(const LogBrush& b) {
    switch (b.style) {
    case BrushStyle::Solid: return brush_solid(b.color);
    case BrushStyle::Null: return stock(Stock::NullBrush);
    case BrushStyle::Hatched: return brush_hatch(b.hatch, b.color);
    default: set_last_error(Error::InvalidParameter); return {};
    }
}

bool brush_info(GdiId id, LogBrush* out) {
    Lock lock(mutex());
    const BrushObj* b = find_brush(id);
    // A pattern brush reports its style and colour 0, the value brush_pattern stored; the pixels
    // are not handed out.
    if (!b || !out) return b ? fail(Error::InvalidParameter) : false;
    *out = {b->style, b->color, b->hatch};
    return true;
}

// An index out of range gives 0, the same value as black, and sets no error.
ColorRef sys_color(int index) {
    Lock lock(mutex());
    if (index < 0 || index >= kSysColorCount) return 0;
    return state().sys_colors[size_t(index)];
}

// Returns the permanent shared brush, so callers may pass it to object_delete without effect.
GdiId sys_color_brush(int index) {
    Lock lock(mutex());
    if (index < 0 || index >= kSysColorCount) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    return GdiId{state().sys_brushes[size_t(index)]};
}

bool set_sys_colors(std::span<const int> indices, std::span<const ColorRef> colors) {
    Lock lock(mutex());
    if (indices.size() != colors.size()) return fail(Error::InvalidParameter);
    // All indices are checked before anything is written, so one bad index leaves every colour
    // unchanged.
    for (int i : indices)
        if (i < 0 || i >= kSysColorCount) return fail(Error::InvalidParameter);
    State& s = state();
    for (size_t k = 0; k < indices.size(); ++k) {
        const size_t i = size_t(indices[k]);
        // Only the 24 colour bits are kept: 0x02C0C0C0 is stored as 0xC0C0C0. If an index occurs
        // twice, the later colour wins.
        s.sys_colors[i] = colors[k] & 0xFFFFFF;
        // Recolours the existing brush, so handles given out earlier, selected ones included,
        // refer to the new colour.
        if (BrushObj* b = find_as<BrushObj>(s.sys_brushes[i], ObjKind::Brush)) b->color = s.sys_colors[i];
    }
    return true;
}

namespace {

// Expects the caller to hold the lock.
GdiId add_region(Region r) { return add_object(ObjKind::Region, RegionObj{std::move(r)}); }

} // namespace

GdiId rgn_rect(Rect r) {
    Lock lock(mutex());
    return add_region(Region(r));
}

GdiId rgn_round_rect(Rect r, int w, int h) {
    Lock lock(mutex());
    return add_region(round_rect_region(r, w, h));
}

GdiId rgn_ellipse(Rect r) {
    Lock lock(mutex());
    return add_region(ellipse_region(r));
}

// Passing no counts skips the count checks and leaves the minimum of two points.
GdiId rgn_polygon(std::span<const Point> pts, FillMode mode) { return rgn_poly_polygon(pts, {}, mode); }

GdiId rgn_poly_polygon(std::span<const Point> pts, std::span<const int> counts, FillMode mode) {
    Lock lock(mutex());
    if (mode != FillMode::Alternate && mode != FillMode::Winding) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    size_t total = 0;
    for (int c : counts) {
        if (c < 2) {
            set_last_error(Error::InvalidParameter);
            return {};
        }
        total += size_t(c);
    }
    // Counts of 3 and 4 need at least 7 points: 6 are refused, while 8 pass.
    if ((!counts.empty() && total > pts.size()) || pts.size() < 2) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    return add_region(polygon_region(pts, counts, mode));
}

// dst must be an existing region, whose content is replaced. It may also be a or b, because the
// sources are only read until the result is assigned.
RgnType rgn_combine(GdiId dst, GdiId a, GdiId b, RgnOp op) {
    Lock lock(mutex());
    RegionObj* d = find_region(dst);
    const RegionObj* ra = find_region(a);
    if (!d || !ra) return RgnType::Error;
    // Handled before b is looked up, so a copy works with any value for b.
    if (op == RgnOp::Copy) {
        d->rgn = ra->rgn;
        return d->rgn.type();
    }
    if (int(op) < int(RgnOp::And) || int(op) > int(RgnOp::Diff)) {
        set_last_error(Error::InvalidParameter);
        return RgnType::Error;
    }
    const RegionObj* rb = find_region(b);
    if (!rb) return RgnType::Error;
    d->rgn = ra->rgn.combined(rb->rgn, op);
    return d->rgn.type();
}

RgnType rgn_offset(GdiId id, int dx, int dy) {
    Lock lock(mutex());
    RegionObj* r = find_region(id);
    if (!r) return RgnType::Error;
    r->rgn.offset(dx, dy);
    return r->rgn.type();
}

bool rgn_set_rect(GdiId id, Rect rc) {
    Lock lock(mutex());
    RegionObj* r = find_region(id);
    if (!r) return false;
    r->rgn = Region(rc);
    return true;
}

bool rgn_contains(GdiId id, Point p) {
    Lock lock(mutex());
    const RegionObj* r = find_region(id);
    return r && r->rgn.contains(p);
}

// True as soon as the rectangle overlaps the region; it need not lie wholly inside.
bool rgn_rect_in(GdiId id, Rect rc) {
    Lock lock(mutex());
    const RegionObj* r = find_region(id);
    return r && r->rgn.intersects(rc);
}

// box may be null when only the type is wanted.
RgnType rgn_box(GdiId id, Rect* box) {
    Lock lock(mutex());
    const RegionObj* r = find_region(id);
    if (!r) return RgnType::Error;
    if (box) *box = r->rgn.box();
    return r->rgn.type();
}

// Compares the areas, not the handles; if either handle is bad the answer is false and the last
// error is InvalidHandle.
bool rgn_equal(GdiId a, GdiId b) {
    Lock lock(mutex());
    const RegionObj* ra = find_region(a);
    const RegionObj* rb = find_region(b);
    return ra && rb && ra->rgn == rb->rgn;
}

// A bad handle also gives an empty list; the last error is then InvalidHandle.
std::vector<Rect> rgn_rects(GdiId id) {
    Lock lock(mutex());
    const RegionObj* r = find_region(id);
    return r ? r->rgn.rects() : std::vector<Rect>{};
}

bool rgn_get(GdiId id, Region* out) {
    Lock lock(mutex());
    const RegionObj* r = find_region(id);
    // A null out fails without setting an error.
    if (!r || !out) return false;
    *out = r->rgn;
    return true;
}

// Replaces the content under the existing handle, whereas rgn_from makes a new object from the
// value.
bool rgn_assign(GdiId id, const Region& value) {
    Lock lock(mutex());
    RegionObj* r = find_region(id);
    if (!r) return false;
    r->rgn = value;
    return true;
}

GdiId rgn_from(const Region& value) {
    Lock lock(mutex());
    return add_object(ObjKind::Region, RegionObj{value});
}

} // namespace plat::gfx
