/*
 * Checks reading, writing and converting WAV and AIFF files by comparing results with exact bytes,
 * numbers and result codes. Path and rate tests call plain functions, while the file tests use a
 * fixture to put hand-built chunk images on disk and read back what the code wrote. Audio travels
 * through numbered slots: opening or creating yields a number, reads and writes move a frame
 * position held by the caller, and finishing frees the slot and leaves the header up to date. The
 * tests therefore finish a file before they look at its bytes. The later tests cover the slice
 * data in APPL chunks, then file copying and sample rate conversion.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "audio/files/aiff_files.h"
#include "audio/commands/audio_import.h"
#include "audio/tests/audio_file_fixture.h"
#include "audio/files/wave_files.h"
#include "services/files.h"
#include "services/memory.h"

namespace {

// The zero defaults are what a caller sees in a field that the query leaves unset.
struct Info {
    int32_t rate = 0, frames = 0, data_start = 0;
    int16_t channels = 0, bytes = 0, big_endian = 0;
};

// The check inside does not stop the test, so a failed query still returns and the caller's own
// expectations fail as well.
Info info_of(int32_t file)
{
    Info i;
    EXPECT_EQ(get_audio_file_info(file, &i.rate, &i.channels, &i.bytes, &i.frames, &i.data_start, &i.big_endian), 0);
    return i;
}

// Neither reader checks the offset against the vector's length, so the tests assert the file size
// before calling them.
uint32_t le32_at(const std::vector<uint8_t>& v, size_t at) { return get_le32(v.data() + at); }
uint32_t be32_at(const std::vector<uint8_t>& v, size_t at) { return get_be32(v.data() + at); }

TEST(AudioFileTypes, ByExtensionOfTheWholePath)
{
    // The expected types are 1 for WAV, 2 for the AIFF family including .slx, and 0 for the rest.
    // Letter case makes no difference, and a dot in a folder name does not count: C:\a.wav\take
    // has no type.
    const std::pair<const char*, int> cases[] = {
        {"C:\\a\\take.wav", 1}, {"C:\\a\\take.WAV", 1}, {"take.Wav", 1},    {"C:\\a\\x.aif", 2},
        {"x.slx", 2},           {"x.aiff", 2},          {"x.AIFC", 2},          {"x.wave", 0},      {"C:\\a\\take", 0},
        {"C:\\a.wav\\take", 0}, {"", 0},
    };
    for (auto [path, type] : cases) EXPECT_EQ(audio_file_type_of(path), type) << path;
    // The comparison is by type and not by spelling, so .aif and .SLX match because both are type
    // 2.
    EXPECT_EQ(same_audio_file_type("a.aif", "b.SLX"), 1);
    EXPECT_EQ(same_audio_file_type("a.aif", "b.wav"), 0);
}

TEST(AudioFilePaths, PartsRootsAndExtensions)
{
    const char* share = "\\\\server\\share\\songs\\take.wav";
    // The root of a share covers both server and share name: 2 backslashes, 6 letters, 1 backslash
    // and 5 letters make 14, which is the backslash before songs.
    EXPECT_EQ(path_root_end(share), share + 14);
    const char* drive = "C:\\x\\y.wav";
    EXPECT_EQ(path_root_end(drive), drive + 2);
    const char* relative = "x\\y.wav";
    // Without a drive or a share the root is empty, so its end is the start of the string.
    EXPECT_EQ(path_root_end(relative), relative);
    // Eight bytes hold seven characters and the terminator. The call still returns 1 when it has
    // to cut the root, so the result does not tell a cut root from a whole one.
    char root[8];
    EXPECT_EQ(path_root_part(share, root, sizeof root), 1);
    EXPECT_STREQ(root, "\\\\serve");  // cut to the buffer
    char full[64];
    EXPECT_EQ(path_root_part(share, full, sizeof full), 1);
    EXPECT_STREQ(full, "\\\\server\\share");
    EXPECT_EQ(path_root_part(relative, full, sizeof full), 0);
    EXPECT_STREQ(path_file_part(drive), "y.wav");
    // The dot belongs to the folder a.b, so the file part has no extension and the result is an
    // empty string rather than null.
    EXPECT_STREQ(path_extension("C:\\a.b\\take"), "");
    EXPECT_STREQ(path_extension(drive), ".wav");

    char p[kPathBufferSize] = "C:\\songs\\take.wav";
    EXPECT_EQ(path_set_extension(p, ".ovw"), 1);
    EXPECT_STREQ(p, "C:\\songs\\take.ovw");
    char bare[kPathBufferSize] = "take.wav";
    // A bare name with no folder in front is refused with 0 and left as it was.
    EXPECT_EQ(path_set_extension(bare, ".ovw"), 0);
    EXPECT_STREQ(bare, "take.wav");
    char folder[kPathBufferSize];
    // The folder part keeps its closing backslash, whereas the cut below removes it.
    path_folder_part(folder, p);
    EXPECT_STREQ(folder, "C:\\songs\\");
    path_cut_at_last_backslash(p);
    EXPECT_STREQ(p, "C:\\songs");
}

TEST_F(AudioFileTest, UniqueNamesCountUp)
{
    // A free name stays as it is. A taken one gets a number, or has its trailing number raised
    // until the name is free: with take.wav and take1.wav present the result is take2.wav, and 9
    // grows to 10. After 99999 the expected number is 103, and counting goes on from there to 104.
    const struct {
        std::vector<const char*> existing;
        const char* start;
        const char* result;
    } cases[] = {
        {{"take.wav"}, "take.wav", "take1.wav"},
        {{"take.wav", "take1.wav"}, "take.wav", "take2.wav"},
        {{"take9.wav"}, "take9.wav", "take10.wav"},
        {{"mix9999.wav"}, "mix9999.wav", "mix10000.wav"},
        {{"mix99999.wav"}, "mix99999.wav", "mix103.wav"},
        {{"mix99999.wav", "mix103.wav"}, "mix99999.wav", "mix104.wav"},
        {{}, "free.wav", "free.wav"},
    };
    for (const auto& c : cases) {
        // One byte is enough, as these files only have to exist.
        for (const char* name : c.existing) put(name, {1});
        char p[kPathBufferSize];
        std::snprintf(p, sizeof p, "%s", path(c.start).c_str());
        make_unique_file_name(p);
        EXPECT_EQ(std::string(p), path(c.result));
        // Removing the files lets the next row start with its own names alone.
        for (const char* name : c.existing) std::filesystem::remove(host / name);
    }
}

TEST_F(AudioFileTest, SlotsNumberTheOpenFiles)
{
    for (int i = 0; i < 2; ++i) put("f" + std::to_string(i) + ".wav", {});
    // A file named f0.wav is already there, so this also shows that creating accepts an existing
    // name. Finishing it below frees slot 0 for the loop that follows.
    int32_t made = create_new_audio_file(path("f0.wav").c_str(), 44100, 1, 2);
    ASSERT_EQ(made, 0);
    ASSERT_EQ(finish_audio_file(made), 0);
    std::vector<int32_t> open;
    // One file may be open for reading in many slots at once. Numbers are handed out from 0
    // upwards, and one open beyond kAudioFileSlots fails.
    for (int i = 0; i < kAudioFileSlots; ++i) open.push_back(open_audio_file(path("f0.wav").c_str(), 0));
    for (int i = 0; i < kAudioFileSlots; ++i) EXPECT_EQ(open[i], i);
    EXPECT_EQ(open_audio_file(path("f0.wav").c_str(), 0), kAudioNoFreeSlot);
    // With the other slots taken, the number just freed is the one the next open must return. The
    // list of open numbers therefore stays right for the loop that closes them.
    EXPECT_EQ(finish_audio_file(7), 0);
    EXPECT_EQ(open_audio_file(path("f0.wav").c_str(), 0), 7);
    for (int32_t number : open) EXPECT_EQ(finish_audio_file(number), 0);
    int32_t position = 0;
    uint8_t buffer[4];
    // 3 was a good number until the loop above closed it, so a closed slot gives the same result
    // code as a number out of range.
    for (int32_t number : {20, -1, 3}) {
        EXPECT_EQ(finish_audio_file(number), kAudioBadFileNumber);
        EXPECT_EQ(read_audio_frames(number, &position, 1, buffer), kAudioBadFileNumber);
    }
    EXPECT_EQ(open_audio_file(path("missing.wav").c_str(), 0), kAudioCannotOpen);
    // No f1.txt was ever put there, yet the result is not kAudioCannotOpen: the extension is
    // judged before the file is looked for.
    EXPECT_EQ(open_audio_file(path("f1.txt").c_str(), 0), kAudioNotAudioFile);
    // An .slx file can be opened but not created.
    EXPECT_EQ(create_new_audio_file(path("loop.slx").c_str(), 44100, 1, 2), kAudioNotAudioFile);
    // Files are made as ".aif" only, though ".aiff" and ".aifc" open.
    EXPECT_EQ(create_new_audio_file(path("x.aiff").c_str(), 44100, 1, 2), kAudioNotAudioFile);
}

TEST_F(AudioFileTest, WaveHeadersAsWritten)
{
    int32_t file = create_new_audio_file(path("empty.wav").c_str(), 44100, 1, 2);
    ASSERT_GE(file, 0);
    ASSERT_EQ(finish_audio_file(file), 0);
    std::vector<uint8_t> empty = bytes("empty.wav");
    // The expected image is built by the fixture's own helpers: 12 bytes of RIFF header, 24 of fmt
    // chunk and an 8-byte data header, 44 in all.
    std::vector<uint8_t> chunks;
    add_chunk(chunks, "fmt ", fmt_body(1, 1, 44100, 16), false);
    add_chunk(chunks, "data", {}, false);
    EXPECT_EQ(empty, riff(chunks));

    file = create_new_audio_file(path("stereo.wav").c_str(), 48000, 2, 2);
    std::vector<int16_t> samples(2000, 7);
    // Positions and counts are in frames, not samples or bytes. The 2000 samples are 1000 stereo
    // frames, and the write moves the position on by that many.
    int32_t position = 0;
    EXPECT_EQ(write_audio_frames(file, &position, 1000, samples.data()), 1000);
    EXPECT_EQ(position, 1000);
    ASSERT_EQ(finish_audio_file(file), 0);
    std::vector<uint8_t> stereo = bytes("stereo.wav");
    // 1000 frames of 2 channels and 2 bytes are 4000 bytes, and with the 44-byte header 4044. The
    // RIFF size at offset 4 leaves out its own 8 bytes, giving 4036, and the data size is at
    // offset 40.
    ASSERT_EQ(stereo.size(), 4044u);
    EXPECT_EQ(le32_at(stereo, 4), 4036u);
    EXPECT_EQ(le32_at(stereo, 40), 4000u);

    // A later write from the start sets the length, even when shorter.
    file = open_audio_file(path("stereo.wav").c_str(), 2);
    ASSERT_GE(file, 0);
    position = 0;
    EXPECT_EQ(write_audio_frames(file, &position, 500, samples.data()), 500);
    // Truncation takes the frame count to keep and returns it. 500 frames of 4 bytes leave 2000
    // bytes of data, so the file shrinks to 2044 bytes and its RIFF size to 2036.
    EXPECT_EQ(truncate_audio_file(file, 500), 500);
    ASSERT_EQ(finish_audio_file(file), 0);
    std::vector<uint8_t> cut = bytes("stereo.wav");
    ASSERT_EQ(cut.size(), 2044u);
    EXPECT_EQ(le32_at(cut, 40), 2000u);
    EXPECT_EQ(le32_at(cut, 4), 2036u);
}

TEST_F(AudioFileTest, WaveLayoutsThatOpen)
{
    std::vector<uint8_t> samples = {1, 0, 2, 0, 3, 0, 4, 0};
    // In the extensible form the format tag only points to a sub-format further on, so the reader
    // has to look at offset 24 to tell PCM from float.
    std::vector<uint8_t> extensible = fmt_body(0xFFFE, 2, 44100, 24, 40);
    extensible[16] = 22;  // extra size
    extensible[24] = 1;   // sub-format: PCM
    // These bytes complete the 16-byte sub-format identifier whose first two hold the format code.
    // They run from offset 26 to the end of the 40-byte body.
    const uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    std::memcpy(extensible.data() + 26, tail, 14);
    // RIFF pads an odd body to an even length, so a reader that steps 5 bytes instead of 6 past
    // this chunk's header misses the data chunk.
    std::vector<uint8_t> odd_list(5, 'x');
    // Frames are the data bytes divided by channels times bytes per sample: 12 bytes of 24-bit
    // stereo give 12 / (2 * 3) = 2. The chunks may come in either order. The row with four float
    // channels is wrong in two ways and expects kAudioBadChannels, which fixes the channel check
    // ahead of the format check.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, std::vector<uint8_t>>> chunks;
        int32_t result;
        int16_t channels, bytes;
        int32_t frames;
    } cases[] = {
        {"plain", {{"fmt ", fmt_body(1, 2, 44100, 16)}, {"data", samples}}, 0, 2, 2, 2},
        {"fmt18", {{"fmt ", fmt_body(1, 1, 44100, 16, 18)}, {"data", samples}}, 0, 1, 2, 4},
        {"list", {{"fmt ", fmt_body(1, 1, 44100, 16)}, {"LIST", odd_list}, {"data", samples}}, 0, 1, 2, 4},
        {"data first", {{"data", samples}, {"fmt ", fmt_body(1, 2, 44100, 8)}}, 0, 2, 1, 4},
        {"24 stereo", {{"fmt ", fmt_body(1, 2, 44100, 24)}, {"data", std::vector<uint8_t>(12)}}, 0, 2, 3, 2},
        {"extensible", {{"fmt ", extensible}, {"data", std::vector<uint8_t>(12)}}, 0, 2, 3, 2},
        {"mono 8", {{"fmt ", fmt_body(1, 1, 8000, 8)}, {"data", samples}}, 0, 1, 1, 8},
        {"32-bit", {{"fmt ", fmt_body(1, 2, 44100, 32)}, {"data", samples}}, kAudioBadSampleSize, 0, 0, 0},
        {"float", {{"fmt ", fmt_body(3, 2, 44100, 32)}, {"data", samples}}, kAudioNotPcm, 0, 0, 0},
        {"4 channels float", {{"fmt ", fmt_body(3, 4, 44100, 32)}, {"data", samples}}, kAudioBadChannels, 0, 0, 0},
        {"extensible float", {{"fmt ", [&] { auto e = extensible; e[24] = 3; return e; }()}, {"data", samples}}, kAudioNotPcm, 0, 0, 0},
        {"no data", {{"fmt ", fmt_body(1, 2, 44100, 16)}}, kAudioNotAudioFile, 0, 0, 0},
        {"no fmt", {{"data", samples}}, kAudioNotAudioFile, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> chunks;
        for (const auto& [tag, body] : c.chunks) add_chunk(chunks, tag, body, false);
        put("case.wav", riff(chunks));
        int32_t file = open_audio_file(path("case.wav").c_str(), 0);
        // A refused open hands out no slot number, so there is nothing to finish and the other
        // columns of the row are unused.
        if (c.result != 0) {
            EXPECT_EQ(file, c.result);
            continue;
        }
        ASSERT_GE(file, 0);
        Info i = info_of(file);
        EXPECT_EQ(i.channels, c.channels);
        EXPECT_EQ(i.bytes, c.bytes);
        EXPECT_EQ(i.frames, c.frames);
        EXPECT_EQ(i.big_endian, 0);
        finish_audio_file(file);
    }
}

TEST_F(AudioFileTest, EightBitWaveSamplesAreSignedToCallers)
{
    std::vector<uint8_t> chunks;
    add_chunk(chunks, "fmt ", fmt_body(1, 1, 8000, 8), false);
    // 8-bit WAV samples are stored unsigned with silence at 0x80, and callers get them minus 128:
    // 0x80 becomes 0, 0x00 becomes -128, 0xFF becomes 127 and 0x7F becomes -1.
    add_chunk(chunks, "data", {0x80, 0x00, 0xFF, 0x7F}, false);
    put("u8.wav", riff(chunks));
    int32_t file = open_audio_file(path("u8.wav").c_str(), 2);
    int8_t samples[4];
    int32_t position = 0;
    ASSERT_EQ(read_audio_frames(file, &position, 4, samples), 4);
    const int8_t expected[4] = {0, -128, 127, -1};
    EXPECT_EQ(std::memcmp(samples, expected, 4), 0);
    position = 0;
    const int8_t written[2] = {-128, 1};
    EXPECT_EQ(write_audio_frames(file, &position, 2, const_cast<int8_t*>(written)), 2);
    finish_audio_file(file);
    std::vector<uint8_t> back = bytes("u8.wav");
    // Writing adds the 128 back, so -128 is stored as 0x00 and 1 as 0x81. The samples begin right
    // after the 44-byte header.
    EXPECT_EQ(back[44], 0x00);
    EXPECT_EQ(back[45], 0x81);
}

// A size that claims more than the file holds is cut to what is there, and no allocation follows it.
TEST_F(AudioFileTest, SizesBeyondTheFileAreBounded)
{
    std::vector<uint8_t> chunks;
    add_chunk(chunks, "fmt ", fmt_body(1, 2, 44100, 16), false);
    add_chunk(chunks, "data", std::vector<uint8_t>(8), false);
    std::vector<uint8_t> file = riff(chunks);
    // The lambda patches a copy, so the good image remains for the next case. Offset 40 is the
    // data size. Only 8 bytes follow it, and at 4 bytes a frame that makes 2 frames.
    put("long.wav", [&] { auto f = file; put_le32(f.data() + 40, 0x7FFFFFF0); return f; }());
    int32_t number = open_audio_file(path("long.wav").c_str(), 0);
    ASSERT_GE(number, 0);
    EXPECT_EQ(info_of(number).frames, 2);
    finish_audio_file(number);
    // Offset 16 is the size of the fmt chunk. Unlike the sample data, an oversized fmt chunk is
    // refused and not cut.
    put("fmt.wav", [&] { auto f = file; put_le32(f.data() + 16, 0xFFFFFFF0); return f; }());
    EXPECT_EQ(open_audio_file(path("fmt.wav").c_str(), 0), kAudioNotAudioFile);

    std::vector<uint8_t> aiff_chunks;
    // COMM claims far more frames than SSND holds. The 8 sample bytes decide, giving 2 frames of
    // 16-bit stereo.
    add_chunk(aiff_chunks, "COMM", comm_body(2, 0x7FFFFFFF, 16), true);
    add_chunk(aiff_chunks, "SSND", ssnd_body(std::vector<uint8_t>(8)), true);
    put("long.aif", form("AIFF", aiff_chunks));
    number = open_audio_file(path("long.aif").c_str(), 0);
    ASSERT_GE(number, 0);
    EXPECT_EQ(info_of(number).frames, 2);
    finish_audio_file(number);
}

// A file cut anywhere in its header is refused with a result code, and no slot stays open.
TEST_F(AudioFileTest, FilesCutInTheHeaderAreRefused)
{
    for (const char* name : {"whole.wav", "whole.aif"}) {
        SCOPED_TRACE(name);
        int32_t file = create_new_audio_file(path(name).c_str(), 44100, 2, 2);
        std::vector<int16_t> samples(8, 1000);
        int32_t position = 0;
        write_audio_frames(file, &position, 4, samples.data());
        ASSERT_EQ(finish_audio_file(file), 0);
        std::vector<uint8_t> whole = bytes(name);
        // Character 6 is the first letter of the extension. The AIFF header of 54 bytes is 12 for
        // FORM, 26 for COMM and 16 for the SSND header with its offset and block size fields.
        size_t header = name[6] == 'w' ? 44 : 54;
        for (size_t cut = 0; cut < header; ++cut) {
            std::string part = std::string("cut") + (name + 5);
            put(part, std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
            int32_t result = open_audio_file(path(part).c_str(), 0);
            EXPECT_LT(result, 0) << "cut at " << cut;
            // Closing a file that opened against expectation keeps its slot from spoiling the
            // checks for the following cuts.
            if (result >= 0) finish_audio_file(result);
            AudioFileSlot* slot = nullptr;
            // Slot 0 is the first one an open takes when none are in use, so finding it closed
            // shows that the refused open released it.
            EXPECT_EQ(get_audio_file_slot(0, &slot), 0);
        }
    }
}

TEST_F(AudioFileTest, AiffHeadersAsWritten)
{
    int32_t file = create_new_audio_file(path("empty.aif").c_str(), 44100, 2, 2);
    ASSERT_GE(file, 0);
    ASSERT_EQ(finish_audio_file(file), 0);
    std::vector<uint8_t> empty = bytes("empty.aif");
    // Even without samples the file is 512 bytes long, because the header is padded so that sample
    // data starts there.
    ASSERT_EQ(empty.size(), 512u);
    // This is 44100 as an 80-bit extended number: 0xAC44 is 44100, and the exponent 0x400E is the
    // bias 0x3FFF plus 15.
    const uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(empty.data() + 28, rate, 10), 0);
    // The sizes follow from the padding to 512: FORM counts 512 - 8 = 504 bytes, SSND counts 512 -
    // 46 = 466, and the offset field skips the 512 - 54 = 458 bytes between the header and the
    // first sample. The last value is the block size.
    EXPECT_EQ(be32_at(empty, 4), 504u);
    EXPECT_EQ(be32_at(empty, 42), 466u);
    EXPECT_EQ(be32_at(empty, 46), 458u);
    EXPECT_EQ(be32_at(empty, 50), 512u);

    file = open_audio_file(path("empty.aif").c_str(), 2);
    std::vector<int16_t> samples(2000);
    // The values vary in both bytes, so a missed byte swap shows up. The later ones wrap round:
    // the last is 1999 * 37 - 30000 = 43963, stored as -21573.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 37 - 30000);
    std::vector<int16_t> kept = samples;
    int32_t position = 0;
    EXPECT_EQ(write_audio_frames(file, &position, 1000, samples.data()), 1000);
    // Samples go to disk big-endian, but the caller's buffer must come back unswapped.
    EXPECT_EQ(samples, kept);
    ASSERT_EQ(finish_audio_file(file), 0);
    std::vector<uint8_t> full = bytes("empty.aif");
    // 1000 frames add 4000 bytes, so the FORM and SSND sizes each grow by 4000 from their empty
    // values, and the frame count in COMM at offset 22 becomes 1000.
    ASSERT_EQ(full.size(), 4512u);
    EXPECT_EQ(be32_at(full, 4), 4504u);
    EXPECT_EQ(be32_at(full, 22), 1000u);
    EXPECT_EQ(be32_at(full, 42), 4466u);
    EXPECT_EQ(get_be16(full.data() + 512), static_cast<uint16_t>(samples[0]));

    file = open_audio_file(path("empty.aif").c_str(), 0);
    Info i = info_of(file);
    EXPECT_EQ(i.frames, 1000);
    EXPECT_EQ(i.big_endian, 1);
    EXPECT_EQ(i.data_start, 512);
    std::vector<int16_t> back(2000);
    position = 0;
    EXPECT_EQ(read_audio_frames(file, &position, 1000, back.data()), 1000);
    EXPECT_EQ(back, samples);
    // Mode 0 opens for reading only, so the write is refused with a result code.
    EXPECT_EQ(write_audio_frames(file, &position, 1, back.data()), kAudioWrongMode);
    finish_audio_file(file);
}

TEST(AiffRates, ExtendedNumbersRoundTrip)
{
    for (double rate : {48000.0, 22050.0, 8000.0, 44100.0, 0.0, 1.5, -96000.0}) {
        uint8_t bytes[10];
        double_to_ieee_extended(rate, bytes);
        // Exact equality is fair here because the 64-bit mantissa of the extended format holds
        // every bit of a double's 53.
        EXPECT_EQ(ieee_extended_to_double(bytes), rate);
    }
    uint8_t zero[10];
    double_to_ieee_extended(0, zero);
    EXPECT_EQ(std::vector<uint8_t>(zero, zero + 10), std::vector<uint8_t>(10, 0));
}

TEST_F(AudioFileTest, AiffLayoutsThatOpen)
{
    std::vector<uint8_t> samples = {0, 1, 0, 2, 0, 3, 0, 4};
    // The mantissa 0xBB80 is 48000, but the exponent is not the 0x400E that belongs to it. The
    // reader must still report 48000.
    std::vector<uint8_t> broken_rate = {0x04, 0x40, 0xBB, 0x80, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> aifc_comm = comm_body(1, 4, 16);
    // AIFC adds a four-letter compression type and a name to COMM, here an empty name with its pad
    // byte. NONE opens like a plain AIFF, while sowt is refused.
    aifc_comm.insert(aifc_comm.end(), {'N', 'O', 'N', 'E', 0, 0});
    std::vector<uint8_t> sowt_comm = comm_body(1, 4, 16);
    sowt_comm.insert(sowt_comm.end(), {'s', 'o', 'w', 't', 0, 0});
    // Rates that cannot be used, such as zero and minus infinity, are reported as 44100. Chunk
    // order is free, as with WAV, but 24-bit samples are refused here.
    const struct {
        const char* name;
        const char* type;
        std::vector<std::pair<const char*, std::vector<uint8_t>>> chunks;
        int32_t result;
        int32_t rate;
        int32_t frames;
    } cases[] = {
        {"plain", "AIFF", {{"COMM", comm_body(2, 2, 16)}, {"SSND", ssnd_body(samples)}}, 0, 44100, 2},
        {"ssnd first", "AIFF", {{"SSND", ssnd_body(samples)}, {"COMM", comm_body(1, 4, 16)}}, 0, 44100, 4},
        {"odd name", "AIFF", {{"COMM", comm_body(1, 4, 16)}, {"NAME", {'a', 'b', 'c', 'd', 'e'}}, {"SSND", ssnd_body(samples)}}, 0, 44100, 4},
        {"broken rate", "AIFF", {{"COMM", comm_body(1, 4, 16, broken_rate)}, {"SSND", ssnd_body(samples)}}, 0, 48000, 4},
        {"minus infinity", "AIFF", {{"COMM", comm_body(1, 4, 16, {0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0})}, {"SSND", ssnd_body(samples)}}, 0, 44100, 4},
        {"zero rate", "AIFF", {{"COMM", comm_body(1, 4, 16, std::vector<uint8_t>(10))}, {"SSND", ssnd_body(samples)}}, 0, 44100, 4},
        {"aifc none", "AIFC", {{"COMM", aifc_comm}, {"SSND", ssnd_body(samples)}}, 0, 44100, 4},
        {"aifc sowt", "AIFC", {{"COMM", sowt_comm}, {"SSND", ssnd_body(samples)}}, kAudioNotAudioFile, 0, 0},
        {"24-bit", "AIFF", {{"COMM", comm_body(1, 2, 24)}, {"SSND", ssnd_body(samples)}}, kAudioBadSampleSize, 0, 0},
        {"no ssnd", "AIFF", {{"COMM", comm_body(1, 4, 16)}}, kAudioNotAudioFile, 0, 0},
        {"other form", "8SVX", {{"COMM", comm_body(1, 4, 16)}, {"SSND", ssnd_body(samples)}}, kAudioNotAudioFile, 0, 0},
    };
    // Each case under one of the names other programs give such files.
    const char* names[] = {"case.aif", "case.aiff", "case.AIFC"};
    size_t index = 0;
    for (const auto& c : cases) {
        // The names rotate by row, so the extension need not agree with the form type: the row for
        // AIFC with NONE is number 6 and is written as case.aif.
        const char* name = names[index++ % 3];
        SCOPED_TRACE(std::string(c.name) + " as " + name);
        std::vector<uint8_t> chunks;
        for (const auto& [tag, body] : c.chunks) add_chunk(chunks, tag, body, true);
        put(name, form(c.type, chunks));
        int32_t file = open_audio_file(path(name).c_str(), 0);
        if (c.result != 0) {
            EXPECT_EQ(file, c.result);
            continue;
        }
        ASSERT_GE(file, 0);
        Info i = info_of(file);
        EXPECT_EQ(i.rate, c.rate);
        EXPECT_EQ(i.frames, c.frames);
        // Two entries are needed because one frame of the stereo row is two samples.
        int16_t first[2] = {0, 0};
        int32_t position = 0;
        EXPECT_EQ(read_audio_frames(file, &position, 1, first), 1);
        EXPECT_EQ(first[0], 1);  // little-endian to the caller
        finish_audio_file(file);
    }
}

TEST_F(AudioFileTest, AiffRewrittenKeepsItsChunks)
{
    // The samples end where the SSND chunk does; a finish that writes none keeps every chunk
    // where it was and only sets the frame count it read.
    std::vector<uint8_t> stereo(64, 0x11);
    std::vector<uint8_t> empty_ssnd = {'S', 'S', 'N', 'D', 0, 0, 0, 0};
    std::vector<uint8_t> short_ssnd = {'S', 'S', 'N', 'D', 0, 0, 0, 4, 0, 0, 0, 0};
    // The first SSND decides, even when it is empty or too short for its own 8 bytes of fields:
    // the 64 bytes in the later one would be 16 frames, yet 0 are expected. Otherwise whole frames
    // in SSND overrule COMM, so 5 bytes of 16-bit mono give 2 frames and the odd byte is left
    // over.
    const struct {
        const char* name;
        std::vector<uint8_t> head;  // raw bytes before the chunks
        std::vector<std::pair<const char*, std::vector<uint8_t>>> chunks;
        int32_t frames;
    } cases[] = {
        {"empty ssnd before comm", empty_ssnd, {{"\0\0\0\0", {}}, {"COMM", comm_body(2, 16, 16)}, {"SSND", ssnd_body(stereo)}}, 0},
        {"ssnd shorter than its fields", short_ssnd, {{"COMM", comm_body(2, 16, 16)}, {"SSND", ssnd_body(stereo)}}, 0},
        {"ssnd holds fewer frames than comm", {}, {{"SSND", ssnd_body({0, 1, 0, 2})}, {"NAME", {'a', 'b', 'c', 'd'}}, {"COMM", comm_body(1, 10, 16)}}, 2},
        {"ssnd with a partial frame", {}, {{"SSND", ssnd_body({0, 1, 0, 2, 9})}, {"COMM", comm_body(1, 10, 16)}, {"NAME", {'x', 'y'}}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> chunks = c.head;
        for (const auto& [tag, body] : c.chunks) add_chunk(chunks, tag, body, true);
        std::vector<uint8_t> original = form("AIFF", chunks);
        put("case.aif", original);
        int32_t file = open_audio_file(path("case.aif").c_str(), 0);
        ASSERT_GE(file, 0);
        Info before = info_of(file);
        EXPECT_EQ(before.frames, c.frames);
        finish_audio_file(file);

        // Mode 2 allows writing, so finishing updates the header although no frame was written.
        file = open_audio_file(path("case.aif").c_str(), 2);
        ASSERT_GE(file, 0);
        EXPECT_EQ(finish_audio_file(file), 0);
        std::vector<uint8_t> expected = original;
        size_t comm = std::search(expected.begin(), expected.end(), "COMM", "COMM" + 4) - expected.begin();
        // The frame count lies 10 bytes past the COMM tag, after the 8-byte chunk header and the
        // 2-byte channel count. These four bytes are the only ones allowed to change.
        put_be32(expected.data() + comm + 10, uint32_t(c.frames));
        EXPECT_EQ(bytes("case.aif"), expected);

        file = open_audio_file(path("case.aif").c_str(), 0);
        ASSERT_GE(file, 0);
        Info after = info_of(file);
        EXPECT_EQ(after.frames, before.frames);
        EXPECT_EQ(after.channels, before.channels);
        EXPECT_EQ(after.data_start, before.data_start);
        finish_audio_file(file);
    }
}

TEST_F(AudioFileTest, LoopSliceBlocks)
{
    // Builds an APPL body: a 4-byte signature, then the block with its magic number, the slice
    // count at block offset 10 and 12-byte entries from offset 1016. Entry s begins with 100 * s,
    // so a test can tell which entry it has read.
    auto slice_chunk = [](const char* signature, uint32_t magic, uint16_t slices, size_t size) {
        std::vector<uint8_t> body(signature, signature + 4);
        add_u32be(body, magic);
        // Resizing also shortens the body: with size 4 the magic number just added is dropped and
        // only the signature remains.
        body.resize(size, 0);
        if (size >= 14) {
            body[4 + 10] = uint8_t(slices >> 8);
            body[4 + 11] = uint8_t(slices);
        }
        // Entries are filled in only if all of them fit. Three need 4 + 1016 + 36 = 1056 bytes.
        for (uint16_t s = 0; s < slices && size >= 4 + 1016 + 12u * slices; ++s) put_be32(body.data() + 4 + 1016 + 12 * s, 100u * s);
        return body;
    };
    std::vector<uint8_t> audio = {{'C'}};
    // Only the first APPL chunk is considered, so a matching one behind a foreign signature is not
    // found. Signature and magic number must both match.
    const struct {
        const char* name;
        std::vector<std::vector<uint8_t>> appl;
        bool found;
    } cases[] = {
        {"none", {}, false},
        {"three slices", {slice_chunk("SLX ", 0xD1D1D1DA, 3, 4 + 1016 + 36)}, true},
        {"first is another", {slice_chunk("XYZW", 0xD1D1D1DA, 3, 1100), slice_chunk("SLX ", 0xD1D1D1DA, 3, 1100)}, false},
        {"wrong magic", {slice_chunk("SLX ", 0x12345678, 3, 1100)}, false},
        {"signature only", {slice_chunk("SLX ", 0, 0, 4)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> chunks;
        add_chunk(chunks, "COMM", comm_body(1, 0, 16), true);
        for (const auto& body : c.appl) add_chunk(chunks, "APPL", body, true);
        add_chunk(chunks, "SSND", ssnd_body({}), true);
        put("loop.slx", form("AIFF", chunks));
        int32_t position = 0;
        uint8_t* block = read_loop_slice_block(path("loop.slx").c_str(), &position);
        if (!c.found) {
            EXPECT_EQ(block, nullptr);
            // The position started at 0, so -1 shows that the call itself reports the failure
            // there.
            EXPECT_EQ(position, -1);
            continue;
        }
        ASSERT_NE(block, nullptr);
        // The position is the file offset of the APPL chunk header: 12 bytes of FORM header plus
        // the 26-byte COMM chunk. The returned block starts later, at the magic number after the
        // signature.
        EXPECT_EQ(position, 12 + 26);
        EXPECT_EQ(get_be32(block), 0xD1D1D1DAu);
        EXPECT_EQ(get_be16(block + 10), 3);
        // Offset 24 is two entries of 12 bytes, so this is the third slice and holds 200. The
        // block belongs to the caller, who frees it with Mfree.
        EXPECT_EQ(get_be32(block + 1016 + 24), 200u);
        Mfree(block);
    }
    // A chunk that claims more than the file holds is refused before anything is allocated.
    std::vector<uint8_t> chunks;
    add_chunk(chunks, "COMM", comm_body(1, 0, 16), true);
    add_chunk(chunks, "APPL", slice_chunk("SLX ", 0xD1D1D1DA, 0, 16), true);
    // The chunks have no FORM header in front yet, so the APPL size field is at 26 bytes of COMM
    // plus 4 of tag.
    put_be32(chunks.data() + 30, 0x7FFFFFF0);
    put("huge.slx", form("AIFF", chunks));
    int32_t position = 0;
    EXPECT_EQ(read_loop_slice_block(path("huge.slx").c_str(), &position), nullptr);
    EXPECT_EQ(position, -1);

    // The slice list: a count of slices that the block holds, none, or more than it holds.
    const struct {
        const char* name;
        uint16_t count;
        // 1056 bytes are an exact fit for three slices. One byte less gives no slices at all, not
        // the two that would still fit.
        size_t size;
        int32_t want;
    } lists[] = {
        {"three in the block", 3, 4 + 1016 + 36, 3},
        {"no slices", 0, 1100, 0},
        {"a count past the block", 3, 4 + 1016 + 35, 0},
    };
    for (const auto& c : lists) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> chunks;
        add_chunk(chunks, "COMM", comm_body(1, 0, 16), true);
        add_chunk(chunks, "APPL", slice_chunk("SLX ", 0xD1D1D1DA, c.count, c.size), true);
        add_chunk(chunks, "SSND", ssnd_body({}), true);
        put("list.slx", form("AIFF", chunks));
        int32_t count = -1;
        uint8_t* block = readLoopSlices(path("list.slx").c_str(), &count);
        EXPECT_EQ(count, c.want);
        // A block comes back only together with a count above zero, so the callers with no slices
        // have nothing to free.
        ASSERT_EQ(block != nullptr, c.want > 0);
        if (block == nullptr) continue;
        EXPECT_EQ(get_be32(block + kFirstSliceAt + 2 * kSliceEntryBytes), 200u);
        Mfree(block);
    }
}

TEST_F(AudioFileTest, CopiesAndRateConversions)
{
    // A 441 Hz tone, the right channel at half the left's level.
    const auto tone = [](int32_t frame, int32_t channel) {
        return 8000.0 / (channel + 1) * std::sin(2 * std::numbers::pi * frame / 100.0);
    };
    int32_t file = create_new_audio_file(path("src.wav").c_str(), 44100, 2, 2);
    std::vector<int16_t> samples(2 * 10000);
    // Samples are interleaved, so index i belongs to frame i / 2 and channel i % 2.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(std::lround(tone(int32_t(i / 2), int32_t(i % 2))));
    int32_t position = 0;
    write_audio_frames(file, &position, 10000, samples.data());
    finish_audio_file(file);

    EXPECT_EQ(copy_file_with_progress(path("src.wav").c_str(), path("copy.wav").c_str(), "src"), 0);
    EXPECT_EQ(bytes("copy.wav"), bytes("src.wav"));
    // A missing source is reported as -8.
    EXPECT_EQ(copy_file_with_progress(path("missing.wav").c_str(), path("none.wav").c_str(), "m"), -8);

    char destination[kPathBufferSize];
    std::snprintf(destination, sizeof destination, "%s", path("copy.wav").c_str());
    // The destination buffer is both input and output: if the wanted name is taken, the name
    // really used is written back into it, so it needs the full path size.
    EXPECT_EQ(convert_file_sample_rate(path("src.wav").c_str(), destination, 22050), 0);
    EXPECT_EQ(std::string(destination), path("copy1.wav"));  // copy.wav exists
    file = open_audio_file(destination, 0);
    Info i = info_of(file);
    EXPECT_EQ(i.rate, 22050);
    EXPECT_EQ(i.channels, 2);
    // The band-limited converter holds back its last 32 input frames; every other frame is
    // centred on an input frame (0, 2, 4, ...), and a tone far below the cut passes unchanged
    // once the filter no longer reaches before the first frame.
    EXPECT_EQ(i.frames, (10000 - 32) / 2);
    std::vector<int16_t> half(2 * size_t(i.frames));
    position = 0;
    ASSERT_EQ(read_audio_frames(file, &position, i.frames, half.data()), i.frames);
    // Output frame k stands for input frame 2 * k, so starting at 16 means input frame 32, far
    // enough in for the filter to have real input on both sides. The tolerance of 2 leaves room
    // for rounding to whole samples.
    for (int32_t k = 16; k < i.frames; ++k)
        for (int32_t c = 0; c < 2; ++c) ASSERT_NEAR(half[2 * k + c], tone(2 * k, c), 2) << k << " " << c;
    finish_audio_file(file);
    // Rates more than a hundred times apart make no converter: nothing is written.
    std::snprintf(destination, sizeof destination, "%s", path("slow.wav").c_str());
    // 44100 / 400 is 110.25, just beyond the limit of a hundred.
    EXPECT_EQ(convert_file_sample_rate(path("src.wav").c_str(), destination, 400), -1);
    EXPECT_FALSE(std::filesystem::exists(host / "slow.wav"));
    // Four channels are read whole and refused, like 8-bit samples.
    file = create_new_audio_file(path("four.aif").c_str(), 44100, 4, 2);
    ASSERT_GE(file, 0);
    position = 0;
    // The temporary vector lives until the end of the whole statement, so its data pointer stays
    // valid during the call.
    write_audio_frames(file, &position, 3000, std::vector<int16_t>(4 * 3000, 5).data());
    finish_audio_file(file);
    std::snprintf(destination, sizeof destination, "%s", path("four22.aif").c_str());
    // Unsupported layouts give -2, distinct from the -1 for rates too far apart, and leave no
    // destination file behind.
    EXPECT_EQ(convert_file_sample_rate(path("four.aif").c_str(), destination, 22050), -2);
    EXPECT_FALSE(std::filesystem::exists(host / "four22.aif"));

    file = create_new_audio_file(path("eight.wav").c_str(), 44100, 1, 1);
    position = 0;
    write_audio_frames(file, &position, 3000, std::vector<int8_t>(3000, 5).data());
    finish_audio_file(file);
    std::snprintf(destination, sizeof destination, "%s", path("eight22.wav").c_str());
    EXPECT_EQ(convert_file_sample_rate(path("eight.wav").c_str(), destination, 22050), -2);
    EXPECT_FALSE(std::filesystem::exists(host / "eight22.wav"));
    // Into the audio files folder, which the tests do not have.
    std::snprintf(destination, sizeof destination, "%s", path("src.wav").c_str());
    // Source and destination are the same path here. The expected 1 is neither the 0 of a finished
    // conversion nor one of the negative refusals above.
    EXPECT_EQ(convert_file_sample_rate(path("src.wav").c_str(), destination, 22050), 1);
}

} // namespace
