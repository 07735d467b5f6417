// The wave-device driver's active boxes.

#include "tools/artgen/driver_art.h"

#include "tools/artgen/art_canvas.h"

namespace artgen {

// Draws each state on its own grey canvas: the inactive box gains just a frame and returns early,
// the active one is painted over.
ColourArt driver_active_box_bitmap(bool active)
{
    Canvas c(active ? 126 : 125, active ? "driver_active_on" : "driver_active_off", 10, 10, kGrey);
    if (!active) {
        c.frame(0, 0, 10, 10, kDarkGrey);
        return c.art;
    }
    c.fill(0, 0, 10, 10, kBlack);
    // Columns i and 9 - i mirror each other: row 2 sets 2 and 7, leaving a two-pixel black margin.
    for (int i = 2; i < 8; ++i) {
        c.set(i, i, kWhite);
        c.set(9 - i, i, kWhite);
    }
    return c.art;
}

std::vector<ColourArt> wave_driver_bitmaps() { return {driver_active_box_bitmap(false), driver_active_box_bitmap(true)}; }

}  // namespace artgen
