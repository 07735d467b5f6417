#pragma once
// Internals shared by the sources of the drawing layer: the handle tables of drawing objects
// and device contexts, the records behind the handles, and the one lock that guards them.
//
// Every public entry takes the lock first; it is recursive, so entries may call each other.
// The helpers here expect it held. Handles are index << 8 | generation (generation 1..255);
// a freed slot is reused only after many others were freed, so a stale handle fails
// instead of reaching a newer object.

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/base/error.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/constants.h"
#include "platform/gfx/font.h"
#include "platform/gfx/palette.h"
#include "platform/gfx/raster.h"
#include "platform/gfx/region.h"
#include "platform/gfx/surface.h"
#include "platform/gfx/types.h"

namespace plat::gfx::detail {

class FontInstance;

struct PenObj {
    PenStyle style = PenStyle::Solid;
    int width = 1;
    ColorRef color = 0;
};

struct BrushObj {
    BrushStyle style = BrushStyle::Solid;
    ColorRef color = 0;
    HatchStyle hatch = HatchStyle::Horizontal;
    std::shared_ptr<const Surface> pattern; // BrushStyle::Pattern
};

struct FontObj {
    FontDesc desc;
    std::shared_ptr<FontInstance> inst; // resolved on first use
};

struct BitmapObj {
    std::unique_ptr<Surface> surface;
    bool dib_section = false;
    DibHeader header{};
    uint32_t dc = 0; // handle value of the DC that holds it, 0 when free
};

struct PaletteObj {
    std::vector<PalEntry> entries;
    std::vector<uint8_t> map; // system palette index per entry once realised on 8 bits
};

struct RegionObj {
    Region rgn;
};

struct IconObj {
    std::unique_ptr<Surface> mask;  // 1 bit, the icon's size
    std::unique_ptr<Surface> color; // the XOR image
    Point hotspot;
    bool icon = true;
};

struct Object {
    ObjKind kind = ObjKind::None;
    bool stock = false;
    int uses = 0; // references held by DCs: selections and saved states
    std::variant<PenObj, BrushObj, FontObj, BitmapObj, PaletteObj, RegionObj, IconObj> data;
};

template <class T> class HandleTable {
public:
    uint32_t add(std::unique_ptr<T> item) {
        uint32_t index;
        if (free_.size() > kReuseAfter) {
            index = free_.front();
            free_.pop_front();
        } else {
            if (slots_.size() >= (1u << 24)) return 0;
            index = uint32_t(slots_.size());
            slots_.push_back({});
        }
        Slot& s = slots_[index];
        s.item = std::move(item);
        return index << 8 | s.gen;
    }
    T* get(uint32_t v) const {
        const uint32_t index = v >> 8;
        if (v == 0 || index >= slots_.size()) return nullptr;
        const Slot& s = slots_[index];
        return s.gen == (v & 0xFF) && s.item ? s.item.get() : nullptr;
    }
    std::unique_ptr<T> remove(uint32_t v) {
        if (!get(v)) return nullptr;
        Slot& s = slots_[v >> 8];
        s.gen = uint8_t(s.gen == 255 ? 1 : s.gen + 1);
        free_.push_back(v >> 8);
        return std::move(s.item);
    }

private:
    static constexpr size_t kReuseAfter = 4096;
    struct Slot {
        std::unique_ptr<T> item;
        uint8_t gen = 1;
    };
    std::vector<Slot> slots_;
    std::deque<uint32_t> free_;
};

enum class DcKind { Display, Area, Memory };

struct DcState {
    uint32_t pen = 0, brush = 0, font = 0, palette = 0, bitmap = 0; // handle values
    Rop2 rop2 = Rop2::CopyPen;
    BkMode bk_mode = BkMode::Opaque;
    ColorRef bk = 0xFFFFFF;
    ColorRef text = 0;
    uint32_t align = 0;
    Point cp;
    std::optional<Region> clip; // device coordinates
    Point brush_org;            // surface coordinates
    Point win_org, vp_org;
    FillMode fill = FillMode::Alternate;
    StretchMode stretch = StretchMode::BlackOnWhite;
    ArcDirection arc_dir = ArcDirection::CounterClockwise;
    int char_extra = 0;
    bool palette_background = false;
};

struct Dc {
    DcKind kind = DcKind::Display;
    uint32_t self = 0;
    Rect area;                 // on the surface; device (0, 0) is its top-left corner
    std::optional<Region> vis; // surface coordinates
    DcState st;
    std::vector<DcState> saved;
    Region clip_cache; // surface coordinates
    bool clip_valid = false;
    uint64_t clip_epoch = 0; // the screen epoch the cache was made for
    int32_t style_pos = 0; // position in the pen's dash pattern, reset by move_to
    Rect drawn;            // on the screen, what was drawn through it since dc_take_drawn
    // A printer page: the device's own capabilities (index, value) in place of the screen's.
    std::vector<std::pair<int, int>> caps;
};

struct State {
    std::recursive_mutex mutex;
    HandleTable<Object> objects;
    HandleTable<Dc> dcs;
    std::unique_ptr<Surface> screen;
    uint64_t screen_epoch = 1; // counts screen replacements
    std::shared_ptr<ColorTable> system_palette; // 256 entries, the 8-bit screen's colours
    std::array<bool, 256> sys_used{};           // entries taken by static colours or realisation
    std::array<uint32_t, 18> stock{};
    uint32_t default_bitmap = 0; // the 1 x 1 monochrome bitmap of fresh memory DCs
    std::array<ColorRef, kSysColorCount> sys_colors{};
    std::array<uint32_t, kSysColorCount> sys_brushes{};
};

// The layer's state, made on first use and never destroyed (drawing from other units'
// static destructors stays safe).
State& state();
// The system palette as a new display mode has it: the static colours, the rest free.
void reset_system_palette(State& s);
using Lock = std::lock_guard<std::recursive_mutex>;
inline std::recursive_mutex& mutex() { return state().mutex; }

// Lookups; a miss sets the last error InvalidHandle.
Object* find(uint32_t v, ObjKind kind);
template <class T> T* find_as(uint32_t v, ObjKind kind) {
    Object* o = find(v, kind);
    return o ? std::get_if<T>(&o->data) : nullptr;
}
inline PenObj* find_pen(GdiId id) { return find_as<PenObj>(id.v, ObjKind::Pen); }
inline BrushObj* find_brush(GdiId id) { return find_as<BrushObj>(id.v, ObjKind::Brush); }
inline FontObj* find_font(GdiId id) { return find_as<FontObj>(id.v, ObjKind::Font); }
inline BitmapObj* find_bitmap(GdiId id) { return find_as<BitmapObj>(id.v, ObjKind::Bitmap); }
inline PaletteObj* find_palette(GdiId id) { return find_as<PaletteObj>(id.v, ObjKind::Palette); }
inline RegionObj* find_region(GdiId id) { return find_as<RegionObj>(id.v, ObjKind::Region); }
Dc* find_dc(DcId id);

GdiId add_object(State& s, ObjKind kind, decltype(Object::data) data, bool stock = false);
inline GdiId add_object(ObjKind kind, decltype(Object::data) data) {
    return add_object(state(), kind, std::move(data));
}
void retain(uint32_t v);
void release(uint32_t v);
inline bool fail(Error e) {
    set_last_error(e);
    return false;
}

// The 20 static colours of the default palette (10 low, 10 high entries of 8-bit screens).
const std::array<PalEntry, 20>& static_colors();

// DC helpers.
Surface& surface_of(Dc& dc);
Rect area_of(Dc& dc); // on the surface
const Region& clip_of(Dc& dc);      // what drawing may touch, surface coordinates
void clip_changed(Dc& dc);
Target target_of(Dc& dc);
// Notes a rectangle of the screen drawn through a DC outside a Target (nothing for memory DCs).
void note_drawn(Dc& dc, const Rect& r);
Point surface_offset(const Dc& dc); // logical + offset = surface position
inline Point to_surface(const Dc& dc, Point p) {
    const Point o = surface_offset(dc);
    return {p.x + o.x, p.y + o.y};
}
inline Rect to_surface(const Dc& dc, const Rect& r) {
    const Point o = surface_offset(dc);
    return offset(r, o.x, o.y);
}
PaletteObj& palette_of(Dc& dc);
PaletteObj& default_palette();
inline PaletteObj& palette_of(Dc* dc) { return dc ? palette_of(*dc) : default_palette(); }
FontObj& font_of(Dc& dc);
uint32_t rgb_of(Dc& dc, ColorRef c);   // 0x00RRGGBB
uint32_t value_of(Dc& dc, ColorRef c); // in the surface's format
Ink solid_ink(uint32_t value);
Ink pen_ink(Dc& dc);
Ink brush_ink(Dc& dc, const BrushObj* brush);
const PenObj& pen_of(Dc& dc);
const BrushObj& brush_of(Dc& dc);
// A copy of a surface's pixels in another surface's format (pattern brushes, icons).
std::vector<uint32_t> convert_pixels(const Surface& from, Dc& to_dc, const Surface& to);

// The rows of a DIB as a top-down surface: 1 or 8 bits with the DIB's colours (palette
// indices resolved through the DC's palette), 32 bits for deeper DIBs. Null when the bits
// are too short for the header or the format is not supported.
std::unique_ptr<Surface> surface_from_dib(const DibInfo& info, std::span<const uint8_t> bits, DibUsage usage,
                                          Dc* dc);
// Bytes of pixel data a DIB header describes.
size_t dib_image_bytes(const DibHeader& h);

// A block transfer onto a DC from a surface (null when the operation uses no source).
// Destination in surface coordinates of the DC, source in the source surface's; negative
// sizes mirror. src_dc gives the background colour for colour-to-monochrome conversion
// (null: nearest colour).
bool blit_surface(Dc& dst, int x, int y, int w, int h, const Surface* src, Dc* src_dc, int sx, int sy, int sw,
                  int sh, uint32_t rop);

} // namespace plat::gfx::detail
