#pragma once
// UColorSpace: the one object that knows the display's colour depth and, on displays of 256
// colours or fewer, owns the palette through which colours and 8-bit bitmaps are shown. It is
// made at start-up and becomes the_color_space.
//
// Palette colours are 24-bit values in the order in which UPalette keeps its entries (and
// builds its logical palette from them): red in bits 0-7, green in 8-15, blue in 16-23. Every
// test for "256 colours or fewer" compares the colour count
// unsigned, so a 32-bit display (count 0xFFFFFFFF) never uses the palette.

#include <cstdint>
#include <span>
#include <vector>
#include "framework/core/object.h"
#include "platform/gfx/types.h"

class UPalette;

class UColorSpace : public CmObject {
    CM_DECLARE_CLASS(UColorSpace, CmObject)
public:
    static constexpr uint32_t kPaletteLimit = 256;  // colour counts up to this use the palette
    static constexpr int32_t kPaletteSize = 256;

    // Becomes the_color_space; reads the display's colour count and, for 256 colours or
    // fewer, makes the palette from the system palette.
    UColorSpace();
    // Copying would share the palette that both delete; clone answers null.
    UColorSpace(const UColorSpace&) = delete;
    UColorSpace& operator=(const UColorSpace&) = delete;
    // Deletes the palette; clears the_color_space when it is this one.
    ~UColorSpace() override;

    uint32_t getColorCount() const { return colorCount; }
    UPalette* getPalette() const { return palette; }
    // Whether the display uses the palette (256 colours or fewer).
    bool usesPalette() const { return colorCount <= kPaletteLimit; }

    // The palette index for the colour: an exact entry gets one more use, else the first free
    // entry of 10-245, else the nearest entry in use. -1 without palette.
    int32_t allocateColor(uint32_t color);
    // One use less for the entry of that colour; nothing without palette.
    void releaseColor(uint32_t color);
    // A copy of a packed 8-bit DIB whose pixels are palette indices and whose colour table is
    // colorCount identity palette indices (16 bits each, in a table of colorCount four-byte
    // slots, after which the pixels follow); empty when the input is not such a DIB, there is
    // no palette or memory runs out.
    std::vector<uint8_t> mapBitmap(std::span<const uint8_t> packed);
    // Nothing: entries of mapped bitmaps are not given back.
    void releaseBitmap(plat::gfx::GdiId bitmap);

private:
    UPalette* palette;     // owned; null on deeper displays or when it could not be made
    uint32_t colorCount;   // colours the display shows at once; 0xFFFFFFFF from 32 bits on
};

// The colour space made at start-up, or null.
extern UColorSpace* the_color_space;

// The palette of the_color_space when the display uses one; null otherwise.
UPalette* displayPalette();
