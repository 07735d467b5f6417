// The MIDI mixer window on the headless desktop: its look in GM and GS, the GS and XG controls
// following the mode, one window at a time and the width limits.
#include "devices/gm_editor.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include "devices/gm_device.h"
#include "devices/gm_menus.h"
#include "devices/gm_values.h"
#include "framework/ui/tests/controls_test_support.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/windows/desktop.h"
#include "platform/win/host/headless.h"
#include "song/model/gm_setup.h"

namespace {

// Output that throws everything away: these tests look at windows, and nothing should reach a real
// MIDI port.
void dropShort(TrackRecord*, uint8_t, uint8_t, uint8_t) {}
void dropBlock(uint8_t, const uint8_t*, int32_t) {}

// Holds a connected device and, once a test has stored it, the editor window opened from it. The
// window shows the device's own values, so the device has to be there before the window opens and
// until it has closed.
class GMEditorTest : public controltest::ControlWindowTestOn<toolkittest::ToolkitTest> {
    using Base = controltest::ControlWindowTestOn<toolkittest::ToolkitTest>;

protected:
    void SetUp() override
    {
        Base::SetUp();
        // Made before any test opens a window, since the mixer draws with them.
        ASSERT_TRUE(GMEditor::makeBitmaps());
        gm_setup_record = initial_gm_setup();
        GMDevice::setOutput({&dropShort, &dropBlock});
        device = new GMDevice();
        ASSERT_TRUE(device->connect());
    }
    void TearDown() override
    {
        Base::TearDown();  // the windows go before the device
        device->release();
        GMDevice::setOutput(GMDevice::defaultOutput());
        gm_setup_record = initial_gm_setup();
    }
    // Opens the mixer through the device and lets the pending window messages run, so that layout
    // and painting are done before a test looks. The result may be null, which the callers check.
    GMEditor* open()
    {
        auto* opened = static_cast<GMEditor*>(device->openEditorWindow(0));
        EXPECT_TRUE(plat::win::pump_until_idle());
        return opened;
    }
    // The device strip and the first channel strip of the window.
    GMDeviceStrip* deviceStrip() const
    {
        // Searches the direct subviews by class name. The test must have set editor first; null
        // means that the window has no such strip.
        for (UView* v = editor->getFirstSubview(); v != nullptr; v = editor->subviewAfter(v))
            if (v->isKindOf("GMDeviceStrip"))
                return static_cast<GMDeviceStrip*>(v);
        return nullptr;
    }
    void expectLook(const char* golden)
    {
        // The picture is compared in screen coordinates, so the client area's corner is converted
        // first. The window frame is left out.
        UPoint corner(0, 0);
        editor->localToScreen(corner);
        UPoint size;
        editor->getClientSize(size);
        wintest::expect_golden({corner.x, corner.y, corner.x + size.x, corner.y + size.y}, golden);
    }

    GMDevice* device = nullptr;
    GMEditor* editor = nullptr;
};

TEST_F(GMEditorTest, TheMixerLooksAsApprovedInGMAndShowsItsGSControlsAtOnce)
{
    // The record is filled and applied before the window opens, so the first picture already shows
    // GM.
    gm_setup_record.mode = gm::kModeGM;
    device->loadSetup();
    device->applyMode();
    editor = open();
    ASSERT_NE(editor, nullptr);
    EXPECT_STREQ(editor->getName().getText(), "MIDI Mixer");
    GMDeviceStrip* strip = deviceStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->effectsShown());
    expectLook("gm_mixer_gm.png");

    // Goes the user's way, so that the device itself reacts. The deferred work and the messages
    // have to run before the strip and the picture are up to date. The strip is still the one
    // found in GM: the open window changes in place.
    device->getParameter(GMDevice::kMode)->setValueByUser(gm::kModeGS);
    controltest::flushDeferred();
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_TRUE(strip->effectsShown());
    expectLook("gm_mixer_gs.png");
}

TEST_F(GMEditorTest, OneWindowAtATimeWithWholeStripsAndAFixedHeight)
{
    editor = open();
    ASSERT_NE(editor, nullptr);
    // Keeps the window alive across the second open, whatever that does with its references;
    // released again below.
    editor->addRef();
    // Open already: brought forward, the values not loaded again.
    gm_setup_record.channels[0].volume = 10;
    EXPECT_EQ(device->openEditorWindow(0), editor);
    // The record now says 10, so a value of 100 proves that it was not read again.
    EXPECT_EQ(device->channel(0)->volume().getValue(), 100);
    editor->release();

    URect limits;
    editor->getSizeLimits(limits);
    // The width with all 16 channels: the left edge, the channel strips and the device strip.
    const int32_t full = GMEditor::kLeftEdge + 16 * GMEditor::kChannelWidth + GMEditor::kDeviceWidth;
    EXPECT_EQ(limits.left, GMEditor::kMinimumWidth);
    EXPECT_EQ(limits.right, full);  // the 1024-pixel screen holds every channel
    // Equal upper and lower bounds for the height allow no vertical sizing.
    EXPECT_EQ(limits.top, limits.bottom);
    UPoint client;
    editor->getClientSize(client);
    EXPECT_EQ(client.x, full);
    EXPECT_EQ(GMEditor::rememberedSize().x, full);
}

// Where each entry of a popup goes: a tag at the top, or a submenu's title with its tags.
struct PopupShape {
    // Tags of the entries that open no submenu, in menu order.
    std::vector<int32_t> top;
    std::vector<std::pair<std::string, std::vector<int32_t>>> submenus;
};
PopupShape shapeOf(UMenu& menu)
{
    PopupShape shape;
    for (int32_t i = 0; i < menu.getItemCount(); ++i) {
        UMenuItem* item = menu.getItem(i);
        // An entry with a submenu is recorded by the submenu's title and tags; its own tag is left
        // out.
        if (UMenu* sub = item->getSubmenu()) {
            std::vector<int32_t> tags;
            for (int32_t j = 0; j < sub->getItemCount(); ++j)
                tags.push_back(sub->getItem(j)->getTag());
            shape.submenus.emplace_back(sub->getTitle().getText(), tags);
        } else {
            shape.top.push_back(item->getTag());
        }
    }
    return shape;
}

TEST_F(GMEditorTest, ProgramMenusOfferKitsFlatAndProgramsByFamily)
{
    struct Case {
        int32_t mode;
        int32_t channel;
        std::vector<int32_t> top;
        size_t submenus;
    };
    // On the drum channel the kits stand directly in the popup, and XG lacks 56 and 127. A melodic
    // channel has nothing at the top, just 16 families.
    const Case cases[] = {{gm::kModeGM, 9, {0, 8, 16, 24, 25, 32, 40, 48, 56, 127}, 0},
                          {gm::kModeGS, 9, {0, 8, 16, 24, 25, 32, 40, 48, 56, 127}, 0},
                          {gm::kModeXG, 9, {0, 8, 16, 24, 25, 32, 40, 48}, 0},
                          {gm::kModeGM, 0, {}, 16}};
    for (const Case& c : cases) {
        // Puts both numbers in one trace: XG is mode 3, so its drum case reads 309.
        SCOPED_TRACE(c.mode * 100 + c.channel);
        device->getParameter(GMDevice::kMode)->setValue(c.mode);
        device->applyMode();
        UBitmapOptionMenu control(URect(30, 10), &device->channel(c.channel)->program(), nullptr, UPoint(0, 0), 1);
        // 3 is a program but not a kit, so the drum popups have no entry for it. Building the
        // popup must still leave it as it is.
        device->channel(c.channel)->program().setValue(3);
        UMenu* popup = control.makePopup();
        const PopupShape shape = shapeOf(*popup);
        EXPECT_EQ(shape.top, c.top);
        ASSERT_EQ(shape.submenus.size(), c.submenus);
        if (c.submenus > 0) {
            EXPECT_EQ(shape.submenus[0].first, "Piano");
            EXPECT_EQ(shape.submenus[15].first, "Special FX");
            // The last family starts at 15 * 8 = 120.
            EXPECT_EQ(shape.submenus[15].second, (std::vector<int32_t>{120, 121, 122, 123, 124, 125, 126, 127}));
        }
        EXPECT_EQ(device->channel(c.channel)->program().getValue(), 3);
        popup->release();
    }
}

TEST_F(GMEditorTest, EscapingThePopupChangesNothingAndTellsNobody)
{
    editor = open();
    ASSERT_NE(editor, nullptr);
    controltest::RecordingOwner owner;
    UValue& mode = *device->getParameter(GMDevice::kMode);
    // Takes the device's place as the listener, so any change the popup reports is recorded in
    // calls.
    mode.setOwner(&owner, GMDevice::kMode);
    UBitmapOptionMenu* control = nullptr;
    // The class is not enough to tell the mode's menu, so the value it is bound to is compared
    // too.
    for (UView* v = deviceStrip()->getFirstSubview(); v != nullptr; v = deviceStrip()->subviewAfter(v))
        if (v->isKindOf("UBitmapOptionMenu") && static_cast<UControl*>(v)->getValue() == &mode)
            control = static_cast<UBitmapOptionMenu*>(v);
    ASSERT_NE(control, nullptr);
    // Scripted ahead, because the popup is handled inside mouseDown and the test gets no turn
    // until it has closed.
    plat::win::script_key(soon(20), plat::win::Vk::Escape, true);
    plat::win::script_key(soon(25), plat::win::Vk::Escape, false);
    control->mouseDown(UPoint(2, 2));
    EXPECT_EQ(mode.getValue(), gm::kModeOff);
    EXPECT_TRUE(owner.calls.empty());
    // The recording owner is a local, while the value lives on with the device; it must not keep
    // pointing at it.
    mode.setOwner(device, GMDevice::kMode);
}

}  // namespace
