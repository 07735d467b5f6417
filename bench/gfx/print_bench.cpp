// Printing's drawing against cairo doing the same work, measured in the same run; the ratios
// come at the end (bench/common/ratios.h). Slurs: 10,000 thick curves drawn by draw_curve on a
// 300-dpi page against cairo filling the same crescents (centre curve out, displaced curve
// back) without antialiasing. Page: one A4 page at 300 dpi printed through print_document
// into a PDF against cairo writing the same raster into a PDF alone.

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/surface.h"
#include "platform/print/print.h"
#include "ratios.h"
#include "shell/dialogs/printing.h"
#include "shell/drawing/curves.h"
#include "shell/drawing/drawing_context.h"
#include "shell/start/module_record.h"
#include "shell/windows/child_windows.h"

namespace pg = plat::gfx;
namespace pp = plat::print;

namespace {

constexpr int kSlurs = 10000;
constexpr int16_t kThickness = 3;

// The slurs: spread over the page, every one differently placed and curved.
std::vector<CurvePoints*> slurs()
{
    // Built on the first call and never resized afterwards, so the pointers handed out stay valid
    // and both slur benchmarks draw the same curves.
    static std::vector<CurvePoints> all = [] {
        std::vector<CurvePoints> v(kSlurs);
        for (int i = 0; i < kSlurs; ++i) {
            // x stays within 40..2239 and y within 80..3379. With w at most 239 and h at most 54,
            // every point lies inside 2480 x 3507 pixels and fits int16_t.
            const int16_t x = int16_t(40 + (i * 37) % 2200), y = int16_t(80 + (i * 53) % 3300);
            const int16_t w = int16_t(60 + i % 180), h = int16_t(15 + i % 40);
            // Points 0 and 1 are the ends, 2 and 3 the control points. For i = 0 the curve runs
            // from (40, 80) to (100, 80) with controls (55, 65) and (85, 65).
            v[size_t(i)][0] = {x, y};
            v[size_t(i)][1] = {int16_t(x + w), y};
            v[size_t(i)][2] = {int16_t(x + w / 4), int16_t(y - h)};
            v[size_t(i)][3] = {int16_t(x + 3 * w / 4), int16_t(y - h)};
        }
        return v;
    }();
    std::vector<CurvePoints*> out;
    for (CurvePoints& c : all) out.push_back(&c);
    return out;
}

// A 300-dpi page as the classic layer's drawing target.
struct PageTarget {
    // The context is published through the global printer_state, which the destructor clears, so
    // two of these must not be alive at once.
    PageTarget()
    {
        dc = pp::create_dc(pp::kPdfDriver, pp::kPdfPrinterName, "FILE:", nullptr);
        printer_state.printer_context = dc;
        set_draw_target(kPrinterTarget);
        select_brush(kBrushBlack);
        select_pen(kPenBlack);
    }
    ~PageTarget()
    {
        // Objects and target are released while the context still exists, and the global is
        // cleared before the deletion so that it never names a deleted context.
        release_drawing_objects();
        release_draw_target(kPrinterTarget);
        printer_state.printer_context = {};
        pp::delete_dc(dc);
    }
    pg::DcId dc;
};

void slurs_ours(benchmark::State& st)
{
    const std::vector<CurvePoints*> all = slurs();
    PageTarget page;
    // draw_curve takes no context: it draws on the target that page selected, so page has to
    // outlive the loop.
    for (auto _ : st)
        for (CurvePoints* c : all) draw_curve(*c, kThickness);
    st.SetItemsProcessed(st.iterations() * kSlurs);
}

void slurs_cairo(benchmark::State& st)
{
    const std::vector<CurvePoints*> all = slurs();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2480, 3507);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (auto _ : st) {
        for (CurvePoints* c : all) {
            const CurvePoints& p = *c;
            CurvePoints q;
            // Computed inside the timed loop, so the cost of displacing the curve counts on
            // cairo's side too.
            offset_curve(q, p, kThickness, kThickness);
            cairo_move_to(cr, p[0].x, p[0].y);
            // cairo takes both control points before the end point, hence the index order 2, 3, 1.
            cairo_curve_to(cr, p[2].x, p[2].y, p[3].x, p[3].y, p[1].x, p[1].y);
            cairo_line_to(cr, q[0].x, q[0].y);
            cairo_curve_to(cr, q[2].x, q[2].y, q[3].x, q[3].y, q[1].x, q[1].y);
            cairo_close_path(cr);
            // Filling also clears the path, so the next slur starts from an empty one.
            cairo_fill(cr);
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    st.SetItemsProcessed(st.iterations() * kSlurs);
}

// Set by main before any benchmark runs; both page benchmarks write to this one path.
std::string g_file;

// Takes the print dialog's place: it fills in the record without asking and directs the new
// context's output to g_file. The context is not deleted here but handed on in r.dc.
bool choose_pdf(PrintDialogRecord& r)
{
    r.device_names = std::string(pp::kPdfPrinterName) + "," + pp::kPdfDriver + ",FILE:";
    r.dc = pp::create_dc(pp::kPdfDriver, pp::kPdfPrinterName, "FILE:", r.device_mode);
    pp::set_output_file(r.dc, g_file);
    return true;
}

// Draws on whichever target is current, so the print job and the raster prepared for cairo get the
// same content. The lines run from (20, 20)-(40, 1000) to (610, 20)-(630, 1000).
void draw_content()
{
    select_brush(kBrushBlack);
    select_pen(kPenBlack);
    for (int i = 0; i < 60; ++i) draw_line(int16_t(20 + i * 10), 20, int16_t(40 + i * 10), 1000);
    fill_rect(ClassicRect{100, 100, 400, 300});
}

int16_t one_page(const ClassicRect*, void*)
{
    draw_content();
    return 1;
}
int16_t copy_start(int16_t) { return 1; }
int16_t no_next(int16_t) { return 0; }

void page_ours(benchmark::State& st)
{
    static const int16_t zoom[4] = {1, 1, 1, 1};
    winNT = 1;  // no progress box
    print_dialogs.print = choose_pdf;
    PrintJob job{};
    job.draw_page = one_page;
    job.start_copy = copy_start;
    job.next_page = no_next;
    job.zoom = zoom;
    for (auto _ : st) print_document(&job);
    // Puts the default dialogs back so that choose_pdf does not stay installed after this
    // benchmark.
    print_dialogs = PrintDialogs{};
}

void page_cairo(benchmark::State& st)
{
    // the same raster, drawn once outside the timing
    std::vector<uint32_t> raster;
    int width = 0, height = 0;
    {
        // The inner scope ends the page target before timing starts; the pixels must be copied out
        // before then.
        PageTarget page;
        width = pg::dc_caps(page.dc, pg::Cap::HorzRes);
        height = pg::dc_caps(page.dc, pg::Cap::VertRes);
        // The content covers only part of the page, so the rest needs a defined colour first.
        pg::fill_rect(page.dc, pg::Rect{0, 0, width, height}, pg::stock(pg::Stock::WhiteBrush));
        draw_content();
        const pg::Surface* s = pg::dc_surface(page.dc);
        // Only width pixels are taken per row, which packs the raster tightly: row y starts at y *
        // width.
        for (int y = 0; y < height; ++y) raster.insert(raster.end(), s->row32(y), s->row32(y) + width);
    }
    for (auto _ : st) {
        // PDF surfaces are sized in points, 72 to the inch, so a 300-dpi pixel is 72 / 300 = 0.24
        // points; 2480 pixels would give 595.2.
        cairo_surface_t* pdf = cairo_pdf_surface_create(g_file.c_str(), width * 0.24, height * 0.24);
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        // Copied row by row because cairo's stride may be larger than width * 4.
        for (int y = 0; y < height; ++y)
            std::memcpy(data + size_t(stride) * size_t(y), raster.data() + size_t(y) * size_t(width), size_t(width) * 4);
        // cairo has to be told that its pixels were changed directly, or it may use stale
        // contents.
        cairo_surface_mark_dirty(image);
        cairo_t* cr = cairo_create(pdf);
        cairo_scale(cr, 0.24, 0.24);
        cairo_set_source_surface(cr, image, 0, 0);
        // The filter belongs to the source pattern, so it can only be set after the source is
        // chosen.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_show_page(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(image);
        // Finishing completes the PDF output, which keeps the file writing inside the timed
        // iteration.
        cairo_surface_finish(pdf);
        cairo_surface_destroy(pdf);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // The process id keeps simultaneous runs from writing to the same file.
    g_file = "/tmp/lumisel-print-bench-" + std::to_string(getpid()) + ".pdf";
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("thick_slurs/ours", slurs_ours)->Unit(ms);
    benchmark::RegisterBenchmark("thick_slurs/cairo", slurs_cairo)->Unit(ms);
    benchmark::RegisterBenchmark("a4_page_300dpi/ours", page_ours)->Unit(ms);
    benchmark::RegisterBenchmark("a4_page_300dpi/cairo", page_cairo)->Unit(ms);
    // The result is held back so that the PDF can be removed before returning.
    const int result = lumisel::bench::runWithRatios(argc, argv);
    std::remove(g_file.c_str());
    return result;
}
