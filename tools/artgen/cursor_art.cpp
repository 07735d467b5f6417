#include "tools/artgen/cursor_art.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <utility>

namespace artgen {

namespace {

// Shapes are given in half pixels: pixel x, y has its centre at 2x + 1, 2y + 1, and a pixel
// belongs to a shape when its centre does.
struct Half {
    int x, y;
};

// Every point whose squared distance from the segment from a to b is at most radius2.
struct Capsule {
    Half a, b;
    int radius2;

    bool covers(int px, int py) const
    {
        const int64_t dx = b.x - a.x, dy = b.y - a.y, wx = px - a.x, wy = py - a.y;
        const int64_t r2 = radius2;
        const int64_t length2 = dx * dx + dy * dy, along = wx * dx + wy * dy;
        if (length2 == 0 || along <= 0)
            return wx * wx + wy * wy <= r2;
        if (along >= length2) {
            const int64_t ex = px - b.x, ey = py - b.y;
            return ex * ex + ey * ey <= r2;
        }
        const int64_t cross = wx * dy - wy * dx;
        return cross * cross <= r2 * length2;
    }
};

// A rectangle from its edges, with corners rounded to radius.
struct RoundBox {
    int left, top, right, bottom, radius;

    bool covers(int px, int py) const
    {
        const int dx = std::max({left + radius - px, 0, px - (right - radius)});
        const int dy = std::max({top + radius - py, 0, py - (bottom - radius)});
        return px >= left && px <= right && py >= top && py <= bottom && dx * dx + dy * dy <= radius * radius;
    }
};

bool inPicture(int x, int y) { return x >= 0 && y >= 0 && x < kCursorSize && y < kCursorSize; }

using Figure = std::array<bool, kCursorSize * kCursorSize>;

bool filled(const Figure& figure, int x, int y)
{
    return inPicture(x, y) && figure[size_t(y) * kCursorSize + size_t(x)];
}

// The figure in black with a white rim one pixel wide around it, so it shows on any ground.
CursorArt outlined(int number, std::string name, const Figure& figure, int hotX, int hotY)
{
    CursorArt art;
    art.number = number;
    art.resource = number + 1000;
    art.name = std::move(name);
    art.hot_x = hotX;
    art.hot_y = hotY;
    for (int y = 0; y < kCursorSize; ++y) {
        for (int x = 0; x < kCursorSize; ++x) {
            bool rim = false;
            for (int ny = y - 1; ny <= y + 1; ++ny)
                for (int nx = x - 1; nx <= x + 1; ++nx)
                    rim = rim || filled(figure, nx, ny);
            art.set(x, y, filled(figure, x, y) ? Ink::Black : rim ? Ink::White : Ink::Clear);
        }
    }
    return art;
}

}  // namespace

CursorArt hand_cursor()
{
    // Pixels 10..26 by 15..27, with rounded corners.
    const RoundBox palm{20, 30, 54, 56, 6};
    // The thumb, from inside the palm up and out to the left. A squared radius of 17 half
    // pixels makes a band five pixels wide whose end is three pixels wide one row before it
    // widens.
    const Capsule thumb{{25, 47}, {11, 33}, 17};
    // Four fingers five pixels wide, each sharing its edge column with the next; the middle
    // finger is the longest.
    const int fingerTops[4] = {5, 3, 4, 7};
    std::vector<Capsule> digits{thumb};
    for (int i = 0; i < 4; ++i) {
        const int centre = 25 + 8 * i;
        digits.push_back({{centre, 2 * fingerTops[i] + 4}, {centre, 34}, 17});
    }

    CursorArt art;
    art.number = 5;
    art.resource = 1005;
    art.name = "hand";
    art.hot_x = 18;  // the middle of the palm, where the hand holds what it drags
    art.hot_y = 21;
    auto inHand = [&](int x, int y) {
        const int px = 2 * x + 1, py = 2 * y + 1;
        return inPicture(x, y) && (palm.covers(px, py) ||
                                   std::any_of(digits.begin(), digits.end(),
                                               [&](const Capsule& d) { return d.covers(px, py); }));
    };
    for (int y = 0; y < kCursorSize; ++y) {
        for (int x = 0; x < kCursorSize; ++x) {
            if (!inHand(x, y))
                continue;
            const int px = 2 * x + 1, py = 2 * y + 1;
            // The hand's outline, and the line between two fingers where they meet above the palm.
            const bool edge = !inHand(x - 1, y) || !inHand(x + 1, y) || !inHand(x, y - 1) || !inHand(x, y + 1);
            const auto sharing = std::count_if(digits.begin(), digits.end(),
                                               [&](const Capsule& d) { return d.covers(px, py); });
            const bool seam = !palm.covers(px, py) && sharing >= 2;
            art.set(x, y, edge || seam ? Ink::Black : Ink::White);
        }
    }
    return art;
}

CursorArt split_we_cursor()
{
    // Two bars with a one-pixel gap at the middle, and from them an arrow to each side.
    constexpr int middle = 15;
    Figure figure{};
    auto fill = [&](int x, int y) { figure[size_t(y) * kCursorSize + size_t(x)] = true; };
    for (int y = middle - 8; y <= middle + 8; ++y) {
        fill(middle - 1, y);
        fill(middle + 1, y);
    }
    for (int side : {-1, 1}) {
        for (int d = 2; d <= 11; ++d) {
            // A shaft three pixels thick, then a head that narrows to its tip at d = 11.
            const int half = d <= 6 ? 1 : 11 - d;
            for (int y = middle - half; y <= middle + half; ++y)
                fill(middle + side * d, y);
        }
    }
    return outlined(8, "split_we", figure, middle, middle);
}

CursorArt split_ns_cursor()
{
    const CursorArt across = split_we_cursor();
    CursorArt art;
    art.number = 9;
    art.resource = 1009;
    art.name = "split_ns";
    art.hot_x = across.hot_y;
    art.hot_y = across.hot_x;
    for (int y = 0; y < kCursorSize; ++y)
        for (int x = 0; x < kCursorSize; ++x)
            art.set(x, y, across.at(y, x));
    return art;
}

std::vector<CursorArt> toolkit_cursors() { return {hand_cursor(), split_we_cursor(), split_ns_cursor()}; }

namespace {

// A point given in pixels, as the half pixels of its centre.
Half at(int x, int y) { return {2 * x + 1, 2 * y + 1}; }

// The pixels the strokes and boxes (given in half pixels) cover.
Figure figure_of(std::initializer_list<Capsule> strokes, std::initializer_list<RoundBox> boxes = {})
{
    Figure figure{};
    for (int y = 0; y < kCursorSize; ++y)
        for (int x = 0; x < kCursorSize; ++x) {
            const int px = 2 * x + 1, py = 2 * y + 1;
            bool in = false;
            for (const Capsule& s : strokes)
                in = in || s.covers(px, py);
            for (const RoundBox& b : boxes)
                in = in || b.covers(px, py);
            figure[size_t(y) * kCursorSize + size_t(x)] = in;
        }
    return figure;
}

constexpr int kThin = 4;     // squared half pixels: a stroke three pixels wide
constexpr int kHair = 1;     // one pixel wide

CursorArt program_cursor(int number, const char* name, const Figure& figure, int hotX, int hotY)
{
    CursorArt art = outlined(0, name, figure, hotX, hotY);
    art.number = number;
    art.resource = number;
    return art;
}

// Nudge: an arrow along the row with a stop bar behind it, pointing left or right.
CursorArt nudge_cursor(int number, const char* name, bool left)
{
    const int tip = left ? 6 : 25, back = left ? 22 : 9, side = left ? 1 : -1, bar = left ? 25 : 6;
    const Figure figure = figure_of({{at(tip, 15), at(back, 15), kThin},
                                     {at(tip, 15), at(tip + side * 6, 9), kThin},
                                     {at(tip, 15), at(tip + side * 6, 21), kThin},
                                     {at(bar, 10), at(bar, 20), kThin}});
    return program_cursor(number, name, figure, tip, 15);
}

}  // namespace

CursorArt move_cursor()
{
    // A cross of one-pixel shafts from the middle to each side, each ending in a head seven
    // pixels wide, eight pixels out, that narrows to its tip at eleven.
    constexpr int middle = 15;
    Figure figure{};
    auto fill = [&](int x, int y) { figure[size_t(y) * kCursorSize + size_t(x)] = true; };
    fill(middle, middle);
    for (int d = 1; d <= 11; ++d) {
        const int half = d < 8 ? 0 : 11 - d;
        for (int side : {-1, 1}) {
            for (int across = -half; across <= half; ++across) {
                fill(middle + side * d, middle + across);
                fill(middle + across, middle + side * d);
            }
        }
    }
    return program_cursor(114, "move", figure, middle, middle);
}

std::vector<CursorArt> editor_cursors()
{
    // Audition: a loudspeaker and its sound; the hot spot in the speaker.
    const Figure speaker = figure_of({{at(10, 12), at(16, 6), kThin},
                                      {at(10, 19), at(16, 25), kThin},
                                      {at(16, 6), at(16, 25), kThin},
                                      {at(20, 11), at(22, 15), kHair},
                                      {at(22, 15), at(20, 20), kHair},
                                      {at(24, 8), at(26, 15), kHair},
                                      {at(26, 15), at(24, 23), kHair}},
                                     {{11, 23, 21, 39, 0}});
    // Eraser: a block held at a slant; the hot spot at its lower corner.
    const Figure eraser = figure_of({{at(22, 7), at(10, 19), 36}});
    // Pencil: a shaft down to the left ending in a fine point, the hot spot.
    const Figure pencil = figure_of({{at(25, 4), at(10, 19), 9}, {at(10, 19), at(5, 25), kHair}});
    // Trim knife: a blade down to its point, the hot spot, under a handle.
    const Figure knife = figure_of({{at(15, 5), at(15, 18), kHair}, {at(16, 8), at(16, 18), kHair}},
                                   {{27, 37, 37, 57, 2}});
    // Paint: a brush whose bristles end in the hot spot.
    const Figure brush = figure_of({{at(26, 4), at(17, 13), kThin}, {at(16, 14), at(9, 22), 36}});
    // Cursor 115: a cross-hair.
    const Figure cross = figure_of({{at(15, 5), at(15, 26), kHair}, {at(5, 15), at(26, 15), kHair}});
    return {program_cursor(107, "audition", speaker, 8, 15), program_cursor(102, "eraser", eraser, 10, 19),
            program_cursor(106, "pencil", pencil, 5, 25),     program_cursor(110, "knife", knife, 15, 5),
            program_cursor(111, "paint", brush, 8, 23),       nudge_cursor(112, "nudge_left", true),
            nudge_cursor(113, "nudge_right", false),          program_cursor(115, "cross", cross, 15, 15)};
}

std::vector<CursorArt> pool_cursors()
{
    // Glue: a tube pressed out at its nozzle, the hot spot.
    const Figure glue = figure_of({{at(24, 6), at(14, 16), 16}, {at(14, 16), at(8, 22), kThin}});
    // Magnifier: a ring on a handle with a mark in the middle of the lens, the hot spot.
    Figure lens = figure_of({{at(18, 18), at(25, 25), 9}});
    for (int y = 0; y < kCursorSize; ++y)
        for (int x = 0; x < kCursorSize; ++x) {
            const int dx = x - 12, dy = y - 12, d2 = dx * dx + dy * dy;
            if ((d2 <= 49 && d2 >= 25) || (d2 <= 1 && (dx == 0 || dy == 0)))
                lens[size_t(y) * kCursorSize + size_t(x)] = true;
        }
    // Hand: a pointing finger over a closed fist, the hot spot at the finger tip.
    const Figure hand = figure_of({{at(12, 4), at(12, 14), kThin}}, {{21, 27, 43, 51, 6}});
    // Range: a bar with an arrow out to each side, the hot spot on the bar.
    const Figure range = figure_of({{at(15, 7), at(15, 24), kHair},
                                    {at(5, 15), at(26, 15), kHair},
                                    {at(5, 15), at(9, 11), kHair},
                                    {at(5, 15), at(9, 19), kHair},
                                    {at(26, 15), at(22, 11), kHair},
                                    {at(26, 15), at(22, 19), kHair}});
    // Scrub: a loudspeaker with an arrow under it; the hot spot at the arrow's tip.
    const Figure scrub = figure_of({{at(8, 10), at(14, 4), kThin},
                                    {at(8, 15), at(14, 21), kThin},
                                    {at(14, 4), at(14, 21), kThin},
                                    {at(4, 26), at(24, 26), kHair},
                                    {at(24, 26), at(20, 22), kHair},
                                    {at(24, 26), at(20, 29), kHair}},
                                   {{7, 17, 15, 27, 0}});
    return {program_cursor(103, "glue", glue, 8, 22),    program_cursor(109, "magnifier", lens, 12, 12),
            program_cursor(119, "pointing_hand", hand, 12, 4), program_cursor(123, "scrub", scrub, 24, 26),
            program_cursor(17004, "range", range, 15, 15)};
}

std::vector<CursorArt> program_cursors()
{
    std::vector<CursorArt> all{move_cursor()};
    for (CursorArt& art : editor_cursors())
        all.push_back(std::move(art));
    for (CursorArt& art : pool_cursors())
        all.push_back(std::move(art));
    return all;
}

namespace {

// The marks of a triplet and of a dotted value: a small 3 at the top left, a dot to the right.
void add_value_form(std::vector<Capsule>& strokes, int form, int dotX, int dotY)
{
    if (form == 0) {
        strokes.push_back({at(2, 2), at(5, 2), kHair});
        strokes.push_back({at(5, 2), at(3, 5), kHair});
        strokes.push_back({at(3, 5), at(5, 6), kHair});
        strokes.push_back({at(5, 6), at(5, 8), kHair});
        strokes.push_back({at(5, 8), at(2, 9), kHair});
    }
    if (form == 2) strokes.push_back({at(dotX, dotY), at(dotX, dotY), kThin});
}

Figure figure_of_strokes(const std::vector<Capsule>& strokes, const std::vector<RoundBox>& boxes)
{
    Figure figure{};
    for (int y = 0; y < kCursorSize; ++y)
        for (int x = 0; x < kCursorSize; ++x) {
            const int px = 2 * x + 1, py = 2 * y + 1;
            bool in = false;
            for (const Capsule& s : strokes) in = in || s.covers(px, py);
            for (const RoundBox& b : boxes) in = in || b.covers(px, py);
            figure[size_t(y) * kCursorSize + size_t(x)] = in;
        }
    return figure;
}

// value 0 the 64th .. 6 the whole; form 0 triplet, 1 straight, 2 dotted.
CursorArt note_cursor(int index, int value, int form)
{
    std::vector<Capsule> strokes;
    std::vector<RoundBox> boxes;
    // The head: an oval of 9 x 7 pixels around (11, 23), hollow for the half and whole note.
    const RoundBox head{2 * 7, 2 * 20, 2 * 16, 2 * 27, 6};
    boxes.push_back(head);
    Figure figure;
    if (value < 6) strokes.push_back({at(15, 5), at(15, 22), kHair});  // the stem
    for (int f = 0; f < 4 - value; ++f)                                 // the flags
        strokes.push_back({at(15, 5 + 4 * f), at(20, 10 + 4 * f), kHair});
    add_value_form(strokes, form, 20, 25);
    figure = figure_of_strokes(strokes, boxes);
    if (value >= 5) {
        const RoundBox inside{2 * 9, 2 * 22, 2 * 14, 2 * 25, 3};
        for (int y = 0; y < kCursorSize; ++y)
            for (int x = 0; x < kCursorSize; ++x)
                if (inside.covers(2 * x + 1, 2 * y + 1)) figure[size_t(y) * kCursorSize + size_t(x)] = false;
        // the hot spot stays on the rim: the head's left edge
    }
    CursorArt art = outlined(0, "score_note_" + std::to_string(index), figure, value >= 5 ? 7 : 11, 23);
    art.number = art.resource = 300 + index;
    return art;
}

CursorArt rest_cursor(int index, int value, int form)
{
    std::vector<Capsule> strokes;
    std::vector<RoundBox> boxes;
    int hotX = 13, hotY = 16;
    if (value == 6) {  // the whole rest hangs from a line
        strokes.push_back({at(6, 13), at(20, 13), kHair});
        boxes.push_back({2 * 9, 2 * 14, 2 * 18, 2 * 17, 0});
    } else if (value == 5) {  // the half rest sits on it
        strokes.push_back({at(6, 17), at(20, 17), kHair});
        boxes.push_back({2 * 9, 2 * 13, 2 * 18, 2 * 16, 0});
        hotY = 15;
    } else if (value == 4) {  // the quarter rest: a zigzag down to a hook
        strokes.push_back({at(11, 6), at(15, 12), kThin});
        strokes.push_back({at(15, 12), at(11, 17), kThin});
        strokes.push_back({at(11, 17), at(15, 22), kThin});
        strokes.push_back({at(15, 22), at(12, 22), kHair});
        strokes.push_back({at(12, 22), at(14, 26), kHair});
        hotX = 13, hotY = 14;
    } else {  // a slanted stem with one hook for the eighth and one more for each shorter value
        strokes.push_back({at(17, 6), at(11, 27), kHair});
        for (int h = 0; h < 4 - value; ++h) {
            const int y = 7 + 4 * h, x = 17 - (4 * h) * 6 / 21;
            strokes.push_back({at(x - 6, y + 1), at(x - 6, y + 1), 2});
            strokes.push_back({at(x - 6, y + 2), at(x, y), kHair});
        }
        hotX = 15, hotY = 13;
    }
    add_value_form(strokes, form, 21, 17);
    CursorArt art = outlined(0, "score_rest_" + std::to_string(index), figure_of_strokes(strokes, boxes), hotX, hotY);
    art.number = art.resource = 200 + index;
    return art;
}

}  // namespace

std::vector<CursorArt> score_note_cursors()
{
    std::vector<CursorArt> all;
    for (int rest = 1; rest >= 0; --rest)
        for (int index = 3; index <= 23; ++index) {
            if (index == 5) continue;  // no dotted 64th
            const int value = (index - 3) / 3, form = (index - 3) % 3;
            all.push_back(rest != 0 ? rest_cursor(index, value, form) : note_cursor(index, value, form));
        }
    return all;
}

std::string image_file_name(const CursorArt& art) { return "cursor_" + art.name + ".png"; }

std::string hot_spot_header(const std::vector<CursorArt>& cursors)
{
    std::string out = "// Hot spots of the toolkit's cursors, written by artgen with their images.\n#pragma once\n";
    for (const CursorArt& art : cursors) {
        std::string upper = art.name;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        out += "#define CURSOR_" + upper + "_HOT_X " + std::to_string(art.hot_x) + "\n";
        out += "#define CURSOR_" + upper + "_HOT_Y " + std::to_string(art.hot_y) + "\n";
    }
    return out;
}

}  // namespace artgen
