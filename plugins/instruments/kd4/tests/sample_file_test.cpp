/*
 * Builds small AIFF and WAVE images in a temporary folder and checks what SampleFile makes of
 * them: the header fields, the decoded floats and the refusals. The cases share one path: a
 * fixture makes the bytes, dir.write stores them and returns the name, the constructor parses the
 * header, and readAll opens, seeks and reads. Expected samples are the stored integers scaled by
 * 1/32766 or 1/8388607 and mostly compared exactly. The last test compares installed drum sounds
 * with the output of the sox program and is skipped without the kit.
 */
#include "plugins/instruments/kd4/sample_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "plugins/instruments/kd4/aaiffhandler.h"
#include "plugins/instruments/kd4/tests/fixtures.h"

namespace {

using namespace kd4test;

// Opens the file as the kit loader does and reads every frame.
std::vector<float> readAll(SampleFile& f) {
    // A channel count below 1 is taken as 1, so a negative one cannot become a huge size_t.
    std::vector<float> out(size_t(f.frameCount()) * size_t(std::max<int16_t>(f.channelCount(), 1)));
    // An empty result stands for a failed open or seek, which is why callers check the size before
    // the values.
    if (!f.open(PlainFile::modeRead) || f.seekFrame(0) < 0) return {};
    const int32_t got = f.readFrames(f.frameCount(), out.data());
    // readFrames counts frames, not samples, and gives -1 on refusal. Three stereo frames leave 6
    // floats; a refusal leaves none.
    out.resize(size_t(std::max(got, 0)) * size_t(f.channelCount()));
    return out;
}

TEST(SampleFile, ReadsAiffAndWaveInTheirLayouts) {
    TempFolder dir;
    // Six values split evenly into 6 mono or 3 stereo frames and include both ends of the 16-bit
    // range.
    const std::vector<int32_t> s16 = {0, 1, -1, 32767, -32768, 1000};
    // 0x123456 has three different bytes, so a wrong byte order changes its value.
    const std::vector<int32_t> s24 = {0, 8388607, -8388608, 0x123456, -2, 1};
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t kind;
        int16_t channels, frameBytes;
        const std::vector<int32_t>* data;
        float scale;
    } cases[] = {
        {"mono16.aif", aiff({.data = s16}), SampleFile::kindAiff, 1, 2, &s16, 32766.0f},
        {"stereo16.aif", aiff({.channels = 2, .data = s16}), SampleFile::kindAiff, 2, 4, &s16, 32766.0f},
        {"mono24.aif", aiff({.bits = 24, .data = s24}), SampleFile::kindAiff, 1, 3, &s24, 8388607.0f},
        {"stereo24.aif", aiff({.channels = 2, .bits = 24, .data = s24}), SampleFile::kindAiff, 2, 6, &s24, 8388607.0f},
        {"ssnd_first.aif", aiff({.data = s16, .ssndFirst = true}), SampleFile::kindAiff, 1, 2, &s16, 32766.0f},
        {"mono16.wav", wave({.data = s16}), SampleFile::kindWave, 1, 2, &s16, 32766.0f},
        {"stereo24.wav", wave({.channels = 2, .bits = 24, .data = s24}), SampleFile::kindWave, 2, 6, &s24, 8388607.0f},
        // An odd 3-byte chunk without its pad byte: "data" follows at p + size + 8.
        {"odd_chunk.wav", wave({.data = s16, .extraChunk = {'j', 'u', 'n', 'k', 3, 0, 0, 0, 9, 9, 9}}),
         SampleFile::kindWave, 1, 2, &s16, 32766.0f},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleFile f(dir.write(c.name, c.bytes).c_str());
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.channelCount(), c.channels);
        EXPECT_EQ(f.frameBytes(), c.frameBytes);
        EXPECT_EQ(f.rate(), 44100.0f);
        EXPECT_EQ(f.frameCount(), int32_t(c.data->size()) / c.channels);
        // Reading the header in the constructor must leave the file closed; readAll opens it
        // again.
        EXPECT_FALSE(f.isOpen);
        const std::vector<float> got = readAll(f);
        ASSERT_EQ(got.size(), c.data->size());
        // The expected value is multiplied by the reciprocal instead of divided, because the two
        // can differ in the last bit and the comparison is exact.
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], float((*c.data)[i]) * (1.0f / c.scale)) << i;
    }
}

TEST(SampleFile, ScalesSixteenBitSamplesBy32766) {
    TempFolder dir;
    SampleFile f(dir.write("edges.aif", aiff({.data = {-32768, 32767}})).c_str());
    const std::vector<float> got = readAll(f);
    ASSERT_EQ(got.size(), 2u);
    // The lowest sample gives about -1.00006 and the highest about 1.00003: full scale passes 1
    // slightly and must not be clamped.
    EXPECT_FLOAT_EQ(got[0], -32768.0f / 32766.0f);
    EXPECT_GT(got[1], 1.0f);
}

TEST(SampleFile, ReadsAifcAsAiffAndSaysSo) {
    TempFolder dir;
    const std::string name = dir.write("c.aifc", aiff({.data = {256, 1}, .form = "AIFC"}));
    // The capture has to surround the constructor, since the message is printed while the header
    // is read.
    testing::internal::CaptureStderr();
    SampleFile f(name.c_str());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.kind, SampleFile::kindAiff);
    EXPECT_NE(said.find(") : Check for compression not implemented\n"), std::string::npos) << said;
    EXPECT_EQ(readAll(f), (std::vector<float>{256.0f / 32766.0f, 1.0f / 32766.0f}));
}

TEST(SampleFile, RefusesWhatItCannotReadSafely) {
    TempFolder dir;
    const std::vector<int32_t> s = {1, 2, 3, 4};
    struct Case {
        const char* name;
        Bytes bytes;
        bool headerRead;  // a handler took the file; its frames are then refused
    } cases[] = {
        {"empty.wav", {}, false},
        {"eight.aif", aiff({.bits = 8, .data = s}), true},
        {"eight_stereo.aif", aiff({.channels = 2, .bits = 8, .data = s}), true},
        {"twelve.aif", aiff({.bits = 12, .data = s}), true},
        {"float.wav", wave({.tag = 3, .bits = 32, .data = s}), true},
        {"align0.wav", wave({.align = 0, .data = s}), false},
        {"data_first.wav", wave({.data = s, .dataFirst = true}), false},
        {"no_frames.aif", aiff({.data = s, .frames = 0}), false},
        {"negative_frames.aif", aiff({.data = s, .frames = 0x80000000}), false},
        {"rate0.wav", wave({.rate = 0, .data = s}), false},
        {"rate0.aif", aiff({.rate = 0, .data = s}), false},
        {"negative_rate.wav", wave({.rate = 0xFFFFAC44, .data = s}), false},
        {"other_form.aif", aiff({.data = s, .form = "AIFX"}), false},
        {"cut.wav", Bytes{'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't'}, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleFile f(dir.write(c.name, c.bytes).c_str());
        EXPECT_EQ(f.kind != SampleFile::kindNone, c.headerRead);
        std::vector<float> out(64);
        // The file has not been opened yet, so reading must fail whether or not a handler took it.
        EXPECT_EQ(f.readFrames(4, out.data()), -1);
        if (!c.headerRead) continue;
        ASSERT_TRUE(f.open(PlainFile::modeRead));
        // Now the file is open, so this -1 comes from the sample format itself.
        EXPECT_EQ(f.readFrames(4, out.data()), -1);
    }
    // An infinite or NaN rate: the exponent 0x7FFF.
    Bytes inf = aiff({.data = s});
    // The rate starts at byte 28: 12 bytes of FORM header, 8 of chunk header, then 2 for channels,
    // 4 for frames and 2 for bits. Its first two bytes hold the sign and exponent.
    inf[8 + 4 + 8 + 8] = 0x7F;
    inf[8 + 4 + 8 + 9] = 0xFF;
    SampleFile f(dir.write("inf.aif", inf).c_str());
    EXPECT_EQ(f.kind, SampleFile::kindNone);
    SampleFile missing(dir.windows("missing.wav").c_str());
    EXPECT_EQ(missing.kind, SampleFile::kindNone);
    // With no header read the frame size is still 2, while the rate stays 0.
    EXPECT_EQ(missing.frameBytes(), 2);
    EXPECT_EQ(missing.rate(), 0.0f);
    EXPECT_FALSE(missing.open(PlainFile::modeRead));
    EXPECT_EQ(missing.seekFrame(0), -1);
    // This name needs kNameSize + 1 bytes with its terminator and must be refused.
    const std::string tooLong(SampleFile::kNameSize, 'a');
    EXPECT_EQ(SampleFile(tooLong.c_str()).kind, SampleFile::kindNone);
}

TEST(SampleFile, ReadsTheWholeFramesThatAreThere) {
    TempFolder dir;
    // The header claims 4 stereo frames; the file ends one byte into the fourth.
    Bytes b = wave({.channels = 2, .data = {1, 2, 3, 4, 5, 6, 7, 8}});
    // Four stereo 16-bit frames take 16 bytes; 13 remain, which is three whole frames and one
    // byte.
    b.resize(b.size() - 3);
    SampleFile f(dir.write("short.wav", b).c_str());
    // The count comes from the header, not from the length of the file.
    ASSERT_EQ(f.frameCount(), 4);
    ASSERT_TRUE(f.open(PlainFile::modeRead));
    ASSERT_EQ(f.seekFrame(1), 1);
    std::vector<float> out(8, 9.0f);
    // From frame 1 only frames 1 and 2 are whole, so 2 of the 4 requested come back.
    EXPECT_EQ(f.readFrames(4, out.data()), 2);
    EXPECT_EQ(out[0], 3.0f / 32766.0f);
    // Two stereo frames fill out[0] to out[3]; the cut frame must leave the rest of the buffer
    // untouched.
    EXPECT_EQ(out[4], 9.0f);
    // The end of the data reads as 0, distinct from the -1 of a refusal.
    EXPECT_EQ(f.readFrames(4, out.data()), 0);
}

TEST(SampleFile, ReadsAnExtendedRate) {
    struct Case {
        uint8_t bytes[10];
        double rate;
    } cases[] = {
        {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100.0},  // exponent 16398, hi 44100 x 65536
        {{0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, -44100.0},
        {{0x40, 0x0C, 0xFA, 0x00, 0, 0, 0, 0, 0, 0}, 16000.0},
        {{0x3F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}, 1.5},
        {{0x3F, 0xDF, 0, 0, 0, 0, 0x80, 0, 0, 0}, std::ldexp(1.0, -64)},  // the low word alone
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
    };
    // Each rate is exactly representable as a double, so no tolerance is needed. For 16000 the
    // exponent is 16396 - 16383 = 13 and the top mantissa word 64000, giving 64000 x 2^(13 - 15).
    for (const Case& c : cases) EXPECT_EQ(extendedToDouble(c.bytes), c.rate);
    const uint8_t infinite[10] = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::isinf(extendedToDouble(infinite)));
}

// The drum kit's WAVE files read sample by sample as sox reads them: sox scales by 32768,
// these readers by 32766, so the integers behind both must agree.
TEST(SampleFile, ReadsTheRockKitAsSoxDoes) {
    const std::filesystem::path kit = KD4_ROCK_KIT;
    if (!std::filesystem::exists(kit)) GTEST_SKIP() << "hydrogen-data is not installed";
    for (const char* name : {"Kick-Hard.wav", "HandClap.wav", "24Ride-1.wav"}) {
        SCOPED_TRACE(name);
        const std::string host = (kit / name).string();
        SampleFile f(plat::fs::host_to_windows(host)->c_str());
        ASSERT_EQ(f.kind, SampleFile::kindWave);
        const std::vector<float> ours = readAll(f);
        std::FILE* p = popen(("sox '" + host + "' -t f32 - 2>/dev/null").c_str(), "r");
        ASSERT_NE(p, nullptr);
        // One spare slot lets a longer sox output show up as a count that differs from ours.
        std::vector<float> sox(ours.size() + 1);
        const size_t n = std::fread(sox.data(), sizeof(float), sox.size(), p);
        pclose(p);
        ASSERT_EQ(n, ours.size());
        // Guards against a comparison that passes because both sides are empty or nearly so.
        ASSERT_GT(n, 1000u);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(std::lround(double(ours[i]) * 32766.0), std::lround(double(sox[i]) * 32768.0)) << i;
    }
}

}  // namespace
