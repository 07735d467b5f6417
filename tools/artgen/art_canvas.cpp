/*
 * Draws shapes and letters as colour indices into a ColourArt and writes finished pictures to disk
 * with a list of them. Every drawing call ends in Canvas::set(), which does the clipping, so
 * shapes may hang over an edge. Later calls overwrite earlier ones, which makes the order of
 * drawing part of each picture.
 */
#include "tools/artgen/art_canvas.h"

#include <cmath>
#include <cstdlib>

#include "tools/artgen/png_image.h"

namespace artgen {

Canvas::Canvas(int number, const char* name, int width, int height, uint8_t background)
    : art{number, name, width, height, std::vector<uint8_t>(size_t(width * height), background)} {}

// The bounds test must come before the index: without it, an x just past the right edge would land
// in the next row.
void Canvas::set(int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < art.width && y < art.height) art.pixels[size_t(y * art.width + x)] = c;
}

void Canvas::fill(int l, int t, int r, int b, uint8_t c) {
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) set(x, y, c);
}

// Right and bottom are excluded as in fill(), so the same four numbers outline exactly the
// rectangle that fill() covers.
void Canvas::frame(int l, int t, int r, int b, uint8_t c) {
    for (int x = l; x < r; ++x) {
        set(x, t, c);
        set(x, b - 1, c);
    }
    for (int y = t; y < b; ++y) {
        set(l, y, c);
        set(r - 1, y, c);
    }
}

void Canvas::line(int x0, int y0, int x1, int y1, uint8_t c) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // dy is negative, so err weighs both axes at once. From (0, 0) to (2, 1) it starts at 1, and
    // the pixels are (0, 0), (1, 1) and (2, 1).
    int err = dx + dy;
    for (;;) {
        set(x0, y0, c);
        if (x0 == x1 && y0 == y1) return;
        // Taken once for both tests: err changes in the first, and the second must still judge the
        // old value. When both pass, the step is diagonal.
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

// No distance is negative, so an inner radius of -1 leaves no hole; 0 would drop a pixel whose
// centre is exactly (cx, cy).
void Canvas::disc(double cx, double cy, double radius, uint8_t c) { ring(cx, cy, radius, -1.0, c); }

void Canvas::ring(double cx, double cy, double outer, double inner, uint8_t c) {
    for (int y = 0; y < art.height; ++y)
        for (int x = 0; x < art.width; ++x) {
            // Measures from the middle of the pixel, so a centre of 6.5 lies on column 6 and 6.0
            // on the border between columns 5 and 6. dot() takes whole pixel positions instead.
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (d <= outer && d > inner) set(x, y, c);
        }
}

void Canvas::dot(int cx, int cy, int radius, uint8_t c, bool ring) {
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x) {
            const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            // Squared distances keep this in whole numbers. Radius 4 accepts d2 up to 16, and the
            // ring only 10 to 16.
            if (d2 <= radius * radius && (!ring || d2 > (radius - 1) * (radius - 1))) set(x, y, c);
        }
}

// d must be 0 to 9, as it indexes the table unchecked. Each pattern holds five rows of three
// characters, so row 2, column 1 is character 7 and fills the 2 x 2 block at (x + 2, y + 4).
void Canvas::digit(int x, int y, int d, uint8_t c) {
    static const char* const glyphs[10] = {"111101101101111", "010110010010111", "111001111100111",
                                           "111001111001111", "101101111001001", "111100111001111",
                                           "111100111101111", "111001001001001", "111101111101111",
                                           "111101111001111"};
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
            if (glyphs[d][row * 3 + col] == '1') fill(x + col * 2, y + row * 2, x + col * 2 + 2, y + row * 2 + 2, c);
}

namespace {

// 5 x 7 glyphs, one row a byte (bit 4 the left column).
struct Glyph {
    char letter;
    uint8_t rows[7];
};
// text() searches the whole table, so the order is free, but a letter must appear once. There are
// no entries for J, K, Z, digits or small letters.
constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
};

}  // namespace

// The advance belongs to the outer loop, so a letter without a glyph still takes its 6 pixels: 5
// columns and a gap. Only set bits are drawn, and the ground shows through.
void text(Canvas& c, int x, int y, const char* s, uint8_t colour) {
    for (; *s != 0; ++s, x += kGlyphAdvance)
        for (const Glyph& g : kGlyphs)
            if (g.letter == *s)
                for (int r = 0; r < 7; ++r)
                    for (int b = 0; b < 5; ++b)
                        if ((g.rows[r] >> (4 - b)) & 1) c.set(x + b, y + r, colour);
}

// Stops at the first failure and puts the path in front of the text in *error, so error must not
// be null. Pictures already written stay in the folder. The comment should be a single line, as
// only its start gets the # mark.
bool write_bitmap_resources(const std::string& folder, const std::string& sourceName, const std::string& comment,
                            const std::vector<ColourArt>& pictures, std::string* error) {
    std::string source = "# " + comment + "\n";
    for (const ColourArt& art : pictures) {
        const std::string name = bitmap_file_name(art);
        if (!write_file(folder + "/" + name, colour_bmp(art), error)) {
            *error = folder + "/" + name + ": " + *error;
            return false;
        }
        source += "bitmap " + std::to_string(art.number) + " \"" + name + "\"\n";
    }
    // Written last, so the list is only produced once every picture it names has been written.
    if (!write_file(folder + "/" + sourceName, std::vector<uint8_t>(source.begin(), source.end()), error)) {
        *error = folder + "/" + sourceName + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace artgen
