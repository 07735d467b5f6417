#include "framework/ui/drawing/color_space.h"

#include <array>
#include <cstring>
#include <new>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/palette.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/palette.h"
#include "platform/win/painting/paint.h"

CM_DEFINE_CLASS_RECORD_(UColorSpace, 0, &cmMakeInstance<UColorSpace>)
// There is one colour space; a copy would share the palette that both delete.
CmObject* UColorSpace::clone() const { return nullptr; }

UColorSpace* the_color_space = nullptr;

namespace {

constexpr uint32_t kAllColors = 0xFFFFFFFFu;  // 32 bits per pixel and more
constexpr int32_t kDibColorEntryBytes = 4;    // blue, green, red, reserved

uint32_t screenColorCount()
{
    namespace gfx = plat::gfx;
    const gfx::DcId dc = plat::win::get_dc({});
    uint32_t count;
    if ((gfx::dc_caps(dc, gfx::Cap::RasterCaps) & gfx::rc::Palette) != 0) {
        count = uint32_t(gfx::dc_caps(dc, gfx::Cap::SizePalette));
    } else {
        const int bits = gfx::dc_caps(dc, gfx::Cap::BitsPixel);
        count = bits < 32 ? 1u << bits : kAllColors;
    }
    plat::win::release_dc({}, dc);
    return count;
}

// A colour in the order in which UPalette keeps its entries: red in the low byte.
uint32_t paletteOrder(uint8_t red, uint8_t green, uint8_t blue)
{
    return uint32_t(blue) << 16 | uint32_t(green) << 8 | red;
}

} // namespace

UColorSpace::UColorSpace() : palette(nullptr), colorCount(0)
{
    the_color_space = this;
    colorCount = screenColorCount();
    if (!usesPalette())
        return;
    palette = new (std::nothrow) UPalette(kPaletteSize);
    if (palette != nullptr && palette->getCount() != kPaletteSize) {
        delete palette;
        palette = nullptr;
    }
    if (palette == nullptr)
        return;
    std::array<plat::gfx::PalEntry, kPaletteSize> system{};
    plat::gfx::system_palette_entries(0, system);
    for (int32_t i = 0; i < kPaletteSize; ++i) {
        const bool fixed = i < UPalette::kFirstFree || i > UPalette::kLastFree;
        const plat::gfx::PalEntry& e = system[size_t(i)];
        palette->setEntryUse(paletteOrder(e.red, e.green, e.blue), i, fixed ? 1 : 0);
    }
}

UColorSpace::~UColorSpace()
{
    delete palette;
    if (the_color_space == this)
        the_color_space = nullptr;
}

int32_t UColorSpace::allocateColor(uint32_t color)
{
    return palette != nullptr ? palette->allocate(color) : -1;
}

void UColorSpace::releaseColor(uint32_t color)
{
    if (palette != nullptr)
        palette->free(color);
}

std::vector<uint8_t> UColorSpace::mapBitmap(std::span<const uint8_t> packed)
{
    std::vector<uint8_t> result;
    if (palette == nullptr)
        return result;
    plat::gfx::DibInfo info;
    size_t bitsOffset = 0;
    if (!plat::gfx::dib_parse(packed, &info, &bitsOffset) || info.header.bit_count != 8 ||
        info.header.compression != plat::gfx::kDibRgb)
        return result;
    const plat::gfx::DibHeader& header = info.header;
    const int32_t n = plat::gfx::dib_color_count(header);
    // The image size may be 0 for plain bitmaps: then no pixel data is copied or mapped.
    const size_t imageSize = std::min<size_t>(header.size_image, packed.size() - bitsOffset);
    // The result's table has one entry per display colour, so that every palette index a
    // pixel may take is in it.
    const size_t tableBytes = size_t(colorCount) * kDibColorEntryBytes;
    try {
        result.assign(header.size + tableBytes + imageSize, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    const std::span<const uint8_t> pixels = packed.subspan(bitsOffset, imageSize);

    std::array<bool, 256> used{};
    for (uint8_t value : pixels)
        used[value] = true;
    std::array<int32_t, 256> map{};
    for (int32_t i = 0; i < n; ++i) {
        if (!used[size_t(i)])
            continue;
        const uint32_t word = info.colors[i];  // 0x00RRGGBB
        const uint32_t c = paletteOrder(uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word));
        map[size_t(i)] = allocateColor(c);
    }

    std::memcpy(result.data(), packed.data(), header.size);
    plat::gfx::DibHeader* out = reinterpret_cast<plat::gfx::DibHeader*>(result.data());
    out->clr_used = colorCount;
    // The colour table becomes identity palette indices, so the bitmap is used with
    // palette-relative colours.
    uint8_t* table = result.data() + header.size;
    for (uint32_t i = 0; i < colorCount; ++i) {
        table[2 * i] = uint8_t(i);
        table[2 * i + 1] = uint8_t(i >> 8);
    }
    uint8_t* outPixels = table + tableBytes;
    for (size_t k = 0; k < imageSize; ++k)
        outPixels[k] = uint8_t(map[pixels[k]]);
    return result;
}

void UColorSpace::releaseBitmap(plat::gfx::GdiId) {}

UPalette* displayPalette()
{
    if (the_color_space == nullptr || !the_color_space->usesPalette())
        return nullptr;
    return the_color_space->getPalette();
}
