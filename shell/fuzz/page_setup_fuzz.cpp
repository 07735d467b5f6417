// Feeds bytes as a song's page record (18 bytes, as the song file stores it) and a device
// description through apply_printer_paper and page_layout_rects with a zoom from the input.
// Any paper number, unit, margin or zoom is fine; a division by zero, an overflow or a read
// past the paper table are not, and margins beyond the paper give an empty printable area.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "platform/print/print.h"
#include "shell/dialogs/printing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace pp = plat::print;
    if (size < sizeof(PageSetup) + 16 + 8) return 0;
    std::memcpy(&page_setup, data, sizeof(PageSetup));
    data += sizeof(PageSetup);
    pp::DeviceMode mode{};
    std::memcpy(&mode.fields, data, 4);
    std::memcpy(&mode.orientation, data + 4, 2);
    std::memcpy(&mode.paper_size, data + 6, 2);
    std::memcpy(&mode.paper_length, data + 8, 2);
    std::memcpy(&mode.paper_width, data + 10, 2);
    const bool with_info = (data[12] & 1) != 0;
    data += 16;
    int16_t zoom[4];
    std::memcpy(zoom, data, 8);
    static const plat::gfx::DcId info = pp::create_ic(pp::kPdfDriver, pp::kPdfPrinterName, "FILE:", nullptr);
    apply_printer_paper(mode, with_info ? info : plat::gfx::DcId{});
    ClassicRect printable, paper;
    page_layout_rects(&printable, &paper, zoom);
    const bool margins_past = int32_t{page_setup.margin_left} + page_setup.margin_right + 3 > page_setup.paper_width;
    if (margins_past && zoom[0] > 0 && zoom[1] > 0 && printable.right > printable.left) std::abort();
    return 0;
}
