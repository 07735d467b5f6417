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

}  // namespace artgen
