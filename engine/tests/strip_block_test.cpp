// The strips' block walk over hand-made chains of cache nodes, on an engine opened on a fake
// driver (blocks of 256 frames, every strip on the main pair): where a slice lands in the
// block, the node's gain factors, data that is not ready, rings, stereo pairs through the odd
// strip, widths the engine does not know; and the decoding table itself.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/disk/audio_track.h"
#include "engine/disk/file_cache.h"
#include "engine/master/master_processor.h"
#include "engine/strip/strip_block.h"
#include "engine/strip/track_manager.h"
#include "engine/tests/fake_engine_parts.h"
#include "engine/tests/test_plugins.h"
#include "platform/base/clock.h"

namespace strip_block_test {

// The block length in frames that the engine is opened with. The slice arithmetic in these tests
// depends on it: 100 silent frames leave 156 for data, and a 100-frame ring is cut into 100, 100
// and 56.
constexpr int32_t kBlock = 256;

// One row of the decoding table: raw bytes, how to read them, and the floats expected per side.
// The number of frames is taken from `left`, and `right` stays empty for mono, where it is not
// compared.
struct DecodeCase {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t width, channels;
    bool bigEndian;
    std::vector<float> left, right;
};

// The expected values fix the scale of each layout. 16-bit data divides by 32768 in little-endian
// but by 32767 in big-endian, so 0x8000 gives -1 in the first and 0x7FFF gives 1 in the second.
// 8-bit divides by 127, which lets 0x80 fall slightly below -1.
TEST(SampleDecoding, EveryWidthInBothByteOrdersFollowsTheTable) {
    // The 24-bit scale is applied in double and narrowed afterwards, and the expected values must
    // be formed the same way because the vectors are compared exactly. The bytes 01 00 80 are
    // -8388607 in little-endian and so come out as -1.
    const double d24 = 1.0 / 8388607.0;
    const DecodeCase cases[] = {
        {"8-bit", {0x7F, 0x80, 0xFF}, 1, 1, false, {1.0f, -128.0f * (1.0f / 127.0f), -1.0f * (1.0f / 127.0f)}, {}},
        {"8-bit big-endian reads the same", {0x7F, 0x81}, 1, 1, true, {1.0f, -1.0f}, {}},
        {"16-bit little-endian", {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00}, 2, 1, false,
         {-1.0f, 32767.0f / 32768.0f, 1.0f / 32768.0f}, {}},
        {"16-bit big-endian", {0x80, 0x01, 0x7F, 0xFF}, 2, 1, true, {-32767.0f * (1.0f / 32767.0f), 1.0f}, {}},
        {"24-bit little-endian", {0x01, 0x00, 0x80, 0xFF, 0xFF, 0x7F}, 3, 1, false,
         {static_cast<float>(-8388607 * d24), 1.0f}, {}},
        {"24-bit big-endian", {0x80, 0x00, 0x01, 0x00, 0x01, 0x02}, 3, 1, true,
         {static_cast<float>(-8388607 * d24), static_cast<float>(258 * d24)}, {}},
        {"32-bit little-endian", {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40}, 4, 1, false, {-1.0f, 0.5f}, {}},
        {"32-bit big-endian", {0xC0, 0x00, 0x00, 0x00}, 4, 1, true, {-0.5f}, {}},
        {"16-bit stereo", {0x00, 0x40, 0x00, 0xC0, 0x00, 0x20, 0x00, 0xE0}, 2, 2, false, {0.5f, 0.25f}, {-0.5f, -0.25f}},
        {"24-bit big-endian stereo", {0x40, 0x00, 0x00, 0xC0, 0x00, 0x00}, 3, 2, true,
         {static_cast<float>(4194304 * d24)}, {static_cast<float>(-4194304 * d24)}},
    };
    for (const DecodeCase& c : cases) {
        const int32_t n = static_cast<int32_t>(c.left.size());
        // Both sides start at 9, a value no row expects, so a sample the decoder failed to write
        // shows up as a mismatch.
        std::vector<float> left(n, 9.0f), right(n, 9.0f);
        ASSERT_TRUE(decodeFrames(c.bytes.data(), c.width, c.channels, c.bigEndian, n, left.data(), right.data()))
            << c.what;
        EXPECT_EQ(left, c.left) << c.what;
        if (c.channels == 2) {
            EXPECT_EQ(right, c.right) << c.what;
        }
    }
    float out = 9.0f;
    const uint8_t bytes[8] = {};
    // Widths outside the table are refused with false, and the output must keep its 9: a caller
    // cannot count on the buffer having been cleared for it.
    for (int32_t width : {0, 5, -1}) {
        EXPECT_FALSE(decodeFrames(bytes, width, 1, false, 1, &out, &out)) << width;
        EXPECT_EQ(out, 9.0f);
    }
}

// A node over bytes of the test's own.
struct Node {
    // Builds a ready node that points into the vector held beside it, so the Node must stay alive
    // as long as a chain refers to it. Lengths are in frames: 800 bytes of 16-bit mono make 400,
    // and the same bytes in stereo make 200. Playing moves `node.data` forward while `bytes` stays
    // put, which is how the tests measure progress.
    Node(std::vector<uint8_t> bytes_, int32_t width, int32_t channels, int32_t start = 0) : bytes(std::move(bytes_)) {
        node.buffer = node.data = bytes.data();
        node.bytesPerSample = width;
        node.channels = channels;
        node.buffered = 3;
        node.validBytes = node.transferBytes = static_cast<int32_t>(bytes.size());
        node.length = node.remaining = static_cast<int32_t>(bytes.size()) / (width * channels);
        node.start = start;
        node.state.store(kNodeReady);
        node.own = true;
    }
    std::vector<uint8_t> bytes;
    SmCacheNode node;
};

// A stretch of time without samples: it gets a length but no buffer, and its state is `kNodeTaken`
// rather than ready. The walk has to count its frames down without reading anything.
struct SilenceNode {
    explicit SilenceNode(int32_t frames) {
        node.length = node.remaining = frames;
        node.own = true;
        node.state.store(kNodeTaken);
    }
    SmCacheNode node;
};

// Makes interleaved 16-bit samples that climb by `step` and wrap at 30000. With step 97 in mono
// the first are -15000 and -14903, and sample 310 wraps to -14930. The second channel sits 500
// higher, so swapped sides would be noticed; the largest possible value, 15499, still fits 16
// bits.
std::vector<uint8_t> ramp16(int32_t frames, int32_t channels, int32_t step = 97) {
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < frames * channels; ++i) {
        const int16_t v = static_cast<int16_t>(((i * step) % 30000) - 15000 + (i % channels) * 500);
        // The low byte goes first, so these bytes are little-endian and suit nodes whose `swapped`
        // flag is left alone.
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    return bytes;
}

class StripBlock : public ::testing::Test {
protected:
    void SetUp() override {
        clock_.emplace();
        ASSERT_EQ(engine_test::openOnFakeDriver(kBlock, 4), 1);
        m = smEngine.trackManager;
        ASSERT_EQ(smEngine.blockSize, kBlock);
        // The late flag is cleared after opening, so that a 1 seen later comes from the block
        // under test.
        smEngine.readAheadLate.store(0);
    }
    void TearDown() override {
        // The nodes are locals of the test body and no longer exist here, so each slot is pointed
        // back at the manager's end node before the engine closes.
        for (SmCacheNode*& slot : m->chainSlots) slot = m->endNode;
        SM_close();
        engine_test::resetFakeParts();
        clock_.reset();
    }
    SmChannelStrip& strip(int32_t c) { return m->channels[c]->strip; }
    float* mainLeft() { return smEngine.master->mainBus->buffers[0]->samples; }
    float* mainRight() { return smEngine.master->mainBus->buffers[1]->samples; }
    void clearMain() {
        std::fill_n(mainLeft(), kBlock, 0.0f);
        std::fill_n(mainRight(), kBlock, 0.0f);
    }
    // Hangs the chain on the channel's slot and runs one block of that strip alone. The main pair
    // is cleared first because strips add into it, and an earlier block would otherwise be mixed
    // into the result.
    void play(int32_t channel, SmCacheNode& first) {
        m->chainSlots[channel] = &first;
        clearMain();
        processBlock(strip(channel), kBlock);
    }
    // What the strip's own float kernel makes of `input` as one slice, at the strip's state now.
    // The sends of the copy go to `sends` (one buffer of the slice's length per active send).
    static std::vector<float> kernelFloatOut(const SmChannelStrip& s, const std::vector<float>& input, bool right) {
        // The kernel runs on a copy because it moves the strip's ramp along. The real strip keeps
        // its state, and a test can pass a snapshot taken before the block was played.
        SmChannelStrip copy = s;
        std::vector<float> l(input.size()), r(input.size());
        std::vector<std::vector<float>> sends(kSmStripSends, std::vector<float>(input.size()));
        // The copy still carries the engine's send pointers, so they are redirected to local
        // buffers. Without this the reference run would mix into the real send buffers and spoil
        // what the test compares.
        for (int32_t i = 0; i < copy.activeSendCount; ++i) copy.sendCursor[i] = sends[i].data();
        copy.kernelFloat(&copy, l.data(), input.data(), static_cast<int32_t>(input.size()), r.data());
        return right ? r : l;
    }
    // The 16-bit counterpart of `kernelFloatOut`. It feeds raw integers to `kernel16`, the path
    // that little-endian 16-bit data takes without decoding. `send0`, if given, receives what went
    // to the first active send.
    static std::vector<float> kernel16Out(const SmChannelStrip& s, const std::vector<int16_t>& input, bool right,
                                          std::vector<float>* send0 = nullptr) {
        SmChannelStrip copy = s;
        std::vector<float> l(input.size()), r(input.size());
        std::vector<std::vector<float>> sends(kSmStripSends, std::vector<float>(input.size()));
        for (int32_t i = 0; i < copy.activeSendCount; ++i) copy.sendCursor[i] = sends[i].data();
        copy.kernel16(&copy, l.data(), input.data(), static_cast<int32_t>(input.size()), r.data());
        if (send0 != nullptr) *send0 = sends[0];
        return right ? r : l;
    }
    // Reads `n` little-endian samples beginning at frame `from`. For interleaved stereo, `stride`
    // is 2 and `which` picks the side: the right sample of frame 3 lies at byte 2 * (3 * 2 + 1) =
    // 14.
    static std::vector<int16_t> samples16(const std::vector<uint8_t>& bytes, int32_t from, int32_t n, int32_t stride = 1,
                                          int32_t which = 0) {
        std::vector<int16_t> out;
        for (int32_t i = 0; i < n; ++i) {
            const size_t at = 2 * (static_cast<size_t>(from + i) * stride + which);
            out.push_back(static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8));
        }
        return out;
    }
    std::vector<float> slice(const float* from, int32_t offset, int32_t n) { return {from + offset, from + offset + n}; }

    SmTrackManager* m = nullptr;

private:
    std::optional<plat::VirtualClockScope> clock_;
};

TEST_F(StripBlock, ABlockStartingInSilenceMixesFromTheFirstDataFrameWithItsSendsInStep) {
    engine_test::setSendReturn(0, 1.0f);   // send bus 0 with its effect on
    strip(0).setSendTarget(0, -1);
    strip(0).setParam(kStripSendLevel, 0.5f, 0.0f, 0);
    strip(0).setParam(kStripSendOn, 1.0f, 0.0f, 0);
    ASSERT_EQ(strip(0).activeSendCount, 1);
    float* send = strip(0).activeSendBuffer[0];
    // The kernel adds to the send buffer as well, so it has to start from silence for the
    // comparison with the reference to hold.
    std::fill_n(send, kBlock, 0.0f);
    SilenceNode lead(100);
    Node data(ramp16(400, 1), 2, 1);
    lead.node.next = &data.node;
    // Taken before the block, since playing moves the ramp and the reference must begin from the
    // same state.
    const SmChannelStrip before = strip(0);
    play(0, lead.node);
    for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(mainLeft()[i], 0.0f) << i;
    std::vector<float> sent;
    // The lead covers frames 0 to 99, so the data's first sample must land on frame 100 and only
    // 156 of its 400 frames are used. The send cursor has to be advanced by the same 100 frames.
    EXPECT_EQ(slice(mainLeft(), 100, 156), kernel16Out(before, samples16(data.bytes, 0, 156), false, &sent));
    for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(send[i], 0.0f) << i;
    EXPECT_EQ(slice(send, 100, 156), sent) << "the send starts with the data";
    EXPECT_EQ(m->chainSlots[0], &data.node);
    EXPECT_EQ(lead.node.marks.load() & kNodeConsumed, kNodeConsumed);
    EXPECT_EQ(data.node.remaining, 400 - 156);
    // The data pointer moves by bytes: 156 frames of 2 bytes each are 312.
    EXPECT_EQ(data.node.data, data.bytes.data() + 2 * 156);
}

TEST_F(StripBlock, ABlockAcrossTwoNodesPlaysEachSliceWithItsOwnGains) {
    // The first node's 56 frames end inside the block, and the second supplies the other 200 out
    // of its 300.
    Node first(ramp16(56, 1, 31), 2, 1), second(ramp16(300, 1, 53), 2, 1);
    first.node.gainLeft = first.node.gainRight = 0.5f;
    second.node.gainLeft = second.node.gainRight = 2.0f;
    first.node.next = &second.node;
    SmChannelStrip expected = strip(0);
    play(0, first.node);
    // The strip's own gain is 1, so the effective gain of a slice equals the node's factor, here
    // 0.5.
    expected.gainLeft = expected.gainRight = 0.5f;
    EXPECT_EQ(slice(mainLeft(), 0, 56), kernel16Out(expected, samples16(first.bytes, 0, 56), false));
    // The ramp that the first slice left is where the second begins.
    expected.rampLeft = expected.rampRight = 0.5f;
    // `kernel16Out` works on a copy, so the ramp does not carry over by itself. It is set by hand
    // to the 0.5 reached in the first slice, and the second slice then heads from there toward 2.
    expected.gainLeft = expected.gainRight = 2.0f;
    EXPECT_EQ(slice(mainLeft(), 56, 200), kernel16Out(expected, samples16(second.bytes, 0, 200), false));
    EXPECT_EQ(strip(0).gainLeft, 1.0f) << "the strip's own gains come back after each slice";
}

TEST_F(StripBlock, DataNotReadyIsSkippedInStepAsSilenceAndMarksLate) {
    for (int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        // The strip's layout has to match the node's channel count, so the pair is linked or
        // unlinked on each pass.
        setChannelStereo(*m, 0, channels == 2);
        Node late(ramp16(600, channels), 2, channels);
        late.node.state.store(kNodeReading);
        smEngine.readAheadLate.store(0);
        play(0, late.node);
        for (int32_t i = 0; i < kBlock; ++i) ASSERT_EQ(mainLeft()[i], 0.0f) << i;
        // A late node still moves on by a whole block, 512 bytes in mono and 1024 in stereo. If it
        // stood still, its samples would play a block behind their place once the read completed.
        EXPECT_EQ(late.node.data, late.bytes.data() + 2 * channels * kBlock);
        EXPECT_EQ(late.node.validBytes, 2 * channels * (600 - kBlock));
        EXPECT_EQ(late.node.remaining, 600 - kBlock);
        EXPECT_EQ(smEngine.readAheadLate.load(), 1);
    }
}

TEST_F(StripBlock, ANodeThatIsItsOwnSuccessorRepeats) {
    Node ring(ramp16(100, 1), 2, 1);
    // The node is linked to itself, so when its 100 frames run out the walk enters it again and
    // must find the full length and the first sample restored.
    ring.node.next = &ring.node;
    const SmChannelStrip before = strip(0);
    play(0, ring.node);
    const std::vector<float> out(mainLeft(), mainLeft() + kBlock);
    std::vector<int16_t> repeated;
    for (int32_t i = 0; i < kBlock; ++i) repeated.push_back(samples16(ring.bytes, i % 100, 1)[0]);
    // Three slices (100, 100, 56): each its own kernel call; the samples repeat the node's.
    SmChannelStrip s = before;
    std::vector<float> expected;
    for (int32_t at = 0; at < kBlock; at += 100) {
        const int32_t n = std::min(100, kBlock - at);
        const std::vector<int16_t> part(repeated.begin() + at, repeated.begin() + at + n);
        std::vector<float> l(n), r(n);
        // The same strip copy serves all three calls, so the ramp continues from slice to slice as
        // it does inside the block.
        s.kernel16(&s, l.data(), part.data(), n, r.data());
        expected.insert(expected.end(), l.begin(), l.end());
    }
    EXPECT_EQ(out, expected);
    // Three passes offer 300 frames and the block takes 256, which leaves 44 of the third.
    EXPECT_EQ(ring.node.remaining, 44);
}

TEST_F(StripBlock, AStereoPairPutsTheRightHalfThroughTheOddStripsOwnOutputs) {
    setChannelStereo(*m, 0, true);
    strip(0).setGains(1.0f, 0.0f);
    strip(1).setGains(0.0f, 1.0f);
    // The ramps are set to their targets, so no glide lets one side leak into the other. The main
    // left then carries only the even strip and the main right only the odd one.
    strip(0).rampLeft = 1.0f, strip(0).rampRight = 0.0f;
    strip(1).rampLeft = 0.0f, strip(1).rampRight = 1.0f;
    // 24-bit big-endian stereo goes through the decoder, 16-bit little-endian through the split.
    std::vector<uint8_t> be24;
    for (int32_t i = 0; i < 2 * kBlock; ++i) {
        // A scattered pattern between -4000000 and 3999999, well inside 24 bits. Entry 0 is
        // -4000000 and entry 198 has wrapped to -3980406. The bytes go out highest first, to match
        // the `swapped` flag set below.
        const int32_t v = (i * 40503) % 8000000 - 4000000;
        be24.push_back(static_cast<uint8_t>((v >> 16) & 0xFF));
        be24.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        be24.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    for (int32_t width : {3, 2}) {
        SCOPED_TRACE(width);
        Node pair(width == 3 ? be24 : ramp16(kBlock, 2), width, 2);
        pair.node.swapped = width == 3;
        const SmChannelStrip even = strip(0), odd = strip(1);
        play(0, pair.node);
        std::vector<float> left(kBlock), right(kBlock);
        decodeFrames(pair.bytes.data(), width, 2, width == 3, kBlock, left.data(), right.data());
        // The reference must take the same route as the block, because the two kernels get
        // different input: decoded floats for the 24-bit data, and raw samples picked out of the
        // interleaved bytes for the 16-bit data.
        if (width == 3) {
            EXPECT_EQ(std::vector<float>(mainLeft(), mainLeft() + kBlock), kernelFloatOut(even, left, false));
            EXPECT_EQ(std::vector<float>(mainRight(), mainRight() + kBlock), kernelFloatOut(odd, right, true));
        } else {
            EXPECT_EQ(std::vector<float>(mainLeft(), mainLeft() + kBlock),
                      kernel16Out(even, samples16(pair.bytes, 0, kBlock, 2, 0), false));
            EXPECT_EQ(std::vector<float>(mainRight(), mainRight() + kBlock),
                      kernel16Out(odd, samples16(pair.bytes, 0, kBlock, 2, 1), true));
        }
        EXPECT_EQ(pair.node.marks.load() & kNodeConsumed, kNodeConsumed) << "played to its end";
    }
}

TEST_F(StripBlock, AWidthOutsideOneToFourMutesTheRestOfTheNode) {
    // The bytes are 0x40 rather than zero, so reading them as a known width would be audible. 1500
    // bytes at 5 per frame make 300 frames.
    Node odd(std::vector<uint8_t>(5 * 300, 0x40), 5, 1);
    play(0, odd.node);
    for (int32_t i = 0; i < kBlock; ++i) ASSERT_EQ(mainLeft()[i], 0.0f) << i;
    // The valid bytes drop to zero, so later blocks find nothing to decode, while the frame count
    // still runs down to 44 and keeps the nodes behind it on time.
    EXPECT_EQ(odd.node.validBytes, 0);
    EXPECT_EQ(odd.node.remaining, 300 - kBlock);
}

TEST_F(StripBlock, ASilentStripWithInsertsSkipsDecodingAndItsChain) {
    Node data(ramp16(300, 1), 2, 1);
    // The flag is set by hand with all slots empty. This selects the insert path without a plug-in
    // to alter the samples.
    strip(0).hasInserts = true;
    strip(0).silent = true;
    play(0, data.node);
    for (int32_t i = 0; i < kBlock; ++i) ASSERT_EQ(mainLeft()[i], 0.0f) << i;
    EXPECT_EQ(data.node.remaining, 300 - kBlock) << "the node still keeps time";
    EXPECT_EQ(data.node.data, data.bytes.data() + 2 * kBlock);

    // Not silent: the block is decoded into the work buffer and the chain mixes it.
    strip(0).silent = false;
    Node again(ramp16(300, 1), 2, 1);
    const SmChannelStrip before = strip(0);
    play(0, again.node);
    std::vector<float> decoded(kBlock);
    decodeFrames(again.bytes.data(), 2, 1, false, kBlock, decoded.data(), nullptr);
    // The block now passes through the float kernel even though the node is 16-bit little-endian,
    // since the insert chain works on decoded samples.
    EXPECT_EQ(std::vector<float>(mainLeft(), mainLeft() + kBlock), kernelFloatOut(before, decoded, false));
    strip(0).hasInserts = false;
}

TEST_F(StripBlock, SkippingAdvancesEveryChainAndDelayingPutsSilenceInFront) {
    Node a(ramp16(100, 1), 2, 1, 1000), b(ramp16(400, 1), 2, 1, 1100);
    a.node.next = &b.node;
    b.node.next = m->endNode;
    m->chainSlots[0] = &a.node;
    m->chainSlots[2] = m->endNode;
    // 150 frames use up all 100 of the first node and 50 of the second. The second therefore
    // starts at 1150 with 350 frames left, 100 bytes further into its data.
    skipChannels(150, 0);
    EXPECT_EQ(m->chainSlots[0], &b.node);
    EXPECT_EQ(a.node.marks.load() & kNodeConsumed, kNodeConsumed);
    EXPECT_EQ(b.node.start, 1150);
    EXPECT_EQ(b.node.remaining, 350);
    EXPECT_EQ(b.node.data, b.bytes.data() + 100);
    EXPECT_EQ(m->chainSlots[2], m->endNode) << "the end node is left alone";
    EXPECT_EQ(m->endNode->remaining, 0x7FFFFFFF);

    const int32_t played = strip(0).playPosition;
    delayChannels(64);
    SmCacheNode* lead = m->chainSlots[0];
    ASSERT_EQ(lead, m->channels[0]->leadNode);
    EXPECT_EQ(lead->remaining, 64);
    EXPECT_EQ(lead->next, &b.node);
    // The play position moves back by the inserted length, so it again matches the data once the
    // 64 silent frames have passed.
    EXPECT_EQ(strip(0).playPosition, played - 64);
    play(0, *lead);
    for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(mainLeft()[i], 0.0f) << i;
    EXPECT_EQ(m->chainSlots[0], &b.node);
    // The lead takes 64 frames of the block and the node the other 192, which leaves 158.
    EXPECT_EQ(b.node.remaining, 350 - (kBlock - 64));
}

}  // namespace strip_block_test
