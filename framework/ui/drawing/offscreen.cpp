/*
 * Gives drawing a memory context with a bitmap selected into it: a caller's bitmap, picked up in
 * the constructor, or one screen-sized bitmap shared by the process, picked up in initialize. For
 * a view the order is createSharedBitmap once, then construct, initialize, draw, copyTo and
 * destroy. The view's area is kept in window coordinates, so the final copy reads and writes at
 * the same position. The object owns its context but neither of the bitmaps.
 */
#include "framework/ui/drawing/offscreen.h"

#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/views/view.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/blit.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/win/painting/paint.h"

namespace gfx = plat::gfx;

namespace {

// Empty until createSharedBitmap succeeds; initialize refuses while it is empty, so the handle
// also tells whether view offscreens are available.
gfx::GdiId gSharedBitmap{};

// The desktop works out its screen rectangle before the first offscreen is drawn.
bool startOffscreen()
{
    if (gDesktop != nullptr)
        gDesktop->getScreenRect();
    return true;
}

bool endOffscreen()
{
    return true;
}

FInitializer gOffscreenInitializer(&startOffscreen, "UOffscreen", nullptr);
FTerminator gOffscreenTerminator(&endOffscreen, "UOffscreen");

}  // namespace

CM_DEFINE_CLASS(UOffscreen, 0);

UOffscreen::UOffscreen() : bitmap_(nullptr) {}

UOffscreen::UOffscreen(UView* view, const URect& rect) : UOffscreen()
{
    setOwner(view);
    area_ = rect;
    // A local rectangle 5, 5, 25, 15 in a view placed at 100, 40 becomes 105, 45, 125, 55.
    if (view != nullptr) {
        UPoint offset(0, 0);
        area_.offset(view->getWindowOffset(offset));
    }
}

UOffscreen::UOffscreen(UBitmap* bitmap) : UOffscreen()
{
    bitmap_ = bitmap;
    if (bitmap_ == nullptr)
        return;
    bitmap_->getBounds(area_);
    const gfx::GdiId picture = bitmap_->getHandle();
    const gfx::DcId dc = makeMemoryContext();
    if (!dc)
        return;
    // The context is kept only once the bitmap is in it: a fresh memory context holds a one-pixel
    // bitmap, on which the drawing would be lost.
    if (picture && gfx::select(dc, picture))
        setHDC(dc);
    else
        gfx::dc_delete(dc);
}

UOffscreen::UOffscreen(const UOffscreen& other)
    : UPhysicalDrawDevice(other),
      area_(other.area_),
      bitmap_(other.bitmap_)
{
    // The base copy constructor took over the other device's handle, so it is dropped here.
    setHDC(gfx::DcId{});
}

UOffscreen::~UOffscreen()
{
    // This needs the context still alive. The handle is then cleared before the deletion, so that
    // the base destructor's own releaseObjects finds no dead context.
    releaseObjects();
    if (const gfx::DcId dc = getHDC()) {
        setHDC(gfx::DcId{});
        gfx::dc_delete(dc);
    }
    unbindFromOwner();
}

gfx::DcId UOffscreen::makeMemoryContext()
{
    const plat::win::WinId client =
        the_controller != nullptr ? the_controller->clientWindowHandle() : plat::win::WinId{};
    // The window's context serves only as the model for the new one and goes back to the same
    // window at once.
    const gfx::DcId reference = plat::win::get_dc(client);
    const gfx::DcId dc = gfx::dc_memory(reference);
    if (reference)
        plat::win::release_dc(client, reference);
    return dc;
}

bool UOffscreen::initialize()
{
    if (getHDC())
        return true;
    if (!gSharedBitmap)
        return false;
    const gfx::DcId dc = makeMemoryContext();
    if (!dc)
        return false;
    // The shared bitmap is in another offscreen's context while that one lives.
    if (!gfx::select(dc, gSharedBitmap)) {
        gfx::dc_delete(dc);
        return false;
    }
    setHDC(dc);
    bindToOwner();
    return true;
}

bool UOffscreen::copyTo(UPhysicalDrawDevice* target)
{
    if (target == nullptr)
        return false;
    if (area_.isEmpty())
        return true;
    return gfx::bit_blt(target->getHDC(), area_.left, area_.top, area_.width(), area_.height(),
                        getHDC(), area_.left, area_.top, gfx::rop::SrcCopy);
}

bool UOffscreen::createSharedBitmap()
{
    if (gSharedBitmap)
        return true;
    const gfx::DcId display = gfx::dc_display();
    if (!display)
        return false;
    const int width = gfx::dc_caps(display, gfx::Cap::HorzRes);
    const int height = gfx::dc_caps(display, gfx::Cap::VertRes);
    gSharedBitmap = gfx::bitmap_compatible(display, width, height);
    gfx::dc_delete(display);
    if (!gSharedBitmap)
        return false;
    // The fill is optional: when no context can be had, the bitmap stays as the platform made it
    // and the answer is still true.
    const gfx::DcId dc = gfx::dc_memory();
    if (dc && gfx::select(dc, gSharedBitmap)) {
        gfx::fill_rect(dc, gfx::Rect{0, 0, width, height},
                       gfx::sys_color_brush(int(gfx::SysColor::Window)));
    }
    if (dc)
        gfx::dc_delete(dc);
    return true;
}

void UOffscreen::destroySharedBitmap()
{
    // The handle is forgotten only after a successful deletion, so a refused one can be tried
    // again and createSharedBitmap makes no second bitmap meanwhile.
    if (gSharedBitmap && gfx::object_delete(gSharedBitmap))
        gSharedBitmap = {};
}

gfx::GdiId UOffscreen::sharedBitmap()
{
    return gSharedBitmap;
}
