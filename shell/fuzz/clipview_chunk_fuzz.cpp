// Feeds bytes as the video monitor's song chunk "J300" through its read callback; whatever
// was taken is written and read again, which must give the same record. Errors are fine;
// crashes, leaks and hangs are not.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "shell/start/modules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> record(data, data + size);
    std::memset(clipviewFileName, 0, sizeof clipviewFileName);
    if (clipview_chunk_read(1, 0, record.data(), static_cast<int32_t>(record.size())) != 1) {
        if (clipviewFileName[0] != 0) std::abort(); // a refused record changes nothing
        return 0;
    }
    std::vector<uint8_t> written(kClipviewChunkSize), again(kClipviewChunkSize);
    if (clipview_chunk_write(0, written.data(), kClipviewChunkSize) != 1) std::abort();
    if (clipview_chunk_read(1, 0, written.data(), kClipviewChunkSize) != 1) std::abort();
    clipview_chunk_write(0, again.data(), kClipviewChunkSize);
    if (written != again) std::abort();
    return 0;
}
