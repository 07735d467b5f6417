/*
 * Checks sprites by reading back pixels: a sprite saves what lies under it, draws over it, and
 * puts the saved picture back when it moves or hides. The fixture paints a two-coloured bitmap and
 * binds a device on it to a test window, so a port opened on that window draws where the tests can
 * read. Each test opens its port first, then shows, moves and hides sprites through it, and
 * releases them itself. The last test uses a view without a device, where state changes but no
 * pixel can.
 */
#include <gtest/gtest.h>

#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/physical_draw_device.h"
#include "framework/ui/views/sprite.h"
#include "framework/ui/tests/view_test_support.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"

namespace gfx = plat::gfx;

namespace {

constexpr gfx::ColorRef kBlue = gfx::rgb(0, 0, 255);
constexpr gfx::ColorRef kRed = gfx::rgb(255, 0, 0);
constexpr gfx::ColorRef kGreen = gfx::rgb(0, 255, 0);

// A 64 x 64 memory bitmap, left half blue and right half green, drawn through a window view
// bound to a device on it.
struct SpriteCanvas : ::testing::Test {
    gfx::DcId dc = gfx::dc_memory();
    gfx::GdiId bitmap = gfx::bitmap_create(64, 64, 32);
    gfx::GdiId old;
    UPhysicalDrawDevice* device = new UPhysicalDrawDevice;
    TestWindow window{URect(0, 0, 64, 64)};

    SpriteCanvas()
    {
        // The previously selected bitmap is kept so the destructor can select it back before the
        // context and the bitmap are deleted.
        old = gfx::select(dc, bitmap);
        const gfx::GdiId blue = gfx::brush_solid(kBlue);
        const gfx::GdiId green = gfx::brush_solid(kGreen);
        gfx::fill_rect(dc, gfx::Rect{0, 0, 32, 64}, blue);
        gfx::fill_rect(dc, gfx::Rect{32, 0, 64, 64}, green);
        gfx::object_delete(blue);
        gfx::object_delete(green);
        device->setHDC(dc);
        window.bindDrawDevice(device);
    }
    ~SpriteCanvas() override
    {
        // The window lets go of the device before the fixture releases it, and the context goes
        // last because the device draws on it.
        window.bindDrawDevice(nullptr);
        device->release();
        gfx::select(dc, old);
        gfx::dc_delete(dc);
        gfx::object_delete(bitmap);
    }

    // Reads past any clip the drawing left on the context.
    gfx::ColorRef at(int x, int y)
    {
        gfx::select_clip_rgn(dc, gfx::GdiId{});
        return gfx::get_pixel(dc, gfx::Point{x, y});
    }

    // Fills the sprite's current rectangle, so the red follows each move; it is static so that its
    // address can serve as a draw function.
    static void paintRed(UDrawPort& port, USprite& sprite)
    {
        // Channels are 16 bits wide here: 0xFF00 reads back as 255 in the pixel.
        port.setBrush(UBrush(UColor(0xFF00, 0, 0)));
        port.fillRect(sprite.getRect());
    }
};

TEST_F(SpriteCanvas, RestoresEveryPlaceItVisitedPixelForPixel)
{
    UDrawPort port(&window);
    // Grabbed at its corner 28,10; the last point starts at 0,0.
    auto* sprite = new USprite(URect(28, 10, 36, 20), &paintRed, UPoint(28, 10), 7);
    EXPECT_EQ(sprite->getUserData(), 7);
    ASSERT_TRUE(sprite->hasBackground());
    sprite->show(port, URect(0, 0, 64, 64));
    EXPECT_TRUE(sprite->isShown());
    EXPECT_EQ(at(28, 10), kRed);
    EXPECT_EQ(at(35, 19), kRed);
    // Right and bottom edges are exclusive: a sprite from 28 to 36 ends at pixel 35, so 36 keeps
    // its green.
    EXPECT_EQ(at(36, 19), kGreen);

    // Moving restores the old place (both colours) and draws at the new one.
    sprite->moveTo(port, UPoint(10, 30));
    EXPECT_EQ(sprite->getRect(), URect(10, 30, 18, 40));
    EXPECT_EQ(at(28, 10), kBlue);
    EXPECT_EQ(at(35, 19), kGreen);
    EXPECT_EQ(at(10, 30), kRed);
    sprite->moveTo(port, UPoint(30, 50));
    EXPECT_EQ(at(17, 39), kBlue);
    EXPECT_EQ(at(30, 50), kRed);

    sprite->hide(port);
    EXPECT_FALSE(sprite->isShown());
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(at(x, y), x < 32 ? kBlue : kGreen) << x << "," << y;
    sprite->release();
}

TEST_F(SpriteCanvas, MovesOnlyToANewPointAndDrawsOnlyWithinTheClip)
{
    UDrawPort port(&window);
    // Grab point 5,5 inside the sprite; a first move to 0,0 is no move.
    auto* sprite = new USprite(URect(0, 0, 20, 20), &paintRed, UPoint(5, 5), 0);
    sprite->moveTo(port, UPoint(0, 0));
    EXPECT_EQ(sprite->getRect(), URect(0, 0, 20, 20));
    // The point does change here, but 5,5 minus the grab offset 5,5 puts the corner at 0,0 again.
    sprite->moveTo(port, UPoint(5, 5));
    EXPECT_EQ(sprite->getRect(), URect(0, 0, 20, 20));

    sprite->show(port, URect(0, 0, 10, 10));
    EXPECT_EQ(at(9, 9), kRed);
    // Pixel 10,10 lies inside the 20 x 20 sprite but just outside the clip, which ends at 9,9.
    EXPECT_EQ(at(10, 10), kBlue);
    sprite->hide(port);
    EXPECT_EQ(at(9, 9), kBlue);

    // A clip that misses the sprite: nothing saved or drawn, yet shown; hiding then puts
    // nothing on the window.
    sprite->show(port, URect(40, 40, 50, 50));
    EXPECT_TRUE(sprite->isShown());
    EXPECT_EQ(at(3, 3), kBlue);
    sprite->hide(port);
    EXPECT_FALSE(sprite->isShown());
    EXPECT_EQ(at(3, 3), kBlue);
    EXPECT_EQ(at(15, 15), kBlue);
    sprite->release();
}

TEST_F(SpriteCanvas, ResizesAndClonesWithABackgroundOfItsOwn)
{
    UDrawPort port(&window);
    auto* sprite = new USprite(URect(30, 0, 34, 4), &paintRed, UPoint(30, 0), 1);
    // Resizing keeps the top left corner: 30,0 plus 10 x 6 ends at 40,6.
    sprite->setSize(UPoint(10, 6));
    EXPECT_EQ(sprite->getRect(), URect(30, 0, 40, 6));
    auto* copy = static_cast<USprite*>(sprite->clone());
    ASSERT_TRUE(copy->hasBackground());
    copy->setUserData(9);
    EXPECT_EQ(copy->getUserData(), 9);
    EXPECT_EQ(sprite->getUserData(), 1);
    sprite->show(port, URect(0, 0, 64, 64));
    // Without a draw function the copy paints nothing, but showing it still saves what lies
    // beneath, here the red sprite.
    copy->setDrawFunction(nullptr);
    copy->show(port, URect(0, 0, 64, 64));
    copy->hide(port);  // saved the red picture: puts it back
    EXPECT_EQ(at(39, 5), kRed);
    // Hidden in the reverse order of showing, so the sprite's own background comes back last.
    // Pixel 39,5 was outside the original 4 x 4 size, so its green shows that the saved area grew
    // with setSize.
    sprite->hide(port);
    EXPECT_EQ(at(30, 0), kBlue);
    EXPECT_EQ(at(39, 5), kGreen);
    copy->release();
    sprite->release();
}

TEST(Sprite, PortWithoutDeviceOnlyTogglesTheShownFlag)
{
    UView detached(URect(0, 0, 10, 10), "d");
    UDrawPort port(&detached);
    auto* sprite = new USprite(URect(0, 0, 5, 5), nullptr, UPoint(0, 0), 0);
    sprite->show(port, URect(0, 0, 10, 10));
    EXPECT_TRUE(sprite->isShown());
    // The rectangle moves by the full 3,3 because both the grab offset and the last point are 0,0.
    sprite->moveTo(port, UPoint(3, 3));
    EXPECT_EQ(sprite->getRect(), URect(3, 3, 8, 8));
    EXPECT_TRUE(sprite->isShown());
    sprite->hide(port);
    EXPECT_FALSE(sprite->isShown());
    sprite->release();
}

}  // namespace
