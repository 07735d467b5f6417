#include "tools/artgen/editor_art.h"

#include <cctype>
#include <utility>
#include "tools/artgen/art_canvas.h"

namespace artgen {

namespace {

// A level arrow from one column to its tip, with a head two pixels back.
void arrow(Canvas& c, int from, int tip, int y, uint8_t colour)
{
    const int back = tip > from ? -2 : 2;
    c.line(from, y, tip, y, colour);
    c.line(tip, y, tip + back, y - 2, colour);
    c.line(tip, y, tip + back, y + 2, colour);
}

// A five-pin socket: the ring, its pins, and an arrow into it (in) or out of it.
void socket(Canvas& c, bool in)
{
    c.dot(9, 8, 6, kBlack, true);
    for (const auto& [x, y] : {std::pair{6, 8}, {12, 8}, {7, 6}, {11, 6}, {9, 5}})
        c.set(x, y, kBlack);
    c.fill(8, 11, 11, 12, kBlack);
    arrow(c, in ? 0 : 5, in ? 5 : 0, 13, kRed);
}

// A wedge of the note's velocity: rising from the left (note on) or falling (release).
void wedge(Canvas& c, bool rising)
{
    for (int x = 2; x < 14; ++x) {
        const int h = rising ? x - 1 : 14 - x;
        c.line(x, 13, x, 13 - h, rising ? kDarkRed : kNavy);
    }
    c.line(1, 14, 14, 14, kBlack);
}

void foot(Canvas& c)
{
    for (const auto& [x, y] : {std::pair{4, 10}, {11, 4}}) {
        c.fill(x - 2, y - 1, x + 2, y + 4, kBlack);
        c.fill(x - 1, y + 4, x + 1, y + 5, kBlack);
        for (int t = -2; t < 2; t += 2)
            c.set(x + t + 1, y - 3, kBlack);
    }
}

void loop(Canvas& c)
{
    c.frame(2, 4, 14, 12, kBlue);
    c.frame(3, 5, 13, 11, kBlue);
    c.fill(6, 3, 9, 6, kGrey);
    c.line(9, 4, 7, 2, kBlack);
    c.line(9, 4, 7, 6, kBlack);
}

void note_in(Canvas& c)
{
    c.fill(8, 10, 12, 13, kBlack);
    c.fill(9, 9, 11, 14, kBlack);
    c.line(11, 2, 11, 10, kBlack);
    c.line(11, 2, 14, 5, kBlack);
    arrow(c, 1, 6, 6, kRed);
}

void insert(Canvas& c)
{
    // A bar with an arrow pushing away from it on each side.
    c.fill(7, 2, 9, 14, kBlack);
    for (const int side : {-1, 1}) {
        arrow(c, side < 0 ? 5 : 10, side < 0 ? 1 : 14, 8, kDarkRed);
    }
}

void info(Canvas& c)
{
    c.dot(8, 8, 7, kNavy);
    c.dot(8, 8, 7, kBlack, true);
    c.fill(7, 3, 9, 5, kWhite);
    c.fill(7, 6, 9, 13, kWhite);
}

void filter(Canvas& c)
{
    // A funnel.
    for (int y = 2; y < 8; ++y)
        c.line(1 + (y - 2), y, 14 - (y - 2), y, y == 2 ? kBlack : kTeal);
    c.fill(6, 8, 10, 14, kTeal);
    c.line(1, 2, 6, 7, kBlack);
    c.line(14, 2, 9, 7, kBlack);
    c.frame(6, 8, 10, 14, kBlack);
}

void colours(Canvas& c)
{
    const uint8_t squares[4] = {kRed, kGreen, kBlue, kYellow};
    for (int i = 0; i < 4; ++i) {
        const int x = 2 + (i % 2) * 6, y = 2 + (i / 2) * 6;
        c.fill(x, y, x + 6, y + 6, squares[i]);
        c.frame(x, y, x + 6, y + 6, kBlack);
    }
}

void controls(Canvas& c)
{
    // A fader: its slot and its cap.
    c.fill(7, 1, 9, 15, kBlack);
    c.fill(4, 8, 12, 11, kDarkGrey);
    c.frame(4, 8, 12, 11, kBlack);
    c.line(5, 9, 10, 9, kWhite);
}

void menu_arrow(Canvas& c)
{
    for (int y = 0; y < 4; ++y)
        c.line(y, y, 6 - y, y, kBlack);
}

void follow_marker(Canvas& c)
{
    for (int x = 0; x < 4; ++x)
        c.line(x + 1, x, x + 1, 6 - x, kBlack);
}

// The MIDI track class's icon: three white keys with the two black keys between them.
void midi_class_icon(Canvas& c)
{
    c.fill(0, 0, 9, 8, kWhite);
    c.frame(0, 0, 9, 8, kBlack);
    for (int x : {3, 6}) {
        c.line(x, 1, x, 6, kBlack);
        c.fill(x - 1, 1, x + 1, 5, kBlack);
    }
}

// The device mixer class's icon: three fader slots with their knobs at different heights.
void mixer_class_icon(Canvas& c)
{
    constexpr int kKnobs[3] = {5, 1, 3};
    for (int i = 0; i < 3; ++i) {
        const int x = 1 + i * 3;
        c.line(x, 0, x, 7, kBlack);
        c.fill(x - 1, kKnobs[i], x + 2, kKnobs[i] + 2, kNavy);
    }
}

// The record mark: a red dot with a black rim.
void record_mark(Canvas& c)
{
    c.dot(3, 3, 3, kRed);
    c.dot(3, 3, 3, kBlack, true);
}

// The audio track class's icon: a waveform in a white box.
void audio_class_icon(Canvas& c)
{
    c.fill(0, 0, 9, 8, kWhite);
    c.frame(0, 0, 9, 8, kBlack);
    constexpr int kHalf[7] = {0, 2, 1, 3, 2, 1, 0};
    for (int i = 0; i < 7; ++i)
        c.line(1 + i, 4 - kHalf[i], 1 + i, 3 + kHalf[i], kNavy);
}

// The mute mark: a loudspeaker with a cross beside it.
void mute_mark(Canvas& c)
{
    c.fill(0, 3, 2, 5, kBlack);
    for (int x = 2; x < 5; ++x)
        c.line(x, 3 - (x - 2), x, 4 + (x - 2), kBlack);
    c.line(6, 2, 8, 5, kRed);
    c.line(8, 2, 6, 5, kRed);
}

// The record-enabled mark of an audio track's channel, and the same struck through while the
// track is muted.
void input_mark(Canvas& c, bool muted)
{
    c.dot(4, 4, 3, kRed);
    c.dot(4, 4, 3, kBlack, true);
    if (muted)
        c.line(1, 7, 7, 1, kBlack);
}

// A raised button face: light top and left edges, a dark bottom and right, a black frame.
void button_face(Canvas& c, uint8_t face)
{
    const int w = c.art.width, h = c.art.height;
    c.fill(0, 0, w, h, face);
    c.line(1, 1, w - 2, 1, kWhite);
    c.line(1, 1, 1, h - 2, kWhite);
    c.line(1, h - 2, w - 2, h - 2, kDarkGrey);
    c.line(w - 2, 1, w - 2, h - 2, kDarkGrey);
    c.frame(0, 0, w, h, kBlack);
}

// The mixer channel's record button; the channel's input name is written over its left part,
// the lamp sits in the free four pixels at the right.
void record_button(Canvas& c, bool on)
{
    button_face(c, on ? kWhite : kGrey);
    c.fill(27, 4, 31, 10, on ? kRed : kDarkRed);
    c.frame(27, 4, 31, 10, kBlack);
}

// The effects switch: a knob with its pointer, on a lit face while on.
void effects_switch(Canvas& c, bool on)
{
    button_face(c, on ? kYellow : kGrey);
    c.disc(7.5, 8.5, 4.6, kBlack);
    c.disc(7.5, 8.5, 3.6, kDarkGrey);
    c.line(7, 8, 9, 5, kWhite);
}

// The equaliser switch: a curve with a raised middle band, on a lit face while on.
void equaliser_switch(Canvas& c, bool on)
{
    button_face(c, on ? kGreen : kGrey);
    constexpr int kCurve[12] = {10, 10, 10, 9, 7, 5, 4, 5, 7, 9, 10, 10};
    for (int i = 0; i + 1 < 12; ++i)
        c.line(2 + i, kCurve[i], 3 + i, kCurve[i + 1], kBlack);
    c.line(2, 12, 13, 12, kDarkGrey);
}

// The mono/stereo switch: one ring (mono) or two overlapping rings (stereo), in black while
// the other mode may be chosen and in dark grey while it may not.
void stereo_switch(Canvas& c, bool stereo, bool allowed)
{
    button_face(c, allowed ? kWhite : kGrey);
    const uint8_t ink = allowed ? kBlack : kDarkGrey;
    if (stereo) {
        c.ring(12, 7, 4.6, 3.4, ink);
        c.ring(18, 7, 4.6, 3.4, ink);
    } else {
        c.ring(15, 7, 4.6, 3.4, ink);
    }
}

// A channel cell of the audio inspector's matrix; the inspector writes the channel's number in
// white over its middle. Enabled cells are green, others dark grey; the stripe at the bottom
// tells whose audio uses the channel (yellow: this track's, red: another track's).
void channel_cell(Canvas& c, bool enabled, int use)
{
    c.fill(0, 0, 16, 11, enabled ? kDarkGreen : kDarkGrey);
    if (use == 1)
        c.fill(1, 8, 15, 10, kYellow);
    else if (use == 2)
        c.fill(1, 8, 15, 10, kRed);
    c.frame(0, 0, 16, 11, kBlack);
}

// A record cell of the matrix: red while the channel records, otherwise dark grey over a dark
// red stripe, which tells it from the enable matrix's cells.
void record_cell(Canvas& c, bool on)
{
    c.fill(0, 0, 16, 11, on ? kRed : kDarkGrey);
    if (!on)
        c.fill(1, 8, 15, 10, kDarkRed);
    c.frame(0, 0, 16, 11, kBlack);
}

ColourArt lane_label(const char* file, const char* label)
{
    Canvas c(0, file, 28, 12);
    int width = 0;
    for (const char* s = label; *s != 0; ++s)
        width += kGlyphAdvance;
    text(c, (28 - width + 1) / 2, 2, label, kBlack);
    c.line(1, 11, 26, 11, kDarkGrey);
    return c.art;
}

std::string lower(std::string s)
{
    for (char& ch : s)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

}  // namespace

std::vector<NamedArt> editor_bitmaps()
{
    struct Picture {
        const char* resource;
        const char* file;
        int width, height;
        void (*draw)(Canvas&);
    };
    static const Picture kPictures[] = {
        {"FOOT", "foot", kButtonSide, kButtonSide, foot},
        {"LOOP", "loop", kButtonSide, kButtonSide, loop},
        {"MIDI_IN", "midi_in", kButtonSide, kButtonSide, [](Canvas& c) { socket(c, true); }},
        {"MIDI_OUT", "midi_out", kButtonSide, kButtonSide, [](Canvas& c) { socket(c, false); }},
        {"NOTE_IN", "note_in", kButtonSide, kButtonSide, note_in},
        {"VELO_ON", "velo_on", kButtonSide, kButtonSide, [](Canvas& c) { wedge(c, true); }},
        {"VELO_OFF", "velo_off", kButtonSide, kButtonSide, [](Canvas& c) { wedge(c, false); }},
        {"INSERT", "insert", kButtonSide, kButtonSide, insert},
        {"INFO", "info", kButtonSide, kButtonSide, info},
        {"CTRL", "ctrl", kButtonSide, kButtonSide, controls},
        {"BMMENU", "bmmenu", 7, 4, menu_arrow},
        {"NFILTER", "filter", kButtonSide, kButtonSide, filter},
        {"EDITCOLORS", "editcolors", kButtonSide, kButtonSide, colours},
        {"GRIDPOS", "gridpos", 7, 7, follow_marker},
        {"BM5101", "bm5101", 9, 8, midi_class_icon},
        {"BM5102", "bm5102", 9, 8, mixer_class_icon},
        {"BM5109", "bm5109", 7, 7, record_mark},
        {"MUTEMARK", "mute_mark", 9, 8, mute_mark},
    };
    std::vector<NamedArt> all;
    for (const Picture& p : kPictures) {
        Canvas c(0, p.file, p.width, p.height);
        p.draw(c);
        all.push_back({p.resource, c.art});
    }
    constexpr const char* kLanes[13][2] = {
        {"CCONTCTRL", "CC"}, {"CBEND", "BEND"}, {"CCPRESS", "PRES"}, {"CNOTEV", "VELO"}, {"CPPRESS", "POLY"},
        {"CPROG53", "PROG"}, {"CMOD", "MOD"},  {"CBREATH", "BRTH"}, {"CFOOT", "FOOT"},  {"CVOL", "VOL"},
        {"CBALANCE", "BAL"}, {"CPAN", "PAN"},  {"CFOOTSW", "SUST"},
    };
    for (const auto& [name, label] : kLanes)
        all.push_back({name, lane_label(("lane_" + lower(name)).c_str(), label)});
    return all;
}

std::vector<ColourArt> audio_track_bitmaps()
{
    struct Picture {
        int number;
        const char* file;
        int width, height;
        void (*draw)(Canvas&);
    };
    static const Picture kPictures[] = {
        {5106, "audio_class", 9, 8, audio_class_icon},
        {18114, "audio_muted_input", 9, 8, [](Canvas& c) { input_mark(c, true); }},
        {18115, "audio_input", 9, 8, [](Canvas& c) { input_mark(c, false); }},
        {17016, "audio_record_off", 33, 14, [](Canvas& c) { record_button(c, false); }},
        {17017, "audio_record_on", 33, 14, [](Canvas& c) { record_button(c, true); }},
        {17018, "audio_effects_off", 15, 16, [](Canvas& c) { effects_switch(c, false); }},
        {17019, "audio_effects_on", 15, 16, [](Canvas& c) { effects_switch(c, true); }},
        {17020, "audio_equaliser_on", 16, 16, [](Canvas& c) { equaliser_switch(c, true); }},
        {17021, "audio_equaliser_off", 16, 16, [](Canvas& c) { equaliser_switch(c, false); }},
        {1091, "audio_stereo_fixed", 30, 14, [](Canvas& c) { stereo_switch(c, true, false); }},
        {1092, "audio_stereo", 30, 14, [](Canvas& c) { stereo_switch(c, true, true); }},
        {1093, "audio_mono_fixed", 30, 14, [](Canvas& c) { stereo_switch(c, false, false); }},
        {1094, "audio_mono", 30, 14, [](Canvas& c) { stereo_switch(c, false, true); }},
        {5110, "audio_cell_off", 16, 11, [](Canvas& c) { channel_cell(c, false, 0); }},
        {5111, "audio_cell_off_own", 16, 11, [](Canvas& c) { channel_cell(c, false, 1); }},
        {5112, "audio_cell_off_other", 16, 11, [](Canvas& c) { channel_cell(c, false, 2); }},
        {5118, "audio_cell_on", 16, 11, [](Canvas& c) { channel_cell(c, true, 0); }},
        {5119, "audio_cell_on_own", 16, 11, [](Canvas& c) { channel_cell(c, true, 1); }},
        {5120, "audio_cell_on_other", 16, 11, [](Canvas& c) { channel_cell(c, true, 2); }},
        {5126, "audio_record_cell_off", 16, 11, [](Canvas& c) { record_cell(c, false); }},
        {5127, "audio_record_cell_on", 16, 11, [](Canvas& c) { record_cell(c, true); }},
    };
    std::vector<ColourArt> all;
    for (const Picture& p : kPictures) {
        Canvas c(p.number, p.file, p.width, p.height);
        p.draw(c);
        all.push_back(c.art);
    }
    return all;
}

}  // namespace artgen
