/*
 * Drives the mix from the audio driver's buffer switches. masterHalfReady keeps the song position
 * and counts the half as pending, then processHalf mixes it on this thread or on another one,
 * block by block through mixStage and outputStage. If a half arrives while the one before is still
 * pending, skipMode drops halves for a while and catchUp collects the samples that the channels
 * must jump. Atomics such as active, halted, pendingHalves and blockDepth are what the threads
 * coordinate through. rebuildBuffers makes the buffers anew under a halt, and masterLinks connects
 * the optional parts, whose null entries are passed over.
 */
#include "engine/master/master_processor.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/master/master_buses.h"
#include "engine/master/master_effects.h"
#include "engine/master/vector_unit.h"
#include "platform/base/clock.h"

SmMasterLinks masterLinks;

namespace {

// Nearest integer, ties to even (the processor's default conversion).
inline int32_t nearestInt(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// Taking the pointer by reference lets it be nulled here, so a second freeBuffers finds nothing
// left to free.
void deleteSet(SmBufferSet*& set) {
    if (set == nullptr) return;
    set->~SmBufferSet();
    engineFree(set);
    set = nullptr;
}

SmBufferSet* makeSet(int32_t frames, int32_t count, int32_t tag, bool& failed) {
    void* memory = engineAlloc(sizeof(SmBufferSet));
    if (memory == nullptr) {
        failed = true;
        return nullptr;
    }
    auto* set = new (memory) SmBufferSet(frames, count, tag);
    // A set with too few buffers is reported through failed but still returned, so that
    // freeBuffers can release it later.
    if (set->count < count) failed = true;
    return set;
}

template <class T>
T* makeBlock(int32_t elements, bool& failed) {
    // At least one element is allocated, so a zero size does not look like running out of memory.
    void* memory = engineAlloc(sizeof(T) * static_cast<std::size_t>(elements > 0 ? elements : 1));
    if (memory == nullptr) {
        failed = true;
        return nullptr;
    }
    std::memset(memory, 0, sizeof(T) * static_cast<std::size_t>(elements > 0 ? elements : 1));
    return static_cast<T*>(memory);
}

template <class T>
void freeBlock(T*& block) {
    if (block != nullptr) engineFree(block);
    block = nullptr;
}

}  // namespace

SmMasterProcessor::SmMasterProcessor() {
    for (int32_t p = 0; p < kSmMaxOutputPorts; ++p) {
        portGain[p] = 1.0f;
        portScale[p] = static_cast<float>(kSmPortScaleUnity);
        portPeak[p] = 0.0f;
    }
    setOutputGains(0, 1.0f, 1.0f);
}

SmMasterProcessor::~SmMasterProcessor() {
    // freeBuffers also deletes the effects and their links. The host buses are left to
    // releaseHostBuses, since a rebuild calls freeBuffers too and must keep them.
    freeBuffers();
    releaseHostBuses(*this);
}

SmTransportWords& SmMasterProcessor::transport() {
    return masterLinks.transport != nullptr ? *masterLinks.transport : ownTransport;
}

void SmMasterProcessor::signalReady() {
    if (masterLinks.signalOutputReady != nullptr) masterLinks.signalOutputReady();
}

void SmMasterProcessor::setSubBlock(int32_t index) {
    subBlock = index;
    if (masterLinks.setSubBlockIndex != nullptr) masterLinks.setSubBlockIndex(index);
}

void SmMasterProcessor::zeroAllPorts(int32_t firstPort) {
    setSubBlock(0);
    if (masterLinks.outputBuffer == nullptr || masterLinks.portFormat == nullptr) return;
    // The whole half is cleared, not one sub-block: 256 frames with 2 blocks per half and 4 bytes
    // per sample make 2048 bytes per port.
    const int32_t perHalf = frames * smEngine.blocksPerHalf;
    for (int32_t port = firstPort; port < outputPorts; ++port) {
        void* half = masterLinks.outputBuffer(port, 0);
        if (half != nullptr) std::memset(half, 0, static_cast<std::size_t>(perHalf) * masterLinks.portFormat(port).bytesPerSample());
    }
}

void SmMasterProcessor::publishPosition(int32_t position) {
    if (smEngine.startPositionTarget != nullptr) *smEngine.startPositionTarget = position;
    if (smEngine.startClockTarget != nullptr && smEngine.hostClock != nullptr)
        *smEngine.startClockTarget = *smEngine.hostClock;
}

void SmMasterProcessor::masterHalfReady(bool direct) {
    // While halted, the driver still gets its ready signal, but no position or counter moves and
    // no buffer is touched.
    if (halted.load()) {
        signalReady();
        return;
    }
    ++halfCount;
    // The count goes up before the pair is read, so that whoever clears the pair can wait for it.
    ++monitorCopies;
    // The exchange takes the pair out, so each stored pair sounds for one half only. This stands
    // before the active test, so a monitor pair is heard even when the mix is off, and it returns
    // without moving the song position or the pending count.
    if (const void* left = monitorLeft.exchange(nullptr)) {
        const void* right = monitorRight.exchange(nullptr);
        // The monitor pair holds one block of 16-bit samples per port; no more is read.
        zeroAllPorts(2);   // ports 0 and 1 keep their other sub-blocks
        if (masterLinks.outputBuffer != nullptr) {
            const std::size_t bytes = static_cast<std::size_t>(frames) * 2;
            if (void* out = masterLinks.outputBuffer(0, 0)) std::memcpy(out, left, bytes);
            if (void* out = masterLinks.outputBuffer(1, 0); out != nullptr && right != nullptr)
                std::memcpy(out, right, bytes);
        }
        --monitorCopies;
        signalReady();
        return;
    }
    --monitorCopies;
    if (!active.load()) {
        zeroAllPorts();
        pendingHalves.store(0);
        signalReady();
        return;
    }

    // Raised for the whole position update. A processHalf on another thread then sees a depth
    // above 1 and backs out instead of mixing with half-updated positions.
    ++blockDepth;
    const int32_t subBlocks = smEngine.blocksPerHalf;
    const int32_t framesPerHalf = subBlocks * frames;
    if (masterLinks.updateTimeCode != nullptr) masterLinks.updateTimeCode();
    updatingPosition.store(true);
    SmTransportWords& tw = transport();
    const bool timeCode = masterLinks.timeCodeReading != nullptr && masterLinks.timeCodeReading();
    bool startHandled = false;
    if (startPending) {
        positionUpdate = true;
        startPending = false;
        if (!timeCode) {
            const double t = masterLinks.halfTimeStamp != nullptr ? masterLinks.halfTimeStamp() : 0.0;
            // The start time is in nanoseconds. If the half begins 10,000,000 ns after it, at
            // 44100 Hz n is 441, and current becomes located + 441.
            int32_t n = nearestInt((t - startTime) * smEngine.sampleRateF * 1e-9);
            tw.current = tw.located + n;
            publishPosition(tw.current);
            // The channels must be ahead by the output latency as well. With a latency of 1024,
            // the 441 above becomes a skip of 1465 samples; a start 50 ms in the future gives
            // -2205 + 1024, so the channels are delayed by 1181.
            n += smEngine.outputLatency;
            if (n > 0 && masterLinks.skipChannels != nullptr) masterLinks.skipChannels(n, 0);
            if (n < 0 && masterLinks.delayChannels != nullptr) masterLinks.delayChannels(-n);
            // processedPos and expectedPos must start out equal, because the gap computed when a
            // half is lost is their difference.
            processedPos.store(tw.located);
            expectedPos = tw.located;
            if (masterLinks.anchorSongPosition != nullptr) masterLinks.anchorSongPosition(startTime, tw.located);
            tw.running = 1;
            startHandled = true;
        } else {
            const int32_t old = tw.current;
            tw.current = nearestInt(masterLinks.timeCodePosition != nullptr ? masterLinks.timeCodePosition() : 0.0);
            int32_t d = tw.current - tw.located;
            // A time code more than 200000 samples from the located position is not accepted as a
            // start: the lock is reset and the old position restored. startHandled stays false, so
            // the ordinary advance below runs for this half.
            if (d < -200000 || d > 200000) {
                if (masterLinks.resetTimeCodeLock != nullptr) masterLinks.resetTimeCodeLock();
                tw.current = old;
            } else {
                d += smEngine.outputLatency;
                if (d > 0 && masterLinks.skipChannels != nullptr) masterLinks.skipChannels(d, 0);
                if (d < 0 && masterLinks.delayChannels != nullptr) masterLinks.delayChannels(-d);
                processedPos.store(tw.current);
                expectedPos = tw.current;
                tw.running = 1;
                const double last = masterLinks.lastTimeStamp != nullptr ? masterLinks.lastTimeStamp() : 0.0;
                if (masterLinks.anchorSongPosition != nullptr) masterLinks.anchorSongPosition(last, tw.current);
                publishPosition(tw.current);
                startHandled = true;
            }
        }
        positionUpdate = false;
    }
    // A half that handled a start already has its position. Otherwise a running transport follows
    // the time code if there is one, and in the remaining cases the position counts on by one
    // half.
    if (!startHandled) {
        if (timeCode && tw.running == 1 && masterLinks.timeCodePosition != nullptr)
            tw.current = nearestInt(masterLinks.timeCodePosition());
        else
            tw.current += framesPerHalf;
        publishPosition(tw.current);
    }

    tw.previous += framesPerHalf;
    // processHalf lowers this count when it has mixed a half, so a value above 1 here means that
    // the previous half is still waiting or being mixed.
    const int32_t pending = ++pendingHalves;
    if (pending > 1) {
        // The half before was not mixed: drop halves for 1.5 seconds and catch up after.
        if (skipMode.load()) {
            // Counts down once per half. On the last one a single pending half remains, and
            // blockDepth is set to this call's own entry, so the decrement below brings it to 0
            // and processHalf can enter again.
            if (--skipCount <= 0) {
                skipMode.store(false);
                pendingHalves.store(1);
                blockDepth.store(1);
            } else {
                catchUp += framesPerHalf;
                processedPos += framesPerHalf;
                signalReady();
            }
        } else {
            ++pendingHalves;
            // The number of halves in 1.5 seconds: 1.5 / 512 * 44100 is 129.2, so 129 halves of
            // 512 frames. At least one is used even for very long halves.
            skipCount = nearestInt(1.5 / framesPerHalf * smEngine.sampleRateF);
            if (skipCount < 1) skipCount = 1;
            skipMode.store(true);
            // What the channels are behind, plus two halves. With expectedPos 5120, processedPos
            // 4608 and 512 frames per half, the gap is 512 + 1024 = 1536.
            const int32_t gap = (expectedPos - processedPos.load()) + 2 * framesPerHalf;
            catchUp.store(gap);
            processedPos += gap;
            signalReady();
        }
        // Read and reset by SM_GetActivity, which reports it as bit 0. The ports are zeroed so
        // that the lost half is silent instead of repeating old samples.
        smEngine.activityGlitch.store(1);
        zeroAllPorts();
    } else {
        pendingHalves.store(1);
        processedPos.store(expectedPos);
        skipMode.store(false);
    }
    --blockDepth;
    expectedPos += framesPerHalf;
    updatingPosition.store(false);

    // Either flag lets the half be mixed right here before the driver call returns; otherwise the
    // mixing thread is woken and takes the pending half by itself.
    const bool directMix = direct && !twoProcessorMixing;
    if (mixOnDriverThread || directMix) {
        processHalf();
    } else if (masterLinks.wakeMixingThread != nullptr) {
        masterLinks.wakeMixingThread();
    }
}

// Mixes one pending half, whichever thread calls it. Only the entry that raises blockDepth from 0
// to 1 may mix. If there is nothing to do, that entry still signals ready, while a nested one
// leaves the signal to the call already inside.
void SmMasterProcessor::processHalf() {
    const int32_t depth = ++blockDepth;
    if (depth != 1 || !active.load() || pendingHalves.load() <= 0 || halted.load()) {
        if (depth == 1) signalReady();
        --blockDepth;
        return;
    }
    if (catchUp.load() > 0) {
        positionUpdate = true;
        // The recorder takes its input before the channels jump. recordDepth keeps a second,
        // overlapping entry from taking it as well.
        if (++recordDepth == 1 && masterLinks.recorderTakeInput != nullptr) masterLinks.recorderTakeInput();
        --recordDepth;
        // The exchange empties the count in one step, so samples added meanwhile by the driver
        // thread stay for the next call.
        const int32_t n = catchUp.exchange(0);
        if (masterLinks.skipChannels != nullptr) masterLinks.skipChannels(n, 0);
        positionUpdate = false;
    }
    // While halves are being dropped, the channels have still been moved on above, but nothing is
    // mixed. masterHalfReady has already signalled ready for such a half.
    if (skipMode.load()) {
        --blockDepth;
        return;
    }
    if (timeTest) halfStartTime = static_cast<int64_t>(plat::clock_ms()) * 1000000;
    mixing.store(true);
    if (smEngine.offline) {
        mixEngineBlock();
    } else {
        const int32_t subBlocks = smEngine.blocksPerHalf;
        // The driver thread can set skipMode in the middle of a half, when this mix turns out too
        // slow. It is therefore tested before each sub-block and again between the stages.
        for (int32_t s = 0; s < subBlocks && !skipMode.load(); ++s) {
            setSubBlock(s);
            mixEngineBlock();
        }
    }
    setSubBlock(0);
    // If the half was lost meanwhile, masterHalfReady has signalled it already, so it is not
    // signalled twice.
    if (!skipMode.load()) signalReady();
    mixing.store(false);
    --pendingHalves;
    if (timeTest) {
        halfEndTime = static_cast<int64_t>(plat::clock_ms()) * 1000000;
        // Nanoseconds times 0.001 are microseconds: a mix of 3 ms adds 3000. After 16 halves the
        // shift by 4 gives the average, so a shorter load peak is spread over 16 halves.
        loadSum += nearestInt(static_cast<double>(halfEndTime - halfStartTime) * 0.001);
        if (--loadCountdown <= 0) {
            loadCountdown = 16;
            halfLoad[0] = halfLoad[1] = loadSum >> 4;
            loadSum = 0;
        }
    }
    --blockDepth;
}

void SmMasterProcessor::secondHalfRoutine() {
    const bool direct = masterLinks.directProcessing != nullptr && masterLinks.directProcessing();
    if (!twoProcessorMixing && !direct) processHalf();
}

// Input is taken before the mix, so that recorder and input meters get it even if the mix is cut
// short. Each later stage is left out once skipMode is set.
void SmMasterProcessor::mixEngineBlock() {
    inBlock.store(true);
    if (++recordDepth == 1) {
        if (masterLinks.recorderTakeInput != nullptr) masterLinks.recorderTakeInput();
        if (!skipMode.load() && masterLinks.inputMetersTake != nullptr) masterLinks.inputMetersTake();
    }
    --recordDepth;
    if (!skipMode.load()) mixStage();
    if (!skipMode.load()) outputStage();
    inBlock.store(false);
}

void SmMasterProcessor::mixStage() {
    for (int32_t slot = 0; slot < outputPorts / 2; ++slot) {
        if (SmBufferSet* bus = outputBus[slot]) {
            // The pairs are about to be written, so their cleared marks must fall here;
            // runMasterInserts relies on the mark to decide whether a pair needs clearing before
            // an adding plug-in.
            bus->cleared = false;
            bus->resetSignal();
        }
    }
    if (preChannelsProc != nullptr) preChannelsProc();
    if (!skipMode.load()) {
        SmTransportWords& tw = transport();
        // Scrubbing is tried only while the transport stands. If it rendered the block, the
        // channels do not produce theirs.
        const bool scrubbed = tw.running == 0 && masterLinks.scrubRender != nullptr && masterLinks.scrubRender(mainBus);
        if (!scrubbed) {
            if (tw.running != 0 && masterLinks.feederAdvance != nullptr) masterLinks.feederAdvance(frames);
            const int32_t channels = masterLinks.channelCount != nullptr ? masterLinks.channelCount() : 0;
            for (int32_t c = 0; c < channels && masterLinks.trackProduceBlock != nullptr; ++c) {
                masterLinks.trackProduceBlock(c);
                if (skipMode.load()) {
                    // If the half is lost at channel c, channels 0 to c have already produced this
                    // block. The ones after it are moved on by the same number of frames, so that
                    // the tracks stay in step.
                    if (masterLinks.skipChannels != nullptr) masterLinks.skipChannels(frames, c + 1);
                    break;
                }
            }
        }
    }
    // Counted even when the loop above broke off, since the skipped channels have also moved by
    // one block.
    processedPos += frames;
    if (!skipMode.load()) {
        for (int32_t i = 0; i < processCount; ++i) {
            // Tested per entry and not once before the loop, because a removal can begin while the
            // list is being run.
            if (removing.load() != 0) continue;
            if (SmHostProcedure proc = processList[i]) proc();
        }
    }
    if (skipMode.load() || externalProcess != nullptr) return;
    if (masterLinks.processSubmixers != nullptr) masterLinks.processSubmixers(-1, -1, frames);
    if (skipMode.load()) return;
    if (masterLinks.runSendEffects != nullptr) {
        masterLinks.runSendEffects(sendTargetBus, sendBuses, frames);
    } else if (sendBuses != nullptr) {
        sendBuses->clearBlock();   // no send effect runs: the buses are still read (zeroed)
    }
}

void SmMasterProcessor::outputStage() {
    if (externalProcess != nullptr) {
        currentOut = mainBus;
        externalProcess();
    } else {
        SmBufferSet* last = masterLinks.runMasterInserts != nullptr ? masterLinks.runMasterInserts(mainBus, frames) : nullptr;
        currentOut = last != nullptr ? last : mainBus;
    }
    // The loop over the other pairs reuses currentOut, so the main result is remembered here for
    // the clearing at the end.
    SmBufferSet* heldMain = currentOut;
    if (!skipMode.load()) {
        // The click is mixed in after the master inserts, so it is not coloured by them, and only
        // into a pair with two sides.
        if (masterLinks.mixClick != nullptr && currentOut->count >= 2)
            masterLinks.mixClick(currentOut->buffers[0]->samples, currentOut->buffers[1]->samples, frames);
        convertOutputPair(0);
        currentOut->cleared = true;
    }
    if (!smEngine.offline) {
        for (int32_t p = 2; p < outputPorts; p += 2) {
            if (outputBus[p / 2] == nullptr) continue;
            currentOut = outputBus[p / 2];
            convertOutputPair(p);
            currentOut->cleared = true;
        }
    }
    // After an odd number of active inserts the result lies in the effects' own pair. The main bus
    // then still holds old samples, which would be added into the next block if they were not
    // cleared.
    if (heldMain != mainBus && mainBus != nullptr) {
        mainBus->clearBlock();
        mainBus->cleared = true;
    }
}

void SmMasterProcessor::offlineMixStage() { mixStage(); }

// The offline counterpart of outputStage, to be called after offlineMixStage has filled the buses.
// It writes the main pair alone, scaled by the factors of ports 0 and 1, and adds no click. The
// answer is the writer's count, or 0 without a stereo pair.
int32_t SmMasterProcessor::renderOfflineBlock(SmResampler& writer, SmMixdownBlock block) {
    if (mainBus == nullptr) return 0;
    if (externalProcess != nullptr) {
        currentOut = mainBus;
        externalProcess();
    } else {
        SmBufferSet* last = masterLinks.runMasterInserts != nullptr ? masterLinks.runMasterInserts(mainBus, frames) : nullptr;
        currentOut = last != nullptr ? last : mainBus;
    }
    SmBufferSet* out = currentOut;
    int32_t written = 0;
    if (out->count >= 2) {
        block.left = out->buffers[0]->samples;
        block.right = out->buffers[1]->samples;
        block.factorLeft = portScale[0];
        block.factorRight = portScale[1];
        written = writeMixdownBlock(writer, block);
    }
    out->clearBlock();
    out->cleared = true;
    if (out != mainBus) {
        mainBus->clearBlock();
        mainBus->cleared = true;
    }
    return written;
}

void SmMasterProcessor::setMonitorPair(const void* left, const void* right) {
    // The right side first: a half that takes the new left one finds its partner.
    monitorRight.store(right);
    monitorLeft.store(left);
}

void SmMasterProcessor::clearMonitorPair() {
    // The left pointer is what starts a copy, so it goes first. After the wait no copy is reading
    // the blocks, and the caller may release them.
    monitorLeft.store(nullptr);
    monitorRight.store(nullptr);
    while (monitorCopies.load() != 0) plat::sleep_ms(1);
}

void SmMasterProcessor::setActive(bool on) {
    // The mix is switched off before the counters are reset, so halves arriving in between do not
    // start from old values. Switching on comes last and begins with no pending half.
    active.store(false);
    skipMode.store(false);
    pendingHalves.store(0);
    catchUp.store(0);
    if (on) active.store(true);
}

void SmMasterProcessor::freeBuffers() {
    // Slot 0 is only a second name for mainBus. Without this line the loop below would delete the
    // same set twice.
    if (mainBus != nullptr && outputBus[0] == mainBus) outputBus[0] = nullptr;
    deleteSet(mainBus);
    deleteSet(sendBuses);
    for (SmBufferSet*& bus : outputBus) deleteSet(bus);
    freeBlock(workBlock);
    freeBlock(splitBlock);
    freeBlock(spareBuffer);
    masterEffectsDelete(effects);
    effects = nullptr;
    currentOut = nullptr;
    for (auto& b : workBuffers) b = nullptr;
    for (auto& b : splitBuffers) b = nullptr;
    for (auto& b : sendTargetBus) b = nullptr;
    for (int32_t i = 0; i < 8; ++i) chainInputs[i] = chainOutputs[i] = nullptr;
}

bool SmMasterProcessor::rebuildBuffers() {
    // A halt left by an earlier failed rebuild is not kept: the master would stay silent.
    const bool wasHalted = halted.load() && !haltedByFailure;
    // The halt must stand before the buffers go, because the driver and the plug-in runs test it
    // before they go on.
    halted.store(true);
    freeBuffers();

    frames = smEngine.blockSize;
    outputPorts = masterLinks.outputPortCount != nullptr ? masterLinks.outputPortCount() : 2;
    if (outputPorts < 2) outputPorts = 2;
    if (outputPorts > kSmMaxOutputPorts) outputPorts = kSmMaxOutputPorts;
    // Ports are handled in pairs, so an odd count is rounded down: 5 becomes 4.
    outputPorts &= ~1;

    bool failed = false;
    workBlock = makeBlock<float>(4 * frames, failed);
    if (workBlock != nullptr)
        for (int32_t i = 0; i < 4; ++i) workBuffers[i] = workBlock + i * frames;
    splitBlock = makeBlock<int16_t>(2 * frames, failed);
    if (splitBlock != nullptr)
        for (int32_t i = 0; i < 2; ++i) splitBuffers[i] = splitBlock + i * frames;
    spareBuffer = makeBlock<float>(frames, failed);
    for (int32_t i = 0; i < 8; ++i) chainInputs[i] = chainOutputs[i] = spareBuffer;
    sendBuses = makeSet(frames, kSmSendBuses, kTagSend, failed);
    mainBus = makeSet(frames, 2, kTagOutputMain, failed);
    currentOut = mainBus;
    outputBus[0] = mainBus;
    // A rebuild sends every return back to the main pair, because the old target pairs no longer
    // exist. Ports chosen through SM_setFxBus have to be set again.
    for (int32_t k = 0; k < kSmSendBuses; ++k) {
        sendTargetBus[k] = mainBus;
        sendTargetPort[k] = 0;
    }
    for (int32_t p = 2; p < outputPorts; p += 2) outputBus[p / 2] = makeSet(frames, 2, kTagOutputBus, failed);
    effects = masterEffectsCreate(frames);
    if (effects == nullptr) failed = true;

    if (failed) {
        engineRaise(kSmErrorOutOfMemory);
        // Remembers that this halt came from the failure. The next rebuild then computes wasHalted
        // as false and lifts the halt if it succeeds, whereas a halt set from elsewhere is put
        // back.
        haltedByFailure = true;
        return false;   // stays halted: every half only signals output ready
    }
    if (smEngine.trackManager != nullptr) {
        if (masterLinks.resetRouting != nullptr) masterLinks.resetRouting();
        if (masterLinks.recorderSetBlockSize != nullptr) masterLinks.recorderSetBlockSize(frames);
        for (int32_t i = 0; i < processCount; ++i)
            if (SmHostProcedure proc = processList[i]) proc();
    }
    haltedByFailure = false;
    halted.store(wasHalted);
    return true;
}

void SmMasterProcessor::clearOutputBuses() {
    for (int32_t slot = 0; slot < kSmOutputBusSlots; ++slot) {
        if (SmBufferSet* bus = outputBus[slot]) {
            bus->clearBlock();
            bus->cleared = true;
        }
    }
}

namespace {
SmMasterProcessor* routineMaster() { return smEngine.master; }
// Runs on a thread of the host's: the mix gets denormals flushed to zero as on the engine's
// own threads, and the host's floating-point state is back as it was afterwards.
void secondHalfEntry() {
    const FloatState callers = saveFloatState();
    flushDenormalsOnThisThread();
    if (SmMasterProcessor* master = routineMaster()) master->secondHalfRoutine();
    restoreFloatState(callers);
}
}  // namespace

SmHostProcedure SmMasterProcessor::setAudioProcessMode(int32_t mode) {
    const bool wasActive = active.load();
    active.store(false);
    routineHandedOut = false;
    mixOnDriverThread = false;
    pendingHalves.store(0);
    // Mode 0 leaves the mix to the engine's mixing thread, a negative mode puts it on the driver's
    // thread, and a positive one hands the host a routine to call. With two-processor mixing every
    // mode acts like 0. The previous active state is restored on each path.
    if (mode == 0 || twoProcessorMixing) {
        active.store(wasActive);
        return nullptr;
    }
    if (mode < 0) {
        active.store(wasActive);
        mixOnDriverThread = true;
        return nullptr;
    }
    routineHandedOut = true;
    active.store(wasActive);
    return secondHalfEntry;
}

void SmMasterProcessor::setStartTime(double nanoseconds) {
    startTime = nanoseconds;
    // Zero means no start is pending. Any other time is picked up by the next masterHalfReady,
    // which works out how far the channels must skip or wait.
    startPending = nanoseconds != 0.0;
}

SmMasterProcessor* createMaster() {
    void* memory = engineAlloc(sizeof(SmMasterProcessor));
    if (memory == nullptr) return nullptr;
    auto* master = new (memory) SmMasterProcessor();
    smEngine.master = master;
    // A failed rebuild does not make this return null: the caller gets a halted master that a
    // later masterRebuildBuffers can bring to life. Null means that the object itself could not be
    // allocated.
    master->rebuildBuffers();
    return master;
}

void destroyMaster(SmMasterProcessor* master) {
    if (master == nullptr) return;
    if (smEngine.master == master) smEngine.master = nullptr;   // the driver finds no master now
    master->~SmMasterProcessor();
    engineFree(master);
}

// This and the calls below accept a null master, which is what smEngine.master holds after
// destroyMaster; the queries then answer false.
void masterSetActive(SmMasterProcessor* master, bool active) {
    if (master != nullptr) master->setActive(active);
}

void masterHalfReady(SmMasterProcessor* master, bool direct) {
    if (master != nullptr) master->masterHalfReady(direct);
}

void masterMixPendingHalf(SmMasterProcessor* master) {
    if (master != nullptr) master->processHalf();
}

bool masterUpdatingPosition(const SmMasterProcessor* master) {
    return master != nullptr && master->updatingPosition.load();
}

bool masterMixInProgress(const SmMasterProcessor* master) {
    // Also true while masterHalfReady updates the position, not only during a mix, since both
    // raise blockDepth.
    return master != nullptr && master->blockDepth.load() > 0;
}

void masterClearOutputBuses(SmMasterProcessor* master) {
    if (master != nullptr) master->clearOutputBuses();
}

bool masterRebuildBuffers(SmMasterProcessor* master) { return master != nullptr && master->rebuildBuffers(); }

bool masterIsActive(const SmMasterProcessor* master) { return master != nullptr && master->active.load(); }

void masterSetTimeTest(SmMasterProcessor* master, bool on) {
    if (master != nullptr) master->timeTest = on;
}

SmHostProcedure SM_setAudioProcess(int32_t mode, int32_t) {
    SmMasterProcessor* master = smEngine.master;
    if (master == nullptr) return nullptr;
    SmHostProcedure routine = master->setAudioProcessMode(mode);
    // Mixing is switched on whatever the mode or its earlier state, which also clears pending
    // halves and any catch-up.
    master->setActive(true);
    return routine;
}

// The load figures and the one-shot event bits: bit 0 a lost half, bit 1 data that was not
// ready in time. The disk figure is how much of the read-ahead target the track closest to
// running dry is missing.
int32_t SM_GetActivity(float* audioLoad, float* diskLoad) {
    if (audioLoad != nullptr) *audioLoad = 0.0f;
    if (diskLoad != nullptr) *diskLoad = 0.0f;
    if (!engineIsOpen()) return 0;
    const SmMasterProcessor* master = smEngine.master;
    if (audioLoad != nullptr && master != nullptr && !smEngine.driverSuspended) {
        // The load is compared with the buffer period in the same unit and limited to 1.0. It
        // moves only while the time test is on, because processHalf measures nothing otherwise.
        const int32_t load = master->halfLoad[1];
        *audioLoad = load > smEngine.bufferPeriod ? 1.0f : static_cast<float>(load * smEngine.bufferPeriodRecip);
    }
    if (diskLoad != nullptr && masterLinks.diskLoad != nullptr) *diskLoad = masterLinks.diskLoad();
    // Reading takes the event: the exchange resets it, so each one is reported by a single call. A
    // result of 3 means that both kinds occurred since the last call.
    int32_t result = smEngine.activityGlitch.exchange(0) != 0 ? 1 : 0;
    if (smEngine.readAheadLate.exchange(0) != 0) result |= 2;
    return result;
}

int32_t SM_processSubmixer(int32_t first, int32_t last, int32_t frames) {
    if (!engineIsOpen() || smEngine.trackManager == nullptr) return 0;
    if (masterLinks.processSubmixers != nullptr) masterLinks.processSubmixers(first, last, frames);
    return 1;
}

float* SmMasterProcessor::busSamples(int32_t index) const {
    const SmBuffer* bus = busBuffer(index);
    return bus != nullptr ? bus->samples : nullptr;
}

SmBuffer* SmMasterProcessor::busBuffer(int32_t index) const {
    if (index < 0 || outputPorts <= 0) return nullptr;
    // Numbers from outputPorts upwards mean the extra chain, and one that finds no usable bus
    // there wraps back onto the ports. With 4 ports and 2 extra buses, 5 is the second extra bus,
    // while 7 wraps to 3, the right side of outputBus[1].
    if (index >= outputPorts) {
        const int32_t extra = index - outputPorts;
        if (extra < extraBusCount && extraBuses[extra]->samples != nullptr) return extraBuses[extra];
        index %= outputPorts;
    }
    const SmBufferSet* bus = index < 2 ? mainBus : outputBus[index / 2];
    if (bus == nullptr || bus->count < 2) return nullptr;
    return bus->buffers[index & 1];
}

bool SmMasterProcessor::addExtraBus(SmBuffer* bus) {
    if (bus == nullptr || extraBusCount >= kSmMaxExtraBuses) return false;
    extraBuses[extraBusCount++] = bus;
    return true;
}

void SmMasterProcessor::removeExtraBus(SmBuffer* bus) {
    int32_t at = 0;
    while (at < extraBusCount && extraBuses[at] != bus) ++at;
    if (at == extraBusCount) return;
    // The later buses move up one place, so their bus numbers fall by one: with 4 ports, removing
    // bus 4 turns bus 5 into bus 4.
    for (; at + 1 < extraBusCount; ++at) extraBuses[at] = extraBuses[at + 1];
    extraBuses[--extraBusCount] = nullptr;
}

// The operator graph's way in: the host's external process runs in place of the submixers,
// send effects and master inserts and leaves the main output in master buses 0 and 1.
void SM_setExternalProcess(SmHostProcedure procedure) {
    if (SmMasterProcessor* master = smEngine.master) master->externalProcess = procedure;
}

float* SM_getMasterBuffer(int32_t index) {
    SmMasterProcessor* master = smEngine.master;
    return master != nullptr ? master->busSamples(index) : nullptr;
}

float* SM_getSendBuffer(int32_t bus) {
    SmMasterProcessor* master = smEngine.master;
    // The pointer belongs to the current buffers and is no longer valid after a rebuild, so it
    // should be fetched again then.
    if (master == nullptr || master->sendBuses == nullptr || bus < 0 || bus >= master->sendBuses->count) return nullptr;
    return master->sendBuses->buffers[bus]->samples;
}
