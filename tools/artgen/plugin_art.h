#pragma once
// The plug-in editors' bitmaps, given only by number and size: each library's pictures, drawn
// by code so that the build makes them the same every time. White is the key colour where a
// handle or lamp must let the picture below show through.

#include <string>
#include <vector>

#include "tools/artgen/program_art.h"

namespace artgen {

// The library's pictures ("zeph", "roomshine", "kb3", "kd4"); none for another name.
std::vector<ColourArt> plugin_bitmaps(const std::string& library);

}  // namespace artgen
