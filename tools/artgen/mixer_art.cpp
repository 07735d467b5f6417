/*
 * Draws the audio mixer's bitmaps: channel strips, stacked button frames, effect rack rows, meters
 * and small panels. audio_mixer_bitmaps() is the one entry point, a table that gives the builders
 * their numbers, names, sizes and colours. Each builder opens a canvas of the full bitmap size,
 * paints from back to front, so later calls cover earlier ones, and returns the art. Some sizes
 * have to agree between builders, such as the meter wells and the lit meter.
 */
#include "tools/artgen/mixer_art.h"

#include <cstring>

#include "tools/artgen/art_canvas.h"

namespace artgen {
namespace {

// Covers the whole canvas, so it has to come before any well, slot or field. fill takes its right
// and bottom edges as exclusive, while line includes both ends, hence w in one and w - 1 in the
// other.
void face(Canvas& c, uint8_t band)
{
    const int w = c.art.width, h = c.art.height;
    c.fill(0, 0, w, h, kGrey);
    c.line(0, 0, w - 1, 0, kWhite);
    c.line(0, 0, 0, h - 1, kWhite);
    c.line(w - 1, 0, w - 1, h - 1, kBlack);
    c.line(0, h - 1, w - 1, h - 1, kBlack);
    // The coloured band at the top tells the channel's class.
    c.fill(1, 1, w - 1, 3, band);
}

// x is the middle of three columns, and the row bottom is included. The scale marks stand just
// left of the slot, every 16 rows from top + 10: top 114 and bottom 270 give ten marks, at rows
// 124 to 268.
void slot(Canvas& c, int x, int top, int bottom)
{
    c.fill(x - 1, top, x + 2, bottom + 1, kBlack);
    for (int y = top + 10; y < bottom; y += 16) c.line(x - 4, y, x - 2, y, kDarkGrey);
}

// right and bottom are exclusive, and the frame lies one pixel outside the well. Callers have to
// allow for it: a well at left 1 puts its frame on column 0, over the face's white edge.
void well(Canvas& c, int left, int top, int right, int bottom)
{
    c.fill(left, top, right, bottom, kBlack);
    c.frame(left - 1, top - 1, right + 1, bottom + 1, kDarkGrey);
}

// A channel strip: fader slot and meter well where the layout puts them, the pan track and the
// name field.
ColourArt strip(int number, const char* name, uint8_t band, int faderLeft, int meterLeft)
{
    Canvas c(number, name, 40, 330);
    face(c, band);
    c.fill(5, 90, 35, 92, kBlack);
    // Half the 14-pixel fader handle is 7, so with faderLeft as the handle's left edge the slot
    // runs under its middle.
    slot(c, faderLeft + 7, 114, 270);
    // With its frame the well is 13 x 152, the size of the lit meter: columns meterLeft - 1 to
    // meterLeft + 11, rows 120 to 271.
    well(c, meterLeft, 121, meterLeft + 11, 271);
    c.fill(2, 301, 38, 313, kNavy);
    c.frame(1, 300, 39, 314, kBlack);
    return c.art;
}

// Here the wells are 13 x 152 without their frames. They cover columns 26 to 38 and 41 to 53, and
// the two columns between them hold one frame edge each, so neither well can move closer without
// an overlap.
ColourArt master_strip()
{
    Canvas c(18020, "mixer_master_strip", 80, 330);
    face(c, kRed);
    slot(c, 19, 118, 270);
    slot(c, 60, 118, 270);
    well(c, 26, 120, 39, 272);
    well(c, 41, 120, 54, 272);
    c.fill(15, 312, 67, 323, kNavy);
    c.frame(14, 311, 68, 324, kBlack);
    return c.art;
}

// Frames of a button stacked from the top: lamp lit in the frames that are on.
ColourArt frames(int number, const char* name, int w, int h, int count, uint8_t lit)
{
    Canvas c(number, name, w, h * count);
    for (int f = 0; f < count; ++f) {
        const int top = f * h;
        // With two frames the second is pressed and lit at once. With four, odd frames are pressed
        // and the last two are on: frame 1 is off and pressed, frame 2 on and released.
        const bool pressed = count == 2 ? f == 1 : (f & 1) != 0;
        const bool on = count == 2 ? f == 1 : f >= 2;
        c.fill(0, top, w, top + h, pressed ? kDarkGrey : kGrey);
        c.frame(0, top, w, top + h, kBlack);
        // A third of the button, or all but a two-pixel margin on small ones. A 33 x 14 button
        // gets an 11 x 4 lamp at column 11, row 5 of its frame; a 10 x 10 one gets 6 x 3 at column
        // 2, row 3.
        const int lampW = w > 12 ? w / 3 : w - 4, lampH = h > 8 ? h / 3 : h - 4;
        const int l = (w - lampW) / 2, t = top + (h - lampH) / 2;
        c.fill(l, t, l + lampW, t + lampH, on ? lit : uint8_t(kBlack));
    }
    return c.art;
}

// The frames of a strip's labelled button: the label in black on the face, the face lit in the
// frames that are on. Without a label (the input switch, whose control writes its own) the face
// alone shows the state.
// Two frames are off and on.
ColourArt labelled(int number, const char* name, int w, int h, uint8_t lit, const char* text_label, int count = 4)
{
    Canvas c(number, name, w, h * count);
    const int length = static_cast<int>(std::strlen(text_label));
    // The last glyph needs no gap after it, so one column comes off before centring.
    const int textW = length > 0 ? length * kGlyphAdvance - 1 : 0;
    for (int f = 0; f < count; ++f) {
        const int top = f * h;
        // Unlike in frames(), the second of two frames is on without being pressed, so its label
        // doesn't shift.
        const bool pressed = count == 4 && (f & 1) != 0, on = count == 4 ? f >= 2 : f == 1;
        // On wins over pressed: frame 3 keeps the lit colour and shows the press by its label,
        // moved one pixel right and down.
        c.fill(0, top, w, top + h, on ? lit : pressed ? kDarkGrey : kGrey);
        c.frame(0, top, w, top + h, kBlack);
        const int shift = pressed ? 1 : 0;
        text(c, (w - textW) / 2 + shift, top + (h - 7) / 2 + shift, text_label, kBlack);
    }
    return c.art;
}

// The label's four frames: a plain face, pressed darker, selected white; the text goes over it.
ColourArt label()
{
    Canvas c(18037, "mixer_label", 40, 88);
    for (int f = 0; f < 4; ++f) {
        const int top = f * 22;
        const bool pressed = (f & 1) != 0, on = f >= 2;
        // Selection wins over the press, so frames 2 and 3 have the same white face.
        c.fill(0, top, 40, top + 22, on ? kWhite : pressed ? kDarkGrey : kGrey);
        c.frame(0, top, 40, top + 22, kBlack);
    }
    return c.art;
}

ColourArt fader_handle()
{
    Canvas c(18035, "mixer_stereo_fader_handle", 14, 16);
    c.fill(0, 0, 14, 16, kDarkGrey);
    c.frame(0, 0, 14, 16, kBlack);
    c.line(1, 6, 12, 6, kWhite);
    c.line(1, 9, 12, 9, kWhite);
    return c.art;
}

ColourArt pan_pointer()
{
    Canvas c(18036, "mixer_stereo_pan_pointer", 2, 7);
    c.fill(0, 0, 2, 7, kBlue);
    return c.art;
}

ColourArt lit_meter()
{
    Canvas c(18008, "mixer_meter", 13, 152);
    c.fill(0, 0, 13, 152, kBlack);
    // Each segment is two lit rows and a black one. From the top, ten are red, ten yellow and 31
    // green; the last starts at row 150 and ends on the bitmap's last row, 151.
    for (int y = 0; y < 152; y += 3) c.fill(1, y, 12, y + 2, y < 30 ? kRed : y < 60 ? kYellow : kGreen);
    return c.art;
}


// An effect slot row's background: a framed face with the text panel's well at the left and
// the plug-in menu's field at the right; the band colour tells the slot kind.
ColourArt rack_row(int number, const char* name, int height, uint8_t band, bool panel, int menuTop)
{
    Canvas c(number, name, 444, height);
    face(c, band);
    // Only the 71-row size gets the tall well, rows 7 to 61; at 49 rows it ends at row 41. The
    // 22-row size is drawn with panel false, as neither well fits in it.
    if (panel) well(c, 36, height > 49 ? 7 : 5, 219, height > 49 ? 62 : 42);
    c.fill(365, menuTop, 438, menuTop + 13, kNavy);
    c.frame(364, menuTop - 1, 439, menuTop + 14, kBlack);
    return c.art;
}

// The strip left of a send row, the knob's well where the layout puts it.
ColourArt send_strip(int number, const char* name, int height, int knobTop)
{
    Canvas c(number, name, 38, height);
    face(c, kCyan);
    // The knob's frame is 24 rows high, more than the 22-row strip holds, so that size goes
    // without it and its knobTop is ignored.
    if (height > 22) c.frame(5, knobTop - 1, 29, knobTop + 23, kDarkGrey);
    return c.art;
}

// A settings strip: the face with wells where its knobs and value boxes sit.
ColourArt settings_strip(int number, const char* name, uint8_t band)
{
    Canvas c(number, name, 59, 330);
    face(c, band);
    // The first two value boxes start 30 rows below their knob's top and the third 35, so the box
    // rows can't be worked out from the knob rows.
    for (int top : {74, 140, 206}) c.frame(18, top - 1, 42, top + 23, kDarkGrey);
    for (int top : {104, 170, 241}) c.fill(6, top, 51, top + 10, kBlack);
    return c.art;
}

// The performance panel: two bar wells with the lamps beside them.
ColourArt performance_panel()
{
    Canvas c(18100, "mixer_performance", 229, 34);
    face(c, kGreen);
    // Each well is 167 x 7, the size of performance_bar()'s bitmap; if one changes, the other has
    // to follow.
    for (int top : {5, 22}) {
        c.fill(30, top, 197, top + 7, kBlack);
        c.frame(29, top - 1, 198, top + 8, kDarkGrey);
    }
    return c.art;
}

ColourArt performance_bar()
{
    Canvas c(18101, "mixer_performance_bar", 167, 7, kGreen);
    c.fill(120, 0, 167, 7, kRed);
    return c.art;
}

// The input window's header and row: wells where the driver's names and the user's name
// fields sit, the switch between them.
ColourArt input_header()
{
    Canvas c(18110, "mixer_inputs_header", 372, 28);
    face(c, kGreen);
    c.fill(6, 8, 147, 20, kDarkGrey);
    c.fill(191, 8, 370, 20, kDarkGrey);
    return c.art;
}

ColourArt input_row()
{
    Canvas c(18111, "mixer_inputs_row", 372, 38);
    face(c, kGrey);
    // Two lines of fields, 19 rows apart. Columns 6 to 146 and 191 to 369 line up with the
    // header's fields, and the gap between them has room for the 37-pixel pair switch.
    for (int top : {2, 21}) {
        c.frame(5, top - 1, 148, top + 17, kDarkGrey);
        c.fill(191, top, 370, top + 16, kBlack);
    }
    return c.art;
}

ColourArt knob_mark()
{
    Canvas c(18081, "mixer_fx_knob", 12, 12, kBlack);
    c.fill(4, 4, 8, 8, kWhite);
    return c.art;
}

}  // namespace

// The three strips of a class differ only in where the fader and meter go: mono, even, odd. An
// even strip has its meter at the right and an odd one at the left, so a pair's meters are
// neighbours when the even strip stands left of the odd one.
std::vector<ColourArt> audio_mixer_bitmaps()
{
    return {
        strip(18000, "mixer_audio_strip", kGreen, 5, 24),
        strip(18017, "mixer_audio_strip_even", kGreen, 9, 27),
        strip(18018, "mixer_audio_strip_odd", kGreen, 18, 1),
        strip(18210, "mixer_tapline_strip", kCyan, 5, 24),
        strip(18211, "mixer_tapline_strip_even", kCyan, 9, 27),
        strip(18212, "mixer_tapline_strip_odd", kCyan, 18, 1),
        strip(18260, "mixer_instrument_strip", kMagenta, 5, 24),
        strip(18213, "mixer_instrument_strip_even", kMagenta, 9, 27),
        strip(18214, "mixer_instrument_strip_odd", kMagenta, 18, 1),
        strip(18027, "mixer_group_strip", kYellow, 5, 24),
        strip(18028, "mixer_group_strip_even", kYellow, 9, 27),
        strip(18029, "mixer_group_strip_odd", kYellow, 18, 1),
        master_strip(),
        labelled(18001, "mixer_input", 33, 14, kGreen, ""),
        labelled(18002, "mixer_send", 15, 14, kCyan, "FX"),
        labelled(18003, "mixer_eq", 16, 14, kBlue, "EQ"),
        labelled(18004, "mixer_mute", 33, 14, kRed, "MUTE"),
        labelled(18005, "mixer_solo", 33, 14, kYellow, "SOLO"),
        frames(18009, "mixer_clip", 10, 10, 4, kRed),
        frames(18016, "mixer_input_meter", 9, 11, 4, kGreen),
        labelled(18019, "mixer_insert", 33, 14, kMagenta, "INS"),
        label(),
        labelled(18011, "mixer_write", 34, 13, kRed, "WRITE"),
        labelled(18012, "mixer_read", 34, 13, kGreen, "READ"),
        labelled(18024, "mixer_master_flag", 55, 16, kYellow, "MASTER"),
        frames(18208, "mixer_instrument_editor", 33, 14, 2, kMagenta),
        frames(18022, "mixer_message", 55, 15, 2, kCyan),
        labelled(18014, "mixer_solo_indicator", 30, 9, kYellow, "SOLO", 2),
        fader_handle(),
        pan_pointer(),
        lit_meter(),
        rack_row(18072, "mixer_fx_send_empty", 22, kCyan, false, 3),
        rack_row(18070, "mixer_fx_send_full", 71, kCyan, true, 13),
        rack_row(18071, "mixer_fx_send_compact", 49, kCyan, true, 7),
        rack_row(18062, "mixer_fx_master_empty", 22, kRed, false, 3),
        rack_row(18060, "mixer_fx_master_full", 71, kRed, true, 13),
        rack_row(18061, "mixer_fx_master_compact", 49, kRed, true, 7),
        rack_row(18132, "mixer_fx_insert_empty", 22, kMagenta, false, 3),
        rack_row(18130, "mixer_fx_insert_full", 71, kMagenta, true, 13),
        rack_row(18131, "mixer_fx_insert_compact", 49, kMagenta, true, 7),
        rack_row(18252, "mixer_fx_instrument_empty", 22, kGreen, false, 3),
        rack_row(18250, "mixer_fx_instrument_full", 71, kGreen, true, 13),
        rack_row(18251, "mixer_fx_instrument_compact", 49, kGreen, true, 7),
        frames(18082, "mixer_fx_send_minus", 22, 15, 2, kYellow),
        frames(18083, "mixer_fx_send_plus", 22, 15, 2, kYellow),
        frames(18084, "mixer_fx_send_edit", 39, 16, 2, kCyan),
        frames(18086, "mixer_fx_master_minus", 22, 15, 2, kYellow),
        frames(18087, "mixer_fx_master_plus", 22, 15, 2, kYellow),
        frames(18088, "mixer_fx_master_edit", 39, 16, 2, kCyan),
        frames(18095, "mixer_fx_insert_minus", 22, 15, 2, kYellow),
        frames(18096, "mixer_fx_insert_plus", 22, 15, 2, kYellow),
        frames(18097, "mixer_fx_insert_edit", 39, 16, 2, kCyan),
        frames(18255, "mixer_fx_instrument_minus", 22, 15, 2, kYellow),
        frames(18256, "mixer_fx_instrument_plus", 22, 15, 2, kYellow),
        frames(18257, "mixer_fx_instrument_edit", 39, 16, 2, kCyan),
        frames(18076, "mixer_fx_on", 16, 14, 4, kGreen),
        frames(18077, "mixer_fx_mode", 10, 10, 4, kYellow),
        knob_mark(),
        performance_panel(),
        performance_bar(),
        frames(18102, "mixer_performance_lamp", 22, 8, 2, kRed),
        input_header(),
        input_row(),
        frames(18112, "mixer_inputs_pair", 37, 13, 4, kGreen),
        settings_strip(18404, "mixer_eq_send_strip", kCyan),
        settings_strip(18405, "mixer_eq_band_strip", kBlue),
        frames(18045, "mixer_eq_band_on", 44, 17, 4, kGreen),
        frames(18041, "mixer_eq_preset_high", 47, 15, 4, kYellow),
        frames(18042, "mixer_eq_preset_high_mid", 47, 15, 4, kYellow),
        frames(18043, "mixer_eq_preset_lo_mid", 47, 15, 4, kYellow),
        frames(18044, "mixer_eq_preset_lo", 47, 15, 4, kYellow),
        frames(18063, "mixer_eq_effect_dry", 44, 17, 4, kRed),
        frames(18032, "mixer_eq_send_on", 11, 11, 4, kGreen),
        frames(18031, "mixer_eq_send_pre", 11, 11, 4, kYellow),
        frames(18092, "mixer_editor_on", 16, 14, 4, kGreen),
        frames(18093, "mixer_editor_previous", 22, 15, 2, kYellow),
        frames(18094, "mixer_editor_next", 22, 15, 2, kYellow),
        send_strip(18075, "mixer_fx_send_strip_empty", 22, 39),
        send_strip(18073, "mixer_fx_send_strip_full", 71, 39),
        send_strip(18074, "mixer_fx_send_strip_compact", 49, 22),
    };
}

}  // namespace artgen
