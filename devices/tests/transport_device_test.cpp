// The transport device on the virtual clock with the real-time extension and the sequencer's
// transport behind it: what a change of each value commands, what the idle refresh copies back,
// winding, the slider, the setup switches' double clicks and the activity meters.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "devices/transport_device.h"
#include "framework/core/controller.h"
#include "framework/core/dependencies.h"
#include "framework/core/message.h"
#include "framework/core/string.h"
#include "realtime/keld32/tests/keld_fixture.h"
#include "sequencer/midi_output.h"
#include "sequencer/transport.h"
#include "shell/start/shell_state.h"
#include "song/files/song_file.h"
#include "song/model/records.h"

namespace {

// State behind the link functions set in SetUp. Those are lambdas without captures, so what they
// read has to be static, and since statics outlive a test, SetUp puts each of them back to its
// starting value.
struct Fakes {
    static inline uint32_t now = 1000;
    static inline int16_t click = 0;
    static inline bool modal = false;
    static inline bool button = false;
    static inline bool ctrl = false;
    static inline bool shift = false;
    static inline int32_t mouseX = 0;
    static inline bool arrangementActive = false;
    static inline int16_t panelShown = 1;
    static inline int16_t playAnswer = 1;   // what the record control answers for Play
    static inline std::vector<std::string> calls;
};

// A dependent that keeps the update codes it receives, so a test can check both how often it was
// told and with what.
class Heard : public CmObject {
public:
    CmObject* clone() const override { return nullptr; }
    void update(CmObject*, int32_t code) override { codes.push_back(code); }
    std::vector<int32_t> codes;
};

class TransportDeviceTest : public keld_test::KeldTest {
protected:
    void SetUp() override
    {
        KeldTest::SetUp();
        // The call returns the address of the time record as a number. Through this pointer the
        // tests read the clock's own running state and position, apart from what the device shows.
        glbtm = reinterpret_cast<TmTimeRecord*>(TM(40));
        reset_song_settings();
        reset_transport_link();
        Fakes::now = 1000;
        Fakes::click = 0;
        Fakes::modal = false;
        Fakes::button = Fakes::ctrl = Fakes::shift = false;
        Fakes::mouseX = 0;
        Fakes::arrangementActive = false;
        Fakes::panelShown = 1;
        Fakes::playAnswer = 1;
        Fakes::calls.clear();
        TransportLink& l = transport_link;
        static int16_t (*least)(int16_t) = nullptr;
        // Read after reset_transport_link, so it holds the default function. Without that reset,
        // the second test would pick up the wrapper below left by the first, and the wrapper would
        // call itself without end.
        least = l.record_control;
        l.record_control = [](int16_t type) -> int16_t {
            // Noted before the decision, so a refused Play still counts as one call. Other control
            // types pass through to the default whatever playAnswer says.
            Fakes::calls.push_back("record_control " + std::to_string(type));
            return type == kControlPlay && Fakes::playAnswer == 0 ? int16_t(0) : least(type);
        };
        l.front_window = []() -> ChildWindow* { return nullptr; };
        l.panel_open = [] { return Fakes::panelShown; };
        l.show_position = transport_show_position;
        l.apply_sync_settings = [] { Fakes::calls.push_back("sync settings"); };
        transport_device_link.tick_count = [] { return Fakes::now; };
        transport_device_link.double_click = [] { return Fakes::click; };
        transport_device_link.modal_dialog_open = [] { return Fakes::modal; };
        transport_device_link.open_sync_dialog = [] { Fakes::calls.push_back("sync dialog"); };
        transport_device_link.open_setup_dialog = [] { Fakes::calls.push_back("setup dialog"); };
        transport_device_link.open_mastertrack_editor = [] { Fakes::calls.push_back("tempo track editor"); };
        transport_device_link.modifier_down = [](int16_t mask) {
            // Mask bit 1 stands for Ctrl and bit 4 for Shift; a mask with neither bit gets false.
            return ((mask & 1) != 0 && Fakes::ctrl) || ((mask & 4) != 0 && Fakes::shift);
        };
        transport_device_link.mouse_button_down = [] { return Fakes::button; };
        transport_device_link.mouse_x_in_panel = [] { return Fakes::mouseX; };
        transport_device_link.arrangement_window_active = [] { return Fakes::arrangementActive; };
        // Tempo is in thousandths, so this is 120.000. It is set, along with position 0 below,
        // before the transport is created.
        TM(26, 120000);
        TM(5, 0, 0);
        TM(3, 0);
        ASSERT_EQ(transport_create(), 1);
        // Taking the activity bits also clears them, so the meters do not start lit from something
        // that happened earlier.
        take_midi_activity();
        device_ = new TransportDevice;
        positionDragging = false;
        // Cleared last, so that locates() counts just what the test body causes and not the
        // setup's own position changes.
        keld_test::notices().clear();
    }
    void TearDown() override
    {
        // The device goes first, while the transport and the link functions it works with are
        // still in place.
        device_->release();
        TM(1);
        TM(7, 0);
        TM(3, 0);
        transport_destroy();
        reset_transport_device_link();
        reset_transport_link();
        reset_transport_state();
        reset_song_settings();
        positionDragging = false;
        glbtm = nullptr;
        KeldTest::TearDown();
    }
    UValue* value(int32_t id) { return device_->getParameter(id); }
    int32_t v(int32_t id) { return value(id)->getValue(); }
    // Play, Stop, Fast forward, Rewind, Record.
    std::vector<int32_t> switches()
    {
        return {v(TransportDevice::kPlay), v(TransportDevice::kStop), v(TransportDevice::kForward),
                v(TransportDevice::kRewind), v(TransportDevice::kRecord)};
    }
    int count(const std::string& call) const
    {
        int n = 0;
        for (const std::string& c : Fakes::calls)
            n += c == call ? 1 : 0;
        return n;
    }
    // Counts the notices with code 3, the trace a locate leaves in the clock. Changing the shown
    // position alone adds none, which is how the slider test tells dragging from locating.
    int locates() const
    {
        int n = 0;
        for (const keld_test::Notice& notice : keld_test::notices())
            n += notice.code == 3 ? 1 : 0;
        return n;
    }
    TransportDevice* device_ = nullptr;
};

TEST_F(TransportDeviceTest, ParametersAreTheTableOfIdsWithTheDeviceAsOwner)
{
    EXPECT_STREQ(device_->getName().getText(), "Transport");
    // The constructor publishes the device in this global. The transport_ functions used by the
    // later tests take no device argument.
    EXPECT_EQ(theTransportDevice, device_);
    for (int32_t id : {1040, 1041, 1042, 1043, 1044, 1045, 1046, 1047, 1048, 4096, 4097, 4098, 4099, 4100, 4101,
                       4103, 4105, 4107, 4109, 4110, 4112, 4113, 4114}) {
        UValue* p = value(id);
        ASSERT_NE(p, nullptr) << id;
        EXPECT_EQ(p->getTag(), id);
        EXPECT_EQ(p->getOwner(), device_);
    }
    // These ids are the gaps in the table and the neighbours of its ends; they must give null and
    // not a nearby parameter.
    for (int32_t id : {0, 1039, 4102, 4104, 4106, 4108, 4111, 4115})
        EXPECT_EQ(value(id), nullptr) << id;
    EXPECT_TRUE(device_->isKindOf("PDevice"));
    EXPECT_EQ(switches(), (std::vector<int32_t>{0, 1, 0, 0, 0}));
}

TEST_F(TransportDeviceTest, ValueTextsAndRanges)
{
    struct Case {
        int32_t id, value;
        const char* text;
    };
    // Tempo text is padded to seven characters, and 1000, below the lower limit, shows as 30.000.
    // A signature packs the numerator above the low byte: 1028 is 4 * 256 + 4, and 1544 is 6 * 256
    // + 8.
    for (const Case& c : {Case{TransportDevice::kTempo, 120000, "120.000"}, Case{TransportDevice::kTempo, 95500, " 95.500"},
                          Case{TransportDevice::kTempo, 1000, " 30.000"}, Case{TransportDevice::kSignature, 1028, "04/04"},
                          Case{TransportDevice::kSignature, 1544, "06/08"}}) {
        value(c.id)->setValue(c.value);
        CmString text;
        value(c.id)->getText(text);
        EXPECT_STREQ(text.getText(), c.text) << c.value;
    }
    EXPECT_EQ(value(TransportDevice::kLeftLocator)->getMax(), 15358464);
    EXPECT_EQ(value(TransportDevice::kTime)->getMax(), 36000000);
    EXPECT_EQ(value(TransportDevice::kCycleMode)->getMin(), 1);
    EXPECT_EQ(value(TransportDevice::kCycleMode)->getMax(), 3);
}

TEST_F(TransportDeviceTest, PlayTwicePlaysOnceAndStopStopReturnsToTheLeftLocatorThenZero)
{
    transport_press_play();
    EXPECT_TRUE(glbtm->running != 0);
    EXPECT_EQ(switches(), (std::vector<int32_t>{1, 0, 0, 0, 0}));
    transport_press_play();
    EXPECT_EQ(count("record_control 4"), 1) << "a second Play only re-derives the switches";
    EXPECT_EQ(switches(), (std::vector<int32_t>{1, 0, 0, 0, 0}));

    transport_press_stop();
    EXPECT_EQ(glbtm->running, 0);
    EXPECT_EQ(switches(), (std::vector<int32_t>{0, 1, 0, 0, 0}));

    live_transport_block().left = 768;
    live_transport_block().right = 3072;
    // The stopped clock stands at 2000, past the left locator at 768. The first Stop goes back to
    // 768, and the second, already there, goes on to 0.
    TM(3, 2000);
    Heard heard;
    value(TransportDevice::kStop)->addDependent(&heard);
    transport_press_stop();
    EXPECT_EQ(glbtm->position, 768);
    // Stop was lit before the press, so its value does not change; the dependent must still hear
    // exactly one change.
    EXPECT_EQ(heard.codes, (std::vector<int32_t>{UValue::kChanged})) << "the Stop switch is told at once";
    transport_press_stop();
    EXPECT_EQ(glbtm->position, 0);
    // The listener lives on the stack and the device lasts until TearDown, so it must be taken off
    // before the test returns.
    value(TransportDevice::kStop)->removeDependent(&heard);
    EXPECT_EQ(switches(), (std::vector<int32_t>{0, 1, 0, 0, 0}));
}

// The request reaches the record control, but its 0 means the clock does not start. The switches
// have to follow that answer and not the press.
TEST_F(TransportDeviceTest, ARefusedPlayLeavesPlayDark)
{
    Fakes::playAnswer = 0;
    transport_press_play();
    EXPECT_EQ(count("record_control 4"), 1);
    EXPECT_EQ(switches(), (std::vector<int32_t>{0, 1, 0, 0, 0}));
    EXPECT_FALSE(device_->playing());
}

TEST_F(TransportDeviceTest, TheRefreshFollowsTheSequencersState)
{
    // Changes the tempo in the clock without telling the device; the refresh has to fetch it.
    TM(26, 95500);
    device_->refresh();
    EXPECT_EQ(v(TransportDevice::kTempo), 95500);
    // The clock starts behind the device's back (a key command): Play lights, Stop goes dark.
    transport_play();
    device_->refresh();
    EXPECT_EQ(switches(), (std::vector<int32_t>{1, 0, 0, 0, 0}));
    EXPECT_TRUE(device_->playing());
    transport_stop();
    device_->refresh();
    EXPECT_EQ(switches(), (std::vector<int32_t>{0, 1, 0, 0, 0}));
    // The shown position follows the clock while nothing winds; the displays show it.
    TM(3, 1536);
    device_->refresh();
    device_->refresh();
    EXPECT_EQ(v(TransportDevice::kSongPosition), 1536);
    // The time value carries the same raw number as the song position, not a converted one.
    EXPECT_EQ(v(TransportDevice::kTime), 1536);
    EXPECT_EQ(transport_shown_position(), 1536);
}

TEST_F(TransportDeviceTest, PanelBitsWaitWhileThePanelIsHidden)
{
    live_transport_block().left = 384;
    live_transport_block().right = 1536;
    toggle_cycle();
    Fakes::panelShown = 0;
    // Marks locators and cycle as changed while the panel is hidden. The refresh must neither copy
    // them nor drop the bits, or the panel would show old values once it opens.
    transport_state.panelRefresh |= kPanelLocators | kPanelCycle;
    device_->refresh();
    EXPECT_EQ(v(TransportDevice::kLeftLocator), 0);
    EXPECT_EQ(v(TransportDevice::kCycle), 0);
    EXPECT_EQ(transport_state.panelRefresh & (kPanelLocators | kPanelCycle), kPanelLocators | kPanelCycle);
    Fakes::panelShown = 1;
    device_->refresh();
    EXPECT_EQ(v(TransportDevice::kLeftLocator), 384);
    EXPECT_EQ(v(TransportDevice::kRightLocator), 1536);
    EXPECT_EQ(v(TransportDevice::kCycle), 1);
    // Once shown, the refresh copies the values and clears the bits, so the next one has nothing
    // left to do.
    EXPECT_EQ(transport_state.panelRefresh, 0);
}

TEST_F(TransportDeviceTest, RewindingStopsAtZeroAndReleasingLocatesThere)
{
    TM(3, 200);
    device_->refresh();
    value(TransportDevice::kRewind)->setValueByUser(1);
    EXPECT_TRUE(device_->windingBack());
    EXPECT_EQ(switches(), (std::vector<int32_t>{0, 1, 0, 1, 0}));
    // A plain step is 96: 200 goes to 104, then 8, then would go below zero and is held at 0,
    // where a further step leaves it.
    for (int32_t expected : {104, 8, 0, 0}) {
        device_->windStep();
        EXPECT_EQ(device_->shownPosition(), expected);
    }
    EXPECT_EQ(glbtm->position, 200) << "winding moves only what is shown";
    // Releasing the switch is what moves the clock, to the position shown at that moment.
    value(TransportDevice::kRewind)->setValueByUser(0);
    EXPECT_EQ(glbtm->position, 0);
    EXPECT_FALSE(device_->windingBack());
    EXPECT_EQ(switches(), (std::vector<int32_t>{0, 1, 0, 0, 0}));
}

TEST_F(TransportDeviceTest, WindingStepsFollowCtrlAndTheMouseOrTheActiveWindow)
{
    struct Case {
        bool button, ctrl, shift, arrangement;
        int32_t x, step;
    };
    // With mouse button and Ctrl the step depends on x: the figures fit 2 * x - 296 held between 1
    // and 10000, so 150 gives 4, 100 gives 1 and 6000 gives 10000. Without the button x is ignored
    // and the step is 96. An active arrangement window makes that 4 times larger, and Shift makes
    // either kind 8 times larger.
    const Case cases[] = {
        {true, true, false, false, 150, 4},      {true, true, false, false, 5000, 9704},
        {true, true, false, false, 6000, 10000}, {true, true, true, false, 6000, 80000},
        {true, true, false, false, 100, 1},      {false, true, false, false, 5000, 96},
        {false, false, false, true, 0, 384},     {false, false, true, false, 0, 768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " step " << c.step);
        TM(3, 1000);
        // Winding starts from the shown position, so the clock's 1000 has to be copied to the
        // display first.
        device_->refresh();
        value(TransportDevice::kForward)->setValueByUser(1);
        Fakes::button = c.button;
        Fakes::ctrl = c.ctrl;
        Fakes::shift = c.shift;
        Fakes::mouseX = c.x;
        Fakes::arrangementActive = c.arrangement;
        device_->windStep();
        EXPECT_EQ(device_->shownPosition(), 1000 + c.step);
        // Cleared before the release, so that no button or key of this case is still down when the
        // next one presses the switch.
        Fakes::button = Fakes::ctrl = Fakes::shift = false;
        value(TransportDevice::kForward)->setValueByUser(0);
        EXPECT_EQ(glbtm->position, 1000 + c.step);
    }
}

TEST_F(TransportDeviceTest, KeysWindWhileHeldAndLocateOnceAtTheEnd)
{
    // Statics again, because the lambdas below have no captures.
    static int held = 0;
    static TransportDevice* device = nullptr;
    device = device_;
    held = 3;
    transport_device_link.process_next_event = [] { device->windStep(); };
    // With held at 3 the condition is true three times and then false. The event hook winds one
    // step of 96 each time, so the clock ends at 288, reached by a single locate.
    transport_hold_forward([] { return held-- > 0; });
    EXPECT_EQ(glbtm->position, 3 * 96);
    EXPECT_EQ(v(TransportDevice::kForward), 0);
    EXPECT_EQ(locates(), 1);
    // A call while one runs returns at once.
    held = 2;
    // The nested call's condition is always true, so unless it returned at once this test would
    // hang. The outer call still winds its two steps, from 288 to 96.
    transport_device_link.process_next_event = [] { transport_hold_rewind([] { return true; }); device->windStep(); };
    transport_hold_rewind([] { return held-- > 0; });
    EXPECT_EQ(glbtm->position, 3 * 96 - 2 * 96);
}

TEST_F(TransportDeviceTest, DraggingTheSliderShowsThePositionAndReleasingLocatesOnce)
{
    transport_set_position_range(15360);
    UValue* slider = value(TransportDevice::kPositionSlider);
    EXPECT_EQ(slider->getMax(), 15360);
    // The lock stands for the mouse holding the slider. While it lasts, user changes move the
    // displays and leave the clock where it is.
    slider->lock();
    for (int32_t at : {1536, 3072, 4608}) {
        slider->setValueByUser(at);
        EXPECT_TRUE(positionDragging);
        EXPECT_EQ(v(TransportDevice::kSongPosition), at);
        device_->refresh();
        // The clock is still at 0 here, so a refresh that copied its position would pull the
        // display away from the mouse.
        EXPECT_EQ(v(TransportDevice::kSongPosition), at) << "the refresh leaves a dragged position alone";
    }
    EXPECT_EQ(locates(), 0);
    EXPECT_EQ(glbtm->position, 0);
    slider->unlock();
    // The same 4608 is sent once more after the unlock. The value does not change, yet this call
    // must end the drag and perform the one locate.
    slider->setValueByUser(4608);
    EXPECT_FALSE(positionDragging);
    EXPECT_EQ(locates(), 1);
    EXPECT_EQ(glbtm->position, 4608);
}

TEST_F(TransportDeviceTest, ADoubleClickOnASetupSwitchOpensItsDialogUnlessAModalDialogIsOpen)
{
    struct Case {
        int32_t id;
        int16_t click;
        bool modal;
        const char* opened;   // null: the switch's command ran
    };
    // A click count of 2 opens the dialog unless a modal one is up; then, as with counts of 1 or
    // 0, the switch does its ordinary job.
    const Case cases[] = {
        {TransportDevice::kSync, 2, false, "sync dialog"},
        {TransportDevice::kSync, 2, true, nullptr},
        {TransportDevice::kSync, 1, false, nullptr},
        {TransportDevice::kSetupSwitch, 2, false, "setup dialog"},
        {TransportDevice::kMaster, 2, false, "tempo track editor"},
        {TransportDevice::kMaster, 0, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " click " << c.click << " modal " << c.modal);
        Fakes::calls.clear();
        Fakes::click = c.click;
        Fakes::modal = c.modal;
        // Read anew for each case, since the plain presses change sync and the tempo track and
        // those changes stay for the cases after.
        const int16_t sync = get_sync();
        const uint8_t tempoTrack = transport_state.tempoTrack;
        const int32_t before = v(c.id);
        // Flips the switch the way a press would. After a double click the device has to put the
        // old value back and leave the sequencer's state alone.
        value(c.id)->setValueByUser(before != 0 ? 0 : 1);
        if (c.opened != nullptr) {
            EXPECT_EQ(Fakes::calls, (std::vector<std::string>{c.opened}));
            EXPECT_EQ(v(c.id), before) << "the switch stays as it was";
            EXPECT_EQ(get_sync(), sync);
            EXPECT_EQ(transport_state.tempoTrack, tempoTrack);
        } else if (c.id == TransportDevice::kSync) {
            EXPECT_NE(get_sync(), sync);
            EXPECT_EQ(count("sync settings"), 1);
        } else {
            // Reached by the kMaster case with click 0, as the setup switch has no plain press in
            // the table.
            EXPECT_NE(transport_state.tempoTrack, tempoTrack);
        }
    }
}

TEST_F(TransportDeviceTest, MetersJumpToTheTopAndFallOneStepPer50Ms)
{
    // Bit 1 marks output activity and bit 2, used further down, marks input.
    input_state_cells.activity->fetch_or(1);
    device_->refresh();
    EXPECT_EQ(v(TransportDevice::kMidiOutActivity), 14);
    EXPECT_EQ(v(TransportDevice::kMidiInActivity), 0);
    EXPECT_EQ(take_midi_activity(), 0) << "the refresh took the bits";
    const uint32_t last = Fakes::now;
    uint32_t reachedZero = 0;
    // The 2000 ms limit keeps a meter that does not fall from looping forever; reachedZero then
    // stays 0 and fails the lower bound.
    while (reachedZero == 0 && Fakes::now - last < 2000) {
        Fakes::now += 7;
        device_->refresh();
        if (v(TransportDevice::kMidiOutActivity) == 0)
            reachedZero = Fakes::now - last;
    }
    EXPECT_GE(reachedZero, 700u);
    // Fourteen steps of 50 ms take 700. Time moves 7 ms per refresh, so a step may be seen as late
    // as 56 ms, and 14 * 56 = 784 still fits under 800.
    EXPECT_LT(reachedZero, 800u);
    // Input activity lights the input meter alone.
    input_state_cells.activity->fetch_or(2);
    device_->refresh();
    EXPECT_EQ(v(TransportDevice::kMidiInActivity), 14);
    EXPECT_EQ(v(TransportDevice::kMidiOutActivity), 0);
}

TEST_F(TransportDeviceTest, TheIdleListHoldsTheDeviceOnceWhateverTheConnects)
{
    UController controller;
    int ticks = 0;
    static int* counter = nullptr;
    // The idle hook captures nothing and reaches the local counter through this static pointer.
    counter = &ticks;
    UControllerHooks hooks;
    hooks.idleTick = [](CmObject& client) {
        // Counts a client only if it answers the idle message with 0, so one tick shows both that
        // the device is listed once and how it answers.
        FMessage message(UController::kIdleMessage);
        *counter += client.handleMessage(message) == 0 ? 1 : 0;
    };
    controller.setHooks(hooks);
    device_->connect();
    device_->connect();
    controller.idlePass();
    EXPECT_EQ(ticks, 1);
    device_->disconnect();
    device_->disconnect();
    // The count stays at 1, so after the disconnects the controller no longer calls the device.
    controller.idlePass();
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(device_->connected());
}

TEST_F(TransportDeviceTest, BridgeSetsValuesFromTheSequencer)
{
    toggle_punch_in();
    // Copies both punch switches from the sequencer. Only punch-in was toggled, so punch-out must
    // stay 0.
    transport_show_punch();
    EXPECT_EQ(v(TransportDevice::kPunchIn), 1);
    EXPECT_EQ(v(TransportDevice::kPunchOut), 0);
    transport_show_cycle(true);
    EXPECT_EQ(v(TransportDevice::kCycle), 1);
    // With just its top bit set this is the most negative int32_t. The shown position must read 0
    // afterwards, not that number.
    transport_show_position(int32_t(0x80000000u) | 0);
    EXPECT_EQ(transport_shown_position(), 0);
    transport_show_position(3072);
    EXPECT_EQ(v(TransportDevice::kSongPosition), 3072);
    transport_set_left_locator(768);
    EXPECT_EQ(v(TransportDevice::kLeftLocator), 768);
    // Here the change runs the other way: the user's choice, in the range 1 to 3, has to reach the
    // sequencer.
    value(TransportDevice::kCycleMode)->setValueByUser(3);
    EXPECT_EQ(transport_cycle_record_mode(), 3);
    transport_toggle_sync();
    EXPECT_EQ(get_sync(), 1);
    // The sequencer's setting and the switch agree right after the toggle, without a refresh in
    // between.
    EXPECT_EQ(v(TransportDevice::kSync), 1);
}

}  // namespace
