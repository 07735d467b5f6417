// Fuzz target of what the driver host reads from outside: the driver entries of the registry
// and the raw samples a driver delivers. The first byte chooses. Even: the rest is a registry
// store in text form; the driver list is read from it and every name copied (no driver is
// created: that would load whatever module the entry names). Odd: the next two bytes are a
// DravSampleType and a target layout, the rest samples converted in place. Refusals are fine;
// crashes, hangs, writes beyond the samples and sanitizer reports are not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/driver/driver_list.h"
#include "engine/driver/sample_format.h"
#include "platform/registry/registry.h"

namespace {

void readList(std::string_view text) {
    if (!plat::reg::use_memory_store(text)) return;
    SmDriverList list;
    char names[4][kSmListNameBytes];
    char* buffers[] = {names[0], names[1], names[2], names[3]};
    const int32_t n = list.driverNames(buffers, 4);
    for (int32_t i = 0; i < n; ++i)
        if (std::memchr(names[i], 0, kSmListNameBytes) == nullptr) std::abort();
}

void convert(const uint8_t* data, size_t size) {
    if (size < 2) return;
    SmDriverChannel channel;
    if (!setDriverFormat(channel, data[0])) return;
    const SmSampleFormat targets[] = {kSmInt32LE, kSmInt24LE, kSmInt16LE};
    const SmSampleFormat target = targets[data[1] % 3];
    const auto n = static_cast<int32_t>((size - 2) / 4);
    // The engine buffer holds 4 bytes per sample, whatever the layout; a guard follows it.
    std::vector<uint8_t> buffer(static_cast<size_t>(n) * 4 + 4, 0xA5);
    std::memcpy(buffer.data(), data + 2, static_cast<size_t>(n) * 4);
    convertSamplesInPlace(channel, buffer.data(), n, target);
    for (size_t i = static_cast<size_t>(n) * 4; i < buffer.size(); ++i)
        if (buffer[i] != 0xA5) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if ((data[0] & 1) == 0)
        readList(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    else
        convert(data + 1, size - 1);
    return 0;
}
