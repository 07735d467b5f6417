/*
 * Exercises the fs calls against a real temporary host folder that is mapped as drive D:. Tests
 * mostly prepare files directly on the host, act on them through D: paths, and then compare the
 * return value, the last error and what the host folder holds afterwards. Going round the layer
 * for setup and inspection keeps a mistake in it from hiding itself. The last error has to be read
 * before another fs call can replace it. Drive map and current directory belong to the process and
 * not to a test, so the fixture restores both.
 */
#include "platform/base/files.h"

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"

namespace {

namespace fs = plat::fs;
using plat::Error;
using fs::Disposition;

// A fresh host folder mapped as D:.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        // An unset or relative TMPDIR falls back to /tmp, so root_ is an absolute path.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/lumisel-files-XXXXXX";
        // mkdtemp writes the unique name over the X's in place, so pattern must be writable and
        // holds the finished path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        saved_cwd_ = fs::current_directory();
        ASSERT_TRUE(fs::map_drive('D', root_));
    }
    // A test may have left the current directory on D:, so it is put back while the mapping still
    // exists; the host folder goes last.
    void TearDown() override {
        fs::set_current_directory(saved_cwd_);
        fs::reset_drive_map();
        std::filesystem::remove_all(root_);
    }
    // Writes through the host and creates missing parent folders. The stream is a temporary, so
    // the file is closed and its contents are visible before put() returns.
    void put(const std::string& relative, const std::string& contents) {
        std::filesystem::create_directories(std::filesystem::path(host(relative)).parent_path());
        std::ofstream(host(relative), std::ios::binary) << contents;
    }
    // A file that can't be opened reads as an empty string, so tests that expect absence ask the
    // host with exists() instead.
    std::string get(const std::string& relative) {
        std::ifstream in(host(relative), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string host(const std::string& relative) { return root_ + "/" + relative; }
    std::string root_;
    std::string saved_cwd_;
};

// Reads from the current position to the end, where a read succeeds with zero bytes. A failing
// read ends the loop too, so an error shows only as contents that are too short.
std::string read_all(fs::FileRef f) {
    std::string out;
    char buf[64];
    uint32_t got = 0;
    while (fs::file_read(f, buf, sizeof buf, &got) && got > 0) out.append(buf, got);
    return out;
}

TEST_F(Files, DispositionsTable) {
    struct Case {
        Disposition how;
        bool existing;
        Error result;  // the last error after the call
        const char* contents_after;
    };
    const Case cases[] = {
        {Disposition::CreateNew, true, Error::FileExists, "old"},
        {Disposition::CreateNew, false, Error::Success, ""},
        {Disposition::CreateAlways, true, Error::AlreadyExists, ""},
        {Disposition::CreateAlways, false, Error::Success, ""},
        {Disposition::OpenExisting, true, Error::Success, "old"},
        {Disposition::OpenExisting, false, Error::FileNotFound, nullptr},
        {Disposition::OpenAlways, true, Error::AlreadyExists, "old"},
        {Disposition::OpenAlways, false, Error::Success, ""},
        {Disposition::TruncateExisting, true, Error::Success, ""},
        {Disposition::TruncateExisting, false, Error::FileNotFound, nullptr},
    };
    int row = 0;
    for (const Case& c : cases) {
        // A file name per row keeps the rows independent. The increment happens here, so failure
        // messages count from 1: row 1 is the file f0.
        const std::string name = "f" + std::to_string(row++);
        if (c.existing) put(name, "old");
        const fs::FileRef f = fs::file_open("D:\\" + name, fs::AccessRead | fs::AccessWrite, 0, c.how);
        EXPECT_EQ(plat::last_error(), c.result) << row;
        // AlreadyExists comes with an open file and only tells that it was there before, whereas
        // FileExists is a refusal.
        const bool opened = c.result == Error::Success || c.result == Error::AlreadyExists;
        EXPECT_EQ(static_cast<bool>(f), opened) << row;
        fs::file_close(f);
        // A null contents_after means that the refused open must not have left a file behind.
        if (c.contents_after) {
            EXPECT_EQ(get(name), c.contents_after) << row;
        } else {
            EXPECT_FALSE(std::filesystem::exists(host(name))) << row;
        }
    }
}

TEST_F(Files, OpenRefusals) {
    put("dir/file", "data");
    put("ro", "keep");
    ASSERT_TRUE(fs::set_attributes("D:\\ro", fs::AttrReadOnly));
    struct Case {
        const char* path;
        uint32_t access;
        Disposition how;
        Error error;
    };
    // Some refusals depend on more than the path: truncating needs write access, and CreateAlways
    // would empty the read-only file although only reading is asked for. A path that goes on below
    // a file counts as a missing folder.
    const Case cases[] = {
        {"D:\\missing\\file", fs::AccessRead, Disposition::OpenAlways, Error::PathNotFound},
        {"D:\\dir", fs::AccessRead, Disposition::OpenExisting, Error::AccessDenied},
        {"D:\\dir\\file", fs::AccessRead, Disposition::TruncateExisting, Error::InvalidParameter},
        {"D:\\ro", fs::AccessWrite, Disposition::OpenExisting, Error::AccessDenied},
        {"D:\\ro", fs::AccessRead, Disposition::CreateAlways, Error::AccessDenied},
        {"D:\\dir\\file\\below", fs::AccessRead, Disposition::OpenAlways, Error::PathNotFound},
        {"\\\\server\\share\\f", fs::AccessRead, Disposition::OpenExisting, Error::BadNetPath},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(fs::file_open(c.path, c.access, fs::ShareRead, c.how)) << c.path;
        EXPECT_EQ(plat::last_error(), c.error) << c.path;
    }
    // The refused CreateAlways must not have emptied the file, and the read-only attribute must
    // still allow an open for reading.
    EXPECT_EQ(get("ro"), "keep");
    const fs::FileRef f = fs::file_open("D:\\ro", fs::AccessRead, fs::ShareRead, Disposition::OpenExisting);
    EXPECT_EQ(read_all(f), "keep");
    fs::file_close(f);
    EXPECT_EQ(plat::error_text(Error::FileNotFound), "The system cannot find the file specified.");
}

TEST_F(Files, SharingTable) {
    put("shared", "contents");
    const uint32_t R = fs::AccessRead, W = fs::AccessWrite;
    const uint32_t SR = fs::ShareRead, SW = fs::ShareWrite;
    struct Case {
        uint32_t access1, share1, access2, share2;
        bool second_opens;
    };
    // Two opens go together only if the share mode of each covers the access of the other. In the
    // second row the newcomer wants W while the first shares only SR, so it is refused; adding SW
    // to the first, as in the third row, lets it in.
    const Case cases[] = {
        {R, SR, R, SR, true},
        {R, SR, W, SR, false},          // the first does not share writing
        {R, SR | SW, W, SR, true},
        {R, SR | SW, W, SW, false},     // the second would not share the first's reading
        {W, 0, R, SR | SW, false},
        {R | W, SR | SW, R | W, SR | SW, true},
        {0, 0, R | W, 0, true},         // opens for information neither conflict nor restrict
        {R, 0, 0, 0, true},
    };
    int row = 0;
    for (const Case& c : cases) {
        ++row;
        const fs::FileRef a = fs::file_open("D:\\shared", c.access1, c.share1, Disposition::OpenExisting);
        ASSERT_TRUE(a) << row;
        // The other spelling must reach the same file, so sharing is judged by the file and not by
        // the text of the path.
        const fs::FileRef b = fs::file_open("D:\\SHARED", c.access2, c.share2, Disposition::OpenExisting);
        EXPECT_EQ(static_cast<bool>(b), c.second_opens) << row;
        if (!c.second_opens) {
            EXPECT_EQ(plat::last_error(), Error::SharingViolation) << row;
        }
        // Both opens end here, since one left over would take part in the sharing check of the
        // next row.
        fs::file_close(b);
        fs::file_close(a);
    }

    // a refused CreateAlways leaves the contents alone; after the close it succeeds
    const fs::FileRef reader = fs::file_open("D:\\shared", R, SR, Disposition::OpenExisting);
    EXPECT_FALSE(fs::file_open("D:\\shared", W, SR, Disposition::CreateAlways));
    EXPECT_EQ(get("shared"), "contents");
    // deleting and renaming need every open to share deletion
    EXPECT_FALSE(fs::remove_file("D:\\shared"));
    EXPECT_EQ(plat::last_error(), Error::SharingViolation);
    EXPECT_FALSE(fs::move_file("D:\\shared", "D:\\moved"));
    EXPECT_EQ(plat::last_error(), Error::SharingViolation);
    fs::file_close(reader);
    // The file is removed while this open still exists; sharing deletion is what permits it, as
    // the otherwise equal open above was refused.
    const fs::FileRef deletable = fs::file_open("D:\\shared", R, SR | fs::ShareDelete, Disposition::OpenExisting);
    EXPECT_TRUE(fs::remove_file("D:\\shared"));
    fs::file_close(deletable);
    EXPECT_EQ(plat::error_text(Error::SharingViolation),
              "The process cannot access the file because it is being used by another process.");
}

TEST_F(Files, ReadsWritesSeeksAndSetsTheEnd) {
    const fs::FileRef f = fs::file_open("D:\\rw.bin", fs::AccessRead | fs::AccessWrite, 0, Disposition::CreateNew);
    ASSERT_TRUE(f);
    uint32_t done = 0;
    ASSERT_TRUE(fs::file_write(f, "hello world", 11, &done));
    EXPECT_EQ(done, 11u);

    struct Seek {
        int64_t distance;
        int origin;
        uint64_t position;
    };
    // Origins are 0 for the start, 1 for the current position and 2 for the end. The rows build on
    // each other with 11 bytes written: 6 - 2 = 4, then 11 - 5 = 6, then 11 + 3 = 14, which lies
    // past the end and is allowed.
    const Seek seeks[] = {{0, 0, 0}, {6, 0, 6}, {-2, 1, 4}, {-5, 2, 6}, {3, 2, 14}, {0, 1, 14}};
    for (const Seek& s : seeks) {
        // No row expects 99, so a seek that doesn't report its position is noticed.
        uint64_t at = 99;
        EXPECT_TRUE(fs::file_seek(f, s.distance, s.origin, &at));
        EXPECT_EQ(at, s.position) << s.distance << "/" << s.origin;
    }
    // The position is still 14, so this would lead to -1.
    EXPECT_FALSE(fs::file_seek(f, -15, 1));
    EXPECT_EQ(plat::last_error(), Error::NegativeSeek);
    EXPECT_FALSE(fs::file_seek(f, 0, 3));
    EXPECT_EQ(plat::last_error(), Error::InvalidParameter);

    // the end set past the data extends it with zeros; then truncate to 5
    ASSERT_TRUE(fs::file_seek(f, 14, 0));
    // The end is set at the current position, so the seek before each of these calls chooses the
    // new size.
    ASSERT_TRUE(fs::file_set_end(f));
    uint64_t size = 0;
    ASSERT_TRUE(fs::file_size(f, &size));
    EXPECT_EQ(size, 14u);
    ASSERT_TRUE(fs::file_seek(f, 0, 0));
    // The length is given because a string made from the bare literal would stop at the first zero
    // byte.
    EXPECT_EQ(read_all(f), std::string("hello world\0\0\0", 14));
    ASSERT_TRUE(fs::file_seek(f, 5, 0));
    ASSERT_TRUE(fs::file_set_end(f));
    ASSERT_TRUE(fs::file_size(f, &size));
    EXPECT_EQ(size, 5u);
    ASSERT_TRUE(fs::file_seek(f, 0, 2));
    char c = 0;
    EXPECT_TRUE(fs::file_read(f, &c, 1, &done));  // at the end: success, nothing read
    EXPECT_EQ(done, 0u);
    ASSERT_TRUE(fs::file_seek(f, 4, 0));
    ASSERT_TRUE(fs::file_seek(f, int64_t{1} << 32, 1));  // 64-bit positions
    uint64_t at = 0;
    ASSERT_TRUE(fs::file_seek(f, 0, 1, &at));
    // A position cut to 32 bits would come back as 4.
    EXPECT_EQ(at, (uint64_t{1} << 32) + 4);
    fs::file_close(f);

    // The first open shared nothing, so it had to be closed before the file could be opened again.
    const fs::FileRef reader = fs::file_open("D:\\rw.bin", fs::AccessRead, fs::ShareRead, Disposition::OpenExisting);
    EXPECT_FALSE(fs::file_write(reader, "x", 1, &done));
    EXPECT_EQ(plat::last_error(), Error::AccessDenied);
    // Setting the end changes the file and therefore needs write access just as writing does.
    EXPECT_FALSE(fs::file_set_end(reader));
    fs::file_close(reader);
    const fs::FileRef writer = fs::file_open("D:\\rw.bin", fs::AccessWrite, 0, Disposition::OpenExisting);
    EXPECT_FALSE(fs::file_read(writer, &c, 1, &done));
    EXPECT_EQ(plat::last_error(), Error::AccessDenied);
    fs::file_close(writer);
}

TEST_F(Files, HostHintsKeepReadsAndWritesWorking) {
    const fs::FileRef w = fs::file_open("D:\\hints", fs::AccessWrite, 0, Disposition::CreateAlways, fs::FlagWriteThrough);
    ASSERT_TRUE(w);
    std::string data(3000, '\0');
    // The values repeat only after 256 bytes, because 7 is odd, so data shifted by a smaller
    // distance would not compare equal.
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>(k * 7);
    uint32_t done = 0;
    ASSERT_TRUE(fs::file_write(w, data.data(), static_cast<uint32_t>(data.size()), &done));
    EXPECT_TRUE(fs::file_flush(w));
    fs::file_close(w);

    // no buffering: an unaligned buffer and count fall back to cached reads
    const fs::FileRef r = fs::file_open("D:\\hints", fs::AccessRead, fs::ShareRead, Disposition::OpenExisting, fs::FlagNoBuffering);
    ASSERT_TRUE(r);
    // The extra byte leaves room for a buffer that starts at offset 1.
    std::vector<char> buf(data.size() + 1);
    ASSERT_TRUE(fs::file_read(r, buf.data() + 1, 1001, &done));
    EXPECT_EQ(done, 1001u);
    EXPECT_EQ(std::string(buf.data() + 1, 1001), data.substr(0, 1001));
    fs::file_close(r);
}

TEST_F(Files, ClosedAndStaleHandlesAreRefused) {
    put("h", "x");
    std::set<uint32_t> ids;
    fs::FileRef first;
    for (int k = 0; k < 1500; ++k) {
        const fs::FileRef f = fs::file_open("D:\\h", fs::AccessRead, fs::ShareRead, Disposition::OpenExisting);
        ASSERT_TRUE(f);
        // The id of the first open is kept beyond its close, to show later that it is refused and
        // doesn't reach a file opened after it.
        if (k == 0) first = f;
        ids.insert(f.v);
        ASSERT_TRUE(fs::file_close(f));
    }
    EXPECT_EQ(ids.size(), 1500u);  // no id came back within this many closes
    uint64_t size = 0;
    EXPECT_FALSE(fs::file_size(first, &size));
    EXPECT_EQ(plat::last_error(), Error::InvalidHandle);
    EXPECT_FALSE(fs::file_close(first));
    // An id that was not handed out must be answered with InvalidHandle, even when nothing is to
    // be read.
    EXPECT_FALSE(fs::file_read(fs::FileRef{0xFFFFFFFF}, nullptr, 0, nullptr));
    EXPECT_EQ(plat::last_error(), Error::InvalidHandle);
}

TEST_F(Files, TimesAndInformation) {
    put("t.txt", "12345");
    // The weekday goes in as 0 and must come back as 3 below, so it has to be worked out from the
    // date.
    const auto written = plat::sys::system_time_to_file_time({2026, 12, 0, 16, 15, 25, 6, 0});
    ASSERT_TRUE(written);
    // utimensat takes the access time first and the written time second. File times count steps of
    // 100 ns, so 10,000,000 of them make a second; the chosen time has no fraction, which lets it
    // survive the division exactly.
    const timespec times[2] = {{1'700'000'000, 0}, {static_cast<time_t>((*written - plat::sys::kUnixEpochFileTime) / 10'000'000), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, host("t.txt").c_str(), times, 0), 0);

    // Access 0 opens for information only, which is enough for the queries below.
    const fs::FileRef f = fs::file_open("D:\\T.TXT", 0, fs::ShareRead | fs::ShareWrite, Disposition::OpenExisting);
    ASSERT_TRUE(f);
    fs::FileTimes t;
    ASSERT_TRUE(fs::file_times(f, &t));
    EXPECT_EQ(t.written, *written);
    EXPECT_EQ(t.accessed, plat::sys::kUnixEpochFileTime + 1'700'000'000ull * 10'000'000);
    // utimensat can't set a creation time, so there is no exact value to compare with.
    EXPECT_GT(t.created, 0u);
    const auto st = plat::sys::file_time_to_system_time(t.written);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->weekday, 3);  // a Wednesday
    fs::FileInfo info;
    ASSERT_TRUE(fs::file_info(f, &info));
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.links, 1u);
    EXPECT_EQ(info.attributes, fs::AttrArchive);
    EXPECT_EQ(info.times.written, *written);
    fs::file_close(f);
}

TEST_F(Files, Attributes) {
    put("plain", "x");
    put(".hidden", "x");
    std::filesystem::create_directories(host("folder"));
    EXPECT_EQ(fs::attributes("D:\\plain"), fs::AttrArchive);
    EXPECT_EQ(fs::attributes("D:\\.hidden"), fs::AttrArchive | fs::AttrHidden);
    EXPECT_EQ(fs::attributes("D:\\FOLDER"), fs::AttrDirectory);
    EXPECT_EQ(fs::attributes("D:\\"), fs::AttrDirectory);
    // Both lookups return the same invalid value; only the last error tells a missing name in an
    // existing folder from a missing folder.
    EXPECT_EQ(fs::attributes("D:\\none"), fs::kInvalidAttributes);
    EXPECT_EQ(plat::last_error(), Error::FileNotFound);
    EXPECT_EQ(fs::attributes("D:\\none\\below"), fs::kInvalidAttributes);
    EXPECT_EQ(plat::last_error(), Error::PathNotFound);
    EXPECT_TRUE(fs::is_folder("D:\\folder"));
    EXPECT_FALSE(fs::is_folder("D:\\plain"));

    ASSERT_TRUE(fs::set_attributes("D:\\plain", fs::AttrReadOnly));
    EXPECT_EQ(fs::attributes("D:\\plain"), fs::AttrArchive | fs::AttrReadOnly);
    EXPECT_FALSE(fs::remove_file("D:\\plain"));
    EXPECT_EQ(plat::last_error(), Error::AccessDenied);
    ASSERT_TRUE(fs::set_attributes("D:\\plain", fs::AttrNormal));  // also the existence test
    // AttrNormal takes the read-only mark away, while AttrArchive is still reported for a plain
    // file.
    EXPECT_EQ(fs::attributes("D:\\plain"), fs::AttrArchive);
    EXPECT_FALSE(fs::set_attributes("D:\\gone", fs::AttrNormal));
    EXPECT_EQ(plat::last_error(), Error::FileNotFound);
    // On a folder the attribute must not stop new entries from being created inside it.
    ASSERT_TRUE(fs::set_attributes("D:\\folder", fs::AttrReadOnly));
    EXPECT_TRUE(fs::create_folder("D:\\folder\\still-writable"));
}

TEST_F(Files, NameOperationsRefuseWithTheirCodes) {
    put("a.txt", "A");
    put("b.txt", "B");
    put("full/x", "x");
    std::filesystem::create_directories(host("empty"));
    struct Case {
        const char* what;
        // The calls are wrapped so that they run in the loop, after the last error has been reset,
        // and not while the table is built.
        std::function<bool()> call;
        Error error;
    };
    // These calls are refused and so change nothing, which lets the rows share the same few files.
    // D:\a.txt and D:\A.TXT are one file, so copying between them conflicts with itself. The path
    // that is too long has 3 + 246 = 249 characters.
    const Case cases[] = {
        {"remove missing", [] { return fs::remove_file("D:\\missing"); }, Error::FileNotFound},
        {"remove in missing folder", [] { return fs::remove_file("D:\\no\\missing"); }, Error::PathNotFound},
        {"remove a folder", [] { return fs::remove_file("D:\\empty"); }, Error::AccessDenied},
        {"move onto existing", [] { return fs::move_file("D:\\a.txt", "D:\\b.txt"); }, Error::AlreadyExists},
        {"move missing", [] { return fs::move_file("D:\\missing", "D:\\c.txt"); }, Error::FileNotFound},
        {"move into missing folder", [] { return fs::move_file("D:\\a.txt", "D:\\no\\c.txt"); }, Error::PathNotFound},
        {"replace a folder", [] { return fs::move_file("D:\\a.txt", "D:\\empty", fs::MoveReplaceExisting); }, Error::AccessDenied},
        {"copy onto existing", [] { return fs::copy_file("D:\\a.txt", "D:\\b.txt", true); }, Error::FileExists},
        {"copy onto itself", [] { return fs::copy_file("D:\\a.txt", "D:\\A.TXT", false); }, Error::SharingViolation},
        {"copy a folder", [] { return fs::copy_file("D:\\empty", "D:\\c.txt", false); }, Error::AccessDenied},
        {"create existing folder", [] { return fs::create_folder("D:\\EMPTY"); }, Error::AlreadyExists},
        {"create over a file", [] { return fs::create_folder("D:\\a.txt"); }, Error::AlreadyExists},
        {"create in missing folder", [] { return fs::create_folder("D:\\no\\sub"); }, Error::PathNotFound},
        {"create too long", [] { return fs::create_folder("D:\\" + std::string(246, 'n')); }, Error::FilenameTooLong},
        {"remove full folder", [] { return fs::remove_folder("D:\\full"); }, Error::DirNotEmpty},
        {"remove missing folder", [] { return fs::remove_folder("D:\\nofolder"); }, Error::FileNotFound},
    };
    for (const Case& c : cases) {
        // Without the reset, a code left by the row before could pass for the expected one.
        plat::set_last_error(Error::Success);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(plat::last_error(), c.error) << c.what;
    }
    EXPECT_EQ(get("a.txt"), "A");
    EXPECT_EQ(get("b.txt"), "B");
    EXPECT_EQ(plat::error_text(Error::AlreadyExists), "Cannot create a file when that file already exists.");
}

TEST_F(Files, MovesCopiesAndFolders) {
    put("a.txt", "A");
    put("b.txt", "B");
    put("ro.txt", "R");
    ASSERT_TRUE(fs::set_attributes("D:\\ro.txt", fs::AttrReadOnly));

    EXPECT_TRUE(fs::move_file("D:\\a.txt", "D:\\b.txt", fs::MoveReplaceExisting));
    EXPECT_EQ(get("b.txt"), "A");
    EXPECT_FALSE(std::filesystem::exists(host("a.txt")));
    // MoveReplaceExisting doesn't override a read-only target. The source must survive the
    // refusal, because the next rename uses it.
    EXPECT_FALSE(fs::move_file("D:\\b.txt", "D:\\ro.txt", fs::MoveReplaceExisting));
    EXPECT_EQ(plat::last_error(), Error::AccessDenied);

    // the same name in other case renames to that case
    EXPECT_TRUE(fs::move_file("D:\\b.txt", "D:\\B.TXT"));
    // The host is asked for the exact spelling, so this pair of checks needs a host file system
    // that tells upper from lower case.
    EXPECT_TRUE(std::filesystem::exists(host("B.TXT")));
    EXPECT_FALSE(std::filesystem::exists(host("b.txt")));

    // a copy keeps contents, written time and the read-only attribute
    ASSERT_TRUE(fs::copy_file("D:\\ro.txt", "D:\\copy.txt", true));
    // The third argument of copy_file makes an existing target a refusal; copy.txt is new here, so
    // true lets the copy through.
    EXPECT_EQ(get("copy.txt"), "R");
    EXPECT_EQ(fs::attributes("D:\\copy.txt"), fs::AttrArchive | fs::AttrReadOnly);
    EXPECT_EQ(std::filesystem::last_write_time(host("copy.txt")), std::filesystem::last_write_time(host("ro.txt")));
    EXPECT_FALSE(fs::copy_file("D:\\B.TXT", "D:\\copy.txt", false));  // a read-only target stays
    EXPECT_EQ(plat::last_error(), Error::AccessDenied);
    EXPECT_TRUE(fs::copy_file("D:\\B.TXT", "D:\\other.txt", false));
    EXPECT_EQ(get("other.txt"), "A");

    ASSERT_TRUE(fs::create_folder("D:\\NewFolder"));
    EXPECT_TRUE(std::filesystem::is_directory(host("NewFolder")));
    EXPECT_TRUE(fs::move_file("D:\\newfolder", "D:\\Renamed"));
    // The current directory now lies in the folder, which counts as a use of it and blocks its
    // removal until the directory is changed again.
    ASSERT_TRUE(fs::set_current_directory("D:\\renamed"));
    EXPECT_FALSE(fs::remove_folder("D:\\Renamed"));
    EXPECT_EQ(plat::last_error(), Error::SharingViolation);
    ASSERT_TRUE(fs::set_current_directory("D:\\"));
    EXPECT_TRUE(fs::remove_folder("D:\\renamed"));
    EXPECT_FALSE(std::filesystem::exists(host("Renamed")));
}

// Links are the links themselves for removing and renaming, and what they lead to for opening.
TEST_F(Files, LinksAreRemovedAndMovedAsLinksAndOpenedThroughToTheirTarget) {
    put("target.txt", "T");
    std::filesystem::create_symlink(host("target.txt"), host("link.txt"));
    // The target is left out on purpose: the name exists, yet an open that follows it finds no
    // file.
    std::filesystem::create_symlink(host("nowhere.txt"), host("dangling.txt"));

    const fs::FileRef f = fs::file_open("D:\\link.txt", fs::AccessRead, fs::ShareRead, fs::Disposition::OpenExisting);
    ASSERT_TRUE(f);
    EXPECT_EQ(read_all(f), "T");
    fs::file_close(f);
    EXPECT_FALSE(fs::file_open("D:\\dangling.txt", fs::AccessRead, fs::ShareRead, fs::Disposition::OpenExisting));
    EXPECT_EQ(plat::last_error(), Error::FileNotFound);

    EXPECT_TRUE(fs::move_file("D:\\link.txt", "D:\\moved.txt"));
    // Asking for a link, and not merely for existence, rules out that the move put a copy of the
    // target there.
    EXPECT_TRUE(std::filesystem::is_symlink(host("moved.txt")));
    EXPECT_FALSE(fs::move_file("D:\\target.txt", "D:\\dangling.txt"));  // a dangling link is there
    EXPECT_EQ(plat::last_error(), Error::AlreadyExists);
    EXPECT_TRUE(fs::remove_file("D:\\dangling.txt"));
    EXPECT_TRUE(fs::remove_file("D:\\moved.txt"));
    EXPECT_FALSE(std::filesystem::is_symlink(host("moved.txt")));
    EXPECT_EQ(get("target.txt"), "T");
    // The target still exists, so FileNotFound here shows that the link itself was removed before.
    EXPECT_FALSE(fs::remove_file("D:\\moved.txt"));
    EXPECT_EQ(plat::last_error(), Error::FileNotFound);
}

TEST_F(Files, ListsFoldersByPattern) {
    for (const char* name : {"b.TXT", "A.txt", "c.dat", "noext", ".dot"}) put(std::string("list/") + name, "1234");
    std::filesystem::create_directories(host("list/Sub"));
    const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    // Only A.txt gets a fixed written time, in whole seconds, which is compared at the end with
    // what the search reports.
    ASSERT_EQ(utimensat(AT_FDCWD, host("list/A.txt").c_str(), times, 0), 0);
    const auto names = [](const std::string& pattern) {
        std::vector<std::string> out;
        fs::FindData d;
        const fs::FindRef s = fs::find_first(pattern, &d);
        // A refused search gives an empty list, so an unexpected refusal shows up as a mismatch in
        // the comparison.
        if (!s) return out;
        // find_first has already filled d with the first match, so the name is taken before
        // find_next overwrites it.
        do out.push_back(d.name);
        while (fs::find_next(s, &d));
        EXPECT_EQ(plat::last_error(), Error::NoMoreFiles);
        EXPECT_TRUE(fs::find_close(s));
        // The first close ended the search, so its handle must be refused the second time.
        EXPECT_FALSE(fs::find_close(s));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names("D:\\LIST\\*.txt"), (V{"A.txt", "b.TXT"}));
    // Names come sorted without regard to case: by byte values Sub would stand before b.TXT. The
    // pattern *.* also takes names that have no dot.
    EXPECT_EQ(names("D:\\list\\*.*"), (V{".", "..", ".dot", "A.txt", "b.TXT", "c.dat", "noext", "Sub"}));
    EXPECT_EQ(names("D:\\list\\*"), names("D:\\list\\*.*"));
    EXPECT_EQ(names("D:\\list\\?.DAT"), (V{"c.dat"}));
    EXPECT_EQ(names("D:\\list\\noext.*"), (V{"noext"}));
    EXPECT_EQ(names("D:\\list\\a.txt"), (V{"A.txt"}));
    EXPECT_EQ(names("D:\\*"), (V{"list"}));  // a drive root has no "." or ".."

    fs::FindData d;
    EXPECT_FALSE(fs::find_first("D:\\list\\*.xyz", &d));
    EXPECT_EQ(plat::last_error(), Error::FileNotFound);
    EXPECT_FALSE(fs::find_first("D:\\nothere\\*", &d));
    EXPECT_EQ(plat::last_error(), Error::PathNotFound);

    // Sub is the only entry that begins with s in either case, so the first match must be the
    // folder.
    const fs::FindRef s = fs::find_first("D:\\list\\s*", &d);
    ASSERT_TRUE(s);
    EXPECT_EQ(d.attributes, fs::AttrDirectory);
    fs::find_close(s);
    const fs::FindRef a = fs::find_first("D:\\list\\A.*", &d);
    ASSERT_TRUE(a);
    EXPECT_EQ(d.size, 4u);
    EXPECT_EQ(d.attributes, fs::AttrArchive);
    EXPECT_EQ(d.times.written, plat::sys::kUnixEpochFileTime + 1'600'000'000ull * 10'000'000);
    fs::find_close(a);
}

TEST_F(Files, FreeSpaceAndTemporaryNames) {
    fs::DiskSpace space;
    ASSERT_TRUE(fs::disk_free_space("D:\\", &space));
    EXPECT_GT(space.total, 0u);
    // Free space may be partly reserved, so the caller can have less than the total that is free.
    EXPECT_LE(space.free_to_caller, space.total_free);
    EXPECT_LE(space.total_free, space.total);
    fs::DiskSpace below;
    // The path need not exist: the answer is for the volume that would hold it, hence the same
    // total.
    ASSERT_TRUE(fs::disk_free_space("D:\\not\\yet\\there.wav", &below));
    EXPECT_EQ(below.total, space.total);
    EXPECT_FALSE(fs::disk_free_space("Q:\\", &space));
    EXPECT_EQ(plat::last_error(), Error::InvalidDrive);

    const std::string temp = fs::temp_folder();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '\\');
    EXPECT_TRUE(fs::is_folder(temp));

    uint32_t used = 0;
    // Only the first three characters of the prefix are used. The number 0 asks the call to find a
    // free one itself and to create the empty file, which keeps the name taken.
    const auto made = fs::temp_file_name("D:\\", "grtXYZ", 0, &used);
    ASSERT_TRUE(made);
    EXPECT_GE(used, 1u);
    EXPECT_LE(used, 0xFFFFu);
    char hex[8];
    // The number is written in upper-case hex without leading zeros; 0xFFFF gives at most four
    // digits, which fit in the buffer.
    std::snprintf(hex, sizeof hex, "%X", used);
    EXPECT_EQ(*made, std::string("D:\\grt") + hex + ".tmp");
    EXPECT_TRUE(fs::exists(*made));
    EXPECT_EQ(std::filesystem::file_size(*fs::host_path(*made)), 0u);
    const auto second = fs::temp_file_name("D:\\", "grt", 0);
    ASSERT_TRUE(second);
    // The file made by the first call still exists, so the second call has to choose another
    // number.
    EXPECT_NE(*second, *made);

    EXPECT_EQ(fs::temp_file_name("D:\\", "tmp", 0x12A2B, &used), "D:\\tmp2A2B.tmp");  // the low 16 bits
    EXPECT_EQ(used, 0x2A2Bu);
    // With a number given, the name is only put together; no file is created and none is looked
    // for.
    EXPECT_FALSE(fs::exists("D:\\tmp2A2B.tmp"));
    EXPECT_FALSE(fs::temp_file_name("D:\\missing", "grt", 0));
    EXPECT_EQ(plat::last_error(), Error::PathNotFound);
}

TEST_F(Files, RuntimeDescriptors) {
    const int fd = fs::crt_open("D:\\song.all", fs::CrtCreate | fs::CrtReadWrite | fs::CrtBinary);
    // Descriptors 0 to 2 belong to the standard streams, so files start at 3.
    ASSERT_GE(fd, 3);
    EXPECT_EQ(fs::crt_write(fd, "abcdef", 6), 6);
    EXPECT_EQ(fs::crt_lseek(fd, -4, 2), 2);
    char buf[8] = {};
    // Eight bytes are asked for, but from position 2 only 6 - 2 = 4 are left, and the short count
    // is returned.
    EXPECT_EQ(fs::crt_read(fd, buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "cdef");
    // descriptors share reading and writing, not more
    EXPECT_FALSE(fs::file_open("D:\\song.all", fs::AccessRead, fs::ShareRead, Disposition::OpenExisting));
    EXPECT_EQ(plat::last_error(), Error::SharingViolation);
    // This open succeeds while fd is still open, under another spelling. Appending puts its bytes
    // behind the six already written, which gives abcdefgh.
    const int second = fs::crt_open("D:\\SONG.ALL", fs::CrtAppend | fs::CrtWriteOnly);
    ASSERT_GE(second, 3);
    EXPECT_NE(second, fd);
    EXPECT_EQ(fs::crt_write(second, "gh", 2), 2);
    EXPECT_EQ(fs::crt_close(second), 0);
    EXPECT_EQ(fs::crt_close(second), -1);
    EXPECT_EQ(fs::crt_close(fd), 0);
    EXPECT_EQ(get("song.all"), "abcdefgh");

    EXPECT_EQ(fs::crt_open("D:\\song.all", fs::CrtCreate | fs::CrtExclusive | fs::CrtWriteOnly), -1);
    EXPECT_EQ(plat::last_error(), Error::FileExists);
    EXPECT_EQ(fs::crt_open("D:\\none", fs::CrtReadOnly), -1);
    EXPECT_EQ(plat::last_error(), Error::FileNotFound);
    // The read-only permission applies to the file that is created and not to this descriptor,
    // which must still be able to write; the attribute is checked after the close.
    const int ro = fs::crt_open("D:\\ro", fs::CrtCreate | fs::CrtTruncate | fs::CrtWriteOnly, fs::CrtPermRead);
    ASSERT_GE(ro, 3);
    EXPECT_EQ(fs::crt_write(ro, "r", 1), 1);
    EXPECT_EQ(fs::crt_close(ro), 0);
    EXPECT_EQ(fs::attributes("D:\\ro"), fs::AttrArchive | fs::AttrReadOnly);

    put("other", "o");
    // crt_rename doesn't replace an existing target, so song.all keeps its name for the next call.
    EXPECT_EQ(fs::crt_rename("D:\\song.all", "D:\\other"), -1);
    EXPECT_EQ(fs::crt_rename("D:\\song.all", "D:\\song2.all"), 0);
    EXPECT_EQ(fs::crt_unlink("D:\\song2.all"), 0);
    EXPECT_EQ(fs::crt_unlink("D:\\song2.all"), -1);
    EXPECT_EQ(plat::last_error(), Error::FileNotFound);
}

}  // namespace
