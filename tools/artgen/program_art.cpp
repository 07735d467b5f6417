#include "tools/artgen/program_art.h"

#include <algorithm>
#include <cstdlib>

#include "tools/artgen/le_bytes.h"

namespace artgen {

const uint32_t kSixteenColours[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                      0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                      0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

namespace {

// A canvas filled with the transparent grey, drawn into with clipped primitives.
struct Canvas {
    ColourArt art;
    Canvas(int number, const char* name, int width, int height) : art{number, name, width, height, {}}
    {
        art.pixels.assign(size_t(width * height), kGrey);
    }
    void set(int x, int y, uint8_t c)
    {
        if (x >= 0 && y >= 0 && x < art.width && y < art.height)
            art.pixels[size_t(y * art.width + x)] = c;
    }
    void fill(int left, int top, int right, int bottom, uint8_t c)  // right and bottom excluded
    {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                set(x, y, c);
    }
    void frame(int left, int top, int right, int bottom, uint8_t c)
    {
        for (int x = left; x < right; ++x) {
            set(x, top, c);
            set(x, bottom - 1, c);
        }
        for (int y = top; y < bottom; ++y) {
            set(left, y, c);
            set(right - 1, y, c);
        }
    }
    // Bresenham, both ends drawn.
    void line(int x0, int y0, int x1, int y1, uint8_t c)
    {
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            set(x0, y0, c);
            if (x0 == x1 && y0 == y1)
                return;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
};

// 5 x 7 glyphs of the letters the buttons spell, one row a byte (bit 4 the left column).
struct Glyph {
    char letter;
    uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
};

void text(Canvas& c, int x, int y, const char* s, uint8_t colour)
{
    for (; *s != 0; ++s, x += 6)
        for (const Glyph& g : kGlyphs)
            if (g.letter == *s)
                for (int r = 0; r < 7; ++r)
                    for (int b = 0; b < 5; ++b)
                        if ((g.rows[r] >> (4 - b)) & 1)
                            c.set(x + b, y + r, colour);
}

// The tools' icons, each in its 16 x 16 cell at x0.
void arrow_icon(Canvas& c, int x0)
{
    for (int y = 0; y < 10; ++y)
        c.line(x0 + 3, 2 + y, x0 + 3 + y * 6 / 9, 2 + y, kBlack);
    c.line(x0 + 6, 10, x0 + 9, 14, kBlack);
    c.line(x0 + 7, 10, x0 + 10, 14, kBlack);
}
void listen_icon(Canvas& c, int x0)
{
    c.fill(x0 + 2, 6, x0 + 5, 10, kBlack);
    for (int i = 0; i < 4; ++i)
        c.line(x0 + 5 + i, 6 - i, x0 + 5 + i, 9 + i, kBlack);
    c.line(x0 + 11, 5, x0 + 12, 7, kBlack);
    c.line(x0 + 12, 8, x0 + 11, 10, kBlack);
    c.line(x0 + 13, 3, x0 + 14, 7, kBlack);
    c.line(x0 + 14, 8, x0 + 13, 12, kBlack);
}
void eraser_icon(Canvas& c, int x0)
{
    for (int i = 0; i < 6; ++i) {
        c.line(x0 + 7 + i, 2 + i, x0 + 2 + i, 7 + i, i < 3 ? kWhite : kRed);
    }
    c.line(x0 + 7, 1, x0 + 1, 7, kBlack);
    c.line(x0 + 7, 1, x0 + 14, 8, kBlack);
    c.line(x0 + 1, 7, x0 + 8, 14, kBlack);
    c.line(x0 + 14, 8, x0 + 8, 14, kBlack);
}
void pencil_icon(Canvas& c, int x0)
{
    for (int i = 0; i < 3; ++i)
        c.line(x0 + 12 + i - 1, 1 + i, x0 + 4 + i - 1, 9 + i, kYellow);
    c.line(x0 + 12, 1, x0 + 3, 10, kBlack);
    c.line(x0 + 14, 3, x0 + 5, 12, kBlack);
    c.line(x0 + 3, 10, x0 + 2, 13, kBlack);
    c.line(x0 + 5, 12, x0 + 2, 13, kBlack);
    c.line(x0 + 12, 1, x0 + 14, 3, kBlack);
}
void combine_icon(Canvas& c, int x0)
{
    c.frame(x0 + 1, 3, x0 + 8, 9, kBlack);
    c.fill(x0 + 2, 4, x0 + 7, 8, kWhite);
    c.frame(x0 + 8, 7, x0 + 15, 13, kBlack);
    c.fill(x0 + 9, 8, x0 + 14, 12, kNavy);
    c.line(x0 + 5, 12, x0 + 7, 12, kBlack);
    c.line(x0 + 10, 3, x0 + 12, 5, kBlack);
}
void mute_icon(Canvas& c, int x0)
{
    c.frame(x0 + 2, 2, x0 + 14, 14, kBlack);
    c.line(x0 + 4, 4, x0 + 11, 11, kRed);
    c.line(x0 + 5, 4, x0 + 11, 10, kRed);
    c.line(x0 + 11, 4, x0 + 4, 11, kRed);
    c.line(x0 + 10, 4, x0 + 4, 10, kRed);
}
void scissors_icon(Canvas& c, int x0)
{
    c.line(x0 + 4, 1, x0 + 10, 9, kBlack);
    c.line(x0 + 11, 1, x0 + 5, 9, kBlack);
    c.frame(x0 + 2, 9, x0 + 7, 14, kBlack);
    c.frame(x0 + 9, 9, x0 + 14, 14, kBlack);
}
void glue_icon(Canvas& c, int x0)
{
    c.fill(x0 + 5, 1, x0 + 11, 4, kDarkRed);
    c.frame(x0 + 4, 4, x0 + 12, 13, kBlack);
    c.fill(x0 + 5, 5, x0 + 11, 12, kWhite);
    c.line(x0 + 6, 8, x0 + 9, 8, kBlack);
    c.fill(x0 + 6, 13, x0 + 8, 15, kBlue);
}

}  // namespace

ColourArt tool_icons_bitmap()
{
    Canvas c(1070, "tools", 8 * 16, 16);
    void (*const icons[8])(Canvas&, int) = {arrow_icon,   listen_icon, eraser_icon,   pencil_icon,
                                            combine_icon, mute_icon,   scissors_icon, glue_icon};
    for (int i = 0; i < 8; ++i)
        icons[i](c, i * 16);
    return c.art;
}

ColourArt inspector_button_bitmap(bool pressed)
{
    Canvas c(pressed ? 1072 : 1073, pressed ? "inspector_pressed" : "inspector", 12, 10);
    c.fill(0, 0, 12, 10, pressed ? kDarkGrey : kGrey);
    c.frame(0, 0, 12, 10, kBlack);
    c.line(1, 1, 10, 1, pressed ? kDarkGrey : kWhite);
    c.line(1, 1, 1, 8, pressed ? kDarkGrey : kWhite);
    // A panel opening to the right: a bar and a triangle.
    const int o = pressed ? 1 : 0;
    c.fill(3 + o, 3 + o, 4 + o, 8 + o, kBlack);
    for (int i = 0; i < 3; ++i)
        c.line(6 + o + i, 3 + o + i, 6 + o + i, 7 + o - i, pressed ? kWhite : kBlack);
    return c.art;
}

ColourArt solo_button_bitmap(bool pressed)
{
    Canvas c(pressed ? 1096 : 1095, pressed ? "solo_pressed" : "solo", 32, 9);
    // A lamp, lit while solo is on, and the word.
    c.frame(0, 2, 5, 7, kBlack);
    c.fill(1, 3, 4, 6, pressed ? kYellow : kDarkGrey);
    text(c, 7, 1, "SOLO", pressed ? kDarkRed : kBlack);
    return c.art;
}

std::vector<ColourArt> program_bitmaps()
{
    return {tool_icons_bitmap(), inspector_button_bitmap(true), inspector_button_bitmap(false),
            solo_button_bitmap(false), solo_button_bitmap(true)};
}

std::string bitmap_file_name(const ColourArt& art) { return "bitmap_" + art.name + ".bmp"; }

std::vector<uint8_t> colour_bmp(const ColourArt& art)
{
    const uint32_t row = uint32_t(art.width * 4 + 31) / 32 * 4;
    const uint32_t pixels = row * uint32_t(art.height);
    std::vector<uint8_t> out;
    put_bmp_headers(out, art.width, art.height, 4, 16, pixels);
    for (const uint32_t rgb : kSixteenColours)
        put32(out, rgb);  // stored blue, green, red, 0
    for (int y = art.height - 1; y >= 0; --y) {
        std::vector<uint8_t> bits(row, 0);
        for (int x = 0; x < art.width; ++x)
            bits[size_t(x / 2)] |= uint8_t((art.at(x, y) & 0x0F) << (x % 2 == 0 ? 4 : 0));
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}

}  // namespace artgen
