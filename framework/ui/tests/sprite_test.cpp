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

    static void paintRed(UDrawPort& port, USprite& sprite)
    {
        port.setBrush(UBrush(UColor(0xFF00, 0, 0)));
        port.fillRect(sprite.getRect());
    }
};

TEST_F(SpriteCanvas, DrawsOverTheBackgroundAndRestoresItPixelForPixel)
{
    UDrawPort port(&window);
    {
        USprite sprite(URect(28, 10, 36, 20), &paintRed, UPoint(0, 0), 7);
        EXPECT_EQ(sprite.getUserValue(), 7);
        ASSERT_TRUE(sprite.show(port, URect(0, 0, 64, 64)));
        EXPECT_EQ(at(28, 10), kRed);
        EXPECT_EQ(at(35, 19), kRed);
        EXPECT_EQ(at(36, 19), kGreen);

        // Moving restores the old place (both colours) and draws at the new one.
        EXPECT_TRUE(sprite.moveTo(UPoint(10, 30)));
        EXPECT_EQ(at(28, 10), kBlue);
        EXPECT_EQ(at(35, 19), kGreen);
        EXPECT_EQ(at(38, 40), kRed);
        EXPECT_EQ(sprite.getRect(), URect(38, 40, 46, 50));

        sprite.hide();
        EXPECT_FALSE(sprite.isShown());
        EXPECT_EQ(at(38, 40), kGreen);
        ASSERT_TRUE(sprite.show(port, URect(0, 0, 64, 64)));
        EXPECT_EQ(at(40, 45), kRed);
    }
    // The destructor of a shown sprite puts the background back.
    EXPECT_EQ(at(40, 45), kGreen);
}

TEST_F(SpriteCanvas, DrawsOnlyWithinTheClip)
{
    UDrawPort port(&window);
    USprite sprite(URect(0, 0, 20, 20), &paintRed, UPoint(0, 0), 0);
    ASSERT_TRUE(sprite.show(port, URect(0, 0, 10, 10)));
    EXPECT_EQ(at(9, 9), kRed);
    EXPECT_EQ(at(10, 10), kBlue);
    sprite.hide();
    EXPECT_EQ(at(9, 9), kBlue);
}

TEST(Sprite, PortWithoutDeviceShowsNothing)
{
    UView detached(URect(0, 0, 10, 10), "d");
    UDrawPort port(&detached);
    USprite sprite(URect(0, 0, 5, 5), nullptr, UPoint(0, 0), 0);
    EXPECT_FALSE(sprite.show(port, URect(0, 0, 10, 10)));
    EXPECT_FALSE(sprite.isShown());
    EXPECT_TRUE(sprite.moveTo(UPoint(3, 3)));
    EXPECT_EQ(sprite.getRect(), URect(3, 3, 8, 8));
}

}  // namespace
