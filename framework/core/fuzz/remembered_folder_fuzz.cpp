// Fuzz target of the file selector's remembered folder: the first byte picks a selector with no
// type, a type without extension or one with an extension (its value under the directories
// key) and the stored value's type, the rest is the stored bytes, ended or not. The folder
// taken is offered as the initial path: a folder path whose full text, folder and base name
// are whole texts; only a text value is taken, and one of any bytes always is. Errors are fine; crashes, leaks, reads
// past the value and sanitizer reports are not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "framework/core/file_selector.h"
#include "framework/core/file_type.h"
#include "framework/core/path.h"
#include "framework/core/string.h"
#include "platform/registry/registry.h"

namespace reg = plat::reg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = reg::use_memory_store();
    (void)ready;
    if (size < 1 || size > 4096)
        return 0;
    const uint8_t choice = data[0];
    const int which = choice % 3;
    FFileType plain("TEXT", nullptr);
    FFileType named("SONG", "all");
    FFileType* type = which == 0 ? nullptr : which == 1 ? &plain : &named;
    const char* key = which == 2 ? UFileSelector::kDirectoriesKey : UFileSelector::kProgramKey;
    const char* name = which == 2 ? "all" : "Directories";

    reg::delete_key(reg::local_machine, UFileSelector::kProgramKey);
    reg::KeyRef k;
    if (reg::create(reg::local_machine, key, reg::Access::ReadWrite, &k) != plat::Error::Success)
        return 0;
    const auto stored = static_cast<reg::Type>((choice / 3) % 5);
    reg::set(k, name, stored, data + 1, static_cast<uint32_t>(size - 1));
    reg::close(k);

    UFileSelector selector(UFileSelector::kOpenOne, "Fuzz", type, nullptr);
    selector.takeRememberedFolder();
    FNPath* start = selector.initialPath();
    if (start == nullptr) {
        if (stored == reg::Type::Text && size > 1)
            std::abort();  // a text value of any bytes is taken
        return 0;
    }
    if (!start->isFolder())
        std::abort();
    CmString full, base;
    start->fullPathString(full);
    start->getBaseName(base);
    for (const CmString* text : {static_cast<const CmString*>(&full), static_cast<const CmString*>(&base), &start->folder()})
        if (std::strlen(text->getText()) != size_t(text->length()))
            std::abort();
    return 0;
}
