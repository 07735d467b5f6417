#include "tools/artgen/cursor_art.h"

#include <algorithm>
#include <cctype>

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
    CursorArt art = outlined(0, "move", figure, middle, middle);
    art.number = 114;
    art.resource = 114;
    return art;
}

std::vector<CursorArt> program_cursors() { return {move_cursor()}; }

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
