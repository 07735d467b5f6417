// The offline mixdown through the whole engine on the fake DRAV driver: a host process writes a
// known signal into the main pair at the position the progress callback announces, and the
// bytes handed to the write callback must be that signal packed by the mixdown writer with the
// main pair's scales, block after block, in every destination layout and rate; a refused write
// stops the run; the engine is put back afterwards; the driver's halves during a run play the
// monitor pair (or silence) and allocate nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/disk/file_cache.h"
#include "engine/driver/driver_host.h"
#include "engine/master/master_processor.h"
#include "engine/master/mixdown_writer.h"
#include "engine/master/offline_mixdown.h"
#include "engine/strip/track_manager.h"
#include "engine/tests/alloc_counter.h"
#include "engine/tests/fake_engine_parts.h"
#include "platform/base/clock.h"

namespace offline_mixdown_test {

constexpr int32_t kBlock = 256;
constexpr int32_t kLocated = 777;

float leftSample(int32_t n) { return 0.8f * static_cast<float>(std::sin(n * 0.031)) + (n % 5 == 0 ? 0.9f : 0.0f); }
float rightSample(int32_t n) { return 0.6f * static_cast<float>(std::cos(n * 0.017)) - 0.0005f * (n % 11); }

// What the run handed out, gathered by the callbacks.
struct RunLog {
    int32_t nextPosition = 0;
    std::vector<int32_t> positions, frames;
    std::vector<uint8_t> bytes[2];
    std::vector<int32_t> writeSizes[2];
    int32_t refuseWhich = -1;        // the destination whose first write answers 0
    bool driverHalves = false;       // a driver half between the blocks
    int32_t halves = 0;
    std::vector<uint8_t> played[2];  // ports 0 and 1, one block per half
    uint64_t heap = 0;
    int32_t engineBlocks = 0;
};
RunLog run;

void mainPairProcess() {
    float* left = SM_getMasterBuffer(0);
    float* right = SM_getMasterBuffer(1);
    for (int32_t i = 0; i < kBlock; ++i) {
        left[i] = leftSample(run.nextPosition + i);
        right[i] = rightSample(run.nextPosition + i);
    }
}

void progress(int32_t position, int32_t frames) {
    run.positions.push_back(position);
    run.frames.push_back(frames);
    run.nextPosition = position;
    if (!run.driverHalves) return;
    const int32_t half = run.halves++ & 1;
    {
        engine_test::AllocationScope scope;
        onBufferHalf(half, 1);
        run.heap += scope.heap();
        run.engineBlocks += scope.engineBlocks();
    }
    for (int32_t side = 0; side < 2; ++side) {
        const auto* out = static_cast<const uint8_t*>(engine_test::fakeDrivers.buffers[2 + side].halves[half]);
        run.played[side].insert(run.played[side].end(), out, out + kBlock * 2);
    }
}

int16_t write(int16_t which, void* bytes, int32_t count) {
    if (which == run.refuseWhich) return 0;
    const auto* b = static_cast<const uint8_t*>(bytes);
    run.bytes[which].insert(run.bytes[which].end(), b, b + count);
    run.writeSizes[which].push_back(count);
    return 1;
}

class OfflineMixdown : public ::testing::Test {
protected:
    void SetUp() override {
        engine_test::resetFakeParts();
        engine_test::fakeWorkingDriver(kSmDefaultDriverName, kBlock, 44100);
        SmOpenRecord r{};
        r.channels = 0;
        ASSERT_EQ(SM_open(&r), 1);
        ASSERT_EQ(SM_addProcess(mainPairProcess), 1);
        SM_posit(kLocated);
        masterSetActive(smEngine.master, true);
        run = RunLog{};
    }
    void TearDown() override {
        SM_removeProcess(mainPairProcess);
        SM_close();
        engine_test::resetFakeParts();
    }
    // The engine as it was before the run.
    void expectPutBack() {
        EXPECT_EQ(SM_getPosition(), kLocated);
        EXPECT_FALSE(smEngine.offline.load());
        EXPECT_TRUE(masterIsActive(smEngine.master));
        EXPECT_EQ(smEngine.trackManager->words.running, 0);
        EXPECT_EQ(smEngine.master->monitorLeft.load(), nullptr);
    }
    static SmOfflineRecord job(int32_t start, int32_t end, int32_t bytes, bool mono, bool interleaved, bool little,
                               bool unsignedBytes, uint32_t target = 44100) {
        SmOfflineRecord j{};
        j.progress = progress;
        j.write = write;
        j.start = start;
        j.end = end;
        j.sourceRate = 44100;
        j.targetRate = target;
        j.sampleBytes = bytes;
        j.mono = mono;
        j.interleaved = interleaved;
        j.littleEndian = little;
        j.unsignedBytes = unsignedBytes;
        return j;
    }
    plat::VirtualClockScope clock;
};

// Without audio channels everything counts as ready: one chunk from the start to the end, less
// the ready span's remainder modulo the block, plus a block.
int32_t renderedFrames(int32_t start, int32_t end) { return end - start - (kSmEndPosition - start) % kBlock + kBlock; }

TEST_F(OfflineMixdown, TheMainPairArrivesPackedByTheWriterInEveryLayoutAndRate) {
    struct Case {
        const char* name;
        int32_t start, end, bytes;
        bool mono, interleaved, little, unsignedBytes;
        uint32_t target;
        int32_t chunkFrames;   // frames per write call
    };
    const Case cases[] = {
        {"16-bit interleaved little-endian", 1000, 4000, 2, false, true, true, false, 44100, 64 * kBlock},
        {"24-bit separate big-endian, several writes", 300, 30000, 3, false, false, false, false, 44100, 42 * kBlock},
        {"8-bit unsigned mono", 0, 2000, 1, true, false, false, true, 44100, 128 * kBlock},
        {"16-bit separate, half the rate", 512, 5000, 2, false, false, true, false, 22050, 64 * kBlock},
        {"16-bit interleaved, twice the rate", 100, 3000, 2, false, true, true, false, 88200, 4 * kBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run = RunLog{};
        SmOfflineRecord j = job(c.start, c.end, c.bytes, c.mono, c.interleaved, c.little, c.unsignedBytes, c.target);
        const int32_t result = SM_processOffline(&j);

        // The blocks follow each other from the start, whole blocks but the last.
        const int32_t rendered = renderedFrames(c.start, c.end);
        ASSERT_FALSE(run.positions.empty());
        int32_t at = c.start;
        for (size_t k = 0; k < run.positions.size(); ++k) {
            EXPECT_EQ(run.positions[k], at);
            at += run.frames[k];
            if (k + 1 < run.positions.size()) EXPECT_EQ(run.frames[k], kBlock);
        }
        EXPECT_EQ(at - c.start, rendered);

        // The same stream through a writer of its own, block by block.
        const bool two = !c.mono && !c.interleaved;
        const int32_t frameBytes = c.interleaved && !c.mono ? 2 * c.bytes : c.bytes;
        SmResampler state;
        std::vector<uint8_t> expected[2];
        int32_t frames = 0;
        for (size_t k = 0; k < run.positions.size(); ++k) {
            std::vector<float> left(kBlock), right(kBlock), spareL(4 * kBlock), spareR(4 * kBlock);
            for (int32_t i = 0; i < kBlock; ++i) {
                left[i] = leftSample(run.positions[k] + i);
                right[i] = rightSample(run.positions[k] + i);
            }
            std::vector<uint8_t> d1(8 * kBlock * 3), d2(8 * kBlock * 3);
            SmMixdownBlock b;
            b.left = left.data();
            b.right = right.data();
            b.destination1 = d1.data();
            b.destination2 = d2.data();
            b.spareLeft = spareL.data();
            b.spareRight = spareR.data();
            b.factorLeft = smEngine.master->portScale[0];
            b.factorRight = smEngine.master->portScale[1];
            b.sourceRate = 44100;
            b.targetRate = c.target;
            b.frames = run.frames[k];
            b.bytesPerSample = c.bytes;
            b.mono = c.mono;
            b.interleaved = c.interleaved;
            b.littleEndian = c.little;
            b.unsignedBytes = c.unsignedBytes;
            const int32_t w = writeMixdownBlock(state, b);
            ASSERT_GT(w, 0);
            frames += w;
            expected[0].insert(expected[0].end(), d1.begin(), d1.begin() + w * frameBytes);
            if (two) expected[1].insert(expected[1].end(), d2.begin(), d2.begin() + w * frameBytes);
        }
        EXPECT_EQ(result, frames);
        EXPECT_NEAR(frames, rendered * (c.target / 44100.0), 2.0);
        for (int32_t d = 0; d < 2; ++d) {
            EXPECT_TRUE(run.bytes[d] == expected[d]) << "destination " << d;
            for (int32_t size : run.writeSizes[d]) EXPECT_LE(size, frameBytes * c.chunkFrames * c.target / 44100 + 2 * frameBytes);
        }
        EXPECT_EQ(run.writeSizes[1].empty(), !two);
        const size_t chunks = (rendered + c.chunkFrames - 1) / c.chunkFrames;
        EXPECT_EQ(run.writeSizes[0].size(), chunks);
        expectPutBack();
    }
}

TEST_F(OfflineMixdown, ARefusedWriteStopsTheRunAfterWhatWasWritten) {
    struct Case {
        int32_t refuse;
        size_t firstWrites, secondWrites;
    };
    // 24-bit separate stereo in several chunks: the first chunk's writes and no more.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 0}}) {
        SCOPED_TRACE(c.refuse);
        run = RunLog{};
        run.refuseWhich = c.refuse;
        SmOfflineRecord j = job(0, 40000, 3, false, false, true, false);
        EXPECT_EQ(SM_processOffline(&j), kOfflineWriteRefused);
        EXPECT_EQ(run.writeSizes[0].size(), c.firstWrites);
        EXPECT_EQ(run.writeSizes[1].size(), c.secondWrites);
        EXPECT_EQ(run.positions.size(), size_t{42});   // one chunk's blocks were rendered
        expectPutBack();
    }
}

TEST_F(OfflineMixdown, RangesAndJobsThatRenderNothing) {
    struct Case {
        const char* name;
        SmOfflineRecord job;
        int32_t result;
    };
    const Case cases[] = {
        {"end at the start", job(5000, 5000, 2, false, true, true, false), 0},
        {"end before the start", job(5000, 100, 2, false, true, true, false), 0},
        {"sample size 4", job(0, 1000, 4, false, true, true, false), 0},
        {"a target rate past 100 x the source", job(0, 1000, 2, false, true, true, false, 4410001), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run = RunLog{};
        SmOfflineRecord j = c.job;
        EXPECT_EQ(SM_processOffline(&j), c.result);
        EXPECT_TRUE(run.positions.empty());
        EXPECT_TRUE(run.bytes[0].empty());
        expectPutBack();
    }
    // Without a write callback the mix is still rendered.
    run = RunLog{};
    SmOfflineRecord j = job(0, 1000, 2, false, true, true, false);
    j.write = nullptr;
    EXPECT_EQ(SM_processOffline(&j), renderedFrames(0, 1000));
    EXPECT_FALSE(run.positions.empty());
    EXPECT_EQ(SM_processOffline(nullptr), 0);
}

TEST_F(OfflineMixdown, TheDriverPlaysTheRenderedBlocksOnlyForSeparate16BitLittleEndian) {
    for (const bool interleaved : {false, true}) {
        SCOPED_TRACE(interleaved ? "interleaved" : "separate");
        run = RunLog{};
        run.driverHalves = true;
        SmOfflineRecord j = job(0, 8 * kBlock, 2, false, interleaved, true, false);
        j.monitor = 1;
        ASSERT_GT(SM_processOffline(&j), 0);
        EXPECT_EQ(run.heap, 0u) << "heap allocations on the driver's thread";
        EXPECT_EQ(run.engineBlocks, 0) << "engine blocks taken on the driver's thread";
        const size_t blockBytes = kBlock * 2;
        ASSERT_GE(run.halves, 8);
        for (int32_t side = 0; side < 2; ++side) {
            // The half before block k's mix plays block k - 1; the first plays silence.
            std::vector<uint8_t> expected(blockBytes, 0);
            if (!interleaved)
                expected.insert(expected.end(), run.bytes[side].begin(),
                                run.bytes[side].begin() + static_cast<std::ptrdiff_t>(blockBytes) * (run.halves - 1));
            else
                expected.resize(blockBytes * run.halves, 0);
            EXPECT_TRUE(run.played[side] == expected) << "port " << side;
        }
        expectPutBack();
    }
}

}  // namespace offline_mixdown_test
