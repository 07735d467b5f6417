// A slice table block, damaged: its entries are read as the import reads them. No entry may
// lie past the block (the address sanitizer sees one read outside it), and a count that runs
// past the block is cut to the entries that fit.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/slice_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x100000) return 0;
    // The block on its own allocation, so that a read past it is seen.
    auto* block = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (size > 0) std::memcpy(block, data, size);
    const std::vector<SliceEntry> entries = read_slice_entries(block, static_cast<int32_t>(size));
    const size_t room = size >= kSliceTableFirst ? (size - kSliceTableFirst) / kSliceTableEntry : 0;
    const size_t stated = size >= kSliceTableCount + 2 ? (size_t{data[kSliceTableCount]} << 8 | data[kSliceTableCount + 1]) : 0;
    if (entries.size() != (stated < room ? stated : room)) std::abort();
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint8_t* at = data + kSliceTableFirst + i * kSliceTableEntry;
        const auto first = static_cast<int32_t>(uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3]);
        if (entries[i].first != first) std::abort();
    }
    std::free(block);
    return 0;
}
