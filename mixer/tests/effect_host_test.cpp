/*
 * Exercises the plug-in host against small test libraries: which plug-in fits which slot, and what
 * happens to it when it is replaced, bypassed, moved between channels or given a new sample rate.
 * The fixture's peers record what the host tells the engine, and each library keeps a log of what
 * the host sent it, so the tests can check both sides and their order. Most tests load into a slot
 * first, since a plug-in starts off and has to be switched on separately. One test runs a second
 * thread against loading and unloading.
 */
#include <atomic>
#include <thread>

#include "mixer/tests/host_fixture.h"

namespace {

class EffectHostTest : public HostTest {
protected:
    // The libraries have to be installed before start(), which looks for them. The calls made on
    // the way are cleared, so a test sees only its own.
    void SetUp() override
    {
        HostTest::SetUp();
        for (const char* name : {"Mono12", "Stereo22", "Stereo21", "Mono13", "Synth"}) install(name);
        start();
        peers.calls.clear();
    }
};

TEST_F(EffectHostTest, EachSlotKindTakesOnlyThePlugInsThatSuitIt)
{
    // The expected answer for each slot kind: 1 is loaded, -1 is a plug-in of the wrong shape for
    // that slot.
    struct Case {
        const char* library;
        int send, master, insert, instrument;
    };
    const Case cases[] = {
        {"Mono12", 1, -1, 1, -1},
        {"Stereo22", -1, 1, 1, -1},
        {"Stereo21", -1, -1, 1, -1},
        {"Mono13", -1, -1, -1, -1},
        {"Synth", -1, -1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        const int32_t k = key(c.library);
        EXPECT_EQ(host->loadIntoSlot(kSendSlot, 0, 1, k), c.send);
        EXPECT_EQ(host->loadIntoSlot(kMasterSlot, 0, 3, k), c.master);
        EXPECT_EQ(host->loadIntoSlot(kInsertSlot, 7, 0, k), c.insert);
        EXPECT_EQ(host->loadIntoSlot(kInstrumentSlot, 0, 2, k), c.instrument);
        EXPECT_EQ(host->sendOrMasterEffect(1) != nullptr, c.send == 1);
        EXPECT_EQ(host->insertEffect(7, 0) != nullptr, c.insert == 1);
        EXPECT_EQ(host->instrumentEffect(2) != nullptr, c.instrument == 1);
        // Empties all slots between the cases, so a plug-in left over from one cannot satisfy the
        // checks of the next.
        host->unloadAll(true);
        EXPECT_EQ(host->loadedPluginCount(), 0);
    }
    // 0 means the request itself is invalid, unlike -1 for an unsuitable plug-in: an unknown slot
    // kind, send index 6 beyond two sends and four masters, channel 256 beyond 255, a second
    // insert on a channel, and a key that no plug-in has.
    EXPECT_EQ(host->loadIntoSlot(3, 0, 0, key("Mono12")), 0);
    EXPECT_EQ(host->loadIntoSlot(kSendSlot, 0, 6, key("Mono12")), 0);
    EXPECT_EQ(host->loadIntoSlot(kInsertSlot, 256, 0, key("Mono12")), 0);
    EXPECT_EQ(host->loadIntoSlot(kInsertSlot, 3, 1, key("Mono12")), 0);
    EXPECT_EQ(host->loadIntoSlot(kSendSlot, 0, 0, 99), 0);
}

TEST_F(EffectHostTest, ASendIndexFromTwoUpIsAMasterSlot)
{
    // Index 4 less the two sends is master slot 2. The engine is told the resolved address, kind 1
    // slot 2, and not the index that was asked for.
    ASSERT_EQ(host->loadIntoSlot(kSendSlot, 0, 4, key("Stereo22")), 1);
    EXPECT_NE(host->masterEffect(2), nullptr);
    EXPECT_EQ(host->masterEffect(2), host->sendOrMasterEffect(4));
    EXPECT_EQ(host->masterEffect(2)->kind, kMasterSlot);
    EXPECT_EQ(peers.count("effect 1 2 record"), 1);
    EXPECT_EQ(peers.count("graph 1 2 plug-in"), 1);
}

TEST_F(EffectHostTest, AReplacedActiveSendIsRemovedAndItsSuccessorEndsUpOn)
{
    ASSERT_EQ(host->loadSendEffect(0, key("Mono12")), 1);
    ANEffect* first = host->sendOrMasterEffect(0);
    EXPECT_FALSE(first->on);   // an empty slot's plug-in stays off
    EXPECT_EQ(logOf("Mono12")->lastRate, 48000.0f);
    EXPECT_EQ(logOf("Mono12")->lastValue[plugOpSetBlockSize], 256);
    host->setEffectActive(first, true);
    // Kept as a number because the load below destroys the plug-in and leaves `first` dangling.
    const int32_t serial = first->serial;
    peers.calls.clear();
    ASSERT_EQ(host->loadSendEffect(0, key("Mono12")), 1);
    ANEffect* second = host->sendOrMasterEffect(0);
    EXPECT_NE(second->serial, serial);
    EXPECT_TRUE(second->on);
    // The old serial finds nothing, so a reference kept by serial can't reach the successor by
    // mistake.
    EXPECT_EQ(host->findBySerial(serial), nullptr);
    // The old plug-in is switched off before its record and graph node are withdrawn. The new one
    // is put in place while off and switched on last, and only because its predecessor was on.
    EXPECT_EQ(peers.calls, (std::vector<std::string>{"on 0 0 0", "effect 0 0 none", "graph 0 0 empty",
                                                     "on 0 0 0", "effect 0 0 record", "graph 0 0 plug-in",
                                                     "on 0 0 1"}));
    EXPECT_EQ(host->loadedPluginCount(), 1);
    // Key -1 empties the slot and counts as a success.
    EXPECT_EQ(host->loadSendEffect(0, -1), 1);
    EXPECT_EQ(host->sendOrMasterEffect(0), nullptr);
    EXPECT_EQ(host->loadedPluginCount(), 0);
}

TEST_F(EffectHostTest, AnInsertIsResumedBeforeTheEngineTakesItAndSuspendedAfterItLetGo)
{
    ASSERT_EQ(host->loadInsert(5, 0, key("Mono12")), 1);
    ANEffect* e = host->insertEffect(5, 0);
    HostTestLog* log = logOf("Mono12");
    std::vector<std::string> seen;
    // Runs at the moment the engine receives or loses the record, so it catches the plug-in's
    // state during the hand-over and not after it. A null record means the insert is taken away.
    peers.onInsert = [&](OrbPluginRecord* r) {
        seen.push_back(std::string(r ? "given" : "taken") + " while " + (log->lastValue[plugOpSetActive] ? "resumed" : "suspended"));
    };
    host->setEffectActive(e, true);
    host->setEffectActive(e, false);
    EXPECT_EQ(seen, (std::vector<std::string>{"given while resumed", "taken while resumed"}));
    // By the time the call returns the plug-in is suspended; the hook saw it still resumed, so
    // suspending came second.
    EXPECT_EQ(log->lastValue[plugOpSetActive], 0);
    EXPECT_TRUE(host->effectList() == nullptr || host->effectList()->channel != 5);   // inserts are not listed

    ASSERT_EQ(host->loadInsert(40, 0, key("Mono12")), 1);
    host->setEffectActive(host->insertEffect(40, 0), true);
    // Channels from 32 up belong to submixers: 40 less 32 is 8.
    EXPECT_EQ(peers.calls.back(), "submixer 8 0 record");
    EXPECT_TRUE(host->isInsertActive(40));
    EXPECT_TRUE(host->anyActive(kInsertSlot, 40));
    EXPECT_FALSE(host->anyActive(kSendSlot, 0));
    EXPECT_FALSE(host->anyActive(3, 0));
}

TEST_F(EffectHostTest, BypassingTheSendsRemembersWhichSlotsWereOn)
{
    ASSERT_EQ(host->loadSendEffect(0, key("Mono12")), 1);
    ASSERT_EQ(host->loadSendEffect(1, key("Mono12")), 1);
    host->setEffectActive(host->sendOrMasterEffect(0), true);
    // Remembers that slot 0 was on and slot 1 was off, then switches the sends off.
    host->setBypassed(kSendSlot, true, 0);
    EXPECT_TRUE(host->isBypassed(kSendSlot, 0));
    EXPECT_FALSE(host->sendOrMasterEffect(0)->on);
    host->setEffectActive(host->sendOrMasterEffect(1), true);
    // If a repeated call took a new snapshot, it would record slot 0 as off and lose the state to
    // restore.
    host->setBypassed(kSendSlot, true, 0);   // the second time changes nothing
    EXPECT_TRUE(host->sendOrMasterEffect(1)->on);
    host->setEffectActive(host->sendOrMasterEffect(1), false);
    // The remembered state belongs to the slot and not to the plug-in, so the replacement comes on
    // when the bypass ends.
    ASSERT_EQ(host->loadSendEffect(0, key("Mono12")), 1);   // replaced while bypassed
    host->setBypassed(kSendSlot, false, 0);
    EXPECT_TRUE(host->sendOrMasterEffect(0)->on);
    EXPECT_FALSE(host->sendOrMasterEffect(1)->on);
    EXPECT_FALSE(host->isBypassed(kSendSlot, 0));

    ASSERT_EQ(host->loadInsert(9, 0, key("Stereo22")), 1);
    host->setEffectActive(host->insertEffect(9, 0), true);
    // For inserts the last argument is the channel, and each channel has its own bypass.
    host->setBypassed(kInsertSlot, true, 9);
    EXPECT_TRUE(host->isBypassed(kInsertSlot, 9));
    EXPECT_FALSE(host->isInsertActive(9));
    host->setBypassed(kInsertSlot, false, 9);
    EXPECT_TRUE(host->isInsertActive(9));
    // A channel out of range is ignored when set and reads as not bypassed.
    host->setBypassed(kInsertSlot, true, 256);
    EXPECT_FALSE(host->isBypassed(kInsertSlot, 256));
    EXPECT_FALSE(host->isBypassed(4, 0));
}

TEST_F(EffectHostTest, RemovingAndInsertingChannelsMovesTheInserts)
{
    for (int32_t c : {10, 11, 255}) ASSERT_EQ(host->loadInsert(c, 0, key("Mono12")), 1);
    // Serials identify the plug-ins, so the checks can tell one that has moved from one loaded
    // anew.
    const int32_t s11 = host->insertEffect(11, 0)->serial, s255 = host->insertEffect(255, 0)->serial;
    // The insert of channel 10 is unloaded and each later one moves down: 11 to 10 and 255 to 254.
    // The last channel is left empty, and two of the three instances remain.
    host->removeChannel(10);
    EXPECT_EQ(host->insertEffect(10, 0)->serial, s11);
    EXPECT_EQ(host->insertEffect(10, 0)->channel, 10);
    EXPECT_EQ(host->insertEffect(254, 0)->serial, s255);
    EXPECT_EQ(host->insertEffect(254, 0)->channel, 254);
    EXPECT_EQ(host->insertEffect(255, 0), nullptr);
    EXPECT_EQ(host->insertEffect(11, 0), nullptr);
    EXPECT_EQ(host->loadedPluginCount(), 2);
    EXPECT_EQ(logOf("Mono12")->instances, 2);

    // Fills the last channel, so that inserting a channel has something to push off the end. That
    // plug-in is unloaded while 254 moves up to 255, and the count goes from three back to two.
    ASSERT_EQ(host->loadInsert(255, 0, key("Mono12")), 1);
    host->insertChannel(0);
    EXPECT_EQ(host->insertEffect(0, 0), nullptr);
    EXPECT_EQ(host->insertEffect(11, 0)->serial, s11);
    EXPECT_EQ(host->insertEffect(255, 0)->serial, s255);
    EXPECT_EQ(host->insertEffect(255, 0)->channel, 255);
    EXPECT_EQ(host->loadedPluginCount(), 2);
    host->unloadInserts(0, 12);
    EXPECT_EQ(host->insertEffect(11, 0), nullptr);
    EXPECT_NE(host->insertEffect(255, 0), nullptr);
}

TEST_F(EffectHostTest, RateChangesReachPlugInsThatAreOffAndLeaveThemOff)
{
    ASSERT_EQ(host->loadSendEffect(0, key("Mono12")), 1);
    ASSERT_EQ(host->loadInsert(3, 0, key("Stereo22")), 1);
    host->setEffectActive(host->insertEffect(3, 0), true);
    // Switches the insert off and notes in pendingOn that it was on. The send was off already and
    // has no such note.
    host->beginRateChange();
    EXPECT_FALSE(host->insertEffect(3, 0)->on);
    EXPECT_EQ(host->insertEffect(3, 0)->pendingOn, 1);
    peers.rate = 96000;
    peers.calls.clear();
    // The new rate is sent to both, but only the plug-in with the note is switched on again. The
    // note then returns to -1, which stands for no pending state.
    host->applyRateAndBlock(false);
    EXPECT_EQ(logOf("Mono12")->lastRate, 96000.0f);
    EXPECT_FALSE(host->sendOrMasterEffect(0)->on);
    EXPECT_TRUE(host->insertEffect(3, 0)->on);
    EXPECT_EQ(host->insertEffect(3, 0)->pendingOn, -1);
    EXPECT_EQ(host->lastSampleRate(), 96000);

    // Nothing changed: no rate is sent, yet the graph prepares and suspended plug-ins resume.
    host->suspendAll();
    // Counts the rate calls so far, to show that the next apply adds none.
    const int rates = logOf("Mono12")->calls[plugOpSetSampleRate];
    peers.calls.clear();
    host->applyRateAndBlock(false);
    EXPECT_EQ(logOf("Mono12")->calls[plugOpSetSampleRate], rates);
    EXPECT_EQ(peers.count("prepare"), 1);
    EXPECT_TRUE(host->insertEffect(3, 0)->on);

    peers.rate = 0;   // the engine gives none: 44100
    host->applySampleRate();
    EXPECT_EQ(logOf("Mono12")->lastRate, 44100.0f);
    EXPECT_TRUE(host->insertEffect(3, 0)->on);
}

TEST_F(EffectHostTest, PendingStatesFromTheSongReaderApplyOnResume)
{
    ASSERT_EQ(host->loadSendEffect(1, key("Mono12")), 1);
    ANEffect* e = host->sendOrMasterEffect(1);
    host->setPendingActive(e, true);
    peers.calls.clear();
    host->resumeAll();
    EXPECT_TRUE(e->on);
    EXPECT_EQ(peers.count("refresh mixer"), 1);
    host->setPendingActive(e, false);
    // Dropping the pending state before the resume leaves the plug-in as it is, so it stays on
    // although off had been requested.
    host->clearPendingActive();
    host->resumeAll();
    EXPECT_TRUE(e->on);
    host->restartInsert(4);   // no insert: nothing
    // The host has to reject this pointer by its value; reading through it would crash the test.
    host->setEffectActive(reinterpret_cast<ANEffect*>(intptr_t(-1)), true);
    EXPECT_EQ(host->parameterCount(reinterpret_cast<ANEffect*>(intptr_t(-1))), -1);
}

// The audio timer's automation reads a slot while the main thread empties and fills it
// again; an unload waits until no read is inside the plug-in.
TEST_F(EffectHostTest, AutomationReadsOfASlotNeverReachAnUnloadedPlugIn)
{
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread timer([&] {
        while (!stop.load()) {
            host->automateInsertParameter(0, 16384, 3, 1);
            host->automateEffectParameter(8000, 0, 2);
            // Counts rounds, whether or not the slots held a plug-in at the time.
            reads.fetch_add(1);
        }
    });
    // The wait sits where both slots are filled and asks for two more rounds each time, 78 at the
    // last pass, so the main thread can't finish its loads and unloads before the timer thread has
    // run among them.
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(host->loadInsert(3, 0, key("Mono12")), 1);
        ASSERT_EQ(host->loadSendEffect(0, key("Mono12")), 1);
        while (reads.load() < 2 * i) std::this_thread::yield();
        host->loadInsert(3, 0, -1);
        host->loadSendEffect(0, -1);
    }
    stop = true;
    // The thread uses the host, so it has to end before the final check and before the fixture
    // takes the host down.
    timer.join();
    EXPECT_EQ(host->loadedPluginCount(), 0);
}

TEST(EffectHostLife, TheProcessHostIsMadeOnceAndTakesTheRecorderLater)
{
    ASSERT_TRUE(plat::reg::use_memory_store());
    Recorder recorder;
    ASSERT_TRUE(effect_host_create(nullptr));
    ANEffectHost* made = effect_host;
    EXPECT_EQ(made->recorder, nullptr);
    // A second create makes no new host: it succeeds and only hands the recorder to the existing
    // one.
    EXPECT_TRUE(effect_host_create(&recorder));
    EXPECT_EQ(effect_host, made);
    EXPECT_EQ(effect_host->recorder, &recorder);
    effect_host_free();
    EXPECT_EQ(effect_host, nullptr);
    // A plug-in may still call back after the host is gone, and gets 0 instead of a version.
    EXPECT_EQ(orb_host_callback(nullptr, hostOpVersion, 0, 0, nullptr, 0.0f), 0);
}

}  // namespace
