#pragma once
// A colour picture drawn by code over the sixteen colours: rectangles (right and bottom
// excluded), outlines, lines, discs and rings, digits of a 3 x 5 pattern scaled by two and
// the 5 x 7 letters the buttons and labels spell; pixels outside the picture are dropped.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/artgen/program_art.h"

namespace artgen {

struct Canvas {
    ColourArt art;
    Canvas(int number, const char* name, int width, int height, uint8_t background = kGrey);
    void set(int x, int y, uint8_t c);
    void fill(int l, int t, int r, int b, uint8_t c);
    void frame(int l, int t, int r, int b, uint8_t c);
    // Bresenham, both ends drawn.
    void line(int x0, int y0, int x1, int y1, uint8_t c);
    void disc(double cx, double cy, double radius, uint8_t c);
    // Every pixel whose centre lies within radius of the pixel (cx, cy)'s centre; a ring keeps
    // the outer pixels only.
    void dot(int cx, int cy, int radius, uint8_t c, bool ring = false);
    void ring(double cx, double cy, double outer, double inner, uint8_t c);
    // A digit, its top left at (x, y).
    void digit(int x, int y, int d, uint8_t c);
};

// The side of an editor's toolbar button picture.
constexpr int kButtonSide = 16;

// Letters of kGlyphAdvance pixels each, their top left at (x, y); letters without a glyph
// leave their place empty.
constexpr int kGlyphAdvance = 6;
void text(Canvas& c, int x, int y, const char* s, uint8_t colour);

// Writes each picture into the folder as a 4-bit BMP file and `sourceName`, the resource
// source that lists them by number, headed by the comment.
bool write_bitmap_resources(const std::string& folder, const std::string& sourceName, const std::string& comment,
                            const std::vector<ColourArt>& pictures, std::string* error);

}  // namespace artgen
