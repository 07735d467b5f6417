// The master's buses and host hooks through the exports, on an engine opened on a fake driver
// with the two output ports it opens with: the process list, master bus numbers and the external chain, the
// send buses' return ports and levels, and the load figures.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/master/master_buses.h"
#include "engine/master/master_processor.h"
#include "engine/strip/track_manager.h"
#include "engine/tests/fake_engine_parts.h"
#include "engine/tests/test_plugins.h"
#include "platform/base/clock.h"

namespace master_buses_test {

constexpr int32_t kBlock = 256;
int32_t callsA = 0, callsB = 0;   // two procedures with bodies of their own, so their addresses differ
void procA() { ++callsA; }
void procB() { ++callsB; }

class MasterBuses : public ::testing::Test {
protected:
    // The fake driver is installed before SM_open, so the open finds it. emplace ends an earlier
    // clock scope before it starts the new one, which lets a test close the engine and call open
    // again. A failing ASSERT returns from this helper alone; a test that calls it directly goes
    // on.
    void open(int32_t channels) {
        clock_.emplace();
        engine_test::resetFakeParts();
        engine_test::fakeWorkingDriver(kSmDefaultDriverName, kBlock, 44100);
        SmOpenRecord r{};
        r.channels = static_cast<int16_t>(channels);
        ASSERT_EQ(SM_open(&r), 1);
        master = smEngine.master;
        ASSERT_EQ(master->outputPorts, 2);
    }
    void SetUp() override { open(2); }
    void TearDown() override {
        SM_close();
        engine_test::resetFakeParts();
        clock_.reset();
    }
    SmMasterProcessor* master = nullptr;
    std::optional<plat::VirtualClockScope> clock_;
};

TEST_F(MasterBuses, TheProcessListHoldsThirtyOneAndRemovesTheFirstMatchOnly) {
    for (int32_t i = 0; i < 30; ++i) ASSERT_EQ(SM_addProcess(procA), 1) << i;
    EXPECT_EQ(SM_addProcess(procB), 1);
    EXPECT_EQ(SM_addProcess(procB), 0) << "31 entries at most";
    // Thirty procA stood at 0 to 29 and procB at 30. Taking out entry 0 leaves procA at 0 to 28
    // and puts procB at 29.
    EXPECT_EQ(SM_removeProcess(procA), 1);
    EXPECT_EQ(master->processCount, 30);
    EXPECT_EQ(master->processList[28], procA);
    EXPECT_EQ(master->processList[29], procB) << "later entries moved up";
    for (int32_t i = 0; i < 29; ++i) ASSERT_EQ(SM_removeProcess(procA), 1);
    EXPECT_EQ(SM_removeProcess(procA), 0);
    EXPECT_EQ(master->processList[0], procB);
    // With these two adds the list reads procB, procA, procB. A removal that searched from the end
    // would leave procB first, so the checks below tell the two search directions apart.
    EXPECT_EQ(SM_addProcess(procA), 1);
    EXPECT_EQ(SM_addProcess(procB), 1);
    EXPECT_EQ(SM_removeProcess(procB), 1);
    EXPECT_EQ(master->processList[0], procA) << "of procB twice, the first went";
    EXPECT_EQ(master->processList[1], procB);
    EXPECT_EQ(SM_setPreChannelsProc(procA), 1);
    EXPECT_EQ(master->preChannelsProc, procA);
    SM_close();
    EXPECT_EQ(SM_addProcess(procA), 0) << "no master";
    EXPECT_EQ(SM_removeProcess(procA), 0);
    EXPECT_EQ(SM_setPreChannelsProc(procA), 0);
    EXPECT_EQ(SM_enableMultiprocessing(1), -1);
    EXPECT_EQ(SM_addExternalBus(nullptr), nullptr);
}

TEST_F(MasterBuses, BusNumbersPastThePortsNameTheExternalChain) {
    EXPECT_EQ(SM_getMasterBuffer(2), SM_getMasterBuffer(0)) << "empty chain: 2 mod 2";
    EXPECT_EQ(SM_getMasterBuffer(3), SM_getMasterBuffer(1));
    EXPECT_EQ(SM_getMasterBuffer(1), master->mainBus->buffers[1]->samples);
    EXPECT_EQ(SM_getMasterBuffer(-1), nullptr);
    EXPECT_EQ(SM_getOutputPort(2), -1);
    std::vector<float> host(kBlock, 3.0f);
    // External buses are numbered on from the ports in chain order: with two ports the first is 2
    // and the next 3. The buffer handed back for 2 is the host's own storage, so host has to live
    // as long as its bus is in the chain.
    void* node = SM_addExternalBus(host.data());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(host, std::vector<float>(kBlock, 0.0f)) << "the host's block starts zeroed";
    EXPECT_EQ(SM_getMasterBuffer(2), host.data());
    EXPECT_EQ(SM_getOutputPort(2), 2);
    void* own = SM_addExternalBus(nullptr);
    ASSERT_NE(own, nullptr);
    float* ownSamples = SM_getMasterBuffer(3);
    ASSERT_NE(ownSamples, nullptr);
    EXPECT_NE(ownSamples, SM_getMasterBuffer(1));

    // The send returns: port 1 is in the main pair; an external bus number is accepted and ignored.
    EXPECT_EQ(SM_setFxBus(3, 1), 1);
    EXPECT_EQ(SM_getFxBus(3), 1);
    EXPECT_EQ(master->sendTargetBus[3], master->mainBus);
    // The answer is 1 although nothing is rerouted: bus 2 exists, so the number passes the check,
    // and send 3 keeps port 1 as its return.
    EXPECT_EQ(SM_setFxBus(3, 2), 1);
    EXPECT_EQ(SM_getFxBus(3), 1);
    EXPECT_EQ(master->sendTargetBus[3], master->mainBus);
    // Sends run from 0 to 7. A bad one reads back as 0, which is also a port number, so the answer
    // of SM_getFxBus alone does not show an error.
    for (int32_t bad : {8, -1}) {
        EXPECT_EQ(SM_setFxBus(bad, 0), 0) << bad;
        EXPECT_EQ(SM_getFxBus(bad), 0) << bad;
    }
    EXPECT_EQ(SM_setFxBus(0, 4), 0) << "neither a port nor an external bus";

    ASSERT_EQ(SM_addSubmixerChannel(0), 1);
    float* submixerInput = SM_getSubmixerChannelBus(0);
    ASSERT_NE(submixerInput, nullptr);
    EXPECT_EQ(SM_removeExternalBus(submixerInput), 0) << "a submixer's input is not the host's";
    // The answer is the number of entries left: three less one. What stood behind the removed
    // entry moves up, so the own bus answers to number 2 next instead of 3.
    EXPECT_EQ(SM_removeExternalBus(host.data()), 2) << "the own bus and the submixer's input are left";
    EXPECT_EQ(SM_getMasterBuffer(2), ownSamples);
    EXPECT_EQ(SM_removeExternalBus(host.data()), 0);
}

TEST_F(MasterBuses, ARemovedBusesEntryIsTakenAgainSoAddingNeverRunsOut) {
    std::vector<float> host(kBlock, 0.0f);
    // Three times the capacity, so an entry lost on removal would use up the table before the loop
    // ends. Host memory and engine memory take turns, so an entry is reused across both kinds.
    for (int32_t i = 0; i < 3 * kSmMaxExtraBuses; ++i) {
        ASSERT_NE(SM_addExternalBus(i % 2 == 0 ? host.data() : nullptr), nullptr) << i;
        float* samples = SM_getMasterBuffer(2);
        ASSERT_NE(samples, nullptr);
        ASSERT_EQ(SM_removeExternalBus(samples), 0) << i;
    }
    EXPECT_EQ(master->hostBusCount, 1) << "one entry, taken again each time";

    // A full chain refuses; a removal makes room for one more.
    std::vector<std::vector<float>> blocks(kSmMaxExtraBuses, std::vector<float>(kBlock));
    for (int32_t i = 0; i < kSmMaxExtraBuses; ++i) ASSERT_NE(SM_addExternalBus(blocks[i].data()), nullptr) << i;
    EXPECT_EQ(SM_addExternalBus(nullptr), nullptr);
    EXPECT_EQ(SM_removeExternalBus(blocks[5].data()), kSmMaxExtraBuses - 1);
    void* again = SM_addExternalBus(host.data());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(SM_getMasterBuffer(2 + kSmMaxExtraBuses - 1), host.data()) << "appended at the chain's end";
    EXPECT_EQ(master->hostBusCount, kSmMaxExtraBuses);
}

TEST_F(MasterBuses, AReturnLevelRebuildsTheSendsOfEveryStrip) {
    engine_test::setSendReturn(2, 0.0f);
    engine_test::setSendReturn(2, 1.0f);
    SmChannelStrip& s = smEngine.trackManager->channels[1]->strip;
    // Target -3 is tied to send return 2: the level set for that return below scales this send.
    // Pre-fader keeps the strip's volume out of the product.
    s.setSendTarget(0, -3);
    s.setParam(kStripSendLevel, 0.5f, 0.0f, 0);
    s.setParam(kStripSendOn, 1.0f, 0.0f, 0);
    s.setParam(kStripSendPreFader, 1.0f, 0.0f, 0);
    ASSERT_EQ(s.activeSendCount, 1);
    setSendReturnLevel(2, 0.25f);
    // Send level times return level, 0.5 x 0.25 = 0.125, is exact in binary and can be compared
    // for equality. The strip is not touched in between, so the level setter itself has to bring
    // its sends up to date.
    EXPECT_EQ(s.activeSendGain[0], 0.125f);
    setSendReturnLevel(2, 0.0f);
    // A zero product takes the send off the active list instead of leaving it there with gain 0.
    EXPECT_EQ(s.activeSendCount, 0);
}

TEST_F(MasterBuses, LoadFiguresReportALostHalfOnceAndNoDiskLoadWithoutChannels) {
    int32_t a = -1, b = -1;
    EXPECT_EQ(SM_getAudioProcessYs(&a, &b), 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    float audio = -1.0f, disk = -1.0f;
    // Bit 0 of SM_GetActivity's answer reports this flag and the read takes it back: the first
    // call gives 1, the second 0.
    smEngine.activityGlitch.store(1);
    EXPECT_EQ(SM_GetActivity(&audio, &disk) & 1, 1);
    EXPECT_EQ(audio, 0.0f) << "nothing measured with the time test off";
    EXPECT_EQ(SM_GetActivity(&audio, &disk) & 1, 0);
    SM_close();
    open(0);
    disk = -1.0f;
    SM_GetActivity(&audio, &disk);
    EXPECT_EQ(disk, 0.0f);
}

}  // namespace master_buses_test
