/*
 * Draws the tempo editor's button pictures and its marker flags. The button pictures are plain
 * drawing functions that button runs on a square canvas, while marker builds four variants from
 * two switches. tempo_editor_bitmaps ties each drawing to its number and name.
 */
#include "tools/artgen/tempo_art.h"

#include "tools/artgen/art_canvas.h"

namespace artgen {

namespace {

void time_ruler(Canvas& c)
{
    c.fill(1, 9, 15, 14, kWhite);
    c.frame(1, 9, 15, 14, kBlack);
    // Ticks fall on columns 3, 6, 9 and 12; the even ones reach row 12, the odd ones stop at row
    // 11, giving long and short marks in turn.
    for (int x = 3; x < 15; x += 3) c.line(x, 9, x, x % 2 == 0 ? 12 : 11, kBlack);
    c.digit(2, 1, 0, kNavy);
    c.digit(9, 1, 1, kNavy);
}

void signature(Canvas& c)
{
    c.digit(5, 0, 3, kBlack);
    c.line(2, 7, 13, 7, kBlack);
    c.digit(5, 9, 4, kBlack);
}

// A marker pin: a flag on a staff.
void pin(Canvas& c, int x, int y, uint8_t flag)
{
    c.line(x, y, x, y + 7, kBlack);
    // The frame covers the edge of the same 4 x 3 area, so just two pixels of the flag's colour
    // stay visible.
    c.fill(x + 1, y, x + 5, y + 3, flag);
    c.frame(x + 1, y, x + 5, y + 3, kBlack);
}

void marker_lanes(Canvas& c)
{
    pin(c, 2, 1, kYellow);
    pin(c, 9, 7, kCyan);
    c.line(3, 10, 9, 14, kDarkGrey);
}

void time_linear(Canvas& c)
{
    c.dot(8, 8, 7, kWhite);
    c.dot(8, 8, 7, kBlack, true);
    c.line(8, 8, 8, 3, kBlack);
    c.line(8, 8, 11, 10, kRed);
}

void step_entry(Canvas& c)
{
    // A key of the keyboard and a note going in.
    c.fill(2, 2, 14, 14, kWhite);
    c.frame(2, 2, 14, 14, kBlack);
    c.fill(5, 2, 7, 9, kBlack);
    c.fill(10, 2, 12, 9, kBlack);
    c.line(8, 9, 8, 14, kBlack);
}

ColourArt marker(int number, const char* name, bool selected, bool slice)
{
    Canvas c(number, name, 11, 10);
    // Selection swaps ground and ink. The wedge has no inner line, so only its ground changes.
    const uint8_t ground = selected ? kBlack : kWhite;
    const uint8_t ink = selected ? kWhite : kBlack;
    if (slice) {
        // A wedge pointing down at the marker's place.
        for (int y = 0; y < 6; ++y) c.line(y, y, 10 - y, y, ground);
        for (int y = 0; y < 6; ++y) {
            c.set(y, y, kBlack);
            c.set(10 - y, y, kBlack);
        }
        c.line(0, 0, 10, 0, kBlack);
        c.line(5, 6, 5, 9, kBlack);
        return c.art;
    }
    c.fill(0, 0, 11, 7, ground);
    c.frame(0, 0, 11, 7, kBlack);
    c.line(2, 3, 8, 3, ink);
    // This stem stands in column 5, as the wedge's does, so both shapes mark the same column of
    // the picture.
    c.line(5, 7, 5, 9, kBlack);
    return c.art;
}

ColourArt button(int number, const char* name, void (*draw)(Canvas&))
{
    Canvas c(number, name, kButtonSide, kButtonSide);
    draw(c);
    return c.art;
}

}  // namespace

std::vector<ColourArt> tempo_editor_bitmaps()
{
    return {button(1501, "tempo_time_ruler", time_ruler),
            button(1502, "tempo_signatures", signature),
            button(1503, "tempo_markers", marker_lanes),
            button(1507, "tempo_time_linear", time_linear),
            button(1508, "tempo_step_entry", step_entry),
            marker(1504, "tempo_marker", false, false),
            marker(1505, "tempo_marker_selected", true, false),
            marker(1509, "tempo_slice", false, true),
            marker(1510, "tempo_slice_selected", true, true)};
}

}  // namespace artgen
