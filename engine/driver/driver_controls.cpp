/*
 * Carries the engine's requests to the driver and keeps the engine's view of rate, ports, channel
 * inputs and direct monitoring in step with it. The SM_ functions at the end hand over to the
 * functions above them or read the shared port tables. A rate request goes to the driver first,
 * and adoptSampleRate then takes over whatever rate the driver reports. Monitoring compares two
 * flags per entry of smInputChannels to find what must be sent, and smChannelInputMap leads from a
 * channel to its entry. A port change gives back the old buffers before it asks for new ones.
 */
#include "engine/driver/driver_controls.h"

#include <cmath>
#include <cstring>

#include "engine/api/engine_state.h"
#include "engine/master/click.h"
#include "engine/disk/audio_track.h"
#include "engine/driver/driver_host.h"
#include "engine/driver/driver_list.h"
#include "engine/master/master_buses.h"
#include "engine/master/master_processor.h"
#include "engine/master/transport.h"
#include "engine/strip/input_meters.h"
#include "engine/strip/track_manager.h"

namespace {

constexpr int32_t kExtendedOk = 0x3F4847A0;      // a driver's yes to an extended call
constexpr int32_t kMonitorUnityGain = 0x20000000;
constexpr int32_t kMonitorCentre = 0x40000000;
// The index is the bit number: 48000 stands at index 4 and gives 1 << 4 = 16. A rate inserted in
// the middle would shift the bits of those after it.
constexpr int32_t kRates[] = {11025, 22050, 32000, 44100, 48000, 64000, 88200, 96000};   // bits 1 .. 128
constexpr uint32_t kRateChanged = 0x8000;

// Two upper limits apply because the channel count is set by the engine while smChannelInputMap
// has a fixed size.
bool channelInputInRange(int32_t channel) {
    return engineIsOpen() && channel >= 0 && channel < engineChannelCount() && channel < kSmChannelInputs;
}

// Any answer other than kExtendedOk counts as a refusal, 0 included.
bool sendMonitor(int32_t input, int32_t output, int32_t gain, int32_t on, int32_t pan) {
    DravInputMonitor record{input, output, gain, on, pan};
    return dravExtendedCall(DRAV_EXT_INPUT_MONITOR, &record) == kExtendedOk;
}

// A refused monitoring call switches direct monitoring off until it is set again.
int32_t refuseMonitoring() {
    smInputMonitoring = false;
    return 0;
}

void updateTrackRates() {
    SmTrackManager* m = smEngine.trackManager;
    if (m == nullptr) return;
    for (int32_t c = 0; c < m->channelCount; ++c) trackRateChanged(*m->channels[c]);
}

double readDriverRate() {
    double rate = smEngine.sampleRateF;
    // The engine's rate is put back in case the failed call wrote to the variable. A failed read
    // therefore looks like "no change" to adoptSampleRate and pollSampleRate.
    if (dravReadSampleRate(&rate) != 0) rate = smEngine.sampleRateF;
    return rate;
}

}  // namespace

int32_t driverExtendedCall(int32_t selector, void* arg) { return dravExtendedCall(selector, arg); }
int32_t driverOpenSetupPanel() { return dravOpenSetupPanel(); }
int32_t driverSelectClockSource(int32_t index) { return dravSelectClockSource(index); }

void probeSampleRates() {
    smDriverHost.rateBits = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kRates)); ++i)
        if (dravSupportsSampleRate(kRates[i]) == 0) smDriverHost.rateBits |= 1 << i;
}

void adoptSampleRate(double rate) {
    // Both bounds are exclusive, and the negated form also turns away a NaN. An equal rate returns
    // here, before the transport is halted for nothing.
    if (!(rate > 5000.0 && rate < 100000.0) || rate == smEngine.sampleRateF) return;
    transportHalt();
    smEngine.sampleRateF = rate;
    smEngine.sampleRate = static_cast<int32_t>(std::lround(rate));
    engineRaise(kRateChanged);
    rereadLatencies();
    updateTrackRates();
    clickRateChanged();
    // With the stream running, a half is allowed to pass before the latencies are read a second
    // time. A stopped driver delivers no half, and the wait would run to its time limit.
    if (smDriverHost.running) waitForNextHalf();
    rereadLatencies();
}

int32_t setSampleRate(uint32_t rate) {
    double current = 0.0;
    // The shortcut needs the driver's own answer too: the engine's rounded rate could match the
    // request while the driver has moved to another one.
    if (static_cast<int32_t>(rate) == smEngine.sampleRate && dravReadSampleRate(&current) == 0 &&
        current == smEngine.sampleRateF)
        return 1;
    const int32_t answer = dravChangeSampleRate(static_cast<double>(rate));
    // The rate is read back even after a refusal, so the engine follows what the driver really
    // runs at and not what was asked for.
    adoptSampleRate(readDriverRate());
    return answer == 0 ? 1 : 0;
}

int32_t pollSampleRate(uint32_t* current) {
    SmDriverHost& h = smDriverHost;
    const double position = h.lastSamplePosition.load();
    uint32_t answer = static_cast<uint32_t>(smEngine.sampleRate);
    // Positions inside the current second skip the driver. At 48000 Hz a poll at 96000 sets the
    // next to 144000: position 100000 asks nothing, 144000 asks again, and 90000 asks too, because
    // it lies before the window and the stream must have gone back or restarted.
    if (position >= h.nextRatePoll || position < h.nextRatePoll - smEngine.sampleRate) {
        h.nextRatePoll = position + smEngine.sampleRate;
        const double rate = readDriverRate();
        if (static_cast<int32_t>(std::lround(rate)) != smEngine.sampleRate) {
            // The new rate is reported and flagged here, not adopted: the engine's rate stays
            // until adoptSampleRate runs.
            answer = static_cast<uint32_t>(std::lround(rate));
            engineRaise(kRateChanged);
        }
    }
    if (current != nullptr) *current = answer;
    return h.rateBits;
}

int32_t applyInputMonitoring() {
    if (!smDriverHost.loaded || smEngine.trackManager == nullptr) return 0;
    SmTrackManager& m = *smEngine.trackManager;
    // First pass: the last wanted state becomes the sent state and the wanted flags are cleared
    // for the next pass. With monitoring off, inputs that were on are switched off at the driver
    // meanwhile.
    for (int32_t i = 0; i < smUsedInputs; ++i) {
        SmDriverChannel& c = smInputChannels[i];
        if (!smInputMonitoring && c.monitorWanted &&
            !sendMonitor(i, i % 2, kMonitorUnityGain, 0, kMonitorCentre))
            return refuseMonitoring();
        c.monitorSent = c.monitorWanted;
        c.monitorWanted = false;
    }
    if (!smInputMonitoring) return 1;
    for (int32_t ch = 0; ch < m.channelCount && ch < kSmChannelInputs; ++ch) {
        const SmTrack& t = *m.channels[ch];
        if (t.state != kTrackMonitoring && t.state != kTrackRecordingMonitoring) continue;
        const int32_t entry = smChannelInputMap[ch];
        // Flags are set per input, so two channels that share one input lead to one call to the
        // driver.
        if (entry >= 0 && entry < kSmMaxDriverPorts) smInputChannels[entry].monitorWanted = true;
        // The even channel of a stereo pair carries the state for both, so the input of the odd
        // channel is marked here as well.
        if ((ch & 1) == 0 && t.stereo && ch + 1 < kSmChannelInputs) {
            const int32_t odd = smChannelInputMap[ch + 1];
            if (odd >= 0 && odd < kSmMaxDriverPorts) smInputChannels[odd].monitorWanted = true;
        }
    }
    for (int32_t i = 0; i < smUsedInputs; ++i) {
        SmDriverChannel& c = smInputChannels[i];
        // Just the differences go out. If input 0 was monitored before and input 1 is now, input 0
        // gets an "off" and input 1 an "on"; an input wanted both times is left alone.
        if (c.monitorWanted == c.monitorSent) continue;
        if (!sendMonitor(i, c.monitorOutput, c.gain, c.monitorWanted ? 1 : 0, c.pan)) return refuseMonitoring();
    }
    return 1;
}

void applyDirectMonitoring() { applyInputMonitoring(); }
bool directMonitoringOn() { return smInputMonitoring; }

int32_t setInputMonitoring(bool on, bool forced) {
    if (!smDriverHost.loaded) return 0;
    // The driver is asked first whether it monitors at all.
    if (!smInputMonitoring && !sendMonitor(0, 0, kMonitorUnityGain, 0, kMonitorCentre)) return 0;
    // `forced` goes on with an unchanged setting. tryAllocateChannels needs that: it has cleared
    // the wanted flags, so each monitoring input counts as changed and is sent again.
    if (on == smInputMonitoring && !forced) return 1;
    smInputMonitoring = on;
    return applyInputMonitoring();
}

void setMonitorLevels(int32_t channel, float gainA, float gainB, int32_t output) {
    if (channel < 0 || channel >= kSmChannelInputs) return;
    const int32_t entry = smChannelInputMap[channel];
    if (entry < 0 || entry >= kSmMaxDriverPorts) return;
    SmDriverChannel& c = smInputChannels[entry];
    const double sum = static_cast<double>(gainA) + gainB;
    // Gains of 0.5 and 0.5 add up to 1, and a quarter of the int32 range is 536870912, the same as
    // kMonitorUnityGain. A sum of 4 reaches the top of the range. The pan is the share of gainB:
    // one half here, which rounds to kMonitorCentre.
    c.gain = static_cast<int32_t>(std::lround(sum * 0.25 * 2147483647.0));
    // Both gains 0: the pan stays in the centre.
    c.pan = sum != 0.0 ? static_cast<int32_t>(std::lround(gainB / sum * 2147483647.0)) : kMonitorCentre;
    c.monitorOutput = output;
    // The levels are stored in any case, so an input that starts monitoring later is switched on
    // with them.
    if (smInputMonitoring && c.monitorWanted && !sendMonitor(entry, output, c.gain, 1, c.pan)) refuseMonitoring();
}

void anchorSongPosition(double timeNs, int32_t songPosition) {
    SmDriverHost& h = smDriverHost;
    // The offset is the driver position expected at timeNs. At 48000 Hz, with the last position
    // 48000 stamped at 1.0 s, a time of 1.5 s gives 24000 + 48000 = 72000. samplePosAtNanoSeconds
    // subtracts it again, so at 1.5 s it returns exactly the anchor.
    h.positionOffset = (timeNs - h.lastTimeStamp.load()) * smEngine.sampleRateF * 1e-9 + h.lastSamplePosition.load();
    h.anchorSongPosition = songPosition;
}

double samplePosAtNanoSeconds(double ns) {
    SmDriverHost& h = smDriverHost;
    double t = h.lastTimeStamp.load(), p = h.lastSamplePosition.load();
    // The buffer-switch thread may write the pair meanwhile: read until two reads agree.
    for (;;) {
        const double t2 = h.lastTimeStamp.load(), p2 = h.lastSamplePosition.load();
        if (t2 == t && p2 == p) break;
        t = t2;
        p = p2;
    }
    const double rate = smEngine.sampleRateF;
    const double located = transportSongPosition();
    if (transportRunning()) return (ns - t) * rate * 1e-9 + p - h.positionOffset + h.anchorSongPosition;
    const SmMasterProcessor* master = smEngine.master;
    // With a start pending, time counts from the start time, so a moment before it gives a
    // position below the located one.
    if (master != nullptr && master->startPending) return (ns - master->startTime) * rate * 1e-9 + located;
    return (ns - t) * rate * 1e-9 + located;
}

int32_t setPorts(const int16_t* ports, int32_t inputs, int32_t outputs) {
    if (!smDriverHost.loaded || ports == nullptr || inputs < 0 || outputs < 2 || inputs > smDriverInputs ||
        outputs > smDriverOutputs)
        return 0;
    // The whole list is checked before anything is released: a bad port number leaves the running
    // driver as it was.
    for (int32_t i = 0; i < inputs + outputs; ++i) {
        const int32_t limit = i < inputs ? smDriverInputs : smDriverOutputs;
        if (ports[i] < 0 || ports[i] >= limit) return 0;
    }
    // Read before releaseChannels, which stops the driver and clears the mark.
    const bool wasRunning = smDriverHost.running;
    releaseChannels();
    auto use = [](const int16_t* list, int32_t ins, int32_t outs) {
        for (int32_t i = 0; i < ins; ++i) smInputChannels[i].port = list[i];
        for (int32_t o = 0; o < outs; ++o) smOutputChannels[o].port = list[ins + o];
        smUsedInputs = ins;
        smUsedOutputs = outs;
    };
    // The ports are entered after the release because releaseChannels sets both used counts to 0.
    // A failed allocation does the same, so the default ports below need their own call.
    use(ports, inputs, outputs);
    const bool allocated = tryAllocateChannels() != 0;
    if (!allocated) {
        // The driver is kept with the default ports; only a second failure releases it.
        const int16_t defaults[4] = {0, 1, 0, 1};
        const int32_t defaultInputs = smDriverInputs >= 2 ? 2 : 0;
        // With fewer than two driver inputs the list starts at its third entry, which leaves just
        // the outputs 0 and 1.
        use(defaultInputs == 2 ? defaults : defaults + 2, defaultInputs, 2);
        if (allocateChannels() == 0) {
            smEngine.driverLoaded = false;
            engineRaise(kSmErrorDriver);
            return 0;
        }
    }
    if (smEngine.master != nullptr) masterRebuildBuffers(smEngine.master);
    if (wasRunning && startDriver() != 0 && smEngine.master != nullptr) masterSetActive(smEngine.master, true);
    return allocated ? 1 : 0;
}

int32_t portInfo(bool output, int32_t index, char* name, int16_t* inUse) {
    if (inUse != nullptr) *inUse = 0;
    const int32_t count = output ? smDriverOutputs : smDriverInputs;
    DravChannelInfo info{};
    info.channel = index;
    info.isInput = output ? 0 : 1;
    if (!smDriverHost.loaded || index < 0 || index >= count || dravDescribeChannel(&info) != 0) {
        if (name != nullptr) name[0] = '\0';
        return 0;
    }
    if (name != nullptr) {
        // The caller's buffer must hold the full size of info.name, since the whole field is
        // copied whatever the length of the text.
        std::memcpy(name, info.name, sizeof info.name);
        name[sizeof info.name - 1] = '\0';
    }
    const SmDriverChannel* table = output ? smOutputChannels : smInputChannels;
    const int32_t used = output ? smUsedOutputs : smUsedInputs;
    for (int32_t i = 0; i < used; ++i)
        if (table[i].port == index && inUse != nullptr) *inUse = 1;
    return 1;
}

// Exports.

int32_t SM_getInputPort(int32_t i) { return i >= 0 && i < smUsedInputs ? smInputChannels[i].port : -1; }

int32_t SM_getOutputPort(int32_t i) {
    if (i >= 0 && i < smUsedOutputs) return smOutputChannels[i].port;
    // Indices past the driver's outputs belong to the external buses and stand for themselves:
    // with 2 used outputs and 2 buses, 3 gives 3 and 4 gives -1.
    if (i >= smUsedOutputs && i < smUsedOutputs + externalBusCount()) return i;
    return -1;
}

int32_t SM_setChannelInput(int32_t channel, int32_t input) {
    if (!channelInputInRange(channel) || input < 0 || input >= smUsedInputs) return 0;
    // `input` is an index into the used inputs, not the driver's port number. The map is changed
    // first so that applyInputMonitoring below moves the monitoring to the new input.
    smChannelInputMap[channel] = input;
    // The channel's input meter follows it to its new port.
    setInputVu(channel, smEngine.inputMeters.test(channel));
    applyInputMonitoring();
    return 1;
}

int32_t SM_getChannelInput(int32_t channel) { return channelInputInRange(channel) ? smChannelInputMap[channel] : 0; }

int32_t SM_getClockSources(DravClockSource* list, int32_t* count) {
    return list != nullptr && count != nullptr && dravListClockSources(list, count) == 0 ? 1 : 0;
}

int32_t SM_getSampleRates(uint32_t* current) { return pollSampleRate(current); }

int32_t SM_getPortInfo(int16_t isOutput, int32_t port, char* name, int16_t* used) {
    return portInfo(isOutput != 0, port, name, used);
}

int32_t SM_setPorts(const int16_t* ports, int32_t inputs, int32_t outputs) { return setPorts(ports, inputs, outputs); }

int32_t SM_getNumPorts(int32_t* inputs, int32_t* outputs) {
    const int32_t ins = smDriverHost.loaded ? std::min(smDriverInputs, kSmMaxDriverPorts) : 0;
    const int32_t outs = smDriverHost.loaded ? std::min(smDriverOutputs, kSmMaxDriverPorts) : 0;
    if (inputs != nullptr) *inputs = ins;
    if (outputs != nullptr) *outputs = outs;
    return outs;
}

double SM_samplePosAtNanoSeconds(double ns) { return engineIsOpen() ? samplePosAtNanoSeconds(ns) : 0.0; }

// Not forced: switching on what is already on sends nothing again.
int32_t SM_setDRAVMonitor(int16_t on) { return setInputMonitoring(on != 0, false); }
