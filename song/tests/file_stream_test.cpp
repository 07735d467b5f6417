/*
 * Checks the buffered stream through which song files are read and written, with its messages, its
 * temporary file and its question about disk space. The fixture makes a fresh folder, reached by
 * host path for preparation and checks and by Windows path for the calls under test, and installs
 * shell entries that record messages and play back scripted answers. The usual order is to fill
 * song_file_path, open the song file, open the stream, transfer bytes, then close the stream
 * before the file. That last order matters for writing, since the file gets its final name when
 * the stream closes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "framework/core/message_box.h"
#include "platform/base/files.h"
#include "services/memory.h"
#include "song/files/file_stream.h"

namespace {

// What the stream showed and asked, through the shell entries below.
std::vector<std::string> shown;
std::vector<int> questionAnswers;  // answers of the next questions, oldest first
int questionsAsked;
std::vector<int32_t> freeSpace;    // figures of the next measures; the last one repeats

// Keeps the message number visible in the text, so a test can tell which message came: 15504
// becomes "text 15504".
std::string numberedText(int number) { return "text " + std::to_string(number); }
// One text has a place for the path and a doubled percent sign, which shows whether the template
// or the path is treated as the format.
std::string pathTemplate(int number) { return number == kTextPathNotOpened ? "cannot open %s (100%%)" : numberedText(number); }
void recordWarning(const char* text) { shown.emplace_back(text); }
int answerQuestion(const char* message, const char* first, const char* second)
{
    EXPECT_STREQ(message, "text 22");
    EXPECT_STREQ(first, "text 23");
    EXPECT_STREQ(second, "text 3");
    ++questionsAsked;
    // Without a scripted answer the result is -2, which plays the part of a box that could not be
    // shown.
    if (questionAnswers.empty())
        return -2;
    const int answer = questionAnswers.front();
    questionAnswers.erase(questionAnswers.begin());
    return answer;
}
int32_t measuredSpace(const char*)
{
    // The list must hold at least one figure, because the front of an empty vector is undefined.
    // The last figure stays, so repeated measuring goes on giving it.
    const int32_t bytes = freeSpace.front();
    if (freeSpace.size() > 1)
        freeSpace.erase(freeSpace.begin());
    return bytes;
}

// A fresh host folder under $TMPDIR reached by its Windows path, and the shell entries above.
class SongFileStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        // TMPDIR is used only when it is an absolute path; otherwise the folder goes under /tmp.
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lumisel-song-XXXXXX";
        // mkdtemp replaces the trailing X characters in place, so pattern holds the real folder
        // name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        host_ = pattern;
        // Just the folder's own name is taken over and put behind the platform's temporary folder;
        // the check that follows makes sure this path leads to a folder too.
        windows_ = plat::fs::temp_folder() + std::filesystem::path(host_).filename().string();
        ASSERT_TRUE(plat::fs::is_folder(windows_));
        shown.clear();
        questionAnswers.clear();
        questionsAsked = 0;
        // As much room as the figure can express, so that no question comes up unless a test asks
        // for one.
        freeSpace = {0x7FFFFFFF};
        set_song_file_shell({numberedText, numberedText, recordWarning, answerQuestion, measuredSpace});
    }
    void TearDown() override
    {
        // The stream goes first, because closing it may still write buffered bytes through the
        // open file. Both calls also run after tests that have closed everything already.
        close_file_stream();
        close_song_file();
        set_song_file_shell({});
        std::filesystem::remove_all(host_);
    }
    std::string path(const std::string& name) const { return windows_ + "\\" + name; }
    void put(const std::string& name, const std::string& contents) const
    {
        std::ofstream(host_ + "/" + name, std::ios::binary) << contents;
    }
    std::string get(const std::string& name) const
    {
        std::ifstream in(host_ + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(host_ + "/" + name); }
    // Opens the stream on a file of the folder.
    void openFor(const std::string& name, bool writing, int32_t needed = 0)
    {
        // open_song_file takes no path; it reads this global, which must be filled before the
        // call.
        std::strcpy(song_file_path, path(name).c_str());
        ASSERT_EQ(open_song_file(writing, needed), 1);
        ASSERT_EQ(open_file_stream(writing ? 1 : 0), 1);
    }
    // n bytes that differ from their neighbours, so that a misplaced byte shows.
    static std::string pattern(size_t n)
    {
        std::string bytes(n, '\0');
        for (size_t i = 0; i < n; ++i)
            bytes[i] = char((i * 7 + i / 251) & 0xFF);
        return bytes;
    }

    std::string host_;
    std::string windows_;
};

TEST_F(SongFileStream, WritesAndReadsRecordsOfManySizesAcrossBufferRefills)
{
    const std::string data = pattern(50000);
    // Very small and very large records alternate, so their borders fall at changing places in the
    // buffer.
    const size_t sizes[] = {10, 6, 96, 1, 15999, 2, 16000, 192};
    openFor("song.all", true);
    for (size_t at = 0, i = 0; at < data.size(); ++i) {
        // The last record is cut to what is left of the data.
        const size_t n = std::min(sizes[i % std::size(sizes)], data.size() - at);
        ASSERT_EQ(write_file_stream(data.data() + at, int32_t(n)), int32_t(n));
        at += n;
    }
    EXPECT_EQ(close_file_stream(), 1);
    close_song_file();
    EXPECT_EQ(get("song.all"), data);

    openFor("song.all", false);
    std::string back(data.size(), '\0');
    // Starting at index 3 makes the reader begin with a 1 byte record where the writer began with
    // 10, so the result cannot depend on equal record borders.
    for (size_t at = 0, i = 3; at < back.size(); ++i) {
        const size_t n = std::min(sizes[i % std::size(sizes)], back.size() - at);
        ASSERT_EQ(read_file_stream(back.data() + at, int32_t(n)), int32_t(n));
        at += n;
    }
    EXPECT_EQ(back, data);
    EXPECT_EQ(file_stream_ok(), 1);
    EXPECT_EQ(close_file_stream(), 1);
    EXPECT_TRUE(shown.empty());
}

TEST_F(SongFileStream, AFileOfOneBufferReadsWholeAndFailsOnlyWhenMoreIsAsked)
{
    const std::string data = pattern(kFileStreamBufferSize);
    put("full.all", data);
    openFor("full.all", false);
    std::string back(data.size(), '\0');
    // Taking exactly the last byte is no failure; that comes when a further byte is asked for.
    EXPECT_EQ(read_file_stream(back.data(), int32_t(back.size())), kFileStreamBufferSize);
    EXPECT_EQ(back, data);
    EXPECT_EQ(file_stream_ok(), 1);

    // a request for nothing changes nothing
    const uint8_t* cursor = file_stream.cursor;
    EXPECT_EQ(read_file_stream(back.data(), 0), 0);
    EXPECT_EQ(file_stream.cursor, cursor);
    EXPECT_EQ(file_stream_ok(), 1);

    char more[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(read_file_stream(more, 4), 0);
    EXPECT_EQ(std::string(more, 4), "abcd");  // the destination keeps what it held
    EXPECT_EQ(file_stream_ok(), 0);
    EXPECT_EQ(close_file_stream(), 0);
    // Running out of data is not reported by the read itself but at closing, which then answers 0.
    EXPECT_EQ(shown, std::vector<std::string>{"text 15504"});
}

TEST_F(SongFileStream, AShortFileEndsTheReadEarly)
{
    put("short.all", "0123456789");
    openFor("short.all", false);
    char bytes[16] = {};
    EXPECT_EQ(read_file_stream(bytes, 6), 6);
    // Four bytes are left of ten, so the read hands over these, answers 4 and marks the stream as
    // failed.
    EXPECT_EQ(read_file_stream(bytes, 16), 4);
    EXPECT_EQ(std::string(bytes, 4), "6789");
    EXPECT_EQ(file_stream_ok(), 0);
    EXPECT_EQ(read_file_stream(bytes, 1), 0);
    EXPECT_EQ(close_file_stream(), 0);
    // Two reads fell short, but one message covers them.
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(SongFileStream, AnEmptyFileFailsToOpenWithoutAMessage)
{
    put("empty.all", "");
    std::strcpy(song_file_path, path("empty.all").c_str());
    ASSERT_EQ(open_song_file(false, 0), 1);
    // The file itself opens, but the stream finds no first byte. This is not treated as a stream
    // error: closing answers 1 and nothing is shown.
    EXPECT_EQ(open_file_stream(0), 0);
    EXPECT_EQ(close_file_stream(), 1);
    EXPECT_TRUE(shown.empty());
}

TEST_F(SongFileStream, AFullBufferIsWrittenOnlyAtTheNextByteOrAtClosing)
{
    const std::string data = pattern(kFileStreamBufferSize + 1);
    openFor("out.all", true);
    const std::string temporary = std::string("out.all") + kSongTemporarySuffix;
    ASSERT_EQ(write_file_stream(data.data(), kFileStreamBufferSize), kFileStreamBufferSize);
    // The buffer is exactly full and still held in memory; a full buffer alone does not cause a
    // write.
    EXPECT_EQ(get(temporary).size(), 0u);
    ASSERT_EQ(write_file_stream(data.data() + kFileStreamBufferSize, 1), 1);
    // The extra byte pushed the full buffer out and now waits in the emptied one, so the file
    // holds exactly one buffer's length.
    EXPECT_EQ(get(temporary), data.substr(0, kFileStreamBufferSize));
    EXPECT_FALSE(exists("out.all"));
    EXPECT_EQ(close_file_stream(), 1);
    // Closing writes the waiting byte and gives the file its final name.
    EXPECT_EQ(get("out.all"), data);
    EXPECT_FALSE(exists(temporary));
}

TEST_F(SongFileStream, AFailedWriteLeavesNoFileBehind)
{
    // a handle open for reading refuses every write, as a full disk would
    put("locked.all", "old contents");
    ASSERT_GT(open_song_file_handle(path("locked.all").c_str(), false), 0);
    ASSERT_EQ(open_file_stream(1), 1);
    const std::string data = pattern(40000);
    // The call answers the full length even though the bytes could not be stored. A writer learns
    // of the failure from file_stream_ok or from closing.
    EXPECT_EQ(write_file_stream(data.data(), int32_t(data.size())), int32_t(data.size()));
    EXPECT_EQ(file_stream_ok(), 0);
    EXPECT_EQ(close_file_stream(), 0);
    EXPECT_EQ(shown, std::vector<std::string>{"text 15505"});
    // The handle was opened on the file itself and not through open_song_file, so cleaning up
    // after the failed write removes locked.all and its old contents.
    EXPECT_FALSE(exists("locked.all"));
    EXPECT_EQ(song_file_handle, 0);
}

TEST_F(SongFileStream, AWriterThatGivesUpHasItsFileDeleted)
{
    openFor("given-up.all", true);
    EXPECT_EQ(write_file_stream("abc", 3), 3);
    // Marks the stream as failed from outside although each write so far went well; closing then
    // treats it like a failed write.
    fail_file_stream();
    EXPECT_EQ(close_file_stream(), 0);
    close_song_file();
    EXPECT_FALSE(exists("given-up.all"));
    EXPECT_EQ(shown.size(), 1u);
}

void* refuse(std::size_t) { return nullptr; }
void release(void* block) { std::free(block); }
// Reports ample memory, so that a refusal comes from the allocation itself and not from this
// figure.
int64_t plenty() { return int64_t{1} << 30; }

TEST_F(SongFileStream, NoMemoryForTheBufferFailsTheOpen)
{
    put("song.all", "data");
    std::strcpy(song_file_path, path("song.all").c_str());
    ASSERT_EQ(open_song_file(false, 0), 1);
    const MemoryHooks refusing{refuse, release, plenty};
    // The hooks are put back right after the open, so the rest of the test allocates normally and
    // no pointer to the local hook table remains.
    const MemoryHooks* previous = set_memory_hooks(&refusing);
    EXPECT_EQ(open_file_stream(0), 0);
    set_memory_hooks(previous);
    EXPECT_EQ(file_stream_ok(), 0);
    EXPECT_EQ(shown, std::vector<std::string>{"text 15506"});
    char byte = 'x';
    EXPECT_EQ(read_file_stream(&byte, 1), 0);
    // The failure was shown when the stream was opened, so closing answers 0 without repeating it.
    EXPECT_EQ(close_file_stream(), 0);
    EXPECT_EQ(shown.size(), 1u);  // nothing more at closing
}

TEST_F(SongFileStream, StepsBackOverBytesReadAcrossARefill)
{
    const std::string data = pattern(3 * kFileStreamBufferSize);
    put("styles.all", data);
    openFor("styles.all", false);
    std::string bytes(kFileStreamBufferSize, '\0');
    // Stops 20 bytes before the first refill. The next read of 40 takes 20 bytes from each side of
    // it and ends at buffer size + 20.
    ASSERT_EQ(read_file_stream(bytes.data(), kFileStreamBufferSize - 20), kFileStreamBufferSize - 20);
    ASSERT_EQ(read_file_stream(bytes.data(), 40), 40);  // the refill came in the middle
    // Going back 48 from there lands 28 bytes before the refill, so the end of the previous buffer
    // must have been kept.
    EXPECT_EQ(unread_file_stream(48), 48);
    ASSERT_EQ(read_file_stream(bytes.data(), 48), 48);
    EXPECT_EQ(bytes.substr(0, 48), data.substr(kFileStreamBufferSize + 20 - 48, 48));

    // within the buffer
    EXPECT_EQ(unread_file_stream(10), 10);
    // Ten back and twelve forward end at buffer size + 22, the offset used for at further down.
    ASSERT_EQ(read_file_stream(bytes.data(), 12), 12);
    EXPECT_EQ(bytes.substr(0, 12), data.substr(kFileStreamBufferSize + 20 - 10, 12));

    // stepping back right after a refill, then reading on to the end
    const int32_t toEnd = int32_t(file_stream.end - file_stream.cursor);
    ASSERT_EQ(read_file_stream(bytes.data(), toEnd), toEnd);
    ASSERT_EQ(read_file_stream(bytes.data(), 1), 1);  // the first byte of a refill
    EXPECT_EQ(unread_file_stream(48), 48);
    const size_t at = kFileStreamBufferSize + 22 + size_t(toEnd) + 1 - 48;
    std::string rest(data.size(), '\0');
    // Asks for more than is left, so the count shows where the stream really stood after the step
    // back.
    EXPECT_EQ(read_file_stream(rest.data(), int32_t(rest.size())), int32_t(data.size() - at));
    EXPECT_EQ(rest.substr(0, data.size() - at), data.substr(at));
}

TEST_F(SongFileStream, StepsBackNoFurtherThanTheFileStart)
{
    put("tiny.all", "0123456789");
    openFor("tiny.all", false);
    char bytes[10];
    ASSERT_EQ(read_file_stream(bytes, 4), 4);
    // Four bytes were read, so five steps back are refused as a whole and not shortened to four.
    // The position stays, as the next call shows.
    EXPECT_EQ(unread_file_stream(5), 0);
    EXPECT_EQ(unread_file_stream(4), 4);
    ASSERT_EQ(read_file_stream(bytes, 10), 10);
    EXPECT_EQ(std::string(bytes, 10), "0123456789");
    EXPECT_EQ(file_stream_ok(), 1);
}

TEST_F(SongFileStream, ACallOutOfModeOrOnAClosedStreamDoesNothing)
{
    char bytes[4] = {};
    // No stream has been opened yet, so each call answers 0 without showing anything.
    EXPECT_EQ(read_file_stream(bytes, 4), 0);
    EXPECT_EQ(write_file_stream(bytes, 4), 0);
    EXPECT_EQ(unread_file_stream(1), 0);
    EXPECT_EQ(close_file_stream(), 0);
    openFor("mode.all", true);
    EXPECT_EQ(read_file_stream(bytes, 4), 0);
    EXPECT_EQ(unread_file_stream(1), 0);
    // Using a writing stream for reading is turned down but does not mark it as failed, so the
    // writing can go on.
    EXPECT_EQ(file_stream_ok(), 1);
    EXPECT_TRUE(shown.empty());
}

TEST_F(SongFileStream, OpeningKeepsThePathAndItsFileName)
{
    put("Song One.all", "x");
    std::strcpy(song_file_path, path("Song One.all").c_str());
    ASSERT_EQ(open_song_file(false, 0), 1);
    EXPECT_GT(song_file_handle, 0);
    EXPECT_STREQ(song_file_name_copy, song_file_path);
    EXPECT_STREQ(song_file_short_name, "Song One.all");

    // There is no backslash here, so the file name has to be found behind the drive's colon. It is
    // set although the open fails.
    std::strcpy(song_file_path, "A:name.arr");
    EXPECT_EQ(open_song_file(false, 0), 0);
    EXPECT_STREQ(song_file_short_name, "name.arr");
}

TEST_F(SongFileStream, AnUnopenablePathIsNamedInTheWarning)
{
    std::strcpy(song_file_path, path("missing.all").c_str());
    EXPECT_EQ(open_song_file(false, 0), 0);
    EXPECT_EQ(song_file_handle, 0);
    EXPECT_EQ(shown, std::vector<std::string>{"text 36"});

    // the path is put in as text, never as a format: its '%' stay as they are
    set_song_file_shell({pathTemplate, numberedText, recordWarning, answerQuestion, measuredSpace});
    shown.clear();
    std::strcpy(song_file_path, path("no%s%d.all").c_str());
    EXPECT_EQ(open_song_file(false, 0), 0);
    // The doubled percent sign of the template comes out as one, while %s and %d from the path
    // pass through unchanged.
    EXPECT_EQ(shown, std::vector<std::string>{"cannot open " + path("no%s%d.all") + " (100%)"});
}

TEST_F(SongFileStream, WithoutTheShellTheFrameworkBoxNamesThePath)
{
    set_song_file_shell({});
    reset_headless_message_boxes();
    std::strcpy(song_file_path, path("missing.all").c_str());
    EXPECT_EQ(open_song_file(false, 0), 0);
    const std::vector<FMessageBoxRequest> boxes = headless_message_box_requests();
    ASSERT_EQ(boxes.size(), 1u);
    // Without a text entry there is no wording to put around the path, so the box shows the bare
    // path.
    EXPECT_EQ(boxes[0].text, path("missing.all"));
    EXPECT_EQ(boxes[0].title, program_title());
    EXPECT_EQ(boxes[0].style & kMbButtonSetMask, uint32_t(kMbOk));

    // the question of a full disk: unanswered, it gives up
    reset_headless_message_boxes();
    freeSpace = {10};
    set_song_file_shell({nullptr, nullptr, nullptr, nullptr, measuredSpace});
    // 12000 bytes are needed and 10 are free, so the question appears; the headless box has no
    // scripted answer and the open gives up.
    EXPECT_EQ(open_song_file(true, 12000), 0);
    EXPECT_EQ(headless_message_box_requests().size(), 1u);
    script_message_box_answer(kIdRetry);
    // The first figure brings up the question, and the retry answer leads to a second measure,
    // which finds enough room.
    freeSpace = {10, 50000};
    EXPECT_EQ(open_song_file(true, 12000), 1);
    // The list was not reset after the first question, so the second one makes two.
    EXPECT_EQ(headless_message_box_requests().size(), 2u);
    reset_headless_message_boxes();
}

TEST_F(SongFileStream, AWriteReplacesTheFileOnlyWhenItsStreamClosedWell)
{
    const std::string temporary = std::string("again.all") + kSongTemporarySuffix;
    put("again.all", "earlier song");
    // A temporary file from an interrupted run must neither block the new one nor end up in its
    // contents.
    put(temporary, "left over from a crash");
    openFor("again.all", true, 12000);
    EXPECT_EQ(song_disk_free, 0x7FFFFFFF);
    EXPECT_EQ(questionsAsked, 0);
    EXPECT_EQ(write_file_stream("new", 3), 3);
    // The earlier song stays readable under its name for as long as the new one is being written.
    EXPECT_EQ(get("again.all"), "earlier song");
    EXPECT_EQ(close_file_stream(), 1);
    close_song_file();
    EXPECT_EQ(get("again.all"), "new");
    EXPECT_FALSE(exists(temporary));

    // a failed write, and one abandoned before its stream closed, keep the earlier file
    openFor("again.all", true);
    EXPECT_EQ(write_file_stream("lost", 4), 4);
    fail_file_stream();
    EXPECT_EQ(close_file_stream(), 0);
    close_song_file();
    openFor("again.all", true);
    EXPECT_EQ(write_file_stream("lost", 4), 4);
    // The file is closed before the stream on purpose: this writing is abandoned and must not take
    // the place of the earlier file.
    close_song_file();
    close_file_stream();
    EXPECT_EQ(get("again.all"), "new");
    EXPECT_FALSE(exists(temporary));

    // a link left at the temporary name goes; what it leads to is not written
    put("elsewhere.txt", "kept");
    std::filesystem::create_symlink(host_ + "/elsewhere.txt", host_ + "/" + temporary);
    openFor("again.all", true);
    EXPECT_EQ(write_file_stream("linked", 6), 6);
    EXPECT_EQ(close_file_stream(), 1);
    close_song_file();
    EXPECT_EQ(get("again.all"), "linked");
    // Had the temporary file been opened through the link, the new bytes would have landed here.
    EXPECT_EQ(get("elsewhere.txt"), "kept");
    EXPECT_FALSE(std::filesystem::is_symlink(host_ + "/again.all"));
}

TEST_F(SongFileStream, AStreamOverBytesInMemoryReadsAndStepsBackLikeAFile)
{
    const std::string data = pattern(kFileStreamBufferSize + 100);
    // No song file is opened here; the stream is fed from the given bytes instead, 100 more than
    // one buffer holds.
    ASSERT_EQ(open_file_stream_on_bytes(reinterpret_cast<const uint8_t*>(data.data()), int32_t(data.size())), 1);
    std::string back(kFileStreamBufferSize + 10, '\0');
    ASSERT_EQ(read_file_stream(back.data(), int32_t(back.size())), int32_t(back.size()));
    EXPECT_EQ(back, data.substr(0, back.size()));
    EXPECT_EQ(unread_file_stream(20), 20);
    char tail[110];
    // After the step back the position is buffer size - 10, so 110 bytes reach exactly to the end
    // and the stream is still in order.
    EXPECT_EQ(read_file_stream(tail, 110), 110);
    EXPECT_EQ(std::string(tail, 110), data.substr(back.size() - 20));
    EXPECT_EQ(file_stream_ok(), 1);
    EXPECT_EQ(read_file_stream(tail, 1), 0);
    EXPECT_EQ(close_file_stream(), 0);
    EXPECT_EQ(shown, std::vector<std::string>{"text 15504"});
}

TEST_F(SongFileStream, TooLittleSpaceAsksUntilThereIsRoomOrTheUserGivesUp)
{
    put("kept.all", "earlier song");
    std::strcpy(song_file_path, path("kept.all").c_str());

    // measure again once, then give up: the file is not touched
    freeSpace = {5000};
    // Answer 0 measures again and answer 1 gives up, so the unchanged 5000 brings up the question
    // twice.
    questionAnswers = {0, 1};
    EXPECT_EQ(open_song_file(true, 12000), 0);
    EXPECT_EQ(questionsAsked, 2);
    EXPECT_EQ(song_disk_free, 5000);
    EXPECT_EQ(get("kept.all"), "earlier song");
    EXPECT_TRUE(shown.empty());

    // a question box that cannot be shown gives up too
    questionsAsked = 0;
    // The scripted answers are used up, so answerQuestion returns -2 and the open must not go on
    // asking.
    EXPECT_EQ(open_song_file(true, 12000), 0);
    EXPECT_EQ(questionsAsked, 1);

    // room after measuring again
    questionsAsked = 0;
    // 5000 is less than the 12000 needed and asks once; 20000 is enough, and it is the figure kept
    // in song_disk_free.
    freeSpace = {5000, 20000};
    questionAnswers = {0};
    EXPECT_EQ(open_song_file(true, 12000), 1);
    EXPECT_EQ(questionsAsked, 1);
    EXPECT_EQ(song_disk_free, 20000);
    close_song_file();

    // the no-check value and 0 never ask
    questionsAsked = 0;
    // With no free space at all, a real requirement would bring up the question.
    freeSpace = {0};
    EXPECT_EQ(open_song_file(true, kNoSpaceCheck), 1);
    close_song_file();
    EXPECT_EQ(open_song_file(true, 0), 1);
    EXPECT_EQ(questionsAsked, 0);
}

}  // namespace
