/*
 * Streams input blocks into files through nodes of the file cache. A channel needs a path, then
 * recorderArm to open the file, recorderPunchIn to mark it and recorderTrigger to turn the marks
 * into recording bits. From then on recorderWriteBlock copies each input block into the channel's
 * node and queues the node as a write when it is full. Punching out submits the part-filled node
 * and disarms the channel, which closes the file. The failed flag is shared: one channel's failure
 * stops writing on them all until a punch-in or a disarm clears it.
 */
#include "engine/disk/recorder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/api/engine_state.h"
#include "engine/disk/file_cache.h"
#include "engine/driver/driver_host.h"
#include "engine/master/master_processor.h"
#include "engine/master/transport.h"
#include "engine/strip/track_manager.h"
#include "engine/threads/engine_threads.h"

namespace {

constexpr int32_t kRecordFileMode = 2;   // opened for writing, never created or truncated
constexpr int16_t kRecordMonoKind = 2, kRecordStereoKind = 4;

// The complement maps channels 0, 1, 2 to -1, -2, -3, so a record channel's key never equals a
// track index, which starts at 0.
int32_t recordOwnerKey(int32_t channel) { return ~channel; }

SmRecorder* engineRecorder() { return smEngine.recorder; }

void disarmChannel(SmRecorder* r, int32_t channel, bool flush);
bool punchOutChannel(SmRecorder* r, int32_t channel, bool flush);

bool recordChannelInRange(const SmRecorder& r, int32_t channel) { return channel >= 0 && channel < r.count; }

bool recordChannelRecording(const SmRecorder& r, int32_t channel) {
    return r.punchedSet.test(channel) || r.recordingSet.test(channel);
}

void recorderFail(SmRecorder& r) {
    engineRaise(kSmErrorRecordWrite);
    r.failed.store(true);
}

int32_t recordFrameBytes(const SmRecordChannel& c) { return recordBytesPerSample() * (c.stereo ? 2 : 1); }

// The node's frames go to the file at the write position; the channel has no node after it.
void submitRecordNode(SmRecordChannel& c) {
    SmCacheNode& node = *c.node;
    node.transferBytes = c.nodeFrames * recordFrameBytes(c);
    node.kind = c.stereo ? kRecordStereoKind : kRecordMonoKind;
    node.filePos = c.writePos;
    // The position advances when the write is queued, not when it ends. With 16-bit stereo, 1000
    // frames at position 44 make 4000 bytes, and the next node goes to 4044.
    c.writePos += node.transferBytes;
    node.track = recordOwnerKey(static_cast<int32_t>(c.index));
    cacheSubmitWrite(node, &c.fileEntry->handle);
    // The node now belongs to the pending write. Forgetting it here keeps dropRecordNode from
    // releasing it too and makes the next frames take a new one.
    c.node = nullptr;
    c.fill = nullptr;
    c.nodeFrames = 0;
}

bool takeRecordNode(SmRecorder& r, SmRecordChannel& c) {
    c.node = r.cache != nullptr ? cacheTakeRecordNode(*r.cache) : nullptr;
    if (c.node == nullptr) return false;
    c.fill = c.node->buffer;
    // Rounded down so that a node holds whole frames: 4096 bytes with 24-bit stereo frames of 6
    // bytes give 682 frames, and the last 4 bytes stay unused.
    c.nodeCapacity = c.node->capacity / recordFrameBytes(c);
    c.nodeFrames = 0;
    return true;
}

// A node that will not be written goes back to the cache.
void dropRecordNode(SmRecordChannel& c) {
    if (c.node != nullptr) cacheRelease(*c.node);
    c.node = nullptr;
    c.fill = nullptr;
    c.nodeFrames = 0;
}

// Appends one block to the channel's node, going on in a new node wherever one fills up. A null
// input, on either side of a stereo pair, counts as a recording failure.
void writeRecordChannel(SmRecorder& r, SmRecordChannel& c, const uint8_t* left, const uint8_t* right, int32_t frames) {
    if (left == nullptr || (c.stereo && right == nullptr)) {
        recorderFail(r);
        return;
    }
    if (c.node == nullptr && !takeRecordNode(r, c)) {
        // With no node to be had, a stereo channel that has submitted nothing yet just loses this
        // block and tries again at the next; otherwise the failure is raised.
        if (!c.stereo || c.writePos > c.startOffset) recorderFail(r);
        return;
    }
    const int32_t bytes = recordBytesPerSample();
    int32_t done = 0;
    while (done < frames) {
        // A block may straddle two nodes: with room for 682 frames and 640 filled, a block of 64
        // puts 42 here, submits the node and puts 22 in the next.
        const int32_t n = std::min(frames - done, c.nodeCapacity - c.nodeFrames);
        const size_t from = static_cast<size_t>(done) * bytes;
        if (c.stereo) {
            copyRecordSamples(c.fill, left + from, n, bytes, 2, c.reverseBytes);
            // The right samples start one sample in and, like the left, step two samples at a
            // time, which interleaves the pair.
            copyRecordSamples(c.fill + bytes, right + from, n, bytes, 2, c.reverseBytes);
        } else {
            copyRecordSamples(c.fill, left + from, n, bytes, 1, c.reverseBytes);
        }
        c.fill += static_cast<size_t>(n) * recordFrameBytes(c);
        c.nodeFrames += n;
        done += n;
        if (c.nodeFrames < c.nodeCapacity) continue;
        submitRecordNode(c);
        // A new node is taken only when frames are left over. If the block ended exactly at the
        // node's end, the next block takes it.
        if (done < frames && !takeRecordNode(r, c)) {
            if (c.stereo) recorderFail(r);   // a mono channel drops the rest of this block
            return;
        }
    }
}

// Every recording channel's current block, or the block before it.
void writeRecordingChannels(SmRecorder& r, bool previousBlock, bool freshOnly) {
    for (int32_t i = 0; i < r.count; ++i) {
        // The flag is read again for each channel, so a failure on one also stops those after it
        // in the same block.
        if (!r.recordingSet.test(i) || r.failed.load()) continue;
        SmRecordChannel& c = *r.channels[i];
        const auto input = previousBlock ? previousInputBlockForChannel : inputBufferForChannel;
        // Audio a channel already wrote is not written again when a later punch triggers.
        const bool fresh = c.writePos == c.startOffset && c.nodeFrames == 0;
        if (!freshOnly || fresh) writeRecordChannel(r, c, input(i), c.stereo ? input(i + 1) : nullptr, r.blockFrames);
        // A stereo channel has used the input of the next one too, so that channel is passed over.
        if (c.stereo) ++i;
    }
}

// The song position of the current block (a half may hold several).
int32_t recordSongPosition() {
    const SmTrackManager* m = smEngine.trackManager;
    return m != nullptr ? transportRunningPosition(*m) : 0;
}

}  // namespace

int32_t recordBytesPerSample() { return smDriverHost.inputSampleBits / 8; }

// Copies packed samples to every stride-th sample slot of dst, leaving the slots between
// untouched. With reverse, the bytes of each sample swap ends: 01 02 03 becomes 03 02 01.
void copyRecordSamples(uint8_t* dst, const uint8_t* src, int32_t frames, int32_t bytes, int32_t stride,
                       bool reverse) {
    const size_t step = static_cast<size_t>(bytes) * stride;
    if (!reverse && stride == 1) {
        std::memcpy(dst, src, static_cast<size_t>(frames) * bytes);
        return;
    }
    for (int32_t f = 0; f < frames; ++f, dst += step, src += bytes) {
        if (reverse)
            for (int32_t b = 0; b < bytes; ++b) dst[b] = src[bytes - 1 - b];
        else
            std::memcpy(dst, src, static_cast<size_t>(bytes));
    }
}

SmRecorder* recorderCreate(SmFileTable* fileTable, SmFileCache* cache, int32_t channels) {
    auto* r = new (std::nothrow) SmRecorder;
    if (r == nullptr) {
        smEngine.outOfMemory.store(true);
        return nullptr;
    }
    r->fileTable = fileTable;
    r->cache = cache;
    r->blockFrames = smEngine.blockSize;
    if (!recorderAddChannels(*r, channels)) {
        // Channels made before the failure are already in the recorder, so destroying it frees
        // them as well.
        recorderDestroy(r);
        return nullptr;
    }
    return r;
}

void recorderDestroy(SmRecorder* r) {
    if (r == nullptr) return;
    for (int32_t i = 0; i < r->count; ++i) {
        SmRecordChannel* c = r->channels[i];
        // Frames in a part-filled node are discarded here; only a punch-out submits them. The
        // cache must still exist at this point.
        dropRecordNode(*c);
        // A file still open for recording is closed, not left to the table.
        if (r->armedSet.test(i) && c->fileEntry != nullptr && r->fileTable != nullptr) {
            fileClose(*r->fileTable, *c->fileEntry, recordOwnerKey(i), false);
            if (r->fileTable->queue != nullptr) queueWaitClose(*r->fileTable->queue, *c->fileEntry);
        }
        delete c;
    }
    delete r;
}

// A false result can leave some of the n channels added, because those made before the failure
// stay.
bool recorderAddChannels(SmRecorder& r, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        if (r.count >= kSmRecordChannels) return false;
        auto* c = new (std::nothrow) SmRecordChannel;
        if (c == nullptr) {
            smEngine.outOfMemory.store(true);
            return false;
        }
        const int32_t i = r.count;
        c->index = static_cast<uint32_t>(i);
        c->reverseBytes = r.defaultReverse;
        r.channels[i] = c;
        r.armedSet.clear(i);
        r.recordingSet.clear(i);
        r.punchedSet.clear(i);
        ++r.count;
    }
    return true;
}

// Channels go from the end, so the remaining ones keep their indices. The count drops last,
// because disarmChannel ignores a channel outside it.
void recorderRemoveChannels(SmRecorder& r, int32_t n) {
    for (int32_t k = std::min(n, r.count); k > 0; --k) {
        const int32_t i = r.count - 1;
        r.recordingSet.clear(i);
        r.punchedSet.clear(i);
        disarmChannel(&r, i, false);
        dropRecordNode(*r.channels[i]);
        delete r.channels[i];
        r.channels[i] = nullptr;
        --r.count;
    }
}

void recorderSetBlock(SmRecorder& r, int32_t frames) { r.blockFrames = frames; }

bool recorderHasPath(int32_t channel) {
    const SmRecorder* r = engineRecorder();
    return r != nullptr && recordChannelInRange(*r, channel) && r->channels[channel]->path[0] != '\0';
}

// Stereo needs an even channel, as the pair is this input and the next. Arming an armed channel
// succeeds but leaves its file and its stereo setting as they were.
bool recorderArm(int32_t channel, bool stereo) {
    SmRecorder* r = engineRecorder();
    if (r == nullptr || !recordChannelInRange(*r, channel) || (stereo && (channel & 1) != 0)) return false;
    if (r->armedSet.test(channel)) return true;
    SmRecordChannel& c = *r->channels[channel];
    if (c.path[0] == '\0' || r->fileTable == nullptr) return false;
    c.fileEntry = fileOpen(*r->fileTable, c.path, recordOwnerKey(channel), kRecordFileMode, false);
    if (c.fileEntry == nullptr) {
        if (!r->armedSet.any()) r->triggerPending.store(true);
        return false;
    }
    // Spares are added per armed channel. disarmChannel takes the same number back only while the
    // armed bit is set, so a repeated disarm does not take them twice.
    if (r->cache != nullptr) cacheSpares(*r->cache, kSmRecordSpares);
    r->armedSet.set(channel);
    c.stereo = stereo;
    return true;
}

namespace {
void disarmChannel(SmRecorder* r, int32_t channel, bool flush) {
    if (r == nullptr || !recordChannelInRange(*r, channel)) return;
    r->punchedSet.clear(channel);
    // A flushing disarm of a recording channel goes through punchOutChannel, which submits the
    // last node, waits for the writes and calls back here with flush false, so the recursion ends
    // after one round.
    if (flush && r->recordingSet.test(channel)) {
        punchOutChannel(r, channel, flush);
        return;
    }
    SmRecordChannel& c = *r->channels[channel];
    // A channel disarmed while it records writes nothing more into the file it closes.
    r->recordingSet.clear(channel);
    dropRecordNode(c);
    if (r->armedSet.test(channel)) {
        r->armedSet.clear(channel);
        if (c.fileEntry != nullptr && r->fileTable != nullptr) fileClose(*r->fileTable, *c.fileEntry, recordOwnerKey(channel), false);
        if (r->cache != nullptr) cacheSpares(*r->cache, -kSmRecordSpares);
        if (!r->armedSet.any()) r->triggerPending.store(true);
        // The close was only queued above; the entry is kept until the wait for it ends.
        if (c.fileEntry != nullptr && r->fileTable != nullptr && r->fileTable->queue != nullptr)
            queueWaitClose(*r->fileTable->queue, *c.fileEntry);
        c.fileEntry = nullptr;
    }
    r->failed.store(false);
}

}  // namespace

void recorderDisarm(int32_t channel, bool flush) { disarmChannel(engineRecorder(), channel, flush); }

// Only marks the channel; no audio is taken until recorderTrigger. Punching in a channel already
// marked or recording changes nothing and succeeds.
bool recorderPunchIn(int32_t channel) {
    SmRecorder* r = engineRecorder();
    if (r == nullptr || !recordChannelInRange(*r, channel)) return false;
    if (recordChannelRecording(*r, channel)) return true;
    if (!r->armedSet.test(channel)) return false;
    SmRecordChannel& c = *r->channels[channel];
    c.node = nullptr;
    c.nodeFrames = 0;
    // Every take starts at startOffset again. As the file is not truncated, bytes of a longer
    // earlier take remain after a shorter one.
    c.writePos = c.startOffset;
    r->punchedSet.set(channel);
    r->failed.store(false);
    return true;
}

namespace {
// Ends the take and also disarms the channel, so it must be armed again before the next punch-in.
// A channel that is not recording is left as it is and reported as success.
bool punchOutChannel(SmRecorder* r, int32_t channel, bool flush) {
    if (r == nullptr || !recordChannelInRange(*r, channel)) return false;
    if (!recordChannelRecording(*r, channel)) return true;
    r->punchedSet.clear(channel);
    r->recordingSet.clear(channel);
    SmRecordChannel& c = *r->channels[channel];
    // After a failure the part-filled node is dropped instead of written.
    if (!r->failed.load() && c.node != nullptr && c.nodeFrames > 0)
        submitRecordNode(c);
    else
        dropRecordNode(c);
    // Waits for the channel's queued writes before the disarm below closes the file.
    if (flush && r->fileTable != nullptr && r->fileTable->queue != nullptr)
        queueWaitWrites(*r->fileTable->queue, recordOwnerKey(channel));
    disarmChannel(r, channel, false);
    return true;
}
}  // namespace

bool recorderPunchOut(int32_t channel, bool flush) { return punchOutChannel(engineRecorder(), channel, flush); }

void recorderTrigger() {
    SmRecorder* r = engineRecorder();
    if (r == nullptr) return;
    r->triggerPending.store(true);
    // The punched bits stay set after the copy, so triggering again for another channel keeps the
    // running ones recording.
    r->recordingSet.copyFrom(r->punchedSet);
}

void recorderSetPreCapture(bool on) {
    if (SmRecorder* r = engineRecorder()) r->preCapture = on;
}

void recorderWriteFailed() {
    if (SmRecorder* r = engineRecorder()) r->failed.store(true);
}

void recorderWriteBlock() {
    SmRecorder* r = engineRecorder();
    if (r == nullptr || !r->recordingSet.any() || r->failed.load()) return;
    // Only the first block after a trigger gets here; it fixes the clock and song position
    // reported for the take.
    if (r->triggerPending.load()) {
        r->triggerClock = smEngine.hostClock != nullptr ? *smEngine.hostClock : 0;
        r->triggerPending.store(false);
        if (r->preCapture) {
            // The take begins one block earlier with pre-capture. At song position 10000 with
            // blocks of 512 and a latency of 200 this gives 9288, against 9800 without.
            r->triggerPos = recordSongPosition() - r->blockFrames - smEngine.inputLatency;
            // The previous block must go in before the current one to keep the audio in order, and
            // only into channels that have written nothing yet.
            writeRecordingChannels(*r, true, true);
            r->preFrames = r->blockFrames;
        } else {
            r->preFrames = 0;
            r->triggerPos = recordSongPosition() - smEngine.inputLatency;
        }
    }
    writeRecordingChannels(*r, false, false);
}

void recorderInstallLinks() {
    masterLinks.recorderTakeInput = recorderWriteBlock;
    // The recorder is looked up at each call, so the link holds no pointer to one and does nothing
    // while there is none.
    masterLinks.recorderSetBlockSize = [](int32_t frames) {
        if (SmRecorder* r = engineRecorder()) recorderSetBlock(*r, frames);
    };
}

// The exports.

int32_t SM_set_recfile(const char* path, int32_t startOffset, int32_t channel) {
    SmRecorder* r = engineRecorder();
    if (!engineIsOpen() || r == nullptr || !recordChannelInRange(*r, channel)) return 0;
    lockEngine();
    SmRecordChannel& c = *r->channels[channel];
    if (path != nullptr) {
        std::strncpy(c.path, path, kSmPathBytes - 1);
        // strncpy leaves no terminator when the path fills the field.
        c.path[kSmPathBytes - 1] = '\0';
        c.writePos = c.startOffset = startOffset;
    } else {
        // Clearing the path disarms without flushing, so frames not yet submitted are lost.
        disarmChannel(r, channel, false);
        c.path[0] = '\0';
    }
    unlockEngine();
    return 1;
}

// The caller's path buffer must hold kSmPathBytes, since the whole field is copied or zeroed
// whatever the path's length. On failure the offset is set to 0 too.
int32_t SM_get_recfile(char* path, int32_t* startOffset, int32_t channel) {
    const SmRecorder* r = engineRecorder();
    const bool ok = engineIsOpen() && r != nullptr && recordChannelInRange(*r, channel);
    if (path != nullptr) {
        if (ok)
            std::memcpy(path, r->channels[channel]->path, kSmPathBytes);
        else
            std::memset(path, 0, kSmPathBytes);
    }
    if (startOffset != nullptr) *startOffset = ok ? r->channels[channel]->startOffset : 0;
    return ok ? 1 : 0;
}

int32_t SM_getRecordedBytes(int32_t channel) {
    const SmRecorder* r = engineRecorder();
    if (!engineIsOpen() || r == nullptr || !recordChannelInRange(*r, channel)) return 0;
    const SmRecordChannel& c = *r->channels[channel];
    // Counts submitted nodes only, not frames still in a part-filled one. The value survives the
    // punch-out, until the next punch-in or a new path resets it.
    return c.writePos - c.startOffset;
}

// The answer is the input latency; the trigger's position and clock are handed over through the
// engine's reference record, if there is one.
int32_t SM_getRecordTriggerSamples() {
    const SmRecorder* r = engineRecorder();
    if (!engineIsOpen() || r == nullptr) return 0;
    if (smEngine.reference != nullptr) {
        smEngine.reference->recordPosition = r->triggerPos;
        smEngine.reference->clockAtPunch = r->triggerClock;
    }
    return smEngine.inputLatency;
}

int32_t SM_setRecordReverseEndian(int16_t on) {
    SmRecorder* r = engineRecorder();
    if (!engineIsOpen() || r == nullptr) return 0;
    // Kept for channels added later; the loop below changes the existing ones, from their next
    // copied block on.
    r->defaultReverse = on != 0;
    for (int32_t i = 0; i < r->count; ++i) r->channels[i]->reverseBytes = on != 0;
    return 1;
}

// Only format 2 is accepted, and nothing is stored.
int32_t SM_setRecordFormat(int32_t format) {
    return engineIsOpen() && engineRecorder() != nullptr && format == 2 ? 1 : 0;
}

int32_t SM_isRecording() {
    const SmRecorder* r = engineRecorder();
    // Between the trigger and the first block written the recording bits are set but the trigger
    // is still pending, so this answers 0.
    return engineIsOpen() && r != nullptr && r->recordingSet.any() && !r->triggerPending.load() ? 1 : 0;
}
