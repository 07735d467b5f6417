#pragma once
// Value helpers the song views share: placing classic rectangles beside one another and
// combining them, and the 56-flag set the tempo track editor keeps for its rows.
// Results are stored as 16-bit coordinates: a sum outside int16 wraps, as it always has.

#include <cstdint>
#include "song/model/classic_geometry.h"

// Moves all four edges: left and right by dx, top and bottom by dy.
ClassicRect& offset_rect(ClassicRect& rect, int16_t dx, int16_t dy);
// The neighbour helpers make target a copy of source placed beside it, gap pixels away (a
// negative gap overlaps the source). Source and target may be the same rectangle.
// Below: top = source bottom + gap, bottom = top + height; left and right as the source's.
void rect_below(const ClassicRect& source, ClassicRect& target, int16_t height, int8_t gap);
// Right of: left = source right + gap, right = left + width; top and bottom as the source's.
void rect_right_of(const ClassicRect& source, ClassicRect& target, int16_t width, int8_t gap);
// Left of: right = source left - gap, left = right - width; top and bottom as the source's.
void rect_left_of(const ClassicRect& source, ClassicRect& target, int16_t width, int8_t gap);
// right = left + width.
void rect_set_width(ClassicRect& rect, int16_t width);
// Grows rect to cover other as well: the smaller left and top, the larger right and bottom.
void rect_union(ClassicRect& rect, const ClassicRect& other);

constexpr int kFlagSetBytes = 7;
constexpr int kFlagSetFlags = kFlagSetBytes * 8;  // 56, numbered 0..55

// Flag n lives in byte n / 8 under the bit 1 << (n % 8).
struct FlagSet {
    uint8_t bytes[kFlagSetBytes];
};

void flags_clear_all(FlagSet& set);
void flags_set_all(FlagSet& set);
// Numbers above 55 name no flag: putting one changes nothing, testing one answers 0.
void flags_put(FlagSet& set, uint8_t n, bool on);
// Non-zero (the flag's bit) when flag n is set.
uint8_t flags_test(const FlagSet& set, uint8_t n);
