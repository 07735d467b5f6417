/*
 * Draws the round knob icons and the tiny pointers laid over them, and turns an icon's palette
 * indices into RGBA bytes. Clear stays an index outside the palette until that conversion.
 */
#include "tools/artgen/knob_art.h"

#include "tools/artgen/art_canvas.h"

namespace artgen {
namespace {

IconArt knob_icon(int number, const char* name, int side)
{
    Canvas c(number, name, side, side, kClear);
    const double centre = (side - 1) / 2.0, radius = side / 2.0 - 0.5;
    c.disc(centre, centre, radius, kBlack);
    c.disc(centre, centre, radius - 1, kDarkGrey);
    // A raised cap: lit from the top left.
    c.disc(centre - 0.5, centre - 0.5, radius - 2, kWhite);
    // The white disc reaches one pixel further out than this one at the left and top and ends
    // level with it at the right and bottom, which leaves the lit rim.
    c.disc(centre, centre, radius - 2.5, kGrey);
    c.ring(centre, centre, radius - 2.5, radius - 3.5, kDarkGrey);
    return IconArt{number, std::string("icon_") + name + ".png", std::move(c.art)};
}

}  // namespace

std::vector<IconArt> knob_icons() { return {knob_icon(10, "knob_large", 32), knob_icon(11, "knob_small", 24)}; }

std::vector<ColourArt> knob_pointer_bitmaps()
{
    Canvas large(0, "knobpoint_l", 4, 4);
    large.fill(1, 0, 3, 4, kBlack);
    large.fill(0, 1, 4, 3, kBlack);
    large.fill(1, 1, 3, 3, kRed);
    Canvas small(0, "knobpoint_s", 2, 2);
    small.fill(0, 0, 2, 2, kBlack);
    return {std::move(large.art), std::move(small.art)};
}

std::vector<uint8_t> icon_rgba(const IconArt& icon)
{
    std::vector<uint8_t> rows;
    rows.reserve(icon.art.pixels.size() * 4);
    for (uint8_t index : icon.art.pixels) {
        // Tested before the mask, as 0xFF & 15 is 15 and would paint an opaque palette colour.
        if (index == kClear) {
            rows.insert(rows.end(), {0, 0, 0, 0});
            continue;
        }
        const uint32_t rgb = kSixteenColours[index & 15];
        rows.insert(rows.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255});
    }
    return rows;
}

}  // namespace artgen
