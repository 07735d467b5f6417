// The mixer windows' stored positions read from outside bytes, then written and read back.
#include <cstdlib>
#include "mixer/mixer_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (!read_window_positions(data, int32_t(size))) return 0;
    const std::vector<uint8_t> once = write_window_positions();
    if (once.empty() || !read_window_positions(once.data(), int32_t(once.size())) || write_window_positions() != once)
        std::abort();
    return 0;
}
