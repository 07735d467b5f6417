// A loop-slice file, damaged: its slice block is read; a block found must lie within the
// file, begin with the slice word and be freed again. Its slice list is read too: a list
// found has slices, all of them inside the block.

#include <cstdlib>

#include "platform/base/fuzz/host_memory_figures.h"
#include "audio/files/aiff_files.h"
#include "audio/commands/audio_import.h"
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
    int32_t count = 0;
    uint8_t* slices = readLoopSlices(path.c_str(), &count);
    if (slices == nullptr) return 0;
    if (count < 1 || static_cast<size_t>(kFirstSliceAt) + static_cast<size_t>(count) * kSliceEntryBytes > size) std::abort();
    // Every entry is read, as the import does: the address sanitizer sees one outside.
    volatile uint32_t last = 0;
    for (int32_t i = 0; i < count; ++i) last = get_be32(slices + kFirstSliceAt + i * kSliceEntryBytes + 8);
    (void)last;
    Mfree(slices);
    return 0;
}
