/*
 * Sends opcodes to orb_host_callback, the function through which a plug-in asks its host for
 * something, and checks the answers and side effects. SetUp loads four test libraries into a send,
 * a master, an insert and an instrument slot and keeps their records, so a test chooses its caller
 * by choosing a record. Some answers are fixed, some repeat what the fixture's peers return, and
 * others depend on the slot found for the calling record. Side effects are read back from the
 * peers' log, from the recorder and from the library's own counters. The MIDI tests at the end
 * bring in the synth device.
 */
#include <cstring>

#include "audio/tests/allocation_count.h"
#include "mixer/tests/host_fixture.h"
#include "mixer/instruments/synth_device.h"

namespace {

class HostCallbackTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // The libraries must be in the folder before start(), because key() looks them up among
        // the plug-ins the new host has scanned.
        for (const char* name : {"Mono12", "Stereo22", "Synth", "Replacing"}) install(name);
        start();
        // The tests below count on these places: send 1, master 0, slot 0 of channel 3 and
        // instrument 2. Channel 3 is odd, which the peers report as mono.
        ASSERT_EQ(host->loadSendEffect(1, key("Mono12")), 1);
        ASSERT_EQ(host->loadMasterEffect(0, key("Replacing")), 1);
        ASSERT_EQ(host->loadInsert(3, 0, key("Stereo22")), 1);
        ASSERT_EQ(host->loadInstrument(2, key("Synth")), 1);
        sendRecord = host->sendOrMasterEffect(1)->record;
        masterRecord = host->masterEffect(0)->record;
        insertRecord = host->insertEffect(3, 0)->record;
        synthRecord = host->instrumentEffect(2)->record;
    }
    intptr_t call(OrbPluginRecord* r, int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                  float opt = 0.0f)
    {
        return orb_host_callback(r, opcode, index, value, ptr, opt);
    }
    OrbPluginRecord *sendRecord = nullptr, *masterRecord = nullptr, *insertRecord = nullptr, *synthRecord = nullptr;
    // Zeroed and not loaded into a slot, so a call with it shows what the host answers to a caller
    // it cannot find.
    OrbPluginRecord stranger{};
};

TEST_F(HostCallbackTest, AnswersTheQuestionsThatNeedNoCaller)
{
    struct Case {
        int32_t opcode;
        intptr_t answer;
    };
    // Rate, block size and latencies repeat the peers' 48000, 256, 64 and 128. The opcodes given
    // as bare numbers must be answered 0 even with a null caller.
    const Case cases[] = {
        {hostOpVersion, 7},          {hostOpGetParamQuantization, 0x40000000},
        {hostOpGetSampleRate, 48000}, {hostOpGetBlockSize, 256},
        {hostOpGetInputLatency, 64},  {hostOpGetOutputLatency, 128},
        {hostOpGetVendorVersion, 3700}, {hostOpGetProcessLevel, 0},
        {hostOpGetAutomationState, 1}, {hostOpIdle, 0},
        {9, 0}, {13, 0}, {15, 0}, {20, 0}, {25, 0}, {31, 0}, {35, 0}, {36, 0}, {39, 0}, {41, 0}, {43, 0}, {-1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        EXPECT_EQ(call(nullptr, c.opcode), c.answer);
    }
    EXPECT_EQ(call(nullptr, hostOpTempoAt, 0, 44100), 1200000);
    // The answer is an address carried in an intptr_t. The ASSERT ends the test before a null one
    // would be read through.
    const auto* time = reinterpret_cast<const OrbTimeInfo*>(call(nullptr, hostOpGetTime, 0, 0xFFFF));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->sampleRate, 48000.0);
}

TEST_F(HostCallbackTest, TextsAndCapabilities)
{
    char text[64];
    EXPECT_EQ(call(nullptr, hostOpGetVendorText, 0, 0, text), 1);
    EXPECT_STREQ(text, "Korvanell");
    EXPECT_EQ(call(nullptr, hostOpGetProductText, 0, 0, text), 1);
    EXPECT_STREQ(text, "Lumora ORB");
    // Without a buffer there is nowhere to write, so the same opcode answers 0.
    EXPECT_EQ(call(nullptr, hostOpGetVendorText), 0);
    for (const char* can : {"sendOrbEvents", "sendOrbMidiEvent", "sendOrbTimeInfo", "receiveOrbEvents",
                            "receiveOrbMidiEvent", "supplyIdle"})
        EXPECT_EQ(call(nullptr, hostOpCanDo, 0, 0, const_cast<char*>(can)), 1) << can;
    // The match is exact: a capital first letter or a trailing space is enough for a refusal.
    for (const char* cannot : {"sizeWindow", "SupplyIdle", "supplyIdle "})
        EXPECT_EQ(call(nullptr, hostOpCanDo, 0, 0, const_cast<char*>(cannot)), 0) << cannot;
    EXPECT_EQ(call(nullptr, hostOpCanDo), 0);
}

TEST_F(HostCallbackTest, TheLanguageComesFromThePrimaryLanguageOfTheLocale)
{
    // The low ten bits of a locale hold its primary language. 0x80A keeps 0x00A there, so its
    // region bits must not change the answer 5.
    const int32_t table[][2] = {{0x40C, 3}, {0x410, 0}, {0x407, 2}, {0x409, 1}, {0x80A, 5}, {0x411, 6}};
    for (const auto& row : table) {
        // The host stays the same between rows, so it has to ask the peers for the language at
        // each call instead of keeping the first answer.
        peers.language = row[0];
        EXPECT_EQ(call(nullptr, hostOpGetLanguage), row[1]) << row[0];
    }
}

TEST_F(HostCallbackTest, ThePendingIdIsAnsweredOnce)
{
    host->pendingUniqueId = 0x534D6F76;
    EXPECT_EQ(call(nullptr, hostOpCurrentId), 0x534D6F76);
    // The first call has cleared the id, so a second one must not get it again.
    EXPECT_EQ(call(nullptr, hostOpCurrentId), 0);
}

TEST_F(HostCallbackTest, AnswersBySlotOfTheCaller)
{
    struct Case {
        const char* slot;
        OrbPluginRecord* record;
        intptr_t automatable, replaceOrAdd;
    };
    // An insert offers one parameter fewer than a send because its recorded number 0 is taken by
    // the program: parameters 0 to 14 are recorded as 1 to 15.
    const Case cases[] = {
        {"send", sendRecord, 16, 2},
        {"master", masterRecord, 8, 1},
        {"insert", insertRecord, 15, 2},   // no processReplace: the host adds
        {"instrument", synthRecord, 32000, 0},
        {"stranger", &stranger, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(call(c.record, hostOpGetAutomatableCount), c.automatable);
        EXPECT_EQ(call(c.record, hostOpWillReplaceOrAdd), c.replaceOrAdd);
        // This opcode has no column of its own, as it is expected to give the same number as the
        // one above in every row.
        EXPECT_EQ(call(c.record, hostOpGetNextPlug), c.replaceOrAdd);
    }
}

TEST_F(HostCallbackTest, PinsAreConnectedAsTheSlotFeedsThem)
{
    struct Case {
        const char* slot;
        OrbPluginRecord* record;
        int32_t pin, output;
        // Inverted sense: 0 means connected, so the stranger's 0 reads as connected too.
        intptr_t notConnected;
    };
    // A send is fed by input 0 alone but has outputs 0 and 1, so pin 1 differs by direction. The
    // insert sits on mono channel 3, which leaves its pin 1 unconnected, while an instrument has
    // no connected input.
    const Case cases[] = {
        {"send input 1", sendRecord, 1, 0, 1},   {"send output 1", sendRecord, 1, 1, 0},
        {"send output 2", sendRecord, 2, 1, 1},  {"send input 0", sendRecord, 0, 0, 0},
        {"master 1", masterRecord, 1, 0, 0},     {"master 2", masterRecord, 2, 1, 1},
        {"insert 0", insertRecord, 0, 0, 0},     {"insert 1 of mono 3", insertRecord, 1, 1, 1},
        {"insert 2", insertRecord, 2, 0, 1},     {"instrument input", synthRecord, 0, 0, 1},
        {"instrument output", synthRecord, 5, 1, 0}, {"stranger", &stranger, 3, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.record, hostOpPinConnected, c.pin, c.output), c.notConnected) << c.slot;
}

TEST_F(HostCallbackTest, AutomationFromPlugInsIsRecordedByItsSlot)
{
    // Values are held to 0..1 and scaled by 32767 with the fraction dropped: 1.5 becomes 32767, -2
    // becomes 0, 0.5 gives 16383 from 16383.5 and 0.25 gives 8191 from 8191.75.
    EXPECT_EQ(call(sendRecord, hostOpAutomate, 2, 0, nullptr, 1.5f), 1);
    EXPECT_EQ(recorder.calls.back(), (Recorder::Call{18, 32767, 1, 2}));
    EXPECT_TRUE(host->sendOrMasterEffect(1)->changed);
    EXPECT_EQ(call(sendRecord, hostOpAutomate, 3, 0, nullptr, -2.0f), 1);
    EXPECT_EQ(recorder.calls.back(), (Recorder::Call{18, 0, 1, 3}));

    EXPECT_EQ(call(masterRecord, hostOpAutomate, 9, 0, nullptr, 0.5f), 0);   // masters automate 8
    // The mark is set although the call was refused: parameter 9 cannot be recorded, but the
    // plug-in has still reported a change.
    EXPECT_TRUE(host->masterEffect(0)->changed);
    EXPECT_EQ(call(masterRecord, hostOpAutomate, 7, 0, nullptr, 0.5f), 1);
    EXPECT_EQ(recorder.calls.back(), (Recorder::Call{20, 16383, 0, 7}));

    EXPECT_EQ(call(insertRecord, hostOpAutomate, 0, 0, nullptr, 0.25f), 1);
    // The index is the channel, 3, and the plug-in's parameter 0 is recorded as 1.
    EXPECT_EQ(recorder.calls.back(), (Recorder::Call{22, 8191, 3, 1}));
    // The three calls that follow are refused and must leave this count as it is: parameter 15 is
    // one past the insert's last, and neither an instrument nor a stranger has automation to
    // record.
    const size_t recorded = recorder.calls.size();
    EXPECT_EQ(call(insertRecord, hostOpAutomate, 15, 0, nullptr, 0.25f), 0);
    EXPECT_EQ(call(synthRecord, hostOpAutomate, 1, 0, nullptr, 0.25f), 0);
    EXPECT_EQ(call(&stranger, hostOpAutomate, 1, 0, nullptr, 0.25f), 0);
    EXPECT_EQ(recorder.calls.size(), recorded);

    host->recorder = nullptr;
    EXPECT_EQ(call(sendRecord, hostOpAutomate, 2, 0, nullptr, 0.5f), 0);
}

TEST_F(HostCallbackTest, TheDriverBusIsTakenForTheCallersSendSlot)
{
    DriverBusRecord bus{};
    std::strcpy(bus.driverName, "Wave Driver");
    std::strcpy(bus.outputName, "Monitors");
    bus.outputChannel = 3;
    EXPECT_EQ(call(sendRecord, hostOpDriverBus), 0);
    // The bus record is valid here, so -2 comes from the caller having no slot.
    EXPECT_EQ(call(&stranger, hostOpDriverBus, 0, 0, &bus), -2);
    EXPECT_EQ(call(sendRecord, hostOpDriverBus, 0, 0, &bus), 1);
    // The mixer is refreshed after the route is made, so the refresh is the last line of the log.
    EXPECT_EQ(peers.calls.back(), "refresh mixer");
    EXPECT_EQ(peers.count("route 1 3 Monitors"), 1);
    EXPECT_TRUE(host->sendOrMasterEffect(1)->busBound);
    // The driver still matches; only the routing fails now, which has its own answer, -3, apart
    // from the -1 for a driver that does not match.
    peers.routes = false;
    EXPECT_EQ(call(sendRecord, hostOpDriverBus, 0, 0, &bus), -3);
    std::memset(bus.driverName, 'W', sizeof bus.driverName);   // unended: cut, not matched
    EXPECT_EQ(call(sendRecord, hostOpDriverBus, 0, 0, &bus), -1);
    peers.driver.clear();
    EXPECT_EQ(call(sendRecord, hostOpDriverBus, 0, 0, &bus), -1);
}

TEST_F(HostCallbackTest, IdleCallsGoToThePlugInsThatAskedUntilOneIsDone)
{
    EXPECT_EQ(call(&stranger, hostOpNeedIdle), 0);
    EXPECT_EQ(call(sendRecord, hostOpNeedIdle), 1);
    // Asking twice must not list the send twice: the single removal in idle() below takes it off
    // completely.
    EXPECT_EQ(call(sendRecord, hostOpNeedIdle), 1);
    EXPECT_EQ(call(insertRecord, hostOpNeedIdle), 1);
    EXPECT_TRUE(host->onIdleList(host->sendOrMasterEffect(1)));
    // The send asked first and ends the pass, so the insert's library must see no further idle
    // call.
    const int before = logOf("Stereo22")->calls[plugOpIdle];
    host->idle();   // the test library answers 0: the first is taken off, the pass ends
    EXPECT_FALSE(host->onIdleList(host->sendOrMasterEffect(1)));
    EXPECT_TRUE(host->onIdleList(host->insertEffect(3, 0)));
    EXPECT_EQ(logOf("Stereo22")->calls[plugOpIdle], before);
    host->loadInsert(3, 0, -1);   // an unloaded plug-in leaves the idle list
    host->idle();
    EXPECT_EQ(call(synthRecord, hostOpWantMidi), 0);   // no MIDI device takes it yet
    EXPECT_EQ(call(synthRecord, hostOpSendEvents), 0);
    EXPECT_EQ(call(synthRecord, hostOpUpdateDisplay), 0);
}

// The instruments' MIDI device, once it exists, answers the MIDI opcodes.
TEST_F(HostCallbackTest, AnInstrumentThatAsksForMidiGetsAPortUntilItIsUnloaded)
{
    class StillEngine : public SynthEngine {
    public:
        int32_t position() override { return 0; }
        int32_t outputLatency() override { return 0; }
        int32_t blockSize() override { return 256; }
        bool sampleRate(double* rate) override
        {
            *rate = 44100;
            return true;
        }
        bool playing() override { return false; }
        void setPreChannelsProc(SmHostProcedure) override {}
    } engine;
    // The device is given the address of a local object, so it is destroyed at the end of the test
    // while that object still exists.
    create_synth_device(&engine);
    ANEffect* synth = host->instrumentEffect(2);
    EXPECT_EQ(call(synthRecord, hostOpWantMidi), 1);
    int32_t slot = -1;
    ASSERT_NE(synthDevice->findSlot(synth, &slot), nullptr);
    EXPECT_EQ(synthDevice->slot(slot).assigned, 1);
    EXPECT_EQ(synthDevice->slot(slot).acceptsMidi, 1);   // enabled after the assignment
    EXPECT_EQ(synthDevice->playable(slot), synth->on);
    // With a port, the instrument gets the device's own time record instead of the host's.
    EXPECT_EQ(call(synthRecord, hostOpGetTime, 0, 0), reinterpret_cast<intptr_t>(&synth_time_info));
    EXPECT_EQ(call(synthRecord, hostOpTempoAt, 0, 44100), 1200000);
    OrbMidiEvent event{1, 24, 0, {}, {0x90, 60, 100, 0}, 0};
    // The list holds a pointer to the event, so the event has to outlive the calls that pass the
    // list.
    OrbEventList list{1, 0, {&event}};
    EXPECT_EQ(call(synthRecord, hostOpSendEvents, 0, 0, &list), 1);
    EXPECT_EQ(call(&stranger, hostOpSendEvents, 0, 0, &list), 0);
    host->loadInstrument(2, -1);
    // The pointer serves as a search key after the unload; the test does not read through it.
    EXPECT_EQ(synthDevice->findSlot(synth, nullptr), nullptr);
    EXPECT_FALSE(synthDevice->isOpen());
    destroy_synth_device();
}

// The answers asked during processing allocate nothing.
TEST_F(HostCallbackTest, TheProcessingQuestionsAllocateNothing)
{
    OrbMidiEvent event{1, 24, 0, {}, {0x90, 60, 100, 0}, 0};
    OrbEventList list{1, 0, {&event}};
    // Taken after the event and list are built, and the loop drops the answers, so the count
    // covers the callback's work and not the test's own.
    const uint64_t before = thread_allocations();
    for (int i = 0; i < 100; ++i) {
        for (int32_t op : {hostOpGetTime, hostOpTempoAt, hostOpGetSampleRate, hostOpGetBlockSize,
                           hostOpGetInputLatency, hostOpGetOutputLatency})
            call(insertRecord, op, 0, 0x2000);
        call(synthRecord, hostOpSendEvents, 0, 0, &list);
    }
    EXPECT_EQ(thread_allocations(), before);
}

}  // namespace
