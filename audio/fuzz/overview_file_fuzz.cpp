// An overview file, damaged: read as mono and as stereo; an overview read is written and read
// again, and the two must hold the same entries.

#include <cstdlib>
#include <cstring>

#include "platform/base/fuzz/host_memory_figures.h"
#include "audio/files/audio_file_io.h"
#include "audio/fuzz/fuzz_file.h"
#include "audio/files/overview_files.h"
#include "services/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = fuzz_file(data, size, ".ovw");
    for (int16_t stereo : {0, 1}) {
        OverviewData* first = read_overview_file(path.c_str(), stereo);
        if (first == nullptr) continue;
        int32_t frames = static_cast<int32_t>(get_be32(data + 10));
        if (write_overview_file(path.c_str(), first, frames) != 1) std::abort();
        OverviewData* again = read_overview_file(path.c_str(), stereo);
        if (again == nullptr || again->bytes_per_channel != first->bytes_per_channel ||
            std::memcmp(again->first, first->first, static_cast<size_t>(first->bytes_per_channel) * (stereo + 1)) != 0)
            std::abort();
        Mfree(first);
        Mfree(again);
        fuzz_file(data, size, ".ovw");
    }
    return 0;
}
