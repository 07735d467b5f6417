#pragma once
// The DirectSound driver's tests: the virtual clock, the stand-in library in its system
// folder, and in-process devices with scripted capabilities.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "drivers/dsound/ds_library.h"
#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/media/dsound/dsound.h"

namespace dravdx::testing {

namespace ds = plat::dsound;

inline std::string windowsFolderOf(const std::string& hostFile) {
    const std::string folder = std::filesystem::path(hostFile).parent_path().string();
    return *plat::fs::host_to_windows(folder) + "\\";
}

// A device with a real driver, stereo 16-bit, 11025..48000 Hz.
inline ds::test::VirtualDevice realDevice(std::string description) {
    ds::test::VirtualDevice d;
    d.description = std::move(description);
    d.caps.flags = ds::kCapsPrimaryStereo | ds::kCapsPrimary16Bit | ds::kCapsSecondaryStereo |
                   ds::kCapsSecondary16Bit | ds::kCapsContinuousRate;
    d.caps.minSecondaryRate = 11025;
    d.caps.maxSecondaryRate = 48000;
    return d;
}

inline ds::test::VirtualDevice emulatedDevice(std::string description, uint32_t primaryBytes) {
    ds::test::VirtualDevice d = realDevice(std::move(description));
    d.caps.flags |= ds::kCapsEmulDriver;
    d.primaryBytes = primaryBytes;
    return d;
}

class DsoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::set_system_folder(windowsFolderOf(DSOUND_MODULE));
        setDirectSoundDisabled(false);
        ds::test::set_devices({realDevice("Speakers")});
    }
    void TearDown() override {
        EXPECT_EQ(directSoundUsers(), 0) << "a library reference was not given back";
        EXPECT_EQ(ds::test::live_devices(), 0) << "a device object was not released";
        while (directSoundUsers() > 0) releaseDirectSound();
        setDirectSoundDisabled(false);
    }
    plat::VirtualClockScope clock_{1000};
};

}  // namespace dravdx::testing
