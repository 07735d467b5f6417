// Printers and jobs: the device-mode entry, the page surface's capabilities, the order of the
// job calls and the hand-over of a finished PDF.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>
#include "platform/gfx/dc.h"
#include "platform/gfx/surface.h"
#include "platform/print/print.h"

namespace {

namespace pp = plat::print;
namespace pg = plat::gfx;

// Puts one known queue in place of the CUPS server's, so that the results don't depend on the
// machine's printers. The tests below count on its numbers: letter paper of 215.9 x 279.4 mm, 600
// dpi and a border on the left side alone.
class Printers : public ::testing::Test {
protected:
    void SetUp() override
    {
        pp::Printer letter;
        letter.name = "Letter Queue";
        letter.driver = pp::kCupsDriver;
        letter.port = "letterq";
        letter.paper_size = 1;
        letter.paper_width = 2159;
        letter.paper_length = 2794;
        letter.dpi = 600;
        // Margins are hundredths of a millimetre while the paper is in tenths: 6.35 mm here, which
        // is 635 * 600 / 2540 = 150 pixels at this queue's resolution.
        letter.margin[0] = 635;  // a quarter inch
        pp::test::set_queues(std::vector<pp::Printer>{letter});
        // The process id keeps test programs that run at the same time from writing to, or
        // removing, one another's file.
        file_ = std::filesystem::temp_directory_path() / ("print-test-" + std::to_string(getpid()) + ".pdf");
    }
    // The queues and the submitter outlive a test, so they are put back for the tests that follow.
    // Removing a file that was not written is no error.
    void TearDown() override
    {
        pp::test::set_queues(std::nullopt);
        pp::set_submitter(nullptr);
        std::filesystem::remove(file_);
    }
    std::filesystem::path file_;
};

TEST_F(Printers, TheDefaultEntryTheDriversAndTheDeviceDescription)
{
    EXPECT_EQ(pp::default_printer_entry(), "Letter Queue,LUMICUPS,letterq");
    EXPECT_EQ(pp::profile_string("windows", "DEVICE", 128), "Letter Queue,LUMICUPS,letterq");
    // The limit counts the terminator, so 7 bytes leave room for six characters of the entry.
    EXPECT_EQ(pp::profile_string("windows", "device", 7), "Letter");
    EXPECT_EQ(pp::profile_string("fonts", "device", 128), "");
    ASSERT_EQ(pp::printers().size(), 2u);
    EXPECT_EQ(pp::printers().back().name, pp::kPdfPrinterName);

    EXPECT_EQ(pp::load_driver("NOSUCH.drv"), 0u);
    const uintptr_t driver = pp::load_driver("LUMICUPS.drv");
    ASSERT_NE(driver, 0u);
    EXPECT_EQ(pp::driver_entry(driver, 91), nullptr);
    pp::ExtDeviceModeProc entry = pp::driver_entry(driver, pp::kExtDeviceModeOrdinal);
    ASSERT_NE(entry, nullptr);
    // Without the copy mode the entry answers the record's size, which a caller needs before it
    // can provide the buffer; an unknown device answers -1.
    EXPECT_EQ(entry("Letter Queue", "letterq", nullptr, 0), int(sizeof(pp::DeviceMode)));
    EXPECT_EQ(entry("Gone", "x", nullptr, 0), -1);
    pp::DeviceMode m{};
    ASSERT_EQ(entry("Letter Queue", "letterq", &m, pp::kDmCopy), 1);
    EXPECT_NE(m.fields & pp::kDmPaperSize, 0u);
    EXPECT_EQ(m.paper_size, 1);
    EXPECT_EQ(m.print_quality, 600);
    EXPECT_STREQ(m.device_name, "Letter Queue");
    pp::free_driver(driver);
}

// What the server reports of a queue becomes its printer: a standard media gives its paper
// number, any other its size; sizes, margins and resolution stay in range whatever was
// reported; options are found whatever their case, without a media as well.
TEST(QueueReports, MediaAndOptionsBecomeThePrintersPaperAndResolution)
{
    pp::QueueReport a4;
    a4.name = "Office";
    a4.has_media = true;
    a4.media = "iso_a4_210x297mm";
    a4.width = 21000, a4.length = 29700;
    a4.left = a4.top = a4.right = a4.bottom = 423;
    // An orientation of "4" is expected to become landscape and "3", further down, portrait. Of a
    // resolution with two numbers the first one counts, here 600.
    a4.options = {{"Orientation-Requested", "4"}, {"printer-resolution", "600x1200dpi"}};
    const pp::Printer office = pp::queue_printer(a4);
    EXPECT_EQ(office.name, "Office");
    EXPECT_EQ(office.port, "Office");
    EXPECT_EQ(office.driver, pp::kCupsDriver);
    EXPECT_EQ(office.paper_size, 9);
    EXPECT_EQ(office.paper_width, 2100);
    EXPECT_EQ(office.paper_length, 2970);
    EXPECT_EQ(office.margin[3], 423);
    EXPECT_EQ(office.orientation, pp::kLandscape);
    EXPECT_EQ(office.dpi, 600);

    pp::QueueReport odd;
    odd.name = "Plotter";
    odd.has_media = true;
    odd.media = "roll_36in";
    // The width goes from hundredths to tenths of a millimetre, 91440 to 9144; the negative length
    // is raised to 1, so the paper keeps a size above zero.
    odd.width = 91440, odd.length = -5;
    // Margins are held between 0 and 32767, the largest value their 16-bit field can store.
    odd.left = -1, odd.top = 99999999;
    // The number is too large for an integer type, and the resolution stays at the default of 300.
    odd.options = {{"printer-resolution", "99999999999999999999dpi"}, {"orientation-requested", "3"}};
    const pp::Printer plotter = pp::queue_printer(odd);
    EXPECT_EQ(plotter.paper_size, 0);
    EXPECT_EQ(plotter.paper_width, 9144);
    EXPECT_EQ(plotter.paper_length, 1);
    EXPECT_EQ(plotter.margin[0], 0);
    EXPECT_EQ(plotter.margin[1], 32767);
    EXPECT_EQ(plotter.orientation, pp::kPortrait);
    EXPECT_EQ(plotter.dpi, 300);

    pp::QueueReport bare;
    bare.name = "Bare";
    // Both spellings name the same option. With no media reported, the paper stays at the default
    // number 9.
    bare.options = {{"PRINTER-RESOLUTION", "150"}, {"printer-resolution", "600"}};
    const pp::Printer plain = pp::queue_printer(bare);
    EXPECT_EQ(plain.paper_size, 9);
    EXPECT_EQ(plain.dpi, 150);  // the first of an option counts

    // The two reports and the PDF printer make three; the reports keep their order, which puts
    // "Office" at index 1.
    pp::test::set_queue_reports(std::vector<pp::QueueReport>{odd, a4});
    ASSERT_EQ(pp::printers().size(), 3u);
    EXPECT_EQ(pp::printers()[1].name, "Office");
    EXPECT_EQ(pp::default_printer_entry(), "Print to File (PDF),LUMIPDF,FILE:");  // no queue is the default
    a4.is_default = true;
    pp::test::set_queue_reports(std::vector<pp::QueueReport>{odd, a4});
    EXPECT_EQ(pp::default_printer_entry(), "Office,LUMICUPS,Office");
    // This test runs without the fixture, so it goes back to the server's queues itself.
    pp::test::set_queue_reports(std::nullopt);
}

TEST_F(Printers, APrinterContextHasThePagesPixelsAndBorders)
{
    EXPECT_FALSE(pp::create_dc(pp::kPdfDriver, "Letter Queue", "letterq", nullptr)) << "the queue's own driver only";
    const pg::DcId dc = pp::create_dc(pp::kCupsDriver, "Letter Queue", "letterq", nullptr);
    ASSERT_TRUE(dc);
    EXPECT_TRUE(pp::is_printer_dc(dc));
    EXPECT_EQ(pg::dc_caps(dc, pg::Cap::LogPixelsX), 600);
    // There are 254 tenths of a millimetre to the inch: 2159 * 600 / 254 = 5100 pixels for the
    // whole sheet. The left border takes 150 of them, which leaves 4950 for the printable width
    // and for the surface.
    EXPECT_EQ(pg::dc_caps(dc, pg::Cap::PhysicalWidth), 2159 * 600 / 254);
    EXPECT_EQ(pg::dc_caps(dc, pg::Cap::PhysicalOffsetX), 150);
    EXPECT_EQ(pg::dc_caps(dc, pg::Cap::HorzRes), 2159 * 600 / 254 - 150);
    EXPECT_EQ(pg::dc_surface(dc)->width(), pg::dc_caps(dc, pg::Cap::HorzRes));
    pp::delete_dc(dc);
    EXPECT_FALSE(pp::is_printer_dc(dc));

    pp::DeviceMode landscape{};
    // The description names paper 9 without its measures, so the size has to come from the paper
    // number.
    landscape.fields = pp::kDmOrientation | pp::kDmPaperSize | pp::kDmPrintQuality;
    landscape.orientation = pp::kLandscape;
    landscape.paper_size = 9;
    landscape.print_quality = 300;
    const pg::DcId wide = pp::create_ic(pp::kPdfDriver, pp::kPdfPrinterName, "FILE:", &landscape);
    ASSERT_TRUE(wide);
    // Landscape swaps the sides of the 2100 x 2970 sheet. The division drops the fraction: 2970 *
    // 300 / 254 gives 3507 across and 2100 * 300 / 254 gives 2480 down.
    EXPECT_EQ(pg::dc_caps(wide, pg::Cap::PhysicalWidth), 2970 * 300 / 254);
    EXPECT_EQ(pg::dc_caps(wide, pg::Cap::PhysicalHeight), 2100 * 300 / 254);
    EXPECT_EQ(pp::start_doc(wide, "x"), pp::kSpError) << "an information context has no page";
    pp::delete_dc(wide);
}

TEST_F(Printers, JobCallsInOrderWriteAPdfAndAQueueGetsIt)
{
    const pg::DcId pdf = pp::create_dc(pp::kPdfDriver, pp::kPdfPrinterName, "FILE:", nullptr);
    // Each call is first tried one step too early: a document without a file, a page without a
    // document, the end of a page that was not started. The refusals must leave the context
    // usable, as the same one then completes the job.
    EXPECT_EQ(pp::start_doc(pdf, "Score"), pp::kSpError) << "no file chosen";
    pp::set_output_file(pdf, file_.string());
    EXPECT_EQ(pp::start_page(pdf), pp::kSpError) << "no document";
    ASSERT_EQ(pp::start_doc(pdf, "Score"), 1);
    EXPECT_EQ(pp::end_page(pdf), pp::kSpError) << "no page";
    ASSERT_EQ(pp::start_page(pdf), 1);
    ASSERT_EQ(pp::end_page(pdf), 1);
    ASSERT_EQ(pp::end_doc(pdf), 1);
    std::ifstream in(file_, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");

    // an abort procedure that says stop aborts the page, and abort_doc removes the file
    ASSERT_EQ(pp::start_doc(pdf, "Score"), 1);
    ASSERT_EQ(pp::start_page(pdf), 1);
    // The procedure is a plain function pointer, so the lambda may not capture anything. The job
    // is still open after the refused page, and abort_doc has to close it.
    pp::set_abort_proc(pdf, [](pg::DcId, int) { return false; });
    EXPECT_EQ(pp::end_page(pdf), pp::kSpAppAbort);
    EXPECT_EQ(pp::abort_doc(pdf), 1);
    EXPECT_FALSE(std::filesystem::exists(file_));
    pp::delete_dc(pdf);

    std::string queue, title;
    bool existed = false;
    std::string handed_file;
    // Runs inside end_doc and writes to the locals above by reference. The file's size is taken
    // here because the spooled file is gone once end_doc returns.
    pp::set_submitter([&](const std::string& q, const std::string& f, const std::string& t) {
        queue = q, title = t, handed_file = f;
        existed = std::filesystem::file_size(f) > 0;
        return 12;
    });
    const pg::DcId cups = pp::create_dc(pp::kCupsDriver, "Letter Queue", "letterq", nullptr);
    ASSERT_EQ(pp::start_doc(cups, "Score"), 1);
    ASSERT_EQ(pp::start_page(cups), 1);
    ASSERT_EQ(pp::end_page(cups), 1);
    // The job id 12 from the submitter is not passed on; end_doc answers 1 for any accepted
    // hand-over.
    EXPECT_EQ(pp::end_doc(cups), 1);
    EXPECT_EQ(queue, "letterq");
    EXPECT_EQ(title, "Score");
    EXPECT_TRUE(existed);
    EXPECT_FALSE(std::filesystem::exists(handed_file)) << "the spooled file goes once handed over";
    // An id of 0 means that the queue refused the job, which end_doc must turn into an error. This
    // also replaces the submitter that refers to the locals.
    pp::set_submitter([](const std::string&, const std::string&, const std::string&) { return 0; });
    ASSERT_EQ(pp::start_doc(cups, "Score"), 1);
    ASSERT_EQ(pp::start_page(cups), 1);
    ASSERT_EQ(pp::end_page(cups), 1);
    EXPECT_EQ(pp::end_doc(cups), pp::kSpError) << "a refused hand-over";
    pp::delete_dc(cups);
}

}  // namespace
