#include "platform/res/dib.h"

#include "platform/res/byte_codec.h"

namespace plat::res {

uint32_t dib_stride(int32_t width, uint16_t bit_count) {
    return static_cast<uint32_t>((uint64_t(width) * bit_count + 31) / 32 * 4);
}

std::optional<DibView> parse_dib(std::span<const uint8_t> data, int32_t rows) {
    ByteReader r(data);
    DibView v;
    uint32_t header_size = r.u32();
    v.width = static_cast<int32_t>(r.u32());
    v.height = static_cast<int32_t>(r.u32());
    uint16_t planes = r.u16();
    v.bit_count = r.u16();
    v.compression = r.u32();
    r.u32();  // image size: may be 0 for plain bitmaps, so the rows are counted instead
    r.u32();
    r.u32();
    v.colors_used = r.u32();
    if (!r.ok() || header_size < kDibHeaderSize || header_size > data.size()) return std::nullopt;
    if (v.width < 1 || v.width > kMaxDibSide || v.height == 0 || v.height < -kMaxDibSide ||
        v.height > kMaxDibSide || planes != 1)
        return std::nullopt;
    switch (v.bit_count) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return std::nullopt;
    }
    bool bit_fields = v.compression == kDibBitFields;
    if (v.compression != kDibRgb && !(bit_fields && (v.bit_count == 16 || v.bit_count == 32)))
        return std::nullopt;
    if (v.bit_count <= 8) {
        uint32_t full = 1u << v.bit_count;
        if (v.colors_used == 0) v.colors_used = full;
        if (v.colors_used > full) return std::nullopt;
    } else if (v.colors_used > 256) {
        return std::nullopt;
    }
    uint64_t header_end = header_size + (bit_fields && header_size == kDibHeaderSize ? 12 : 0);
    if (rows <= 0) rows = v.rows();
    v.stride = dib_stride(v.width, v.bit_count);
    uint64_t palette_end = header_end + uint64_t(v.colors_used) * 4;
    uint64_t pixels_end = palette_end + uint64_t(v.stride) * uint32_t(rows);
    if (pixels_end > data.size()) return std::nullopt;
    v.header = data.first(header_end);
    v.palette = data.subspan(header_end, palette_end - header_end);
    v.pixels = data.subspan(palette_end, pixels_end - palette_end);
    return v;
}

std::optional<DibView> load_bitmap(const Container& c, const ResName& name, uint16_t lang) {
    const Entry* e = c.find(ResType::Bitmap, name, lang);
    return e ? parse_dib(e->data) : std::nullopt;
}

void write_dib_header(std::vector<uint8_t>& out, int32_t width, int32_t height, uint16_t bit_count,
                      uint32_t colors_used, uint32_t image_size) {
    ByteWriter w;
    w.u32(kDibHeaderSize);
    w.u32(static_cast<uint32_t>(width));
    w.u32(static_cast<uint32_t>(height));
    w.u16(1);
    w.u16(bit_count);
    w.u32(kDibRgb);
    w.u32(image_size);
    w.u32(0);
    w.u32(0);
    w.u32(colors_used);
    w.u32(0);
    std::vector<uint8_t> h = w.take();
    out.insert(out.end(), h.begin(), h.end());
}

}  // namespace plat::res
