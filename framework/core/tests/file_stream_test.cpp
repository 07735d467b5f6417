/*
 * Exercises FFileStream on real files from two sides: the stream opens a file by its Windows path,
 * while plain iostreams on the host prepare the input and check the resulting bytes. The fixture
 * keeps both names of one temporary folder and removes it after the test. The tests follow a
 * stream from opening through typed and raw access to closing, and they pin what a failure leaves
 * behind: a recorded error, an unmoved position and unchanged contents. Before the bytes are
 * compared, a writing stream is closed, by leaving its block, by close() or by its last release.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include "framework/core/file_stream.h"
#include "platform/base/error.h"
#include "platform/base/files.h"

namespace {

namespace fs = plat::fs;
using plat::Error;

// A fresh host folder under $TMPDIR, reached by its Windows path.
class FileStream : public ::testing::Test {
protected:
    // Builds the two names of one folder. The host makes it under a unique name, and only the last
    // part of that name is carried over to the Windows side, so temp_folder() has to mean the same
    // parent folder that TMPDIR or /tmp means here.
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lumisel-streams-XXXXXX";
        // mkdtemp replaces the six X in the string's own buffer, so pattern must be writable and
        // holds the real name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        host_ = pattern;
        const std::string temp = fs::temp_folder();
        ASSERT_FALSE(temp.empty());
        // Nothing is put between the two parts, so the answer of temp_folder() has to end in a
        // separator.
        windows_ = temp + std::filesystem::path(host_).filename().string();
        // Stops the test here if the two names do not meet in the same folder; otherwise each
        // later open would fail for a misleading reason.
        ASSERT_TRUE(fs::is_folder(windows_));
    }
    void TearDown() override
    {
        std::filesystem::remove_all(host_);
    }
    // Takes the same name as put and get, but yields the Windows spelling, so a name with a
    // subfolder uses backslashes here.
    std::string path(const std::string& name) const { return windows_ + "\\" + name; }
    void put(const std::string& name, const std::string& contents) const
    {
        // The temporary ofstream dies at the end of this statement, which flushes and closes the
        // file before a stream under test opens it.
        std::ofstream(host_ + "/" + name, std::ios::binary) << contents;
    }
    // Reads by the host alone, past the stream under test. A missing file also gives an empty
    // string, so a comparison with "" would not prove that the file exists.
    std::string get(const std::string& name) const
    {
        std::ifstream in(host_ + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Reports a failed open with EXPECT, since ASSERT cannot be used in a function that returns a
    // value. The stream comes back either way and is not null, so callers may use it without a
    // check.
    std::unique_ptr<FFileStream> opened(const std::string& name, int32_t access, bool create) const
    {
        auto stream = std::make_unique<FFileStream>();
        EXPECT_TRUE(stream->open(path(name).c_str(), access, create));
        return stream;
    }

    // The same folder twice: host_ for the iostreams, windows_ for the paths given to the stream.
    std::string host_;
    std::string windows_;
};

// With swapping on, numbers go out with the highest byte first, and a reader with the same setting
// gets the values back in the order they were written.
TEST_F(FileStream, WritesAndReadsTypedValuesThroughTheFile)
{
    {
        // The inner block limits the writer's life: the bytes must be in the file, and the
        // unshared handle gone, before the file is read below.
        auto out = opened("values.bin", FFileStream::kWrite, true);
        out->setSwapBytes(1);
        EXPECT_TRUE(out->putLong(0x01020304));
        EXPECT_TRUE(out->putString("abc"));
        EXPECT_TRUE(out->putDouble(-0.25));
        EXPECT_TRUE(out->ok());
    }  // closed by the destructor
    // The length 8 is given because the literal contains zero bytes, at which a plain C string
    // would end. The first four bytes are the long; the next four are the string's length, 4 for
    // three letters and the terminator.
    EXPECT_EQ(get("values.bin").substr(0, 8), std::string("\x01\x02\x03\x04\x00\x00\x00\x04", 8));

    auto in = opened("values.bin", FFileStream::kRead | FFileStream::kShareRead, false);
    // 4 bytes for the long, 8 for the string (its length and "abc" with the terminator), 8 for the
    // double.
    EXPECT_EQ(in->fileSize(), 4 + 8 + 8);
    // The setting belongs to the stream and not to the file, so the reader has to be told again.
    in->setSwapBytes(1);
    int32_t value = 0;
    double d = 0;
    EXPECT_TRUE(in->getLong(value));
    // getString hands over an array that the caller must free with delete[], hence the char[] form
    // of the pointer.
    std::unique_ptr<char[]> text(in->getString());
    EXPECT_FALSE(in->atEnd());
    EXPECT_TRUE(in->getDouble(d));
    EXPECT_EQ(value, 0x01020304);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), "abc");
    EXPECT_EQ(d, -0.25);
    EXPECT_TRUE(in->atEnd());
    EXPECT_FALSE(in->getDouble(d));  // at the end: a failed read, not an error of the file
    EXPECT_TRUE(in->ok());
}

// Each case uses a new stream, so the error it finds can only come from its own open.
TEST_F(FileStream, OpenFailuresKeepTheErrorAndOpenNothing)
{
    put("ro.txt", "fixed");
    ASSERT_TRUE(fs::set_attributes(path("ro.txt"), fs::AttrReadOnly));
    struct Case {
        const char* name;
        int32_t access;
        bool create;
        Error error;
    };
    // The read-only file appears twice because creating could empty it where plain opening would
    // not; the comparison after the loop shows that neither did.
    const Case cases[] = {
        {"missing.txt", FFileStream::kRead, false, Error::FileNotFound},
        {"nofolder\\x.txt", FFileStream::kWrite, true, Error::PathNotFound},
        {"ro.txt", FFileStream::kWrite, false, Error::AccessDenied},
        {"ro.txt", FFileStream::kRead | FFileStream::kWrite, true, Error::AccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FFileStream stream;
        EXPECT_FALSE(stream.open(path(c.name).c_str(), c.access, c.create));
        EXPECT_FALSE(stream.isOpen());
        EXPECT_FALSE(stream.ok());
        EXPECT_EQ(stream.lastError(), uint32_t(c.error));
    }
    EXPECT_EQ(get("ro.txt"), "fixed");
}

// Runs good and bad calls on one stream to show that a failure is only noted: the position
// survives it and later calls work.
TEST_F(FileStream, FailedCallsAreRecordedAndTheStreamGoesOn)
{
    put("data.txt", "0123456789");
    auto stream = opened("data.txt", FFileStream::kRead, false);
    EXPECT_EQ(stream->writeBytes("x", 1), 0);  // opened for reading only
    EXPECT_FALSE(stream->ok());
    EXPECT_EQ(stream->lastError(), uint32_t(Error::AccessDenied));
    // Without this the AccessDenied of the write would still be recorded when the seeks begin.
    stream->clearError();

    EXPECT_EQ(stream->seek(4, 0), 4);
    // The origins are 0 for the start, 1 for the current position and 2 for the end. From 4, a
    // step of -8 would land at -4 and is refused.
    EXPECT_EQ(stream->seek(-8, 1), FFileStream::kInvalidPosition);
    EXPECT_EQ(stream->lastError(), uint32_t(Error::NegativeSeek));
    EXPECT_EQ(stream->seek(1, 7), FFileStream::kInvalidPosition);  // no such origin
    EXPECT_EQ(stream->lastError(), uint32_t(Error::InvalidParameter));
    EXPECT_EQ(stream->tell(), 4);  // neither moved
    // Ten bytes less three gives 7, the place of the character '7'.
    EXPECT_EQ(stream->seek(-3, 2), 7);
    char c = 0;
    EXPECT_TRUE(stream->getChar(c));
    EXPECT_EQ(c, '7');
    stream->rewind();
    EXPECT_EQ(stream->tell(), 0);
    EXPECT_EQ(stream->seek(20, 0), 20);  // past the end is allowed
    EXPECT_TRUE(stream->atEnd());
    // Seeking to 20 did not lengthen the file.
    EXPECT_EQ(get("data.txt"), "0123456789");

    // Without a file everything fails without harm, and a loop until the end still ends.
    FFileStream closed;
    EXPECT_FALSE(closed.isOpen());
    EXPECT_EQ(closed.readBytes(&c, 1), 0);
    EXPECT_EQ(closed.lastError(), uint32_t(Error::InvalidHandle));
    // An unknown size has a value of its own, so it cannot be taken for an empty file.
    EXPECT_EQ(closed.fileSize(), FFileStream::kInvalidSize);
    EXPECT_TRUE(closed.atEnd());
    EXPECT_TRUE(closed.close());
}

// Puts the position at 7, beyond the cut at 4, so that a truncate that left the position at the
// new end would be noticed.
TEST_F(FileStream, TruncateEndsTheFileAndKeepsThePosition)
{
    auto stream = opened("cut.bin", FFileStream::kRead | FFileStream::kWrite, true);
    // Ten letters count as 10, so the terminator is not written.
    EXPECT_EQ(stream->writeText("abcdefghij"), 10);
    EXPECT_EQ(stream->writeText(nullptr), 0);
    stream->seek(7, 0);
    EXPECT_TRUE(stream->truncate(4));
    EXPECT_EQ(stream->fileSize(), 4);
    EXPECT_EQ(stream->tell(), 7);
    EXPECT_FALSE(stream->truncate(-1));
    EXPECT_EQ(stream->lastError(), uint32_t(Error::NegativeSeek));
    // The refused length must leave the position alone too.
    EXPECT_EQ(stream->tell(), 7);
    EXPECT_TRUE(stream->close());
    EXPECT_EQ(get("cut.bin"), "abcd");
}

// Pins the line rules: only CR directly followed by LF ends a line, and both stay in the text. The
// result counts the characters without the terminator.
TEST_F(FileStream, ReadsLinesWithTheirLineEnds)
{
    struct Case {
        const char* name;
        std::string contents;
        // Includes the terminator: a capacity of 4 holds three characters. When the buffer is full
        // one further byte is consumed and dropped, so "abcdef" gives "abc" and then "ef". For the
        // same reason "ab\r\nz" with 3 loses its CR and goes on with the LF.
        uint32_t capacity;
        std::vector<std::string> lines;  // successive calls; the last one is empty at the end
    };
    const Case cases[] = {
        {"CR LF kept", "A\r\nB", 10, {"A\r\n", "B", ""}},
        {"empty file", "", 10, {""}},
        {"cut at the capacity, one byte lost", "abcdef", 4, {"abc", "ef", ""}},
        {"lone CR and LF do not end a line", "a\rb\nc\r\n", 20, {"a\rb\nc\r\n", ""}},
        {"CR CR LF ends at the pair", "x\r\r\ny", 20, {"x\r\r\n", "y", ""}},
        {"CR at the last place", "ab\r\nz", 3, {"ab", "\nz", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("lines.txt", c.contents);
        auto stream = opened("lines.txt", FFileStream::kRead, false);
        for (const std::string& expected : c.lines) {
            // Filled with '?' instead of zeros, so the terminator that ends the comparison below
            // has to come from readLine.
            std::vector<char> buffer(c.capacity, '?');
            EXPECT_EQ(stream->readLine(buffer.data(), c.capacity), int32_t(expected.size()));
            EXPECT_EQ(std::string(buffer.data()), expected);
        }
    }
    put("lines.txt", "abc");
    auto stream = opened("lines.txt", FFileStream::kRead, false);
    char untouched = '?';
    // With no room even for the terminator, nothing is stored and nothing is consumed from the
    // file.
    EXPECT_EQ(stream->readLine(&untouched, 0), 0);
    EXPECT_EQ(untouched, '?');
    EXPECT_EQ(stream->tell(), 0);
}

TEST_F(FileStream, TheOwnerClosesTheFileAndACopyNeverDoes)
{
    // Made with new because release() ends its life; a stream on the stack could not be tested
    // this way.
    auto* stream = new FFileStream;
    ASSERT_TRUE(stream->open(path("own.bin").c_str(), FFileStream::kWrite, true));
    // Keeps the raw handle to ask the platform later whether it is still open, when the stream
    // itself is gone.
    const fs::FileRef handle = stream->handle();
    // The clone takes over the path but not the open file, so two objects never close the same
    // handle.
    std::unique_ptr<FFileStream> copy(static_cast<FFileStream*>(stream->clone()));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isOpen());
    EXPECT_EQ(copy->path(), stream->path());
    copy.reset();
    EXPECT_EQ(stream->writeText("still open"), 10);  // the copy closed nothing
    stream->release();
    uint64_t size = 0;
    EXPECT_FALSE(fs::file_size(handle, &size));  // the release closed it
    EXPECT_EQ(get("own.bin"), "still open");

    // Opening again closes the file held so far.
    FFileStream twice;
    ASSERT_TRUE(twice.open(path("own.bin").c_str(), FFileStream::kRead, false));
    const fs::FileRef first = twice.handle();
    ASSERT_TRUE(twice.open(path("own.bin").c_str(), FFileStream::kRead, false));
    // The old handle must be invalid although a new one has been issued, so its value must not
    // have been reused for the new file.
    EXPECT_FALSE(fs::file_size(first, &size));
    EXPECT_TRUE(twice.isOpen());
}

}  // namespace
