// The DirectSound driver's real-time runs on the stand-in's sound-server backend, into a
// sound server that the test starts itself (own_sound_server: its own folder, a null sink,
// the local socket only). Output: the host's halves, a 1 kHz sine at a level of its own in
// each half, are recorded from the sink's monitor and must come back sample for sample once
// the start is aligned. Capture: a signal played into the sink comes back sample for sample
// through a capture buffer on the monitor. Skipped, with the reason, where the server or its
// recorder is missing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "drivers/dsound/block_manager.h"
#include "drivers/dsound/ds_library.h"
#include "drivers/dsound/ds_output_port.h"
#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/sync.h"
#include "platform/base/thread.h"
#include "platform/media/tests/own_sound_server.h"

namespace dravdx::server_test {
namespace {

namespace fs = std::filesystem;
namespace ds = plat::dsound;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames = 8820;    // a half: 200 ms
constexpr int kHalves = 12;

// Frame n of the host's output: a 1 kHz sine (a quarter period ahead, so the first frame is
// not 0) at a level that differs from half to half, left positive and right negative.
int16_t hostSample(uint32_t n) {
    const double level = 4000.0 + 700.0 * (n / kFrames);
    return static_cast<int16_t>(std::lround(level * std::sin(2.0 * M_PI * 1000.0 * n / kRate + M_PI / 4)));
}

std::function<void(int32_t)> g_onHalf;
void onHalf(int32_t half, int32_t) { g_onHalf(half); }
const DravCallbacks kCallbacks{&onHalf, nullptr, nullptr, nullptr};

class DsOnSoundServer : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("dravdx-server-" + std::to_string(getpid()));
        if (const std::string why = server_.start(folder_, kRate); !why.empty()) GTEST_SKIP() << why;
        unsetenv("LUMISEL_DSOUND");
        const std::string module = fs::path(DSOUND_MODULE).parent_path().string();
        plat::set_system_folder(*plat::fs::host_to_windows(module) + "\\");
    }
    void TearDown() override {
        recorder_.stop();
        server_.stop();
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    fs::path folder_;
    own_sound_server::Server server_;
    own_sound_server::Recorder recorder_;
};

TEST_F(DsOnSoundServer, TheHostsHalvesComeBackSampleForSample) {
    PortList list;
    ASSERT_GE(DsEnumerator{}.enumeratePorts(kKindDsOutput, list, false), 1) << "the server lists no sink";
    DravPortRecord record = list.records[0];
    EXPECT_EQ(record.deviceFlags, 6);
    record.channelsInUse = 2;
    record.bufferCount = 2;
    record.bufferFrames = kFrames;
    std::strcpy(record.aliasName, record.deviceName);

    if (const std::string why = recorder_.start(server_, "lumisel_null.monitor", kRate); !why.empty()) FAIL() << why;

    BlockManager bm;
    ASSERT_EQ(bm.init(32), 0);
    DsOutputPort port(&record);
    port.blockManager = &bm;
    plat::Event* event = nullptr;
    ASSERT_EQ(port.open(0, 0, kRate, 2, &event), 0u);
    port.channelMask = 0b11;
    ASSERT_EQ(port.allocate(0), 0u);
    AllocateRequest host;
    host.channels = 2;
    host.blockCount = 2;
    host.blockFrames = kFrames;
    const uint8_t perEntry[1] = {2};
    ASSERT_EQ(bm.createHostBlockSet(host, 0, 1, perEntry), 0);
    uint32_t next = 0;
    auto fill = [&](uint16_t half) {
        for (uint32_t i = 0; i < kFrames; ++i, ++next) {
            bm.hostChannelBuffer(half, 0)[i] = hostSample(next);
            bm.hostChannelBuffer(half, 1)[i] = static_cast<int16_t>(-hostSample(next));
        }
    };
    fill(0);
    fill(1);
    std::atomic<int> calls{0};
    g_onHalf = [&](int32_t half) {
        ++calls;
        fill(static_cast<uint16_t>(half));
    };
    bm.callbacks = &kCallbacks;
    bm.activate(0, kKindDsOutput);
    ASSERT_EQ(port.resetBlocks(), 0u);
    ASSERT_EQ(port.prepare(), 0u);
    ASSERT_EQ(port.arm(1), 0u);
    ASSERT_TRUE(port.has(kPortArmed));
    ASSERT_EQ(port.start(1), 0u);
    // The buffer-switch thread: the port's event, then its bufferReady.
    std::atomic<bool> stop{false};
    auto switcher = plat::Thread::create("buffer switch", [&] {
        while (!stop) {
            if (event->wait(500) == plat::Wait::Signalled && !stop) port.bufferReady(0);
        }
        return 0;
    });
    ASSERT_NE(switcher, nullptr);
    const uint32_t began = plat::clock_ms();
    while (calls < kHalves && plat::clock_ms() - began < 20000) plat::sleep_ms(20);
    // Let the last filled halves play out before stopping.
    plat::sleep_ms(3 * kFrames * 1000 / kRate);
    stop = true;
    switcher->join();
    ASSERT_EQ(port.stop(), 0u);
    EXPECT_EQ(port.close(), 0u);
    ASSERT_GE(calls.load(), kHalves) << "the notifications stopped";
    plat::sleep_ms(300);
    recorder_.stop();

    const std::vector<int16_t> samples = recorder_.samples();
    size_t start = 0;
    while (start + 1 < samples.size() && samples[start] == 0 && samples[start + 1] == 0) start += 2;
    ASSERT_LT(start, samples.size()) << "nothing but silence was recorded";
    const uint32_t frames = static_cast<uint32_t>((samples.size() - start) / 2);
    const uint32_t wanted = (kHalves - 2) * kFrames;
    ASSERT_GE(frames, wanted) << "the recording ends early";
    uint32_t same = 0;
    for (uint32_t f = 0; f < wanted; ++f) {
        if (samples[start + 2 * f] != hostSample(f) || samples[start + 2 * f + 1] != -hostSample(f)) {
            ADD_FAILURE() << "frame " << f << " differs: " << samples[start + 2 * f] << " for " << hostSample(f);
            break;
        }
        ++same;
    }
    EXPECT_EQ(same, wanted);
}

}  // namespace
}  // namespace dravdx::server_test

namespace dravdx::server_test {
namespace {

// Frame n of what is played into the sink for the capture: a 440 Hz sine whose level steps
// every 1000 frames, left and right of opposite signs.
int16_t playedSample(uint32_t n) {
    const double level = 3000.0 + 400.0 * (n / 1000);
    return static_cast<int16_t>(std::lround(level * std::sin(2.0 * M_PI * 440.0 * n / kRate + 0.3)));
}

TEST_F(DsOnSoundServer, ACaptureBufferRecordsWhatTheSourceGives) {
    void* create = nullptr;
    void* enumerate = nullptr;
    ASSERT_EQ(loadDirectSound(&create, &enumerate, kPairCapture), kLoadOk);
    // The default capture device is the null sink's monitor.
    ds::CaptureDevice* device = nullptr;
    ASSERT_EQ(reinterpret_cast<ds::CaptureCreateEntry>(create)(nullptr, &device, nullptr), ds::kOk);
    ds::WaveFormatEx format{1, 2, kRate, kRate * 4, 4, 16, 0};
    constexpr uint32_t kRing = kRate * 4;   // one second
    ds::CaptureBufferDesc desc{20, 0, kRing, 0, &format};
    ds::CaptureBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateCaptureBuffer(&desc, &buffer, nullptr), ds::kOk);

    // What the capture cursor has passed, read out of the ring as it comes.
    std::vector<int16_t> captured;
    uint32_t readAt = 0;
    auto collect = [&] {
        uint32_t capture = 0, read = 0;
        ASSERT_EQ(buffer->GetCurrentPosition(&capture, &read), ds::kOk);
        const uint32_t bytes = (read + kRing - readAt) % kRing;
        if (bytes == 0) return;
        void* one = nullptr;
        void* two = nullptr;
        uint32_t oneBytes = 0, twoBytes = 0;
        ASSERT_EQ(buffer->Lock(readAt, bytes, &one, &oneBytes, &two, &twoBytes, 0), ds::kOk);
        auto take = [&](void* p, uint32_t n) {
            const auto* s = static_cast<const int16_t*>(p);
            captured.insert(captured.end(), s, s + n / 2);
        };
        take(one, oneBytes);
        if (two) take(two, twoBytes);
        ASSERT_EQ(buffer->Unlock(one, oneBytes, two, twoBytes), ds::kOk);
        readAt = (readAt + bytes) % kRing;
    };
    ASSERT_EQ(buffer->Start(ds::kCaptureLooping), ds::kOk);
    const uint32_t began = plat::clock_ms();
    while (captured.empty() && plat::clock_ms() - began < 5000) {
        plat::sleep_ms(20);
        ASSERT_NO_FATAL_FAILURE(collect());
    }
    ASSERT_FALSE(captured.empty()) << "the capture cursor does not move";

    // Half a second of the signal, played into the sink by the server's own player after a
    // fifth of a second of silence: a new stream makes the sink render again what it had
    // rendered ahead, and the monitor has already passed on the first take of that span.
    constexpr uint32_t kPlayed = kRate / 2;
    {
        std::vector<int16_t> signal(2 * kRate / 5, 0);
        for (uint32_t n = 0; n < kPlayed; ++n) signal.push_back(playedSample(n)), signal.push_back(-playedSample(n));
        FILE* f = std::fopen((folder_ / "signal.raw").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(signal.data(), 2, signal.size(), f);
        std::fclose(f);
    }
    own_sound_server::Child player;
    const int log = open((folder_ / "player.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    player.pid = own_sound_server::spawnWith({plat::sys::find_on_path("pacat"), "--playback", "--raw",
                                              "--format=s16le", "--rate=" + std::to_string(kRate), "--channels=2",
                                              "--latency-msec=20", "--device=lumisel_null", (folder_ / "signal.raw").string()},
                                             server_.env(), log, log);
    close(log);
    ASSERT_GT(player.pid, 0);
    const bool ended = player.waitEnd(20000);
    ASSERT_TRUE(ended) << "the player did not end: " << own_sound_server::tail(folder_ / "player.log");
    // The rest through the monitor, then a little silence after it.
    const uint32_t drained = plat::clock_ms();
    while (plat::clock_ms() - drained < 500) {
        plat::sleep_ms(20);
        ASSERT_NO_FATAL_FAILURE(collect());
    }
    ASSERT_EQ(buffer->Stop(), ds::kOk);
    buffer->Release();
    device->Release();
    EXPECT_EQ(releaseDirectSound(), 0u);

    size_t start = 0;
    while (start + 1 < captured.size() && captured[start] == 0 && captured[start + 1] == 0) start += 2;
    ASSERT_LT(start, captured.size()) << "nothing but silence was captured";
    ASSERT_GE((captured.size() - start) / 2, kPlayed) << "the capture ends early";
    uint32_t same = 0;
    for (uint32_t f = 0; f < kPlayed; ++f) {
        if (captured[start + 2 * f] != playedSample(f) || captured[start + 2 * f + 1] != -playedSample(f)) {
            ADD_FAILURE() << "frame " << f << " differs: " << captured[start + 2 * f] << " for " << playedSample(f);
            break;
        }
        ++same;
    }
    EXPECT_EQ(same, kPlayed);
    // After the signal, silence.
    for (size_t i = start + 2 * kPlayed; i < captured.size(); ++i)
        ASSERT_EQ(captured[i], 0) << "sample " << i - start << " after the signal";
}

}  // namespace
}  // namespace dravdx::server_test
