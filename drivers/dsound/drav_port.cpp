/*
 * Holds what the port classes share, independent of the device behind them. Opening copies the
 * record into live fields, and these later fill the stream request for the block manager. The
 * header ring is bound to that stream, so registration has to come first. Returned buffers drive a
 * position clock, which smooths their arrival times and publishes position and time as one pair
 * for readers on other threads.
 */
#include "drivers/dsound/drav_port.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "drivers/dsound/ds_library.h"

namespace dravdx {

DravPort::DravPort(const DravPortRecord* r) {
    if (r) {
        record = *r;
        hasRecord = true;
        kind = r->kind;
    }
}

// With a base of 0xFE000000, operation 5 and reason 0x0C give 0xFE05000C; the system error flag
// fills the top byte, giving 0xFF05000C.
uint32_t DravPort::result(uint8_t operation, uint32_t reason, bool systemError) const {
    uint32_t code = (resultBase & 0xFF000000u) | (uint32_t(operation) << 16) | (reason & 0xFFFF);
    if (systemError) code |= 0xFF000000u;
    return code;
}

void DravPort::buildRateTable() {
    int i = 0;
    for (uint32_t rate : kPortRates) {
        PortFormat f = portFormat;
        f.rate = rate;
        rateTable[i].rate = rate;
        rateTable[i].supported = format(1, &f) == 0 ? 1 : 0;
        ++i;
    }
    // The eight rates fill slots 0 to 7 and the end mark takes the last one; another rate in
    // kPortRates needs a larger rateTable.
    rateTable[i] = RateEntry{0, 0xFFFFFFFF};
    rateTableBuilt = true;
}

bool DravPort::rateSupported(uint32_t rate) const {
    if (!rateTableBuilt) return false;
    for (const RateEntry& e : rateTable) {
        if (e.rate == 0xFFFFFFFF) break;
        if (e.rate == rate) return e.supported != 0;
    }
    return false;
}

void DravPort::openCommon(uint16_t index, uintptr_t w, int32_t rate, uint16_t mode) {
    if (rate < 1) rate = 44100;
    window = w;
    portIndex = index;
    syncReference = record.syncReference;
    active = record.active;
    deviceIndex = record.deviceIndex;
    std::memcpy(deviceName, record.deviceName, sizeof deviceName);
    std::memcpy(aliasName, record.aliasName, sizeof aliasName);
    portFormat = record.format;
    portFormat.channels = record.channelsInUse;
    maxChannels = record.channelsInUse;
    channelMask = 0;
    portFormat.rate = static_cast<uint32_t>(rate);
    bufferCount = record.bufferCount;
    requestedBufferFrames = frames = record.bufferFrames;
    // Bits round up to whole bytes: 2 channels of 20 bits give 2 * (27 / 8) = 6 bytes a frame.
    bytesPerFrame = portFormat.channels * ((portFormat.bits + 7) / 8);
    syncMode = mode;
}

void DravPort::feedPositionClock(uint32_t nowMs, uint32_t bytes) {
    const double now = nowMs;
    if (firstBuffer) {
        firstBuffer = 0;
        clockTime = clockOrigin = now;
        lastArrival = secondBoundary = nowMs;
        deviation = 0;
        publishPosition(clockPosition, clockTime);
        return;
    }
    const uint32_t frameCount = bytesPerFrame ? bytes / bytesPerFrame : 0;
    // At most one step per buffer, so a long gap is caught up over several calls. The unsigned
    // difference also holds when the millisecond counter wraps.
    if (nowMs - secondBoundary >= 1000) {
        secondBoundary += 1000;
        clockOrigin += 0.36;
    }
    deviation += static_cast<double>(static_cast<int32_t>(nowMs - lastArrival));
    int64_t d = static_cast<int64_t>(std::fabs(deviation));
    // The deviation sums arrival intervals, so one nominal duration is taken off again. With 11.6
    // ms buffers, an interval of 12 leaves 12 - 11 = 1 and the time snaps to the arrival; an
    // interval of 30 leaves 19, so the time advances by 11.6 instead.
    if (d > 5) {
        deviation -= std::trunc(bufferDurationMs);
        d = static_cast<int64_t>(std::fabs(deviation));
    }
    if (d > 5) {
        clockTime += bufferDurationMs;
    } else {
        deviation = 0;
        clockTime = now;
    }
    clockPosition += frameCount;
    sampleCounter += frameCount;
    lastArrival = nowMs;
    const double drift = (now - clockOrigin) - sampleCounter * msPerSample;
    const int64_t e = static_cast<int64_t>(std::fabs(drift));
    ++arrivalCount;
    if (e < 5) deviation = 0;
    // Corrects only the drift counter, not the published position. At 0.03125 ms a sample, a drift
    // of 25.0625 ms is 802 samples, which the mask rounds down to 800.
    if (e > 20 && msPerSample > 0) {
        const int64_t correction = static_cast<int64_t>(drift / msPerSample);
        sampleCounter = static_cast<uint32_t>(int64_t(sampleCounter) + (correction & ~int64_t{3}));
    }
    publishPosition(clockPosition, clockTime);
}

void DravPort::resetPositionClock() {
    rawPosition = blocksCounted = bytesAccumulated = firstBuffer = sampleCounter = arrivalCount = 0;
    secondBoundary = lastArrival = 0;
    deviation = clockOrigin = 0;
    publishPosition(0, 0);
}

int32_t DravPort::registerPortStream(uint16_t entry, uint16_t ownData) {
    AllocateRequest request;
    request.ownData = ownData;
    request.hostEntry = entry;
    request.portIndex = portIndex;
    request.kind = kind;
    request.channels = portFormat.channels;
    request.channelMask = channelMask;
    request.bits = portFormat.bits;
    request.blockCount = bufferCount;
    request.blockFrames = frames;
    return blockManager ? blockManager->registerStream(&request) : -1;
}

// The stream must already be registered; without one the result is kRBlockCount. An old ring has
// to be freed beforehand, because headerRing is overwritten.
uint32_t DravPort::allocateHeaderRing() {
    headerRing = HeaderRing{};
    headerRing.count = bufferCount;
    headerRing.headers = static_cast<HeaderRing::Header*>(
        allocLocked(static_cast<uint32_t>(sizeof(HeaderRing::Header) * bufferCount), 1, 0));
    if (!headerRing.headers) {
        headerRing = HeaderRing{};
        return kRNoMemory;
    }
    stream = !blockManager ? nullptr
             : (kind & kKindInput) ? blockManager->inputStream(portIndex)
                                   : blockManager->outputStream(portIndex);
    const uint32_t bound = stream ? BlockManager::bindHeaders(headerRing, *stream, this) : kRBlockCount;
    if (bound != 0) {
        freeHeaderRing();
        return bound;
    }
    return 0;
}

void DravPort::freeHeaderRing() {
    freeLocked(headerRing.headers);
    headerRing = HeaderRing{};
    stream = nullptr;
}

// Writers must not overlap: the count goes from 4 to 5 while writing and then to 6, and a second
// writer in between would make it even while stores are still under way.
void DravPort::publishPosition(uint32_t position, double time) {
    positionSequence_.fetch_add(1, std::memory_order_acq_rel);   // odd: being written
    position_.store(position, std::memory_order_relaxed);
    time_.store(time, std::memory_order_relaxed);
    positionSequence_.fetch_add(1, std::memory_order_release);
}

PositionPair DravPort::readPositionPair() const {
    for (;;) {
        const uint32_t before = positionSequence_.load(std::memory_order_acquire);
        if (before & 1) continue;
        PositionPair p{position_.load(std::memory_order_relaxed), time_.load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if (positionSequence_.load(std::memory_order_relaxed) == before) return p;
    }
}

}  // namespace dravdx
