#pragma once
// The editor toolkit's tests: a fresh headless desktop under the virtual clock, a host
// window whose client area starts at the screen point kHostX, kHostY, a plug-in whose host
// counts its idle calls, and pixel reads of the screen and of offscreen surfaces.

#include <gtest/gtest.h>

#include "platform/gfx/gfx.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/win.h"
#include "plugins/kit/orb_plugin2.h"
#include "plugins/kit/toolkit/plug_draw_context.h"
#include "plugins/kit/toolkit/plug_frame.h"
#include "plugins/kit/toolkit/plug_gui_editor.h"

namespace kittest {

inline int g_hostIdles = 0;

inline intptr_t countingHost(OrbPluginRecord*, int32_t opcode, int32_t, int32_t, void*, float) {
    if (opcode == hostOpVersion) return 2;
    if (opcode == hostOpIdle) ++g_hostIdles;
    return 0;
}

class TestPlugin : public OrbPlugin2 {
public:
    TestPlugin() : OrbPlugin2(countingHost, 1, 8) {}
    void processAdd(float**, float**, int32_t) noexcept override {}
    void setParameter(int32_t index, float value) override {
        if (index >= 0 && index < 8) values[index] = value;
    }
    float getParameter(int32_t index) override { return index >= 0 && index < 8 ? values[index] : 0.0f; }
    float values[8] = {};
};

// An editor whose frame the test builds; update() counts.
class TestEditor : public PlugGuiEditor {
public:
    explicit TestEditor(OrbPlugin2* plugin, PlugToolkitBuild build = PlugToolkitBuild::kb3) : PlugGuiEditor(plugin, build) {}
    void update() override { ++updates; }
    void setFrame(PlugFrame* f) { frame = f; }
    int updates = 0;
};

inline constexpr int kHostX = 20, kHostY = 200;

class ToolkitTest : public wintest::DesktopTest {
protected:
    void SetUp() override {
        wintest::DesktopTest::SetUp();
        g_hostIdles = 0;
        host = top("host", kHostX, kHostY, 600, 300, plat::win::Style::Popup | plat::win::Style::Visible);
        ASSERT_TRUE(host);
    }
    void TearDown() override {
        delete editor;  // deletes the frame and its views
        editor = nullptr;
        wintest::DesktopTest::TearDown();
    }
    // A frame of the given size in the host window, held by `editor`.
    PlugFrame* makeFrame(int width = 200, int height = 100, PlugToolkitBuild build = PlugToolkitBuild::kb3) {
        editor = new TestEditor(nullptr, build);
        PlugFrame* frame = new PlugFrame({0, 0, width, height}, plug_pointer_of(host), editor);
        editor->setFrame(frame);
        return frame;
    }
public:
    // The screen pixel at a point of the host's client area, as 0xRRGGBB.
    static uint32_t screenPixel(int x, int y) { return plat::gfx::screen_surface().rgb(kHostX + x, kHostY + y); }
    static uint32_t surfacePixel(plat::gfx::GdiId bitmap, int x, int y) {
        return plat::gfx::bitmap_surface(bitmap)->rgb(x, y);
    }

protected:
    void click(int x, int y, int button = 1) {
        plat::win::script_click(soon(), {kHostX + x, kHostY + y}, button);
        ASSERT_TRUE(plat::win::pump_until_idle());
    }

    plat::win::WinId host;
    TestEditor* editor = nullptr;
};

}  // namespace kittest
