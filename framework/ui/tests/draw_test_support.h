#pragma once
// A white memory bitmap with a GDI draw device on it, bound to a test window that is the root
// of a view tree, for pixel tests of devices and ports.

#include <gtest/gtest.h>

#include "framework/ui/drawing/physical_draw_device.h"
#include "framework/ui/tests/view_test_support.h"
#include "platform/gfx/tests/canvas.h"

namespace drawtest {

using gfx_test::kBlack;
using gfx_test::kBlue;
using gfx_test::kGreen;
using gfx_test::kRed;
using gfx_test::kWhite;
using gfx_test::PixelSet;

// Entries of the system colour table.
constexpr int32_t kEntryBlack = 0;
constexpr int32_t kEntryWhite = 1;
constexpr int32_t kEntryRed = 11;
constexpr int32_t kEntryGreen = 14;
constexpr int32_t kEntryBlue = 17;

// Every pixel of the rectangle (half-open).
inline PixelSet pixelsOf(int left, int top, int right, int bottom)
{
    PixelSet out;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            out.insert({x, y});
    return out;
}

class DeviceCanvas : public ::testing::Test {
protected:
    explicit DeviceCanvas(int width = 64, int height = 48)
        : canvas(width, height), window(URect(0, 0, width, height))
    {
        device->setHDC(canvas.dc());
        device->setOwner(&window);
        window.bindDrawDevice(device);
    }
    ~DeviceCanvas() override
    {
        window.bindDrawDevice(nullptr);
        device->release();
    }

    PixelSet inked() const { return canvas.not_pixels(kWhite); }
    URect deviceClip() const
    {
        URect clip;
        device->getClipRect(clip);
        return clip;
    }

    gfx_test::Canvas canvas;
    UPhysicalDrawDevice* device = new UPhysicalDrawDevice;
    TestWindow window;
};

}  // namespace drawtest
