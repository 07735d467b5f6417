#pragma once
// Controls on a painted frame: a listener that records every value it is told, scripted
// presses, drags and releases with modifier keys, and comparisons of what a control drew
// with an image of a strip drawn directly.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "plugins/kit/tests/editor/test_art.h"
#include "plugins/kit/tests/toolkit_fixture.h"
#include "plugins/kit/toolkit/plug_bitmap.h"
#include "plugins/kit/toolkit/plug_control.h"

namespace kittest {

class RecordingListener : public PlugControlListener {
public:
    void valueChanged(PlugDrawContext* context, PlugControl* control) override {
        EXPECT_NE(context, nullptr);
        values.push_back(control->getValue());
    }
    std::vector<float> values;
};

struct Step {
    enum Kind { Move, Press, Release, KeyDown, KeyUp } kind;
    int x = 0, y = 0;  // frame coordinates; the key for KeyDown and KeyUp in x
};

class ControlTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        frame = makeFrame(548, 242, build);
    }
    // Adds the control to the frame and paints the frame once.
    template <class Control> Control* place(Control* control) {
        frame->addView(control);
        plat::win::invalidate_rect(frame->systemWindow(), nullptr, false);
        EXPECT_TRUE(plat::win::pump_until_idle());
        return control;
    }
    // Runs the steps 5 ms apart, then every message they cause.
    void script(const std::vector<Step>& steps, int button = 1) {
        uint32_t at = soon();
        for (const Step& s : steps) {
            const plat::win::Point p{kHostX + s.x, kHostY + s.y};
            switch (s.kind) {
            case Step::Move: plat::win::script_move(at, p); break;
            case Step::Press:
                plat::win::script_move(at, p);
                plat::win::script_button(at + 1, button, true);
                break;
            case Step::Release: plat::win::script_button(at, button, false); break;
            case Step::KeyDown: plat::win::script_key(at, uint16_t(s.x), true); break;
            case Step::KeyUp: plat::win::script_key(at, uint16_t(s.x), false); break;
            }
            at += 40;
        }
        ASSERT_TRUE(plat::win::pump_until_idle());
    }
    // A bitmap the fixture holds one reference to until the end of the test.
    PlugBitmap* bitmap(int32_t number) {
        bitmaps.emplace_back(new PlugBitmap(number));
        return bitmaps.back().get();
    }
    void TearDown() override {
        ToolkitTest::TearDown();  // the controls go first, then the fixture's references
        bitmaps.clear();
    }
    void clickAt(int x, int y) { script({{Step::Press, x, y}, {Step::Release}}); }
    // Draws the control on an offscreen the size of the frame.
    static PlugOffscreen* drawOffscreen(PlugView* view) {
        auto* surface = new PlugOffscreen(nullptr, 548, 242, kPlugBlack);
        view->draw(surface);
        return surface;
    }
    // Whether rect of the surface shows image `top` (y of the strip) of the bitmap.
    static bool shows(PlugOffscreen* surface, const PlugRect& rect, int32_t bitmapNumber, PlugPoint from) {
        PlugBitmap* bitmap = new PlugBitmap(bitmapNumber);
        PlugOffscreen reference(nullptr, 548, 242, kPlugBlack);
        bitmap->draw(&reference, rect, from);
        bitmap->release();
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                if (surfacePixel(surface->surfaceBitmap(), x, y) != surfacePixel(reference.surfaceBitmap(), x, y))
                    return false;
        return true;
    }

    PlugFrame* frame = nullptr;
    PlugToolkitBuild build = PlugToolkitBuild::kb3;  // a fixture may set another before SetUp
    RecordingListener listener;
    struct Release {
        void operator()(PlugBitmap* b) const { b->release(); }
    };
    std::vector<std::unique_ptr<PlugBitmap, Release>> bitmaps;
};

}  // namespace kittest
