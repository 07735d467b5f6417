// A part colour chunk of any length as the song reader hands it over: whatever it holds, the
// names stay zero-ended, and the table written from it reads back to the same table.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "editors/part_colours.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::vector<uint8_t> chunk(data, data + size);
    read_part_colours(chunk.data(), int32_t(chunk.size()));
    for (const PartColourEntry& e : partColourTable.entries)
        if (strnlen(e.name, sizeof e.name) == sizeof e.name)
            std::abort();
    uint8_t written[kPartColourChunkBytes];
    if (write_part_colours(written, sizeof written) != kPartColourChunkBytes)
        std::abort();
    const PartColourTable first = partColourTable;
    read_part_colours(written, sizeof written);
    if (std::memcmp(&first, &partColourTable, sizeof first) != 0)
        std::abort();
    return 0;
}
