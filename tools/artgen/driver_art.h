#pragma once
// The wave-device driver's own bitmaps, drawn by code over the sixteen colours:
//   125  the active box of an inactive port: an empty grey box (10 x 10)
//   126  the active box of an active port: a black box with a white cross (10 x 10)

#include <vector>

#include "tools/artgen/program_art.h"

namespace artgen {

ColourArt driver_active_box_bitmap(bool active);
// 125 and 126, in that order.
std::vector<ColourArt> wave_driver_bitmaps();

}  // namespace artgen
