/*
 * Draws the bitmaps of four plug-in editors, one set for each library name that plugin_bitmaps()
 * knows. Each set function paints a background at fixed coordinates, adds the other pieces as
 * separate bitmaps and returns them in ascending order of number, whatever order they were drawn
 * in. Pieces with states, such as switches and lamps, are one canvas with equal frames stacked
 * from the top.
 */
#include "tools/artgen/plugin_art.h"

#include <cmath>
#include <numbers>

#include "tools/artgen/art_canvas.h"

namespace artgen {

namespace {

// A knob's place on a background: a dark well, a scale ring and the sweep's end marks.
void knobWell(Canvas& c, int x, int y, int radius, uint8_t well, uint8_t scale) {
    // The smaller disc goes on second and leaves a ring two pixels wide.
    c.disc(x, y, radius + 3, scale);
    c.disc(x, y, radius + 1, well);
    // Angles run clockwise from straight up, so these are 225 and 135 degrees, the lower left and
    // lower right. With radius 12 the marks lie 12 pixels across and 12 down from the centre,
    // since 17 x 0.707 is about 12.
    for (double a : {5.0 * std::numbers::pi / 4.0, 3.0 * std::numbers::pi / 4.0}) {
        const int ex = int(std::lround(x + (radius + 5) * std::sin(a)));
        const int ey = int(std::lround(y - (radius + 5) * std::cos(a)));
        c.fill(ex - 1, ey - 1, ex + 1, ey + 1, scale);
    }
}

// A handle: a dot on the key colour.
ColourArt dotHandle(int number, const char* name, int size, uint8_t colour) {
    // White is the key colour here, so the dot has to be another colour.
    Canvas c(number, name, size, size, kWhite);
    c.disc(size / 2.0, size / 2.0, size / 2.0 - 0.3, colour);
    return c.art;
}

std::vector<ColourArt> zeph() {
    Canvas back(128, "zeph_background", 500, 170, kDarkGrey);
    back.frame(0, 0, 500, 170, kGrey);
    back.fill(4, 4, 496, 18, kNavy);
    back.fill(185, 24, 187, 160, kGrey);  // oscillators | filter and amplifier
    back.fill(50, 40, 180, 76, kBlack);   // the switch rows' panel
    for (int x : {61, 80, 99, 123, 142, 161}) back.frame(x - 1, 43, x + 16, 73, kGrey);
    const int knobs[12][2] = {{149, 109}, {86, 109}, {215, 58}, {215, 109}, {272, 58}, {330, 58},
                              {385, 58},  {443, 58}, {272, 109}, {330, 109}, {385, 109}, {443, 109}};
    for (const auto& k : knobs) knobWell(back, k[0], k[1], 12, kBlack, kTeal);
    // Two frames of 29 rows. The second repeats the first 29 rows lower, its lamp included, which
    // moves from row 18 to 47.
    Canvas sw(130, "zeph_switch", 16, 58, kBlack);
    sw.frame(0, 0, 16, 29, kGrey);
    sw.fill(4, 18, 12, 24, kDarkRed);  // off: the lamp out
    sw.frame(0, 29, 16, 58, kWhite);
    sw.fill(4, 47, 12, 53, kRed);      // on: lit
    return {back.art, dotHandle(129, "zeph_handle", 7, kYellow), sw.art};
}

std::vector<ColourArt> roomshine() {
    Canvas back(100, "roomshine_background", 300, 88, kNavy);
    back.frame(0, 0, 300, 88, kTeal);
    back.frame(2, 2, 298, 86, kBlack);
    for (int x : {49, 130, 211}) back.frame(x - 1, 17, x + 47, 33, kTeal);  // the displays' bezels
    // The scale colours pair knobs with handles: cyan for the plain handle, yellow for the decay
    // handle.
    knobWell(back, 94, 50, 9, kBlack, kCyan);
    knobWell(back, 202, 50, 9, kBlack, kCyan);
    knobWell(back, 149, 62, 9, kBlack, kYellow);
    return {back.art, dotHandle(101, "roomshine_handle", 7, kCyan), dotHandle(102, "roomshine_decay_handle", 7, kYellow)};
}

std::vector<ColourArt> kb3() {
    Canvas back(129, "kb3_background", 340, 250, kOlive);
    back.frame(0, 0, 340, 250, kBlack);
    back.fill(30, 20, 332, 152, kDarkGrey);        // the strings' panel behind the sliders
    for (int y = 60; y < 150; y += 12) back.fill(30, y, 332, y + 1, kGrey);
    // Inside its one-pixel frame the bezel is 88 x 131, exactly one frame of the Decay strip
    // below. It comes after the panel and the strings, which would cover it.
    back.frame(36, 26, 126, 159, kBlack);          // the Decay strip's bezel
    knobWell(back, 79, 203, 12, kBlack, kYellow);
    knobWell(back, 133, 179, 12, kBlack, kYellow);
    back.fill(100, 201, 134, 209, kGrey);          // the value texts' fields
    back.fill(159, 174, 193, 182, kGrey);
    back.frame(206, 194, 310, 228, kDarkGreen);    // the information area
    back.fill(246, 204, 270, 218, kGreen);
    Canvas strip(128, "kb3_decay", 88, 1310, kBlack);
    for (int k = 0; k < 10; ++k) {
        const int top = k * 131;
        strip.frame(0, top, 88, top + 131, kGrey);
        // The bar stands on row top + 126 and grows 12 rows a frame: frame 0 is 12 rows high,
        // frame 9 is 120 and reaches up to top + 7. The digit is drawn afterwards so that the
        // tallest bars don't hide it.
        strip.fill(4, top + 127 - 12 * (k + 1), 84, top + 127, k < 5 ? kGreen : kYellow);
        strip.digit(40, top + 6, k, kWhite);
    }
    Canvas pickup(131, "kb3_pickup", 47, 102, kWhite);
    pickup.fill(18, 0, 29, 102, kDarkRed);
    pickup.fill(4, 40, 43, 62, kRed);
    Canvas pick(130, "kb3_pick", 39, 44, kPurple);
    pick.frame(0, 0, 39, 44, kMagenta);
    pick.fill(14, 6, 25, 38, kWhite);
    Canvas info(133, "kb3_information", 340, 250, kNavy);
    info.frame(8, 8, 332, 242, kCyan);
    for (int d = 0; d < 3; ++d) info.digit(150 + 14 * d, 110, "314"[d] - '0', kWhite);
    return {strip.art, back.art, pick.art, pickup.art, dotHandle(132, "kb3_handle", 4, kRed), info.art};
}

ColourArt kd4Background(int number, const char* name, uint8_t panel) {
    Canvas back(number, name, 548, 242, panel);
    back.frame(0, 0, 548, 242, kBlack);
    for (int slot = 0; slot < 9; ++slot) {
        const int x = 35 + 48 * slot;
        // At 11 x 64 the slot leaves two pixels all round a 7 x 60 fader back centred in it.
        back.fill(x - 2, 20, x + 9, 84, kBlack);       // the fader's slot
        back.frame(x - 15, 110, x + 24, 167, kGrey);  // the lamp and pad's bay
        back.digit(x - 1, 90, slot + 1, kWhite);
    }
    back.fill(470, 0, 472, 242, kGrey);
    knobWell(back, 502, 57, 9, kBlack, kYellow);
    knobWell(back, 502, 150, 9, kBlack, kCyan);
    return back.art;
}

std::vector<ColourArt> kd4() {
    Canvas fader(129, "kd4_fader", 8, 16, kGrey);
    fader.frame(0, 0, 8, 16, kBlack);
    fader.fill(1, 7, 7, 9, kWhite);
    Canvas faderBack(135, "kd4_fader_back", 7, 60, kBlack);
    faderBack.fill(3, 2, 4, 58, kDarkGrey);
    Canvas pads(136, "kd4_pads", 36, 72, kDarkGrey);
    pads.frame(0, 0, 36, 36, kBlack);
    pads.fill(3, 3, 33, 33, kGrey);
    pads.frame(0, 36, 36, 72, kBlack);
    pads.fill(3, 39, 33, 69, kWhite);
    // Drawn over the white face's outermost pixels, so it has to follow the fill.
    pads.frame(3, 39, 33, 69, kYellow);
    // The lamps: off, sounding, selected, selected and sounding; white corners let the
    // picture through.
    Canvas lamps(131, "kd4_lamps", 13, 44, kWhite);
    const uint8_t lampColours[4] = {kDarkRed, kRed, kDarkGreen, kGreen};
    // Frames are 11 rows high, with centres at 5.5, 16.5, 27.5 and 38.5. The index is 2 for
    // selected plus 1 for sounding.
    for (int k = 0; k < 4; ++k) lamps.disc(6.5, k * 11 + 5.5, 5.0, lampColours[k]);
    // Pictures of the library the editor does not load.
    Canvas spareFader(132, "kd4_spare_fader", 8, 16, kDarkGrey);
    Canvas spareKnob(133, "kd4_spare_handle", 7, 7, kWhite);
    spareKnob.disc(3.5, 3.5, 3.2, kRed);
    Canvas sparePads(134, "kd4_spare_pads", 36, 72, kNavy);
    Canvas spareLamps(137, "kd4_spare_lamps", 13, 44, kWhite);
    Canvas spareBack(138, "kd4_spare_knob", 22, 22, kDarkGrey);
    Canvas spareMark(139, "kd4_spare_mark", 22, 22, kGrey);
    return {kd4Background(128, "kd4_old_background", kDarkGrey), fader.art, dotHandle(130, "kd4_handle", 7, kYellow),
            lamps.art, spareFader.art, spareKnob.art, sparePads.art, faderBack.art, pads.art, spareLamps.art,
            spareBack.art, spareMark.art, kd4Background(228, "kd4_background", kNavy)};
}

}  // namespace

// The name has to match exactly, letter case included. An unknown one gives an empty list and no
// error, so the caller has to check for that.
std::vector<ColourArt> plugin_bitmaps(const std::string& library) {
    if (library == "zeph") return zeph();
    if (library == "roomshine") return roomshine();
    if (library == "kb3") return kb3();
    if (library == "kd4") return kd4();
    return {};
}

}  // namespace artgen
