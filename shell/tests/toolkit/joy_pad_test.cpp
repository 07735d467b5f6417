// Joy pads: geometry, the drag that sends a touch, each step and a release, values clamped
// beyond the edges, refreshes that draw only when the handle moves, the framed look and
// bitmap pads.

#include <vector>
#include "framework/ui/controls/joy_pad.h"
#include "framework/ui/tests/bitmap_control_test_support.h"
#include "shell/tests/toolkit/toolkit_fixture.h"

namespace controltest {
namespace {

// A pad that notes where its background and handle are drawn.
class TracingJoyPad : public UJoyPad {
public:
    using UJoyPad::UJoyPad;
    void drawBackground(UDrawDevice& port, const URect& rect, bool partial) override
    {
        backgrounds.push_back(rect);
        partials.push_back(partial);
        UJoyPad::drawBackground(port, rect, partial);
    }
    void drawHandle(UDrawDevice& port, const URect& rect, bool partial) override
    {
        handles.push_back(rect);
        UJoyPad::drawHandle(port, rect, partial);
    }
    void clearTrace()
    {
        backgrounds.clear();
        partials.clear();
        handles.clear();
    }
    std::vector<URect> backgrounds;
    std::vector<bool> partials;
    std::vector<URect> handles;
};

class JoyPadTest : public BitmapControlTestOn<toolkittest::ToolkitTest> {
protected:
    // A pad 116 x 116 (room of 100 for the handle of 16) over x and y values 0..100.
    TracingJoyPad* pad(int style, int32_t x, int32_t y)
    {
        xValue_ = keptValue(0, 100, x, &xOwner_, 1);
        yValue_ = keptValue(0, 100, y, &yOwner_, 2);
        const int32_t b = (style & UJoyPad::kFramed) != 0 ? 2 : 0;
        return add(new TracingJoyPad(URect(10, 10, 126 + 2 * b, 126 + 2 * b), xValue_, yValue_, style));
    }

    UValue* xValue_ = nullptr;
    UValue* yValue_ = nullptr;
    LockRecordingOwner xOwner_;
    LockRecordingOwner yOwner_;
};

TEST_F(JoyPadTest, PlacesTheHandleByTheNormalisedValues)
{
    UIntValue x(0, 100);
    UIntValue y(0, 100);
    UJoyPad plain(URect(0, 0, 116, 66), &x, &y, 0);
    EXPECT_EQ(plain.getBounds(), URect(0, 0, 116, 66));
    EXPECT_EQ(plain.getHandleSize(), 16);
    EXPECT_TRUE(plain.wantsFocus());
    EXPECT_EQ(x.refCount(), 2);
    struct Case {
        float nx, ny;
        URect handle;
    };
    for (const Case& c : {Case{0.0f, 0.0f, URect(0, 0, 17, 17)}, Case{1.0f, 1.0f, URect(100, 50, 117, 67)},
                          Case{0.555f, 0.5f, URect(55, 25, 72, 42)}}) {
        URect r;
        plain.handleRect(r, c.nx, c.ny);
        EXPECT_EQ(r, c.handle) << c.nx << "," << c.ny;
    }
    UJoyPad framed(URect(0, 0, 120, 70), &x, &y, UJoyPad::kFramed);
    EXPECT_EQ(framed.getBounds(), URect(2, 2, 118, 68));
    URect r;
    framed.handleRect(r, 1.0f, 1.0f);
    EXPECT_EQ(r, URect(100, 50, 117, 67));
    framed.setHandleSize(20);
    EXPECT_EQ(framed.getHandleSize(), 20);
    EXPECT_EQ(framed.getBounds(), URect(2, 2, 118, 68));

    auto* copy = static_cast<UJoyPad*>(framed.clone());
    EXPECT_EQ(copy->getXValue(), &x);
    EXPECT_EQ(copy->getHandleSize(), 20);
    EXPECT_EQ(x.refCount(), 4);
    copy->release();
    EXPECT_EQ(x.refCount(), 3);
}

TEST_F(JoyPadTest, APressWithoutMovementSendsTouchPlaceAndRelease)
{
    TracingJoyPad* p = pad(0, 50, 30);
    // The handle's centre at the pointer: 8,8 is the minimum of both.
    drag(p, UPoint(8, 8), {});
    EXPECT_EQ(xOwner_.calls, (std::vector<LockedCall>{{50, true}, {0, true}, {0, false}}));
    EXPECT_EQ(yOwner_.calls, (std::vector<LockedCall>{{30, true}, {0, true}, {0, false}}));
    EXPECT_FALSE(xValue_->isLocked());
}

TEST_F(JoyPadTest, DraggingFollowsThePointerAndClampsBeyondTheEdges)
{
    TracingJoyPad* p = pad(0, 0, 0);
    drag(p, UPoint(8, 8), {UPoint(58, 33), UPoint(400, 70)});
    EXPECT_EQ(xOwner_.calls, (std::vector<LockedCall>{{0, true}, {50, true}, {100, true}, {100, false}}));
    EXPECT_EQ(yOwner_.calls, (std::vector<LockedCall>{{0, true}, {25, true}, {62, true}, {62, false}}));
    flushDeferred();

    // The handle stays at the right edge; where it was, the pad's face shows again.
    const ColorRef face = colourAt(p, 50, 110);
    URect handle;
    p->handleRect(handle, 1.0f, 0.62f);
    EXPECT_EQ(handle.left, 100);
    EXPECT_NE(colourAt(p, handle.left + 1, handle.top + 1), face);
    for (int x = 0; x < 17; ++x)
        EXPECT_EQ(colourAt(p, x, 8), face) << x;
}

TEST_F(JoyPadTest, RefreshesOnlyWhenTheHandleMoves)
{
    TracingJoyPad* p = pad(0, 0, 0);
    xValue_->setMax(1000);  // 10 steps a pixel
    flushDeferred();
    ASSERT_TRUE(plat::win::pump_until_idle());
    p->clearTrace();

    xValue_->setValue(5);
    flushDeferred();
    EXPECT_TRUE(p->backgrounds.empty());
    EXPECT_TRUE(p->handles.empty());

    xValue_->setValue(500);
    flushDeferred();
    ASSERT_EQ(p->backgrounds.size(), 1u);
    EXPECT_EQ(p->backgrounds[0], URect(0, 0, 17, 17));
    EXPECT_TRUE(p->partials[0]);
    ASSERT_EQ(p->handles.size(), 1u);
    EXPECT_EQ(p->handles[0], URect(50, 0, 67, 17));
}

TEST_F(JoyPadTest, TheFramedPadKeepsItsHandleInsideTheBorder)
{
    TracingJoyPad* p = pad(UJoyPad::kFramed, 100, 100);
    ASSERT_FALSE(p->handles.empty());
    EXPECT_EQ(p->handles.back(), URect(100, 100, 117, 117));
    // Local 117,117 lies 2 pixels inside the frame's right and bottom edges.
    EXPECT_EQ(p->getFrame().width(), 120);
    const ColorRef face = colourAt(p, 50, 50);
    EXPECT_NE(colourAt(p, -2, -2), face);  // the sunken frame
    EXPECT_NE(colourAt(p, 101, 101), face);  // the handle's bevel

    // A pad no larger than its handle has no travel: only the touch and the release.
    auto* tight = add(new UJoyPad(URect(200, 10, 216, 26), xValue_, yValue_, 0));
    xOwner_.calls.clear();
    drag(tight, UPoint(2, 2), {UPoint(12, 12)});
    EXPECT_EQ(xOwner_.calls, (std::vector<LockedCall>{{100, true}, {100, false}}));
}

TEST_F(JoyPadTest, ABitmapPadCopiesItsBackgroundAndDrawsItsHandlePicture)
{
    const ColorRef red = rgb(255, 0, 0), green = rgb(0, 255, 0), blue = rgb(0, 0, 255),
                   yellow = rgb(255, 255, 0), cyan = rgb(0, 255, 255), magenta = rgb(255, 0, 255);
    UBitmap* background = keptBitmap(200, 20, {red, green, blue, yellow, cyan, magenta});
    UBitmap* handle = keptBitmap(10, 10, {rgb(0, 0, 0)});
    xValue_ = keptValue(0, 100, 0, &xOwner_, 1);
    yValue_ = keptValue(0, 100, 0, &yOwner_, 2);
    auto* p = add(new UBitmapJoyPad(URect(10, 10, 110, 110), xValue_, yValue_, handle, background, UPoint(0, 20)));
    EXPECT_EQ(p->getHandleSize(), 10);
    EXPECT_EQ(background->refCount(), 2);
    // Pad row y shows the background's row y + 20.
    EXPECT_EQ(colourAt(p, 50, 5), green);
    EXPECT_EQ(colourAt(p, 50, 50), yellow);
    EXPECT_EQ(colourAt(p, 50, 95), magenta);
    EXPECT_EQ(colourAt(p, 5, 5), rgb(0, 0, 0));

    // The handle moves; its old place gets the background again.
    xValue_->setValue(100);
    flushDeferred();
    EXPECT_EQ(colourAt(p, 5, 5), green);
    EXPECT_EQ(colourAt(p, 95, 5), rgb(0, 0, 0));

    // Flag 0x100: a whole draw leaves the background to the panel behind.
    auto* bitmapShared = new UBitmapJoyPad(URect(150, 10, 250, 110), xValue_, yValue_, handle, background, UPoint(0, 0));
    bitmapShared->setSizing(0x100);
    add(bitmapShared);
    EXPECT_EQ(colourAt(bitmapShared, 50, 50), colourAt(host_, 300, 150));
    EXPECT_NE(colourAt(bitmapShared, 50, 50), yellow);
    EXPECT_EQ(colourAt(bitmapShared, 95, 5), rgb(0, 0, 0));
}

}  // namespace
}  // namespace controltest
