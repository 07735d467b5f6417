/*
 * Checks how Windows-style paths turn into host paths and back, and how names and text cross
 * between CP1252, UTF-8 and UTF-16. The path tests share a fixture that maps a fresh temporary
 * folder as D: and makes D:\cwd current, so an expected host path is the folder's name plus a
 * tail. The drive map and the current directory outlive a single test, so the fixture puts both
 * back afterwards. Refusals show as an empty or false result, often with a code in the last error,
 * which is read before the next call. The AnsiText tests work on strings alone.
 */
#include "platform/base/paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/base/files.h"

namespace {

namespace fs = plat::fs;
using plat::Error;

// A fresh host folder mapped as D:, with the current directory D:\cwd.
class PathMapping : public ::testing::Test {
protected:
    void SetUp() override {
        // A relative TMPDIR is passed over for /tmp, since the folder's name serves as the start
        // of absolute host paths throughout.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/lumisel-paths-XXXXXX";
        // mkdtemp writes the chosen letters over the six X's in place, so the pattern must be a
        // writable string and is copied to root_ only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Taken before D: is mapped, so that TearDown returns to the directory from before the
        // test.
        saved_cwd_ = fs::current_directory();
        std::filesystem::create_directories(root_ + "/cwd");
        ASSERT_TRUE(fs::map_drive('D', root_));
        ASSERT_TRUE(fs::set_current_directory("D:\\cwd"));
    }
    void TearDown() override {
        // One test unmaps C:, so the default map must be back before the saved directory can be
        // set again. The folder goes last, when no drive points to it any more.
        fs::reset_drive_map();
        fs::set_current_directory(saved_cwd_);
        std::filesystem::remove_all(root_);
    }
    // Writes straight to the host with forward slashes, past the layer under test. Missing parents
    // are made and an existing file is overwritten; the temporary stream closes at the end of its
    // statement, so the contents are complete on return.
    void make_file(const std::string& relative, const std::string& contents = "x") {
        std::filesystem::create_directories(std::filesystem::path(root_ + "/" + relative).parent_path());
        std::ofstream(root_ + "/" + relative) << contents;
    }
    std::string root_;
    std::string saved_cwd_;
};

TEST_F(PathMapping, FindsComponentsWithoutRegardToCase) {
    make_file("MiXeD/Sub/File.TXT", "mixed");
    const auto r = fs::resolve_path("D:\\mixed\\SUB\\file.txt");
    ASSERT_TRUE(r);
    // The answer carries the case found on disk, not the case asked for.
    EXPECT_EQ(r->host, root_ + "/MiXeD/Sub/File.TXT");
    EXPECT_TRUE(r->exists);

    const fs::FileRef f = fs::file_open("d:/MIXED/sub/FILE.txt", fs::AccessRead, fs::ShareRead, fs::Disposition::OpenExisting);
    ASSERT_TRUE(f);
    char buf[8] = {};
    uint32_t got = 0;
    // A buffer of 8 for 5 bytes: a short read still succeeds, and only the count says how much of
    // it is valid.
    EXPECT_TRUE(fs::file_read(f, buf, sizeof buf, &got));
    EXPECT_EQ(std::string(buf, got), "mixed");
    fs::file_close(f);
}

TEST_F(PathMapping, NewNamesKeepTheirCaseBelowFoundFolders) {
    make_file("MiXeD/a");
    const auto r = fs::resolve_path("D:\\MIXED\\NewName.Txt");
    ASSERT_TRUE(r);
    // MIXED is found and takes its case from disk; the last part is not found and stays as typed.
    EXPECT_EQ(r->host, root_ + "/MiXeD/NewName.Txt");
    EXPECT_FALSE(r->exists);
    EXPECT_TRUE(r->parent_exists);

    const auto deeper = fs::resolve_path("D:\\Nope\\New\\x");
    ASSERT_TRUE(deeper);
    EXPECT_EQ(deeper->host, root_ + "/Nope/New/x");
    // Missing parents are no error for the look-up: it still answers a path, and only this flag
    // tells that a file could not be created there.
    EXPECT_FALSE(deeper->parent_exists);

    // below a file as given, and below a folder found only without regard to case
    const auto below_file = fs::resolve_path("D:\\MiXeD\\a\\x");
    // "a" is a file, so it does not count as an existing parent although its name is there.
    ASSERT_TRUE(below_file);
    EXPECT_FALSE(below_file->exists);
    EXPECT_FALSE(below_file->parent_exists);
    make_file("MiXeD/Sub/Old.txt");
    const auto below_found = fs::resolve_path("D:\\mixed\\SUB\\old.TXT");
    ASSERT_TRUE(below_found);
    EXPECT_EQ(below_found->host, root_ + "/MiXeD/Sub/Old.txt");
    EXPECT_TRUE(below_found->exists);
}

// The look-up without regard to case answers from what the folder holds now, whoever changed
// it: names made, renamed and removed by the host, and a folder made anew under its name.
TEST_F(PathMapping, NamesWithoutRegardToCaseFollowEveryChangeOfTheFolder) {
    namespace sfs = std::filesystem;
    make_file("Crowd/Take 1.wav");
    for (int i = 0; i < 2000; ++i) make_file("Crowd/other " + std::to_string(i));
    // A failed look-up becomes an empty string and so shows up as a mismatch instead of an access
    // to an empty optional.
    const auto host = [](const char* path) { return fs::host_path(path).value_or(""); };
    const std::string crowd = root_ + "/Crowd/";
    EXPECT_EQ(host("D:\\crowd\\TAKE 1.WAV"), crowd + "Take 1.wav");
    EXPECT_EQ(host("D:\\crowd\\New.all"), crowd + "New.all");

    // The name was answered as missing just above, so that answer must not be kept.
    make_file("Crowd/NEW.ALL");
    EXPECT_EQ(host("D:\\crowd\\New.all"), crowd + "NEW.ALL");
    make_file("Crowd/New.ALL");
    EXPECT_EQ(host("D:\\crowd\\new.all"), crowd + "NEW.ALL") << "the first in byte order";
    sfs::remove(crowd + "NEW.ALL");
    EXPECT_EQ(host("D:\\crowd\\new.all"), crowd + "New.ALL");
    sfs::rename(crowd + "New.ALL", crowd + "Renamed.all");
    // No match is left, so the text comes back as it was asked for.
    EXPECT_EQ(host("D:\\crowd\\new.all"), crowd + "new.all");
    EXPECT_EQ(host("D:\\crowd\\RENAMED.ALL"), crowd + "Renamed.all");
    // Through the file layer, as a save does: a temporary file renamed over the song.
    ASSERT_TRUE(fs::move_file("D:\\crowd\\renamed.all", "D:\\crowd\\Song.ALL", 0));
    EXPECT_EQ(host("D:\\crowd\\song.all"), crowd + "Song.ALL");
    EXPECT_EQ(host("D:\\crowd\\renamed.all"), crowd + "renamed.all");
    // A missing name asked for in lower case looks the same as a file of that name, so the path
    // alone proves nothing and the flag is needed.
    EXPECT_FALSE(fs::resolve_path("D:\\crowd\\renamed.all")->exists);
    // Many names made and removed again beside a few: those gone stay gone, the others stay found.
    make_file("Few/Kept.txt");
    const std::string few = root_ + "/Few/";
    for (int i = 0; i < 300; ++i) {
        const std::string name = "Gone " + std::to_string(i);
        make_file("Few/" + name);
        // Each name is found once before it is removed, so a remembered answer would show in the
        // check after the loop.
        EXPECT_EQ(host(("D:\\few\\GONE " + std::to_string(i)).c_str()), few + name);
        sfs::remove(few + name);
    }
    EXPECT_EQ(host("D:\\few\\gone 7"), few + "gone 7");
    EXPECT_EQ(host("D:\\few\\KEPT.TXT"), few + "Kept.txt");

    // The folder goes and another takes its name.
    sfs::remove_all(root_ + "/Crowd");
    // With the folder gone both parts fall back to the text asked for, hence the small c.
    EXPECT_EQ(host("D:\\crowd\\song.all"), root_ + "/crowd/song.all");
    make_file("crowd/SONG.all");
    EXPECT_EQ(host("D:\\Crowd\\song.all"), root_ + "/crowd/SONG.all");
    // The old folder held "Take 1.wav"; its capital T must not come back from the new one.
    EXPECT_EQ(host("D:\\crowd\\take 1.wav"), root_ + "/crowd/take 1.wav");
}

// Needs a host file system that tells case apart, as these are three files. "abC" equals none of
// them, and "ABC" comes first because A (0x41) sorts before a (0x61).
TEST_F(PathMapping, ExactNameWinsAndOtherwiseTheFirstInByteOrder) {
    make_file("abc");
    make_file("ABC");
    make_file("aBc");
    EXPECT_EQ(fs::host_path("D:\\aBc"), root_ + "/aBc");
    EXPECT_EQ(fs::host_path("D:\\abC"), root_ + "/ABC");
}

TEST_F(PathMapping, NormalisesTextAndResolvesRelativePaths) {
    struct Case {
        const char* in;
        const char* full;
    };
    const Case cases[] = {
        {"C:\\a\\b\\..\\c", "C:\\a\\c"},
        {"c:/a//b/./c/", "C:\\a\\b\\c"},
        {"C:\\..\\..\\x", "C:\\x"},
        {"x\\y", "D:\\cwd\\x\\y"},
        {"..\\..\\..\\z", "D:\\z"},
        {"\\top", "D:\\top"},
        {"D:rel", "D:\\cwd\\rel"},
        {"E:rel", "E:\\rel"},
        {"C:", "C:\\"},
        {".", "D:\\cwd"},
    };
    for (const Case& c : cases) EXPECT_EQ(fs::full_path(c.in).value_or("<fail>"), c.full) << c.in;

    // ".." never leaves the folder a drive is mapped to
    EXPECT_EQ(fs::host_path("D:\\..\\..\\etc\\passwd"), root_ + "/etc/passwd");
}

TEST_F(PathMapping, RefusesBadPathsWithTheirCodes) {
    struct Case {
        std::string in;
        Error error;
    };
    const Case cases[] = {
        {"\\\\server\\share\\x", Error::BadNetPath},
        {"//server/share/x", Error::BadNetPath},
        {"C:\\a<b", Error::InvalidName},
        {"C:\\a\\x\x81y", Error::InvalidName},
        {"C:\\a:b", Error::InvalidName},
        {"C:\\" + std::string(257, 'a'), Error::FilenameTooLong},
        {std::string(120, 'a') + "\\" + std::string(134, 'b'), Error::FilenameTooLong},  // too long only once made absolute
        {"", Error::PathNotFound},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a code left by the one before cannot pass for this one's.
        plat::set_last_error(Error::Success);
        EXPECT_FALSE(fs::resolve_path(c.in)) << c.in;
        EXPECT_EQ(plat::last_error(), c.error) << c.in;
    }
    EXPECT_TRUE(fs::full_path("C:\\" + std::string(128, 'a') + "\\" + std::string(127, 'b')));  // 259 characters fit
}

TEST_F(PathMapping, DrivesAreMappedUnmappedAndReset) {
    // One bit for each drive, counted from A as bit 0, so C is bit 2 and D is bit 3.
    EXPECT_EQ(fs::mapped_drives(), (1u << 2) | (1u << 3));
    EXPECT_FALSE(fs::resolve_path("Q:\\x"));
    EXPECT_EQ(plat::last_error(), Error::InvalidDrive);
    EXPECT_FALSE(fs::map_drive('1', root_));
    EXPECT_EQ(plat::last_error(), Error::InvalidDrive);
    EXPECT_FALSE(fs::map_drive('E', root_ + "/missing"));
    EXPECT_EQ(plat::last_error(), Error::PathNotFound);

    // The small letter and the closing slash are both normalised, as the next line shows.
    ASSERT_TRUE(fs::map_drive('e', root_ + "/cwd/"));
    EXPECT_EQ(fs::drive_host_root('E'), root_ + "/cwd");
    EXPECT_TRUE(fs::unmap_drive('E'));
    EXPECT_FALSE(fs::unmap_drive('E'));
    fs::reset_drive_map();
    EXPECT_EQ(fs::mapped_drives(), 1u << 2);
    // By default C: is the root of the host file system.
    EXPECT_EQ(fs::host_path("C:\\home\\me\\a.all"), "/home/me/a.all");
}

// The folder lies below both C:, which is the host root, and D:, so the longer prefix has to win.
TEST_F(PathMapping, HostPathsMapBackThroughTheLongestDrivePrefix) {
    EXPECT_EQ(fs::host_to_windows(root_ + "/a/b"), "D:\\a\\b");
    EXPECT_EQ(fs::host_to_windows(root_), "D:\\");
    EXPECT_EQ(fs::host_to_windows(root_ + "x/y"), fs::full_path("C:" + root_ + "x/y"));  // not below D:'s folder
    EXPECT_EQ(fs::host_to_windows("/usr/./lib/../bin"), "C:\\usr\\bin");
    EXPECT_EQ(fs::host_to_windows(root_ + "/Caf\xC3\xA9"), "D:\\Caf\xE9");
    ASSERT_TRUE(fs::unmap_drive('C'));
    EXPECT_FALSE(fs::host_to_windows("/usr"));
    EXPECT_EQ(plat::last_error(), Error::PathNotFound);
}

TEST_F(PathMapping, CurrentDirectoryMustBeAnExistingFolder) {
    make_file("cwd/file");
    fs::reset_drive_map();
    ASSERT_TRUE(fs::set_current_directory(saved_cwd_));
    // getcwd ends the text with a zero inside the larger buffer, so c_str() is used below to cut
    // it there.
    std::string host_cwd(4096, '\0');
    ASSERT_NE(getcwd(host_cwd.data(), host_cwd.size()), nullptr);
    EXPECT_EQ(fs::current_directory(), fs::host_to_windows(host_cwd.c_str()));

    ASSERT_TRUE(fs::map_drive('D', root_));
    ASSERT_TRUE(fs::set_current_directory("d:\\CWD"));
    // The letter becomes a capital, but the folder keeps the case it was typed in, not the one on
    // disk.
    EXPECT_EQ(fs::current_directory(), "D:\\CWD");
    EXPECT_FALSE(fs::set_current_directory("D:\\missing"));
    EXPECT_EQ(plat::last_error(), Error::FileNotFound);
    EXPECT_FALSE(fs::set_current_directory("D:\\cwd\\file"));
    // A refused change leaves the earlier directory in force.
    EXPECT_EQ(fs::current_directory(), "D:\\CWD");
    EXPECT_EQ(fs::host_path("file"), root_ + "/cwd/file");
}

TEST(AnsiText, ConvertsBetweenCp1252AndUtf8) {
    struct Case {
        const char* ansi;
        const char* utf8;
    };
    const Case round_trips[] = {
        {"abc", "abc"},
        {"\xE9", "\xC3\xA9"},           // e acute
        {"\x80", "\xE2\x82\xAC"},       // euro sign
        {"\x9F", "\xC5\xB8"},           // Y diaeresis
        {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
    };
    for (const Case& c : round_trips) {
        EXPECT_EQ(fs::ansi_to_utf8(c.ansi), c.utf8) << c.ansi;
        EXPECT_EQ(fs::utf8_to_ansi(c.utf8), c.ansi) << c.utf8;
    }
    EXPECT_EQ(fs::ansi_to_utf8("\x81"), "\xEF\xBF\xBD");               // undefined byte
    EXPECT_EQ(fs::utf8_to_ansi("\xE6\x97\xA5x"), "?x");               // no CP1252 byte for it
    EXPECT_EQ(fs::utf8_to_ansi("\xC3"), "?");                         // cut short
    // Malformed input gets one replacement for each byte, two here and three for the surrogate
    // below, whereas a valid character without a CP1252 byte gets a single one.
    EXPECT_EQ(fs::utf8_to_ansi("\xC0\xAF", '_'), "__");               // overlong form
    EXPECT_EQ(fs::utf8_to_ansi("\xED\xA0\x80"), "???");               // surrogate
}

TEST(AnsiText, ConvertsBetweenCp1252AndUtf16) {
    struct Case {
        const char* ansi;
        std::u16string wide;
    };
    const Case round_trips[] = {
        {"C:\\a.lnk", u"C:\\a.lnk"},
        {"\xE9\xFF", u"\u00E9\u00FF"},
        {"\x80\x8A\x9F", u"\u20AC\u0160\u0178"},  // euro sign, S caron, Y diaeresis
    };
    for (const Case& c : round_trips) {
        EXPECT_EQ(fs::ansi_to_utf16(c.ansi), c.wide) << c.ansi;
        EXPECT_EQ(fs::utf16_to_ansi(c.wide), c.ansi) << c.ansi;
    }
    EXPECT_EQ(fs::ansi_to_utf16("\x81"), u"\uFFFD");              // undefined byte
    EXPECT_EQ(fs::utf16_to_ansi(u"\u65E5x"), "?x");                // no CP1252 byte for it
    EXPECT_EQ(fs::utf16_to_ansi(u"\U0001F600x", '_'), "_x");       // a surrogate pair is one character
    EXPECT_EQ(fs::utf16_to_ansi(u"\uFFFD"), "?");
}

TEST(AnsiText, ComparesWithoutRegardToCase) {
    EXPECT_TRUE(fs::equal_no_case("Song.ALL", "song.all"));
    // The three pairs lie 0x20, 0x10 and 0x60 apart, so clearing one bit would not fold them all.
    EXPECT_TRUE(fs::equal_no_case("\xE9\x9A\xFF", "\xC9\x8A\x9F"));  // é š ÿ against É Š Ÿ
    // These are 0x20 apart just like a letter pair, but they are no letters.
    EXPECT_FALSE(fs::equal_no_case("\xF7", "\xD7"));                 // division and multiplication signs
    EXPECT_FALSE(fs::equal_no_case("a", "ab"));
}

TEST_F(PathMapping, Cp1252NamesAreUtf8OnDiskAndComeBackInListings) {
    const fs::FileRef f = fs::file_open("D:\\Caf\xE9 \x80.txt", fs::AccessWrite, 0, fs::Disposition::CreateNew);
    ASSERT_TRUE(f);
    fs::file_close(f);
    EXPECT_TRUE(std::filesystem::exists(root_ + "/Caf\xC3\xA9 \xE2\x82\xAC.txt"));
    // The accented letter differs in case too, so folding ASCII alone would not find the file.
    EXPECT_TRUE(fs::exists("D:\\CAF\xC9 \x80.TXT"));

    fs::FindData data;
    const fs::FindRef search = fs::find_first("D:\\caf*", &data);
    ASSERT_TRUE(search);
    EXPECT_EQ(data.name, "Caf\xE9 \x80.txt");
    fs::find_close(search);
}

}  // namespace
