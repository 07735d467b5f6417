/*
 * Checks the in-memory sounds and the two ways of changing a loop sample's length: resampling,
 * which moves the pitch, and stretching, which keeps it. Most processing tests put a generated
 * signal into a track with one sample, process the track in place and read the new sample back.
 * Pitch is measured by counting zero crossings and, in two tests, also by the sox command, which
 * must be installed for those to pass. Other tests call the sound functions directly on
 * caller-owned blocks to see limits, clipping and padding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/files/loop_sample_processing.h"
#include "audio/files/loop_track_record.h"
#include "audio/files/sound_buffers.h"

namespace {

SoundFormat mono16(float rate = 44100)
{
    SoundFormat format;
    make_sound_format(&format, rate, 2, kSoundSigned, 1);
    return format;
}

// Starts at phase zero. The default level of 16000 is about half of full scale, which leaves
// headroom above the peaks.
std::vector<int16_t> sine(double hz, int32_t frames, double level = 16000, double rate = 44100)
{
    std::vector<int16_t> out(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(level * std::sin(2 * M_PI * hz * i / rate)));
    return out;
}

// Upward zero crossings per second over the middle half, away from the fades.
double frequency(const std::vector<int16_t>& v, double rate = 44100)
{
    const size_t from = v.size() / 4, to = 3 * v.size() / 4;
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (v[i - 1] < 0 && v[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    // N crossings enclose N - 1 periods: crossings at 100, 200 and 300 give 2 * 44100 / 200 = 441
    // Hz. Fewer than two give 0, which also avoids dividing by zero.
    return crossings < 2 ? 0 : (crossings - 1) * rate / static_cast<double>(last - first);
}

// A track of one sample holding the values.
struct OneSampleTrack {
    LoopTrack track;
    explicit OneSampleTrack(const std::vector<int16_t>& values, int32_t rate = 44100)
    {
        track.sample_rate = rate;
        track.sample_count = 1;
        // Sizes are in bytes, two for each 16-bit value.
        track.sample_sizes[0] = static_cast<int32_t>(2 * values.size());
        // The extra byte keeps the request above zero for an empty sample. The block comes from
        // malloc because the destructor releases whatever samples[0] then holds with free.
        track.samples[0] = static_cast<uint8_t*>(std::malloc(values.size() * 2 + 1));
        std::memcpy(track.samples[0], values.data(), values.size() * 2);
    }
    ~OneSampleTrack() { std::free(track.samples[0]); }
    // Uses the track's current size and pointer, so after processing it returns the new sample,
    // whatever its length.
    std::vector<int16_t> values() const
    {
        std::vector<int16_t> v(static_cast<size_t>(track.sample_sizes[0] / 2));
        std::memcpy(v.data(), track.samples[0], v.size() * 2);
        return v;
    }
};

// sox's own measure of the rough frequency of 16-bit mono frames.
double sox_frequency(const std::vector<int16_t>& v, int32_t rate = 44100)
{
    // The process id keeps test runs in parallel from sharing one file.
    const std::string path = "/tmp/lumisel_loop_sample_" + std::to_string(getpid()) + ".raw";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return -1;
    std::fwrite(v.data(), 2, v.size(), f);
    std::fclose(f);
    // sox prints its statistics on the error stream, so that is joined to the output the pipe
    // reads.
    const std::string command =
        "sox -t raw -r " + std::to_string(rate) + " -e signed -b 16 -c 1 '" + path + "' -n stat 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) text += line;
    pclose(pipe);
    std::remove(path.c_str());
    const size_t at = text.find("Rough   frequency:");
    // The label is 18 characters long; atof skips the spaces before the number.
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 18);
}

TEST(SoundBuffers, WriterOverCallersBufferStopsAtItsEnd)
{
    const SoundFormat format = mono16();
    int16_t block[12] = {};
    // Two values longer than the length given to the writer, so a write past the limit would show
    // in block[10].
    Sound* writer = new_memory_sound_writer(&format, block, 10);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->ready, 1);
    // Samples travel as 32-bit values with the 16-bit value in the upper half: -65536 is stored as
    // -1 and 8 * 65536 as 8. The eleventh write also answers 0 but is dropped, leaving the count
    // at 10.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(sound_write_sample(writer, (i - 1) * 65536), 0);
    EXPECT_EQ(sound_sample_count(writer), 10);
    EXPECT_EQ(block[0], -1);
    EXPECT_EQ(block[9], 8);
    EXPECT_EQ(block[10], 0);
    int32_t value = 7;
    // A writer refuses reads, and further down a reader refuses writes.
    EXPECT_EQ(sound_read_sample(writer, &value), kSoundBadArgument);
    free_sound(writer);

    // The block belongs to the caller and still holds its values after the writer is freed.
    Sound* reader = new_memory_sound_reader(&format, block, 2);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(sound_frames(reader), 2);
    EXPECT_EQ(sound_read_sample(reader, &value), 0);
    EXPECT_EQ(value, -65536);
    EXPECT_EQ(sound_read_sample(reader, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(sound_write_sample(reader, 0), kSoundBadArgument);
    free_sound(reader);

    EXPECT_EQ(new_memory_sound_reader(nullptr, block, 2), nullptr);
    EXPECT_EQ(new_memory_sound_writer(&format, block, -1), nullptr);
}

TEST(SoundBuffers, OwnBufferGrowsKeepingWhatWasWritten)
{
    const SoundFormat format = mono16();
    // Without a block the writer allocates its own, with room for 1024 samples at first.
    Sound* writer = new_memory_sound_writer(&format, nullptr, 0);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->capacity, 1024);
    for (int i = 0; i < 1500; ++i) sound_write_sample(writer, (i % 1000) * 65536);
    EXPECT_EQ(sound_sample_count(writer), 1500);
    // The 1025th sample makes the buffer grow once, to 2050, which is enough for all 1500.
    EXPECT_EQ(writer->capacity, 2 * (1024 + 1));
    // Fetched after the writes, since growing may move the buffer. Indexes 1023 and 1499 lie on
    // either side of the growth.
    const auto* held = static_cast<const int16_t*>(sound_buffer(writer));
    EXPECT_EQ(held[999], 999);
    EXPECT_EQ(held[1023], 23);
    EXPECT_EQ(held[1499], 499);
    free_sound(writer);
}

TEST(SoundBuffers, FormatFieldsAndHandlerNames)
{
    struct Case {
        int32_t size, encoding, channels;
        SoundFormat stored;
    };
    // A size, encoding or channel count that is not accepted is stored as -1 in its own field,
    // while the call still returns 0. Sizes 0 and 4, encodings 0 and 1, and channel counts 0 and 3
    // are the refused ones here.
    const Case cases[] = {
        {2, 2, 1, {8000, 2, 2, 1}},   {3, 2, 4, {8000, 3, 2, 4}},    {2, 2, 3, {8000, 2, 2, -1}},
        {4, 2, 2, {8000, -1, 2, 2}},  {1, 1, 2, {8000, 1, -1, 2}},   {0, 0, 0, {8000, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SoundFormat f;
        EXPECT_EQ(make_sound_format(&f, 8000, c.size, c.encoding, c.channels), 0);
        EXPECT_EQ(std::memcmp(&f, &c.stored, sizeof f), 0) << c.size << " " << c.encoding << " " << c.channels;
    }
    EXPECT_EQ(make_sound_format(nullptr, 8000, 2, 2, 1), kSoundBadArgument);

    const SoundFormat format = mono16();
    int16_t block[2] = {};
    Sound* sound = new_memory_sound_writer(&format, block, 2);
    ASSERT_NE(sound, nullptr);
    // Handlers are found regardless of letter case, but the name is kept as it was spelled.
    EXPECT_EQ(set_sound_handler(sound, "MeM"), 0);
    EXPECT_STREQ(sound->handler_name, "MeM");
    EXPECT_EQ(set_sound_handler(sound, "wav"), kSoundUnknownHandler);
    EXPECT_EQ(set_sound_handler(sound, nullptr), kSoundNoHandlerName);
    EXPECT_EQ(find_sound_handler("MEM"), find_sound_handler("mem"));
    free_sound(sound);
}

TEST(SoundBuffers, SampleSoundsOverATrackSample)
{
    OneSampleTrack t({1, 2, 3});
    SampleSounds sounds;
    ASSERT_EQ(prepare_sample_sounds(t.track, 0, 5, &sounds), 0);
    EXPECT_EQ(sound_frames(sounds.input), 3);
    EXPECT_EQ(sound_rate(sounds.input), 44100);
    EXPECT_EQ(sounds.output->capacity, 5);
    EXPECT_EQ(sound_sample_count(sounds.output), 0);
    // Frees the sounds but leaves the output block to the caller, who frees it separately.
    free_sample_sounds(&sounds);
    EXPECT_EQ(sounds.input, nullptr);
    std::free(sounds.output_block);

    // Index 1 is past the track's only sample; on failure there is no input sound left to free.
    EXPECT_EQ(prepare_sample_sounds(t.track, 1, 5, &sounds), kSampleNotProcessed);
    EXPECT_EQ(sounds.input, nullptr);
}

TEST(Resampling, HalvesThePitchAtTwiceTheLength)
{
    OneSampleTrack t(sine(440, 44100));
    // Twice the frames played at an unchanged rate take twice as long, so 440 Hz is heard as 220.
    ASSERT_EQ(resample_track_samples(t.track, 2), 0);
    const std::vector<int16_t> out = t.values();
    EXPECT_EQ(out.size(), 88200u);
    EXPECT_NEAR(frequency(out), 220, 0.5);
    EXPECT_NEAR(sox_frequency(out), 220, 5);
    // Interpolation keeps the level of a low tone.
    int16_t peak = 0;
    for (size_t i = out.size() / 4; i < 3 * out.size() / 4; ++i) peak = std::max(peak, out[i]);
    // The tolerance is 2 percent of the level.
    EXPECT_NEAR(peak, 16000, 320);
}

TEST(Resampling, ShorterOutputFiltersWhatItCannotCarry)
{
    struct Case {
        double hz, factor;
        size_t frames;
        // The input tone divided by the factor: 1000 / 1.25 = 800 and 3000 / 0.8 = 3750. For 15000
        // / 0.5 the result would be 30000 Hz, above the 22050 Hz that a rate of 44100 can hold.
        double heard;     // 0: filtered out
    };
    const Case cases[] = {
        {440, 0.5, 22050, 880},
        {15000, 0.5, 22050, 0},  // above the half-rate output's limit
        {1000, 1.25, 55125, 800},
        {3000, 0.8, 35280, 3750},
    };
    for (const Case& c : cases) {
        OneSampleTrack t(sine(c.hz, 44100));
        ASSERT_EQ(resample_track_samples(t.track, c.factor), 0);
        const std::vector<int16_t> out = t.values();
        EXPECT_EQ(out.size(), c.frames) << c.hz;
        int32_t peak = 0;
        // Only the middle half counts, away from the edges of the signal.
        for (size_t i = out.size() / 4; i < 3 * out.size() / 4; ++i) peak = std::max<int32_t>(peak, std::abs(out[i]));
        if (c.heard == 0) {
            EXPECT_LT(peak, 300) << c.hz;
        } else {
            EXPECT_NEAR(frequency(out), c.heard, c.heard / 500) << c.hz;
            EXPECT_NEAR(peak, 16000, 400) << c.hz;
        }
    }
}

TEST(Resampling, FullScaleClipsAndStillSucceeds)
{
    std::vector<int16_t> square(4000);
    // Full-scale steps every 50 frames; a band-limited filter overshoots at such edges and runs
    // into the limits.
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 == 0 ? 32767 : -32768;
    const SoundFormat format = mono16();
    std::vector<int16_t> out(8000);
    Sound* in = new_memory_sound_reader(&format, square.data(), 4000);
    Sound* writer = new_memory_sound_writer(&format, out.data(), 8000);
    // Going from 44100 to 88200 doubles 4000 frames to 8000. Clipping is reported by a code of its
    // own, though the output is complete.
    EXPECT_EQ(resample_sound(in, writer, 88200), kResampleClipped);
    int16_t high = 0, low = 0;
    for (int16_t v : out) {
        high = std::max(high, v);
        low = std::min(low, v);
    }
    EXPECT_EQ(high, 32767);
    // The negative limit mirrors the positive one, so -32768 does not appear even though the input
    // contains it.
    EXPECT_EQ(low, -32767);
    EXPECT_EQ(resample_sound(in, nullptr, 88200), kResampleNoOutput);
    EXPECT_EQ(resample_sound(writer, in, 88200), kSoundBadArgument);
    free_sound(in);
    free_sound(writer);

    OneSampleTrack t(square);
    // On a track, clipping counts as success and the resampled sample is kept.
    EXPECT_EQ(resample_track_samples(t.track, 2), 0);
    EXPECT_EQ(t.values().size(), 8000u);
}

TEST(Stretching, KeepsThePitchAtOneAndAHalfTheLength)
{
    OneSampleTrack t(sine(440, 44100));
    ASSERT_EQ(stretch_track_samples(t.track, 1.5), 0);
    const std::vector<int16_t> out = t.values();
    // 44100 * 1.5 frames; unlike resampling, the tone stays at 440 Hz.
    EXPECT_EQ(out.size(), 66150u);
    EXPECT_NEAR(frequency(out), 440, 2);
    EXPECT_NEAR(sox_frequency(out), 440, 5);
}

TEST(Stretching, ByOneGivesTheInputBackWithItsEndFaded)
{
    std::vector<int16_t> noise(20000);
    // A fixed seed gives the same noise in each run, with values from -10000 to 9999. Noise has no
    // period, so a shift by even one frame would show.
    uint32_t seed = 12345;
    for (int16_t& v : noise) {
        seed = seed * 1103515245 + 12345;
        v = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % 20000 - 10000);
    }
    OneSampleTrack t(noise);
    ASSERT_EQ(stretch_track_samples(t.track, 1), 0);
    const std::vector<int16_t> out = t.values();
    ASSERT_EQ(out.size(), noise.size());
    for (size_t i = 0; i + 100 < out.size(); ++i) ASSERT_NEAR(out[i], noise[i], 1) << i;
    // Frame i of the last 99 is scaled by 1 - (i - 19900) * 0.01.
    for (size_t i = 19901; i < out.size(); ++i) {
        // The float step is widened to double. The final frame, 19999, is scaled by 1 - 99 * 0.01
        // = 0.01, so the fade stops just short of silence.
        const double scale = 1 - static_cast<double>(i - 19900) * static_cast<double>(0.01f);
        ASSERT_NEAR(out[i], noise[i] * scale, 1.01) << i;
    }
}

TEST(Stretching, ShortSampleIsCopiedAndPaddedWithSilence)
{
    const std::vector<int16_t> input = sine(1000, 500);
    const SoundFormat format = mono16();
    // Filled with 99 so that untouched frames differ from written silence.
    std::vector<int16_t> out(1000, 99);
    Sound* in = new_memory_sound_reader(&format, const_cast<int16_t*>(input.data()), 500);
    Sound* writer = new_memory_sound_writer(&format, out.data(), 999); // one frame short of the rounded length
    EXPECT_EQ(stretch_sound(in, writer, 2, 1), 0);
    EXPECT_EQ(sound_sample_count(writer), 999);
    // The 500 input frames come through unchanged, and zeros fill the rest of the writer's 999
    // without an error.
    for (size_t i = 0; i < 500; ++i) ASSERT_EQ(out[i], input[i]) << i;
    for (size_t i = 500; i < 999; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[999], 99);
    free_sound(in);
    free_sound(writer);
}

TEST(Stretching, ShorterKeepsPitchAndHalfRateWindows)
{
    // At 22050 Hz the window is 440 frames; a shortened tone keeps its pitch.
    OneSampleTrack t(sine(300, 22050, 16000, 22050), 22050);
    ASSERT_EQ(stretch_track_samples(t.track, 0.6), 0);
    const std::vector<int16_t> out = t.values();
    EXPECT_EQ(out.size(), 13230u);
    // The rate must be passed here; with the default of 44100 the same tone would measure 600 Hz.
    EXPECT_NEAR(frequency(out, 22050), 300, 2);
}

} // namespace
