#pragma once
// The part background: a BMP picture tiled behind the parts of the arrangement window, chosen
// through Options > "Part Background Picture..." and kept as setting 7 ("Partbackground"), so
// it comes back at the next start. User-interface thread only.

#include <cstdint>
#include "platform/gfx/types.h"
#include "song/model/classic_geometry.h"

struct ChildWindow;

inline constexpr int16_t kPartBackgroundPanel = 1036;

// What the tiles line up with: the part area's origin in its window.
struct PartArea {
    ChildWindow* window;
    ClassicPoint origin;
};

// 1 when the picture was taken; 0 when it was refused or could not be read as a BMP (a
// warning names the file; picture and setting stay).
int16_t load_part_background(const char* file, int16_t quiet);
void free_part_background();
void choose_part_background();
// Fills the rectangle with the picture's tiles (from the area's origin), else the plain
// background. area may be null.
void draw_part_background(const PartArea* area, const ClassicRect& rect);
plat::gfx::GdiId part_background_bitmap();

// The arrangement window's full redraw of its part area at the next paint (set by the program).
struct PartBackgroundLinks {
    void (*request_arrange_redraw)() = nullptr;
};
PartBackgroundLinks& part_background_links();
void request_arrange_redraw();
