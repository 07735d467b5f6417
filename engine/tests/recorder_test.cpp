// The recorder on an engine opened on a fake driver with two 16-bit inputs, on the virtual
// clock: the driver's halves are called on the test's thread with patterned input, the disk
// thread writes the record files, and the files must hold exactly the input from the trigger on.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/disk/file_cache.h"
#include "engine/disk/recorder.h"
#include "engine/driver/driver_host.h"
#include "engine/master/master_processor.h"
#include "engine/strip/mix_kernels.h"
#include "engine/strip/track_manager.h"
#include "engine/tests/alloc_counter.h"
#include "engine/tests/disk_fixtures.h"
#include "engine/tests/fake_engine_parts.h"
#include "platform/base/clock.h"

namespace recorder_test {

using engine_test::fakeDrivers;
constexpr int32_t kBlock = 256;
constexpr int32_t kHeader = 44;
constexpr int32_t kNodeBytes = 4096;

// Channels take the driver's inputs in turn (0, 1, 0, 1). Input sample n of driver input `input`: no two nearby alike, both bytes varying.
int16_t inputSample(int32_t input, int32_t n) { return static_cast<int16_t>(n * 611 + input * 9973 + (n >> 3)); }

std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Recorder : public ::testing::Test {
protected:
    void SetUp() override {
        clock_.emplace();
        ASSERT_NO_FATAL_FAILURE(open(kBlock));
    }
    // The engine on a fake driver whose halves hold `halfFrames` frames.
    void open(int32_t halfFrames) {
        half_ = halfFrames;
        engine_test::resetFakeParts();
        engine_test::fakeWorkingDriver(kSmDefaultDriverName, halfFrames, 44100);
        fakeDrivers.specs[kSmDefaultDriverName].inputLatency = 300;
        smEngine.recordEnable.clearAll();
        SmOpenRecord r{};
        r.channels = 4;
        r.fileBuffers = 24;
        r.bufferBytes = kNodeBytes;
        ASSERT_EQ(SM_open(&r), 1);
        SM_set_reference(&reference);
        masterSetActive(smEngine.master, true);
        recorder = smEngine.recorder;
        ASSERT_NE(recorder, nullptr);
        SM_error(&queueError);
    }
    void TearDown() override {
        SM_stop();
        SM_close();
        smEngine.keptReference = nullptr;
        useDefaultReference();
        smEngine.recordEnable.clearAll();
        engine_test::resetFakeParts();
        clock_.reset();
    }

    // The driver's input half `half` filled with the samples of driver half number `n`.
    void fillInputs(int32_t n) {
        int32_t entry = 0;
        for (const DravBufferInfo& b : fakeDrivers.buffers) {
            if (b.isInput == 0) continue;
            auto* s = static_cast<int16_t*>(b.halves[n & 1]);
            for (int32_t i = 0; i < half_; ++i) s[i] = inputSample(entry, n * half_ + i);
            ++entry;
        }
    }
    // Halves [first, first + count) with their input, the engine's threads given their time;
    // answers the heap allocations the halves made on the driver's thread.
    uint64_t playHalves(int32_t first, int32_t count) {
        uint64_t heap = 0;
        for (int32_t n = first; n < first + count; ++n) {
            fillInputs(n);
            (*clock_)->advance(6);
            (*clock_)->settle();
            fakeDrivers.specs[kSmDefaultDriverName].position = int64_t{n} * half_;
            engine_test::AllocationScope scope;
            onBufferHalf(n & 1, 1);
            heap += scope.heap();
        }
        (*clock_)->advance(40);
        (*clock_)->settle();
        return heap;
    }
    // The bytes the inputs gave in frames [first, last), in the file's layout.
    static std::vector<uint8_t> expected(std::vector<int32_t> inputs, int32_t first, int32_t last, bool reverse) {
        std::vector<uint8_t> out;
        for (int32_t n = first; n < last; ++n)
            for (int32_t input : inputs) {
                const auto v = static_cast<uint16_t>(inputSample(input, n));
                const uint8_t lo = v & 0xFF, hi = v >> 8;
                out.push_back(reverse ? hi : lo);
                out.push_back(reverse ? lo : hi);
            }
        return out;
    }
    std::string recordFile(const std::string& name) {
        std::vector<uint8_t> header(kHeader, 0xEE);
        return folder.write(name, header);
    }
    uint32_t errors() { return static_cast<uint32_t>(SM_error(&queueError)) & ~static_cast<uint32_t>(kSmErrorHalfOutOfStep); }

    int32_t hostClock = 0;
    SmReferenceRecord reference{&hostClock, 0, 0, 0, 0, 0, 0, 0, 0};
    SmRecorder* recorder = nullptr;
    int32_t queueError = 0;
    int32_t half_ = kBlock;   // frames of a driver half
    engine_test::DiskFolder folder{"recorder"};

private:
    std::optional<plat::VirtualClockScope> clock_;
};

TEST_F(Recorder, FilesHoldTheInputFromTheTriggerOnInEachLayoutAndByteOrder) {
    struct Case { bool stereo, reverse, preCapture; };
    const Case cases[] = {{false, false, true}, {false, true, true}, {true, false, true}, {true, true, false}};
    int32_t half = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stereo " << c.stereo << " reverse " << c.reverse << " pre " << c.preCapture);
        ASSERT_EQ(SM_setStereo(0, c.stereo ? 1 : 0), 1);
        ASSERT_EQ(SM_setRecordReverseEndian(c.reverse ? 1 : 0), 1);
        const std::string name = "take" + std::to_string(half);
        ASSERT_EQ(SM_set_recfile(recordFile(name).c_str(), kHeader, 0), 1);
        ASSERT_EQ(SM_record_enable(1, 0), 1);
        SM_posit(0);
        ASSERT_EQ(SM_start(), 0);
        playHalves(half, 3);
        half += 3;
        hostClock = 1234 + half;
        EXPECT_EQ(SM_record(1, 0b1), 0b1);
        EXPECT_EQ(SM_isRecording(), 0) << "the trigger waits for the next block";
        if (!c.preCapture) recorderSetPreCapture(false);
        EXPECT_EQ(playHalves(half, 1), 0u) << "heap allocations on the driver's thread";
        const int32_t position = smEngine.trackManager->words.current;   // that half's position
        EXPECT_EQ(SM_isRecording(), 1);
        // The trigger: the block of the half before (when captured) and the input latency back.
        EXPECT_EQ(SM_getRecordTriggerSamples(), 300);
        EXPECT_EQ(reference.recordPosition, position - 300 - (c.preCapture ? kBlock : 0));
        EXPECT_EQ(reference.clockAtPunch, 1234 + half);
        EXPECT_EQ(recorder->preFrames, c.preCapture ? kBlock : 0);
        const int32_t firstHalf = c.preCapture ? half - 1 : half;
        playHalves(half + 1, 12);
        half += 13;
        // Whole nodes so far; the partial one follows the punch-out.
        const int32_t frameBytes = c.stereo ? 4 : 2;
        const int32_t written = (half - firstHalf) * kBlock * frameBytes;
        EXPECT_EQ(SM_getRecordedBytes(0), written - written % kNodeBytes);
        EXPECT_EQ(SM_record(0, 0b1), 0);
        EXPECT_EQ(SM_isRecording(), 0);
        EXPECT_EQ(SM_getRecordedBytes(0), written);
        SM_stop();
        playHalves(half, 2);
        half += 2;
        const std::vector<uint8_t> file = fileBytes(folder.host() / name);
        ASSERT_EQ(file.size(), static_cast<size_t>(kHeader + written));
        EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + kHeader), std::vector<uint8_t>(kHeader, 0xEE));
        const std::vector<int32_t> inputs = c.stereo ? std::vector<int32_t>{0, 1} : std::vector<int32_t>{0};
        EXPECT_TRUE(std::vector<uint8_t>(file.begin() + kHeader, file.end()) == expected(inputs, firstHalf * kBlock, (half - 2) * kBlock, c.reverse));
        EXPECT_EQ(errors(), 0u);
        EXPECT_EQ(recorder->armedSet.any(), false) << "the punch-out closed the file";
    }
}

TEST_F(Recorder, NamingArmingAndTheExportsAnswersFollowTheChannelRange) {
    char path[kSmPathBytes];
    int32_t offset = -1;
    // No file: the channel does not arm.
    ASSERT_EQ(SM_record_enable(1, 1), 1);
    EXPECT_EQ(SM_record(1, 0b10), 0b10);
    EXPECT_FALSE(smEngine.trackManager->recording.test(1));
    EXPECT_FALSE(recorderArm(1, false));
    // Out of range or closed: refusals with empty answers.
    const std::string file = recordFile("named");
    EXPECT_EQ(SM_set_recfile(file.c_str(), 8, 4), 0);
    EXPECT_EQ(SM_set_recfile(file.c_str(), 8, -1), 0);
    std::memset(path, 'x', sizeof path);
    EXPECT_EQ(SM_get_recfile(path, &offset, 4), 0);
    EXPECT_EQ(path[0], '\0');
    EXPECT_EQ(path[kSmPathBytes - 1], '\0');
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(SM_getRecordedBytes(9), 0);

    ASSERT_EQ(SM_set_recfile(file.c_str(), 8, 1), 1);
    EXPECT_EQ(SM_get_recfile(path, &offset, 1), 1);
    EXPECT_EQ(std::string(path), file);
    EXPECT_EQ(offset, 8);
    EXPECT_FALSE(recorderArm(1, true)) << "an odd channel is no stereo pair";
    EXPECT_TRUE(recorderArm(1, false));
    EXPECT_TRUE(recorderArm(1, false));
    EXPECT_TRUE(recorder->armedSet.test(1));
    EXPECT_TRUE(recorderPunchIn(1));
    EXPECT_EQ(SM_getRecordedBytes(1), 0);
    // A null path disarms and empties the name.
    EXPECT_EQ(SM_set_recfile(nullptr, 0, 1), 1);
    EXPECT_FALSE(recorder->armedSet.test(1));
    EXPECT_FALSE(recorder->punchedSet.test(1));
    EXPECT_EQ(SM_get_recfile(path, &offset, 1), 1);
    EXPECT_EQ(path[0], '\0');
    EXPECT_FALSE(recorderHasPath(1));

    struct Format { int32_t format, answer; };
    for (const Format f : {Format{2, 1}, Format{1, 0}, Format{0, 0}, Format{3, 0}}) EXPECT_EQ(SM_setRecordFormat(f.format), f.answer);
    // Record channels follow the audio channels.
    EXPECT_EQ(SM_addChannels(3), 1);
    EXPECT_EQ(recorder->count, 7);
    EXPECT_EQ(SM_set_recfile(file.c_str(), 0, 6), 1);
    EXPECT_EQ(SM_removeChannels(2), 1);
    EXPECT_EQ(recorder->count, 5);
    EXPECT_EQ(SM_set_recfile(file.c_str(), 0, 6), 0);
    SM_close();
    EXPECT_EQ(SM_setRecordFormat(2), 0);
    EXPECT_EQ(SM_set_recfile(file.c_str(), 0, 0), 0);
    EXPECT_EQ(SM_getRecordTriggerSamples(), 0);
    EXPECT_EQ(SM_isRecording(), 0);
}

TEST_F(Recorder, AFailedWriteStopsEveryChannelUntilTheNextPunchIn) {
    // Writes to this device always fail (no space left).
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string full = engine_test::enginePath("/dev/full");
    const std::string good = recordFile("good");
    ASSERT_EQ(SM_set_recfile(full.c_str(), 0, 0), 1);
    ASSERT_EQ(SM_set_recfile(good.c_str(), kHeader, 2), 1);
    ASSERT_EQ(SM_record_enable(1, 0), 1);
    ASSERT_EQ(SM_record_enable(1, 2), 1);
    SM_posit(0);
    ASSERT_EQ(SM_start(), 0);
    playHalves(0, 2);
    EXPECT_EQ(SM_record(1, 0b101), 0b101);
    playHalves(2, 20);   // the first nodes fill and fail; then nothing more is written
    EXPECT_TRUE(recorder->failed.load());
    const uint32_t bits = errors();
    EXPECT_EQ(bits & (kSmErrorRecordWrite | kSmErrorDiskRequest | kSmErrorDiskWrite),
              static_cast<uint32_t>(kSmErrorRecordWrite | kSmErrorDiskRequest | kSmErrorDiskWrite));
    EXPECT_EQ(queueError, -1);
    const int32_t before = SM_getRecordedBytes(2);
    playHalves(22, 20);
    EXPECT_EQ(SM_getRecordedBytes(2), before);
    // A new punch-in writes again, from the start offset.
    EXPECT_EQ(SM_record(0, 0b101), 0);
    ASSERT_EQ(SM_record_enable(1, 2), 1);
    EXPECT_EQ(SM_record(1, 0b100), 0b100);
    EXPECT_FALSE(recorder->failed.load());
    playHalves(42, 20);
    EXPECT_GT(SM_getRecordedBytes(2), 0);
    EXPECT_EQ(SM_record(0, 0b100), 0);
    playHalves(62, 2);
    EXPECT_EQ(fileBytes(folder.host() / "good").size(), static_cast<size_t>(kHeader + SM_getRecordedBytes(2)));
}

// A half that SM_record punches channel 0 in during, after its block 1; -1: none.
int32_t punchDuringHalf = -1;
int32_t halvesSeen = 0;
void takeInputAndPunch() {
    recorderWriteBlock();
    if (smEngine.master->subBlock == 0) ++halvesSeen;
    if (halvesSeen - 1 == punchDuringHalf && smEngine.master->subBlock == 1) {
        EXPECT_EQ(SM_record(1, 0b1), 0b1);
    }
}

// A driver buffer longer than the engine's longest block: halves of four blocks. The take
// begins with the block just before the one the trigger comes in (the other half's last, or
// the one before in the same half), goes on without a gap, and its position is that block's.
TEST_F(Recorder, InHalvesOfSeveralBlocksTheTakeBeginsWithTheBlockJustBeforeTheTrigger) {
    constexpr int32_t kSubBlock = 1378, kSubBlocks = 4, kHalf = kSubBlock * kSubBlocks;
    SM_close();
    ASSERT_NO_FATAL_FAILURE(open(kHalf));
    ASSERT_EQ(smEngine.blockSize, kSubBlock);
    ASSERT_EQ(smEngine.blocksPerHalf, kSubBlocks);
    masterLinks.recorderTakeInput = takeInputAndPunch;
    int32_t half = 0;
    for (const int32_t triggerBlock : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "trigger in block " << triggerBlock);
        const std::string name = "blocks" + std::to_string(triggerBlock);
        ASSERT_EQ(SM_set_recfile(recordFile(name).c_str(), kHeader, 0), 1);
        ASSERT_EQ(SM_record_enable(1, 0), 1);
        SM_posit(0);
        ASSERT_EQ(SM_start(), 0);
        playHalves(half, 3);
        half += 3;
        halvesSeen = half;
        punchDuringHalf = triggerBlock == 0 ? -1 : half;
        if (triggerBlock == 0) {
            EXPECT_EQ(SM_record(1, 0b1), 0b1);
        }
        playHalves(half, 1);
        const int32_t position = smEngine.trackManager->words.current + triggerBlock * kSubBlock;
        EXPECT_EQ(SM_isRecording(), 1);
        EXPECT_EQ(SM_getRecordTriggerSamples(), 300);
        EXPECT_EQ(reference.recordPosition, position - 300 - kSubBlock);
        EXPECT_EQ(recorder->preFrames, kSubBlock);
        const int32_t first = half * kHalf + triggerBlock * kSubBlock - kSubBlock;
        playHalves(half + 1, 6);
        half += 7;
        EXPECT_EQ(SM_record(0, 0b1), 0);
        SM_stop();
        playHalves(half, 2);
        half += 2;
        const std::vector<uint8_t> file = fileBytes(folder.host() / name);
        ASSERT_EQ(file.size(), static_cast<size_t>(kHeader + 2 * ((half - 2) * kHalf - first)));
        EXPECT_TRUE(std::vector<uint8_t>(file.begin() + kHeader, file.end()) == expected({0}, first, (half - 2) * kHalf, false));
        EXPECT_EQ(errors(), 0u);
    }
    punchDuringHalf = -1;
}

// The main pair of every block since the capture began.
std::vector<float> capturedLeft;
void captureMain() {
    const float* l = SM_getMasterBuffer(0);
    capturedLeft.insert(capturedLeft.end(), l, l + smEngine.blockSize);
}

TEST_F(Recorder, TwoSecondsRecordedPlayBackOnATrackAsTheInputWas) {
    const std::string path = recordFile("round");
    ASSERT_EQ(SM_set_recfile(path.c_str(), kHeader, 0), 1);
    ASSERT_EQ(SM_record_enable(1, 0), 1);
    SM_posit(0);
    ASSERT_EQ(SM_start(), 0);
    playHalves(0, 2);
    EXPECT_EQ(SM_record(1, 0b1), 0b1);
    const int32_t halves = (2 * 44100 + kBlock - 1) / kBlock;
    playHalves(2, halves);
    EXPECT_EQ(SM_record(0, 0b1), 0);
    SM_stop();
    playHalves(2 + halves, 2);
    const int32_t frames = SM_getRecordedBytes(0) / 2;
    ASSERT_EQ(frames, (halves + 1) * kBlock);   // with the block of the half before the trigger
    ASSERT_EQ(fileBytes(folder.host() / "round").size(), static_cast<size_t>(kHeader + 2 * frames));

    // Played from song position 0 on channel 2 (at unity gain): the 16-bit samples come back.
    ASSERT_EQ(SM_add_segment(2, path.c_str(), 0, 0, frames, kHeader, 2), 1);
    SM_setExternalProcess(captureMain);
    SM_posit(0);
    playHalves(4 + halves, 4);
    capturedLeft.clear();
    ASSERT_EQ(SM_start(), 0);
    playHalves(8 + halves, halves + 4);
    SM_setExternalProcess(nullptr);
    ASSERT_GE(capturedLeft.size(), static_cast<size_t>(frames));
    int32_t mismatches = 0, firstMismatch = -1;
    for (int32_t i = 0; i < frames; ++i) {
        const auto played = static_cast<int32_t>(std::lround(capturedLeft[i] / kSm16BitScale));
        if (played != inputSample(0, kBlock + i) && mismatches++ == 0) firstMismatch = i;
    }
    EXPECT_EQ(mismatches, 0) << "first at frame " << firstMismatch;
}

// A channel punched in while the transport stands located (as a take that starts when a
// count-in ends, before the scheduled start): it records from the start on, the trigger given
// by the start, and the file holds the input from the block before the trigger.
TEST_F(Recorder, AChannelPunchedInBeforeTheStartRecordsFromTheStart) {
    const std::string path = recordFile("waited");
    ASSERT_EQ(SM_set_recfile(path.c_str(), kHeader, 0), 1);
    ASSERT_EQ(SM_record_enable(1, 0), 1);
    SM_posit(0);
    playHalves(0, 2);
    EXPECT_EQ(SM_record(1, 0b1), 0b1);
    playHalves(2, 2);
    EXPECT_EQ(SM_getRecordedBytes(0), 0) << "nothing before the start";
    ASSERT_EQ(SM_start(), 0);
    playHalves(4, 1);
    EXPECT_EQ(SM_isRecording(), 1);
    playHalves(5, 20);
    EXPECT_EQ(SM_record(0, 0b1), 0);
    SM_stop();
    playHalves(25, 2);
    const int32_t frames = SM_getRecordedBytes(0) / 2;
    EXPECT_EQ(frames, 22 * kBlock) << "the start's half, the 20 after it and the block before";
    const std::vector<uint8_t> file = fileBytes(folder.host() / "waited");
    ASSERT_EQ(file.size(), static_cast<size_t>(kHeader + 2 * frames));
    EXPECT_TRUE(std::vector<uint8_t>(file.begin() + kHeader, file.end()) == expected({0}, 3 * kBlock, 25 * kBlock, false));
    EXPECT_EQ(errors(), 0u);
}

TEST(RecordSamples, EveryWidthIsCopiedOrReversedIntoItsSlot) {
    const uint8_t src[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case { int32_t bytes, stride; bool reverse; std::vector<uint8_t> out; };
    const Case cases[] = {
        {2, 1, false, {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
        {2, 1, true, {2, 1, 4, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
        {3, 1, true, {3, 2, 1, 6, 5, 4, 0, 0, 0, 0, 0, 0}},
        {4, 1, true, {4, 3, 2, 1, 8, 7, 6, 5, 0, 0, 0, 0}},
        {2, 2, false, {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0}},
        {3, 2, true, {3, 2, 1, 0, 0, 0, 6, 5, 4, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dst(12, 0);
        copyRecordSamples(dst.data(), src, 2, c.bytes, c.stride, c.reverse);
        EXPECT_EQ(dst, c.out) << c.bytes << " bytes, stride " << c.stride << ", reverse " << c.reverse;
    }
}

}  // namespace recorder_test
