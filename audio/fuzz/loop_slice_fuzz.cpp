// A loop-slice file, damaged: its slice block is read; a block found must lie within the
// file, begin with the slice word and be freed again.

#include <cstdlib>

#include "audio/aiff_files.h"
#include "audio/fuzz/fuzz_file.h"
#include "services/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = fuzz_file(data, size, ".slx");
    int32_t position = 0;
    uint8_t* block = read_loop_slice_block(path.c_str(), &position);
    if (block == nullptr) {
        if (position != -1) std::abort();
        return 0;
    }
    if (position < 12 || static_cast<size_t>(position) + 16 > size || get_be32(block) != 0xD1D1D1DAu) std::abort();
    Mfree(block);
    return 0;
}
