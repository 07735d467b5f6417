// The SoundFont synthesizer with 32 voices sounding (organ notes that hold, on four channels),
// read in 256-frame stereo blocks as the program's output takes them: ours renders on its own
// thread into the ring and each block is mixed from the ring into a 16-bit stereo buffer by a
// reader that sleeps until a block is there, as an output thread does; the peer renders the
// same notes with the same settings by fluid_synth_write_float alone. Both count the CPU time
// of the whole process per block, so ours includes the render thread, its wake-ups and the mix.
// The allocation counts: the reader and the mix over many blocks, and the General MIDI
// device's meter pass; each must stay 0.

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>
#include "alloc_counter.h"
#include "devices/gm_device.h"
#include "platform/media/soundfont/synth.h"
#include "platform/media/wave/wave.h"

namespace {

constexpr const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kVoices = 32;
constexpr uint32_t kBlock = plat::sf::kBlockFrames;

// Four channels of an organ, eight held notes each.
template <class Send>
void holdNotes(Send send)
{
    for (uint8_t channel = 0; channel < 4; ++channel) {
        send(std::array<uint8_t, 3>{uint8_t(0xB0 | channel), 0x5B, 0});   // no reverb: the peer's is off too
        send(std::array<uint8_t, 3>{uint8_t(0xB0 | channel), 0x5D, 0});
        send(std::array<uint8_t, 3>{uint8_t(0xC0 | channel), 19, 0});
        for (int n = 0; n < kVoices / 4; ++n)
            send(std::array<uint8_t, 3>{uint8_t(0x90 | channel), uint8_t(48 + 3 * n + channel), 90});
    }
}

void readBlock(int16_t* out, const plat::wave::Format& format)
{
    while (plat::sf::available() < kBlock)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    plat::sf::mix_pcm(out, kBlock * format.block_align, format);
}

struct Ours {
    Ours()
    {
        plat::sf::start(kBank);
        plat::sf::wait_gm_loaded();
        holdNotes([](std::array<uint8_t, 3> m) { plat::sf::post({m.data(), size_t((m[0] & 0xF0) == 0xC0 ? 2 : 3)}); });
    }
    ~Ours() { plat::sf::stop(); }
};

void ring_and_mix(benchmark::State& state)
{
    Ours synth;
    const plat::wave::Format format = plat::wave::pcm_format(2, plat::sf::kSampleRate, 16);
    std::vector<int16_t> out(2 * kBlock);
    for (int i = 0; i < 200; ++i)
        readBlock(out.data(), format);   // the notes are on
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), int16_t(0));
        readBlock(out.data(), format);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["underruns"] = double(plat::sf::counters().underruns);
}
BENCHMARK(ring_and_mix)->Name("synth_32_voices/ours_ring_and_mix")->MeasureProcessCPUTime();

void write_float_alone(benchmark::State& state)
{
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", plat::sf::kSampleRate);
    fluid_settings_setint(settings, "synth.polyphony", 256);
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_synth_sfload(synth, kBank, 1);
    holdNotes([&](std::array<uint8_t, 3> m) {
        const int channel = m[0] & 0x0F;
        switch (m[0] & 0xF0) {
        case 0xB0: fluid_synth_cc(synth, channel, m[1], m[2]); break;
        case 0xC0: fluid_synth_program_change(synth, channel, m[1]); break;
        default: fluid_synth_noteon(synth, channel, m[1], m[2]); break;
        }
    });
    std::vector<float> left(kBlock), right(kBlock);
    for (int i = 0; i < 200; ++i)
        fluid_synth_write_float(synth, int(kBlock), left.data(), 0, 1, right.data(), 0, 1);
    for (auto _ : state) {
        fluid_synth_write_float(synth, int(kBlock), left.data(), 0, 1, right.data(), 0, 1);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}
BENCHMARK(write_float_alone)->Name("synth_32_voices/fluid_synth_write_float")->MeasureProcessCPUTime();

void reader_and_mix_allocations(benchmark::State& state)
{
    Ours synth;
    const plat::wave::Format format = plat::wave::pcm_format(2, plat::sf::kSampleRate, 16);
    std::vector<int16_t> out(2 * kBlock);
    std::vector<float> frames(2 * kBlock);
    uint64_t during = 0;
    for (auto _ : state) {
        const uint64_t before = bench::thread_allocations();
        for (int i = 0; i < 100; ++i) {
            readBlock(out.data(), format);
            plat::sf::read(frames.data(), kBlock);
        }
        during += bench::thread_allocations() - before;
    }
    state.counters["reader_and_mix_allocations"] = double(during);
}
BENCHMARK(reader_and_mix_allocations)->Name("reader_and_mix_allocations/ours")->Iterations(20);

void send_nothing(TrackRecord*, uint8_t, uint8_t, uint8_t) {}
void send_no_block(uint8_t, const uint8_t*, int32_t) {}

void meter_pass_allocations(benchmark::State& state)
{
    GMDevice::setOutput({&send_nothing, &send_no_block});
    auto* device = new GMDevice();
    device->connect();
    device->updateMeters();
    uint64_t during = 0;
    for (auto _ : state) {
        const uint64_t before = bench::thread_allocations();
        for (int i = 0; i < 100; ++i)
            device->updateMeters();
        during += bench::thread_allocations() - before;
    }
    state.counters["meter_pass_allocations"] = double(during);
    device->disconnect();
    device->release();
    GMDevice::setOutput(GMDevice::defaultOutput());
}
BENCHMARK(meter_pass_allocations)->Name("meter_pass_allocations/ours")->Iterations(20);

}  // namespace
