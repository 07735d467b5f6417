// Printing: the paper of a device description, the page in the caller's units, and whole
// print runs into a PDF that pdftoppm reads back, or handed to a print queue.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include "platform/gfx/dc.h"
#include "platform/gfx/surface.h"
#include "platform/base/paths.h"
#include "platform/win/controls/list_controls.h"
#include "platform/win/dialogs/file_dialog.h"
#include "platform/win/dialogs/print_dialog.h"
#include "platform/win/windows/hook.h"
#include "shell/start/main_loop.h"
#include "shell/start/startup.h"
#include "shell/dialogs/printing.h"
#include "shell/drawing/curves.h"
#include "shell/start/shell_state.h"
#include "shell/tests/drawing_fixture.h"

namespace drawtest {
namespace {

namespace pp = plat::print;

// Builds a printer description from zeroed fields. The mask in `fields` names the members that
// count, so a test can set a value and still leave it unselected. Orientation starts at 1, and the
// landscape case passes 2.
pp::DeviceMode mode_with(uint32_t fields, int16_t paper = 0, int16_t length = 0, int16_t width = 0, int16_t orientation = 1)
{
    // Value-initialisation zeroes the members that are not set below, so no stray bytes reach the
    // code under test.
    pp::DeviceMode m{};
    m.fields = fields;
    m.paper_size = paper;
    m.paper_length = length;
    m.paper_width = width;
    m.orientation = orientation;
    return m;
}

// Each case puts a page setup in place, applies one printer description and compares the whole
// record. The conversions cut off fractions: a margin of 40 hundredths of an inch is 101.6 tenths
// of a millimetre and becomes 101, and 100 tenths of a millimetre become 39 hundredths of an inch.
TEST(PrinterPaper, TheDescriptionSetsPaperUnitsAndMarginsAndThePrintersBordersRaiseThem)
{
    // An information context is enough here, because the code asks the device for its measures and
    // draws nothing. Paper numbers it has no size for take the device's HorzSize and VertSize,
    // which are millimetres, hence the factor 10 in those cases.
    const pg::DcId info = pp::create_ic(pp::kPdfDriver, pp::kPdfPrinterName, "FILE:", nullptr);
    ASSERT_TRUE(info);
    struct Case {
        const char* name;
        pp::DeviceMode mode;
        PageSetup before, after;
    } cases[] = {
        {"A4", mode_with(pp::kDmPaperSize, 9), {850, 1100, 40, 40, 40, 40, 0, 7}, {2100, 2970, 101, 101, 101, 101, 1, 7}},
        {"letter from millimetres", mode_with(pp::kDmPaperSize, 1), {2100, 2970, 100, 100, 100, 100, 1, 0},
         {850, 1100, 39, 39, 39, 39, 0, 0}},
        {"unknown 25", mode_with(pp::kDmPaperSize, 25), {2100, 2970, 100, 100, 100, 100, 1, 0},
         {int16_t(pg::dc_caps(info, pg::Cap::HorzSize) * 10), int16_t(pg::dc_caps(info, pg::Cap::VertSize) * 10), 100, 100, 100, 100, 1, 0}},
        {"above the table", mode_with(pp::kDmPaperSize, 70), {850, 1100, 50, 50, 50, 50, 0, 0},
         {int16_t(pg::dc_caps(info, pg::Cap::HorzSize) * 10), int16_t(pg::dc_caps(info, pg::Cap::VertSize) * 10), 127, 127, 127, 127, 1, 0}},
        {"landscape after the size", mode_with(pp::kDmPaperSize | pp::kDmOrientation, 9, 0, 0, 2), {2100, 2970, 100, 100, 100, 100, 1, 0},
         {2970, 2100, 100, 100, 100, 100, 1, 0}},
        {"length alone from inches", mode_with(pp::kDmPaperLength, 0, 3000), {850, 1100, 100, 100, 100, 100, 0, 0},
         {2159, 3000, 254, 254, 254, 254, 1, 0}},
        {"length and width", mode_with(pp::kDmPaperLength | pp::kDmPaperWidth, 0, 3000, 2000), {850, 1100, 100, 100, 50, 50, 0, 0},
         {2000, 3000, 254, 254, 127, 127, 1, 0}},
        {"units neither 0 nor 1 count as 0", mode_with(pp::kDmPaperSize, 9), {850, 1100, 100, 100, 100, 100, 5, 0},
         {2100, 2970, 254, 254, 254, 254, 1, 0}},
    };
    for (const Case& c : cases) {
        // The global is overwritten for each case, so no result depends on the case before it.
        page_setup = c.before;
        apply_printer_paper(c.mode, info);
        // Comparing raw bytes also covers the last member, which must come through untouched: 7
        // stays 7 in the A4 case.
        EXPECT_EQ(std::memcmp(&page_setup, &c.after, sizeof page_setup), 0)
            << c.name << ": " << page_setup.paper_width << "x" << page_setup.paper_height << " " << page_setup.margin_left << ","
            << page_setup.margin_top << "," << page_setup.margin_right << "," << page_setup.margin_bottom << " units "
            << page_setup.units;
    }
    pp::delete_dc(info);
    // a queue with unprintable borders raises the margins to them
    pp::Printer office;
    office.name = "Office";
    office.driver = pp::kCupsDriver;
    office.port = "Office";
    // The borders are in hundredths of a millimetre. At 300 dpi, 423 * 300 / 2540 is 49.96, cut to
    // the 49 pixels expected below.
    office.margin[0] = office.margin[1] = office.margin[2] = office.margin[3] = 423;  // 1/6 inch
    pp::test::set_queues(std::vector<pp::Printer>{office});
    const pg::DcId border = pp::create_ic(pp::kCupsDriver, "Office", "Office", nullptr);
    ASSERT_TRUE(border);
    EXPECT_EQ(pg::dc_caps(border, pg::Cap::PhysicalOffsetX), 49);
    // The margins stand in the order left, right, top, bottom. The left one, 0, lies below the
    // border and is raised, while the right one, 300, already exceeds it and stays.
    page_setup = {2100, 2970, 0, 300, 0, 0, 1, 0};
    apply_printer_paper(mode_with(pp::kDmPaperSize, 9), border);
    EXPECT_EQ(page_setup.margin_left, 40) << "49 pixels at 300 dpi: 16 hundredths of an inch, 40 tenths of a millimetre";
    EXPECT_EQ(page_setup.margin_right, 300);
    pp::delete_dc(border);
    // The queue list and page_setup outlive this test, so both are put back for the tests that
    // follow.
    pp::test::set_queues(std::nullopt);
    page_setup_defaults(&page_setup);
}

TEST(PageLayout, ThePaperAndItsPrintablePartInTheCallersUnits)
{
    // Two ratios, for x and y, applied to a base of 90 units per inch: 16 to 1 gives 1440 units
    // per inch, and 1 to 1 leaves 90.
    const int16_t twips[4] = {1, 16, 1, 16};
    const int16_t plain[4] = {1, 1, 1, 1};
    ClassicRect printable, paper;
    page_setup_defaults(&page_setup);
    page_layout_rects(&printable, &paper, twips);
    // The far edges are the last position inside the paper, not its size: (2100 - 1) * 1440 / 254
    // gives 11899 and (2970 - 1) * 1440 / 254 gives 16832.
    EXPECT_EQ(paper, (ClassicRect{0, 0, 11899, 16832}));
    // The printable part starts one unit inside the margin: 100 + 1 = 101 on the near sides, and
    // 2099 - 101 = 1998 and 2969 - 101 = 2868 on the far ones.
    EXPECT_EQ(printable, (ClassicRect{int16_t(101 * 1440 / 254), int16_t(101 * 1440 / 254), int16_t(1998 * 1440 / 254),
                                      int16_t(2868 * 1440 / 254)}));
    page_setup = {850, 1100, 50, 50, 50, 50, 0, 0};
    page_layout_rects(&printable, &paper, plain);
    EXPECT_EQ(paper, (ClassicRect{0, 0, 764, 989}));
    // In hundredths of an inch the inset is 50 + 1 = 51, so the left edge is 51 * 90 / 100 = 45
    // and the right edge (849 - 51) * 90 / 100 = 718.
    EXPECT_EQ(printable, (ClassicRect{45, 45, 718, 943}));
    // margins beyond the paper leave an empty printable area
    page_setup = {850, 1100, 600, 600, 50, 50, 0, 0};
    // Either output pointer may be null when the caller wants just the other rectangle. Here the
    // left edge comes to 601 and the right one to 849 - 601 = 248 before scaling, so they cross
    // and are not clamped.
    page_layout_rects(&printable, nullptr, plain);
    EXPECT_LT(printable.right, printable.left);
    page_setup = {850, 1100, 50, 50, 50, 50, 9, 0};  // units not 0 or 1 count as 0
    page_layout_rects(nullptr, &paper, plain);
    EXPECT_EQ(paper, (ClassicRect{0, 0, 764, 989}));
    page_setup_defaults(&page_setup);

    // Direction 1 turns hundredths of an inch into tenths of a millimetre and direction 2 goes
    // back; other directions return the value unchanged. Direction 2 rounds to the nearest: 253
    // gives 99.6 and so 100, while 100 gives 39.37 and so 39. The 12000 case has a product beyond
    // 16 bits although its result fits.
    struct Convert {
        int16_t value, direction, result;
    } conversions[] = {{100, 1, 254}, {100, 2, 39}, {253, 2, 100}, {100, 0, 100}, {100, 3, 100}, {12000, 1, 30480}};
    for (const Convert& c : conversions)
        EXPECT_EQ(convert_length_units(c.value, c.direction), c.result) << c.value << " dir " << c.direction;
}


// ---- Whole runs

std::string run(const std::string& command)
{
    // Collects what the command writes to standard output. The exit status is dropped, so a
    // command that fails shows up as empty or missing output, the same answer as when popen itself
    // fails.
    std::string out;
    FILE* f = popen(command.c_str(), "r");
    if (f == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    pclose(f);
    return out;
}

// Answers -1 when pdfinfo prints no page count, for instance because the file does not exist. The
// 6 skips the length of "Pages:", and atoi passes over the blanks after it.
int pdf_pages(const std::string& file)
{
    const std::string info = run("pdfinfo '" + file + "' 2>/dev/null");
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// What the dialog answers: the printer, the copies and the range, the file.
struct Choice {
    std::string printer = pp::kPdfPrinterName;
    int16_t copies = 1, from = 1, to = 0;
    bool range = false, confirm = true;
    std::string file;
    int shown = 0;
} g_choice;

// Takes the place of the print dialog: it copies g_choice into the record and creates the printer
// context as the dialog would. False means cancelled or no such printer, and then the record is
// left as it came.
bool choose(PrintDialogRecord& r)
{
    ++g_choice.shown;
    // modal_state is checked while print_document is waiting for the answer, the one moment at
    // which a dialog would be up.
    EXPECT_EQ(modal_state, 1) << "the windows wait while the dialog is up";
    if (!g_choice.confirm) return false;
    const std::optional<pp::Printer> p = pp::find_printer(g_choice.printer);
    if (!p) return false;
    // Name, driver and port are joined by commas, the same form in which
    // printer_state.device_names is expected after a run through the system's dialog.
    r.device_names = p->name + "," + p->driver + "," + p->port;
    r.copies = g_choice.copies;
    // The flag decides whether the range counts; the two page numbers are filled in either way.
    r.flags = g_choice.range ? kPrintPageRange : 0;
    r.from_page = g_choice.from;
    r.to_page = g_choice.to;
    r.dc = pp::create_dc(p->driver, p->name, p->port, r.device_mode);
    // The output is named on the context before the run starts a document on it, so the PDF lands
    // where the test looks for it.
    pp::set_output_file(r.dc, g_choice.file);
    return bool(r.dc);
}

// The pages drawn: page n has a bar n tenths of an inch wide and a slur under it.
struct Pages {
    // `last` ends the document through next_page, and `first_answer` is what start_copy returns,
    // where a negative value means there is nothing to print.
    int16_t last = 3;
    int16_t first_answer = 1;
    std::vector<int16_t> drawn;
    bool cancel_on_second = false;
    bool box_seen = false;
} g_pages;
// The draw callback gets no page number. start_copy and next_page leave it here, and draw_page
// reads it.
int16_t g_page = 0;

// Shared by the print callbacks and reference_page, so both sides of the pixel comparison come
// from the same calls. The bar's width and the line's slope depend on the page, so swapped or
// repeated pages would not compare equal.
void draw_one(int16_t page)
{
    select_brush(kBrushBlack);
    select_pen(kPenBlack);
    fill_rect(ClassicRect{10, 10, int16_t(10 + 9 * page), 40});
    const CurvePoints slur{{10, 80}, {200, 80}, {60, 50}, {150, 50}};
    draw_curve(slur, 2);
    draw_line(0, 0, 300, int16_t(100 + 20 * page));
}

int16_t draw_page(const ClassicRect* page, void*)
{
    EXPECT_EQ(printing, 1);
    // A4 is 743 units wide at this scale, and 707 after default margins, so the limit would catch
    // a rectangle in other units.
    EXPECT_GT(page->right, 700) << "A4 at 90 units per inch";
    g_pages.drawn.push_back(g_page);
    if (printing_dialog()) g_pages.box_seen = true;
    draw_one(g_page);
    // send_message returns after the box has handled the command, so the cancel is in place before
    // this page ends. The callback still answers 1, which means that the stop has to come from the
    // box and not from here.
    if (g_pages.cancel_on_second && g_pages.drawn.size() == 2)
        pw::send_message(printing_dialog(), pw::Msg::Command, 2, 0);  // Cancel, notification 0
    return 1;
}
// Called at the start of each copy with its first page, which is how a second copy gets back to
// the beginning of the range.
int16_t start_copy(int16_t first)
{
    g_page = first;
    return g_pages.first_answer;
}
// Knows just the end of the document. Stopping at the end of a chosen range is left to
// print_document, which the range test checks by setting `last` beyond it.
int16_t next_page(int16_t page)
{
    g_page = page;
    return page <= g_pages.last ? 1 : 0;
}

// Each test starts from default choices, pages and page setup, with `choose` in place of the
// dialog. TearDown puts back the process-wide settings a test may have changed before the base
// class cleans up.
class PrintRun : public DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        g_choice = Choice{};
        g_choice.file = (folder_ / "score.pdf").string();
        g_pages = Pages{};
        // Must come before print_document runs, or the system's dialog would open and wait for
        // input.
        print_dialogs.print = choose;
        page_setup_defaults(&page_setup);
    }
    void TearDown() override
    {
        print_dialogs = PrintDialogs{};
        pp::set_submitter(nullptr);
        pp::test::set_queues(std::nullopt);
        winNT = saved_nt_;
        DrawingTest::TearDown();
    }
    void print()
    {
        static const int16_t zoom[4] = {1, 1, 1, 1};
        PrintJob job{};
        job.draw_page = draw_page;
        job.start_copy = start_copy;
        job.next_page = next_page;
        job.zoom = zoom;
        print_document(&job);
        // Checked after each run, so cancelled and aborted runs must also give up the printing
        // state and the printer context.
        EXPECT_EQ(printing, 0);
        EXPECT_EQ(printer_dc(), 0u);
    }
    // Initialised when the fixture is constructed, before the test body can change winNT.
    int saved_nt_ = winNT;
};

// The page surface the same callbacks draw on at 300 dpi, outside a run.
std::vector<uint32_t> reference_page(int16_t page, int& width, int& height)
{
    const pg::DcId dc = pp::create_dc(pp::kPdfDriver, pp::kPdfPrinterName, "FILE:", nullptr);
    width = pg::dc_caps(dc, pg::Cap::HorzRes);
    height = pg::dc_caps(dc, pg::Cap::VertRes);
    // The page needs a white ground, because the PDF's pages read back with white paper and are
    // compared pixel for pixel.
    pg::fill_rect(dc, pg::Rect{0, 0, width, height}, pg::stock(pg::Stock::WhiteBrush));
    // The printer target draws on the context held here, so lending it `dc` sends the ordinary
    // drawing calls to this page. It is cleared again before `dc` is deleted.
    printer_state.printer_context = dc;
    push_scale();
    set_draw_target(kPrinterTarget);
    // 90 units per inch on a 300-dpi page: 300 / 90 is 10 / 3, so the 9-unit step of the bar is 30
    // pixels.
    set_scale(ScaleRatio{10, 3, 10, 3});
    draw_one(page);
    // Pens and brushes are let go while the target still exists; the scale and the target follow
    // in the reverse order of their setup.
    release_drawing_objects();
    pop_scale();
    release_draw_target(kPrinterTarget);
    printer_state.printer_context = {};
    const pg::Surface* s = pg::dc_surface(dc);
    std::vector<uint32_t> pixels;
    // Rows from the top and pixels from the left, the order of a PPM file, with the high byte
    // masked off so that the values match those from read_ppm.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(s->rgb(x, y) & 0xFFFFFF);
    pp::delete_dc(dc);
    return pixels;
}

std::vector<uint32_t> read_ppm(const std::string& file, int width, int height)
{
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Exactly one whitespace byte separates the header from the pixels. Left unread, it would
    // shift all colours by one byte.
    in.get();
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (uint32_t& p : pixels) {
        // Starting from zero makes pixels past the end of a truncated file black instead of
        // undefined.
        unsigned char rgb[3] = {0, 0, 0};
        in.read(reinterpret_cast<char*>(rgb), 3);
        p = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
    }
    return pixels;
}

// Each page of the PDF, read back by pdftoppm at the page's pixel size, against what the same
// callbacks draw on a 300-dpi page.
void expect_pages_as_drawn(const std::string& file, int16_t pages, const std::filesystem::path& folder)
{
    ASSERT_EQ(pdf_pages(file), pages);
    for (int16_t page = 1; page <= pages; ++page) {
        int width = 0, height = 0;
        const std::vector<uint32_t> want = reference_page(page, width, height);
        // A4 at 300 dpi is 2480.3 by 3507.9 pixels, cut to whole ones.
        ASSERT_EQ(width, 2480);
        ASSERT_EQ(height, 3507);
        const std::string base = (folder / "page").string();
        // Scaling to exactly the reference size makes one pixel of the picture stand for one
        // device pixel. With -singlefile the output is named page.ppm, without a page number, and
        // each round overwrites it.
        run("pdftoppm -f " + std::to_string(page) + " -l " + std::to_string(page) + " -scale-to-x " + std::to_string(width) +
            " -scale-to-y " + std::to_string(height) + " -singlefile '" + file + "' '" + base + "'");
        const std::vector<uint32_t> got = read_ppm(base + ".ppm", width, height);
        size_t black = 0, differ = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            black += want[i] == 0;
            differ += got[i] != want[i];
        }
        // Two blank pages would also be equal, so the reference must have content. The bar of page
        // 1 alone covers about 30 by 100 pixels, or 3000.
        EXPECT_GT(black, 1000u) << "page " << page << " has something on it";
        EXPECT_EQ(differ, 0u) << "page " << page;
        // Reports the first five differing pixels with their positions, so a bad page does not
        // flood the log.
        for (size_t i = 0, shown = 0; i < want.size() && shown < 5; ++i)
            if (got[i] != want[i]) {
                ++shown;
                ADD_FAILURE() << "at " << i % size_t(width) << "," << i / size_t(width) << " want " << std::hex << want[i] << " got " << got[i];
            }
    }
}

TEST_F(PrintRun, ThreePagesReadBackFromThePdfAsTheyAreDrawnOnA300DpiPage)
{
    print();
    ASSERT_EQ(g_choice.shown, 1);
    EXPECT_EQ(g_pages.drawn, (std::vector<int16_t>{1, 2, 3}));
    EXPECT_TRUE(shown_boxes().empty());
    expect_pages_as_drawn(g_choice.file, 3, folder_);
}

TEST_F(PrintRun, CopiesOfAPageRangeEachStartAtTheFromPage)
{
    g_choice.copies = 2;
    g_choice.range = true;
    g_choice.from = 2;
    g_choice.to = 3;
    // The document goes on to page 5, so it is the range that must stop each copy at page 3. Both
    // copies go into one PDF: 2 * 2 = 4 pages.
    g_pages.last = 5;
    print();
    EXPECT_EQ(g_pages.drawn, (std::vector<int16_t>{2, 3, 2, 3}));
    EXPECT_EQ(pdf_pages(g_choice.file), 4);
}

TEST_F(PrintRun, CancelledDialogsNegativeCopiesAndTheProgressBoxsCancelLeaveNoDocument)
{
    g_choice.confirm = false;
    print();
    EXPECT_TRUE(g_pages.drawn.empty());
    EXPECT_FALSE(std::filesystem::exists(g_choice.file));

    g_choice.confirm = true;
    g_pages.first_answer = -1;  // no pages: the document is aborted and the answer reported
    print();
    EXPECT_TRUE(g_pages.drawn.empty());
    EXPECT_FALSE(std::filesystem::exists(g_choice.file));
    ASSERT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(shown_boxes()[0].text, shell_text(10254));
    // Emptied so that the count after the next run covers that run's boxes alone.
    shown_boxes().clear();

    g_pages.first_answer = 1;
    winNT = 0;  // the progress box and its Cancel
    g_pages.cancel_on_second = true;
    print();
    EXPECT_TRUE(g_pages.box_seen);
    EXPECT_EQ(g_pages.drawn.size(), 2u) << "Cancel stops after the page being drawn";
    EXPECT_FALSE(std::filesystem::exists(g_choice.file)) << "an aborted document is not kept";
    EXPECT_FALSE(printing_dialog());
    ASSERT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(shown_boxes()[0].text, shell_text(10255)) << "the page end that the abort stopped reports it";
}

TEST_F(PrintRun, AQueueGetsTheFinishedPdf)
{
    pp::Printer office;
    office.name = "Office";
    office.driver = pp::kCupsDriver;
    office.port = "Office";
    pp::test::set_queues(std::vector<pp::Printer>{office});
    std::vector<std::string> handed;
    int pages = 0;
    // The pages are counted inside the callback, while the finished file is at hand. A nonzero
    // answer such as 7 means the queue took the job, and 0 means it refused.
    pp::set_submitter([&](const std::string& queue, const std::string& pdf, const std::string& title) {
        handed = {queue, title};
        pages = pdf_pages(pdf);
        return 7;
    });
    g_choice.printer = "Office";
    print();
    EXPECT_EQ(handed, (std::vector<std::string>{"Office", shell_text(10261)}));
    EXPECT_EQ(pages, 3);
    EXPECT_TRUE(shown_boxes().empty());

    // Replaces the callback that refers to this test's locals, and TearDown removes this one too.
    pp::set_submitter([](const std::string&, const std::string&, const std::string&) { return 0; });
    print();
    ASSERT_EQ(shown_boxes().size(), 1u) << "a refused hand-over is reported";
}


// ---- A window that prints, its commands and the system's dialogs on the headless desktop

// The window answers command 70 with the page setup dialog and 71 with a print of three pages.
int16_t printing_window(ChildWindow* w, int16_t event)
{
    // Other events are answered with 1 and otherwise ignored.
    if (event != kEventCommand) return 1;
    if (w->args[0] == 70) page_setup_dialog();
    if (w->args[0] == 71) {
        static const int16_t zoom[4] = {1, 1, 1, 1};
        PrintJob job{};
        job.draw_page = draw_page;
        job.start_copy = start_copy;
        job.next_page = next_page;
        job.zoom = zoom;
        print_document(&job);
    }
    return 1;
}

// What the test does in each dialog as it first shows in its loop.
struct DialogActions {
    // One action for each kind of dialog; an empty one leaves the dialog alone apart from noting
    // it. `seen` holds window ids and `order` the names as the dialogs appear.
    std::function<void(pw::WinId)> print, file, page_setup;
    std::set<uint32_t> seen;
    std::vector<std::string> order;
} g_actions;

intptr_t act_in_dialogs(int, uintptr_t, intptr_t lp)
{
    const auto* m = reinterpret_cast<const pw::Message*>(lp);
    if (!m->win) return 0;
    // The message may be meant for a control inside the dialog, so the search goes up to the root
    // window.
    const pw::WinId dlg = pw::ancestor(m->win, pw::Ga::Root);
    // A dialog that is not yet visible is left for a later message, and one that was already
    // handled is skipped.
    if (!pw::is_visible(dlg) || g_actions.seen.count(dlg.v) != 0) return 0;
    const auto act = [&](const char* name, const std::function<void(pw::WinId)>& f) {
        // Marked before the action runs: pressing OK in the print dialog opens the file dialog
        // from within the action, and this hook is entered again while the first call is still
        // active.
        g_actions.seen.insert(dlg.v);
        g_actions.order.push_back(name);
        if (f) f(dlg);
    };
    // The kind of dialog is recognised by a control it contains, not by its title.
    if (pw::dlg_item(dlg, pw::FileDlgId::FileList)) act("file", g_actions.file);
    else if (pw::dlg_item(dlg, pw::PrintDlgId::Printer)) act("print", g_actions.print);
    else if (pw::dlg_item(dlg, pw::PrintDlgId::Paper)) act("page setup", g_actions.page_setup);
    // Zero lets the message go on to the dialog as usual.
    return 0;
}

// Sends the command a button click would send, and returns when the dialog has handled it,
// including any dialog opened on the way.
void press(pw::WinId dlg, int id) { pw::send_message(dlg, pw::Msg::Command, uintptr_t(id), 0); }

class PrintingWindow : public PrintRun {
protected:
    void SetUp() override
    {
        PrintRun::SetUp();
        // Undoes the `choose` set by the base class, so these tests go through the real dialogs.
        print_dialogs = PrintDialogs{};  // the system's dialogs
        // An empty list means a system without queues, unlike nullopt, which takes the test's list
        // away.
        pp::test::set_queues(std::vector<pp::Printer>{});
        printer_state.device_names.clear();
        // The file dialog takes Windows paths, and drive P makes them end up in the test's folder.
        ASSERT_TRUE(plat::fs::map_drive('P', folder_.string()));
        ASSERT_TRUE(register_window_classes());
        update_screen_metrics(false);
        pw::CreateInfo info;
        info.class_name = kFrameClass;
        info.instance = program_instance;
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        frame_ = pw::create_window(info);
        ASSERT_TRUE(frame_);
        window_ = create_child_window(printing_window, 0xAF, kTypeScore, nullptr, ChildWindow::kDocument);
        ASSERT_NE(window_, nullptr);
        pw::show_window(window_->window, pw::Show::ShowNormal);
        ASSERT_TRUE(pw::pump_until_idle());
        g_actions = DialogActions{};
        // Installed last, after the windows have settled and g_actions is fresh.
        hook_ = pw::set_hook(pw::HookKind::MsgFilter, act_in_dialogs);
    }
    void TearDown() override
    {
        // The hook goes first, so that closing the windows cannot run an action.
        pw::unhook(hook_);
        g_actions = DialogActions{};
        unregister_window_classes();
        plat::fs::unmap_drive('P');
        PrintRun::TearDown();
    }
    // Goes in through the program's command hook, where 107 leads to page setup and 108 to
    // printing.
    void command(int16_t id) { main_command_hook(1001, id, frame_); }

    pw::WinId frame_;
    ChildWindow* window_ = nullptr;
    pw::HookId hook_;
};

TEST_F(PrintingWindow, PrintThroughTheDialogsWritesTheChosenPdfWithThePagesAsDrawn)
{
    std::vector<std::string> printers;
    g_actions.print = [&](pw::WinId dlg) {
        const intptr_t n = pw::send_dlg_item_message(dlg, pw::PrintDlgId::Printer, pw::Cb::GetCount, 0, 0);
        for (intptr_t i = 0; i < n; ++i) {
            char text[256] = {};
            pw::send_dlg_item_message(dlg, pw::PrintDlgId::Printer, pw::Cb::GetLbText, uintptr_t(i), reinterpret_cast<intptr_t>(text));
            printers.push_back(text);
        }
        press(dlg, pw::PrintDlgId::Ok);
    };
    g_actions.file = [](pw::WinId dlg) {
        // Typed without an extension; the result is expected as pages.pdf.
        pw::set_dlg_item_text(dlg, pw::FileDlgId::Name, "P:\\pages");
        press(dlg, pw::FileDlgId::Ok);
    };
    const std::string folder = plat::fs::current_directory();
    command(108);
    EXPECT_EQ(plat::fs::current_directory(), folder) << "the file's folder does not become the current one";
    EXPECT_EQ(g_actions.order, (std::vector<std::string>{"print", "file"}));
    EXPECT_EQ(printers, std::vector<std::string>{pp::kPdfPrinterName}) << "no queue here: the PDF printer alone";
    EXPECT_EQ(g_pages.drawn, (std::vector<int16_t>{1, 2, 3}));
    EXPECT_EQ(printer_state.device_names, std::string(pp::kPdfPrinterName) + "," + pp::kPdfDriver + ",FILE:");
    ASSERT_NE(printer_state.device_mode, nullptr) << "the driver's description came with the choice";
    EXPECT_EQ(printer_state.device_mode->paper_size, 9);
    EXPECT_TRUE(shown_boxes().empty());
    expect_pages_as_drawn((folder_ / "pages.pdf").string(), 3, folder_);
}

TEST_F(PrintingWindow, ARangeAndCopiesFromThePrintDialogAndCancelsPrintNothing)
{
    g_actions.print = [](pw::WinId dlg) {
        press(dlg, pw::PrintDlgId::PageRange);
        pw::set_dlg_item_text(dlg, pw::PrintDlgId::From, "2");
        pw::set_dlg_item_text(dlg, pw::PrintDlgId::To, "3");
        pw::set_dlg_item_text(dlg, pw::PrintDlgId::Copies, "2");
        press(dlg, pw::PrintDlgId::Ok);
    };
    g_actions.file = [](pw::WinId dlg) {
        pw::set_dlg_item_text(dlg, pw::FileDlgId::Name, "P:\\range.pdf");
        press(dlg, pw::FileDlgId::Ok);
    };
    g_pages.last = 5;
    command(108);
    EXPECT_EQ(g_pages.drawn, (std::vector<int16_t>{2, 3, 2, 3}));
    EXPECT_EQ(pdf_pages((folder_ / "range.pdf").string()), 4);

    // The file dialog cancelled: back in the print dialog, cancelled too.
    g_actions = DialogActions{};
    int prints = 0;
    g_actions.print = [&](pw::WinId dlg) {
        ++prints;
        // OK opens the file dialog, which the other action cancels, so this call returns with the
        // print dialog still open for the Cancel below. The dialog is already in `seen`, so the
        // action runs once.
        press(dlg, pw::PrintDlgId::Ok);
        press(dlg, pw::PrintDlgId::Cancel);
    };
    g_actions.file = [](pw::WinId dlg) { press(dlg, pw::FileDlgId::Cancel); };
    // The pages of the first run are still recorded and would hide whether the cancelled one drew.
    g_pages.drawn.clear();
    command(108);
    EXPECT_EQ(prints, 1);
    EXPECT_EQ(g_actions.order, (std::vector<std::string>{"print", "file"}));
    EXPECT_TRUE(g_pages.drawn.empty());
    EXPECT_EQ(printer_dc(), 0u);
}

TEST_F(PrintingWindow, PageSetupTakesThePaperOrientationAndMargins)
{
    g_actions.page_setup = [](pw::WinId dlg) {
        EXPECT_EQ(pw::send_dlg_item_message(dlg, pw::PrintDlgId::Paper, pw::Cb::GetCurSel, 0, 0), 0) << "A4";
        EXPECT_EQ(pw::dlg_item_text(dlg, pw::PrintDlgId::MarginLeft), "10");
        press(dlg, pw::PrintDlgId::Landscape);
        pw::set_dlg_item_text(dlg, pw::PrintDlgId::MarginLeft, "15");
        // The dialog shows millimetres and page_setup holds tenths: 12.5 becomes 125, and
        // landscape swaps 2100 by 2970. The top margin is not touched and stays 100.
        pw::set_dlg_item_text(dlg, pw::PrintDlgId::MarginBottom, "12.5");
        press(dlg, pw::PrintDlgId::Ok);
    };
    command(107);
    EXPECT_EQ(g_actions.order, std::vector<std::string>{"page setup"});
    EXPECT_EQ(page_setup.paper_width, 2970);
    EXPECT_EQ(page_setup.paper_height, 2100);
    EXPECT_EQ(page_setup.margin_left, 150);
    EXPECT_EQ(page_setup.margin_top, 100);
    EXPECT_EQ(page_setup.margin_bottom, 125);
    EXPECT_EQ(page_setup.units, 1);

    // A margin that is no number keeps the dialog open; Cancel then changes nothing.
    g_actions = DialogActions{};
    g_actions.page_setup = [](pw::WinId dlg) {
        pw::set_dlg_item_text(dlg, pw::PrintDlgId::MarginTop, "wide");
        // OK is refused with a message box, and the dialog is still there to take the Cancel.
        press(dlg, pw::PrintDlgId::Ok);
        press(dlg, pw::PrintDlgId::Cancel);
    };
    command(107);
    ASSERT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(shown_boxes()[0].text, "A margin must be a number of millimetres from 0 to 1000.");
    shown_boxes().clear();
    EXPECT_EQ(page_setup.paper_width, 2970);
    EXPECT_EQ(page_setup.margin_top, 100);
}

}  // namespace
}  // namespace drawtest
