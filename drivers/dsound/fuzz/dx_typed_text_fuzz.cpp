// The DirectSound driver's setup editors over any typed text: the bytes give a port's buffer
// frames and count, then the text. The buffer size field keeps 0..16384 while typed and
// 512..16384 once left, the offset field the port's range for either direction, a name cell
// fits its column or is a first character and "..."; a value inside its range comes back as
// it was read. Anything else aborts.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/common/cell_values.h"
#include "drivers/dsound/dx_setup_dialog.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    dravdx::DravPortRecord port{};
    port.bufferFrames = dravdx::kMinBufferFrames + (uint32_t(data[0]) << 8 | data[1]) % (dravdx::kMaxBufferFrames + 1);
    port.bufferCount = static_cast<uint16_t>(1 + data[2] % 16);
    const int width = data[3];
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    const char* typed = text.c_str();   // the field's text ends at its first NUL, as an edit's does

    for (bool leaving : {false, true}) {
        bool replaced = false;
        const int32_t kept = dravdx::acceptedDxBufferSize(typed, leaving, &replaced);
        check(kept >= (leaving ? int32_t(dravdx::kMinBufferFrames) : 0) && kept <= int32_t(dravdx::kMaxBufferFrames));
        check(replaced == (kept != readFieldNumber(typed)));
    }
    const int64_t ring = int64_t{port.bufferFrames} * port.bufferCount;
    for (bool input : {false, true}) {
        bool replaced = false;
        const int32_t kept = dravdx::acceptedDxOffset(typed, port, input, &replaced);
        check(kept >= (input ? -int64_t{port.bufferFrames} : -ring) && kept <= ring);
        check(replaced == (kept != readOffsetField(typed)));
    }
    // A name cell measured at 6 pixels a character.
    const auto measure = [](const std::string& t) { return int(t.size()) * 6; };
    const std::string name(typed);
    const std::string cell = fitText(name, width, measure);
    check(cell == name || measure(cell) <= width - 5 || (cell.size() == 4 && cell.substr(1) == "..."));
    check(cell.empty() == name.empty());
    return 0;
}
