// The ALSA PCM backend: quiet with no sound card and no server, and a second of a sine played through the
// first output when the host has one (in real time: the only wave test that does).

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/media/tests/wave_test_names.h"
#include "platform/media/wave/wave.h"

namespace wave_test {

bool have_cards() { return access("/dev/snd", F_OK) == 0; }

struct WaveBackendAlsa {
    Backend before = current_backend();
    WaveBackendAlsa() { use_backend(Backend::Alsa); }
    ~WaveBackendAlsa() { use_backend(before); }
};

// No card and no sound server to reach (its address is a socket that is not there, and the
// client starts none): nothing opens, nothing is printed, and ALSA's words say why.
TEST(AlsaWave, WithoutACardOrAServerListsNoDevicesPrintsNothingAndSaysWhy) {
    if (have_cards()) GTEST_SKIP() << "this host has /dev/snd; the quiet case needs none";
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "alsa_no_server";
    std::filesystem::create_directories(folder);
    { std::ofstream(folder / "client.conf") << "autospawn = no\n"; }
    setenv("PULSE_SERVER", ("unix:" + (folder / "none").string()).c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (folder / "client.conf").c_str(), 1);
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
    const std::string stdout_text = testing::internal::GetCapturedStdout();
    const std::string stderr_text = testing::internal::GetCapturedStderr();
    unsetenv("PULSE_SERVER");
    unsetenv("PULSE_CLIENTCONFIG");
    std::filesystem::remove_all(folder);
    EXPECT_EQ(stdout_text, "");
    EXPECT_EQ(stderr_text, "");
    EXPECT_EQ(listing_error_text(Dir::Out).rfind("ALSA: \"default\": ", 0), 0u)
        << listing_error_text(Dir::Out);
    EXPECT_EQ(listing_error_text(Dir::In).rfind("ALSA: \"default\": ", 0), 0u)
        << listing_error_text(Dir::In);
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

// ALSA's "null" PCM takes every write at once and records silence: the backend's service
// thread, queue, reset and close run against the real library, without pacing.
struct NullPcm {
    plat::VirtualClockScope clock{1000, 1000};   // the waits for the service thread are virtual
    WaveBackendAlsa alsa;
    NullPcm() {
        test::add_alsa_pcm(Dir::Out, "null", "Null Out");
        test::add_alsa_pcm(Dir::In, "null", "Null In");
    }
    ~NullPcm() { test::clear_alsa_pcms(); }
};

struct Returns {
    std::atomic<int> done{0};
    static void callback(Device*, Msg msg, void* instance, Header* h) {
        if ((msg == Msg::OutDone || msg == Msg::InData) && (header_flags(*h) & kInQueue) == 0)
            static_cast<Returns*>(instance)->done.fetch_add(1);
    }
    bool wait_for(int n) {
        for (int i = 0; i < 2000 && done.load() < n; ++i) plat::sleep_ms(1);
        return done.load() >= n;
    }
};

TEST(AlsaWave, TheNullPcmTakesBuffersThroughTheServiceThread) {
    NullPcm null;
    const uint32_t outs = count(Dir::Out);
    if (outs == 0) GTEST_SKIP() << "ALSA's null PCM does not open on this host";
    const Format f = pcm_format(2, 44100, 16);
    Returns returns;
    std::unique_ptr<Device> out;
    ASSERT_EQ(Device::open(Dir::Out, outs - 1, f, &Returns::callback, &returns, out), Mm::Ok);
    std::vector<std::vector<uint8_t>> data(4, std::vector<uint8_t>(1764));
    std::vector<Header> headers(4);
    for (size_t i = 0; i < 4; ++i) {
        headers[i].data = data[i].data();
        headers[i].length = 1764;
        ASSERT_EQ(out->prepare(headers[i]), Mm::Ok);
    }
    ASSERT_EQ(out->pause(), Mm::Ok);
    for (auto& h : headers) ASSERT_EQ(out->submit(h), Mm::Ok);
    EXPECT_EQ(out->close(), Mm::StillPlaying);
    ASSERT_EQ(out->restart(), Mm::Ok);
    EXPECT_TRUE(returns.wait_for(4));
    for (auto& h : headers) EXPECT_EQ(header_flags(h), kPrepared | kDone);
    Time t;
    EXPECT_EQ(out->position(t), Mm::Ok);
    EXPECT_EQ(t.type, TimeType::Bytes);
    EXPECT_EQ(out->reset(), Mm::Ok);
    EXPECT_EQ(out->position(t), Mm::Ok);
    EXPECT_EQ(t.value, 0u);
    EXPECT_EQ(out->close(), Mm::Ok);

    const uint32_t ins = count(Dir::In);
    ASSERT_GT(ins, 0u);
    Returns recorded;
    std::unique_ptr<Device> in;
    ASSERT_EQ(Device::open(Dir::In, ins - 1, f, &Returns::callback, &recorded, in), Mm::Ok);
    for (auto& h : headers) {
        ASSERT_EQ(in->prepare(h), Mm::Ok);
        ASSERT_EQ(in->submit(h), Mm::Ok);
    }
    ASSERT_EQ(in->start(), Mm::Ok);
    EXPECT_TRUE(recorded.wait_for(4));
    for (auto& h : headers) EXPECT_EQ(h.recorded, 1764u);
    EXPECT_EQ(in->stop(), Mm::Ok);
    EXPECT_EQ(in->close(), Mm::Ok);
}

TEST(AlsaWave, TheDeviceBufferingFollowsTheCallersBuffersAndARefusalCarriesAlsasMessage) {
    NullPcm null;
    const uint32_t outs = count(Dir::Out);
    if (outs == 0) GTEST_SKIP() << "ALSA's null PCM does not open on this host";
    const Format f = pcm_format(2, 44100, 16);
    struct Case { uint32_t frames, period, buffer; };
    // The null PCM grants what it is asked: an output's device buffer is one caller buffer, in
    // two periods.
    for (const Case c : {Case{64, 32, 64}, Case{512, 256, 512}, Case{5512, 2756, 5512}, Case{5513, 2756, 5512}}) {
        std::unique_ptr<Device> out;
        ASSERT_EQ(Device::open(Dir::Out, outs - 1, f, nullptr, nullptr, out, Buffering{c.frames}), Mm::Ok);
        const Health h = out->health();
        EXPECT_EQ(h.period_frames, c.period) << c.frames;
        EXPECT_EQ(h.buffer_frames, c.buffer) << c.frames;
        EXPECT_EQ(out->close(), Mm::Ok);
    }
    EXPECT_EQ(device_error_text(Dir::Out, outs - 1), "");
    // A period so long that two of them pass ALSA's largest buffer.
    std::unique_ptr<Device> out;
    EXPECT_EQ(Device::open(Dir::Out, outs - 1, f, nullptr, nullptr, out, Buffering{1u << 28}), Mm::Error);
    EXPECT_EQ(out, nullptr);
    const std::string text = device_error_text(Dir::Out, outs - 1);
    EXPECT_NE(text.find("ALSA refused two periods of"), std::string::npos) << text;
    EXPECT_NE(text.find("\"null\": Invalid argument"), std::string::npos) << text;
}

TEST(AlsaWave, AnOutputThatDoesNotKeepTimeIsReportedOnceAndPacedOnTheClock) {
    NullPcm null;
    const uint32_t outs = count(Dir::Out);
    if (outs == 0) GTEST_SKIP() << "ALSA's null PCM does not open on this host";
    const Format f = pcm_format(2, 44100, 16);
    Returns returns;
    std::unique_ptr<Device> out;
    constexpr uint32_t kFrames = 4410;   // 100 ms
    ASSERT_EQ(Device::open(Dir::Out, outs - 1, f, &Returns::callback, &returns, out, Buffering{kFrames}), Mm::Ok);
    // Thirty buffers, three seconds of sound, queued at once.
    std::vector<std::vector<uint8_t>> data(30, std::vector<uint8_t>(kFrames * 4));
    std::vector<Header> headers(30);
    for (size_t i = 0; i < headers.size(); ++i) {
        headers[i].data = data[i].data();
        headers[i].length = kFrames * 4;
        ASSERT_EQ(out->prepare(headers[i]), Mm::Ok);
    }
    const uint32_t began = plat::clock_ms();
    for (auto& h : headers) ASSERT_EQ(out->submit(h), Mm::Ok);
    for (int i = 0; i < 10000 && returns.done.load() < 30; ++i) plat::sleep_ms(1);
    const uint32_t took = plat::clock_ms() - began;
    EXPECT_EQ(returns.done.load(), 30);
    const Health h = device_health(Dir::Out, outs - 1);   // as the device's owner sees it
    EXPECT_TRUE(h.unpaced);
    EXPECT_EQ(h.underruns, 0u);
    EXPECT_EQ(h.buffer_frames, kFrames) << "one caller buffer";
    // Found out after the device buffer and half a second ahead; the rest keeps time.
    EXPECT_GE(took, 3000u - 200 - 500 - 100);
    EXPECT_LE(took, 3000u);
    const std::string text = device_error_text(Dir::Out, outs - 1);
    EXPECT_NE(text.find("ALSA device \"null\" does not keep time"), std::string::npos) << text;
    EXPECT_EQ(out->reset(), Mm::Ok);
    EXPECT_EQ(out->close(), Mm::Ok);
    EXPECT_FALSE(device_health(Dir::Out, outs - 1).unpaced);   // a closed device has none
}

}  // namespace wave_test
