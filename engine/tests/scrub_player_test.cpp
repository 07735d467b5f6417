// The scrub player: its segment list, its window of cache nodes around the target, its sample
// readers, and a scrub through an engine opened on a fake driver on the virtual clock, over a
// 16-bit file read through the disk queue.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/disk/file_cache.h"
#include "engine/disk/scrub_player.h"
#include "engine/driver/driver_host.h"
#include "engine/master/master_processor.h"
#include "engine/master/output_conversion.h"
#include "engine/master/vector_unit.h"
#include "engine/strip/channel_strip.h"
#include "engine/strip/track_manager.h"
#include "engine/tests/alloc_counter.h"
#include "engine/tests/disk_fixtures.h"
#include "engine/tests/fake_engine_parts.h"
#include "engine/threads/engine_threads.h"
#include "platform/base/clock.h"

namespace scrub_player_test {

constexpr int32_t kBlock = 256;
constexpr int32_t kFileFrames = 400000;

int16_t fileSample(int32_t n) { return static_cast<int16_t>(n * 37 + (n >> 5)); }

std::string scrubFile;       // the engine path of the file the feeder hands out
int32_t feederCalls = 0;
int32_t feederChannel = -1;

// The host's feeder: the whole file as one mono 16-bit segment starting at 0, then silence.
int32_t feeder(int32_t from, int32_t, int32_t channel) {
    ++feederCalls;
    feederChannel = channel;
    SmSegmentRecord r{};
    r.channel = channel;
    r.gainLeft = r.gainRight = 1.0f;
    if (from < kFileFrames) {
        r.path = scrubFile.c_str();
        r.start = 0;
        r.length = kFileFrames;
        r.bits = 16;
        r.kind = 2;
    } else {
        r.start = kFileFrames;
        r.length = 0x7FFFFFFF - kFileFrames;
    }
    return SM_append_segment(&r);
}

class Scrub : public ::testing::Test {
protected:
    void SetUp() override {
        clock_.emplace();
        std::vector<uint8_t> bytes(static_cast<size_t>(kFileFrames) * 2);
        for (int32_t n = 0; n < kFileFrames; ++n) {
            const auto v = static_cast<uint16_t>(fileSample(n));
            bytes[2 * n] = v & 0xFF;
            bytes[2 * n + 1] = v >> 8;
        }
        scrubFile = folder.write("scrub.raw", bytes);
        feederCalls = 0;
        ASSERT_EQ(engine_test::openOnFakeDriver(kBlock, 4, 32, 0x8000), 1);
        masterSetActive(smEngine.master, true);
    }
    void TearDown() override {
        SM_scrubFeedEnd();
        SM_close();
        engine_test::resetFakeParts();
        clock_.reset();
    }
    void settle() {
        (*clock_)->advance(40);
        (*clock_)->settle();
    }
    // Mixes `halves` halves and answers the main pair's left side as the driver got it.
    std::vector<int16_t> playHalves(int32_t halves, uint64_t* heap = nullptr) {
        std::vector<int16_t> out;
        for (int32_t h = 0; h < halves; ++h) {
            (*clock_)->advance(6);
            (*clock_)->settle();
            engine_test::AllocationScope scope;
            onBufferHalf(h & 1, 1);
            if (heap != nullptr) *heap += scope.heap();
            const auto* half = static_cast<const int16_t*>(engine_test::fakeDrivers.buffers[2].halves[h & 1]);
            out.insert(out.end(), half, half + kBlock);
        }
        return out;
    }
    static int32_t chainNodes(const SmScrubPlayer& p) {
        int32_t n = 0;
        for (const SmCacheNode* node = p.chain; node != nullptr; node = node->next) ++n;
        return n;
    }

    engine_test::DiskFolder folder{"scrub"};
    std::optional<plat::VirtualClockScope> clock_;
};

TEST_F(Scrub, StartingFillsTheWindowAroundTheTargetInWholeGrains) {
    SmFileCache& cache = *smEngine.trackManager->cache;
    cacheReserve(cache, 3);   // as stopped tracks hold
    const int32_t reserved = cache.reservedCount;
    ASSERT_GT(reserved, 0);
    ASSERT_EQ(SM_scrubFeedStart(1, 100000, feeder), 1);
    SmScrubPlayer* p = smScrubPlayer.load();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(feederChannel, 1);
    EXPECT_EQ(p->wantStart, 32768);
    EXPECT_EQ(p->wantEnd, 180224);
    ASSERT_NE(p->chain, nullptr);
    EXPECT_EQ(p->chain->start, 32768);
    int32_t end = 0;
    for (const SmCacheNode* n = p->chain; n != nullptr; n = n->next) {
        EXPECT_EQ(n->state.load(), kNodeReady) << n->start;
        EXPECT_EQ(n->track, 1);
        end = n->start + n->length;
    }
    EXPECT_EQ(end, 180224);
    EXPECT_EQ(cache.reservedCount, 0) << "the tracks' reservations are lifted";
    EXPECT_EQ(scrubFindSegment(*p, 5)->length, kFileFrames);

    // A move inside the grain changes nothing; a move of two grains trims the front and reads the back.
    const int32_t nodes = chainNodes(*p);
    SM_scrubFeedSetTime(100000 + 100);
    EXPECT_EQ(chainNodes(*p), nodes);
    SM_scrubFeedSetTime(100000 + 2 * 16384);
    settle();
    EXPECT_EQ(p->wantStart, 32768 + 2 * 16384);
    EXPECT_EQ(p->chain->start, p->wantStart);
    end = 0;
    for (const SmCacheNode* n = p->chain; n != nullptr; n = n->next) end = n->start + n->length;
    EXPECT_EQ(end, p->wantEnd);
    // Near the start the window begins at 0; beyond the file it is silence nodes.
    SM_scrubFeedSetTime(1000);
    settle();
    EXPECT_EQ(p->chain->start, 0);
    SM_scrubFeedSetTime(kFileFrames + 50000);
    settle();
    const SmCacheNode* last = p->chain;
    while (last->next != nullptr) last = last->next;
    EXPECT_EQ(last->buffered, 0);
    EXPECT_EQ(last->data, nullptr);
    EXPECT_NE(p->chain->data, nullptr) << "the window still begins inside the file";

    scrubEnd();
    EXPECT_EQ(smScrubPlayer.load(), nullptr);
    EXPECT_EQ(cache.reservedCount, reserved) << "given back";
    EXPECT_EQ(SM_scrubFeedEnd(), 1);   // locates the channels back and resumes the periodic work
}

TEST_F(Scrub, ThePlayFollowsTheTargetSmoothlyAndStopsWithinOneSample) {
    ASSERT_EQ(SM_scrubFeedStart(0, 50000, feeder), 1);
    SmScrubPlayer* p = smScrubPlayer.load();
    settle();
    // Target on the position: silence, speed 0.
    EXPECT_EQ(playHalves(2), std::vector<int16_t>(2 * kBlock, 0));
    EXPECT_EQ(p->speed, 0.0);
    SM_scrubFeedSetTime(50000 + 4096);
    uint64_t heap = 0;
    const std::vector<int16_t> heard = playHalves(1, &heap);
    EXPECT_EQ(heap, 0u);
    // The first block's speed: 0.2 x (0 + 4096 / 4096).
    EXPECT_DOUBLE_EQ(p->speed, 0.2);
    EXPECT_NEAR(p->position, 50000 + 0.2 * kBlock, 1e-6);
    // Each frame plays the file between two samples at the position of that frame, bit for bit
    // as the master converts its main pair.
    float left[kBlock];
    double position = 50000.0;
    for (int32_t f = 0; f < kBlock; ++f, position += 0.2) {
        const auto i = static_cast<int32_t>(std::floor(position));
        const double frac = position - i;
        left[f] = 0.0f + static_cast<float>(fileSample(i) * (1.0 / 32767.0) * (1.0 - frac) +
                                            fileSample(i + 1) * (1.0 / 32767.0) * frac);
    }
    const SmPortFormat format = outputPortFormat(0);
    std::vector<int16_t> expected(kBlock), other(kBlock);
    float peak = 0.0f;
    convertWithFormat(format, false, vectorUnit.load(), left, left, expected.data(), other.data(), kBlock,
                      SmPairScales{smEngine.master->portScale[0], smEngine.master->portScale[1], &peak, &peak});
    EXPECT_EQ(heard, expected);
    EXPECT_NE(heard[0], 0);
    EXPECT_GT(*stripByIndex(0)->peakCell, 0.0f);
    // The speed grows toward the target and the position never passes it by more than a sample.
    double last = p->position;
    for (int32_t h = 0; h < 1000; ++h) {
        playHalves(1);
        EXPECT_GE(p->position, last);
        EXPECT_LE(p->position, 50000 + 4096 + 1.0);
        last = p->position;
    }
    EXPECT_NEAR(p->position, 50000 + 4096, 1.0);
    EXPECT_EQ(playHalves(1), std::vector<int16_t>(kBlock, 0)) << "arrived: silence";
    // The heard position is the play position less the output latency at the current speed.
    p->speed = 1000.0;
    EXPECT_EQ(SM_scrubFeedSetTime(p->target.load()), 0) << "latency x speed exceeds the position";
    p->speed = 0.5;
    EXPECT_EQ(SM_scrubFeedSetTime(p->target.load()), std::lround(p->position - smEngine.outputLatency * 0.5));
    // The tracks produce nothing while the player runs, and appended segments go to it.
    EXPECT_TRUE(scrubPlayerActive());
}

TEST_F(Scrub, AppendedSegmentsMergeOnlyWhenTheyContinueEachOther) {
    ASSERT_EQ(SM_scrubFeedStart(2, 0, nullptr), 1);
    SmScrubPlayer* p = smScrubPlayer.load();
    struct Case { const char* path; int32_t start, fileOffset, length; uint16_t kind; int32_t segments; };
    const Case cases[] = {
        {"A", 1000, 0, 100, 2, 1},
        {"A", 1100, 100, 50, 2, 1},      // continues file and positions: merged
        {"A", 1150, 170, 50, 2, 2},      // a jump in the file
        {"B", 1200, 220, 50, 2, 3},      // another file
        {nullptr, 2000, 0, 10, 0, 4},
        {nullptr, 2010, 99, 10, 0, 4},   // silence merges by position only
        {"B", 1250, 270, 750, 2, 4},     // fills the gap: merged with the one before, not the silence after
    };
    for (const Case& c : cases) {
        SmSegmentRecord r{};
        r.channel = 2;
        r.path = c.path;
        r.start = c.start;
        r.fileOffset = c.fileOffset;
        r.length = c.length;
        r.kind = c.kind;
        r.bits = 16;
        ASSERT_EQ(SM_append_segment(&r), 1);
        int32_t n = 0;
        for (const SmScrubSegment* s = p->head.next; s != &p->tail; s = s->next) {
            if (s->next != &p->tail) EXPECT_LE(s->start, s->next->start);
            ++n;
        }
        EXPECT_EQ(n, c.segments) << c.start;
    }
    EXPECT_EQ(scrubFindSegment(*p, 1149)->length, 150);
    EXPECT_EQ(scrubFindSegment(*p, 1999)->start, 1200);
    EXPECT_EQ(scrubFindSegment(*p, 1999)->length, 800);
    EXPECT_EQ(scrubFindSegment(*p, 2019)->length, 20);
    EXPECT_EQ(scrubFindSegment(*p, 2020), nullptr);
    EXPECT_EQ(scrubFindSegment(*p, 999), nullptr);
}

TEST(ScrubSample, EachWidthIsReadAndInterpolatedTowardTheNextFrame) {
    SmCacheNode node;
    uint8_t data[32] = {};
    node.data = data;
    node.length = 2;
    auto set = [&](std::initializer_list<uint8_t> bytes) {
        std::memset(data, 0, sizeof data);
        std::copy(bytes.begin(), bytes.end(), data);
    };
    struct Case { int32_t bytes, channels; bool swapped; std::vector<uint8_t> frames; double first, second; };
    const Case cases[] = {
        {2, 1, false, {0x00, 0x40, 0x00, 0xC0}, 16384 / 32767.0, -16384 / 32767.0},
        {2, 1, true, {0x40, 0x00, 0xC0, 0x00}, 16384 / 32767.0, -16384 / 32767.0},
        {2, 2, false, {0x00, 0x40, 0x00, 0x20, 0xFF, 0xFF, 0x00, 0x00}, 12288 / 32767.0, -1 / 32767.0},
        {3, 1, false, {0x00, 0x00, 0x40, 0x01, 0x00, 0x80}, 4194304 / 8388607.0, -8388607 / 8388607.0},
        {3, 1, true, {0x40, 0x00, 0x00, 0x80, 0x00, 0x01}, 4194304 / 8388607.0, -8388607 / 8388607.0},
        {3, 2, false, {0x00, 0x00, 0x40, 0x11, 0x22, 0x33, 0x00, 0x00, 0xC0, 0, 0, 0}, 4194304 / 8388607.0, -4194304 / 8388607.0},
        {1, 1, false, {0x7F, 0x81}, 1.0, -1.0},
        {1, 2, false, {0x40, 0x11, 0xC0, 0x22}, 64 / 127.0, -64 / 127.0},   // a byte per channel and frame
        {33, 2, false, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0x80, 0xBF, 0, 0, 0x80, 0xBF}, 0.75, -1.0},
        {5, 1, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        node.bytesPerSample = c.bytes;
        node.channels = c.channels;
        node.swapped = c.swapped;
        set({});
        std::copy(c.frames.begin(), c.frames.end(), data);
        EXPECT_FLOAT_EQ(scrubSample(node, 0, 0.0), static_cast<float>(c.first)) << c.bytes << "/" << c.channels;
        EXPECT_FLOAT_EQ(scrubSample(node, 0, 0.25), static_cast<float>(c.first * 0.75 + c.second * 0.25)) << c.bytes;
        // The node's last frame is not mixed with what lies beyond it.
        EXPECT_FLOAT_EQ(scrubSample(node, 1, 0.5), static_cast<float>(c.second)) << c.bytes;
    }
}

}  // namespace scrub_player_test
