// The rubber band: how a pointer position changes it per mode, and that the not-XOR drawing
// leaves the screen as it was once drawn twice.

#include <gtest/gtest.h>

#include <vector>
#include "framework/app/rubber_band.h"
#include "framework/core/class_registry.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "framework/ui/windows/window.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/surface.h"

namespace rubberbandtest {

// Compares screen pixels before, during and after a rubber band is drawn, and checks the rectangle
// and mode that pointer moves lead to. The drawing inverts pixels, so an outline must be drawn a
// second time at the same place to vanish, and nothing else may paint there in between. moveTo
// relies on this: it takes the old outline off and puts the new one on. Bands work in screen
// coordinates or, when given a view, in that view's.
class RubberBandTest : public toolkittest::ToolkitTest {
protected:
    // The screen's pixels in a rectangle, row by row.
    static std::vector<uint32_t> screen(const URect& r)
    {
        std::vector<uint32_t> out;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                out.push_back(plat::gfx::screen_surface().rgb(x, y));
        return out;
    }
    static URect rectOf(const URubberBand& band)
    {
        URect r;
        band.getRect(r);
        return r;
    }
};

TEST_F(RubberBandTest, DrawnTwiceTheScreenIsAsBefore)
{
    // On the desktop, in screen coordinates.
    const URect area(20, 20, 140, 120);
    const std::vector<uint32_t> before = screen(area);
    URubberBand band(URect(30, 30, 100, 90), UPoint(30, 30), URubberBand::kSelectionMode);
    band.erase();
    EXPECT_EQ(screen(area), before) << "not drawn: erase does nothing";
    band.draw();
    EXPECT_TRUE(band.isDrawn());
    const std::vector<uint32_t> drawn = screen(area);
    EXPECT_NE(drawn, before);
    // The area starts at (20, 20), so the band's corner (30, 30) is row 10, column 10 of the
    // row-by-row copy.
    EXPECT_NE(plat::gfx::screen_surface().rgb(30, 30), before[10 * area.width() + 10]);
    band.moveTo(UPoint(120, 110));
    EXPECT_EQ(rectOf(band), URect(30, 30, 120, 110));
    EXPECT_NE(screen(area), drawn) << "the outline followed";
    band.erase();
    EXPECT_FALSE(band.isDrawn());
    EXPECT_EQ(screen(area), before);
    // In a view's coordinates, a line: drawn where the view is on the screen.
    auto* w = new UDocWindow(URect(200, 150, 400, 300), 0, "W");
    w->show();
    ASSERT_TRUE(plat::win::pump_until_idle());
    UPoint origin(0, 0);
    w->localToScreen(origin);
    const URect around(origin.x, origin.y, origin.x + 60, origin.y + 60);
    const std::vector<uint32_t> under = screen(around);
    URubberBand line(w, URect(5, 5, 5, 5), UPoint(5, 5), URubberBand::kLine);
    // There is no call to draw here: moveTo puts an undrawn band on the screen by itself.
    line.moveTo(UPoint(40, 40));
    EXPECT_EQ(rectOf(line), URect(5, 5, 40, 40));
    EXPECT_NE(screen(around), under);
    // The same point again changes nothing; erased, it draws back at the same point.
    const std::vector<uint32_t> withLine = screen(around);
    line.moveTo(UPoint(40, 40));
    EXPECT_EQ(screen(around), withLine);
    line.erase();
    EXPECT_EQ(screen(around), under);
    line.moveTo(UPoint(40, 40));
    EXPECT_EQ(screen(around), withLine);
    // The band works in the window's coordinates, so it is erased while the window still exists.
    line.erase();
    w->release();
}

TEST_F(RubberBandTest, PointerPositionsChangeTheRectanglePerMode)
{
    struct Case {
        const char* what;
        int mode;
        URect start, limit;
        UPoint grab;
        std::vector<UPoint> moves;
        URect end;
        int endMode;
    };
    // Limits this wide clip none of the cases that use them.
    const URect none(-2147483647, -2147483647, 2147483647, 2147483647);
    // Bit 0x8 moves the right edge, 0x4 the left, 0x2 the whole band. When a selection crosses its
    // anchor, 0x28 turns into 0x14, and back again on return. For a move, the grab (15, 12) in a
    // band at (10, 10) gives the offset (5, 2), so the pointer (105, 52) puts the corner at (100,
    // 50). In the limit 12 wide, the band of 20 ends with its right edge on 12, and so its left
    // edge on 12 - 20 = -8.
    const std::vector<Case> cases = {
        {"selection above and left of the anchor", 0x8028, URect(50, 50, 50, 50), none, UPoint(50, 50),
         {UPoint(80, 70), UPoint(20, 10)}, URect(20, 10, 50, 50), 0x8014},
        {"selection back past the anchor", 0x8028, URect(50, 50, 50, 50), none, UPoint(50, 50),
         {UPoint(20, 10), UPoint(90, 95)}, URect(50, 50, 90, 95), 0x8028},
        {"right edge alone stops at the left", 0x8, URect(40, 10, 60, 30), none, UPoint(60, 10),
         {UPoint(10, 0)}, URect(40, 10, 40, 30), 0x8},
        {"left edge alone stops at the right", 0x4, URect(40, 10, 60, 30), none, UPoint(40, 10),
         {UPoint(90, 0)}, URect(60, 10, 60, 30), 0x4},
        {"move keeps the grab under the point", 0x2, URect(10, 10, 30, 20), none, UPoint(15, 12),
         {UPoint(105, 52)}, URect(100, 50, 120, 60), 0x2},
        {"move stays in the limit", 0x2, URect(10, 10, 30, 20), URect(0, 0, 100, 100), UPoint(15, 12),
         {UPoint(500, -40)}, URect(80, 0, 100, 10), 0x2},
        {"a limit smaller than the band pins its left edge", 0x2, URect(10, 10, 30, 20), URect(0, 0, 12, 100),
         UPoint(10, 10), {UPoint(3, 10)}, URect(-8, 10, 12, 20), 0x2},
        {"edges clipped to the limit", 0x8028, URect(10, 10, 10, 10), URect(0, 0, 50, 40), UPoint(10, 10),
         {UPoint(90, 90)}, URect(10, 10, 50, 40), 0x8028},
        {"mode 0 stays", 0, URect(10, 10, 30, 20), none, UPoint(0, 0), {UPoint(70, 70)}, URect(10, 10, 30, 20), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        URubberBand band(c.start, c.grab, c.mode);
        band.setLimit(c.limit);
        band.draw();
        for (const UPoint& p : c.moves)
            band.moveTo(p);
        EXPECT_EQ(rectOf(band), c.end);
        // The mode is kept in 16 signed bits, where 0x8028 is negative, so the expected int is
        // narrowed the same way before comparing.
        EXPECT_EQ(band.getMode(), int16_t(c.endMode));
        // An outline left behind would stay on the screen under the next case.
        band.erase();
    }
    // Screen bands take the grab offset only for moving; the view form always.
    URubberBand edges(URect(10, 10, 30, 20), UPoint(15, 12), 0x8);
    EXPECT_EQ(edges.offset(), UPoint(0, 0));
    URubberBand inView(nullptr, URect(10, 10, 30, 20), UPoint(15, 12), 0x8);
    EXPECT_EQ(inView.offset(), UPoint(5, 2));
    // offset() gives access to the stored point, so a caller can change the grab after
    // construction.
    inView.offset().x = 7;
    EXPECT_EQ(inView.offset(), UPoint(7, 2));
    // The registry makes the band by class name without arguments, so it starts with a default
    // rectangle. It is held by a counted reference that the test gives back with release.
    CmObject* made = gClassRegistry->newInstance("URubberBand");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(rectOf(*static_cast<URubberBand*>(made)), URect());
    EXPECT_STREQ(gClassRegistry->find("URubberBand")->baseName(), "FShared");
    made->release();
}

}  // namespace rubberbandtest
