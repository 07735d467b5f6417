// setChunk of any bytes, as a program (first byte odd) or a bank: what the plug-in then hands
// out must read back into the same bytes.

#include <cstring>
#include <vector>

#include "dxwrapper/fuzz/fuzz_host.h"

namespace {

OrbPluginRecord* g_record = nullptr;

std::vector<uint8_t> chunk_of(OrbPluginRecord* r, int index)
{
    void* data = nullptr;
    const intptr_t size = r->dispatch(r, plugOpGetChunk, index, 0, &data, 0.0f);
    return size > 0 ? std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size)
                    : std::vector<uint8_t>{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_record == nullptr) {
        if (!fuzz_start_runtime()) std::abort();
        const Guid amp = fuzz_ladspa_class(1049, "amp_stereo");
        g_record = dx_filterhost_main(fuzz_host, reinterpret_cast<const uint8_t*>(&amp));
        if (g_record == nullptr) std::abort();
        g_record->dispatch(g_record, plugOpOpen, 0, 0, nullptr, 0.0f);
    }
    if (size == 0) return 0;
    const int index = (data[0] & 1) != 0 ? 1 : 0;
    std::vector<uint8_t> input(data + 1, data + size);
    // Inputs that begin with the filter's class id reach the state copy.
    if (input.size() >= 16 && (data[0] & 2) != 0) {
        const Guid amp = fuzz_ladspa_class(1049, "amp_stereo");
        std::memcpy(input.data(), &amp, 16);
    }
    g_record->dispatch(g_record, plugOpSetChunk, index, int32_t(input.size()), input.data(), 0.0f);
    const std::vector<uint8_t> first = chunk_of(g_record, index);
    std::vector<uint8_t> again = first;
    g_record->dispatch(g_record, plugOpSetChunk, index, int32_t(again.size()), again.data(), 0.0f);
    if (chunk_of(g_record, index) != first) std::abort();
    return 0;
}
