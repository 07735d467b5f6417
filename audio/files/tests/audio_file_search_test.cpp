/*
 * Exercises the search for missing audio files, the list of folders it remembers and the opening
 * of pool files that have moved, with the questions, the file selector and the drive information
 * replaced by scripted hooks. A test lays out files under the fixture's folder, names the song
 * file, queues answers in the shared script and runs the search; it then compares the result, the
 * path left in the buffer and the questions recorded. The folder list, the hooks and the skip-all
 * state outlive a test, so the fixture resets them.
 */
#include "audio/files/audio_file_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/pool/audio_file_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/tests/audio_file_fixture.h"
#include "platform/base/paths.h"

namespace {

namespace fs = std::filesystem;

// What the user was asked, and the answers the test scripts.
struct Script {
    std::vector<std::string> questions;    // every question text, in order
    std::vector<int16_t> answers;          // taken in order; -1 once they run out
    // Clearing questions or assigning new answers leaves this where it was; assigning a new Script
    // starts it at 0 again.
    size_t next = 0;
    std::string chosen;                    // the file selector's answer
    std::vector<std::string> titles;       // progress boxes opened
    std::vector<std::string> walked;       // folders shown in a progress box
    std::string cancel_in;                 // a folder whose showing cancels the walk
    SearchDriveKind kinds[26] = {};
};
// The hooks are lambdas without captures, so they reach the test's state through this global.
Script script;

// Records the question before answering, so one that gets no answer is still seen by the test. In
// the tests, "missing" is answered 0 to walk the drives, 1 to skip the file and 2 to pick it by
// hand; 0 also takes a candidate, trusts a folder or confirms skipping all.
int16_t answer(const char* text)
{
    script.questions.emplace_back(text);
    return script.next < script.answers.size() ? script.answers[script.next++] : int16_t{-1};
}

// Gives short, recognisable texts in place of the program's own. The result points into one of 16
// static strings and holds until a number with the same remainder by 16 is asked for: 3 and 19
// share a string.
const char* test_text(int32_t number)
{
    static std::string t[16];
    std::string& s = t[number % 16];
    switch (number) {
    // The candidate's path must stay last, after the final bar, because offered() cuts there.
    case kTextCandidateQuestion: s = "offer %s|%s-%s-%s %s:%s|%s-%s-%s %s:%s|%s"; break;
    case kTextNotFoundQuestion: s = "missing %s"; break;
    case kTextTakeFromFolder: s = "trust %s"; break;
    case kTextSkipAllFiles: s = "skip all"; break;
    case kTextWalkTitle: s = "walk %s"; break;
    default: s = "#" + std::to_string(number); break;
    }
    return s.c_str();
}

const char* song = "";

// Replaces the search's links to the user and the system with hooks on the script, and keeps the
// originals in saved_ for TearDown. The base class is set up first and torn down last, so what it
// provides is there while the hooks change.
class FileSearchTest : public AudioDeviceFileTest {
protected:
    void SetUp() override
    {
        AudioDeviceFileTest::SetUp();
        script = Script{};
        for (auto& k : script.kinds) k = SearchDriveKind::None;
        saved_ = file_search_links();
        FileSearchLinks& l = file_search_links();
        l.ask3 = [](const char* t, const char*, const char*, const char*) { return answer(t); };
        l.ask = [](const char* t, const char*, const char*) { return answer(t); };
        l.progress_open = [](const char* title) {
            script.titles.emplace_back(title);
            return true;
        };
        l.progress_show = [](bool) {};
        // The folder is recorded before the cancel check, so the cancelled one appears in walked
        // too. Returning false stops the walk.
        l.progress_update = [](const char* folder, int32_t) {
            script.walked.emplace_back(folder);
            return script.cancel_in.empty() || script.walked.back().find(script.cancel_in) == std::string::npos;
        };
        l.progress_close = [] {};
        l.choose_file = [](const char*) { return script.chosen; };
        l.song_path = [] { return song; };
        l.drive_kind = [](char letter) { return script.kinds[letter - 'A']; };
        l.drive_usage = [](char, uint64_t* used, uint64_t* cluster) {
            *used = 100;
            *cluster = 4096;
            return true;
        };
        l.text = test_text;
        // Both are kept by the search between calls, so a folder trusted in one test would
        // otherwise silence questions in the next.
        free_search_folders();
        reset_missing_file_questions();
    }
    void TearDown() override
    {
        free_search_folders();
        file_search_links() = saved_;
        // song points into song_path_, which dies with the fixture object.
        song = "";
        plat::fs::reset_drive_map();
        AudioDeviceFileTest::TearDown();
    }

    // A file of the folder (made with its folders), and its Windows path.
    std::string make(const std::string& relative)
    {
        const fs::path p = host / relative;
        fs::create_directories(p.parent_path());
        // Four bytes are enough to be found; the test that checks a length writes a full file with
        // put().
        std::ofstream(p) << "RIFF";
        return path(relative);
    }
    // The song file's path in the folder.
    void set_song(const std::string& relative)
    {
        song_path_ = path(relative);
        song = song_path_.c_str();
    }
    // Searches for the file of a stored path: the answer, the path in the buffer, the time.
    int16_t search(const std::string& stored, std::string* out = nullptr, int32_t* time = nullptr)
    {
        char buffer[260];
        std::snprintf(buffer, sizeof buffer, "%s", stored.c_str());
        int32_t t = -1;
        const int16_t r = search_missing_audio_file(buffer, sizeof buffer, &t);
        if (out != nullptr) *out = buffer;
        if (time != nullptr) *time = t;
        return r;
    }
    // The candidate paths of the questions asked, in order.
    static std::vector<std::string> offered()
    {
        // A Windows path cannot contain a bar, so the text after the last one is the whole path.
        std::vector<std::string> v;
        for (const std::string& q : script.questions)
            if (q.rfind("offer ", 0) == 0) v.push_back(q.substr(q.rfind('|') + 1));
        return v;
    }

    FileSearchLinks saved_{};
    std::string song_path_;
};

} // namespace

TEST(AudioFileSearchPaths, FileNameAndFolderAreCutAndTerminated)
{
    // length counts the terminator: with 5, Take1.wav is cut to four characters and C:\Songs to
    // C:\S. The drive's colon stays with the folder, while the backslash before the name belongs
    // to neither part.
    struct Case {
        const char* path;
        int32_t length;
        const char* name;
        const char* folder;
    } cases[] = {
        {"C:\\Songs\\Demo\\Take1.wav", 260, "Take1.wav", "C:\\Songs\\Demo"},
        {"C:Take1.wav", 260, "Take1.wav", "C:"},
        {"C:\\Take1.wav", 260, "Take1.wav", "C:"},
        {"Take1.wav", 260, "Take1.wav", ""},
        {"C:\\Songs\\", 260, "", "C:\\Songs"},
        {"C:\\Songs\\Take1.wav", 5, "Take", "C:\\S"},
    };
    for (const Case& c : cases) {
        char name[260], folder[260];
        // Filled with x so that a missing terminator makes the comparison fail.
        std::memset(name, 'x', sizeof name);
        std::memset(folder, 'x', sizeof folder);
        path_file_name(c.path, name, c.length);
        path_folder(c.path, folder, c.length);
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(folder, c.folder) << c.path;
    }
}

TEST_F(FileSearchTest, FoldersAreListedOnceSongFoldersFirst)
{
    // A path's file name is dropped before listing and case is ignored, so the second call finds
    // C:\Takes already there and answers 0. The song folder is added last but must come out first.
    EXPECT_EQ(add_search_folder("C:\\Takes\\a.wav", 0), 1);
    EXPECT_EQ(add_search_folder("c:\\TAKES\\b.wav", 0), 0);
    EXPECT_EQ(add_search_folder("C:\\More\\b.wav", 0), 1);
    EXPECT_EQ(add_search_folder("C:\\Song\\s.all", 1), 1);
    std::vector<std::string> folders;
    std::vector<int16_t> song_flags;
    for (const SearchFolderNode* n = search_folders(); n != nullptr; n = n->next) {
        folders.emplace_back(n->folder);
        song_flags.push_back(n->song_folder);
        EXPECT_EQ(n->use, 1);
        EXPECT_NE(n->back, nullptr);
    }
    EXPECT_EQ(folders, (std::vector<std::string>{"C:\\Song", "C:\\Takes", "C:\\More"}));
    EXPECT_EQ(song_flags, (std::vector<int16_t>{1, 0, 0}));
}

// Where the file lies decides the first candidate offered; the song folder comes before
// its "audio" subfolder, and both before a folder known from an earlier find.
TEST_F(FileSearchTest, SearchOrder)
{
    struct Case {
        std::vector<std::string> files;   // where copies of Take1.wav lie
        const char* first;                // the first candidate offered
    } cases[] = {
        {{"Demo/audio/Take1.wav"}, "Demo\\audio\\Take1.wav"},
        {{"Demo/audio/Take1.wav", "Demo/Take1.wav"}, "Demo\\Take1.wav"},
        {{"Known/Take1.wav", "Demo/audio/Take1.wav"}, "Demo\\audio\\Take1.wav"},
        {{"Known/Take1.wav"}, "Known\\Take1.wav"},
    };
    // The cases share one fixture, so files, remembered folders and script are cleared by hand
    // before each.
    for (const Case& c : cases) {
        fs::remove_all(host);
        fs::create_directories(host);
        free_search_folders();
        script = Script{};
        for (const std::string& f : c.files) make(f);
        // The folder counts, not the file: nothing named x exists there.
        add_search_folder(path("Known/x").c_str(), 0);
        set_song("Demo/Demo.all");
        script.answers = {0, 1};   // take it, and do not trust its folder
        std::string found;
        int32_t time = 0;
        ASSERT_EQ(search(path("Old/Take1.wav"), &found, &time), 1) << c.first;
        ASSERT_FALSE(offered().empty());
        EXPECT_EQ(offered()[0], path(c.first));
        EXPECT_EQ(found, path(c.first));
        EXPECT_EQ(time, file_modification_time(found.c_str()));
        // Without this, two failed lookups that both gave 0 would pass the comparison above.
        EXPECT_NE(time, 0);
    }
}

TEST_F(FileSearchTest, FileStillInTheSongFolderIsTakenWithoutAQuestion)
{
    // The stored path lies in the song's own folder. No answers are queued, but a question would
    // still be recorded and fail the test.
    const std::string stored = make("Demo/Take1.wav");
    set_song("Demo/Demo.all");
    std::string found;
    EXPECT_EQ(search(stored, &found), 1);
    EXPECT_EQ(found, stored);
    EXPECT_TRUE(script.questions.empty());
}

TEST_F(FileSearchTest, FileWhereItWasOutsideTheSongFoldersIsTakenWithoutAQuestion)
{
    // The song folder holds no such file here; the stored path itself still exists and wins.
    const std::string stored = make("Elsewhere/Take1.wav");
    set_song("Demo/Demo.all");
    std::string found;
    int32_t time = 0;
    EXPECT_EQ(search(stored, &found, &time), 1);
    EXPECT_EQ(found, stored);
    EXPECT_EQ(time, file_modification_time(stored.c_str()));
    EXPECT_TRUE(script.questions.empty());
}

TEST_F(FileSearchTest, TrustedFolderGivesLaterFilesSilently)
{
    make("Moved/Take1.wav");
    const std::string second = make("Moved/Take2.wav");
    set_song("Demo/Demo.all");
    script.chosen = path("Moved/Take1.wav");
    // Not in the folders: locate it, then trust its folder.
    script.answers = {2, 0};
    ASSERT_EQ(search(path("Old/Take1.wav")), 1);
    EXPECT_EQ(script.questions, (std::vector<std::string>{"missing Take1.wav", "trust " + path("Moved")}));
    script.questions.clear();
    std::string found;
    // Nothing chosen or answered here leads to Take2.wav; it is found because Moved was trusted a
    // moment ago.
    EXPECT_EQ(search(path("Old/Take2.wav"), &found), 1);
    EXPECT_EQ(found, second);
    EXPECT_TRUE(script.questions.empty());
}

TEST_F(FileSearchTest, SkipAllLastsUntilTheNextSong)
{
    set_song("Demo/Demo.all");
    script.answers = {1, 0};   // skip this file, and all further ones
    EXPECT_EQ(search(path("Old/A.wav")), 0);
    EXPECT_EQ(script.questions, (std::vector<std::string>{"missing A.wav", "skip all"}));
    // A candidate in the song folder is not even offered now.
    make("Demo/audio/B.wav");
    script.questions.clear();
    EXPECT_EQ(search(path("Old/B.wav")), 0);
    EXPECT_EQ(search(path("Old/C.wav")), 0);
    EXPECT_TRUE(script.questions.empty());
    // A song being loaded asks again.
    reset_missing_file_questions();
    script.answers = {1};
    EXPECT_EQ(search(path("Old/B.wav")), 0);
    ASSERT_FALSE(offered().empty());
    EXPECT_EQ(offered()[0], path("Demo/audio/B.wav"));
    // So does another song.
    script = Script{};
    script.answers = {1, 0};
    EXPECT_EQ(search(path("Old/C.wav")), 0);
    // The first search used up both questions and this one is silent, so the count below is still
    // 2.
    EXPECT_EQ(search(path("Old/C.wav")), 0);
    EXPECT_EQ(script.questions.size(), 2u);
    set_song("Other/Other.all");
    EXPECT_EQ(search(path("Old/C.wav")), 0);
    ASSERT_GE(script.questions.size(), 3u);
    EXPECT_EQ(script.questions[2], "missing C.wav");
}

// Drives are walked from C on; A and B, network, CD-ROM and RAM drives never.
TEST_F(FileSearchTest, DriveWalkSkipsDrivesItMustNotSearch)
{
    // The folders play the drives' roots. A and B are declared Fixed, so they can be passed over
    // for their letter alone; D, E and F for their kind. G is the one drive whose copy may be
    // found, and of its two the one in .hidden must be left out.
    for (const char* d : {"a", "b", "c", "d", "e", "f", "g"}) fs::create_directories(host / d);
    std::ofstream(host / "a" / "Take1.wav") << "x";
    std::ofstream(host / "b" / "Take1.wav") << "x";
    std::ofstream(host / "d" / "Take1.wav") << "x";
    std::ofstream(host / "e" / "Take1.wav") << "x";
    std::ofstream(host / "f" / "Take1.wav") << "x";
    fs::create_directories(host / "g" / ".hidden");
    std::ofstream(host / "g" / ".hidden" / "Take1.wav") << "x";
    fs::create_directories(host / "g" / "deep" / "er");
    std::ofstream(host / "g" / "deep" / "er" / "Take1.wav") << "x";
    const char letters[] = {'A', 'B', 'D', 'E', 'F', 'G'};
    const SearchDriveKind kinds[] = {SearchDriveKind::Fixed,   SearchDriveKind::Fixed,  SearchDriveKind::Network,
                                     SearchDriveKind::CdRom,   SearchDriveKind::RamDisk, SearchDriveKind::Removable};
    for (int i = 0; i < 6; ++i) {
        const std::string sub(1, char(letters[i] - 'A' + 'a'));
        ASSERT_TRUE(plat::fs::map_drive(letters[i], (host / sub).string()));
        script.kinds[letters[i] - 'A'] = kinds[i];
    }
    set_song("c/Song.all");
    script.answers = {0, 0, 0};   // walk the drives, take the file found, trust its folder
    std::string found;
    // The stored folder G:\Old does not exist and the song's folder c holds no copy, so the walk
    // is the way left.
    ASSERT_EQ(search("G:\\Old\\Take1.wav", &found), 1);
    EXPECT_EQ(found, "G:\\deep\\er\\Take1.wav");
    EXPECT_EQ(offered(), (std::vector<std::string>{"G:\\deep\\er\\Take1.wav"}));
    EXPECT_EQ(script.titles, (std::vector<std::string>{"walk Take1.wav"}));
    for (const std::string& w : script.walked) {
        EXPECT_EQ(w.rfind("G:\\", 0), 0u) << w;
        EXPECT_EQ(w.find(".hidden"), std::string::npos) << w;
    }
}

TEST_F(FileSearchTest, CancelledWalkStopsTheSearch)
{
    // The copy lies on E while the walk is cancelled on D, so finding it, offering it or showing
    // an E folder would mean that the cancel ended one drive and not the search.
    for (const char* d : {"d", "e"}) fs::create_directories(host / d / "sub");
    std::ofstream(host / "e" / "Take1.wav") << "x";
    ASSERT_TRUE(plat::fs::map_drive('D', (host / "d").string()));
    ASSERT_TRUE(plat::fs::map_drive('E', (host / "e").string()));
    script.kinds['D' - 'A'] = SearchDriveKind::Fixed;
    script.kinds['E' - 'A'] = SearchDriveKind::Fixed;
    script.cancel_in = "D:\\sub";
    set_song("d/Song.all");
    script.answers = {0};
    EXPECT_EQ(search("D:\\Old\\Take1.wav"), 0);
    EXPECT_EQ(script.titles.size(), 1u);
    for (const std::string& w : script.walked) EXPECT_EQ(w.rfind("D:\\", 0), 0u) << w;
    EXPECT_EQ(script.questions, (std::vector<std::string>{"missing Take1.wav"}));
}

TEST_F(FileSearchTest, LocatingTakesOnlyAFileThatExists)
{
    const std::string chosen = make("Picked/Take1.wav");
    char buffer[260] = "C:\\Old\\Take1.wav";
    int32_t time = 0;
    // A chosen file that does not exist leaves the buffer alone and asks nothing; the list
    // compared at the end holds just the later question.
    script.chosen = path("Picked/None.wav");
    EXPECT_EQ(locate_audio_file(buffer, sizeof buffer, &time), 0);
    EXPECT_STREQ(buffer, "C:\\Old\\Take1.wav");
    script.chosen = chosen;
    // Declining to trust the folder does not keep the file from being taken.
    script.answers = {1};
    EXPECT_EQ(locate_audio_file(buffer, sizeof buffer, &time), 1);
    EXPECT_EQ(std::string(buffer), chosen);
    EXPECT_EQ(time, file_modification_time(chosen.c_str()));
    EXPECT_EQ(script.questions, (std::vector<std::string>{"trust " + path("Picked")}));
}

TEST_F(FileSearchTest, QuestionsThatCannotBeShownGiveUpTheFile)
{
    make("Demo/audio/Take1.wav");
    set_song("Demo/Demo.all");
    // With no answers queued, answer() gives -1. The first search has a candidate to offer and the
    // second has none, so both situations are covered.
    script.answers = {};   // every question fails
    EXPECT_EQ(search(path("Old/Take1.wav")), 0);
    EXPECT_EQ(search(path("Old/Take2.wav")), 0);
}

// A pool file that moved into the song's audio folder is found as it is opened, and its
// record follows it.
TEST_F(FileSearchTest, PoolFileThatMovedIsFoundWhenOpened)
{
    const std::string moved = make("Demo/audio/Take1.wav");
    set_song("Demo/Demo.all");
    AudioFileRecord* file = new_audio_file_record(kAudioDeviceKey);
    ASSERT_NE(file, nullptr);
    file->path = tname_set_text(file->path, path("Old/Take1.wav").c_str());
    // kFileOpen must be clear here, so that its presence below comes from the message.
    file->flags = 0;
    script.answers = {0, 1};
    EXPECT_NE(send_audio_file_message(file, kMsgLocateAndOpen), 0);
    char now[260] = {};
    get_audio_file_path(file, now);
    EXPECT_EQ(std::string(now), moved);
    EXPECT_NE(file->flags & kFileOpen, 0);
    EXPECT_EQ(file->modified, uint32_t(file_modification_time(moved.c_str())));
    // Opening without locating does not search.
    AudioFileRecord* other = new_audio_file_record(kAudioDeviceKey);
    ASSERT_NE(other, nullptr);
    other->path = tname_set_text(other->path, path("Old/Take1.wav").c_str());
    other->flags = 0;
    // Take1.wav still lies in the song's audio folder, so a search would find a candidate and ask.
    script.questions.clear();
    EXPECT_EQ(send_audio_file_message(other, kMsgOpenInEngine), 0);
    EXPECT_TRUE(script.questions.empty());
    // Reopening a closed file that moved finds it too, and reads its length there.
    std::vector<uint8_t> chunks;
    // Mono 16-bit at 44100 Hz with 200 data bytes, which is 100 frames of 2 bytes: the length
    // expected below.
    add_chunk(chunks, "fmt ", fmt_body(1, 1, 44100, 16), false);
    add_chunk(chunks, "data", std::vector<uint8_t>(200, 0), false);
    put("Demo/audio/Take2.wav", riff(chunks));
    other->path = tname_set_text(other->path, path("Old/Take2.wav").c_str());
    script = Script{};
    script.answers = {0, 1};
    EXPECT_EQ(send_audio_file_message(other, kMsgReopenFile), 1);
    get_audio_file_path(other, now);
    EXPECT_EQ(std::string(now), path("Demo/audio/Take2.wav"));
    EXPECT_EQ(other->length, 100);
    EXPECT_NE(other->flags & kFileOpen, 0);
}
