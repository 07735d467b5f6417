/*
 * Checks how drawing coordinates are mapped, first on the transform classes by arithmetic, then on
 * drawing ports by the pixels they leave on a test canvas. A port built on a view uses the device
 * of the view's window, adds the view's offset, resets pen and brush, and narrows the clip to the
 * part of the view that shows. Ports on one window share that device and put the earlier clip back
 * when destroyed, so inner blocks end a port before the device is checked. A view outside a window
 * gives a port without a device, whose queries answer empty.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include "framework/ui/drawing/bitmap.h"
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/geometry/transform.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/offscreen.h"
#include "framework/ui/geometry/polygon.h"
#include "framework/ui/tests/draw_test_support.h"
#include "framework/ui/geometry/transform_2d.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/objects.h"

using namespace drawtest;

namespace {

TEST(Transform2D, MapsScalesAndMapsBackTruncatingTowardZero)
{
    struct Case {
        UPoint scale;
        UPoint offset;
        UPoint in, out;      // mapPoint(in) == out
        UPoint back, local;  // unmapPoint(back) == local
    };
    const Case cases[] = {
        {{1, 1}, {10, 20}, {1, 2}, {11, 22}, {11, 22}, {1, 2}},
        {{2, 2}, {10, 0}, {5, 3}, {20, 6}, {20, 6}, {5, 3}},
        {{2, 2}, {10, 0}, {5, 3}, {20, 6}, {21, 7}, {5, 3}},      // truncated
        {{2, 3}, {10, -4}, {-3, -1}, {4, -7}, {3, -9}, {-3, -1}},  // toward zero: -3.5, -1.67
    };
    // Mapping multiplies first and then adds the offset; the way back subtracts before it divides.
    // With scale 2,3 and offset 10,-4 the point -3,-1 becomes 4,-7; back, 3,-9 gives -7/2 and
    // -5/3, cut to -3 and -1.
    for (const Case& c : cases) {
        UTransform2D transform(c.offset);
        transform.scale(c.scale);
        UPoint p(c.in);
        EXPECT_EQ(transform.mapPoint(p), c.out);
        UPoint q(c.back);
        EXPECT_EQ(transform.unmapPoint(q), c.local);
    }
    // Rectangles map both corners.
    UTransform2D transform;
    transform.scale(UPoint(3, 1));
    transform.translate(UPoint(-5, 0));
    URect rect(0, 0, 10, 10);
    // mapRect changes its argument too, so the next line starts from the mapped rectangle: -5 and
    // 25 plus 5, divided by 3, give 0 and 10 again.
    EXPECT_EQ(transform.mapRect(rect), URect(-5, 0, 25, 10));
    EXPECT_EQ(transform.unmapRect(rect), URect(0, 0, 10, 10));
    UPoint distance(2, 2);
    // A distance has no position, so the offset -5 is left out.
    EXPECT_EQ(transform.scaleDistance(distance), UPoint(6, 2));
    // Scales multiply, offsets add.
    transform.scale(UPoint(2, 5));
    transform.translate(UPoint(1, 2));
    EXPECT_EQ(transform.scaleX, 6);
    EXPECT_EQ(transform.scaleY, 5);
    // -5 + 1: the offset already there is not multiplied by the later scale.
    EXPECT_EQ(transform.offsetX, -4);
    EXPECT_EQ(transform.offsetY, 2);
    // A scale of 0 has no inverse: the way back answers 0 instead of dividing by it.
    transform.scaleX = 0;
    // With offset 2 and scale 5, top and bottom come to 3/5 and 4/5, cut to 0; left and right are
    // 0 because of the zero scale.
    URect flat(5, 5, 6, 6);
    EXPECT_EQ(transform.unmapRect(flat), URect(0, 0, 0, 0));

    UTransform2D copy(transform);
    EXPECT_EQ(copy.offsetX, -4);
    EXPECT_EQ(copy.scaleX, 0);
    copy.reset();
    EXPECT_EQ(copy.scaleX, 1);
    EXPECT_EQ(copy.scaleY, 1);
    EXPECT_EQ(copy.offsetX, 0);
    EXPECT_EQ(copy.offsetY, 0);
    std::unique_ptr<CmObject> clone(transform.clone());
    EXPECT_EQ(std::string(clone->className()), "UTransform2D");
    EXPECT_EQ(static_cast<UTransform2D*>(clone.get())->offsetY, 2);
    std::unique_ptr<CmObject> made(gClassRegistry->newInstance("UTransform2D"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<UTransform2D*>(made.get())->scaleX, 1);
}

TEST(Transform, IdentityWithTheFloatFormTruncatingTowardZero)
{
    std::unique_ptr<CmObject> made(gClassRegistry->newInstance("UTransform"));
    ASSERT_NE(made, nullptr);
    auto* transform = static_cast<UTransform*>(made.get());
    EXPECT_EQ(transform->transform(-17), -17);
    EXPECT_EQ(transform->transformFloat(2.9f), 2.0f);
    EXPECT_EQ(transform->transformFloat(-2.9f), -2.0f);
    // 1e20 does not fit an int32_t, where a plain cast would be undefined; the result stops at the
    // largest value instead.
    EXPECT_EQ(transform->transformFloat(1e20f), float(INT32_MAX)) << "saturates";
    // A value transform derived from it is reached by the float form.
    struct Doubling : UTransform {
        int32_t transform(int32_t value) override { return value * 2; }
    } doubling;
    // The float is cut to 3 before the override doubles it, giving 6; doubling first would have
    // given 7.
    EXPECT_EQ(doubling.transformFloat(3.7f), 6.0f);
}

// A window with view A at 10,5 (30 x 30), inside it B at 20,20 of A's (30 x 30: only its
// top-left 10 x 10 shows) and a bordered view C at 10,10 of the window whose content starts
// 2, 3 inside its frame.
class PortTest : public DeviceCanvas {
protected:
    PortTest()
    {
        a = new UView(URect(10, 5, 40, 35), "a");
        // B starts at 10 + 20, 5 + 20 in the window, so at 30,25, and A ends at 40,35: that leaves
        // the visible 10 x 10.
        b = new UView(URect(20, 20, 50, 50), "b");
        a->addSubview(b);
        window.addSubview(a);
        c = new BorderedView(URect(30, 10, 50, 30), "c");
        c->boundsFromFrame();
        window.addSubview(c);
        device->setFillColor(kEntryBlack);
    }

    UView* a;
    UView* b;
    UView* c;
};

TEST_F(PortTest, MapsLocalCoordinatesByTheViewsOffset)
{
    UDrawPort port(a);
    EXPECT_EQ(port.getView(), a);
    EXPECT_EQ(port.getDevice(), device);
    EXPECT_EQ(port.getOffset(), UPoint(10, 5));
    // Set again here, since building the port put the device's fill colour back to its default
    // white.
    port.setFillColor(kEntryBlack);
    port.fillRect(URect(0, 0, 4, 3));
    EXPECT_EQ(inked(), pixelsOf(10, 5, 14, 8));

    canvas.clear(kWhite);
    port.moveTo(UPoint(0, 10));
    port.lineTo(UPoint(3, 10));
    port.moveBy(UPoint(0, 2));
    EXPECT_EQ(device->getPosition(), UPoint(13, 17));
    port.frameRect(URect(5, 5, 7, 7));
    // A thin horizontal line keeps both ends; the rectangle's outline stays inside it.
    EXPECT_EQ(inked(), (PixelSet{{10, 15}, {11, 15}, {12, 15}, {13, 15}, {15, 10}, {16, 10},
                                 {15, 11}, {16, 11}}))
        << canvas.ascii();
}

TEST_F(PortTest, ClipsToTheVisiblePartOfTheView)
{
    UDrawPort port(b);
    port.setFillColor(kEntryBlack);
    port.fillRect(URect(-50, -50, 100, 100));
    EXPECT_EQ(inked(), pixelsOf(30, 25, 40, 35)) << canvas.ascii();

    // A larger clip is cut to the visible part, which reads back in local coordinates.
    port.setClipRect(URect(-100, -100, 100, 100));
    URect clip;
    port.getClipRect(clip);
    EXPECT_EQ(clip, URect(0, 0, 10, 10));
    port.setClipRect(URect(5, 5, 100, 100));
    port.getClipRect(clip);
    EXPECT_EQ(clip, URect(5, 5, 10, 10));
}

TEST_F(PortTest, NestedPortsPutBackTheClipThatWasInForce)
{
    // The paint clip of the window covers only part of A.
    device->setClipRect(URect(0, 0, 20, 20));
    {
        UDrawPort outer(a);
        // A's frame 10,5,40,35 cut by the paint clip 0,0,20,20: a port narrows the clip it finds
        // and does not widen it.
        EXPECT_EQ(deviceClip(), URect(10, 5, 20, 20));
        {
            UDrawPort inner(b);
            // B lies outside the paint clip: nothing shows.
            EXPECT_TRUE(deviceClip().isEmpty());
            inner.setFillColor(kEntryBlack);
            inner.fillRect(URect(0, 0, 10, 10));
            EXPECT_TRUE(inked().empty());
        }
        // The inner port is gone and has put back the outer port's clip, not the wider paint clip.
        EXPECT_EQ(deviceClip(), URect(10, 5, 20, 20));
        outer.setFillColor(kEntryBlack);
        outer.fillRect(URect(-10, -10, 100, 100));
        EXPECT_EQ(inked(), pixelsOf(10, 5, 20, 20));
    }
    EXPECT_EQ(deviceClip(), URect(0, 0, 20, 20));
}

TEST_F(PortTest, FrameOriginMovesByTheBoundsOriginAndBack)
{
    ASSERT_EQ(c->getBounds().left, 2);
    ASSERT_EQ(c->getBounds().top, 3);
    UDrawPort port(c);
    // Draws one pixel at local 0,0 and returns where it landed, which is the port's current
    // origin. With no ink it returns -1,-1, so that begin is not read from an empty set.
    auto dotAt = [&](const char* step) {
        canvas.clear(kWhite);
        port.setFillColor(kEntryBlack);
        port.fillRect(URect(0, 0, 1, 1));
        const PixelSet ink = inked();
        EXPECT_EQ(ink.size(), 1u) << step;
        return ink.empty() ? std::pair<int, int>{-1, -1} : *ink.begin();
    };
    EXPECT_EQ(dotAt("bounds"), std::make_pair(32, 13));
    port.setOriginToFrame();
    EXPECT_TRUE(port.isOriginAtFrame());
    EXPECT_EQ(dotAt("frame"), std::make_pair(30, 10));
    // A repeated call must not subtract 2,3 again, which would move the origin to 28,7.
    port.setOriginToFrame();
    EXPECT_EQ(dotAt("frame again"), std::make_pair(30, 10));

    // At the frame corner the clip is the whole visible frame, border included.
    canvas.clear(kWhite);
    port.fillRect(URect(-5, -5, 100, 100));
    EXPECT_EQ(inked(), pixelsOf(30, 10, 50, 30));

    port.restoreBoundsOrigin();
    EXPECT_EQ(dotAt("bounds back"), std::make_pair(32, 13));
    port.restoreBoundsOrigin();
    EXPECT_EQ(dotAt("bounds again"), std::make_pair(32, 13));
    canvas.clear(kWhite);
    port.fillRect(URect(-5, -5, 100, 100));
    EXPECT_EQ(inked(), pixelsOf(32, 13, 48, 27));
}

TEST_F(PortTest, ScalingMultipliesPointsRectanglesDistancesAndFontSizes)
{
    UDrawPort port(a);
    port.scaleBy(UPoint(2, 3));
    UPoint scale;
    port.getScale(scale);
    EXPECT_EQ(scale, UPoint(2, 3));
    port.setFillColor(kEntryBlack);
    port.fillRect(URect(1, 1, 2, 2));
    EXPECT_EQ(inked(), pixelsOf(12, 8, 14, 11));

    port.moveTo(UPoint(1, 1));
    // A step is scaled but gets no offset: 12,8 plus 2,3 is 14,11.
    port.moveBy(UPoint(1, 1));
    EXPECT_EQ(device->getPosition(), UPoint(14, 11));

    // The clip reads back through the reverse mapping.
    URect clip;
    port.getClipRect(clip);
    EXPECT_EQ(clip, URect(0, 0, 15, 10));

    port.setFont(UFont(1, 10, 0, 0));
    // The font size follows the vertical scale: 10 times 3, not 10 times 2.
    EXPECT_EQ(device->getFont().getSize(), 30);
}

TEST_F(PortTest, PolylinesMapTheCallersArrayAndPolygonsShiftWithoutScaling)
{
    UDrawPort port(a);
    // Four numbers make a separate line, here 0,0 to 3,0 and 2,5 to 2,7, with no stroke between
    // the two; the second argument counts numbers, not points. The mapped coordinates are written
    // over the array, so a caller cannot use it again as local ones.
    int32_t segments[] = {0, 0, 3, 0, 2, 5, 2, 7};
    port.polyline(segments, 8);
    EXPECT_EQ(std::vector<int32_t>(segments, segments + 8),
              (std::vector<int32_t>{10, 5, 13, 5, 12, 10, 12, 12}));
    EXPECT_EQ(inked(), (PixelSet{{10, 5}, {11, 5}, {12, 5}, {12, 10}, {12, 11}}));

    canvas.clear(kWhite);
    port.scaleBy(UPoint(4, 4));
    UPolygon line;
    line.setFirstPoint(UPoint(0, 2));
    line.addPoint(UPoint(3, 2));
    port.framePolygon(line);
    // Shifted by 10,5 alone despite the scale of 4: from 10,7 to 13,7. This line includes its last
    // pixel, unlike the polyline above.
    EXPECT_EQ(inked(), (PixelSet{{10, 7}, {11, 7}, {12, 7}, {13, 7}}));
    // The caller's polygon is untouched.
    EXPECT_EQ(line.pointAt(0), UPoint(0, 2));
}

TEST_F(PortTest, APortOnASharedDeviceStartsFromTheDefaultState)
{
    device->setPenColor(kEntryRed);
    device->setFillColor(kEntryBlue);
    UDrawPort port(a);
    EXPECT_EQ(device->getPen().getColor(), UColor(kEntryBlack));
    EXPECT_EQ(device->getBrush().getColor(), UColor(kEntryWhite));
}

TEST_F(PortTest, SelectingOnTheDevicePutsTheStateIntoItsContext)
{
    namespace gfx = plat::gfx;
    UDrawPort port(a);
    port.setFillColor(kEntryGreen);
    port.selectBrushOnDevice();
    gfx::LogBrush brush;
    ASSERT_TRUE(gfx::brush_info(gfx::current_object(canvas.dc(), gfx::ObjKind::Brush), &brush));
    EXPECT_EQ(brush.color, kGreen);

    const gfx::GdiId systemFont = gfx::current_object(canvas.dc(), gfx::ObjKind::Font);
    UFont font(1, 14, 0, UFont::kOpaque);
    font.setColor(UColor(kEntryRed));
    port.setFont(font);
    port.selectFontOnDevice();
    EXPECT_EQ(gfx::text_color(canvas.dc()), kRed);
    // The text background takes the fill colour set earlier, and kOpaque makes it be painted.
    EXPECT_EQ(gfx::bk_color(canvas.dc()), kGreen);
    EXPECT_EQ(gfx::bk_mode(canvas.dc()), gfx::BkMode::Opaque);
    EXPECT_NE(gfx::current_object(canvas.dc(), gfx::ObjKind::Font), systemFont);
    // The port's clip went in with them.
    gfx::Rect box;
    gfx::clip_box(canvas.dc(), &box);
    EXPECT_EQ(box, (gfx::Rect{10, 5, 40, 35}));
}

TEST_F(PortTest, CopiesHoldTheirOwnReference)
{
    const int32_t before = device->refCount();
    {
        UDrawPort port(a);
        EXPECT_EQ(device->refCount(), before + 1);
        UDrawPort copy(port);
        EXPECT_EQ(device->refCount(), before + 2);
        EXPECT_EQ(copy.getOffset(), UPoint(10, 5));
        EXPECT_EQ(copy.getClip(), port.getClip());
        std::unique_ptr<CmObject> clone(port.clone());
        EXPECT_EQ(device->refCount(), before + 3);
        EXPECT_EQ(std::string(clone->className()), "UDrawPort");
        EXPECT_TRUE(clone->isKindOf("UDrawDevice"));
    }
    EXPECT_EQ(device->refCount(), before);
}

TEST_F(PortTest, ResyncFollowsTheViewAfterItMoved)
{
    UDrawPort port(a);
    port.scaleBy(UPoint(2, 2));
    port.setOriginToFrame();
    a->setFrame(URect(20, 10, 50, 40), false);
    // The port took its offset when it was built, so a moved view needs this call. It also resets
    // the scale to 1 and the origin to the bounds, so the dot at 20,10 is one pixel, not 2 x 2.
    port.resync();
    EXPECT_FALSE(port.isOriginAtFrame());
    UPoint scale;
    port.getScale(scale);
    EXPECT_EQ(scale, UPoint(1, 1));
    port.setFillColor(kEntryBlack);
    port.fillRect(URect(0, 0, 1, 1));
    EXPECT_EQ(inked(), (PixelSet{{20, 10}}));
    EXPECT_EQ(deviceClip(), URect(20, 10, 50, 40));
}

TEST(PortWithoutWindow, DrawsNothingAndAnswersEmpty)
{
    UView* loose = new UView(URect(0, 0, 10, 10), "loose");
    {
        UDrawPort port(loose);
        EXPECT_EQ(port.getDevice(), nullptr);
        port.fillRect(URect(0, 0, 5, 5));
        port.drawString("x", UPoint(0, 0));
        EXPECT_EQ(port.stringWidth("abc"), 0);
        URect rect(1, 2, 3, 4);
        port.stringRect("abc", rect);
        EXPECT_TRUE(rect.isEmpty());
        rect.set(1, 2, 3, 4);
        port.getClipRect(rect);
        EXPECT_TRUE(rect.isEmpty());
        UFontMetrics metrics;
        // A value that must be overwritten: without a device the height comes back as zero, not
        // untouched.
        metrics.height = 7;
        port.getFontMetrics(metrics);
        EXPECT_EQ(metrics.height, 0);
    }
    UDrawPort empty;
    EXPECT_EQ(empty.getView(), nullptr);
    EXPECT_EQ(empty.getDevice(), nullptr);
    // Released after the inner block, when the port built on the view is gone.
    loose->release();
}

}  // namespace
