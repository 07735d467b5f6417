/*
 * Packs and unpacks icon and cursor pictures and picks the one that suits a wanted size. Loading
 * runs in two steps: decode_group lists the sizes under the group's name, then the chosen entry's
 * number leads to an image that decode_icon_image splits into colour and mask. The DIB part goes
 * through parse_dib, while the doubled height and the mask are handled here. A decoded IconImage
 * points into the payload, which must outlive it.
 */
#include "platform/res/icon_cursor.h"

#include "platform/res/byte_codec.h"

namespace plat::res {

namespace {

constexpr uint16_t kGroupIcon = 1;
constexpr uint16_t kGroupCursor = 2;
constexpr size_t kGroupEntryBytes = 12;

std::optional<IconImage> load_group_image(const Container& c, const ResName& name, int size, uint16_t lang,
                                          bool cursor) {
    const Entry* g = c.find(cursor ? ResType::GroupCursor : ResType::GroupIcon, name, lang);
    if (!g) return std::nullopt;
    auto entries = decode_group(g->data, cursor);
    if (!entries || entries->empty()) return std::nullopt;
    const GroupEntry* best = nullptr;
    for (const GroupEntry& e : *entries) {
        if (!best) {
            best = &e;
            continue;
        }
        // An entry wide enough beats one that is not. Among wide enough ones the narrower wins,
        // among the others the wider: from 16, 32 and 48, a size of 24 picks 32 and a size of 64
        // picks 48. On a full tie the earlier entry stays.
        bool fits = e.width >= size, best_fits = best->width >= size;
        if (fits != best_fits) {
            if (fits) best = &e;
        } else if (e.width != best->width) {
            if (fits ? e.width < best->width : e.width > best->width) best = &e;
        } else if (e.bit_count > best->bit_count) {
            best = &e;
        }
    }
    // Uses the language of the group that was found, not the one asked for, so that group and
    // image belong together.
    const Entry* image = c.find(cursor ? ResType::Cursor : ResType::Icon, best->image_id, g->language);
    return image ? decode_icon_image(image->data, cursor) : std::nullopt;
}

}  // namespace

bool IconImage::transparent(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return true;
    // Rows are stored bottom up, so y is flipped. The leftmost pixel is the top bit: x = 10 is bit
    // 0x20 of the row's second byte.
    uint8_t byte = mask[size_t(height - 1 - y) * mask_stride + size_t(x) / 8];
    return byte & (0x80 >> (x % 8));
}

std::optional<std::vector<uint8_t>> encode_icon_image(std::span<const uint8_t> dib32, bool cursor,
                                                      uint16_t hot_x, uint16_t hot_y) {
    auto v = parse_dib(dib32);
    if (!v || v->bit_count != 32 || v->compression != kDibRgb || v->height < 0 || v->colors_used != 0)
        return std::nullopt;
    // The header will store twice the height, which must itself stay within kMaxDibSide, or
    // parse_dib would refuse the result.
    if (v->height > kMaxDibSide / 2) return std::nullopt;
    int32_t w = v->width, h = v->height;
    uint32_t mask_stride = dib_stride(w, 1);
    std::vector<uint8_t> colour(v->pixels.begin(), v->pixels.end());
    std::vector<uint8_t> mask(size_t(mask_stride) * h, 0);
    for (int32_t row = 0; row < h; ++row) {
        for (int32_t x = 0; x < w; ++x) {
            // Colour and mask rows are both bottom up, so the same row index serves both without a
            // flip.
            uint8_t* px = colour.data() + size_t(row) * v->stride + size_t(x) * 4;
            if (px[3] < 128) {
                px[0] = px[1] = px[2] = px[3] = 0;
                mask[size_t(row) * mask_stride + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
            }
        }
    }
    std::vector<uint8_t> out;
    if (cursor) {
        ByteWriter w2;
        w2.u16(hot_x);
        w2.u16(hot_y);
        out = w2.take();
    }
    write_dib_header(out, w, 2 * h, 32, 0, static_cast<uint32_t>(colour.size() + mask.size()));
    out.insert(out.end(), colour.begin(), colour.end());
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
}

std::optional<IconImage> decode_icon_image(std::span<const uint8_t> data, bool cursor) {
    IconImage img;
    if (cursor) {
        ByteReader r(data);
        img.hot_x = r.u16();
        img.hot_y = r.u16();
        if (!r.ok()) return std::nullopt;
        data = data.subspan(4);
    }
    if (data.size() < 12) return std::nullopt;
    // The stored height covers colour and mask; a valid header has an even, positive one.
    int32_t stored = static_cast<int32_t>(data[8] | data[9] << 8 | data[10] << 16 | uint32_t(data[11]) << 24);
    if (stored <= 0 || stored % 2 != 0) return std::nullopt;
    int32_t h = stored / 2;
    // Passing h keeps the mask rows out of v->pixels; by the stored height they would be counted
    // as colour.
    auto v = parse_dib(data, h);
    // the colour rows are read as 4 bytes per pixel: an image of another depth is refused
    if (!v || v->bit_count != 32 || v->compression != kDibRgb) return std::nullopt;
    img.width = v->width;
    img.height = h;
    img.colour = *v;
    img.mask_stride = dib_stride(v->width, 1);
    // Measured from the end of the pixels rather than a fixed offset, so longer headers and a
    // colour table are allowed for. The pixels lie inside data, so the subtraction below cannot
    // wrap.
    size_t mask_start = static_cast<size_t>(v->pixels.data() - data.data()) + v->pixels.size();
    uint64_t mask_size = uint64_t(img.mask_stride) * h;
    if (data.size() - mask_start < mask_size) return std::nullopt;
    img.mask = data.subspan(mask_start, mask_size);
    return img;
}

std::vector<uint8_t> encode_group(bool cursor, const std::vector<GroupEntry>& entries) {
    ByteWriter w;
    w.u16(0);
    w.u16(cursor ? kGroupCursor : kGroupIcon);
    w.u16(static_cast<uint16_t>(entries.size()));
    for (const GroupEntry& e : entries) {
        w.u16(e.width);
        w.u16(e.height);
        w.u16(e.bit_count);
        w.u16(e.image_id);
        w.u32(e.image_size);
    }
    return w.take();
}

std::optional<std::vector<GroupEntry>> decode_group(std::span<const uint8_t> data, bool cursor) {
    ByteReader r(data);
    uint16_t reserved = r.u16(), kind = r.u16(), count = r.u16();
    // The size must match exactly: two entries need 6 + 24 = 30 bytes. After this the reads in the
    // loop cannot fail and need no ok() test. A count of 0 is accepted here and refused by
    // load_group_image.
    if (!r.ok() || reserved != 0 || kind != (cursor ? kGroupCursor : kGroupIcon) ||
        r.remaining() != count * kGroupEntryBytes)
        return std::nullopt;
    std::vector<GroupEntry> entries(count);
    for (GroupEntry& e : entries) {
        e.width = r.u16();
        e.height = r.u16();
        e.bit_count = r.u16();
        e.image_id = r.u16();
        e.image_size = r.u32();
    }
    return entries;
}

std::optional<IconImage> load_icon(const Container& c, const ResName& name, int size, uint16_t lang) {
    return load_group_image(c, name, size, lang, false);
}

std::optional<IconImage> load_cursor(const Container& c, const ResName& name, int size, uint16_t lang) {
    return load_group_image(c, name, size, lang, true);
}

}  // namespace plat::res
