/*
 * Converts colours between 32-bit table entries, 16-bit channels and colour references. A UColor
 * made by number copies its entry from the shared table at that moment, so a later setEntry, reset
 * or mapTableToPalette does not reach it. Once mapTableToPalette has replaced an entry, colours
 * made from that number carry a palette index and zero channels.
 */
#include "framework/ui/drawing/color.h"

#include <array>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/color_space.h"

CM_DEFINE_CLASS(UColor, 0);

namespace {

constexpr std::array<uint32_t, USystemColorTable::kCount> kInitialTable = {
    0x00000000, 0x00FFFFFF, 0x00EBEBEB, 0x00DEDEDE, 0x00C8C8C8, 0x00B4B4B4,
    0x00A0A0A0, 0x008C8C8C, 0x00787878, 0x006E6E6E, 0x00505050, 0x000000FF,
    0x009999FF, 0x00000046, 0x0000FF00, 0x0099CC00, 0x00004600, 0x00FF0000,
    0x00FFFF99, 0x00460000, 0x00FF00FF, 0x00FF5CFF, 0x00CD00CD, 0x0000FFFF,
    0x0099FFFF, 0x00008B8B, 0x00009AEE, 0x0000A5FF, 0x00005A8B, 0x0066CCFF,
};

std::array<uint32_t, USystemColorTable::kCount>& table()
{
    // Being local, the table is filled on the first call, so a static object in another file can
    // already make colours during start-up.
    static std::array<uint32_t, USystemColorTable::kCount> entries = kInitialTable;
    return entries;
}

bool inTable(int32_t index) { return index >= 0 && index < USystemColorTable::kCount; }

} // namespace

uint32_t USystemColorTable::entry(int32_t index)
{
    return table()[size_t(inTable(index) ? index : kBlack)];
}

bool USystemColorTable::setEntry(int32_t index, uint32_t value)
{
    if (!inTable(index))
        return false;
    table()[size_t(index)] = value;
    return true;
}

void USystemColorTable::reset() { table() = kInitialTable; }

uint32_t USystemColorTable::initialEntry(int32_t index)
{
    return inTable(index) ? kInitialTable[size_t(index)] : 0;
}

UColor::UColor() : UColor(USystemColorTable::kBlack) {}

UColor::UColor(int index) : index(kPlainRgb), red(0), green(0), blue(0)
{
    setIndex(index);
}

// Channels use the full 16 bits and toColorRef keeps their high byte: 0xFF00 gives 255, while a
// plain 255 gives 0.
UColor::UColor(int red, int green, int blue)
    : index(kPlainRgb), red(uint16_t(red)), green(uint16_t(green)), blue(uint16_t(blue))
{
}

UColor::UColor(const UColor& other)
    : CmObject(other), index(other.index), red(other.red), green(other.green), blue(other.blue)
{
}

UColor::~UColor() = default;

UColor& UColor::operator=(const UColor& other) { return assign(other); }

UColor& UColor::assign(const UColor& other)
{
    index = other.index;
    red = other.red;
    green = other.green;
    blue = other.blue;
    return *this;
}

void UColor::setFromEntry(uint32_t entry)
{
    // Tested first, so an entry with both flags counts as palette-relative. For example,
    // 0x009999FF has neither flag and gives red 0xFF00, green and blue 0x9900 and index -1.
    const bool relative = (entry & USystemColorTable::kPaletteRelativeFlag) != 0;
    if (relative || (entry & USystemColorTable::kPaletteIndexFlag) == 0) {
        red = uint16_t((entry & 0xFF) << 8);
        green = uint16_t(((entry >> 8) & 0xFF) << 8);
        blue = uint16_t(((entry >> 16) & 0xFF) << 8);
        index = relative ? kPaletteRelative : kPlainRgb;
    } else {
        red = green = blue = 0;
        // The mask keeps the index at 0 or more, so it cannot be mistaken for the negative markers
        // -1 and -2.
        index = int32_t(entry & 0xFFFFFF);
    }
}

void UColor::setIndex(int index) { setFromEntry(USystemColorTable::entry(index)); }

uint32_t UColor::toColorRef() const
{
    if (index >= 0)
        return USystemColorTable::kPaletteIndexFlag | (uint32_t(index) & 0xFFFF);
    const uint32_t rgb = uint32_t(blue >> 8) << 16 | uint32_t(green >> 8) << 8 | uint32_t(red >> 8);
    return index == kPaletteRelative ? USystemColorTable::kPaletteRelativeFlag | rgb : rgb;
}

bool UColor::operator==(const UColor& other) const
{
    // Palette colours have zero channels, so comparing those would make any two of them equal. An
    // RGB colour has a negative index and therefore never equals a palette colour.
    if (index >= 0 || other.index >= 0)
        return index == other.index;
    return red == other.red && green == other.green && blue == other.blue;
}

bool UColor::operator!=(const UColor& other) const
{
    return index != other.index || red != other.red || green != other.green || blue != other.blue;
}

bool UColor::read(FArchive& archive)
{
    FStream* stream = archive.stream();
    if (stream == nullptr)
        return false;
    uint16_t value = 0;
    if (!stream->getUShort(value))
        return false;
    red = value;
    if (!stream->getUShort(value))
        return false;
    // Blue comes before green in the archive; write uses the same order, and changing one alone
    // would swap the two channels.
    blue = value;
    if (!stream->getUShort(value))
        return false;
    green = value;
    return !archive.hasError();
}

bool UColor::write(FArchive& archive)
{
    FStream* stream = archive.stream();
    return stream != nullptr && stream->putUShort(red) && stream->putUShort(blue) &&
           stream->putUShort(green) && !archive.hasError();
}

void UColor::mapTableToPalette()
{
    // Without a colour space the table keeps its RGB entries, so this takes effect only after one
    // has been made.
    if (the_color_space == nullptr)
        return;
    for (int32_t i = 0; i < USystemColorTable::kCount; ++i) {
        const UColor color(i);
        // An entry that is a palette index already has no colour of its own to allocate.
        if (color.isPaletteIndex())
            continue;
        // The RGB bytes of a colour reference are in the palette's order (red low).
        const int32_t entry = the_color_space->allocateColor(color.toColorRef() & 0xFFFFFF);
        // A negative answer means there is no palette, and the entry stays as it was. If entry 11,
        // 0x000000FF, were given palette index 9, it would become 0x01000009, and a second run
        // would skip it.
        if (entry >= 0)
            USystemColorTable::setEntry(i, USystemColorTable::kPaletteIndexFlag | uint32_t(entry));
    }
}
