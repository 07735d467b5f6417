/*
 * Drives built editor libraries as a host would: loads them, opens their editors in the fixture's
 * host window and checks window classes, pixels and parameters. Commands go in through dispatch
 * and the record's function pointers, and input as scripted mouse and key events that take effect
 * while pump_until_idle runs. Results are read back from the window system, the screen or
 * getParameter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/win.h"
#include "plugins/kit/tests/host/test_host.h"
#include "plugins/kit/tests/toolkit_fixture.h"
#include "plugins/kit/toolkit/plug_frame.h"

namespace win = plat::win;
using kittest::ToolkitTest;

namespace {

const std::string kEditorModules = KIT_TEST_MODULES;
constexpr int kParameters = 40;

class TestEditorLibrary : public ToolkitTest {
protected:
    // A failed load is reported but does not end the test, and the plug-in returned then tests
    // false, so callers assert it before use.
    LoadedPlugin load(const char* file) {
        std::string reason;
        LoadedPlugin plugin = load_plugin(kEditorModules + "/" + file, &reason);
        EXPECT_TRUE(plugin) << reason;
        return plugin;
    }
    // The editor's frame windows inside the host, in z-order.
    std::vector<win::WinId> frames() const { return win::z_order(host); }
    // The idle opcode goes out once, after all 40 values are set and before the caller looks at
    // the screen.
    static void setAll(LoadedPlugin& plugin, float (*value)(int)) {
        for (int i = 0; i < kParameters; ++i) plugin.record()->setParameter(plugin.record(), i, value(i));
        plugin.dispatch(plugOpEditorIdle);
    }
    static std::string className(win::WinId w) { return win::class_name(w); }
    TestHost testHost;
};

TEST_F(TestEditorLibrary, TwoLibrariesRegisterTwoClassesAndAClassStaysWhileAnEditorOfItIsOpen) {
    LoadedPlugin a = load("KitEditorA.dll"), b = load("KitEditorB.dll"), again = load("KitEditorA.dll");
    ASSERT_TRUE(a && b && again);
    PlugEditorRect* rect = nullptr;
    ASSERT_EQ(a.dispatch(plugOpEditorGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right, 548);
    EXPECT_EQ(rect->bottom, 242);
    for (LoadedPlugin* p : {&a, &b, &again}) p->dispatch(plugOpEditorOpen, 0, 0, plug_pointer_of(host));
    // The frame opened last comes first: opened as a, b, again, they are listed as again, b, a.
    const std::vector<win::WinId> open = frames();
    ASSERT_EQ(open.size(), 3u);
    std::vector<std::string> names;
    for (win::WinId w : open) names.push_back(className(w));
    EXPECT_NE(names[1], names[0]);  // b against again
    EXPECT_EQ(names[0], names[2]);  // again and a share theirs
    for (const std::string& n : names) EXPECT_EQ(n.rfind("Plugin", 0), 0u) << n;
    const plat::ModuleRef moduleA = plat::find_loaded_module("KitEditorA");
    char expected[32];
    // The class name holds the module's value as eight hex digits padded with zeros, so 0x400000
    // gives Plugin00400000. This keeps the classes of two loaded libraries apart.
    std::snprintf(expected, sizeof expected, "Plugin%08x", moduleA.v);
    EXPECT_EQ(names[2], expected);
    win::ClassInfo info;
    // a and again share one class, so the first close must leave it registered and the second must
    // remove it. The one frame left afterwards is b's.
    a.dispatch(plugOpEditorClose);
    EXPECT_TRUE(win::class_info(expected, moduleA.v, &info));
    again.dispatch(plugOpEditorClose);
    EXPECT_FALSE(win::class_info(expected, moduleA.v, &info));
    EXPECT_EQ(frames().size(), 1u);
}

// The splash (14) stays closed so that it covers nothing; the popup (24) takes entry indices,
// the animation (9) pixel offsets and the digit display (11) whole numbers.
float lowValue(int i) { return i == 14 ? 0.0f : i == 24 ? 2.0f : i == 9 ? 24.0f : i == 11 ? 42.0f : 0.2f + 0.01f * (i % 5); }
// Parameter 6 gets 0.85 - 0.02 * 2 = 0.81 here and 0.2 + 0.01 * 1 = 0.21 from lowValue, so the two
// pictures show clearly different positions.
float highValue(int i) { return i == 24 ? 3.0f : i == 9 ? 48.0f : i == 11 ? 907.0f : i == 14 ? 0.0f : 0.85f - 0.02f * (i % 4); }

TEST_F(TestEditorLibrary, EveryControlMatchesItsPictureAtTwoValues) {
    LoadedPlugin editor = load("KitEditorA.dll");
    ASSERT_TRUE(editor);
    editor.dispatch(plugOpEditorOpen, 0, 0, plug_pointer_of(host));
    ASSERT_TRUE(win::pump_until_idle());
    const win::Rect area{kittest::kHostX, kittest::kHostY, kittest::kHostX + 548, kittest::kHostY + 242};
    setAll(editor, lowValue);
    wintest::expect_golden(area, "test_editor_low.png");
    setAll(editor, highValue);
    wintest::expect_golden(area, "test_editor_high.png");
    editor.dispatch(plugOpEditorClose);
}

TEST_F(TestEditorLibrary, ScriptedInputReachesThePlugin) {
    LoadedPlugin editor = load("KitEditorA.dll");
    ASSERT_TRUE(editor);
    editor.dispatch(plugOpEditorOpen, 0, 0, plug_pointer_of(host));
    ASSERT_TRUE(win::pump_until_idle());
    OrbPluginRecord* r = editor.record();
    auto at = [](int x, int y) { return win::Point{kittest::kHostX + x, kittest::kHostY + y}; };
    // A drag on the first knob from its right to straight above its centre.
    uint32_t t = soon();
    // The times count up from t: the pointer is on the knob before the press, moves while the
    // button is down and is released last. Straight above the centre is the middle of the range,
    // hence 0.5.
    win::script_move(t, at(45, 30));
    win::script_button(t + 1, 1, true);
    win::script_move(t + 30, at(26, 12));
    win::script_button(t + 60, 1, false);
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_NEAR(r->getParameter(r, 0), 0.5f, 0.01f);
    EXPECT_GT(testHost.countOf(hostOpIdle), 0);
    EXPECT_GT(testHost.countOf(hostOpAutomate), 0);
    // The toggle, then the popup's third entry by keys.
    win::script_click(soon(), at(260, 30));
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_EQ(r->getParameter(r, 6), 1.0f);
    t = soon();
    win::script_click(t, at(340, 88));
    // The presses come at t + 30 and t + 50, after the click at t and before Return at t + 90. Two
    // steps reach entry 2, counted from 0, and the parameter holds that index itself.
    for (int i = 0; i < 2; ++i) {
        win::script_key(t + 30 + 20 * i, win::Vk::Down, true);
        win::script_key(t + 35 + 20 * i, win::Vk::Down, false);
    }
    win::script_key(t + 90, win::Vk::Return, true);
    win::script_key(t + 95, win::Vk::Return, false);
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_EQ(r->getParameter(r, 24), 2.0f);
    // A click beside the handle slider's handle, inside its rectangle, reaches no control.
    const float handleBefore = r->getParameter(r, 31);
    win::script_click(soon(), at(100, 187));
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_EQ(r->getParameter(r, 31), handleBefore);
    editor.dispatch(plugOpEditorClose);
}

}  // namespace
