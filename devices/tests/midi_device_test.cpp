/*
 * Checks how a MIDI device finds its partner ports by the names kept in the studio's settings, and
 * how its setup view edits those names. The fixture writes and reads the settings under "MIDI 1",
 * the name the device is built with, and connect() turns them into connections. The setup view
 * works the other way: a menu choice stays pending until an "Apply" message stores it and
 * reconnects. The studio is one shared instance, so SetUp loads an empty setup and TearDown clears
 * it to keep the tests apart.
 */
#include "devices/midi_device.h"

#include <gtest/gtest.h>
#include <string>
#include "devices/midi.h"
#include "devices/studio.h"
#include "framework/core/class_registry.h"
#include "framework/core/message.h"
#include "framework/core/string.h"
#include "framework/ui/controls/option_menu.h"
#include "framework/ui/menus/menu.h"

namespace {

// The studio holds a synth (MIDI in and out), a keyboard (MIDI out) and an audio output that
// no MIDI menu lists, all published; the MIDI device under test has one input and one output.
class MidiDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PStudio& studio = PStudio::instance();
        // An empty setup, as the program starts without a setup file (an earlier clear
        // left none).
        CmString error;
        studio.loadSetup("", error);
        synth_ = new PDevice("Synth");
        synthOut_ = new PMidiOutput(synth_, "Synth Out");
        synthIn_ = new PMidiInput(synth_, "Synth In", nullptr);
        synth_->addOutput(synthOut_);
        synth_->addInput(synthIn_);
        keys_ = new PDevice("Keys");
        keysOut_ = new PMidiOutput(keys_, "Keys Out");
        keys_->addOutput(keysOut_);
        audioOut_ = new PMultiOutput(keys_, "Audio Out");
        keys_->addOutput(audioOut_);
        device_ = new PMidiDevice("MIDI 1");
        in_ = new PMidiInput(device_, "In", nullptr);
        out_ = new PMidiOutput(device_, "Out");
        device_->addInput(in_);
        device_->addOutput(out_);
        // The cast gives the braced list one element type; without it the loop could not deduce a
        // type from PDevice* and PMidiDevice*.
        for (PDevice* d : {synth_, keys_, static_cast<PDevice*>(device_)})
            studio.addDevice(d, 0);
        // The publishing order fixes the menu order the tests expect: "Synth Out" before "Keys
        // Out", so items 1 and 2 after "Not connected". The audio output sits between them on
        // purpose: a menu that counted it would put "Keys Out" at 3.
        for (PPort* p : {static_cast<PPort*>(synthOut_), static_cast<PPort*>(audioOut_),
                         static_cast<PPort*>(keysOut_), static_cast<PPort*>(synthIn_)})
            studio.publishPort(p);
    }
    void TearDown() override { PStudio::instance().clear(); }

    // Reaches device_ because the key is the device's name; renaming the device in SetUp means
    // changing it here and in setting() too. The new string is handed to the studio and not
    // released here.
    static void set(const char* key, const char* text)
    {
        PStudio::instance().setSetting("MIDI 1", key, new CmString(text));
    }
    static std::string setting(const char* key)
    {
        CmString* text = PStudio::instance().getSetting("MIDI 1", key);
        return text != nullptr ? text->getText() : "<none>";
    }
    // The option menu of a row (0 input, 1 output) of a setup view.
    static UOptionMenu* row(PMidiSetupView& view, int32_t index)
    {
        // The first subview is the frame around the rows, and the menus are its direct subviews in
        // row order. The index is not checked and the cast trusts the subview to be an option
        // menu, so pass a row that exists.
        UView* frame = view.getFirstSubview();
        UView* menu = frame->getFirstSubview();
        for (int32_t i = 0; i < index; ++i)
            menu = frame->subviewAfter(menu);
        return static_cast<UOptionMenu*>(menu);
    }
    // An answer of 1 means the view took the message; other names get 0, as "Cancel" does in the
    // last test.
    static void apply(PMidiSetupView& view)
    {
        FMessage message("Apply");
        EXPECT_EQ(view.handleMessage(message), 1);
    }

    PDevice* synth_;
    PDevice* keys_;
    PMidiDevice* device_;
    PMidiOutput* synthOut_;
    PMidiInput* synthIn_;
    PMidiOutput* keysOut_;
    PMultiOutput* audioOut_;
    PMidiInput* in_;
    PMidiOutput* out_;
};

// Each side is stored with the port it is wired to, so the input names an output ("Keys Out") and
// the output names an input ("Synth In").
TEST_F(MidiDeviceTest, ConnectWiresBothSidesByTheStoredNamesAndSkipsMissingOnes)
{
    set(PMidiDevice::kInputDevice, "Keys");
    set(PMidiDevice::kInputPort, "Keys Out");
    set(PMidiDevice::kOutputDevice, "Synth");
    set(PMidiDevice::kOutputPort, "Synth In");
    EXPECT_TRUE(device_->connect());
    ASSERT_EQ(in_->getConnectionCount(), 1);
    EXPECT_EQ(in_->getConnection(0), keysOut_);
    ASSERT_EQ(out_->getConnectionCount(), 1);
    EXPECT_EQ(out_->getConnection(0), synthIn_);

    EXPECT_TRUE(device_->disconnect());
    EXPECT_EQ(in_->getConnectionCount(), 0);
    EXPECT_EQ(out_->getConnectionCount(), 0);

    // A vanished device and a vanished port leave their sides as they are.
    in_->connectTo(synthOut_);
    set(PMidiDevice::kInputDevice, "Gone");
    set(PMidiDevice::kOutputPort, "No Such Port");
    // The two sides fail at different steps: the input's device "Gone" is not found, while the
    // output's device "Synth" is found but has no such port. connect() still answers true, so its
    // result does not tell whether a side was wired.
    EXPECT_TRUE(device_->connect());
    EXPECT_EQ(in_->getConnection(0), synthOut_);
    EXPECT_EQ(out_->getConnectionCount(), 0);
    EXPECT_EQ(setting(PMidiDevice::kInputDevice), "Gone");  // kept for later
}

TEST_F(MidiDeviceTest, EditorIdsOpenTheWindowOrTheSetupView)
{
    // The caller gets a reference to what is opened, here and for the setup view below, and gives
    // it back with release().
    auto* window = static_cast<PMidiDeviceWindow*>(device_->openEditorWindow(PMidiDevice::kOwnWindow));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getFrame(), URect(50, 50, 450, 350));
    EXPECT_STREQ(window->getName().getText(), "MIDI Device Display");
    window->release();
    CmObject* view = device_->openEditorWindow(PMidiDevice::kSetupView);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isKindOf("PMidiSetupView"));
    EXPECT_EQ(static_cast<PMidiSetupView*>(view)->getDevice(), device_);
    view->release();
    // An id that is neither the window's nor the setup view's opens nothing: null from one call, 0
    // from the other.
    EXPECT_EQ(device_->openEditorWindow(102), nullptr);
    EXPECT_EQ(device_->openEditor(102), 0);

    CmObject* made = gClassRegistry->newInstance("PMidiDevice");
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(static_cast<PMidiDevice*>(made)->getName().getText(), "MIDI Device");
    made->release();
}

TEST_F(MidiDeviceTest, SetupViewListsOnlyMidiPortsAndShowsTheConnectedOnes)
{
    // Only the input is connected before the view is built, so its menu has to start on "Keys Out"
    // (item 2) and the output menu on item 0.
    in_->connectTo(keysOut_);
    PMidiSetupView view(device_);
    EXPECT_EQ(view.getFrame(), URect(250, 350));
    UOptionMenu* input = row(view, 0);
    UOptionMenu* output = row(view, 1);
    ASSERT_NE(input->getMenu(), nullptr);
    ASSERT_EQ(input->getMenu()->getItemCount(), 3);  // not the audio output
    EXPECT_STREQ(input->getMenu()->getItem(0)->getText().getText(), "Not connected");
    EXPECT_STREQ(input->getMenu()->getItem(1)->getText().getText(), "Synth Out");
    EXPECT_STREQ(input->getMenu()->getItem(2)->getText().getText(), "Keys Out");
    EXPECT_EQ(input->getValue()->getValue(), 2);
    EXPECT_EQ(input->getValue()->getTag(), PMidiSetupView::kInputTag);
    ASSERT_EQ(output->getMenu()->getItemCount(), 2);
    EXPECT_STREQ(output->getMenu()->getItem(1)->getText().getText(), "Synth In");
    EXPECT_EQ(output->getValue()->getValue(), 0);
    EXPECT_EQ(output->getValue()->getTag(), PMidiSetupView::kOutputTag);

    // Rows: spacing 8, height 20 (the scheme's metrics, or these without a scheme).
    const URect frame = view.getFirstSubview()->getFrame();
    EXPECT_EQ(frame.width(), 250 - 8);
    // One spacing goes above, between and below the rows: 2 * 20 + 3 * 8 = 64. With no rows the
    // same sum leaves 0 + 1 * 8 = 8, the height expected of the bare device's frame.
    EXPECT_EQ(frame.height(), 2 * 20 + 3 * 8);

    // Neither port: an empty frame as high as one spacing.
    PMidiDevice bare("Bare");
    PMidiSetupView empty(&bare);
    ASSERT_NE(empty.getFirstSubview(), nullptr);
    EXPECT_EQ(empty.getFirstSubview()->getFrame().height(), 8);
    EXPECT_EQ(empty.getFirstSubview()->subviewCount(), 0);
    // Without a device not even the empty frame is made, unlike the device without ports above.
    PMidiSetupView byName;
    EXPECT_EQ(byName.subviewCount(), 0);
}

TEST_F(MidiDeviceTest, ApplyStoresTheChoicesOnceAndReconnects)
{
    set(PMidiDevice::kOutputDevice, "Synth");
    set(PMidiDevice::kOutputPort, "Synth In");
    device_->connect();
    in_->connectTo(keysOut_);
    PMidiSetupView view(device_);

    // Choices stay pending until "Apply".
    row(view, 0)->getValue()->setValueByUser(0);  // "Not connected"
    EXPECT_EQ(setting(PMidiDevice::kInputDevice), "<none>");
    EXPECT_EQ(in_->getConnectionCount(), 1);
    apply(view);
    EXPECT_EQ(setting(PMidiDevice::kInputDevice), "");
    EXPECT_EQ(setting(PMidiDevice::kInputPort), "");
    EXPECT_EQ(in_->getConnectionCount(), 0);
    // The output row was not touched, so the reconnect has to bring it back from its stored names,
    // once and not twice.
    ASSERT_EQ(out_->getConnectionCount(), 1);
    EXPECT_EQ(out_->getConnection(0), synthIn_);

    row(view, 0)->getValue()->setValueByUser(1);
    apply(view);
    EXPECT_EQ(setting(PMidiDevice::kInputDevice), "Synth");
    EXPECT_EQ(setting(PMidiDevice::kInputPort), "Synth Out");
    EXPECT_EQ(in_->getConnection(0), synthOut_);

    // A second "Apply" has nothing pending and still reconnects.
    CmString* stored = PStudio::instance().getSetting("MIDI 1", PMidiDevice::kInputPort);
    // Cut outside the view, so that the count can return to 1 only if "Apply" connects again with
    // nothing pending.
    out_->disconnectAll();
    apply(view);
    // Compares pointers, not texts: storing the same text again would put a new string in place
    // and pass a text comparison.
    EXPECT_EQ(PStudio::instance().getSetting("MIDI 1", PMidiDevice::kInputPort), stored);
    EXPECT_EQ(out_->getConnectionCount(), 1);

    FMessage other("Cancel");
    EXPECT_EQ(view.handleMessage(other), 0);
}

}  // namespace
