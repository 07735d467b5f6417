#pragma once
// What the tests of bitmap-drawn controls (switches, sliders, displays, meters) share:
// pictures made of plain colour bands, an owner that records whether the value was locked and
// when it was told, scripted presses and drags, and screen colours of a view.

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/tests/controls_test_support.h"
#include "platform/base/clock.h"
#include "platform/gfx/gfx.h"
#include "platform/win/codes.h"
#include "platform/win/host/headless.h"

namespace controltest {

using plat::gfx::ColorRef;
using plat::gfx::rgb;

// What a value told its owner, with its lock state and the time.
struct LockedCall {
    int32_t value;
    bool locked;
    friend bool operator==(const LockedCall&, const LockedCall&) = default;
};

class LockRecordingOwner : public CmObject {
public:
    CmObject* clone() const override { return nullptr; }
    void update(CmObject* subject, int32_t) override
    {
        auto* value = static_cast<UValue*>(subject);
        calls.push_back({value->getValue(), value->isLocked()});
        times.push_back(plat::clock_ms());
    }
    std::vector<LockedCall> calls;
    std::vector<uint32_t> times;
};

// A screen pixel (0x00RRGGBB) as a colour reference (0x00BBGGRR).
inline ColorRef colourOfPixel(uint32_t pixel)
{
    return rgb(uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel));
}

// A picture width wide made of bands of the given height, one per colour from the top.
inline UBitmap* bandedBitmap(int width, int bandHeight, std::initializer_list<ColorRef> colours)
{
    auto* bitmap = new UBitmap(UPoint(width, bandHeight * int(colours.size())));
    const plat::gfx::DcId dc = plat::gfx::dc_memory();
    plat::gfx::select(dc, bitmap->getHandle());
    int top = 0;
    for (ColorRef colour : colours) {
        const plat::gfx::GdiId brush = plat::gfx::brush_solid(colour);
        plat::gfx::fill_rect(dc, {0, top, width, top + bandHeight}, brush);
        plat::gfx::object_delete(brush);
        top += bandHeight;
    }
    plat::gfx::dc_delete(dc);
    return bitmap;
}

template <class Base>
class BitmapControlTestOn : public ControlWindowTestOn<Base> {
    using Controls = ControlWindowTestOn<Base>;

protected:
    void TearDown() override
    {
        for (UBitmap* bitmap : bitmaps_)
            bitmap->release();
        bitmaps_.clear();
        Controls::TearDown();
    }
    // A banded picture that the test holds to its end.
    UBitmap* keptBitmap(int width, int bandHeight, std::initializer_list<ColorRef> colours)
    {
        bitmaps_.push_back(bandedBitmap(width, bandHeight, colours));
        return bitmaps_.back();
    }
    // A two-state value that tells the owner; the test holds it to its end.
    UValue* keptSwitchValue(CmObject* owner)
    {
        auto* value = new UValue;
        value->setOwner(owner, 0);
        this->values_.push_back(value);
        return value;
    }
    // The screen colour at a view's local point.
    static ColorRef colourAt(UView* view, int x, int y) { return colourOfPixel(Controls::pixel(Controls::screenOf(view, x, y))); }

    // A press at a view's local point, moves through the points, and the release there.
    // Returns the time of the press.
    static uint32_t drag(UView* view, UPoint from, std::initializer_list<UPoint> through,
                         uint32_t holdMs = 10)
    {
        uint32_t t = Base::soon(5);
        const uint32_t pressed = t;
        plat::win::script_move(t, Controls::screenOf(view, from.x, from.y));
        plat::win::script_button(t, 1, true);
        for (const UPoint& p : through) {
            t += 10;
            plat::win::script_move(t, Controls::screenOf(view, p.x, p.y));
        }
        plat::win::script_button(t + holdMs, 1, false);
        EXPECT_TRUE(plat::win::pump_until_idle());
        return pressed;
    }
    // The same with a key (Shift, Ctrl) held from before the press to after the release.
    static uint32_t dragWithKey(uint16_t vk, UView* view, UPoint from, std::initializer_list<UPoint> through)
    {
        plat::win::script_key(Base::soon(1), vk, true);
        const uint32_t pressed = drag(view, from, through);
        plat::win::script_key(Base::soon(1), vk, false);
        EXPECT_TRUE(plat::win::pump_until_idle());
        return pressed;
    }

    std::vector<UBitmap*> bitmaps_;
};

using BitmapControlTest = BitmapControlTestOn<windowtest::WindowTest>;

}  // namespace controltest
