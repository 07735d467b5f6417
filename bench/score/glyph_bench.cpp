// Drawing the score's signs: draw_glyph of every glyph in turn at 100 % (the music font
// selected, the character drawn, the advance answered), against the peer: draw_char of the
// same characters with the music font selected once. The goal: within 1.1 times the peer.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "platform/gfx/font.h"
#include "ratios.h"
#include "score/glyph_table.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/drawing/scaling.h"
#include "song/model/event_block.h"

namespace {

// Times two ways of drawing the glyph table's signs into one offscreen bitmap. Both benchmarks
// share a Canvas whose constructor loads the font and glyph boxes, then opens the bitmap and sets
// colours, scale and metrics. Its ready flag is set last, so a failed load or bitmap creation
// makes each benchmark skip with an error instead of drawing.
struct Canvas {
    plat::gfx::GdiId bitmap{};
    bool ready = false;

    Canvas()
    {
        init_block_manager();
        if (!plat::gfx::font_add_file(LUMISEL_MUSIC_FONT))
            return;
        std::vector<uint8_t> bytes(kGlyphCount * kGlyphRecordBytes);
        FILE* f = std::fopen(LUMISEL_GLYPH_BOXES, "rb");
        if (f == nullptr)
            return;
        const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        if (got != bytes.size() || load_glyph_table_from(bytes.data(), bytes.size()) == 0)
            return;
        normalise_glyph_table();
        bitmap = create_bitmap_for_rect(ClassicRect{0, 0, 800, 120}, false);
        if (!bitmap)
            return;
        begin_bitmap_drawing(bitmap);
        set_textcolor(0x000000, 0xFFFFFF);
        push_scale();
        set_scale(ScaleRatio{1, 16, 1, 16});
        select_staff_metrics(nullptr);
        ready = true;
    }
    ~Canvas()
    {
        // A bitmap exists only if construction got past the last early return, so the scale and
        // drawing are undone exactly when they were set up.
        if (bitmap) {
            pop_scale();
            end_bitmap_drawing();
            delete_gdi_object(bitmap);
        }
        free_glyph_table();
        free_block_manager();
    }
};

Canvas& canvas()
{
    // Built on the first call, which both benchmarks make before their loops, so loading stays out
    // of the timings.
    static Canvas c;
    return c;
}

void BM_DrawGlyph(benchmark::State& state)
{
    if (!canvas().ready) {
        state.SkipWithError("no music font or glyph table");
        return;
    }
    int16_t g = 0;
    for (auto _ : state) {
        // Coordinates are in sixteenths of a pixel under the 1/16 scale: glyph 61 gives 61 % 60 =
        // 1, so x is 16 * 20 = 320, pixel 20. The furthest column, 716, stays inside the 800-pixel
        // bitmap.
        benchmark::DoNotOptimize(draw_glyph(g, int16_t(16 * (8 + g % 60 * 12)), int16_t(16 * 60)));
        g = int16_t((g + 1) % kGlyphCount);
    }
}
BENCHMARK(BM_DrawGlyph)->Name("draw_sign/ours")->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_DrawChar(benchmark::State& state)
{
    if (!canvas().ready) {
        state.SkipWithError("no music font or glyph table");
        return;
    }
    select_score_font();
    int16_t g = 0;
    for (auto _ : state) {
        draw_char(char(glyphTable[g].code & 0xFF), int16_t(16 * (8 + g % 60 * 12)), int16_t(16 * 60));
        g = int16_t((g + 1) % kGlyphCount);
    }
}
BENCHMARK(BM_DrawChar)->Name("draw_sign/draw_char")->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) { return lumisel::bench::runWithRatios(argc, argv); }
