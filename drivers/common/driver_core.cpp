/*
 * Builds port descriptors from the port lists, runs the ports through the wave engine and moves
 * buffer halves between the ports and the host. The expected path is createDescriptors, openPorts,
 * bufferGeometry and setTiming, prepareDirection per direction, buildChannelTables, then start.
 * Later steps read what earlier ones stored in the descriptors, such as the buffer layout and the
 * count of channels in use. While streaming, switchLoop runs switchPass, which checks the ports,
 * copies a half, requeues the buffers and calls the host. The port flags, the state word and the
 * start masks decide which ports take part. Failures found on that thread go through the error
 * tables and the ring to messageLoop.
 */
#include "drivers/common/driver_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/base/clock.h"

namespace {

constexpr int32_t kDirInput = 1, kDirOutput = 2;
constexpr uint32_t kStartDeadlineMs = 2000;    // a port must deliver within this after a start
constexpr uint32_t kSilenceDeadlineMs = 8000;  // and then at least this often
// Limit on the corrections filter() makes in one run of drift. Once it is reached, times pass the
// drift step unadjusted until the next start.
constexpr int kDriftReadings = 20;

// Deadline passed, with the 32-bit clock wrapping.
bool passed(uint32_t now, uint32_t deadline) { return static_cast<int32_t>(now - deadline) > 0; }

constexpr uint32_t kSwitchPollMs = 10;   // the longest wait of the buffer-switch thread between passes
constexpr uint32_t kWatchdogMs = 500;    // 50 such passes: a watchdog check about every half second

// A null table or a port that has no bit in the 32-bit mask is ignored, so callers need not check
// either. The stage is not checked and must be a valid index. Mask bits add up, while the codes
// keep the latest failure of the port.
void recordError(WavePortErrors* table, int stage, int port, uint32_t code, uint32_t systemError) {
    if (!table || port < 0 || port >= 32) return;
    WaveStageErrors& s = table->stage[stage];
    s.failedMask |= 1u << port;
    s.errorCode[port] = code;
    s.systemError[port] = systemError;
}

}  // namespace

DriverCore::DriverCore() = default;

// The switch thread ends first because it pushes to the ring and signals messageEvent_, which
// stopMessageThread destroys.
DriverCore::~DriverCore() {
    stopSwitchThread();
    stopMessageThread();
}

// ---- descriptors ----

uint32_t DriverCore::createDescriptors(int32_t* alert, int32_t rate) {
    deleteDescriptors();
    // Turns one port list into descriptors and sums their channels. A missing list or record array
    // gives an empty direction, not an error.
    auto build = [&](PortList* list, std::vector<std::unique_ptr<WavePortDescriptor>>& out, uint16_t& total) {
        total = 0;
        if (!list || !list->records) return;
        for (uint16_t i = 0; i < list->count && out.size() < kMaxPortsPerDirection; ++i) {
            const WavePortSettings& record = list->records[i];
            if (!record.active) continue;
            auto d = std::unique_ptr<WavePortDescriptor>(new (std::nothrow) WavePortDescriptor);
            if (!d) return;
            // The port index is the place among the active records, not in the list: with records
            // active, inactive, active the ports are 0 and 1.
            d->create(static_cast<uint16_t>(out.size()), record, rate);
            out.push_back(std::move(d));
        }
        uint32_t sum = 0;
        for (auto& d : out) sum += d->format.channels;
        // A total below two is stored as 0: one mono port gives 0, two stereo ports give 4.
        total = sum < 2 ? 0 : static_cast<uint16_t>(sum);
    };
    build(outputList, outputs, outputChannels);
    build(inputList, inputs, inputChannels);
    if (inputs.empty() && outputs.empty()) return setError(kErrNoActivePort);
    // At most one direction can be empty here, since both empty has returned above. The answer
    // goes back through the caller's alert word, so keeping that word keeps the person's choice.
    if ((options.load() & kOptFullDuplex) && alert && notices) {
        if (inputs.empty() && !(*alert & 0x1)) {
            if (notices->warnMissingDirection(kErrNoInputPort)) *alert |= 0x1;
        } else if (!inputs.empty() && outputs.empty() && !(*alert & 0x2)) {
            if (notices->warnMissingDirection(kErrNoOutputPort)) *alert |= 0x2;
        }
    }
    return 0;
}

// closeDirection and unprepareDirection find their ports through the descriptors, so buffers must
// be released and ports closed before this runs.
void DriverCore::deleteDescriptors() {
    inputs.clear();
    outputs.clear();
    inputChannels = outputChannels = 0;
}

// ---- ports ----

uint32_t DriverCore::openDirection(bool input, int32_t rate) {
    // A port that fails is recorded and shown but does not stop the others. The result is
    // therefore 0 in either case, and openPorts judges success by the state bits set at the end.
    auto& list = input ? inputs : outputs;
    bool any = false;
    for (auto& d : list) {
        const WavePortSettings& s = d->settings;
        d->initFormatTable();
        int16_t masks[kRateCount + 1];
        for (int i = 0; i < kRateCount; ++i) d->formatTable[i].widthMask = s.capabilities[i].widthMask;
        // The loop runs one entry further than the one above: the last mask comes from what
        // initFormatTable left in the table, not from the settings.
        for (int i = 0; i <= kRateCount; ++i) masks[i] = static_cast<int16_t>(d->formatTable[i].widthMask);
        WavePortParams params = d->params();
        const int32_t r = engine->WE_openPort(d->portIndex, &params, &d->systemError, masks, rate);
        if (r != 0) {
            recordError(input ? inputErrors_ : outputErrors_, kStageOpenPort, d->portIndex,
                        static_cast<uint32_t>(r), static_cast<uint32_t>(d->systemError));
            if (notices)
                notices->showPortError(input ? kDirInput : kDirOutput, d->portIndex, kStageOpenPort,
                                       static_cast<uint32_t>(r), static_cast<uint32_t>(d->systemError));
        } else {
            // closeDirection closes a port only if it carries this flag, so a port that failed to
            // open is left alone.
            d->flags.fetch_or(kPortOpened);
            any = true;
        }
    }
    if (any) setState(input ? kStateInputsOpened : kStateOutputsOpened);
    return 0;
}

uint32_t DriverCore::openPorts(int32_t rate) {
    // Drops a restart left over from an earlier run. Otherwise the next start would keep the old
    // port masks instead of building new ones.
    restartPending_.store(0);
    inputErrors_ = static_cast<WavePortErrors*>(engine->WE_query(WE_ERROR_TABLE, 0, kDirInput));
    outputErrors_ = static_cast<WavePortErrors*>(engine->WE_query(WE_ERROR_TABLE, 0, kDirOutput));
    if (!inputErrors_ || !outputErrors_) return kErrNoErrorTables;
    std::memset(&inputErrors_->stage[0], 0, sizeof(WaveStageErrors));
    std::memset(&outputErrors_->stage[0], 0, sizeof(WaveStageErrors));
    // Inputs sit in the upper 16 bits and outputs in the lower: 2 inputs and 3 outputs give
    // 0x00020003.
    const int32_t counts = static_cast<int32_t>((uint32_t(inputs.size()) << 16) | uint32_t(outputs.size()));
    if (const int32_t r = engine->WE_command(WE_OPEN, counts, nullptr); r != 0) return static_cast<uint32_t>(r);
    // May be null. That does not fail the open; position() then answers -1 if the devices are to
    // give the positions.
    positionRecord_ = static_cast<WePositionRecord*>(engine->WE_query(WE_POSITION_RECORD, 0, 0));
    const bool outputsFirst = options.load() & kOptOutputsFirst;
    // The argument means "input", so inputs open first unless kOptOutputsFirst is set, and the
    // second call takes the other direction.
    openDirection(!outputsFirst, rate);
    openDirection(outputsFirst, rate);
    // hasState is true if any of the bits is set, so one open port in either direction is enough.
    return hasState(kStateInputsOpened | kStateOutputsOpened) ? 0 : kErrNoPortOpened;
}

void DriverCore::closeDirection(bool input) {
    for (auto& d : input ? inputs : outputs) {
        if (d->flags.load() & kPortOpened) {
            engine->WE_closePort(d->portIndex, input ? kDirInput : 0);
            d->flags.fetch_and(~kPortOpened);
        }
    }
    clearState(input ? kStateInputsOpened : kStateOutputsOpened);
}

void DriverCore::closePorts() {
    if (!engine) return;
    if (hasState(kStateOutputsOpened)) closeDirection(false);
    if (hasState(kStateInputsOpened)) closeDirection(true);
    engine->WE_command(WE_CLOSE, 0, nullptr);
    // These pointers came from the engine's queries and are dropped with the close. recordError
    // and position() test for null, so they do nothing or answer -1 afterwards.
    positionRecord_ = nullptr;
    inputErrors_ = outputErrors_ = nullptr;
}

int32_t DriverCore::rateAccepted(int32_t rate) const {
    for (auto& d : inputs)
        if (!d->rateSupported(rate)) return -1;
    for (auto& d : outputs)
        if (!d->rateSupported(rate)) return -1;
    return 0;
}

// Besides answering the frames, this sets segments_, the count at which switchPass wraps its
// segment index. A reference with a buffer count of 0 counts as having 5.
int32_t DriverCore::bufferGeometry() {
    uint32_t frames = 5512;
    uint16_t count = 5;
    const WavePortDescriptor* reference = nullptr;
    for (auto& d : outputs)
        if (d->syncReference) { reference = d.get(); break; }
    if (!reference)
        for (auto& d : inputs)
            if (d->syncReference) { reference = d.get(); break; }
    if (reference) {
        frames = reference->framesPerBuffer;
        count = reference->bufferCount ? reference->bufferCount : 5;
    }
    // The ports share one layout because switchPass uses a single segment index for them all.
    for (auto& d : inputs) d->setBufferLayout(frames, count);
    for (auto& d : outputs) d->setBufferLayout(frames, count);
    segments_ = static_cast<int16_t>(count);
    return static_cast<int32_t>(frames);
}

// The windows mark the middle half of a period, which filter() treats as off the beat. 441 frames
// at 44100 give a period of 10 ms, a lower window of 2 and an upper one of 7, both cut to whole
// ms. The rate must not be 0.
void DriverCore::setTiming(int32_t frames, int32_t rate) {
    frames_ = frames;
    period_ = double(frames) * 1000.0 / rate;
    sampleTime_ = 1.0 / rate;
    lowerWindow_ = static_cast<int32_t>(period_ / 4);
    upperWindow_ = static_cast<int32_t>(period_ - period_ / 4);
}

// The sync reference of the direction speaks for it, then the first active port. With neither the
// latency is 0.
int32_t DriverCore::referenceLatency(bool input) const {
    const auto& list = input ? inputs : outputs;
    for (auto& d : list)
        if (d->syncReference) return static_cast<int32_t>(d->latencyFrames);
    for (auto& d : list)
        if (d->active) return static_cast<int32_t>(d->latencyFrames);
    return 0;
}

// Writes one byte size per channel in port order: a stereo 24-bit port followed by a stereo 16-bit
// one gives 3, 3, 2, 2. Entries past the last channel are left as they were.
void DriverCore::sampleSizes(bool input, int16_t* table, int capacity) const {
    int n = 0;
    for (auto& d : input ? inputs : outputs)
        for (uint16_t c = 0; c < d->format.channels && n < capacity; ++c)
            table[n++] = static_cast<int16_t>(d->format.bitsPerSample / 8);
}

// Works in three steps: number the channels across the ports, mark the ports whose channels are
// asked for, then get buffers for the marked ones. bufferGeometry must have run, since the
// allocation takes frames and count from the descriptors.
int32_t DriverCore::prepareDirection(bool input, const int32_t* channels, int count, uint32_t extraBit) {
    auto& list = input ? inputs : outputs;
    (input ? startRecord_.inputMask : startRecord_.outputMask) = 0;
    int32_t sum = 0;
    for (auto& d : list) {
        // Channel numbers run on from port to port: two stereo ports cover 0 to 1 and 2 to 3, so
        // channel 3 is bit 1 of the second port.
        d->firstChannel = sum;
        d->lastChannel = sum + d->format.channels - 1;
        sum += d->format.channels;
        d->flags.fetch_and(~kPortAsked);
        d->channelMask = 0;
        d->activeCount = 0;
    }
    for (int i = 0; i < count; ++i) {
        for (auto& d : list) {
            const int32_t c = channels[i];
            // Numbers outside the port's range are passed over, and so are channels after a port's
            // 32nd, which have no bit in the mask. A number that no port carries is ignored
            // without an error.
            if (c < d->firstChannel || c > d->lastChannel || c - d->firstChannel >= 32) continue;
            const uint32_t bit = 1u << (c - d->firstChannel);
            if (d->channelMask & bit) continue;  // a channel asked twice takes part once
            // extraBit lets the caller put a further flag on the same ports. start() takes a port
            // in only if it has kPortTakesPart as well as its buffers.
            d->flags.fetch_or(kPortAsked | extraBit);
            d->channelMask |= bit;
            ++d->activeCount;
        }
    }
    int32_t prepared = 0;
    for (auto& d : list) {
        if (!(d->flags.load() & kPortAsked)) continue;
        const int32_t dir = input ? kDirInput : kDirOutput;
        if (engine->WE_allocateBuffers(d->portIndex, dir, static_cast<int32_t>(d->framesPerBuffer), d->bufferCount) != 0)
            return setError(kErrPortBuffers), -1;
        auto* l = static_cast<WaveBufferList*>(engine->WE_query(WE_BUFFER_LIST, d->portIndex, dir));
        if (!l) return setError(kErrPortBuffers), -1;
        l->hostItems = static_cast<WaveBufferItem*>(engine->WE_query(WE_BUFFER_ITEMS, d->portIndex, dir));
        l->hostData = engine->WE_query(WE_BUFFER_DATA, d->portIndex, dir);
        d->bufferList = l;
        d->relinkItems(*l);
        // Set once the list is in place. If a later port fails, the ports done before it keep this
        // flag, and unprepareDirection can give their buffers back.
        d->flags.fetch_or(kPortBuffers);
        ++prepared;
    }
    // The start mask was zeroed on entry and is filled only here, so a failed prepare leaves it at
    // 0.
    int32_t mask = 0;
    for (auto& d : list)
        if (d->flags.load() & kPortBuffers) mask |= int32_t(1u << d->portIndex);
    (input ? startRecord_.inputMask : startRecord_.outputMask) = mask;
    return prepared;
}

void DriverCore::unprepareDirection(bool input) {
    for (auto& d : input ? inputs : outputs) {
        if (d->flags.load() & kPortBuffers) {
            // The list belongs to the engine and may not outlive the buffers, so its pointers are
            // cleared before the release.
            d->bufferList->hostItems = nullptr;
            d->bufferList->hostData = nullptr;
            d->bufferList = nullptr;
            engine->WE_releaseBuffers(d->portIndex, input ? kDirInput : kDirOutput);
        }
        d->flags.fetch_and(~(kPortBuffers | kPortTakesPart));
    }
}

// Lays out the host's double buffers in one block, with two table entries per active channel.
// Needs the active counts from prepareDirection. Answers false when no channel is active or memory
// runs out.
bool DriverCore::buildChannelTables(int32_t frames, DravCallbacks* hostCallbacks) {
    size_t channels = 0, bytes = 0;
    auto all = [&](auto&& f) {
        for (auto& d : inputs) f(*d);
        for (auto& d : outputs) f(*d);
    };
    all([&](WavePortDescriptor& d) {
        channels += d.activeCount;
        bytes += size_t(d.format.bitsPerSample / 8) * d.activeCount * size_t(frames);
    });
    if (channels == 0) return false;
    // The trailing parentheses zero the memory, so both halves begin as silence. With nothrow a
    // failed allocation gives null, which is tested below.
    table_.reset(new (std::nothrow) ChannelEntry[channels * 2]());
    block_.reset(new (std::nothrow) uint8_t[2 * bytes]());
    if (!table_ || !block_) {
        freeChannelTables();
        return false;
    }
    blockSize_ = 2 * bytes;
    ChannelEntry* next = table_.get();
    uint8_t* free = block_.get();
    all([&](WavePortDescriptor& d) {
        // A port's entries for half 0 come first, then those for half 1, while in the sample block
        // the two halves of a channel lie side by side. For two 16-bit channels of 512 frames the
        // length is 1024 bytes: channel 0 has its halves at 0 and 1024, channel 1 at 2048 and
        // 3072.
        d.halves[0] = next;
        d.halves[1] = next + d.activeCount;
        const uint32_t width = d.format.bitsPerSample / 8u;
        const uint32_t length = uint32_t(frames) * width;
        for (uint16_t c = 0; c < d.activeCount; ++c) {
            d.halves[0][c] = {length, uint32_t(frames), free};
            d.halves[1][c] = {length, uint32_t(frames), free + length};
            free += 2 * length;
        }
        next += 2 * d.activeCount;
    });
    // Stored last, when the tables are complete.
    callbacks.store(hostCallbacks);
    return true;
}

void DriverCore::freeChannelTables() {
    // The descriptors point into table_, so their pointers are cleared before it is freed.
    for (auto& d : inputs) d->halves[0] = d->halves[1] = nullptr;
    for (auto& d : outputs) d->halves[0] = d->halves[1] = nullptr;
    table_.reset();
    block_.reset();
    blockSize_ = 0;
}

// ---- streaming ----

int32_t DriverCore::start(bool withThread) {
    // Resets the run's counters. withThread is false for the restart from switchPass, which
    // already runs on the switch thread and can neither create nor join it.
    tick_ = 0;
    backlog_ = false;
    nextWatchdog_.store(plat::clock_ms() + kWatchdogMs, std::memory_order_relaxed);
    switchCount_.store(0);
    segment_ = 0;
    half_ = 0;
    countedPosition_.store(0);
    referenceTime_.store(0);
    enginePosition_ = 0;
    engineTime_ = 0;
    // A flag rather than a new anchor: the host's next call of filter() takes its own reading as
    // the anchor. driftRestart_ works the same way.
    filterRestart_.store(1);
    frameOffset_ = timeOffset_ = 0;
    driftSum_ = driftCount_ = 0;
    driftRestart_.store(1);

    underrunFlag_ = static_cast<int32_t*>(engine->WE_query(WE_UNDERRUN_FLAG, 0, 0));
    // Cleared so that an underrun from before this start does not trigger a restart in the first
    // switch.
    if (underrunFlag_) std::atomic_ref<int32_t>(*underrunFlag_).store(0);

    bool fresh = true;
    // The exchange uses the request up. The watchdog takes lost ports out of the masks, so a
    // restart that keeps them also keeps those ports out, while a fresh start below gives them
    // another chance.
    if (restartPending_.exchange(0)) {
        fresh = false;  // an underrun restart keeps the masks of the last start
    } else {
        startRecord_.inputMask = startRecord_.outputMask = 0;
        auto rebuild = [](auto& list, int32_t& mask) {
            for (auto& d : list) {
                const uint32_t f = d->flags.load();
                if ((f & kPortTakesPart) && (f & kPortBuffers)) {
                    mask |= int32_t(1u << d->portIndex);
                    d->flags.fetch_and(~kPortLost);
                }
            }
        };
        rebuild(inputs, startRecord_.inputMask);
        rebuild(outputs, startRecord_.outputMask);
    }
    ++startCount_;
    // The thread is there before the engine starts, ready for the first returned buffer. Its
    // passes return at once until kStateStreaming is set at the end.
    if (withThread) {
        if (const uint32_t e = startSwitchThread(); e != 0) return static_cast<int32_t>(setError(e));
    }
    const int32_t opts = options.load();
    startRecord_.startDelay = (opts & kOptStartDelayOff) ? 0 : startDelay;
    // WE_start's record is read back below: a set bit means that the port really started.
    startRecord_.startedInputs = startRecord_.startedOutputs = 0;
    const int32_t started = engine->WE_start(opts, &startRecord_);

    bool anyFailed = false;
    // Marks the started ports as running and shows failures. Ports that take no part or are lost
    // are skipped.
    auto check = [&](auto& list, int32_t startedMask, WavePortErrors* errors, int dir) {
        for (auto& d : list) {
            const uint32_t f = d->flags.load();
            if (!(f & kPortTakesPart) || (f & kPortLost)) continue;
            if (startedMask & int32_t(1u << d->portIndex)) {
                d->flags.fetch_or(kPortRunning);
                continue;
            }
            anyFailed = true;
            // Failures are shown only for a fresh first start outside a self-test, so restarts do
            // not bring up the same notices again.
            if (hasState(kStateSelfTest) || !errors || !fresh || startCount_ >= 2 || !notices) continue;
            // Shows the lowest failed stage of the port and leaves the later ones out.
            for (int stage = 1; stage <= 4; ++stage) {
                const WaveStageErrors& s = errors->stage[stage];
                if (s.failedMask & (1u << d->portIndex)) {
                    notices->showPortError(dir, d->portIndex, stage, s.errorCode[d->portIndex],
                                           s.systemError[d->portIndex]);
                    break;
                }
            }
        }
    };
    check(outputs, startRecord_.startedOutputs, outputErrors_, kDirOutput);
    check(inputs, startRecord_.startedInputs, inputErrors_, kDirInput);
    // In a self-test one failed port fails the start. Otherwise that port just stays without
    // kPortRunning and the rest can stream.
    if (hasState(kStateSelfTest) && anyFailed) {
        stop(true);
        return -1;
    }
    if (started != 0) {
        if (withThread) stopSwitchThread();
        return static_cast<int32_t>(setError(static_cast<uint32_t>(started)));
    }
    // Deadlines are set before the streaming state because the watchdog runs as soon as switchPass
    // sees that state, and an old deadline would mark a port lost.
    const uint32_t deadline = plat::clock_ms() + kStartDeadlineMs;
    for (auto& d : outputs) d->deadline.store(deadline);
    for (auto& d : inputs) d->deadline.store(deadline);
    setState(kStateStreaming);
    return 0;
}

// Pass false on the switch thread itself, which cannot wait for its own end.
void DriverCore::stop(bool withThread) {
    clearState(kStateStreaming);
    // The thread ends before the engine stops, so that no switch pass that began before the
    // state was cleared queues buffers on ports being stopped.
    if (withThread) stopSwitchThread();
    engine->WE_stop();
    for (auto& d : inputs) d->flags.fetch_and(~kPortRunning);
    for (auto& d : outputs) d->flags.fetch_and(~kPortRunning);
    // Silences the host's buffers so that samples of this run are not played at the next start.
    if (block_) std::memset(block_.get(), 0, blockSize_);
}

int32_t DriverCore::position(int32_t* frames, uint32_t* timeMs) {
    // Two sources: by default the frames counted by switchPass, with the option the engine's own
    // record.
    if (!(options.load() & kOptDevicePositions)) {
        *frames = countedPosition_.load(std::memory_order_acquire);
        *timeMs = referenceTime_.load(std::memory_order_acquire);
        return 0;
    }
    if (!positionRecord_) return -1;
    std::atomic_ref<int16_t> lock(positionRecord_->lock);
    // Tries the lock once instead of waiting. If the record is held at that moment, the values of
    // the last successful read are given again, or 0 if there was none since the start.
    if (lock.exchange(1) == 0) {
        enginePosition_ = positionRecord_->position;
        engineTime_ = static_cast<uint32_t>(positionRecord_->time);
        lock.store(0);
    }
    *frames = enginePosition_;
    *timeMs = engineTime_;
    return 0;
}

// Adjusts a reading from position() in two steps: first onto the grid of buffer halves, then for
// drift between the samples and the clock.
void DriverCore::filter(int32_t* frames, uint32_t* timeMs) {
    int32_t p = *frames;
    uint32_t t = *timeMs;
    if (options.load() & kOptDevicePositions) {
        // The position is replaced by the counted frames and the time is moved by the same
        // distance. With 2 switches of 500 frames at 48000 and a device position of 700, the
        // position becomes 1000 and the time grows by 6 ms. A device ahead of the count gives a
        // negative shift, which the unsigned addition handles.
        const int32_t expected = static_cast<int32_t>(switchCount_.load() * uint32_t(frames_));
        if (p != expected) {
            t += static_cast<uint32_t>(static_cast<int32_t>((expected - p) * sampleTime_ * 1000.0));
            p = expected;
        }
    } else {
        elapsed_ = static_cast<int32_t>(t - anchorTime_);
        // A restart, or an anchor as old as captureWindow, makes this reading the new anchor, so
        // predictions do not run on from an old one.
        if (filterRestart_.exchange(0) || elapsed_ >= captureWindow) {
            frameOffset_ = timeOffset_ = 0;
            anchorPosition_ = p;
            anchorTime_ = t;
        } else {
            // How far into a period the reading lies, in whole ms. A period of 0, before
            // setTiming, counts as on the beat.
            const double d = period_ > 0 ? std::trunc(std::fmod(double(elapsed_), period_)) : 0;
            // A reading in the middle of a period is replaced by one buffer more than the last
            // prediction; one near a whole period is kept and becomes the anchor. With a 10 ms
            // period and windows 2 and 7, 14 ms after the anchor gives 4, so the result is the
            // anchor plus one buffer and 10 ms. At 19 ms it gives 9, and the reading stands.
            if (lowerWindow_ < d && d < upperWindow_) {
                frameOffset_ += frames_;
                timeOffset_ += period_;
                p = anchorPosition_ + static_cast<int32_t>(frameOffset_);
                t = anchorTime_ + static_cast<uint32_t>(timeOffset_);
            } else {
                frameOffset_ = timeOffset_ = 0;
                anchorPosition_ = p;
                anchorTime_ = t;
            }
        }
    }
    if (driftRestart_.exchange(0)) {
        driftSum_ = driftCount_ = 0;
        driftPrevPosition_ = p;
        driftPrevTime_ = t;
    } else if (driftCount_ < kDriftReadings) {
        // The ms the position moved less the ms the clock moved. 500 frames at 48000 are 10 ms; if
        // the clock moved 19, the step is -9.
        const int32_t step = static_cast<int32_t>(std::trunc((p - driftPrevPosition_) * sampleTime_ * 1000.0)) -
                             static_cast<int32_t>(t - driftPrevTime_);
        driftPrevPosition_ = p;
        driftPrevTime_ = t;
        driftSum_ += step;
        // A sum below 8 ms is thrown away, so small steps do not add up and a correction begins
        // only with a single step of at least 8 ms. The step of -9 above passes: it is counted and
        // 9 ms come off the time. Corrections go on until the sum falls below 8 again or the limit
        // is reached.
        if (std::abs(driftSum_) < driftThreshold_) {
            driftSum_ = driftCount_ = 0;
        } else {
            ++driftCount_;
            t += static_cast<uint32_t>(step);
        }
    }
    *frames = p;
    *timeMs = t;
}

// ---- the buffer-switch pass and the watchdog ----

void DriverCore::reportRunningFailure(bool input, const WavePortDescriptor& d, uint32_t reason) {
    // The code goes into the table before the ring entry, because the message thread takes the
    // entry and then looks the code up.
    recordError(input ? inputErrors_ : outputErrors_, kStageRunning, d.portIndex, d.errorBase | reason, 0);
    // The direction is 1 or 2, so an entry is never 0, which ringPop uses for empty. Input port 3
    // gives 0x10003.
    ringPush(((input ? kDirInput : kDirOutput) << 16) + d.portIndex);
    if ((options.load() & kOptRealtimeAlerts) && messageEvent_ && !hasState(kStateSelfTest)) messageEvent_->set();
}

void DriverCore::takeHealth(bool input, WavePortDescriptor& d) {
    const auto* health = static_cast<const WePortHealth*>(
        engine->WE_query(WE_PORT_HEALTH, d.portIndex, input ? kDirInput : kDirOutput));
    if (!health) return;
    d.deviceUnderruns.store(health->underruns.load(std::memory_order_acquire));
    d.deviceRecoveries.store(health->recoveries.load(std::memory_order_acquire));
    // fetch_or answers the flags from before, so only the first sight of an unpaced device gets
    // past this test. The port stays running, unlike a lost one.
    if (health->unpaced.load(std::memory_order_acquire) == 0 || (d.flags.fetch_or(kPortUnpacedShown) & kPortUnpacedShown))
        return;
    reportRunningFailure(input, d, kUnpacedReason);
}

// Marks running ports lost when no buffer has come back by their deadline.
void DriverCore::watchdog(bool input, uint32_t now) {
    int32_t& mask = input ? startRecord_.inputMask : startRecord_.outputMask;
    const int dir = input ? kDirInput : kDirOutput;
    for (auto& d : input ? inputs : outputs) {
        if (!(d->flags.load() & kPortRunning)) continue;
        takeHealth(input, *d);
        // switchPass sets done when a buffer is back. Taking it here moves the deadline on, so the
        // silence is measured from a check and not from the buffer itself.
        if (d->done.exchange(0)) {
            d->deadline.store(now + kSilenceDeadlineMs);
            continue;
        }
        if (!passed(now, d->deadline.load())) continue;
        // Without kPortRunning the port counts as ready in switchPass, so the remaining ports are
        // no longer held up by it.
        d->flags.fetch_and(~kPortRunning);
        d->flags.fetch_or(kPortLost);
        const uint32_t bit = 1u << d->portIndex;
        // The mask bit also guards against a second report, and clearing it keeps the port out of
        // an underrun restart.
        if (!(mask & int32_t(bit))) continue;
        mask &= ~int32_t(bit);
        reportRunningFailure(input, *d, kLostReason);
        // reportRunningFailure does not wake the message thread in a self-test, so the host is
        // told directly.
        if (hasState(kStateSelfTest))
            if (DravCallbacks* cb = callbacks.load(); cb && cb->driverMessage)
                cb->driverMessage(DRAV_MSG_DEVICE_LOST, (dir << 16) + d->portIndex, nullptr, nullptr);
    }
}

void DriverCore::switchPass() {
    if (!hasState(kStateStreaming)) return;
    if (wakesOnCompletion_) {
        const uint32_t now = plat::clock_ms();
        // switchWaitMs sleeps right up to this time. Without the -1, a wake in that very
        // millisecond would find nothing due and the thread would spin with waits of 0.
        if (passed(now, nextWatchdog_.load(std::memory_order_relaxed) - 1)) {   // due at or after it
            nextWatchdog_.store(now + kWatchdogMs, std::memory_order_relaxed);
            watchdog(true, now);
            watchdog(false, now);
        }
    } else if (++tick_ > watchdogTicks_) {
        tick_ = 0;
        const uint32_t now = plat::clock_ms();
        watchdog(true, now);
        watchdog(false, now);
    }
    // A half is switched when no running port is still waiting and at least one is ready. The
    // second condition stops empty switches when no port runs.
    bool allReady = true, anyReady = false;
    auto look = [&](auto& list, uint32_t readyState) {
        for (auto& d : list) {
            const bool running = d->flags.load() & kPortRunning;
            bool ready = !running;
            if (running && d->bufferList && d->bufferList->hostItems)
                ready = d->bufferList->hostItems[segment_].state.load(std::memory_order_acquire) == readyState;
            if (running && ready) {
                // Set even if other ports are not ready, so that the watchdog blames the silent
                // port and not those waiting for it.
                d->done.store(1);
                anyReady = true;
            }
            if (!ready) allReady = false;
        }
    };
    // The ready state differs by direction: 0 for an output's item, 1 for an input's.
    look(outputs, 0);
    look(inputs, 1);
    if (!allReady || !anyReady) return;

    // The copies come before WE_queueBuffers, which hands the segment back to the engine, and
    // before the host callback, which then finds the half it is told about ready for use.
    for (auto& d : outputs)
        if (d->flags.load() & kPortRunning) d->copyHalf(segment_, half_);
    for (auto& d : inputs)
        if (d->flags.load() & kPortRunning) d->copyHalf(segment_, half_);
    engine->WE_queueBuffers(0);
    const uint32_t count = switchCount_.fetch_add(1) + 1;
    // The product is taken in unsigned arithmetic, so a long run wraps instead of overflowing.
    countedPosition_.store(static_cast<int32_t>(count * uint32_t(frames_)), std::memory_order_release);
    const WavePortDescriptor* reference = nullptr;
    auto firstRunning = [&](auto& list, bool syncOnly) -> const WavePortDescriptor* {
        for (auto& d : list)
            if ((d->flags.load() & kPortRunning) && (!syncOnly || d->syncReference)) return d.get();
        return nullptr;
    };
    // The reference time comes from a running sync reference, outputs before inputs, and failing
    // that from the first running output or input. If that port is lost, another takes over.
    if (!(reference = firstRunning(outputs, true)) && !(reference = firstRunning(inputs, true)) &&
        !(reference = firstRunning(outputs, false)))
        reference = firstRunning(inputs, false);
    if (reference) referenceTime_.store(reference->completionTime, std::memory_order_release);

    DravCallbacks* cb = callbacks.load();
    if (cb && cb->bufferHalfReady) cb->bufferHalfReady(half_, 1);
    // The segment and the half advance separately: with 5 segments the segments go 0, 1, 2, 3, 4,
    // 0 while the halves go 0, 1, 0, 1, 0, 1.
    segment_ = static_cast<int16_t>((segment_ + 1) % (segments_ > 0 ? segments_ : 1));
    half_ ^= 1;
    backlog_ = wakesOnCompletion_ && segmentReady(segment_);
    // The exchange takes the flag, so one underrun brings one restart. restartPending_ must be set
    // before start, which then keeps the masks, and both calls get false because this is the
    // switch thread.
    if (underrunFlag_ && std::atomic_ref<int32_t>(*underrunFlag_).exchange(0)) {
        restartPending_.store(1);
        stop(false);
        start(false);
        if (cb && cb->driverMessage) cb->driverMessage(DRAV_MSG_RESYNC, 0, nullptr, nullptr);
    }
}

// Every running port's buffer of the segment is back (none marked done; no port running is
// not ready).
bool DriverCore::segmentReady(int16_t segment) const {
    bool anyRunning = false;
    auto ready = [&](const auto& list, uint32_t readyState) {
        for (const auto& d : list) {
            if (!(d->flags.load() & kPortRunning)) continue;
            anyRunning = true;
            if (!d->bufferList || !d->bufferList->hostItems ||
                d->bufferList->hostItems[segment].state.load(std::memory_order_acquire) != readyState)
                return false;
        }
        return true;
    };
    return ready(outputs, 0) && ready(inputs, 1) && anyRunning;
}

void DriverCore::wake() {
    if (switchEvent_) switchEvent_->set();
}

// Every 10 ms while the engine does not wake the thread for each returned buffer, before the
// first half of a start, while a measurement or a self-test runs (they time the passes as they
// always came), and when the next half was ready already as the last one was switched (buffers
// that came back while the thread was late signalled once for two). Otherwise the returned
// buffers bring the passes and the thread sleeps until the next watchdog check unless one
// comes, so a port that stops returning buffers is still found.
uint32_t DriverCore::switchWaitMs() const {
    if (!wakesOnCompletion_ || !hasState(kStateStreaming) || hasState(kStateMeasuring) || hasState(kStateSelfTest) ||
        switchCount_.load() == 0 || backlog_)
        return kSwitchPollMs;
    // The signed difference survives the clock's wrap and turns negative when the check is
    // overdue: 3 ms late gives -3, clamped to 0, so the pass runs at once.
    const int32_t left = static_cast<int32_t>(nextWatchdog_.load(std::memory_order_relaxed) - plat::clock_ms());
    return static_cast<uint32_t>(std::clamp<int32_t>(left, 0, static_cast<int32_t>(kWatchdogMs)));
}

void DriverCore::switchLoop() {
    while (true) {
        // A signal and the end of the wait are treated alike, since switchPass looks at the buffer
        // states itself.
        switchEvent_->wait(switchWaitMs());
        if (stop_.load()) return;
        switchWakes_.fetch_add(1, std::memory_order_relaxed);
        // While measuring, the step takes the place of the switch pass, so neither buffers nor
        // watchdog are served.
        if (hasState(kStateMeasuring)) {
            if (auto step = measurementStep.load()) step(*this);
        } else {
            switchPass();
        }
        // The message comes again at each wake until kStateSelfTest is cleared.
        if (hasState(kStateSelfTest) && passed(plat::clock_ms(), selfTestEnd)) {
            if (DravCallbacks* cb = callbacks.load(); cb && cb->driverMessage)
                cb->driverMessage(DRAV_MSG_TEST_TIME_OVER, 0, nullptr, nullptr);
        }
    }
}

uint32_t DriverCore::startSwitchThread() {
    if (hasState(kStateSwitchThread)) return 0;
    stop_.store(false);
    // The event lives as long as the core: an engine's completion handler may still be
    // signalling it while the thread is being stopped.
    if (!switchEvent_) switchEvent_ = std::make_unique<plat::Event>(false, false, "buffer switch");
    // Set before the thread is created, because its first wait already depends on it.
    wakesOnCompletion_ = engine && engine->signalCompletion;
    switchThread_ = plat::Thread::create("drav switch", [this] {
        plat::set_current_thread_priority(plat::Priority::TimeCritical);
        plat::minimise_current_timer_slack();
        // The message thread tells the person, once, that the host refused real-time scheduling.
        if (messageEvent_ && !plat::current_thread_runs_realtime() && !realtimeTold_.exchange(true)) {
            // Runs on the switch thread, which keeps the ring to its single writer. realtimeTold_
            // outlasts the thread, so a later start does not ask again.
            ringPush(kRealtimeRefusedEntry);
            messageEvent_->set();
        }
        switchLoop();
        return 0;
    });
    if (!switchThread_) return kErrSwitchThread;
    // Hands the engine a raw pointer to this core, so stopSwitchThread has to take the handler
    // back before the core goes away.
    if (engine && engine->signalCompletion)
        engine->signalCompletion([](void* core) { static_cast<DriverCore*>(core)->wake(); }, this);
    setState(kStateSwitchThread);
    return 0;
}

void DriverCore::stopSwitchThread() {
    if (!switchThread_) return;
    // The order matters: detach the handler, set the flag, then signal. The signal ends a sleep
    // that could last up to 500 ms, and the loop finds the flag already set.
    if (engine && engine->signalCompletion) engine->signalCompletion(nullptr, nullptr);
    stop_.store(true);
    switchEvent_->set();
    switchThread_->join();
    switchThread_.reset();
    // Clears a signal that came late, so it does not wake the next thread for nothing.
    switchEvent_->reset();
    clearState(kStateSwitchThread);
}

// ---- the failure ring and the message thread ----

void DriverCore::ringPush(int32_t entry) {
    // The writer alone moves this index, so a relaxed read is enough here.
    const uint16_t w = ringWrite_.load(std::memory_order_relaxed);
    ring_[w] = entry;
    // The release store follows the entry, and pairs with the acquire in ringPop, so the reader
    // does not see the new index before the entry.
    ringWrite_.store(static_cast<uint16_t>((w + 1) % kRingSize), std::memory_order_release);
}

int32_t DriverCore::ringPop() {
    const uint16_t r = ringRead_.load(std::memory_order_relaxed);
    if (r == ringWrite_.load(std::memory_order_acquire)) return 0;
    const int32_t entry = ring_[r];
    // Moves on only after the entry has been copied out.
    ringRead_.store(static_cast<uint16_t>((r + 1) % kRingSize), std::memory_order_release);
    return entry;
}

void DriverCore::messageLoop() {
    while (true) {
        messageEvent_->wait(plat::kInfinite);
        if (messageStop_.load()) return;
        const int32_t entry = ringPop();
        if (entry == 0 || !notices) continue;
        // Tested before decoding, because its upper half is neither of the two directions.
        if (entry == kRealtimeRefusedEntry) {
            notices->warnNoRealtime();
            continue;
        }
        // Undoes the packing of reportRunningFailure: 0x20005 is output port 5.
        const int dir = entry >> 16;
        const int port = entry & 0xFFFF;
        WavePortErrors* errors = dir == kDirInput ? inputErrors_ : outputErrors_;
        // The code is 0 if the tables are gone, as after closePorts, or if the port has no place
        // in them.
        const uint32_t code = errors && port < 32 ? errors->stage[kStageRunning].errorCode[port] : 0;
        notices->showPortError(dir, port, kStageRunning, code, 0);
    }
}

uint32_t DriverCore::startMessageThread() {
    if (messageThread_) return 0;
    messageStop_.store(false);
    // Made before the thread, whose loop waits on it straight away.
    messageEvent_ = std::make_unique<plat::Event>(false, false, "port messages");
    messageThread_ = plat::Thread::create("drav messages", [this] {
        // Idle priority keeps the notices from competing with the switch thread.
        plat::set_current_thread_priority(plat::Priority::Idle);
        messageLoop();
        return 0;
    });
    if (!messageThread_) {
        // A null messageEvent_ tells the switch thread that nobody is there to wake, so it must
        // not be left behind without a thread.
        messageEvent_.reset();
        return kErrMessageThread;
    }
    return 0;
}

// The switch thread should have ended before this if it may still report, since it signals the
// event that is destroyed here. The flag goes up before the signal, so the loop leaves without
// taking another entry.
void DriverCore::stopMessageThread() {
    if (!messageThread_) return;
    messageStop_.store(true);
    messageEvent_->set();
    messageThread_->join();
    messageThread_.reset();
    messageEvent_.reset();
}
