// Printers and print jobs over CUPS and cairo (print.h).

#include "platform/print/print.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <strings.h>
#include <unistd.h>
#include "platform/gfx/bitmap.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/surface.h"

namespace plat::print {

namespace {

namespace pg = plat::gfx;

// When set, this list replaces the server's queues whole and wins over g_test_reports; its entries
// are used as they are, without queue_printer.
std::optional<std::vector<Printer>> g_test_queues;
Submitter g_submitter;

// The standard papers a queue's media name can be: its paper number and size.
struct Media {
    const char* name;
    int16_t number, width, length;  // tenths of a millimetre
};
// Read in both directions: queue_printer finds a number by media name, and make_context finds a
// size by number. Sizes are upright; landscape is applied later by swapping.
constexpr Media kMedia[] = {
    {"iso_a4_210x297mm", 9, 2100, 2970},     {"na_letter_8.5x11in", 1, 2159, 2794},
    {"na_legal_8.5x14in", 5, 2159, 3556},    {"iso_a3_297x420mm", 8, 2970, 4200},
    {"iso_a5_148x210mm", 11, 1480, 2100},    {"iso_b5_176x250mm", 34, 1760, 2500},
    {"jis_b5_182x257mm", 13, 1820, 2570},    {"na_ledger_11x17in", 4, 2794, 4318},
    {"na_executive_7.25x10.5in", 7, 1842, 2667},
};

// Paper, margins, orientation and resolution stay at the defaults of Printer, since no server
// describes this one.
Printer pdf_printer()
{
    Printer p;
    p.name = kPdfPrinterName;
    p.driver = kPdfDriver;
    p.port = "FILE:";
    return p;
}

// What the server reports of a queue: its options and its default media.
QueueReport queue_report(cups_dest_t* dest)
{
    QueueReport r;
    r.name = dest->name != nullptr ? dest->name : "";
    r.is_default = dest->is_default != 0;
    // A null name or value becomes an empty text, because a std::string must not be built from a
    // null pointer.
    for (int i = 0; i < dest->num_options; ++i)
        r.options.emplace_back(dest->options[i].name != nullptr ? dest->options[i].name : "",
                               dest->options[i].value != nullptr ? dest->options[i].value : "");
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    // Without destination info the report keeps has_media false, and queue_printer then leaves the
    // default paper in place.
    if (info == nullptr) return r;
    cups_size_t size{};
    if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, 0, &size) != 0) {
        r.has_media = true;
        r.media = size.media;
        // CUPS gives sizes and margins in hundredths of a millimetre; queue_printer does the
        // conversion.
        r.width = size.width;
        r.length = size.length;
        r.left = size.left;
        r.top = size.top;
        r.right = size.right;
        r.bottom = size.bottom;
    }
    cupsFreeDestInfo(info);
    return r;
}

// Stands in for the server's answer only: these reports still pass through queue_printer, so its
// clamping and option parsing apply to them.
std::optional<std::vector<QueueReport>> g_test_reports;

// default_name may be null, and is written only when a default is found, so the caller's initial
// value shows that there was none. If several reports are marked default, the last one wins.
std::vector<Printer> cups_queues(std::string* default_name)
{
    if (g_test_queues) {
        // A test list has no default flag, so its first queue counts as the default.
        if (default_name != nullptr && !g_test_queues->empty()) *default_name = g_test_queues->front().name;
        return *g_test_queues;
    }
    std::vector<QueueReport> reports;
    if (g_test_reports) {
        reports = *g_test_reports;
    } else {
        cups_dest_t* dests = nullptr;
        const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        for (int i = 0; i < n; ++i) reports.push_back(queue_report(&dests[i]));
        cupsFreeDests(n, dests);
    }
    std::vector<Printer> out;
    for (const QueueReport& r : reports) {
        out.push_back(queue_printer(r));
        if (r.is_default && default_name != nullptr) *default_name = r.name;
    }
    return out;
}

// Serves both drivers, since the device name alone picks the printer. Mode 0 asks for the size of
// the structure and touches no buffer; kDmCopy fills `out` and returns 1; an unknown device or
// another request gives -1.
int ext_device_mode(const char* device, const char*, DeviceMode* out, int mode)
{
    const std::optional<Printer> p = find_printer(device != nullptr ? device : "");
    if (!p) return -1;
    if (mode == 0) return int(sizeof(DeviceMode));
    if ((mode & kDmCopy) == 0 || out == nullptr) return -1;
    *out = DeviceMode{};
    // snprintf cuts a long name to the field and still ends it with a zero byte.
    std::snprintf(out->device_name, sizeof out->device_name, "%s", p->name.c_str());
    out->size = sizeof(DeviceMode);
    out->fields = kDmOrientation | kDmCopies | kDmPrintQuality | kDmYResolution;
    out->orientation = p->orientation;
    out->copies = 1;
    out->print_quality = out->y_resolution = p->dpi;
    // A paper number of 0 means that the media is not in kMedia, so the paper is described by its
    // length and width instead.
    if (p->paper_size > 0) {
        out->fields |= kDmPaperSize;
        out->paper_size = p->paper_size;
    } else {
        out->fields |= kDmPaperLength | kDmPaperWidth;
        out->paper_length = p->paper_length;
        out->paper_width = p->paper_width;
    }
    return 1;
}

// A printer context: its page, the job it runs and where the job goes.
struct PrinterContext {
    // A copy taken when the context is made; later changes to the queues don't reach it.
    Printer printer;
    // False for an information context, which has no bitmap and on which start_doc fails.
    bool has_page = false;
    int width = 0, height = 0;  // pixels of the physical page
    pg::GdiId bitmap, old_bitmap;
    std::string output;
    AbortProc abort = nullptr;
    // the job
    bool in_doc = false, in_page = false;
    // The PDF being written: the caller's output path for the PDF printer, a temporary file for a
    // queue.
    std::string title, file;
    cairo_surface_t* pdf = nullptr;
};
// Keyed by the DC's value. An entry lives from make_context to delete_dc, and being held by
// pointer it stays put while other contexts come and go.
std::map<uint32_t, std::unique_ptr<PrinterContext>> g_contexts;

PrinterContext* context(pg::DcId dc)
{
    auto it = g_contexts.find(dc.v);
    return it != g_contexts.end() ? it->second.get() : nullptr;
}

// 254 tenths of a millimetre make an inch, and the result rounds down: 2100 at 600 dpi is 1260000
// / 254 = 4960 pixels.
int pixels(int tenths_mm, int dpi) { return int(int64_t{tenths_mm} * dpi / 254); }

// Shared by create_dc and create_ic; only `page` differs, and decides whether there is a bitmap to
// draw on. The device must exist and belong to the given driver, otherwise the result is an empty
// id.
pg::DcId make_context(std::string_view driver, std::string_view device, const DeviceMode* mode, bool page)
{
    std::optional<Printer> p = find_printer(device);
    if (!p || p->driver != driver) return {};
    auto c = std::make_unique<PrinterContext>();
    c->printer = *p;
    int16_t width = p->paper_width, length = p->paper_length;
    int16_t orientation = p->orientation;
    int dpi = p->dpi;
    // The caller's mode overrides the printer's settings only where its field bit is set. The
    // order matters: the paper number gives a size first, then an explicit length or width
    // replaces that side. A number not in kMedia changes nothing.
    if (mode != nullptr) {
        if ((mode->fields & kDmPaperSize) != 0) {
            for (const Media& m : kMedia)
                if (m.number == mode->paper_size) width = m.width, length = m.length;
        }
        if ((mode->fields & kDmPaperLength) != 0 && mode->paper_length > 0) length = mode->paper_length;
        if ((mode->fields & kDmPaperWidth) != 0 && mode->paper_width > 0) width = mode->paper_width;
        if ((mode->fields & kDmOrientation) != 0) orientation = mode->orientation;
        // A quality outside 72 to 1200, such as a negative one, is ignored and the printer's own
        // resolution stays; this also keeps the divisions by dpi below valid.
        if ((mode->fields & kDmPrintQuality) != 0 && mode->print_quality >= 72 && mode->print_quality <= 1200)
            dpi = mode->print_quality;
    }
    // Done after all overrides, so that an explicit length and width are also taken as those of
    // the upright sheet.
    if (orientation == kLandscape) std::swap(width, length);
    // A tiny paper would round to nothing: 1 tenth of a millimetre at 72 dpi is 72 / 254 = 0,
    // raised to 1.
    c->width = std::max(pixels(width, dpi), 1);
    c->height = std::max(pixels(length, dpi), 1);
    // the unprintable border (hundredths of a millimetre) in pixels
    const int left = int(int64_t{p->margin[0]} * dpi / 2540), top = int(int64_t{p->margin[1]} * dpi / 2540);
    const int right = int(int64_t{p->margin[2]} * dpi / 2540), bottom = int(int64_t{p->margin[3]} * dpi / 2540);
    // Margins wider than the sheet still leave a printable area of one pixel, so the bitmap never
    // has a zero or negative side.
    const int horz = std::max(c->width - left - right, 1), vert = std::max(c->height - top - bottom, 1);
    pg::DcId dc = pg::dc_memory();
    if (!dc) return {};
    if (page) {
        // 32 bits a pixel, because write_page copies rows of four bytes a pixel into cairo's
        // image.
        c->bitmap = pg::bitmap_create(horz, vert, 32);
        if (!c->bitmap) {
            pg::dc_delete(dc);
            return {};
        }
        // The previous bitmap is kept so that delete_dc can select it back before deleting this
        // one.
        c->old_bitmap = pg::select(dc, c->bitmap);
        c->has_page = true;
    }
    // HorzRes and VertRes are the printable area, PhysicalWidth and PhysicalHeight the whole
    // sheet. For 4762 printable pixels at 600 dpi, HorzSize is 4762 * 254 / 600 / 10 = 201 mm.
    // blank_page and write_page read several of these back, so they must match the bitmap.
    const std::pair<pg::Cap, int> caps[] = {
        {pg::Cap::Technology, 2},  // raster printer
        {pg::Cap::HorzSize, int(int64_t{horz} * 254 / dpi / 10)},  // millimetres
        {pg::Cap::VertSize, int(int64_t{vert} * 254 / dpi / 10)},
        {pg::Cap::HorzRes, horz},
        {pg::Cap::VertRes, vert},
        {pg::Cap::DesktopHorzRes, horz},
        {pg::Cap::DesktopVertRes, vert},
        {pg::Cap::BitsPixel, 24},
        {pg::Cap::LogPixelsX, dpi},
        {pg::Cap::LogPixelsY, dpi},
        {pg::Cap::PhysicalWidth, c->width},
        {pg::Cap::PhysicalHeight, c->height},
        {pg::Cap::PhysicalOffsetX, left},
        {pg::Cap::PhysicalOffsetY, top},
    };
    pg::dc_set_caps(dc, caps);
    g_contexts[dc.v] = std::move(c);
    return dc;
}

// Clears the page to white.
void blank_page(pg::DcId dc, const PrinterContext& c)
{
    (void)c;
    const int w = pg::dc_caps(dc, pg::Cap::HorzRes), h = pg::dc_caps(dc, pg::Cap::VertRes);
    pg::fill_rect(dc, pg::Rect{0, 0, w, h}, pg::stock(pg::Stock::WhiteBrush));
}

// Adds the page's raster to the PDF: placed at its offset, one raster pixel to one printer
// pixel, without interpolation.
bool write_page(pg::DcId dc, PrinterContext& c)
{
    const pg::Surface* s = pg::dc_surface(dc);
    if (s == nullptr || c.pdf == nullptr) return false;
    const int w = s->width(), h = s->height();
    const double dpi = pg::dc_caps(dc, pg::Cap::LogPixelsX);
    // PDF sizes are in points, 72 to the inch: 4960 pixels at 600 dpi are 595.2 points. It must
    // precede any drawing on the page, and it replaces the size start_doc gave, using the
    // context's own resolution.
    cairo_pdf_surface_set_size(c.pdf, c.width * 72.0 / dpi, c.height * 72.0 / dpi);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return false;
    }
    // cairo requires a flush before its pixels are touched directly and mark_dirty afterwards.
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    // Row by row, since cairo's stride may be longer than the row's w * 4 bytes.
    for (int y = 0; y < h; ++y) std::memcpy(data + size_t(stride) * size_t(y), s->row32(y), size_t(w) * 4);
    cairo_surface_mark_dirty(image);
    cairo_t* cr = cairo_create(c.pdf);
    // a hair under one printer pixel per raster pixel, so that a reader at the printer's
    // resolution, whose page edge rounds up, takes the raster one to one
    const double scale = 72.0 / dpi * (1.0 - 1e-6);
    cairo_scale(cr, scale, scale);
    // The offset is in printer pixels because the scale is already set; it moves the raster in
    // past the unprintable border.
    cairo_set_source_surface(cr, image, pg::dc_caps(dc, pg::Cap::PhysicalOffsetX), pg::dc_caps(dc, pg::Cap::PhysicalOffsetY));
    // The filter belongs to the source pattern, so it can only be set once the source is.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_show_page(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    return ok;
}

// Ends a job without sending it. It also serves start_doc's failure path, where a surface exists
// but in_doc is not yet set.
void drop_job(PrinterContext& c, bool remove_file)
{
    if (c.pdf != nullptr) {
        // Finishing makes cairo write out and close the file before it is removed.
        cairo_surface_finish(c.pdf);
        cairo_surface_destroy(c.pdf);
        c.pdf = nullptr;
    }
    if (remove_file && !c.file.empty()) std::remove(c.file.c_str());
    c.in_doc = c.in_page = false;
}

}  // namespace

// Turns a report into a printer whose values are in range whatever the server said; whatever is
// missing or unusable leaves the default of Printer.
Printer queue_printer(const QueueReport& r)
{
    Printer p;
    p.name = r.name;
    p.driver = kCupsDriver;
    p.port = r.name;
    if (r.has_media) {
        // Hundredths to tenths of a millimetre: 21000 becomes 2100. The clamp comes before the
        // cast, so a huge size stops at 32767 instead of wrapping to a negative one.
        p.paper_width = int16_t(std::clamp(r.width / 10, 1, 32767));
        p.paper_length = int16_t(std::clamp(r.length / 10, 1, 32767));
        p.paper_size = 0;
        for (const Media& m : kMedia)
            if (r.media == m.name) p.paper_size = m.number;
        // Margins stay in hundredths of a millimetre, unlike the paper size, which is why
        // make_context divides them by 2540 and not 254.
        p.margin[0] = int16_t(std::clamp(r.left, 0, 32767));
        p.margin[1] = int16_t(std::clamp(r.top, 0, 32767));
        p.margin[2] = int16_t(std::clamp(r.right, 0, 32767));
        p.margin[3] = int16_t(std::clamp(r.bottom, 0, 32767));
    }
    // the first of an option counts, as cupsGetOption finds it
    auto option = [&r](const char* name) -> const std::string* {
        for (const auto& [key, value] : r.options)
            if (strcasecmp(key.c_str(), name) == 0) return &value;
        return nullptr;
    };
    // 4 is the IPP value for landscape; other values leave the default orientation.
    if (const std::string* orientation = option("orientation-requested"); orientation != nullptr && *orientation == "4")
        p.orientation = kLandscape;
    if (const std::string* resolution = option("printer-resolution"); resolution != nullptr) {
        // strtol stops at the first character that is not a digit, so "300x600dpi" gives 300, and
        // a text without a leading number gives 0, which the range check drops.
        const long dpi = std::strtol(resolution->c_str(), nullptr, 10);  // "600dpi", "300x600dpi"
        if (dpi >= 72 && dpi <= 1200) p.dpi = int16_t(dpi);
    }
    return p;
}

// Builds the list anew on each call, asking the server unless a test list is set. The PDF printer
// comes last, so a queue of the same name is found first.
std::vector<Printer> printers()
{
    std::vector<Printer> out = cups_queues(nullptr);
    out.push_back(pdf_printer());
    return out;
}

// The first printer of that name wins, and the match is exact, including case.
std::optional<Printer> find_printer(std::string_view device)
{
    for (const Printer& p : printers())
        if (p.name == device) return p;
    return std::nullopt;
}

// Gives "device,driver,port" of the default queue, or of the PDF printer when no queue matches a
// reported default.
std::string default_printer_entry()
{
    std::string name;
    const std::vector<Printer> queues = cups_queues(&name);
    for (const Printer& p : queues)
        if (p.name == name) return p.name + "," + p.driver + "," + p.port;
    const Printer p = pdf_printer();
    return p.name + "," + p.driver + "," + p.port;
}

std::string profile_string(std::string_view section, std::string_view entry, size_t max)
{
    auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    // The max == 0 test must come before the max - 1 below, which would wrap around to a huge
    // size.
    if (!same(section, "windows") || !same(entry, "device") || max == 0) return {};
    std::string text = default_printer_entry();
    // `max` counts the ending zero of the caller's buffer: with max 10, at most 9 characters are
    // returned.
    if (text.size() > max - 1) text.resize(max - 1);
    return text;
}

// Nothing is loaded: the result is a fixed handle for each of the two known driver names, or 0 for
// another name. That is why free_driver has nothing to do.
uintptr_t load_driver(std::string_view library)
{
    if (library == std::string(kPdfDriver) + ".drv") return 1;
    if (library == std::string(kCupsDriver) + ".drv") return 2;
    return 0;
}

ExtDeviceModeProc driver_entry(uintptr_t driver, int ordinal)
{
    if (driver == 0 || ordinal != kExtDeviceModeOrdinal) return nullptr;
    return ext_device_mode;
}

void free_driver(uintptr_t) {}

// The port argument is ignored; a job goes to the port of the printer that was found.
pg::DcId create_dc(std::string_view driver, std::string_view device, std::string_view, const DeviceMode* mode)
{
    return make_context(driver, device, mode, true);
}

pg::DcId create_ic(std::string_view driver, std::string_view device, std::string_view, const DeviceMode* mode)
{
    return make_context(driver, device, mode, false);
}

// Does nothing for a DC that is not a printer's. A job still open is dropped with its file.
void delete_dc(pg::DcId dc)
{
    PrinterContext* c = context(dc);
    if (c == nullptr) return;
    if (c->in_doc) drop_job(*c, true);
    if (c->has_page) {
        // The bitmap is selected out before it is deleted, and the context is erased last because
        // `c` points into it.
        pg::select(dc, c->old_bitmap);
        pg::object_delete(c->bitmap);
    }
    pg::dc_delete(dc);
    g_contexts.erase(dc.v);
}

bool is_printer_dc(pg::DcId dc) { return context(dc) != nullptr; }

// Read by start_doc for the PDF printer only; a change during a job doesn't move the file being
// written.
void set_output_file(pg::DcId dc, const std::string& path)
{
    if (PrinterContext* c = context(dc)) c->output = path;
}

void set_abort_proc(pg::DcId dc, AbortProc proc)
{
    if (PrinterContext* c = context(dc)) c->abort = proc;
}

// Opens the PDF that end_page adds to and end_doc finishes. Only one job at a time can run on a
// context.
int start_doc(pg::DcId dc, std::string_view name)
{
    PrinterContext* c = context(dc);
    if (c == nullptr || !c->has_page || c->in_doc) return kSpError;
    c->title = std::string(name);
    if (c->printer.driver == kPdfDriver) {
        // The PDF printer needs set_output_file called first.
        if (c->output.empty()) return kSpError;
        c->file = c->output;
    } else {
        char path[] = "/tmp/lumisel-print-XXXXXX";
        // mkstemp creates the file under a unique name and writes that name into `path`; the
        // descriptor is closed because cairo opens the file by name.
        const int fd = mkstemp(path);
        if (fd < 0) return kSpOutOfDisk;
        close(fd);
        c->file = path;
    }
    c->pdf = cairo_pdf_surface_create(c->file.c_str(), c->width * 72.0 / c->printer.dpi, c->height * 72.0 / c->printer.dpi);
    // cairo reports failure through the status of the returned surface, not through a null
    // pointer.
    if (cairo_surface_status(c->pdf) != CAIRO_STATUS_SUCCESS) {
        drop_job(*c, true);
        return kSpOutOfDisk;
    }
    cairo_pdf_surface_set_metadata(c->pdf, CAIRO_PDF_METADATA_TITLE, c->title.c_str());
    c->in_doc = true;
    return 1;
}

int start_page(pg::DcId dc)
{
    PrinterContext* c = context(dc);
    if (c == nullptr || !c->in_doc || c->in_page) return kSpError;
    // The same bitmap serves each page, so without this the previous page's drawing would show
    // through.
    blank_page(dc, *c);
    c->in_page = true;
    return 1;
}

int end_page(pg::DcId dc)
{
    PrinterContext* c = context(dc);
    if (c == nullptr || !c->in_page) return kSpError;
    // Cleared first, so the page is over even if the abort procedure stops it or writing fails.
    // The job itself stays open until end_doc or abort_doc.
    c->in_page = false;
    if (c->abort != nullptr && !c->abort(dc, 0)) return kSpAppAbort;
    return write_page(dc, *c) ? 1 : kSpOutOfDisk;
}

int end_doc(pg::DcId dc)
{
    PrinterContext* c = context(dc);
    if (c == nullptr || !c->in_doc) return kSpError;
    cairo_surface_finish(c->pdf);
    // Read after the finish, which writes the remaining output, and before the destroy, which may
    // free the surface.
    const bool written = cairo_surface_status(c->pdf) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(c->pdf);
    c->pdf = nullptr;
    c->in_doc = false;
    if (!written) {
        std::remove(c->file.c_str());
        return kSpOutOfDisk;
    }
    if (c->printer.driver == kCupsDriver) {
        // Both return a job number, with 0 or less meaning failure. The file is removed right
        // after, so a submitter must have read or copied it by the time it returns.
        const int job = g_submitter ? g_submitter(c->printer.port, c->file, c->title)
                                    : cupsPrintFile(c->printer.port.c_str(), c->file.c_str(), c->title.c_str(), 0, nullptr);
        std::remove(c->file.c_str());
        if (job <= 0) return kSpError;
    }
    return 1;
}

int abort_doc(pg::DcId dc)
{
    PrinterContext* c = context(dc);
    if (c == nullptr || !c->in_doc) return kSpError;
    drop_job(*c, true);
    return 1;
}

void set_submitter(Submitter submitter) { g_submitter = std::move(submitter); }

namespace test {
// nullopt ends the substitution, so the next call asks g_test_reports or the server again.
void set_queues(std::optional<std::vector<Printer>> queues) { g_test_queues = std::move(queues); }
void set_queue_reports(std::optional<std::vector<QueueReport>> reports) { g_test_reports = std::move(reports); }
}  // namespace test

}  // namespace plat::print
