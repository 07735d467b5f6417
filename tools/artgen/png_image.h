#pragma once
// A cursor as an 8-bit RGBA PNG: black and white opaque, clear pixels fully transparent (the
// resource compiler makes the cursor's mask from the alpha). No time or text chunks, so the
// same picture always gives the same bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/artgen/cursor_art.h"

namespace artgen {

// Empty with a message in `error` when the image cannot be encoded.
std::vector<uint8_t> png_of(const CursorArt& art, std::string* error);
// Any picture of RGBA rows from the top, the same way.
std::vector<uint8_t> png_of_rgba(int width, int height, std::vector<uint8_t> pixels, std::string* error);
// Writes the bytes under a temporary name and renames them into place, so a reader never sees
// half a file; false with a message.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace artgen
