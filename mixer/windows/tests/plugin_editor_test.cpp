// The generic plug-in panel and the plug-in editor window over the real host: steps that
// stop at the ends, the knob's scale, the toolbar by editor width, an editor without a
// rectangle, a window moved onto the screen, Return, one window per plug-in and the window
// closing before its plug-in leaves the slot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include "framework/core/key_stroke.h"
#include "framework/ui/controls/knob.h"
#include "framework/ui/controls/switch.h"
#include "framework/ui/windows/desktop.h"
#include "mixer/effect_host.h"
#include "mixer/loaded_plugin.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_device.h"
#include "mixer/windows/effect_displays.h"
#include "mixer/windows/generic_panel.h"
#include "mixer/windows/plugin_editor.h"
#include "mixer/windows/tests/effect_fixture.h"
#include "platform/win/windows/window.h"
#include "mixer/mixer_window_links.h"

namespace mixerwindowtest {
namespace {

// Loads test plug-ins into slots of the host, opens a panel or window on them and works the
// switches, the knob and the keys as a user would. Results are read from the host, from the frames
// of the views and from the plug-in's control block, which counts editor opens and closes. What a
// view is to show has to be set before it is opened. A close is completed by messages, so tests
// pump until idle before they expect it in the counts.
class PluginEditorTest : public EffectWindowTest {
protected:
    // Installs at position 0 of the slot kind and switches the effect on. A failed install is
    // noted with EXPECT, because ASSERT cannot be used in a function that returns a value, so a
    // caller has to test the result for null.
    ANEffect* load(int32_t kind, const char* name, int32_t channel = -1)
    {
        EXPECT_EQ(install(kind, 0, name, channel), 1) << name;
        ANEffect* e = host->effectAt(kind, channel, 0);
        if (e != nullptr) host->setEffectActive(e, true);
        return e;
    }
    ORBFXEditor* editorOf(ANEffect* e) { return dynamic_cast<ORBFXEditor*>(e->editorWindow); }
    // A press of a push or toggle switch, as the user makes it.
    static void press(USwitch* s)
    {
        // Going to 1 and back to 0 leaves a push switch ready for its next press, while a switch
        // that already stands at 1 ends at 0, as the panel's on switch does below.
        s->getValue()->setValueByUser(1);
        s->getValue()->setValueByUser(0);
    }
    // Compares the left top corner in the parent's coordinates, among direct subviews only; a view
    // there that is no switch is passed over.
    USwitch* switchAt(UView* parent, int32_t left, int32_t top)
    {
        for (UView* v = parent->getFirstSubview(); v != nullptr; v = parent->subviewAfter(v))
            if (v->getFrame().left == left && v->getFrame().top == top)
                if (auto* s = dynamic_cast<USwitch*>(v)) return s;
        return nullptr;
    }
    static UPoint clientOf(UWindow* w)
    {
        UPoint size;
        w->getClientSize(size);
        return size;
    }
};

TEST_F(PluginEditorTest, TheGenericPanelsStepsStopAtTheEndsAndItsKnobFollowsTheMode)
{
    // Seven parameters, 0 to 6, give three pages that start at 0, 3 and 6. The variable is set
    // before the load so that the plug-in can see it when it is made.
    setenv("PANEL_TEST_PARAMETERS", "7", 1);
    ANEffect* e = load(kSendSlot, "Plain");
    ASSERT_NE(e, nullptr);
    auto* panel = add(new ORBFXMulti(e));
    EXPECT_EQ(panel->getFrame().width(), 444);
    EXPECT_EQ(panel->getFrame().height(), 71);
    EXPECT_EQ(e->parameterView, panel);
    EXPECT_EQ(panel->onSwitch()->getValue()->getValue(), 1);

    USwitch* nextProgram = switchAt(panel, 314, 13);
    for (int32_t expected : {1, 2, 3, 3}) {
        press(nextProgram);
        EXPECT_EQ(host->currentProgram(e), expected);
    }
    EXPECT_EQ(panel->knob()->getValue()->getValue(), 32767);   // the last of four programs
    EXPECT_EQ(panel->programModeSwitch()->getValue()->getValue(), 1);
    press(switchAt(panel, 292, 13));
    EXPECT_EQ(host->currentProgram(e), 2);
    // The knob spreads its range over the steps between programs: program 2 of 0 to 3 gives 2 *
    // 32767 / 3 = 21844 in whole numbers.
    EXPECT_EQ(panel->knob()->getValue()->getValue(), 2 * 32767 / 3);

    USwitch* pageUp = switchAt(panel, 314, 29);
    // A page step adds three to the selected parameter. From 6 the next page would start at 9,
    // past the last parameter, so the third press changes nothing.
    for (int32_t expected : {3, 6, 6}) {
        press(pageUp);
        EXPECT_EQ(host->selectedParameter(e), expected);
    }
    EXPECT_EQ(panel->pageModeSwitch()->getValue()->getValue(), 1);
    EXPECT_EQ(panel->programModeSwitch()->getValue()->getValue(), 0);
    // Parameter 6 lies on page 6 / 3 + 1 = 3, and the line is filled with spaces to ten
    // characters.
    EXPECT_EQ(std::string(panel->display()->state().line(1).getText()), "PAGE 3    ");

    // Parameter mode: the knob shows the selected value and sets it as knob / 32767.
    host->setParameter(e, 6, 0.5f);
    press(panel->parameterModeSwitch());
    EXPECT_EQ(host->effectMode(e), 2);
    // 0.5 * 32767 is 16383.5, and the fraction is cut off.
    EXPECT_EQ(panel->knob()->getValue()->getValue(), 16383);
    panel->knob()->getValue()->setValueByUser(8191);
    EXPECT_NEAR(host->getParameter(e, 6), 8191.0f / 32767.0f, 1e-4);

    // Off through its switch: the controls stay.
    press(panel->onSwitch());
    EXPECT_FALSE(host->isEffectActive(e));
    EXPECT_NE(panel->knob(), nullptr);
}

TEST_F(PluginEditorTest, OneProgramShowsTheKnobFullInProgramMode)
{
    setenv("PANEL_TEST_PROGRAMS", "1", 1);
    ANEffect* e = load(kSendSlot, "Plain");
    ASSERT_NE(e, nullptr);
    auto* panel = add(new ORBFXMulti(e));
    EXPECT_EQ(host->effectMode(e), 0);
    // With one program there are no steps to divide the range by, so program 0 shows as the full
    // value rather than 0.
    EXPECT_EQ(panel->knob()->getValue()->getValue(), 32767);
    press(switchAt(panel, 314, 13));
    EXPECT_EQ(host->currentProgram(e), 0);
}

TEST_F(PluginEditorTest, TheToolbarFollowsTheEditorsWidth)
{
    // The layout changes between 231 and 232. Below that the name has a second row and ends 35
    // before the editor's right edge, as in 231 - 35 = 196; from 232 on it stands in the single
    // row with a fixed frame.
    const struct {
        int16_t width;
        int32_t toolbar;
        URect name;
    } cases[] = {{200, 45, URect(9, 24, 165, 38)}, {231, 45, URect(9, 24, 196, 38)}, {232, 25, URect(122, 4, 232, 18)},
                 {400, 25, URect(122, 4, 232, 18)}};
    for (const auto& c : cases) {
        ANEffect* e = load(kSendSlot, "Edited");
        ASSERT_NE(e, nullptr);
        // Entry 3 gives the editor's width and entry 2 its height. An editor of 200 by 120 makes a
        // view of 200 by 165, with the toolbar's 45 added.
        control("Edited")->rect[3] = c.width;
        control("Edited")->rect[2] = 120;
        auto* w = keep(dynamic_cast<ORBFXEditor*>(open_plugin_editor(e)));
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(plat::win::pump_until_idle());
        EXPECT_FALSE(w->isGeneric());
        auto* view = dynamic_cast<ORBFXEditorView*>(w->content());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->toolbarHeight(), c.toolbar) << c.width;
        EXPECT_EQ(view->getFrame(), URect(0, 0, c.width, 120 + c.toolbar)) << c.width;
        EXPECT_EQ(clientOf(w).x, c.width);
        EXPECT_EQ(clientOf(w).y, 120 + c.toolbar);
        EXPECT_TRUE(plat::win::is_window(view->editorWindow()));
        EXPECT_EQ(plat::win::parent(view->editorWindow()), w->getHWND());
        UView* bar = view->getFirstSubview();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->getFrame(), URect(0, 0, c.width, c.toolbar));
        bool found = false;
        for (UView* v = bar->getFirstSubview(); v != nullptr; v = bar->subviewAfter(v)) found |= v->getFrame() == c.name;
        EXPECT_TRUE(found) << c.width;
        EXPECT_EQ(bar->subviewCount(), 5);   // on/off, both program steps, name, File
        // One in each round and not a running total, because the control block is set back to its
        // defaults at the end of the round.
        EXPECT_EQ(control("Edited")->editorOpens, 1);
        // The list is emptied before the window is closed by hand, so that it keeps no pointer to
        // a window that has gone.
        windows_.clear();
        w->close();
        ASSERT_TRUE(plat::win::pump_until_idle());
        EXPECT_EQ(control("Edited")->editorCloses, 1);
        *control("Edited") = PanelPluginControl{};
    }
}

TEST_F(PluginEditorTest, NoRectangleLeavesTheWindowAloneAndAnOffScreenOneIsMovedOn)
{
    setenv("PANEL_TEST_PROGRAMS", "1", 1);
    ANEffect* e = load(kSendSlot, "Edited");
    ASSERT_NE(e, nullptr);
    // Without a rectangle the view gets neither toolbar nor subviews, yet the plug-in's editor is
    // still opened in a native window.
    control("Edited")->giveRect = 0;
    auto* w = keep(dynamic_cast<ORBFXEditor*>(open_plugin_editor(e)));
    ASSERT_NE(w, nullptr);
    auto* view = dynamic_cast<ORBFXEditorView*>(w->content());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->toolbarHeight(), 0);
    EXPECT_EQ(view->subviewCount(), 0);
    EXPECT_TRUE(plat::win::is_window(view->editorWindow()));
    EXPECT_EQ(control("Edited")->editorOpens, 1);
    windows_.clear();
    w->close();
    ASSERT_TRUE(plat::win::pump_until_idle());

    // Taller than the screen: kept to it, and the window moved to (200, 300).
    control("Edited")->giveRect = 1;
    control("Edited")->rect[2] = 30000;
    control("Edited")->rect[3] = 300;
    w = keep(dynamic_cast<ORBFXEditor*>(open_plugin_editor(e)));
    ASSERT_NE(w, nullptr);
    view = dynamic_cast<ORBFXEditorView*>(w->content());
    UPoint at;
    w->getPosition(at);
    EXPECT_EQ(at, UPoint(200, 300));
    ASSERT_NE(gDesktop, nullptr);
    EXPECT_LE(view->getHeight(), gDesktop->getScreenRect().height() + 25);
    EXPECT_EQ(view->getFirstSubview()->subviewCount(), 3);   // one program: no steps
    windows_.clear();
    w->close();
    ASSERT_TRUE(plat::win::pump_until_idle());

    // A rectangle stored with the answer 0 (as a page editor answers) is the editor's size.
    control("Edited")->giveRect = 2;
    // The width of 300 from the step before still stands, so a height of 90 becomes 115 with the
    // toolbar.
    control("Edited")->rect[2] = 90;
    w = keep(dynamic_cast<ORBFXEditor*>(open_plugin_editor(e)));
    ASSERT_NE(w, nullptr);
    view = dynamic_cast<ORBFXEditorView*>(w->content());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->toolbarHeight(), 25);
    EXPECT_EQ(view->getFrame(), URect(0, 0, 300, 90 + 25));
}

TEST_F(PluginEditorTest, ReturnClosesOtherKeysGoToTheEditorAndOneWindowServesAPlugIn)
{
    ANEffect* e = load(kSendSlot, "Edited");
    ASSERT_NE(e, nullptr);
    auto* w = dynamic_cast<ORBFXEditor*>(open_plugin_editor(e));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(e->editorWindow, w);
    EXPECT_TRUE(e->editorOpen);
    EXPECT_EQ(open_plugin_editor(e), w);
    EXPECT_STREQ(w->getName().getText(), "Channel Effect 1 - Edited");
    EXPECT_TRUE(w->keyDown(UKeyStroke('a', 0, 0)));
    EXPECT_EQ(control("Edited")->editorCloses, 0);
    // A stroke with no character and virtual key 4, Return here, begins the close; the plug-in's
    // close count and the cleared links in e are checked after the pump.
    EXPECT_TRUE(w->keyDown(UKeyStroke(0, 4, 0)));
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(control("Edited")->editorCloses, 1);
    EXPECT_EQ(e->editorWindow, nullptr);
    EXPECT_FALSE(e->editorOpen);
    EXPECT_EQ(find_mixer_window("ORBFXEditor"), nullptr);
}

TEST_F(PluginEditorTest, TakingThePlugInOutClosesItsWindowFirst)
{
    ANEffect* e = load(kSendSlot, "Edited");
    ASSERT_NE(e, nullptr);
    // A second instance in the other send keeps the library and its control block loaded.
    ASSERT_EQ(install(kSendSlot, 1, "Edited"), 1);
    ASSERT_NE(open_plugin_editor(e), nullptr);
    PanelPluginControl* c = control("Edited");
    ASSERT_EQ(c->instances, 2);
    // Replacing the plug-in ends the instance behind e, so e is not used from here on. The checks
    // go through c, which the second instance keeps valid.
    ASSERT_EQ(install(kSendSlot, 0, "Plain"), 1);
    EXPECT_EQ(c->instances, 1);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(c->editorCloses, 1);
    EXPECT_EQ(find_mixer_window("ORBFXEditor"), nullptr);
}

TEST_F(PluginEditorTest, TheInsertEditorControlOpensTheGenericPanelOfSwayer)
{
    ANEffect* e = load(kInsertSlot, "Swayer", 4);
    ASSERT_NE(e, nullptr);
    value(4, kInsertEditorId).setValueByUser(1);
    // The change made by the user is delivered by the flush, so the window is looked for after it.
    flush();
    ORBFXEditor* w = editorOf(e);
    ASSERT_NE(w, nullptr);
    keep(w);
    EXPECT_TRUE(w->isGeneric());
    ASSERT_NE(dynamic_cast<ORBFXMulti*>(w->content()), nullptr);
    EXPECT_EQ(clientOf(w), UPoint(444, 71));
    UPoint at;
    w->getPosition(at);
    EXPECT_EQ(at, UPoint(200, 300));
    EXPECT_EQ(std::string(w->getName().getText()).rfind("Channel \"", 0), 0u);
    EXPECT_EQ(e->parameterView, w->content());
}

}  // namespace
}  // namespace mixerwindowtest
