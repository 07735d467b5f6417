/*
 * Tests the file, disk-space and program-path helpers against a real temporary folder. The fixture
 * makes that folder on the host for each test and hands the tests its Windows form, because the
 * helpers are called with Windows paths. One test puts a virtual system module in place of the
 * built-in one to control the reported space, and it has to unregister it before it ends. The
 * program file name is process-wide as well, so teardown resets it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "services/files.h"

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart. The removal that
        // follows clears what an earlier run with the same id may have left.
        host_ = std::filesystem::temp_directory_path() / ("services_files_" + std::to_string(::getpid()));
        std::filesystem::remove_all(host_);
        std::filesystem::create_directories(host_);
        // The trailing backslash lets path() append a bare file name.
        folder_ = *plat::fs::host_to_windows(host_.string()) + "\\";
    }
    void TearDown() override
    {
        set_program_file_name(nullptr);
        std::filesystem::remove_all(host_);
    }
    std::string path(const char* name) const { return folder_ + name; }
    std::filesystem::path host_;
    std::string folder_;
};

TEST_F(Files, DescriptorsReadWriteRenameAndDelete)
{
    const std::string a = path("a.prt");
    EXPECT_EQ(file_open(a.c_str(), 0), -1) << "missing";
    const int fd = file_create(a.c_str());
    ASSERT_GE(fd, 0);
    // The count is passed because the data ends in a zero byte of its own: CR, LF, a, b and 0 make
    // 5.
    EXPECT_EQ(file_write(fd, 5, "\r\nab\0"), 5) << "binary: nothing is translated";
    file_close(fd);
    EXPECT_EQ(file_size(a.c_str()), 5);
    const int in = file_open(a.c_str(), 0);
    char buffer[8] = {};
    EXPECT_EQ(file_read(in, 8, buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), std::string("\r\nab\0", 5));
    EXPECT_EQ(file_write(in, 1, "x"), -1) << "opened for reading";
    file_close(in);
    const int both = file_open(a.c_str(), 2);
    EXPECT_EQ(file_write(both, 1, "Z"), 1);
    file_close(both);
    EXPECT_EQ(file_rename(0, a.c_str(), path("b.prt").c_str()), 0);
    // A missing file answers 0, the same as an empty one, so the size alone cannot show that a
    // file exists.
    EXPECT_EQ(file_size(a.c_str()), 0) << "gone";
    EXPECT_EQ(file_delete(path("b.prt").c_str()), 0);
    EXPECT_NE(file_delete(path("b.prt").c_str()), 0);
}

TEST_F(Files, FreeSpaceNeedsARootAndNeverGoesNegative)
{
    EXPECT_EQ(disk_free_space("relative\\path"), 0);
    EXPECT_EQ(disk_free_space("\\\\server"), 0);
    const int32_t free = disk_free_space(folder_.c_str());
    EXPECT_GT(free, 0);
    if (std::filesystem::space(host_).available > 0x7FFFFFFF) EXPECT_EQ(free, 0x7FFFFFFF) << "capped at 31 bits";
    EXPECT_GT(disk_free_space_old("C:\\"), 0);
    DiskInfo info;
    // Drives count from 0 for a:, so 2 is c:.
    EXPECT_EQ(disk_info(&info, 2), 1); // c:
    EXPECT_GT(info.bytes_per_sector, 0);
    EXPECT_EQ(disk_info(&info, 0), 1) << "a: is not mapped: the figures are 0";
    EXPECT_EQ(info.total_clusters, 0);
}

// A system module of that name in place of the built-in one: it records the root it is asked
// about and has as much space as a test sets.
std::string asked_root;
// The fake is a plain function without captures, so the test talks to it through this variable and
// asked_root.
uint64_t space_to_report = 0;
int32_t fake_free_space_ex(const char* path, uint64_t* free_to_caller, uint64_t*, uint64_t*)
{
    asked_root = path;
    *free_to_caller = space_to_report;
    return 1;
}

TEST_F(Files, FreeSpaceAsksForTheRootOfThePathAndCapsTheAnswer)
{
    plat::test::VirtualModule kernel;
    kernel.name = "KERNEL32";
    kernel.symbols["GetDiskFreeSpaceExA"] = reinterpret_cast<void*>(&fake_free_space_ex);
    ASSERT_TRUE(plat::test::register_virtual_module(kernel));
    struct Case {
        const char* path;
        uint64_t space;
        const char* root;
        int32_t answer;
    };
    // 3u << 30 is 3221225472, above 2147483647, so the second case shows the cap.
    const Case cases[] = {
        {"d:\\songs\\a.all", 5000, "d:\\", 5000},
        {"\\\\server\\share\\songs\\a.all", 3u << 30, "\\\\server\\share\\", 0x7FFFFFFF},
        {"\\\\server\\share", 1, "", 0}, // no backslash after the share: no root
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that an empty root afterwards proves the module was not asked
        // at all.
        asked_root.clear();
        space_to_report = c.space;
        EXPECT_EQ(disk_free_space(c.path), c.answer) << c.path;
        EXPECT_EQ(asked_root, c.root) << c.path;
    }
    // Without the newer entry the older calculation answers.
    kernel.symbols.clear();
    ASSERT_TRUE(plat::test::register_virtual_module(kernel));
    // The first three characters of the folder are its drive root, such as C:\.
    EXPECT_EQ(disk_free_space(folder_.c_str()), disk_free_space_old(folder_.substr(0, 3).c_str()));
    plat::test::unregister_virtual_module("KERNEL32");
}

TEST_F(Files, TheProgramFolderEndsWithItsBackslash)
{
    set_program_file_name("C:\\opt\\lumisel\\bin\\lumisel");
    char buffer[kPathBufferSize];
    ASSERT_NE(get_program_folder(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "C:\\opt\\lumisel\\bin\\");
    module_file_name(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "C:\\opt\\lumisel\\bin\\lumisel");
    set_program_file_name("lumisel");
    EXPECT_EQ(get_program_folder(buffer, sizeof buffer), nullptr);
    // Here 1 is a:, unlike disk_info, where a: is 0.
    EXPECT_EQ(current_folder_ansi(buffer, 0), 0);
    EXPECT_EQ(buffer[1], ':');
    EXPECT_EQ(current_folder_ansi(buffer, 1), -1) << "a: has no current folder";
}

} // namespace
