/*
 * Opens, runs and closes the audio driver and brings its buffer halves to the master. openDriver
 * initialises the driver, settles block size and rate and allocates the channel buffers;
 * startDriver then begins the stream. For each half the driver calls onBufferHalf or
 * onBufferHalfTimed, which note the half and its position, copy the inputs and call
 * masterHalfReady. The mix reaches back through masterLinks and the input buffer functions, which
 * find their place from currentHalf and smSubBlockIndex. Closing runs the other way: the stream
 * stops and a mix in progress ends before the buffers and the driver are given back.
 */
#include "engine/driver/driver_host.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "engine/api/engine_state.h"
#include "engine/strip/input_meters.h"
#include "engine/master/transport.h"
#include "engine/driver/driver_controls.h"
#include "engine/driver/time_code.h"
#include "engine/disk/recorder.h"
#include "engine/strip/track_manager.h"
#include "engine/master/master_processor.h"
#include "engine/master/vector_unit.h"
#include "engine/threads/engine_threads.h"
#include "platform/base/clock.h"

SmDriverHost smDriverHost;
// Filled at start-up so that driverErrorText has a text to give before a driver has been opened.
DravDriverInfo smDriverInfo = [] {
    DravDriverInfo info;
    std::strcpy(info.name, "DRAV Driver");
    std::strcpy(info.errorText, "DRAV Driver Error");
    return info;
}();
int32_t smDriverInputs = 0, smDriverOutputs = 0;
std::atomic<int32_t> smSubBlockIndex{0};
int32_t smUsedInputs = 0, smUsedOutputs = 0;
double smHoldDeadline = 0.0;
bool smInputMonitoring = false;
// Channel to index in smInputChannels; the driver's port number stands in that entry's `port`.
int32_t smChannelInputMap[kSmChannelInputs];
DravCallbacks smDriverCallbacks{};
// The first smUsedInputs entries are in use, in the order setPorts or openDriver gave them.
SmDriverChannel smInputChannels[kSmMaxDriverPorts];
SmDriverChannel smOutputChannels[kSmMaxDriverPorts];
// Belongs to whoever set `held`; it means something just while that flag is true.
plat::HoldToken smHoldToken;

namespace {

constexpr int32_t kWaitHalfMs = 2000;
constexpr uint32_t kWaitMixMs = 2000;   // as long as the close waits for the mixing thread
constexpr uint32_t kWaitStepMaxMs = 40;

// The host closes its driver when the library is unloaded.
struct HostTeardown {
    ~HostTeardown() { closeDriver(); }
} hostTeardown;

// Whether the driver ran when it was suspended.
bool runningAtSuspension = false;

// switchDriver's choices, read by loadDriver.
bool startAfterOpen = false;
// Both choices keep their values after a load, so the nested load of a fallback driver follows
// them too.
bool reactivateMaster = false;

SmDriverList* driverList() { return driverListInstance() ? smEngine.driverList : nullptr; }

// Channels alternate between the first two inputs: channel 4 takes input 0, channel 5 input 1.
void resetChannelInputMap() {
    for (int32_t i = 0; i < kSmChannelInputs; ++i) smChannelInputMap[i] = i % 2;
}

void freeEngineInputs() {
    for (SmDriverChannel& c : smInputChannels) {
        for (uint8_t*& b : c.engineInput) {
            delete[] b;
            // Cleared so that a second call, as after a half-finished allocation, does not delete
            // the same buffer twice.
            b = nullptr;
        }
    }
}

int32_t channelFailure() {
    releaseChannels();
    return 0;
}

// The failure end of every open step after the driver was initialised.
int32_t failOpen() {
    // The channels go first: stopping the stream and releasing the buffers are calls to the
    // driver, which must still be there.
    releaseChannels();
    dravRelease(smEngine.driverList);
    smDriverHost.loaded = false;
    return 0;
}

double nowNs() { return static_cast<double>(plat::clock_hires_ns()); }

void leaveHold() {
    // A hold that was asked for but not yet taken is dropped too, or a later half would take it.
    smDriverHost.holdWanted.store(false);
    // The exchange lets a single caller see true, so the engine lock is released once for each
    // hold.
    if (!smDriverHost.held.exchange(false)) return;
    smEngineLock.release(smHoldToken);
    smHoldToken = plat::HoldToken{};
}

// Takes a wanted hold when the engine lock is free now. The driver asks for it on its
// time-critical thread, which must never wait for the lock (the periodic thread may hold it
// for a whole pass): a hold that cannot be taken is tried again at the next half.
void takeWantedHold() {
    if (!smDriverHost.holdWanted.load(std::memory_order_acquire) || smDriverHost.held.load()) return;
    const plat::HoldToken token = smEngineLock.try_hold();
    if (!token) return;
    smHoldToken = token;
    smHoldDeadline = nowNs() + kSmHoldNs;
    smDriverHost.holdWanted.store(false);
    // Set last, with release order: a thread that reads `held` as true with acquire also sees the
    // token and the deadline.
    smDriverHost.held.store(true, std::memory_order_release);
}

// Size of a sample as it lies in the driver's buffer: a 24-bit container gives 3 bytes.
int32_t containerBytes(const SmDriverChannel& c) { return c.containerBits / 8; }

// The held path of both buffer-half callbacks: true when the half was answered with silence.
bool answerHeldHalf() {
    takeWantedHold();
    if (!smDriverHost.held.load(std::memory_order_acquire)) return false;
    // A hold ends here at the latest. The half that finds the deadline passed is still answered
    // with silence, and normal mixing returns with a later one.
    if (nowNs() > smHoldDeadline) {
        leaveHold();
        engineRaise(kSmErrorDriverHeld);
    }
    smSubBlockIndex.store(0);
    const int32_t half = smDriverHost.currentHalf.load();
    for (int32_t o = 0; o < smUsedOutputs; ++o) {
        // The driver will play this half whatever happens, so it is cleared in full, at the
        // driver's own sample size, and then signalled as ready.
        void* out = smOutputChannels[o].driverHalves[half];
        if (out != nullptr)
            std::memset(out, 0, static_cast<size_t>(smDriverHost.framesPerHalf) * containerBytes(smOutputChannels[o]));
    }
    signalOutputReadyIfSupported();
    smEngine.activityGlitch.store(1);
    return true;
}

// A position that went back while the transport runs moves the song-position anchor.
void followPositionJump(double position) {
    // The song position follows from position - offset + anchor, so the new offset keeps the song
    // going one half further. With anchor 0, song position 10000, 512 frames and a driver position
    // of 2000 the offset becomes 2000 - 10512 = -8512, and 2000 maps to 10512.
    if (position < smDriverHost.previousPosition && transportRunning())
        smDriverHost.positionOffset =
            position - ((smDriverHost.framesPerHalf + transportSongPosition()) - smDriverHost.anchorSongPosition);
}

// Copies the inputs of the current half and hands the half to the master.
void processHalf(bool direct) {
    const int32_t half = smDriverHost.currentHalf.load();
    for (int32_t i = 0; i < smUsedInputs; ++i) {
        SmDriverChannel& c = smInputChannels[i];
        // The engine works on its own copy because the conversion later overwrites the samples in
        // place.
        if (c.driverHalves[half] != nullptr && c.engineInput[half] != nullptr)
            std::memcpy(c.engineInput[half], c.driverHalves[half],
                        static_cast<size_t>(smDriverHost.framesPerHalf) * containerBytes(c));
        // Fresh samples are in the driver's format again. Left true, the flag would hand them out
        // unconverted.
        c.converted[half] = false;
    }
    if (smEngine.master != nullptr) masterHalfReady(smEngine.master, direct);
}

// The high word counts units of 2^32: high 1 and low 5 give 4294967301. Callers pass unsigned
// words, since a low word with its top bit set would otherwise count as negative.
double joinWords(uint32_t high, uint32_t low) { return static_cast<double>(high) * 4294967296.0 + low; }

void readDriverPosition() {
    int32_t position[2] = {0, 0}, stamp[2] = {0, 0};
    // Without a position both values become 0, so the pair never mixes an old stamp with a new
    // position.
    if (dravReadSamplePosition(position, stamp) != 0) {
        smDriverHost.lastSamplePosition.store(0.0);
        smDriverHost.lastTimeStamp.store(0.0);
        return;
    }
    smDriverHost.lastSamplePosition.store(joinWords(static_cast<uint32_t>(position[0]), static_cast<uint32_t>(position[1])));
    smDriverHost.lastTimeStamp.store(joinWords(static_cast<uint32_t>(stamp[0]), static_cast<uint32_t>(stamp[1])));
}

// The engine's deadline wait: sleeps growing by 1 ms per step up to 40 ms.
bool waitUntil(bool (*done)(int32_t), int32_t arg, uint32_t timeoutMs) {
    const uint32_t start = plat::clock_ms();
    uint32_t step = 1;
    // The condition is tested before the first sleep, so a wait that is already fulfilled costs
    // nothing. The time limit is tested between sleeps and can be overrun by about one step.
    while (!done(arg)) {
        if (plat::clock_ms() - start >= timeoutMs) return false;
        plat::sleep_ms(step);
        step = std::min(step + 1, kWaitStepMaxMs);
    }
    return true;
}

// Sub-block `subBlock` of input `input`'s half `half`, converted to the host's format.
uint8_t* convertedInput(int32_t input, int32_t half, int32_t subBlock) {
    if (input < 0 || input >= kSmMaxDriverPorts) return nullptr;
    SmDriverChannel& c = smInputChannels[input];
    uint8_t* buffer = c.engineInput[half];
    if (buffer == nullptr) return nullptr;
    // The first reader of a half converts all of it; later sub-blocks and other channels on the
    // same input find the flag set. A second conversion would treat converted samples as driver
    // samples.
    if (!c.converted[half]) convertInputInPlace(c, buffer);
    c.converted[half] = true;
    // The offset counts in the host's sample size, as the buffer is converted by now: sub-block 2
    // of 512 frames at 32 bits begins at byte 4096.
    return buffer + static_cast<size_t>(subBlock) * smEngine.blockSize * (smDriverHost.inputSampleBits / 8);
}

// A channel outside the map gives -1, which convertedInput answers with a null pointer.
int32_t mappedInput(int32_t channel) {
    return channel >= 0 && channel < kSmChannelInputs ? smChannelInputMap[channel] : -1;
}

}  // namespace

// Divides a driver half into equal sub-blocks; blockSize times subBlocks always gives `preferred`
// back. Were the limit 1024, a half of 4096 would become 4 blocks of 1024. A half at or below the
// limit stays whole.
SmBlockSplit splitDriverBuffer(int32_t preferred) {
    SmBlockSplit split{preferred, 1};
    if (preferred <= kSmMaxBlockFrames) return split;
    if (preferred % kSmMaxBlockFrames == 0) return {kSmMaxBlockFrames, preferred / kSmMaxBlockFrames};
    // Looks for the lowest set bit, the largest power of two that divides the half.
    int32_t lowest = 0;
    for (int32_t bit = 0; bit <= 17 && lowest == 0; ++bit)
        if ((preferred & (1 << bit)) != 0) lowest = 1 << bit;
    if (lowest == 0) return split;
    // What is left is odd and is doubled until it is no longer below the limit. With a limit of
    // 1024, 3000 = 8 * 375 goes through 375 and 750 to 1500, in 2 sub-blocks. An odd size cannot
    // be divided this way and stays in one piece.
    int32_t q = preferred / lowest;
    if (q <= 0) return split;
    while (q < kSmMaxBlockFrames) q *= 2;
    return {q, preferred / q};
}

void rereadLatencies() {
    int32_t input = 0, output = 0;
    dravReadLatencies(&input, &output);
    // A driver that reports nothing is taken to be one block late at the input and two at the
    // output. blockSize must therefore be settled before this is called.
    smEngine.inputLatency = input > 0 ? input : smEngine.blockSize;
    smEngine.outputLatency = output > 0 ? output : 2 * smEngine.blockSize;
}

int32_t openDriver() {
    SmDriverHost& h = smDriverHost;
    if (h.loaded) return 1;
    h.running = false;
    leaveHold();
    smInputMonitoring = false;
    smDriverInfo.hostVersion = kSmHostVersion;
    smDriverInfo.driverVersion = kSmHostVersion;
    smDriverInfo.window = static_cast<uint32_t>(smEngine.driverWindow);
    setTimeCodeRead(false, -1);
    h.direct = false;

    // A failure here has nothing to release yet. From `loaded` on, each failed step goes through
    // failOpen.
    if (dravInitialise(smEngine.driverList, &smDriverInfo) != 0) {
        engineRaise(kSmErrorDriver);
        return 0;
    }
    h.loaded = true;

    int32_t inputs = 0, outputs = 0;
    // Two outputs are the least the engine works with; a driver without inputs is accepted.
    if (dravCountChannels(&inputs, &outputs) != 0 || outputs < 2) return failOpen();
    smDriverInputs = std::clamp(inputs, 0, kSmMaxDriverPorts);
    smDriverOutputs = std::min(outputs, kSmMaxDriverPorts);

    int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    if (dravReadBufferSizes(&minimum, &maximum, &preferred, &granularity) != 0 || preferred <= 0) return failOpen();
    const SmBlockSplit split = splitDriverBuffer(preferred);
    smEngine.blockSize = split.blockSize;
    smEngine.blocksPerHalf = split.subBlocks;
    h.subBlocks = split.subBlocks;
    smSubBlockIndex.store(0);
    // The product is again the driver's preferred size, and the buffers are allocated with it.
    h.framesPerHalf = split.blockSize * split.subBlocks;

    probeSampleRates();
    double rate = 44100.0;
    if (dravReadSampleRate(&rate) != 0) return failOpen();
    if (!(rate >= 5000.0 && rate <= 100000.0)) rate = 44100.0;
    // The stream is not running yet, so this does not wait for a half. It comes after the block
    // size because it reads the latencies.
    adoptSampleRate(rate);

    // A trial call: an answer of 0 means the driver takes the signal, and
    // signalOutputReadyIfSupported then sends it for the halves.
    h.outputReadySupported = dravSignalOutputReady() == 0;
    rereadLatencies();

    // Filled before the allocation passes the address on; the object is global, so the address
    // stays valid while the driver streams.
    smDriverCallbacks = DravCallbacks{onBufferHalf, onRateChanged, onDriverMessage, onBufferHalfTimed};
    smInputChannels[0].port = 0;
    smInputChannels[1].port = 1;
    smOutputChannels[0].port = 0;
    smOutputChannels[1].port = 1;
    // Inputs are used as a pair, so a driver with a single input runs with none.
    smUsedInputs = smDriverInputs >= 2 ? 2 : 0;
    smUsedOutputs = 2;
    // Installed before the stream can start, so the master finds its links when the first half
    // arrives.
    installMasterLinks();
    return allocateChannels();
}

// The buffers of the ports in use; a failure gives back what was taken and keeps the driver.
int32_t tryAllocateChannels() {
    // The caller has set the used counts and the port of each entry beforehand; both are read
    // below. Monitoring levels and the channel map go back to their defaults, so a change of ports
    // also undoes earlier channel inputs.
    freeEngineInputs();
    for (SmDriverChannel& c : smInputChannels) {
        c.monitorWanted = false;
        c.gain = 0x20000000;
        c.pan = 0x40000000;
        c.monitorOutput = 0;
    }
    resetChannelInputMap();

    static DravBufferInfo list[2 * kSmMaxDriverPorts];
    const int32_t count = smUsedInputs + smUsedOutputs;
    // One list holds the inputs first and then the outputs: with 2 inputs, index 2 is output 0.
    // The loop after the allocation relies on the same order to bring the buffer pointers back to
    // their channels.
    for (int32_t i = 0; i < count; ++i) {
        const bool input = i < smUsedInputs;
        const SmDriverChannel& c = input ? smInputChannels[i] : smOutputChannels[i - smUsedInputs];
        list[i] = DravBufferInfo{input ? 1 : 0, c.port, {nullptr, nullptr}};
    }
    if (dravAllocateBuffers(list, count, smDriverHost.framesPerHalf, &smDriverCallbacks) != 0) return channelFailure();

    for (int32_t i = 0; i < count; ++i) {
        const bool input = i < smUsedInputs;
        SmDriverChannel& c = input ? smInputChannels[i] : smOutputChannels[i - smUsedInputs];
        c.driverHalves[0] = list[i].halves[0];
        c.driverHalves[1] = list[i].halves[1];
        DravChannelInfo info{};
        info.channel = c.port;
        info.isInput = input ? 1 : 0;
        if (dravDescribeChannel(&info) != 0) return channelFailure();
        if (!setDriverFormat(c, info.type)) return channelFailure();
    }

    // Four bytes per frame for each of the two halves. The buffers start as zeros, and the nothrow
    // form turns a lack of memory into a null pointer that ends in channelFailure.
    const size_t bytes = static_cast<size_t>(smDriverHost.framesPerHalf) * 4;
    for (int32_t i = 0; i < smUsedInputs; ++i) {
        for (uint8_t*& b : smInputChannels[i].engineInput) {
            b = new (std::nothrow) uint8_t[bytes]();
            if (b == nullptr) return channelFailure();
        }
    }
    rereadLatencies();
    // Forced, as the wanted flags were cleared above. The answer is not looked at: a driver that
    // cannot monitor still opens.
    setInputMonitoring(smInputMonitoring, true);
    return 1;
}

// The form for callers with no other ports to try: a failure also releases the driver. setPorts
// calls tryAllocateChannels first and comes here for its default ports.
int32_t allocateChannels() { return tryAllocateChannels() != 0 ? 1 : failOpen(); }

void releaseChannels() {
    // The order matters: transport and master go quiet first, then the stream stops so that no new
    // half begins, then a running mix is waited for.
    transportHalt();
    if (smEngine.master != nullptr) masterSetActive(smEngine.master, false);
    stopDriver();
    // A half that the mixing thread (or a host thread) began before the master went inactive
    // still writes into the driver's buffers: it ends before they are given back.
    waitUntil([](int32_t) { return !masterMixInProgress(smEngine.master); }, 0, kWaitMixMs);
    dravReleaseBuffers();
    // With the counts at 0 and the halves null, outputSubBlock answers null until channels are
    // allocated again.
    smUsedInputs = 0;
    smUsedOutputs = 0;
    for (SmDriverChannel* table : {smInputChannels, smOutputChannels})
        for (int32_t i = 0; i < kSmMaxDriverPorts; ++i) table[i].driverHalves[0] = table[i].driverHalves[1] = nullptr;
    freeEngineInputs();
    resetChannelInputMap();
}

int32_t startDriver() {
    // All that the callbacks read is set before dravStartStreaming, since the first half may come
    // before that call returns.
    if (smEngine.master != nullptr) masterClearOutputBuses(smEngine.master);
    smSubBlockIndex.store(0);
    smDriverHost.nextRatePoll = 0.0;   // a new stream counts its positions from 0
    smDriverHost.lastSamplePosition.store(0.0);
    // The position before this stream is no reference for the new one, so the first half just
    // records its own.
    smDriverHost.firstHalfPending = true;
    if (dravStartStreaming() != 0) {
        std::strcpy(smDriverInfo.errorText, "The DRAV driver could not be Started!");
        engineRaise(kSmErrorDriver);
        return 0;
    }
    smDriverHost.running = true;
    rereadLatencies();
    return 1;
}

int32_t stopDriver() {
    if (!smDriverHost.running) return 1;
    const int32_t answer = dravStopStreaming();
    // Cleared even when the driver reports a failure; the return value alone carries that.
    smDriverHost.running = false;
    return answer == 0 ? 1 : 0;
}

int32_t suspendDriver() {
    // Also set to false when nothing ran, so that resumeDriver does not start a driver that was
    // idle before.
    runningAtSuspension = smDriverHost.running;
    if (!runningAtSuspension) return 1;
    // Stopped first, so that no half is mixing into the buses while they are cleared.
    stopDriver();
    masterClearOutputBuses(smEngine.master);
    return 1;
}

int32_t resumeDriver() {
    if (!runningAtSuspension) return 0;
    masterClearOutputBuses(smEngine.master);
    masterSetActive(smEngine.master, true);
    // The mark outlives a close: a driver that a new open has started already is not
    // started twice (the driver would refuse, and the refusal be reported as a failure).
    return smDriverHost.running ? 1 : startDriver();
}

void closeDriver() {
    // Makes a second close do nothing, as when the host closes the driver and the static teardown
    // follows.
    if (!smDriverHost.loaded) return;
    releaseChannels();
    dravRelease(smEngine.driverList);
    smDriverHost.loaded = false;
    // No buffer half will come to give a hold back: the engine lock is freed here.
    leaveHold();
}

int32_t openAndStartDriver() {
    if (!openDriver()) return 0;
    return smDriverHost.running ? 1 : startDriver();
}

// Opens without starting, for callers that need the block size; 0 means that no driver could be
// opened.
int32_t openForBlockSize() {
    openDriver();
    return smDriverHost.loaded ? smEngine.blockSize : 0;
}

int32_t switchDriver(const char* name, const char* fallback, int32_t startAfter) {
    // Taken now because loadDriver releases the channels, which stops the stream and deactivates
    // the master.
    startAfterOpen = startAfter != 0 || smDriverHost.running;
    reactivateMaster = false;
    if (smEngine.master != nullptr) {
        reactivateMaster = masterIsActive(smEngine.master);
        startAfterOpen = true;
    }
    return loadDriver(name, fallback);
}

int32_t loadDriver(const char* name, const char* fallback) {
    if (name == nullptr) return 0;
    const std::string wanted = name;   // `name` may be a buffer the steps below rewrite
    SmDriverList* list = driverList();
    char previous[kSmListNameBytes] = {};
    // The name is noted before the list loads another driver, so that the old one can be brought
    // back below.
    if (list != nullptr) list->currentDriverName(previous);
    if (smDriverHost.loaded) {
        releaseChannels();
        dravRelease(smEngine.driverList);
        smDriverHost.loaded = false;
    }
    if (list != nullptr && list->loadByName(wanted.c_str())) {
        std::memset(smDriverInfo.name, 0, sizeof smDriverInfo.name);
        std::strncpy(smDriverInfo.name, wanted.c_str(), sizeof smDriverInfo.name - 1);
        smDriverInfo.hostVersion = kSmHostVersion;
        openDriver();
        // A block size of 0 marks the failed open, so the test below covers both cases and the
        // engine keeps no size from the previous driver.
        if (!smDriverHost.loaded) smEngine.blockSize = 0;
        if (smEngine.blockSize == 0) {
            if (fallback != nullptr && fallback[0] != '\0') {
                const std::string other = fallback;
                // Loading the fallback overwrites the name and error text. They are put back so
                // that the caller can still read why the wanted driver failed.
                const DravDriverInfo saved = smDriverInfo;
                // The nested call gets no fallback of its own, so the recursion ends after one
                // level. The answer stays 0 even if it succeeds, because the wanted driver is not
                // the one in use.
                if (!loadDriver(other.c_str(), nullptr)) engineRaise(kSmErrorSwitchFailed);
                else smDriverInfo = saved;
            }
            return 0;
        }
        // The new driver may have another block size or sample format, so the master's buffers are
        // rebuilt before the first half can arrive.
        if (smEngine.master != nullptr) masterRebuildBuffers(smEngine.master);
        if (startAfterOpen && !startDriver() && fallback != nullptr && fallback[0] != '\0') {
            const std::string other = fallback;
            loadDriver(other.c_str(), nullptr);
            return 0;
        }
        if (smDriverHost.running && smEngine.master != nullptr && reactivateMaster) masterSetActive(smEngine.master, true);
        return 1;
    }
    // The list has re-created the previous driver when the new one could not be made; a name
    // it does not list changes nothing there, so the driver released above is made again.
    if (list != nullptr && list->currentIndex() == -1 && previous[0] != '\0' && wanted != previous)
        list->loadByName(previous);
    // The previous driver is opened again with the same start choices as the new one would have
    // had.
    if (openDriver() && startAfterOpen && startDriver() && smEngine.master != nullptr && reactivateMaster)
        masterSetActive(smEngine.master, true);
    const std::string text = "The DRAV Driver " + wanted + " could not be loaded.";
    // Written last, since startDriver may have put its own text there. Clearing the field and
    // copying one byte less than its size keeps it terminated.
    std::memset(smDriverInfo.errorText, 0, sizeof smDriverInfo.errorText);
    std::strncpy(smDriverInfo.errorText, text.c_str(), sizeof smDriverInfo.errorText - 1);
    return 0;
}

int32_t createEngineDevices() {
    SmTrackManager* m = smEngine.trackManager;
    smEngine.recorder = m != nullptr ? recorderCreate(&m->fileTable, m->cache, m->channelCount)
                                     : recorderCreate(nullptr, nullptr, 0);
    if (smEngine.recorder != nullptr) recorderInstallLinks();
    smEngine.meters = inputMetersCreate();
    // The driver comes last: once it streams, halves arrive on its thread, and recorder and meters
    // should exist by then.
    if (!openAndStartDriver()) engineRaise(kSmErrorNoDriver);
    const uint32_t bad = kSmErrorDriver | kSmErrorNoDriverB | kSmErrorNoDriverA;
    // Judged by the pending error bits as well as the objects, so one of these errors left over
    // from before also fails the creation.
    if ((smEngine.pendingErrors.load() & bad) == 0 && smEngine.recorder != nullptr && smEngine.meters != nullptr)
        return 1;
    destroyEngineDevices();
    return 0;
}

void destroyEngineDevices() {
    if (smEngine.master != nullptr) masterSetActive(smEngine.master, false);
    // The driver is closed before the recorder's links are cleared and the recorder destroyed, so
    // that no half can still call into it.
    closeDriver();
    masterLinks.recorderTakeInput = nullptr;
    masterLinks.recorderSetBlockSize = nullptr;
    recorderDestroy(smEngine.recorder);
    smEngine.recorder = nullptr;
    inputMetersDelete(smEngine.meters);
    smEngine.meters = nullptr;
}

void onBufferHalf(int32_t half, int32_t direct) {
    flushDenormalsOnThisThread();   // the mix on the driver's thread
    SmDriverHost& h = smDriverHost;
    h.direct = direct == 1;
    // Stored before the hold is checked, so waitForNextHalf sees the change during silent halves
    // too.
    h.currentHalf.store(half != 0 ? 1 : 0);
    // Silent halves leave previousPosition as it was: the first half mixed after a hold is
    // compared with the last one before it.
    if (answerHeldHalf()) return;
    readDriverPosition();
    const double position = h.lastSamplePosition.load();
    // The first half after a start has nothing to follow: it sets the reference only.
    if (h.firstHalfPending) {
        h.firstHalfPending = false;
    } else if (position != h.previousPosition + h.framesPerHalf) {
        // Each half must start framesPerHalf after the one before: 1024 with 512 frames is
        // followed by 1536. Any other value is reported, but the song anchor moves just for a step
        // back while the transport runs.
        followPositionJump(position);
        engineRaise(kSmErrorHalfOutOfStep);
        smEngine.activityGlitch.store(1);
    }
    h.previousPosition = position;
    processHalf(direct != 0);
}

// The variant for drivers that bring stamp and position along, so neither is asked for. Unlike
// onBufferHalf it accepts a jump forward without a report.
DravTimeInfo* onBufferHalfTimed(DravTimeInfo* info, int32_t half, int32_t direct) {
    flushDenormalsOnThisThread();   // the mix on the driver's thread
    SmDriverHost& h = smDriverHost;
    h.direct = direct == 1;
    h.currentHalf.store(half != 0 ? 1 : 0);
    if (answerHeldHalf() || info == nullptr) return info;
    // Passed on before processHalf, so that the mix finds the time code of this very half.
    if (timeCodeReadingOn()) setTimeCodePointer(&info->timeCode);
    h.lastTimeStamp.store(joinWords(info->timeStampHigh, info->timeStampLow));
    const double position = joinWords(info->positionHigh, info->positionLow);
    h.lastSamplePosition.store(position);
    if (h.firstHalfPending) {
        h.firstHalfPending = false;
    } else if (position < h.previousPosition && transportRunning()) {
        followPositionJump(position);
        smEngine.activityGlitch.store(1);
    }
    h.previousPosition = position;
    processHalf(direct != 0);
    return info;
}

int32_t onDriverMessage(int32_t selector, int32_t value, void*, double*) {
    switch (selector) {
    case DRAV_MSG_SUPPORTED:
        switch (value) {
        case 2: case 3: case 5: case 6: case 7: case 8: case 10: return 1;
        default: return 0;
        }
    case DRAV_MSG_HOST_VERSION: return 2;
    // Raises the error and returns: the driver is not closed from inside its own callback.
    case DRAV_MSG_RESET_REQUEST: engineRaise(kSmErrorDriverReset); return 1;
    case DRAV_MSG_RESYNC:
        // A hold already in force is not asked for again. If the lock is taken at the moment, the
        // wish stays set and answerHeldHalf tries at the next half.
        if (!smDriverHost.held.load(std::memory_order_acquire)) {
            smDriverHost.holdWanted.store(true, std::memory_order_release);
            takeWantedHold();
        }
        smEngine.activityGlitch.store(1);
        return 1;
    case DRAV_MSG_LATENCIES_CHANGED: rereadLatencies(); return 0;
    case DRAV_MSG_SUPPORTS_TIMED:
    case DRAV_MSG_SUPPORTS_TIME_CODE: return 1;
    default: return 0;
    }
}

// The rate passed in is ignored; the engine keeps its own until adoptSampleRate is called.
void onRateChanged(double) { engineRaise(kSmErrorRateChanged); }

uint8_t* outputSubBlock(int32_t output, int32_t subBlock) {
    if (output < 0 || output >= smUsedOutputs || subBlock < 0 || subBlock >= smDriverHost.subBlocks) return nullptr;
    const SmDriverChannel& c = smOutputChannels[output];
    auto* half = static_cast<uint8_t*>(c.driverHalves[smDriverHost.currentHalf.load()]);
    if (half == nullptr) return nullptr;
    // Counted in the driver's container size, unlike the inputs: sub-block 1 of 512 frames at 16
    // bits begins at byte 1024.
    return half + static_cast<size_t>(subBlock) * smEngine.blockSize * containerBytes(c);
}

uint8_t* outputBuffer(int32_t output) { return outputSubBlock(output, smSubBlockIndex.load()); }

SmPortFormat outputPortFormat(int32_t output) {
    SmPortFormat f;
    if (output < 0 || output >= smUsedOutputs) return f;
    const SmDriverChannel& c = smOutputChannels[output];
    f.isFloat = c.dataBits == kSmFloatDataBits;
    // Float samples are always described as 32 bits wide without a shift; a shift is passed on for
    // 32-bit integer containers alone.
    f.containerBits = f.isFloat ? 32 : c.containerBits;
    f.shift = f.containerBits == 32 && !f.isFloat ? c.leftShift : 0;
    f.bigEndian = c.bigEndian;
    return f;
}

void installMasterLinks() {
    // Rounded down to whole stereo pairs: 5 used outputs count as 4.
    masterLinks.outputPortCount = [] { return smUsedOutputs & ~1; };
    masterLinks.portFormat = outputPortFormat;
    masterLinks.outputBuffer = [](int32_t port, int32_t subBlock) -> void* { return outputSubBlock(port, subBlock); };
    // The links read the globals at the moment of the call, so a change of ports needs no new
    // installation.
    masterLinks.setSubBlockIndex = [](int32_t index) { smSubBlockIndex.store(index); };
    masterLinks.signalOutputReady = signalOutputReadyIfSupported;
    masterLinks.halfTimeStamp = [] { return smDriverHost.lastTimeStamp.load(); };
    masterLinks.lastTimeStamp = masterLinks.halfTimeStamp;
    masterLinks.directProcessing = [] { return smDriverHost.direct; };
    masterLinks.anchorSongPosition = anchorSongPosition;
    masterLinks.wakeMixingThread = wakeAudioProcThread;
    masterLinks.updateTimeCode = updateTimeCode;
    masterLinks.timeCodeReading = timeCodeReadingOn;
    masterLinks.timeCodePosition = currentTimeCode;
    masterLinks.resetTimeCodeLock = resetTimeCodeLock;
}

uint8_t* inputBufferForChannel(int32_t channel) {
    return convertedInput(mappedInput(channel), smDriverHost.currentHalf.load(), smSubBlockIndex.load());
}

// The block just before the current one. In sub-block 0 that is the last sub-block of the other
// half: with 4 sub-blocks, half 0 and sub-block 0 lead to half 1, sub-block 3.
uint8_t* previousInputBlockForChannel(int32_t channel) {
    const int32_t half = smDriverHost.currentHalf.load();
    const int32_t subBlock = smSubBlockIndex.load();
    if (subBlock > 0) return convertedInput(mappedInput(channel), half, subBlock - 1);
    return convertedInput(mappedInput(channel), 1 - half, std::max(smDriverHost.subBlocks, 1) - 1);
}

// Takes the index of a used input directly, without the channel map.
uint8_t* inputBufferForPort(int32_t input) {
    return convertedInput(input, smDriverHost.currentHalf.load(), smSubBlockIndex.load());
}

void signalOutputReadyIfSupported() {
    if (smDriverHost.outputReadySupported) dravSignalOutputReady();
}

int32_t outputBytesPerHalf(int32_t output) {
    if (output < 0 || output >= kSmMaxDriverPorts) return 0;
    return containerBytes(smOutputChannels[output]) * smDriverHost.framesPerHalf;
}

int32_t waitForNextHalf() {
    // During a hold this gives up at once with 0, so the caller is not kept waiting.
    if (smDriverHost.held.load()) return 0;
    const int32_t before = smDriverHost.currentHalf.load();
    // The two halves alternate, so a changed index means that a new half has begun.
    return waitUntil([](int32_t half) { return smDriverHost.currentHalf.load() != half; }, before, kWaitHalfMs) ? 1 : 0;
}

void driverErrorText(char* buffer) {
    // The caller's buffer must hold kDravErrorTextBytes: the whole field is copied, and its last
    // byte is then forced to end the text.
    std::memcpy(buffer, smDriverInfo.errorText, kDravErrorTextBytes);
    buffer[kDravErrorTextBytes - 1] = '\0';
}

// Works on a whole half, which is why convertedInput keeps one flag per half and not one per
// sub-block.
void* convertInputInPlace(const SmDriverChannel& channel, void* buffer) {
    return convertSamplesInPlace(channel, buffer, smDriverHost.framesPerHalf, smDriverHost.inputFormat);
}
