// The shell link over host symbolic links: created by class id without registration,
// loaded, resolved and asked for its path; what it cannot read fails.

#include "platform/com/shell_link.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/paths.h"
#include "platform/com/loader.h"

namespace {

namespace com = plat::com;
namespace stdfs = std::filesystem;

// Gives each test its own host folder, mapped as drive L: and holding Takes/kick.wav, and one
// shell link object seen through two interfaces: file_ loads a link, link_ resolves it and answers
// its path.
class ShellLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        com::initialize();
        const char* tmp = std::getenv("TMPDIR");
        // Process id and test name keep runs side by side apart. A TMPDIR that is not an absolute
        // path is passed over for /tmp.
        host_ = stdfs::path(tmp && tmp[0] == '/' ? tmp : "/tmp") /
                ("shlink-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a broken-off run may have left: create_symlink throws when the name is
        // already there.
        stdfs::remove_all(host_);
        stdfs::create_directories(host_ / "Takes");
        std::ofstream(host_ / "Takes" / "kick.wav") << "RIFF";
        ASSERT_TRUE(plat::fs::map_drive('L', host_.string()));
        ASSERT_EQ(com::create_instance(com::kClsidShellLink, nullptr, com::kIidShellLinkA,
                                       reinterpret_cast<void**>(&link_)),
                  com::kOk);
        // The same object through its second interface. The query adds a reference, so TearDown
        // has two to release.
        ASSERT_EQ(link_->QueryInterface(com::kIidPersistFile, reinterpret_cast<void**>(&file_)), com::kOk);
    }
    void TearDown() override {
        // A failed ASSERT in SetUp still leads here, with the pointers possibly null. Both
        // references must go before COM is given back.
        if (file_) file_->Release();
        if (link_) link_->Release();
        plat::fs::unmap_drive('L');
        stdfs::remove_all(host_);
        com::uninitialize();
    }
    com::HResult load(const char* windows) { return file_->Load(plat::fs::ansi_to_utf16(windows).c_str(), 0); }
    std::string path(int32_t capacity = 260) {
        // Filled with x, so that a call which writes nothing does not pass for an empty path. The
        // return cuts the text at the zero GetPath wrote.
        std::string out(static_cast<size_t>(capacity), 'x');
        // Kept for the test, which has to call path() before it looks at last_.
        last_ = link_->GetPath(out.data(), capacity, nullptr, com::Slgp::ShortPath);
        return out.c_str();
    }

    stdfs::path host_;
    com::IShellLinkA* link_ = nullptr;
    com::IPersistFile* file_ = nullptr;
    com::HResult last_ = com::kOk;
};

TEST_F(ShellLinkTest, ASymbolicLinkResolvesToItsTargetAbsoluteOrRelative) {
    stdfs::create_symlink(host_ / "Takes" / "kick.wav", host_ / "Kick.lnk");
    stdfs::create_symlink("Takes", host_ / "takes.lnk");  // relative to the link's folder
    ASSERT_EQ(load("L:\\kick.LNK"), com::kOk);  // found without regard to case
    EXPECT_EQ(link_->Resolve(0, 0x1F40000 | com::Slr::NoUi | com::Slr::AnyMatch), com::kOk);
    EXPECT_EQ(path(), "L:\\Takes\\kick.wav");
    EXPECT_EQ(last_, com::kOk);
    ASSERT_EQ(load("L:\\takes.lnk"), com::kOk);
    EXPECT_EQ(link_->Resolve(0, 0), com::kOk);
    EXPECT_EQ(path(), "L:\\Takes");
}

TEST_F(ShellLinkTest, WhatCannotBeResolvedFails) {
    // Before any load there is no target.
    EXPECT_EQ(link_->Resolve(0, 0), com::kFail);
    EXPECT_EQ(path(), "");
    // Having no target is no error for GetPath: it answers kFalse and an empty text, where Resolve
    // fails.
    EXPECT_EQ(last_, com::kFalse);
    // A file that is no symbolic link, such as a binary shortcut, is not read.
    std::ofstream(host_ / "binary.lnk") << "L\0\0\0\x01\x14\x02";
    EXPECT_EQ(load("L:\\binary.lnk"), com::kFail);
    EXPECT_EQ(load("L:\\missing.lnk"), com::from_error(plat::Error::FileNotFound));
    // Nothing is mapped as Q:, so the drive is reported and not the file.
    EXPECT_EQ(load("Q:\\x.lnk"), com::from_error(plat::Error::InvalidDrive));
    EXPECT_EQ(file_->Load(nullptr, 0), com::kPointer);
    // A link whose target went away loads but does not resolve.
    stdfs::create_symlink(host_ / "Takes" / "gone.wav", host_ / "gone.lnk");
    ASSERT_EQ(load("L:\\gone.lnk"), com::kOk);
    EXPECT_EQ(link_->Resolve(0, com::Slr::NoUi), com::from_error(plat::Error::FileNotFound));
    // A target outside every mapped drive cannot be named.
    const std::string outside = "/proc/self";
    ASSERT_TRUE(plat::fs::map_drive('C', host_.string()));  // so that the host root is no drive either
    stdfs::create_symlink(outside, host_ / "outside.lnk");
    EXPECT_EQ(load("L:\\outside.lnk"), com::from_error(plat::Error::PathNotFound));
    plat::fs::reset_drive_map();
    // Mapped again after the reset, so that TearDown finds the drive SetUp made.
    ASSERT_TRUE(plat::fs::map_drive('L', host_.string()));
}

TEST_F(ShellLinkTest, APathTooLongForTheBufferIsNotCut) {
    stdfs::create_symlink(host_ / "Takes" / "kick.wav", host_ / "k.lnk");
    ASSERT_EQ(load("L:\\k.lnk"), com::kOk);
    // The path needs 17 characters and a zero. With room for 10 the text comes back empty, not as
    // its first 9 characters.
    EXPECT_EQ(path(10), "");
    EXPECT_EQ(last_, com::from_error(plat::Error::InsufficientBuffer));
    EXPECT_EQ(path(18), "L:\\Takes\\kick.wav");  // 17 characters and the zero
    EXPECT_EQ(link_->GetPath(nullptr, 260, nullptr, 0), com::kInvalidArg);
}

TEST(ShellLinkClass, AsksForTheInterfacesItHasAndRefusesAggregation) {
    com::initialize();
    com::IUnknown* unknown = nullptr;
    ASSERT_EQ(com::create_instance(com::kClsidShellLink, nullptr, com::kIidUnknown, reinterpret_cast<void**>(&unknown)),
              com::kOk);
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(unknown->QueryInterface(com::kIidClassFactory, &other), com::kNoInterface);
    EXPECT_EQ(other, nullptr);
    // The creation's reference was the only one left; the refused query above added none.
    EXPECT_EQ(unknown->Release(), 0u);
    EXPECT_EQ(com::create_instance(com::kClsidShellLink, unknown, com::kIidUnknown, &other), com::kClassNoAggregation);
    com::uninitialize();
    // The class needs no registration, but it does need COM initialised on the thread.
    EXPECT_EQ(com::create_instance(com::kClsidShellLink, nullptr, com::kIidUnknown, &other), com::kNotInitialized);
}

}  // namespace
