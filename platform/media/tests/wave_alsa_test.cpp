// The ALSA PCM backend: quiet with no sound card, and a second of a sine played through the
// first output when the host has one (in real time: the only wave test that does).

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/media/wave/wave.h"

namespace wave_test {

// Using-declarations, not a directive: the MIDI tests beside these name the same things.
using plat::wave::Backend;
using plat::wave::Caps;
using plat::wave::Device;
using plat::wave::Dir;
using plat::wave::Format;
using plat::wave::Header;
using plat::wave::Mm;
using plat::wave::Msg;
using plat::wave::Time;
using plat::wave::TimeType;
using plat::wave::check_format;
using plat::wave::count;
using plat::wave::current_backend;
using plat::wave::format_bit;
using plat::wave::header_flags;
using plat::wave::kDone;
using plat::wave::kInQueue;
using plat::wave::kPrepared;
using plat::wave::pcm_format;
using plat::wave::use_backend;
namespace Fmt = plat::wave::Fmt;
namespace test = plat::wave::test;

bool have_cards() { return access("/dev/snd", F_OK) == 0; }

struct WaveBackendAlsa {
    Backend before = current_backend();
    WaveBackendAlsa() { use_backend(Backend::Alsa); }
    ~WaveBackendAlsa() { use_backend(before); }
};

TEST(AlsaWave, WithoutASoundCardListsNoDevicesAndPrintsNothing) {
    if (have_cards()) GTEST_SKIP() << "this host has /dev/snd; the quiet case needs none";
    WaveBackendAlsa alsa;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(count(Dir::Out), 0u);
    EXPECT_EQ(count(Dir::In), 0u);
    Caps caps;
    EXPECT_EQ(plat::wave::caps(Dir::Out, 0, caps), Mm::BadDeviceId);
    std::unique_ptr<Device> d;
    EXPECT_EQ(Device::open(Dir::Out, 0, pcm_format(2, 44100, 16), nullptr, nullptr, d), Mm::BadDeviceId);
    EXPECT_EQ(Device::query(Dir::In, 0, pcm_format(2, 44100, 16)), Mm::BadDeviceId);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(AlsaWave, PlaysOneSecondOfASine) {
    WaveBackendAlsa alsa;
    if (count(Dir::Out) == 0) GTEST_SKIP() << "no ALSA output device on this host (no sound card)";
    const Format f = pcm_format(2, 44100, 16);
    std::atomic<int> returned{0};
    auto done = [](Device*, Msg msg, void* instance, Header*) {
        if (msg == Msg::OutDone) static_cast<std::atomic<int>*>(instance)->fetch_add(1);
    };
    std::unique_ptr<Device> out;
    const Mm opened = Device::open(Dir::Out, 0, f, done, &returned, out);
    if (opened == Mm::Allocated) GTEST_SKIP() << "the ALSA output device is busy";
    ASSERT_EQ(opened, Mm::Ok);
    // Ten buffers of 100 ms, a 440 Hz sine at a quarter of full scale.
    constexpr uint32_t kFrames = 4410;
    std::vector<std::vector<int16_t>> data(10, std::vector<int16_t>(kFrames * 2));
    std::vector<Header> headers(10);
    for (uint32_t b = 0; b < 10; ++b) {
        for (uint32_t i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(b * kFrames + i) / 44100.0;
            const auto s = static_cast<int16_t>(8192 * std::sin(2 * M_PI * 440 * t));
            data[b][2 * i] = data[b][2 * i + 1] = s;
        }
        headers[b].data = data[b].data();
        headers[b].length = kFrames * 4;
        ASSERT_EQ(out->prepare(headers[b]), Mm::Ok);
    }
    const uint32_t began = plat::clock_ms();
    for (auto& h : headers) ASSERT_EQ(out->submit(h), Mm::Ok);
    while (returned.load() < 10 && plat::clock_ms() - began < 5000) plat::sleep_ms(10);
    EXPECT_EQ(returned.load(), 10);
    EXPECT_GE(plat::clock_ms() - began, 850u) << "a second of audio is not written at once";
    ASSERT_EQ(out->reset(), Mm::Ok);
    EXPECT_EQ(out->close(), Mm::Ok);
}

}  // namespace wave_test
