// The one real-time audio run: the engine on the wave driver module over the ALSA backend,
// into a sound server that the test starts itself (own_sound_server: its own runtime folder,
// a null sink and the local socket only, no network), as a desktop plays through ALSA's "pulse" device. Two
// seconds of a 1 kHz sine from the engine are recorded from the sink's monitor and checked
// for level, frequency and continuity. Skipped, with the reason, where the server or the
// ALSA plug-in for it is not there.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivers/wave/tests/wave_test_bench.h"
#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/driver/driver_host.h"
#include "engine/tests/fake_engine_parts.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/com/loader.h"
#include "platform/com/registration.h"
#include "platform/media/tests/own_sound_server.h"
#include "platform/media/wave/wave.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/desktop.h"

extern char** environ;

namespace engine_on_alsa {

namespace pw = plat::wave;
namespace com = plat::com;
namespace fs = std::filesystem;

constexpr uint32_t kRate = 44100;
constexpr int32_t kFrames = 1024;          // the driver's buffer: 23 ms
constexpr double kToneHz = 1000.0;
constexpr double kToneLevel = 0.5;         // of full scale
constexpr int32_t kToneFrames = 2 * kRate; // two seconds

// The engine's external process: the tone into the main pair for two seconds, then silence.
struct Tone {
    std::atomic<int32_t> frames{0};
    std::atomic<uint32_t> firstBlockMs{0};   // clock when the tone's first block was mixed
} tone;

void putTone() {
    float* left = SM_getMasterBuffer(0);
    float* right = SM_getMasterBuffer(1);
    const int32_t block = SM_getBlockSize();
    const int32_t at = tone.frames.load();
    if (at == 0) tone.firstBlockMs.store(plat::clock_ms());
    for (int32_t i = 0; i < block; ++i) {
        const int32_t n = at + i;
        const float s = n < kToneFrames ? static_cast<float>(kToneLevel * std::sin(2.0 * M_PI * kToneHz * n / kRate)) : 0.0f;
        left[i] = s;
        right[i] = s;
    }
    tone.frames.store(at + block);
}

class EngineOnAlsa : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) runtimeBefore_ = runtime;
        folder_ = useOwnRuntimeFolder("engine-alsa");
        // The ALSA plug-in of this process reaches the server through the variables it sets.
        if (const std::string why = server_.start(folder_, kRate); !why.empty()) GTEST_SKIP() << why;
        backendBefore_ = pw::current_backend();
        pw::use_backend(pw::Backend::Alsa);
        pw::test::add_alsa_pcm(pw::Dir::Out, "pulse", "Sound server");
        pw::test::add_alsa_pcm(pw::Dir::In, "pulse", "Sound server in");
        alsaChosen_ = true;
        if (pw::count(pw::Dir::Out) == 0 || pw::count(pw::Dir::In) == 0)
            GTEST_SKIP() << "ALSA's \"pulse\" device does not open (the ALSA plug-ins for the sound server are missing)";

        SM_close();
        engine_test::resetFakeParts();   // a memory registry with an empty software\DRAV
        com::initialize();
        plat::win::set_message_box_responder([this](const plat::win::MessageBoxRequest& r) {
            boxes_.push_back(r.text);
            return 1;
        });
        plat::win::start_headless();
        const std::string module = plat::fs::host_to_windows(DRAVMME_MODULE).value_or("?");
        ASSERT_EQ(com::register_server(module), com::kOk);
        ASSERT_EQ(presetWavePorts(3, kFrames), "");
        prepared_ = true;
    }

    void TearDown() override {
        recorder_.stop();
        if (prepared_) {
            SM_close();
            plat::win::set_message_box_responder({});
            com::free_unused_libraries();
            com::uninitialize();
            engine_test::resetFakeParts();
            plat::win::reset_desktop();
        }
        if (alsaChosen_) {
            pw::test::clear_alsa_pcms();
            pw::use_backend(backendBefore_);
        }
        server_.stop();
        if (!folder_.empty()) {
            fs::remove_all(folder_);
            if (runtimeBefore_.empty()) unsetenv("XDG_RUNTIME_DIR");
            else setenv("XDG_RUNTIME_DIR", runtimeBefore_.c_str(), 1);
        }
    }

    fs::path folder_;
    own_sound_server::Server server_;
    own_sound_server::Recorder recorder_;
    std::vector<std::string> boxes_;
    std::string runtimeBefore_;
    pw::Backend backendBefore_ = pw::Backend::InProcess;
    bool alsaChosen_ = false;
    bool prepared_ = false;
};

TEST_F(EngineOnAlsa, TwoSecondsOfAToneReachTheSoundServerWholeAtItsLevelAndPitch) {
    // The recorder takes a while to connect; the tone starts once it streams.
    if (const std::string why = recorder_.start(server_, "lumisel_null.monitor", kRate); !why.empty()) FAIL() << why;

    tone.frames = 0;
    ASSERT_EQ(SM_open(nullptr), 1) << [] {
        char text[kSmDriverErrorBytes] = {};
        return std::string(SM_getDRAVError(text));
    }();
    ASSERT_EQ(SM_getBlockSize(), kFrames);
    int32_t inLatency = 0, outLatency = 0;
    SM_getLatencies(&inLatency, &outLatency);
    SM_setExternalProcess(putTone);
    EXPECT_EQ(SM_setAudioProcess(0, 0), nullptr);
    for (int i = 0; i < 60 && tone.frames.load() < kToneFrames + 20 * kFrames; ++i) plat::sleep_ms(50);
    plat::sleep_ms(300);   // the last of the tone through the server
    const pw::Health health = pw::device_health(pw::Dir::Out, 0);
    const uint32_t engineErrors = static_cast<uint32_t>(smEngine.pendingErrors.load());
    SM_close();
    plat::sleep_ms(100);
    recorder_.stop();

    std::vector<int16_t> left;
    {
        const std::vector<int16_t> samples = recorder_.samples();
        for (size_t at = 0; at + 1 < samples.size(); at += 2) left.push_back(samples[at]);
    }
    ASSERT_GT(left.size(), static_cast<size_t>(kToneFrames)) << recorder_.logTail();
    // The tone's span: from its first to its last frame above a quarter of its level.
    const int threshold = static_cast<int>(0.25 * kToneLevel * 32767);
    size_t first = 0, last = 0;
    while (first < left.size() && std::abs(left[first]) < threshold) ++first;
    for (size_t i = first; i < left.size(); ++i)
        if (std::abs(left[i]) >= threshold) last = i;
    ASSERT_LT(first, left.size()) << "no tone was recorded; " << tone.frames.load() << " frames were mixed";
    const size_t span = last - first + 1;

    // Continuity: inside the span no stretch without the tone longer than one driver buffer;
    // the sine itself is below the threshold for a few frames around each zero.
    size_t longestGap = 0, gap = 0;
    for (size_t i = first; i <= last; ++i) {
        gap = std::abs(left[i]) < threshold ? gap + 1 : 0;
        longestGap = std::max(longestGap, gap);
    }
    double sum = 0.0;
    std::vector<size_t> crossings;
    for (size_t i = first; i <= last; ++i) {
        sum += static_cast<double>(left[i]) * left[i];
        if (i > first && left[i - 1] < 0 && left[i] >= 0) crossings.push_back(i);
    }
    const double rmsDb = 10.0 * std::log10(sum / span) - 20.0 * std::log10(kToneLevel * 32767 / std::sqrt(2.0));
    // The pitch from the periods between rising zero crossings; a period that spans a gap (the
    // check above bounds those) would lower it, so periods over one and a half times the
    // median are left out.
    std::vector<size_t> periods;
    for (size_t i = 1; i < crossings.size(); ++i) periods.push_back(crossings[i] - crossings[i - 1]);
    double hz = 0.0;
    if (!periods.empty()) {
        std::vector<size_t> sorted = periods;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const size_t median = sorted[sorted.size() / 2];
        size_t frames = 0, count = 0;
        for (size_t p : periods)
            if (2 * p <= 3 * median) frames += p, ++count;
        hz = count * static_cast<double>(kRate) / static_cast<double>(frames);
    }
    // Latency: when the tone's first frame was heard, on the recorder's clock, after it was mixed.
    const double heardMs = recorder_.firstBytesMs() + 1000.0 * first / kRate;
    const double latencyMs = heardMs - tone.firstBlockMs.load();

    std::printf("ALSA run: engine output latency %d frames (%.1f ms); device period %u, buffer %u frames, delay "
                "%u frames; measured latency %.0f ms; device underruns %u, recoveries %u; tone %zu frames, "
                "longest gap %zu frames, level %+.2f dB, %.1f Hz\n",
                outLatency, 1000.0 * outLatency / kRate, health.period_frames, health.buffer_frames,
                health.delay_frames, latencyMs, health.underruns, health.recoveries, span, longestGap, rmsDb, hz);
    RecordProperty("measured_latency_ms", static_cast<int>(std::lround(latencyMs)));
    RecordProperty("device_underruns", static_cast<int>(health.underruns));

    EXPECT_FALSE(health.unpaced) << "the sound server keeps time";
    EXPECT_GT(health.period_frames, 0u);
    EXPECT_NEAR(static_cast<double>(span), kToneFrames, kFrames) << "the tone's length";
    EXPECT_LE(longestGap, static_cast<size_t>(kFrames)) << "a gap in the tone";
    EXPECT_NEAR(rmsDb, 0.0, 0.5) << "the tone's level";
    EXPECT_NEAR(hz, kToneHz, 5.0) << "the tone's pitch";
    EXPECT_GT(latencyMs, 0.0);
    EXPECT_LT(latencyMs, 1000.0);
    EXPECT_EQ(engineErrors & kSmErrorDriver, 0u);
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

}  // namespace engine_on_alsa
