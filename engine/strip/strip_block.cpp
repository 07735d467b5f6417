/*
 * Turns a strip's chain of cache nodes, or the input buffer it was given, into one block of mixed
 * sound. Without inserts, processBlock passes over leading silence and cuts the rest of the block
 * into slices that end where a node ends; playSlice16 or decodeSlice puts a slice through the
 * strip's kernel, which adds into the output buffers. With inserts, the slices are first gathered
 * in the work buffers, and runInserts then processes and mixes them in one go. Both walks share
 * the chain slot and the nodes' remaining and validBytes counts, so time that passes without sound
 * has to move these too.
 */
#include "engine/strip/strip_block.h"

#include <algorithm>
#include <cstring>

#include "engine/api/engine_state.h"
#include "engine/api/param_feeder.h"
#include "engine/disk/audio_track.h"
#include "engine/disk/file_cache.h"
#include "engine/strip/track_manager.h"

namespace {

constexpr int32_t kMaxEmptyNodes = 4096;   // nodes of no length in a row: a broken ring ends the block

// Any channel count other than 1 is laid out as two interleaved channels: a 3-byte stereo frame
// takes 6 bytes.
int32_t frameBytes(const SmCacheNode& n) { return n.bytesPerSample * (n.channels == 1 ? 1 : 2); }

bool isLittle16(const SmCacheNode& n) { return n.bytesPerSample == 2 && !n.swapped; }

// Only meaningful for the even strip of a pair, whose odd half has the next index. Callers must
// handle a null result.
SmChannelStrip* partnerOf(const SmChannelStrip& s) { return stripByIndex(s.index + 1); }

// The walk moves the cursors itself because a kernel may step only its own copies of them, as the
// vector biquad form does. Cursors without a buffer stay null.
void advanceSendCursors(SmChannelStrip& s, int32_t n) {
    for (int32_t i = 0; i < s.activeSendCount; ++i)
        if (s.sendCursor[i] != nullptr) s.sendCursor[i] += n;
}

float* outputAt(SmBuffer* bus, int32_t offset) { return bus != nullptr ? bus->samples + offset : nullptr; }

// The node's gain factors on top of the strip's gains for one slice.
class SliceGains {
public:
    // Only the ramp targets are scaled, so the kernel glides to the node's gain over the slice.
    // With a strip gain of 0.5 and a node gain of 0.5 the ramp ends at 0.25; the target then
    // returns to 0.5, and a following node of gain 1 ramps up from 0.25.
    SliceGains(SmChannelStrip& s, const SmCacheNode& n) : s_(s), left_(s.gainLeft), right_(s.gainRight) {
        s.gainLeft *= n.gainLeft;
        s.gainRight *= n.gainRight;
    }
    // The saved values are put back instead of dividing the factors out, which a node gain of 0
    // would make impossible.
    ~SliceGains() {
        s_.gainLeft = left_;
        s_.gainRight = right_;
    }
    SliceGains(const SliceGains&) = delete;
    SliceGains& operator=(const SliceGains&) = delete;

private:
    SmChannelStrip& s_;
    float left_, right_;
};

// The player is done with the node: the slot moves on, and the node is made ready to repeat
// (a node that is its own successor plays again). The mark comes last: once it is set the
// periodic work may give the node back.
SmCacheNode* consume(SmChannelStrip& s, SmCacheNode* node) {
    // Read before the mark is set, since the node may no longer belong to the walk afterwards.
    SmCacheNode* next = node->next;
    node->remaining = node->length;
    node->validBytes = node->transferBytes;
    node->data = node->buffer;
    *s.chainSlot = next;
    node->marks.fetch_or(kNodeConsumed);
    return next;
}

// Data the walk passes without playing it, in step with the timeline.
void skipData(SmCacheNode& node, int32_t n) {
    if (node.data == nullptr) return;
    // Moves by whatever is left when the node holds less than asked: 100 frames of 16-bit stereo
    // want 400 bytes, but with 250 valid the pointer moves 250 and the count ends at 0. A count
    // already below zero is taken as nothing left.
    const int32_t bytes = std::min(n * frameBytes(node), std::max(node.validBytes, 0));
    node.data += bytes;
    node.validBytes -= bytes;
}

// All or nothing: a slice whose bytes are only partly there is not played in part, the walk skips
// it whole.
bool holdsFrames(const SmCacheNode& node, int32_t n) { return node.validBytes >= n * frameBytes(node); }

void clearWork(SmChannelStrip& s, int32_t n) {
    std::fill_n(s.workLeft + s.workOffset, n, 0.0f);
    if (s.linked) std::fill_n(s.workRight + s.workOffset, n, 0.0f);
}

// A submixer strip mixes the input the host filled.
void mixSubmixerInput(SmChannelStrip& s) {
    // Lower indices are ordinary channels; their input is not mixed here.
    if (s.index < kSmSubmixerBase) return;
    const int32_t block = smEngine.blockSize;
    auto mixOwn = [block](SmChannelStrip& strip) {
        resetSendCursors(strip, 0);
        strip.kernelFloat(&strip, strip.outputLeft->samples, strip.input->samples, block, strip.outputRight->samples);
        strip.markOutputs();
    };
    if (!s.linked) {
        mixOwn(s);
        return;
    }
    // The even strip mixes both halves of a linked pair, so the odd one leaves its input alone.
    // The partner is checked before either half is mixed, so a pair lacking its second input stays
    // silent as a whole.
    if ((s.index & 1) != 0) return;
    SmChannelStrip* partner = partnerOf(s);
    if (partner == nullptr || partner->input == nullptr) return;
    mixOwn(s);
    mixOwn(*partner);
}

// The right half of a stereo slice through the odd strip of the pair, at the same position.
void mixRightHalf16(SmChannelStrip& even, const SmCacheNode& node, int32_t offset, int32_t n) {
    SmChannelStrip* odd = partnerOf(even);
    if (odd == nullptr || odd->outputLeft == nullptr || odd->outputRight == nullptr) return;
    // The odd strip counts as linked just for the kernel call and gets its own flag back
    // afterwards.
    const bool linked = odd->linked;
    odd->linked = true;
    // The even strip's SliceGains does not reach the partner, so the node's factors are applied to
    // the odd strip's own gains here.
    SliceGains gains(*odd, node);
    odd->kernel16(odd, outputAt(odd->outputLeft, offset), even.splitRight, n, outputAt(odd->outputRight, offset));
    odd->markOutputs();
    odd->linked = linked;
}

// Expects decodeFrames to have just filled the even strip's right work buffer at workOffset. The
// odd strip contributes its own gains, ramps and sends.
void mixRightHalfFloat(SmChannelStrip& even, const SmCacheNode& node, int32_t offset, int32_t n) {
    SmChannelStrip* odd = partnerOf(even);
    if (odd == nullptr || odd->outputLeft == nullptr || odd->outputRight == nullptr) return;
    SliceGains gains(*odd, node);
    odd->kernelFloat(odd, outputAt(odd->outputLeft, offset), even.workRight + even.workOffset, n,
                     outputAt(odd->outputRight, offset));
    odd->markOutputs();
}

// The cast to 16 bits restores the sign: bytes FF FE join to 65534, which becomes -2.
inline int32_t be16(const uint8_t* p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }
inline int32_t le16(const uint8_t* p) { return static_cast<int16_t>(p[1] << 8 | p[0]); }

// Full positive scale maps to 1.0 for 1-byte, 3-byte and big-endian 2-byte samples, so their
// lowest value falls slightly below -1: an 8-bit -128 gives about -1.008.
float decodeOne(const uint8_t* p, int32_t width, bool bigEndian) noexcept {
    switch (width) {
    case 1:
        return static_cast<float>(static_cast<int8_t>(p[0])) * (1.0f / 127.0f);
    case 2:
        // Little-endian: exactly sample / 32768; big-endian: sample / 32767.
        return bigEndian ? static_cast<float>(be16(p)) * (1.0f / 32767.0f)
                         : static_cast<float>(le16(p)) * (1.0f / 32768.0f);
    case 3: {
        // Only the top byte is signed, and it is multiplied, not shifted, to carry its sign into
        // the sum: a top byte of 0x80 with zeros below gives -128 * 65536 = -8388608.
        const int32_t v = bigEndian ? static_cast<int8_t>(p[0]) * 65536 + p[1] * 256 + p[2]
                                    : static_cast<int8_t>(p[2]) * 65536 + p[1] * 256 + p[0];
        return static_cast<float>(v * (1.0 / 8388607.0));
    }
    default: {
        // Assembled unsigned, so that a top byte of 0x80 or more can be shifted up before the
        // whole value is read as signed. The scaling is done in double, and only the result is
        // rounded to float.
        const uint32_t u = bigEndian ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                                     : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        return static_cast<float>(static_cast<int32_t>(u) * (1.0 / 2147483648.0));
    }
    }
}

}  // namespace

void resetSendCursors(SmChannelStrip& s, int32_t offset) noexcept {
    // A send without a buffer gets a null cursor, which advanceSendCursors leaves alone.
    for (int32_t i = 0; i < s.activeSendCount; ++i)
        s.sendCursor[i] = s.activeSendBuffer[i] != nullptr ? s.activeSendBuffer[i] + offset : nullptr;
}

bool decodeFrames(const uint8_t* data, int32_t width, int32_t channels, bool bigEndian, int32_t n, float* left,
                  float* right) noexcept {
    if (width < 1 || width > 4) return false;
    const bool stereo = channels != 1;
    // Reads interleaved frames without a length check, so the caller must have made sure that n
    // whole frames are there. For mono data the right buffer is left untouched.
    for (int32_t i = 0; i < n; ++i) {
        left[i] = decodeOne(data, width, bigEndian);
        data += width;
        if (!stereo) continue;
        right[i] = decodeOne(data, width, bigEndian);
        data += width;
    }
    return true;
}

// The caller guarantees little-endian 16-bit data whose channel count fits the strip: mono when
// unlinked, stereo when linked. The unlinked path relies on 2 bytes per frame, the linked one on
// 4.
void playSlice16(SmChannelStrip& s, SmCacheNode& node, int32_t offset, int32_t n) noexcept {
    float* outL = outputAt(s.outputLeft, offset);
    float* outR = outputAt(s.outputRight, offset);
    SliceGains gains(s, node);
    if (!s.linked) {
        // The disk data is read in place unless a header of odd length left it off its alignment.
        const int16_t* samples = reinterpret_cast<const int16_t*>(node.data);
        if ((reinterpret_cast<uintptr_t>(node.data) & 1u) != 0) {
            std::memcpy(s.splitLeft, node.data, static_cast<size_t>(2 * n));
            samples = s.splitLeft;
        }
        s.kernel16(&s, outL, samples, n, outR);
        s.markOutputs();
        node.data += 2 * n;
        node.validBytes -= 2 * n;
        return;
    }
    // Samples are put together byte by byte, so an odd data address needs no special handling
    // here.
    for (int32_t i = 0; i < n; ++i) {
        s.splitLeft[i] = static_cast<int16_t>(le16(node.data + 4 * i));
        s.splitRight[i] = static_cast<int16_t>(le16(node.data + 4 * i + 2));
    }
    s.kernel16(&s, outL, s.splitLeft, n, outR);
    mixRightHalf16(s, node, offset, n);
    node.data += 4 * n;
    node.validBytes -= 4 * n;
    s.markOutputs();
}

// Takes the slices playSlice16 cannot: other widths or byte order, a channel count that does not
// match the link state, and whatever an insert chain has to see as float. With inserts it only
// fills the work buffers; the mixing waits until the whole block is gathered.
void decodeSlice(SmChannelStrip& s, SmCacheNode& node, float* outL, float* outR, int32_t n) noexcept {
    if (node.bytesPerSample < 1 || node.bytesPerSample > 4) {
        node.validBytes = 0;   // a width the engine does not know mutes the rest of the node
        return;
    }
    SliceGains gains(s, node);
    const int32_t consumed = n * frameBytes(node);
    const bool inserts = runsInserts(s);
    const bool stereo = node.channels != 1;
    // A shortcut for mono 16-bit data on a linked strip, which needs no float copy. Inserts or an
    // odd address force the decoding path.
    if (!stereo && isLittle16(node) && !inserts && (reinterpret_cast<uintptr_t>(node.data) & 1u) == 0) {
        s.kernel16(&s, outL, reinterpret_cast<const int16_t*>(node.data), n, outR);
        s.markOutputs();
    } else {
        decodeFrames(node.data, node.bytesPerSample, node.channels, node.swapped, n, s.workLeft + s.workOffset,
                     s.workRight + s.workOffset);
        if (!inserts) {
            s.kernelFloat(&s, outL, s.workLeft + s.workOffset, n, outR);
            s.markOutputs();
            // The partner needs a frame offset, not a pointer, so it is recovered from how far
            // outL lies into the strip's own output.
            if (stereo && s.outputLeft != nullptr)
                mixRightHalfFloat(s, node, static_cast<int32_t>(outL - s.outputLeft->samples), n);
        }
    }
    node.data += consumed;
    node.validBytes -= consumed;
}

void processBlock(SmChannelStrip& s, int32_t frames) noexcept {
    if (runsInserts(s)) {
        processBlockWithInserts(s, frames);
        return;
    }
    s.workOffset = 0;
    if (s.monitoring) s.linked = false;
    if (s.input != nullptr) {
        mixSubmixerInput(s);
        return;
    }
    // The odd strip of a linked pair has nothing to do: its half is made when the even strip runs.
    if ((s.linked && (s.index & 1) != 0) || s.chainSlot == nullptr || *s.chainSlot == nullptr) return;
    if (s.outputLeft == nullptr || s.outputRight == nullptr) return;
    float* outL = s.outputLeft->samples;
    float* outR = s.outputRight->samples;
    int32_t rest = frames;
    SmCacheNode* node = *s.chainSlot;
    int32_t empty = 0;
    // Leading silence needs no kernel call, as the outputs are only ever added to. A silent node
    // that covers the rest of the block ends it; one used up exactly is consumed now, so the next
    // block starts on its successor.
    while (node->data == nullptr) {
        s.snapRamps();
        if (rest <= node->remaining) {
            node->remaining -= rest;
            if (node->remaining == 0) consume(s, node);
            return;
        }
        rest -= std::max(node->remaining, 0);
        node = consume(s, node);
        if (++empty > kMaxEmptyNodes) return;
    }
    // Sound starts where the silence ended: in a block of 512 frames after 200 silent ones, rest
    // is 312 and the outputs and send cursors begin at 200.
    int32_t offset = frames - rest;
    outL += offset;
    outR += offset;
    s.playing = true;
    SmChannelStrip* partner = s.linked ? partnerOf(s) : nullptr;
    resetSendCursors(s, offset);
    if (partner != nullptr) resetSendCursors(*partner, offset);
    empty = 0;
    while (rest > 0) {
        // A slice ends at the node's end or the block's end, whichever comes first. A negative
        // remaining gives an empty slice, and the node is consumed below.
        const int32_t n = std::clamp(node->remaining, 0, rest);
        if (node->data != nullptr) {
            // The acquire load keeps the reads of the node's data from moving ahead of the check.
            // A ready node that is merely short of bytes is skipped too, but does not count as a
            // late read.
            if (node->state.load(std::memory_order_acquire) != kNodeReady || !holdsFrames(*node, n)) {
                if (node->state.load() != kNodeReady) smEngine.readAheadLate.store(1);
                skipData(*node, n);
            } else if (isLittle16(*node) && node->channels == (s.linked ? 2 : 1)) {
                playSlice16(s, *node, offset, n);
            } else {
                decodeSlice(s, *node, outL, outR, n);
            }
        }
        node->remaining -= n;
        if (node->remaining <= 0) {
            node = consume(s, node);
            // Only empty slices count towards the limit; a slice with frames sets the count back
            // to zero.
            if (n == 0 && ++empty > kMaxEmptyNodes) return;
        }
        if (n > 0) empty = 0;
        offset += n;
        rest -= n;
        outL += n;
        outR += n;
        // Done for silent and skipped slices too, or the sends would fall behind the outputs.
        advanceSendCursors(s, n);
        if (partner != nullptr) advanceSendCursors(*partner, n);
    }
}

void processBlockWithInserts(SmChannelStrip& s, int32_t frames) noexcept {
    // Monitoring is let through because the even strip calls this function on its odd partner at
    // the end.
    if (s.linked && (s.index & 1) != 0 && !s.monitoring) return;
    s.workOffset = 0;
    if (s.input != nullptr) {
        if (s.monitoring) s.linked = false;
        float* savedLeft = s.workLeft;
        float* savedRight = s.workRight;
        auto inputOf = [](SmChannelStrip& strip) {
            if (!strip.input->carriesSignal) strip.input->clear(true);
            return strip.input->samples;
        };
        // The inserts work in place on the input buffer, so the strip's own work pointers are put
        // back before each return.
        s.workLeft = inputOf(s);
        // Unlinked, the chain's second output goes to the master's work buffer and is dropped,
        // as on a mono channel: were it the input too, a stereo plug-in would add its two
        // outputs into one buffer and double the signal.
        if (!s.linked || s.index < kSmSubmixerBase) {
            s.workRight = savedRight;
        } else {
            SmChannelStrip* partner = partnerOf(s);
            if (partner == nullptr || partner->input == nullptr) {
                s.workLeft = savedLeft;
                return;
            }
            s.workRight = inputOf(*partner);
        }
        runInserts(s, frames);
        s.workLeft = savedLeft;
        s.workRight = savedRight;
        return;
    }
    if (s.chainSlot == nullptr || *s.chainSlot == nullptr || s.outputLeft == nullptr || s.outputRight == nullptr) return;
    float* outL = s.outputLeft->samples;
    float* outR = s.outputRight->samples;
    SmCacheNode* node = *s.chainSlot;
    int32_t rest = frames;
    int32_t empty = 0;
    while (rest > 0) {
        const int32_t n = std::clamp(node->remaining, 0, rest);
        if (node->data == nullptr) {
            // Unlike the direct walk, silence has to be written here: the inserts read the whole
            // block and would otherwise meet old samples. A silent strip skips that, as its
            // inserts are not run at the end of the ordinary path.
            if (!s.silent) {
                s.snapRamps();
                clearWork(s, n);
            }
        } else if (node->state.load(std::memory_order_acquire) == kNodeReady && holdsFrames(*node, n)) {
            s.playing = true;
            if (!s.silent) decodeSlice(s, *node, outL, outR, n);
            else skipData(*node, n);
        } else {
            s.playing = true;
            skipData(*node, n);
            if (node->state.load() != kNodeReady) smEngine.readAheadLate.store(1);
            if (!s.silent) clearWork(s, n);
        }
        node->remaining -= n;
        if (node->remaining <= 0) {
            node = consume(s, node);
            if (n == 0 && ++empty > kMaxEmptyNodes) break;
        }
        if (n > 0) empty = 0;
        // Places the next slice right behind this one in the work buffers; both walks set it back
        // to 0 at their start.
        s.workOffset += n;
        rest -= n;
        outL += n;
        outR += n;
    }
    if (!s.silent && !(s.monitoring && s.linked)) {
        runInserts(s, frames);
        return;
    }
    // Only the even strip of a monitored linked pair goes on from here. The odd one returns with
    // its work buffer filled, and its caller runs the inserts.
    if (!(s.monitoring && s.linked && (s.index & 1) == 0)) return;
    SmChannelStrip* partner = partnerOf(s);
    if (partner == nullptr) return;
    float* partnerLeft = partner->workLeft;
    // The partner's left work buffer becomes this strip's right one, so walking the partner's own
    // chain supplies the right half. Its flags get it past the odd-strip return and stop it before
    // runInserts, and hasInserts makes decodeSlice fill the work buffer instead of mixing.
    partner->workLeft = s.workRight;
    partner->linked = partner->monitoring = partner->hasInserts = true;
    processBlockWithInserts(*partner, frames);
    partner->workLeft = partnerLeft;
    partner->hasInserts = false;
    runInserts(s, frames);
}

void advanceSegment(SmTrack& track, int32_t frames) noexcept {
    SmChannelStrip& s = track.strip;
    if (s.chainSlot == nullptr || *s.chainSlot == nullptr) return;
    SmCacheNode* node = *s.chainSlot;
    int32_t empty = 0;
    // Passes the nodes that the skip covers completely. Skipping 1000 frames over nodes with 300,
    // 500 and 900 remaining drops the first two and leaves 200, so the third starts 200 later with
    // 700 remaining. A node with an end mark stops the skip.
    while (node->endMark == 0 && frames != 0 && frames >= node->remaining) {
        frames -= std::max(node->remaining, 0);
        SmCacheNode* next = node->next;
        *s.chainSlot = next;
        node->marks.fetch_or(kNodeConsumed);
        node = next;
        if (++empty > kMaxEmptyNodes) return;
    }
    if (node->endMark != 0) return;
    node->start += frames;
    node->remaining -= frames;
    if (node->data != nullptr) {
        const int32_t bytes = frames * frameBytes(*node);
        node->data += bytes;
        node->validBytes -= bytes;
    }
}

void skipChannels(int32_t frames, int32_t first) noexcept {
    feederAdvance(frames);
    SmTrackManager* m = smEngine.trackManager;
    if (m == nullptr) return;
    // Tracks that hold their position are left where they are; the feeder has already moved, even
    // without a track manager.
    for (int32_t c = std::max(first, 0); c < m->channelCount; ++c)
        if (!trackHoldsPosition(*m->channels[c])) advanceSegment(*m->channels[c], frames);
}

void delayChannels(int32_t frames) noexcept {
    feederRetreat(frames);
    SmTrackManager* m = smEngine.trackManager;
    if (m == nullptr) return;
    // Covers every channel, without the hold test that skipChannels makes.
    for (int32_t c = 0; c < m->channelCount; ++c) {
        trackInsertLead(*m->channels[c], frames);
        m->channels[c]->strip.playPosition -= frames;
    }
}
