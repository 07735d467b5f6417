// Fuzz target of a SoundFont set file image. A refused image leaves the entries as they were;
// an image read is written and read again: the entries must come back the same, and the
// written image must be the read part of the input.
// Errors are fine; crashes and sanitizer reports are not.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "devices/soundfont_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> input(data, data + size);
    std::vector<SoundFontSetEntry> entries = {{9, "kept"}};
    if (!read_soundfont_set(input.data(), input.size(), entries)) {
        if (entries.size() != 1 || entries[0].bank != 9 || entries[0].path != "kept")
            __builtin_trap();
        return 0;
    }
    const std::vector<uint8_t> written = write_soundfont_set(entries);
    std::vector<SoundFontSetEntry> back;
    if (!read_soundfont_set(written.data(), written.size(), back) || back.size() != entries.size())
        __builtin_trap();
    for (size_t i = 0; i < back.size(); ++i)
        if (back[i].bank != entries[i].bank || back[i].path != entries[i].path)
            __builtin_trap();
    // Paths with a zero inside come back shorter; the others give the input's bytes again.
    bool plain = true;
    for (const SoundFontSetEntry& e : entries)
        plain = plain && std::memchr(e.path.data(), 0, e.path.size()) == nullptr;
    if (plain && (written.size() > input.size() || std::memcmp(written.data(), input.data(), written.size()) != 0))
        __builtin_trap();
    return 0;
}
