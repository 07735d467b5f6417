/*
 * Draws the surround panner's two backgrounds and their pad handles. Both views share one
 * background function, which insets a navy pad in a grey floor and adds speakers only on request.
 * The handles are discs scaled to their canvas. surround_bitmaps fixes sizes, numbers and order.
 */
#include "tools/artgen/surround_art.h"

#include "tools/artgen/art_canvas.h"

namespace artgen {

namespace {

// A speaker: a small box with its cone.
void speaker(Canvas& c, int cx, int cy)
{
    // The box is 13 pixels wide with cx in its middle column, whose centre lies at cx + 0.5; the
    // ring uses that half pixel.
    c.fill(cx - 6, cy - 6, cx + 7, cy + 7, kDarkGrey);
    c.frame(cx - 6, cy - 6, cx + 7, cy + 7, kBlack);
    c.ring(cx + 0.5, cy + 0.5, 4.5, 2.5, kWhite);
}

ColourArt background(int number, const char* name, int width, int height, int inset, bool speakers)
{
    Canvas c(number, name, width, height, kGrey);
    c.frame(0, 0, width, height, kDarkGrey);
    c.fill(inset, inset, width - inset, height - inset, kNavy);
    c.frame(inset, inset, width - inset, height - inset, kBlack);
    // The centre lines of the pad.
    c.line((width - 1) / 2, inset + 1, (width - 1) / 2, height - inset - 2, kTeal);
    // The line stops one pixel inside the black frame: in the full view it runs from column 41 to
    // 280 on row 140.
    c.line(inset + 1, (height - 1) / 2, width - inset - 2, (height - 1) / 2, kTeal);
    if (speakers) {
        // Speakers sit in the middle of the margin. With an inset of 40, m is 20 and the box
        // covers 14 to 26; the compact view's margin of 4 could not hold one.
        const int m = inset / 2;
        speaker(c, m, m);                       // front left
        speaker(c, width / 2, m);               // centre
        speaker(c, width - 1 - m, m);           // front right
        speaker(c, m, height - 1 - m);          // rear left
        speaker(c, width - 1 - m, height - 1 - m);   // rear right
    }
    return c.art;
}

ColourArt handle(int number, const char* name, int size)
{
    Canvas c(number, name, size, size, kGrey);
    c.disc(size / 2.0, size / 2.0, size / 2.0, kYellow);
    c.ring(size / 2.0, size / 2.0, size / 2.0, size / 2.0 - 1.0, kBlack);
    return c.art;
}

}  // namespace

std::vector<ColourArt> surround_bitmaps()
{
    return {background(18200, "surround_full", 322, 282, 40, true), handle(18203, "surround_full_handle", 12),
            background(18204, "surround_compact", 72, 64, 4, false), handle(18202, "surround_compact_handle", 6)};
}

}  // namespace artgen
