// Pool operations: imports with the sample-rate question, previews, the rate conversion of the
// whole pool, removing flagged files and the file and event of a new recording.

#include "audio/tests/audio_fixture.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_data_layer.h"
#include "audio/windows/audio_file_dialog.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/commands/audio_file_commands.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/files/audio_files.h"
#include "audio/pool/audio_messages.h"
#include "audio/tracks/audio_options.h"
#include "audio/pool/audio_pool.h"
#include "audio/audio_system_links.h"
#include "audio/system/file_handler.h"
#include "audio/pool/pool_operations.h"
#include "audio/recording/audio_recording.h"
#include "audio/system/tick_conversion.h"
#include "services/files.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/start/texts.h"
#include "platform/win/codes.h"
#include "platform/win/windows/message.h"
#include "song/model/event_list.h"

namespace {

namespace fs = std::filesystem;
namespace pw = plat::win;

constexpr const char* kSixteenKilohertz = "/usr/share/sounds/sound-icons/cembalo-10.wav";
constexpr const char* kSixteenKilohertz2 = "/usr/share/sounds/sound-icons/cembalo-3.wav";
constexpr const char* kCdRate = "/usr/share/hydrogen/data/drumkits/GMRockKit/Cowbell-Med.wav";
constexpr const char* kFloatAiff = "/usr/share/SuperCollider/sounds/SinedPink.aiff";

// What sox reports of a file: "rate channels samples".
std::string soxi(const std::string& host_path)
{
    const std::string command = "soxi -r '" + host_path + "' && soxi -s '" + host_path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char line[128];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe.get()) != nullptr) out += line;
    for (char& c : out) c = c == '\n' ? ' ' : c;
    return out;
}

// The program's path of a host path.
std::string windows(const std::string& host)
{
    std::string p = "C:" + host;
    for (char& c : p) c = c == '/' ? '\\' : c;
    return p;
}
std::string host_of(const char* windows_path)
{
    std::string p = windows_path + 2;
    for (char& c : p) c = c == '\\' ? '/' : c;
    return p;
}

class PoolOperationsTest : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        host = fs::temp_directory_path() / ("pool_ops_" + std::to_string(getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(host);
        // The question boxes' answers are the language module's setup texts.
        fs::copy_file(fs::path(LUMISEL_BIN_DIR) / "lumiseleng", host / "lumiseleng");
        set_program_file_name((windows(host.string()) + "\\lumisel").c_str());
        ASSERT_EQ(load_language_module(), 1);
        ASSERT_EQ(create_audio_data_stores(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        device->handler = [](DeviceMessage* m) -> int32_t {
            if (m->code == kMsgSongChanged) return 1;
            if (m->code == 271) return 64;   // the shortest segment
            if (m->code == 299) {
                previews.push_back(*static_cast<const AuditionRequest*>(arg_pointer(*m, 0)));
                return 1;
            }
            if (m->code == kMsgChooseFiles && !chosen.empty()) return answer_list(m);
            if (m->code == kMsgChooseFolder) {
                std::snprintf(static_cast<char*>(arg_pointer(*m, 0)), 261, "%s", target_folder.c_str());
                return target_folder.empty() ? 0 : 1;
            }
            return AAudioFileHandler::handleMessage(m);
        };
        // Each text its number, kept apart so that several can be asked for at once.
        audio_system_links.audio_text = numbered_audio_text;
        audio_system_links.show_warning = [](const char* text) { warnings.emplace_back(text); };
        audio_links.audio_files_folder = [](char* folder) -> int16_t {
            std::snprintf(folder, 261, "%s\\", files_folder.c_str());
            return 1;
        };
        files_folder = windows(host.string());
        target_folder.clear();
        warnings.clear();
        questions.clear();
        previews.clear();
        chosen.clear();
        answers.clear();
        set_question_responder([](int16_t, const std::string& message, const std::string (&buttons)[3]) -> int16_t {
            questions.push_back(message);
            const std::string wanted = answers.empty() ? std::string() : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            for (int16_t i = 0; i < 3; ++i)
                if (buttons[i] == wanted) return static_cast<int16_t>(i + 1);
            ADD_FAILURE() << "no button " << wanted << " for " << message;
            return 2;
        });
    }
    void TearDown() override
    {
        release_language_texts();
        set_question_responder({});
        reset_audio_system_links();
        audio_options = AudioOptions{};
        fs::remove_all(host);
        AudioTest::TearDown();
    }
    // The device's multi-selection: the files of `chosen`, each with its format.
    static int32_t answer_list(DeviceMessage* m)
    {
        ImportListNode* list = new_import_list();
        for (const std::string& p : chosen) {
            DevicePath* path = open_device_path(kAudioDeviceKey);
            AudioFileFormat* format = new_audio_file_format();
            std::snprintf(path->buffer, 261, "%s", p.c_str());
            read_audio_file_format(path, format);
            format->region_length = format->length;
            add_import_list_entry(list, path, format);
        }
        put_arg_pointer(*m, kMessagePathWord, list);
        return 1;
    }
    static AudioSegment* import(const char* host_path)
    {
        hand_over_audio_path(windows(host_path).c_str());
        return import_audio_file(kAudioDeviceKey, 0);
    }
    // A copy of a system sample in the test's folder, which the pool then holds: nothing is
    // written beside the system's own files.
    std::string sample(const char* system) const
    {
        const fs::path copy = host / "system" / fs::path(system).filename();
        fs::create_directories(copy.parent_path());
        if (!fs::exists(copy)) fs::copy_file(system, copy);
        return copy.string();
    }
    static int pool_files()
    {
        int n = 0;
        for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) ++n;
        return n;
    }

    fs::path host;
    static inline std::string files_folder, target_folder;
    static inline std::vector<std::string> warnings, questions, chosen, answers;
    static inline std::vector<AuditionRequest> previews;
};

TEST_F(PoolOperationsTest, AFileOfAnotherRateIsConvertedKeptOrRefusedAsTheUserAnswers)
{
    const std::string convert = setup_text(4856), keep = setup_text(4855), cancel = setup_text(kCancelText);
    ASSERT_FALSE(convert.empty() || keep.empty() || convert == keep);
    ASSERT_EQ(soxi(sample(kSixteenKilohertz)), "16000 1955 ");

    answers = {cancel};
    EXPECT_EQ(import(sample(kSixteenKilohertz).c_str()), nullptr);
    EXPECT_EQ(pool_files(), 0) << "a cancel leaves the pool as it was";
    ASSERT_EQ(questions, std::vector<std::string>{"24706"});

    answers = {keep};
    AudioSegment* kept = import(sample(kSixteenKilohertz).c_str());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->rate, 16000);
    EXPECT_EQ(kept->start, 0);
    EXPECT_EQ(kept->end, 1955);
    char path[261] = {};
    get_audio_file_path(kept->file, path);
    EXPECT_EQ(host_of(path), sample(kSixteenKilohertz));

    answers = {convert};
    AudioSegment* converted = import(sample(kSixteenKilohertz2).c_str());
    ASSERT_NE(converted, nullptr);
    get_audio_file_path(converted->file, path);
    const std::string copy = host_of(path);
    EXPECT_EQ(fs::path(copy).parent_path(), host) << "the copy lies in the audio files folder";
    const std::string reported = soxi(copy);
    EXPECT_EQ(reported.substr(0, 6), "44100 ");
    EXPECT_EQ(std::to_string(converted->file->length) + " ", reported.substr(6));
    EXPECT_EQ(converted->end, converted->file->length);
    EXPECT_EQ(converted->rate, 44100);
    EXPECT_EQ(questions.size(), 3u);
    EXPECT_EQ(pool_files(), 2);
}

TEST_F(PoolOperationsTest, AFileOfThePoolGetsASegmentAndARefusedFileChangesNothing)
{
    AudioSegment* first = import(sample(kCdRate).c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(questions.empty()) << "the current rate asks nothing";
    AudioSegment* again = import(sample(kCdRate).c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->file, first->file);
    EXPECT_EQ(pool_files(), 1);

    // A float AIFF-C is not taken: the user is told and the pool stays.
    import(sample(kFloatAiff).c_str());
    EXPECT_EQ(pool_files(), 1);
    EXPECT_EQ(warnings, std::vector<std::string>{"24701"});
}

TEST_F(PoolOperationsTest, SeveralFilesAskUntilTheUserOnceConverts)
{
    const std::string convert = setup_text(4856);
    chosen = {windows(sample(kSixteenKilohertz)), windows(sample(kCdRate)), windows(sample(kSixteenKilohertz2))};
    answers = {convert};
    EXPECT_EQ(import_audio_files(kAudioDeviceKey), 1);
    EXPECT_EQ(questions.size(), 1u) << "the second 16 kHz file is converted without asking";
    ASSERT_EQ(pool_files(), 3);
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
        char path[261] = {};
        get_audio_file_path(f, path);
        EXPECT_EQ(soxi(host_of(path)).substr(0, 6), "44100 ") << path;
    }
    // A cancel ends the list and keeps what was made.
    while (get_audio_file_list() != nullptr) delete_audio_file_and_segments(get_audio_file_list());
    chosen = {windows(sample(kCdRate)), windows(sample(kSixteenKilohertz)), windows(sample(kSixteenKilohertz2))};
    answers = {setup_text(kCancelText)};
    EXPECT_EQ(import_audio_files(kAudioDeviceKey), 1);
    EXPECT_EQ(pool_files(), 1);
}

TEST_F(PoolOperationsTest, PreviewLengthsAndRanges)
{
    struct Length {
        int16_t mode;
        int32_t frames;
    };
    audio_options.custom_preview = 12345;
    for (const Length& l : {Length{0, 22050}, Length{1, 44100}, Length{2, 66150}, Length{3, ticks_to_samples(1536, 44100)},
                            Length{4, 12345}, Length{9, 44100}}) {
        audio_options.preview_mode = l.mode;
        EXPECT_EQ(preview_length(), l.frames) << l.mode;
    }

    AudioSegment* s = file_with_segment(100000);
    s->start = 1000;
    s->end = 5000;
    audio_options.preview_mode = 0;   // 22050 frames, longer than the segment
    // Only the preview from a given frame runs to the segment's end, flagged so that the device
    // plays it while the button is held; the sender's value and callback travel along.
    struct Range {
        int16_t mode;
        int32_t frame, start, count;
        int16_t to_end;
    };
    const Range ranges[] = {{1, 0, 1000, 4000, 0}, {2, 0, 1000, 4000, 0}, {3, 500, 1500, 3500, 0}, {0, 2000, 2000, 3000, 1}};
    void (*const callback)(int32_t) = [](int32_t) {};
    for (const Range& r : ranges) {
        previews.clear();
        preview_audio_entry(s, r.mode, r.frame, 7, callback);
        ASSERT_EQ(previews.size(), 1u) << r.mode;
        EXPECT_EQ(previews[0].file, s->file);
        EXPECT_EQ(previews[0].start, r.start) << r.mode;
        EXPECT_EQ(previews[0].length, r.count) << r.mode;
        EXPECT_EQ(previews[0].waitMode, r.to_end) << r.mode;
        EXPECT_EQ(previews[0].value, 7);
        EXPECT_EQ(previews[0].position, callback);
        EXPECT_EQ(previews[0].loop, 0);
    }
    audio_options.preview_mode = 4;
    audio_options.custom_preview = 1000;
    previews.clear();
    preview_audio_entry(s, 2, 0, 0, nullptr);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].start, 4000) << "the last frames";

    // Shorter than the device's shortest segment, or a file not open: told, nothing sent.
    previews.clear();
    preview_audio_entry(s, 0, 4990, 0, nullptr);
    s->file->flags &= static_cast<uint8_t>(~kFileOpen);
    preview_audio_entry(s, 1, 0, 0, nullptr);
    EXPECT_TRUE(previews.empty());
    EXPECT_EQ(warnings, (std::vector<std::string>{"20664", "20959"}));
}

TEST_F(PoolOperationsTest, ThePoolIsConvertedToTheCurrentRate)
{
    answers = {setup_text(4855)};
    AudioSegment* sixteen = import(sample(kSixteenKilohertz).c_str());
    AudioSegment* cd = import(sample(kCdRate).c_str());
    ASSERT_NE(sixteen, nullptr);
    ASSERT_NE(cd, nullptr);
    sixteen->start = 100;
    sixteen->end = 1600;
    questions.clear();

    // All at 48 kHz: both files are rewritten into the chosen folder.
    device->sampleRate = 48000;
    fs::create_directories(host / "converted");
    target_folder = windows((host / "converted").string()) + "\\";
    answers = {setup_text(4856)};
    EXPECT_EQ(convert_pool_sample_rate(kAudioDeviceKey), 1);
    EXPECT_EQ(questions, std::vector<std::string>{"24707"});
    for (AudioSegment* s : {sixteen, cd}) {
        char path[261] = {};
        get_audio_file_path(s->file, path);
        const std::string reported = soxi(host_of(path));
        EXPECT_EQ(fs::path(host_of(path)).parent_path(), host / "converted");
        EXPECT_EQ(reported, "48000 " + std::to_string(s->file->length) + " ") << path;
        EXPECT_EQ(s->rate, 48000);
    }
    EXPECT_EQ(sixteen->start, 300);
    EXPECT_EQ(sixteen->end, 4800);

    // Nothing left at another rate: nothing is asked.
    questions.clear();
    EXPECT_EQ(convert_pool_sample_rate(kAudioDeviceKey), 1);
    EXPECT_TRUE(questions.empty());
    // A refusal converts nothing.
    device->sampleRate = 22050;
    answers = {setup_text(4855)};
    EXPECT_EQ(convert_pool_sample_rate(kAudioDeviceKey), 0);
    char path[261] = {};
    get_audio_file_path(cd->file, path);
    EXPECT_EQ(soxi(host_of(path)).substr(0, 6), "48000 ");
}

TEST_F(PoolOperationsTest, TheEventOfARecordingAndFilesFlaggedForDeletion)
{
    static char buffer[261];
    std::snprintf(buffer, sizeof buffer, "%s", windows((host / "Channel 1#.WAV").string()).c_str());
    DevicePath path{device, buffer};
    EventNode* node = create_recording_event(kAudioDeviceKey, 3, &path, 1);
    ASSERT_NE(node, nullptr);
    AudioSegment* s = get_event_segment(node);
    ASSERT_NE(s->file, nullptr);
    EXPECT_EQ(s->file->length, 0);
    EXPECT_EQ(s->file->flags & kFileOpen, 0);
    EXPECT_NE(s->file->flags2 & kFileStereo, 0);
    EXPECT_EQ(s->file->recording, 0xFF);
    EXPECT_EQ(node->flags, 0x6000);
    EXPECT_EQ(node->status, 0x90);
    EXPECT_EQ(node->data1, 3);
    EXPECT_EQ(node->part, nullptr);
    EventNode* second = create_recording_event(kAudioDeviceKey, 3, &path, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(get_event_segment(second)->file, s->file) << "the same path makes a segment of the same file";
    free_event_node(node);
    free_event_node(second);

    AudioSegment* gone = file_with_segment(500, "Gone");
    gone->file->flags2 |= kFileDeleteOnLeave;
    ASSERT_EQ(pool_files(), 2);
    EXPECT_EQ(remove_flagged_files(), 1);
    EXPECT_EQ(pool_files(), 1);
    EXPECT_EQ(get_audio_file_list(), s->file);
}

TEST_F(PoolOperationsTest, AFileNotOpenIsReopenedOnlyWhenTheUserAsks)
{
    AudioSegment* s = import(sample(kCdRate).c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ensure_audio_file_open(s->file), 1);
    EXPECT_TRUE(questions.empty()) << "an open file asks nothing";

    s->file->flags &= static_cast<uint8_t>(~kFileOpen);
    answers = {"20682"};
    EXPECT_EQ(ensure_audio_file_open(s->file), 0);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], std::string("20698") + s->file->name);
    EXPECT_EQ(s->file->flags & kFileOpen, 0);

    answers = {"20681"};
    s->end = 1000000;   // past the file: clamped to its length when it opens again
    EXPECT_EQ(ensure_audio_file_open(s->file), 1);
    EXPECT_NE(s->file->flags & kFileOpen, 0);
    EXPECT_EQ(s->end, s->file->length);
}

TEST_F(PoolOperationsTest, OverviewsAreBuiltForFilesWithoutOneOrOutOfDate)
{
    std::vector<uint8_t> data(0x40000);
    audio_scratch.data = data.data();
    struct Scratch {
        ~Scratch() { audio_scratch.data = nullptr; }
    } scratch;
    fs::copy_file(kCdRate, host / "cowbell.wav");
    AudioSegment* s = import((host / "cowbell.wav").c_str());
    ASSERT_NE(s, nullptr);
    AudioFileRecord* file = s->file;
    file->flags &= static_cast<uint8_t>(~kFileOverview);

    EXPECT_EQ(build_missing_overviews(0), 1);
    EXPECT_NE(file->flags & kFileOverview, 0);
    EXPECT_EQ(build_missing_overviews(0), 0) << "none missing";
    file->flags2 |= kFileOverviewStale;
    EXPECT_EQ(build_missing_overviews(0), 0) << "out of date is rebuilt only when forced";
    EXPECT_EQ(build_missing_overviews(1), 1);
    EXPECT_EQ(file->flags2 & kFileOverviewStale, 0);

    // A file gone from disk cannot be read: nothing is built and the file's marks stay.
    fs::remove(host / "cowbell.wav");
    const uint8_t flags = file->flags, flags2 = file->flags2;
    EXPECT_EQ(build_audio_overview(file), 0);
    EXPECT_EQ(file->flags, flags);
    EXPECT_EQ(file->flags2, flags2);
}

TEST_F(PoolOperationsTest, InstalledOverviewLinksBuildAnImportsOverviewAndTheMissingOnesOnRequest)
{
    std::vector<uint8_t> data(0x40000);
    audio_scratch.data = data.data();
    struct Restore {
        ~Restore()
        {
            audio_scratch.data = nullptr;
            reset_audio_file_command_links();
        }
    } restore;
    install_overview_links();
    set_overviews_enabled(1);
    fs::copy_file(kCdRate, host / "cowbell.wav");
    AudioSegment* s = import((host / "cowbell.wav").c_str());
    ASSERT_NE(s, nullptr);
    AudioFileRecord* file = s->file;
    EXPECT_NE(file->flags & kFileOverview, 0) << "an imported file gets its overview at once";
    EXPECT_TRUE(fs::exists(host / "cowbell.ovw"));
    EXPECT_EQ(record_failed(0), 0) << "no recording left one to build";

    // The idle task's build takes out-of-date overviews too; the menu's only with Alt.
    struct Case {
        const char* caller;
        int16_t (*build)();
        bool missing;      // else out of date
        bool built;
    };
    // The idle build answers nothing (-1).
    const Case cases[] = {
        {"idle, missing", [] { build_overviews_after_recording(); return int16_t{-1}; }, true, true},
        {"idle, out of date", [] { build_overviews_after_recording(); return int16_t{-1}; }, false, true},
        {"menu, missing", [] { return audio_file_command_links.build_missing_overviews(false); }, true, true},
        {"menu, out of date", [] { return audio_file_command_links.build_missing_overviews(false); }, false, false},
        {"menu with Alt, out of date", [] { return audio_file_command_links.build_missing_overviews(true); }, false, true},
    };
    for (const Case& c : cases) {
        fs::remove(host / "cowbell.ovw");
        if (c.missing) file->flags &= static_cast<uint8_t>(~kFileOverview);
        else file->flags2 |= kFileOverviewStale;
        const int16_t answer = c.build();
        if (answer >= 0) {
            EXPECT_EQ(answer, c.built ? 1 : 0) << c.caller;
        }
        EXPECT_EQ(fs::exists(host / "cowbell.ovw"), c.built) << c.caller;
        EXPECT_NE(file->flags & kFileOverview, 0) << c.caller;
        EXPECT_EQ((file->flags2 & kFileOverviewStale) != 0, !c.built) << c.caller;
        file->flags2 &= static_cast<uint8_t>(~kFileOverviewStale);
    }
}

// A 16-bit mono WAV of `frames` frames at 44.1 kHz, a slow ramp.
void write_mono_wav(const fs::path& path, int32_t frames)
{
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<uint32_t>(frames) * 2;
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(88200);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (int32_t i = 0; i < frames; ++i) u16(static_cast<uint16_t>(i % 20000));
}

TEST_F(PoolOperationsTest, OnlyAFileOverFiftyThousandFramesShowsTheProgressBoxWhoseCancelLeavesNoOverview)
{
    std::vector<uint8_t> data(0x40000);
    audio_scratch.data = data.data();
    struct Scratch {
        ~Scratch() { audio_scratch.data = nullptr; }
    } scratch;
    struct Case {
        int32_t frames;
        bool box;
    };
    const Case cases[] = {{kOverviewProgressFrames, false}, {kOverviewProgressFrames + 1, true}};
    for (const Case& c : cases) {
        const fs::path wav = host / ("long" + std::to_string(c.frames) + ".wav");
        write_mono_wav(wav, c.frames);
        AudioSegment* s = import(wav.c_str());
        ASSERT_NE(s, nullptr) << c.frames;
        AudioFileRecord* file = s->file;
        ASSERT_EQ(file->length, c.frames);
        file->flags &= static_cast<uint8_t>(~kFileOverview);
        // Escape waits in the queue: only an open box takes it, as its cancel.
        ASSERT_TRUE(pw::post_thread_message(pw::current_thread_id(), pw::Msg::KeyDown, pw::Vk::Escape, 0));
        EXPECT_EQ(build_audio_overview(file), 1) << c.frames << ": a cancel is not a failure";
        pw::Message left{};
        const bool kept = pw::peek_message(left, {}, pw::Msg::KeyDown, pw::Msg::KeyDown, pw::Pm::Remove);
        EXPECT_EQ(kept, !c.box) << c.frames;
        EXPECT_EQ((file->flags & kFileOverview) != 0, !c.box) << c.frames;
        if (c.box) {
            // Without an overview, the next automatic build makes it whole.
            EXPECT_EQ(build_missing_overviews(0), 1);
            EXPECT_NE(file->flags & kFileOverview, 0);
        }
    }
}

} // namespace
