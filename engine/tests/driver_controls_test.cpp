// The driver host's controls on the fake DRAV driver (two inputs, two outputs, 256 frames at
// 44.1 kHz): ports in use and port names, sample rates and their polling, direct monitoring
// through the driver's extended call, and sample positions at a system time.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/driver/driver_controls.h"
#include "engine/driver/driver_host.h"
#include "engine/master/master_processor.h"
#include "engine/strip/track_manager.h"
#include "engine/tests/fake_engine_parts.h"
#include "platform/base/clock.h"

namespace driver_controls_test {

using engine_test::fakeDrivers;
// The fake returns this from its extended call; monitoring stays on while the driver gives this
// answer, and an answer of 0 switches it off.
constexpr int32_t kYes = 0x3F4847A0;

class DriverControls : public ::testing::Test {
protected:
    // The order matters: the fakes are reset before the driver is described, and its port counts
    // and rates are set before SM_open, which reads them. Four inputs and six outputs leave ports
    // beyond the two and two used by default.
    void SetUp() override {
        clock_.emplace();
        engine_test::resetFakeParts();
        engine_test::fakeWorkingDriver(kSmDefaultDriverName, 256, 44100);
        spec().inputs = 4;
        spec().outputs = 6;
        spec().supportedRates[0] = 48000;
        spec().supportedRates[1] = 96000;
        SmOpenRecord r{};
        r.channels = 4;
        ASSERT_EQ(SM_open(&r), 1);
        // Drops what the open itself reported, so that a test sees just the bits it caused.
        takeErrors();
    }
    // The engine closes while the fake driver still exists, and the virtual clock goes last so
    // that the close still runs on it.
    void TearDown() override {
        SM_close();
        engine_test::resetFakeParts();
        clock_.reset();
    }
    // Hands out the record itself, not a copy, so a test can change the driver's answers while it
    // is open, as the rate test does.
    static engine_test::FakeDriverSpec& spec() { return fakeDrivers.specs[kSmDefaultDriverName]; }
    static uint32_t takeErrors() {
        int32_t queue = 0;
        return static_cast<uint32_t>(SM_error(&queue));
    }

private:
    std::optional<plat::VirtualClockScope> clock_;
};

TEST_F(DriverControls, PortsInUseChangeWithinTheDriversCountsAndFallBackToTheDefaults) {
    int32_t ins = 0, outs = 0;
    EXPECT_EQ(SM_getNumPorts(&ins, &outs), 6);
    EXPECT_EQ(ins, 4);
    // One list serves both directions, inputs first. With 2 and 4 the inputs are {3, 1} and the
    // outputs {4, 5, 2, 3}, so output 0 is port 4 and output 3 is port 3.
    const int16_t ports[] = {3, 1, 4, 5, 2, 3};
    EXPECT_EQ(SM_setPorts(ports, 5, 1), 0) << "five inputs of four";
    // The refusal has to come from the counts alone: 2 + 7 would be nine entries and the list
    // holds six.
    EXPECT_EQ(SM_setPorts(ports, 2, 7), 0) << "seven outputs of six";
    EXPECT_EQ(SM_getInputPort(1), 1) << "nothing changed";
    ASSERT_EQ(SM_setPorts(ports, 2, 4), 1);
    EXPECT_EQ(SM_getInputPort(0), 3);
    EXPECT_EQ(SM_getInputPort(1), 1);
    EXPECT_EQ(SM_getInputPort(2), -1);
    EXPECT_EQ(SM_getOutputPort(0), 4);
    EXPECT_EQ(SM_getOutputPort(3), 3);
    EXPECT_EQ(SM_getOutputPort(4), -1);
    EXPECT_EQ(smEngine.master->outputPorts, 4) << "the master rebuilt its buses";
    ASSERT_NE(SM_addExternalBus(nullptr), nullptr);
    EXPECT_EQ(SM_getOutputPort(4), 4) << "an external bus past the used outputs";
    EXPECT_EQ(SM_getOutputPort(5), -1);

    char name[32] = "x";
    int16_t inUse = -1;
    // The first argument picks the direction, 1 for outputs and 0 for inputs, and the second is
    // the driver's own port number, not a place in the list. Output 5 is in {4, 5, 2, 3}; input 2
    // is not in {3, 1}.
    EXPECT_EQ(SM_getPortInfo(1, 5, name, &inUse), 1);
    EXPECT_STREQ(name, "Out 5");
    EXPECT_EQ(inUse, 1);
    EXPECT_EQ(SM_getPortInfo(0, 2, name, &inUse), 1);
    EXPECT_STREQ(name, "In 2");
    EXPECT_EQ(inUse, 0);
    // Inputs run from 0 to 3, so 4 is refused, and the name left from the call before is emptied.
    EXPECT_EQ(SM_getPortInfo(0, 4, name, &inUse), 0);
    EXPECT_STREQ(name, "");

    // A driver that will not allocate the new ports keeps the default ones; a second refusal
    // leaves no driver.
    spec().allocateFailures = 1;
    fakeDrivers.log.clear();
    // The answer is 0 although a driver is still loaded: it tells whether the asked ports were
    // taken, and the ports now in use have to be read back.
    EXPECT_EQ(SM_setPorts(ports, 1, 2), 0);
    EXPECT_TRUE(smDriverHost.loaded);
    EXPECT_EQ(takeErrors() & kSmErrorDriver, 0u);
    EXPECT_EQ(engine_test::logIndex("release DRAV Multimedia Driver"), -1);
    EXPECT_EQ(SM_getInputPort(0), 0);
    EXPECT_EQ(SM_getInputPort(1), 1);
    EXPECT_EQ(SM_getOutputPort(1), 1);
    EXPECT_EQ(smEngine.master->outputPorts, 2);
    EXPECT_EQ(SM_setChannelInput(3, 1), 1);
    EXPECT_EQ(SM_getChannelInput(3), 1);
    EXPECT_EQ(SM_setChannelInput(3, 2), 0) << "two inputs in use";
    EXPECT_EQ(SM_setChannelInput(4, 0), 0) << "channel 4 of 4";
    spec().allocateFailures = 2;
    // The asked ports and then the defaults are both refused, so the host lets the driver go,
    // reports the error bit and answers -1 for each port.
    EXPECT_EQ(SM_setPorts(ports, 1, 2), 0);
    EXPECT_FALSE(smDriverHost.loaded);
    EXPECT_EQ(takeErrors() & kSmErrorDriver, static_cast<uint32_t>(kSmErrorDriver));
    EXPECT_EQ(SM_getInputPort(0), -1);
    EXPECT_EQ(SM_setPorts(ports, 1, 2), 0) << "no driver";
}

TEST_F(DriverControls, TheRateBitsComeFromTheProbeAndTheDriverIsPolledOncePerSecond) {
    uint32_t current = 0;
    EXPECT_EQ(SM_getSampleRates(&current), 8 | 16 | 128);   // 44100, 48000 and 96000
    EXPECT_EQ(current, 44100u);
    const int32_t reads = fakeDrivers.rateReads;
    EXPECT_EQ(SM_getSampleRates(&current), 8 | 16 | 128);
    EXPECT_EQ(fakeDrivers.rateReads, reads) << "within one second of audio";
    // The second is counted in samples, not by the clock: position 44101 is one sample past a
    // second at 44100 Hz, which lets the next call read the driver again.
    smDriverHost.lastSamplePosition.store(44100.0 + 1.0);
    spec().rate = 48000;   // the driver changed its rate by itself
    EXPECT_EQ(SM_getSampleRates(&current), 8 | 16 | 128);
    EXPECT_EQ(fakeDrivers.rateReads, reads + 1);
    EXPECT_EQ(current, 48000u);
    EXPECT_EQ(takeErrors() & kSmErrorRateChanged, static_cast<uint32_t>(kSmErrorRateChanged));
    // Polling hands the new rate to the caller and raises the bit, but the engine keeps mixing at
    // its old rate until SM_setSampleRate is called.
    EXPECT_EQ(smEngine.sampleRate, 44100) << "the host decides";

    // Setting a rate asks the driver and takes what it then reports; the same rate asks nothing.
    EXPECT_EQ(SM_setSampleRate(96000), 1);
    EXPECT_EQ(smEngine.sampleRate, 96000);
    // The span is counted in samples, so it has to follow the rate: 4 * 96000 = 384000.
    EXPECT_EQ(smEngine.trackManager->channels[0]->askSpan, 4 * 96000);
    EXPECT_EQ(takeErrors() & kSmErrorRateChanged, static_cast<uint32_t>(kSmErrorRateChanged));
    // Emptied so that a rate change found in the log could only come from the second call.
    fakeDrivers.log.clear();
    EXPECT_EQ(SM_setSampleRate(96000), 1);
    EXPECT_EQ(engine_test::logIndex("changeSampleRate 96000"), -1);
    adoptSampleRate(4000.0);
    EXPECT_EQ(smEngine.sampleRate, 96000) << "outside 5000..100000 Hz";
}

TEST_F(DriverControls, DirectMonitoringSendsTheMonitoringTracksAndAnyRefusalSwitchesItOff) {
    EXPECT_EQ(SM_setDRAVMonitor(1), 0) << "a driver that says no to extended calls";
    EXPECT_FALSE(directMonitoringOn());
    spec().extendedAnswer = kYes;
    fakeDrivers.monitorCalls.clear();
    EXPECT_EQ(SM_setDRAVMonitor(1), 1);
    EXPECT_TRUE(directMonitoringOn());
    ASSERT_FALSE(fakeDrivers.monitorCalls.empty());
    // The first call is the probe. It has `on` at 0, so asking whether the driver can monitor does
    // not itself switch an input on.
    const DravInputMonitor probe = fakeDrivers.monitorCalls[0];
    EXPECT_EQ(probe.gain, 0x20000000);
    EXPECT_EQ(probe.pan, 0x40000000);
    EXPECT_EQ(probe.on, 0);

    // Channel 1 monitors its input 1 with gains 0.25 and 0.75.
    SmChannelStrip& s = smEngine.trackManager->channels[1]->strip;
    s.setGains(0.25f, 0.75f);
    // Cleared after the gains are set, so that the single call counted below is the one SM_monitor
    // sends.
    fakeDrivers.monitorCalls.clear();
    ASSERT_EQ(SM_monitor(1, 1), 1);
    ASSERT_EQ(fakeDrivers.monitorCalls.size(), 1u);
    const DravInputMonitor on = fakeDrivers.monitorCalls[0];
    EXPECT_EQ(on.input, 1);
    EXPECT_EQ(on.on, 1);
    EXPECT_EQ(on.gain, 0x20000000);
    // The pan is the second gain's part of 2147483647: 0.75 gives 1610612735. Equal gains of 0.5
    // give 1073741823.5, which rounds to 0x40000000, the middle.
    EXPECT_EQ(on.pan, static_cast<int32_t>(std::lround(0.75 * 2147483647.0)));
    fakeDrivers.monitorCalls.clear();
    s.setGains(0.5f, 0.5f);   // a fader move re-sends the levels
    ASSERT_EQ(fakeDrivers.monitorCalls.size(), 1u);
    EXPECT_EQ(fakeDrivers.monitorCalls[0].pan, 0x40000000);

    spec().extendedAnswer = 0;
    // The refusal is noticed at the next send, so a gain has to move before monitoring goes off.
    // Later moves do not bring it back, even when the driver would agree again.
    s.setGains(0.5f, 0.25f);
    EXPECT_FALSE(directMonitoringOn()) << "refused: off for good";
    spec().extendedAnswer = kYes;
    s.setGains(0.5f, 0.5f);
    EXPECT_FALSE(directMonitoringOn());
}

TEST_F(DriverControls, ASystemTimeBecomesASamplePositionFromTheLastHalf) {
    // Time stamps are in nanoseconds. 1.5e9 is half a second after this one, so the stopped case
    // gives 22050 + 1000 = 23050; the driver's position of 88200 does not enter the result.
    smDriverHost.lastTimeStamp.store(1e9);
    smDriverHost.lastSamplePosition.store(88200.0);
    ASSERT_EQ(SM_posit(1000), 0);
    EXPECT_DOUBLE_EQ(SM_samplePosAtNanoSeconds(1.5e9), 0.5 * 44100 + 1000) << "stopped: from the located position";
    smEngine.master->setStartTime(2e9);
    EXPECT_DOUBLE_EQ(SM_samplePosAtNanoSeconds(3e9), 44100 + 1000) << "a timed start counts from its time";
    // Clears the timed start, so that the running case counts from the anchor: one second after
    // 1e9 gives 44100 + 5000 = 49100.
    smEngine.master->setStartTime(0.0);
    anchorSongPosition(1e9, 5000);
    // Set by hand, so no real transport moves the position during the check; it is cleared again
    // before the close.
    smEngine.trackManager->words.running = 1;
    EXPECT_DOUBLE_EQ(SM_samplePosAtNanoSeconds(2e9), 44100 + 5000) << "running: from the anchor";
    smEngine.trackManager->words.running = 0;
    SM_close();
    EXPECT_EQ(SM_samplePosAtNanoSeconds(2e9), 0.0);
}

}  // namespace driver_controls_test
