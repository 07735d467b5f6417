/*
 * Turns entries of a module's resource container into icons, bitmaps and shared cursors. A lookup
 * first resolves the module to its container, then the res layer finds or decodes the entry, and
 * the gfx layer builds the drawing object. Decoded icon and cursor images pass through one path,
 * which converts their bottom-up rows to device bits and builds a colour and a mask bitmap. Icons
 * and bitmaps are made anew on each call, while cursors go through a process-wide cache under a
 * mutex.
 */
#include "platform/win/resources/module_res.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/objects.h"
#include "platform/res/dib.h"
#include "platform/res/icon_cursor.h"

namespace plat::win {
namespace {

// A null module is replaced by the program's own before the lookup. On failure the last error is
// already set, so callers return at once and must not overwrite it with the not-found error.
bool container_of(ModuleRef module, res::Container* out) {
    const ModuleRef m = module ? module : program_module();
    if (module_resources(m, out) != ModuleStatus::Ok) {
        set_last_error(Error::ResourceTypeNotFound);
        return false;
    }
    return true;
}

bool not_found() {
    set_last_error(Error::ResourceDataNotFound);
    return false;
}

// Device bitmap bits (rows top-down, padded to 16 bits) of a 32-bpp image's colour rows.
std::vector<uint8_t> colour_bits(const res::IconImage& img) {
    // Rows are width * 4 bytes, already a multiple of 16 bits, so no padding is added: 16 x 16
    // pixels take 1024 bytes.
    std::vector<uint8_t> bits(size_t(img.width) * size_t(img.height) * 4);
    for (int32_t y = 0; y < img.height; ++y) {
        // The decoded image is stored bottom row first. With height 16, output row 0 is read from
        // stored row 15 and output row 15 from stored row 0.
        const uint8_t* row = img.colour.pixels.data() + size_t(img.height - 1 - y) * img.colour.stride;
        std::copy(row, row + size_t(img.width) * 4, bits.begin() + ptrdiff_t(size_t(y) * size_t(img.width) * 4));
    }
    for (size_t i = 3; i < bits.size(); i += 4) bits[i] = 0;  // the alpha byte is not part of a pixel
    return bits;
}

std::vector<uint8_t> mask_bits(const res::IconImage& img) {
    // Rounds the row up to whole 16-bit words: width 16 gives 2 bytes, width 17 gives 4.
    const size_t stride = (size_t(img.width) + 15) / 16 * 2;
    std::vector<uint8_t> bits(stride * size_t(img.height));
    for (int32_t y = 0; y < img.height; ++y)
        for (int32_t x = 0; x < img.width; ++x)
            if (img.transparent(x, y)) bits[size_t(y) * stride + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    return bits;
}

// Cursors from resources are shared, as the system shares them: one per module and name,
// kept until the process ends.
using CursorKey = std::pair<uint32_t, std::string>;

// Numbers become text such as "#5", and ASCII letters are folded to upper case, so "Hand" and
// "HAND" share one entry. Other characters are kept as they are.
CursorKey cursor_key(ModuleRef module, const res::ResName& name) {
    const std::string text = name.is_number() ? "#" + std::to_string(name.number()) : name.text();
    std::string folded;
    for (char ch : text) folded += (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
    return {module.v, folded};
}

std::mutex& cursor_mutex() {
    static std::mutex m;
    return m;
}

std::map<CursorKey, gfx::IconId>& cursor_cache() {
    static std::map<CursorKey, gfx::IconId> cache;
    return cache;
}

// An icon, or a cursor with the image's hot spot, of a decoded image.
gfx::IconId make_icon(const res::IconImage& img, bool icon) {
    const gfx::GdiId colour = gfx::bitmap_create(img.width, img.height, 32, colour_bits(img));
    const gfx::GdiId mask = gfx::bitmap_create(img.width, img.height, 1, mask_bits(img));
    gfx::IconId made;
    if (colour && mask) {
        gfx::IconInfo info;
        info.icon = icon;
        if (!icon) info.hotspot = {img.hot_x, img.hot_y};
        info.mask = mask;
        info.color = colour;
        made = gfx::icon_create(info);
    }
    // Both bitmaps are released whether or not the icon was made, which leaves the caller with
    // just the icon to look after.
    gfx::object_delete(colour);
    gfx::object_delete(mask);
    return made;
}

}  // namespace

std::span<const uint8_t> find_resource(ModuleRef module, const res::ResName& name, const res::ResName& type) {
    res::Container c;
    if (!container_of(module, &c)) return {};
    const res::Entry* e = c.find(type, name);
    if (!e) {
        not_found();
        return {};
    }
    return e->data;
}

res::ResName resource_name_of(std::string_view text) {
    if (text.size() > 1 && text[0] == '#') {
        const std::string digits(text.substr(1));
        char* end = nullptr;
        const unsigned long n = std::strtoul(digits.c_str(), &end, 10);
        // The whole rest of the text must be a number that fits 16 bits. "#12a" stops at the
        // letter and "#70000" is above 65535, so both stay text names, as does a lone "#".
        if (end && *end == '\0' && n <= 0xFFFF) return res::ResName(static_cast<uint16_t>(n));
    }
    return res::ResName(text);
}

gfx::IconId load_icon_resource(ModuleRef module, const res::ResName& name, int size) {
    res::Container c;
    if (!container_of(module, &c)) return {};
    const std::optional<res::IconImage> img = res::load_icon(c, name, size);
    const gfx::IconId icon = img ? make_icon(*img, true) : gfx::IconId{};
    // Reached when the image could not be decoded and also when its icon could not be built; both
    // report the same error.
    if (!icon) not_found();
    return icon;
}

gfx::GdiId load_bitmap(ModuleRef module, const res::ResName& name) {
    const std::span<const uint8_t> packed = find_resource(module, name, res::ResType::Bitmap);
    if (packed.empty()) return {};
    const gfx::DcId screen = gfx::dc_display();
    const gfx::GdiId bmp = gfx::bitmap_from_packed_dib(screen, packed);
    // The display context is needed just for the conversion, so it is released before the result
    // is tested and both outcomes pass through here.
    gfx::dc_delete(screen);
    if (!bmp) not_found();
    return bmp;
}

gfx::IconId load_cursor_resource(ModuleRef module, const res::ResName& name) {
    // Resolved before the key is built, so a null module and the program's own reference lead to
    // the same cached cursor.
    const ModuleRef m = module ? module : program_module();
    const CursorKey key = cursor_key(m, name);
    // Held through decoding and storing, so two threads asking for the same cursor cannot each
    // make one.
    std::lock_guard lock(cursor_mutex());
    // A cursor that somebody deleted after all is made again.
    if (auto it = cursor_cache().find(key); it != cursor_cache().end() && gfx::icon_size(it->second).cx > 0)
        return it->second;
    res::Container c;
    if (!container_of(m, &c)) return {};
    const std::optional<res::IconImage> img = res::load_cursor(c, name, gfx::kIconSize);
    if (!img) {
        not_found();
        return {};
    }
    const gfx::IconId cursor = make_icon(*img, false);
    // Replaces the entry of a deleted cursor. A failure is not stored, so the next call tries
    // again.
    if (cursor) cursor_cache()[key] = cursor;
    return cursor;
}

}  // namespace plat::win
