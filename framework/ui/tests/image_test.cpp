#include <gtest/gtest.h>

#include <map>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/views/image.h"
#include "framework/ui/tests/draw_test_support.h"
#include "platform/gfx/gfx.h"
#include "platform/win/host/headless.h"

namespace {

using drawtest::pixelsOf;
using drawtest::PixelSet;

// A fresh desktop before the canvas is made: pictures are made compatible with the screen.
struct FreshDesktop {
    FreshDesktop() { EXPECT_TRUE(plat::win::start_headless()); }
};

class ImageTest : private FreshDesktop, public drawtest::DeviceCanvas {
protected:
    // A 3 x 2 picture: black everywhere except a white pixel at 1, 0.
    static UBitmap* picture()
    {
        UBitmap* bitmap = new UBitmap(UPoint(3, 2));
        const plat::gfx::DcId dc = plat::gfx::dc_memory();
        plat::gfx::select(dc, bitmap->getHandle());
        const plat::gfx::GdiId black = plat::gfx::brush_solid(drawtest::kBlack);
        plat::gfx::fill_rect(dc, {0, 0, 3, 2}, black);
        plat::gfx::object_delete(black);
        plat::gfx::set_pixel(dc, {1, 0}, drawtest::kWhite);
        plat::gfx::dc_delete(dc);
        return bitmap;
    }
};

TEST_F(ImageTest, DrawsItsBitmapUnscaledAtTheFrameCorner)
{
    UBitmap* bitmap = picture();
    UImage* image = new UImage(URect(5, 6, 5, 6), bitmap);  // the frame takes the bitmap's size
    EXPECT_EQ(image->getFrame(), URect(5, 6, 8, 8));
    EXPECT_EQ(image->getBounds(), URect(0, 0, 3, 2));
    EXPECT_EQ(image->getCurrent(), bitmap);
    EXPECT_EQ(image->getMode(), 4);
    EXPECT_EQ(bitmap->refCount(), 2);
    // A decoration: it never claims a click.
    EXPECT_STREQ(image->classRecord()->baseName(), "UDecor");
    EXPECT_FALSE(image->mouseDown(UPoint(1, 1)));
    window.addSubview(image);

    EXPECT_TRUE(image->drawContent(URect(0, 0, 3, 2)));
    PixelSet black = pixelsOf(5, 6, 8, 8);
    black.erase({6, 6});
    EXPECT_EQ(inked(), black) << canvas.ascii();

    // Transparent: the white pixel leaves the background (here white as well) alone, so a
    // red background shows through it.
    canvas.clear(drawtest::kRed);
    image->setMode(3);
    EXPECT_TRUE(image->drawContent(URect(0, 0, 3, 2)));
    EXPECT_EQ(canvas.at(6, 6), drawtest::kRed);
    EXPECT_EQ(canvas.at(5, 6), drawtest::kBlack);

    // A rectangle that misses the picture draws nothing.
    canvas.clear(drawtest::kWhite);
    EXPECT_TRUE(image->drawContent(URect(10, 10, 20, 20)));
    EXPECT_TRUE(inked().empty());

    window.removeSubview(image);
    image->release();
    EXPECT_EQ(bitmap->refCount(), 1);
    bitmap->release();
}

TEST_F(ImageTest, SelectingBeyondTheListLeavesNothingToDraw)
{
    UImage* image = new UImage(URect(0, 0, 10, 10), nullptr);
    EXPECT_EQ(image->getCurrent(), nullptr);
    UBitmap* first = picture();
    UBitmap* second = picture();
    EXPECT_TRUE(image->addBitmap(first));
    EXPECT_TRUE(image->addBitmap(second));
    EXPECT_EQ(image->getCurrent(), first);  // the first one added becomes current
    EXPECT_EQ(first->refCount(), 2);
    EXPECT_TRUE(image->select(1));
    EXPECT_EQ(image->getCurrent(), second);
    window.addSubview(image);
    EXPECT_TRUE(image->select(5));
    EXPECT_EQ(image->getCurrent(), nullptr);
    EXPECT_FALSE(image->drawContent(URect(0, 0, 10, 10)));
    EXPECT_TRUE(inked().empty());
    window.removeSubview(image);

    // A copy holds its own references.
    UImage* copy = static_cast<UImage*>(image->clone());
    EXPECT_EQ(first->refCount(), 3);
    image->release();
    EXPECT_EQ(first->refCount(), 2);
    copy->release();
    EXPECT_EQ(first->refCount(), 1);
    first->release();
    second->release();
}

TEST_F(ImageTest, ResourceImagesAndTheEmptyImage)
{
    UResLoader none;
    UImage* image = new UImage(URect(2, 2, 12, 12), 40, 3, &none);
    EXPECT_EQ(image->getBitmapCount(), 3);
    ASSERT_NE(image->getCurrent(), nullptr);
    EXPECT_TRUE(image->getCurrent()->isA("UBitmapResource"));
    window.addSubview(image);
    // A resource that cannot be loaded draws as a black frame of its (empty) size: nothing.
    EXPECT_TRUE(image->drawContent(URect(0, 0, 10, 10)));
    EXPECT_TRUE(inked().empty());
    window.removeSubview(image);
    image->release();

    UImage empty;
    UBitmap* bitmap = picture();
    EXPECT_TRUE(empty.addBitmap(bitmap));  // the list takes no bitmaps
    EXPECT_EQ(empty.getBitmapCount(), 0);
    EXPECT_EQ(empty.getCurrent(), nullptr);
    EXPECT_EQ(bitmap->refCount(), 1);
    bitmap->release();
}

} // namespace
