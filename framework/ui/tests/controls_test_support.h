#pragma once
// What the tests of controls and dialog windows share: the window test desktop with a
// current scheme, a plain dialog as host window for controls, values held to the test's end,
// an owner that records what its values tell it, a listener that records what the dependents
// of an object hear, and screen reading.

#include <gtest/gtest.h>

#include <utility>
#include <vector>
#include "framework/core/dependencies.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/windows/dialog.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/tests/window_test_support.h"
#include "framework/ui/values/value.h"
#include "platform/gfx/gfx.h"
#include "platform/win/host/headless.h"

namespace controltest {

using plat::win::Point;
using plat::win::Rect;
using plat::win::WinId;

// What a value told its owner.
struct OwnerCall {
    int32_t tag;
    int32_t value;
    int32_t code;
    friend bool operator==(const OwnerCall&, const OwnerCall&) = default;
};

class RecordingOwner : public CmObject {
public:
    CmObject* clone() const override { return nullptr; }
    void update(CmObject* subject, int32_t code) override
    {
        auto* value = static_cast<UValue*>(subject);
        calls.push_back({value->getTag(), value->getValue(), code});
    }
    std::vector<OwnerCall> calls;
};

// Counts what the dependents of an object hear.
class Listener : public CmObject {
public:
    CmObject* clone() const override { return nullptr; }
    void update(CmObject* subject, int32_t code) override { heard.push_back({subject, code}); }
    std::vector<std::pair<CmObject*, int32_t>> heard;
};

inline void flushDeferred()
{
    if (the_controller != nullptr)
        the_controller->flushChanges();
    else
        gDependencies->flushChanges();
}

// A window test desktop (Base: the toolkit's own without a classic layer, or the shell's) with a
// current scheme and a shown plain dialog to hold controls.
template <class Base>
class ControlWindowTestOn : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        auto* scheme = new UScheme;
        scheme->reloadColors();
        scheme->loadFonts();
        UScheme::makeCurrent(scheme);
        host_ = new UDialog(URect(20, 20, 420, 320), 0x10, "Host");
        host_->show();
        ASSERT_TRUE(plat::win::pump_until_idle());
    }
    void TearDown() override
    {
        for (UValue* value : values_) {
            value->setOwner(nullptr, 0);
            value->release();
        }
        values_.clear();
        if (host_ != nullptr)
            host_->release();
        Base::TearDown();
        UScheme::makeCurrent(nullptr);
    }

    // A new integer value min..max at start that tells the owner with the tag; the test holds
    // it to its end.
    UIntValue* keptValue(int32_t min, int32_t max, int32_t start, CmObject* owner, int32_t tag)
    {
        auto* value = new UIntValue(min, max);
        value->setValue(start);
        value->setOwner(owner, tag);
        values_.push_back(value);
        return value;
    }
    // A control added to the host, drawn and idle.
    template <class C>
    C* add(C* control)
    {
        host_->addSubview(control);
        EXPECT_TRUE(plat::win::pump_until_idle());
        return control;
    }
    // A screen point at a view's local point.
    static Point screenOf(UView* view, int x, int y)
    {
        UPoint p(x, y);
        view->localToScreen(p);
        return {p.x, p.y};
    }
    // A screen point at a system window's client point.
    static Point screenOf(WinId window, int x, int y)
    {
        return plat::win::client_to_screen(window, {x, y});
    }
    static void click(Point at)
    {
        plat::win::script_click(Base::soon(5), at);
        ASSERT_TRUE(plat::win::pump_until_idle());
    }
    static uint32_t pixel(Point at) { return plat::gfx::screen_surface().rgb(at.x, at.y); }
    // The screen pixels of a view's local rectangle that differ from its corner pixel: the
    // left and right ends of what is drawn on a plain background.
    static bool inkedColumns(UView* view, const URect& local, int& first, int& last)
    {
        const Point origin = screenOf(view, 0, 0);
        const uint32_t back = pixel({origin.x + local.left, origin.y + local.top});
        first = INT32_MAX;
        last = INT32_MIN;
        for (int y = local.top; y < local.bottom; ++y) {
            for (int x = local.left; x < local.right; ++x) {
                if (pixel({origin.x + x, origin.y + y}) != back) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        }
        return first <= last;
    }

    UDialog* host_ = nullptr;
    std::vector<UValue*> values_;
};

using ControlWindowTest = ControlWindowTestOn<windowtest::WindowTest>;

}  // namespace controltest
