// The effect slot rows and windows over the real plug-in host: the controls of each layout,
// plug-in choice through the menu, push buttons acting once, one panel refresh per idle tick,
// the layout pass of each window kind, the master send strip and how the windows open.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "framework/core/controller.h"
#include "framework/core/key_stroke.h"
#include "framework/ui/controls/knob.h"
#include "framework/ui/controls/switch.h"
#include "framework/ui/windows/desktop.h"
#include "mixer/container_value.h"
#include "mixer/effect_host.h"
#include "mixer/loaded_plugin.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_window_links.h"
#include "mixer/windows/effect_displays.h"
#include "mixer/windows/effect_rack.h"
#include "mixer/windows/effect_windows.h"
#include "mixer/windows/mixer_menus.h"
#include "mixer/windows/mixer_pictures.h"
#include "mixer/windows/plugin_editor.h"
#include "mixer/windows/tests/effect_fixture.h"

namespace mixerwindowtest {
namespace {

// Installs plug-ins through the mixer device, opens the effect windows and checks the rows, strips
// and client sizes that the layout pass leaves. A row is 71 high for a plug-in without its own
// editor, 49 for one that has it and 22 for an empty slot, and the expected tops and window
// heights are sums of these. Helpers find rows and strips by walking the subviews, so an index
// into them matches the slot number. Windows handed to keep are closed by the fixture, so a test
// that closes one itself must not leave it on that list.
class EffectRackTest : public EffectWindowTest {
protected:
    ORBFXWindow* open(int32_t windowId)
    {
        EXPECT_EQ(device->openEditor(windowId), 1);
        flush();
        // Any id other than the send and master ones is looked up as the instrument window, so
        // another window kind would need a branch of its own here.
        const char* cls = windowId == kSendEffectsWindow    ? "ORBFXWindow"
                          : windowId == kMasterEffectsWindow ? "ORBMFXWindow"
                                                             : "ORBSynFXWindow";
        auto* w = dynamic_cast<ORBFXWindow*>(find_mixer_window(cls));
        EXPECT_NE(w, nullptr) << cls;
        return keep(w);
    }
    static std::vector<ORBFXRack*> racks(ORBFXWindow* w)
    {
        std::vector<ORBFXRack*> out;
        for (UView* v = w->getFirstSubview(); v != nullptr; v = w->subviewAfter(v))
            if (auto* r = dynamic_cast<ORBFXRack*>(v)) out.push_back(r);
        return out;
    }
    static ORBMasterSend* strip(ORBFXWindow* w, int32_t n)
    {
        int32_t i = 0;
        for (UView* v = w->getFirstSubview(); v != nullptr; v = w->subviewAfter(v))
            if (auto* s = dynamic_cast<ORBMasterSend*>(v); s != nullptr && i++ == n) return s;
        return nullptr;
    }
    static UPoint client(ORBFXWindow* w)
    {
        UPoint size;
        w->getClientSize(size);
        return size;
    }
    // The subview of the rack placed at that rectangle (a switch takes its picture's size).
    template <class C>
    static C* controlAt(ORBFXRack* rack, const URect& frame)
    {
        // Only the left and top edges are compared, so the right and bottom of the rectangles
        // passed in have no effect. A view of another class at the same corner is passed over and
        // the search goes on.
        for (UView* v = rack->getFirstSubview(); v != nullptr; v = rack->subviewAfter(v))
            if (v->getFrame().left == frame.left && v->getFrame().top == frame.top)
                if (auto* c = dynamic_cast<C*>(v)) return c;
        return nullptr;
    }
    void idleTick()
    {
        // Panel refreshes wait for the controller's idle pass, so a test that expects a repaint
        // after a parameter change has to call this first.
        if (the_controller != nullptr) the_controller->idlePass();
        flush();
    }
};

TEST_F(EffectRackTest, EachLayoutBuildsItsControls)
{
    ASSERT_EQ(install(kSendSlot, 0, "Plain"), 1);
    ASSERT_EQ(install(kSendSlot, 1, "Edited"), 1);
    ORBFXWindow* w = open(kSendEffectsWindow);
    ASSERT_NE(w, nullptr);
    std::vector<ORBFXRack*> rows = racks(w);
    // Slot 0 holds a plug-in without an editor and gets the full row; slot 1 holds one with an
    // editor and gets the compact row. With both taken there is no empty row to show.
    ASSERT_EQ(rows.size(), 2u);

    ORBFXRack* full = rows[0];
    EXPECT_EQ(full->layout(), ORBFXRack::kFull);
    EXPECT_EQ(full->getFrame(), URect(38, 0, 482, 71));
    EXPECT_EQ(full->subviewCount(), 14);
    ASSERT_NE(full->display(), nullptr);
    EXPECT_TRUE(full->display()->isA("ORBFXDisplay"));
    EXPECT_EQ(full->display()->getFrame(), URect(36, 7, 219, 62));
    ASSERT_NE(full->knob(), nullptr);
    EXPECT_EQ(full->knob()->getFrame(), URect(232, 13, 272, 53));
    EXPECT_EQ(full->knob()->getValue()->getMax(), 32767);
    EXPECT_EQ(full->typeMenu()->getFrame(), URect(365, 13, 438, 26));
    EXPECT_NE(controlAt<ORBFileMenu>(full, URect(399, 30, 438, 43)), nullptr);
    ANEffect* plain = host->effectAt(kSendSlot, -1, 0);
    // Opening the window also registers the row with the effect as its parameter view.
    EXPECT_EQ(plain->parameterView, full);
    // The program buttons are the slot's own values; the mode switches follow the mode.
    EXPECT_EQ(controlAt<USwitch>(full, URect(314, 13, 336, 29))->getValue(),
              plain->valueContainer->valueForTag(ORBContainerValue::kUpTag));
    EXPECT_EQ(controlAt<USwitch>(full, URect(292, 13, 314, 29))->getValue(),
              plain->valueContainer->valueForTag(ORBContainerValue::kDownTag));
    // A freshly installed effect starts in program mode, so exactly one of the two mode switches
    // is on.
    EXPECT_EQ(full->programModeSwitch()->getValue()->getValue(), 1);
    EXPECT_EQ(full->pageModeSwitch()->getValue()->getValue(), 0);

    ORBFXRack* compact = rows[1];
    EXPECT_EQ(compact->layout(), ORBFXRack::kCompact);
    // The row starts where the full one ends: 71 + 49 = 120, which is also the client height. The
    // left 38 pixels belong to the send strips.
    EXPECT_EQ(compact->getFrame(), URect(38, 71, 482, 120));
    EXPECT_EQ(compact->subviewCount(), 7);
    EXPECT_TRUE(compact->display()->isA("ORBFXSmallDisplay"));
    EXPECT_EQ(compact->knob(), nullptr);
    EXPECT_EQ(compact->typeMenu()->getFrame(), URect(365, 7, 438, 20));
    EXPECT_NE(controlAt<USwitch>(compact, URect(236, 5, 275, 21)), nullptr);
    EXPECT_EQ(client(w).x, 482);
    EXPECT_EQ(client(w).y, 120);

    // The choice value's owner is the rack, so the empty slot's text is the effect one.
    EXPECT_EQ(mixer_rack_kind(full), kSendSlot);
    // A view that is not a rack has no slot kind and yields -1.
    EXPECT_EQ(mixer_rack_kind(w), -1);
}

TEST_F(EffectRackTest, ChoosingSwayerThenTheFirstEntryFillsAndEmptiesTheSlot)
{
    ORBFXWindow* w = open(kSendEffectsWindow);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->getName().getText(), "ORB Send Effects");
    EXPECT_EQ(client(w).x, 482);
    // With no plug-in at all the window still shows the first slot as an empty row, so that there
    // is a menu to choose from.
    EXPECT_EQ(client(w).y, 22);
    ORBFXRack* rack = racks(w)[0];
    ASSERT_EQ(rack->subviewCount(), 1);
    EXPECT_EQ(rack->typeMenu()->getFrame(), URect(365, 3, 438, 16));
    EXPECT_FALSE(strip(w, 0)->knob()->isVisible());

    // The menu's press runs while the layout pass rebuilds the row under it.
    menu_script.choose = "Swayer";
    pressWith(rack->typeMenu(), {});
    ASSERT_NE(host->effectAt(kSendSlot, -1, 0), nullptr);
    // The rack pointer taken before the choice is still the row: the layout pass changes the
    // controls inside it and its frame, not the rack object.
    EXPECT_EQ(rack->layout(), ORBFXRack::kFull);
    EXPECT_EQ(rack->getFrame().height(), 71);
    // The filled slot is followed by the next empty one, so the window grows to 93 rather than 71.
    EXPECT_EQ(client(w).y, 71 + 22);
    EXPECT_TRUE(strip(w, 0)->knob()->isVisible());
    idleTick();

    menu_script.choose = "No Effect";
    pressWith(rack->typeMenu(), {});
    EXPECT_EQ(host->effectAt(kSendSlot, -1, 0), nullptr);
    EXPECT_EQ(rack->layout(), ORBFXRack::kEmpty);
    EXPECT_EQ(rack->subviewCount(), 1);
    EXPECT_EQ(client(w).y, 22);
    idleTick();
}

TEST_F(EffectRackTest, APushButtonActsOncePerPress)
{
    // Twelve parameters make four pages of three. The count has to be set before install, as the
    // host takes it before the library is loaded.
    setenv("PANEL_TEST_PARAMETERS", "12", 1);
    ASSERT_EQ(install(kSendSlot, 0, "Plain"), 1);
    ANEffect* e = host->effectAt(kSendSlot, -1, 0);
    host->setEffectActive(e, true);
    ORBFXWindow* w = open(kSendEffectsWindow);
    ASSERT_NE(w, nullptr);
    ORBFXRack* rack = racks(w)[0];
    auto* pageUp = controlAt<USwitch>(rack, URect(314, 29, 336, 45));
    ASSERT_NE(pageUp, nullptr);
    click(screenOf(pageUp, 5, 5));
    flush();
    // One page is three parameters, so a single action goes from 0 to 3. A button that acted on
    // release as well would end at 6.
    EXPECT_EQ(host->selectedParameter(e), 3);
    // The button's value has dropped back to 0, ready for the next press.
    EXPECT_EQ(pageUp->getValue()->getValue(), 0);
    // Paging also switches the effect to mode 1, and the two mode switches follow: page on,
    // program off.
    EXPECT_EQ(host->effectMode(e), 1);
    EXPECT_EQ(rack->pageModeSwitch()->getValue()->getValue(), 1);
    EXPECT_EQ(rack->programModeSwitch()->getValue()->getValue(), 0);
    EXPECT_EQ(static_cast<ORBFXDisplay*>(rack->display())->state().line(1).getText(), std::string("PAGE 2    "));

    auto* nextParameter = controlAt<USwitch>(rack, URect(314, 45, 336, 61));
    click(screenOf(nextParameter, 5, 5));
    flush();
    EXPECT_EQ(host->selectedParameter(e), 4);

    // The knob in parameter mode sets the selected parameter.
    rack->knob()->getValue()->setValueByUser(32767);
    flush();
    EXPECT_FLOAT_EQ(host->getParameter(e, 4), 1.0f);
}

TEST_F(EffectRackTest, ManyParameterChangesRepaintThePanelOncePerTick)
{
    ASSERT_EQ(install(kSendSlot, 0, "Plain"), 1);
    ANEffect* e = host->effectAt(kSendSlot, -1, 0);
    host->setEffectActive(e, true);
    ORBFXWindow* w = open(kSendEffectsWindow);
    ASSERT_NE(w, nullptr);
    // Takes care of refreshes left from opening the window, so that the count taken next belongs
    // to a settled panel.
    idleTick();
    auto* panel = static_cast<ORBFXDisplay*>(racks(w)[0]->display());
    const int32_t paints = panel->state().paints;
    // Twenty different values, the last being 20/40 = 0.5. The panel shows just that one, as "50".
    for (int i = 1; i <= 20; ++i) host->setParameter(e, 0, float(i) / 40.0f);
    EXPECT_EQ(panel->state().paints, paints);   // nothing before the tick
    idleTick();
    EXPECT_EQ(panel->state().paints, paints + 1);
    EXPECT_EQ(std::string(panel->state().line(4).getText()), "50" + std::string(13, ' '));
    // A tick without a new change leaves the count alone.
    idleTick();
    EXPECT_EQ(panel->state().paints, paints + 1);
}

TEST_F(EffectRackTest, TheLayoutPassShowsUsedSlotsAndTheFirstEmptyAfterThem)
{
    // Instruments (used, empty, empty, empty): rows 1 and 2.
    ASSERT_EQ(install(kInstrumentSlot, 0, "EditedSynth"), 1);
    ORBFXWindow* synths = open(kInstrumentsWindow);
    ASSERT_NE(synths, nullptr);
    EXPECT_STREQ(synths->getName().getText(), "ORB Instruments");
    std::vector<ORBFXRack*> rows = racks(synths);
    ASSERT_EQ(rows.size(), 4u);
    // The rows go up to the first empty slot after the last used one: slot 0 is used, so slot 1 is
    // shown and 2 and 3 are hidden.
    const bool shown[] = {true, true, false, false};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(rows[size_t(i)]->isVisible(), shown[i]) << i;
    EXPECT_EQ(client(synths).y, 49 + 22);
    // Instruments have no send strip, so the window is 444 wide, 38 less than the send window's
    // 482.
    EXPECT_EQ(client(synths).x, 444);

    // Masters (used, empty, empty, used): all four, the empty ones between.
    ASSERT_EQ(install(kMasterSlot, 0, "Wide"), 1);
    ASSERT_EQ(install(kMasterSlot, 3, "Wide"), 1);
    ORBFXWindow* masters = open(kMasterEffectsWindow);
    ASSERT_NE(masters, nullptr);
    EXPECT_STREQ(masters->getName().getText(), "ORB Master Effects");
    // The last slot is in use, so no empty one follows it, while the empty slots 1 and 2 stay
    // visible because a used one comes after them.
    for (ORBFXRack* r : racks(masters)) EXPECT_TRUE(r->isVisible()) << r->slot();
    EXPECT_EQ(client(masters).y, 71 + 22 + 22 + 71);
    // The fourth row starts below one full and two empty rows: 71 + 22 + 22 = 115.
    EXPECT_EQ(racks(masters)[3]->getFrame().top, 115);
}

TEST_F(EffectRackTest, ExchangingForAPlugInWithItsOwnEditorShrinksTheRow)
{
    ASSERT_EQ(install(kSendSlot, 0, "Plain"), 1);
    ASSERT_EQ(install(kSendSlot, 1, "Plain"), 1);
    ORBFXWindow* w = open(kSendEffectsWindow);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(racks(w)[1]->getFrame().top, 71);
    // The knob's frame is relative to its strip, so 39 is its place within a full-height strip and
    // not in the window.
    EXPECT_EQ(strip(w, 1)->knob()->getFrame().top, 39);
    // Installing over a used slot exchanges the plug-in while the window is open. There is no
    // flush before the checks, so the layout has to be finished when the call returns.
    ASSERT_EQ(install(kSendSlot, 0, "Edited"), 1);
    EXPECT_EQ(racks(w)[0]->getFrame().height(), 49);
    EXPECT_EQ(racks(w)[0]->layout(), ORBFXRack::kCompact);
    EXPECT_EQ(racks(w)[1]->getFrame().top, 49);
    // The strip beside the second row moves up with it, or its knob would stand next to the wrong
    // slot.
    EXPECT_EQ(strip(w, 1)->getFrame().top, 49);
    EXPECT_EQ(strip(w, 0)->knob()->getFrame(), URect(6, 22, 28, 44));
    EXPECT_EQ(client(w).y, 49 + 71);
}

TEST_F(EffectRackTest, TheSendStripFollowsItsRowsLayoutAndMovesOnlyOnAChange)
{
    auto* s = add(new ORBMasterSend(URect(0, 0, 38, 22), device, 1));
    UBitmapKnob* knob = s->knob();
    ASSERT_NE(knob, nullptr);
    // The knob works on the device's own return level for strip 1, so there is no second copy of
    // the level to keep in step.
    EXPECT_EQ(knob->getValue(), device->getParameter(kReturnLevelId + 1));
    const struct {
        int32_t layout, top;
        bool visible;
    } cases[] = {{1, 39, true}, {0, 39, false}, {2, 22, true}, {0, 39, false}, {2, 22, true}, {1, 39, true}};
    for (const auto& c : cases) {
        s->setLayout(c.layout);
        EXPECT_EQ(s->layout(), c.layout);
        EXPECT_EQ(knob->getFrame(), URect(6, c.top, 28, c.top + 22)) << c.layout;
        EXPECT_EQ(knob->isVisible(), c.visible) << c.layout;
        EXPECT_EQ(s->getCurrent(), mixer_picture(c.layout == 0 ? 18075 : c.layout == 1 ? 18073 : 18074));
    }
    // The same layout again leaves the knob where it was put by hand.
    s->setSubviewFrame(knob, URect(1, 1, 23, 23), false);
    s->setLayout(1);
    EXPECT_EQ(knob->getFrame(), URect(1, 1, 23, 23));
}

TEST_F(EffectRackTest, WindowsOpenOnceAndReturnClosesThem)
{
    ORBFXWindow* w = open(kSendEffectsWindow);
    ASSERT_NE(w, nullptr);
    // The second request is answered with 1 as well, but it leads to the window that is already
    // open.
    EXPECT_EQ(device->openEditor(kSendEffectsWindow), 1);
    EXPECT_EQ(find_mixer_window("ORBFXWindow"), w);
    // Other keys are not the window's.
    EXPECT_FALSE(w->keyDown(UKeyStroke('a', 0, 0)));
    // The key closes the window, so it must leave the fixture's list first; TearDown would
    // otherwise call close on it again.
    windows_.clear();
    EXPECT_TRUE(w->keyDown(UKeyStroke(0, 4, 0)));
    ASSERT_TRUE(plat::win::pump_until_idle());
    flush();
    EXPECT_EQ(find_mixer_window("ORBFXWindow"), nullptr);

    // A channel's insert window: opened by its insert control, kept once, named after it.
    ASSERT_EQ(install(kInsertSlot, 0, "Plain", 2), 1);
    value(2, kInsertId).setValueByUser(1);
    flush();
    // Not passed to keep, because the test closes this window itself further down.
    auto* inserts = dynamic_cast<ORBIFXWindow*>(ch(2).insertWindow());
    ASSERT_NE(inserts, nullptr);
    EXPECT_EQ(std::string(inserts->getName().getText()).rfind("ORB Inserts - ", 0), 0u);
    EXPECT_EQ(racks(inserts)[0]->layout(), ORBFXRack::kFull);
    value(2, kInsertId).setValueByUser(1);
    flush();
    EXPECT_EQ(ch(2).insertWindow(), inserts);
    inserts->close();
    ASSERT_TRUE(plat::win::pump_until_idle());
    flush();
    // The channel has to drop its pointer when the window goes, or the insert control would lead
    // to a window that no longer exists.
    EXPECT_EQ(ch(2).insertWindow(), nullptr);
}

TEST_F(EffectRackTest, AnInsertRowsEditButtonIsTheChannelsInsertEditorButton)
{
    // Both layouts of a channel insert carry the button; it is the channel's own value, so the
    // editor window comes from the channel and bears its name: the generic panel for Swayer.
    const struct {
        const char* plugin;
        int32_t layout;
        URect button;
        bool generic;
    } cases[] = {{"Swayer", ORBFXRack::kFull, URect(399, 47, 438, 63), true},
                 {"Edited", ORBFXRack::kCompact, URect(236, 5, 275, 21), false}};
    // Each case gets its own channel, 2 and then 4, so the second finds an empty slot and no
    // insert window left from the first.
    int32_t channel = 2;
    for (const auto& c : cases) {
        ASSERT_EQ(install(kInsertSlot, 0, c.plugin, channel), 1) << c.plugin;
        ANEffect* e = host->effectAt(kInsertSlot, channel, 0);
        ASSERT_NE(e, nullptr);
        host->setEffectActive(e, true);
        value(channel, kInsertId).setValueByUser(1);
        flush();
        auto* inserts = keep(dynamic_cast<ORBIFXWindow*>(ch(channel).insertWindow()));
        ASSERT_NE(inserts, nullptr);
        ORBFXRack* row = racks(inserts)[0];
        EXPECT_EQ(row->layout(), c.layout) << c.plugin;
        auto* button = controlAt<USwitch>(row, c.button);
        ASSERT_NE(button, nullptr) << c.plugin;
        // Identity is what counts here: the row's switch holds the channel's value itself, so a
        // press in the row and one on the channel are the same event.
        EXPECT_EQ(button->getValue(), ch(channel).getParameter(kInsertEditorId)) << c.plugin;
        EXPECT_EQ(e->editorWindow, nullptr);
        // Up and down again imitates a press and release, and both come before the flush. The
        // editor has to open from this pair and stay open after the 0.
        button->getValue()->setValueByUser(1);
        button->getValue()->setValueByUser(0);
        flush();
        auto* editor = keep(dynamic_cast<ORBFXEditor*>(e->editorWindow));
        ASSERT_NE(editor, nullptr) << c.plugin;
        EXPECT_EQ(editor->isGeneric(), c.generic) << c.plugin;
        EXPECT_EQ(std::string(editor->getName().getText()).rfind("Channel \"", 0), 0u) << editor->getName().getText();
        // Pressed again, the same window comes forward.
        button->getValue()->setValueByUser(1);
        button->getValue()->setValueByUser(0);
        flush();
        // The editor was handed to keep after the first press. Since the same window is expected
        // here, it must not be added a second time.
        EXPECT_EQ(e->editorWindow, editor);
        channel += 2;
    }
    // The rows of other kinds keep a button of their own.
    ASSERT_EQ(install(kSendSlot, 0, "Edited"), 1);
    ORBFXWindow* sends = open(kSendEffectsWindow);
    ASSERT_NE(sends, nullptr);
    auto* own = controlAt<USwitch>(racks(sends)[0], URect(236, 5, 275, 21));
    ASSERT_NE(own, nullptr);
    // Here the value is owned by the rack, unlike the insert rows above, where it comes from the
    // channel.
    EXPECT_EQ(own->getValue()->getOwner(), racks(sends)[0]);
}

}  // namespace
}  // namespace mixerwindowtest
