/*
 * Checks PDevice as the holder of channels and ports, and PController as the way to parameters and
 * automation. Noting ports write their calls to a shared list, which shows the order in which a
 * device connects and disconnects them; OneParameter counts the changes its value reports back.
 * Many checks follow references: what a device or controller takes over, what it hands back, and
 * what is left at the end.
 */
#include "devices/device.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "devices/automation.h"
#include "devices/channel.h"
#include "devices/port.h"
#include "framework/ui/values/value.h"

namespace {

// Points at the running test's own vector. It must be set before a noting port is connected or
// disconnected, as the ports use it without a check.
std::vector<std::string>* gPortCalls = nullptr;

// A port that notes its connect and disconnect calls.
class NotingInput : public PInput {
public:
    NotingInput(GModel* owner, const char* name) : PInput(owner, name) {}
    bool connect() override { gPortCalls->push_back("connect " + std::string(getName().getText())); return true; }
    bool disconnect() override { gPortCalls->push_back("disconnect " + std::string(getName().getText())); return true; }
};

class NotingOutput : public POutput {
public:
    NotingOutput(GModel* owner, const char* name) : POutput(owner, name) {}
    bool connect() override { gPortCalls->push_back("connect " + std::string(getName().getText())); return true; }
    bool disconnect() override { gPortCalls->push_back("disconnect " + std::string(getName().getText())); return true; }
};

// A controller with one parameter, id 7, whose user changes it counts.
class OneParameter : public PController {
public:
    // Makes the controller the value's owner under id 7, so that the value's changes arrive in
    // update.
    OneParameter() { value_->setOwner(this, 7); }
    // The owner is taken off before the release, so a value that someone else still holds does not
    // point at a destroyed controller.
    ~OneParameter() override { value_->setOwner(nullptr, 7); value_->release(); }
    // Null for an unknown id is what the test with id 8 relies on.
    UValue* getParameter(int32_t id) override { return id == 7 ? value_ : nullptr; }
    void update(CmObject* subject, int32_t code) override
    {
        if (subject == value_ && code == UValue::kChanged)
            ++userChanges;
    }
    int userChanges = 0;

private:
    UValue* value_ = new UValue();
};

// Collects the numbers in list order, so a correct device gives 0, 1, 2 and so on.
std::vector<int32_t> numbers(PDevice& device)
{
    std::vector<int32_t> result;
    for (int32_t i = 0; i < device.getChannelCount(); ++i)
        result.push_back(device.getChannel(i)->getNumber());
    return result;
}

TEST(DeviceTest, NewDeviceIsEmptyAndMadeByNameIsNoname)
{
    PDevice device;
    EXPECT_STREQ(device.getName().getText(), "Noname Device");
    EXPECT_EQ(device.getChannelCount(), 0);
    EXPECT_EQ(device.getInputCount(), 0);
    EXPECT_EQ(device.getOutputCount(), 0);
    EXPECT_EQ(device.getChannel(0), nullptr);
    // An index outside the range, negative ones included, gives null.
    EXPECT_EQ(device.getInput(-1), nullptr);
    // With no ports there is nothing to fail, so connecting succeeds.
    EXPECT_TRUE(device.connect());
    EXPECT_EQ(device.openEditor(1000), 0);
}

TEST(DeviceTest, ChannelsRenumberFromTheChange)
{
    PDevice device("D");
    // All three start with number 9, so the numbers 0, 1 and 2 seen later can only come from the
    // device.
    PChannel* a = new PChannel("a", &device, 9);
    PChannel* b = new PChannel("b", &device, 9);
    PChannel* c = new PChannel("c", &device, 9);
    ASSERT_TRUE(device.insertChannel(a, 0));
    // An index equal to the count appends.
    ASSERT_TRUE(device.insertChannel(b, 1));
    EXPECT_EQ(numbers(device), (std::vector<int32_t>{0, 1}));
    // Inserting at the front moves a to 1 and b to 2, so both must be renumbered as well as c.
    ASSERT_TRUE(device.insertChannel(c, 0));
    EXPECT_EQ(device.getChannel(0), c);
    EXPECT_EQ(numbers(device), (std::vector<int32_t>{0, 1, 2}));
    // Takes c out and passes its reference back to the test; a and b move down to 0 and 1.
    ASSERT_TRUE(device.removeChannel(0));
    EXPECT_EQ(numbers(device), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(device.getChannel(0), a);
    // Refused: null channel, index beyond the count, removal outside.
    EXPECT_FALSE(device.insertChannel(nullptr, 0));
    // The count is 2, so 2 would still append but 3 would leave a gap. The refused channel stays
    // with the caller, which is why one release at the end is enough.
    EXPECT_FALSE(device.insertChannel(c, 3));
    EXPECT_FALSE(device.removeChannel(2));
    EXPECT_EQ(device.getChannelCount(), 2);
    c->release();  // the removed channel came back to us
}

TEST(DeviceTest, ConnectRunsOutputsBeforeInputs)
{
    std::vector<std::string> calls;
    gPortCalls = &calls;
    {
        PDevice device("D");
        // The input is added first on purpose: the expected order, outputs first, then cannot come
        // from the order of adding.
        device.addInput(new NotingInput(&device, "in"));
        device.addOutput(new NotingOutput(&device, "out"));
        EXPECT_TRUE(device.connect());
        EXPECT_TRUE(device.disconnect());
        calls.push_back("reconnect");
        EXPECT_TRUE(device.reconnect());
    }
    gPortCalls = nullptr;
    // Reconnecting is a full disconnect followed by a full connect, each with outputs first. The
    // list is compared after the device is gone, so it also shows that destroying the device calls
    // neither method on its ports.
    EXPECT_EQ(calls, (std::vector<std::string>{"connect out", "connect in", "disconnect out", "disconnect in",
                                               "reconnect", "disconnect out", "disconnect in", "connect out",
                                               "connect in"}));
}

TEST(DeviceTest, FindPicksTheLowerIndexAndTheArrayGrowsByFive)
{
    PDevice device("D");
    PPort* first = new PInput(&device, "same");
    device.addInput(first);
    for (int i = 0; i < 4; ++i)
        device.addInput(new PInput(&device, "same"));
    // Five inputs fill the first block exactly; the sixth makes the array grow to 10.
    EXPECT_EQ(device.inputCapacity(), 5);
    device.addInput(new PInput(&device, "sixth"));
    EXPECT_EQ(device.inputCapacity(), 10);
    // Five inputs share the name, and the one at index 0 wins.
    EXPECT_EQ(device.findInput("same"), first);
    EXPECT_EQ(device.findInput("sixth"), device.getInput(5));
    EXPECT_EQ(device.findInput("none"), nullptr);
    EXPECT_EQ(device.findOutput("same"), nullptr);
    EXPECT_TRUE(device.removeInput(first));
    EXPECT_EQ(device.getInputCount(), 5);
}

TEST(DeviceTest, DestroyingADeviceUnlinksItsPortsFromPeers)
{
    // Declared outside the inner scope so that its port outlives the device and can be asked
    // afterwards.
    PDevice other("O");
    auto* far = new PMultiInput(&other, "in");
    other.addInput(far);
    {
        PDevice device("D");
        auto* out = new PMultiOutput(&device, "out");
        device.addOutput(out);
        out->connectTo(far);
        EXPECT_EQ(far->getConnectionCount(), 1);
    }
    // The device's end must take the link out of the far port too, or that port would keep a
    // pointer to a destroyed one.
    EXPECT_EQ(far->getConnectionCount(), 0);
}

TEST(ControllerTest, ParametersGoThroughTheUserPath)
{
    OneParameter controller;
    // The value reports the change to its owner, so update runs once with kChanged.
    controller.setParameterValue(7, 1);
    EXPECT_EQ(controller.getParameterValue(7), 1);
    EXPECT_EQ(controller.userChanges, 1);
    // No parameter has id 8: setting does nothing, reading gives 0 and the counter stays at 1.
    controller.setParameterValue(8, 1);
    EXPECT_EQ(controller.getParameterValue(8), 0);
    EXPECT_EQ(controller.userChanges, 1);
    CmString name("kept");
    // A refused name leaves the caller's text alone.
    EXPECT_FALSE(controller.getParameterName(7, name));
    EXPECT_STREQ(name.getText(), "kept");
}

TEST(ControllerTest, AutomationIsCountedAndForwarded)
{
    PController controller("C");
    // Without automation object: neutral answers.
    EXPECT_FALSE(controller.setAutomationWrite(true));
    EXPECT_EQ(controller.getAutomationReadSwitch(), nullptr);
    // Nothing to compare here: the call only has to return without an automation object.
    controller.recordParameterChange(-1.0, 1, 0.5f, 0);

    auto* automation = new PAutomation();
    EXPECT_TRUE(controller.setAutomation(automation));
    // One reference from new and one of the controller's.
    EXPECT_EQ(automation->refCount(), 2);
    EXPECT_TRUE(controller.setAutomation(automation));
    // Setting the same object again must not add a second reference, or the single release for
    // null would leave one over.
    EXPECT_EQ(automation->refCount(), 2);
    EXPECT_TRUE(controller.setAutomationRead(true));
    EXPECT_EQ(controller.getAutomationReadSwitch()->getValue(), 1);
    // Turning on reading leaves the write switch at 0.
    EXPECT_EQ(controller.getAutomationWriteSwitch()->getValue(), 0);
    EXPECT_TRUE(controller.setAutomation(nullptr));
    EXPECT_EQ(controller.getAutomation(), nullptr);
    // The controller gave back its reference; the last one is the test's own.
    EXPECT_EQ(automation->refCount(), 1);
    automation->release();
}

}  // namespace
