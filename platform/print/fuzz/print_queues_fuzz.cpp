// The printer list over any queues the print server reports: up to four queues, each a name
// (a length byte, then its bytes), a flags byte (bit 0 the default queue, bit 1 a default
// media), the media's name (a byte: one of the standard names, else that many bytes), its six
// sizes and margins (four bytes each) and up to four options (a key byte: one of the keys the
// list reads, else that many bytes; a value of a length byte and its bytes); then a device
// description of the caller (its fields, orientation, paper number, length, width and
// quality). Every printer offered has a paper, margins, orientation and resolution in range;
// the profile's entry fits its buffer and names a printer; each printer's driver describes it,
// and an information context of it, with its own or the caller's description, has a page of
// at least one pixel at a resolution in range.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/dc.h"
#include "platform/print/print.h"

namespace {

namespace pp = plat::print;
namespace pg = plat::gfx;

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
    int16_t i16() { return int16_t(u8() | u8() << 8); }
    // The server's texts are C strings: they end at a zero byte.
    std::string text(size_t length)
    {
        std::string s;
        for (size_t i = 0; i < length && p < end; ++i) s.push_back(char(*p++));
        return s.c_str();
    }
};

constexpr const char* kMediaNames[] = {"iso_a4_210x297mm", "na_letter_8.5x11in", "iso_a3_297x420mm", "custom_1x1mm"};
constexpr const char* kKeys[] = {"orientation-requested", "printer-resolution", "ORIENTATION-REQUESTED", "media"};

void check(bool holds)
{
    if (!holds) std::abort();
}

void check_context(pg::DcId ic)
{
    check(static_cast<bool>(ic));
    check(pp::is_printer_dc(ic));
    check(pg::dc_caps(ic, pg::Cap::HorzRes) >= 1 && pg::dc_caps(ic, pg::Cap::VertRes) >= 1);
    check(pg::dc_caps(ic, pg::Cap::PhysicalWidth) >= 1 && pg::dc_caps(ic, pg::Cap::PhysicalHeight) >= 1);
    const int dpi = pg::dc_caps(ic, pg::Cap::LogPixelsX);
    check(dpi >= 72 && dpi <= 1200);
    check(pg::dc_caps(ic, pg::Cap::PhysicalOffsetX) >= 0 && pg::dc_caps(ic, pg::Cap::PhysicalOffsetY) >= 0);
    pp::delete_dc(ic);
    check(!pp::is_printer_dc(ic));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, data + size};
    std::vector<pp::QueueReport> reports;
    const int queues = in.u8() % 5;
    for (int q = 0; q < queues; ++q) {
        pp::QueueReport r;
        r.name = in.text(in.u8() % 48);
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
        for (int o = in.u8() % 5; o > 0; --o) {
            const uint8_t key = in.u8();
            std::string name = key < 4 ? kKeys[key] : in.text(key % 32);
            std::string value = in.text(in.u8() % 16);
            r.options.emplace_back(std::move(name), std::move(value));
        }
        reports.push_back(std::move(r));
    }
    pp::DeviceMode caller{};
    caller.fields = uint32_t(in.i32());
    caller.orientation = in.i16();
    caller.paper_size = in.i16();
    caller.paper_length = in.i16();
    caller.paper_width = in.i16();
    caller.print_quality = in.i16();
    caller.size = sizeof caller;
    pp::test::set_queue_reports(reports);

    const std::vector<pp::Printer> printers = pp::printers();
    check(printers.size() == reports.size() + 1);
    check(printers.back().name == pp::kPdfPrinterName && printers.back().driver == std::string(pp::kPdfDriver));
    for (const pp::Printer& p : printers) {
        check(p.paper_width >= 1 && p.paper_length >= 1 && p.paper_size >= 0);
        check(p.orientation == pp::kPortrait || p.orientation == pp::kLandscape);
        check(p.dpi >= 72 && p.dpi <= 1200);
        for (int16_t m : p.margin) check(m >= 0);

        const uintptr_t driver = pp::load_driver(p.driver + ".drv");
        check(driver != 0);
        const pp::ExtDeviceModeProc entry = pp::driver_entry(driver, pp::kExtDeviceModeOrdinal);
        check(entry != nullptr);
        check(entry(p.name.c_str(), p.port.c_str(), nullptr, 0) == int(sizeof(pp::DeviceMode)));
        pp::DeviceMode own{};
        check(entry(p.name.c_str(), p.port.c_str(), &own, pp::kDmCopy) == 1);
        check(std::memchr(own.device_name, 0, sizeof own.device_name) != nullptr);
        pp::free_driver(driver);
        // A name that an earlier queue also has describes the earlier one.
        if (pp::find_printer(p.name)->driver != p.driver) continue;
        check_context(pp::create_ic(p.driver, p.name, p.port, &own));
        check_context(pp::create_ic(p.driver, p.name, p.port, &caller));
    }

    const std::string entry = pp::default_printer_entry();
    const size_t max = size_t(in.u8());
    const std::string profile = pp::profile_string("Windows", "device", max);
    check(max == 0 ? profile.empty() : profile.size() < max && entry.compare(0, profile.size(), profile) == 0);
    // The entry is "device,driver,port" of a printer offered.
    bool named = false;
    for (const pp::Printer& p : printers) named = named || entry == p.name + "," + p.driver + "," + p.port;
    check(named);
    pp::test::set_queue_reports(std::nullopt);
    return 0;
}
