// The metronome click: its built-in sounds, its two queues and what it mixes into each block,
// alone over transport words of the test's own, and through an engine opened on a fake driver.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/driver/driver_host.h"
#include "engine/master/click.h"
#include "engine/master/master_processor.h"
#include "engine/master/output_conversion.h"
#include "engine/master/vector_unit.h"
#include "engine/tests/alloc_counter.h"
#include "engine/tests/fake_engine_parts.h"
#include "platform/base/clock.h"

namespace click_test {

constexpr int32_t kBlock = 256;

// The built-in sound as its definition gives it, sample by sample.
std::vector<float> referenceSound(int32_t rate, int32_t which) {
    int32_t period = static_cast<int32_t>(std::lround(rate * 24.0 / 44100.0)) & ~1;
    if (which == 1) period *= 2;
    const double d = 3000 * std::min(rate / 44100.0, 1.0);
    const double k = (0x7FFF / 32768.0) / d;
    std::vector<float> s(3000, 0.0f);
    for (int32_t i = 0; i < std::min<int32_t>(std::lround(d), 3000); ++i) {
        const int32_t r = i % period;
        if (r < period / 4) s[i] = static_cast<float>((d - i) * k);
        else if (r < period / 2) s[i] = static_cast<float>(-(d - i) * k);
    }
    return s;
}

TEST(ClickSound, BuiltInSoundsArePulseTrainsOfTheirPeriodFadingOverTheirLength) {
    struct Case { int32_t rate, firstPeriod, used; };
    const Case cases[] = {{44100, 24, 3000}, {22050, 12, 1500}, {48000, 26, 3000}, {96000, 52, 3000}};
    for (const Case& c : cases) {
        for (int32_t which = 0; which < 2; ++which) {
            std::vector<float> sound(3000, 9.0f);
            EXPECT_EQ(synthesiseClick(sound.data(), 3000, 0x7FFF, which, c.rate), c.used) << c.rate;
            EXPECT_TRUE(sound == referenceSound(c.rate, which)) << c.rate << " sound " << which;
            const int32_t period = c.firstPeriod * (which + 1);
            // A quarter period up, a quarter down, half a period of silence.
            EXPECT_GT(sound[period + period / 4 - 1], 0.0f);
            EXPECT_LT(sound[period + period / 4], 0.0f);
            EXPECT_EQ(sound[period + period / 2], 0.0f);
            EXPECT_EQ(sound[period + period - 1], 0.0f);
            if (c.used < 3000) EXPECT_EQ(sound[c.used], 0.0f);
        }
    }
    std::vector<float> s(3000);
    synthesiseClick(s.data(), 3000, 0x7FFF, 0, 44100);
    EXPECT_EQ(s[0], static_cast<float>(0x7FFF / 32768.0));
    EXPECT_EQ(s[6], static_cast<float>(-(2994 * (0x7FFF / 32768.0 / 3000))));
    EXPECT_EQ(s[12], 0.0f);
}

// The click alone: made at 44.1 kHz with an output latency of 200 over the test's transport words.
class Click : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = masterLinks;
        masterLinks = SmMasterLinks{};
        masterLinks.transport = &words;
        smEngine.sampleRate = 44100;
        smEngine.blockSize = kBlock;
        smEngine.outputLatency = 200;
        ASSERT_EQ(clickCreate(nullptr, nullptr, 6144, 6144), 1);
        click = smClick.load();
        ASSERT_NE(click, nullptr);
        first = referenceSound(44100, 0);
        second = referenceSound(44100, 1);
    }
    void TearDown() override {
        clickDelete();
        masterLinks = saved_;
        smEngine.blockSize = 0;
        smEngine.outputLatency = 0;
    }
    // One block mixed at the current words into silence.
    std::vector<float> mixBlock() {
        std::vector<float> left(kBlock, 0.0f), right(kBlock, 0.0f);
        clickMix(left.data(), right.data(), kBlock);
        EXPECT_TRUE(left == right);
        return left;
    }
    // Blocks mixed one after another while the position stands at `current` (stopped) or
    // advances with them (running), joined.
    std::vector<float> mixBlocks(int32_t blocks, bool advance) {
        std::vector<float> all;
        for (int32_t b = 0; b < blocks; ++b) {
            const std::vector<float> one = mixBlock();
            all.insert(all.end(), one.begin(), one.end());
            if (advance) words.current += kBlock;
        }
        return all;
    }
    // `sound` x volume placed at frame `at` of `frames` frames of silence.
    static std::vector<float> placed(const std::vector<float>& sound, int32_t at, int32_t frames, float volume = 1.0f) {
        std::vector<float> out(frames, 0.0f);
        for (int32_t i = 0; i < static_cast<int32_t>(sound.size()) && at + i < frames; ++i)
            if (at + i >= 0) out[at + i] = 0.0f + volume * sound[i];
        return out;
    }

    SmTransportWords words;
    SmClick* click = nullptr;
    std::vector<float> first, second;

private:
    SmMasterLinks saved_;
};

TEST_F(Click, ACountInClickStartsAtItsFrameLessTheOutputLatencyAndPlaysWhole) {
    struct Case { int32_t position, standing; bool second; };
    // 200 + 768 + 32: frame 32 of the block at 768; a click due at the block's very end; one
    // whose start lies before the position (its tail only).
    const Case cases[] = {{1000, 768, false}, {1224, 768, true}, {1000, 2000, false}};
    for (const Case& c : cases) {
        clickQueue(*click, -1, 0, true);
        words = SmTransportWords{};
        words.current = words.located = c.standing;
        EXPECT_EQ(SM_clickInStop(c.second ? 1 : 0, c.position), 1);
        const std::vector<float> mixed = mixBlocks(16, false);
        const std::vector<float>& sound = c.second ? second : first;
        EXPECT_TRUE(mixed == placed(sound, c.position - 200 - c.standing, 16 * kBlock)) << c.position;
        EXPECT_EQ(click->sounding, nullptr) << "over after its 3000 samples";
        EXPECT_EQ(click->stopQueue.read.load(), 1);
    }
    // Due after the block: nothing yet.
    clickQueue(*click, -1, 0, true);
    words.current = 0;
    SM_clickInStop(0, 200 + kBlock + 1);
    EXPECT_TRUE(mixBlock() == std::vector<float>(kBlock, 0.0f));
    EXPECT_EQ(click->sounding, nullptr);
}

TEST_F(Click, TheFirstTwoCountInClicksSetTheBeatAndAPlayClickWhileStoppedKeepsTheCountIn) {
    EXPECT_EQ(SM_clickInStop(1, 0), 1);
    EXPECT_EQ(click->beatGap, 0);
    EXPECT_EQ(SM_clickInStop(0, 22050), 1);
    EXPECT_EQ(click->beatGap, 22050);
    EXPECT_EQ(click->stopCount, 2);
    EXPECT_EQ(SM_clickInStop(0, 50000), 1);
    EXPECT_EQ(click->beatGap, 22050) << "only the first two measure";
    EXPECT_EQ(SM_click(1, 90000), 1);
    EXPECT_EQ(click->stopQueue.write.load(), 4);
    EXPECT_EQ(click->stopQueue.events[3].position, 50000 + 22050);
    EXPECT_TRUE(click->stopQueue.events[3].useSecond);
    EXPECT_FALSE(click->stopQueue.events[3].fromPlayQueue);
    EXPECT_EQ(click->stopQueue.events[4].position, kSmClickEnd);
    EXPECT_EQ(click->playQueue.events[0].position, 90000);
    EXPECT_TRUE(click->playQueue.events[0].fromPlayQueue);
    // While running a play click adds nothing to the count-in; a gap measured backwards is 0.
    words.running = 1;
    EXPECT_EQ(SM_click(0, 95000), 1);
    EXPECT_EQ(click->stopQueue.write.load(), 4);
    clickQueue(*click, -1, 0, true);
    EXPECT_EQ(click->beatGap, 0);
    SM_clickInStop(0, 500);
    SM_clickInStop(0, 100);
    EXPECT_EQ(click->beatGap, 0);

    // Gaps and positions at the ends of the range: the gap is held, and a count-in click that
    // would lie past the last position is left out.
    words.running = 0;
    clickQueue(*click, -1, 0, true);
    SM_clickInStop(0, -0x7FFFFFFF);
    SM_clickInStop(0, 0x7FFFFFF0);
    EXPECT_EQ(click->beatGap, kSmClickEnd);
    const int32_t queued = click->stopQueue.write.load();
    EXPECT_EQ(SM_click(0, 0), 1);
    EXPECT_EQ(click->stopQueue.write.load(), queued);
}

TEST_F(Click, PlayClicksSoundWhileRunningAndANegativeFlagSilencesThemUntilTheNext) {
    words.running = 1;
    words.current = words.located = 10000;
    SM_click(0, 10000 + 200 + 100);
    SM_click(1, 10000 + 200 + 4000);
    std::vector<float> expected = placed(first, 100, 20 * kBlock);
    const std::vector<float> late = placed(second, 4000, 20 * kBlock);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] += late[i];
    EXPECT_TRUE(mixBlocks(20, true) == expected);

    SM_setClickVolume(127 << 8);
    EXPECT_EQ(click->volume, 32512.0f * (1.0f / 32767.0f));
    SM_click(0, words.current + 200 + 10);
    EXPECT_EQ(SM_click(-1, 0), 0);
    EXPECT_TRUE(mixBlocks(4, true) == std::vector<float>(4 * kBlock, 0.0f));
    SM_click(0, words.current + 200 + 10);
    EXPECT_TRUE(mixBlocks(16, true) == placed(first, 10, 16 * kBlock, click->volume));
}

TEST_F(Click, ThePrecountPlaysFromTheStopQueueUntilTheLocatedPositionIsReached) {
    // Started 2 blocks before the located position: count-in clicks sound on the position the
    // transport kept; from the located position on, the play queue.
    words.running = 1;
    words.located = 5000;
    words.current = 5000 - 2 * kBlock;
    words.previous = 300;
    SM_clickInStop(0, 300 + 200 + 50);
    SM_click(1, 5000 + 200 + 20);
    const std::vector<float> pre = mixBlocks(2, true);
    EXPECT_TRUE(pre == placed(first, 50, 2 * kBlock));
    EXPECT_EQ(click->sounding->fromPlayQueue, false);
    // The count-in click still sounding goes on; once over, the stop queue is cleared.
    const std::vector<float> rest = mixBlocks(14, true);
    std::vector<float> expected = placed(first, 50 - 2 * kBlock, 14 * kBlock);
    EXPECT_EQ(std::vector<float>(rest.begin(), rest.begin() + 2 * kBlock),
              std::vector<float>(expected.begin(), expected.begin() + 2 * kBlock));
    EXPECT_EQ(click->stopCount, 0);
    EXPECT_EQ(click->stopQueue.write.load(), 0);
    EXPECT_TRUE(click->sounding == nullptr || click->sounding->fromPlayQueue);
}

TEST(ClickExports, DoNothingBeforeTheClickIsMadeAndAFileSoundStaysEmpty) {
    clickDelete();
    EXPECT_EQ(SM_click(0, 100), 0);
    EXPECT_EQ(SM_clickInStop(0, 100), 0);
    EXPECT_EQ(SM_setClickVolume(100), 0);
    // A file that opens gives a sound of no samples: no first sound, the click stays silent.
    char self[] = "/proc/self/exe";
    ASSERT_EQ(clickCreate(self, nullptr, 0, 0), 1);
    SmClick* c = smClick.load();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->firstSound, nullptr);
    EXPECT_EQ(c->firstLength, 0);
    EXPECT_EQ(SM_click(0, 100), 0);
    // A file that does not open is the built-in sound.
    ASSERT_EQ(clickCreate("/nonexistent/click.raw", nullptr, 0, 0), 1);
    c = smClick.load();
    ASSERT_NE(c->firstSound, nullptr);
    EXPECT_EQ(c->firstLength, 3000);
    EXPECT_FALSE(c->firstBuiltIn);
    clickDelete();
    EXPECT_EQ(masterLinks.mixClick, nullptr);
}

// Through the engine: a count-in click reaches the driver's output, converted as the master
// converts its main pair, and the driver's thread allocates nothing for it.
TEST(ClickOnTheDevice, ACountInClickPlaysInTheDriversMainOutput) {
    plat::VirtualClockScope clock;
    engine_test::resetFakeParts();
    engine_test::fakeWorkingDriver(kSmDefaultDriverName, kBlock, 44100);
    SmOpenRecord r{};
    r.channels = 2;
    ASSERT_EQ(SM_open(&r), 1);
    ASSERT_EQ(SM_makeClick(nullptr, nullptr, 6144, 6144), 1);
    SM_setClickVolume(127 << 8);
    SM_posit(0);
    masterSetActive(smEngine.master, true);
    // Each half moves the standing position on by its frames before it is mixed: the first
    // block mixes at 256, so the click sounds from frame 100 of the output.
    const int32_t latency = smEngine.outputLatency;
    SM_clickInStop(1, latency + kBlock + 100);

    const SmPortFormat format = outputPortFormat(0);
    const size_t bytes = static_cast<size_t>(kBlock) * format.bytesPerSample();
    std::vector<uint8_t> played, expected;
    const std::vector<float> sound = referenceSound(44100, 1);
    const float volume = smClick.load()->volume;
    uint64_t heap = 0;
    for (int32_t b = 0; b < 16; ++b) {
        engine_test::fakeDrivers.specs[kSmDefaultDriverName].position = int64_t{b} * kBlock;
        {
            engine_test::AllocationScope scope;
            onBufferHalf(b & 1, 1);
            heap += scope.heap();
        }
        const auto* half = static_cast<const uint8_t*>(engine_test::fakeDrivers.buffers[2].halves[b & 1]);
        played.insert(played.end(), half, half + bytes);
        float left[kBlock], right[kBlock], peak = 0.0f;
        for (int32_t i = 0; i < kBlock; ++i) {
            const int32_t k = b * kBlock + i - 100;
            left[i] = right[i] = 0.0f + (k >= 0 && k < 3000 ? volume * sound[k] : 0.0f);
        }
        std::vector<uint8_t> outLeft(bytes), outRight(bytes);
        convertWithFormat(format, false, vectorUnit.load(), left, right, outLeft.data(), outRight.data(), kBlock,
                          SmPairScales{smEngine.master->portScale[0], smEngine.master->portScale[1], &peak, &peak});
        expected.insert(expected.end(), outLeft.begin(), outLeft.end());
    }
    EXPECT_EQ(heap, 0u);
    size_t firstDiff = 0;
    while (firstDiff < played.size() && played[firstDiff] == expected[firstDiff]) ++firstDiff;
    EXPECT_EQ(firstDiff, played.size()) << "the first differing byte";
    EXPECT_NE(played[2 * 101 + 1] | played[2 * 101], 0) << "the click is heard from frame 100";
    SM_close();
    EXPECT_EQ(smClick.load(), nullptr);
    engine_test::resetFakeParts();
}

}  // namespace click_test
