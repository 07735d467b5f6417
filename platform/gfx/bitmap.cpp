/*
 * Makes bitmaps, icons and pattern brushes out of pixel data and moves pixels between DIBs and
 * surfaces. Packed data passes through dib_parse into a DibInfo, surface_from_dib decodes it into
 * a surface of 1, 8 or 32 bits with the top line as row 0, and copy_by_color carries rows into a
 * surface of another format. dib_get_bits goes the other way, and packed_dib_of builds on it.
 * Colours travel as 0xRRGGBB. Functions that take handles hold the module's lock, and some call
 * one another while holding it, so the lock must let its own thread in again.
 */
#include "platform/gfx/bitmap.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_map>

#include "platform/gfx/internal.h"

namespace plat::gfx {

using namespace detail;

namespace {

// Copies instead of casting the pointer, since p may lie at an address that is not aligned for T.
template <class T> T read_le(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// Rows of a device-dependent bitmap are padded to 16 bits, not to the 32 of a DIB: 9 pixels of 1
// bit take (9 + 15) / 16 * 2 = 2 bytes, 17 pixels take 4.
size_t ddb_stride(int width, int bpp) { return ((size_t(width) * size_t(bpp) + 15) / 16) * 2; }

// The colour of a table entry of a DIB (palette indices through the DC's palette).
uint32_t dib_table_rgb(const DibInfo& info, int i, DibUsage usage, Dc* dc) {
    // In this mode the table holds 16-bit palette indices. One beyond the palette falls back to
    // entry 0, so the palette must have at least one entry.
    if (usage == DibUsage::PalColors) {
        const PaletteObj& p = palette_of(dc);
        size_t k = info.pal_index(i);
        if (k >= p.entries.size()) k = 0;
        const PalEntry& e = p.entries[k];
        return uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue;
    }
    return info.colors[i] & 0xFFFFFF;
}

// Extracts a channel through a bit mask and scales it to 8 bits.
uint32_t channel(uint32_t v, uint32_t mask) {
    // Without a set bit the search for the lowest one below would never end.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const uint32_t m = mask >> shift;
    const uint32_t c = (v >> shift) & m;
    // Adding m / 2 rounds to the nearest value: for a 5-bit channel m is 31, so 16 becomes (4080 +
    // 15) / 31 = 132 and 31 becomes 255. The product is taken in 64 bits because a mask may be
    // wider than 24 bits.
    return m == 0xFF ? c : uint32_t((uint64_t(c) * 255 + m / 2) / m);
}

// The 16 colours of the classic 4-bit table.
constexpr uint32_t kVga16[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Colour table for reading a bitmap into a DIB of bpp <= 8.
ColorTable table_for(const Surface& s, int bpp) {
    // At equal depth the surface's own table is passed on, so its raw pixel values stay valid as
    // indices. dib_get_bits relies on that when it skips colour matching.
    if (bpp == s.bpp() && s.colors()) return *s.colors();
    if (bpp == 1) return {0x000000, 0xFFFFFF};
    if (bpp == 4) return ColorTable(std::begin(kVga16), std::end(kVga16));
    // the 20 static colours in their places, a 6 x 6 x 6 colour cube and a ramp of 20 greys
    ColorTable t;
    auto entry = [](const PalEntry& e) { return uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue; };
    // The parts add up to a full 8-bit table: 10 static colours, 216 of the cube, 20 greys and the
    // other 10 static colours make 256.
    for (int i = 0; i < 10; ++i) t.push_back(entry(static_colors()[size_t(i)]));
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) t.push_back(uint32_t(r * 51) << 16 | uint32_t(g * 51) << 8 | uint32_t(b * 51));
    for (int i = 1; i <= 20; ++i) {
        // Runs from 12 to 242, leaving out black and white, which the cube already has.
        const uint32_t v = uint32_t(i * 255 / 21);
        t.push_back(v << 16 | v << 8 | v);
    }
    for (int i = 10; i < 20; ++i) t.push_back(entry(static_colors()[size_t(i)]));
    return t;
}

// The format for a new bitmap that is to match a DC, or the screen when there is none. *bpp is set
// in either case, but a colour table is answered only at 8 bits.
std::shared_ptr<ColorTable> compatible_colors(Dc* dc, int* bpp) {
    const Surface& s = dc ? surface_of(*dc) : *state().screen;
    *bpp = s.bpp();
    if (s.bpp() == 8) return s.colors();
    return nullptr;
}

// Takes over the surface and files it under a new id. A null surface is reported as lack of
// memory, so callers with another reason check before they come here.
GdiId add_bitmap(std::unique_ptr<Surface> s) {
    if (!s) {
        set_last_error(Error::NotEnoughMemory);
        return {};
    }
    BitmapObj b;
    b.surface = std::move(s);
    return add_object(ObjKind::Bitmap, std::move(b));
}

// Copies pixels by colour from one surface into another (colour matching, no raster rules).
void copy_by_color(const Surface& from, int fy, Surface& to, int ty, int n) {
    // Both sides hold plain colours, so no matching is needed; the mask keeps the top byte zero.
    if (from.bpp() == 32 && to.bpp() == 32) {
        const uint32_t* a = from.row32(fy);
        uint32_t* b = to.row32(ty);
        for (int x = 0; x < n; ++x) b[x] = a[x] & 0xFFFFFF;
        return;
    }
    if (from.bpp() <= 8) {
        // At most 256 source values exist, so each is matched once up front and the row itself
        // becomes a table lookup.
        uint32_t lut[256];
        const int count = 1 << from.bpp();
        for (int i = 0; i < count; ++i) lut[i] = to.value_of(from.rgb_of(uint32_t(i)));
        for (int x = 0; x < n; ++x) to.set_raw(x, ty, lut[from.raw(x, fy)]);
        return;
    }
    // Remembers the matches of this row, so that a colour which repeats is matched once. The
    // source's raw values are used as colours, which is why 32-bit pixels must keep their top byte
    // zero.
    std::unordered_map<uint32_t, uint32_t> cache;
    for (int x = 0; x < n; ++x) {
        const uint32_t rgb = from.raw(x, fy);
        auto it = cache.find(rgb);
        to.set_raw(x, ty, it != cache.end() ? it->second : (cache[rgb] = to.value_of(rgb)));
    }
}

// A 1-bit copy of a surface: white pixels become 1.
std::unique_ptr<Surface> mono_copy(const Surface& s, int y0, int h) {
    // Row y of the copy comes from row y0 + y, which lets icon_create cut one half out of a
    // double-height mask. Any colour but pure white becomes 0.
    std::unique_ptr<Surface> m = Surface::create(s.width(), h, 1);
    if (!m) return nullptr;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < s.width(); ++x) m->set_raw(x, y, s.rgb(x, y0 + y) == 0xFFFFFF ? 1 : 0);
    m->set_mono_uses_table(true);
    return m;
}

} // namespace

// With palette indices the memory of the colour table is used as an array of 16-bit values: index
// i sits at byte 2 * i, so two of them share one 32-bit colour entry.
uint16_t DibInfo::pal_index(int i) const {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(colors) + 2 * i, 2);
    return v;
}

void DibInfo::set_pal_index(int i, uint16_t v) { std::memcpy(reinterpret_cast<uint8_t*>(colors) + 2 * i, &v, 2); }

int dib_color_count(const DibHeader& h) {
    if (h.bit_count > 8) return 0;
    const int full = 1 << h.bit_count;
    // A clr_used of 0 stands for the full table: at 4 bits 0 gives 16 and 5 gives 5.
    return h.clr_used && int(h.clr_used) < full ? int(h.clr_used) : full;
}

size_t dib_stride(int width, int bpp) { return res::dib_stride(width, uint16_t(bpp)); }

namespace detail {

size_t dib_image_bytes(const DibHeader& h) {
    // Widened before the sign is turned, since the lowest 32-bit value has no positive counterpart
    // in 32 bits.
    const int64_t rows = h.height < 0 ? -int64_t(h.height) : h.height;
    return dib_stride(h.width, h.bit_count) * size_t(rows);
}

// Decodes DIB pixels into a new surface, turning bottom-up images over. Null means an unsupported
// format, fewer bits than the whole image needs, or a surface that could not be made. No error is
// set here for the format or the length, so the callers set one.
std::unique_ptr<Surface> surface_from_dib(const DibInfo& info, std::span<const uint8_t> bits, DibUsage usage,
                                          Dc* dc) {
    const DibHeader& h = info.header;
    if (res::check_dib_format(h.width, h.height, h.bit_count, h.compression) != res::DibFault::None) return nullptr;
    const int bpp = h.bit_count;
    const int w = h.width;
    const int rows = h.height < 0 ? -h.height : h.height;
    const bool fields = h.compression == kDibBitFields;
    const size_t stride = dib_stride(w, bpp);
    if (bits.size() < stride * size_t(rows)) return nullptr;

    // 4-bit pixels are widened to 8 bits, and 16 and 24 to 32, so the drawing side meets fewer
    // formats.
    const int out_bpp = bpp == 1 ? 1 : bpp <= 8 ? 8 : 32;
    std::shared_ptr<ColorTable> table;
    if (bpp <= 8) {
        // Full size however few colours the DIB brings: a pixel value beyond them finds black
        // instead of reading past the table.
        table = std::make_shared<ColorTable>(out_bpp == 1 ? 2 : 256, 0u);
        const int n = dib_color_count(h);
        for (int i = 0; i < n; ++i) (*table)[size_t(i)] = dib_table_rgb(info, i, usage, dc);
    }
    std::unique_ptr<Surface> s = Surface::create(w, rows, out_bpp, false, table);
    if (!s) return nullptr;
    s->set_mono_uses_table(true);
    // Without bit fields a 16-bit pixel has five bits for each colour. The 24-bit case uses no
    // masks, and the 32-bit case uses them only with bit fields.
    const uint32_t rmask = fields ? info.colors[0] : bpp == 16 ? 0x7C00u : 0xFF0000u;
    const uint32_t gmask = fields ? info.colors[1] : bpp == 16 ? 0x03E0u : 0x00FF00u;
    const uint32_t bmask = fields ? info.colors[2] : bpp == 16 ? 0x001Fu : 0x0000FFu;
    for (int k = 0; k < rows; ++k) {
        // A positive height means that the bottom line is stored first: of 3 rows, the top one (k
        // = 0) is memory row 2.
        const int mem_row = h.height > 0 ? rows - 1 - k : k;
        const uint8_t* src = bits.data() + stride * size_t(mem_row);
        switch (bpp) {
        // DIB and surface rows may be padded differently; the shorter length stays within both.
        case 1: std::memcpy(s->row(k), src, std::min(stride, s->row_bytes())); break;
        case 4:
            // The high half of a byte is the left pixel: 0x5A gives 5, then 10.
            for (int x = 0; x < w; ++x) s->row(k)[x] = uint8_t((x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4);
            break;
        case 8: std::memcpy(s->row(k), src, size_t(w)); break;
        case 16:
            for (int x = 0; x < w; ++x) {
                // 0x7C00 under the default masks has red 31 and nothing else, and becomes
                // 0xFF0000.
                const uint32_t v = read_le<uint16_t>(src + 2 * x);
                s->row32(k)[x] = channel(v, rmask) << 16 | channel(v, gmask) << 8 | channel(v, bmask);
            }
            break;
        case 24:
            // The three bytes of a pixel are stored blue, green, red.
            for (int x = 0; x < w; ++x)
                s->row32(k)[x] = uint32_t(src[3 * x + 2]) << 16 | uint32_t(src[3 * x + 1]) << 8 | src[3 * x];
            break;
        default:
            for (int x = 0; x < w; ++x) {
                const uint32_t v = read_le<uint32_t>(src + 4 * x);
                s->row32(k)[x] = fields ? channel(v, rmask) << 16 | channel(v, gmask) << 8 | channel(v, bmask)
                                        : v & 0xFFFFFF;
            }
        }
    }
    return s;
}

} // namespace detail

// Reads the header, masks and colour table of a packed DIB and tells where its pixels begin. The
// result is built in a local and stored only at the end, so a refused DIB leaves *info and
// *bits_offset as they were.
bool dib_parse(std::span<const uint8_t> packed, DibInfo* info, size_t* bits_offset, DibUsage usage) {
    if (!info) return fail(Error::InvalidData);
    res::DibReading how;
    how.core_header = true;
    how.palette_indices = usage == DibUsage::PalColors;
    res::DibFault fault = res::DibFault::None;
    const std::optional<res::DibView> v = res::parse_dib(packed, how, &fault);
    if (!v) return fail(fault == res::DibFault::Unsupported ? Error::NotSupported : Error::InvalidData);
    DibInfo out;
    // The short core header has another layout than DibHeader, so its values are taken one by one
    // from the view. The rest of the header keeps its defaults.
    if (v->header_size == res::kDibCoreHeaderSize) {
        out.header.width = v->width;
        out.header.height = v->height;
        out.header.bit_count = v->bit_count;
    } else {
        // A longer header is cut to the part DibHeader knows, and its size field is set to match.
        std::memcpy(&out.header, packed.data(), sizeof(DibHeader));
        out.header.size = res::kDibHeaderSize;
        // The table of such a DIB is not copied below, so its count is cleared with it.
        if (out.header.bit_count > 8 && out.header.compression != kDibBitFields) out.header.clr_used = 0;
    }
    // The masks go to the front of the colour table, where surface_from_dib and dib_section look
    // for them.
    if (v->compression == kDibBitFields) std::copy(std::begin(v->masks), std::end(v->masks), out.colors);
    // deeper DIBs may carry a table too, which their pixels do not use
    const uint32_t n = v->bit_count <= 8 ? v->colors_used : 0;
    for (uint32_t i = 0; i < n; ++i) {
        // The step comes from the view because entries differ in size: 2 bytes for a palette
        // index, 3 for a core header's colour, 4 for the usual one.
        const uint8_t* e = v->palette.data() + size_t(i) * v->entry_bytes;
        if (how.palette_indices) out.set_pal_index(int(i), read_le<uint16_t>(e));
        else out.colors[i] = uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    }
    *info = out;
    // The view's pixels lie inside packed, so the difference of the two pointers is the offset.
    if (bits_offset) *bits_offset = size_t(v->pixels.data() - packed.data());
    return true;
}

GdiId bitmap_create(int width, int height, int bpp, std::span<const uint8_t> bits) {
    Lock lock(mutex());
    // An empty size is no error: the shared default bitmap is answered, and bits are ignored.
    if (width == 0 || height == 0) return GdiId{state().default_bitmap};
    if (bpp != 1 && bpp != 8 && bpp != 32) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    std::unique_ptr<Surface> s =
        Surface::create(width, height, bpp, false, bpp == 8 ? state().system_palette : nullptr);
    if (!s) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    const GdiId id = add_bitmap(std::move(s));
    if (id && !bits.empty()) bitmap_set_bits(id, bits);
    return id;
}

// The new bitmap takes the depth of the surface behind the DC and, at 8 bits, its colour table as
// well.
GdiId bitmap_compatible(DcId dcid, int width, int height) {
    Lock lock(mutex());
    Dc* dc = find_dc(dcid);
    if (!dc) return {};
    if (width == 0 || height == 0) return GdiId{state().default_bitmap};
    int bpp;
    std::shared_ptr<ColorTable> colors = compatible_colors(dc, &bpp);
    std::unique_ptr<Surface> s = Surface::create(width, height, bpp, false, colors);
    if (!s) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    return add_bitmap(std::move(s));
}

// Works in two steps: the DIB is decoded in a depth close to its own, then copied row by row into
// a surface of the DC's format, or of the screen's when no DC is given.
GdiId bitmap_from_packed_dib(DcId dcid, std::span<const uint8_t> packed, DibUsage usage) {
    Lock lock(mutex());
    Dc* dc = nullptr;
    // Having no DC is allowed, but an id that is given must be known.
    if (dcid && !(dc = find_dc(dcid))) return {};
    DibInfo info;
    size_t at;
    if (!dib_parse(packed, &info, &at, usage)) return {};
    std::unique_ptr<Surface> src = surface_from_dib(info, packed.subspan(at), usage, dc);
    if (!src) {
        set_last_error(Error::InvalidData);
        return {};
    }
    int bpp;
    std::shared_ptr<ColorTable> colors = compatible_colors(dc, &bpp);
    std::unique_ptr<Surface> s = Surface::create(src->width(), src->height(), bpp, false, colors);
    if (!s) {
        set_last_error(Error::NotEnoughMemory);
        return {};
    }
    for (int y = 0; y < src->height(); ++y) copy_by_color(*src, y, *s, y, src->width());
    return add_bitmap(std::move(s));
}

bool bitmap_info(GdiId id, BitmapInfo* out) {
    Lock lock(mutex());
    BitmapObj* b = find_bitmap(id);
    if (!b) return false;
    if (!out) return fail(Error::InvalidParameter);
    Surface& s = *b->surface;
    *out = {};
    out->width = s.width();
    out->height = s.height();
    // The row length that bitmap_get_bits and bitmap_set_bits work with.
    out->width_bytes = int32_t(ddb_stride(s.width(), s.bpp()));
    out->bpp = uint16_t(s.bpp());
    out->dib_section = b->dib_section;
    // Only a DIB section shows its pixel memory; for other bitmaps both fields keep their cleared
    // values.
    if (b->dib_section) {
        out->bits = s.bits();
        out->dib = b->header;
    }
    return true;
}

Size bitmap_size(GdiId id) {
    Lock lock(mutex());
    const BitmapObj* b = find_bitmap(id);
    return b ? Size{b->surface->width(), b->surface->height()} : Size{};
}

// Copies whole rows from the top and answers the bytes written. An 8-bit bitmap 10 pixels wide has
// rows of 10 bytes, so a buffer of 25 takes 2 rows and the answer is 20.
size_t bitmap_get_bits(GdiId id, std::span<uint8_t> out) {
    Lock lock(mutex());
    const BitmapObj* b = find_bitmap(id);
    if (!b) return 0;
    const Surface& s = *b->surface;
    const size_t stride = ddb_stride(s.width(), s.bpp());
    const size_t rows = std::min(size_t(s.height()), out.size() / stride);
    for (size_t y = 0; y < rows; ++y) std::memcpy(out.data() + y * stride, s.row(int(y)), stride);
    return rows * stride;
}

// The counterpart of bitmap_get_bits: a last row that is incomplete in the input is left out, and
// rows without input keep their pixels.
size_t bitmap_set_bits(GdiId id, std::span<const uint8_t> in) {
    Lock lock(mutex());
    BitmapObj* b = find_bitmap(id);
    if (!b) return 0;
    Surface& s = *b->surface;
    const size_t stride = ddb_stride(s.width(), s.bpp());
    const size_t rows = std::min(size_t(s.height()), in.size() / stride);
    for (size_t y = 0; y < rows; ++y) {
        std::memcpy(s.row(int(y)), in.data() + y * stride, stride);
        // The caller's fourth byte may hold anything. It is cleared because raw 32-bit pixels are
        // used as colours elsewhere.
        if (s.bpp() == 32)
            for (int x = 0; x < s.width(); ++x) s.row32(int(y))[x] &= 0xFFFFFF;
    }
    return rows * stride;
}

// The surface stays the bitmap's own, so the pointer must not be used after the bitmap is gone.
const Surface* bitmap_surface(GdiId id) {
    Lock lock(mutex());
    const BitmapObj* b = find_bitmap(id);
    if (!b) return nullptr;
    b->surface->settle(); // read outside the lock: nothing may be held back then
    return b->surface.get();
}

// Makes a bitmap whose pixel memory the caller can reach through *bits. Only 1, 8 and 32 bits are
// taken, without the widening surface_from_dib does, because the memory must have the layout the
// caller's header describes.
GdiId dib_section(DcId dcid, const DibInfo& info, DibUsage usage, void** bits) {
    Lock lock(mutex());
    Dc* dc = nullptr;
    if (dcid && !(dc = find_dc(dcid))) return {};
    const DibHeader& h = info.header;
    // bit fields are taken only in the layout the drawing code works in
    const bool standard_fields = h.compression == kDibBitFields && h.bit_count == 32 && info.colors[0] == 0xFF0000 &&
                                 info.colors[1] == 0x00FF00 && info.colors[2] == 0x0000FF;
    if (res::check_dib_format(h.width, h.height, h.bit_count, h.compression) != res::DibFault::None ||
        (h.bit_count != 1 && h.bit_count != 8 && h.bit_count != 32) || (h.compression != kDibRgb && !standard_fields)) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    const int rows = h.height < 0 ? -h.height : h.height;
    std::shared_ptr<ColorTable> table;
    if (h.bit_count <= 8) {
        // Entries the DIB gives no colour for stay black.
        table = std::make_shared<ColorTable>(h.bit_count == 1 ? 2 : 256, 0u);
        for (int i = 0; i < dib_color_count(h); ++i) (*table)[size_t(i)] = dib_table_rgb(info, i, usage, dc);
    }
    // The direction of the rows is passed on, since the caller addresses the memory directly and a
    // positive height promises the bottom line first.
    std::unique_ptr<Surface> s = Surface::create(h.width, rows, h.bit_count, h.height > 0, table);
    if (!s) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    s->set_mono_uses_table(true);
    BitmapObj b;
    b.dib_section = true;
    b.header = h;
    b.header.size = 40;
    // bitmap_info hands this header out later, so it carries the real size whatever the caller had
    // filled in.
    b.header.size_image = uint32_t(s->size_bytes());
    // Has to come before the surface is moved into b. The memory belongs to the surface, so the
    // address is good for as long as the bitmap lives.
    if (bits) *bits = s->bits();
    b.surface = std::move(s);
    return add_object(ObjKind::Bitmap, std::move(b));
}

// Writes a band of a DIB into a bitmap. start and lines count scans in the DIB's storage order,
// and bits holds just the band, not the image before it.
int dib_set_bits(DcId dcid, GdiId bmp, uint32_t start, uint32_t lines, std::span<const uint8_t> bits,
                 const DibInfo& info, DibUsage usage) {
    Lock lock(mutex());
    Dc* dc = nullptr;
    if (dcid && !(dc = find_dc(dcid))) return 0;
    BitmapObj* b = find_bitmap(bmp);
    if (!b) return 0;
    const int64_t total = info.header.height < 0 ? -int64_t(info.header.height) : info.header.height;
    if (int64_t(start) >= total || lines == 0) return 0;
    const uint32_t n = uint32_t(std::min<int64_t>(lines, total - start));
    DibInfo part = info;
    // The decoder measures bits against the header's height, so it gets a copy with the height of
    // the band. The sign is kept, as it carries the row order.
    part.header.height = info.header.height < 0 ? -int32_t(n) : int32_t(n);
    std::unique_ptr<Surface> src = surface_from_dib(part, bits, usage, dc);
    if (!src) {
        set_last_error(Error::InvalidData);
        return 0;
    }
    Surface& dst = *b->surface;
    const bool bottom_up = info.header.height > 0;
    const int w = std::min(src->width(), dst.width());
    for (uint32_t k = 0; k < n; ++k) {
        // Traced for 10 bottom-up rows with start 2 and n 3: k = 0 is the band's top line, memory
        // row 2, scan 4 and so y = 5; k = 2 is scan 2 and y = 7.
        const int64_t mem_row = bottom_up ? n - 1 - k : k;
        const int64_t scan = start + mem_row;
        const int64_t y = bottom_up ? total - 1 - scan : scan;
        // DIB and bitmap may differ in height. Rows outside the bitmap are dropped, yet the answer
        // still counts them.
        if (y < 0 || y >= dst.height()) continue;
        copy_by_color(*src, int(k), dst, int(y), w);
    }
    return int(n);
}

// Reads a bitmap as an uncompressed DIB, in stages set by the input. A bit_count of 0 has the
// header filled from the bitmap, empty bits end the call after header and colour table, and
// otherwise the asked scans are converted as well. The answer is the bitmap's height without bits
// and the number of scans with them.
int dib_get_bits(DcId dcid, GdiId bmp, uint32_t start, uint32_t lines, std::span<uint8_t> bits, DibInfo* info,
                 DibUsage usage) {
    Lock lock(mutex());
    Dc* dc = nullptr;
    if (dcid && !(dc = find_dc(dcid))) return 0;
    BitmapObj* b = find_bitmap(bmp);
    if (!b) return 0;
    if (!info) {
        set_last_error(Error::InvalidParameter);
        return 0;
    }
    const Surface& s = *b->surface;
    DibHeader& h = info->header;
    if (h.bit_count == 0) {
        h = {};
        h.width = s.width();
        h.height = s.height();
        h.bit_count = uint16_t(s.bpp());
    }
    if (!res::dib_bit_count_supported(h.bit_count) || h.width <= 0 || h.height == 0) {
        set_last_error(Error::InvalidParameter);
        return 0;
    }
    // The header is rewritten to describe what is delivered; a compression the caller asked for is
    // replaced by plain pixels.
    h.size = 40;
    h.planes = 1;
    h.compression = kDibRgb;
    h.size_image = uint32_t(dib_image_bytes(h));
    const int bpp = h.bit_count;
    const bool pal_colors = usage == DibUsage::PalColors;
    ColorTable table;
    if (bpp <= 8) {
        if (pal_colors) {
            // indices into the DC's palette: the pixels take the nearest of its colours
            const PaletteObj& p = palette_of(dc);
            // Stops at the end of the palette, so the table may be short and a match never names
            // an entry the palette lacks.
            for (size_t i = 0; i < p.entries.size() && i < (size_t(1) << bpp); ++i) {
                const PalEntry& e = p.entries[i];
                table.push_back(uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue);
            }
        } else {
            table = table_for(s, bpp);
            // A surface's own table can be shorter than the depth allows; the rest is filled with
            // black.
            table.resize(size_t(1) << bpp, 0u);
        }
        h.clr_used = 0;
        for (size_t i = 0; i < table.size(); ++i) {
            // For palette indices the table handed out is the identity: entry i holds i.
            if (pal_colors) info->set_pal_index(int(i), uint16_t(i));
            else info->colors[i] = table[i];
        }
    }
    if (bits.empty()) return s.height();

    const int64_t total = h.height < 0 ? -int64_t(h.height) : h.height;
    if (int64_t(start) >= total) return 0;
    const uint32_t n = uint32_t(std::min<int64_t>(lines, total - start));
    const size_t stride = dib_stride(h.width, bpp);
    if (bits.size() < stride * n) {
        set_last_error(Error::InsufficientBuffer);
        return 0;
    }
    const bool bottom_up = h.height > 0;
    // With the same depth the raw pixels already are indices into the table copied above. Palette
    // indices refer to the DC's colours instead, so they are matched even at equal depth.
    const bool same_table = bpp == s.bpp() && bpp <= 8 && !pal_colors;
    const int w = std::min(h.width, s.width());
    std::unordered_map<uint32_t, uint32_t> cache;
    for (uint32_t k = 0; k < n; ++k) {
        uint8_t* out = bits.data() + stride * k;
        // The cases below 8 bits set their bits with OR and need a cleared row. It also leaves
        // padding, columns beyond the bitmap and whole rows outside it as zeros.
        std::memset(out, 0, stride);
        const int64_t scan = start + k;
        // In a bottom-up DIB of 5 rows, scan 0 is the bitmap's row 4.
        const int64_t y = bottom_up ? total - 1 - scan : scan;
        if (y < 0 || y >= s.height()) continue;
        for (int x = 0; x < w; ++x) {
            const uint32_t rgb = s.rgb(x, int(y));
            switch (bpp) {
            case 32: std::memcpy(out + 4 * x, &rgb, 4); break;
            case 24:
                out[3 * x] = uint8_t(rgb);
                out[3 * x + 1] = uint8_t(rgb >> 8);
                out[3 * x + 2] = uint8_t(rgb >> 16);
                break;
            case 16: {
                // Keeps the top five bits of each colour: 0xFF8000 gives red 31, green 16 and blue
                // 0, packed as 0x7E00.
                const uint16_t v = uint16_t((rgb >> 19 & 0x1F) << 10 | (rgb >> 11 & 0x1F) << 5 | (rgb >> 3 & 0x1F));
                std::memcpy(out + 2 * x, &v, 2);
                break;
            }
            default: {
                uint32_t idx;
                if (same_table) idx = s.raw(x, int(y));
                else {
                    // Kept over all rows of the call, so the search through the table runs once
                    // for each colour in the image.
                    auto it = cache.find(rgb);
                    idx = it != cache.end() ? it->second : (cache[rgb] = uint32_t(nearest_index(table, rgb)));
                }
                // At 4 bits the even pixel takes the high half, so indices 5 and 10 make 0x5A; at
                // 1 bit pixel 0 is the highest bit.
                if (bpp == 8) out[x] = uint8_t(idx);
                else if (bpp == 4) out[x >> 1] |= uint8_t((x & 1) ? idx : idx << 4);
                else if (idx) out[x >> 3] |= uint8_t(0x80u >> (x & 7));
            }
            }
        }
    }
    return int(n);
}

// Lays header, colour table and pixels one after the other. A 2 x 2 bitmap at 4 bits has 4-byte
// rows, so the result is 40 + 64 + 8 = 112 bytes. An unknown bitmap or another depth gives an
// empty vector.
std::vector<uint8_t> packed_dib_of(GdiId bmp, int bpp) {
    Lock lock(mutex());
    const Size sz = bitmap_size(bmp);
    if (!sz.cx || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)) return {};
    DibInfo info;
    info.header.width = sz.cx;
    info.header.height = sz.cy;
    info.header.bit_count = uint16_t(bpp);
    const size_t image = dib_image_bytes(info.header);
    std::vector<uint8_t> bits(image);
    if (dib_get_bits({}, bmp, 0, uint32_t(sz.cy), bits, &info, DibUsage::RgbColors) != sz.cy) return {};
    // Counted after dib_get_bits, which sets clr_used to 0 for depths up to 8, so the full table
    // is written; deeper images have none.
    const size_t table = size_t(dib_color_count(info.header)) * 4;
    std::vector<uint8_t> out(40 + table + image);
    std::memcpy(out.data(), &info.header, 40);
    std::memcpy(out.data() + 40, info.colors, table);
    std::memcpy(out.data() + 40 + table, bits.data(), image);
    return out;
}

GdiId brush_dib_pattern(std::span<const uint8_t> packed, DibUsage usage) {
    Lock lock(mutex());
    DibInfo info;
    size_t at;
    if (!dib_parse(packed, &info, &at, usage)) return {};
    // The decoded image goes into the brush as it is, without being matched to the format of a
    // device.
    std::shared_ptr<const Surface> s = surface_from_dib(info, packed.subspan(at), usage, nullptr);
    if (!s) {
        set_last_error(Error::InvalidData);
        return {};
    }
    return add_object(ObjKind::Brush, BrushObj{BrushStyle::Pattern, 0, {}, std::move(s)});
}

IconId icon_create(const IconInfo& in) {
    Lock lock(mutex());
    const BitmapObj* m = find_bitmap(in.mask);
    if (!m) return {};
    const BitmapObj* c = nullptr;
    if (in.color && !(c = find_bitmap(in.color))) return {};
    const Surface& ms = *m->surface;
    // Without a colour bitmap the mask carries two images, one above the other: 32 x 64 makes an
    // icon of 32 x 32. A mask only 1 high leaves 0 rows and is refused below.
    const int h = c ? ms.height() : ms.height() / 2;
    if (h < 1 || (c && (c->surface->width() != ms.width() || c->surface->height() != ms.height()))) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    IconObj icon;
    // The icon gets copies of its own, so the bitmaps passed in stay the caller's and may be
    // deleted.
    icon.mask = mono_copy(ms, 0, h);
    icon.color = c ? c->surface->clone() : mono_copy(ms, h, h);
    if (!icon.mask || !icon.color) {
        set_last_error(Error::NotEnoughMemory);
        return {};
    }
    icon.color->set_mono_uses_table(true); // a black-and-white image draws black and white
    icon.hotspot = in.hotspot;
    icon.icon = in.icon;
    return IconId{add_object(ObjKind::Icon, std::move(icon)).v};
}

bool icon_delete(IconId id) {
    Lock lock(mutex());
    // The kind is checked first, so that the id of a bitmap or brush does not remove that object.
    if (!find_as<IconObj>(id.v, ObjKind::Icon)) return false;
    state().objects.remove(id.v);
    return true;
}

bool icon_info(IconId id, IconInfo* out) {
    Lock lock(mutex());
    const IconObj* icon = find_as<IconObj>(id.v, ObjKind::Icon);
    if (!icon) return false;
    if (!out) return fail(Error::InvalidParameter);
    // Both copies are made before *out is written, so running out of memory here leaves it
    // unchanged.
    std::unique_ptr<Surface> mask = icon->mask->clone();
    std::unique_ptr<Surface> color = icon->color->clone();
    if (!mask || !color) return fail(Error::NotEnoughMemory);
    // icon_create set this flag on the stored surfaces; the copies leave as ordinary bitmaps
    // without it.
    mask->set_mono_uses_table(false);
    color->set_mono_uses_table(false);
    out->icon = icon->icon;
    out->hotspot = icon->hotspot;
    out->mask = add_bitmap(std::move(mask));
    out->color = add_bitmap(std::move(color));
    return true;
}

Size icon_size(IconId id) {
    Lock lock(mutex());
    const IconObj* icon = find_as<IconObj>(id.v, ObjKind::Icon);
    return icon ? Size{icon->mask->width(), icon->mask->height()} : Size{};
}

bool icon_draw(DcId dcid, int x, int y, IconId id, int cx, int cy, uint32_t flags) {
    Lock lock(mutex());
    Dc* dc = find_dc(dcid);
    const IconObj* icon = find_as<IconObj>(id.v, ObjKind::Icon);
    if (!dc || !icon) return false;
    const int w = icon->mask->width(), h = icon->mask->height();
    // A zero extent means the standard icon size when DefaultSize is set, and the icon's own size
    // otherwise.
    if (cx == 0) cx = (flags & di::DefaultSize) ? kIconSize : w;
    if (cy == 0) cy = (flags & di::DefaultSize) ? kIconSize : h;
    // Only the position is converted; cx and cy are used as given.
    const Point p = to_surface(*dc, Point{x, y});
    const bool mask = flags & di::Mask, image = flags & di::Image;
    // White mask pixels keep what is on the surface and black ones clear it to 0. The image is
    // then XORed on top: in cleared places it appears as it is, and elsewhere black leaves the
    // background alone.
    if (mask) blit_surface(*dc, p.x, p.y, cx, cy, icon->mask.get(), nullptr, 0, 0, w, h, rop::SrcAnd);
    // Without the mask step nothing has been cleared, so the image is copied over the background.
    const uint32_t image_rop = mask ? rop::SrcInvert : rop::SrcCopy;
    if (image) blit_surface(*dc, p.x, p.y, cx, cy, icon->color.get(), nullptr, 0, 0, w, h, image_rop);
    return true;
}

} // namespace plat::gfx
