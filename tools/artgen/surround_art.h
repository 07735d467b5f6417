#pragma once
// The surround panner's pictures, drawn by code over the sixteen colours:
//   18200 the full view's background, a floor plan of five speakers round a square pad
//         (322 x 282, the pad inset by 40)
//   18203 the full view's pad handle (12 x 12), light grey outside the disc
//   18204 the compact view's background (72 x 64, the pad inset by 4)
//   18202 the compact view's pad handle (6 x 6)

#include <vector>

#include "tools/artgen/program_art.h"

namespace artgen {

// 18200, 18203, 18204, 18202, in that order.
std::vector<ColourArt> surround_bitmaps();

}  // namespace artgen
