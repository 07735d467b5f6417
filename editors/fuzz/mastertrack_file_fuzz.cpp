// Tempo-track files as they come from disk: a file that reads must write back to an image that
// reads to the same records.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "editors/tempo/mastertrack_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<TempoMapRecord> records;
    if (!mastertrack_mtk_records(data, size, &records))
        return 0;
    const std::vector<uint8_t> image = mastertrack_mtk_image_of(records);
    std::vector<TempoMapRecord> again;
    if (!mastertrack_mtk_records(image.data(), image.size(), &again) || again.size() != records.size() ||
        std::memcmp(again.data(), records.data(), records.size() * sizeof(TempoMapRecord)) != 0)
        std::abort();
    return 0;
}
