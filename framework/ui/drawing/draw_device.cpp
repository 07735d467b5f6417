/*
 * Measures text without a window by keeping one offscreen device and its bitmap in file globals.
 * The static measuring functions go through measuringDevice(), which replaces a dead device, sets
 * the caller's font and hands the device back. The start-up and shut-down hooks make and release
 * the same pair, and first use makes it as well.
 */
#include "framework/ui/drawing/draw_device.h"

#include "framework/core/class_registry.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/offscreen.h"
#include "platform/gfx/dc.h"

CM_DEFINE_ABSTRACT_CLASS(UDrawDevice, 0);

namespace {

constexpr int32_t kMeasuringSize = 100;  // pixels each way

UBitmap* gMeasuringBitmap = nullptr;
UOffscreen* gMeasuringDevice = nullptr;

bool measuringDeviceWorks()
{
    // A non-null pointer is not enough: the device object can outlive its context.
    return gMeasuringDevice != nullptr &&
           plat::gfx::dc_kind(gMeasuringDevice->getHDC()) != plat::gfx::ObjKind::None;
}

// The measuring device with the font set, made when there is none (or its context is gone).
UOffscreen* measuringDevice(const UFont& font)
{
    if (!measuringDeviceWorks()) {
        // Release comes first because makeMeasuringDevice() does nothing while the old pointer is
        // still set.
        UDrawDevice::releaseMeasuringDevice();
        UDrawDevice::makeMeasuringDevice();
    }
    // Set on every call, since the device is shared and still carries the previous caller's font.
    if (gMeasuringDevice != nullptr)
        gMeasuringDevice->setFont(font);
    return gMeasuringDevice;
}

FInitializer gMeasuringInitializer(&UDrawDevice::makeMeasuringDevice, "UDrawDevice", nullptr);
FTerminator gMeasuringTerminator(&UDrawDevice::releaseMeasuringDevice, "UDrawDevice");

}  // namespace

UDrawDevice::UDrawDevice() = default;

UDrawDevice::UDrawDevice(const UDrawDevice& other) : FShared(other) {}

UDrawDevice::~UDrawDevice() = default;

bool UDrawDevice::makeMeasuringDevice()
{
    if (gMeasuringDevice == nullptr) {
        gMeasuringBitmap = new UBitmap(UPoint(kMeasuringSize, kMeasuringSize));
        gMeasuringDevice = new UOffscreen(gMeasuringBitmap);
    }
    // Without a context the measures are 0; that is no reason to stop the start-up.
    return true;
}

bool UDrawDevice::releaseMeasuringDevice()
{
    // Nulling both pointers makes a second call harmless and lets the next measurement build a
    // fresh pair.
    if (gMeasuringDevice != nullptr)
        gMeasuringDevice->release();
    gMeasuringDevice = nullptr;
    if (gMeasuringBitmap != nullptr)
        gMeasuringBitmap->release();
    gMeasuringBitmap = nullptr;
    return true;
}

void UDrawDevice::textBounds(const UFont& font, const char* text, URect& out)
{
    // Cleared first, so the caller gets an empty rectangle when there is no device.
    out.set(0, 0, 0, 0);
    if (UOffscreen* device = measuringDevice(font))
        device->getStringRect(text, out);
}

void UDrawDevice::fontMetrics(const UFont& font, UFontMetrics& out)
{
    out = UFontMetrics{};
    if (UOffscreen* device = measuringDevice(font))
        device->getFontMetrics(out);
}

int32_t UDrawDevice::textWidth(const UFont& font, const char* text)
{
    UOffscreen* device = measuringDevice(font);
    return device != nullptr ? device->stringWidth(text) : 0;
}
