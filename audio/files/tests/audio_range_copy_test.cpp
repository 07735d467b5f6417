/*
 * Checks copying a range of frames from one audio file to another, from the block loop up to
 * saving a pool file under a new name. Device messages pass through the fixture's Interceptor,
 * which logs stream reads and message codes and can make a chosen message fail. Each copy test
 * makes a source file, runs the copy, then compares lengths, formats and frames on disk with the
 * source. The log and the warnings list outlive a single copy, so the looping tests clear what
 * they compare before each case.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio_data_layer.h"
#include "audio/commands/audio_file_commands.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/files/audio_files.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/commands/audio_file_commands.h"
#include "audio/files/audio_range_copy.h"
#include "audio/tests/range_file_fixture.h"
#include "shell/devices/device_registry.h"

namespace {

class RangeCopyTest : public RangeFileTest {
protected:
    // Wraps the plain name in a DevicePath for the length of one copy and closes it whatever the
    // outcome. The tests expect 1 for a finished copy and 0 for a failed one.
    int16_t copy(AudioFileRecord* file, int32_t first, int32_t end, const std::string& to)
    {
        DevicePath* destination = device_path(to);
        const int16_t result = copy_audio_range(file, first, end, destination);
        close_device_path(destination);
        return result;
    }
};

TEST_F(RangeCopyTest, CopiesTheRangeInBlocksOrTheWholeFileByteForByte)
{
    struct Case {
        const char* name;
        int16_t channels, bytes;
        // The end is exclusive: 1000 to 263144 is 262144 frames.
        int32_t frames, first, end;
        const char* destination;
        bool byte_copy;                 // the whole-file shortcut
        std::vector<int32_t> blocks;    // frames of each stream read
    };
    // Full reads are a power of two in frames, up to 262144 bytes: 65536 stereo 16-bit frames,
    // 131072 mono 16-bit, 262144 mono 8-bit. Mono 24-bit also gets 65536, which is 196608 bytes.
    // The last read takes the rest, as in 200000 - 3 * 65536 = 3392, and a range that divides
    // evenly has no extra empty read.
    const Case cases[] = {
        {"whole file, same container", 1, 2, 5000, 0, 5000, "copy.wav", true, {}},
        {"whole file into AIFF", 1, 2, 5000, 0, 5000, "copy.aif", false, {5000}},
        {"stereo 16-bit", 2, 2, 210000, 0, 200000, "copy.wav", false, {65536, 65536, 65536, 3392}},
        {"mono 16-bit from the middle", 1, 2, 300000, 1000, 263144, "copy.wav", false, {131072, 131072}},
        {"mono 8-bit", 1, 1, 300000, 10, 290000, "copy.wav", false, {262144, 27846}},
        {"mono 24-bit", 1, 3, 70000, 3, 69000, "copy.wav", false, {65536, 3461}},
        {"empty range", 2, 3, 1000, 500, 500, "copy.wav", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These logs are static, so entries from the previous case would otherwise be counted
        // again.
        Interceptor::reads.clear();
        Interceptor::codes.clear();
        // Several cases share the name copy.wav; a leftover from the case before could pass for
        // this one's result.
        std::filesystem::remove(host / c.destination);
        std::filesystem::remove(host / "take.wav");
        AudioFileRecord* file = make_file("take.wav", c.channels, c.bytes, c.frames);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(copy(file, c.first, c.end, c.destination), 1);
        EXPECT_TRUE(warnings.empty());
        EXPECT_EQ(Interceptor::reads, c.blocks);
        // A block copy opens one stream for each file, even for an empty range; the shortcut opens
        // none.
        EXPECT_EQ(count(kMsgOpenStream), c.byte_copy ? 0 : 2);
        if (c.byte_copy) {
            EXPECT_EQ(bytes(c.destination), bytes("take.wav"));
        }
        const AudioFileFormat from = format_of("take.wav"), to = format_of(c.destination);
        EXPECT_EQ(to.channels, from.channels);
        EXPECT_EQ(to.bytes_per_sample, from.bytes_per_sample);
        EXPECT_EQ(to.rate, from.rate);
        EXPECT_EQ(to.length, c.end - c.first);
        // The copy is read from its frame 0 and the source from the first frame of the range, so a
        // wrong starting offset shows up here.
        EXPECT_EQ(frames_of(c.destination, 0, c.end - c.first), frames_of("take.wav", c.first, c.end - c.first));
        delete_audio_file_and_segments(file);
    }
}

TEST_F(RangeCopyTest, AFailureStopsTheCopyWithItsText)
{
    struct Case {
        const char* name;
        int16_t failing;
        // How many messages of the failing kind get through first. With 1, the destination's
        // stream opens and the source's, opened second, fails.
        int skip;
        int16_t text;
        // Whether the destination exists afterwards. A failure after its creation leaves the
        // partial file on disk.
        bool created;
    };
    // The range of 149900 frames takes two reads, 131072 and 18828, so the short read strikes the
    // second block after the first has been handled.
    const Case cases[] = {
        {"full disk", kMsgDiskSpace, 0, kTextCopyNoDiskSpace, false},
        {"not created", kMsgCreateEmptyFile, 0, kTextCopyNotCreated, false},
        {"no format", kMsgWriteFormat, 0, kTextCopyNoFormat, true},
        {"destination not opened", kMsgOpenStream, 0, kTextCopyNotOpened, true},
        {"no length", kMsgTruncateStream, 0, kTextCopyNoLength, true},
        {"source not opened", kMsgOpenStream, 1, kTextCopyNotOpened, true},
        {"short read", kMsgReadStream, 1, kTextCopyFailed, true},
        {"short write", kMsgWriteStream, 0, kTextCopyFailed, true},
    };
    // Made before a failing message is set, so the setup itself is not disturbed.
    AudioFileRecord* file = make_file("take.wav", 1, 2, 200000);
    ASSERT_NE(file, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(host / "copy.wav");
        warnings.clear();
        Interceptor::failing = c.failing;
        Interceptor::skip = c.skip;
        EXPECT_EQ(copy(file, 100, 150000, "copy.wav"), 0);
        // Comparing the whole list also proves that a failure warns exactly once.
        EXPECT_EQ(warnings, std::vector<std::string>{get_audio_text(c.text)});
        EXPECT_EQ(std::filesystem::exists(host / "copy.wav"), c.created);
    }
    // If the two texts were equal, the table could not tell these failures apart.
    EXPECT_NE(std::string(get_audio_text(kTextCopyNotCreated)), get_audio_text(kTextCopyFailed));
}

// Cutting a stream (message 321) answers whether the file was cut: a stream opened for
// reading cannot be, and reporting that as done would let a copy of the wrong length pass.
TEST_F(RangeCopyTest, AStreamIsCutToItsFrameCountOnlyWhenOpenForWriting)
{
    ASSERT_NE(make_file("take.wav", 1, 2, 4000), nullptr);
    struct Case {
        int16_t mode;
        // The frame count the file was cut to, or 0 when the cut was refused.
        int32_t answer;
        int32_t length;   // of the file afterwards
    };
    for (const Case& c : {Case{0, 0, 4000}, Case{1, 1000, 1000}}) {
        DevicePath* p = device_path("take.wav");
        AudioStreamHandle* stream = open_audio_stream(p, c.mode);
        ASSERT_NE(stream, nullptr) << c.mode;
        EXPECT_EQ(truncate_audio_stream(stream, 1000), c.answer) << c.mode;
        // The stream is closed before the file's length is read back from disk.
        close_audio_stream(stream);
        close_device_path(p);
        EXPECT_EQ(format_of("take.wav").length, c.length) << c.mode;
    }
}

TEST_F(RangeCopyTest, FailureCodesNameTheirTexts)
{
    // Opening either file gives the same text, so -2 and -4 agree. A code outside the known ones,
    // such as 5, falls back to the general failure text, and 0 has no text.
    const std::pair<int32_t, int16_t> cases[] = {{0, 0},
                                                 {-1, kTextCopyNotCreated},
                                                 {-2, kTextCopyNotOpened},
                                                 {-3, kTextCopyNoFormat},
                                                 {-4, kTextCopyNotOpened},
                                                 {-5, kTextCopyNoLength},
                                                 {-6, kTextCopyFailed},
                                                 {-7, kTextCopyFailed},
                                                 {5, kTextCopyFailed}};
    for (const auto& [code, text] : cases) EXPECT_EQ(copy_failure_text(code), text) << code;
    // Success shows nothing and answers 0; a failure shows its text and answers 1.
    EXPECT_EQ(report_copy_failure(0), 0);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(report_copy_failure(-5), 1);
    EXPECT_EQ(warnings, std::vector<std::string>{get_audio_text(kTextCopyNoLength)});
}

TEST_F(RangeCopyTest, TheProgressTextNamesBothFiles)
{
    DevicePath* from = device_path("take.wav");
    DevicePath* to = device_path("backup.aif");
    char text[600];
    EXPECT_EQ(make_copy_progress_text(text, int32_t(sizeof text), from, to), 1);
    EXPECT_EQ(std::string(text), std::string(get_audio_text(kTextCopying)) + "take.wav" + get_audio_text(kTextCopyTo) +
                                     "backup.aif");
    close_device_path(from);
    close_device_path(to);
}

// Saving a copy of a pool file: the user names the copy's path, which must not be the file's own.
TEST_F(RangeCopyTest, ASavedCopyBecomesAPoolFileWithOneSegment)
{
    // Static, so that the handler below can read it without a capture.
    static std::string chosen;
    Interceptor::failing = kMsgChooseFile;   // the file selector: answered here
    // Only the file selector is answered here, with an empty choice standing for a cancel; other
    // messages still go to the Interceptor.
    find_device(kAudioDeviceKey)->handler = [](DeviceMessage* m) -> int32_t {
        if (m->code != kMsgChooseFile) return Interceptor::handler(m);
        if (chosen.empty()) return 0;
        std::snprintf(static_cast<char*>(arg_pointer(*m, kMessagePathWord)), 260, "%s", chosen.c_str());
        return 1;
    };
    AudioFileRecord* file = make_file("take.wav", 2, 2, 3000);
    ASSERT_NE(file, nullptr);
    // The segment covers frames 40 to 400 only, which lets the checks tell a copy of the whole
    // file from a copy of the segment.
    AudioSegment* first = add_audio_segment(file);
    first->start = 40;
    first->end = 400;

    chosen = "";
    EXPECT_EQ(save_audio_file_copy(file), nullptr) << "cancelled";
    chosen = path("take.wav");
    EXPECT_EQ(save_audio_file_copy(file), nullptr) << "onto itself";
    // Without the open flag, saving has to ask through the link before it can copy.
    file->flags = uint8_t(file->flags & ~kFileOpen);
    chosen = path("copy.aif");
    static std::vector<AudioFileRecord*> asked;
    asked.clear();
    static int16_t agree;
    // The link table is global, so the original function is kept and put back for later tests.
    const auto kept = audio_file_command_links.ensure_audio_file_open;
    audio_file_command_links.ensure_audio_file_open = [](AudioFileRecord* f) -> int16_t {
        asked.push_back(f);
        if (agree != 0)
            f->flags |= kFileOpen;
        return agree;
    };
    agree = 0;
    EXPECT_EQ(save_audio_file_copy(file), nullptr) << "closed, and the user keeps it closed";
    EXPECT_EQ(asked, std::vector<AudioFileRecord*>{file}) << "the reopening is offered";
    EXPECT_FALSE(std::filesystem::exists(host / "copy.aif"));

    agree = 1;   // reopened: the copy goes ahead
    AudioSegment* s = save_audio_file_copy(file);
    // Restored before the next ASSERT, which would leave the test early on failure.
    audio_file_command_links.ensure_audio_file_open = kept;
    // One request for the refused attempt and one for the accepted attempt.
    EXPECT_EQ(asked.size(), 2u);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->file, file);
    EXPECT_EQ(std::string(s->file->name), "copy.aif");
    // All 3000 frames are copied, although the new segment takes its start from the original's.
    EXPECT_EQ(s->file->length, 3000);
    EXPECT_NE(s->file->flags2 & kFileStereo, 0);
    EXPECT_EQ(s->start, 40) << "from the original's first segment";
    EXPECT_EQ(s->rate, 44100);
    EXPECT_EQ(frames_of("copy.aif", 0, 3000), frames_of("take.wav", 0, 3000));
    // Nothing clears the list in this test, so the cancel, the choice of the file itself and the
    // refused reopening were silent too.
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
