#pragma once
// The pixel engine under every primitive: binary raster operations of pens and brushes over
// a destination, ternary raster operations of blits over pattern, source and destination,
// and span writers that honour a clip region.
//
// All operations work on pixel values of the target's format (colour words for 32 bits,
// indices for 8 and 1 bits), bit by bit, as a display's raster hardware does; results are
// masked to the format (24 colour bits, 8 index bits, 1 bit).
// Binary code n (1..16): bit (P*2 + D) of n - 1 is the result for pen bit P and
// destination bit D. Ternary table t: bit (P*4 + S*2 + D) is the result.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gfx/region.h"
#include "platform/gfx/surface.h"

namespace plat::gfx::detail {

// A pen's or brush's pixels in the target's format: one value, or a pattern tiled from a
// surface position (the brush origin); a mask (one byte per pattern pixel) leaves the
// destination alone where it is 0, for hatches on a transparent background.
struct Ink {
    bool null = false; // draws nothing
    uint32_t solid = 0;
    int pw = 0, ph = 0; // pattern size; 0 for a solid ink
    int ox = 0, oy = 0; // surface position of the pattern's pixel (0, 0)
    std::vector<uint32_t> pattern;
    std::vector<uint8_t> mask;

    bool patterned() const { return pw > 0; }
    uint32_t at(int x, int y) const {
        if (!patterned()) return solid;
        return pattern[size_t(wrap(y - oy, ph)) * size_t(pw) + size_t(wrap(x - ox, pw))];
    }
    bool paints(int x, int y) const {
        return mask.empty() || mask[size_t(wrap(y - oy, ph)) * size_t(pw) + size_t(wrap(x - ox, pw))];
    }
    static int wrap(int v, int n) {
        const int m = v % n;
        return m < 0 ? m + n : m;
    }
};

// Where pixels go: a surface and the clip in surface coordinates. Where `drawn` is set, the
// bounds of what is painted are united into it (the screen's DCs: the window system compares
// only those pixels with what it presented).
struct Target {
    Surface* surface;
    const Region* clip;
    Rect* drawn = nullptr;
};

inline void note_drawn(const Target& t, const Rect& r) {
    if (t.drawn && !r.empty()) *t.drawn = unite(*t.drawn, r);
}

// Whether the row kernels take eight pixels at a time (the default where the processor has
// 32-byte integer vectors) or four. Both give the same pixels; tests run both.
bool wide_rows();
// False, changing nothing, when wide rows are asked for and the processor lacks them.
bool set_wide_rows(bool wide);

uint32_t rop2_apply(int code, uint32_t p, uint32_t d);
uint32_t rop3_apply(uint8_t table, uint32_t p, uint32_t s, uint32_t d);

// d[i] = rop3(p[i], s[i], d[i]) masked; p or s may be null when the table ignores them.
void rop3_row(uint8_t table, const uint32_t* p, const uint32_t* s, uint32_t* d, int n, uint32_t mask);

// rop3_row with the source pixels x0..x0+n-1 of a 1-bit row shown as c0 (bit 0) and c1 (bit 1),
// without unpacking them first, for the tables of source copy, AND, OR and XOR; false (and
// nothing done) for any other table.
bool rop3_mono_row(uint8_t table, const uint8_t* row, int x0, int n, uint32_t c0, uint32_t c1, uint32_t* d,
                   uint32_t mask);

// Two transfers in one pass: d[i] = ((d[i] & c) | s[i]) masked, c being c0 or c1 as bit
// x0 + i of the 1-bit row is 0 or 1 (a mask ANDed in, then a colour source ORed over it).
void and_or_mono_row(const uint8_t* row, int x0, int n, uint32_t c0, uint32_t c1, const uint32_t* s, uint32_t* d,
                     uint32_t mask);

// Pixels dx..dx+n-1 of a 1-bit row d = rop3(s, d) with pixels sx..sx+n-1 of the 1-bit row s,
// eight at a time, for a table that ignores the pattern. The rows do not overlap.
void rop3_bits_row(uint8_t table, const uint8_t* s, int sx, uint8_t* d, int dx, int n);

// d[0..n-1] = s[0..n-1]; the two do not overlap.
void copy32(uint32_t* d, const uint32_t* s, int n);
// copy32 for `rows` rows, each row's pixels dstep and sstep pixels after the last one's.
void copy32_rows(uint32_t* d, ptrdiff_t dstep, const uint32_t* s, ptrdiff_t sstep, int n, int rows);
// d[0..n-1] = v.
void fill32(uint32_t* d, int n, uint32_t v);
// Pixels x0..x0+n-1 of a 1-bit row as c0 (bit 0) and c1 (bit 1).
void expand_mono(const uint8_t* row, int x0, int n, uint32_t c0, uint32_t c1, uint32_t* out);

// Unpacks pixels x0..x0+n-1 of a row into values, and packs them back.
void load_row(const Surface& s, int y, int x0, int n, uint32_t* out);
void store_row(Surface& s, int y, int x0, int n, const uint32_t* in);

// Fills pixels x0..x1-1 of row y with the ink and a binary operation; clipped.
void paint_span(const Target& t, int y, int x0, int x1, const Ink& ink, int rop2);
// Fills pixels y0..y1-1 of column x in the same way; clipped.
void paint_column(const Target& t, int x, int y0, int y1, const Ink& ink, int rop2);
// Every pixel of a region (surface coordinates); clipped.
void paint_region(const Target& t, const Region& rgn, const Ink& ink, int rop2);

} // namespace plat::gfx::detail
