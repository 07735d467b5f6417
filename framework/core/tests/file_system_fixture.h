/*
 * Gives file system tests a drive whose contents they can prepare and check behind the back of the
 * code under test. SetUp builds the folder, drive, registry and message box record in that order,
 * and TearDown takes the drive away before it deletes the folder. The helpers take names with
 * forward slashes relative to host_ and go straight to the host, while files_ is addressed by
 * paths on T:.
 */
#pragma once
// A fresh host folder under $TMPDIR for each test, reached as drive T:, with a memory
// registry, an empty record of message boxes and a file system of the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>
#include "framework/core/file_system.h"
#include "framework/core/message_box.h"
#include "framework/core/path.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        // Process id and test name keep tests that run at the same time in different processes
        // apart.
        host_ = std::filesystem::path(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") /
                ("lumisel-fs-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by an aborted run is cleared first.
        std::filesystem::remove_all(host_);
        std::filesystem::create_directories(host_);
        ASSERT_TRUE(plat::fs::map_drive('T', host_.string()));
        ASSERT_TRUE(plat::reg::use_memory_store());
        reset_headless_message_boxes();
    }
    void TearDown() override
    {
        reset_headless_message_boxes();
        plat::fs::unmap_drive('T');
        // A folder without write permission could not be emptied, so the owner's rights come back
        // first. This covers the top folder only, not those below it.
        std::filesystem::permissions(host_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        std::filesystem::remove_all(host_);
    }

    // A file below the drive's folder ("a/b.wav"), its folders made as needed.
    void put(const std::string& name, const std::string& contents = "data") const
    {
        std::filesystem::create_directories((host_ / name).parent_path());
        std::ofstream(host_ / name, std::ios::binary) << contents;
    }
    void folder(const std::string& name) const { std::filesystem::create_directories(host_ / name); }
    bool hostHas(const std::string& name) const { return std::filesystem::exists(host_ / name); }
    // A missing file gives an empty string; use hostHas to tell the two apart.
    std::string contents(const std::string& name) const
    {
        std::ifstream in(host_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Takes the write bits from owner, group and others and leaves the remaining rights as they
    // are.
    void makeReadOnly(const std::string& name) const
    {
        std::filesystem::permissions(host_ / name, std::filesystem::perms::owner_write |
                                                       std::filesystem::perms::group_write |
                                                       std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
    }
    // The names in a folder of the drive, sorted.
    std::vector<std::string> listing(const std::string& name = "") const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(host_ / name))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Returning std::string copies the text while full still exists.
    static std::string fullOf(const FNPath& path)
    {
        CmString full;
        path.fullPathString(full);
        return full.getText();
    }

    std::filesystem::path host_;
    // A member, so it is constructed before SetUp maps the drive and destroyed after TearDown.
    FNFileSystem files_;
};
