// Fuzz target of the archived column list: the input is read as an archive whose root is a
// column list's contents, as the lists that keep their column settings read it, then written
// again. Errors are fine; crashes, hangs, leaks and sanitizer reports are not.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "framework/core/archive.h"
#include "framework/core/memory_stream.h"
#include "framework/ui/views/column_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    FMemoryStream stream(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    FArchive archive(stream, false);
    auto* list = new UColumnList(3);
    if (archive.readContents(*list)) {
        // What was read must hold together: spans, positions and the written form.
        list->totalWidth();
        list->idAtX(list->totalWidth() / 2);
        FMemoryStream out;
        FArchive writer(out, true);
        writer.writeContents(*list);
    }
    list->release();
    return 0;
}
