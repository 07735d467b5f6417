// Faders and knobs by their pixels: the thumb's place over the range, a partial redraw that
// touches only the old thumb's band and the new thumb, the knob's two sizes and pointer path,
// and a knob without its pictures.

#include <set>
#include <utility>
#include <vector>
#include "shell/dialogs/faders.h"
#include "shell/start/shell_state.h"
#include "shell/tests/drawing_fixture.h"

namespace drawtest {
namespace {

// Reads the same with red and blue swapped, so neither byte order can upset the comparison. It has
// to differ from what a fader paints: a repainted pixel that came out in this colour would count
// as untouched.
inline constexpr uint32_t kSentinel = 0xFF00FF;
inline constexpr uint32_t kPointerRed = 0x0000FF;  // COLORREF

// The helpers keep no state of their own; they work on the fixture's drawing surface. Rectangles
// given to them include their right and bottom edges, so {10, 5, 30, 105} covers columns 10 to 30,
// which is 21 columns.
class Faders : public DrawingTest {
protected:
    // Pixels are stored row by row, so (x, y) sits at index y * kWidth + x. The comparisons below
    // index two snapshots by that formula and depend on this loop order.
    static std::vector<uint32_t> snapshot()
    {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                pixels.push_back(at(x, y));
        return pixels;
    }
    static void paint(const ClassicRect& r, uint32_t colour)
    {
        const pg::GdiId brush = pg::brush_solid(colour);
        // The fill leaves out its right and bottom edges, so one is added to each to cover the
        // same pixels that inside() accepts.
        pg::fill_rect(draw_device(), pg::Rect{r.left, r.top, r.right + 1, r.bottom + 1}, brush);
        // The brush was created for this one fill and is deleted here, or each call would leave
        // one behind.
        pg::object_delete(brush);
    }
    static bool inside(int x, int y, const ClassicRect& r)
    {
        return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    }
};

TEST_F(Faders, ThumbOffsetOverTheRange)
{
    // Inner rectangle 98 high, thumb 18: 80 pixels of travel.
    const ClassicRect inner{11, 11, 29, 109};
    struct Case {
        int16_t value, maximum;
        bool direct;
        int16_t offset;
    };
    // The expected offset is the travel times the distance from the maximum, divided by the
    // maximum and rounded down, plus 1. For 64 of 127 that is 80 * 63 / 127 = 39, so 40. Direct
    // cases use the value itself in place of that distance.
    const Case cases[] = {
        {0, 127, false, 81},    // at the bottom: the thumb ends one pixel above the inner bottom
        {127, 127, false, 1},   // one pixel below the top
        {0, 127, true, 1},      // direct: the value grows downwards
        {127, 127, true, 81},
        {64, 127, false, 40},   // 80 * 63 / 127 + 1
        {5, 0, false, 1},       // no range: no travel
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fader_thumb_offset(inner, c.value, c.maximum, 18, c.direct), c.offset)
            << c.value << "/" << c.maximum << (c.direct ? " direct" : "");
        // Holds for the first case only: 11 + 81 + 18 - 2 = 108, one above the inner bottom of
        // 109. The 2 is there because a thumb of size 18 ends 16 rows below its first row.
        if (c.maximum != 0 && c.value == 0 && !c.direct)
            EXPECT_EQ(inner.top + c.offset + 18 - 2, inner.bottom - 1);
    }
}

TEST_F(Faders, FullDrawingPutsTheThumbOverTheGroove)
{
    const int16_t rect[4] = {10, 5, 30, 105};
    draw_fader(rect, 0, 0, 127, 0, 18, 0);
    // Inner 11..29 x 6..104, centre 20: the groove is columns 19 and 20, dark in the middle.
    const uint32_t face = pg::sys_color(int(pg::SysColor::BtnFace));
    // Row 40 is well above the thumb's first row, 87, so these samples see the bare groove and the
    // face on both sides of it.
    EXPECT_EQ(at(19, 40), 0u);
    EXPECT_EQ(at(20, 40), 0u);
    EXPECT_EQ(at(21, 40), face);
    EXPECT_EQ(at(17, 40), face);
    // The thumb at the bottom (offset 81: rows 87..103) hides the groove.
    EXPECT_EQ(at(19, 95), face);
    EXPECT_NE(at(19, 86), face) << "the groove shows just above the thumb";
    EXPECT_EQ(at(10, 40), pg::sys_color(int(pg::SysColor::BtnHighlight)));
    EXPECT_EQ(at(30, 40), 0u) << "a black line along the right";
}

TEST_F(Faders, DragRepaintsOnlyTheOldBandAndTheNewThumb)
{
    const int16_t rect[4] = {10, 5, 30, 105};
    const ClassicRect inner{11, 6, 29, 104};
    draw_fader(rect, 100, 100, 127, 0, 18, 0);
    // Covers the whole fader, so after the partial drawing every pixel still in this colour is one
    // the redraw left alone.
    paint(ClassicRect{10, 5, 30, 105}, kSentinel);
    const std::vector<uint32_t> before = snapshot();
    // The new value comes first and the old one second: the thumb goes from 100 to 30.
    draw_fader(rect, 30, 100, 127, kFaderPartial, 18, 0);
    const int16_t old_offset = fader_thumb_offset(inner, 100, 127, 18, false);
    const int16_t new_offset = fader_thumb_offset(inner, 30, 127, 18, false);
    // Old offset: 80 * 27 / 127 = 17, plus 1 is 18, so the band is rows 24 to 40. New offset: 80 *
    // 97 / 127 = 61, plus 1 is 62, so the new thumb is rows 68 to 84. The two do not overlap, and
    // the band is one column wider on each side than the thumb.
    const ClassicRect old_band{12, int16_t(inner.top + old_offset), 28, int16_t(inner.top + old_offset + 16)};
    const ClassicRect new_thumb{13, int16_t(inner.top + new_offset), 27, int16_t(inner.top + new_offset + 16)};
    const std::vector<uint32_t> after = snapshot();
    int changed = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool moved = before[size_t(y * kWidth + x)] != after[size_t(y * kWidth + x)];
            if (moved) {
                ++changed;
                // The check is stricter for the old band: a change is allowed in either area, but
                // within the old band an unchanged pixel is a failure too, since part of the old
                // thumb could remain there.
                EXPECT_TRUE(inside(x, y, old_band) || inside(x, y, new_thumb)) << x << "," << y;
            } else if (inside(x, y, old_band)) {
                ADD_FAILURE() << "the old band was not repainted at " << x << "," << y;
            }
        }
    EXPECT_GT(changed, 0);
}

TEST_F(Faders, KnobSizeFollowsTheRectangle)
{
    struct Case {
        ClassicRect rect;
        bool large;
    };
    // Both limits must be passed for the large knob: a width above 24 and a height above 25. The
    // second and third cases differ by a single pixel of height.
    const Case cases[] = {
        {{0, 0, 24, 40}, false},  // 24 wide
        {{0, 0, 25, 26}, true},   // 25 wide, 26 high
        {{0, 0, 25, 25}, false},  // not taller than 25
        {{0, 0, 60, 60}, true},
    };
    for (const Case& c : cases) {
        const KnobSize& size = knob_size_for(c.rect);
        EXPECT_EQ(size.large, c.large) << c.rect.right << " x " << c.rect.bottom;
        // The last valid pointer index, not the number of entries: the large table runs from 0 to
        // 127.
        EXPECT_EQ(size.steps, c.large ? 127 : 56);
        EXPECT_EQ(size.icon, c.large ? 10 : 11);
    }
}

TEST_F(Faders, PointerTablesRunAlongTheRim)
{
    const KnobSize& large = knob_size_for(ClassicRect{0, 0, 40, 40});
    const KnobSize& small = knob_size_for(ClassicRect{0, 0, 20, 20});
    // Points are relative to the knob's origin with y growing downwards. The path starts at the
    // lower left, passes the top about halfway and ends at the lower right. Entries 0 and 1 are
    // equal here, so neighbours may repeat.
    const std::pair<int, ClassicPoint> large_entries[] = {{0, {8, 24}}, {1, {8, 24}}, {2, {8, 23}}, {64, {14, 3}}, {127, {16, 23}}};
    for (const auto& [index, point] : large_entries) {
        EXPECT_EQ(knob_pointer_entry(large, index).x, point.x) << index;
        EXPECT_EQ(knob_pointer_entry(large, index).y, point.y) << index;
    }
    const std::pair<int, ClassicPoint> small_entries[] = {{0, {6, 18}}, {1, {6, 17}}, {28, {11, 3}}, {56, {13, 17}}};
    for (const auto& [index, point] : small_entries) {
        EXPECT_EQ(knob_pointer_entry(small, index).x, point.x) << index;
        EXPECT_EQ(knob_pointer_entry(small, index).y, point.y) << index;
    }
    // A smooth path: neighbours at most two pixels apart; beyond the table the last entry.
    for (const KnobSize* size : {&large, &small}) {
        for (int i = 1; i <= size->steps; ++i) {
            const ClassicPoint a = knob_pointer_entry(*size, i - 1), b = knob_pointer_entry(*size, i);
            EXPECT_LE(std::abs(a.x - b.x), 2) << i;
            EXPECT_LE(std::abs(a.y - b.y), 2) << i;
        }
        // An index past the end must give the last entry's place instead of reading beyond the
        // table.
        EXPECT_EQ(knob_pointer_entry(*size, size->steps + 5).x, knob_pointer_entry(*size, size->steps).x);
    }
    EXPECT_EQ(knob_index(large, 127), 127);
    EXPECT_EQ(knob_index(small, 127), 56);
    // The value range 0 to 127 is scaled to the table and rounded down: 64 * 56 / 127 = 28.
    EXPECT_EQ(knob_index(small, 64), 28);
}

TEST_F(Faders, KnobMovesOnlyItsPointer)
{
    const int16_t rect[4] = {20, 20, 60, 60};
    const ClassicRect r{20, 20, 60, 60};
    const KnobSize& size = knob_size_for(r);
    const ClassicPoint origin = knob_origin(r, size);
    // The 33 pixel wide icon is centred across the rectangle: 47 / 2 rounds down to 23.
    EXPECT_EQ(origin.x, (60 + 20 - 33) / 2);
    draw_knob(rect, 0, 0, 1);
    const ClassicPoint first = knob_pointer_entry(size, 0);
    // The large pointer's middle is red over the grey cap.
    EXPECT_EQ(at(origin.x + first.x + 1, origin.y + first.y + 1), kPointerRed);
    EXPECT_NE(at(origin.x + 16, origin.y + 16), kWhite) << "the icon is drawn";
    EXPECT_EQ(at(origin.x + 1, origin.y + 1), kWhite) << "the corner lies outside the knob's ellipse";

    // Taken after the full drawing, so the comparison below shows only what the second call
    // changes.
    const std::vector<uint32_t> before = snapshot();
    // Value 127 with 0 as the old value; the last argument, 1 in the full drawing above, is now 0,
    // so only the pointer may change.
    draw_knob(rect, 127, 0, 0);
    const ClassicPoint last = knob_pointer_entry(size, 127);
    // Each pointer may touch a square of 4 by 4 pixels, since inside() counts both edges. The old
    // one spans columns 8 to 11 from the origin and the new one 16 to 19, so the new pointer
    // cannot cover the old one's middle and the check for its erasure stands by itself.
    const ClassicRect old_square{int16_t(origin.x + first.x), int16_t(origin.y + first.y),
                                 int16_t(origin.x + first.x + 3), int16_t(origin.y + first.y + 3)};
    const ClassicRect new_square{int16_t(origin.x + last.x), int16_t(origin.y + last.y),
                                 int16_t(origin.x + last.x + 3), int16_t(origin.y + last.y + 3)};
    EXPECT_EQ(at(origin.x + last.x + 1, origin.y + last.y + 1), kPointerRed);
    EXPECT_NE(at(origin.x + first.x + 1, origin.y + first.y + 1), kPointerRed) << "the old pointer is erased";
    const std::vector<uint32_t> after = snapshot();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (before[size_t(y * kWidth + x)] != after[size_t(y * kWidth + x)])
                EXPECT_TRUE(inside(x, y, old_square) || inside(x, y, new_square)) << x << "," << y;
}

TEST_F(Faders, KnobWithoutItsPicturesDrawsNothing)
{
    // The instance is a global that other drawing relies on, so it is kept here and put back
    // straight after the call.
    const uintptr_t instance = program_instance;
    program_instance = 0x7777;  // a module that holds nothing
    const std::vector<uint32_t> before = snapshot();
    const int16_t rect[4] = {20, 20, 60, 60};
    // Asks for the full drawing. With no icon to be found the pointer must stay away too, or the
    // snapshots would differ.
    draw_knob(rect, 64, 0, 1);
    program_instance = instance;
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace drawtest
