/*
 * Runs the file-backed Registry against real files in a temporary folder made fresh for each test.
 * What one store object sets is checked through a second object or against the file's bytes, so a
 * value kept just in memory does not pass. The cases cover sharing between objects, damaged and
 * unreadable files, processes that die during or after a write, and batches. File names built from
 * path_ with the endings .lock, .tmp and .damaged-N are part of what is checked, so renaming them
 * in the store breaks these tests.
 */
#include "platform/registry/registry.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using plat::Error;
using namespace plat::reg;
namespace fs = std::filesystem;

// Gives each test a folder of its own; dir_ is the root that TearDown deletes and path_ lies
// inside it, so whatever a store writes beside its file goes away too.
class FileStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the six X in place, so the pattern has to be a writable string, and
        // dir_ takes its value after the call. An empty TMPDIR counts as unset.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumisel-registry-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/home/registry.txt";  // the folder does not exist yet
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Opened as binary to compare exact bytes. A file that is missing reads as an empty string,
    // not as an error.
    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void write_store(const std::string& bytes) {
        fs::create_directories(fs::path(path_).parent_path());
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    std::vector<std::string> files_in_home() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(fs::path(path_).parent_path()))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
    std::string path_;
};

// Creates the key or, if it is there already, opens it. A helper that returns a value cannot use
// ASSERT, so a failure is recorded and the test goes on with whatever handle create left.
KeyRef make(Registry& r, std::string_view path) {
    KeyRef k;
    EXPECT_EQ(r.create(local_machine, path, Access::ReadWrite, &k), Error::Success);
    return k;
}

// Size goes in as the room in buf and comes back as the value's length. An error is turned into
// text such as "<error N>", so it shows up in a plain string comparison; a value over 512 bytes
// would show up that way too.
std::string text_of(Registry& r, KeyRef k, std::string_view name) {
    char buf[512];
    uint32_t size = sizeof buf;
    Error e = r.query(k, name, nullptr, buf, &size);
    return e == Error::Success ? std::string(buf, size) : "<error " + std::to_string(uint32_t(e)) + ">";
}

}  // namespace

TEST_F(FileStoreTest, ValuesSurviveInAFreshStoreObject) {
    // 256 bytes from 0 to 255, which takes in the terminator, the quote, the backslash and the
    // line breaks that the text form has to escape.
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
    std::string written;
    {
        // The block ends r before fresh is built, so all that fresh knows comes from the file.
        Registry r(path_);
        KeyRef k = make(r, "Software\\Korvanell\\Lumora ORB\\Settings");
        ASSERT_EQ(r.set(k, "Bytes", Type::Binary, every_byte.data(), 256), Error::Success);
        ASSERT_EQ(r.set(k, "Text", Type::Text, every_byte.data(), 256), Error::Success);
        ASSERT_EQ(r.set(k, "Path", Type::Text, "C:\\Songs", 8), Error::Success);
        ASSERT_EQ(r.set(k, "", Type::Dword, "\x2a\0\0\0", 4), Error::Success);
        // A key with no values must come back as well, which is why it has a line of its own in
        // the file.
        KeyRef user;
        ASSERT_EQ(r.create(current_user, "Empty\\Key", Access::Read, &user), Error::Success);
        written = r.text();
    }
    Registry fresh(path_);
    KeyRef k;
    ASSERT_EQ(fresh.open(local_machine, "software\\korvanell\\lumora orb\\settings", Access::Read, &k),
              Error::Success);
    EXPECT_EQ(text_of(fresh, k, "bytes"), every_byte);
    EXPECT_EQ(text_of(fresh, k, "text"), every_byte);
    EXPECT_EQ(text_of(fresh, k, "path"), "C:\\Songs");
    EXPECT_EQ(text_of(fresh, k, ""), std::string("\x2a\0\0\0", 4));
    EXPECT_EQ(fresh.open(current_user, "Empty\\Key", Access::Read, &k), Error::Success);
    EXPECT_EQ(fresh.text(), written);
    EXPECT_EQ(read_file(path_), written);
    EXPECT_NE(written.find("\n[LocalMachine\\Software\\Korvanell\\Lumora ORB\\Settings]\n"), std::string::npos);
    // The C++ literal's four backslashes are two in the file, which stand for the single one in
    // the value.
    EXPECT_NE(written.find("\n\"Path\" text \"C:\\\\Songs\"\n"), std::string::npos);
    EXPECT_TRUE(fresh.take_messages().empty());
    EXPECT_EQ(files_in_home(), (std::vector<std::string>{"registry.txt", "registry.txt.lock"}));
}

TEST_F(FileStoreTest, TwoStoreObjectsOnOneFileSeeEachOthersWrites) {
    Registry a(path_), b(path_);
    KeyRef ka = make(a, "Software\\ORB");
    KeyRef kb = make(b, "Software\\ORB");  // opened before a's writes, kept across them
    for (char digit = '0'; digit <= '9'; ++digit) {
        // same size, written in quick succession: only the file's identity tells them apart
        ASSERT_EQ(a.set(ka, "FxLog", Type::Text, &digit, 1), Error::Success);
        EXPECT_EQ(text_of(b, kb, "FxLog"), std::string(1, digit));
        char next = static_cast<char>(digit + 1);
        ASSERT_EQ(b.set(kb, "Other", Type::Text, &next, 1), Error::Success);
        EXPECT_EQ(text_of(a, ka, "Other"), std::string(1, next));
    }
    // neither object loses the other's values when it writes
    EXPECT_EQ(text_of(b, kb, "FxLog"), "9");
    EXPECT_EQ(Registry(path_).text(), a.text());

    // b's handle was opened before a removed the key. b has to notice the change in the file and
    // answer KeyDeleted, and its other handle must keep working after that.
    KeyRef gone = make(b, "Software\\ORB\\Gone");
    ASSERT_EQ(a.delete_key(local_machine, "Software\\ORB\\gone"), Error::Success);
    EXPECT_EQ(b.query(gone, "x", nullptr, nullptr, nullptr), Error::KeyDeleted);
    EXPECT_EQ(b.set(kb, "Still", Type::Text, "ok", 2), Error::Success);
    EXPECT_EQ(text_of(a, ka, "Still"), "ok");
}

TEST_F(FileStoreTest, AKeyMadeAgainByAnotherStoreObjectIsTheOneOpened) {
    // The same path is opened three times through b and must give "1", then FileNotFound, then
    // "2". An answer remembered from an earlier open would fail the second or the third.
    Registry a(path_), b(path_);
    KeyRef k = make(a, "Software\\ORB\\Port");
    ASSERT_EQ(a.set(k, "v", Type::Text, "1", 1), Error::Success);
    a.close(k);
    ASSERT_EQ(b.open(local_machine, "Software\\ORB\\Port", Access::Read, &k), Error::Success);
    EXPECT_EQ(text_of(b, k, "v"), "1");
    b.close(k);
    ASSERT_EQ(a.delete_key(local_machine, "Software\\ORB\\Port"), Error::Success);
    EXPECT_EQ(b.open(local_machine, "Software\\ORB\\Port", Access::Read, &k), Error::FileNotFound);
    k = make(a, "Software\\ORB\\Port");
    ASSERT_EQ(a.set(k, "v", Type::Text, "2", 1), Error::Success);
    a.close(k);
    ASSERT_EQ(b.open(local_machine, "Software\\ORB\\Port", Access::Read, &k), Error::Success);
    EXPECT_EQ(text_of(b, k, "v"), "2");
}

TEST_F(FileStoreTest, ADamagedFileIsSetAsideAndANewStoreStarts) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* line;
    };
    const std::string good = "lumisel-registry 1\n[LocalMachine\\Software\\A]\n\"v\" binary 0102\nend\n";
    const Case cases[] = {
        {"bad header", "REGISTRY\n[LocalMachine\\Software\\A]\nend\n", "line 1: "},
        {"malformed line", "lumisel-registry 1\n[LocalMachine\\Software\\A]\nv = 1\nend\n", "line 3: "},
        {"bad hex", "lumisel-registry 1\n[LocalMachine\\Software\\A]\n\"v\" binary 01x2\nend\n", "line 3: "},
        {"truncated", good.substr(0, good.size() - 4), "line 4: "},
        {"binary junk", std::string("\0\xFF\x13lumisel", 10), "line 1: "},
        {"too deep", "lumisel-registry 1\n[LocalMachine" + [] {
             std::string levels;
             for (int i = 0; i < 20000; ++i) levels += "\\k";
             return levels;
         }() + "]\nend\n", "line 2: a key more than 512 levels deep"},
        {"CR LF", "lumisel-registry 1\r\n[LocalMachine\\Software\\A]\r\nend\r\n", "line 1: the line ends in CR LF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case set aside, so the name tried first, ending in .damaged-1,
        // is free in each round.
        fs::remove_all(fs::path(path_).parent_path());
        write_store(c.bytes);
        Registry r(path_);
        KeyRef k;
        EXPECT_EQ(r.open(local_machine, "Software\\A", Access::Read, &k), Error::FileNotFound);
        std::vector<std::string> messages = r.take_messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("The settings store " + path_ + " is damaged (" + c.line, 0), 0u) << messages[0];
        EXPECT_NE(messages[0].find("; it was set aside as " + path_ + ".damaged-1 and a new one was started."),
                  std::string::npos)
            << messages[0];
        EXPECT_EQ(read_file(path_ + ".damaged-1"), c.bytes);
        EXPECT_FALSE(fs::exists(path_));

        k = make(r, "Software\\B");
        ASSERT_EQ(r.set(k, "v", Type::Text, "new", 3), Error::Success);
        Registry again(path_);
        ASSERT_EQ(again.open(local_machine, "Software\\B", Access::Read, &k), Error::Success);
        EXPECT_EQ(text_of(again, k, "v"), "new");
        EXPECT_TRUE(again.take_messages().empty());
    }
    // a second damaged file takes the next name; the first one set aside stays as it was
    write_store("garbage\n");
    Registry r(path_);
    // A store started anew is not bare: it holds Software and Software\Classes from the beginning.
    EXPECT_EQ(r.text(), "lumisel-registry 1\n[LocalMachine\\Software]\n[LocalMachine\\Software\\Classes]\nend\n");
    // The loop clears the folder at the start of a round, not at the end, so the last case's file
    // is still there.
    EXPECT_EQ(read_file(path_ + ".damaged-1"), cases[std::size(cases) - 1].bytes);
    EXPECT_EQ(read_file(path_ + ".damaged-2"), "garbage\n");
}

TEST_F(FileStoreTest, AStoreThatCannotBeReadRefusesChanges) {
    fs::create_directories(path_);  // a folder where the file should be
    Registry r(path_);
    KeyRef k;
    EXPECT_EQ(r.create(local_machine, "Software\\A", Access::ReadWrite, &k), Error::RegistryCorrupt);
    EXPECT_EQ(r.set(local_machine, "v", Type::Text, "x", 1), Error::RegistryCorrupt);
    // Reading still works on the built-in keys, although the file gave nothing.
    EXPECT_EQ(r.open(local_machine, "Software", Access::Read, &k), Error::Success);
    std::vector<std::string> messages = r.take_messages();
    ASSERT_EQ(messages.size(), 1u) << "reported once, not on every call";
    EXPECT_EQ(messages[0].rfind("The settings store " + path_ + " cannot be read (", 0), 0u) << messages[0];
    EXPECT_TRUE(fs::is_directory(path_));

    // remove succeeds because the refused calls put nothing in the folder. The same object
    // recovers; it need not be built again.
    fs::remove(path_);  // mended: changes go through again
    EXPECT_EQ(r.create(local_machine, "Software\\A", Access::ReadWrite, &k), Error::Success);
    EXPECT_TRUE(fs::is_regular_file(path_));
}

TEST_F(FileStoreTest, AProcessKilledRightAfterASetLeavesThatValue) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGKILL runs no destructor and no exit handler, so the value is in the file only if set
        // wrote it before it returned.
        Registry r(path_);
        KeyRef k;
        if (r.create(local_machine, "Software\\Korvanell\\Lumora ORB\\Settings", Access::ReadWrite, &k) ==
                Error::Success &&
            r.set(k, "FxLog", Type::Text, "KD-4.dll", 9) == Error::Success)
            raise(SIGKILL);
        // Reached when a call failed. Returning from the test instead would run TearDown in the
        // child and delete the folder under the parent.
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child failed to set the value";
    Registry r(path_);
    KeyRef k;
    ASSERT_EQ(r.open(local_machine, "Software\\Korvanell\\Lumora ORB\\Settings", Access::Read, &k), Error::Success);
    EXPECT_EQ(text_of(r, k, "FxLog"), std::string("KD-4.dll", 9));
    EXPECT_TRUE(r.take_messages().empty());
}

TEST_F(FileStoreTest, AProcessDyingInTheMiddleOfAWriteLeavesTheFormerStore) {
    // The child may write only `cut` bytes to any file; at the next byte it is stopped by the
    // file-size signal, whose handler ends it on the spot, in the middle of writing the store.
    const std::vector<uint8_t> bulk(4000, 0x5A);
    {
        Registry r(path_);
        KeyRef k = make(r, "Software\\Bulk");
        ASSERT_EQ(r.set(k, "Data", Type::Binary, bulk.data(), uint32_t(bulk.size())), Error::Success);
        ASSERT_EQ(r.set(k, "Count", Type::Dword, "\1\0\0\0", 4), Error::Success);
    }
    const std::string before = read_file(path_);
    // The cuts fall before the first byte, early, halfway and one byte short of the end. Count
    // goes from 1 to 2, the same number of digits, so the new text is as long as the old and even
    // the last cut stops it.
    for (rlim_t cut : {rlim_t(0), rlim_t(100), rlim_t(before.size() / 2), rlim_t(before.size() - 1)}) {
        SCOPED_TRACE(cut);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Exit code 7 means stopped while writing; 1, below, means that the write was never
            // stopped or the key did not open.
            signal(SIGXFSZ, [](int) { _exit(7); });
            rlimit limit{cut, cut};
            setrlimit(RLIMIT_FSIZE, &limit);
            Registry r(path_);
            KeyRef k;
            if (r.open(local_machine, "Software\\Bulk", Access::Write, &k) == Error::Success)
                r.set(k, "Count", Type::Dword, "\2\0\0\0", 4);
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "the child was not stopped while writing";
        EXPECT_EQ(read_file(path_), before);
        // The store is written under the .tmp name first, so the limit leaves exactly cut bytes
        // there and registry.txt untouched.
        EXPECT_EQ(fs::file_size(path_ + ".tmp"), cut) << "the half-written file is the temporary one";

        Registry r(path_);
        KeyRef k;
        ASSERT_EQ(r.open(local_machine, "Software\\Bulk", Access::Read, &k), Error::Success);
        uint32_t count = 0, size = 4;
        ASSERT_EQ(r.query(k, "Count", nullptr, &count, &size), Error::Success);
        EXPECT_EQ(count, 1u);
        EXPECT_TRUE(r.take_messages().empty());
    }
    // the next write takes the leftover's place and leaves none behind
    ASSERT_EQ(Registry(path_).set(local_machine, "Touch", Type::Text, "1", 1), Error::Success);
    EXPECT_EQ(files_in_home(), (std::vector<std::string>{"registry.txt", "registry.txt.lock"}));
}

TEST_F(FileStoreTest, ABatchWritesTheStoreOnceWhenItsOutermostLevelEnds) {
    Registry r(path_), other(path_);
    KeyRef k = make(r, "Software\\Batch");
    KeyRef seen;
    ASSERT_EQ(other.open(local_machine, "Software\\Batch", Access::Read, &seen), Error::Success);
    const std::string before = read_file(path_);
    const uint64_t writes = r.file_writes();

    r.begin_batch();
    r.begin_batch();
    for (char digit = '0'; digit <= '9'; ++digit)
        ASSERT_EQ(r.set(k, std::string("v") + digit, Type::Text, &digit, 1), Error::Success);
    ASSERT_EQ(r.delete_value(k, "v0"), Error::Success);
    KeyRef made = make(r, "Software\\Batch\\Made");
    EXPECT_EQ(r.end_batch(), Error::Success);
    // The process sees its changes at once; the file, and so every other process, not yet.
    EXPECT_EQ(text_of(r, k, "v5"), "5");
    EXPECT_EQ(r.file_writes(), writes);
    EXPECT_EQ(read_file(path_), before);
    EXPECT_EQ(text_of(other, seen, "v5"), "<error " + std::to_string(uint32_t(Error::FileNotFound)) + ">");
    ASSERT_EQ(r.set(made, "Last", Type::Text, "x", 1), Error::Success);

    EXPECT_EQ(r.end_batch(), Error::Success);
    // Ten sets, one deletion, one new key and the last set are 13 changes, written once.
    EXPECT_EQ(r.file_writes(), writes + 1);
    EXPECT_EQ(text_of(other, seen, "v5"), "5");
    EXPECT_EQ(text_of(other, seen, "v0"), "<error " + std::to_string(uint32_t(Error::FileNotFound)) + ">");
    EXPECT_EQ(Registry(path_).text(), r.text());
    // The lock is free again: the other store object changes the file itself.
    ASSERT_EQ(other.set(local_machine, "After", Type::Text, "1", 1), Error::Success);
    EXPECT_EQ(text_of(r, local_machine, "After"), "1");

    // A batch without a change writes nothing; an end without a batch is refused.
    r.begin_batch();
    EXPECT_EQ(text_of(r, k, "v9"), "9");
    EXPECT_EQ(r.end_batch(), Error::Success);
    EXPECT_EQ(r.file_writes(), writes + 1);
    EXPECT_EQ(r.end_batch(), Error::InvalidParameter);
}

TEST_F(FileStoreTest, ABatchOnAStoreThatRefusesChangesRefusesEachChange) {
    fs::create_directories(path_);  // a folder where the file should be
    Registry r(path_);
    r.begin_batch();
    // The refusal comes from the set itself. No change was accepted, so end_batch below has
    // nothing to write and reports Success.
    EXPECT_EQ(r.set(local_machine, "v", Type::Text, "x", 1), Error::RegistryCorrupt);
    EXPECT_EQ(r.end_batch(), Error::Success);
    EXPECT_EQ(r.file_writes(), 0u);
    fs::remove(path_);
    r.begin_batch();
    ASSERT_EQ(r.set(local_machine, "v", Type::Text, "x", 1), Error::Success);
    EXPECT_EQ(r.end_batch(), Error::Success);
    EXPECT_EQ(Registry(path_).text(), r.text());
}
