/*
 * Checks the studio's bookkeeping of devices, settings, setup files, published ports and panel
 * makers through its public calls. The noting devices append to one string list owned by the
 * fixture and reached through a file-level pointer, so the order of calls across several devices
 * can be compared as one sequence. The port case works on the shared studio instance, because a
 * port value is constructed without being handed a studio; the other cases build their own on the
 * stack. The fixture clears the shared instance after each test so that its devices and ports do
 * not carry over.
 */
#include "devices/studio.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>
#include "devices/device.h"
#include "devices/port.h"
#include "framework/app/command_manager.h"
#include "framework/core/message.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/views/view.h"

namespace {

// Points at the running test's list and is null outside a test, which is why a device checks it
// before it writes.
std::vector<std::string>* gStudioCalls = nullptr;

// A device that notes its studio calls.
class NotingDevice : public PDevice {
public:
    explicit NotingDevice(const char* name) : PDevice(name) {}
    bool connect() override { return note("connect"); }
    bool disconnect() override { return note("disconnect"); }
    void reset() override { note("reset"); }
    void update(CmObject*, int32_t code) override { note("update " + std::to_string(code)); }

private:
    // Builds entries such as "connect same" from the call and the device name. The true result
    // makes connect and disconnect report success.
    bool note(const std::string& what)
    {
        if (gStudioCalls != nullptr)
            gStudioCalls->push_back(what + " " + getName().getText());
        return true;
    }
};

// A port that carries MIDI events.
class MidiOut : public PMultiOutput {
public:
    using PMultiOutput::PMultiOutput;
    // Matches on the exact class name, so a query for "PAudio" finds none of these ports. The
    // input class below answers the same, which leaves direction as the one thing that separates
    // them.
    bool carriesType(const char* className) override { return CmString(className).equalsText("PMidiEvent"); }
};

class MidiIn : public PMultiInput {
public:
    using PMultiInput::PMultiInput;
    bool carriesType(const char* className) override { return CmString(className).equalsText("PMidiEvent"); }
};

class StudioTest : public ::testing::Test {
protected:
    void SetUp() override { gStudioCalls = &calls; }
    void TearDown() override
    {
        // Detach the list first: clearing the shared studio may still call into its devices, and
        // those calls are not part of the test.
        gStudioCalls = nullptr;
        PStudio::instance().clear();
    }
    std::vector<std::string> calls;
};

TEST_F(StudioTest, StartAndStopWalkTheDevicesInOrder)
{
    PStudio studio;
    auto* first = new NotingDevice("same");
    auto* second = new NotingDevice("same");
    studio.addDevice(first, 1);
    studio.addDevice(second, 1);
    // With two devices of one name, the lookup yields the one added first.
    EXPECT_EQ(studio.getDevice("same"), first);
    EXPECT_EQ(studio.getDevice("other"), nullptr);
    studio.update(&studio, 5);  // stopped: dropped
    EXPECT_TRUE(studio.start());
    // A repeated start succeeds without connecting again; the list below holds one "connect" per
    // device.
    EXPECT_TRUE(studio.start());
    EXPECT_TRUE(studio.isRunning());
    studio.update(&studio, 5);
    // Adding to a running studio connects the device at once, with no reset: "connect late"
    // appears but "reset late" does not.
    studio.addDevice(new NotingDevice("late"), 1);
    EXPECT_TRUE(studio.stop());
    EXPECT_TRUE(studio.stop());
    EXPECT_FALSE(studio.isRunning());
    // Start connects both devices before it resets either, updates go out in the order of adding,
    // and stop disconnects in reverse, so "late" goes first.
    EXPECT_EQ(calls, (std::vector<std::string>{"connect same", "connect same", "reset same", "reset same",
                                               "update 5 same", "update 5 same", "connect late",
                                               "disconnect late", "disconnect same", "disconnect same"}));
    studio.clear();
    EXPECT_EQ(studio.deviceCount(), 0);
}

TEST_F(StudioTest, SettingsKeepOneItemPerDeviceAndKey)
{
    PStudio studio;
    EXPECT_EQ(studio.getSetting("MIDI", "InputPort"), nullptr);
    EXPECT_TRUE(studio.setSetting("MIDI", "InputPort", new CmString("first")));
    // Same device and key: the text is replaced, so the lookup below reads "second".
    EXPECT_TRUE(studio.setSetting("MIDI", "InputPort", new CmString("second")));
    EXPECT_TRUE(studio.setSetting("MIDI", "OutputPort", new CmString("out")));
    ASSERT_NE(studio.getSetting("MIDI", "InputPort"), nullptr);
    EXPECT_STREQ(studio.getSetting("MIDI", "InputPort")->getText(), "second");
    EXPECT_EQ(studio.getSetting("Other", "InputPort"), nullptr);
    studio.clear();
    EXPECT_EQ(studio.getSetting("MIDI", "InputPort"), nullptr);
    // A cleared studio refuses new settings, so clear is not a way to empty one and go on storing
    // in it.
    EXPECT_FALSE(studio.setSetting("MIDI", "InputPort", new CmString("after clear")));
}

TEST_F(StudioTest, SetupFileSurvivesARoundTripAndADamagedFileChangesNothing)
{
    char pattern[] = "/tmp/studio_setup_XXXXXX";
    // mkstemp writes the real name into the array, which must therefore be writable. Just the name
    // is wanted, so the descriptor is closed.
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string path = pattern;
    {
        // The writing studio is destroyed at the end of this block, so what is read back can come
        // from the file alone.
        PStudio studio;
        const char* keys[] = {"InputDevice", "InputPort", "OutputDevice", "OutputPort"};
        for (const char* key : keys)
            studio.setSetting("MIDI Device", key, new CmString((std::string("value of ") + key).c_str()));
        ASSERT_TRUE(studio.saveSetup(path.c_str()));
    }
    PStudio back;
    CmString error;
    ASSERT_TRUE(back.loadSetup(path.c_str(), error)) << error.getText();
    ASSERT_NE(back.getSetting("MIDI Device", "OutputPort"), nullptr);
    EXPECT_STREQ(back.getSetting("MIDI Device", "OutputPort")->getText(), "value of OutputPort");
    EXPECT_STREQ(back.getSetting("MIDI Device", "InputDevice")->getText(), "value of InputDevice");

    // Cut the file short: the load is refused and the setup read before stays.
    FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    ASSERT_EQ(truncate(path.c_str(), size - 6), 0);
    EXPECT_FALSE(back.loadSetup(path.c_str(), error));
    EXPECT_STREQ(error.getText(), "the studio setup file is damaged");
    EXPECT_STREQ(back.getSetting("MIDI Device", "InputPort")->getText(), "value of InputPort");
    std::remove(path.c_str());
    // A file that is gone is refused like a damaged one, and the settings loaded earlier stay.
    EXPECT_FALSE(back.loadSetup(path.c_str(), error));
    EXPECT_NE(back.getSetting("MIDI Device", "InputPort"), nullptr);
}

TEST_F(StudioTest, PublishedPortsAreCountedByDirectionAndClass)
{
    PStudio& studio = PStudio::instance();
    auto* device = new PDevice("D");
    studio.addDevice(device, 1);
    auto* a = new MidiOut(device, "A");
    auto* b = new MidiIn(device, "B");
    auto* c = new MidiOut(device, "C");
    device->addOutput(a);
    device->addInput(b);
    device->addOutput(c);
    // The publishing order A, B, C decides the numbers below. The casts give the braced list a
    // single element type.
    for (PPort* port : {static_cast<PPort*>(a), static_cast<PPort*>(b), static_cast<PPort*>(c)})
        studio.publishPort(port);
    // Numbers start at 1 and count matching ports only: C was published third but is the second
    // output. Number 3 is past the end and gives null.
    EXPECT_EQ(studio.getPort(2, false, "PMidiEvent"), c);
    EXPECT_EQ(studio.getPort(3, false, "PMidiEvent"), nullptr);
    EXPECT_EQ(studio.getPort(1, true, "PMidiEvent"), b);
    EXPECT_EQ(studio.getPort(1, false, "PAudio"), nullptr);
    EXPECT_EQ(studio.getPortIndex(c, "PMidiEvent"), 2);
    EXPECT_EQ(studio.getPortIndex(nullptr, "PMidiEvent"), 0);
    EXPECT_EQ(studio.countPorts(false, "PMidiEvent"), 2);

    UView target(URect(10, 10), "target");
    UMenu* menu = studio.makePortMenu(&target, false, "PMidiEvent");
    ASSERT_EQ(menu->getItemCount(), 3);
    const std::pair<const char*, int32_t> items[] = {{"Not connected", 0}, {"A", 0}, {"C", 2}};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(menu->getItem(i)->getText().getText(), items[i].first);
        EXPECT_EQ(menu->getItem(i)->getTag(), items[i].second);
    }
    menu->release();

    PPortValue value(false, "PMidiEvent");
    value.refresh();
    // The maximum is the count of matching ports, so the value runs from 0, for no connection, to
    // 2, for C.
    EXPECT_EQ(value.getMax(), 2);
    CmString text("given");
    value.getText(text);
    EXPECT_STREQ(text.getText(), "Not Connected");
    value.setValue(2);
    value.getText(text);
    EXPECT_STREQ(text.getText(), "C");
    // The value still holds 2, which no longer names a port. Its getText must then leave the
    // string untouched, which the "given" marker shows.
    studio.unpublishPort(c);
    text.assign("given");
    value.getText(text);
    EXPECT_STREQ(text.getText(), "given");
}

int gMade = 0;
// Returns null so that no panel is built; the counter shows whether the maker was reached.
CmObject* makeNothing(int32_t)
{
    ++gMade;
    return nullptr;
}

TEST_F(StudioTest, PanelTagsAndActionsReachTheMakers)
{
    PStudio studio;
    for (int i = 0; i < 6; ++i)
        studio.addPanelMaker(new PPanelMaker(i == 5 ? "Five" : "other", &makeNothing, 0));
    struct Case {
        int32_t tag;
        int32_t answer;
        int made;
    };
    // The tag is 0x12000 plus the maker's index. Index 5 runs the last of the six makers, index 9
    // has no maker but is still answered with 1, and 0x13000 and 0x11FFF lie just outside the
    // range and get 0.
    const Case cases[] = {{0x12000 + 5, 1, 1}, {0x12000 + 9, 1, 0}, {0x12FFF + 1, 0, 0}, {0x11FFF, 0, 0}};
    for (const Case& c : cases) {
        gMade = 0;
        FMessage message(GCommand::kMenuCommand);
        message.addInt("Tag", c.tag);
        EXPECT_EQ(studio.handleMessage(message), c.answer) << std::hex << c.tag;
        EXPECT_EQ(gMade, c.made) << std::hex << c.tag;
    }
    gMade = 0;
    EXPECT_EQ(studio.openPanelByName("Five"), nullptr);
    EXPECT_EQ(studio.openPanelByName("None"), nullptr);
    // One call over both lookups: "Five" ran its maker and passed on the null, "None" ran nothing.
    EXPECT_EQ(gMade, 1);
    EXPECT_EQ(studio.openEditor(1), 0);
}

}  // namespace
