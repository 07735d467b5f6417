// Fuzz target of an archived parameter event. A refused archive leaves the event as it was; an
// event read is written and read again: tag, start and start value must come back bit for bit.
// Errors are fine; crashes and sanitizer reports are not.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "devices/event.h"
#include "framework/core/archive.h"
#include "framework/core/memory_stream.h"

namespace {

bool readInto(PParamEvent& event, uint8_t* data, size_t size)
{
    FMemoryStream stream(size == 0 ? nullptr : data, int32_t(size));
    FArchive archive(stream, false);
    return event.read(archive);
}

bool same(const PParamEvent& a, const PParamEvent& b)
{
    const double startA = a.getStart(), startB = b.getStart();
    const float valueA = a.getStartValue(), valueB = b.getStartValue();
    return a.getTag() == b.getTag() && std::memcmp(&startA, &startB, sizeof startA) == 0 &&
           std::memcmp(&valueA, &valueB, sizeof valueA) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    PParamEvent event(3.0, 7, 0.5f);
    const PParamEvent before(event);
    if (!readInto(event, input.data(), input.size())) {
        if (!same(event, before))
            __builtin_trap();
        return 0;
    }
    FMemoryStream stream;
    {
        FArchive archive(stream, true);
        if (!event.write(archive))
            __builtin_trap();
    }
    PParamEvent back;
    if (!readInto(back, stream.data(), size_t(stream.size())) || !same(back, event))
        __builtin_trap();
    return 0;
}
