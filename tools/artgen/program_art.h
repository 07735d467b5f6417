#pragma once
// The arrangement window's and the device model's small colour bitmaps, given only by number and purpose, drawn by
// code and written as 4-bit BMP files over the standard sixteen colours. Light grey (index 7)
// is the background the program's masked drawing leaves transparent.
//   1070  the eight mouse tools' icons in a row, 16 x 16 each (arrow, listen, eraser, pencil,
//         combine, mute, scissors, glue), shared with the track classes and part editors
//   1072  the inspector button pressed, 1073 released (12 x 10)
//   1095  the solo button released, 1096 pressed (32 x 9)
//   4000  the picture every device shows: a rack unit with two knobs and a lamp (16 x 16)
//   18238 the channel browser's visible switch on, 18239 off: an eye, open or shut (14 x 10)
//   18254 the active switch on, 18253 off: a lamp, lit or out (10 x 10)
//   The MIDI mixer's: 17930 the device strip (73 x 330), 17931 a channel strip (40 x 330),
//   17932 the window's left edge (36 x 330), 17933 the GS and XG effect panel (67 x 51),
//   17934 the mute and 17935 the solo switch's four frames (31 x 48), 17936 the reset
//   button's two frames (34 x 28), 18006 the fader handle (14 x 16), 18007 the pan pointer
//   (2 x 7), 18030 the knob mark (7 x 7), 17901 the lit meter (11 x 155)
//   The tool popups' pictures (16 x 16): 1000 arrow, 1001 brush, 1002 cross-hair, 1004
//   eraser, 1005 glue tube, 1006 left foot, 1007 right foot, 1011 pencil, 1012 scissors, 1013
//   magnifier, 4011 note, 4012 rest, 4014 letter T

#include <cstdint>
#include <string>
#include <vector>

namespace artgen {

enum PaletteIndex : uint8_t {
    kBlack = 0, kDarkRed = 1, kDarkGreen = 2, kOlive = 3, kNavy = 4, kPurple = 5, kTeal = 6, kGrey = 7,
    kDarkGrey = 8, kRed = 9, kGreen = 10, kYellow = 11, kBlue = 12, kMagenta = 13, kCyan = 14, kWhite = 15,
};
// The sixteen colours as 0xRRGGBB, by index.
extern const uint32_t kSixteenColours[16];

struct ColourArt {
    int number = 0;     // the bitmap resource's number
    std::string name;   // names the file ("bitmap_<name>.bmp")
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // palette indices, rows from the top

    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

ColourArt tool_icons_bitmap();
ColourArt inspector_button_bitmap(bool pressed);
ColourArt solo_button_bitmap(bool pressed);
ColourArt device_picture_bitmap();
ColourArt visible_switch_bitmap(bool on);
ColourArt active_switch_bitmap(bool on);
std::vector<ColourArt> midi_mixer_bitmaps();
// 1000, 1001, 1002, 1004, 1005, 1006, 1007, 1011, 1012, 1013, 4011, 4012, 4014, in that order.
std::vector<ColourArt> tool_popup_bitmaps();
// 1070, 1072, 1073, 1095, 1096, 4000, 18238, 18239, 18254, 18253, then the MIDI mixer's and
// the tool popups', in that order.
std::vector<ColourArt> program_bitmaps();
// The score window's corner buttons: 4015 shows or hides the editor bar's rows (three rows
// under a bar, 16 x 15), 4016 shows or hides the palette row (a row of small symbols, 16 x 15).
std::vector<ColourArt> score_bitmaps();

std::string bitmap_file_name(const ColourArt& art);
// The picture as the bytes of a 4-bit BMP file: bottom-up rows padded to 4 bytes.
std::vector<uint8_t> colour_bmp(const ColourArt& art);

}  // namespace artgen
