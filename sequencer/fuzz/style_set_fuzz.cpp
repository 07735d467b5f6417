// Outside data through the style set reader: a style set file of any content. The records
// taken are written and read again, and must come back the same.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sequencer/style/style_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    StyleSetEntry entries[kStyleSetMaxRecords];
    const int16_t n = read_style_set_image(data, size, entries);
    if (n < 0 || n > kStyleSetMaxRecords) std::abort();
    if (n == 0) return 0;
    static uint8_t image[kStyleSetMaxRecords * kStyleSetRecordBytes];
    const int32_t bytes = write_style_set_image(entries, n, image);
    StyleSetEntry back[kStyleSetMaxRecords];
    if (read_style_set_image(image, static_cast<size_t>(bytes), back) != n) std::abort();
    for (int16_t i = 0; i < n; ++i)
        if (back[i].slot != entries[i].slot || std::memcmp(back[i].head, entries[i].head, sizeof back[i].head) != 0)
            std::abort();
    return 0;
}
