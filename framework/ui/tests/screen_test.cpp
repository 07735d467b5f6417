/*
 * Checks where toolkit drawing ends up by reading single pixels back from a system window or from
 * a memory canvas. The first fixture puts a toolkit window on a real 120 by 80 window that paints
 * itself green, so any other colour there came from the test's own drawing. Its tests follow a
 * screen device through binding to its window, drawing and release, and check who gives the device
 * context back. The second fixture uses a view inside a canvas-backed window to test offscreens,
 * which need the shared bitmap to exist before they are initialized. Ports tie both together: an
 * offscreen's picture reaches the target only when its port ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/offscreen.h"
#include "framework/ui/drawing/screen.h"
#include "framework/ui/tests/draw_test_support.h"
#include "framework/ui/windows/window.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/win/painting/paint.h"
#include "platform/win/tests/fixture.h"

namespace gfx = plat::gfx;
namespace win = plat::win;
using namespace drawtest;

namespace {

// A toolkit window over a borderless system window whose paints fill the update area green.
class HostWindow : public UWindow {
public:
    // Binds the toolkit window to a system window that already exists. The frame repeats the
    // position and size the fixture gives that window, so the two must change together.
    explicit HostWindow(win::WinId hwnd) : UWindow(URect(0, 0, 120, 80), 0, "host")
    {
        setHWND(hwnd);
        boundsFromFrame();
    }
    CmObject* clone() const override { return nullptr; }
};

// Holds one system window and the toolkit window bound to it. The window sits at the desktop's
// origin without a border, so client and screen coordinates agree, which the desktop test relies
// on when it draws in screen coordinates and reads client pixels.
class ScreenTest : public wintest::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        hwnd = top("host", 0, 0, 120, 80, win::Style::Popup | win::Style::Visible);
        ASSERT_TRUE(hwnd);
        // The handler paints just the update area and counts each paint, so a test can tell a
        // repaint from pixels that were merely moved. Other messages are declined with nullopt.
        wintest::handlers()[hwnd.v] = [this](win::WinId w, uint32_t msg, uintptr_t,
                                             intptr_t) -> std::optional<intptr_t> {
            if (msg != win::Msg::Paint)
                return std::nullopt;
            win::PaintInfo info;
            const gfx::DcId dc = win::begin_paint(w, &info);
            const gfx::GdiId green = gfx::brush_solid(kGreen);
            gfx::fill_rect(dc, info.paint, green);
            gfx::object_delete(green);
            win::end_paint(w, info);
            ++paints;
            return 0;
        };
        // The first paint has to be over before a test starts, since it turns the client green and
        // would otherwise cover what the test draws. It also raises the counter, which is why
        // paints is set back to 0 below.
        ASSERT_TRUE(win::pump_until_idle());
        window = new HostWindow(hwnd);
        paints = 0;
    }
    void TearDown() override
    {
        // Goes before the base fixture's teardown, in the reverse order of SetUp.
        window->release();
        DesktopTest::TearDown();
    }

    // Reads through a context of its own, so the result does not depend on the state of the device
    // under test.
    gfx::ColorRef pixel(int x, int y) const
    {
        const gfx::DcId dc = win::get_dc(hwnd);
        const gfx::ColorRef color = gfx::get_pixel(dc, gfx::Point{x, y});
        win::release_dc(hwnd, dc);
        return color;
    }
    // The area's first and last pixels have the colour; those right of and below its last
    // pixel, just outside its half-open edges, the colour around it.
    void expectArea(const URect& area, gfx::ColorRef inside, gfx::ColorRef around) const
    {
        // For the area (2, 2, 6, 4) the four probes are (2, 2), (5, 3), (6, 3) and (5, 4).
        EXPECT_EQ(pixel(area.left, area.top), inside);
        EXPECT_EQ(pixel(area.right - 1, area.bottom - 1), inside);
        EXPECT_EQ(pixel(area.right, area.bottom - 1), around);
        EXPECT_EQ(pixel(area.right - 1, area.bottom), around);
    }

    win::WinId hwnd;
    HostWindow* window = nullptr;
    int paints = 0;
};

TEST_F(ScreenTest, AWindowScreenTakesTheClientContextAndGivesItBack)
{
    auto* screen = new UScreen(window, {});
    EXPECT_TRUE(screen->ownsDC());
    // The handle is kept in a local because it is asked about again after the screen is gone.
    const gfx::DcId dc = screen->getHDC();
    EXPECT_EQ(gfx::dc_kind(dc), gfx::ObjKind::Dc);
    EXPECT_EQ(window->boundDrawDevice(), screen);
    EXPECT_EQ(screen->getOwner(), window);
    screen->setFillColor(kEntryRed);
    // Covers x 5 and 6 in row 5 only, so (7, 5) is the first pixel to the right that must stay
    // green.
    screen->fillRect(URect(5, 5, 7, 6));
    EXPECT_EQ(pixel(5, 5), kRed);
    EXPECT_EQ(pixel(7, 5), kGreen);
    screen->release();
    EXPECT_EQ(window->boundDrawDevice(), nullptr);
    // The old handle no longer names an object, which shows that the screen gave back the context
    // it had taken.
    EXPECT_EQ(gfx::dc_kind(dc), gfx::ObjKind::None);

    // A context given by the caller stays the caller's.
    gfx_test::Canvas canvas(8, 8);
    auto* given = new UScreen(window, canvas.dc());
    EXPECT_FALSE(given->ownsDC());
    given->release();
    EXPECT_EQ(gfx::dc_kind(canvas.dc()), gfx::ObjKind::MemDc);
}

TEST_F(ScreenTest, ACopyDrawsOnTheSameContextButNeverGivesItBack)
{
    auto* screen = new UScreen(window, {});
    CmObject* made = screen->clone();
    auto* copy = dynamic_cast<UScreen*>(made);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getHDC(), screen->getHDC());
    EXPECT_FALSE(copy->ownsDC());
    copy->setFillColor(kEntryBlue);
    copy->fillRect(URect(0, 0, 2, 2));
    EXPECT_EQ(pixel(1, 1), kBlue);
    copy->release();
    // The copy's release must leave the original bound, and the context it shared must still
    // exist. Drawing red over the copy's blue then shows that the context still works.
    EXPECT_EQ(window->boundDrawDevice(), screen);
    EXPECT_EQ(gfx::dc_kind(screen->getHDC()), gfx::ObjKind::Dc);
    screen->setFillColor(kEntryRed);
    screen->fillRect(URect(0, 0, 2, 2));
    EXPECT_EQ(pixel(1, 1), kRed);
    screen->release();
}

TEST_F(ScreenTest, ATemporaryScreenGivesTheViewItsOwnDeviceBack)
{
    // Bindings nest: the newer screen takes the window over and hands it back to the older one, so
    // the two are released in reverse order of creation.
    auto* own = new UScreen(window, {});
    auto* temporary = new UScreen(window, {});
    EXPECT_EQ(window->boundDrawDevice(), temporary);
    temporary->release();
    EXPECT_EQ(window->boundDrawDevice(), own);
    own->release();
    EXPECT_EQ(window->boundDrawDevice(), nullptr);
}

TEST_F(ScreenTest, TheDesktopsScreenDeletesItsDisplayContext)
{
    auto* desktop = new UDesktop;
    auto* screen = new UScreen(desktop);
    EXPECT_TRUE(screen->ownsDC());
    const gfx::DcId dc = screen->getHDC();
    EXPECT_EQ(desktop->boundDrawDevice(), screen);
    screen->release();
    EXPECT_EQ(gfx::dc_kind(dc), gfx::ObjKind::None);
    EXPECT_EQ(desktop->boundDrawDevice(), nullptr);

    // A desktop port draws across windows in screen coordinates, within the desktop.
    {
        UDrawPort port(desktop);
        ASSERT_NE(port.getDevice(), nullptr);
        URect clip;
        port.getClipRect(clip);
        EXPECT_EQ(clip, desktop->getBounds());
        UPen dotted(kEntryBlack);
        dotted.setPattern(1);
        dotted.setWidth(1);
        // Not-xor gives NOT (pen XOR pixel). A black pen therefore inverts the pixel, turning
        // green (0, 255, 0) into (255, 0, 255), while white leaves it unchanged.
        dotted.setMode(UPen::kModeNotXor);
        port.setPen(dotted);
        port.frameRect(URect(10, 10, 30, 30));
        // Dots of three pixels; the gaps in the white background colour, which not-xor
        // leaves as they were.
        EXPECT_EQ(pixel(10, 10), gfx::rgb(255, 0, 255));
        EXPECT_EQ(pixel(12, 10), gfx::rgb(255, 0, 255));
        EXPECT_EQ(pixel(13, 10), kGreen);
        // Inverting the same dots a second time restores them, so drawing the frame twice removes
        // it.
        port.frameRect(URect(10, 10, 30, 30));
        EXPECT_EQ(pixel(10, 10), kGreen);
    }
    EXPECT_EQ(desktop->boundDrawDevice(), nullptr);
    desktop->release();
}

TEST_F(ScreenTest, ScrollingMovesThePixelsAndRepaintsWhatItUncovered)
{
    auto* screen = new UScreen(window, {});
    screen->setFillColor(kEntryRed);
    screen->fillRect(URect(0, 0, 50, 40));
    screen->setFillColor(kEntryBlue);
    screen->fillRect(URect(50, 0, 100, 40));
    // Drawing directly caused no paint message, so the single paint counted later belongs to the
    // scroll.
    ASSERT_EQ(paints, 0);
    {
        UDrawPort port(window);
        // Red moves from x 0..49 to 20..69 and blue from 50..99 to 70..119, cut off at 100 by the
        // rectangle. Columns 0 to 19 are uncovered. No messages are pumped before the check, so
        // the repaint must have happened by the time the port is gone.
        port.scrollRect(URect(0, 0, 100, 40), UPoint(20, 0));
    }
    EXPECT_EQ(paints, 1);
    // Uncovered at once repainted; moved red and blue; beyond the rectangle untouched.
    EXPECT_EQ(pixel(0, 0), kGreen);
    EXPECT_EQ(pixel(19, 39), kGreen);
    EXPECT_EQ(pixel(20, 0), kRed);
    EXPECT_EQ(pixel(69, 39), kRed);
    EXPECT_EQ(pixel(70, 0), kBlue);
    EXPECT_EQ(pixel(99, 39), kBlue);
    EXPECT_EQ(pixel(100, 0), kGreen);
    EXPECT_EQ(pixel(20, 40), kGreen);
    screen->release();
}

TEST_F(ScreenTest, ErasingThroughAPortFillsWithTheWindowsBackground)
{
    auto* screen = new UScreen(window, {});
    // Blue differs from the green of the paint handler, so blue pixels can only come from the
    // window's own background brush.
    window->setBackground(UBrush(kEntryBlue));
    {
        UDrawPort port(window);
        port.eraseRect(URect(2, 2, 6, 4));
    }
    expectArea(URect(2, 2, 6, 4), kBlue, kGreen);
    screen->release();
}

TEST_F(ScreenTest, AWindowsOffscreenPortCopiesOutThroughANewScreen)
{
    ASSERT_TRUE(UOffscreen::createSharedBitmap());
    auto* own = new UScreen(window, {});
    {
        UDrawPort port(window, new UOffscreen(window, URect(10, 10, 30, 20)));
        ASSERT_TRUE(port.ownsOffscreen());
        port.setFillColor(kEntryRed);
        // The fill is far larger than the offscreen's area, so the later check also proves that
        // nothing outside the area is copied out.
        port.fillRect(URect(0, 0, 120, 80));
        EXPECT_EQ(pixel(15, 15), kGreen);
    }
    expectArea(URect(10, 10, 30, 20), kRed, kGreen);
    EXPECT_EQ(window->boundDrawDevice(), own);
    own->release();
    UOffscreen::destroySharedBitmap();
}

class OffscreenTest : public DeviceCanvas {
protected:
    OffscreenTest() : DeviceCanvas(200, 100)
    {
        view = new UView(URect(100, 40, 160, 80), "view");
        // The view's origin is (100, 40) in the window, the offset behind the expected rectangles
        // in these tests.
        window.addSubview(view);
    }
    // Runs after the test body's local offscreens and ports are gone, and also when an assertion
    // ended the test early.
    ~OffscreenTest() override { UOffscreen::destroySharedBitmap(); }

    UView* view;
};

TEST_F(OffscreenTest, AViewOffscreenStandsForItsRectangleInWindowCoordinates)
{
    UOffscreen offscreen(view, URect(10, 10, 50, 30));
    // The view rectangle is shifted by the view's origin: 10 + 100 = 110, 10 + 40 = 50, 50 + 100 =
    // 150 and 30 + 40 = 70.
    EXPECT_EQ(offscreen.getArea(), URect(110, 50, 150, 70));
    EXPECT_EQ(offscreen.getBitmap(), nullptr);
    EXPECT_FALSE(offscreen.getHDC());
    // Without the shared bitmap there is nothing to draw into.
    EXPECT_FALSE(offscreen.initialize());
    // A failed initialize must not bind the offscreen to the view.
    EXPECT_EQ(view->boundDrawDevice(), nullptr);

    ASSERT_TRUE(UOffscreen::createSharedBitmap());
    ASSERT_TRUE(offscreen.initialize());
    const gfx::DcId dc = offscreen.getHDC();
    // Initializing again succeeds and keeps the same context instead of asking for the shared
    // bitmap a second time.
    EXPECT_TRUE(offscreen.initialize());
    EXPECT_EQ(offscreen.getHDC(), dc);
    EXPECT_EQ(view->boundDrawDevice(), &offscreen);

    // A second offscreen cannot have the shared bitmap while the first holds it.
    UOffscreen second(view, URect(0, 0, 5, 5));
    EXPECT_FALSE(second.initialize());
    EXPECT_FALSE(offscreen.copyTo(nullptr));
}

TEST_F(OffscreenTest, CopyMovesExactlyTheArea)
{
    ASSERT_TRUE(UOffscreen::createSharedBitmap());
    gfx_test::Canvas target(200, 100);
    UPhysicalDrawDevice targetDevice;
    targetDevice.setHDC(target.dc());
    {
        UOffscreen offscreen(view, URect(10, 10, 50, 30));
        ASSERT_TRUE(offscreen.initialize());
        offscreen.setFillColor(kEntryBlue);
        offscreen.fillRect(URect(0, 0, 200, 100));
        EXPECT_TRUE(offscreen.copyTo(&targetDevice));
        EXPECT_EQ(target.not_pixels(kWhite), pixelsOf(110, 50, 150, 70));

        // Left equals right, so the area has no width. Copying it succeeds without initialize, as
        // there is nothing to copy; the target is cleared first so that the earlier blue does not
        // count.
        UOffscreen empty(view, URect(10, 10, 10, 30));
        target.clear(kWhite);
        EXPECT_TRUE(empty.copyTo(&targetDevice));
        EXPECT_TRUE(target.not_pixels(kWhite).empty());
    }
    EXPECT_EQ(view->boundDrawDevice(), nullptr);
}

TEST_F(OffscreenTest, APortOnAnOffscreenShowsItsPictureWhenItEnds)
{
    ASSERT_TRUE(UOffscreen::createSharedBitmap());
    {
        UDrawPort port(view, new UOffscreen(view, URect(0, 0, 10, 10)));
        EXPECT_TRUE(port.ownsOffscreen());
        EXPECT_EQ(view->boundDrawDevice(), port.getDevice());
        port.setFillColor(kEntryBlack);
        port.fillRect(URect(0, 0, 30, 30));
        // Nothing may reach the window while the port is alive. When it ends, only the 10 by 10
        // area appears, although 30 by 30 was filled.
        EXPECT_TRUE(inked().empty());
    }
    EXPECT_EQ(inked(), pixelsOf(100, 40, 110, 50));
    EXPECT_EQ(view->boundDrawDevice(), nullptr);
}

// If the offscreen cannot be initialized, the port falls back to the window's device and draws at
// once, still in view coordinates: (0, 0, 3, 3) lands at (100, 40, 103, 43).
TEST_F(OffscreenTest, WithoutSharedBitmapThePortDrawsOnTheWindow)
{
    UDrawPort port(view, new UOffscreen(view, URect(0, 0, 10, 10)));
    EXPECT_FALSE(port.ownsOffscreen());
    EXPECT_EQ(port.getDevice(), device);
    port.setFillColor(kEntryBlack);
    port.fillRect(URect(0, 0, 3, 3));
    EXPECT_EQ(inked(), pixelsOf(100, 40, 103, 43));
}

TEST(OffscreenOnBitmap, DrawsIntoTheBitmapOverItsBounds)
{
    UBitmap* bitmap = new UBitmap(UPoint(6, 4));
    {
        // The painter lives in its own block, so it is finished with the bitmap before the bitmap
        // is drawn to the canvas.
        UOffscreen painter(bitmap);
        EXPECT_EQ(painter.getArea(), URect(0, 0, 6, 4));
        EXPECT_EQ(painter.getBitmap(), bitmap);
        painter.setFillColor(kEntryRed);
        painter.fillRect(URect(1, 1, 3, 2));
    }
    gfx_test::Canvas canvas(6, 4);
    UPhysicalDrawDevice device;
    device.setHDC(canvas.dc());
    // Drawn at (0, 0), bitmap and canvas coordinates agree, so the two red pixels must be found at
    // (1, 1) and (2, 1).
    device.drawBitmapAt(*bitmap, UPoint(0, 0), UDrawDevice::kBitmapOpaque);
    EXPECT_EQ(canvas.pixels(kRed), pixelsOf(1, 1, 3, 2));
    bitmap->release();
    std::unique_ptr<CmObject> made(UOffscreen().clone());
    EXPECT_EQ(std::string(made->className()), "UOffscreen");
    EXPECT_TRUE(made->isKindOf("UPhysicalDrawDevice"));
}

}  // namespace
