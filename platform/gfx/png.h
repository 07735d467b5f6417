#pragma once
// PNG files of surfaces, for screenshots, tests and the resource tools.

#include <memory>
#include <string_view>
#include <vector>

#include "platform/gfx/types.h"

namespace plat::gfx {

class Surface;

// Writes any surface as 8-bit RGB; false (with the last error set) when the file cannot be
// written.
bool png_save(const Surface& s, std::string_view path);
bool png_save_bitmap(GdiId bmp, std::string_view path);

// Reads any PNG into a 32-bit surface through res::png_to_dib, so the samples are those of
// the file (16-bit ones cut to 8) and a side may be at most 32767 pixels; alpha, when asked
// for, gets one byte per pixel (255 for opaque files). Null for a missing or damaged file.
std::unique_ptr<Surface> png_load(std::string_view path, std::vector<uint8_t>* alpha = nullptr);
// A 32-bit bitmap of a PNG file.
GdiId bitmap_from_png(std::string_view path);

} // namespace plat::gfx
