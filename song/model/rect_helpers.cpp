/*
 * Places rectangles, combines them and keeps numbered flags in a byte array. Sums and differences
 * are formed as int and narrowed to 16 bits by coord. The neighbour helpers work on a local copy
 * and write the target last, which is why source and target may be one object.
 */
#include "song/model/rect_helpers.h"

#include <algorithm>
#include <cstring>

namespace {

int16_t coord(int v) { return static_cast<int16_t>(v); }

}  // namespace

ClassicRect& offset_rect(ClassicRect& rect, int16_t dx, int16_t dy)
{
    rect.left = coord(rect.left + dx);
    rect.right = coord(rect.right + dx);
    rect.top = coord(rect.top + dy);
    rect.bottom = coord(rect.bottom + dy);
    return rect;
}

void rect_below(const ClassicRect& source, ClassicRect& target, int16_t height, int8_t gap)
{
    ClassicRect r = source;
    r.top = coord(source.bottom + gap);
    // With a source bottom of 20, gap 2 and height 10, the result runs from 22 to 32.
    r.bottom = coord(r.top + height);
    target = r;
}

void rect_right_of(const ClassicRect& source, ClassicRect& target, int16_t width, int8_t gap)
{
    ClassicRect r = source;
    r.left = coord(source.right + gap);
    r.right = coord(r.left + width);
    target = r;
}

void rect_left_of(const ClassicRect& source, ClassicRect& target, int16_t width, int8_t gap)
{
    ClassicRect r = source;
    r.right = coord(source.left - gap);
    // Left is measured from the new right edge: source left 100, gap 4 and width 30 give 96 and
    // 66.
    r.left = coord(r.right - width);
    target = r;
}

void rect_set_width(ClassicRect& rect, int16_t width) { rect.right = coord(rect.left + width); }

void rect_union(ClassicRect& rect, const ClassicRect& other)
{
    // No rectangle counts as empty: a zeroed one still pulls the result out to the origin.
    rect.left = std::min(rect.left, other.left);
    rect.top = std::min(rect.top, other.top);
    rect.right = std::max(rect.right, other.right);
    rect.bottom = std::max(rect.bottom, other.bottom);
}

void flags_clear_all(FlagSet& set) { std::memset(set.bytes, 0, sizeof set.bytes); }

void flags_set_all(FlagSet& set) { std::memset(set.bytes, 0xFF, sizeof set.bytes); }

void flags_put(FlagSet& set, uint8_t n, bool on)
{
    // a number past the set would write beyond its seven bytes
    if (n >= kFlagSetFlags) return;
    // Flag 13 is bit 5 of byte 1, mask 0x20.
    const uint8_t bit = static_cast<uint8_t>(1u << (n % 8));
    if (on)
        set.bytes[n / 8] |= bit;
    else
        set.bytes[n / 8] &= static_cast<uint8_t>(~bit);
}

uint8_t flags_test(const FlagSet& set, uint8_t n)
{
    if (n >= kFlagSetFlags) return 0;
    return set.bytes[n / 8] & static_cast<uint8_t>(1u << (n % 8));
}
