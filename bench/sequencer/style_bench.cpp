// The style player's cost on the timer thread.
// - style_voices/ours_style: a style of eight voices (one-bar patterns of 32 notes of 24 ticks
//   each, mapped to the chord) looped by the style players for 10 s of song time at 120 bpm,
//   the chord held on the input changing between C major and F major every bar, driven by
//   calling the output task and the song task as the timer would, with a send function that
//   only counts. Each iteration also plays the same notes on eight plain MIDI tracks (one
//   part of the repeated bar each). Printed: percent_of_core of the style run, of the plain
//   run, and extra_percent_of_core, the difference (goal: under 0.5).
// - style_voices/plain_players: the plain run alone, the peer of the ratio table.
// - style_allocations/ours_style: a counting operator new; what the ten seconds of the style run
//   allocated on the driving thread (0 expected).

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "sequencer/engine_startup.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/midi_input.h"
#include "sequencer/midi_output.h"
#include "sequencer/playback.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_player.h"
#include "sequencer/style/style_state.h"
#include "sequencer/style/style_tick.h"
#include "sequencer/thru_block.h"
#include "sequencer/timer_tasks.h"
#include "shell/start/shell_state.h"
#include "song/model/records.h"
#include "alloc_counter.h"
#include "dense_song.h"

namespace {

constexpr int kVoices = 8;
constexpr int kSeconds = 10;
constexpr int32_t kTicksPerSecond = 768;   // 120 bpm
constexpr int32_t kSongTicks = kSeconds * kTicksPerSecond;
constexpr int32_t kBar = 1536;
constexpr int kNotesPerBar = 32;
constexpr int32_t kNoteLength = 24;
constexpr int32_t kStep = 2;
constexpr int16_t kPlainSlot = 0, kStyleSongSlot = 1, kStyleSlot = 17;
constexpr uint8_t kMapToChordBit = 0x01;   // the style track setting (byte 66) that maps to the chord

uint64_t g_notes = 0;
intptr_t count_send(uint32_t word, int16_t)
{
    if ((word & 0xF0) == 0x90 && ((word >> 16) & 0x7F) != 0) ++g_notes;
    return 0;
}

// One bar of the voice's notes, repeated `bars` times.
PackedEvent* pack_voice(int voice, int bars)
{
    PackedEvent* first = new_packed_stream(kPurposePartData);
    PackedEvent* at = first;
    for (int b = 0; b < bars; ++b)
        for (int i = 0; i < kNotesPerBar; ++i) {
            PackedEvent r{};
            r.data1 = static_cast<uint8_t>(48 + (i * 5 + voice * 7) % 24);
            set_packed_position(r, b * kBar + i * (kBar / kNotesPerBar));
            r.status = static_cast<uint8_t>(0x90 | voice);
            r.data2 = 100;
            at = put_packed(at, r);
            PackedEvent c{};
            c.data1 = kContinuationMark;
            c.position[1] = static_cast<uint8_t>(kNoteLength);
            at = put_packed(at, c);
        }
    PackedEvent end{};
    set_end_record(end);
    put_packed(at, end);
    return first;
}

DenseSong* g_plain = nullptr;
DenseSong* g_style = nullptr;
struct StyleSong {
    TrackRecord head{}, style_track{}, tail{};
};
StyleSong* g_style_song = nullptr;
uint8_t g_keys[128] = {};

void set_up()
{
    if (g_plain != nullptr) return;
    init_song_engine_memory();
    setup_thru_block();
    const int bars = kSongTicks / kBar + 1;
    g_plain = new DenseSong(
        kVoices, bars * kBar, [](int t) { return t; }, [](int) { return 0; },
        [bars](int t) { return pack_voice(t, bars); });
    g_style = new DenseSong(
        kVoices, kBar, [](int t) { return t; }, [](int) { return 0; }, [](int t) { return pack_voice(t, 1); });
    for (int t = 0; t < kVoices; ++t)   // a voice walks its track's parts: the patterns
        g_style->tracks[t].part_next = &g_style->parts[t];
    for (TrackRecord& t : g_style->tracks) {
        t.end_program = kMapToChordBit;
        t.edit_slot = 0;      // the voice's key range: every key
        t.setting_48 = 127;
    }
    g_style_song = new StyleSong;
    StyleSong& s = *g_style_song;
    s.head.start = kHeadSentinelStart;
    s.tail.start = kTailSentinelStart;
    s.tail.track_number = -1;
    s.style_track.track_class = kTrackClassStylePlayer;
    s.style_track.edit_slot = kNoEditSlot;
    s.head.next = &s.style_track;
    s.style_track.prev = &s.head;
    s.style_track.next = &s.tail;
    s.tail.prev = &s.style_track;
    for (int16_t v = 0; v < kVoices; ++v) add_style_voice(&s.style_track, v);
    arrangement_table.heads[kPlainSlot] = &g_plain->head;
    arrangement_table.heads[kStyleSongSlot] = &s.head;
    arrangement_table.heads[kStyleSlot] = &g_style->head;
    input_key_table = g_keys;
    midi_send_function.store(count_send);
    glbtm = &placeholder_time_record;
    placeholder_time_record.tempo = 120000;
    placeholder_time_record.running = 1;
    placeholder_time_record.prerollMs = 0;
    set_tick_step(kStep);
}

void hold(std::initializer_list<int> keys)
{
    std::memset(g_keys, 0, sizeof g_keys);
    for (int k : keys) g_keys[k] = 100;
    thru_input_state()[style_input::kNoteOnFlag] = 1;
}

void style_on(bool on)
{
    StyleState& s = style_state;
    s.on = on ? 1 : 0;
    s.enabled = on ? 1 : 0;
    s.chordMode = 2;
    s.chordGrid = 1;
    s.styleSlot = kStyleSlot;
    s.currentPattern = 0;
    s.patternCount = 1;
}

// Ten seconds from a locate at 0; with the style, the chord changes on every bar.
void play(bool style)
{
    style_on(style);
    current_arrangement = style ? kStyleSongSlot : kPlainSlot;
    hold({48, 52, 55});
    song_position = 0;
    song_task.tickCountdown = kStep;
    locate_players();
    for (int32_t t = 0; t < kSongTicks; t += kStep) {
        if (style && t % kBar == kBar / 2) {
            if ((t / kBar) % 2 == 0)
                hold({45, 48, 53});   // F major
            else
                hold({48, 52, 55});   // C major
        }
        output_task_tick(&output_task);
        song_position_tick(&song_task);
    }
}

double timed_play(bool style, uint64_t& notes)
{
    g_notes = 0;
    const auto start = std::chrono::steady_clock::now();
    play(style);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    notes += g_notes;
    return seconds;
}

void BM_StyleVoices(benchmark::State& state)
{
    set_up();
    double style_seconds = 0, plain_seconds = 0;
    uint64_t style_notes = 0, plain_notes = 0;
    for (auto _ : state) {
        style_seconds += timed_play(true, style_notes);
        state.PauseTiming();
        plain_seconds += timed_play(false, plain_notes);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["percent_of_core"] = 100.0 * style_seconds / (kSeconds * n);
    state.counters["plain_percent_of_core"] = 100.0 * plain_seconds / (kSeconds * n);
    state.counters["extra_percent_of_core"] = 100.0 * (style_seconds - plain_seconds) / (kSeconds * n);
    state.counters["style_notes_per_pass"] = static_cast<double>(style_notes) / n;
    state.counters["plain_notes_per_pass"] = static_cast<double>(plain_notes) / n;
    // Every voice plays on: nearly all of the bars' notes (a mapped note may meet another).
    if (style_notes < plain_notes / 2) state.SkipWithError("the style players did not play their patterns");
}
BENCHMARK(BM_StyleVoices)->Name("style_voices/ours_style")->Unit(benchmark::kMillisecond);

void BM_PlainPlayers(benchmark::State& state)
{
    set_up();
    double seconds = 0;
    uint64_t notes = 0;
    for (auto _ : state) seconds += timed_play(false, notes);
    state.counters["percent_of_core"] = 100.0 * seconds / (kSeconds * static_cast<double>(state.iterations()));
    state.counters["notes_per_pass"] = static_cast<double>(notes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlainPlayers)->Name("style_voices/plain_players")->Unit(benchmark::kMillisecond);

void BM_StyleAllocations(benchmark::State& state)
{
    set_up();
    play(true);   // the pools have grown to what the style needs
    uint64_t during = 0;
    for (auto _ : state) {
        style_on(true);
        current_arrangement = kStyleSongSlot;
        hold({48, 52, 55});
        song_position = 0;
        song_task.tickCountdown = kStep;
        locate_players();
        const uint64_t before = bench::thread_allocations();
        for (int32_t t = 0; t < kSongTicks; t += kStep) {
            if (t % kBar == kBar / 2) {
                if ((t / kBar) % 2 == 0)
                    hold({45, 48, 53});
                else
                    hold({48, 52, 55});
            }
            output_task_tick(&output_task);
            song_position_tick(&song_task);
        }
        during = bench::thread_allocations() - before;
    }
    state.counters["timer_thread_allocations"] = static_cast<double>(during);
}
BENCHMARK(BM_StyleAllocations)->Name("style_allocations/ours_style")->Iterations(1);

}  // namespace
