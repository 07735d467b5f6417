/*
 * Turns icon and bitmap resources of a module into drawing objects that the caller owns. Each
 * loader opens the module's resource container, decodes the named entry to a view of its bytes,
 * and then builds the objects from that view. A failure at any of these stages leaves an empty
 * optional or a null id, which falls through to one check at the end that sets the last error.
 */
#include "platform/win/images.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/gfx/gfx.h"
#include "platform/res/dib.h"
#include "platform/res/icon_cursor.h"

namespace plat::win {

namespace {

std::optional<res::Container> resources_of(ModuleRef module) {
    res::Container c;
    if (module_resources(module ? module : program_module(), &c) != ModuleStatus::Ok) return std::nullopt;
    return c;
}

// The colour image and the AND mask (1: transparent) of a decoded icon.
gfx::IconId icon_of(const res::IconImage& img) {
    const int w = img.width, h = img.height;
    gfx::DibInfo info;
    info.header.width = w;
    info.header.height = h;  // bottom-up, as the resource keeps its rows
    info.header.bit_count = 32;
    const size_t colour_bytes = static_cast<size_t>(img.colour.stride) * static_cast<size_t>(h);
    // A damaged icon whose pixels are fewer than stride times height stops here; first() below
    // needs at least that many bytes.
    if (img.colour.pixels.size() < colour_bytes) return {};
    const gfx::GdiId colour = gfx::bitmap_create(w, h, 32);
    const gfx::DcId dc = gfx::dc_display();
    gfx::dib_set_bits(dc, colour, 0, static_cast<uint32_t>(h), img.colour.pixels.first(colour_bytes), info,
                      gfx::DibUsage::RgbColors);
    gfx::dc_delete(dc);
    // Device rows: top-down, padded to 16 bits, the leftmost pixel in the high bit.
    const size_t stride = static_cast<size_t>((w + 15) / 16 * 2);
    // Zero bits mean opaque, so only transparent pixels need a write. A width of 20 gives (20 +
    // 15) / 16 * 2 = 4 bytes a row.
    std::vector<uint8_t> bits(stride * static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (img.transparent(x, y))
                bits[static_cast<size_t>(y) * stride + static_cast<size_t>(x / 8)] |=
                    static_cast<uint8_t>(0x80 >> (x % 8));
    const gfx::GdiId mask = gfx::bitmap_create(w, h, 1, bits);
    gfx::IconInfo ii;
    ii.mask = mask;
    ii.color = colour;
    const gfx::IconId icon = mask && colour ? gfx::icon_create(ii) : gfx::IconId{};
    // Both bitmaps are deleted whether or not the icon was made, since only the icon's id leaves
    // this function.
    gfx::object_delete(mask);
    gfx::object_delete(colour);
    return icon;
}

}  // namespace

res::ResName resource_name_of(std::string_view text) {
    // "#123" gives number 123. "#" alone, "#12x" (digits end early) and "#70000" (above 65535)
    // stay names, the '#' included.
    if (text.size() > 1 && text[0] == '#') {
        const std::string digits(text.substr(1));
        char* end = nullptr;
        const unsigned long n = std::strtoul(digits.c_str(), &end, 10);
        if (end && *end == '\0' && n <= 0xFFFF) return res::ResName(static_cast<uint16_t>(n));
    }
    return res::ResName(text);
}

gfx::IconId load_icon_image(ModuleRef module, const res::ResName& name, int size) {
    const std::optional<res::Container> c = resources_of(module);
    const std::optional<res::IconImage> img = c ? res::load_icon(*c, name, size) : std::nullopt;
    const gfx::IconId icon = img ? icon_of(*img) : gfx::IconId{};
    if (!icon) set_last_error(Error::ResourceDataNotFound);
    return icon;
}

gfx::GdiId load_bitmap_image(ModuleRef module, const res::ResName& name) {
    const std::optional<res::Container> c = resources_of(module);
    const std::optional<res::DibView> v = c ? res::load_bitmap(*c, name) : std::nullopt;
    gfx::GdiId bmp;
    if (v) {
        const uint8_t* start = v->header.data();
        // One span from the first header byte to the last pixel byte, so that whatever lies
        // between them goes along. This relies on both views pointing into the same block, header
        // first.
        const std::span<const uint8_t> packed(start, static_cast<size_t>(v->pixels.data() + v->pixels.size() - start));
        const gfx::DcId dc = gfx::dc_display();
        bmp = gfx::bitmap_from_packed_dib(dc, packed);
        gfx::dc_delete(dc);
    }
    if (!bmp) set_last_error(Error::ResourceDataNotFound);
    return bmp;
}

}  // namespace plat::win
