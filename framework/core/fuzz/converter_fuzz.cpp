// Fuzz target of the converter's file reading: the input is a dropped text file or clipboard
// text, read into a string through UConverter::readObject as drag and drop reads it. The
// first byte chooses the stream's type (the text type, one that matches by extension only,
// or one no filter knows); the string read is written back and must come out as its bytes.
// Errors are fine; crashes, hangs, leaks and sanitizer reports are not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "framework/core/converter.h"
#include "framework/core/memory_stream.h"
#include "framework/core/string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    UConverter* converter = UConverter::current();
    if (converter == nullptr)
        return 0;
    FFileType text("TEXT", nullptr);
    if (converter->findFileFilter("CmString", &text) == nullptr)
        UConverter::addStandardFilters();

    const FFileType types[] = {FFileType("TEXT", "txt"), FFileType("????", "TXT"),
                               FFileType("MIDI", "mid")};
    FMemoryStream in(const_cast<uint8_t*>(data) + 1, static_cast<int32_t>(size - 1));
    in.setFileType(types[data[0] % 3]);
    CmObject* object = converter->readObject(&in, "CmString");
    if (object == nullptr)
        return 0;
    auto* string = static_cast<CmString*>(object);
    FMemoryStream out;
    out.setFileType(types[0]);
    const bool written = converter->writeObject(string, &out);
    if (written != (string->length() > 0) ||
        (written && (out.size() != string->length() ||
                     std::memcmp(out.data(), string->getText(), out.size()) != 0)))
        std::abort();
    object->release();
    return 0;
}
