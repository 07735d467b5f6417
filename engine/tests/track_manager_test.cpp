// The channel table, routing exports and transport of an engine opened on a fake driver with
// four output ports, on the virtual clock.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/disk/memory_blocks.h"
#include "engine/driver/driver_host.h"
#include "engine/master/master_processor.h"
#include "engine/master/transport.h"
#include "engine/strip/track_manager.h"
#include "engine/tests/test_plugins.h"
#include "engine/tests/disk_fixtures.h"
#include "engine/tests/fake_engine_parts.h"
#include "engine/tests/test_plugins.h"
#include "platform/base/clock.h"

namespace track_manager_test {

// Does nothing; the tests only compare its address to see that new tracks receive the installed
// feeder.
int32_t feeder(int32_t, int32_t, int32_t) { return 0; }

// Each test starts with 16 channels, no submixers, a stopped transport and a reference record that
// it can read back. `m` is the engine's own track manager, valid only between SM_open and
// SM_close.
class Channels : public ::testing::Test {
protected:
    void SetUp() override {
        // The virtual clock is installed before the engine opens and removed after it closes, so
        // the engine's whole life runs on virtual time.
        clock_.emplace();
        engine_test::resetFakeParts();
        engine_test::fakeWorkingDriver(kSmDefaultDriverName, 256, 44100);
        engine_test::fakeDrivers.specs[kSmDefaultDriverName].outputs = 4;
        // The arming lives in the global engine state rather than in the fixture, so it is cleared
        // on both sides of a test.
        smEngine.recordEnable.clearAll();
        SmOpenRecord r{};
        r.channels = 16;
        ASSERT_EQ(SM_open(&r), 1);
        SM_set_reference(&reference);
        m = smEngine.trackManager;
        ASSERT_NE(m, nullptr);
    }
    void TearDown() override {
        SM_close();
        // smEngine is global and can keep these pointers past the test. The reference record is a
        // fixture member, so a pointer kept here would dangle once the fixture is destroyed.
        smEngine.keptFeeder = nullptr;
        smEngine.keptReference = nullptr;
        useDefaultReference();   // the fixture's record goes with it
        smEngine.recordEnable.clearAll();
        engine_test::resetFakeParts();
        clock_.reset();
    }

    // The channel must exist: the table entry is dereferenced without a check, and entries past
    // the channel count are null.
    SmChannelStrip& strip(int32_t channel) { return m->channels[channel]->strip; }

    int32_t hostClock = 77;
    // The record points at hostClock, so a test that changes hostClock changes the time the engine
    // copies into the published fields. 77 is merely the starting value, seen again in the punch
    // test.
    SmReferenceRecord reference{&hostClock, 0, 0, 0, 0, 0, 0, 0, 0};
    SmTrackManager* m = nullptr;

private:
    std::optional<plat::VirtualClockScope> clock_;
};

TEST_F(Channels, AddsUpToSixtyFourAndRemovesFromTheTop) {
    SM_install_feeder(feeder);
    EXPECT_EQ(SM_getNumChannels(), 16);
    // 16 + 70 is capped at 64 and still counts as success. Only a request that can add nothing
    // fails, while asking for zero channels succeeds.
    EXPECT_EQ(SM_addChannels(70), 1);
    EXPECT_EQ(SM_getNumChannels(), 64);
    EXPECT_EQ(SM_addChannels(1), 0);
    EXPECT_EQ(SM_addChannels(0), 1);
    // The last channel is inspected because its number, 63, has to appear in its index, its peak
    // cell and its chain slot alike.
    SmTrack& added = *m->channels[63];
    EXPECT_EQ(added.feeder, &feeder);
    EXPECT_TRUE(added.feederMode);
    EXPECT_TRUE(m->readAhead.test(63));
    EXPECT_EQ(added.strip.index, 63);
    EXPECT_EQ(added.strip.peakCell, &smPeakTable[63]);
    EXPECT_EQ(added.strip.chainSlot, &m->chainSlots[63]);
    EXPECT_EQ(added.strip.outputLeft, smEngine.master->mainBus->buffers[0]);
    EXPECT_EQ(added.strip.rampLeft, 1.0f);
    // Removal takes the highest numbers: 64 - 60 leaves channels 0 to 3, so entry 4 is the first
    // null one. Asking for more than there are removes them all.
    EXPECT_EQ(SM_removeChannels(60), 1);
    EXPECT_EQ(SM_getNumChannels(), 4);
    EXPECT_EQ(m->channels[4], nullptr);
    EXPECT_FALSE(m->readAhead.test(63));
    EXPECT_EQ(SM_removeChannels(100), 1);
    EXPECT_EQ(SM_getNumChannels(), 0);
}

TEST_F(Channels, AFailedAdditionLeavesTheTableAsItWas) {
    // Comparing the block count before and after shows that the three tracks already allocated are
    // released again when the fourth fails.
    const int32_t blocks = blockCount();
    blockFailNext(1, 3);   // the fourth new track finds no memory
    EXPECT_EQ(SM_addChannels(8), 0);
    EXPECT_EQ(SM_getNumChannels(), 16);
    EXPECT_EQ(m->channels[16], nullptr);
    EXPECT_EQ(blockCount(), blocks);
    // A failed addition is reported by its result alone and leaves the engine-wide flag unset. The
    // injected failure is then used up, so the same request succeeds.
    EXPECT_FALSE(smEngine.outOfMemory.load());
    EXPECT_EQ(SM_addChannels(8), 1);
    EXPECT_EQ(SM_getNumChannels(), 24);
}

TEST_F(Channels, SubmixerChannelsInsertAtAnIndexAndStopAtSixtyThree) {
    // An index of -1 appends; otherwise the new submixer goes in at the index and pushes the later
    // ones up.
    EXPECT_EQ(SM_addSubmixerChannel(-1), 1);
    EXPECT_EQ(SM_addSubmixerChannel(-1), 1);
    SmChannelStrip* first = m->submixers[0];
    SmChannelStrip* second = m->submixers[1];
    float* firstBus = SM_getSubmixerChannelBus(0);
    ASSERT_NE(firstBus, nullptr);
    EXPECT_EQ(SM_addSubmixerChannel(0), 1);   // the two move to 1 and 2
    EXPECT_EQ(m->submixers[1], first);
    EXPECT_EQ(m->submixers[2], second);
    // Submixer strips are numbered from 64, after the 64 possible channels. `first` now sits at
    // position 1, hence 65, and `second` at position 2 uses peak cell 66.
    EXPECT_EQ(first->index, 65);
    EXPECT_EQ(second->peakCell, &smPeakTable[66]);
    // The input bus belongs to the strip and not to the position, so the pointer found at index 0
    // earlier is now returned for index 1.
    EXPECT_EQ(SM_getSubmixerChannelBus(1), firstBus);
    EXPECT_EQ(SM_setSubMixerChannelAccessed(1), 1);
    EXPECT_TRUE(first->input->carriesSignal);
    EXPECT_EQ(SM_setSubMixerChannelAccessed(3), 0);
    EXPECT_EQ(SM_getSubmixerChannelBus(3), nullptr);
    // With three submixers, index 5 would leave a gap, and below zero only -1 has a meaning.
    EXPECT_EQ(SM_addSubmixerChannel(5), 0);
    EXPECT_EQ(SM_addSubmixerChannel(-2), 0);

    EXPECT_EQ(SM_removeSubmixerChannel(0), 1);
    EXPECT_EQ(m->submixers[0], first);
    EXPECT_EQ(first->index, 64);
    // Here -1 means the last one. `first` remains alone at position 0, which is why index 1 is
    // refused next.
    EXPECT_EQ(SM_removeSubmixerChannel(-1), 1);
    EXPECT_EQ(SM_getNumSubmixerChannels(), 1);
    EXPECT_EQ(SM_removeSubmixerChannel(1), 0);
    EXPECT_EQ(smEngine.master->extraBusCount, 1);

    // No room for the strip, or for its input bus: nothing changes.
    for (int32_t after : {0, 1}) {
        const int32_t blocks = blockCount();
        blockFailNext(1, after);
        EXPECT_EQ(SM_addSubmixerChannel(0), 0) << after;
        EXPECT_EQ(SM_getNumSubmixerChannels(), 1) << after;
        EXPECT_EQ(m->submixers[0], first) << after;
        EXPECT_EQ(smEngine.master->extraBusCount, 1) << after;
        EXPECT_EQ(blockCount(), blocks) << after;
        EXPECT_FALSE(smEngine.outOfMemory.load()) << after;
    }

    // One submixer is left over from above, so 62 more reach the limit of 63. The last has index
    // 62 and peak cell 64 + 62 = 126.
    for (int32_t i = 1; i < 63; ++i) ASSERT_EQ(SM_addSubmixerChannel(-1), 1) << i;
    EXPECT_EQ(SM_getNumSubmixerChannels(), 63);
    EXPECT_EQ(SM_addSubmixerChannel(-1), 0);
    EXPECT_EQ(m->submixers[62]->peakCell, &smPeakTable[126]);
}

TEST_F(Channels, StereoPairsNeedBothHalvesToJoinAndTheFirstToSplit) {
    // Either half names the pair: 5 links channels 4 and 5, just as 4 would split them below.
    EXPECT_EQ(SM_setStereo(5, 1), 1);
    EXPECT_TRUE(strip(4).linked);
    EXPECT_TRUE(strip(5).linked);
    EXPECT_TRUE(m->channels[5]->second);
    // The second half of a pair leaves the read-ahead set while the first stays in it; splitting
    // puts the second back.
    EXPECT_FALSE(m->readAhead.test(5));
    EXPECT_TRUE(m->readAhead.test(4));
    EXPECT_EQ(SM_setStereo(4, 0), 1);
    EXPECT_FALSE(strip(5).linked);
    EXPECT_FALSE(m->channels[5]->second);
    EXPECT_TRUE(m->readAhead.test(5));

    // 16 - 11 leaves channels 0 to 4. Joining fails from either side because channel 5 is gone,
    // yet splitting still succeeds, as it needs only channel 4.
    EXPECT_EQ(SM_removeChannels(11), 1);   // five channels: 4 has no partner
    EXPECT_EQ(SM_setStereo(5, 1), 0);
    EXPECT_EQ(SM_setStereo(4, 1), 0);
    EXPECT_EQ(SM_setStereo(4, 0), 1);
    EXPECT_EQ(SM_setStereo(-1, 0), 0);

    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(SM_addSubmixerChannel(-1), 1);
    EXPECT_EQ(SM_setSubMixerStereo(1, 1), 1);
    EXPECT_TRUE(m->submixers[0]->linked);
    EXPECT_TRUE(m->submixers[1]->linked);
    // Of three submixers, 0 and 1 form a pair and 2 has no partner, so the same rule applies: it
    // cannot join but may be split.
    EXPECT_EQ(SM_setSubMixerStereo(2, 1), 0);
    EXPECT_EQ(SM_setSubMixerStereo(2, 0), 1);
}

TEST_F(Channels, ExportsReachTheStripsAndRefuseWhatIsOutOfRange) {
    strip(3).setParam(kStripBandGain, 1.0f, 0.0f, 2);
    strip(3).setParam(kStripBandFrequency, 1000.0f, 0.0f, 2);
    // The nines are markers: a refused call has to leave them in place, so a caller's array is
    // written only when the channel and band exist.
    double out[5] = {9, 9, 9, 9, 9};
    SM_getEqCoeffs(3, 2, out);
    EXPECT_EQ(out[0], strip(3).bands[2].b0);
    EXPECT_EQ(out[4], strip(3).bands[2].a2);
    double untouched[5] = {9, 9, 9, 9, 9};
    // Three refusals: channel 16 is one past the last, band 4 is one past the last, and submixer 0
    // has not been added yet.
    SM_getEqCoeffs(16, 0, untouched);
    SM_getEqCoeffs(3, 4, untouched);
    SM_getSubMixerEqCoeffs(0, 0, untouched);
    EXPECT_EQ(untouched[0], 9.0);
    ASSERT_EQ(SM_addSubmixerChannel(-1), 1);
    SM_getSubMixerEqCoeffs(0, 0, untouched);
    EXPECT_EQ(untouched[0], 1.0);   // a flat band

    // Plants a stale history value and a wrong coefficient. The reset has to clear the first and
    // recompute the second from the band's gain and frequency, giving the value read earlier.
    strip(3).bands[2].x1 = 0.5;
    strip(3).bands[2].b0 = 0.0;
    // The result counts channels only; the submixer added above is not included.
    EXPECT_EQ(m->resetChannelFilters(), 16);   // after a rate change: fresh coefficients, no history
    EXPECT_EQ(strip(3).bands[2].x1, 0.0);
    EXPECT_EQ(strip(3).bands[2].b0, out[0]);

    EXPECT_EQ(SM_invalidate(15), 1);
    EXPECT_TRUE(m->channels[15]->resync.load());
    EXPECT_EQ(SM_invalidate(16), 0);
    EXPECT_EQ(SM_setIoMemory(m->cache->bufferedCount, m->cache->capacity), 1);   // the same pool: nothing to do
}

TEST_F(Channels, RoutingExportsSetPortPairsAndSendTargets) {
    // The driver host uses two output ports; the two submixer inputs become ports 2 and 3.
    EXPECT_EQ(SM_setChannelBus(0, 2), 0);
    ASSERT_EQ(SM_addSubmixerChannel(-1), 1);
    ASSERT_EQ(SM_addSubmixerChannel(-1), 1);
    struct Case { int32_t channel, port, result; };
    // The port names the left half of a pair, so 2 gives right port 3. Ports 3, 4 and -2 are
    // refused, as is channel 16.
    for (const Case c : {Case{0, 3, 0}, Case{0, 2, 1}, Case{16, 2, 0}, Case{0, 4, 0}, Case{0, -2, 0}})
        EXPECT_EQ(SM_setChannelBus(c.channel, c.port), c.result) << c.channel << " " << c.port;
    EXPECT_EQ(SM_getChannelBus(0), 2);
    EXPECT_EQ(strip(0).portRight, 3);
    EXPECT_EQ(strip(0).outputLeft, m->submixers[0]->input);    // routed into the submixers
    EXPECT_EQ(strip(0).outputRight, m->submixers[1]->input);

    struct Send { int32_t send, target, result; };
    // Sends run from 0 to 7 and targets from -8 to 3, the last port at this point. The cases just
    // outside are -9, 4, send 8 and send -1.
    for (const Send s : {Send{0, -9, 0}, Send{0, -8, 1}, Send{8, -1, 0}, Send{-1, -1, 0}, Send{1, 3, 1}, Send{1, 4, 0}})
        EXPECT_EQ(SM_setChannelFxBus(1, s.send, s.target), s.result) << s.send << " " << s.target;
    EXPECT_EQ(SM_getChannelFxBus(1, 0), -8);
    EXPECT_EQ(SM_getChannelFxBus(1, 1), 3);
    // Zero is the answer for a send that does not exist, so it cannot be told from a send routed
    // to port 0.
    EXPECT_EQ(SM_getChannelFxBus(1, 8), 0);

    // A submixer may feed the main pair at port 0. Port 1 is refused for it, and submixer 2 does
    // not exist.
    EXPECT_EQ(SM_setSubmixerChannelBus(0, 0), 1);
    EXPECT_EQ(m->submixers[0]->outputLeft, smEngine.master->mainBus->buffers[0]);
    EXPECT_EQ(SM_setSubmixerChannelBus(0, 1), 0);
    EXPECT_EQ(SM_setSubmixerChannelBus(2, 0), 0);
    EXPECT_EQ(SM_setSubmixerChannelFxBus(0, 7, -1), 1);
    EXPECT_EQ(m->submixers[0]->sendTarget[7], -1);
    EXPECT_EQ(SM_setSubmixerChannelFxBus(2, 0, -1), 0);

    resetAllRouting(m);
    EXPECT_EQ(SM_getChannelBus(0), 0);
    EXPECT_EQ(SM_getChannelFxBus(1, 0), -1);
    // The two defaults checked differ by send number: send 0 returns to -1 and send 7 to -8.
    EXPECT_EQ(m->submixers[0]->sendTarget[7], -8);
}

TEST_F(Channels, TransportStartsOnlyWhenLocatedAndPublishesItsPositions) {
    // An untimed start begins this far ahead of the located position: located at 44100, the
    // published position starts at 44100 - leadIn and has to run through the lead-in first.
    const int32_t leadIn = smEngine.outputLatency + 2 * smEngine.blockSize;
    // Nothing has been located, so the start is refused, and the refusal is also written to the
    // reference record.
    EXPECT_EQ(SM_start(), -1);
    EXPECT_EQ(m->state.load(), kTransportStopped);
    EXPECT_EQ(reference.startResult, -1);
    EXPECT_EQ(SM_posit(44100), 0);
    EXPECT_EQ(m->state.load(), kTransportLocated);
    EXPECT_EQ(SM_getPosition(), 44100);
    EXPECT_TRUE(m->located.test(15));
    // Without segments the locate's pre-read finds the end: the track needs nothing more.
    EXPECT_EQ(m->channels[15]->aheadPos, kSmEndPosition);
    EXPECT_TRUE(m->channels[15]->satisfied);
    // Changed only after locating, so finding 1234 in the record shows that the clock was read
    // during the start.
    hostClock = 1234;
    // Returns the located position, not the earlier one at which the counter begins.
    EXPECT_EQ(SM_start(), 44100);
    EXPECT_EQ(m->state.load(), kTransportRunning);
    EXPECT_EQ(m->words.running, 1);
    EXPECT_EQ(m->words.current, 44100 - leadIn);
    EXPECT_EQ(SM_getPosition(), 44100 - leadIn);
    EXPECT_EQ(SM_get_samplepos(), 44100 - leadIn);
    EXPECT_EQ(reference.publishedPosition, 44100 - leadIn);
    EXPECT_EQ(reference.clockAtPosition, 1234);
    EXPECT_EQ(reference.clockAfterStart, 1234);
    EXPECT_EQ(reference.startResult, 44100);
    EXPECT_TRUE(transportRunning());
    EXPECT_EQ(SM_start(), -1);   // already running: not located

    // Locating while running stops first and ends located.
    EXPECT_EQ(SM_posit(1000), 0);
    // Locating again leaves the transport located rather than running, so the caller has to start
    // it anew.
    EXPECT_EQ(m->state.load(), kTransportLocated);
    EXPECT_EQ(m->words.running, 0);
    EXPECT_EQ(SM_getPosition(), 1000);

    // A stop is always forced: it leaves a located transport stopped.
    EXPECT_EQ(SM_stop(), 0);
    EXPECT_EQ(m->state.load(), kTransportStopped);
    EXPECT_FALSE(m->located.test(0));
    EXPECT_TRUE(m->readAhead.test(0));
    EXPECT_EQ(SM_start(), -1);
    // Errors pending when it stops are its result.
    engineRaise(kSmErrorOutOfMemory);
    EXPECT_EQ(SM_stop(), static_cast<int32_t>(kSmErrorOutOfMemory));
    SM_error(nullptr);   // read, so the next engine's first report does not carry it
}

TEST_F(Channels, StopTransitionsFollowTheForcedFlag) {
    // `from` is written straight into the state, which lets the table reach states such as
    // Starting without running a real transition. Channel 0's located bit serves as the probe: set
    // before the call, it is cleared only if the stop reached the tracks.
    struct Case { int32_t from; bool forced; int32_t to; bool tracksStopped; };
    // An unforced stop leaves a stopped or located transport alone, whereas a forced one takes
    // both to stopped. The active states stop even unforced. A stop already in progress is not
    // entered again, even when forced.
    const Case cases[] = {
        {kTransportStopped, false, kTransportStopped, false}, {kTransportLocated, false, kTransportLocated, false},
        {kTransportStopped, true, kTransportStopped, true},   {kTransportLocated, true, kTransportStopped, true},
        {kTransportRunning, false, kTransportStopped, true},  {kTransportStarting, false, kTransportStopped, true},
        {kTransportLocating, false, kTransportStopped, true}, {kTransportPeriodic, false, kTransportStopped, true},
        {kTransportStopping, true, kTransportStopping, false},
    };
    for (const Case& c : cases) {
        m->state.store(c.from);
        m->located.set(0);
        EXPECT_TRUE(transportStop(*m, m->allChannels, c.forced)) << c.from;
        EXPECT_EQ(m->state.load(), c.to) << c.from << (c.forced ? " forced" : "");
        EXPECT_EQ(m->located.test(0), !c.tracksStopped) << c.from;
    }
}

TEST_F(Channels, ATimedStartRunsAtOnceAndTheMasterBeginsAtTheTime) {
    EXPECT_EQ(SM_posit(5000), 0);
    // One second ahead, in nanoseconds.
    const double at = SM_getNanoSeconds() + 1e9;
    EXPECT_EQ(SM_startAt(at), 5000);
    EXPECT_EQ(m->state.load(), kTransportRunning);
    EXPECT_EQ(m->words.running, 0);            // until the master reaches the time
    // A timed start takes no lead-in off the position: it stays at 5000, where an untimed start
    // would show 5000 less the lead-in.
    EXPECT_EQ(m->words.current, 5000);
    EXPECT_TRUE(smEngine.master->startPending);
    EXPECT_EQ(smEngine.master->startTime, at);
    EXPECT_EQ(reference.publishedPosition, 5000);
    EXPECT_EQ(SM_stop(), 0);
    EXPECT_FALSE(smEngine.master->startPending);   // a stop cancels the timed start
}

TEST_F(Channels, LatencyCompensationRestartsAPlayingTransportInPlace) {
    // The Latency kind reports its delay as the record's initialDelay, and the largest-latency
    // figure is taken from there.
    engine_test::TestPlugin late(engine_test::TestPlugin::Latency, 1.0f, 64);
    ASSERT_EQ(SM_setInsert(2, 0, late.record()), 1);
    EXPECT_EQ(SM_setInsertsLatencyCompensation(1), 1);   // stopped: only the figure changes
    EXPECT_EQ(m->largestInsertLatency, 64);
    EXPECT_EQ(m->state.load(), kTransportStopped);
    EXPECT_EQ(SM_posit(1000), 0);
    EXPECT_EQ(SM_start(), 1000);
    // Moves the position by hand so that a restart in place (3000) can be told from a return to
    // the located 1000.
    m->words.current = 3000;                          // as the master moved on
    EXPECT_EQ(SM_setInsertsLatencyCompensation(1), 1);   // no change: nothing restarts
    EXPECT_FALSE(smEngine.master->startPending);
    EXPECT_EQ(m->words.running, 1);
    // 64 becomes 128. The figure is not followed by itself; replanLatency reads it again and
    // restarts the playing transport because it has changed.
    late.record()->initialDelay = 128;   // the plug-in reports a new delay
    m->replanLatency(false);
    EXPECT_EQ(m->state.load(), kTransportRunning);
    EXPECT_EQ(m->words.located, 3000);                // started again where it was, timed to now
    EXPECT_EQ(m->words.current, 3000);
    EXPECT_TRUE(smEngine.master->startPending);
    EXPECT_EQ(m->words.running, 0);
    // `late` is destroyed at the end of this body, before TearDown closes the engine, so its
    // record has to leave the slot by then.
    SM_setInsert(2, 0, nullptr);
}

TEST_F(Channels, TransportExportsCalledDuringAnotherReturnAtOnce) {
    EXPECT_EQ(SM_posit(100), 0);
    ++smEngine.transportNesting;   // as inside a host callback run by a transport export
    // Each export has its own early result: start gives 0, not the -1 of a refusal, while stop and
    // posit give 1. None of them touches the state or the position.
    EXPECT_EQ(SM_start(), 0);
    EXPECT_EQ(SM_stop(), 1);
    EXPECT_EQ(SM_posit(7), 1);
    // Has to balance the increment above, or the later transport calls would return at once as
    // well.
    --smEngine.transportNesting;
    EXPECT_EQ(m->state.load(), kTransportLocated);
    EXPECT_EQ(SM_getPosition(), 100);
}

TEST_F(Channels, PunchingRecordsOnlyArmedChannelsAndNarrowsTheArming) {
    // Channels 2, 3 and 0 have record files; channel 1 is armed without.
    engine_test::DiskFolder folder("punch");
    for (int32_t c : {0, 2, 3})
        ASSERT_EQ(SM_set_recfile(folder.write("take" + std::to_string(c), {}).c_str(), 0, c), 1);
    EXPECT_EQ(SM_record_enable(1, 1), 1);
    // The masks carry one bit per channel, so 0b0010 is channel 1. The result is 0b0010 although
    // the channel does not record, which is why recording is checked in m->recording as well.
    EXPECT_EQ(SM_record(1, 0b0010), 0b0010);
    EXPECT_FALSE(m->recording.test(1)) << "no file, no recording";
    EXPECT_EQ(SM_record_enable(0, 1), 1);
    EXPECT_EQ(SM_record_enable(1, 2), 1);
    EXPECT_EQ(SM_record_enable(1, 3), 1);
    // Asks for channels 1, 2 and 3, but channel 1 has just been disarmed, so only 2 and 3 (0b1100)
    // punch in.
    EXPECT_EQ(SM_record(1, 0b1110), 0b1100);
    EXPECT_TRUE(m->recording.test(2));
    EXPECT_TRUE(m->recording.test(3));
    EXPECT_FALSE(m->recording.test(1));
    EXPECT_EQ(reference.clockAtPunch, 77);
    // Punching out channel 2 leaves channel 3, bit 0b1000, as the result.
    EXPECT_EQ(SM_record(0, 0b0100), 0b1000);   // arming keeps only the channels still recording
    EXPECT_FALSE(m->recording.test(2));

    // The array is both request and answer: the call overwrites the mask with its result.
    uint32_t words[1] = {0b1000};
    SM_recordTracks(0, words);                 // narrows the arming to channel 3, then punches it out
    EXPECT_EQ(words[0], 0u);
    EXPECT_FALSE(m->recording.any());
    // Punching out the last channel leaves it armed, so it can punch in again below without
    // another SM_record_enable.
    EXPECT_TRUE(smEngine.recordEnable.test(3));
    uint32_t again[1] = {0b1001};
    SM_recordTracks(1, again);
    // Channel 0 has a record file but was never armed, so its bit is dropped from the request.
    EXPECT_EQ(again[0], 0b1000u);

    EXPECT_EQ(SM_monitor(1, 4), 1);
    EXPECT_EQ(m->channels[4]->state, kTrackMonitoring);
    // A channel number past the table still returns 1, so this result does not show that a track
    // was reached.
    EXPECT_EQ(SM_monitor(1, 900), 1);
    EXPECT_EQ(SM_releaseFile(), 1);
}

}  // namespace track_manager_test
