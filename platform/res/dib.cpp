/*
 * Reads packed bitmaps into checked views and writes the header of plain ones. parse_dib reads the
 * header fields, has check_dib_format judge them, works out where the colour table and rows end,
 * and cuts the spans only once those ends are known to fit. The pixels are not copied, so a
 * DibView is usable only as long as the bytes it was parsed from.
 */
#include "platform/res/dib.h"

#include <algorithm>

#include "platform/res/byte_codec.h"

namespace plat::res {

namespace {

constexpr uint32_t kMaskBytes = 12;  // three u32 bit-field masks

}  // namespace

size_t dib_stride(int32_t width, uint16_t bit_count) {
    // Rounds the bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 =
    // 3 words, 12 bytes. A negative width would turn into a huge unsigned value, so parse_dib
    // checks the width first.
    return static_cast<size_t>((uint64_t(width) * bit_count + 31) / 32 * 4);
}

bool dib_bit_count_supported(uint16_t bit_count) {
    switch (bit_count) {
    case 1: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
    }
}

DibFault check_dib_format(int32_t width, int32_t height, uint16_t bit_count, uint32_t compression) {
    if (width < 1 || width > kMaxDibSide || height == 0 || height < -kMaxDibSide || height > kMaxDibSide ||
        !dib_bit_count_supported(bit_count))
        return DibFault::Damaged;
    // Bit fields with 24 bits or fewer than 16 count as Unsupported, not Damaged.
    bool bit_fields = compression == kDibBitFields && (bit_count == 16 || bit_count == 32);
    if (compression != kDibRgb && !bit_fields) return DibFault::Unsupported;
    return DibFault::None;
}

std::optional<DibView> parse_dib(std::span<const uint8_t> data, const DibReading& how, DibFault* fault) {
    auto refuse = [fault](DibFault why) {
        if (fault) *fault = why;
        return std::nullopt;
    };
    ByteReader r(data);
    DibView v;
    v.header_size = r.u32();
    uint16_t planes = 0;
    uint64_t table_at = v.header_size;
    // Without how.core_header a size of 12 falls to the other branch and is refused there as below
    // 40. A core header has no colour count, so colors_used stays 0 and becomes the full table
    // below.
    if (how.core_header && v.header_size == kDibCoreHeaderSize) {
        v.width = r.u16();
        v.height = r.i16();
        planes = r.u16();
        v.bit_count = r.u16();
        v.entry_bytes = 3;
        if (!r.ok()) return refuse(DibFault::Damaged);
    } else {
        v.width = static_cast<int32_t>(r.u32());
        v.height = static_cast<int32_t>(r.u32());
        planes = r.u16();
        v.bit_count = r.u16();
        v.compression = r.u32();
        r.u32();  // image size: may be 0 for plain bitmaps, so the rows are counted instead
        r.u32();
        r.u32();
        v.colors_used = r.u32();
        if (!r.ok() || v.header_size < kDibHeaderSize || v.header_size > data.size())
            return refuse(DibFault::Damaged);
        if (v.compression == kDibBitFields) {
            // the masks follow a 40-byte header and are the next fields of a longer one; the
            // table starts after both, so a header of 41 to 51 bytes cannot overlap it
            table_at = std::max<uint64_t>(v.header_size, kDibHeaderSize + kMaskBytes);
            // table_at is at least 52 here, so this test also keeps the subspan of the masks
            // inside the data; subspan itself does not check.
            if (table_at > data.size()) return refuse(DibFault::Damaged);
            ByteReader m(data.subspan(kDibHeaderSize, kMaskBytes));
            for (uint32_t& mask : v.masks) mask = m.u32();
        }
    }
    if (planes != 1) return refuse(DibFault::Damaged);
    if (DibFault f = check_dib_format(v.width, v.height, v.bit_count, v.compression); f != DibFault::None)
        return refuse(f);
    if (v.bit_count <= 8) {
        uint32_t full = 1u << v.bit_count;
        if (v.colors_used == 0) v.colors_used = full;
        if (v.colors_used > full) return refuse(DibFault::Damaged);
    } else if (v.colors_used > 256) {
        return refuse(DibFault::Damaged);
    }
    // Comes after the header branches so that it replaces the 3-byte entries of a core header too.
    if (how.palette_indices) v.entry_bytes = 2;
    int32_t rows = how.rows > 0 ? how.rows : v.rows();
    v.stride = static_cast<uint32_t>(dib_stride(v.width, v.bit_count));
    uint64_t palette_end = table_at + uint64_t(v.colors_used) * v.entry_bytes;
    uint64_t pixels_end = palette_end + uint64_t(v.stride) * uint32_t(rows);
    // The sums are 64-bit, so large counts cannot wrap past this test. A 5 x 2 bitmap of 4 bits
    // with a 40-byte header has 16 colours and a stride of 4: the table ends at 104, the pixels at
    // 112.
    if (pixels_end > data.size()) return refuse(DibFault::Damaged);
    v.header = data.first(table_at);
    v.palette = data.subspan(table_at, palette_end - table_at);
    v.pixels = data.subspan(palette_end, pixels_end - palette_end);
    if (fault) *fault = DibFault::None;
    return v;
}

std::optional<DibView> parse_dib(std::span<const uint8_t> data, int32_t rows) {
    DibReading how;
    how.rows = rows;
    return parse_dib(data, how);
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
    // Appends, so bytes already in out stay in front; encode_icon_image relies on this for the hot
    // spot of a cursor.
    out.insert(out.end(), h.begin(), h.end());
}

}  // namespace plat::res
