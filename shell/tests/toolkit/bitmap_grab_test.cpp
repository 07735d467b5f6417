/*
 * Checks which window pixels UBitmap::grabFrom copies: during a paint only those in the region
 * being repainted, otherwise the whole source rectangle. A view grabs from inside its own
 * drawContent, while the test blackens the bitmap and paints the window red beforehand, so a
 * pixel's colour tells whether it was copied and whether it was repainted first. One small square
 * is then repainted and the bitmap inspected, before a second grab with no paint running.
 */
#include <gtest/gtest.h>

#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/physical_draw_device.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "framework/ui/windows/window_paint.h"
#include "platform/gfx/gfx.h"
#include "platform/win/painting/paint.h"

namespace {

namespace gfx = plat::gfx;

// Grabs the window's top-left 40 x 40 pixels into its bitmap at 5, 5 whenever it is drawn.
class GrabbingView : public UView {
public:
    GrabbingView(const URect& frame, UBitmap* into) : UView(frame, "grab"), into_(into) {}

    bool drawContent(const URect&) override
    {
        // Noted here because the region exists only during the paint; the test reads the flag
        // after paint() has returned.
        sawUpdateRegion = bool(paint_update_region());
        UDrawDevice* device = getDrawDevice();
        if (device == nullptr)
            return false;
        into_->grabFrom(*static_cast<UPhysicalDrawDevice*>(device), URect(0, 0, 40, 40), UPoint(5, 5));
        device->release();
        return true;
    }

    bool sawUpdateRegion = false;

private:
    // Borrowed: the view takes no reference, and the test releases the bitmap.
    UBitmap* into_;
};

using BitmapGrab = toolkittest::ToolkitTest;

TEST_F(BitmapGrab, WhileAWindowPaintsOnlyItsUpdateRegionIsCopied)
{
    EXPECT_FALSE(paint_update_region());
    UBitmap* bitmap = new UBitmap(UPoint(50, 50));
    auto* window = new UDocWindow(URect(0, 0, 200, 150), 0, "G");
    auto* view = new GrabbingView(URect(0, 0, 100, 100), bitmap);
    window->addSubview(view);
    window->show();
    ASSERT_TRUE(plat::win::pump_until_idle());
    ASSERT_NE(find_window(window->getHWND()), nullptr);  // the shell's record of it
    {
        // Wipes whatever the first showing grabbed, so that any colour but black comes from the
        // paint below.
        const gfx::DcId dc = gfx::dc_memory();
        gfx::select(dc, bitmap->getHandle());
        gfx::fill_rect(dc, {0, 0, 50, 50}, gfx::stock(gfx::Stock::BlackBrush));
        gfx::dc_delete(dc);
    }

    // Red over the whole client area, then only 0..10 is to be painted again.
    const plat::win::WinId hwnd = window->getHWND();
    const gfx::DcId client = plat::win::get_dc(hwnd);
    const gfx::GdiId red = gfx::brush_solid(gfx::rgb(255, 0, 0));
    gfx::fill_rect(client, {0, 0, 100, 100}, red);
    gfx::object_delete(red);
    const plat::win::Rect dirty{0, 0, 10, 10};
    // Clears any pending area first, so the update region is just the 10 x 10 square.
    plat::win::validate_rect(hwnd, nullptr);
    plat::win::invalidate_rect(hwnd, &dirty, false);
    ASSERT_TRUE(window->paint(false));
    EXPECT_TRUE(view->sawUpdateRegion);
    const gfx::ColorRef background = gfx::get_pixel(client, {0, 0});
    EXPECT_NE(background, gfx::rgb(255, 0, 0));
    plat::win::release_dc(hwnd, client);
    EXPECT_FALSE(paint_update_region());

    // The grabbed part is the repainted square moved by 5, 5; the rest stays black.
    const gfx::DcId dc = gfx::dc_memory();
    gfx::select(dc, bitmap->getHandle());
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            // Window pixels 0 to 9 land at 5 to 14. Unclipped, the 40 pixel source would reach 44
            // and bring red with it.
            const bool fresh = x >= 5 && x < 15 && y >= 5 && y < 15;
            ASSERT_EQ(gfx::get_pixel(dc, {x, y}), fresh ? background : gfx::rgb(0, 0, 0)) << x << "," << y;
        }
    gfx::dc_delete(dc);

    // Outside a paint the whole source is copied.
    const gfx::DcId again = plat::win::get_dc(hwnd);
    UDrawDevice* device = view->getDrawDevice();
    ASSERT_NE(device, nullptr);
    // This source lies outside the repainted square, so it is still red; it lands on 0 to 9, black
    // until now.
    EXPECT_TRUE(bitmap->grabFrom(*static_cast<UPhysicalDrawDevice*>(device), URect(20, 20, 30, 30), UPoint(0, 0)));
    device->release();
    plat::win::release_dc(hwnd, again);
    const gfx::DcId check = gfx::dc_memory();
    gfx::select(check, bitmap->getHandle());
    EXPECT_EQ(gfx::get_pixel(check, {0, 0}), gfx::rgb(255, 0, 0));
    EXPECT_EQ(gfx::get_pixel(check, {9, 9}), gfx::rgb(255, 0, 0));
    gfx::dc_delete(check);
    bitmap->release();
}

} // namespace
