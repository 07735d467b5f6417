/*
 * Checks reading loop track files and rendering them to a WAV image in memory. LoopTrackFile
 * builds the bytes of a file from notes and samples, ReadTrack parses them and frees the result,
 * and the rendering tests then examine the header and the mixed frames. Time is counted in ticks,
 * 480 to a beat, and at 120 bpm a beat at 44100 Hz is 22050 frames. Samples of constant value make
 * fades, overlaps and clipping predictable to the exact frame value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/files/loop_tracks.h"
#include "audio/tests/loop_track_file.h"

namespace {

std::vector<int16_t> constant(int16_t value, size_t frames) { return std::vector<int16_t>(frames, value); }

// A track read from the bytes and freed afterwards.
struct ReadTrack {
    // Must stay declared before code: members are initialised in this order, and the initialiser
    // of code fills the track.
    LoopTrack track;
    int16_t code;
    explicit ReadTrack(const std::vector<uint8_t>& bytes)
        : code(read_loop_track_bytes(bytes.data(), static_cast<int32_t>(bytes.size()), "C:\\t.trk", track))
    {
    }
    // Runs after refused reads as well, so freeing has to cope with a track that was only partly
    // filled.
    ~ReadTrack() { free_loop_track(track); }
    // Zeros leave tempo, pitch and sample length alone; a beat count of 0 renders the pattern's
    // own length.
    int16_t render(int32_t beat_count = 0) { return render_loop_track(track, 0, 0, 0, 0, 0, beat_count); }
    // The rendered frames after the WAV header.
    std::vector<int16_t> frames() const
    {
        // The WAV header takes 44 bytes, and each frame is one 16-bit value.
        std::vector<int16_t> v(static_cast<size_t>((track.output_size - 44) / 2));
        std::memcpy(v.data(), track.output + 44, v.size() * 2);
        return v;
    }
    uint32_t header(size_t at) const
    {
        uint32_t v;
        std::memcpy(&v, track.output + at, 4);
        return v;
    }
};

// Shared starting point of the reading tests: two adjoining key ranges, 36 to 40 and 41 to 127,
// with samples of 1200 and 100 bytes and a last event at tick 1000.
LoopTrackFile two_samples()
{
    LoopTrackFile f;
    f.tempo = 96.5;
    f.note(0, 0x90, 36);
    f.note(240, 0x80, 36, 0);
    f.note(960, 0x91, 60);
    f.note(1000, 0x81, 60, 0);
    f.samples.push_back({36, 40, 0, constant(100, 600)});
    f.samples.push_back({41, 127, 0, constant(-200, 50), false});
    return f;
}

TEST(LoopTrackReading, FieldsOfAFile)
{
    ReadTrack r(two_samples().bytes());
    ASSERT_EQ(r.code, 0);
    const LoopTrack& t = r.track;
    EXPECT_STREQ(t.path, "C:\\t.trk");
    EXPECT_FLOAT_EQ(t.tempo, 96.5f);
    EXPECT_EQ(t.sample_rate, 44100);
    EXPECT_EQ(t.sample_count, 2);
    EXPECT_EQ(t.kept_values[0], 2);
    EXPECT_EQ(t.kept_values[1], 4);
    EXPECT_EQ(t.last_time, 1000);
    // 1000 ticks are a little over two beats and count as three.
    EXPECT_EQ(t.beats, 3);
    // Four messages of three bytes, plus their times in a variable-length form where values below
    // 128 take one byte. The sizes 1, 2, 2, 2 fit the absolute times 0, 240, 960 and 1000; as a
    // difference, the last would be 40 and take one byte.
    EXPECT_EQ(t.note_list_size, 4 * 3 + 1 + 2 + 2 + 2);
    EXPECT_EQ(t.low_notes[0], 36);
    EXPECT_EQ(t.high_notes[0], 40);
    EXPECT_EQ(t.low_notes[1], 41);
    EXPECT_EQ(t.sample_sizes[0], 1200);
    EXPECT_EQ(t.sample_sizes[1], 100);
    int16_t v;
    // Byte 98 is the last frame of the 100-byte sample, so this shows that it was read to its end.
    std::memcpy(&v, t.samples[1] + 98, 2);
    EXPECT_EQ(v, -200);
    // Both ends of a key range belong to it; a note outside all ranges gives -1.
    EXPECT_EQ(loop_track_sample_for_note(t, 38), 0);
    EXPECT_EQ(loop_track_sample_for_note(t, 127), 1);
    EXPECT_EQ(loop_track_sample_for_note(t, 35), -1);
    EXPECT_EQ(loop_track_sample_for_note(t, 128), -1);
}

TEST(LoopTrackReading, PatternLengthInBeats)
{
    // One tick past a beat does not add another, but two do: 481 gives 1 and 482 gives 2. A single
    // tick already counts as a beat, while 0 gives none.
    const std::pair<uint32_t, int32_t> cases[] = {{0, 0}, {1, 1}, {480, 1}, {481, 1}, {482, 2}, {9600, 20}};
    for (const auto& [last, beats] : cases) {
        LoopTrackFile f;
        f.note(0, 0x90, 60);
        f.note(last, 0x80, 60, 0);
        f.samples.push_back({0, 127, 0, constant(1, 10)});
        ReadTrack r(f.bytes());
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.track.beats, beats) << last;
    }
}

TEST(LoopTrackReading, DamagedFilesAreRefused)
{
    struct Case {
        const char* what;
        // Gets both the description and its finished bytes. It either patches the bytes directly
        // or changes the description and builds them again.
        void (*damage)(LoopTrackFile&, std::vector<uint8_t>&);
        int16_t code;
    };
    // Values that are read but not acceptable give kLoopTrackNotATrack; data that ends early or
    // lacks the sample marker gives kLoopTrackReadFailed. So 129 samples fail as a bad value,
    // while 3 counted with 2 present fail as a short file. The two huge note list numbers lie near
    // the 32-bit limits, where adding them to a position could wrap around.
    const Case cases[] = {
        {"format word 7", [](LoopTrackFile&, std::vector<uint8_t>& b) { b[0] = 7; }, kLoopTrackNotATrack},
        {"mode byte 1", [](LoopTrackFile& f, std::vector<uint8_t>& b) { f.samples[1].mode = 1; b = f.bytes(); },
         kLoopTrackNotATrack},
        {"no sample object", [](LoopTrackFile&, std::vector<uint8_t>& b) {
             // Spoils each occurrence of the marker, so that no sample can be found.
             for (size_t i = 0; i + 7 <= b.size(); ++i)
                 if (std::memcmp(b.data() + i, "CSample", 7) == 0) b[i] = 'X';
         }, kLoopTrackReadFailed},
        {"129 samples", [](LoopTrackFile& f, std::vector<uint8_t>& b) { f.count_override = 129; b = f.bytes(); },
         kLoopTrackNotATrack},
        {"second sample short", [](LoopTrackFile& f, std::vector<uint8_t>& b) { f.cut = 10; b = f.bytes(); },
         kLoopTrackReadFailed},
        {"more samples counted than present", [](LoopTrackFile& f, std::vector<uint8_t>& b) {
             f.count_override = 3;
             b = f.bytes();
         }, kLoopTrackReadFailed},
        {"note list past the end", [](LoopTrackFile&, std::vector<uint8_t>& b) { LoopTrackFile::put32(b, 213, 0x7FFFFFF0); },
         kLoopTrackReadFailed},
        {"note list locator past the end", [](LoopTrackFile&, std::vector<uint8_t>& b) { LoopTrackFile::put32(b, 86, 0xFFFFFFF0); },
         kLoopTrackReadFailed},
        {"header only", [](LoopTrackFile&, std::vector<uint8_t>& b) { b.resize(40); }, kLoopTrackReadFailed},
        {"empty", [](LoopTrackFile&, std::vector<uint8_t>& b) { b.clear(); }, kLoopTrackReadFailed},
        {"tempo 0", [](LoopTrackFile& f, std::vector<uint8_t>& b) { f.tempo = 0; b = f.bytes(); }, kLoopTrackNotATrack},
        {"rate 0", [](LoopTrackFile& f, std::vector<uint8_t>& b) { f.rate = 0; b = f.bytes(); }, kLoopTrackNotATrack},
    };
    for (const Case& c : cases) {
        // Built anew for each case so that one damage does not carry over to the next.
        LoopTrackFile f = two_samples();
        std::vector<uint8_t> b = f.bytes();
        c.damage(f, b);
        ReadTrack r(b);
        EXPECT_EQ(r.code, c.code) << c.what;
    }
}

TEST(LoopTrackReading, ShortSingleSampleIsKeptAndMissingFileRefused)
{
    LoopTrackFile f;
    f.note(0, 0x90, 60);
    f.samples.push_back({0, 127, 0, constant(5, 100)});
    // Of the sample's 200 bytes 179 remain, and the odd one is dropped to keep whole 16-bit
    // frames, leaving 178. A track with one sample accepts this; the cut second sample in the
    // damage table is refused.
    f.cut = 21;
    ReadTrack r(f.bytes());
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.track.sample_sizes[0], 200 - 21 - 1);

    const std::filesystem::path host =
        std::filesystem::temp_directory_path() / ("loop_track_" + std::to_string(getpid()) + ".trk");
    // The reader takes paths with a drive letter and backslashes, so the host path is rewritten in
    // that form.
    std::string path = "C:" + host.string();
    for (char& c : path) c = c == '/' ? '\\' : c;
    LoopTrack t;
    // The file has not been written yet, so opening it fails; the same track is then used for the
    // successful read.
    EXPECT_EQ(read_loop_track(path.c_str(), t), kLoopTrackCannotOpen);
    const std::vector<uint8_t> bytes = two_samples().bytes();
    std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(read_loop_track(path.c_str(), t), 0);
    EXPECT_EQ(t.sample_sizes[1], 100);
    EXPECT_EQ(std::string(t.path), path);
    free_loop_track(t);
    std::filesystem::remove(host);
}

TEST(LoopTrackRendering, HeaderAndLength)
{
    struct Case {
        int32_t rate;
        // The rate that goes into the header, 22050 or 44100 here. The frame count follows the
        // track's own rate, so two beats at 48000 give 48000 frames.
        uint32_t written;
        uint32_t last_time;
        int32_t beat_count;
        size_t frames;
    };
    const Case cases[] = {
        {22050, 22050, 480, 0, 11025},   // one beat at 120 bpm is half a second
        {44100, 44100, 9600, 0, 352800}, // 20 beats render 16
        {48000, 44100, 480, 2, 48000},
        {32000, 44100, 0, 0, 0},
    };
    for (const Case& c : cases) {
        LoopTrackFile f;
        f.rate = c.rate;
        f.note(c.last_time, 0x80, 60, 0);
        f.samples.push_back({0, 127, 0, constant(1, 10)});
        ReadTrack r(f.bytes());
        ASSERT_EQ(r.code, 0);
        ASSERT_EQ(r.render(c.beat_count), 0);
        // A pattern without beats still renders, as a bare header of 44 bytes.
        ASSERT_EQ(r.track.output_size, static_cast<int32_t>(2 * c.frames + 44)) << c.rate;
        EXPECT_EQ(std::memcmp(r.track.output, "RIFF", 4), 0);
        // The RIFF size leaves out the first 8 bytes of the file, hence 36 rather than 44.
        EXPECT_EQ(r.header(4), 2 * c.frames + 36);
        EXPECT_EQ(std::memcmp(r.track.output + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(r.header(16), 16u);
        // Two 16-bit fields read as one little-endian number: format 1, which is PCM, in the low
        // half and one channel in the high half.
        EXPECT_EQ(r.header(20), 0x00010001u);
        EXPECT_EQ(r.header(24), c.written);
        EXPECT_EQ(r.header(28), 2 * c.written);
        // Likewise 2 bytes per frame in the low half and 16 bits per sample in the high half.
        EXPECT_EQ(r.header(32), 0x00100002u);
        EXPECT_EQ(std::memcmp(r.track.output + 36, "data", 4), 0);
        EXPECT_EQ(r.header(40), 2 * c.frames);
    }
}

// Fades last 441 frames. The sample is chosen by the note alone, so the differing channels in the
// status bytes do not matter.
TEST(LoopTrackRendering, MixingFadesAndClips)
{
    LoopTrackFile f;
    f.note(0, 0x90, 60);       // a long sample from the start, faded out at the end
    f.note(0, 0x92, 40);       // twice the loud one: clips
    f.note(0, 0x92, 40);
    f.note(480, 0x95, 70);     // a 300-frame sample, only faded in
    // Tick 7680 is 16 * 480, exactly where the 16 rendered beats end.
    f.note(7680, 0x99, 70);    // beat 17 of 20: not heard
    f.note(9600, 0x80, 60, 0);
    f.samples.push_back({60, 60, 0, constant(1000, 400000)});
    f.samples.push_back({40, 40, 0, constant(20000, 5000)});
    f.samples.push_back({70, 70, 0, constant(2000, 300)});
    ReadTrack r(f.bytes());
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.render(), 0);
    const std::vector<int16_t> out = r.frames();
    ASSERT_EQ(out.size(), 352800u);
    EXPECT_EQ(out[0], 0);
    // Each loud voice is cut to an integer before it is added: 498.9 + 2 * 9977 gives 20452.
    EXPECT_EQ(out[220], static_cast<int16_t>(1000 * 220 / 441.0 + 2 * static_cast<int32_t>(20000 * 220 / 441.0)));
    // The sum would be 1000 + 2 * 20000 = 41000, beyond the 16-bit range.
    EXPECT_EQ(out[1000], 32767);
    // The loud sample has 5000 frames, so 200 remain here and its gain is 200 / 441, giving 1000 +
    // 2 * 9070 = 19140.
    EXPECT_EQ(out[4800], 1000 + 2 * static_cast<int32_t>(20000 * 200 * (1.0 / 441)));
    EXPECT_EQ(out[5000], 1000);
    const size_t beat = 22050;
    // With 300 frames the sample is shorter than a fade. It rises to 2000 * 299 / 441, about 1356,
    // and then ends without fading out.
    for (size_t i = 0; i < 300; ++i)
        ASSERT_EQ(out[beat + i], 1000 + static_cast<int32_t>(2000 * i * (1.0 / 441))) << i;
    EXPECT_EQ(out[beat + 300], 1000);
    EXPECT_EQ(out[out.size() - 442], 1000);
    // The long sample runs past the end of the output, so its fade is placed at the output's end:
    // gain 441 / 441 here and 1 / 441 on the last frame, which leaves 2.
    EXPECT_EQ(out[out.size() - 441], 1000);
    EXPECT_EQ(out[out.size() - 1], static_cast<int16_t>(1000 * 1 * (1.0 / 441)));
}

TEST(LoopTrackRendering, PatternRepeatsUpToTheBeatCount)
{
    LoopTrackFile f;
    f.note(0, 0x90, 60);
    f.note(480, 0x80, 60, 0);
    f.samples.push_back({0, 127, 0, constant(3000, 1000)});
    ReadTrack r(f.bytes());
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.render(3), 0);
    const std::vector<int16_t> out = r.frames();
    ASSERT_EQ(out.size(), 3 * 22050u);
    // In each repeat, frame 500 lies between the fade-in, over at 441, and the fade-out, starting
    // at 559. At frame 1000 the sample has ended and the rest of the beat is silent.
    for (size_t start : {0u, 22050u, 44100u}) {
        EXPECT_EQ(out[start + 500], 3000) << start;
        EXPECT_EQ(out[start + 1000], 0) << start;
    }
}

TEST(LoopTrackRendering, NoteWithoutSampleFails)
{
    // Note 50 lies outside the only key range, 0 to 40, and 128 is above the highest MIDI note.
    // Reading accepts both; rendering refuses them and leaves no output behind.
    for (uint8_t note : {uint8_t{50}, uint8_t{128}}) {
        LoopTrackFile f;
        f.note(0, 0x90, note);
        f.note(480, 0x80, note, 0);
        f.samples.push_back({0, 40, 0, constant(1, 10)});
        ReadTrack r(f.bytes());
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.render(), kLoopTrackNoSample) << int{note};
        EXPECT_EQ(r.track.output, nullptr);
    }
}

TEST(LoopTrackRendering, TempoAndPitchSettingsChangeTheSamples)
{
    struct Case {
        // The wanted tempo in bpm; 0 keeps the track's own, 120 in this test.
        float target;
        int16_t a;
        float pitch;
        int16_t b;
        // A factor for the sample's length, independent of the tempo: 4410 * 1.5 = 6615 frames, or
        // 13230 bytes.
        float stretch;
        float tempo_after;
        int32_t sample_bytes; // of the 4410-frame sample
        size_t frames;        // of one beat
    };
    // At 240 bpm the sample halves to 2205 frames, or 4410 bytes, by either method. In the last
    // case the octave down doubles it to 8820 frames and the stretch brings it back to 4410, or
    // 8820 bytes. With a stretch of 2 at 60 bpm, the stretch already supplies the doubling that
    // the slower tempo needs, which leaves a resampling factor of 1.
    const Case cases[] = {
        {120, 1, 0, 1, 0, 120, 8820, 22050},     // same tempo: resampled by 1
        {240, 1, 0, 0, 0, 240, 4410, 11025},     // resampled to half
        {240, 0, 0, 1, 0, 240, 4410, 11025},     // stretched to half
        {0, 0, 2, 0, 0, 120, 4410, 22050},       // an octave up, then nothing
        {0, 0, 0, 0, 1.5f, 120, 13230, 22050},   // stretched by 1.5
        {60, 1, 0, 0, 2, 60, 17640, 44100},      // stretched by 2, resampled by 1
        {0, 0, 0.5f, 1, 0, 120, 8820, 22050},     // an octave down, stretched back
    };
    for (const Case& c : cases) {
        LoopTrackFile f;
        f.note(0, 0x90, 60);
        f.note(480, 0x80, 60, 0);
        std::vector<int16_t> data(4410);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>((i * 37) % 2000);
        f.samples.push_back({0, 127, 0, data});
        ReadTrack r(f.bytes());
        ASSERT_EQ(r.code, 0);
        ASSERT_EQ(render_loop_track(r.track, c.target, c.a, c.pitch, c.b, c.stretch, 0), 0);
        EXPECT_FLOAT_EQ(r.track.tempo, c.tempo_after) << c.target;
        EXPECT_EQ(r.track.sample_sizes[0], c.sample_bytes) << c.target << " " << c.a << c.b;
        // The length of a beat depends on the resulting tempo alone; the cases that change only
        // pitch or stretch keep 22050 frames.
        EXPECT_EQ(r.frames().size(), c.frames) << c.target;
    }
}

} // namespace
