#pragma once
// Rectangles and points of the classic drawing layer, shared by the song views and the
// shell's drawing code. Coordinates are 16-bit; right and bottom are inclusive, so a
// rectangle covers the pixels left..right and top..bottom (one more on each of those edges
// when it is handed to the drawing system, one less when it comes back).

#include <cstdint>

struct ClassicRect {
    int16_t left;
    int16_t top;
    int16_t right;   // inclusive
    int16_t bottom;  // inclusive

    friend bool operator==(const ClassicRect&, const ClassicRect&) = default;
};

struct ClassicPoint {
    int16_t x;
    int16_t y;

    friend bool operator==(const ClassicPoint&, const ClassicPoint&) = default;
};
