/*
 * Checks which pixels a UPhysicalDrawDevice sets on a 64 x 48 canvas and which objects it leaves
 * selected in the device context. A test usually clears the canvas, draws through the fixture's
 * device and compares the inked pixels with a set built by hand, so a stray pixel fails as surely
 * as a missing one. Pen, brush, font, clip and position live on in the device between calls, so
 * the order of the settings within a test matters. Other tests compare object handles before and
 * after a setting changes, to show when the device reuses, replaces or gives back an object. The
 * tests that need another display, or no context at all, make their own device instead of using
 * the fixture.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/color_space.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/offscreen.h"
#include "framework/ui/drawing/palette.h"
#include "framework/ui/drawing/pen.h"
#include "framework/ui/drawing/physical_draw_device.h"
#include "framework/ui/geometry/polygon.h"
#include "framework/ui/tests/draw_test_support.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/win/host/headless.h"

namespace gfx = plat::gfx;
using namespace drawtest;

namespace {

using GdiDeviceTest = DeviceCanvas;

// One row of the rectangle table. The method is held as a member pointer so that filling, painting
// and framing go through the same loop.
struct RectCase {
    const char* name;
    void (UPhysicalDrawDevice::*draw)(const URect&);
    URect rect;
    PixelSet expected;
};

// Builds the border by taking all pixels of the half-open rectangle and erasing those of the
// rectangle shrunk by one on each side. For (5, 5, 12, 10) that is 7 x 5 = 35 pixels less 5 x 3 =
// 15, which leaves 20.
PixelSet outline(int left, int top, int right, int bottom)
{
    PixelSet all = pixelsOf(left, top, right, bottom);
    for (const auto& inner : pixelsOf(left + 1, top + 1, right - 1, bottom - 1))
        all.erase(inner);
    return all;
}

// The right column and bottom row named by a rectangle are not drawn: (2, 3, 6, 7) covers x 2 to 5
// and y 3 to 6. A rectangle whose left edge lies right of its right edge counts as empty, as in
// the last case.
TEST_F(GdiDeviceTest, RectanglesAreHalfOpen)
{
    const RectCase cases[] = {
        {"fill", &UPhysicalDrawDevice::fillRect, URect(2, 3, 6, 7), pixelsOf(2, 3, 6, 7)},
        {"paint", &UPhysicalDrawDevice::paintRect, URect(10, 1, 11, 4), pixelsOf(10, 1, 11, 4)},
        {"frame", &UPhysicalDrawDevice::frameRect, URect(5, 5, 12, 10), outline(5, 5, 12, 10)},
        {"frame one column", &UPhysicalDrawDevice::frameRect, URect(5, 5, 6, 9),
         pixelsOf(5, 5, 6, 9)},
        {"frame one pixel", &UPhysicalDrawDevice::frameRect, URect(7, 7, 8, 8),
         pixelsOf(7, 7, 8, 8)},
        {"empty fill", &UPhysicalDrawDevice::fillRect, URect(4, 4, 4, 9), {}},
        {"empty frame", &UPhysicalDrawDevice::frameRect, URect(9, 4, 3, 9), {}},
    };
    // The default brush is white and would leave no ink on the white canvas. The frame cases draw
    // with the pen, which this call leaves alone.
    device->setFillColor(kEntryBlack);
    for (const RectCase& c : cases) {
        canvas.clear(kWhite);
        (device->*c.draw)(c.rect);
        EXPECT_EQ(inked(), c.expected) << c.name << canvas.ascii();
    }
}

// With a black pen, not-xor inverts what is there: white turns black on the first touch and white
// again on the second. A pixel drawn twice, such as a corner shared by two sides, would therefore
// be missing from the inked set.
TEST_F(GdiDeviceTest, NotXorOutlinesInvertEachPixelOnce)
{
    struct Case {
        const char* name;
        URect rect;
        PixelSet expected;
    };
    // The narrow rectangles are the hard ones. In a frame one column wide the left and right sides
    // are the same pixels, and drawing both would wipe the line out again.
    const Case cases[] = {
        {"frame", URect(5, 5, 12, 10), outline(5, 5, 12, 10)},
        {"one column", URect(5, 5, 6, 9), pixelsOf(5, 5, 6, 9)},
        {"one row", URect(3, 2, 9, 3), pixelsOf(3, 2, 9, 3)},
        {"two columns", URect(5, 5, 7, 9), pixelsOf(5, 5, 7, 9)},
        {"one pixel", URect(7, 7, 8, 8), pixelsOf(7, 7, 8, 8)},
    };
    UPen pen(kEntryBlack);
    pen.setMode(UPen::kModeNotXor);
    device->setPen(pen);
    for (const Case& c : cases) {
        canvas.clear(kWhite);
        device->frameRect(c.rect);
        EXPECT_EQ(inked(), c.expected) << c.name << canvas.ascii();
    }
}

TEST_F(GdiDeviceTest, EraseFillsWhiteWhateverTheBrush)
{
    // Erasing to white would not show on a white canvas, so the background starts out blue; the
    // red brush must not show either.
    canvas.clear(kBlue);
    device->setFillColor(kEntryRed);
    device->eraseRect(URect(1, 1, 4, 3));
    EXPECT_EQ(canvas.pixels(kWhite), pixelsOf(1, 1, 4, 3));
}

// The pixels of a run along one axis, both ends included.
PixelSet row(int x0, int x1, int y)
{
    // pixelsOf() leaves out its right and bottom edges, so one is added to reach the last pixel:
    // row(10, 20, 5) holds 11 pixels.
    return pixelsOf(x0, y, x1 + 1, y + 1);
}

PixelSet column(int x, int y0, int y1)
{
    return pixelsOf(x, y0, x + 1, y1 + 1);
}

// Pixels shared by several parts count once, so lines that meet at a corner can be listed whole.
PixelSet unite(std::initializer_list<PixelSet> parts)
{
    PixelSet out;
    for (const PixelSet& part : parts)
        out.insert(part.begin(), part.end());
    return out;
}

// One line, drawn by moveTo(from) and lineTo(to). The solid and the dotted tables both use it.
struct LineCase {
    const char* name;
    UPoint from;
    UPoint to;
    PixelSet expected;
};

// A solid line along an axis includes its last point, in whichever direction it is drawn, unlike
// the slanted lines tested below.
TEST_F(GdiDeviceTest, SolidLinesAlongAnAxisKeepBothEndsAndAreCutToTheLimits)
{
    // Coordinates such as 40000 lie far outside the canvas, yet the part of the line inside it
    // must still appear: from y -40000 to 10, rows 0 to 10 are inked. From y 10 to 40000 the ink
    // ends at row 47, the last one of the canvas.
    const LineCase cases[] = {
        {"right", UPoint(10, 5), UPoint(20, 5), row(10, 20, 5)},
        {"left", UPoint(20, 5), UPoint(10, 5), row(10, 20, 5)},
        {"down", UPoint(3, 2), UPoint(3, 9), column(3, 2, 9)},
        {"up", UPoint(3, 9), UPoint(3, 2), column(3, 2, 9)},
        {"a point", UPoint(7, 7), UPoint(7, 7), PixelSet{{7, 7}}},
        {"start beyond the top", UPoint(4, -40000), UPoint(4, 10), column(4, 0, 10)},
        {"end beyond the bottom", UPoint(5, 10), UPoint(5, 40000), column(5, 10, 47)},
        {"both beyond", UPoint(5, 30001), UPoint(5, 40000), {}},
        {"column beyond", UPoint(40000, 0), UPoint(40000, 50), {}},
    };
    for (const LineCase& c : cases) {
        canvas.clear(kWhite);
        device->moveTo(c.from);
        device->lineTo(c.to);
        EXPECT_EQ(inked(), c.expected) << c.name << canvas.ascii();
        // The position is the target as it was asked for, not the cut end: after the line to (5,
        // 40000) it is (5, 40000), even where nothing was drawn.
        EXPECT_EQ(device->getPosition(), c.to) << c.name;
    }

    // A wider pen gets no extra pixel: its round ends stop at the points.
    UPen wide(kEntryBlack);
    wide.setWidth(2);
    device->setPen(wide);
    canvas.clear(kWhite);
    device->moveTo(UPoint(10, 20));
    device->lineTo(UPoint(20, 20));
    // The box from bounds() has an exclusive right edge, so 21 means that column 20 is the last
    // one with ink.
    EXPECT_EQ(gfx_test::bounds(inked()).right, 21) << canvas.ascii();
}

// The right end is left out whichever way the line is drawn, so a line and its reverse ink the
// same pixels. Between (2, 2) and (6, 6) these are the four from (2, 2) to (5, 5).
TEST_F(GdiDeviceTest, SlantedSolidLinesRunFromTheirLeftEndAndLeaveOutTheRightOne)
{
    const LineCase cases[] = {
        {"left to right", UPoint(2, 2), UPoint(6, 6), PixelSet{{2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        // Drawn from the target: the pixel left out is the one the line started from.
        {"right to left", UPoint(6, 6), UPoint(2, 2), PixelSet{{2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {"from outside the square", UPoint(-50, -50), UPoint(3, 3),
         PixelSet{{0, 0}, {1, 1}, {2, 2}}},
        {"wholly left of the square", UPoint(-9, 1), UPoint(-1, 30), {}},
    };
    for (const LineCase& c : cases) {
        canvas.clear(kWhite);
        device->moveTo(c.from);
        device->lineTo(c.to);
        EXPECT_EQ(inked(), c.expected) << c.name << canvas.ascii();
    }
}

TEST_F(GdiDeviceTest, LinesNotDrawnStillMoveThePositionForTheNextOne)
{
    // The middle side lies beyond the limits; the last one still starts at its end.
    device->moveTo(UPoint(2, 40));
    device->lineTo(UPoint(2, 30));
    // Only the part on the canvas shows, up to column 63, but the position goes on to x 40000.
    device->lineTo(UPoint(40000, 30));
    device->moveTo(UPoint(5, 5));
    // Under an empty clip the next line draws nothing, yet it must still move the position from
    // (5, 5) to (9, 5). The line drawn after the clip is opened again shows this: it inks column 9
    // from row 5 to row 8.
    device->setClipRect(URect(0, 0, 0, 0));
    device->lineTo(UPoint(9, 5));
    device->setClipRect(URect(0, 0, 64, 48));
    device->lineTo(UPoint(9, 8));
    EXPECT_EQ(inked(), unite({column(2, 30, 40), row(2, 63, 30), column(9, 5, 8)})) << canvas.ascii();
}

// Dots are set at every second step along the longer axis, counted from the start point. The end
// gets a dot when it lies an even number of steps away: from x 1 to 7 the dots fall on 1, 3, 5 and
// 7, while the column from -3 to 6 stops at 5.
TEST_F(GdiDeviceTest, DottedLinesSetEverySecondPixelBothEndsIncluded)
{
    const LineCase cases[] = {
        {"row", UPoint(1, 1), UPoint(7, 1), PixelSet{{1, 1}, {3, 1}, {5, 1}, {7, 1}}},
        {"row leftwards", UPoint(7, 1), UPoint(1, 1), PixelSet{{1, 1}, {3, 1}, {5, 1}, {7, 1}}},
        // An odd start before 0 keeps its parity: dots at -1, 1, 3, 5.
        {"column from above", UPoint(5, -3), UPoint(5, 6), PixelSet{{5, 1}, {5, 3}, {5, 5}}},
        {"column from above, even", UPoint(5, -4), UPoint(5, 3), PixelSet{{5, 0}, {5, 2}}},
        {"column left of the screen", UPoint(-1, 2), UPoint(-1, 9), {}},
        {"diagonal", UPoint(0, 10), UPoint(10, 0),
         PixelSet{{0, 10}, {2, 8}, {4, 6}, {6, 4}, {8, 2}, {10, 0}}},
        // Steeper than 45 degrees: one dot on every second row, x truncated.
        {"steep", UPoint(0, 0), UPoint(2, 8), PixelSet{{0, 0}, {0, 2}, {1, 4}, {1, 6}, {2, 8}}},
    };
    // Both pattern numbers must give the same dots, so the whole table is run for each.
    for (int16_t pattern : {2, 10}) {
        UPen dotted(kEntryBlack);
        dotted.setPattern(pattern);
        device->setPen(dotted);
        for (const LineCase& c : cases) {
            canvas.clear(kWhite);
            device->moveTo(c.from);
            device->lineTo(c.to);
            EXPECT_EQ(inked(), c.expected) << c.name << " pattern " << pattern << canvas.ascii();
            EXPECT_EQ(device->getPosition(), c.to) << c.name;
        }
    }
}

// Each segment takes four numbers, x and y of its start and then of its end. Segments are not
// joined to each other.
TEST_F(GdiDeviceTest, PolylinesDrawSeparateSegmentsInOneBatchOrOneByOne)
{
    // Nine values make two segments and one left over; the trailing 99 must not start a third. The
    // first segment runs from x 10 to 13 and inks 10, 11 and 12.
    int32_t segments[] = {10, 10, 13, 10, 20, 20, 20, 22, 99};
    device->moveTo(UPoint(6, 8));
    device->polyline(segments, 9);
    // No end pixel is added and the position stays.
    EXPECT_EQ(inked(), (PixelSet{{10, 10}, {11, 10}, {12, 10}, {20, 20}, {20, 21}}))
        << canvas.ascii();
    EXPECT_EQ(device->getPosition(), UPoint(6, 8));

    // 1024 points and more go segment by segment, with the same pixels.
    for (int32_t segmentCount : {511, 512, 600}) {
        std::vector<int32_t> many;
        for (int32_t i = 0; i < segmentCount; ++i) {
            // The remainders keep every segment on the canvas: x + 2 is at most 61 and y at most
            // 44.
            const int32_t x = i % 60, y = i % 45;
            many.insert(many.end(), {x, y, x + 2, y});
        }
        // Start points repeat after 180 segments, the first number that both 60 and 45 divide. The
        // set merges the repeats, and drawing a pixel again in copy mode does not change it.
        PixelSet expected;
        for (int32_t i = 0; i < segmentCount; ++i)
            expected.insert({{i % 60, i % 45}, {i % 60 + 1, i % 45}});
        canvas.clear(kWhite);
        device->polyline(many.data(), int32_t(many.size()));
        EXPECT_EQ(inked(), expected) << segmentCount;
    }
}

// A side pushed far off the canvas must not spoil the others. For x from -40000 to 10 the left
// side is out of sight, while the top and bottom rows reach from column 0 to the right side at
// column 9.
TEST_F(GdiDeviceTest, FrameEdgesAreHeldInsideTheRectangleLimits)
{
    device->frameRect(URect(-40000, 2, 10, 6));
    EXPECT_EQ(inked(), unite({row(0, 9, 2), row(0, 9, 5), column(9, 2, 5)})) << canvas.ascii();
    canvas.clear(kWhite);
    device->frameRect(URect(60, 2, 40000, 6));
    EXPECT_EQ(inked(), unite({row(60, 63, 2), row(60, 63, 5), column(60, 2, 5)})) << canvas.ascii();
}

TEST_F(GdiDeviceTest, DottedPenSetsEverySecondPixelAndNotXorUndoesItself)
{
    // A dragged outline: drawn twice in not-xor, the picture comes back.
    device->fillRect(URect(20, 20, 30, 30));
    UPen pen(kEntryBlack);
    pen.setPattern(1);
    pen.setMode(UPen::kModeNotXor);
    // Both a thin and a wider dotted pen must undo themselves on the second pass.
    for (int32_t width : {1, 2}) {
        pen.setWidth(width);
        device->setPen(pen);
        const PixelSet before = canvas.pixels(kWhite);
        device->frameRect(URect(15, 15, 40, 35));
        // Without this check a frame that drew nothing at all would pass the comparison after the
        // second pass.
        EXPECT_NE(canvas.pixels(kWhite), before) << width;
        device->frameRect(URect(15, 15, 40, 35));
        EXPECT_EQ(canvas.pixels(kWhite), before) << width;
    }
}

// The modes are told apart by drawing on red, where copying, merging and inverting each give a
// different colour.
TEST_F(GdiDeviceTest, BrushModesCopyMergeAndNotXor)
{
    canvas.clear(kRed);
    UBrush brush(kEntryBlue);
    // Merging joins the bits of brush and background: blue over red gives (255, 0, 255).
    brush.setMode(UPen::kModeMerge);
    device->setBrush(brush);
    device->fillRect(URect(0, 0, 2, 2));
    EXPECT_EQ(canvas.at(0, 0), gfx::rgb(255, 0, 255));

    // Inverting red (255, 0, 0) gives (0, 255, 255).
    device->invertRect(URect(4, 4, 6, 6));
    EXPECT_EQ(canvas.at(4, 4), gfx::rgb(0, 255, 255));
    // The brush keeps black in not-xor: a second fill restores the picture.
    EXPECT_EQ(device->getBrush().getMode(), UPen::kModeNotXor);
    EXPECT_EQ(device->getBrush().getColor(), UColor(kEntryBlack));
    device->fillRect(URect(4, 4, 6, 6));
    EXPECT_EQ(canvas.at(4, 4), kRed);

    // Setting a fill colour also puts the mode back to copy. If not-xor stayed on, the next
    // rectangle would mix with the red below it instead of coming out plain green.
    device->setFillColor(kEntryGreen);
    EXPECT_EQ(device->getBrush().getMode(), UPen::kModeCopy);
    device->paintRect(URect(8, 8, 9, 9));
    EXPECT_EQ(canvas.at(8, 8), kGreen);
}

TEST_F(GdiDeviceTest, ClipLimitsDrawingAndEmptyClipsDrawNothing)
{
    // A fresh device has this wide clip, far larger than the canvas, so the other tests draw
    // unclipped without setting one.
    EXPECT_EQ(deviceClip(), URect(-30000, -30000, 30000, 30000));
    device->setFillColor(kEntryBlack);
    device->setClipRect(URect(4, 4, 8, 6));
    device->fillRect(URect(0, 0, 64, 48));
    EXPECT_EQ(inked(), pixelsOf(4, 4, 8, 6));

    // Negative width and height collapse at the right and bottom edges.
    device->setClipRect(URect(10, 12, 5, 3));
    EXPECT_EQ(deviceClip(), URect(5, 3, 5, 3));
    canvas.clear(kWhite);
    device->fillRect(URect(0, 0, 64, 48));
    // The line runs along row 3, right through the corner where the clip collapsed, so a clip
    // taken as one pixel wide would show up here.
    device->moveTo(UPoint(0, 3));
    device->lineTo(UPoint(20, 3));
    device->drawString("x", UPoint(5, 10));
    EXPECT_TRUE(inked().empty());
}

TEST_F(GdiDeviceTest, PatternBrushTilesFromTheCornerWithinTheRectangleAndClip)
{
    // A 3 x 2 pattern: red with a blue top-left pixel.
    UBitmap* pattern = new UBitmap(UPoint(3, 2));
    {
        // The offscreen device paints straight into the bitmap. Its block ends before the bitmap
        // goes to the brush, so the two do not use it at the same time.
        UOffscreen painter(pattern);
        ASSERT_TRUE(painter.getHDC());
        painter.setFillColor(kEntryRed);
        painter.fillRect(URect(0, 0, 3, 2));
        painter.setFillColor(kEntryBlue);
        painter.fillRect(URect(0, 0, 1, 1));
    }
    UBrush brush(pattern);
    // The test gives up its own reference before the brush is used, so the brush must hold one for
    // the fills below.
    pattern->release();
    device->setBrush(brush);
    device->fillRect(URect(2, 1, 10, 4));
    // Tiles at x 2, 5, 8 and y 1, 3, the last column and row cut at the rectangle.
    EXPECT_EQ(canvas.pixels(kBlue), (PixelSet{{2, 1}, {5, 1}, {8, 1}, {2, 3}, {5, 3}, {8, 3}}));
    // Red and blue together must cover the whole rectangle, so no gap may open between tiles.
    EXPECT_EQ(inked(), pixelsOf(2, 1, 10, 4)) << canvas.ascii();

    // A clip that cuts into the rectangle keeps the tiles where they were.
    canvas.clear(kWhite);
    // Tiles still count from the rectangle's corner at x 2, which puts the blue pixels at 5 and 8;
    // counted from the clip edge they would fall on 4 and 7.
    device->setClipRect(URect(4, 0, 9, 48));
    device->fillRect(URect(2, 1, 10, 4));
    EXPECT_EQ(canvas.pixels(kBlue), (PixelSet{{5, 1}, {8, 1}, {5, 3}, {8, 3}}));
    EXPECT_EQ(inked(), pixelsOf(4, 1, 9, 4)) << canvas.ascii();
}

TEST_F(GdiDeviceTest, PolygonsFrameOpenAndFillOutlineIncluded)
{
    UPolygon triangle;
    triangle.setFirstPoint(UPoint(2, 2));
    triangle.addPoint(UPoint(12, 2));
    triangle.addPoint(UPoint(2, 12));
    // Draws the two sides joining the three points and leaves the position at the last point.
    device->framePolygon(triangle);
    // Not closed: nothing on the way back from the last point to the first.
    EXPECT_EQ(canvas.at(2, 7), kWhite);
    EXPECT_EQ(canvas.at(7, 2), kBlack);
    EXPECT_EQ(device->getPosition(), UPoint(2, 12));

    canvas.clear(kWhite);
    UPen wide(kEntryGreen);
    wide.setWidth(3);
    wide.setMode(UPen::kModeMerge);
    device->setPen(wide);
    device->setFillColor(kEntryRed);
    device->fillPolygon(triangle);
    // Everything inked is red, so the outline takes the brush colour and the wide green pen leaves
    // no trace.
    const PixelSet red = canvas.pixels(kRed);
    EXPECT_EQ(red, inked());
    EXPECT_TRUE(red.count({2, 2}) && red.count({2, 11}) && red.count({11, 2}));
    // A fill keeps the pen's colour but leaves its width at 1 and its mode at copy. Code that
    // needs a wider pen afterwards has to set it again.
    EXPECT_EQ(device->getPen().getColor(), UColor(kEntryGreen));
    EXPECT_EQ(device->getPen().getWidth(), 1);
    EXPECT_EQ(device->getPen().getMode(), UPen::kModeCopy);

    canvas.clear(kWhite);
    // One point too far out makes the device refuse the whole polygon; the part that would lie on
    // the canvas is not drawn either.
    triangle.addPoint(UPoint(32001, 0));
    device->fillPolygon(triangle);
    EXPECT_TRUE(inked().empty());
}

// The ink must touch all four sides of the half-open rectangle without crossing them, and the
// white centre shows that the oval is only framed.
TEST_F(GdiDeviceTest, OvalStaysInsideItsRectangle)
{
    device->frameOval(URect(10, 10, 30, 20));
    const gfx::Rect box = gfx_test::bounds(inked());
    EXPECT_EQ(box, (gfx::Rect{10, 10, 30, 20}));
    EXPECT_EQ(canvas.at(20, 15), kWhite);
}

// Adds a known font to the fixture, so that expected and actual text are drawn with the same one.
class GdiTextTest : public DeviceCanvas {
protected:
    GdiTextTest() { device->setFont(UFont(1, 14, 0, 0)); }

    // Returns the ink as a set that outlives the next clear, so a test can draw a reference text
    // first and then compare another call with it.
    PixelSet drawn(const char* text, const UPoint& at)
    {
        canvas.clear(kWhite);
        device->drawString(text, at);
        return inked();
    }
};

// The point given to drawString() is the left end of the baseline, not the top corner of the text.
TEST_F(GdiTextTest, StringsStandOnTheirBaseline)
{
    UFontMetrics metrics;
    device->getFontMetrics(metrics);
    ASSERT_GT(metrics.ascent, 0);
    const PixelSet hx = drawn("Hx", UPoint(5, 30));
    ASSERT_FALSE(hx.empty());
    const gfx::Rect box = gfx_test::bounds(hx);
    // No descender: the ink ends on the row above the baseline.
    EXPECT_EQ(box.bottom, 30);
    EXPECT_GE(box.left, 5);
    // The capital must reach the top row of the ascent or the one below it: with an ascent of 12,
    // the ink starts at row 19 or higher.
    EXPECT_LE(box.top, 30 - metrics.ascent + 1);

    URect size;
    device->stringRect("Hx", size);
    // The rectangle starts at (0, 0) and has the full line height, not the height of the ink.
    EXPECT_EQ(size, URect(0, 0, device->stringWidth("Hx"), metrics.height));
    EXPECT_EQ(device->stringWidth(nullptr), 0);

    // These are the first x values that do not fit a signed 16-bit number, one on each side.
    EXPECT_TRUE(drawn("Hx", UPoint(32768, 30)).empty());
    EXPECT_TRUE(drawn("Hx", UPoint(-32769, 30)).empty());
}

// A code can carry more than one character. 'A' + 256 * 'B' is 65 + 16896 = 16961, whose lowest
// byte is 65 and the next 66, so it draws AB. In the last case the second byte is zero and the B
// in the third does not show.
TEST_F(GdiTextTest, CharacterCodesDrawTheirBytesLowFirst)
{
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {{'A', "A"}, {'A' + 256 * 'B', "AB"}, {'A' + 65536 * 'B', "A"}};
    for (const auto& c : cases) {
        const PixelSet expected = drawn(c.text, UPoint(3, 20));
        canvas.clear(kWhite);
        device->drawChar(c.code, UPoint(3, 20));
        EXPECT_EQ(inked(), expected) << c.text;
    }
}

TEST_F(GdiTextTest, TextInRectanglesFollowsTheAlignmentCode)
{
    const URect box(10, 5, 50, 40);
    const int w = device->stringWidth("Ab");
    UFontMetrics metrics;
    device->getFontMetrics(metrics);
    const int a = metrics.ascent;
    // The low byte places the text across, 1 left and 2 right; the high byte places it down, 1 top
    // and 2 bottom; 0 and 3 centre it. The point is the start of the baseline. At the top the
    // baseline lies one ascent below the edge, at the bottom on the edge itself. Centred, with an
    // ascent of 13, it lies at 5 + (35 + 13) / 2 = 29.
    struct Case {
        int32_t alignment;
        UPoint at;
    } cases[] = {
        {0x101, UPoint(10 + 3, 5 + a)},
        {0x102, UPoint(50 - w - 3, 5 + a)},
        {0x202, UPoint(50 - w - 3, 40)},
        {0x201, UPoint(13, 40)},
        {0, UPoint(10 + (40 - w) / 2, 5 + (35 + a) / 2)},
        {0x303, UPoint(10 + (40 - w) / 2, 5 + (35 + a) / 2)},
    };
    for (const Case& c : cases) {
        const PixelSet expected = drawn("Ab", c.at);
        canvas.clear(kWhite);
        // The last argument is the margin of 3, which counts only at the left and right; centred
        // text and the vertical placement ignore it.
        device->drawStringInRect("Ab", box, c.alignment, 3);
        EXPECT_EQ(inked(), expected) << std::hex << c.alignment;
    }
}

TEST_F(GdiTextTest, TheFontIsMadeAgainOnlyWhenTheDescriptionChanges)
{
    device->drawString("a", UPoint(0, 20));
    const gfx::GdiId font = gfx::current_object(canvas.dc(), gfx::ObjKind::Font);
    // This is a new object with the same contents, so the device has to compare descriptions
    // rather than take each setFont() call as a change.
    device->setFont(UFont(1, 14, 0, 0));
    device->drawString("a", UPoint(0, 20));
    EXPECT_EQ(gfx::current_object(canvas.dc(), gfx::ObjKind::Font), font);
    device->setFont(UFont(1, 16, 0, 0));
    device->drawString("a", UPoint(0, 20));
    EXPECT_NE(gfx::current_object(canvas.dc(), gfx::ObjKind::Font), font);
    // The replaced font belonged to the device, which must delete it; otherwise each font change
    // would leak a handle.
    EXPECT_EQ(gfx::object_kind(font), gfx::ObjKind::None);
}

TEST_F(GdiTextTest, OpaqueFontsPaintTheBrushColourBehindTheText)
{
    // An ordinary font must show no green at all, which makes the green found after the switch to
    // the opaque font the text background.
    device->setFillColor(kEntryGreen);
    drawn("Hi", UPoint(4, 20));
    EXPECT_TRUE(canvas.pixels(kGreen).empty());
    UFont opaque(1, 14, 0, UFont::kOpaque);
    device->setFont(opaque);
    drawn("Hi", UPoint(4, 20));
    EXPECT_FALSE(canvas.pixels(kGreen).empty());
    EXPECT_FALSE(canvas.pixels(kBlack).empty());
}

TEST_F(GdiDeviceTest, BitmapsDrawTransparentAtTheCornerOrStretched)
{
    // 4 x 2: left half white (the transparent colour), right half blue.
    UBitmap* picture = new UBitmap(UPoint(4, 2));
    {
        UOffscreen painter(picture);
        painter.setFillColor(kEntryWhite);
        painter.fillRect(URect(0, 0, 2, 2));
        painter.setFillColor(kEntryBlue);
        painter.fillRect(URect(2, 0, 4, 2));
    }
    // On red, both the white and the blue half of the picture can be told from the background.
    canvas.clear(kRed);
    // Transparent drawing takes only the top-left corner of the target and draws the whole picture
    // at its own size, whatever the source rectangle says. Its blue half starts at x 2, so it
    // lands on columns 12 and 13.
    device->drawBitmap(*picture, URect(3, 1, 4, 2), URect(10, 10, 30, 30),
                       UDrawDevice::kBitmapTransparent);
    EXPECT_EQ(canvas.pixels(kBlue), pixelsOf(12, 10, 14, 12));
    EXPECT_EQ(canvas.at(10, 10), kRed);

    canvas.clear(kRed);
    // Opaque drawing does stretch: the 2 x 2 source grows to 4 x 4. Source column 1 is white and
    // fills 20 and 21, and column 2 is blue and fills 22 and 23.
    device->drawBitmap(*picture, URect(1, 0, 3, 2), URect(20, 20, 24, 24),
                       UDrawDevice::kBitmapOpaque);
    EXPECT_EQ(canvas.pixels(kWhite), pixelsOf(20, 20, 22, 24));
    EXPECT_EQ(canvas.pixels(kBlue), pixelsOf(22, 20, 24, 24));

    canvas.clear(kRed);
    device->drawBitmapAt(*picture, UPoint(5, 6), UDrawDevice::kBitmapOpaque);
    EXPECT_EQ(canvas.pixels(kBlue), pixelsOf(7, 6, 9, 8));
    picture->release();
}

TEST_F(GdiDeviceTest, SelectionCacheKeepsObjectsUntilTheSettingChanges)
{
    // The objects found in the context at the start are kept, because the device has to put these
    // very ones back at the end.
    const gfx::GdiId originalPen = gfx::current_object(canvas.dc(), gfx::ObjKind::Pen);
    const gfx::GdiId originalBrush = gfx::current_object(canvas.dc(), gfx::ObjKind::Brush);
    device->moveTo(UPoint(0, 0));
    device->lineTo(UPoint(3, 0));
    const gfx::GdiId pen = gfx::current_object(canvas.dc(), gfx::ObjKind::Pen);
    EXPECT_NE(pen, originalPen);
    // Setting the colour the pen already has must not cost a new pen.
    device->setPenColor(kEntryBlack);
    device->lineTo(UPoint(3, 3));
    EXPECT_EQ(gfx::current_object(canvas.dc(), gfx::ObjKind::Pen), pen);
    device->setPenColor(kEntryRed);
    device->lineTo(UPoint(0, 3));
    const gfx::GdiId redPen = gfx::current_object(canvas.dc(), gfx::ObjKind::Pen);
    EXPECT_NE(redPen, pen);
    // The replaced pen was the device's own: it is gone.
    EXPECT_EQ(gfx::object_kind(pen), gfx::ObjKind::None);

    device->fillRect(URect(5, 5, 6, 6));
    const gfx::GdiId brush = gfx::current_object(canvas.dc(), gfx::ObjKind::Brush);
    device->fillRect(URect(7, 7, 8, 8));
    EXPECT_EQ(gfx::current_object(canvas.dc(), gfx::ObjKind::Brush), brush);

    // Forgetting the cache makes the next selection reach the context again.
    device->reset();
    device->fillRect(URect(7, 7, 8, 8));
    EXPECT_NE(gfx::current_object(canvas.dc(), gfx::ObjKind::Brush), brush);

    // GDI does not let go of an object that is still selected, so the originals go back into the
    // context before the device's own pen and brush are deleted.
    device->releaseObjects();
    EXPECT_EQ(gfx::current_object(canvas.dc(), gfx::ObjKind::Pen), originalPen);
    EXPECT_EQ(gfx::current_object(canvas.dc(), gfx::ObjKind::Brush), originalBrush);
    EXPECT_EQ(gfx::object_kind(redPen), gfx::ObjKind::None);
}

// Changes pen, brush, clip and font first, so that the values read after reset() come from the
// reset and not from a fresh device.
TEST_F(GdiDeviceTest, ResetStateGoesBackToTheDefaults)
{
    UPen pen(kEntryRed);
    pen.setWidth(4);
    pen.setPattern(1);
    device->setPen(pen);
    UBrush brush(kEntryBlue);
    brush.setMode(UPen::kModeNotXor);
    device->setBrush(brush);
    device->setClipRect(URect(1, 1, 2, 2));
    device->setFont(UFont(3, 20, 1, 1));
    device->reset();

    EXPECT_EQ(deviceClip(), URect(-30000, -30000, 30000, 30000));
    EXPECT_EQ(device->getPen().getColor(), UColor(kEntryBlack));
    EXPECT_EQ(device->getPen().getWidth(), 1);
    EXPECT_EQ(device->getPen().getPattern(), 0);
    EXPECT_EQ(device->getBrush().getColor(), UColor(kEntryWhite));
    EXPECT_EQ(device->getBrush().getMode(), UPen::kModeCopy);
    EXPECT_EQ(device->getBrush().getStyle(), 0);
    EXPECT_EQ(device->getFont().getFaceCode(), 0);
    EXPECT_EQ(device->getFont().getSize(), 20);
}

TEST(GdiDeviceOnPaletteDisplay, SelectsTheColourSpacesPaletteAndGivesTheOldOneBack)
{
    // Palettes matter only on a display with 8 bits per pixel, so the test restarts the platform
    // with one.
    plat::win::HeadlessConfig config;
    config.bpp = 8;
    ASSERT_TRUE(plat::win::start_headless(config));
    {
        // The device takes its palette from this colour space, which must exist before the first
        // drawing. Being declared first in the block, it is also destroyed last, after the device
        // and the canvas.
        UColorSpace space;
        ASSERT_NE(space.getPalette(), nullptr);
        gfx_test::Canvas canvas(8, 8, 8);
        const gfx::GdiId original = gfx::current_object(canvas.dc(), gfx::ObjKind::Palette);
        UPhysicalDrawDevice device;
        device.setHDC(canvas.dc());
        device.setFillColor(kEntryRed);
        device.fillRect(URect(0, 0, 2, 2));
        EXPECT_EQ(gfx::current_object(canvas.dc(), gfx::ObjKind::Palette),
                  space.getPalette()->getHandle());
        EXPECT_EQ(canvas.at(1, 1), kRed);
        EXPECT_EQ(device.getState().paletteRealized, 1);
        // Once per device: put back by hand, it stays out until a reset.
        gfx::select_palette(canvas.dc(), original, true);
        device.fillRect(URect(2, 2, 4, 4));
        EXPECT_EQ(gfx::current_object(canvas.dc(), gfx::ObjKind::Palette), original);
        // The reset clears the flag, and the next fill selects the palette again.
        device.reset();
        EXPECT_EQ(device.getState().paletteRealized, 0);
        device.fillRect(URect(2, 2, 4, 4));
        EXPECT_EQ(gfx::current_object(canvas.dc(), gfx::ObjKind::Palette),
                  space.getPalette()->getHandle());
        device.releaseObjects();
        EXPECT_EQ(gfx::current_object(canvas.dc(), gfx::ObjKind::Palette), original);
    }
    // Goes back to the default display for the tests that follow. The block above has ended, so
    // nothing made for the palette display is still alive.
    plat::win::start_headless();
}

TEST_F(GdiDeviceTest, BrushesAreMadeOnlyForANewColourAndModesOnlySetTheRasterOperation)
{
    device->setFillColor(kEntryRed);
    device->fillRect(URect(0, 0, 2, 2));
    const gfx::GdiId brush = gfx::current_object(canvas.dc(), gfx::ObjKind::Brush);
    device->fillRect(URect(4, 4, 6, 6));
    EXPECT_EQ(gfx::current_object(canvas.dc(), gfx::ObjKind::Brush), brush);

    // Same colour, other mode: the handle must stay the same and only the raster operation of the
    // context changes.
    UBrush merging(kEntryRed);
    merging.setMode(UPen::kModeMerge);
    device->setBrush(merging);
    device->fillRect(URect(8, 8, 9, 9));
    EXPECT_EQ(gfx::current_object(canvas.dc(), gfx::ObjKind::Brush), brush);
    EXPECT_EQ(gfx::rop2(canvas.dc()), gfx::Rop2::MergePen);
    // The device's record has to agree with the context, since later selections are skipped on the
    // strength of it.
    EXPECT_EQ(device->getState().rop2, int16_t(gfx::Rop2::MergePen));

    device->setFillColor(kEntryBlue);
    device->fillRect(URect(8, 8, 9, 9));
    EXPECT_NE(gfx::current_object(canvas.dc(), gfx::ObjKind::Brush), brush);
    EXPECT_EQ(gfx::object_kind(brush), gfx::ObjKind::None);
}

TEST_F(GdiDeviceTest, AfterReleasingItsObjectsTheDeviceSelectsAfresh)
{
    device->setPenColor(kEntryRed);
    device->moveTo(UPoint(0, 1));
    device->lineTo(UPoint(3, 1));
    device->releaseObjects();
    // Releasing marks the recorded colour as unknown, so that it matches no pen and the next line
    // has to select one.
    EXPECT_EQ(device->getState().penColor, uint32_t(UGdiState::kUnknown));
    canvas.clear(kWhite);
    // The pen setting itself survives the release: the line comes out red without another
    // setPenColor().
    device->moveTo(UPoint(0, 1));
    device->lineTo(UPoint(3, 1));
    EXPECT_EQ(canvas.pixels(kRed), row(0, 3, 1)) << canvas.ascii();
}

TEST_F(GdiDeviceTest, ACopyMakesAndDeletesItsOwnObjects)
{
    device->setFillColor(kEntryRed);
    device->fillRect(URect(0, 0, 2, 2));
    const gfx::GdiId brush = gfx::current_object(canvas.dc(), gfx::ObjKind::Brush);
    {
        // The copy shares the context and the settings but not the record of what is selected. It
        // starts with an unknown brush and so makes its own instead of relying on one that the
        // first device may delete.
        UPhysicalDrawDevice copy(*device);
        EXPECT_EQ(copy.getHDC(), device->getHDC());
        EXPECT_EQ(copy.getState().brushColor, uint32_t(UGdiState::kUnknown));
        copy.fillRect(URect(4, 4, 6, 6));
        EXPECT_NE(gfx::current_object(canvas.dc(), gfx::ObjKind::Brush), brush);
        // Puts back the brush that was selected when the copy began to draw, which is the first
        // device's. That device's record is then true again.
        copy.releaseObjects();
    }
    EXPECT_EQ(gfx::current_object(canvas.dc(), gfx::ObjKind::Brush), brush);
    EXPECT_EQ(canvas.at(5, 5), kRed);
}

TEST_F(GdiDeviceTest, AnEmptyClipDrawsNothingButTextIsStillMeasured)
{
    device->setFont(UFont(1, 14, 0, 0));
    const int32_t width = device->stringWidth("Wide");
    ASSERT_GT(width, 0);
    // Only the width is negative here, so the left edge moves to 5 while the height stays. No
    // width is enough for the clip to be empty.
    device->setClipRect(URect(10, 10, 5, 20));
    EXPECT_EQ(deviceClip(), URect(5, 10, 5, 20));
    EXPECT_EQ(device->stringWidth("Wide"), width);
    URect box;
    device->getStringRect("Wide", box);
    EXPECT_EQ(box.width(), width);
    device->setFillColor(kEntryBlack);
    device->fillRect(URect(0, 0, 64, 48));
    device->paintRect(URect(0, 0, 64, 48));
    device->eraseRect(URect(0, 0, 64, 48));
    device->frameRect(URect(0, 0, 64, 48));
    device->frameOval(URect(0, 0, 64, 48));
    device->drawString("Wide", UPoint(2, 20));
    EXPECT_TRUE(canvas.not_pixels(kWhite).empty());
}

TEST_F(GdiDeviceTest, PolygonsOfManyPointsFillLikeFewAndOutOfRangeOnesLeaveThePen)
{
    UPolygon square;
    square.setFirstPoint(UPoint(4, 4));
    square.addPoint(UPoint(20, 4));
    square.addPoint(UPoint(20, 20));
    square.addPoint(UPoint(4, 20));
    // The same square with a point at every step along its top and right sides. The extra points
    // lie on the sides and do not change the shape; they bring the count to 1 + 16 + 16 + 1 = 34.
    UPolygon many;
    many.setFirstPoint(UPoint(4, 4));
    for (int x = 5; x <= 20; ++x)
        many.addPoint(UPoint(x, 4));
    for (int y = 5; y <= 20; ++y)
        many.addPoint(UPoint(20, y));
    many.addPoint(UPoint(4, 20));
    ASSERT_GT(many.pointCount(), 30);
    device->setFillColor(kEntryRed);
    device->fillPolygon(square);
    const PixelSet few = canvas.pixels(kRed);
    ASSERT_FALSE(few.empty());
    canvas.clear(kWhite);
    device->fillPolygon(many);
    EXPECT_EQ(canvas.pixels(kRed), few);

    UPen pen(kEntryBlue);
    pen.setWidth(3);
    pen.setPattern(2);
    pen.setMode(UPen::kModeNotXor);
    device->setPen(pen);
    // The added point makes the device refuse the polygon. It must do so before touching the pen,
    // since a completed fill would have reset the width and mode checked below.
    many.addPoint(UPoint(-32001, 0));
    canvas.clear(kWhite);
    device->fillPolygon(many);
    EXPECT_TRUE(inked().empty());
    EXPECT_EQ(device->getPen().getWidth(), 3);
    EXPECT_EQ(device->getPen().getPattern(), 2);
    EXPECT_EQ(device->getPen().getMode(), UPen::kModeNotXor);
}

// The static measuring functions need no device from the caller, so their answers are compared
// with those of a device set up by hand with the same font.
TEST(MeasuringDevice, MeasuresTextWithoutAWindow)
{
    const UFont font(1, 14, 0, 0);
    gfx_test::Canvas canvas(8, 8);
    UPhysicalDrawDevice device;
    device.setHDC(canvas.dc());
    device.setFont(font);

    EXPECT_EQ(UDrawDevice::textWidth(font, "Measure"), device.stringWidth("Measure"));
    EXPECT_GT(UDrawDevice::textWidth(font, "Measure"), UDrawDevice::textWidth(font, "M"));
    URect bounds;
    UDrawDevice::textBounds(font, "Measure", bounds);
    URect expected;
    device.getStringRect("Measure", expected);
    EXPECT_EQ(bounds, expected);
    UFontMetrics metrics;
    UDrawDevice::fontMetrics(font, metrics);
    UFontMetrics direct;
    device.getFontMetrics(direct);
    EXPECT_EQ(metrics.height, direct.height);
    EXPECT_EQ(metrics.ascent, direct.ascent);
    EXPECT_GT(metrics.height, 0);
    // A bigger font measures wider, whatever was measured before.
    EXPECT_GT(UDrawDevice::textWidth(UFont(1, 28, 0, 0), "Measure"), bounds.width());

    // Released, it is made again on the next measure.
    EXPECT_TRUE(UDrawDevice::releaseMeasuringDevice());
    EXPECT_EQ(UDrawDevice::textWidth(font, "Measure"), device.stringWidth("Measure"));
    device.releaseObjects();
}

// No context is ever set here. Drawing must do nothing, and measuring must give zero rather than
// fail.
TEST(GdiDeviceWithoutContext, DrawsNothingAndAnswersZero)
{
    UPhysicalDrawDevice device;
    device.fillRect(URect(0, 0, 10, 10));
    device.drawString("x", UPoint(0, 0));
    EXPECT_EQ(device.stringWidth("abc"), 0);
    UFontMetrics metrics;
    device.getFontMetrics(metrics);
    EXPECT_EQ(metrics.height, 0);
    EXPECT_FALSE(device.selectBrush());
    EXPECT_EQ(std::string(device.className()), "UPhysicalDrawDevice");
    // Only the screen and offscreen devices are made by name.
    EXPECT_EQ(UPhysicalDrawDevice::staticClassRecord()->factory(), nullptr);
    EXPECT_TRUE(device.isKindOf("UDrawDevice"));
    EXPECT_TRUE(device.isKindOf("FShared"));
}

}  // namespace
