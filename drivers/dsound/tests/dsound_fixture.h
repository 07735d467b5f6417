#pragma once
// The DirectSound driver's tests: the virtual clock, the stand-in library in its system
// folder, and in-process devices with scripted capabilities.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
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

// What a device played, stereo 16-bit frames, gathered by its sink on the device's thread.
class PlayedFrames {
public:
    std::function<void(const uint8_t*, uint32_t)> sink() {
        return [this](const uint8_t* bytes, uint32_t n) {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto* s = reinterpret_cast<const int16_t*>(bytes);
            samples_.insert(samples_.end(), s, s + n / 2);
        };
    }
    size_t frames() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return samples_.size() / 2;
    }
    std::vector<int16_t> samples() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return samples_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        samples_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<int16_t> samples_;
};

// A host that fills each half it is called for with the call's number plus `offset` on the
// left and its negative on the right. What the device played must be silence (at most
// `silence` frames: the ring's first pass and the halves a start clears), then the host's
// calls 1, 2, 3, ... each for exactly `frames` frames (the last one may be cut by the stop),
// at least `atLeast` of them.
inline ::testing::AssertionResult playedHalfAfterHalf(const std::vector<int16_t>& played, int32_t frames,
                                                      int16_t offset, size_t silence, int atLeast) {
    const size_t total = played.size() / 2;
    size_t f = 0;
    while (f < total && played[2 * f] == 0 && played[2 * f + 1] == 0) ++f;
    if (f > silence) return ::testing::AssertionFailure() << f << " frames of silence before the host's first half";
    int call = 1;
    while (f < total) {
        const auto value = static_cast<int16_t>(call + offset);
        size_t run = 0;
        for (; f + run < total && played[2 * (f + run)] == value; ++run)
            if (played[2 * (f + run) + 1] != -value)
                return ::testing::AssertionFailure() << "frame " << f + run << ": the right channel is "
                                                     << played[2 * (f + run) + 1] << " beside " << value;
        if (f + run == total) break;   // the last half heard, cut by the stop
        if (run != size_t(frames))
            return ::testing::AssertionFailure() << "the host's call " << call << " heard for " << run
                                                 << " frames from frame " << f << ", then " << played[2 * (f + run)];
        f += run;
        ++call;
    }
    if (call < atLeast) return ::testing::AssertionFailure() << "only " << call << " of the host's halves heard";
    return ::testing::AssertionSuccess();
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
