#include "tools/artgen/bitmap_art.h"

#include "tools/artgen/le_bytes.h"

namespace artgen {

MonoArt marker_bitmap()
{
    // Nine pixels wide: a head of five full rows, then a point that narrows by one pixel on
    // each side per row down to the middle column.
    MonoArt art{1071, "marker", 9, 9, {}};
    art.ones.assign(size_t(art.width * art.height), true);
    for (int y = 0; y < art.height; ++y) {
        const int inset = y < 5 ? 0 : y - 4;
        for (int x = inset; x < art.width - inset; ++x)
            art.ones[size_t(y * art.width + x)] = false;
    }
    return art;
}

MonoArt checkerboard_bitmap()
{
    MonoArt art{1084, "checkerboard", 8, 8, {}};
    for (int y = 0; y < art.height; ++y)
        for (int x = 0; x < art.width; ++x)
            art.ones.push_back((x + y) % 2 == 0);
    return art;
}

MonoArt grid_pattern_bitmap()
{
    MonoArt art = checkerboard_bitmap();
    art.number = 1074;
    art.name = "grid_pattern";
    return art;
}

MonoArt bar_line_bitmap()
{
    // The score palette's bar line: sixteen by twenty pixels, white with a black line of two
    // pixels down its middle between the five staff lines.
    MonoArt art{4114, "bar_line", 16, 20, {}};
    art.ones.assign(size_t(art.width * art.height), true);
    for (int y = 0; y < art.height; ++y)
        for (int x = 0; x < art.width; ++x)
            if (x == 7 || x == 8 || (y >= 2 && y <= 18 && (y - 2) % 4 == 0))
                art.ones[size_t(y * art.width + x)] = false;
    return art;
}

std::vector<MonoArt> classic_bitmaps()
{
    return {marker_bitmap(), checkerboard_bitmap(), grid_pattern_bitmap(), bar_line_bitmap()};
}

std::string bitmap_file_name(const MonoArt& art) { return "bitmap_" + art.name + ".bmp"; }

std::vector<uint8_t> mono_bmp(const MonoArt& art)
{
    const uint32_t row = uint32_t(art.width + 31) / 32 * 4;
    const uint32_t pixels = row * uint32_t(art.height);
    std::vector<uint8_t> out;
    put_bmp_headers(out, art.width, art.height, 1, 2, pixels);
    put32(out, 0x000000);  // colour 0: black
    put32(out, 0xFFFFFF);  // colour 1: white
    for (int y = art.height - 1; y >= 0; --y) {
        std::vector<uint8_t> bits(row, 0);
        for (int x = 0; x < art.width; ++x)
            if (art.at(x, y))
                bits[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}

}  // namespace artgen
