// Effect installation and the stored effects, over the real plug-in host with test plug-ins:
// "Echo", a mono send effect (one input, two outputs), "Wide", a stereo master effect (two
// inputs, two outputs), and "Triple" (three outputs), which no insert takes.
#include "mixer/tests/host_fixture.h"
#include "mixer/tests/mixer_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include "audio/audio_system_links.h"
#include "framework/core/memory_stream.h"
#include "framework/core/message_box.h"
#include "framework/core/stream.h"
#include "framework/core/tests/archive_bytes.h"
#include "mixer/mixer_entries.h"
#include "mixer/stored_effect.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"

namespace {

// Joins the mixer's test device to a real plug-in host, so an install goes from the device to the
// host and the result shows in the channel parameters. Tests change things through either of them,
// and much of what is checked is whether the other one has followed.
class EffectsTest : public MixerTest {
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        takeMessagesAndQuestions();
        ASSERT_TRUE(plat::reg::use_memory_store());
        reset_audio_system_links();
        // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
        char name[] = "/tmp/mixer_effects_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        const auto plugins = folder / "OrbPlugIns";
        std::filesystem::create_directories(plugins);
        // The libraries are copied under new names because the host finds a plug-in by the name of
        // its file.
        for (const auto& [module, as] : {std::pair{"Mono12", "Echo"}, {"Stereo22", "Wide"}, {"Mono13", "Triple"}})
            std::filesystem::copy_file(std::string(HOST_TEST_MODULES) + "/" + module + "/" + module + ".dll",
                                       plugins / (std::string(as) + ".dll"));
        // Has to be set before the host is built, as the host scans the plug-in folder beside this
        // path while it is being constructed. No program file is made; only the folder matters.
        peers.program = plat::fs::host_to_windows((folder / "lumisel").string()).value();
        host = std::make_unique<ANEffectHost>(&peers);
        // Building a host also makes it the process-wide one, which the device reaches.
        ASSERT_EQ(effect_host, host.get());
        ASSERT_EQ(host->scannedPluginCount(), 3);
    }
    void TearDown() override
    {
        // The host goes first, while the folder its plug-ins were loaded from still exists.
        host.reset();
        std::filesystem::remove_all(folder);
        reset_audio_system_links();
        MixerTest::TearDown();
    }
    int32_t key(const char* name) const { return host->findScannedPlugin(name); }
    // Returns the texts shown since the last call and clears them, so each check sees only new
    // messages.
    std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        for (const auto& box : headless_message_box_requests()) out.push_back(box.text);
        reset_headless_message_boxes();
        return out;
    }

    std::filesystem::path folder;
    // Declared before the host, which keeps a pointer to it; members are destroyed in reverse
    // order, so the host is gone first.
    TestPeers peers;
    std::unique_ptr<ANEffectHost> host;
};

// The text for -1 depends on the slot kind, since a master slot needs a stereo effect and a send a
// mono one. -2 and -3 both report a lack of memory, and 1 is success and has no message.
TEST(EffectInstallMessage, EachLoadAnswerHasItsMessage)
{
    const struct {
        int32_t kind, answer;
        const char* message;
    } cases[] = {
        {kSendSlot, 0, "Sorry, but the Plug-In failed to install."},
        {kMasterSlot, -1, "Sorry, a Stereo Effect is required here."},
        {kSendSlot, -1, "Sorry, a Mono Effect is required here."},
        {kInsertSlot, -1, "The Effect could not be installed."},
        {kInstrumentSlot, -1, "The Effect could not be installed."},
        {kInstrumentSlot, -3, "Not enough Memory."},
        {kMasterSlot, -2, "Not enough Memory."},
    };
    for (const auto& c : cases) EXPECT_STREQ(effect_install_message(c.kind, c.answer), c.message) << c.answer;
    EXPECT_EQ(effect_install_message(kSendSlot, 1), nullptr);
}

TEST_F(EffectsTest, TheHostsRefusalsShowTheirMessagesAndALoadFillsTheSlot)
{
    // Sends and masters belong to no channel, so -1 is passed for it. Each of the four refusals
    // answers the host's code and shows one message, in this order.
    EXPECT_EQ(device->installEffect(kSendSlot, -1, 0, 99), 0);
    EXPECT_EQ(device->installEffect(kMasterSlot, -1, 0, key("Echo")), -1);
    EXPECT_EQ(device->installEffect(kSendSlot, -1, 0, key("Wide")), -1);
    EXPECT_EQ(device->installEffect(kInsertSlot, 7, 0, key("Triple")), -1);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Sorry, but the Plug-In failed to install.",
                                                    "Sorry, a Stereo Effect is required here.",
                                                    "Sorry, a Mono Effect is required here.",
                                                    "The Effect could not be installed."}));
    EXPECT_EQ(host->effectAt(kSendSlot, -1, 0), nullptr);

    ASSERT_EQ(device->installEffect(kSendSlot, -1, 1, key("Echo")), 1);
    EXPECT_NE(host->effectAt(kSendSlot, -1, 1), nullptr);
    ASSERT_EQ(device->installEffect(kInsertSlot, 7, 0, key("Echo")), 1);
    EXPECT_TRUE(messages().empty());
    // The parameter holds the key plus one, which leaves 0 free to mean no insert.
    EXPECT_EQ(value(7, kInsertTypeId).getValue(), key("Echo") + 1);
    EXPECT_EQ(value(7, kInsertId).getValue(), 0) << "the new insert is off";
    device->setEffectOn(kInsertSlot, 7, 0, true);
    EXPECT_EQ(value(7, kInsertId).getValue(), 1);
    EXPECT_EQ(value(7, kInsertOnId).getValue(), 1);
    device->setEffectOn(kSendSlot, -1, 1, true);
    // Switching on one send is enough to raise the device's common parameter.
    EXPECT_EQ(device->getParameter(kSendEffectsOnId)->getValue(), 1);
}

TEST_F(EffectsTest, ASendEffectsNameIsReannouncedWhereTheSendIsChosen)
{
    Watcher output, choice, other;
    device->getParameter(kSendOutputId + 1)->addDependent(&output);
    value(3, kSendBusId + 1).addDependent(&choice);
    value(3, kSendBusId).addDependent(&other);
    ASSERT_EQ(device->installEffect(kSendSlot, -1, 1, key("Echo")), 1);
    // Delivers the announcements, which are held back until then; each watcher is counted
    // afterwards.
    flush();
    EXPECT_EQ(output.seen, 1);
    EXPECT_EQ(choice.seen, 1);
    EXPECT_EQ(other.seen, 0) << "the other send's choice is not told";
    CmString text;
    // Done after the watchers were checked, as setting the value could announce a change of its
    // own.
    value(3, kSendBusId + 1).setValue(1);
    value(3, kSendBusId + 1).getText(text);
    EXPECT_STREQ(text.text(), "Echo");
    // The watchers live on the stack, so the parameters have to drop them before the test returns.
    device->getParameter(kSendOutputId + 1)->removeDependent(&output);
    value(3, kSendBusId + 1).removeDependent(&choice);
    value(3, kSendBusId).removeDependent(&other);
}

TEST_F(EffectsTest, ReplacingAChangedPlugInAsksFirst)
{
    ASSERT_EQ(device->installEffect(kSendSlot, -1, 1, key("Echo")), 1);
    ANEffect* echo = host->effectAt(kSendSlot, -1, 1);
    ASSERT_NE(echo, nullptr);
    // Marks the plug-in as edited, which is what brings up the question.
    echo->changed = true;
    // Answer 2 is No and 1 is Yes. Key -1 asks to empty the slot; refused, the install answers 0
    // and the same plug-in stays.
    question_answer = 2;
    EXPECT_EQ(device->installEffect(kSendSlot, -1, 1, -1), 0);
    EXPECT_EQ(questions_asked, std::vector<std::string>{"Discard all changes to Echo, sure?"});
    EXPECT_EQ(host->effectAt(kSendSlot, -1, 1), echo) << "No changes nothing";
    question_answer = 1;
    EXPECT_EQ(device->installEffect(kSendSlot, -1, 1, -1), 1);
    EXPECT_EQ(host->effectAt(kSendSlot, -1, 1), nullptr);
}

TEST_F(EffectsTest, SendAndMasterEffectsReadBackWithTheirBanks)
{
    ASSERT_EQ(device->installEffect(kSendSlot, -1, 1, key("Echo")), 1);
    ASSERT_EQ(device->installEffect(kMasterSlot, -1, 3, key("Wide")), 1);
    ANEffect* echo = host->effectAt(kSendSlot, -1, 1);
    // setParameter writes into the current program, so the program is chosen first. Two programs
    // get different values, 0.25 and 0.75, so restoring only the current one would be noticed.
    host->setProgram(echo, 0);
    host->setParameter(echo, 2, 0.25f);
    host->setProgram(echo, 1);
    host->setParameter(echo, 2, 0.75f);
    host->selectParameter(echo, 2);
    device->setEffectOn(kSendSlot, -1, 1, true);
    host->setParameter(host->effectAt(kMasterSlot, -1, 3), 0, 0.5f);
    const std::vector<uint8_t> bytes = written(*device);
    // Everything is unloaded, so what is found after the read can only come from the bytes. The
    // old `echo` pointer is dead from here on and is fetched again.
    host->unloadAll(false);
    ASSERT_EQ(host->effectAt(kSendSlot, -1, 1), nullptr);

    ASSERT_TRUE(readFrom(*device, bytes));
    echo = host->effectAt(kSendSlot, -1, 1);
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(effect_display_name(echo), "Echo");
    EXPECT_EQ(host->currentProgram(echo), 1);
    EXPECT_EQ(host->selectedParameter(echo), 2);
    EXPECT_TRUE(host->isEffectActive(echo));
    EXPECT_FLOAT_EQ(host->getParameter(echo, 2), 0.75f);
    host->setProgram(echo, 0);
    EXPECT_FLOAT_EQ(host->getParameter(echo, 2), 0.25f) << "every program of the bank";
    ANEffect* wide = host->effectAt(kMasterSlot, -1, 3);
    ASSERT_NE(wide, nullptr);
    EXPECT_FLOAT_EQ(host->getParameter(wide, 0), 0.5f);
    // This effect was never switched on, so it has to come back off, unlike the send.
    EXPECT_FALSE(host->isEffectActive(wide));
    EXPECT_EQ(host->effectAt(kSendSlot, -1, 0), nullptr);
    EXPECT_TRUE(messages().empty());
}

// A stored entry of the device: slot, name, program 0, parameter 0, on, and `bank` bytes.
void putEntry(FStream& s, int32_t slot, const char* name, int32_t bank)
{
    StoredEffect e;
    e.slot = slot;
    e.name = name;
    e.on = 1;
    // Only the size of the bank matters here: the reader has to step over exactly this many bytes
    // to find the next entry.
    e.bank.assign(std::size_t(bank), 0x5A);
    ASSERT_TRUE(write_stored_effect(s, e));
    // Leaves byte swapping on for the counts the tests write after the entry.
    s.setSwapBytes(1);
}

TEST_F(EffectsTest, StoredMasterEntriesGoToTheirSlotsAndFiveAreDamage)
{
    FMemoryStream stream;
    // The layout is a count of sends with their entries, a count of masters with theirs, then a
    // closing 0. The send for slot 2 and the master for slot 4 lie past the last slot of their
    // kind. The banks have different sizes, 3, 2 and 5, so an entry skipped by a wrong length
    // would spoil the rest.
    stream.putInt(1);
    putEntry(stream, 2, "Echo", 3);
    stream.putInt(2);
    putEntry(stream, 3, "wide", 2);
    putEntry(stream, 4, "Wide", 5);
    stream.putInt(0);
    ASSERT_TRUE(readFrom(*device, stream.data(), std::size_t(stream.tell())));
    EXPECT_NE(host->effectAt(kMasterSlot, -1, 3), nullptr) << "found by name whatever the case";
    for (int32_t slot : {0, 1, 2}) EXPECT_EQ(host->effectAt(kMasterSlot, -1, slot), nullptr) << slot;
    EXPECT_EQ(host->effectAt(kSendSlot, -1, 0), nullptr) << "a send entry for slot 2 is skipped by its bank size";
    EXPECT_EQ(host->effectAt(kSendSlot, -1, 1), nullptr);

    // Clears slot 3, filled by the first read, so the checks below see only what the second one
    // does.
    host->unloadAll(false);
    FMemoryStream five;
    five.putInt(0);
    five.putInt(5);
    // The slots run 0, 1, 2, 3, 0 and are all valid, so the count of five is the only reason for
    // the read to fail.
    for (int32_t i = 0; i < 5; ++i) putEntry(five, i & 3, "Wide", 1);
    five.putInt(0);
    EXPECT_FALSE(readFrom(*device, five.data(), std::size_t(five.tell())));
    for (int32_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(host->effectAt(kMasterSlot, -1, slot), nullptr) << "a failed read installs nothing";
}

TEST_F(EffectsTest, AnUnknownStoredNameInstallsNothingAndTheRestReads)
{
    FMemoryStream stream;
    stream.putInt(2);
    // Nobody has this name, but its 7 bytes still have to be passed over for the entry after it to
    // read. That one has an empty bank, which is allowed.
    putEntry(stream, 0, "Nobody", 7);
    putEntry(stream, 1, "Echo", 0);
    stream.putInt(0);
    stream.putInt(0);
    ASSERT_TRUE(readFrom(*device, stream.data(), std::size_t(stream.tell())));
    EXPECT_EQ(host->effectAt(kSendSlot, -1, 0), nullptr);
    EXPECT_NE(host->effectAt(kSendSlot, -1, 1), nullptr);
    EXPECT_TRUE(messages().empty()) << "an unknown name asks the host to empty the slot";
}

TEST_F(EffectsTest, AChannelsInsertReadsBackIntoItsSlot)
{
    ASSERT_EQ(device->installEffect(kInsertSlot, 5, 0, key("Echo")), 1);
    ANEffect* insert = host->effectAt(kInsertSlot, 5, 0);
    host->setProgram(insert, 1);
    host->setParameter(insert, 1, 0.125f);
    device->setEffectOn(kInsertSlot, 5, 0, true);
    const std::vector<uint8_t> bytes = written(ch(5));
    // Unloading straight through the host doesn't tell the device, so the two parameters are
    // cleared by hand. Otherwise the checks after the read would pass on the old values.
    host->unloadInserts(5, 6);
    value(5, kInsertTypeId).setValue(0);
    value(5, kInsertOnId).setValue(0);
    ASSERT_EQ(host->effectAt(kInsertSlot, 5, 0), nullptr);

    ASSERT_TRUE(readFrom(ch(5), bytes));
    insert = host->effectAt(kInsertSlot, 5, 0);
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(host->currentProgram(insert), 1);
    EXPECT_FLOAT_EQ(host->getParameter(insert, 1), 0.125f);
    EXPECT_TRUE(host->isEffectActive(insert));
    EXPECT_EQ(value(5, kInsertTypeId).getValue(), key("Echo") + 1);
    EXPECT_EQ(value(5, kInsertOnId).getValue(), 1);

    // A channel stored without an insert empties its slot.
    const std::vector<uint8_t> empty = written(ch(6));
    // These bytes were written by channel 6 and are read into channel 5, so the slot to empty is
    // that of the channel doing the reading.
    ASSERT_TRUE(readFrom(ch(5), empty));
    EXPECT_EQ(host->effectAt(kInsertSlot, 5, 0), nullptr);
}

TEST_F(EffectsTest, TheHostsChannelRefreshShowsTheInsertsState)
{
    ASSERT_EQ(device->installEffect(kInsertSlot, 3, 0, key("Echo")), 1);
    // Goes to the host directly and not through the device, so the channel's parameters keep their
    // old values until refresh_mixer_channel copies the state over.
    host->setEffectActive(host->effectAt(kInsertSlot, 3, 0), true);
    EXPECT_EQ(value(3, kInsertId).getValue(), 0) << "not told yet";
    refresh_mixer_channel(3);
    EXPECT_EQ(value(3, kInsertId).getValue(), 1);
    EXPECT_EQ(value(3, kInsertOnId).getValue(), 1);
    host->setEffectActive(host->effectAt(kInsertSlot, 3, 0), false);
    refresh_mixer_channel(3);
    EXPECT_EQ(value(3, kInsertId).getValue(), 0);
    EXPECT_EQ(value(3, kInsertOnId).getValue(), 0);
}

TEST_F(EffectsTest, AChannelGivenUpMovesToTheEndAndTheOthersMoveUpWithTheirInserts)
{
    ASSERT_EQ(device->installEffect(kInsertSlot, 34, 0, key("Echo")), 1);
    // Kept to show later that the same plug-in object moves with its channel and is not loaded
    // again.
    ANEffect* insert = host->effectAt(kInsertSlot, 34, 0);
    ASSERT_EQ(device->installEffect(kInsertSlot, 33, 0, key("Echo")), 1);
    ORBChannel* given = device->channel(33);
    ORBChannel* lead = device->channel(34);
    lead->setName("Lead");
    given->setName("Given");
    // Solo and mute are set so that giving the channel up has something to clear, including the
    // device's common solo parameter.
    userSets(33, kSoloId, 1);
    userSets(33, kMuteId, 1);

    // Channel 34 moves up to 33, and the one given up goes to 55, the end of its group, with its
    // number changed to match.
    device->removeChannel(given);
    EXPECT_EQ(device->channel(33), lead);
    EXPECT_EQ(lead->getNumber(), 33);
    EXPECT_EQ(host->effectAt(kInsertSlot, 33, 0), insert) << "the inserts move with their channels";
    EXPECT_EQ(device->channel(55), given);
    EXPECT_EQ(given->getNumber(), 55);
    EXPECT_EQ(value(55, kSoloId).getValue(), 0);
    EXPECT_EQ(value(55, kMuteId).getValue(), 0);
    EXPECT_EQ(device->getParameter(kAnySoloId)->getValue(), 0);
    EXPECT_EQ(host->effectAt(kInsertSlot, 55, 0), nullptr) << "its own insert was unloaded";

    // Takes the spare channel from the end and puts it back at 33. The lead channel returns to 34
    // with its insert, and the channel put in starts without one.
    device->insertChannel(33);
    EXPECT_EQ(device->channel(33), given);
    EXPECT_EQ(given->getNumber(), 33);
    EXPECT_EQ(device->channel(34), lead);
    EXPECT_EQ(lead->getNumber(), 34);
    EXPECT_EQ(host->effectAt(kInsertSlot, 34, 0), insert);
    EXPECT_EQ(host->effectAt(kInsertSlot, 33, 0), nullptr);
}

TEST_F(EffectsTest, TheDevicesAutomationIsTheHostsRecorderWhileConnected)
{
    // Connecting hands the device's recorder to the host, and disconnecting has to take it back,
    // so the host doesn't keep a pointer to it.
    ASSERT_TRUE(device->connect());
    auto* recorder = dynamic_cast<EffectAutomationRecorder*>(device->getAutomation());
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(host->recorder, recorder);
    ASSERT_TRUE(device->disconnect());
    EXPECT_EQ(host->recorder, nullptr);
}

}  // namespace
