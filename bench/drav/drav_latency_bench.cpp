// The output latency that a user hears: an impulse that the host puts at the start of a half,
// from the return of the host's call to its arrival at the sink's monitor, on a sound server
// of the run's own (own_sound_server: its own folder, a null sink, the local socket only).
// Ours is the DirectSound driver ("dravdx.dll") over the stand-in's sound-server backend; its
// peer in the same run is the wave driver ("dravmme.dll") over ALSA's "pulse" device into the
// same server. Both are loaded as the host loads them (registered, then made by class) and
// driven through the driver interface only, each at its preferred buffer size (the same).
// Ours runs once more with host halves of 1,024 frames against its 3,000-frame port: a half
// shorter than the port's block, which the driver must still play whole and in order.
//
// The monitor is read in chunks of 128 frames (2.9 ms); a frame's arrival is the chunk's
// return less the frames after it, so the figure holds the monitor's own delivery too and
// is an upper bound. The time of an iteration is the impulse's latency; "reported_msec" is
// the driver's output latency (readLatencies) and "over_reported_msec" the mean excess of
// the measured over the reported one (the goal: at most 10 ms); "heard_per_impulse" counts
// the impulses the monitor heard for each one given (1: none played again from stale data). (The record stream's own
// latency is not taken off: for a monitor it holds the sink's, which the impulse has passed.)
// Skipped, with the reason, where the server or ALSA's plug-in for it is missing.

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "drivers/common/drav_driver.h"
#include "drivers/dsound/dx_driver.h"
#include "drivers/wave/dravmme_driver.h"
#include "drivers/wave/tests/wave_test_bench.h"
#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/com/loader.h"
#include "platform/com/registration.h"
#include "platform/media/tests/own_sound_server.h"
#include "platform/media/wave/wave.h"
#include "platform/registry/registry.h"

namespace {

namespace fs = std::filesystem;
namespace com = plat::com;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRate = 44100;
// The wave driver's ports are set up with the DirectSound driver's preferred half (a fresh
// install's port size), so that both run with halves of the same length.
constexpr int32_t kFrames = 3000;
constexpr uint32_t kChunk = 128;        // frames per read of the monitor
constexpr int16_t kPulse = 24000;       // the impulse: this level for 16 frames
constexpr int kPulseFrames = 16;
constexpr int16_t kThreshold = 12000;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The host: silence, and the impulse at the start of the half after it is armed.
struct Host {
    DravBufferInfo buffers[2]{};
    DravSampleType type = DravInt16LSB;
    int32_t frames = 0;
    std::atomic<bool> armed{false};
    std::atomic<int64_t> givenNs{0};
} g_host;

void putSample(void* half, int32_t frame, int16_t value) {
    switch (g_host.type) {
    case DravInt24LSB: {
        auto* p = static_cast<uint8_t*>(half) + 3 * size_t(frame);
        const int32_t v = int32_t(value) << 8;
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
        break;
    }
    case DravInt32LSB: static_cast<int32_t*>(half)[frame] = int32_t(value) << 16; break;
    default: static_cast<int16_t*>(half)[frame] = value; break;
    }
}

size_t sampleBytes() { return g_host.type == DravInt24LSB ? 3 : g_host.type == DravInt32LSB ? 4 : 2; }

void onHalf(int32_t half, int32_t) {
    const bool pulse = g_host.armed.exchange(false);
    for (DravBufferInfo& b : g_host.buffers) {
        void* h = b.halves[half & 1];
        std::memset(h, 0, sampleBytes() * size_t(g_host.frames));
        if (pulse)
            for (int i = 0; i < kPulseFrames; ++i) putSample(h, i, kPulse);
    }
    if (pulse) g_host.givenNs.store(nowNs());
}
DravCallbacks g_callbacks{&onHalf, nullptr, nullptr, nullptr};

// Reads the sink's monitor and notes when the impulse arrives.
class Monitor {
public:
    std::string start(const char* source) {
        pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = kChunk * 4;
        int error = 0;
        stream_ = pa_simple_new(nullptr, "drav latency", PA_STREAM_RECORD, source, "monitor", &spec, nullptr, &attr,
                                &error);
        if (!stream_) return std::string("the monitor does not open: ") + pa_strerror(error);
        reading_ = true;
        thread_ = std::thread([this] { read(); });
        return {};
    }
    void stop() {
        reading_ = false;
        if (thread_.joinable()) thread_.join();
        if (stream_) pa_simple_free(stream_);
        stream_ = nullptr;
    }
    ~Monitor() { stop(); }
    // The arrival of the next impulse after this call, or 0.
    void expect() { arrivedNs_.store(0); }
    int64_t arrived() const { return arrivedNs_.load(); }
    // Impulses heard so far (an impulse played again counts again).
    int64_t heard() const { return heard_.load(); }

private:
    void read() {
        int16_t chunk[2 * kChunk];
        bool inPulse = false;
        while (reading_) {
            int error = 0;
            if (pa_simple_read(stream_, chunk, sizeof chunk, &error) < 0) break;
            const int64_t returned = nowNs();
            for (uint32_t f = 0; f < kChunk; ++f) {
                const bool high = chunk[2 * f] > kThreshold;
                if (high && !inPulse) {
                    ++heard_;
                    if (arrivedNs_.load() == 0) arrivedNs_.store(returned - int64_t(kChunk - f) * 1000000000 / kRate);
                }
                inPulse = high;
            }
        }
    }
    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> reading_{false};
    std::atomic<int64_t> arrivedNs_{-1};
    std::atomic<int64_t> heard_{0};
};

// The server, the registry and the two drivers registered, once for the run.
struct Stage {
    std::string why;   // empty when the stage stands
    fs::path folder;
    own_sound_server::Server server;
    bool alsa = false;

    Stage() {
        folder = useOwnRuntimeFolder("drav-latency");
        if (why = server.start(folder, kRate); !why.empty()) return;
        plat::set_system_folder(*plat::fs::host_to_windows(fs::path(DSOUND_MODULE).parent_path().string()) + "\\");
        unsetenv("LUMISEL_DSOUND");
        namespace pw = plat::wave;
        pw::use_backend(pw::Backend::Alsa);
        pw::test::add_alsa_pcm(pw::Dir::Out, "pulse", "Sound server");
        pw::test::add_alsa_pcm(pw::Dir::In, "pulse", "Sound server in");
        alsa = true;
        if (pw::count(pw::Dir::Out) == 0) {
            why = "ALSA's \"pulse\" device does not open (the ALSA plug-ins for the sound server are missing)";
            return;
        }
        if (!plat::reg::use_memory_store()) {
            why = "no registry";
            return;
        }
        com::initialize();
        for (const char* module : {DRAVMME_MODULE, DRAVDX_MODULE})
            if (com::register_server(plat::fs::host_to_windows(module).value_or("?")) != com::kOk) {
                why = std::string("the driver does not register: ") + module;
                return;
            }
        if (why = presetWavePorts(2, kFrames); !why.empty()) return;
    }
    ~Stage() {
        com::free_unused_libraries();
        com::uninitialize();
        if (alsa) plat::wave::test::clear_alsa_pcms();
        server.stop();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Stage& stage() {
    static Stage s;
    return s;
}

// hostFrames 0: the driver's preferred size.
void measure(benchmark::State& state, const com::Guid& clsid, int32_t hostFrames = 0) {
    Stage& s = stage();
    if (!s.why.empty()) {
        state.SkipWithError(s.why.c_str());
        return;
    }
    void* object = nullptr;
    if (com::create_instance(clsid, nullptr, clsid, &object) != com::kOk || !object) {
        state.SkipWithError("the driver is not made by its class");
        return;
    }
    auto* driver = static_cast<DravDriver*>(object);
    int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    int32_t inLatency = 0, outLatency = 0;
    Monitor monitor;
    std::string why;
    if (!driver->initialise(0)) {
        why = "the driver does not initialise";
    } else if (driver->readBufferSizes(&minimum, &maximum, &preferred, &granularity) != 0 || preferred <= 0) {
        why = "no buffer size";
    } else {
        g_host.frames = hostFrames > 0 ? hostFrames : preferred;
        for (int i = 0; i < 2; ++i) g_host.buffers[i] = DravBufferInfo{0, i, {nullptr, nullptr}};
        DravChannelInfo info{};
        info.channel = 0;
        info.isInput = 0;
        driver->describeChannel(&info);
        g_host.type = DravSampleType(info.type);
        if (driver->allocateBuffers(g_host.buffers, 2, g_host.frames, &g_callbacks) != 0) why = "no buffers";
        else if (driver->readLatencies(&inLatency, &outLatency) != 0) why = "no latencies";
        else if (why = monitor.start("lumisel_null.monitor"); why.empty() && driver->startStreaming() != 0)
            why = "the driver does not start";
    }
    if (!why.empty()) {
        driver->Release();
        state.SkipWithError(why.c_str());
        return;
    }
    const double halfMs = std::max(preferred, g_host.frames) * 1000.0 / kRate;
    double measuredMs = 0, overMs = 0;
    int64_t heard = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // past the start
    for (auto _ : state) {
        const int64_t heardBefore = monitor.heard();
        monitor.expect();
        g_host.givenNs.store(0);
        g_host.armed.store(true);
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while ((monitor.arrived() == 0 || g_host.givenNs.load() == 0) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (monitor.arrived() == 0 || g_host.givenNs.load() == 0) {
            state.SkipWithError("the impulse did not arrive within three seconds");
            break;
        }
        const double ms = double(monitor.arrived() - g_host.givenNs.load()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        measuredMs += ms;
        overMs += ms - outLatency * 1000.0 / kRate;
        // Let the impulse's half and the one after it pass before the next.
        std::this_thread::sleep_for(std::chrono::milliseconds(int(4 * halfMs) + 50));
        heard += monitor.heard() - heardBefore;
    }
    driver->stopStreaming();
    monitor.stop();
    driver->releaseBuffers();
    driver->Release();
    const double n = state.iterations() ? double(state.iterations()) : 1.0;
    state.counters["frames"] = g_host.frames;
    state.counters["port_frames"] = preferred;
    state.counters["measured_msec"] = measuredMs / n;
    state.counters["reported_msec"] = outLatency * 1000.0 / kRate;
    state.counters["over_reported_msec"] = overMs / n;
    state.counters["heard_per_impulse"] = double(heard) / n;
}

void BM_DsLatency(benchmark::State& state) { measure(state, dravdx::kClsidDravDx); }
void BM_DsLatencyShortHalves(benchmark::State& state) { measure(state, dravdx::kClsidDravDx, 1024); }
void BM_WaveLatency(benchmark::State& state) { measure(state, kClsidDravMme); }
BENCHMARK(BM_DsLatency)->Name("latency/ours")->UseManualTime()->Iterations(10)->Repetitions(5);
BENCHMARK(BM_DsLatencyShortHalves)->Name("latency/ours_halves_of_1024")->UseManualTime()->Iterations(10)->Repetitions(5);
BENCHMARK(BM_WaveLatency)->Name("latency/wave_driver_over_alsa_pulse")->UseManualTime()->Iterations(10)->Repetitions(5);

}  // namespace
