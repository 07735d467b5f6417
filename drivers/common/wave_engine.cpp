/*
 * Prepares the descriptor of one wave port from its settings record and copies samples between
 * interleaved wave buffers and the host's separate channel buffers. create comes first and clears
 * the buffer list, the channel mask and both halves, so these must be set again before copyHalf
 * can move anything. setBufferLayout may later change the buffer size, and params passes the
 * changed values on. relinkItems gives the items the hostData addresses that copyHalf walks
 * through.
 */
#include "drivers/common/wave_engine.h"

#include <algorithm>
#include <cstring>

void WavePortDescriptor::create(uint16_t index, const WavePortSettings& record, int32_t rate) {
    syncReference = record.syncReference;
    active = record.active;
    flags.store(0, std::memory_order_relaxed);
    systemError = 0;
    // Only the input bit is kept, so an output record's 2 becomes 0 here, while params still hands
    // out the record's full value. It is set ahead of the isInput() calls that follow.
    directionFlags = record.directionFlags & 1;
    errorBase = isInput() ? kInputErrorBase : kOutputErrorBase;
    settings = record;
    portIndex = index;
    deviceChannels = record.deviceChannels;
    format = record.format;
    bytesPerFrame = (format.bitsPerSample / 8u) * format.channels;
    latencyOffset = static_cast<uint32_t>(record.latencyOffset);
    completionTime = 0;
    const int r = rateSlot(rate);
    // A rate outside the table takes the first entry, as the driver's own rate lookups do.
    framesPerBuffer = static_cast<uint32_t>(record.bufferFrames[r < 0 ? 0 : r]);
    bufferCount = record.bufferCount;
    channelMask = 0;
    activeCount = 0;
    firstChannel = lastChannel = 0;
    initFormatTable();
    // Only the masks come from the record, matched by position, so its capabilities must be in the
    // order of kRateTable. This has to follow initFormatTable, which sets the masks to 0.
    for (int i = 0; i < kRateCount; ++i) formatTable[i].widthMask = record.capabilities[i].widthMask;
    bufferList = nullptr;
    done.store(0, std::memory_order_relaxed);
    deadline.store(0, std::memory_order_relaxed);
    deviceUnderruns.store(0, std::memory_order_relaxed);
    deviceRecoveries.store(0, std::memory_order_relaxed);
    halves[0] = halves[1] = nullptr;
    setBufferLayout(framesPerBuffer, bufferCount);
}

void WavePortDescriptor::setBufferLayout(uint32_t frames, uint16_t count) {
    framesPerBuffer = frames;
    bufferCount = count;
    // An output counts all its buffers and one more: 5 buffers of 4410 frames give 6 * 4410 =
    // 26460 plus the offset. An input counts a single buffer, 4410 plus the offset.
    latencyFrames = isInput() ? frames + latencyOffset : (count + 1u) * frames + latencyOffset;
}

void WavePortDescriptor::initFormatTable() {
    for (int i = 0; i < kRateCount; ++i) formatTable[i] = {0, kRateTable[i]};
    formatTable[kRateCount] = {0, -1};
}

bool WavePortDescriptor::rateSupported(int32_t rate) const {
    // A port that is not open supports no rate, whatever its table says.
    if (!(flags.load(std::memory_order_relaxed) & kPortOpened)) return false;
    uint16_t bit = 0;
    switch (format.bitsPerSample) {
    case 16: bit = 1; break;
    case 24: bit = 2; break;
    case 32: bit = 4; break;
    default: return false;
    }
    // The rate must match an entry exactly. A widthMask of 3 then accepts 16 and 24 bits but not
    // 32.
    for (int i = 0; i < kRateCount; ++i)
        if (formatTable[i].rate == rate) return (formatTable[i].widthMask & bit) != 0;
    return false;
}

void WavePortDescriptor::relinkItems(WaveBufferList& list) const {
    auto* data = static_cast<uint8_t*>(list.hostData);
    // 4410 frames of 4 bytes make a step of 17640, so item 2 starts at byte 35280. The list's
    // hostData and hostItems must be set before this runs.
    const size_t step = size_t(list.framesPerBuffer) * list.bytesPerFrame;
    for (uint32_t i = 0; i < list.bufferCount; ++i) list.hostItems[i].hostData = data + i * step;
}

WavePortParams WavePortDescriptor::params() const {
    WavePortParams p{};
    p.waveDeviceId = static_cast<uint16_t>(settings.waveDeviceId);
    p.directionFlags = settings.directionFlags;
    p.deviceChannels = settings.deviceChannels;
    p.active = settings.active;
    p.syncReference = settings.syncReference;
    p.reserved14 = settings.reserved;
    p.sampleRate = settings.format.sampleRate;
    p.bitsPerSample = settings.format.bitsPerSample;
    p.formatChannels = settings.format.channels;
    // These three come from the descriptor and not from the record, so a layout changed since
    // create reaches the engine.
    p.latencyOffset = latencyOffset;
    p.framesPerBuffer = framesPerBuffer;
    p.bufferCount = bufferCount;
    return p;
}

namespace {

// One channel of an interleaved buffer to or from a plain channel buffer, per sample width,
// without conversion.
template <size_t Width>
void moveSamples(uint8_t* to, size_t toStep, const uint8_t* from, size_t fromStep, uint32_t frames) {
    // memcpy moves whole samples without asking for alignment, which 3-byte samples could not
    // offer.
    for (uint32_t i = 0; i < frames; ++i, to += toStep, from += fromStep) std::memcpy(to, from, Width);
}

void moveChannel(size_t width, uint8_t* to, size_t toStep, const uint8_t* from, size_t fromStep, uint32_t frames) {
    switch (width) {
    case 2: moveSamples<2>(to, toStep, from, fromStep, frames); break;
    case 3: moveSamples<3>(to, toStep, from, fromStep, frames); break;
    case 4: moveSamples<4>(to, toStep, from, fromStep, frames); break;
    default: break;  // no other width is carried
    }
}

}  // namespace

void WavePortDescriptor::copyHalf(uint32_t itemIndex, int half) {
    WaveBufferItem& item = bufferList->hostItems[itemIndex];
    completionTime = item.completionTime.load(std::memory_order_acquire);
    const size_t width = format.bitsPerSample / 8u;
    auto* walk = static_cast<uint8_t*>(item.hostData);
    const ChannelEntry* entry = halves[half];
    const bool input = isInput();
    // walk moves on by one sample for inactive channels too, so it stays at channel n's place
    // within the first frame.
    for (uint32_t n = 0; n < deviceChannels; ++n, walk += width) {
        // Entries exist only for active channels: with mask 5 and 16-bit samples, channel 0 uses
        // the first entry at byte 0 and channel 2 the second at byte 4. The test for 32 comes
        // first because a shift that wide is undefined.
        if (n >= 32 || !(channelMask & (1u << n)) || !entry) continue;
        // A host that asked for longer halves than the wave buffers gets the buffer's frames.
        const uint32_t frames = std::min(entry->frames, item.frames);
        if (input)
            moveChannel(width, entry->address, width, walk, item.bytesPerFrame, frames);
        else
            moveChannel(width, walk, item.bytesPerFrame, entry->address, width, frames);
        ++entry;
    }
    // Gives the buffer back, 0 for an input to be filled again and 1 for an output ready to play.
    // The release order makes the copied samples visible before the new state is.
    item.state.store(input ? 0 : 1, std::memory_order_release);
}
