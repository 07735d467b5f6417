#include "engine/master/offline_mixdown.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/api/engine_state.h"
#include "engine/disk/audio_track.h"
#include "engine/disk/file_cache.h"
#include "engine/master/master_processor.h"
#include "engine/master/mixdown_writer.h"
#include "engine/master/transport.h"
#include "engine/strip/track_manager.h"
#include "engine/threads/engine_threads.h"
#include "platform/base/clock.h"

namespace {

constexpr uint32_t kHalfWaitMs = 2000;   // a half still being mixed when the run begins

// The output block, the spare pair for rate conversion upwards and the layout of one run.
struct OfflineBuffers {
    uint8_t* block = nullptr;
    float* spare = nullptr;
    uint8_t* destination1 = nullptr;
    uint8_t* destination2 = nullptr;   // separate stereo only
    float* spareLeft = nullptr;
    float* spareRight = nullptr;
    int32_t chunkFrames = 0;           // frames per write call

    ~OfflineBuffers() {
        std::free(block);
        std::free(spare);
    }
};

// A block of `bytes` zeroed bytes and a tail: the monitor pair is read a whole engine block at a
// time, which may reach past the last frames written when the rate is converted.
uint8_t* allocateBlock(std::size_t bytes, int32_t blockSize) {
    return static_cast<uint8_t*>(std::calloc(bytes + static_cast<std::size_t>(blockSize) * 4, 1));
}

bool allocate(OfflineBuffers& b, const SmOfflineRecord& job, int32_t frameBytes, int32_t blockSize, bool two) {
    const int32_t pairBytes = job.mono != 0 ? frameBytes : 2 * frameBytes;
    int32_t capacity = 0;   // frames of one destination
    if (job.targetRate > job.sourceRate) {
        b.chunkFrames = 4 * blockSize;
        capacity = static_cast<int32_t>(std::nearbyint(4.0 * blockSize * 1.01 * job.targetRate / job.sourceRate + 16.0));
        b.spare = static_cast<float*>(std::calloc(static_cast<std::size_t>(capacity) * 2, sizeof(float)));
        if (b.spare != nullptr) b.block = allocateBlock(static_cast<std::size_t>(pairBytes) * capacity, blockSize);
        if (b.spare == nullptr || b.block == nullptr) return false;
        b.spareLeft = b.spare;
        b.spareRight = b.spare + capacity;
    } else {
        std::size_t n = static_cast<std::size_t>(blockSize) * 256;
        while (n >= static_cast<std::size_t>(blockSize) && (b.block = allocateBlock(n, blockSize)) == nullptr) n /= 2;
        const std::size_t perChunk = static_cast<std::size_t>(2) * job.sampleBytes * blockSize;
        b.chunkFrames = blockSize * static_cast<int32_t>(n / perChunk);
        if (b.block == nullptr || b.chunkFrames < blockSize) return false;
        capacity = b.chunkFrames;
    }
    b.destination1 = b.block;
    if (two) b.destination2 = b.block + static_cast<std::size_t>(pairBytes / 2) * capacity;
    return true;
}

// The smallest ready end over the channels; kSmEndPosition when there are none.
int32_t readyEnd(const SmTrackManager& m) {
    int32_t least = kSmEndPosition;
    for (int32_t c = 0; c < m.channelCount; ++c) least = std::min(least, trackReadyEnd(*m.channels[c]));
    return least;
}

// Read ahead until the data stop growing (or reach the end); what is ready then.
int32_t readAhead(SmTrackManager& m, int32_t end) {
    int32_t before = -1;
    for (int32_t pass = 0;; ++pass) {
        periodicWork(&m, end);
        if (pass > 0) periodicWork(&m, end);
        if (m.cache != nullptr) queueWaitIdle(*m.cache);
        const int32_t ready = readyEnd(m);
        if (ready >= end || ready == before) return ready;
        before = ready;
    }
}

}  // namespace

int32_t processOffline(SmTrackManager& m, const SmOfflineRecord& job) {
    SmMasterProcessor* master = smEngine.master;
    const int32_t blockSize = smEngine.blockSize;
    if (master == nullptr || blockSize <= 0) return kOfflineNoMemory;
    const bool mono = job.mono != 0;
    const bool interleaved = !mono && job.interleaved != 0;
    const bool two = !mono && !interleaved;
    const int32_t frameBytes = interleaved ? 2 * job.sampleBytes : job.sampleBytes;
    // Jobs the writer gives no frames for (sample size, a rate of 0 or a ratio past 100) end here.
    if (job.sampleBytes < 1 || job.sampleBytes > 3) return kOfflineNoFrames;
    if (job.sourceRate != job.targetRate &&
        (job.sourceRate == 0 || job.targetRate == 0 || job.targetRate > 100.0 * job.sourceRate ||
         job.sourceRate > 100.0 * job.targetRate))
        return kOfflineNoFrames;
    OfflineBuffers buffers;
    if (!allocate(buffers, job, frameBytes, blockSize, two)) return kOfflineNoMemory;
    const bool monitoring = job.monitor != 0 && !interleaved && job.sampleBytes == 2 && job.littleEndian != 0;

    // Set-up: the transport stopped and located at the start, the master inactive (once the half
    // it may be mixing is done), the periodic work on this thread, the tracks armed and running.
    const int32_t locatedBefore = m.words.located;
    stopAll(&m, true);
    master->setActive(false);
    const plat::Deadline halfDone(kHalfWaitMs);
    while (masterMixInProgress(master) && !halfDone.expired()) plat::sleep_ms(1);
    pausePeriodicThread();
    transportLocate(m, job.start, m.allChannels);
    m.words.current = job.start;
    periodicWork(&m, 0);
    smEngine.offline.store(true);
    for (int32_t c = 0; c < m.channelCount; ++c) trackArm(*m.channels[c]);
    m.words.running = 1;
    m.state.store(kTransportRunning);
    m.words.current = job.start;
    m.offlinePosition = job.start;
    periodicWork(&m, 0);
    periodicWork(&m, 0);

    SmResampler writer;
    SmMixdownBlock block;
    block.spareLeft = buffers.spareLeft;
    block.spareRight = buffers.spareRight;
    block.sourceRate = job.sourceRate;
    block.targetRate = job.targetRate;
    block.bytesPerSample = job.sampleBytes;
    block.mono = mono;
    block.interleaved = interleaved;
    block.littleEndian = job.littleEndian != 0;
    block.unsignedBytes = job.unsignedBytes != 0;
    int32_t total = 0;
    int32_t failure = 1;   // 1: none
    while (failure == 1 && m.words.current < job.end) {
        int32_t ready = readAhead(m, job.end);
        int32_t d = ready - m.words.current;
        if (d <= 0) {
            ready = std::min(ready, readyEnd(m));
            d = ready - m.words.current;
            if (d <= 0) {
                failure = kOfflineNoData;
                break;
            }
        }
        const int32_t r = d % blockSize;
        int32_t chunk = d - r;
        if (chunk == 0) chunk = blockSize;
        if (m.words.current + chunk > job.end)
            chunk = job.end - m.words.current - r + blockSize;
        else if (chunk - blockSize > 0)
            chunk -= blockSize;   // one block of the ready data waits for the next pass
        int32_t position = m.words.current;
        m.offlinePosition = m.words.current;
        m.words.current += chunk;
        while (failure == 1 && chunk > 0) {
            int32_t s = std::min(chunk, buffers.chunkFrames);
            chunk -= s;
            int32_t offset = 0, written = 0;
            while (s > 0) {
                const int32_t n = std::min(s, blockSize);
                if (job.progress != nullptr) job.progress(position, n);
                position += n;
                periodicWork(&m, 0);
                master->offlineMixStage();
                block.destination1 = buffers.destination1 + offset;
                block.destination2 = two ? buffers.destination2 + offset : nullptr;
                block.frames = n;
                const int32_t w = master->renderOfflineBlock(writer, block);
                if (w == 0) {
                    failure = kOfflineNoFrames;
                    break;
                }
                total += w;
                m.offlinePosition += n;
                written += w;
                if (monitoring)
                    master->setMonitorPair(block.destination1, two ? block.destination2 : block.destination1);
                offset += frameBytes * w;
                s -= n;
            }
            if (failure != 1 || job.write == nullptr) continue;
            if (job.write(0, buffers.destination1, frameBytes * written) == 0 ||
                (two && job.write(1, buffers.destination2, frameBytes * written) == 0))
                failure = kOfflineWriteRefused;
        }
    }

    // Clean-up: no half reads the output block once the pair is cleared; the engine put back.
    master->clearMonitorPair();
    stopAll(&m, true);
    smEngine.offline.store(false);
    master->setActive(true);
    resumePeriodicThread();
    transportLocate(m, locatedBefore, m.allChannels);
    return failure == 1 ? total : failure;
}

int32_t SM_processOffline(SmOfflineRecord* job) {
    if (!engineIsOpen() || job == nullptr || smEngine.trackManager == nullptr) return 0;
    return processOffline(*smEngine.trackManager, *job);
}
