#include "platform/gfx/raster.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

// The eight-pixel kernels below are inlined into functions built for 32-byte vectors, so no
// such vector crosses a call of the default build; the compiler's note on their passing does
// not apply. (It is given at the end of the translation unit, so it stays off to the end.)
#pragma GCC diagnostic ignored "-Wpsabi"

// The functions that take eight pixels at a time are built for 32-byte integer vectors; they
// run only where the processor has them (elsewhere they are never called).
#if defined(__x86_64__)
#define WIDE_ROWS __attribute__((target("avx2")))
#else
#define WIDE_ROWS
#endif

namespace plat::gfx::detail {

namespace {

// Four pixels at a time (every x86-64 processor) or eight (32-byte integer vectors); loads and
// stores through memcpy, so rows need no alignment.
using V = uint32_t __attribute__((vector_size(16)));
using V8 = uint32_t __attribute__((vector_size(32)));
template <class T> constexpr int kLanes = int(sizeof(T) / sizeof(uint32_t));
constexpr int kStringStoreFrom = 512;   // pixels
// From here on rows are copied and filled with 32-byte vectors where the processor has them:
// faster than string operations (the C library copies long rows with one) at these lengths.
constexpr int kWideRowFrom = 64;        // pixels

template <class T = V> [[gnu::always_inline]] inline T load(const uint32_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T> [[gnu::always_inline]] inline void store(uint32_t* p, const T& v) { std::memcpy(p, &v, sizeof v); }

bool processor_has_wide() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

std::atomic<bool> g_wide_rows{processor_has_wide()};

bool use_wide() { return g_wide_rows.load(std::memory_order_relaxed); }

// d[i] = f(p[i], s[i], d[i]) & mask, with f written once for vectors and single pixels.
template <bool UseP, bool UseS, class F>
void each(uint32_t* d, const uint32_t* p, const uint32_t* s, int n, uint32_t mask, F f) {
    const V vm = V{} + mask;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const V vp = UseP ? load(p + i) : V{};
        const V vs = UseS ? load(s + i) : V{};
        store(d + i, f(vp, vs, load(d + i)) & vm);
    }
    for (; i < n; ++i) d[i] = f(UseP ? p[i] : 0u, UseS ? s[i] : 0u, d[i]) & mask;
}

// Lane masks of four pixels of a 1-bit row by the four bits that hold them (the first pixel in
// the highest bit): all ones where the bit is 1.
constexpr V nibble_lanes(uint32_t n) {
    return V{n & 8 ? ~0u : 0u, n & 4 ? ~0u : 0u, n & 2 ? ~0u : 0u, n & 1 ? ~0u : 0u};
}
constexpr V kNibbleLanes[16] = {nibble_lanes(0),  nibble_lanes(1),  nibble_lanes(2),  nibble_lanes(3),
                                nibble_lanes(4),  nibble_lanes(5),  nibble_lanes(6),  nibble_lanes(7),
                                nibble_lanes(8),  nibble_lanes(9),  nibble_lanes(10), nibble_lanes(11),
                                nibble_lanes(12), nibble_lanes(13), nibble_lanes(14), nibble_lanes(15)};

// The colours of the eight pixels of one mask byte, a vector at a time: c0 where the bit is 0
// and c0 ^ x (x = c0 ^ c1) where it is 1, without a branch.
template <class T> struct ByteColours {
    T v[8 / kLanes<T>];
};
[[gnu::always_inline]] inline ByteColours<V> byte_colours(uint8_t b, const V& c0, const V& x) {
    return {{c0 ^ (kNibbleLanes[b >> 4] & x), c0 ^ (kNibbleLanes[b & 15] & x)}};
}
[[gnu::always_inline]] inline ByteColours<V8> byte_colours(uint8_t b, const V8& c0, const V8& x) {
    const V8 bits = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    return {{c0 ^ (V8(((V8{} + uint32_t(b)) & bits) == bits) & x)}};
}

bool all_zero(V v) {
    uint64_t w[2];
    std::memcpy(w, &v, sizeof w);
    return (w[0] | w[1]) == 0;
}

// The source operations of rop3_mono_row, for single pixels and vectors alike. keeps: the
// operation with that source value changes nothing but the mask; fixed: its result does not
// depend on the destination.
struct CopyOp {
    template <class T> T operator()(T s, T) const { return s; }
    static bool keeps(uint32_t, uint32_t) { return false; }
    static bool fixed(uint32_t, uint32_t) { return true; }
};
struct AndOp {
    template <class T> T operator()(T s, T d) const { return s & d; }
    static bool keeps(uint32_t c, uint32_t mask) { return (c & mask) == mask; }
    static bool fixed(uint32_t c, uint32_t mask) { return (c & mask) == 0; }
};
struct OrOp {
    template <class T> T operator()(T s, T d) const { return s | d; }
    static bool keeps(uint32_t c, uint32_t mask) { return (c & mask) == 0; }
    static bool fixed(uint32_t c, uint32_t mask) { return (c & mask) == mask; }
};
struct XorOp {
    template <class T> T operator()(T s, T d) const { return s ^ d; }
    static bool keeps(uint32_t c, uint32_t mask) { return (c & mask) == 0; }
    static bool fixed(uint32_t, uint32_t) { return false; }
};

// Eight pixels per source byte, 32 per four bytes of one colour (the usual case in masks),
// which take one value; where the operation keeps the destination, only pixels whose unused
// bits are set are written (the result is the same as writing every pixel).
template <class Op>
void mono_row(const uint8_t* row, int x0, int n, uint32_t c0, uint32_t c1, uint32_t* d, uint32_t mask, Op op) {
    int i = 0;
    auto one = [&](int k) {
        const int x = x0 + k;
        const uint32_t s = (row[x >> 3] >> (7 - (x & 7))) & 1 ? c1 : c0;
        d[k] = op(s, d[k]) & mask;
    };
    for (; i < n && ((x0 + i) & 7); ++i) one(i);
    const V v0 = V{} + c0, v1 = V{} + c1, vm = V{} + mask;
    const bool keeps0 = Op::keeps(c0, mask), keeps1 = Op::keeps(c1, mask);
    const bool fixed0 = Op::fixed(c0, mask), fixed1 = Op::fixed(c1, mask);
    const V f0 = V{} + (op(c0, 0u) & mask), f1 = V{} + (op(c1, 0u) & mask);
    // k groups of four pixels, all of source value `bit`
    auto uniform = [&](uint32_t* p, int k, bool bit) {
        if (bit ? keeps1 : keeps0) {
            V any{};
            for (int j = 0; j < k; ++j) any |= load(p + 4 * j);
            if (all_zero(any & ~vm)) return;
            for (int j = 0; j < k; ++j) store(p + 4 * j, load(p + 4 * j) & vm);
        } else if (bit ? fixed1 : fixed0) {
            const V f = bit ? f1 : f0;
            for (int j = 0; j < k; ++j) store(p + 4 * j, f);
        } else {
            const V c = bit ? v1 : v0;
            for (int j = 0; j < k; ++j) store(p + 4 * j, op(c, load(p + 4 * j)) & vm);
        }
    };
    const V vx = v0 ^ v1;
    auto byte = [&](uint8_t b, uint32_t* p) {
        const ByteColours<V> c = byte_colours(b, v0, vx);
        store(p, op(c.v[0], load(p)) & vm);
        store(p + 4, op(c.v[1], load(p + 4)) & vm);
    };
    for (; i + 32 <= n; i += 32) {
        const uint8_t* bytes = row + ((x0 + i) >> 3);
        uint32_t w;
        std::memcpy(&w, bytes, sizeof w);
        if (w == 0 || w == ~0u) {
            uniform(d + i, 8, w != 0);
            continue;
        }
        for (int j = 0; j < 4; ++j) byte(bytes[j], d + i + 8 * j);
    }
    for (; i + 8 <= n; i += 8) byte(row[(x0 + i) >> 3], d + i);
    for (; i < n; ++i) one(i);
}

// and_or_mono_row with vectors of type T: each mask byte turns into its pixels' colours without
// a branch; 32 pixels of one mask colour take that colour at once, and where it clears every
// bit the destination is not read.
template <class T>
[[gnu::always_inline]] inline void and_or_rows(const uint8_t* row, int x0, int n, uint32_t c0, uint32_t c1,
                                               const uint32_t* s, uint32_t* d, uint32_t mask) {
    constexpr int L = kLanes<T>;
    int i = 0;
    auto one = [&](int k) __attribute__((always_inline)) {
        const int x = x0 + k;
        const uint32_t c = (row[x >> 3] >> (7 - (x & 7))) & 1 ? c1 : c0;
        d[k] = ((d[k] & c) | s[k]) & mask;
    };
    for (; i < n && ((x0 + i) & 7); ++i) one(i);
    const T v0 = T{} + c0, v1 = T{} + c1, vm = T{} + mask, vx = v0 ^ v1;
    const bool clears0 = (c0 & mask) == 0, clears1 = (c1 & mask) == 0;
    auto uniform = [&](int k, bool bit) __attribute__((always_inline)) {
        if (bit ? clears1 : clears0) {
            for (int j = 0; j < 32; j += L) store(d + k + j, load<T>(s + k + j) & vm);
            return;
        }
        const T c = bit ? v1 : v0;
        for (int j = 0; j < 32; j += L) store(d + k + j, ((load<T>(d + k + j) & c) | load<T>(s + k + j)) & vm);
    };
    auto byte = [&](uint8_t b, int k) __attribute__((always_inline)) {
        const ByteColours<T> c = byte_colours(b, v0, vx);
        for (int j = 0; j < 8 / L; ++j)
            store(d + k + L * j, ((load<T>(d + k + L * j) & c.v[j]) | load<T>(s + k + L * j)) & vm);
    };
    for (; i + 32 <= n; i += 32) {
        const uint8_t* bytes = row + ((x0 + i) >> 3);
        uint32_t w;
        std::memcpy(&w, bytes, sizeof w);
        if (w == 0 || w == ~0u) {
            uniform(i, w != 0);
            continue;
        }
        for (int j = 0; j < 4; ++j) byte(bytes[j], i + 8 * j);
    }
    for (; i + 8 <= n; i += 8) byte(row[(x0 + i) >> 3], i);
    for (; i < n; ++i) one(i);
}

WIDE_ROWS void and_or_mono_row_wide(const uint8_t* row, int x0, int n, uint32_t c0, uint32_t c1, const uint32_t* s,
                                    uint32_t* d, uint32_t mask) {
    and_or_rows<V8>(row, x0, n, c0, c1, s, d, mask);
}

// A row of n pixels (at least two vectors) written a vector at a time, the vector of pixels
// i..i+7 being at(i): the first as it lies, then from the destination's first aligned vector
// on two at a time, and the last ending the row (over pixels already written, with the same
// values).
template <class At> [[gnu::always_inline]] inline void wide_row(uint32_t* d, int n, const At& at) {
    constexpr int L = kLanes<V8>;
    store(d, at(0));
    int i = L - int(reinterpret_cast<uintptr_t>(d) / sizeof(uint32_t) % L);
    for (; i + 2 * L <= n; i += 2 * L) {
        const V8 a = at(i), b = at(i + L);
        store(d + i, a);
        store(d + i + L, b);
    }
    if (i + L <= n) store(d + i, at(i));
    store(d + n - L, at(n - L));
}

WIDE_ROWS void copy_rows_wide(uint32_t* d, ptrdiff_t dstep, const uint32_t* s, ptrdiff_t sstep, int n, int rows) {
    for (int r = 0; r < rows; ++r) {
        const uint32_t* from = s + r * sstep;
        wide_row(d + r * dstep, n, [from](int i) __attribute__((always_inline)) { return load<V8>(from + i); });
    }
}

WIDE_ROWS void fill_wide(uint32_t* d, int n, uint32_t v) {
    const V8 vv = V8{} + v;
    wide_row(d, n, [vv](int) __attribute__((always_inline)) { return vv; });
}

std::vector<uint32_t>& scratch(size_t n) {
    thread_local std::vector<uint32_t> buf;
    if (buf.size() < n) buf.resize(n);
    return buf;
}

void apply_solid(uint32_t* d, int n, uint32_t p, int rop2, uint32_t mask) {
    switch (rop2) {
    case 13: fill32(d, n, p); return;    // copy pen
    case 1: fill32(d, n, 0); return;     // black
    case 16: fill32(d, n, mask); return; // white
    case 6: each<false, false>(d, nullptr, nullptr, n, mask, [](auto, auto, auto x) { return ~x; }); return;
    case 7: each<false, false>(d, nullptr, nullptr, n, mask, [p](auto, auto, auto x) { return x ^ p; }); return;
    case 9: each<false, false>(d, nullptr, nullptr, n, mask, [p](auto, auto, auto x) { return x & p; }); return;
    case 15: each<false, false>(d, nullptr, nullptr, n, mask, [p](auto, auto, auto x) { return x | p; }); return;
    default: for (int i = 0; i < n; ++i) d[i] = rop2_apply(rop2, p, d[i]) & mask;
    }
}

void apply_ink(uint32_t* d, int y, int x0, int n, const Ink& ink, int rop2, uint32_t mask) {
    if (!ink.patterned()) {
        apply_solid(d, n, ink.solid, rop2, mask);
        return;
    }
    const int py = Ink::wrap(y - ink.oy, ink.ph);
    const uint32_t* prow = ink.pattern.data() + size_t(py) * size_t(ink.pw);
    const uint8_t* mrow = ink.mask.empty() ? nullptr : ink.mask.data() + size_t(py) * size_t(ink.pw);
    int px = Ink::wrap(x0 - ink.ox, ink.pw);
    if (!mrow && rop2 == 13) {
        // One period from the phase on, then the span doubles what it holds: a copy per
        // doubling instead of one per period.
        const int first = std::min(n, ink.pw - px);
        std::memcpy(d, prow + px, size_t(first) * sizeof(uint32_t));
        if (first < n) std::memcpy(d + first, prow, size_t(std::min(n - first, px)) * sizeof(uint32_t));
        for (int done = std::min(n, ink.pw); done < n; done *= 2)
            std::memcpy(d + done, d, size_t(std::min(done, n - done)) * sizeof(uint32_t));
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (!mrow || mrow[px]) d[i] = rop2_apply(rop2, prow[px], d[i]) & mask;
        if (++px == ink.pw) px = 0;
    }
}

void write_span(Surface& s, int y, int a, int e, const Ink& ink, int rop2) {
    const int n = e - a;
    const uint32_t mask = s.value_mask();
    if (s.bpp() == 32) {
        apply_ink(s.row32(y) + a, y, a, n, ink, rop2, mask);
        return;
    }
    if (s.bpp() == 8 && !ink.patterned() && rop2 == 13) {
        std::memset(s.row(y) + a, int(ink.solid & 0xFF), size_t(n));
        return;
    }
    uint32_t* buf = scratch(size_t(n)).data();
    if (rop2 != 13 || !ink.mask.empty() || ink.patterned()) load_row(s, y, a, n, buf);
    apply_ink(buf, y, a, n, ink, rop2, mask);
    store_row(s, y, a, n, buf);
}

} // namespace

bool wide_rows() { return use_wide(); }

bool set_wide_rows(bool wide) {
    if (wide && !processor_has_wide()) return false;
    g_wide_rows.store(wide, std::memory_order_relaxed);
    return true;
}

uint32_t rop2_apply(int code, uint32_t p, uint32_t d) {
    const int t = code - 1;
    uint32_t r = 0;
    if (t & 1) r |= ~p & ~d;
    if (t & 2) r |= ~p & d;
    if (t & 4) r |= p & ~d;
    if (t & 8) r |= p & d;
    return r;
}

uint32_t rop3_apply(uint8_t t, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(t >> i & 1)) continue;
        r |= (i & 4 ? p : ~p) & (i & 2 ? s : ~s) & (i & 1 ? d : ~d);
    }
    return r;
}

void rop3_row(uint8_t t, const uint32_t* p, const uint32_t* s, uint32_t* d, int n, uint32_t mask) {
    switch (t) {
    case 0xCC: copy32(d, s, n); return;                                 // source copy
    case 0xF0: copy32(d, p, n); return;                                 // pattern copy
    case 0x00: fill32(d, n, 0); return;                                 // blackness
    case 0xFF: fill32(d, n, mask); return;                              // whiteness
    case 0xAA: return;                                                  // destination
    case 0x88: each<false, true>(d, p, s, n, mask, [](auto, auto x, auto y) { return y & x; }); return;
    case 0xEE: each<false, true>(d, p, s, n, mask, [](auto, auto x, auto y) { return y | x; }); return;
    case 0x66: each<false, true>(d, p, s, n, mask, [](auto, auto x, auto y) { return y ^ x; }); return;
    case 0x33: each<false, true>(d, p, s, n, mask, [](auto, auto x, auto) { return ~x; }); return;
    case 0x11: each<false, true>(d, p, s, n, mask, [](auto, auto x, auto y) { return ~(x | y); }); return;
    case 0x44: each<false, true>(d, p, s, n, mask, [](auto, auto x, auto y) { return x & ~y; }); return;
    case 0x99: each<false, true>(d, p, s, n, mask, [](auto, auto x, auto y) { return ~(x ^ y); }); return;
    case 0xBB: each<false, true>(d, p, s, n, mask, [](auto, auto x, auto y) { return ~x | y; }); return;
    case 0xC0: each<true, true>(d, p, s, n, mask, [](auto q, auto x, auto) { return q & x; }); return;
    case 0xFB: each<true, true>(d, p, s, n, mask, [](auto q, auto x, auto y) { return q | ~x | y; }); return;
    case 0x5A: each<true, false>(d, p, s, n, mask, [](auto q, auto, auto y) { return q ^ y; }); return;
    case 0x55: each<false, false>(d, p, s, n, mask, [](auto, auto, auto y) { return ~y; }); return;
    default: break;
    }
    for (int i = 0; i < n; ++i)
        d[i] = rop3_apply(t, p ? p[i] : 0, s ? s[i] : 0, d[i]) & mask;
}

bool rop3_mono_row(uint8_t t, const uint8_t* row, int x0, int n, uint32_t c0, uint32_t c1, uint32_t* d,
                   uint32_t mask) {
    switch (t) {
    case 0xCC: mono_row(row, x0, n, c0, c1, d, mask, CopyOp{}); return true;
    case 0x88: mono_row(row, x0, n, c0, c1, d, mask, AndOp{}); return true;
    case 0xEE: mono_row(row, x0, n, c0, c1, d, mask, OrOp{}); return true;
    case 0x66: mono_row(row, x0, n, c0, c1, d, mask, XorOp{}); return true;
    default: return false;
    }
}

void and_or_mono_row(const uint8_t* row, int x0, int n, uint32_t c0, uint32_t c1, const uint32_t* s, uint32_t* d,
                     uint32_t mask) {
    if (use_wide())
        and_or_mono_row_wide(row, x0, n, c0, c1, s, d, mask);
    else
        and_or_rows<V>(row, x0, n, c0, c1, s, d, mask);
}

void copy32(uint32_t* d, const uint32_t* s, int n) { copy32_rows(d, 0, s, 0, n, 1); }

void copy32_rows(uint32_t* d, ptrdiff_t dstep, const uint32_t* s, ptrdiff_t sstep, int n, int rows) {
    if (dstep == n && sstep == n && int64_t(n) * rows <= INT32_MAX) { // rows back to back: one long row
        n *= rows;
        rows = 1;
    }
    if (n >= kWideRowFrom && use_wide()) {
        copy_rows_wide(d, dstep, s, sstep, n, rows);
        return;
    }
    for (int r = 0; r < rows; ++r) std::memcpy(d + r * dstep, s + r * sstep, size_t(n) * sizeof(uint32_t));
}

void fill32(uint32_t* d, int n, uint32_t v) {
    if (n >= kWideRowFrom && use_wide()) {
        fill_wide(d, n, v);
        return;
    }
#if defined(__x86_64__)
    // A long run as one string store: the processor then writes whole lines without reading
    // them first.
    if (n >= kStringStoreFrom) {
        size_t count = size_t(n);
        asm volatile("rep stosl" : "+D"(d), "+c"(count) : "a"(v) : "memory");
        return;
    }
#endif
    if (n < 4) {  // the short spans of thin shapes
        for (int i = 0; i < n; ++i) d[i] = v;
        return;
    }
    // Four pixels at a time, the last four ending the row (over pixels already written, with
    // the same value).
    const V vv = V{} + v;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        store(d + i, vv);
        store(d + i + 4, vv);
    }
    if (i + 4 <= n) store(d + i, vv);
    store(d + n - 4, vv);
}

void expand_mono(const uint8_t* row, int x0, int n, uint32_t c0, uint32_t c1, uint32_t* out) {
    int i = 0;
    auto one = [&](int k) {
        const int x = x0 + k;
        out[k] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? c1 : c0;
    };
    for (; i < n && ((x0 + i) & 7); ++i) one(i);
    const V v0 = V{} + c0, vx = v0 ^ (V{} + c1);
    for (; i + 8 <= n; i += 8) {
        const ByteColours<V> c = byte_colours(row[(x0 + i) >> 3], v0, vx);
        store(out + i, c.v[0]);
        store(out + i + 4, c.v[1]);
    }
    for (; i < n; ++i) one(i);
}

void load_row(const Surface& s, int y, int x0, int n, uint32_t* out) {
    switch (s.bpp()) {
    case 32: {
        const uint32_t* r = s.row32(y) + x0;
        for (int i = 0; i < n; ++i) out[i] = r[i] & 0xFFFFFFu;
        return;
    }
    case 8: {
        const uint8_t* r = s.row(y) + x0;
        for (int i = 0; i < n; ++i) out[i] = r[i];
        return;
    }
    default: {
        const uint8_t* r = s.row(y);
        for (int i = 0; i < n; ++i) {
            const int x = x0 + i;
            out[i] = (r[x >> 3] >> (7 - (x & 7))) & 1u;
        }
    }
    }
}

void store_row(Surface& s, int y, int x0, int n, const uint32_t* in) {
    switch (s.bpp()) {
    case 32: {
        uint32_t* r = s.row32(y) + x0;
        for (int i = 0; i < n; ++i) r[i] = in[i] & 0xFFFFFFu;
        return;
    }
    case 8: {
        uint8_t* r = s.row(y) + x0;
        for (int i = 0; i < n; ++i) r[i] = uint8_t(in[i]);
        return;
    }
    default: {
        uint8_t* r = s.row(y);
        int i = 0;
        // leading bits up to a byte boundary, whole bytes, then the tail
        for (; i < n && ((x0 + i) & 7); ++i) {
            const int x = x0 + i;
            const uint8_t bit = uint8_t(0x80u >> (x & 7));
            r[x >> 3] = (in[i] & 1) ? uint8_t(r[x >> 3] | bit) : uint8_t(r[x >> 3] & ~bit);
        }
        for (; i + 8 <= n; i += 8) {
            uint8_t b = 0;
            for (int k = 0; k < 8; ++k) b = uint8_t(b << 1 | (in[i + k] & 1));
            r[(x0 + i) >> 3] = b;
        }
        for (; i < n; ++i) {
            const int x = x0 + i;
            const uint8_t bit = uint8_t(0x80u >> (x & 7));
            r[x >> 3] = (in[i] & 1) ? uint8_t(r[x >> 3] | bit) : uint8_t(r[x >> 3] & ~bit);
        }
    }
    }
}

void rop3_bits_row(uint8_t table, const uint8_t* s, int sx, uint8_t* d, int dx, int n) {
    // The table's four cases without the pattern (index bit 1: source, bit 0: destination),
    // each all ones where it gives 1.
    const auto on = [table](int k) { return uint8_t((table >> k) & 1 ? 0xFF : 0); };
    const uint8_t m0 = on(0), m1 = on(1), m2 = on(2), m3 = on(3);
    while (n > 0) {
        const int o = dx & 7, c = std::min(8 - o, n);
        // c source bits from sx, first pixel in the highest bit, moved to bit o of the byte
        const int i = sx >> 3, sh = sx & 7;
        unsigned v = unsigned(s[i]) << 8;
        if (sh + c > 8) v |= s[i + 1];
        const uint8_t src = uint8_t((((v << sh) >> 8) & 0xFFu) >> o);
        const uint8_t keep = uint8_t(~((0xFFu >> o) & ~(0xFFu >> (o + c))));
        uint8_t& out = d[dx >> 3];
        const uint8_t dst = out;
        const uint8_t r = uint8_t((~src & ~dst & m0) | (~src & dst & m1) | (src & ~dst & m2) | (src & dst & m3));
        out = uint8_t((dst & keep) | (r & ~keep));
        sx += c;
        dx += c;
        n -= c;
    }
}

void paint_span(const Target& t, int y, int x0, int x1, const Ink& ink, int rop2) {
    if (ink.null || rop2 == 11) return; // 11: the destination stays
    Surface& s = *t.surface;
    if (y < 0 || y >= s.height()) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, s.width());
    if (x0 >= x1) return;
    note_drawn(t, {x0, y, x1, y + 1});
    if (!t.clip) {
        write_span(s, y, x0, x1, ink, rop2);
        return;
    }
    for_each_part(*t.clip, y, x0, x1, [&](int32_t a, int32_t e) { write_span(s, y, a, e, ink, rop2); });
}

void paint_column(const Target& t, int x, int y0, int y1, const Ink& ink, int rop2) {
    if (ink.null || rop2 == 11) return;
    Surface& s = *t.surface;
    if (x < 0 || x >= s.width()) return;
    y0 = std::max(y0, 0);
    y1 = std::min(y1, s.height());
    const bool rect = !t.clip || t.clip->is_rect();
    if (t.clip) {
        // bands hold the column only between their top and bottom, so the box bounds it
        const Rect b = t.clip->box();
        if (x < b.left || x >= b.right) return;
        y0 = std::max(y0, b.top);
        y1 = std::min(y1, b.bottom);
    }
    note_drawn(t, {x, y0, x + 1, y1});
    for (int y = y0; y < y1; ++y)
        if (rect || t.clip->contains({x, y})) write_span(s, y, x, x + 1, ink, rop2);
}

void paint_region(const Target& t, const Region& rgn, const Ink& ink, int rop2) {
    if (ink.null || rop2 == 11) return;
    for (const Region::Band& b : rgn.bands()) {
        const int y0 = std::max(b.top, 0), y1 = std::min(b.bottom, t.surface->height());
        for (int y = y0; y < y1; ++y)
            for (size_t i = 0; i < b.xs.size(); i += 2) paint_span(t, y, b.xs[i], b.xs[i + 1], ink, rop2);
    }
}

} // namespace plat::gfx::detail

#undef WIDE_ROWS
