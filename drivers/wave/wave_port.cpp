/*
 * Moves the audio of one port between a ring of buffer items and a wave device. A port is
 * initialised, given buffers, opened, prepared and started; the bits in state_ make calls out of
 * that order fail with an error code. queueOne hands items to the device, deviceCallback takes
 * them back through bufferDone, and queueNext sends the next one. Item states, counters and header
 * user words are shared with the callback and are therefore accessed atomically. The device must
 * give its headers back before their memory goes, so releaseBuffers closes it first.
 */
#include "drivers/wave/wave_port.h"

#include <cstring>
#include <new>

#include "platform/base/clock.h"

namespace wave = plat::wave;

namespace {

// Operation bytes, input / output.
constexpr uint32_t kOpInit = 0x81, kOpStop = 0x89, kOpMeasure = 0x8C;
// In each pair the low digit tells the operation and the high digit the direction: 0x75 is opening
// an input, 0x85 opening an output.
constexpr uint32_t kOpAllocIn = 0x72, kOpAllocOut = 0x82, kOpReleaseIn = 0x73, kOpReleaseOut = 0x83,
                   kOpReadyIn = 0x74, kOpReadyOut = 0x84, kOpOpenIn = 0x75, kOpOpenOut = 0x85,
                   kOpCloseIn = 0x76, kOpCloseOut = 0x86, kOpPrepareIn = 0x77, kOpPrepareOut = 0x87,
                   kOpStartIn = 0x78, kOpStartOut = 0x88, kOpFormatIn = 0x7A, kOpFormatOut = 0x8A,
                   kOpPositionIn = 0x7B, kOpPositionOut = 0x8B, kOpQueueIn = 0x7E, kOpQueueOut = 0x8E;

// Takes the reason back out of a packed error, so that prepare can tell a full queue or a waiting
// item from a device that refused.
constexpr uint32_t reasonOf(int32_t error) { return static_cast<uint32_t>(error) & 0xFFFF; }

// The bits match kWidth16, kWidth24 and kWidth32 of the rate tables. Another width gives 0, which
// meets no mask, so format finds no rate supported for it.
uint16_t widthBit(uint16_t bits) {
    switch (bits) {
    case 16: return 1;
    case 24: return 2;
    case 32: return 4;
    default: return 0;
    }
}

// The user word is a plain field of the header. Going through atomic_ref lets the callback write
// it while measure polls it.
std::atomic_ref<uintptr_t> userWord(wave::Header& h) { return std::atomic_ref<uintptr_t>(h.user); }

}  // namespace

WavePort::WavePort(uint32_t kind, const WavePortParams& params)
    : kind_(kind), errorBase_(kind == kPortKindInput ? 0xFE700000u : 0xFE800000u), params_(params) {}

// Builds the code and changes nothing in the port. systemError goes with failures whose cause
// keepSystemError has stored in lastSystemError_.
int32_t WavePort::fail(uint32_t inOp, uint32_t outOp, uint32_t reason, bool systemError) const {
    return static_cast<int32_t>(waveError(isInput() ? inOp : outOp, reason, systemError));
}

int32_t WavePort::keepSystemError(wave::Mm result) {
    lastSystemError_ = static_cast<uint32_t>(result);
    return 0;
}

// Copies the settings into the working fields and touches no device. A rate of 0 or less becomes
// 44100. A second call is refused until uninitialise, so the format is not replaced underneath
// allocated buffers.
int32_t WavePort::initialise(uint16_t index, int32_t rate) {
    if (state() & kWpInitialised) return fail(kOpInit, kOpInit, kWpAlreadyInitialised);
    portIndex_ = index;
    syncReference_ = params_.syncReference;
    active_ = params_.active;
    deviceId_ = params_.waveDeviceId;
    format_ = WaveFormat{};
    format_.sampleRate = rate > 0 ? static_cast<uint32_t>(rate) : 44100u;
    format_.bitsPerSample = params_.bitsPerSample;
    format_.channels = params_.deviceChannels;
    maxChannels_ = params_.deviceChannels;
    bufferCount_ = static_cast<uint16_t>(params_.bufferCount);
    framesPerBuffer_ = params_.framesPerBuffer;
    bytesPerFrame_ = uint32_t(format_.channels) * format_.bitsPerSample / 8u;
    state_.fetch_or(kWpInitialised);
    return 0;
}

// The order matters: releaseBuffers refuses a running port, and the device has to be closed before
// the buffers it was using are freed.
int32_t WavePort::uninitialise() {
    if (!(state() & kWpInitialised)) return fail(kOpQueueIn, kOpQueueOut, kWpNotInitialised);
    if (running()) stop();
    if (deviceOpen()) closeDevice();
    if (hasBuffers()) releaseBuffers();
    state_.fetch_and(~kWpInitialised);
    return 0;
}

int32_t WavePort::openDevice() {
    if (running()) return fail(kOpOpenIn, kOpOpenOut, kWpRunningNow);
    if (!hasBuffers()) return fail(kOpOpenIn, kOpOpenOut, kWpNoBuffers);
    // An open device is closed and opened afresh, which is how a format set in the meantime takes
    // effect.
    if (deviceOpen()) closeDevice();
    lastSystemError_ = 0;
    // The health counters cover one opening of the device.
    health_.underruns.store(0);
    health_.recoveries.store(0);
    health_.unpaced.store(0);
    const wave::Format f = wave::pcm_format(format_.channels, format_.sampleRate, format_.bitsPerSample);
    // The device buffers as much as one of the port's buffers, the driver's latency setting.
    const wave::Mm r = wave::Device::open(isInput() ? wave::Dir::In : wave::Dir::Out, deviceId_, f,
                                          &WavePort::deviceCallback, this, device_,
                                          wave::Buffering{framesPerBuffer_});
    if (r != wave::Mm::Ok) {
        keepSystemError(r);
        device_.reset();
        return fail(kOpOpenIn, kOpOpenOut, kWpOpenRefused, true);
    }
    state_.fetch_or(kWpDeviceOpen);
    return 0;
}

void WavePort::closeHandle() {
    if (device_ && device_->close() == wave::Mm::StillPlaying) {
        // Buffers a paused or never started device still holds come back first.
        device_->reset();
        drain();
        device_->close();
    }
    // The dot destroys the device object, whereas the arrow call above asks the device to give its
    // buffers back. The object goes whatever the second close answered.
    device_.reset();
    state_.fetch_and(~kWpDeviceOpen);
}

int32_t WavePort::closeDevice() {
    if (!deviceOpen() || !device_) return fail(kOpCloseIn, kOpCloseOut, kWpNoDevice);
    // An input's stop leaves buffers at the device, so they are fetched back here. A running
    // output is drained by its stop; one that was prepared but not started is caught in
    // closeHandle, when close answers StillPlaying.
    if (isInput()) {
        if (running()) stop();
        device_->reset();
        drain();
    } else if (running()) {
        stop();   // resets and drains
    }
    closeHandle();
    return 0;
}

int32_t WavePort::checkReady() {
    if (running()) return fail(kOpReadyIn, kOpReadyOut, kWpRunningNow);
    if (!hasBuffers()) return fail(kOpReadyIn, kOpReadyOut, kWpNoBuffers);
    return 0;
}

// Puts the items into the state queueOne looks for: 0 for an input, a buffer free to be filled,
// and 1 for an output, a buffer ready to play. With the cursors at 0, prepare queues from the
// first item on.
void WavePort::resetList() {
    if (!list_) return;
    list_->inputCursor = list_->outputCursor = 0;
    for (uint32_t i = 0; i < list_->bufferCount; ++i) {
        WaveBufferItem& item = items_[i];
        item.state.store(isInput() ? 0 : 1, std::memory_order_release);
        std::memset(item.reserved36, 0, sizeof item.reserved36);
    }
}

int32_t WavePort::prepare(uint32_t pause) {
    if (running()) return fail(kOpPrepareIn, kOpPrepareOut, kWpRunningNow);
    // An open device implies buffers: openDevice demands them and releaseBuffers closes the device
    // before freeing them. The list can therefore be used below without a check.
    if (!deviceOpen() || !device_) return fail(kOpPrepareIn, kOpPrepareOut, kWpNoDevice);
    resetList();
    lastSystemError_ = 0;
    returned_.store(0);
    completedFrames_.store(0);
    lastReturn_.store(0);
    msPerFrame_ = 1000.0 / format_.sampleRate;
    const uint32_t now = plat::clock_ms();
    // queueOne subtracts the same 2000 to get the prepare time back for an output: prepared at
    // 10000, the deadline is 12000 and the stamp 10000 again. Both constants must change together.
    prepareDeadline_ = now + 2000;
    if (isInput()) inputPrepareTime_ = now;
    // The pause has to come before the first submit, or the output could begin to play as soon as
    // a buffer arrives.
    if (!isInput() && pause) {
        if (const wave::Mm r = device_->pause(); r != wave::Mm::Ok) {
            keepSystemError(r);
            return fail(kOpPrepareIn, kOpPrepareOut, kWpPauseRefused, true);
        }
    }
    for (uint16_t i = 0; i < headerCount_; ++i) {
        const int32_t e = queueOne();
        if (e == 0) continue;
        const uint32_t reason = reasonOf(e);
        // These two reasons are a failure for the first header alone. Later headers may stay out,
        // because by then at least one buffer is at the device.
        if (reason == kWpAllQueued || reason == kWpItemNotReady) {
            if (i > 0) continue;
            if (isInput()) closeHandle();
            return fail(kOpPrepareIn, kOpPrepareOut, reason);
        }
        // A header the device refused: what was queued comes back before the answer.
        device_->reset();
        drain();
        if (isInput()) closeHandle();
        return fail(kOpPrepareIn, kOpPrepareOut, reason, true);
    }
    state_.fetch_or(kWpPrepared);
    return 0;
}

int32_t WavePort::start(uint32_t restart) {
    if (running()) return fail(kOpStartIn, kOpStartOut, kWpRunningNow);
    if (!(state() & kWpPrepared) || !device_) return fail(kOpStartIn, kOpStartOut, kWpNotPrepared);
    // An output prepared without a pause needs no call to the device, so with the low 16 bits of
    // restart at 0 just the flags change. A nonzero value there lifts the pause.
    wave::Mm r = wave::Mm::Ok;
    if (isInput()) r = device_->start();
    else if (restart & 0xFFFF) r = device_->restart();
    if (r != wave::Mm::Ok) {
        keepSystemError(r);
        return fail(kOpStartIn, kOpStartOut, kWpStartRefused, true);
    }
    state_.fetch_or(kWpRunning | kWpStarted);
    return 0;
}

int32_t WavePort::stop() {
    if (!running()) return fail(kOpStop, kOpStop, kWpNotRunning);
    // The bits fall before the device is touched, so queueNext refuses new buffers while old ones
    // are coming back. The prepared bit falls too: another start needs another prepare.
    state_.fetch_and(~(kWpPrepared | kWpRunning | kWpStarted));
    if (!device_) return 0;
    if (isInput()) {
        device_->stop();   // the other buffers stay at the device until it is closed
    } else {
        device_->reset();
        drain();
    }
    return 0;
}

// Waits for the device to let go of the headers, up to about kDrainLimitMs, then clears their
// samples and rewinds the header ring. It does not make the device return anything, so callers
// reset the device first.
void WavePort::drain() {
    if (!headers_ || !device_) return;
    const uint32_t begin = plat::clock_ms();
    for (;;) {
        // A header is out once it is no longer queued; a prepared one is unprepared then.
        uint16_t out = 0;
        // Counted anew in each round; the wait ends early once a single round finds every header
        // out.
        for (uint16_t i = 0; i < headerCount_; ++i) {
            wave::Header& h = headers_[i];
            const uint32_t f = wave::header_flags(h);
            if (f & wave::kInQueue) continue;
            if (f & wave::kPrepared) device_->unprepare(h);
            ++out;
        }
        if (out == headerCount_ || plat::clock_ms() - begin >= kDrainLimitMs) break;
        plat::sleep_ms(0);
    }
    // Headers the wait gave up on get one last try.
    for (uint16_t i = 0; i < headerCount_; ++i) {
        wave::Header& h = headers_[i];
        if (wave::header_flags(h) & wave::kPrepared) device_->unprepare(h);
    }
    for (uint16_t i = 0; i < headerCount_; ++i) {
        wave::Header& h = headers_[i];
        // A header that is still prepared may still be in the device's hands, so its samples are
        // left alone.
        if (!(wave::header_flags(h) & wave::kPrepared) && h.data) std::memset(h.data, 0, h.length);
    }
    nextToQueue_ = nextBack_ = 0;
    outstanding_.store(0);
}

// Frees without asking the device, so no header may be queued any more. list_ points into
// listStore_ and has to be cleared with it.
void WavePort::freeBuffers() {
    headers_.reset();
    headerCount_ = nextToQueue_ = nextBack_ = 0;
    outstanding_.store(0);
    items_.reset();
    data_.reset();
    listStore_.reset();
    list_ = nullptr;
    state_.fetch_and(~kWpBuffers);
}

// Existing buffers go first, which also closes an open device, so the port must be opened again
// afterwards. They are gone before the new sizes are checked: a call that fails at that point
// leaves the port without buffers.
int32_t WavePort::allocateBuffers(uint16_t, uint32_t framesPerBuffer, uint16_t count) {
    if (running()) return fail(kOpAllocIn, kOpAllocOut, kWpRunningNow);
    if (!(state() & kWpInitialised)) return fail(kOpAllocIn, kOpAllocOut, kWpNotInitialised);
    if (hasBuffers()) releaseBuffers();
    const uint32_t bpf = format_.bitsPerSample / 8u * format_.channels;
    const size_t bufferBytes = size_t(framesPerBuffer) * bpf;
    // Items and headers get their size from a 32-bit field, hence the upper limit.
    if (count == 0 || bufferBytes == 0 || bufferBytes > 0xFFFFFFFFu)
        return fail(kOpAllocIn, kOpAllocOut, kReasonBadArgument);
    // The four allocations are checked together, and freeBuffers drops whichever of them
    // succeeded. The samples start as zeros.
    listStore_.reset(new (std::nothrow) WaveBufferList{});
    data_.reset(new (std::nothrow) uint8_t[bufferBytes * count]());
    items_.reset(new (std::nothrow) WaveBufferItem[count]());
    headers_.reset(new (std::nothrow) wave::Header[count]());
    if (!listStore_ || !data_ || !items_ || !headers_) {
        freeBuffers();
        return fail(kOpAllocIn, kOpAllocOut, kReasonNoMemory);
    }
    list_ = listStore_.get();
    list_->direction = static_cast<uint16_t>(kind_);
    list_->portIndex = portIndex_;
    list_->channels = format_.channels;
    list_->bitsPerSample = format_.bitsPerSample;
    list_->bytesPerFrame = bpf;
    list_->framesPerBuffer = framesPerBuffer;
    list_->bufferCount = count;
    list_->engineData = list_->hostData = data_.get();
    list_->engineItems = list_->hostItems = items_.get();
    for (uint16_t i = 0; i < count; ++i) {
        WaveBufferItem& item = items_[i];
        item.state.store(0);
        item.itemIndex = i;
        item.portIndex = portIndex_;
        item.direction = static_cast<uint16_t>(kind_);
        item.bitsPerSample = format_.bitsPerSample;
        item.channels = format_.channels;
        item.bytesPerFrame = bpf;
        item.bufferBytes = static_cast<uint32_t>(bufferBytes);
        item.frames = framesPerBuffer;
        // All buffers are slices of one block. With 5512 frames of 4 bytes a buffer takes 22048
        // bytes, and item 2 begins at byte 44096.
        item.engineData = item.hostData = data_.get() + i * bufferBytes;
        headers_[i].data = item.engineData;
        headers_[i].length = item.bufferBytes;
        headers_[i].user = 0;
    }
    bufferCount_ = count;
    framesPerBuffer_ = framesPerBuffer;
    bufferMs_ = double(framesPerBuffer) * 1000.0 / format_.sampleRate;
    headerCount_ = count;
    nextToQueue_ = nextBack_ = 0;
    outstanding_.store(0);
    state_.fetch_or(kWpBuffers);
    return 0;
}

int32_t WavePort::releaseBuffers() {
    if (running()) return fail(kOpReleaseIn, kOpReleaseOut, kWpRunningNow);
    if (!hasBuffers()) return fail(kOpReleaseIn, kOpReleaseOut, kWpNoBuffers);
    // Headers still at an open device come back before their memory goes.
    if (device_) closeDevice();
    freeBuffers();
    return 0;
}

// Mode 1 asks whether the device would take the format and changes nothing; mode 2 adopts it for
// the port. A device that is already open keeps its old format until openDevice runs again.
int32_t WavePort::format(int32_t mode, const WaveFormat* f) {
    if (running()) return fail(kOpFormatIn, kOpFormatOut, kWpRunningNow);
    if (!f) return fail(kOpFormatIn, kOpFormatOut, kReasonBadArgument);
    if (mode == 1) {
        const wave::Format asked = wave::pcm_format(f->channels, f->sampleRate, f->bitsPerSample);
        if (wave::Device::query(isInput() ? wave::Dir::In : wave::Dir::Out, deviceId_, asked) != wave::Mm::Ok)
            return fail(kOpFormatIn, kOpFormatOut, kWpFormatRefused);
        return 0;
    }
    if (mode != 2) return fail(kOpFormatIn, kOpFormatOut, kReasonBadArgument);
    if (f->channels < 2 || f->channels > maxChannels_) return fail(kOpFormatIn, kOpFormatOut, kWpBadChannels);
    const uint16_t bit = widthBit(format_.bitsPerSample);
    bool supported = false;
    for (const RateWidths& e : formatTable_) {
        if (e.rate == -1) break;
        if (e.rate == static_cast<int32_t>(f->sampleRate)) {
            supported = (e.widthMask & bit) != 0;
            break;
        }
    }
    if (!supported) return fail(kOpFormatIn, kOpFormatOut, kWpBadRate);
    if (f->bitsPerSample < 8) return fail(kOpFormatIn, kOpFormatOut, kWpBadWidth);
    format_ = *f;
    // A started byte counts as a whole one: 20 bits take 2 + 1 = 3 bytes, so a stereo frame takes
    // 6.
    bytesPerFrame_ = uint32_t(f->bitsPerSample / 8u + (f->bitsPerSample % 8 ? 1 : 0)) * f->channels;
    // The frame count stays, so the duration moves with the rate: 5512 frames last about 125 ms at
    // 44100 Hz and about 114.8 ms at 48000 Hz.
    bufferMs_ = double(framesPerBuffer_) * 1000.0 / format_.sampleRate;
    return 0;
}

// Times how long the device takes to return the first buffers. kWpMeasureMode has to be set
// beforehand: in that mode queueOne stamps the headers with a time and the callback marks them,
// and without marks the wait ends in kWpMeasureTimeout. data needs room for five values: data[0]
// brings the length in bytes, data[1] to data[4] take the results.
int32_t WavePort::measure(int32_t, int32_t* data) {
    if (running()) return fail(kOpMeasure, kOpMeasure, kWpRunningNow);
    if (!hasBuffers()) return fail(kOpMeasure, kOpMeasure, kWpNoBuffers);
    if (!data) return fail(kOpMeasure, kOpMeasure, kReasonBadArgument);
    // A request of 0 or less, or one longer than a whole buffer, becomes the whole buffer.
    const uint32_t longest = list_ ? uint32_t(list_->framesPerBuffer) * list_->bytesPerFrame : 0;
    measureLength_ = data[0] > 0 ? std::min(static_cast<uint32_t>(data[0]), longest) : longest;
    int32_t e = openDevice();
    if (e == 0) {
        resetList();
        e = prepare(0);
        if (e == 0) e = start(0);
        if (e != 0 && deviceOpen()) closeDevice();
    }
    if (e != 0) return e;
    auto marked = [&](uint16_t i) {
        return i < headerCount_ && (userWord(headers_[i]).load() & kMeasureMark) != 0;
    };
    // The first two headers must be back within the limit. The third and fourth are not waited for
    // and are reported as -1 when they carry no mark.
    const uint32_t begin = plat::clock_ms();
    while (!(marked(0) && marked(1)) && plat::clock_ms() - begin < kDrainLimitMs) plat::sleep_ms(1);
    const bool both = marked(0) && marked(1);
    // Stopped and closed before the outcome is judged, so a timeout does not leave the device
    // open.
    stop();
    closeDevice();
    if (!both) return fail(kOpMeasure, kOpMeasure, kWpMeasureTimeout);
    for (uint16_t i = 0; i < 4; ++i) {
        if (marked(i)) {
            const auto elapsed = static_cast<int32_t>(userWord(headers_[i]).load() & ~uintptr_t{kMeasureMark});
            userWord(headers_[i]).store(static_cast<uintptr_t>(elapsed));
            data[i + 1] = i == 0 ? elapsed : elapsed - data[i];
        } else {
            data[i + 1] = -1;
        }
    }
    return 0;
}

// Walks two rings in step, the items by the list's cursor and the headers by nextToQueue_. Both
// advance together, and allocateBuffers makes as many headers as items, so header i carries item i
// when both start at 0.
int32_t WavePort::queueOne() {
    if (!device_) return fail(kOpQueueIn, kOpQueueOut, kWpNoHandle);
    if (outstanding_.load(std::memory_order_acquire) >= headerCount_) return fail(kOpQueueIn, kOpQueueOut, kWpAllQueued);
    uint16_t& cursor = isInput() ? list_->inputCursor : list_->outputCursor;
    WaveBufferItem& item = items_[cursor];
    const uint32_t ready = isInput() ? 0 : 1;
    // The acquire pairs with the release that set the state, so whatever was written to the item
    // before that is visible here.
    if (item.state.load(std::memory_order_acquire) != ready) return fail(kOpQueueIn, kOpQueueOut, kWpItemNotReady);
    wave::Header& h = headers_[nextToQueue_];
    const uint32_t st = state();
    // The user word has two meanings. In measure mode it holds the start time from which the
    // callback computes the elapsed time; otherwise it holds the item index by which bufferDone
    // finds the item.
    if (st & kWpMeasureMode) {
        h.length = measureLength_;
        userWord(h).store(isInput() ? inputPrepareTime_ : prepareDeadline_ - 2000);
    } else {
        h.length = item.bufferBytes;
        userWord(h).store(item.itemIndex);
        // In loop mode the item leaves its ready state here and bufferDone puts it back, so the
        // same buffers go round without a refill.
        if (st & kWpLoopMode) item.state.store(isInput() ? 1 : 0, std::memory_order_release);
    }
    // A header from an earlier round can still be prepared and is released before it is prepared
    // again.
    if (wave::header_flags(h) & wave::kPrepared) device_->unprepare(h);
    if (const wave::Mm r = device_->prepare(h); r != wave::Mm::Ok) {
        keepSystemError(r);
        return fail(kOpQueueIn, kOpQueueOut, kWpHeaderRefused, true);
    }
    // Count and cursors move before the submit because the callback may come before submit
    // returns, and bufferDone turns a buffer away while the count is 0.
    outstanding_.fetch_add(1, std::memory_order_acq_rel);
    nextToQueue_ = static_cast<uint16_t>((nextToQueue_ + 1) % headerCount_);
    cursor = static_cast<uint16_t>((cursor + 1) % list_->bufferCount);
    if (const wave::Mm r = device_->submit(h); r != wave::Mm::Ok) {
        // The buffer never reached the device: it is not outstanding.
        outstanding_.fetch_sub(1, std::memory_order_acq_rel);
        item.state.store(0, std::memory_order_release);
        device_->unprepare(h);
        keepSystemError(r);
        return fail(kOpQueueIn, kOpQueueOut, isInput() ? kWpAddRefused : kWpWriteRefused, true);
    }
    return 0;
}

// The outcome of queueOne is not passed on: a full queue or an item that is not ready still
// answers 0. Just a port that is not running is an error.
int32_t WavePort::queueNext(int32_t) {
    if (!running()) return fail(kOpQueueIn, kOpQueueOut, kWpNotRunning);
    queueOne();
    return 0;
}

// Takes one returned buffer back: records its time and frames, flips the item's state and lowers
// the outstanding count. Called by the callback outside measure mode.
int32_t WavePort::bufferDone(uint32_t time, wave::Header* header) {
    if (outstanding_.load(std::memory_order_acquire) == 0 || !headers_)
        return fail(kOpQueueIn, kOpQueueOut, kWpNoneOutstanding);
    // The header's index is read from its user word, which works because header and item indexes
    // agree. Without a header, or with an index out of range, the oldest one by nextBack_ is
    // taken.
    uint32_t index = header ? static_cast<uint32_t>(userWord(*header).load()) : nextBack_;
    if (index >= headerCount_) index = nextBack_;
    wave::Header& h = headers_[index];
    const uint32_t itemIndex = static_cast<uint32_t>(userWord(h).load());
    if (itemIndex < list_->bufferCount) {
        WaveBufferItem& item = items_[itemIndex];
        item.completionTime.store(time, std::memory_order_release);
        completedFrames_.fetch_add(item.frames, std::memory_order_acq_rel);
        lastReturn_.store(time, std::memory_order_release);
        if (state() & kWpLoopMode) {
            item.state.store(isInput() ? 0 : 1, std::memory_order_release);
            h.length = item.bufferBytes;
            userWord(h).store(item.itemIndex);
        } else {
            // An input item becomes 1, recorded and ready to be read; an output item becomes 0,
            // played and free to be filled. The release makes the samples and the completion time
            // visible to whoever reads the state with acquire.
            item.state.store(isInput() ? 1 : 0, std::memory_order_release);
        }
    }
    nextBack_ = static_cast<uint16_t>((nextBack_ + 1) % headerCount_);
    // fetch_sub answers the count before the subtraction, so 1 means this was the last buffer and
    // the device has run dry. The item has been handled by then; the error reports the empty
    // queue, not a lost buffer.
    if (outstanding_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        mmeNoteUnderrun();
        return fail(kOpQueueIn, kOpQueueOut, kWpQueueEmpty);
    }
    return 0;
}

int32_t WavePort::getPosition(int32_t* frames, int32_t* time) {
    if (!frames || !time) return fail(kOpPositionIn, kOpPositionOut, kReasonBadArgument);
    *frames = *time = 0;
    if (!running() || !device_) return fail(kOpPositionIn, kOpPositionOut, kWpNotRunning);
    wave::Time t;
    // Bytes are a request: the device may answer in another unit, so the type is looked at again
    // below. At 4 bytes per frame, 88200 bytes are 22050 frames.
    t.type = wave::TimeType::Bytes;
    const wave::Mm r = device_->position(t);
    // Read right after the position, so that frames and time describe the same moment as closely
    // as possible.
    const uint32_t now = plat::clock_ms();
    if (r != wave::Mm::Ok) return -1;
    // A position of 0 leaves both answers at 0 and still succeeds, so time 0 tells that nothing
    // has moved yet.
    if (t.value != 0) {
        if (t.type == wave::TimeType::Bytes) *frames = bytesPerFrame_ ? static_cast<int32_t>(t.value / bytesPerFrame_) : 0;
        else if (t.type == wave::TimeType::Samples) *frames = static_cast<int32_t>(t.value);
        *time = static_cast<int32_t>(now);
    }
    return 0;
}

int32_t WavePort::reserved() { return 0; }

// Static because the device calls a plain function; instance is the port that openDevice passed
// in, so the port has to outlive its open device. Messages other than a returned buffer of the
// port's own direction are ignored.
void WavePort::deviceCallback(wave::Device* device, wave::Msg msg, void* instance, wave::Header* header) {
    auto* port = static_cast<WavePort*>(instance);
    const bool mine = port->isInput() ? msg == wave::Msg::InData : msg == wave::Msg::OutDone;
    if (!mine) return;
    // The device's health is copied into the port, where it can be read after the device is gone.
    if (device) {
        const wave::Health h = device->health();
        port->health_.underruns.store(h.underruns, std::memory_order_release);
        port->health_.recoveries.store(h.recoveries, std::memory_order_release);
        port->health_.unpaced.store(h.unpaced ? 1 : 0, std::memory_order_release);
    }
    port->returned_.store(1, std::memory_order_release);
    const uint32_t t = plat::clock_ms();
    // Measure mode bypasses bufferDone, so the outstanding count stays up until drain sets it to
    // 0.
    if ((port->state() & kWpMeasureMode) && header) {
        auto user = userWord(*header);
        // Replaces the start time by the elapsed time plus the mark: stamped at 10000 and returned
        // at 10125, the word holds 125 with the mark set. The unsigned subtraction also holds when
        // the clock wraps in between.
        user.store(((t - static_cast<uint32_t>(user.load())) & ~kMeasureMark) | kMeasureMark);
    } else {
        port->bufferDone(t, header);
    }
    // Comes last, so the item states and counters are up to date when the return is announced.
    mmeNoteBufferReturned();
}
