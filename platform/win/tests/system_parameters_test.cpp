/*
 * Settings written through system_parameters_info must come back from the matching Get calls, and
 * bad requests must return false. The settings outlive a test, so both tests call
 * reset_system_parameters first to start from the defaults.
 */
#include <gtest/gtest.h>

#include "platform/win/windows/system_parameters.h"

namespace {

namespace w = plat::win;

TEST(SystemParameters, AreReadBackAsTheyWereSet)
{
    w::reset_system_parameters();
    int32_t v = -1;
    ASSERT_TRUE(w::system_parameters_info(w::Spi::GetMenuAnimation, 0, &v));
    EXPECT_EQ(v, 1);
    // A Set call takes the new value in the pointer argument itself: nullptr means off here, not a
    // missing buffer.
    ASSERT_TRUE(w::system_parameters_info(w::Spi::SetMenuAnimation, 0, nullptr));
    w::system_parameters_info(w::Spi::GetMenuAnimation, 0, &v);
    EXPECT_EQ(v, 0);
    ASSERT_TRUE(w::system_parameters_info(w::Spi::SetScreenSaveActive, 0, nullptr));
    w::system_parameters_info(w::Spi::GetScreenSaveActive, 0, &v);
    EXPECT_EQ(v, 0);
    // For a Get call the pointer is the destination, so null is refused.
    EXPECT_FALSE(w::system_parameters_info(w::Spi::GetHotTracking, 0, nullptr));
    EXPECT_FALSE(w::system_parameters_info(0x9999, 0, &v));
    w::reset_system_parameters();
    w::system_parameters_info(w::Spi::GetScreenSaveActive, 0, &v);
    EXPECT_EQ(v, 1);
}

TEST(SystemParameters, TheWindowAnimationTakesItsRecordOfEightBytes)
{
    w::reset_system_parameters();
    w::AnimationInfo info{sizeof info, -1};
    ASSERT_TRUE(w::system_parameters_info(w::Spi::GetAnimation, sizeof info, &info));
    EXPECT_EQ(info.minAnimate, 1);
    info.minAnimate = 0;
    ASSERT_TRUE(w::system_parameters_info(w::Spi::SetAnimation, sizeof info, &info));
    // 7 is a marker that the read must overwrite; a leftover 0 would pass unnoticed.
    info.minAnimate = 7;
    ASSERT_TRUE(w::system_parameters_info(w::Spi::GetAnimation, sizeof info, &info));
    EXPECT_EQ(info.minAnimate, 0);
    // The record states 4 bytes while the call passes its real size. Its 1 differs from the stored
    // 0, so a partial write would show below.
    w::AnimationInfo wrong{4, 1};
    EXPECT_FALSE(w::system_parameters_info(w::Spi::SetAnimation, sizeof wrong, &wrong));
    EXPECT_FALSE(w::system_parameters_info(w::Spi::GetAnimation, 0, nullptr));
    ASSERT_TRUE(w::system_parameters_info(w::Spi::GetAnimation, sizeof info, &info));
    EXPECT_EQ(info.minAnimate, 0) << "a refused record changes nothing";
    w::reset_system_parameters();
}

} // namespace
