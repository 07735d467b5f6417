// kit_test_art FOLDER: draws the bitmaps of test_art.h into FOLDER as 4-bit BMP files and
// writes kit_test_art.lrs, the resource source that lists them.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "plugins/kit/tests/editor/test_art.h"
#include "tools/artgen/art_canvas.h"
#include "tools/artgen/png_image.h"
#include "tools/artgen/program_art.h"

using namespace artgen;
using namespace kit_test_art;

namespace {

// Each block draws one bitmap on a Canvas and appends its art to the list. push_back copies the
// art, so a bitmap must be finished before it is appended. Later fills cover earlier ones, which
// makes the drawing order within a block matter.
std::vector<ColourArt> drawAll() {
    std::vector<ColourArt> all;
    {
        Canvas c(kBackground, "background", 548, 242, kDarkGrey);
        // Right and bottom edges are exclusive, so x to x + 1 is a line one pixel wide. The grid
        // lines fall on multiples of 20, and the frame drawn afterwards covers those at x 0 and y
        // 0.
        for (int x = 0; x < 548; x += 20) c.fill(x, 0, x + 1, 242, kNavy);
        for (int y = 0; y < 242; y += 20) c.fill(0, y, 548, y + 1, kNavy);
        c.frame(0, 0, 548, 242, kGrey);
        all.push_back(c.art);
    }
    {
        Canvas c(kKnobBack, "knob_back", 40, 40, kWhite);
        c.disc(20, 20, 19, kBlack);
        // The smaller disc leaves a black ring three pixels wide.
        c.disc(20, 20, 16, kTeal);
        all.push_back(c.art);
    }
    {
        Canvas c(kKnobHandle, "knob_handle", 8, 8, kWhite);
        c.disc(4, 4, 3.5, kRed);
        all.push_back(c.art);
    }
    {
        Canvas c(kFilmKnob, "film_knob", kFilmKnobSize, kFilmKnobSize * kFilmKnobImages, kBlack);
        for (int k = 0; k < kFilmKnobImages; ++k) {
            const int top = k * kFilmKnobSize;
            c.frame(0, top, kFilmKnobSize, top + kFilmKnobSize, kGrey);
            // The pointer starts at 225 degrees (lower left) for image 0 and turns clockwise
            // through 270 degrees to -45 (lower right) for the last one. The division needs at
            // least two images.
            const double angle = 5 * M_PI / 4 - k * (3 * M_PI / 2) / (kFilmKnobImages - 1);
            // The pointer is a row of 2 by 2 dots from radius 4 to 13. The sine is subtracted
            // because y grows downwards: image 0 at radius 13 gives a dot at x 6, y 25 within its
            // image.
            for (int r = 4; r < 14; ++r)
                c.fill(int(16 + r * std::cos(angle)), top + int(16 - r * std::sin(angle)),
                       int(16 + r * std::cos(angle)) + 2, top + int(16 - r * std::sin(angle)) + 2, kYellow);
        }
        all.push_back(c.art);
    }
    {
        Canvas c(kSwitch, "switch", kSwitchSize, kSwitchSize * kSwitchImages, kBlack);
        const uint8_t colours[kSwitchImages] = {kRed, kYellow, kGreen};
        for (int k = 0; k < kSwitchImages; ++k) {
            const int top = k * kSwitchSize;
            c.fill(2, top + 2, 18, top + 18, colours[k]);
            // Image k carries k + 1 black marks, so the images differ by more than colour. For k =
            // 2 they start at x 4, 9 and 14, and the last ends at 17, just inside the square's
            // edge at 18.
            for (int d = 0; d <= k; ++d) c.fill(4 + d * 5, top + 8, 7 + d * 5, top + 11, kBlack);
        }
        all.push_back(c.art);
    }
    {
        Canvas c(kRocker, "rocker", kRockerWidth, kRockerHeight * 3, kDarkGrey);
        // Image 0 is lit on the left and image 2 on the right; image 1 keeps only its frame.
        for (int k = 0; k < 3; ++k) {
            const int top = k * kRockerHeight;
            c.frame(0, top, kRockerWidth, top + kRockerHeight, kBlack);
            if (k == 0) c.fill(2, top + 2, 14, top + 13, kRed);
            if (k == 2) c.fill(16, top + 2, 28, top + 13, kGreen);
        }
        all.push_back(c.art);
    }
    {
        Canvas c(kToggle, "toggle", kToggleSize, kToggleSize * 2, kBlack);
        c.fill(3, 3, 17, 17, kDarkGreen);
        // The same square as in the first image, moved down by 20, so these numbers rely on
        // kToggleSize being 20.
        c.fill(3, 23, 17, 37, kGreen);
        all.push_back(c.art);
    }
    {
        Canvas c(kButton, "button", kButtonWidth, kButtonHeight * 2, kGrey);
        c.frame(0, 0, kButtonWidth, kButtonHeight, kBlack);
        c.fill(0, kButtonHeight, kButtonWidth, kButtonHeight * 2, kRed);
        c.frame(0, kButtonHeight, kButtonWidth, kButtonHeight * 2, kWhite);
        all.push_back(c.art);
    }
    {
        Canvas c(kAnimation, "animation", kAnimationSize, kAnimationSize * kAnimationImages, kNavy);
        // The radius grows from 3 by 2.5 an image: image 3 gets 10.5, while an image 4 would get
        // 13 and be cut off at the left, 12 pixels from the centre.
        for (int k = 0; k < kAnimationImages; ++k) c.disc(12, k * kAnimationSize + 12, 3 + 2.5 * k, kCyan);
        all.push_back(c.art);
    }
    {
        Canvas c(kVSliderBack, "vslider_back", 16, 100, kBlack);
        c.fill(7, 2, 9, 98, kGrey);
        all.push_back(c.art);
        Canvas h(kVSliderHandle, "vslider_handle", 16, 8, kWhite);
        h.fill(1, 1, 15, 7, kBlue);
        h.fill(1, 3, 15, 5, kYellow);
        all.push_back(h.art);
    }
    {
        Canvas c(kHSliderBack, "hslider_back", 100, 16, kBlack);
        c.fill(2, 7, 98, 9, kGrey);
        all.push_back(c.art);
        Canvas h(kHSliderHandle, "hslider_handle", 8, 16, kWhite);
        h.fill(1, 1, 7, 15, kPurple);
        h.fill(3, 1, 5, 15, kYellow);
        all.push_back(h.art);
    }
    {
        Canvas down(kDigitsDown, "digits_down", kDigitWidth, kDigitHeight * 10, kBlack);
        Canvas across(kDigitsAcross, "digits_across", kDigitWidth * 10, kDigitHeight, kBlack);
        // Both strips hold the digits 0 to 9 in order, one cell each, so digit d starts at d times
        // the cell height in one and d times the cell width in the other.
        for (int d = 0; d < 10; ++d) {
            down.digit(1, d * kDigitHeight + 1, d, kGreen);
            across.digit(d * kDigitWidth + 1, 1, d, kYellow);
        }
        all.push_back(down.art);
        all.push_back(across.art);
    }
    {
        Canvas on(kMeterOn, "meter_on", 10, 80, kBlack);
        Canvas off(kMeterOff, "meter_off", 10, 80, kBlack);
        // Twenty bars of three rows with a gap row between them: four red from the top, four
        // yellow, then twelve green. Both pictures use the same rows, so a part of one laid over
        // the other lines up.
        for (int y = 1; y < 80; y += 4) {
            on.fill(1, y, 9, y + 3, y < 16 ? kRed : y < 32 ? kYellow : kGreen);
            off.fill(1, y, 9, y + 3, kDarkGreen);
        }
        all.push_back(on.art);
        all.push_back(off.art);
    }
    {
        Canvas c(kSplash, "splash", 120, 60, kNavy);
        c.frame(0, 0, 120, 60, kWhite);
        c.fill(10, 20, 110, 40, kMagenta);
        all.push_back(c.art);
    }
    {
        Canvas c(kDisplayBack, "display_back", 60, 16, kDarkGreen);
        c.frame(0, 0, 60, 16, kGreen);
        all.push_back(c.art);
        Canvas p(kPopupPressed, "popup_pressed", 60, 16, kOlive);
        p.frame(0, 0, 60, 16, kYellow);
        all.push_back(p.art);
    }
    {
        Canvas c(kStrip, "strip", kStripWidth, kStripHeight * kStripImages, kBlack);
        for (int k = 0; k < kStripImages; ++k) {
            const int top = k * kStripHeight;
            c.frame(0, top, kStripWidth, top + kStripHeight, kGrey);
            // The bar ends before x = 6 * (k + 1), so image 0 fills columns 1 to 5 and image 1
            // columns 1 to 11.
            c.fill(1, top + 2, 1 + (k + 1) * 6 - 1, top + 8, kCyan);
        }
        all.push_back(c.art);
    }
    {
        Canvas c(kLamp, "lamp", kLampSize, kLampSize * kLampImages, kWhite);
        const uint8_t colours[kLampImages] = {kDarkRed, kRed, kYellow, kWhite};
        for (int k = 0; k < kLampImages; ++k) {
            c.disc(8, k * kLampSize + 8, 7, kBlack);
            c.disc(8, k * kLampSize + 8, 5, k == 3 ? uint8_t(kGreen) : colours[k]);
        }
        all.push_back(c.art);
    }
    {
        Canvas c(kProbe, "probe", 4, 4, kBlue);
        // Only two opposite corners are white, so a shift by a pixel or a left-to-right mirroring
        // changes the picture.
        c.set(0, 0, kWhite);
        c.set(3, 3, kWhite);
        all.push_back(c.art);
    }
    {
        Canvas c(kHandle, "handle", 10, 14, kWhite);
        c.fill(1, 1, 9, 13, kOlive);
        c.fill(4, 1, 6, 13, kWhite);
        all.push_back(c.art);
    }
    {
        Canvas c(kSprite, "sprite", 36, 36, kWhite);
        c.disc(18, 18, 16, kNavy);
        c.disc(18, 18, 11, kWhite);
        // The cross comes after both discs so that its bars run unbroken over the navy ring.
        c.fill(16, 2, 20, 34, kRed);
        c.fill(2, 16, 34, 20, kRed);
        all.push_back(c.art);
    }
    return all;
}

}  // namespace

// Exits with 2 for a wrong argument count, 1 when writing fails and 0 on success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kit_test_art FOLDER\n";
        return 2;
    }
    std::string error;
    if (!write_bitmap_resources(argv[1], "kit_test_art.lrs", "The toolkit tests' bitmaps, drawn by kit_test_art.",
                                drawAll(), &error)) {
        std::cerr << error << "\n";
        return 1;
    }
    return 0;
}
