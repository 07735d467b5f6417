#pragma once
// The common print and page setup dialogs: our own modal dialogs over the caller's records.
//
// The print dialog lists the printers of the system (the CUPS queues, then "Print to File
// (PDF)"), with the caller's printer chosen, the copies, and all pages or a range from .. to.
// OK with the PDF printer asks for the file name (the save dialog, a ".pdf" name); cancelling
// that goes back to the print dialog. A confirmed dialog answers the printer's names, its
// device description (the driver's copy, in a new block when the printer changed; the
// caller frees the one it gave), the copies and the range, and with Pd::ReturnDc the printer
// context (its output file set for the PDF printer).
//
// The page setup dialog edits the paper (a standard size), the orientation and the four
// margins, in millimetres (the record's hundredths of a millimetre) or, with
// Psd::InThousandthsOfInches, in inches. The paper comes back in the same units with the
// orientation applied, the device description (when given) with the paper number and the
// orientation.
//
// Both answer true when confirmed and false when cancelled (print_dialog_error 0) or on a
// failure (a CdErr:: or PdErr:: code).

#include <cstdint>
#include <string>

#include "platform/gfx/types.h"
#include "platform/print/print.h"
#include "platform/win/types.h"

namespace plat::win {

namespace Pd {
inline constexpr uint32_t PageNums = 0x00000002;    // in and out: a page range was chosen
inline constexpr uint32_t NoPageNums = 0x00000008;  // no range offered
inline constexpr uint32_t ReturnDc = 0x00000100;
}  // namespace Pd

namespace PdErr {
inline constexpr uint32_t NoDevices = 0x1007;
inline constexpr uint32_t CreateDcFailure = 0x100A;
inline constexpr uint32_t PrinterNotFound = 0x100B;
}  // namespace PdErr

namespace Psd {
inline constexpr uint32_t InThousandthsOfInches = 0x00000004;
inline constexpr uint32_t InHundredthsOfMillimeters = 0x00000008;
}  // namespace Psd

// Control ids of the dialogs.
namespace PrintDlgId {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int AllPages = 1056;
inline constexpr int PageRange = 1058;
inline constexpr int Printer = 1139;
inline constexpr int From = 1152;
inline constexpr int To = 1153;
inline constexpr int Copies = 1154;
// Page setup.
inline constexpr int Paper = 1137;
inline constexpr int Portrait = 1088;
inline constexpr int Landscape = 1089;
inline constexpr int MarginLeft = 1155;
inline constexpr int MarginTop = 1156;
inline constexpr int MarginRight = 1157;
inline constexpr int MarginBottom = 1158;
}  // namespace PrintDlgId

struct PrintDlg {
    uint32_t struct_size = sizeof(PrintDlg);
    WinId owner;
    print::DeviceMode* device_mode = nullptr;  // in and out (malloc'd)
    std::string device_names;                  // in and out: "device,driver,port"
    gfx::DcId dc;                              // out with Pd::ReturnDc
    uint32_t flags = 0;                        // Pd::
    uint16_t from_page = 1, to_page = 0, min_page = 1, max_page = 9999, copies = 1;
    std::string output_file;                   // out for the PDF printer: the host path
};

struct PageSetupDlg {
    uint32_t struct_size = sizeof(PageSetupDlg);
    WinId owner;
    print::DeviceMode* device_mode = nullptr;  // in and out, may be null
    std::string device_names;
    uint32_t flags = 0;                        // Psd:: units, in and out
    int32_t paper_width = 0, paper_height = 0; // in (to choose the paper shown) and out
    int32_t margin[4] = {0, 0, 0, 0};          // left, top, right, bottom; in and out
};

bool print_dlg(PrintDlg* pd);
bool page_setup_dlg(PageSetupDlg* psd);
// The error of the last print_dlg or page_setup_dlg of this thread.
uint32_t print_dialog_error();

// The standard papers the page setup dialog offers: paper number, name and size in
// hundredths of a millimetre.
struct StandardPaper {
    int16_t number;
    const char* name;
    int32_t width, height;
};
inline constexpr int kStandardPapers = 8;
extern const StandardPaper standard_papers[kStandardPapers];

}  // namespace plat::win
