// The built-in "KERNEL32": found by its names as any module, its entries answering the
// host's figures for the disk of a path.

#include "platform/base/kernel_exports.h"

#include <sys/statvfs.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"

namespace {

namespace sys = plat::sys;

// Each test works in a folder of its own that the platform layer sees as drive K, so the expected
// figures can be read from the host for the same folder.
class KernelModule : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // TMPDIR counts only when it is absolute. The process id and the test name in the folder's
        // name keep parallel runs apart.
        host_ = std::filesystem::path(tmp && tmp[0] == '/' ? tmp : "/tmp") /
                ("kernel-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An aborted run whose process id has come round again may have left this folder behind,
        // so it is emptied first.
        std::filesystem::remove_all(host_);
        std::filesystem::create_directories(host_ / "sub");
        ASSERT_TRUE(plat::fs::map_drive('K', host_.string()));
    }
    void TearDown() override {
        plat::fs::unmap_drive('K');
        std::filesystem::remove_all(host_);
    }
    std::filesystem::path host_;
};

TEST_F(KernelModule, AnswersToItsNamesAndGivesItsEntriesOnly) {
    for (const char* name : {"KERNEL32", "kernel32.dll", "Kernel32.DLL"}) {
        plat::ModuleStatus st = plat::ModuleStatus::NotFound;
        const plat::ModuleRef m = plat::load_module(name, plat::LoadAs::Code, {}, &st);
        ASSERT_TRUE(m) << name << ": " << plat::module_status_text(st);
        EXPECT_EQ(plat::module_symbol(m, "GetDiskFreeSpaceExA"),
                  reinterpret_cast<void*>(&sys::disk_free_space_ex_entry));
        EXPECT_EQ(plat::module_symbol(m, "GetDiskFreeSpaceA"), reinterpret_cast<void*>(&sys::disk_free_space_entry));
        EXPECT_EQ(plat::module_symbol(m, "getdiskfreespaceexa", &st), nullptr);  // entry names keep their case
        EXPECT_EQ(st, plat::ModuleStatus::SymbolNotFound);
        EXPECT_TRUE(plat::free_module(m));
    }
}

TEST_F(KernelModule, DiskFiguresAreTheHostsForAFolderAndForANameAboutToBeMade) {
    struct statvfs v {};
    ASSERT_EQ(statvfs(host_.c_str(), &v), 0);
    // statvfs counts f_blocks in units of f_frsize; f_bsize stands in where a file system reports
    // zero there.
    const uint64_t unit = v.f_frsize ? v.f_frsize : v.f_bsize;
    // The last path does not exist, but its parent does: a caller may ask about the disk before
    // creating the file.
    for (const char* path : {"K:\\", "K:\\sub", "K:\\sub\\not-yet.wav"}) {
        uint64_t free_to_caller = 0, total = 0, free = 0;
        ASSERT_NE(sys::disk_free_space_ex_entry(path, &free_to_caller, &total, &free), 0) << path;
        EXPECT_EQ(total, uint64_t{v.f_blocks} * unit) << path;
        // Free space can change between two calls, so it is held to bounds, while the total is
        // compared exactly.
        EXPECT_LE(free_to_caller, free) << path;
        EXPECT_GT(free, 0u) << path;
        uint32_t sectors = 0, bytes = 0, free_clusters = 0, clusters = 0;
        ASSERT_NE(sys::disk_free_space_entry(path, &sectors, &bytes, &free_clusters, &clusters), 0) << path;
        EXPECT_EQ(bytes, 512u);
        // Sectors times bytes must give the allocation unit: a unit of 4096 means 8 sectors of
        // 512, and a unit below 512 counts as one sector.
        EXPECT_EQ(uint64_t{sectors} * bytes, std::max<uint64_t>(unit, 512)) << path;
        EXPECT_GT(clusters, 0u);
    }
    // Outputs the caller does not want may be null.
    EXPECT_NE(sys::disk_free_space_ex_entry("K:\\", nullptr, nullptr, nullptr), 0);
}

TEST_F(KernelModule, APathNoDriveHoldsFailsWithItsError) {
    // The 7 is a marker: a failed call has to leave the caller's variable as it was.
    uint64_t free = 7;
    EXPECT_EQ(sys::disk_free_space_ex_entry("Q:\\x", &free, nullptr, nullptr), 0);
    EXPECT_EQ(plat::last_error(), plat::Error::InvalidDrive);
    EXPECT_EQ(free, 7u);
    uint32_t clusters = 7;
    EXPECT_EQ(sys::disk_free_space_entry("Q:\\", nullptr, nullptr, &clusters, nullptr), 0);
    EXPECT_EQ(clusters, 7u);
}

}  // namespace
