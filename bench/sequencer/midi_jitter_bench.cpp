// MIDI output timing end to end, on the real clock: the sequencer, started against the
// real-time extension, plays a dense song (4 in-process output devices, 16 tracks each, 50
// notes a second per track: 6400 messages a second) for 10 s. Every send of a note-on or
// note-off is stamped with the millisecond of the timer tick that made it; the message is due
// at that millisecond plus the preroll, and its jitter is how far the device's receive time
// lies from that, either way. Printed as midi_jitter p50, p99 and max (the goal is a p99 under 0.5 ms). The preroll
// is 50 ms, the least the setting allows.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/base/clock.h"
#include "platform/media/midi/midi.h"
#include "platform/registry/registry.h"
#include "realtime/keld32/devices.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/records.h"
#include "realtime/keldm32/keldm32.h"
#include "sequencer/engine_startup.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_state.h"
#include "shell/start/shell_state.h"
#include "song/model/records.h"
#include "dense_song.h"

namespace {

namespace mt = plat::midi::test;

constexpr int kDevices = 4;
constexpr int kTracksPerDevice = 16;
constexpr int kNotesPerSecond = 50;
constexpr int kSeconds = 10;
constexpr int32_t kTicksPerSecond = 768;   // 120 bpm
constexpr int32_t kNoteLength = 24;
constexpr int32_t kPrerollMs = 50;
constexpr size_t kMessages = size_t{2} * kDevices * kTracksPerDevice * kNotesPerSecond * (kSeconds + 1);

// The sends the timer thread made, in order per device: the tick's millisecond plus the preroll.
struct Stamps {
    std::vector<uint32_t> due[kDevices];
    std::atomic<bool> recording{false};
    int slot = 0;
} g_stamps;
SendPackedFn g_extension_send = nullptr;

intptr_t stamping_send(uint32_t word, int16_t flag)
{
    const int device = static_cast<int>(word >> 24) - g_stamps.slot * 16;
    const uint8_t status = static_cast<uint8_t>(word) & 0xF0;
    if (g_stamps.recording.load(std::memory_order_relaxed) && flag == 0 && device >= 0 && device < kDevices &&
        (status == 0x80 || status == 0x90)) {
        std::vector<uint32_t>& due = g_stamps.due[device];
        if (due.size() < due.capacity())
            due.push_back(static_cast<uint32_t>(glbtm->currentMs + glbtm->prerollMs));
    }
    return g_extension_send(word, flag);
}

void BM_MidiJitter(benchmark::State& state)
{
    static const bool registry = plat::reg::use_memory_store();
    if (!registry || init_song_engine_memory() != 1 || start_sequencer() != 1) {
        state.SkipWithError("the sequencer did not start");
        return;
    }
    std::vector<plat::midi::OutCaps> outs(kDevices);
    for (int i = 0; i < kDevices; ++i) outs[i].name = "Out " + std::to_string(i);
    keld::forget_midi_devices();
    mt::set_devices(outs, {});
    keld::list_midi_devices();
    if (keld::device_driver_count() < 1) {
        state.SkipWithError("the in-process devices were not listed");
        return;
    }
    g_stamps.slot = keld::device_driver(0)->slot;
    const int slot = g_stamps.slot;
    DenseSong song(
        kDevices * kTracksPerDevice, kTicksPerSecond * (kSeconds + 2), [](int t) { return t % kTracksPerDevice; },
        [slot](int t) { return slot * 16 + t / kTracksPerDevice; },
        [](int t) { return pack_dense_track(t, kNotesPerSecond * (kSeconds + 1), kTicksPerSecond, kNotesPerSecond, kNoteLength); });
    arrangement_table.heads[0] = &song.head;
    current_arrangement = 0;
    glbtm->prerollMs = kPrerollMs;
    g_extension_send = midi_send_function.load();
    midi_send_function.store(stamping_send);
    std::vector<double> late_ms;   // how far from its due time each message arrived
    late_ms.reserve(kMessages);
    int early = 0;                 // of them, arrived before it
    for (auto _ : state) {
        for (int i = 0; i < kDevices; ++i) {
            mt::reserve_capture(static_cast<uint32_t>(i), kMessages, kMessages * 3);
            mt::clear_captured(static_cast<uint32_t>(i));
            g_stamps.due[i].clear();
            g_stamps.due[i].reserve(kMessages / kDevices);
        }
        TM(3, 0);
        plat::sleep_ms(50);
        g_stamps.recording.store(true);
        TM(2);
        plat::sleep_ms(kSeconds * 1000);
        g_stamps.recording.store(false);
        TM(1);
        plat::sleep_ms(kPrerollMs + 100);   // what was due has left
        late_ms.clear();
        early = 0;
        for (int i = 0; i < kDevices; ++i) {
            const auto sent = mt::captured(static_cast<uint32_t>(i));
            const std::vector<uint32_t>& due = g_stamps.due[i];
            // The captures in order; the stop's own messages come after the stamped ones.
            for (size_t k = 0, at = 0; k < due.size() && at < sent.size(); ++at) {
                const uint8_t status = sent[at].bytes.empty() ? 0 : sent[at].bytes[0] & 0xF0;
                if (status != 0x80 && status != 0x90) continue;
                const double late = (static_cast<double>(sent[at].time_ns) - due[k++] * 1e6) / 1e6;
                early += late < 0;
                late_ms.push_back(std::abs(late));
            }
        }
    }
    midi_send_function.store(g_extension_send);
    current_arrangement = -1;
    arrangement_table.heads[0] = nullptr;
    TM(3, 0);
    plat::sleep_ms(20);
    keld::forget_midi_devices();
    stop_sequencer();
    keldm::shutdown();
    if (late_ms.empty()) {
        state.SkipWithError("nothing arrived");
        return;
    }
    std::sort(late_ms.begin(), late_ms.end());
    state.counters["p50_ms"] = late_ms[late_ms.size() / 2];
    state.counters["p99_ms"] = late_ms[late_ms.size() * 99 / 100];
    state.counters["max_ms"] = late_ms.back();
    state.counters["messages"] = static_cast<double>(late_ms.size());
    state.counters["early"] = early;
}
BENCHMARK(BM_MidiJitter)
    ->Name("midi_jitter/ours_sequencer")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

}  // namespace
