// The external wave editor's command lines and what starts it.

#include "audio/tests/audio_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "audio/commands/audio_file_commands.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/audio_installation.h"
#include "audio/pool/audio_pool.h"
#include "audio/system/file_handler.h"
#include "audio/audio_system_links.h"
#include "audio/commands/wave_editor.h"
#include "shell/start/settings_store.h"
#include "shell/windows/child_windows.h"
#include "song/files/part_files.h"
#include "song/files/song_chunks.h"
#include "song/files/song_file.h"
#include "song/model/part_packing.h"

namespace {

namespace fs = std::filesystem;

// strncpy leaves no terminator when the name is as long as the field, and the case with
// Elevenchars wants exactly that: the command line must take the name by the field's size and not
// run on into the next member.
AudioSegment named_segment(const char* name, int32_t start, int32_t end)
{
    AudioSegment s{};
    std::strncpy(s.name, name, sizeof s.name);
    s.start = start;
    s.end = end;
    return s;
}

// The end of a segment is exclusive, so the last selected sample is end - 1: 1000 to 5000 gives
// SL=1000 and SR=4999, while the right marker keeps 5000. With the range off, the path is put in
// quotes and no range words follow.
TEST(WaveEditorLines, RangeOnAndOffAndTheirLimits)
{
    const AudioSegment take = named_segment("Take 1", 1000, 5000);
    const AudioSegment eleven = named_segment("Elevenchars", 0, 1);
    struct Case {
        const char* what;
        const char* path;
        bool range;
        const AudioSegment* segment;
        int32_t cursor;
        std::string line;
    };
    // Three characters of drive and backslash plus 252 make 255, the longest path taken; one more
    // makes 256. Both strings are named variables because the cases keep pointers into them.
    const std::string long_path = "C:\\" + std::string(252, 'a');
    const std::string longer_path = long_path + "b";
    const Case cases[] = {
        {"a segment with its range", "C:\\Audio\\loop.wav", true, &take, 2400,
         "E.exe C:\\Audio\\loop.wav | SL=1000 | SR=4999 | MRK=Take 1L (1000) | MARK=Take 1R (5000) | CRS=2400"},
        {"no song position over the file", "C:\\Audio\\loop.wav", true, &take, 0,
         "E.exe C:\\Audio\\loop.wav | SL=1000 | SR=4999 | MRK=Take 1L (1000) | MARK=Take 1R (5000) | CRS=0"},
        {"a name filling its field", "C:\\a.wav", true, &eleven, 0,
         "E.exe C:\\a.wav | SL=0 | SR=0 | MRK=ElevencharsL (0) | MARK=ElevencharsR (1) | CRS=0"},
        {"range off", "C:\\Audio\\loop.wav", false, &take, 2400, "E.exe \"C:\\Audio\\loop.wav\""},
        {"a file path of 256 characters", longer_path.c_str(), false, nullptr, 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(wave_editor_command_line("E.exe", c.path, c.range, c.segment, c.cursor), c.line) << c.what;
    // 255 characters of path fit; a line past 511 characters is refused.
    EXPECT_FALSE(wave_editor_command_line("E.exe", long_path.c_str(), false, nullptr, 0).empty());
    // The editor path has 3 + 260 + 4 = 267 characters, so with the file path of 255, a space and
    // two quotes the line comes to 525, past the limit of 511, though the file path alone would
    // fit.
    const std::string long_editor = "C:\\" + std::string(260, 'e') + ".exe";
    EXPECT_EQ(wave_editor_command_line(long_editor.c_str(), long_path.c_str(), false, nullptr, 0), "");
}

TEST(WaveEditorLines, ArgumentsNeverGoThroughAShell)
{
    // The editor's own path holds a space. It is handed over beside the line, so that it comes
    // back as one argument and is not split at Program Files.
    const char* editor = "C:\\Program Files\\Edit\\E.exe";
    const std::string line =
        wave_editor_command_line(editor, "C:\\A\\x.wav", false, nullptr, 0);
    EXPECT_EQ(wave_editor_arguments(editor, line), (std::vector<std::string>{editor, "C:\\A\\x.wav"}));
    // A segment name with shell characters stays plain words of the editor's arguments.
    const AudioSegment odd = named_segment("a;rm -rf", 0, 10);
    const std::string ranged = wave_editor_command_line(editor, "C:\\x.wav", true, &odd, 0);
    // The name stands unquoted in the line, so its space splits it. The words run editor, path, |,
    // SL=0, |, SR=9, |, MRK=a;rm, which puts the first half of the name at index 7.
    const std::vector<std::string> argv = wave_editor_arguments(editor, ranged);
    ASSERT_GE(argv.size(), 8u);
    EXPECT_EQ(argv[0], editor);
    EXPECT_EQ(argv[1], "C:\\x.wav");
    EXPECT_EQ(argv[2], "|");
    EXPECT_EQ(argv[7], "MRK=a;rm");
}

// Runs the editor commands with a recorder in place of the program starter, so that no process is
// launched and each argument list can be read from started. The starter, the editor path and the
// range setting are globals of the program: SetUp saves them and TearDown puts them back for the
// next test.
class WaveEditorTest : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        ASSERT_EQ(create_audio_data_stores(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        audio_system_links.audio_text = numbered_audio_text;
        audio_system_links.show_warning = [](const char* text) { warnings.emplace_back(text); };
        warnings.clear();
        started.clear();
        saved_starter = start_editor_program;
        // The starter is a plain function pointer, so the lambda can capture nothing; that is why
        // started and warnings are static members. Its 0 counts as a successful start, for which
        // the callers answer 1.
        start_editor_program = [](const std::vector<std::string>& argv) {
            started.push_back(argv);
            return 0;
        };
        std::memcpy(saved_path, wave_editor_path, sizeof saved_path);
        saved_range = segment_range_setting;
        // The process number in the name keeps test runs in parallel from removing each other's
        // file.
        editor = fs::temp_directory_path() / ("wave_editor_" + std::to_string(getpid()) + ".exe");
        std::ofstream(editor) << "editor";
        // The program names files in the Windows way, so /tmp/wave_editor_7.exe becomes
        // C:\tmp\wave_editor_7.exe before it goes into the setting.
        std::string windows = "C:" + editor.string();
        for (char& c : windows) c = c == '/' ? '\\' : c;
        std::snprintf(wave_editor_path, sizeof wave_editor_path, "%s", windows.c_str());
    }
    void TearDown() override
    {
        start_editor_program = saved_starter;
        std::memcpy(wave_editor_path, saved_path, sizeof saved_path);
        segment_range_setting = saved_range;
        fs::remove(editor);
        reset_audio_system_links();
        AudioTest::TearDown();
    }
    fs::path editor;
    char saved_path[kWaveEditorSize] = {};
    int16_t saved_range = 1;
    int (*saved_starter)(const std::vector<std::string>&) = nullptr;
    static inline std::vector<std::string> warnings;
    static inline std::vector<std::vector<std::string>> started;
};

TEST_F(WaveEditorTest, EntriesOpenWithTheirFormsAndAMissingEditorIsReported)
{
    // The device answers the song change itself with 1 and passes the other messages on to the
    // audio file handler, as creating the pool file needs a device that replies.
    device->handler = [](DeviceMessage* m) -> int32_t {
        if (m->code == kMsgSongChanged) return 1;
        return AAudioFileHandler::handleMessage(m);
    };
    static char buffer[261] = "C:\\audio\\Take.wav";
    DevicePath where{find_device(kAudioDeviceKey), buffer};
    AudioSegment* segment = create_audio_file_with_segment(kAudioDeviceKey, 8000, &where, 1, 0);
    ASSERT_NE(segment, nullptr);
    std::strncpy(segment->name, "Take", sizeof segment->name);
    segment->start = 100;
    segment->end = 600;
    struct Case {
        const char* what;
        void* entry;
        int16_t range;
        // With the range on there are 14: editor and path, then | SL, | SR, | MRK with its number,
        // | MARK with its number and | CRS, which is 2 + 2 + 2 + 3 + 3 + 2. A marker counts two
        // words because of the space before its bracket.
        size_t words;   // of the editor's argument list
    };
    const Case cases[] = {
        {"a segment with the range on", segment, 1, 14},
        {"a segment with the range off", segment, 0, 2},
        {"a file", segment->file, 1, 2},
    };
    for (const Case& c : cases) {
        started.clear();
        segment_range_setting = c.range;
        EXPECT_EQ(open_in_wave_editor(c.entry), 1) << c.what;
        ASSERT_EQ(started.size(), 1u) << c.what;
        EXPECT_EQ(started[0].size(), c.words) << c.what;
        EXPECT_EQ(started[0][0], std::string(wave_editor_path)) << c.what;
        EXPECT_EQ(started[0][1], "C:\\audio\\Take.wav") << c.what;
    }
    // This looks at the last case, the file entry: no range words follow its path although the
    // setting was on, since a file has no segment bounds to give.
    EXPECT_EQ(started[0].back(), "C:\\audio\\Take.wav");
    EXPECT_TRUE(warnings.empty());
    // An empty setting stands for a missing editor. TearDown restores the whole buffer, so it can
    // be cut here.
    wave_editor_path[0] = '\0';
    started.clear();
    EXPECT_EQ(open_in_wave_editor(segment), 0);
    EXPECT_EQ(warnings, std::vector<std::string>{"21044"});
    EXPECT_TRUE(started.empty());
}

// A file whose path cannot be had is not handed to the editor as an empty argument: the
// start fails and nothing runs.
TEST_F(WaveEditorTest, AFileWithoutAPathIsNotStarted)
{
    device->handler = [](DeviceMessage* m) -> int32_t {
        if (m->code == kMsgSongChanged) return 1;
        return AAudioFileHandler::handleMessage(m);
    };
    static char buffer[261] = "C:\\audio\\Lost.wav";
    DevicePath where{find_device(kAudioDeviceKey), buffer};
    AudioSegment* segment = create_audio_file_with_segment(kAudioDeviceKey, 8000, &where, 1, 0);
    ASSERT_NE(segment, nullptr);
    AudioFileRecord* file = segment->file;
    // The path object is kept aside and given back below, so that the record has it again when the
    // stores are taken down.
    TName* path = file->path;
    file->path = nullptr;
    // Both forms of the line are tried, as each puts the path in at its own place.
    for (const int16_t range : {int16_t{0}, int16_t{1}}) {
        segment_range_setting = range;
        EXPECT_EQ(start_wave_editor(file, 1, segment), 0) << range;
        EXPECT_EQ(start_wave_editor(file, 0, segment), 0) << range;
    }
    file->path = path;
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(warnings.empty());
    // The same call succeeds once the path is back, which shows that the missing path alone made
    // the starts above fail.
    EXPECT_EQ(start_wave_editor(file, 0, segment), 1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][1], "C:\\audio\\Lost.wav");
}

// The pool's Edit command with the links the program installs: the selected segment's file
// is made usable and the editor starts with it.
TEST_F(WaveEditorTest, ThePoolsEditCommandStartsTheEditor)
{
    install_audio_data_links();
    device->handler = [](DeviceMessage* m) -> int32_t {
        if (m->code == kMsgSongChanged) return 1;
        return AAudioFileHandler::handleMessage(m);
    };
    static char buffer[261] = "C:\\audio\\Pooled.wav";
    DevicePath where{find_device(kAudioDeviceKey), buffer};
    AudioSegment* segment = create_audio_file_with_segment(kAudioDeviceKey, 8000, &where, 1, 0);
    ASSERT_NE(segment, nullptr);
    ASSERT_NE(segment->file->flags & kFileOpen, 0);
    // These two flags are set by hand in place of the pool window's listing and a click, so that
    // the command finds this segment as the selected one.
    segment->file->flags |= kFileListed;
    segment->flags |= kEntrySelected;
    segment_range_setting = 0;
    ChildWindow pool{};
    pool.type = kPoolWindowType;
    // The window is a local variable, so both pointers to it are cleared before the checks: a
    // failing ASSERT returns at once and would leave them pointing into a dead stack frame.
    ChildWindow* saved = document_windows;
    document_windows = &pool;
    device->window = &pool;
    const int16_t done = audio_file_menu_command(device, 26743, nullptr);
    document_windows = saved;
    device->window = nullptr;
    EXPECT_EQ(done, 1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{wave_editor_path, "C:\\audio\\Pooled.wav"}));
    EXPECT_TRUE(warnings.empty());
    // install_audio_data_links set more links than TearDown resets; the rest are put back here so
    // that later tests do not meet them.
    reset_audio_file_command_links();
    reset_song_chunk_owners();
    reset_song_file_link();
    reset_part_file_link();
    reset_packing_link();
}

} // namespace
