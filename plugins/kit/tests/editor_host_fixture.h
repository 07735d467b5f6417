#pragma once
// A plug-in library's editor opened in the headless desktop's host window through the test
// host: scripted clicks and drags at points of the editor, the automation the host received,
// screen pixels and golden screenshots of the editor's area.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/kit/tests/host/test_host.h"
#include "plugins/kit/tests/toolkit_fixture.h"

namespace kittest {

class EditorHostTest : public ToolkitTest {
protected:
    // Loads the library and opens its editor; answers the editor's rectangle after the open.
    PlugEditorRect openEditor(const std::string& file) {
        std::string reason;
        plugin = load_plugin(file, &reason);
        EXPECT_TRUE(plugin) << reason;
        PlugEditorRect* rect = nullptr;
        if (!plugin || plugin.dispatch(plugOpEditorGetRect, 0, 0, &rect) != 1 || !rect) return {};
        plugin.dispatch(plugOpEditorOpen, 0, 0, plug_pointer_of(host));
        EXPECT_TRUE(plat::win::pump_until_idle());
        return *rect;  // an editor may fill it only when it opens
    }
    void TearDown() override {
        if (plugin) plugin.dispatch(plugOpEditorClose);
        plugin = {};
        ToolkitTest::TearDown();
    }
    OrbPluginRecord* record() const { return plugin.record(); }
    float parameter(int32_t index) const { return record()->getParameter(record(), index); }
    // The host's change of a parameter, shown at the next idle.
    void hostSets(int32_t index, float value) {
        record()->setParameter(record(), index, value);
        idle();
    }
    void idle() { plugin.dispatch(plugOpEditorIdle); }

    static plat::win::Point at(int x, int y) { return {kHostX + x, kHostY + y}; }
    // A press at `from`, moves through `through` 30 ms apart, a release; keys (virtual key
    // codes) held around it all; then the host's next idle call unless told otherwise.
    void drag(plat::win::Point from, const std::vector<plat::win::Point>& through, const std::vector<uint16_t>& keys = {},
              int button = 1, bool thenIdle = true) {
        uint32_t t = soon();
        for (uint16_t k : keys) plat::win::script_key(t++, k, true);
        plat::win::script_move(t, at(from.x, from.y));
        plat::win::script_button(t + 1, button, true);
        for (const plat::win::Point& p : through) plat::win::script_move(t += 30, at(p.x, p.y));
        plat::win::script_button(t += 30, button, false);
        for (uint16_t k : keys) plat::win::script_key(++t, k, false);
        ASSERT_TRUE(plat::win::pump_until_idle());
        if (thenIdle) idle();
    }
    void clickOn(int x, int y, int button = 1) { drag({x, y}, {}, {}, button); }
    // The automation (host opcode 0) the plug-in sent, in order.
    std::vector<HostCall> automation() const {
        std::vector<HostCall> out;
        for (const HostCall& c : testHost.calls)
            if (c.opcode == hostOpAutomate) out.push_back(c);
        return out;
    }
    // The frames of editors in the host window: an open editor has one.
    int hostFrames() const {
        int n = 0;
        for (plat::win::WinId w = plat::win::get_window(host, plat::win::Gw::Child); w;
             w = plat::win::get_window(w, plat::win::Gw::Next))
            ++n;
        return n;
    }
    // A host opens the open editor again: it shows one frame that paints as before, and a
    // close leaves none behind.
    void expectSecondOpenBuildsAnew(const PlugEditorRect& r) {
        auto pixels = [&] {
            std::vector<uint32_t> out;
            for (int y = r.top; y < r.bottom; y += 7)
                for (int x = r.left; x < r.right; x += 7) out.push_back(screenPixel(x, y));
            return out;
        };
        ASSERT_EQ(hostFrames(), 1);
        idle();
        ASSERT_TRUE(plat::win::pump_until_idle());
        const std::vector<uint32_t> before = pixels();
        EXPECT_EQ(plugin.dispatch(plugOpEditorOpen, 0, 0, plug_pointer_of(host)), 1);
        ASSERT_TRUE(plat::win::pump_until_idle());
        idle();
        ASSERT_TRUE(plat::win::pump_until_idle());
        EXPECT_EQ(hostFrames(), 1);
        EXPECT_EQ(pixels(), before);
        plugin.dispatch(plugOpEditorClose);
        ASSERT_TRUE(plat::win::pump_until_idle());
        EXPECT_EQ(hostFrames(), 0);
    }
    void expectGolden(const PlugEditorRect& r, const std::string& name) {
        wintest::expect_golden({kHostX + r.left, kHostY + r.top, kHostX + r.right, kHostY + r.bottom}, name);
    }

    TestHost testHost;
    LoadedPlugin plugin;
};

}  // namespace kittest
