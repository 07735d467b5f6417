/*
 * Draws the standard cursors in code and keeps the count that hides or shows the current one. Each
 * shape is painted on a small canvas, given an outline in the opposite colour so that it stands
 * out on light and dark ground, packed into a double-height mask and registered with the input
 * unit. Setup is hooked to the start of a desktop through a static initialiser. The show count and
 * the cursor put aside while hidden are shared state under one mutex.
 */
#include "platform/win/input/cursors.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/base/error.h"
#include "platform/gfx/gfx.h"
#include "platform/win/input/input.h"
#include "platform/win/internal.h"

namespace plat::win {
namespace {

constexpr int kSize = 32;  // pixels

// A cursor picture: each pixel transparent, black, white or inverting.
enum Px : uint8_t { Clear = 0, Black = 1, White = 2, Invert = 3 };

// A square grid of Px values with its hot spot. Writes outside the grid are dropped and reads
// there give Clear, so shapes and neighbour tests may run over the edge without checks of their
// own.
struct Canvas {
    std::array<uint8_t, kSize * kSize> px{};
    Point hot{0, 0};

    void set(int x, int y, uint8_t v) {
        if (x >= 0 && y >= 0 && x < kSize && y < kSize) px[static_cast<size_t>(y * kSize + x)] = v;
    }
    uint8_t at(int x, int y) const {
        return x >= 0 && y >= 0 && x < kSize && y < kSize ? px[static_cast<size_t>(y * kSize + x)] : static_cast<uint8_t>(Clear);
    }
    void fill(int x0, int y0, int x1, int y1, uint8_t v) {  // inclusive corners
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) set(x, y, v);
    }
    // Every clear pixel next to a pixel of `inside` becomes `edge`: the outline of a shape.
    void outline(uint8_t inside, uint8_t edge) {
        Canvas copy = *this;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                if (copy.at(x, y) != Clear) continue;
                bool near = false;
                // All eight neighbours count, so the outline closes around diagonal steps too.
                // Only clear pixels change, which keeps the shape itself at its size.
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx) near = copy.at(x + dx, y + dy) == inside;
                if (near) set(x, y, edge);
            }
    }
    void mirror_x() {
        // The copy is the source because writing in place would overwrite pixels of the other half
        // before they are read.
        Canvas copy = *this;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) set(x, y, copy.at(kSize - 1 - x, y));
        // The hot spot moves with the picture: x = 15 becomes 31 - 15 = 16.
        hot.x = kSize - 1 - hot.x;
    }
    void transpose() {
        Canvas copy = *this;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) set(x, y, copy.at(y, x));
        // Turned like the pixels; a hot spot on the diagonal, such as (15, 15), stays where it is.
        hot = {hot.y, hot.x};
    }
};

// The classic arrow, its tip at (ox, oy).
void arrow(Canvas& c, int ox, int oy) {
    // Row y is y + 1 pixels wide, up to 11 at row 10; row 11 is cut back to 6. The stem below is 2
    // pixels wide and steps right every second row, from ox + 4 at row 11 to ox + 7 at row 17.
    for (int y = 0; y <= 10; ++y) c.fill(ox, oy + y, ox + y, oy + y, White);
    c.fill(ox, oy + 11, ox + 5, oy + 11, White);
    for (int y = 11; y <= 17; ++y) c.fill(ox + 4 + (y - 11) / 2, oy + y, ox + 5 + (y - 11) / 2, oy + y, White);
}

// An hourglass in the box (x0, y0) .. (x0 + w - 1, y0 + h - 1).
void hourglass(Canvas& c, int x0, int y0, int w, int h) {
    c.fill(x0, y0, x0 + w - 1, y0 + 1, White);
    c.fill(x0, y0 + h - 2, x0 + w - 1, y0 + h - 1, White);
    const int half = (h - 4) / 2;
    for (int i = 0; i < half; ++i) {
        // The inset grows from 1 at the bars to w / 2 - 1 at the waist, where 2 pixels remain. For
        // w = 16, h = 24: half is 10, and the last inset is 1 + 9 * 6 / 9 = 7, leaving columns 7
        // and 8. The max keeps the divisor from being 0 when half is 1.
        const int inset = 1 + i * (w / 2 - 2) / std::max(1, half - 1);
        c.fill(x0 + inset, y0 + 2 + i, x0 + w - 1 - inset, y0 + 2 + i, White);
        c.fill(x0 + inset, y0 + h - 3 - i, x0 + w - 1 - inset, y0 + h - 3 - i, White);
    }
}

// A double arrow from left to right across the middle row.
void double_arrow_we(Canvas& c) {
    c.fill(4, 14, 27, 16, White);
    // Each head starts as one pixel at the tip (columns 2 and 29) and grows by two per column, to
    // 11 pixels at columns 7 and 24.
    for (int d = 0; d < 6; ++d) {
        c.fill(2 + d, 15 - d, 2 + d, 15 + d, White);
        c.fill(29 - d, 15 - d, 29 - d, 15 + d, White);
    }
}

void double_arrow_nwse(Canvas& c) {
    // A 3 x 3 block slid down the diagonal makes the thick shaft. The heads are right triangles in
    // opposite corners: row 3 covers columns 3 to 9, row 9 only column 3, and the other is the
    // same turned about.
    for (int i = 5; i <= 26; ++i) c.fill(i - 1, i - 1, i + 1, i + 1, White);
    for (int d = 0; d < 7; ++d) {
        c.fill(3, 3 + d, 9 - d, 3 + d, White);
        c.fill(22 + d, 28 - d, 28, 28 - d, White);
    }
}

Canvas shape(uint16_t id) {
    Canvas c;
    // The centre serves the shapes without a tip; those with one set their own hot spot below. The
    // id must have a case here, or the canvas comes back fully clear.
    c.hot = {15, 15};
    switch (id) {
    case Cursor::Arrow:
        arrow(c, 1, 1);
        c.outline(White, Black);
        c.hot = {1, 1};
        break;
    case Cursor::IBeam:
        c.fill(15, 8, 16, 23, Black);
        c.fill(12, 7, 14, 7, Black);
        c.fill(17, 7, 19, 7, Black);
        c.fill(12, 24, 14, 24, Black);
        c.fill(17, 24, 19, 24, Black);
        c.outline(Black, White);
        break;
    case Cursor::Wait:
        hourglass(c, 8, 4, 16, 24);
        c.outline(White, Black);
        break;
    case Cursor::Cross:
        c.fill(15, 2, 15, 29, Black);
        c.fill(2, 15, 29, 15, Black);
        c.outline(Black, White);
        break;
    case Cursor::UpArrow:
        for (int y = 2; y <= 10; ++y) c.fill(15 - (y - 2), y, 15 + (y - 2), y, White);
        c.fill(13, 11, 17, 29, White);
        c.outline(White, Black);
        c.hot = {15, 2};
        break;
    case Cursor::Size:
    case Cursor::SizeAll:
        double_arrow_we(c);
        {
            // The vertical arrow needs a canvas of its own, as transpose turns everything on it.
            // The two are joined before the outline is drawn, so no black edge cuts through the
            // crossing.
            Canvas v;
            double_arrow_we(v);
            v.transpose();
            for (size_t i = 0; i < c.px.size(); ++i)
                if (v.px[i] == White) c.px[i] = White;
        }
        c.outline(White, Black);
        break;
    case Cursor::Icon:
        c.fill(8, 8, 23, 23, White);
        c.outline(White, Black);
        c.fill(11, 11, 20, 20, Black);
        break;
    case Cursor::SizeNwse:
        double_arrow_nwse(c);
        c.outline(White, Black);
        break;
    case Cursor::SizeNesw:
        double_arrow_nwse(c);
        c.outline(White, Black);
        c.mirror_x();
        // mirror_x has moved the hot spot to (16, 15); this puts it back to the point the other
        // sizing cursors use.
        c.hot = {15, 15};
        break;
    case Cursor::SizeWe:
        double_arrow_we(c);
        c.outline(White, Black);
        break;
    case Cursor::SizeNs:
        double_arrow_we(c);
        c.outline(White, Black);
        c.transpose();
        break;
    case Cursor::No:
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                // Squared distance from the centre saves a root: 64 to 121 is a ring of radius 8
                // to 11. The second test adds the slash from lower left to upper right, where the
                // two offsets nearly cancel, up to radius 10.
                const int d2 = (x - 15) * (x - 15) + (y - 15) * (y - 15);
                if ((d2 <= 121 && d2 >= 64) || (std::abs((x - 15) + (y - 15)) <= 2 && d2 <= 100)) c.set(x, y, White);
            }
        c.outline(White, Black);
        break;
    case Cursor::Hand:
        c.fill(12, 2, 15, 14, White);
        c.fill(16, 10, 24, 14, White);
        c.fill(8, 14, 24, 22, White);
        c.fill(10, 23, 22, 27, White);
        c.outline(White, Black);
        c.fill(16, 10, 16, 14, Black);
        c.fill(19, 10, 19, 14, Black);
        c.fill(22, 10, 22, 14, Black);
        c.hot = {13, 2};
        break;
    case Cursor::AppStarting:
        arrow(c, 1, 1);
        hourglass(c, 16, 14, 10, 14);
        c.outline(White, Black);
        c.hot = {1, 1};
        break;
    case Cursor::Help:
        arrow(c, 1, 1);
        // The question mark beside the arrow.
        c.fill(17, 3, 24, 4, White);
        c.fill(23, 5, 25, 9, White);
        c.fill(20, 10, 24, 11, White);
        c.fill(19, 12, 21, 15, White);
        c.fill(19, 18, 21, 20, White);
        c.fill(16, 5, 18, 6, White);
        c.outline(White, Black);
        c.hot = {1, 1};
        break;
    default: break;
    }
    return c;
}

// Both the list of cursors to make and the test of what load_cursor accepts. A number added here
// needs a case in shape as well.
constexpr std::array<uint16_t, 16> kIds = {Cursor::Arrow,    Cursor::IBeam,    Cursor::Wait,   Cursor::Cross,
                                           Cursor::UpArrow,  Cursor::Size,     Cursor::Icon,   Cursor::SizeNwse,
                                           Cursor::SizeNesw, Cursor::SizeWe,   Cursor::SizeNs, Cursor::SizeAll,
                                           Cursor::No,       Cursor::Hand,     Cursor::AppStarting, Cursor::Help};

bool known(uint16_t id) {
    for (uint16_t k : kIds)
        if (k == id) return true;
    return false;
}

// The monochrome cursor: the AND mask above the XOR mask in one bitmap of double height,
// rows of 4 bytes, the leftmost pixel in the high bit.
gfx::IconId make_cursor(const Canvas& c) {
    // 4 bytes a row, 32 rows, two masks: 256 bytes, the XOR half starting at byte 128.
    std::vector<uint8_t> bits(static_cast<size_t>(kSize / 8 * kSize * 2), 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const uint8_t v = c.at(x, y);
            // AND keeps the screen and XOR flips it: Clear is 1 and 0, Black 0 and 0, White 0 and
            // 1, Invert 1 and 1. Pixel (9, 2) is bit 0x40 of byte 9 in the AND half and of byte
            // 137 in the XOR half.
            const bool and_bit = v == Clear || v == Invert;
            const bool xor_bit = v == White || v == Invert;
            const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
            if (and_bit) bits[static_cast<size_t>(y * 4 + x / 8)] |= bit;
            if (xor_bit) bits[static_cast<size_t>((y + kSize) * 4 + x / 8)] |= bit;
        }
    const gfx::GdiId mask = gfx::bitmap_create(kSize, kSize * 2, 1, bits);
    if (!mask) return {};
    gfx::IconInfo info;
    info.icon = false;
    info.hotspot = c.hot;
    info.mask = mask;
    const gfx::IconId icon = gfx::icon_create(info);
    gfx::object_delete(mask);
    return icon;
}

// Guards the count and the hidden cursor together, so that no thread sees a negative count with
// the cursor not yet put aside.
std::mutex g_show_mutex;
int g_show_count = 0;
gfx::IconId g_hidden;  // the cursor to show again when the count gets back to 0

// A fresh desktop has the standard set.
const bool kSetUp = (detail::add_desktop_setup(install_system_cursors), true);

}  // namespace

void install_system_cursors() {
    for (uint16_t id : kIds) {
        const gfx::IconId have = system_cursor(id);
        // A cursor already present at this size is kept, so a repeated call makes nothing new.
        if (have && gfx::icon_size(have).cx == kSize) continue;
        set_system_cursor(id, make_cursor(shape(id)));
    }
}

gfx::IconId load_cursor(ModuleRef module, uint16_t id) {
    if (module || !known(id)) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    return system_cursor(id);
}

gfx::IconId get_cursor() {
    {
        std::lock_guard<std::mutex> lock(g_show_mutex);
        // While hidden, the input unit's current cursor is the null one set by show_cursor, so the
        // one put aside is answered instead.
        if (g_show_count < 0) return g_hidden;
    }
    return current_cursor();
}

int show_cursor(bool show) {
    std::lock_guard<std::mutex> lock(g_show_mutex);
    const int before = g_show_count;
    g_show_count += show ? 1 : -1;
    // Only crossing zero touches the cursor: 0 to -1 puts it aside, -1 to -2 changes just the
    // count, and -1 to 0 restores it. The mutex is held across set_cursor and is not recursive, so
    // nothing called from there may enter get_cursor or show_cursor on this thread.
    if (before >= 0 && g_show_count < 0) g_hidden = set_cursor({});
    else if (before < 0 && g_show_count >= 0) set_cursor(g_hidden);
    return g_show_count;
}

}  // namespace plat::win
