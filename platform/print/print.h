#pragma once
// Printers and print jobs. The system's printers are the CUPS queues and "Print to File
// (PDF)"; each is named by a device, a driver and a port ("name,driver,port", the form of the
// profile's default-printer entry). A driver library is looked up by its name with ".drv"
// appended; its entry by ordinal 90 (ExtDeviceMode) answers the size of the device
// description or copies it (DM_COPY), filled from the queue's paper, orientation and
// resolution.
//
// The printer device context is a page surface drawn by the gfx rasteriser at the printer's
// resolution (300 dpi), with the capabilities a printer reports (resolution, printable area,
// physical page and offsets). A job writes a PDF with cairo, each page its raster placed
// pixel for pixel without interpolation; for a CUPS queue the finished PDF is handed to CUPS.
// User-interface thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "platform/gfx/types.h"
#include "platform/win/types.h"

namespace plat::print {

// Field flags of the device description.
inline constexpr uint32_t kDmOrientation = 0x00000001;
inline constexpr uint32_t kDmPaperSize = 0x00000002;
inline constexpr uint32_t kDmPaperLength = 0x00000004;
inline constexpr uint32_t kDmPaperWidth = 0x00000008;
inline constexpr uint32_t kDmCopies = 0x00000100;
inline constexpr uint32_t kDmPrintQuality = 0x00000400;
inline constexpr uint32_t kDmYResolution = 0x00002000;

inline constexpr int16_t kPortrait = 1;
inline constexpr int16_t kLandscape = 2;

// ExtDeviceMode modes.
inline constexpr int kDmCopy = 2;
inline constexpr int kExtDeviceModeOrdinal = 90;

// The device description (DEVMODE's fields that printing reads).
struct DeviceMode {
    char device_name[32];
    uint16_t size;             // bytes of this record
    uint32_t fields;           // kDm... flags of the fields that are set
    int16_t orientation;       // kPortrait or kLandscape
    int16_t paper_size;        // paper number of the standard table, 0 when given by length and width
    int16_t paper_length;      // tenths of a millimetre
    int16_t paper_width;
    int16_t copies;
    int16_t print_quality;     // dots per inch across
    int16_t y_resolution;      // dots per inch down
};

// A printer the system offers.
struct Printer {
    std::string name, driver, port;  // port "FILE:" for the PDF printer, else the CUPS queue
    int16_t paper_size = 9;          // 0: paper_width x paper_length
    int16_t paper_width = 2100;      // tenths of a millimetre
    int16_t paper_length = 2970;
    int16_t orientation = kPortrait;
    int16_t dpi = 300;
    int16_t margin[4] = {0, 0, 0, 0};  // unprintable border, hundredths of a millimetre (left, top, right, bottom)
};

inline constexpr const char* kPdfPrinterName = "Print to File (PDF)";
inline constexpr const char* kPdfDriver = "LUMIPDF";
inline constexpr const char* kCupsDriver = "LUMICUPS";

// A queue as the CUPS server reports it: its name, its options (name and value) and its
// default media (the media's name; sizes and margins in hundredths of a millimetre).
struct QueueReport {
    std::string name;
    bool is_default = false;
    std::vector<std::pair<std::string, std::string>> options;
    bool has_media = false;
    std::string media;
    int width = 0, length = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};
// The printer of a reported queue: its paper and margins from the media, its orientation
// from "orientation-requested", its resolution from "printer-resolution".
Printer queue_printer(const QueueReport& report);

// The CUPS queues, then the PDF printer.
std::vector<Printer> printers();
// The printer of a device name, or none.
std::optional<Printer> find_printer(std::string_view device);
// The profile's default-printer entry: "device,driver,port" of the CUPS default queue, else
// of the PDF printer.
std::string default_printer_entry();

// An entry of the system profile read into at most max bytes (the terminator included): the
// "Windows" section's "device" entry is the default printer; anything else is empty.
std::string profile_string(std::string_view section, std::string_view entry, size_t max);

// The driver library of a name ("LUMIPDF.drv"), or 0; its entries by ordinal (only 90).
using ExtDeviceModeProc = int (*)(const char* device, const char* port, DeviceMode* out, int mode);
uintptr_t load_driver(std::string_view library);
ExtDeviceModeProc driver_entry(uintptr_t driver, int ordinal);
void free_driver(uintptr_t driver);

// A printer device context (a page surface with the printer's capabilities) for the
// driver, device and port with the description (null: the printer's own), or null for an
// unknown printer. An information context has the capabilities without a page.
gfx::DcId create_dc(std::string_view driver, std::string_view device, std::string_view port, const DeviceMode* mode);
gfx::DcId create_ic(std::string_view driver, std::string_view device, std::string_view port, const DeviceMode* mode);
// Deletes a printer or information context (and a job it still runs, aborted).
void delete_dc(gfx::DcId dc);
bool is_printer_dc(gfx::DcId dc);

// Where a job on the context goes: a file for the PDF printer (asked for by the print
// dialog), ignored for a CUPS queue (the PDF is then a temporary file).
void set_output_file(gfx::DcId dc, const std::string& path);

// Error answers of the job calls (negative, with bit 0x4000: not reported yet).
inline constexpr int kSpError = -1;
inline constexpr int kSpAppAbort = -2;
inline constexpr int kSpUserAbort = -3;
inline constexpr int kSpOutOfDisk = -4;
inline constexpr int kSpOutOfMemory = -5;

// Called during end_page; false aborts the job.
using AbortProc = bool (*)(gfx::DcId dc, int code);
void set_abort_proc(gfx::DcId dc, AbortProc proc);
// Each answers above 0 on success, else an error above.
int start_doc(gfx::DcId dc, std::string_view name);
int start_page(gfx::DcId dc);
int end_page(gfx::DcId dc);
int end_doc(gfx::DcId dc);
int abort_doc(gfx::DcId dc);

// The hand-over of a finished PDF to a CUPS queue: the job id above 0, or 0 when refused.
using Submitter = std::function<int(const std::string& queue, const std::string& pdf, const std::string& title)>;
void set_submitter(Submitter submitter);  // null: the real one (cupsPrintFile)

namespace test {
// Queues in place of the CUPS server's; none clears them (back to the server).
void set_queues(std::optional<std::vector<Printer>> queues);
// Queue reports in place of the server's (read through queue_printer); none clears them.
void set_queue_reports(std::optional<std::vector<QueueReport>> reports);
}  // namespace test

}  // namespace plat::print
