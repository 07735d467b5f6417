#pragma once
// Printing for the document windows that print (the score editor): the printer choice (the
// system's device description and names), the page setup that songs store, the table of
// standard papers, the page setup and print dialogs, and print_document, which runs a whole
// print through three callbacks of the caller with a cancellable progress box. During a run
// the printer is the drawing target (kPrinterTarget) with a scale that maps the caller's page
// units onto printer pixels, and `printing` is set. User-interface thread only.

#include <cstdint>
#include <string>
#include "platform/print/print.h"
#include "song/files/page_setup.h"
#include "song/model/classic_geometry.h"

// The one page setup (songs read and write it).
extern PageSetup page_setup;
void page_setup_defaults(PageSetup* record);

// The standard paper of a paper number: units 0 hundredths of an inch, 1 tenths of a
// millimetre, -1 unknown (the printer's own size is taken).
struct PaperSize {
    int16_t width, height;
    int32_t units;
};
inline constexpr int kPaperSizes = 69;
extern const PaperSize paper_sizes[kPaperSizes];

// Direction 1: hundredths of an inch to tenths of a millimetre; 2: back; else unchanged.
int16_t convert_length_units(int16_t value, int16_t direction);

// The page in the caller's units (zoom: x divisor, x multiplier, y divisor, y multiplier,
// 90 x multiplier / divisor units per inch): the paper and its printable part inside the
// margins. Right and bottom are inclusive.
void page_layout_rects(ClassicRect* printable, ClassicRect* paper, const int16_t* zoom);

// The printer state.
struct PrinterState {
    plat::print::DeviceMode* device_mode = nullptr;  // the chosen printer's description, or none
    std::string device_names;                        // "device,driver,port", empty for none
    bool names_are_default = false;                  // the names are the system's default printer
    plat::gfx::DcId printer_context;                 // during a print run
    // the print dialog's record
    int16_t flags = 0;
    int16_t from_page = 1, to_page = 0, min_page = 1, max_page = 9999, copies = 1;
    int16_t aborted = 0;
    plat::win::WinId progress_box;
};
extern PrinterState printer_state;
inline constexpr int16_t kPrintPageRange = 0x0002;  // the user chose from and to pages

// Chooses the printer (the current one with use_current, else the system's default) and
// refreshes the paper; menu item 108 is greyed when no printer is usable.
void update_printer_setup(int16_t use_current);
// The device description onto the page setup, then the printer's minimum margins (info: an
// information context of the printer, or null).
void apply_printer_paper(const plat::print::DeviceMode& mode, plat::gfx::DcId info);
void free_printer_state();
// The system's printers changed: the default printer is taken again unless another one was chosen.
void refresh_printer_list();
// The printer context of a run (the drawing target kPrinterTarget), else 0.
uintptr_t printer_dc();
// The progress box of a run, or null.
plat::win::WinId printing_dialog();
// Grey (1) or enable (0) main-menu item 108, or items 107 and 108.
void enable_print_item(int16_t grey);
void enable_print_items(int16_t grey);

// What a caller hands to print_document.
struct PrintJob {
    uint8_t caller_data[10];
    int16_t (*draw_page)(const ClassicRect* page, void* user_data);  // > 0 drawn; <= 0 stop
    int16_t (*start_copy)(int16_t first_page);  // 0 nothing in this copy, > 0 go on, < 0 no pages
    int16_t (*next_page)(int16_t page);         // 0: there is none
    void* user_data;
    const int16_t* zoom;  // x divisor, x multiplier, y divisor, y multiplier
};

void page_setup_dialog();
void print_document(PrintJob* job);
// The error text of a negative job answer that is not reported yet (bit 0x4000); sets aborted.
void report_print_error(int16_t code);

// The system's dialogs, replaceable by tests: answer true when confirmed.
struct PrintDialogRecord {
    std::string device_names;   // in and out: the chosen printer
    plat::print::DeviceMode* device_mode = nullptr;  // in and out
    int16_t flags = 0, from_page = 1, to_page = 0, min_page = 1, max_page = 9999, copies = 1;
    std::string output_file;    // the PDF printer's file
    plat::gfx::DcId dc;         // out: the printer context
};
struct PageSetupRecord {
    std::string device_names;
    int32_t paper_width = 0, paper_height = 0;  // thousandths of an inch or hundredths of a millimetre
    int32_t margin[4] = {0, 0, 0, 0};           // left, top, right, bottom
    bool hundredths_of_mm = true;
};
struct PrintDialogs {
    bool (*print)(PrintDialogRecord& record) = nullptr;       // null: the system's
    bool (*page_setup)(PageSetupRecord& record) = nullptr;
};
extern PrintDialogs print_dialogs;
bool run_print_dialog(PrintDialogRecord& record);
bool run_page_setup_dialog(PageSetupRecord& record);
