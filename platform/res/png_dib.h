#pragma once
// PNG images to packed DIBs: the one PNG reader of the platform layer, for the resource
// compiler's bitmap, icon and cursor sources and for the drawing layer's PNG files.
//   colour with alpha (or a transparent colour), grey with alpha -> 32 bpp, blue green red alpha
//   colour without alpha                                         -> 24 bpp
//   palette of 2, 4 or 8 bits                                     -> 8 bpp with the palette
//   palette or grey of 1 bit                                      -> 1 bpp with the palette
//                                                                    (grey: black, white)
//   grey of 2, 4 or 8 bits                                        -> 8 bpp, 256 greys
// 16-bit samples are cut to 8. Rows are written bottom up. With `force_32bpp` every image
// becomes 32 bpp with its alpha (palette transparency included), as icons and cursors need.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace plat::res {

// False with a message in `error` when the data is not a PNG image libpng can read, or when a
// side is larger than 32767 pixels.
bool png_to_dib(std::span<const uint8_t> png, bool force_32bpp, std::vector<uint8_t>* dib, std::string* error);

}  // namespace plat::res
