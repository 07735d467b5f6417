/*
 * Measures one wave port through the engine's sync port. openPort copies the settings, opens the
 * port and hangs the engine's buffers on a descriptor, and closePort undoes this from the
 * descriptor's flags. detectBufferSize feeds arrival times into judgeStep until the search ends,
 * then normaliseSize turns the bytes into frames. The sync measurement goes startSync, repeated
 * syncTick, finishSync, with readPosition supplying frame and time pairs. Both tests need a
 * successful openPort first, and they leave their counters in the public fields for the caller's
 * report.
 */
#include "drivers/common/port_test.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/base/clock.h"
#include "platform/base/system.h"
#include "platform/win/codes.h"
#include "platform/win/input/input.h"

namespace {

// The -1 ends the loop in detectBufferSize, which uses the same index for candidates[], so the
// sizes before it must number kCandidateCount. They come in threes, 4 bytes apart.
constexpr int32_t kCandidateBytes[kCandidateCount + 1] = {4092,  4096,  4100,  5508,  5512,  5516,  8188, 8192,
                                                          8196,  11020, 11024, 11028, 16380, 16384, 16388, 22044,
                                                          22048, 22052, 32764, 32768, 32772, -1};
// The order matters: normaliseSize stops at the first divisor that nearly fits. The -1 ends the
// list.
constexpr int32_t kSizeDivisors[] = {689, 256, 4000, 6000, 8000, 16000, 24000, -1};
constexpr int32_t kMeasureBufferBytes = 65536;
constexpr int32_t kLargestSearchBytes = 0xFFFF;

// 0x8000 is set while the key is down, 0x0001 when it was pressed since the previous query. The
// query uses up the second bit, so a short tap between two steps is still noticed, but once.
bool escapePressed() { return (plat::win::async_key_state(plat::win::Vk::Escape) & 0x8001) != 0; }

// Stereo at 24 bits gives 2 * 3 = 6 bytes.
int32_t bytesPerFrame(const WavePortSettings& s) { return int32_t(s.format.channels) * (s.format.bitsPerSample / 8); }

}  // namespace

// Neither pointer is owned. The engine must outlive this object, because the destructor may still
// close the port through it.
PortTest::PortTest(const WaveEngine* engine, PortTestDisplay* display) : engine_(engine), display_(display) {}

PortTest::~PortTest() { closePort(); }

void PortTest::reset() {
    // Must come first: closePort takes the direction from port.directionFlags, which is zeroed
    // below. With the flags gone, an input port would be closed as an output.
    closePort();
    running = systemError = returned = 0;
    aborted = 0;
    detectedBytes = lastStepBytes = result = 0;
    startTime = endTime = 0;
    syncPassed = 0;
    std::memset(previousArrival, 0, sizeof previousArrival);
    std::memset(lastArrival, 0, sizeof lastArrival);
    std::memset(candidates, 0, sizeof candidates);
    storedSteps = 0;
    std::memset(audioMs, 0, sizeof audioMs);
    std::memset(wallMs, 0, sizeof wallMs);
    detectionSteps = stepsForward = stepsBack = buffersLost = syncLost = 0;
    openError = runError = reportSystemError = 0;
    report = WavePortSettings{};
    std::memset(rates, 0, sizeof rates);
    port = WavePortSettings{};
    mode = framesAdvanced = deviationSum = 0;
    timeOver = false;
    positionRecord_ = nullptr;
    step_ = lastArrivalMs_ = lastDifference_ = bestDifference_ = 0;
    positionMs_ = positionFrames_ = warmUp_ = lastFrames_ = lastMs_ = 0;
    syncEnd_ = 0;
    msPerSample_ = 0;
    rate_ = 0;
}

uint32_t PortTest::openPort(const WavePortSettings* settings, int32_t testMode, int32_t rate) {
    if (!settings) return kPortTestNoSettings;
    // Both copies are filled before the checks, so that a refused port can still be named in an
    // error report.
    port = *settings;
    report = *settings;
    port.format.sampleRate = uint32_t(rate);
    report.format.sampleRate = uint32_t(rate);
    if (rate == 0) return kPortTestNoRate;
    if (port.format.channels < 2) return kPortTestMono;
    if (port.format.bitsPerSample < 8) return kPortTestFewBits;
    mode = testMode;
    rate_ = rate;
    systemError = 0;
    sync_.reset(new (std::nothrow) WavePortDescriptor{});
    if (!sync_) return 1;
    WavePortDescriptor& d = *sync_;
    d.create(0, port, rate);
    d.initFormatTable();
    int16_t masks[kRateCount + 1];
    // The port's own capabilities replace the width masks of the eight rates. The ninth entry
    // keeps what initFormatTable gave it, and masks then takes all nine for the engine.
    for (int i = 0; i < kRateCount; ++i) d.formatTable[i].widthMask = port.capabilities[i].widthMask;
    for (int i = 0; i <= kRateCount; ++i) masks[i] = int16_t(d.formatTable[i].widthMask);
    WavePortParams params = d.params();
    if (const int32_t r = engine_->WE_openPort(kSyncPortIndex, &params, &d.systemError, masks, rate); r != 0) {
        systemError = d.systemError;
        sync_.reset();
        return uint32_t(r);
    }
    // From here closePort knows that the engine's port is open. Until kPortBuffers is set as well,
    // it would not try to release buffers.
    d.flags.fetch_or(kPortOpened);
    const uint16_t width = port.format.bitsPerSample == 16 ? 1 : port.format.bitsPerSample == 24 ? 2
                           : port.format.bitsPerSample == 32 ? 4 : 0;
    // Collects the rates whose mask contains the port's sample width. A 24-bit port looks for bit
    // 2, so an entry with mask 3 is listed and one with mask 1 is not. A 0 ends the list.
    int n = 0;
    for (int i = 0; i <= kRateCount && d.formatTable[i].rate != -1 && n < 32; ++i)
        if (d.formatTable[i].widthMask & width) rates[n++] = d.formatTable[i].rate;
    if (n < 32) rates[n] = 0;
    d.syncReference = 1;
    const int32_t dir = (port.directionFlags & 1) ? 1 : 2;
    int32_t frames = 0, count = 0;
    // Measuring uses four buffers of 65536 bytes whatever the format, for 16-bit stereo 65536 / 4
    // = 16384 frames each. Loop mode uses the port's stored size for the rate and its own buffer
    // count; a rate outside kRateTable gives 0 frames.
    if (testMode == kSyncMeasureMode) {
        const int32_t bpf = bytesPerFrame(port);
        frames = bpf > 0 ? kMeasureBufferBytes / bpf : 0;
        count = 4;
    } else {
        const int slot = rateSlot(rate);
        frames = slot >= 0 ? port.bufferFrames[slot] : 0;
        count = port.bufferCount;
    }
    d.setBufferLayout(uint32_t(frames), uint16_t(count));
    if (engine_->WE_allocateBuffers(kSyncPortIndex, dir, frames, count) != 0) {
        // kPortBuffers is not set yet, so only the open port has to be undone here.
        engine_->WE_closePort(kSyncPortIndex, dir);
        sync_.reset();
        return kPortTestBuffers;
    }
    auto* list = static_cast<WaveBufferList*>(engine_->WE_query(WE_BUFFER_LIST, kSyncPortIndex, dir));
    if (list) {
        list->hostItems = static_cast<WaveBufferItem*>(engine_->WE_query(WE_BUFFER_ITEMS, kSyncPortIndex, dir));
        list->hostData = engine_->WE_query(WE_BUFFER_DATA, kSyncPortIndex, dir);
        d.bufferList = list;
        d.relinkItems(*list);
    }
    d.flags.fetch_or(kPortBuffers);
    return 0;
}

// May be called repeatedly: without a descriptor there is nothing to do. The buffers go before the
// port, the reverse of openPort, and port.directionFlags must be unchanged since the opening.
int32_t PortTest::closePort() {
    if (!sync_) return 0;
    const int32_t dir = (port.directionFlags & 1) ? 1 : 2;
    if (sync_->flags.load() & kPortBuffers) {
        // The list's pointers into the engine's buffers are cleared before the engine releases
        // that memory.
        if (sync_->bufferList) sync_->bufferList->hostItems = nullptr, sync_->bufferList->hostData = nullptr;
        sync_->bufferList = nullptr;
        engine_->WE_releaseBuffers(kSyncPortIndex, dir);
        sync_->flags.fetch_and(~kPortBuffers);
    }
    if (sync_->flags.load() & kPortOpened) {
        engine_->WE_closePort(kSyncPortIndex, dir);
        sync_->flags.fetch_and(~kPortOpened);
    }
    sync_.reset();
    return 0;
}

// ---- the buffer-size detection

int32_t PortTest::judgeStep(int32_t* size, int32_t arrival) {
    // Compares how much later this size came back than the last accepted one. With accepted
    // arrivals of 20 and 23 ms the best difference is 3, so the next size may differ by up to 13
    // ms; at 14 it counts as a jump.
    const int32_t difference = std::abs(arrival - lastArrivalMs_);
    lastDifference_ = difference;
    if (bestDifference_ == INT_MAX) bestDifference_ = difference;
    if (difference > bestDifference_ + 10) {
        // A jump takes the size back and halves the step, leaving the last accepted arrival as the
        // reference. Steps run 512, 256 and so on down to 4, and the search is done at the jump
        // that happens with a step below 8.
        ++stepsBack;
        *size -= step_;
        if (*size <= 0) return 1;
        const int32_t before = step_;
        step_ /= 2;
        return before < 8 ? 1 : 0;
    }
    ++stepsForward;
    *size += step_;
    // Without a single jump, 512-byte steps from 512 reach 65536 on the 127th step forward, which
    // ends the search here.
    if (*size > kLargestSearchBytes) return -1;
    lastArrivalMs_ = arrival;
    bestDifference_ = difference;
    return 0;
}

// Example at 44100 Hz, 16-bit stereo: 4100 bytes are 1025 frames. 1025 % 256 = 1 is a near miss,
// so frames becomes 4 * 256 = 1024. That lasts 23 ms, and doubling gives 46 and then 92 ms, so the
// answer is 4096 frames.
int32_t PortTest::normaliseSize(int32_t bytes) const {
    const int32_t bpf = bytesPerFrame(port);
    int32_t frames = bpf > 0 ? bytes / bpf : 0;
    if (frames == 0) return 0;
    for (int i = 0; kSizeDivisors[i] != -1; ++i) {
        const int32_t divisor = kSizeDivisors[i];
        const int32_t r = frames % divisor;
        // An exact multiple is left alone and the next divisor is tried; only a remainder within 4
        // of a multiple replaces the size.
        if (r == 0) continue;
        if (r <= 4 || r >= divisor - 4) {
            frames = 4 * divisor;
            break;
        }
    }
    const double msPerFrame = rate_ != 0 ? 1000.0 / rate_ : 0;
    if (msPerFrame <= 0) return frames;
    auto duration = [&] { return int32_t(frames * msPerFrame); };
    // The two limits are more than a factor of two apart, so doubling from below 90 cannot pass
    // 190 and halving from above 190 cannot fall under 90.
    if (duration() < 90) {
        while (duration() < 90) frames *= 2;
    } else {
        while (duration() > 190 && frames > 1) frames /= 2;
    }
    return frames;
}

uint32_t PortTest::detectBufferSize(uint32_t, int32_t* frames) {
    escapePressed();   // a press before the search does not count
    startTime = plat::clock_ms();
    int32_t size = 512;
    step_ = 512;
    // INT_MAX marks that no difference is known yet; judgeStep then takes the first arrival itself
    // as the best difference, since lastArrivalMs_ is 0.
    bestDifference_ = INT_MAX;
    lastArrivalMs_ = 0;
    returned = detectionSteps = stepsForward = stepsBack = 0;
    int32_t judged = 0;
    for (;;) {
        if (escapePressed()) {
            aborted = 1;
            break;
        }
        if (engine_->WE_command(WE_SYNC_RETURNED, 0, nullptr) != 0) ++returned;
        ++detectionSteps;
        if (display_) display_->showDetectionSize(size);
        lastStepBytes = size;
        std::memcpy(previousArrival, lastArrival, sizeof lastArrival);
        // The engine gets the size in the first entry and answers with four arrival times behind
        // it. The search judges the first of them.
        int32_t record[5] = {size, 0, 0, 0, 0};
        if (const int32_t e = engine_->WE_command(WE_SYNC_START, kSyncMeasureMode, record); e != 0) {
            endTime = plat::clock_ms();
            return uint32_t(e);
        }
        std::memcpy(lastArrival, record + 1, sizeof lastArrival);
        judged = judgeStep(&size, record[1]);
        if (judged != 0) break;
    }
    detectedBytes = size;
    // A search that ran past the limit without one jump found no boundary, so it falls back to
    // 4096 frames. After Escape the size reached so far is still normalised.
    result = (judged == -1 && stepsForward > 0 && stepsBack == 0) ? 4096 : normaliseSize(size);
    if (frames) *frames = result;
    endTime = plat::clock_ms();
    // The candidate pass only fills candidates[] and does not change the result. An engine error
    // here is returned although *frames is already set.
    for (int i = 0; kCandidateBytes[i] != -1; ++i) {
        if (escapePressed()) break;   // ends this pass only
        if (display_) display_->showDetectionSize(kCandidateBytes[i]);
        int32_t record[5] = {kCandidateBytes[i], 0, 0, 0, 0};
        if (const int32_t e = engine_->WE_command(kEngineCandidateProbe, 0, record); e != 0) return uint32_t(e);
        candidates[i].done = 1;
        std::memcpy(candidates[i].arrival, record + 1, sizeof candidates[i].arrival);
    }
    return aborted ? kPortTestAborted : 0;
}

// ---- the sync measurement

int32_t PortTest::readPosition(int32_t* frames, int32_t* ms) {
    if (!positionRecord_) return -1;
    std::atomic_ref<int16_t> lock(positionRecord_->lock);
    // The lock is tried once, never waited for. If the engine holds it, the previous pair is given
    // out again, so frames and time still belong together and syncTick sees no new position.
    if (lock.exchange(1) == 0) {
        positionFrames_ = positionRecord_->position;
        positionMs_ = positionRecord_->time;
        lock.store(0);
    }
    if (frames) *frames = positionFrames_;
    if (ms) *ms = positionMs_;
    return 0;
}

int32_t PortTest::startSync(int32_t method, int32_t seconds) {
    running = 0;
    syncLost = buffersLost = storedSteps = framesAdvanced = deviationSum = 0;
    if (auto* flag = static_cast<int32_t*>(engine_->WE_query(WE_UNDERRUN_FLAG, 0, 0)))
        std::atomic_ref<int32_t>(*flag).store(0);
    lastFrames_ = lastMs_ = positionFrames_ = positionMs_ = 0;
    std::memset(audioMs, 0, sizeof audioMs);
    std::memset(wallMs, 0, sizeof wallMs);
    const plat::sys::OsInfo os = plat::sys::os_info();
    if (os.kind == plat::sys::OsKind::Win9x && os.major < 4) return 0;
    // Negative counts are position changes to ignore: with -2 the third change is the first one
    // measured, with -3 the fourth.
    warmUp_ = os.kind == plat::sys::OsKind::Win9x ? -2 : -3;
    msPerSample_ = rate_ != 0 ? 1000.0 / rate_ : 0;
    positionRecord_ = static_cast<WePositionRecord*>(engine_->WE_query(WE_POSITION_RECORD, 0, 0));
    const int32_t flags = method == 0 ? kSyncLoopMode | 0x10 : kSyncLoopMode;
    if (const int32_t e = engine_->WE_command(WE_SYNC_START, flags, nullptr); e != 0) return e;
    timeOver = false;
    syncEnd_ = plat::clock_ms() + uint32_t(seconds) * 1000u;
    // Set only after the engine has accepted the start; an early return leaves it 0, and syncTick
    // then answers -1.
    running = 1;
    return 0;
}

// Each new position yields one step: the duration of the frames against the time passed. At 44100
// Hz, 4410 frames are 100 ms; if 110 ms passed, the deviation is -10.
int32_t PortTest::syncTick() {
    if (!running) return -1;
    engine_->WE_command(WE_SYNC_POSITION, 0, nullptr);
    int32_t frames = 0, ms = 0;
    readPosition(&frames, &ms);
    if (frames != lastFrames_) {
        if (warmUp_ < 0) {
            ++warmUp_;
        } else {
            const int32_t wall = ms - lastMs_;
            framesAdvanced += frames - lastFrames_;
            const int32_t audio = int32_t((frames - lastFrames_) * msPerSample_ + 0.499999);
            const int32_t deviation = audio - wall;
            if (storedSteps < kStoredSyncSteps) {
                audioMs[storedSteps] = audio;
                wallMs[storedSteps] = wall;
                ++storedSteps;
            }
            // Deviations below 8 ms are not added up. After -10, a step of +9 brings the sum to
            // -1, and both the sum and the loss count return to 0.
            if (std::abs(deviation) >= 8) {
                ++syncLost;
                deviationSum += deviation;
                // A late step made good by an early one is forgiven.
                if (std::abs(deviationSum) < 8) deviationSum = syncLost = 0;
            }
            bool lostBuffer = false;
            if (auto* flag = static_cast<int32_t*>(engine_->WE_query(WE_UNDERRUN_FLAG, 0, 0));
                flag && std::atomic_ref<int32_t>(*flag).exchange(0)) {
                ++buffersLost;
                lostBuffer = true;
            }
            if (display_) display_->showSyncProgress(framesAdvanced, deviation, syncLost, deviationSum, lostBuffer);
        }
        // Updated during the warm-up too, so that the first measured step starts from the last
        // ignored position.
        lastFrames_ = frames;
        lastMs_ = ms;
    }
    // The signed difference stays right when the clock wraps: with an end of 16 and a clock of
    // 4294967280 it is -32, not over yet.
    if (static_cast<int32_t>(plat::clock_ms() - syncEnd_) > 0) timeOver = true;
    return timeOver ? -2 : 0;
}

uint32_t PortTest::finishSync() {
    if (!running) return uint32_t(-1);
    running = 0;
    // Asked before the stop command. No returned buffer outranks lost sync in the verdict, as the
    // step counters say nothing in that case.
    returned = engine_->WE_command(WE_SYNC_RETURNED, 0, nullptr);
    engine_->WE_command(WE_SYNC_STOP, kSyncLoopMode, nullptr);
    if (returned == 0) return kPortTestNothingReturned;
    if (syncLost || buffersLost) return kPortTestSyncLost;
    syncPassed = 1;
    return 0;
}
