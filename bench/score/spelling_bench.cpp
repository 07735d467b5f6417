// Pitch spelling at the size of a long score: 20,000 notes in 5,000 four-note chord columns
// of one staff, eighths apart in 4/4 with a bar line before every bar's first column, spelled
// in order as the layout spells a staff: for each column its bar (bar_of), its beat grid
// (beat_grid_at) and spell_chord, which finds the bar start, analyses the chord, and places
// each note with the bar memory of accidental mode 2. The counter frame_share_pct gives the
// pass as a share of the 40 ms frame tick (the goal: under 10 %, 4 ms; it runs in every
// refresh). The peer does the same spelling on standard containers: the columns in a
// std::vector, the bar memory in a std::map cleared at each bar, the bar found by
// std::upper_bound over the bar starts, the spelling from the same key table.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "bench/score/signature_map.h"
#include "ratios.h"
#include "score/bar_list.h"
#include "score/beat_grid.h"
#include "score/pitch_spelling.h"
#include "score/score_prefs.h"
#include "score/score_symbols.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/records.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map.h"

namespace {

constexpr double kFrameTick = 0.040;   // seconds between the program's redraws
constexpr int kColumns = 5000;
constexpr int kNotesPerColumn = 4;
constexpr int32_t kColumnStep = 192;   // ticks: eighths
constexpr int32_t kBar = 1536;         // ticks of a 4/4 bar
constexpr int16_t kTrebleBase = 45;

// Four-note chords over a moving root: triads with sevenths, sixths and chromatic tones.
constexpr std::array<std::array<int16_t, kNotesPerColumn>, 8> kShapes = {{
    {0, 4, 7, 10}, {0, 3, 7, 10}, {0, 4, 7, 11}, {0, 3, 6, 9},
    {0, 5, 7, 10}, {0, 4, 8, 11}, {0, 1, 4, 7}, {0, 3, 4, 7},
}};
int16_t pitch_of(int column, int note) { return int16_t(48 + (column * 5) % 12 + kShapes[column % 8][note] + 12 * (note / 2)); }

struct SpelledStaff {
    ScoreWindow window{};
    StaffRecord* staff = nullptr;
    TrackSettings settings{};
    std::vector<ChordSymbol*> columns;

    SpelledStaff()
    {
        out_of_memory = 0;
        init_block_manager();
        init_symbol_pools();
        create_symbol_pools();
        scorebench::one_signature_map(0x0404);
        window.startTick = window.leftTick = 0;
        window.endTick = window.rightTick = kColumns * kColumnStep + kBar;
        currentScoreWindow = &window;
        build_bar_list(&window);
        reset_grid_caches();

        staff = new_staff(nullptr);
        staff->position = 0;
        staff->endPosition = window.endTick;
        staff->settings = &settings;
        ScoreSymbol* at = staff;
        for (int c = 0; c < kColumns; ++c) {
            const int32_t position = c * kColumnStep;
            if (position % kBar == 0)
                at = insert_new_symbol(kSymBarLine, position, at, true);
            auto* chord = static_cast<ChordSymbol*>(insert_new_symbol(0xC003, position, at, true));
            chord->staff = staff;
            chord->length = kColumnStep;
            at = chord;
            for (int n = 0; n < kNotesPerColumn; ++n) {
                auto* note = static_cast<NoteSymbol*>(new_symbol(0xC001));
                note->pitch = uint8_t(pitch_of(c, n));
                link_symbol_sorted(note, at, position);
                at = note;
            }
            columns.push_back(chord);
        }
    }
    ~SpelledStaff()
    {
        free_staff_chain();
        free_bar_list(&window);
        reset_grid_caches();
        free_tempo_map(0);
        arrangement_table.tempo_maps[0] = nullptr;
        currentScoreWindow = nullptr;
        free_symbol_pools();
        free_block_manager();
    }
};

// The time of one iteration as a share of the frame: kFrameTick / 100 per iteration, over
// the duration, inverted.
void share(benchmark::State& state)
{
    state.counters["frame_share_pct"] = benchmark::Counter(
        kFrameTick / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Spell(benchmark::State& state)
{
    scorePrefs = builtin_score_prefs();
    build_key_table();
    SpelledStaff score;
    int64_t shown = 0;
    for (auto _ : state) {
        shown = 0;
        reset_spelling(score.staff);
        set_key(0);
        BarInfo bar{};
        for (ChordSymbol* chord : score.columns) {
            bar_of(chord->position, &bar);
            benchmark::DoNotOptimize(beat_grid_at(chord->position));
            spell_chord(chord, kTrebleBase);
            for (ScoreSymbol* s = chord->next;; s = s->next) {
                shown += static_cast<NoteSymbol*>(s)->accidental != 0;
                if (s == chord->groupEnd)
                    break;
            }
        }
        benchmark::DoNotOptimize(bar);
        benchmark::DoNotOptimize(shown);
    }
    if (shown == 0)
        state.SkipWithError("no accidental was shown");
    share(state);
}
BENCHMARK(BM_Spell)->Name("spell_20000/ours")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_SpellStdContainers(benchmark::State& state)
{
    scorePrefs = builtin_score_prefs();
    build_key_table();
    struct Column {
        int32_t position;
        std::array<int16_t, kNotesPerColumn> pitches;
        std::array<int16_t, kNotesPerColumn> steps;
        std::array<uint8_t, kNotesPerColumn> shown;
    };
    std::vector<Column> columns(kColumns);
    for (int c = 0; c < kColumns; ++c) {
        columns[size_t(c)].position = c * kColumnStep;
        for (int n = 0; n < kNotesPerColumn; ++n)
            columns[size_t(c)].pitches[size_t(n)] = pitch_of(c, n);
    }
    std::vector<int32_t> barStarts;
    for (int32_t b = 0; b <= kColumns * kColumnStep; b += kBar)
        barStarts.push_back(b);
    int64_t shown = 0;
    for (auto _ : state) {
        shown = 0;
        std::map<int16_t, uint8_t> inForce;
        int32_t barStart = -1;
        for (Column& col : columns) {
            const int32_t start = *(std::upper_bound(barStarts.begin(), barStarts.end(), col.position) - 1);
            if (start != barStart) {
                barStart = start;
                inForce.clear();
            }
            for (size_t n = 0; n < kNotesPerColumn; ++n) {
                const int16_t pitch = col.pitches[n];
                const int8_t e = keyTable[0][pitch % 12];
                const auto accidental = uint8_t(e & 0x7F);
                const int16_t step = staff_step(int16_t(pitch % 12), int16_t(pitch / 12), accidental);
                bool show = (e & kScaleTone) == 0;
                const auto it = inForce.find(step);
                if (it != inForce.end() && it->second != accidental && !show)
                    show = true;
                else if (it != inForce.end() && it->second == accidental && show)
                    show = false;
                inForce[step] = show ? accidental : 0;
                col.steps[n] = int16_t(kTrebleBase - step);
                col.shown[n] = show ? accidental : 0;
                shown += show;
            }
        }
        benchmark::DoNotOptimize(columns.data());
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_SpellStdContainers)->Name("spell_20000/std_map_memory")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) { return lumisel::bench::runWithRatios(argc, argv); }
