// Fuzz target of the archived drawing objects and values: the first input byte chooses the
// byte order and the kind (a colour, brush, pen, font, float value or string value, or the
// whole as an archive whose root may be any of them), the rest is read as the object's
// contents through the archive's stream. An object that reads is written, read into a fresh
// object of its kind and written again: the two images must match. Errors are fine; crashes,
// hangs, leaks and sanitizer reports are not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>
#include "framework/core/archive.h"
#include "framework/core/fuzz/read_graph.h"
#include "framework/core/memory_stream.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/pen.h"
#include "framework/ui/values/float_value.h"
#include "framework/ui/values/string_value.h"

namespace {

using Make = std::function<CmObject*()>;

const std::vector<Make>& kinds()
{
    static const std::vector<Make> makers = {
        [] { return new UColor; },       [] { return new UBrush; },      [] { return new UPen; },
        [] { return new UFont; },        [] { return new UFloatValue; }, [] { return new UStringValue; },
    };
    return makers;
}

// The object's image as it writes it, in the given byte order.
std::vector<uint8_t> image(CmObject& object, int16_t swap)
{
    FMemoryStream out;
    out.setSwapBytes(swap);
    FArchive writer(out, true);
    if (!object.write(writer))
        std::abort();
    const auto* bytes = static_cast<const uint8_t*>(out.data());
    return std::vector<uint8_t>(bytes, bytes + out.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    const int16_t swap = int16_t(data[0] & 0x80 ? 1 : 0);
    std::vector<uint8_t> bytes(data + 1, data + size);
    FMemoryStream stream(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    stream.setSwapBytes(swap);
    FArchive archive(stream, false);
    const size_t kind = (data[0] & 0x7F) % (kinds().size() + 1);
    if (kind == kinds().size()) {
        releaseAll(archive.readRoot());
        return 0;
    }
    std::unique_ptr<CmObject> object(kinds()[kind]());
    if (!object->read(archive))
        return 0;
    const std::vector<uint8_t> first = image(*object, swap);
    FMemoryStream again(first.empty() ? nullptr : const_cast<uint8_t*>(first.data()), int32_t(first.size()));
    again.setSwapBytes(swap);
    FArchive reader(again, false);
    std::unique_ptr<CmObject> fresh(kinds()[kind]());
    if (!fresh->read(reader) || image(*fresh, swap) != first)
        std::abort();
    return 0;
}
