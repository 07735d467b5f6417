// The transport panel over the shell's classic layer on the headless desktop, with the program's
// pictures and language texts, the real-time extension and the sequencer's transport behind
// the transport device: its layout, its pictures, clicks on its switches, labels and displays,
// and its end with the transport.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include "devices/studio.h"
#include "devices/transport_device.h"
#include "devices/transport_panel.h"
#include "sequencer/engine_steps.h"
#include "framework/core/class_registry.h"
#include "framework/core/message.h"
#include "framework/core/string.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/scheme.h"
#include "platform/gfx/gfx.h"
#include "realtime/keld32/internal.h"
#include "realtime/keld32/keld32.h"
#include "sequencer/transport.h"
#include "shell/devices/transport_window.h"
#include "shell/start/pending_services.h"
#include "shell/start/shell_state.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "song/files/song_file.h"
#include "song/model/records.h"

namespace {

// Ids the panel asked a value entry for, in click order. The hook that fills it is a lambda
// without captures, so the record lives at file scope.
std::vector<std::string> gEntries;
std::vector<int32_t> gLocates;   // where the extension told its clients it located
// Keeps the reported time when the code is 3 and drops other reports, so gLocates gains one entry
// per reported locate.
void noteLocate(int32_t code, int32_t a, int32_t)
{
    if (code == 3)
        gLocates.push_back(a);
}

// Builds the stack from the bottom up for each test: scheme, a client of the extension, the
// sequencer's transport, then the panel with its device. Much of this is program-wide state, such
// as glbtm and current_arrangement, so what SetUp changes there TearDown has to put back.
class TransportPanelTest : public toolkittest::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        auto* scheme = new UScheme;
        scheme->reloadColors();
        scheme->loadFonts();
        UScheme::makeCurrent(scheme);
        std::strcpy(client_.name, "TEST");
        client_.callback = noteLocate;
        gLocates.clear();
        // The answer is the key that TearDown hands back. A key that is not positive ends SetUp at
        // the next line.
        key_ = static_cast<int16_t>(MEM(0, &client_));
        ASSERT_GT(key_, 0);
        TM(51, 1);
        // Points at the extension's own time record, so the position and running flag the tests
        // read are live.
        glbtm = reinterpret_cast<TmTimeRecord*>(TM(40));
        reset_song_settings();
        reset_transport_link();
        // With no front window arrangement_window_active answers false, so winding uses kWindStep
        // and not the arrangement's step.
        transport_link.front_window = []() -> ChildWindow* { return nullptr; };
        TM(26, 120000);
        TM(3, 0);
        ASSERT_EQ(transport_create(), 1);
        // The song start, 768 and 3072 all differ, so the position alone tells which locator a
        // click went to.
        live_transport_block().left = 768;
        live_transport_block().right = 3072;
        // -1 means no arrangement, and the displays then ignore clicks. A test that wants entries
        // sets 0.
        current_arrangement = -1;
        UControllerHooks hooks;
        // Turns the controller's idle tick into the idle message, which the device answers with
        // refresh. run_ms relies on this path to bring the clock to the displays.
        hooks.idleTick = [](CmObject& client) {
            FMessage message(UController::kIdleMessage);
            client.handleMessage(message);
        };
        controller_->setHooks(hooks);
        gEntries.clear();
        transport_open();
        ASSERT_NE(theTransportWindow, nullptr);
        // Notes the id and returns 0 without touching the PanelValue, so a click on a display
        // edits nothing.
        transport_link.enter_panel_value = [](int16_t id, PanelValue*) -> int16_t {
            gEntries.push_back(std::to_string(id));
            return 0;
        };
        transport_show_panel(true);
        ASSERT_TRUE(plat::win::pump_until_idle());
    }
    // Undoes SetUp from the top down: the transport goes before the client's key is given back,
    // and the scheme stays current until the base fixture has finished its own teardown.
    void TearDown() override
    {
        TM(1);
        TM(3, 0);
        transport_destroy();
        reset_transport_link();
        reset_transport_state();
        reset_song_settings();
        current_arrangement = -1;
        glbtm = nullptr;
        MEM(1, static_cast<int>(key_));
        ToolkitTest::TearDown();
        UScheme::makeCurrent(nullptr);
    }
    // Lets the clock run, then one idle pass and what it drew.
    void run_ms(uint32_t ms)
    {
        // Comparing by signed difference keeps the loop right when the 32-bit millisecond count
        // wraps. run_ms(40) makes eight steps of 5 ms, which gives the timer thread at least 4 ms
        // of real time.
        const uint32_t until = plat::VirtualClock::instance().now_ms() + ms;
        // Reference for the wait further down, which lasts about 2 seconds at most (400 times 5
        // ms) and is skipped while the song is stopped.
        const int32_t before = glbtm->position;
        // The extension's timer thread runs the clock beside this thread: it gets a moment of
        // real time after every few virtual milliseconds to catch up.
        while (int32_t(plat::VirtualClock::instance().now_ms() - until) < 0) {
            plat::VirtualClock::instance().advance(5);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // A loaded machine can leave the timer thread behind the clock: while the song runs,
        // it gets real time until it has moved the position on.
        for (int i = 0; i < 400 && glbtm->running != 0 && glbtm->position <= before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The displays show what the tick before left as shown position: two ticks.
        the_controller->idlePass();
        // The device's refresh sets the displays first and copies the clock into its shown
        // position at the end, so this second pass displays what the first one stored.
        the_controller->idlePass();
        ASSERT_TRUE(plat::win::pump_until_idle());
    }
    // Takes client coordinates, the same as the frames in the layout test.
    void clickAt(int x, int y)
    {
        const plat::win::Point at = plat::win::client_to_screen(theTransportWindow->getHWND(), {x, y});
        plat::win::script_click(soon(5), at);
        ASSERT_TRUE(plat::win::pump_until_idle());
    }
    // Needs a live device and an id that getParameter knows.
    std::string text(int32_t id)
    {
        CmString out;
        theTransportDevice->getParameter(id)->getText(out);
        return out.getText();
    }

    // The extension is given its address in SetUp, so it has to outlive that call until the key is
    // handed back.
    MemClient client_{};
    int16_t key_ = 0;
};

TEST_F(TransportPanelTest, TheLayoutIsTheBackgroundsSizeWithTheControlsInOrder)
{
    EXPECT_EQ(transport_window(), theTransportWindow->getHWND());
    const plat::win::Rect client = plat::win::client_rect(theTransportWindow->getHWND());
    EXPECT_EQ(client.width(), 402);
    EXPECT_EQ(client.height(), 68);
    struct Placed {
        const char* kind;
        int32_t tag;   // the bound value's tag, 0 for none
        URect frame;
    };
    const Placed expected[] = {
        {"UImage", 0, URect(0, 0, 401, 68)},
        // A switch keeps its corner and takes the size of one frame of its strip.
        {"USwitch", 1040, URect(240, 41, 279, 65)},
        {"USwitch", 1041, URect(194, 41, 233, 65)},
        {"USwitch", 1042, URect(148, 41, 187, 65)},
        {"USwitch", 1043, URect(102, 41, 141, 65)},
        {"USwitch", 1044, URect(286, 41, 325, 65)},
        {"USwitch", 1047, URect(334, 3, 373, 19)},
        {"USwitch", 4098, URect(334, 25, 373, 41)},
        {"USwitch", 4100, URect(334, 47, 373, 63)},
        {"LumAdjustDisplay", 4096, URect(101, 6, 197, 19)},
        {"LumAdjustDisplay", 4105, URect(6, 5, 85, 18)},
        {"LumLabelDisplay", 0, URect(6, 22, 85, 37)},
        {"LumAdjustDisplay", 4107, URect(6, 39, 85, 52)},
        {"LumLabelDisplay", 0, URect(6, 56, 85, 71)},
        {"LumAdjustDisplay", 4109, URect(209, 4, 262, 22)},
        {"LumAdjustDisplay", 4110, URect(273, 4, 326, 22)},
        {"UBitmapSlider", 4112, URect(99, 28, 328, 37)},
        {"UBitmapScale", 4113, URect(383, 9, 393, 22)},
        {"UBitmapScale", 4114, URect(383, 39, 393, 52)},
    };
    // Fatal, because the walk below pairs views with rows by position: one view too many or too
    // few would shift the rest.
    ASSERT_EQ(theTransportWindow->subviewCount(), int32_t(std::size(expected)));
    UView* view = theTransportWindow->getFirstSubview();
    for (const Placed& p : expected) {
        SCOPED_TRACE(p.kind + std::string(" ") + std::to_string(p.tag));
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->isA(p.kind));
        EXPECT_EQ(view->getFrame(), p.frame);
        // Rows with tag 0, the background and the two labels, skip the cast to UControl and have
        // just their kind and frame checked.
        if (p.tag != 0)
            EXPECT_EQ(static_cast<UControl*>(view)->getValue()->getTag(), p.tag);
        view = theTransportWindow->subviewAfter(view);
    }
    EXPECT_TRUE(theTransportDevice->connected());
}

TEST_F(TransportPanelTest, ThePanelPaintsItsPictures)
{
    // Reads the composed screen and not the view, so placing and painting are checked together.
    const auto pixel = [](int x, int y) {
        const plat::win::Point at = plat::win::client_to_screen(theTransportWindow->getHWND(), {x, y});
        return plat::gfx::screen_surface().rgb(at.x, at.y);
    };
    // The background's dark grey beside the meters, a meter's unlit well, the Play switch's
    // dark symbol on its grey key; Play lights its symbol once pressed.
    EXPECT_EQ(pixel(398, 30), 0x808080u);
    EXPECT_EQ(pixel(384, 11), 0x000000u);
    // Play spans 240 to 279 and 41 to 65, so offset (19, 12) is its middle, on the symbol. Offset
    // 30 lands beside the symbol on the key.
    EXPECT_EQ(pixel(240 + 19, 41 + 12), 0x000000u);
    EXPECT_EQ(pixel(240 + 30, 41 + 12), 0xC0C0C0u);
    transport_press_play();
    run_ms(40);
    EXPECT_EQ(pixel(240 + 19, 41 + 12), 0x00FF00u);
}

TEST_F(TransportPanelTest, JapaneseUsesItsOwnSyncAndTempoTrackPictures)
{
    const auto numberOf = [](TransportWindow::Picture role) {
        return static_cast<UBitmapResource*>(TransportWindow::picture(role))->getResource().getId();
    };
    for (const uint8_t language : {uint8_t(UFont::kJapaneseLanguage), uint8_t(9)}) {
        const bool japanese = language == UFont::kJapaneseLanguage;
        SCOPED_TRACE(int(language));
        // The language has to be recorded before the pictures are made again. Language 9 comes
        // second, so the test does not end with the Japanese pictures loaded.
        UFont::recordInterfaceLanguage(language);
        TransportWindow::freePictures();
        TransportWindow::makePictures();
        EXPECT_EQ(numberOf(TransportWindow::kSyncPicture), japanese ? 1710 : 17107);
        EXPECT_EQ(numberOf(TransportWindow::kMasterPicture), japanese ? 1712 : 17108);
        EXPECT_EQ(numberOf(TransportWindow::kCyclePicture), 17106);
        // The height must hold for both languages, since a switch takes its size from one frame of
        // its strip.
        EXPECT_EQ(TransportWindow::picture(TransportWindow::kSyncPicture)->getHeight(), 65);
        EXPECT_EQ(TransportWindow::picture(TransportWindow::kBackground)->getWidth(), 402);
    }
}

TEST_F(TransportPanelTest, PlayClickedOnThePanelRunsThePositionDisplay)
{
    const std::string atStart = text(TransportDevice::kSongPosition);
    clickAt(240 + 19, 41 + 12);
    EXPECT_NE(glbtm->running, 0);
    EXPECT_EQ(theTransportDevice->getParameter(TransportDevice::kPlay)->getValue(), 1);
    std::vector<int32_t> shown;
    for (int i = 0; i < 6; ++i) {
        run_ms(500);
        shown.push_back(theTransportDevice->getParameter(TransportDevice::kSongPosition)->getValue());
        EXPECT_LE(shown.back(), glbtm->position) << "the position heard lags the clock";
    }
    // Starts at the third sample: the second need not exceed the first, as the heard position lags
    // the clock and may still be at the start.
    for (size_t i = 2; i < shown.size(); ++i)
        EXPECT_GT(shown[i], shown[i - 1]) << "step " << i;
    EXPECT_GT(shown.back(), 384);
    EXPECT_NE(text(TransportDevice::kSongPosition), atStart);
    clickAt(194 + 19, 41 + 12);
    EXPECT_EQ(glbtm->running, 0);
    run_ms(40);
    EXPECT_EQ(theTransportDevice->getParameter(TransportDevice::kStop)->getValue(), 1);
}

TEST_F(TransportPanelTest, TheLeftLocatorLabelLocatesThereWhilePlayingOn)
{
    // The extension tells its clients the time it located to: the left locator's.
    TM(3, 768);
    // Kept as reported instead of assuming 768, so the later comparison does not depend on the
    // unit the extension reports in.
    const std::vector<int32_t> atLeft = gLocates;
    ASSERT_FALSE(atLeft.empty());
    transport_press_play();
    // At most 100 rounds of 100 virtual ms. The target, 768 + 384 = 1152, is well past the
    // locator, so the jump back is a real move.
    for (int i = 0; i < 100 && glbtm->position <= 768 + 384; ++i)
        run_ms(100);
    ASSERT_GT(glbtm->position, 768 + 384);
    gLocates.clear();
    // Hits the label from (6, 22) to (85, 37), below the left locator's display. Exactly one
    // locate may follow.
    clickAt(40, 28);
    EXPECT_EQ(gLocates, (std::vector<int32_t>{atLeft.back()}));
    EXPECT_NE(glbtm->running, 0) << "play continues";
    transport_press_stop();
    // The lower label belongs to the right locator. With the song stopped the position can be
    // compared exactly.
    clickAt(40, 62);
    EXPECT_EQ(glbtm->position, 3072);
}

TEST_F(TransportPanelTest, ADisplayClickOpensItsEntryOnlyWithAnArrangement)
{
    clickAt(150, 12);
    clickAt(240, 12);
    EXPECT_TRUE(gEntries.empty());
    current_arrangement = 0;
    clickAt(150, 12);   // song position
    clickAt(240, 12);   // tempo
    clickAt(300, 12);   // signature
    clickAt(40, 45);    // right locator
    // Song position and right locator pass their values' tags, while tempo and signature pass 21
    // and 23 although their values carry 4109 and 4110.
    EXPECT_EQ(gEntries, (std::vector<std::string>{"4096", "21", "23", "4107"}));
}

TEST_F(TransportPanelTest, ModeTextsAndTheModeSwitchStepRound)
{
    struct Case {
        int32_t id, value;
        std::string text;
    };
    for (const Case& c : {Case{TransportDevice::kRecordMode, 1, "Replace"}, Case{TransportDevice::kRecordMode, 0, "Merge"},
                          Case{TransportDevice::kCycleMode, 1, "Mix"}, Case{TransportDevice::kCycleMode, 3, "Keep Last"}}) {
        theTransportDevice->getParameter(c.id)->setValue(c.value);
        EXPECT_EQ(text(c.id), c.text);
    }
    for (const char* name : {"LumModeSwitch", "LumAdjustDisplay", "LumLabelDisplay"}) {
        CmObject* made = gClassRegistry->newInstance(name);
        ASSERT_NE(made, nullptr) << name;
        EXPECT_TRUE(made->isA(name));
        static_cast<UView*>(made)->release();
    }
    // The loop above left the cycle mode at 3, so the first press wraps to 1 and the three presses
    // give 1, 2, 3. Reading the sequencer's mode shows that each press went through the device.
    auto* mode = new LumModeSwitch(URect(0, 0, 40, 12), theTransportDevice->getParameter(TransportDevice::kCycleMode));
    std::vector<int32_t> seen;
    for (int i = 0; i < 3; ++i) {
        mode->mouseDown(UPoint(1, 1));
        seen.push_back(transport_cycle_record_mode());
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
    mode->release();
}

TEST_F(TransportPanelTest, CloseTakesThePanelTheDeviceAndTheStudiosDevices)
{
    EXPECT_EQ(PStudio::instance().deviceCount(), 1);
    transport_close();
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(theTransportWindow, nullptr);
    EXPECT_EQ(theTransportDevice, nullptr);
    EXPECT_FALSE(transport_window());
    EXPECT_EQ(PStudio::instance().deviceCount(), 0);
    transport_show_panel(true);   // nothing left to show
    transport_press_play();
    EXPECT_EQ(glbtm->running, 0);
}


TEST_F(TransportPanelTest, TheSequencersPanelPositionIsTheShownOneWhileWindingAndTheSongsWithoutADevice)
{
    ASSERT_NE(theTransportDevice, nullptr);
    UValue* forward = theTransportDevice->getParameter(TransportDevice::kForward);
    // Same as holding the switch down: wind takes the clock's position as the starting point.
    forward->setValueByUser(1);
    // One step by hand, without an idle pass, moves the shown position while the song's stays.
    theTransportDevice->windStep();
    const int32_t shown = theTransportDevice->shownPosition();
    EXPECT_GT(shown, glbtm->position) << "winding runs ahead of the song position";
    EXPECT_EQ(get_panel_position(), shown);
    forward->setValueByUser(0);
    transport_close();
    ASSERT_TRUE(plat::win::pump_until_idle());
    // With the device gone the panel position has to come from the song's record, so a value
    // written there must come back unchanged.
    glbtm->position = 4321;
    EXPECT_EQ(get_panel_position(), 4321);
}

}  // namespace
