// Fuzz target of the archived polygon: the first input byte chooses the byte order, the rest
// is read as the contents of a polygon through the archive's stream, as a drawing archive
// reads it, then written again. Errors are fine; crashes, hangs, leaks and sanitizer
// reports are not.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "framework/core/archive.h"
#include "framework/core/memory_stream.h"
#include "framework/ui/geometry/polygon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    FMemoryStream stream(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    stream.setSwapBytes(int16_t(data[0] & 1));
    FArchive archive(stream, false);
    UPolygon polygon;
    if (polygon.read(archive)) {
        FMemoryStream out;
        FArchive writer(out, true);
        polygon.write(writer);
    }
    return 0;
}
