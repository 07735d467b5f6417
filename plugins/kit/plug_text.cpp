/*
 * Copies texts into fixed-size buffers through one bounded scan, so a source needs no terminator
 * within its first size - 1 characters.
 */
#include "plugins/kit/plug_text.h"

#include <cstring>

#include "plugins/kit/orb_protocol.h"

void copy_text(char* to, const char* from, std::size_t size) {
    if (size == 0) return;
    const std::size_t n = strnlen(from, size - 1);
    std::memcpy(to, from, n);
    to[n] = 0;
}

void copy_listed_text(char* text, const char* const* list, int count, int index) {
    if (index >= 0 && index < count) copy_text(text, list[index], kOrbParamTextSize);
}
