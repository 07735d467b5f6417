/*
 * Draws the program's small bitmaps as palette indices on a Canvas and encodes them as 4-bit BMP
 * bytes. Later strokes cover earlier ones, so the order of the drawing calls is part of a picture.
 * The picture functions return the canvas's ColourArt, the list functions gather these in a fixed
 * order, and colour_bmp turns one of them into a file's bytes. In calls to fill and frame the
 * right and bottom edges lie one past the last pixel, while line includes both its ends.
 */
#include "tools/artgen/program_art.h"

#include <utility>

#include "tools/artgen/art_canvas.h"
#include "tools/artgen/le_bytes.h"

namespace artgen {

// The order must match PaletteIndex, because colour_bmp writes this table as the file's palette
// and the pixels are indices into it: kRed is 9, and entry 9 is 0xFF0000.
const uint32_t kSixteenColours[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                      0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                      0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

namespace {

// The tools' icons, each in its 16 x 16 cell at x0.
void arrow_icon(Canvas& c, int x0)
{
    // Integer division widens the head in steps: rows 0 and 1 are one pixel wide, and row 9 spans
    // columns 3 to 9.
    for (int y = 0; y < 10; ++y)
        c.line(x0 + 3, 2 + y, x0 + 3 + y * 6 / 9, 2 + y, kBlack);
    c.line(x0 + 6, 10, x0 + 9, 14, kBlack);
    c.line(x0 + 7, 10, x0 + 10, 14, kBlack);
}
void listen_icon(Canvas& c, int x0)
{
    c.fill(x0 + 2, 6, x0 + 5, 10, kBlack);
    // Each column of the cone reaches one pixel further up and down than the last: rows 6 to 9 at
    // first, rows 3 to 12 at the end.
    for (int i = 0; i < 4; ++i)
        c.line(x0 + 5 + i, 6 - i, x0 + 5 + i, 9 + i, kBlack);
    c.line(x0 + 11, 5, x0 + 12, 7, kBlack);
    c.line(x0 + 12, 8, x0 + 11, 10, kBlack);
    c.line(x0 + 13, 3, x0 + 14, 7, kBlack);
    c.line(x0 + 14, 8, x0 + 13, 12, kBlack);
}
void eraser_icon(Canvas& c, int x0)
{
    // Six parallel diagonals, each one pixel further down and right, fill the body: the first
    // three white, the rest red. The outline comes afterwards so that it covers their ends.
    for (int i = 0; i < 6; ++i) {
        c.line(x0 + 7 + i, 2 + i, x0 + 2 + i, 7 + i, i < 3 ? kWhite : kRed);
    }
    c.line(x0 + 7, 1, x0 + 1, 7, kBlack);
    c.line(x0 + 7, 1, x0 + 14, 8, kBlack);
    c.line(x0 + 1, 7, x0 + 8, 14, kBlack);
    c.line(x0 + 14, 8, x0 + 8, 14, kBlack);
}
void pencil_icon(Canvas& c, int x0)
{
    for (int i = 0; i < 3; ++i)
        c.line(x0 + 12 + i - 1, 1 + i, x0 + 4 + i - 1, 9 + i, kYellow);
    c.line(x0 + 12, 1, x0 + 3, 10, kBlack);
    c.line(x0 + 14, 3, x0 + 5, 12, kBlack);
    c.line(x0 + 3, 10, x0 + 2, 13, kBlack);
    c.line(x0 + 5, 12, x0 + 2, 13, kBlack);
    c.line(x0 + 12, 1, x0 + 14, 3, kBlack);
}
void combine_icon(Canvas& c, int x0)
{
    c.frame(x0 + 1, 3, x0 + 8, 9, kBlack);
    c.fill(x0 + 2, 4, x0 + 7, 8, kWhite);
    c.frame(x0 + 8, 7, x0 + 15, 13, kBlack);
    c.fill(x0 + 9, 8, x0 + 14, 12, kNavy);
    c.line(x0 + 5, 12, x0 + 7, 12, kBlack);
    c.line(x0 + 10, 3, x0 + 12, 5, kBlack);
}
void mute_icon(Canvas& c, int x0)
{
    c.frame(x0 + 2, 2, x0 + 14, 14, kBlack);
    // Each stroke of the cross is two neighbouring diagonals, which makes it thicker than a single
    // line.
    c.line(x0 + 4, 4, x0 + 11, 11, kRed);
    c.line(x0 + 5, 4, x0 + 11, 10, kRed);
    c.line(x0 + 11, 4, x0 + 4, 11, kRed);
    c.line(x0 + 10, 4, x0 + 4, 10, kRed);
}
void scissors_icon(Canvas& c, int x0)
{
    c.line(x0 + 4, 1, x0 + 10, 9, kBlack);
    c.line(x0 + 11, 1, x0 + 5, 9, kBlack);
    c.frame(x0 + 2, 9, x0 + 7, 14, kBlack);
    c.frame(x0 + 9, 9, x0 + 14, 14, kBlack);
}
void glue_icon(Canvas& c, int x0)
{
    c.fill(x0 + 5, 1, x0 + 11, 4, kDarkRed);
    c.frame(x0 + 4, 4, x0 + 12, 13, kBlack);
    c.fill(x0 + 5, 5, x0 + 11, 12, kWhite);
    c.line(x0 + 6, 8, x0 + 9, 8, kBlack);
    c.fill(x0 + 6, 13, x0 + 8, 15, kBlue);
}

// The tool popups' own pictures, each in its 16 x 16 cell at x0.
void magnifier_icon(Canvas& c, int x0)
{
    // The ring's inner radius equals the radius of the white disc, so the lens fills the rim
    // without covering it.
    c.ring(x0 + 6.5, 6.5, 5.0, 3.6, kBlack);
    c.disc(x0 + 6.5, 6.5, 3.6, kWhite);
    c.set(x0 + 5, 5, kCyan);
    for (int i = 0; i < 4; ++i) {
        // Neighbouring short diagonals would leave gaps between them; the extra pixel set below
        // closes these and makes the handle solid.
        c.line(x0 + 10 + i, 11 + i, x0 + 11 + i, 10 + i, kDarkRed);
        c.set(x0 + 10 + i, 10 + i, kDarkRed);
    }
}
void cross_hair_icon(Canvas& c, int x0)
{
    c.line(x0 + 8, 1, x0 + 8, 6, kBlack);
    c.line(x0 + 8, 10, x0 + 8, 15, kBlack);
    c.line(x0 + 1, 8, x0 + 6, 8, kBlack);
    c.line(x0 + 10, 8, x0 + 15, 8, kBlack);
    c.set(x0 + 8, 8, kRed);
}
void brush_icon(Canvas& c, int x0)
{
    for (int i = 0; i < 2; ++i)
        c.line(x0 + 13 + i, 1, x0 + 8 + i, 7, kDarkRed);
    c.fill(x0 + 6, 7, x0 + 10, 10, kDarkGrey);
    c.frame(x0 + 6, 7, x0 + 10, 10, kBlack);
    for (int i = 0; i < 4; ++i)
        c.line(x0 + 2 + i, 14, x0 + 6 + i, 9, kBlue);
    c.line(x0 + 1, 15, x0 + 5, 15, kBlue);
}
// A footprint: the ball, the heel and five toes; the big toe towards the body's middle.
void foot_icon(Canvas& c, int x0, bool left)
{
    // The left foot is the right one mirrored within the 16 columns, x becoming 15 - x. The big
    // toe at column 5 thus moves to column 10.
    const auto at = [x0, left](int x) { return left ? x0 + 15 - x : x0 + x; };
    c.dot(at(7), 8, 3, kBlack);
    c.dot(at(8), 12, 2, kBlack);
    c.line(at(6), 10, at(9), 10, kBlack);
    c.dot(at(5), 3, 1, kBlack);
    for (const auto& [x, y] : {std::pair{8, 2}, {10, 3}, {11, 4}, {12, 6}})
        c.set(at(x), y, kBlack);
}
void note_icon(Canvas& c, int x0)
{
    c.disc(x0 + 6.0, 12.0, 2.6, kBlack);
    c.line(x0 + 8, 2, x0 + 8, 12, kBlack);
    c.line(x0 + 8, 2, x0 + 12, 6, kBlack);
    c.line(x0 + 9, 2, x0 + 12, 5, kBlack);
}
void rest_icon(Canvas& c, int x0)
{
    // A quarter rest: a zigzag down to a hook.
    c.line(x0 + 6, 1, x0 + 9, 5, kBlack);
    c.line(x0 + 7, 1, x0 + 10, 5, kBlack);
    c.line(x0 + 9, 5, x0 + 6, 9, kBlack);
    c.line(x0 + 10, 5, x0 + 7, 9, kBlack);
    c.line(x0 + 6, 9, x0 + 10, 12, kBlack);
    c.line(x0 + 10, 12, x0 + 7, 12, kBlack);
    c.line(x0 + 7, 12, x0 + 8, 15, kBlack);
}
void letter_t_icon(Canvas& c, int x0)
{
    c.fill(x0 + 3, 2, x0 + 13, 4, kBlack);
    c.fill(x0 + 7, 4, x0 + 9, 14, kBlack);
    c.fill(x0 + 6, 13, x0 + 10, 14, kBlack);
}

}  // namespace

ColourArt tool_icons_bitmap()
{
    Canvas c(1070, "tools", 8 * 16, 16, kGrey);
    // The position in this table decides the cell: icon i starts at column 16 * i, so the
    // scissors, at index 6, start at column 96. Reordering the entries moves the pictures within
    // the strip.
    void (*const icons[8])(Canvas&, int) = {arrow_icon,   listen_icon, eraser_icon,   pencil_icon,
                                            combine_icon, mute_icon,   scissors_icon, glue_icon};
    for (int i = 0; i < 8; ++i)
        icons[i](c, i * 16);
    return c.art;
}

std::vector<ColourArt> tool_popup_bitmaps()
{
    struct Icon {
        int number;
        const char* name;
        void (*draw)(Canvas&, int);
    };
    // The drawing functions are shared with the tool strip where a tool appears in both. The two
    // feet need one more argument than the pointer type allows, so lambdas without captures supply
    // it.
    static const Icon kIcons[] = {
        {1000, "popup_arrow", arrow_icon},
        {1001, "popup_brush", brush_icon},
        {1002, "popup_cross_hair", cross_hair_icon},
        {1004, "popup_eraser", eraser_icon},
        {1005, "popup_glue", glue_icon},
        {1006, "popup_left_foot", [](Canvas& c, int x0) { foot_icon(c, x0, true); }},
        {1007, "popup_right_foot", [](Canvas& c, int x0) { foot_icon(c, x0, false); }},
        {1011, "popup_pencil", pencil_icon},
        {1012, "popup_scissors", scissors_icon},
        {1013, "popup_magnifier", magnifier_icon},
        {4011, "popup_note", note_icon},
        {4012, "popup_rest", rest_icon},
        {4014, "popup_letter_t", letter_t_icon},
    };
    std::vector<ColourArt> all;
    for (const Icon& icon : kIcons) {
        Canvas c(icon.number, icon.name, 16, 16, kGrey);
        // Every popup picture has a canvas of its own, so its cell starts at column 0.
        icon.draw(c, 0);
        all.push_back(std::move(c.art));
    }
    return all;
}

ColourArt inspector_button_bitmap(bool pressed)
{
    // Here the pressed picture has the lower number; for the solo button it has the higher one.
    Canvas c(pressed ? 1072 : 1073, pressed ? "inspector_pressed" : "inspector", 12, 10, kGrey);
    c.fill(0, 0, 12, 10, pressed ? kDarkGrey : kGrey);
    c.frame(0, 0, 12, 10, kBlack);
    c.line(1, 1, 10, 1, pressed ? kDarkGrey : kWhite);
    c.line(1, 1, 1, 8, pressed ? kDarkGrey : kWhite);
    // A panel opening to the right: a bar and a triangle.
    const int o = pressed ? 1 : 0;
    c.fill(3 + o, 3 + o, 4 + o, 8 + o, kBlack);
    // The columns shrink from five pixels to three to one, which makes a triangle pointing right.
    // While pressed, o shifts the bar and the triangle one pixel right and down, and the triangle
    // turns white against the darker face.
    for (int i = 0; i < 3; ++i)
        c.line(6 + o + i, 3 + o + i, 6 + o + i, 7 + o - i, pressed ? kWhite : kBlack);
    return c.art;
}

ColourArt solo_button_bitmap(bool pressed)
{
    Canvas c(pressed ? 1096 : 1095, pressed ? "solo_pressed" : "solo", 32, 9, kGrey);
    // A lamp, lit while solo is on, and the word.
    c.frame(0, 2, 5, 7, kBlack);
    c.fill(1, 3, 4, 6, pressed ? kYellow : kDarkGrey);
    text(c, 7, 1, "SOLO", pressed ? kDarkRed : kBlack);
    return c.art;
}

ColourArt device_picture_bitmap()
{
    Canvas c(4000, "device", 16, 16, kGrey);
    // A rack unit: the case, its front with two knobs and a lit lamp.
    c.fill(0, 3, 16, 13, kDarkGrey);
    c.frame(0, 3, 16, 13, kBlack);
    c.fill(1, 4, 15, 5, kWhite);
    // Each knob is a black 3 x 3 square with a white pixel in its middle, at columns 3 to 5 and 8
    // to 10.
    for (const int x : {3, 8}) {
        c.fill(x, 7, x + 3, 10, kBlack);
        c.set(x + 1, 8, kWhite);
    }
    c.fill(12, 8, 14, 10, kGreen);
    return c.art;
}

ColourArt visible_switch_bitmap(bool on)
{
    Canvas c(on ? 18238 : 18239, on ? "visible_on" : "visible_off", 14, 10, kGrey);
    // An eye: open with its pupil while visible, a shut lid while hidden.
    c.line(1, 5, 4, 2, kBlack);
    c.line(4, 2, 9, 2, kBlack);
    c.line(9, 2, 12, 5, kBlack);
    if (on) {
        // The upper lid is common to both states; only the open eye gets a lower lid, mirrored
        // about row 5.
        c.line(1, 5, 4, 8, kBlack);
        c.line(4, 8, 9, 8, kBlack);
        c.line(9, 8, 12, 5, kBlack);
        c.fill(5, 3, 9, 8, kWhite);
        c.fill(6, 4, 8, 7, kBlue);
    } else {
        c.line(1, 5, 12, 5, kBlack);
        for (const int x : {3, 6, 9})
            c.set(x, 6, kBlack);
    }
    return c.art;
}

ColourArt active_switch_bitmap(bool on)
{
    Canvas c(on ? 18254 : 18253, on ? "active_on" : "active_off", 10, 10, kGrey);
    // A round lamp, lit green while active.
    c.fill(2, 1, 8, 9, on ? kGreen : kDarkGrey);
    c.fill(1, 2, 9, 8, on ? kGreen : kDarkGrey);
    c.line(2, 0, 7, 0, kBlack);
    c.line(2, 9, 7, 9, kBlack);
    c.line(0, 2, 0, 7, kBlack);
    c.line(9, 2, 9, 7, kBlack);
    for (const auto& [x, y] : {std::pair{1, 1}, {8, 1}, {1, 8}, {8, 8}})
        c.set(x, y, kBlack);
    if (on)
        c.fill(3, 2, 5, 4, kWhite);
    return c.art;
}

// A strip's printed panel: grey face with a light top-left and a black bottom-right edge.
void strip_face(Canvas& c)
{
    c.fill(0, 0, c.art.width, c.art.height, kGrey);
    c.line(0, 0, c.art.width - 1, 0, kWhite);
    c.line(0, 0, 0, c.art.height - 1, kWhite);
    // The black edges come after the white ones, so the top-right and bottom-left corners, which
    // both share, end up black.
    c.line(c.art.width - 1, 0, c.art.width - 1, c.art.height - 1, kBlack);
    c.line(0, c.art.height - 1, c.art.width - 1, c.art.height - 1, kBlack);
}

// A sunken slot from top to bottom (both included) around column x.
void fader_slot(Canvas& c, int x, int top, int bottom)
{
    // The slot is three columns wide, x - 1 to x + 1; bottom + 1 turns the included last row into
    // fill's excluded edge.
    c.fill(x - 1, top, x + 2, bottom + 1, kBlack);
    // Scale ticks start 10 rows below the top and repeat every 16 rows. The device strip's slot,
    // rows 113 to 274, gets them from row 123 to row 267.
    for (int y = top + 10; y < bottom; y += 16)
        c.line(x - 4, y, x - 2, y, kDarkGrey);
}

// Right and bottom are excluded, and the grey frame lies one pixel outside the given area, so
// callers must leave room for it on all sides.
void meter_well(Canvas& c, int left, int top, int right, int bottom)
{
    c.fill(left, top, right, bottom, kBlack);
    c.frame(left - 1, top - 1, right + 1, bottom + 1, kDarkGrey);
}

// Draws a dark grey disc with a black rim about two pixels wide. For size 20, r is 10: squared
// distances from 64 to 99 are rim, smaller ones face, and pixels at 100 or more keep what was
// there before. An odd size loses its last pixel to the halving.
void knob_well(Canvas& c, int left, int top, int size)
{
    const int r = size / 2;
    const int cx = left + r, cy = top + r;
    for (int y = -r; y < r; ++y)
        for (int x = -r; x < r; ++x)
            if (x * x + y * y < r * r)
                c.set(cx + x, cy + y, x * x + y * y >= (r - 2) * (r - 2) ? kBlack : kDarkGrey);
}

ColourArt device_strip_bitmap()
{
    Canvas c(17930, "gm_device_strip", 73, 330);
    strip_face(c);
    c.fill(4, 66, 69, 77, kNavy);
    c.frame(3, 65, 70, 78, kBlack);
    c.fill(17, 80, 55, 91, kNavy);
    c.frame(16, 79, 56, 92, kBlack);
    fader_slot(c, 36, 113, 274);
    // Both wells open 11 columns by 155 rows (12 to 22 and 118 to 272), the size of meter_bitmap.
    // The channel strip's well has the same opening, so the sizes have to change together.
    meter_well(c, 12, 118, 23, 273);
    meter_well(c, 48, 118, 59, 273);
    return c.art;
}

ColourArt channel_strip_bitmap()
{
    Canvas c(17931, "gm_channel_strip", 40, 330);
    strip_face(c);
    knob_well(c, 11, 6, 20);
    knob_well(c, 11, 31, 20);
    c.fill(5, 94, 35, 96, kBlack);
    fader_slot(c, 12, 112, 273);
    meter_well(c, 24, 117, 35, 272);
    c.fill(4, 304, 36, 313, kNavy);
    c.frame(3, 303, 37, 314, kBlack);
    return c.art;
}

ColourArt mixer_left_edge_bitmap()
{
    Canvas c(17932, "gm_left_edge", 36, 330);
    strip_face(c);
    for (int y = 20; y < 320; y += 24)
        c.fill(10, y, 26, y + 3, kDarkGrey);
    return c.art;
}

ColourArt effect_panel_bitmap()
{
    Canvas c(17933, "gm_effect_panel", 67, 51);
    c.fill(0, 0, 67, 51, kNavy);
    c.frame(0, 0, 67, 51, kBlack);
    c.fill(1, 1, 66, 12, kTeal);
    c.fill(1, 39, 66, 50, kTeal);
    // The knob takes rows 15 to 34 at most, which keeps it clear of the teal bands ending at row
    // 11 and starting at row 39.
    knob_well(c, 40, 15, 20);
    return c.art;
}

// Four frames of 12 rows: off, off pressed, on, on pressed; a lamp in the switch's colour.
ColourArt toggle_frames_bitmap(int number, const char* name, uint8_t lit)
{
    Canvas c(number, name, 31, 48);
    for (int f = 0; f < 4; ++f) {
        const int top = f * 12;
        // The frame number holds both states: its upper bit means on, its lowest bit pressed.
        // Frame 3 is therefore on and pressed, and starts at row 36.
        const bool on = f >= 2, pressed = (f & 1) != 0;
        c.fill(0, top, 31, top + 12, pressed ? kDarkGrey : kGrey);
        c.frame(0, top, 31, top + 12, kBlack);
        // Without the cast the two arms would meet as int and be narrowed again in the call.
        c.fill(11, top + 3, 20, top + 9, on ? lit : uint8_t(kBlack));
    }
    return c.art;
}

ColourArt reset_frames_bitmap()
{
    Canvas c(17936, "gm_reset", 34, 28);
    for (int f = 0; f < 2; ++f) {
        const int top = f * 14;
        // The two frames differ only in the face, light grey first and dark grey second; the red
        // field keeps its place within the frame.
        c.fill(0, top, 34, top + 14, f == 0 ? kGrey : kDarkGrey);
        c.frame(0, top, 34, top + 14, kBlack);
        c.fill(12, top + 4, 22, top + 10, kRed);
    }
    return c.art;
}

ColourArt fader_handle_bitmap()
{
    Canvas c(18006, "gm_fader_handle", 14, 16);
    c.fill(0, 0, 14, 16, kDarkGrey);
    c.frame(0, 0, 14, 16, kBlack);
    c.line(1, 7, 12, 7, kWhite);
    return c.art;
}

ColourArt pan_pointer_bitmap()
{
    Canvas c(18007, "gm_pan_pointer", 2, 7);
    c.fill(0, 0, 2, 7, kBlack);
    return c.art;
}

ColourArt knob_mark_bitmap()
{
    Canvas c(18030, "gm_knob_mark", 7, 7);
    // A tall and a wide rectangle overlap into a white blob with its corners cut. The black 3 x 3
    // frame on top leaves a single white pixel at (3,3).
    c.fill(2, 1, 5, 6, kWhite);
    c.fill(1, 2, 6, 5, kWhite);
    c.frame(2, 2, 5, 5, kBlack);
    return c.art;
}

ColourArt meter_bitmap()
{
    Canvas c(17901, "gm_meter", 11, 155);
    c.fill(0, 0, 11, 155, kBlack);
    // Segments are two lit rows and one black row. Rows below 30 are red, those from 30 to 59
    // yellow, the rest green, which gives 10, 10 and 32 segments. The last one starts at row 153
    // and fits whole, because 155 is 51 * 3 + 2.
    for (int y = 0; y < 155; y += 3)
        c.fill(1, y, 10, y + 2, y < 30 ? kRed : y < 60 ? kYellow : kGreen);
    return c.art;
}

std::vector<ColourArt> midi_mixer_bitmaps()
{
    return {device_strip_bitmap(), channel_strip_bitmap(), mixer_left_edge_bitmap(),
            effect_panel_bitmap(), toggle_frames_bitmap(17934, "gm_mute", kRed),
            toggle_frames_bitmap(17935, "gm_solo", kYellow), reset_frames_bitmap(),
            fader_handle_bitmap(), pan_pointer_bitmap(), knob_mark_bitmap(), meter_bitmap()};
}

std::vector<ColourArt> program_bitmaps()
{
    std::vector<ColourArt> all = {tool_icons_bitmap(),         inspector_button_bitmap(true), inspector_button_bitmap(false),
                                  solo_button_bitmap(false),   solo_button_bitmap(true),      device_picture_bitmap(),
                                  visible_switch_bitmap(true), visible_switch_bitmap(false),  active_switch_bitmap(true),
                                  active_switch_bitmap(false)};
    // The loop keeps the returned vector alive while it runs, so its pictures can be moved out
    // instead of copied.
    for (ColourArt& art : midi_mixer_bitmaps())
        all.push_back(std::move(art));
    for (ColourArt& art : tool_popup_bitmaps())
        all.push_back(std::move(art));
    return all;
}

std::vector<ColourArt> score_bitmaps()
{
    Canvas rows(4015, "score_rows", 16, 15, kGrey);
    rows.fill(2, 2, 14, 4, kNavy);  // the title bar, then the rows it shows
    for (int r = 0; r < 3; ++r) {
        rows.fill(2, 6 + 3 * r, 14, 8 + 3 * r, kWhite);
        rows.frame(2, 6 + 3 * r, 14, 8 + 3 * r, kDarkGrey);
    }
    Canvas palette(4016, "score_palette", 16, 15, kGrey);
    palette.frame(1, 4, 15, 11, kDarkGrey);
    palette.fill(2, 5, 14, 10, kWhite);
    palette.disc(4.5, 8.5, 1.6, kBlack);  // a note head, a sharp and a rest in the row
    palette.line(6, 4, 6, 8, kBlack);
    // Two rows crossed by two neighbouring columns make the sharp; the columns stick out one pixel
    // above and below the rows.
    palette.line(8, 6, 11, 6, kBlack);
    palette.line(8, 8, 11, 8, kBlack);
    palette.line(9, 5, 9, 9, kBlack);
    palette.line(10, 5, 10, 9, kBlack);
    palette.fill(12, 6, 14, 8, kBlack);
    return {rows.art, palette.art};
}

// The name alone decides the file name, so two pictures in one folder need different names.
std::string bitmap_file_name(const ColourArt& art) { return "bitmap_" + art.name + ".bmp"; }

std::vector<uint8_t> colour_bmp(const ColourArt& art)
{
    // Rounds the row up to whole 32-bit units, as BMP requires. A width of 11 needs 44 bits: (44 +
    // 31) / 32 is 2, times 4 gives 8 bytes.
    const uint32_t row = uint32_t(art.width * 4 + 31) / 32 * 4;
    const uint32_t pixels = row * uint32_t(art.height);
    std::vector<uint8_t> out;
    put_bmp_headers(out, art.width, art.height, 4, 16, pixels);
    // The headers were told of 16 colours, so exactly that many entries must stand between them
    // and the pixels.
    for (const uint32_t rgb : kSixteenColours)
        put32(out, rgb);  // stored blue, green, red, 0
    // A BMP with positive height stores its bottom row first, while ColourArt keeps the top row
    // first, so the rows are taken in reverse.
    for (int y = art.height - 1; y >= 0; --y) {
        // The row starts as zeros because pixels are merged in by OR; padding and the unused half
        // byte of an odd width stay 0.
        std::vector<uint8_t> bits(row, 0);
        for (int x = 0; x < art.width; ++x)
            bits[size_t(x / 2)] |= uint8_t((art.at(x, y) & 0x0F) << (x % 2 == 0 ? 4 : 0));
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}

}  // namespace artgen
