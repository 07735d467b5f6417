/*
 * Builds a fixed-size panel from a background picture, two bars and two lamps, the bars and lamps
 * each bound to a value fetched from the mixer device by id. The pictures come from the shared
 * table, loaded by a start-up hook. Opening searches the desktop first, so an open panel is
 * reused, and a new one starts at the last position kept in a file-level variable.
 */
#include "mixer/windows/performance_window.h"

#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/controls/bitmap_display.h"
#include "framework/ui/controls/level_meter.h"
#include "framework/ui/views/image.h"
#include "framework/ui/windows/desktop.h"
#include "mixer/mixer_device.h"
#include "mixer/windows/mixer_pictures.h"
#include "mixer/windows/subviews.h"

CM_DEFINE_CLASS(ORBPerformanceWindow, 0);

namespace {

constexpr int32_t kBackground = 18100, kLitBar = 18101, kLamp = 18102;
constexpr int32_t kHorizontal = 1;

// Handed out by reference through rememberedPosition, so other code can read or set where the next
// window opens.
UPoint gPosition(100, 100);

bool performance_hooks()
{
    for (int32_t n : {kBackground, kLitBar, kLamp}) mixer_picture(n);
    return true;
}
// Empties the whole shared table, not just the three pictures loaded above; a further call finds
// it empty and does nothing.
bool performance_unhook() { return free_mixer_pictures(); }

FInitializer gPerformanceInitializer(&performance_hooks, "ORBPerformanceWindow", nullptr);
FTerminator gPerformanceTerminator(&performance_unhook, "ORBPerformanceWindow");


}  // namespace

UPoint& ORBPerformanceWindow::rememberedPosition() { return gPosition; }

ORBPerformanceWindow::ORBPerformanceWindow() = default;

ORBPerformanceWindow::ORBPerformanceWindow(const ORBPerformanceWindow& other) : UPanel(other), device_(other.device_) {}

ORBPerformanceWindow::ORBPerformanceWindow(ORBMixerDevice* device)
    : UPanel(URect(gPosition.x, gPosition.y, gPosition.x + 100, gPosition.y + 100), kStyle, nullptr), device_(device)
{
    UBitmap* back = mixer_picture(kBackground);
    put(this, new (std::nothrow) UImage(URect(0, 0, 229, 34), back));
    moveTo(gPosition);
    // The frame given to the base class was a 100 by 100 placeholder; the client area now matches
    // the background.
    setClientSize(UPoint(229, 34));
    auto value = [device](int32_t id) { return device != nullptr ? device->getParameter(id) : nullptr; };
    put(this, new (std::nothrow) UBitmapScale(URect(30, 5, 197, 12), value(kProcessLoadId), kHorizontal,
                                              mixer_picture(kLitBar), back, UPoint(30, 5)));
    put(this, new (std::nothrow) UBitmapScale(URect(30, 22, 197, 29), value(kDiskLoadId), kHorizontal,
                                              mixer_picture(kLitBar), back, UPoint(30, 22)));
    // The lamp beside the upper bar takes the second warning and the lower lamp the first, so the
    // numbers run against the rows.
    put(this, new (std::nothrow) UBitmapDisplay(URect(202, 4, 224, 12), value(kWarning2Id), mixer_picture(kLamp)));
    put(this, new (std::nothrow) UBitmapDisplay(URect(202, 21, 224, 29), value(kWarning1Id), mixer_picture(kLamp)));
    if (device_ != nullptr) device_->setTimeTest(true);
    setName("ORB Performance");
    show();
}

ORBPerformanceWindow::~ORBPerformanceWindow()
{
    if (device_ != nullptr) device_->setTimeTest(false);
}

void ORBPerformanceWindow::moved()
{
    UPanel::moved();
    // Only a shown window updates the remembered position; a move made while it is hidden does not
    // count.
    if (isShown()) getPosition(gPosition);
}

CmObject* open_performance_window(ORBMixerDevice* device)
{
    if (gDesktop != nullptr) {
        // The search goes by class name alone, so the open window is activated whichever device it
        // was made for.
        if (UWindow* open = gDesktop->findWindowOfClass("ORBPerformanceWindow")) {
            open->activate();
            return open;
        }
    }
    return new (std::nothrow) ORBPerformanceWindow(device);
}
