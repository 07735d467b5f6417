// The printer choice over any queues the print server reports: the system's default printer
// (the profile's "device,driver,port" entry) is taken with its description and paper, the server's
// list changes and the default is taken again, then the printer chosen is taken once more as the
// current one. The input holds a song's page record (18 bytes, as the song file stores it), then
// two lists of up to four queues, each a name (a length byte, then its bytes), a flags byte
// (bit 0 the default queue, bit 1 a default media), the media's name (a byte: one of the
// standard names, else that many bytes) and its six sizes and margins (four bytes each). A
// default printer whose name the entry can carry is chosen with its description; the current
// one stays chosen; a printer's paper leaves the page in its units; everything chosen is given
// back at the end.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/print/print.h"
#include "shell/dialogs/printing.h"

namespace {

namespace pp = plat::print;

struct Bytes {
    const uint8_t* p;
    const uint8_t* end;
    uint8_t u8() { return p < end ? *p++ : 0; }
    int32_t i32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(u8()) << (8 * i);
        return int32_t(v);
    }
    // The server's texts are C strings: they end at a zero byte.
    std::string text(size_t length)
    {
        std::string s;
        for (size_t i = 0; i < length && p < end; ++i) s.push_back(char(*p++));
        return s.c_str();
    }
};

constexpr const char* kMediaNames[] = {"iso_a4_210x297mm", "na_letter_8.5x11in", "iso_a3_297x420mm", "custom_1x1mm"};

std::vector<pp::QueueReport> queues(Bytes& in)
{
    std::vector<pp::QueueReport> reports;
    for (int q = in.u8() % 5; q > 0; --q) {
        pp::QueueReport r;
        r.name = in.text(in.u8() % 40);
        const uint8_t flags = in.u8();
        r.is_default = (flags & 1) != 0;
        r.has_media = (flags & 2) != 0;
        const uint8_t media = in.u8();
        r.media = media < 4 ? kMediaNames[media] : in.text(media % 32);
        r.width = in.i32();
        r.length = in.i32();
        r.left = in.i32();
        r.top = in.i32();
        r.right = in.i32();
        r.bottom = in.i32();
        reports.push_back(std::move(r));
    }
    return reports;
}

void check(bool holds)
{
    if (!holds) std::abort();
}

// A name the print server gives a queue: printable, no space, tab, '/', '\\', '#' or quote. One
// with a comma cannot be told from the driver after it in the entry.
bool queue_name(const std::string& name)
{
    if (name.empty()) return false;
    for (char c : name)
        if (c <= ' ' || c > '~' || std::strchr("/\\#'\",", c) != nullptr) return false;
    return true;
}

// Whether the entry "device,driver,port" names a printer offered whose names it can carry (a
// port, the queue's name for the server's queues, never begins with a space there).
bool nameable(const std::string& entry)
{
    bool can = false;
    for (const pp::Printer& p : pp::printers())
        if (entry == p.name + "," + p.driver + "," + p.port)
            can = (p.driver == pp::kPdfDriver || queue_name(p.name)) && entry.size() < 128;
    return can;
}

// The default printer is chosen with its description, when the entry can name it.
void check_default_chosen()
{
    const std::string entry = pp::default_printer_entry();
    if (!nameable(entry)) return;
    check(printer_state.device_names == entry);
    check(printer_state.names_are_default);
    check(printer_state.device_mode != nullptr);
    check(std::memchr(printer_state.device_mode->device_name, 0, sizeof printer_state.device_mode->device_name) != nullptr);
}

// A printer's paper, once applied, leaves the page in one of the two units; without a printer
// the page stays as the song stored it, and its layout must still be computed safely.
void check_page()
{
    if (printer_state.device_mode != nullptr) check(page_setup.units == 0 || page_setup.units == 1);
    const int16_t zoom[4] = {1, 1, 1, 1};
    ClassicRect printable, paper;
    page_layout_rects(&printable, &paper, zoom);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(PageSetup)) return 0;
    std::memcpy(&page_setup, data, sizeof(PageSetup));
    Bytes in{data + sizeof(PageSetup), data + size};
    const std::vector<pp::QueueReport> first = queues(in);
    const std::vector<pp::QueueReport> second = queues(in);

    pp::test::set_queue_reports(first);
    update_printer_setup(0);
    check_default_chosen();
    check_page();

    pp::test::set_queue_reports(second);
    refresh_printer_list();
    check_default_chosen();
    check_page();

    const std::string chosen = printer_state.device_names;
    const bool described = printer_state.device_mode != nullptr;
    update_printer_setup(1);
    if (nameable(chosen)) check(printer_state.device_names == chosen);
    check(!described || printer_state.device_mode != nullptr);
    check_page();

    free_printer_state();
    check(printer_state.device_mode == nullptr && printer_state.device_names.empty());
    pp::test::set_queue_reports(std::nullopt);
    return 0;
}
