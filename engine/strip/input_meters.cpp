/*
 * Turns the peaks the mix kernels and driver inputs leave behind into the integers the host reads,
 * and feeds live input into channel strips. inputMetersCreate hooks updateBlock and
 * processSubmixers into masterLinks, and inputMetersDelete unhooks them before the object goes. In
 * a block, updateBlock publishes monitor nodes over the driver's buffers and raises inputPeaks.
 * The host's exports then read those peaks, or the strips' peak cells, which hold their highest
 * value until a reset.
 */
#include "engine/strip/input_meters.h"

#include <cmath>
#include <new>

#include "engine/api/engine_state.h"
#include "engine/disk/file_cache.h"
#include "engine/disk/sample_blocks.h"
#include "engine/driver/driver_host.h"
#include "engine/master/master_processor.h"
#include "engine/strip/strip_block.h"
#include "engine/strip/track_manager.h"

namespace {

constexpr int32_t kMeterLimit = 0x7FFF;

int32_t channelCount() { return engineChannelCount(); }

// The used input entry of a channel (the channel-input map); -1 outside the map.
int32_t inputOf(int32_t channel) {
    // The mapped value may itself be negative or too large, so callers test it against
    // kSmInputPorts before using it as an index.
    return channel >= 0 && channel < kSmChannelInputs ? smChannelInputMap[channel] : -1;
}

// Sets a neutral state that is valid before the first block. The data pointers stay null until
// updateBlock supplies the block's input buffer and the driver's actual sample width.
void prepareMonitorNode(SmCacheNode& node) {
    node.next = &node;   // a ring of one
    node.state.store(kNodeReady);
    node.remaining = node.length = smEngine.blockSize;
    node.kind = 2;
    node.rate = smEngine.sampleRateF;
    node.bytesPerSample = 2;
    node.channels = 1;
    node.swapped = false;
    node.gainLeft = node.gainRight = 1.0f;
    node.borrowed = true;
    node.own = true;
    node.data = node.buffer = nullptr;
}

// The clamp comes before the cast because a double beyond the int32 range has no defined
// conversion. The sign is dropped: -12.4 gives 12, and 40000.0 gives 32767.
int32_t limitMeter(double value) {
    const double rounded = std::nearbyint(std::fabs(value));
    return rounded > kMeterLimit ? kMeterLimit : static_cast<int32_t>(rounded);
}

// The kernels record the peak before the strip's gains, so the gains are applied here, and a gain
// change shows at once on a held peak. A peak of 0.5 with both gains at 0.5 gives 0.5 * 32767 *
// 1.0 = 16383.5, shown as 16384.
int32_t stripMeter(const SmChannelStrip& s) {
    return limitMeter(static_cast<double>(*s.peakCell) * 32767.0 * (static_cast<double>(s.gainLeft) + s.gainRight));
}

}  // namespace

// A node that cannot be made stays null without raising an error; addMonitor tries again when the
// channel is wanted.
SmInputMeters::SmInputMeters() {
    for (SmCacheNode*& node : monitorNodes) {
        node = nodeCreate(false, 0, nullptr);
        if (node != nullptr) prepareMonitorNode(*node);
    }
}

SmInputMeters::~SmInputMeters() {
    for (SmCacheNode*& node : monitorNodes) {
        if (node == nullptr) continue;
        node->data = node->buffer = nullptr;   // the input buffers are the driver host's
        nodeDestroy(node);
        node = nullptr;
    }
}

bool SmInputMeters::addMonitor(int32_t channel) {
    if (channel < 0 || channel >= 64) return monitorSet.any();
    if (monitorSet.test(channel)) return true;
    if (monitorNodes[channel] == nullptr) {
        monitorNodes[channel] = nodeCreate(false, 0, nullptr);
        if (monitorNodes[channel] != nullptr) prepareMonitorNode(*monitorNodes[channel]);
    }
    // The channel enters monitorSet only once its node exists, so a failed allocation leaves the
    // set as it was.
    if (monitorNodes[channel] == nullptr) {
        engineRaise(kSmErrorOutOfMemory);
        return monitorSet.any();
    }
    monitorSet.set(channel);
    return true;
}

bool SmInputMeters::removeMonitor(int32_t channel) {
    if (channel >= 0 && channel < 64) monitorSet.clear(channel);
    return monitorSet.any();
}

// Expects the channel count to be lowered already: with 10 channels left and a count of 3,
// channels 10, 11 and 12 lose their monitors. Input metering is dropped for the remaining channels
// too, and setInputVu must switch it on again.
void SmInputMeters::removeMonitors(int32_t count) {
    const int32_t top = channelCount();
    for (int32_t c = top; c < top + count && c < 64; ++c) monitorSet.clear(c);
    meteredPorts.clearAll();
    meteredChannels.clearAll();
}

// Built afresh because several channels may map to one input: clearing a port's bit when one
// channel stops metering would also stop it for the others.
void SmInputMeters::rebuildMeteredPorts() {
    meteredPorts.clearAll();
    const int32_t channels = channelCount();
    for (int32_t c = 0; c < channels; ++c) {
        const int32_t input = inputOf(c);
        if (meteredChannels.test(c) && input >= 0 && input < kSmInputPorts) meteredPorts.set(input);
    }
}

void SmInputMeters::setInputVu(int32_t channel, bool on) {
    if (channel < 0 || channel >= SmIndexSet::kCapacity) return;
    if (on) meteredChannels.set(channel);
    else meteredChannels.clear(channel);
    rebuildMeteredPorts();
}

// Reached once the hook in masterLinks is called. Monitoring and metering are independent here: a
// block without monitors may still measure ports.
void SmInputMeters::updateBlock() noexcept {
    const int32_t block = smEngine.blockSize;
    const int32_t bytes = smDriverHost.inputSampleBits / 8;
    SmTrackManager* m = smEngine.trackManager;
    if (!smInputMonitoring && monitorSet.any() && m != nullptr) {
        // monitorNodes holds 64 entries, so channels from 64 up have no monitor.
        for (int32_t i = 0; i < m->channelCount && i < 64; ++i) {
            SmCacheNode* node = monitorNodes[i];
            if (!monitorSet.test(i) || node == nullptr) continue;
            uint8_t* input = inputBufferForChannel(i);
            if (input == nullptr) continue;
            node->data = node->buffer = input;
            node->channels = 1;
            node->bytesPerSample = bytes;
            node->rate = smEngine.sampleRateF;
            node->kind = 2;
            // The lengths are set again for each block so that the node offers a full block of
            // fresh input. With 24-bit input and 256 frames, validBytes is 3 * 256 = 768.
            node->remaining = node->length = block;
            node->validBytes = bytes * block;
            node->transferBytes = node->validBytes;
            node->track = i;
            // Published after the fields are filled, so a node entering the chain already
            // describes this block. It replaces whatever the slot pointed at.
            m->chainSlots[i] = node;
        }
    }
    if (!meteredPorts.any()) return;
    for (int32_t i = 0; i < smUsedInputs && i < kSmInputPorts; ++i) {
        if (!meteredPorts.test(i)) continue;
        // The old peak is the starting value, so the meter holds its maximum over many blocks
        // until resetInputPeak.
        if (const uint8_t* input = inputBufferForPort(i))
            inputPeaks[i] = peak16(input, inputPeaks[i], block, smDriverHost.inputSampleBits);
    }
}

// Peaks are kept per input, so channels mapped to the same input share one and are reset together.
void SmInputMeters::resetInputPeak(int32_t channel) {
    const int32_t input = inputOf(channel);
    if (input >= 0 && input < kSmInputPorts) inputPeaks[input] = 0;
}

int32_t SmInputMeters::inputPeak(int32_t channel) const {
    const int32_t input = inputOf(channel);
    return input >= 0 && input < kSmInputPorts ? inputPeaks[input] : 0;
}

bool SmInputMeters::canAddChannels(int32_t) const { return true; }

int32_t peak16(const uint8_t* samples, int32_t start, int32_t n, int32_t bits) noexcept {
    int32_t peak = start;
    const int32_t stride = bits / 8;
    // Other sample widths leave the peak unchanged.
    if (stride < 2 || stride > 4) return peak;
    // The top 16 bits: the last two bytes of each little-endian sample, the high one signed.
    for (int32_t i = 0; i < n; ++i) {
        // Skips the low bytes: in a 24-bit sample 00 34 12 the offset is 1, and the value read is
        // 0x1234, or 4660.
        const uint8_t* top = samples + static_cast<size_t>(i) * stride + (stride - 2);
        const int32_t v = static_cast<int16_t>(static_cast<uint16_t>(top[0] | top[1] << 8));
        if (v > peak) peak = v;
    }
    return peak;
}

bool stripIsActive(const SmChannelStrip& s) noexcept {
    // Inserts keep a strip running without input signal, so its plug-ins still get their blocks.
    if (runsInserts(s)) return true;
    return s.input != nullptr && s.input->carriesSignal;
}

void processSubmixers(int32_t first, int32_t last, int32_t frames) noexcept {
    SmTrackManager* m = smEngine.trackManager;
    const SmMasterProcessor* master = smEngine.master;
    if (m == nullptr) return;
    const int32_t count = m->submixerCount.load();
    if (first == -1 && last == -1) {
        first = 0;
        last = count - 1;
    }
    // With no submixers, the -1, -1 request becomes 0..-1 and ends here. A range reaching past the
    // table is refused whole, not shortened.
    if (first < 0 || first > last || last >= count) return;
    for (int32_t i = first; i <= last; ++i) {
        // Tested before each table entry is read, so the loop stops as soon as a change of the
        // table is announced.
        if (m->submixerChanging.load()) return;
        SmChannelStrip* s = m->submixers[i];
        if (s != nullptr && stripIsActive(*s)) {
            processBlock(*s, frames);
            if (s->input != nullptr) {
                // zeroFill takes bytes, hence 4 per float sample, and the count is capped at the
                // buffer's own length. Clearing carriesSignal lets the next block skip this strip
                // unless the input is filled again or inserts run.
                zeroFill(s->input->samples, (frames < s->input->frames ? frames : s->input->frames) * 4);
                s->input->carriesSignal = false;
            }
        }
        // Tested after each strip, so skip mode ends the run early and leaves later strips' inputs
        // uncleared.
        if (master != nullptr && master->skipMode.load()) return;
    }
}

SmInputMeters* inputMetersCreate() {
    void* memory = engineAlloc(sizeof(SmInputMeters));
    if (memory == nullptr) return nullptr;
    auto* meters = new (memory) SmInputMeters();
    // The hook looks up smEngine.meters at each call instead of keeping this pointer, so it does
    // nothing until the caller has stored the new object there.
    masterLinks.inputMetersTake = [] {
        if (SmInputMeters* m = smEngine.meters) m->updateBlock();
    };
    masterLinks.processSubmixers = processSubmixers;
    return meters;
}

void inputMetersDelete(SmInputMeters* meters) {
    if (meters == nullptr) return;
    // The hooks go first, so that no new call is made through them while the object is being
    // destroyed.
    masterLinks.inputMetersTake = nullptr;
    masterLinks.processSubmixers = nullptr;
    meters->~SmInputMeters();
    engineFree(meters);
}

bool inputMetersAddMonitor(int32_t channel) {
    return smEngine.meters != nullptr && smEngine.meters->addMonitor(channel);
}

void inputMetersRemoveMonitor(int32_t channel) {
    if (smEngine.meters != nullptr) smEngine.meters->removeMonitor(channel);
}

void setInputVu(int32_t channel, bool on) {
    if (smEngine.meters != nullptr) smEngine.meters->setInputVu(channel, on);
}

// Exports.

int32_t SM_get_vu(int16_t which) {
    if (!engineIsOpen()) return 0;
    if (which < 0) {
        // The host passes NOT port for a port meter.
        const int32_t port = ~static_cast<int32_t>(which);
        // For example, -1 asks for port 0 and -3 for port 2.
        SmMasterProcessor* master = smEngine.master;
        if (master == nullptr || port >= master->outputPorts) return 0;
        return limitMeter(master->outputPeak(port));
    }
    SmTrack* track = openChannelTrack(which);
    if (track == nullptr) return 0;
    // A channel set to show its input reports the driver's level; otherwise the strip's own level
    // is reported.
    if (smEngine.inputMeters.test(which) && smEngine.meters != nullptr)
        return limitMeter(smEngine.meters->inputPeak(which));
    return stripMeter(track->strip);
}

int32_t SM_getSubmixerVu(int32_t index) {
    const SmChannelStrip* s = openSubmixerStrip(index);
    return s != nullptr ? stripMeter(*s) : 0;
}

int32_t SM_resetVus() {
    SmTrackManager* m = smEngine.trackManager;
    if (!engineIsOpen() || m == nullptr) return 0;
    for (int32_t c = 0; c < m->channelCount; ++c) {
        if (smEngine.meters != nullptr) smEngine.meters->resetInputPeak(c);
        *m->channels[c]->strip.peakCell = 0.0f;
    }
    // Clears the submixer cells to the end of the table, whether or not a submixer uses them. The
    // result is the submixer count, or 0 when the engine is closed.
    for (int32_t n = kSmSubmixerBase; n < kSmPeakCells; ++n) smPeakTable[n] = 0.0f;
    return m->submixerCount.load();
}
