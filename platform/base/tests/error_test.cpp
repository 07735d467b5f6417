/*
 * Checks that the last error is stored per thread, and that error codes, their texts and the
 * mapping from errno values stay fixed.
 */
#include "platform/base/error.h"

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

TEST(LastError, IsKeptPerThread) {
    plat::set_last_error(plat::Error::FileNotFound);
    plat::Error seen_elsewhere = plat::Error::InvalidData;
    // join() comes before the checks, so the helper thread's write to seen_elsewhere is complete
    // when it is read.
    std::thread([&] { seen_elsewhere = plat::last_error(); }).join();
    EXPECT_EQ(seen_elsewhere, plat::Error::Success);
    EXPECT_EQ(plat::last_error(), plat::Error::FileNotFound);
}

TEST(LastError, CodesKeepTheirNumbersAndTexts) {
    EXPECT_EQ(static_cast<uint32_t>(plat::Error::MoreData), 234u);
    EXPECT_EQ(static_cast<uint32_t>(plat::Error::NoMoreItems), 259u);
    EXPECT_EQ(plat::error_text(2u), "The system cannot find the file specified.");
    EXPECT_EQ(plat::error_text(77777u), "Unknown error 77777.");
    EXPECT_EQ(plat::error_from_errno(ENOENT), plat::Error::FileNotFound);
    EXPECT_EQ(plat::error_from_errno(ENOTEMPTY), plat::Error::DirNotEmpty);
}
