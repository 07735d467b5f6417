// Full-screen (1024 x 768, 32 bits) blits, fills and text of the drawing layer against
// pixman doing the same copy, fill and composite, and against memcpy for the copy, measured in
// the same run; the ratios come at the end (bench/common/ratios.h). Copies: the whole screen
// (one block move), the whole screen through a clip with a hole, and an 800 x 600 area at odd
// offsets. Masked blits: one sprite over one background on both sides, transparent in one
// pixel of seven or in half of them, in runs; each side checks that it drew the same picture.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "ratios.h"

using namespace plat::gfx;

namespace {

constexpr int kW = 1024, kH = 768;
constexpr int64_t kScreenBytes = int64_t(kW) * kH * 4;
constexpr int kTexts = 10000;
constexpr const char* kText = "Track 12"; // 8 glyphs
// the partial copy
constexpr int kPartW = 800, kPartH = 600, kPartSx = 37, kPartSy = 23, kPartDx = 101, kPartDy = 55;
constexpr int64_t kPartBytes = int64_t(kPartW) * kPartH * 4;
// the hole in the clipped copy, where a window covers the screen
constexpr Rect kHole{301, 203, 701, 517};
constexpr int64_t kClippedBytes = kScreenBytes - int64_t(kHole.right - kHole.left) * (kHole.bottom - kHole.top) * 4;

// A memory DC over a screen-sized colour bitmap.
struct Offscreen {
    Offscreen() {
        dc = dc_memory();
        bmp = bitmap_create(kW, kH, 32);
        old = select(dc, bmp);
    }
    ~Offscreen() {
        select(dc, old);
        dc_delete(dc);
        object_delete(bmp);
    }
    DcId dc;
    GdiId bmp, old;
};

void fill_gradient(Offscreen& o) {
    DibInfo info;
    info.header.width = kW;
    info.header.height = -kH;
    info.header.bit_count = 32;
    std::vector<uint8_t> bits(static_cast<size_t>(kScreenBytes));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t v = uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t((x ^ y) & 0xFF);
            std::memcpy(bits.data() + (size_t(y) * kW + size_t(x)) * 4, &v, 4);
        }
    dib_set_bits({}, o.bmp, 0, kH, bits, info, DibUsage::RgbColors);
}

void copy_ours(benchmark::State& st) {
    Offscreen src, dst;
    fill_gradient(src);
    for (auto _ : st) bit_blt(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, rop::SrcCopy);
    st.SetBytesProcessed(st.iterations() * kScreenBytes);
}

void copy_memcpy(benchmark::State& st) {
    std::vector<uint8_t> a(static_cast<size_t>(kScreenBytes), 1), b(static_cast<size_t>(kScreenBytes));
    for (auto _ : st) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * kScreenBytes);
}

// pixman images over their own buffers
struct PixImage {
    explicit PixImage(pixman_format_code_t fmt, int w = kW, int h = kH) : bits(size_t(w) * size_t(h), 0xFF336699u) {
        img = pixman_image_create_bits(fmt, w, h, bits.data(), w * 4);
    }
    ~PixImage() { pixman_image_unref(img); }
    std::vector<uint32_t> bits;
    pixman_image_t* img;
};

void copy_pixman(benchmark::State& st) {
    PixImage src(PIXMAN_x8r8g8b8), dst(PIXMAN_x8r8g8b8);
    for (auto _ : st) pixman_image_composite32(PIXMAN_OP_SRC, src.img, nullptr, dst.img, 0, 0, 0, 0, 0, 0, kW, kH);
    st.SetBytesProcessed(st.iterations() * kScreenBytes);
}

void clipped_copy_ours(benchmark::State& st) {
    Offscreen src, dst;
    fill_gradient(src);
    exclude_clip_rect(dst.dc, kHole);
    for (auto _ : st) bit_blt(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, rop::SrcCopy);
    st.SetBytesProcessed(st.iterations() * kClippedBytes);
}

void clipped_copy_pixman(benchmark::State& st) {
    PixImage src(PIXMAN_x8r8g8b8), dst(PIXMAN_x8r8g8b8);
    // the screen less the hole: above, left of, right of and below it
    const pixman_box32_t boxes[] = {{0, 0, kW, kHole.top},
                                    {0, kHole.top, kHole.left, kHole.bottom},
                                    {kHole.right, kHole.top, kW, kHole.bottom},
                                    {0, kHole.bottom, kW, kH}};
    pixman_region32_t clip;
    pixman_region32_init_rects(&clip, boxes, 4);
    pixman_image_set_clip_region32(dst.img, &clip);
    for (auto _ : st) pixman_image_composite32(PIXMAN_OP_SRC, src.img, nullptr, dst.img, 0, 0, 0, 0, 0, 0, kW, kH);
    st.SetBytesProcessed(st.iterations() * kClippedBytes);
    pixman_region32_fini(&clip);
}

void partial_copy_ours(benchmark::State& st) {
    Offscreen src, dst;
    fill_gradient(src);
    for (auto _ : st) bit_blt(dst.dc, kPartDx, kPartDy, kPartW, kPartH, src.dc, kPartSx, kPartSy, rop::SrcCopy);
    st.SetBytesProcessed(st.iterations() * kPartBytes);
}

void partial_copy_pixman(benchmark::State& st) {
    PixImage src(PIXMAN_x8r8g8b8), dst(PIXMAN_x8r8g8b8);
    for (auto _ : st)
        pixman_image_composite32(PIXMAN_OP_SRC, src.img, nullptr, dst.img, kPartSx, kPartSy, 0, 0, kPartDx, kPartDy,
                                 kPartW, kPartH);
    st.SetBytesProcessed(st.iterations() * kPartBytes);
}

// The masked scene: a sprite (its own gradient) drawn over the screen's gradient. Sparse: one
// pixel in seven transparent, evenly spread; half: transparent in runs of 16 pixels that
// alternate with opaque runs and shift by 4 from row to row.
enum class Holes { Sparse, Half };

struct Scene {
    explicit Scene(Holes holes) : sprite(size_t(kW) * kH), background(size_t(kW) * kH), clear(size_t(kW) * kH) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const size_t i = size_t(y) * kW + size_t(x);
                clear[i] = holes == Holes::Sparse ? i % 7 == 0 : ((x + 4 * y) / 16) % 2 == 1;
                sprite[i] = uint32_t((x * 3) & 0xFF) << 16 | uint32_t((y * 5) & 0xFF) << 8 | uint32_t((x + y) & 0x7F);
                background[i] = uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t((x ^ y) & 0xFF);
            }
    }
    // the colour a pixel must have once the sprite is drawn
    uint32_t expected(size_t i) const { return clear[i] ? background[i] : sprite[i]; }

    std::vector<uint32_t> sprite, background;
    std::vector<uint8_t> clear;
};

void set_pixels(Offscreen& o, const std::vector<uint32_t>& px) {
    bitmap_set_bits(o.bmp, {reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4});
}

// The classic transparent drawing: the mask (white where transparent) ANDed in, monochrome to
// colour, then the sprite with black in its transparent part ORed over it.
void masked_ours(benchmark::State& st, Holes holes) {
    const Scene scene(holes);
    Offscreen keyed, cut, dst;
    constexpr uint32_t kKey = 0xFF00FFu; // no sprite pixel has it: their blue stays below 0x80
    std::vector<uint32_t> px = scene.sprite;
    for (size_t i = 0; i < px.size(); ++i)
        if (scene.clear[i]) px[i] = kKey;
    set_pixels(keyed, px);
    set_pixels(dst, scene.background);
    const DcId mask_dc = dc_memory();
    const GdiId mask = bitmap_create(kW, kH, 1);
    const GdiId old = select(mask_dc, mask);
    set_bk_color(keyed.dc, rgb(255, 0, 255));
    bit_blt(mask_dc, 0, 0, kW, kH, keyed.dc, 0, 0, rop::SrcCopy);
    bit_blt(cut.dc, 0, 0, kW, kH, keyed.dc, 0, 0, rop::SrcCopy);
    set_text_color(cut.dc, rgb(255, 255, 255));
    set_bk_color(cut.dc, rgb(0, 0, 0));
    bit_blt(cut.dc, 0, 0, kW, kH, mask_dc, 0, 0, rop::SrcAnd);
    set_text_color(dst.dc, rgb(0, 0, 0));
    set_bk_color(dst.dc, rgb(255, 255, 255));
    for (auto _ : st) {
        bit_blt(dst.dc, 0, 0, kW, kH, mask_dc, 0, 0, rop::SrcAnd);
        bit_blt(dst.dc, 0, 0, kW, kH, cut.dc, 0, 0, rop::SrcPaint);
    }
    st.SetBytesProcessed(st.iterations() * kScreenBytes);
    const Surface* out = bitmap_surface(dst.bmp);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if ((out->row32(y)[x] & 0xFFFFFFu) != scene.expected(size_t(y) * kW + size_t(x))) {
                st.SkipWithError("drew another picture");
                y = kH;
                break;
            }
    select(mask_dc, old);
    dc_delete(mask_dc);
    object_delete(mask);
}

// The same picture through pixman: the sprite, premultiplied, with alpha 0 (and no colour)
// where transparent and 255 elsewhere, composited over.
void masked_pixman(benchmark::State& st, Holes holes) {
    const Scene scene(holes);
    PixImage sprite(PIXMAN_a8r8g8b8), dst(PIXMAN_x8r8g8b8);
    for (size_t i = 0; i < sprite.bits.size(); ++i) {
        sprite.bits[i] = scene.clear[i] ? 0u : 0xFF000000u | scene.sprite[i];
        dst.bits[i] = scene.background[i];
    }
    for (auto _ : st) pixman_image_composite32(PIXMAN_OP_OVER, sprite.img, nullptr, dst.img, 0, 0, 0, 0, 0, 0, kW, kH);
    st.SetBytesProcessed(st.iterations() * kScreenBytes);
    for (size_t i = 0; i < dst.bits.size(); ++i)
        if ((dst.bits[i] & 0xFFFFFFu) != scene.expected(i)) {
            st.SkipWithError("drew another picture");
            break;
        }
}

void solid_fill_ours(benchmark::State& st) {
    Offscreen dst;
    const GdiId brush = brush_solid(rgb(10, 20, 30));
    for (auto _ : st) fill_rect(dst.dc, {0, 0, kW, kH}, brush);
    st.SetBytesProcessed(st.iterations() * kScreenBytes);
    object_delete(brush);
}

void solid_fill_pixman(benchmark::State& st) {
    PixImage dst(PIXMAN_x8r8g8b8);
    const pixman_color_t colour{0x0A00, 0x1400, 0x1E00, 0xFFFF};
    const pixman_rectangle16_t r{0, 0, kW, kH};
    for (auto _ : st) pixman_image_fill_rectangles(PIXMAN_OP_SRC, dst.img, &colour, 1, &r);
    st.SetBytesProcessed(st.iterations() * kScreenBytes);
}

void pattern_fill_ours(benchmark::State& st) {
    Offscreen dst;
    const GdiId pat = bitmap_create(8, 8, 32);
    std::vector<uint8_t> bits(8 * 8 * 4);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(i * 37);
    bitmap_set_bits(pat, bits);
    const GdiId brush = brush_pattern(pat);
    for (auto _ : st) fill_rect(dst.dc, {0, 0, kW, kH}, brush);
    st.SetBytesProcessed(st.iterations() * kScreenBytes);
    object_delete(brush);
    object_delete(pat);
}

void pattern_fill_pixman(benchmark::State& st) {
    PixImage tile(PIXMAN_x8r8g8b8, 8, 8), dst(PIXMAN_x8r8g8b8);
    for (size_t i = 0; i < tile.bits.size(); ++i) tile.bits[i] = uint32_t(i * 0x9E3779B9u);
    pixman_image_set_repeat(tile.img, PIXMAN_REPEAT_NORMAL);
    for (auto _ : st) pixman_image_composite32(PIXMAN_OP_SRC, tile.img, nullptr, dst.img, 0, 0, 0, 0, 0, 0, kW, kH);
    st.SetBytesProcessed(st.iterations() * kScreenBytes);
}

void text_ours(benchmark::State& st) {
    Offscreen dst;
    const GdiId font = font_create(font_desc("Arial", -12));
    const GdiId old = select(dst.dc, font);
    set_bk_mode(dst.dc, BkMode::Transparent);
    text_out(dst.dc, 0, 0, kText); // the glyphs come from the cache from here on
    const int glyphs = int(std::strlen(kText));
    for (auto _ : st)
        for (int i = 0; i < kTexts; ++i) text_out(dst.dc, (i * 37) % (kW - 60), (i * 13) % (kH - 16), kText);
    const double drawn = double(st.iterations()) * kTexts * glyphs;
    st.counters["glyphs/s"] = benchmark::Counter(drawn, benchmark::Counter::kIsRate);
    select(dst.dc, old);
    object_delete(font);
}

} // namespace

// Every row is bound by memory bandwidth, which the machine's other work changes from second to
// second: each benchmark runs many short repetitions, interleaved at random with the other
// benchmarks' (the command line can still turn that off, or set the repetitions), so that ours
// and its peer are timed under the same load and their medians compare.
constexpr int kRepetitions = 15;
constexpr double kRepetitionSeconds = 0.05;

int main(int argc, char** argv) {
    using benchmark::RegisterBenchmark;
    const auto us = benchmark::kMicrosecond;
    std::vector<benchmark::internal::Benchmark*> all{
        RegisterBenchmark("copy_blit/ours", copy_ours)->Unit(us),
        RegisterBenchmark("copy_blit/memcpy", copy_memcpy)->Unit(us),
        RegisterBenchmark("copy_blit/pixman", copy_pixman)->Unit(us),
        RegisterBenchmark("clipped_copy_blit/ours", clipped_copy_ours)->Unit(us),
        RegisterBenchmark("clipped_copy_blit/pixman", clipped_copy_pixman)->Unit(us),
        RegisterBenchmark("partial_copy_blit/ours", partial_copy_ours)->Unit(us),
        RegisterBenchmark("partial_copy_blit/pixman", partial_copy_pixman)->Unit(us),
        RegisterBenchmark("masked_blit_sparse/ours", masked_ours, Holes::Sparse)->Unit(us),
        RegisterBenchmark("masked_blit_sparse/pixman", masked_pixman, Holes::Sparse)->Unit(us),
        RegisterBenchmark("masked_blit_half/ours", masked_ours, Holes::Half)->Unit(us),
        RegisterBenchmark("masked_blit_half/pixman", masked_pixman, Holes::Half)->Unit(us),
        RegisterBenchmark("solid_fill/ours", solid_fill_ours)->Unit(us),
        RegisterBenchmark("solid_fill/pixman", solid_fill_pixman)->Unit(us),
        RegisterBenchmark("pattern_fill/ours", pattern_fill_ours)->Unit(us),
        RegisterBenchmark("pattern_fill/pixman", pattern_fill_pixman)->Unit(us),
        RegisterBenchmark("text/ours", text_ours)->Unit(benchmark::kMillisecond),
    };
    // Repetitions given on the command line (scripts/bench's) hold; else this program's.
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        repetitionsGiven = repetitionsGiven || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    for (benchmark::internal::Benchmark* b : all) {
        b->MinTime(kRepetitionSeconds);
        if (!repetitionsGiven)
            b->Repetitions(kRepetitions);
    }
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
    int n = int(args.size());
    args.push_back(nullptr);
    return lumisel::bench::runWithRatios(n, args.data());
}
