// Full-screen (1024 x 768, 32 bits) blits, fills and text of the drawing layer against
// pixman doing the same copy, fill and composite, and against memcpy for the copy. After the
// run it prints each ratio ours / peer (below 1 is faster) and the glyph rate of the text.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"

using namespace plat::gfx;

namespace {

constexpr int kW = 1024, kH = 768;
constexpr int64_t kScreenBytes = int64_t(kW) * kH * 4;
constexpr int kTexts = 10000;
constexpr const char* kText = "Track 12"; // 8 glyphs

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

void BM_CopyBlit_Ours(benchmark::State& st) {
    Offscreen src, dst;
    fill_gradient(src);
    for (auto _ : st) bit_blt(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, rop::SrcCopy);
    st.SetBytesProcessed(st.iterations() * kScreenBytes);
}

void BM_CopyBlit_Memcpy(benchmark::State& st) {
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

void BM_CopyBlit_Pixman(benchmark::State& st) {
    PixImage src(PIXMAN_x8r8g8b8), dst(PIXMAN_x8r8g8b8);
    for (auto _ : st) pixman_image_composite32(PIXMAN_OP_SRC, src.img, nullptr, dst.img, 0, 0, 0, 0, 0, 0, kW, kH);
    st.SetBytesProcessed(st.iterations() * kScreenBytes);
}

// The classic transparent drawing: the mask ANDed in (monochrome to colour), then the sprite
// with black in its transparent part ORed over it.
void BM_MaskedBlit_Ours(benchmark::State& st) {
    Offscreen sprite, cut, dst;
    fill_gradient(sprite);
    fill_gradient(dst);
    const DcId mask_dc = dc_memory();
    const GdiId mask = bitmap_create(kW, kH, 1);
    const GdiId old = select(mask_dc, mask);
    set_bk_color(sprite.dc, rgb(0, 0, 0)); // blue 0 in the low bits: a sparse key colour
    bit_blt(mask_dc, 0, 0, kW, kH, sprite.dc, 0, 0, rop::SrcCopy);
    bit_blt(cut.dc, 0, 0, kW, kH, sprite.dc, 0, 0, rop::SrcCopy);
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
    select(mask_dc, old);
    dc_delete(mask_dc);
    object_delete(mask);
}

// The same picture through pixman: a sprite whose alpha is 0 or 255, composited over.
void BM_MaskedBlit_Pixman(benchmark::State& st) {
    PixImage sprite(PIXMAN_a8r8g8b8), dst(PIXMAN_x8r8g8b8);
    for (size_t i = 0; i < sprite.bits.size(); ++i)
        sprite.bits[i] = (i % 7 ? 0xFF000000u : 0u) | uint32_t(i & 0xFFFFFF);
    for (auto _ : st) pixman_image_composite32(PIXMAN_OP_OVER, sprite.img, nullptr, dst.img, 0, 0, 0, 0, 0, 0, kW, kH);
    st.SetBytesProcessed(st.iterations() * kScreenBytes);
}

void BM_SolidFill_Ours(benchmark::State& st) {
    Offscreen dst;
    const GdiId brush = brush_solid(rgb(10, 20, 30));
    for (auto _ : st) fill_rect(dst.dc, {0, 0, kW, kH}, brush);
    st.SetBytesProcessed(st.iterations() * kScreenBytes);
    object_delete(brush);
}

void BM_SolidFill_Pixman(benchmark::State& st) {
    PixImage dst(PIXMAN_x8r8g8b8);
    const pixman_color_t colour{0x0A00, 0x1400, 0x1E00, 0xFFFF};
    const pixman_rectangle16_t r{0, 0, kW, kH};
    for (auto _ : st) pixman_image_fill_rectangles(PIXMAN_OP_SRC, dst.img, &colour, 1, &r);
    st.SetBytesProcessed(st.iterations() * kScreenBytes);
}

void BM_PatternFill_Ours(benchmark::State& st) {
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

void BM_PatternFill_Pixman(benchmark::State& st) {
    PixImage tile(PIXMAN_x8r8g8b8, 8, 8), dst(PIXMAN_x8r8g8b8);
    for (size_t i = 0; i < tile.bits.size(); ++i) tile.bits[i] = uint32_t(i * 0x9E3779B9u);
    pixman_image_set_repeat(tile.img, PIXMAN_REPEAT_NORMAL);
    for (auto _ : st) pixman_image_composite32(PIXMAN_OP_SRC, tile.img, nullptr, dst.img, 0, 0, 0, 0, 0, 0, kW, kH);
    st.SetBytesProcessed(st.iterations() * kScreenBytes);
}

void BM_Text_Ours(benchmark::State& st) {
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

BENCHMARK(BM_CopyBlit_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyBlit_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyBlit_Pixman)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskedBlit_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskedBlit_Pixman)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SolidFill_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SolidFill_Pixman)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PatternFill_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PatternFill_Pixman)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Text_Ours)->Unit(benchmark::kMillisecond);

// Keeps each run's time (and the text's glyph rate) for the summary.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            times[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
            if (auto it = r.counters.find("glyphs/s"); it != r.counters.end()) glyph_rate = it->second.value;
        }
    }
    std::map<std::string, double> times; // seconds per iteration
    double glyph_rate = 0;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto ratio = [&](const char* ours, const char* peer) {
        const auto a = rep.times.find(ours), b = rep.times.find(peer);
        if (a == rep.times.end() || b == rep.times.end() || b->second <= 0) return;
        std::printf("ratio %-22s / %-22s = %.2f\n", ours, peer, a->second / b->second);
    };
    std::printf("\n");
    ratio("BM_CopyBlit_Ours", "BM_CopyBlit_Memcpy");
    ratio("BM_CopyBlit_Ours", "BM_CopyBlit_Pixman");
    ratio("BM_MaskedBlit_Ours", "BM_MaskedBlit_Pixman");
    ratio("BM_SolidFill_Ours", "BM_SolidFill_Pixman");
    ratio("BM_PatternFill_Ours", "BM_PatternFill_Pixman");
    if (rep.glyph_rate > 0) std::printf("text: %.2f million glyphs per second\n", rep.glyph_rate / 1e6);
    benchmark::Shutdown();
    return 0;
}
