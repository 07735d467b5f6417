// Printing: printer choice, page setup, paper table and the print run (printing.h).

#include "shell/dialogs/printing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string_view>
#include <vector>
#include "framework/core/message_box.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/gfx.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/dialog_keys.h"
#include "platform/win/dialogs/print_dialog.h"
#include "platform/win/win.h"
#include "shell/commands/main_menu.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/scaling.h"
#include "shell/start/pending_services.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/message_boxes.h"
#include "shell/windows/pointer.h"
#include "shell/windows/window_geometry.h"

namespace pp = plat::print;
namespace pg = plat::gfx;
namespace pw = plat::win;

// Keeps the page setup and the chosen printer, and runs a print job through callbacks that draw
// one page at a time. The printer's mode feeds paper size and minimum margins into the page setup,
// from which the layout rectangles are computed in units of 1/90 inch before zoom. A run goes from
// the print dialog to the opened job, the copy and page loops and the end of the job; the device
// context in the printer state lives from the confirmed dialog to the end of that run. The abort
// flag ties the progress box, the abort procedure, the error report and the loops together.
// Lengths are hundredths of an inch (units 0) or tenths of a millimetre (units 1).
PageSetup page_setup{2100, 2970, 100, 100, 100, 100, 1, 0};
PrinterState printer_state;
PrintDialogs print_dialogs;

// Indexed by the paper number in the printer's mode. Each entry is width, height and units: 850 x
// 1100 with units 0 is 8.5 x 11 inches, 2970 x 4200 with units 1 is 297 x 420 mm. Units -1 mark a
// number without a size of its own, for which the device is asked.
const PaperSize paper_sizes[kPaperSizes] = {
    {0, 0, -1},
    {850, 1100, 0}, {850, 1100, 0}, {1100, 1700, 0}, {1700, 1100, 0}, {850, 1400, 0}, {550, 850, 0}, {750, 1050, 0},
    {2970, 4200, 1}, {2100, 2970, 1}, {2100, 2970, 1}, {1480, 2100, 1}, {2500, 3540, 1}, {1820, 2570, 1},
    {850, 1300, 0},
    {2150, 2750, 1},
    {1000, 1400, 0}, {1100, 1700, 0}, {850, 1100, 0}, {387, 887, 0}, {412, 950, 0}, {450, 1037, 0}, {450, 1100, 0},
    {500, 1150, 0},
    {0, 0, -1}, {0, 0, -1}, {0, 0, -1},
    {1100, 2200, 1}, {1620, 2290, 1}, {3240, 4580, 1}, {2290, 3240, 1}, {1140, 1620, 1}, {1140, 2290, 1},
    {2500, 3530, 1}, {1760, 2500, 1}, {1760, 1250, 1}, {1100, 2300, 1},
    {387, 750, 0}, {362, 650, 0}, {1487, 1100, 0}, {850, 1200, 0}, {850, 1300, 0},
    {2500, 3530, 1}, {1000, 1480, 1},
    {900, 1100, 0}, {1000, 1100, 0}, {1500, 1100, 0},
    {2200, 2200, 1},
    {0, 0, 1}, {0, 0, 1},
    {2750, 1200, 0}, {2750, 1500, 0}, {1169, 1800, 0}, {927, 1269, 0}, {2750, 1100, 0},
    {2100, 2970, 1},
    {2750, 1200, 0},
    {2270, 3560, 1}, {3050, 4870, 1},
    {850, 1269, 0},
    {2100, 3300, 1}, {1480, 2100, 1}, {1820, 2570, 1}, {3220, 4450, 1}, {1740, 2350, 1}, {2010, 2760, 1},
    {4200, 5940, 1}, {2970, 4200, 1}, {3220, 4450, 1},
};

namespace {

constexpr int16_t kPageSetupItem = 107;
constexpr int16_t kPrintItem = 108;
constexpr int16_t kPrintProgressTemplate = 1499;
constexpr int32_t kDocumentNameText = 10261;
constexpr int16_t kNotReported = 0x4000;

std::string g_error_texts[4];  // fetched once

// Limits instead of wrapping: 40000 becomes 32767, where a plain cast would turn negative.
int16_t to16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); }

// value x (multiplier x 90) / (divisor x u) in 32 bits, truncating.
int32_t in_page_units(int32_t value, int16_t multiplier, int16_t divisor, int32_t u)
{
    const int64_t den = int64_t{divisor} * u;
    if (den == 0) return 0;
    // The product is formed in 64 bits before the division. At zoom 1:1 a width of 2100 tenths of
    // a millimetre gives 2100 x 90 / 254 = 744.
    return int32_t(int64_t{value} * (int64_t{multiplier} * 90) / den);
}

// Takes "device,driver,port" apart. Without a first comma the whole text is the device; without a
// second one the port stays empty, which the caller treats as no usable printer.
void split(const std::string& text, std::string& device, std::string& driver, std::string& port)
{
    device.clear(), driver.clear(), port.clear();
    const size_t a = text.find(',');
    if (a == std::string::npos) {
        device = text;
        return;
    }
    device = text.substr(0, a);
    std::string rest = text.substr(a + 1);
    // Comma with blank is tried before the bare comma, so the port does not start with the blank.
    size_t b = rest.find(", ");
    size_t skip = 2;
    if (b == std::string::npos) b = rest.find(','), skip = 1;
    if (b == std::string::npos) {
        driver = rest;
        return;
    }
    driver = rest.substr(0, b);
    port = rest.substr(b + skip);
}

// The current window and modal state around a system dialog.
struct ModalScope {
    ModalScope()
    {
        // The old modal state is kept so that a dialog opened from within another modal state
        // returns to it and not to 0.
        saved_modal = modal_state;
        enable_all_windows(false);
        if (frame_window) pw::enable_window(frame_window, false);
        modal_state = 1;
    }
    ~ModalScope()
    {
        modal_state = saved_modal;
        if (frame_window) pw::enable_window(frame_window, true);
        enable_all_windows(true);
    }
    int16_t saved_modal;
};

// ---- The progress box

intptr_t progress_proc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t)
{
    if (msg == pw::Msg::InitDialog) {
        // Stored during creation, so the box is known to the abort procedure and the progress
        // display from its first message on.
        printer_state.progress_box = dlg;
        const pw::Rect r = pw::window_rect(dlg);
        const pg::Surface& screen = pg::screen_surface();
        // Centres the box on the screen: at a screen width of 1024 and a box width of 300 the left
        // edge is 362. The zero size is ignored because of NoSize.
        pw::set_window_pos(dlg, {}, (screen.width() - (r.right - r.left)) / 2, (screen.height() - (r.bottom - r.top)) / 2, 0, 0,
                           pw::Swp::NoSize | pw::Swp::NoZOrder);
        pw::set_window_text(dlg, program_title());
        pw::set_dlg_item_text(dlg, 100, shell_text(kDocumentNameText));
        pw::set_dlg_item_int(dlg, 10, printer_state.copies, false);
        pw::set_dlg_item_int(dlg, 30, printer_state.from_page, false);
        pw::set_dlg_item_int(dlg, 40, printer_state.to_page, false);
        pw::set_focus(pw::dlg_item(dlg, 2));
        // Answering 0 here keeps the focus just set on the cancel button; another answer would let
        // the dialog manager set its own.
        return 0;
    }
    // Cancelling does no more than raise the flag. The abort procedure and the page loop see it,
    // and the end of the job then aborts the document.
    if (msg == pw::Msg::Command && (wp & 0xFFFF) == 2 && (wp >> 16) == 0) {
        printer_state.aborted = 1;
        return 1;
    }
    return 0;
}

void show_progress(int16_t copy, int16_t page)
{
    // Without a progress box, as when winNT is set, there is nothing to update.
    if (!printer_state.progress_box) return;
    pw::set_dlg_item_int(printer_state.progress_box, 20, copy, false);
    pw::set_dlg_item_int(printer_state.progress_box, 50, page, false);
}

// Called by the printing system during the job. It empties the message queue so that the progress
// box stays usable while a page is drawn; false tells the system to stop the job.
bool abort_proc(pg::DcId, int)
{
    pw::Message m;
    while (printer_state.aborted == 0 && pw::peek_message(m, {}, 0, 0, pw::Pm::Remove)) {
        if (printer_state.progress_box && pw::is_dialog_message(printer_state.progress_box, m)) continue;
        pw::translate_message(m);
        pw::dispatch_message(m);
    }
    return printer_state.aborted == 0;
}

// ---- The print run

struct Ratio {
    // Printer pixels per page unit, across and down. Drawing uses it as the scale, and the page
    // rectangle is computed with its inverse.
    int32_t x_num, x_den, y_num, y_den;
};
Ratio g_print_ratio{1, 1, 1, 1};

// Keeps the terms small, because the print run narrows them to 16 bits. Two zeros have the divisor
// 0 and stay as they are.
void reduce(int32_t& a, int32_t& b)
{
    const int32_t g = std::gcd(a, b);
    if (g > 1) a /= g, b /= g;
}

bool print_dialog()
{
    PrintDialogRecord r;
    r.device_names = printer_state.device_names;
    // The mode block belongs to the named printer, so it is passed only together with the names.
    r.device_mode = printer_state.device_names.empty() ? nullptr : printer_state.device_mode;
    r.copies = 1;
    r.from_page = 1;
    r.to_page = 0;
    r.min_page = 1;
    r.max_page = 9999;
    bool confirmed;
    {
        ModalScope scope;
        // The scope covers just the dialog: the windows are enabled again before the results are
        // used. A context that comes with a cancelled dialog is deleted here, since nobody else
        // would own it.
        confirmed = run_print_dialog(r);
        if (!confirmed && r.dc) {
            pp::delete_dc(r.dc);
            r.dc = {};
        }
    }
    if (!confirmed || !r.dc) return false;
    printer_state.device_names = r.device_names;
    // The printer state owns one mode block. The old one is freed only when the dialog hands over
    // a different block; the same pointer or null leaves it alone.
    if (r.device_mode != nullptr && r.device_mode != printer_state.device_mode) {
        std::free(printer_state.device_mode);
        printer_state.device_mode = r.device_mode;
    }
    printer_state.printer_context = r.dc;
    printer_state.flags = r.flags;
    printer_state.from_page = r.from_page;
    printer_state.to_page = r.to_page;
    printer_state.copies = std::max<int16_t>(r.copies, 1);
    return true;
}

// Opens the document and its first page, and answers 1 with the program's windows disabled. The
// caller calls end_print_job after a failure too.
int16_t start_print_job(const PrintJob& job)
{
    const pg::DcId dc = printer_state.printer_context;
    // Pixels per inch over 90 page units per inch: at 600 dpi this reduces to 20/3, so at zoom 1:1
    // 90 units cover 600 pixels.
    int32_t xn = pg::dc_caps(dc, pg::Cap::LogPixelsX), xd = 90, yn = pg::dc_caps(dc, pg::Cap::LogPixelsY), yd = 90;
    reduce(xn, xd);
    reduce(yn, yd);
    // page unit = 90 x mul / div per inch: pixels = unit x dpi x div / (90 x mul)
    xn *= job.zoom[0], xd *= job.zoom[1], yn *= job.zoom[2], yd *= job.zoom[3];
    reduce(xn, xd);
    reduce(yn, yd);
    g_print_ratio = {xn, xd, yn, yd};
    // Set before the document starts, so that the job can be cancelled from its beginning.
    pp::set_abort_proc(dc, abort_proc);
    int result = pp::start_doc(dc, shell_text(kDocumentNameText));
    if (result > 0) result = pp::start_page(dc);
    if (result > 0) {
        // Clears a cancel or error left from an earlier run before the progress box can raise the
        // flag again.
        printer_state.aborted = 0;
        if (winNT == 0)
            printer_state.progress_box =
                pw::create_dialog(language_module(), plat::res::ResName(uint16_t(kPrintProgressTemplate)), frame_window, progress_proc, 0);
        // A box that could not be created counts as a print error, except when winNT is set and
        // none was wanted.
        if (printer_state.progress_box || winNT != 0) {
            enable_all_windows(false);
            if (frame_window) pw::enable_window(frame_window, false);
            return 1;
        }
        result = pp::kSpError;
    }
    report_print_error(int16_t(result));
    return 0;
}

// Closes the page that the loops left open and then the document. A result of 0 is a normal end; a
// negative result or the abort flag discards the document instead.
void end_print_job(int16_t result)
{
    const pg::DcId dc = printer_state.printer_context;
    if (printer_state.aborted != 0 || result < 0) {
        pp::abort_doc(dc);
    } else {
        const int page = pp::end_page(dc);
        // When the last page cannot be ended, the document is aborted and the page's code becomes
        // the result.
        const int doc = page > 0 ? pp::end_doc(dc) : (pp::abort_doc(dc), page);
        if (doc < 0) result = int16_t(doc);
    }
    // The frame is enabled before the box goes: with a disabled frame, Windows could activate
    // another program's window.
    if (frame_window) pw::enable_window(frame_window, true);
    if (printer_state.progress_box) {
        pw::destroy_window(printer_state.progress_box);
        printer_state.progress_box = {};
    }
    // Reported after the progress box is gone, so the warning does not appear beside it.
    if (result < 0) report_print_error(result);
    enable_all_windows(true);
    const pg::Surface& screen = pg::screen_surface();
    // Repaints the whole screen area, limited to the 16-bit coordinates of the rectangle.
    redraw_screen_rect(ClassicRect{0, 0, to16(screen.width()), to16(screen.height())});
    if (document_windows != nullptr && document_windows->window) pw::set_focus(document_windows->window);
    set_arrow_cursor();
}

}  // namespace

// The values page_setup starts with: 210 x 297 mm with margins of 10 mm, in tenths of a
// millimetre.
void page_setup_defaults(PageSetup* r)
{
    *r = PageSetup{2100, 2970, 100, 100, 100, 100, 1, 0};
}

// Direction 1 turns hundredths of an inch into tenths of a millimetre, direction 2 goes back, and
// others leave the value alone. 850 becomes 2159; on the way back 1 is added first, and 2160 x 100
// / 254 gives 850 again.
int16_t convert_length_units(int16_t value, int16_t direction)
{
    if (direction == 1) return mul_div16(value, 254, 100);
    if (direction == 2) return mul_div16(int16_t(value + 1), 100, 254);
    return value;
}

// Computes the paper and the area inside the margins in page units; either pointer may be null.
// zoom holds divisor and multiplier across, then divisor and multiplier down.
void page_layout_rects(ClassicRect* printable, ClassicRect* paper, const int16_t* zoom)
{
    const PageSetup& s = page_setup;
    const int32_t u = s.units == 1 ? 254 : s.units == 0 ? 100 : 254;
    // Units per inch: 254 for tenths of a millimetre, and 100 for hundredths of an inch and for an
    // unknown units value.
    const int32_t units = (s.units == 0 || s.units == 1) ? u : 100;
    auto kx = [&](int32_t v) { return to16(in_page_units(v, zoom[1], zoom[0], units)); };
    auto ky = [&](int32_t v) { return to16(in_page_units(v, zoom[3], zoom[2], units)); };
    // Right and bottom are the last positions inside the paper: a width of 2100 at zoom 1:1 gives
    // 2099 x 90 / 254 = 743.
    if (paper != nullptr) *paper = ClassicRect{0, 0, kx(s.paper_width - 1), ky(s.paper_height - 1)};
    if (printable != nullptr) {
        *printable = ClassicRect{kx(s.margin_left + 1), ky(s.margin_top + 1), kx(s.paper_width - s.margin_right - 2),
                                 ky(s.paper_height - s.margin_bottom - 2)};
        // margins beyond the paper: an empty area (right and bottom before left and top)
        if (printable->right < printable->left || printable->bottom < printable->top) {
            // Right and bottom become one less than left and top; the limit of -32767 keeps that
            // subtraction within 16 bits.
            const int16_t left = std::max<int16_t>(printable->left, -32767), top = std::max<int16_t>(printable->top, -32767);
            *printable = ClassicRect{left, top, int16_t(left - 1), int16_t(top - 1)};
        }
    }
}

// Works in a fixed order: the paper number, then an explicit length or width that overrides it,
// then the orientation, and last the margins. Wherever the units change, the margins have to be
// converted along with the paper.
void apply_printer_paper(const pp::DeviceMode& mode, pg::DcId info)
{
    PageSetup& s = page_setup;
    if (s.units != 0 && s.units != 1) s.units = 0;
    auto convert_margins = [&](int16_t direction, bool horizontal, bool vertical) {
        if (horizontal) {
            s.margin_left = convert_length_units(s.margin_left, direction);
            s.margin_right = convert_length_units(s.margin_right, direction);
        }
        if (vertical) {
            s.margin_top = convert_length_units(s.margin_top, direction);
            s.margin_bottom = convert_length_units(s.margin_bottom, direction);
        }
    };
    if ((mode.fields & pp::kDmPaperSize) != 0) {
        const int16_t n = mode.paper_size;
        const PaperSize* p = n > 0 && n < kPaperSizes ? &paper_sizes[n] : nullptr;
        // For a number outside the table or without a size, the device's own size in millimetres
        // is taken times 10. Without an information context that size is 0 x 0.
        if (p == nullptr || p->units < 0) {
            const int mm_w = info ? pg::dc_caps(info, pg::Cap::HorzSize) : 0;
            const int mm_h = info ? pg::dc_caps(info, pg::Cap::VertSize) : 0;
            // Converted while units still holds the old value, which decides whether a conversion
            // is needed.
            if (s.units != 1) convert_margins(1, true, true);
            s.paper_width = to16(mm_w * 10);
            s.paper_height = to16(mm_h * 10);
            s.units = 1;
        } else {
            if (p->units != s.units) convert_margins(p->units == 1 ? 1 : 2, true, true);
            s.paper_width = p->width;
            s.paper_height = p->height;
            s.units = p->units;
        }
    }
    // Explicit lengths arrive in tenths of a millimetre, so either of them moves the whole setup
    // to units 1.
    const bool length = (mode.fields & pp::kDmPaperLength) != 0;
    const bool width = (mode.fields & pp::kDmPaperWidth) != 0;
    if (length) {
        if (s.units != 1) {
            // With a length alone, all margins and the old width are converted here. When a width
            // follows too, the left and right margins are left to the block below, so no margin is
            // converted twice.
            convert_margins(1, !width, true);
            if (!width) s.paper_width = convert_length_units(s.paper_width, 1);
        }
        s.paper_height = mode.paper_length;
    }
    if (width) {
        if (s.units != 1 && !length) {
            convert_margins(1, true, true);
            s.paper_height = convert_length_units(s.paper_height, 1);
        } else if (s.units != 1) {
            convert_margins(1, true, false);
        }
        s.paper_width = mode.paper_width;
    }
    // Set after both blocks, since the width block still tests the old units.
    if (length || width) s.units = 1;
    // The sizes so far are upright, so landscape swaps them; the margins keep their sides.
    if ((mode.fields & pp::kDmOrientation) != 0 && mode.orientation == pp::kLandscape) std::swap(s.paper_width, s.paper_height);
    if (!info) return;
    // At least 1, because the resolution is a divisor below.
    const int dpi_x = std::max(pg::dc_caps(info, pg::Cap::LogPixelsX), 1), dpi_y = std::max(pg::dc_caps(info, pg::Cap::LogPixelsY), 1);
    const int phys_w = pg::dc_caps(info, pg::Cap::PhysicalWidth), phys_h = pg::dc_caps(info, pg::Cap::PhysicalHeight);
    const int off_x = pg::dc_caps(info, pg::Cap::PhysicalOffsetX), off_y = pg::dc_caps(info, pg::Cap::PhysicalOffsetY);
    const int horz = pg::dc_caps(info, pg::Cap::HorzRes), vert = pg::dc_caps(info, pg::Cap::VertRes);
    // Turns a strip the printer cannot reach from pixels into the setup's units: 300 pixels at 600
    // dpi are 50 hundredths of an inch, or 127 tenths of a millimetre.
    auto border = [&](int pixels, int dpi) {
        int16_t v = mul_div16(to16(pixels), 100, to16(dpi));
        if (s.units == 1) v = mul_div16(v, 254, 100);
        return v;
    };
    // Margins are raised to the unprintable border, never lowered. The right border is what
    // remains after the printable width and the left offset: 5100 - 4900 - 100 leaves 100 pixels.
    s.margin_left = std::max(s.margin_left, border(off_x, dpi_x));
    s.margin_top = std::max(s.margin_top, border(off_y, dpi_y));
    s.margin_right = std::max(s.margin_right, border(phys_w - horz - off_x, dpi_x));
    s.margin_bottom = std::max(s.margin_bottom, border(phys_h - vert - off_y, dpi_y));
}

// A value other than 0 greys the item; before the menu exists the call does nothing.
void enable_print_item(int16_t grey)
{
    if (hMenuInit) pw::enable_menu_item(hMenuInit, kPrintItem, pw::Mf::ByCommand | (grey != 0 ? pw::Mf::Grayed : pw::Mf::Enabled));
}

void enable_print_items(int16_t grey)
{
    if (hMenuInit)
        pw::enable_menu_item(hMenuInit, kPageSetupItem, pw::Mf::ByCommand | (grey != 0 ? pw::Mf::Grayed : pw::Mf::Enabled));
    enable_print_item(grey);
}

// Names, mode block and context are dropped together, as they describe one printer. The cleared
// fields allow a repeated call.
void free_printer_state()
{
    note_service("free_printer_state");
    std::free(printer_state.device_mode);
    printer_state.device_mode = nullptr;
    printer_state.device_names.clear();
    printer_state.names_are_default = false;
    if (printer_state.printer_context) {
        pp::delete_dc(printer_state.printer_context);
        printer_state.printer_context = {};
    }
}

// Asks the printer driver for its mode and takes paper and margins from it. A nonzero use_current
// keeps the printer already named; 0, or no name yet, reads the system's default printer.
void update_printer_setup(int16_t use_current)
{
    note_service("update_printer_setup");
    std::string text;
    // A remembered default is dropped first, so that a default changed in the system meanwhile
    // brings its own mode block.
    if (use_current == 0 && !printer_state.device_names.empty() && printer_state.names_are_default) free_printer_state();
    bool from_profile = false;
    if (use_current != 0 && !printer_state.device_names.empty()) {
        text = printer_state.device_names;
    } else {
        text = pp::profile_string("Windows", "device", 128);
        from_profile = true;
    }
    std::string device, driver, port;
    split(text, device, driver, port);
    // A driver call needs all three parts. Without them printing is greyed and the page setup
    // stays as it was.
    if (device.empty() || driver.empty() || port.empty()) {
        enable_print_item(1);
        return;
    }
    pg::DcId info;
    const uintptr_t library = pp::load_driver(driver + ".drv");
    if (library != 0) {
        if (pp::ExtDeviceModeProc entry = pp::driver_entry(library, pp::kExtDeviceModeOrdinal)) {
            // A call without an output block answers the size the driver needs for its mode.
            const int size = entry(device.c_str(), port.c_str(), nullptr, 0);
            if (size > 0) {
                // A new block is zeroed and at least as large as DeviceMode, so its fields can be
                // read even when the driver reports a smaller size.
                if (printer_state.device_mode == nullptr)
                    printer_state.device_mode = static_cast<pp::DeviceMode*>(std::calloc(1, size_t(std::max<int>(size, sizeof(pp::DeviceMode)))));
                if (printer_state.device_mode != nullptr && entry(device.c_str(), port.c_str(), printer_state.device_mode, pp::kDmCopy) > 0) {
                    info = pp::create_ic(driver, device, port, printer_state.device_mode);
                    // Stored with bare commas, a form that split takes apart again; the flag
                    // records whether the name came from the system's default.
                    printer_state.device_names = device + "," + driver + "," + port;
                    printer_state.names_are_default = from_profile;
                }
            }
        }
        pp::free_driver(library);
    }
    if (printer_state.device_mode == nullptr && !info) enable_print_item(1);
    // A mode kept from before is applied even when the driver gave no context now; the minimum
    // margins are then left out.
    if (printer_state.device_mode != nullptr) apply_printer_paper(*printer_state.device_mode, info);
    if (info) pp::delete_dc(info);
}

void refresh_printer_list()
{
    update_printer_setup(0);
}

uintptr_t printer_dc() { return printer_state.printer_context.v; }

pw::WinId printing_dialog() { return printer_state.progress_box; }

void report_print_error(int16_t code)
{
    // Negative codes carry bit 0x4000 in 16-bit form unless they have already been reported: -1 is
    // 0xFFFF and passes, while a code with the bit clear is not shown again.
    if (code >= 0 || (uint16_t(code) & kNotReported) == 0) return;
    const int n = -int(code);
    // -1 takes the first text, -2 and -3 share the second, -4 and -5 take the third and fourth.
    // Other codes end without a message and leave the abort flag alone.
    const int index = n == 1 ? 0 : (n == 2 || n == 3) ? 1 : n == 4 ? 2 : n == 5 ? 3 : -1;
    if (index < 0) return;
    if (g_error_texts[0].empty())
        for (int i = 0; i < 4; ++i) g_error_texts[i] = shell_text(10254 + i);
    show_warning(g_error_texts[index].c_str());
    set_wait_cursor();
    // After a reported error the job counts as aborted, so the loops stop and the end of the job
    // discards the document.
    printer_state.aborted = 1;
}

bool run_print_dialog(PrintDialogRecord& record)
{
    // A function set in print_dialogs replaces the system dialog completely and fills the record
    // itself.
    if (print_dialogs.print != nullptr) return print_dialogs.print(record);
    pw::PrintDlg pd;
    pd.owner = frame_window;
    pd.device_mode = record.device_mode;
    pd.device_names = record.device_names;
    // ReturnDc makes the dialog deliver the context the job prints on. The step through 16
    // unsigned bits keeps a negative flag value from setting the upper bits.
    pd.flags = uint32_t(uint16_t(record.flags)) | pw::Pd::ReturnDc;
    pd.from_page = uint16_t(std::max<int16_t>(record.from_page, 1));
    pd.to_page = uint16_t(std::max<int16_t>(record.to_page, 0));
    pd.min_page = uint16_t(std::max<int16_t>(record.min_page, 1));
    pd.max_page = uint16_t(std::max<int16_t>(record.max_page, 1));
    pd.copies = uint16_t(std::max<int16_t>(record.copies, 1));
    if (!pw::print_dlg(&pd)) return false;
    record.device_mode = pd.device_mode;
    record.device_names = pd.device_names;
    // The flags coming back say just whether a page range was chosen; the others are dropped.
    record.flags = int16_t((pd.flags & pw::Pd::PageNums) != 0 ? kPrintPageRange : 0);
    record.from_page = int16_t(pd.from_page);
    record.to_page = int16_t(pd.to_page);
    record.copies = int16_t(pd.copies);
    record.output_file = pd.output_file;
    // The context passes to the caller, who has to delete it.
    record.dc = pd.dc;
    return true;
}

bool run_page_setup_dialog(PageSetupRecord& record)
{
    if (print_dialogs.page_setup != nullptr) return print_dialogs.page_setup(record);
    pw::PageSetupDlg psd;
    psd.owner = frame_window;
    psd.device_names = record.device_names;
    psd.device_mode = record.device_names.empty() ? nullptr : printer_state.device_mode;
    psd.flags = record.hundredths_of_mm ? pw::Psd::InHundredthsOfMillimeters : pw::Psd::InThousandthsOfInches;
    psd.paper_width = record.paper_width;
    psd.paper_height = record.paper_height;
    std::copy(record.margin, record.margin + 4, psd.margin);
    if (!pw::page_setup_dlg(&psd)) return false;
    record.paper_width = psd.paper_width;
    record.paper_height = psd.paper_height;
    std::copy(psd.margin, psd.margin + 4, record.margin);
    // Anything not marked as thousandths of an inch counts as hundredths of a millimetre.
    record.hundredths_of_mm = (psd.flags & pw::Psd::InThousandthsOfInches) == 0;
    return true;
}

void page_setup_dialog()
{
    PageSetupRecord r;
    r.device_names = printer_state.device_names;
    // The dialog counts ten times finer than the page setup, in both unit systems: 2100 tenths of
    // a millimetre go in as 21000 hundredths. The margins are ordered left, top, right, bottom.
    r.margin[0] = page_setup.margin_left * 10;
    r.margin[1] = page_setup.margin_top * 10;
    r.margin[2] = page_setup.margin_right * 10;
    r.margin[3] = page_setup.margin_bottom * 10;
    r.paper_width = page_setup.paper_width * 10;
    r.paper_height = page_setup.paper_height * 10;
    r.hundredths_of_mm = page_setup.units == 1;
    bool confirmed;
    {
        ModalScope scope;
        confirmed = run_page_setup_dialog(r);
    }
    if (!confirmed) return;
    printer_state.device_names = r.device_names;
    // Back to the coarser units with the remainder cut off: 8269 thousandths of an inch become 826
    // hundredths.
    page_setup.paper_width = to16(r.paper_width / 10);
    page_setup.paper_height = to16(r.paper_height / 10);
    page_setup.margin_left = to16(r.margin[0] / 10);
    page_setup.margin_top = to16(r.margin[1] / 10);
    page_setup.margin_right = to16(r.margin[2] / 10);
    page_setup.margin_bottom = to16(r.margin[3] / 10);
    page_setup.units = r.hundredths_of_mm ? 1 : 0;
}

// Runs the whole job: start_copy is called once for a copy, draw_page for a page, and next_page
// decides whether another follows. The zoom must be set; without a job or zoom nothing happens.
void print_document(PrintJob* job)
{
    if (job == nullptr || job->zoom == nullptr) return;
    ChildWindow* front = document_windows;
    // The front window gives up the draw target while the printer has it, and gets it back at the
    // end, also after a cancelled dialog.
    if (front != nullptr && front->window) release_draw_target(front->window);
    if (print_dialog()) {
        set_wait_cursor();
        int16_t result = 0;
        if (start_print_job(*job) != 0) {
            printing = 1;
            // Scale and origin are saved here and restored in reverse order after the loops, so
            // the screen drawing finds its own values again.
            push_scale();
            set_draw_target(kPrinterTarget);
            set_scale(ScaleRatio{int16_t(g_print_ratio.x_num), int16_t(g_print_ratio.x_den), int16_t(g_print_ratio.y_num),
                                 int16_t(g_print_ratio.y_den)});
            push_origin();
            const pg::DcId dc = printer_state.printer_context;
            const ClassicPoint base{to16(pg::dc_caps(dc, pg::Cap::PhysicalOffsetX)), 0};
            set_base_origin(&base);
            ClassicRect page{0, 0, to16(pg::dc_caps(dc, pg::Cap::HorzRes)), to16(pg::dc_caps(dc, pg::Cap::VertRes))};
            // Pixels go back to page units with the inverse ratio: at 20/3 a printable width of
            // 4960 pixels becomes 4960 x 3 / 20 = 744.
            page.left = to16(int64_t{page.left} * g_print_ratio.x_den / g_print_ratio.x_num);
            page.top = to16(int64_t{page.top} * g_print_ratio.y_den / g_print_ratio.y_num);
            page.right = to16(int64_t{page.right} * g_print_ratio.x_den / g_print_ratio.x_num);
            page.bottom = to16(int64_t{page.bottom} * g_print_ratio.y_den / g_print_ratio.y_num);
            // Copies are produced by repeating the pages here, until the count is reached or the
            // job is aborted.
            for (int16_t copy = 1; copy <= printer_state.copies && printer_state.aborted == 0; ++copy) {
                interaction_suspended = 1;
                int16_t n = (printer_state.flags & kPrintPageRange) != 0 ? printer_state.from_page : int16_t(1);
                result = job->start_copy(n);
                if (result > 0) show_progress(copy, n);
                bool drew = false;
                while (result > 0 && printer_state.aborted == 0) {
                    interaction_suspended = 1;
                    result = job->draw_page(&page, job->user_data);
                    if (result <= 0) break;
                    drew = true;
                    // n is now the page to come. In a range of 2 to 4 it reaches 5 after page 4
                    // and the copy ends; a last page of 0 sets no limit.
                    n = int16_t(n + 1);
                    if ((printer_state.flags & kPrintPageRange) != 0 && printer_state.to_page != 0 && n > printer_state.to_page) break;
                    // Both ends of a copy leave before end_page, so the last page stays open for
                    // the step between copies or for end_print_job.
                    if (job->next_page(n) == 0) break;
                    release_drawing_objects();
                    // The next page starts only if this one ended well; a failure leaves its code
                    // in result and stops the loop.
                    result = int16_t(pp::end_page(dc));
                    if (result > 0) result = int16_t(pp::start_page(dc));
                    if (result > 0) show_progress(copy, n);
                }
                release_drawing_objects();
                if (result < 0) break;
                // each copy starts on a page of its own
                if (drew && copy < printer_state.copies && printer_state.aborted == 0) {
                    result = int16_t(pp::end_page(dc));
                    if (result > 0) result = int16_t(pp::start_page(dc));
                    if (result < 0) break;
                }
            }
            const ClassicPoint zero{0, 0};
            set_base_origin(&zero);
            pop_origin();
            pop_scale();
            release_drawing_objects();
            release_draw_target(kPrinterTarget);
        }
        // Also runs when the job could not be started, to enable the windows again; it still uses
        // the context, which is therefore deleted afterwards.
        end_print_job(result);
        pp::delete_dc(printer_state.printer_context);
        printer_state.printer_context = {};
    }
    if (front != nullptr && front->window) set_draw_target(front->window);
    interaction_suspended = 0;
    printing = 0;
}
