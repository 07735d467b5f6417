// The score's staff symbol lists at the size of a long score: 32 staves of 20,000 symbols
// each, walked over the whole range with for_each_symbol_in_range (the walk that finds an
// event's symbol, marks a range for the refresh, ...), with its callback inlined and through
// a function pointer, and 20,000 symbols inserted in order
// into one staff, each from the one inserted before it, as the interpretation of a part
// makes them. The counter frame_share_pct gives each as a share of the 40 ms frame tick (the
// goal: under 5 %, 2 ms). The peers do the same work on standard containers: the walk over a
// std::list of as many records per staff, the insertion into a std::multimap keyed by
// position with the end as its hint.
//
// Splitting into display values: 4,000 mixed columns of one 4/4 staff (notes of plain,
// dotted, triplet and syncopated lengths, with gaps that become rests) cut at bar lines,
// groups, beats and sub-beats by make_display_values, as every refresh does for the range it
// lays out (the goal: under 10 %, 4 ms). The peer cuts the same columns, held in a
// std::vector, greedily into the largest table value that fits before the next bar line.

#include <benchmark/benchmark.h>

#include <list>
#include <map>
#include <vector>

#include "bench/score/signature_map.h"
#include "ratios.h"
#include "score/bar_list.h"
#include "score/beat_grid.h"
#include "score/display_values.h"
#include "score/score_symbols.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "song/model/event_block.h"
#include "song/model/arrangements.h"
#include "song/model/records.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map.h"

namespace {

constexpr double kFrameTick = 0.040;   // seconds between the program's redraws
constexpr int kStaves = 32;
constexpr int kSymbols = 20000;
constexpr int32_t kStep = 24;          // ticks between symbols

struct Score {
    ScoreWindow window{};

    Score()
    {
        out_of_memory = 0;
        init_block_manager();
        init_symbol_pools();
        create_symbol_pools();
        window.leftTick = 0;
        window.rightTick = kScoreEnd - 1;
        window.endTick = kScoreEnd - 1;
        currentScoreWindow = &window;
    }
    ~Score()
    {
        free_staff_chain();
        currentScoreWindow = nullptr;
        free_symbol_pools();
        free_block_manager();
    }
    StaffRecord* staff(int16_t track)
    {
        StaffRecord* last = window.firstStaff;
        while (last != nullptr && last->nextStaff != nullptr)
            last = last->nextStaff;
        StaffRecord* s = new_staff(last);
        s->position = 0;
        s->endPosition = kScoreEnd;
        s->track = track;
        return s;
    }
    static void fill(StaffRecord* staff, int n)
    {
        ScoreSymbol* at = staff;
        for (int i = 0; i < n; ++i)
            at = insert_new_symbol(kSymText, i * kStep, at, true);
    }
};

// The time of one iteration as a share of the frame: kFrameTick / 100 per iteration, over
// the duration, inverted.
void share(benchmark::State& state)
{
    state.counters["frame_share_pct"] = benchmark::Counter(
        kFrameTick / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WalkRange(benchmark::State& state)
{
    Score score;
    for (int16_t t = 0; t < kStaves; ++t)
        Score::fill(score.staff(t), kSymbols);
    int64_t visited = 0;
    for (auto _ : state) {
        visited = 0;
        for_each_symbol_in_range(
            [](ScoreSymbol* s, void* n) -> ScoreSymbol* {
                ++*static_cast<int64_t*>(n);
                return s;
            },
            0, kScoreEnd - 1, 0xFFFFFFFFu, &visited);
        benchmark::DoNotOptimize(visited);
    }
    if (visited != int64_t(kStaves) * kSymbols)
        state.SkipWithError("the walk missed symbols");
    share(state);
}
BENCHMARK(BM_WalkRange)->Name("walk_32_staves/ours")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The same walk with the callback through a function pointer, as a caller that keeps its
// visitor in a variable calls it: one indirect call a symbol.
void BM_WalkRangeByPointer(benchmark::State& state)
{
    Score score;
    for (int16_t t = 0; t < kStaves; ++t)
        Score::fill(score.staff(t), kSymbols);
    SymbolVisitor count = [](ScoreSymbol* s, void* n) -> ScoreSymbol* {
        ++*static_cast<int64_t*>(n);
        return s;
    };
    benchmark::DoNotOptimize(count);
    int64_t visited = 0;
    for (auto _ : state) {
        visited = 0;
        for_each_symbol_in_range(count, 0, kScoreEnd - 1, 0xFFFFFFFFu, &visited);
        benchmark::DoNotOptimize(visited);
    }
    if (visited != int64_t(kStaves) * kSymbols)
        state.SkipWithError("the walk missed symbols");
    share(state);
}
BENCHMARK(BM_WalkRangeByPointer)->Name("walk_32_staves/ours_by_pointer")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_WalkRangeList(benchmark::State& state)
{
    struct Record {
        int32_t position;
        uint16_t key;
    };
    std::vector<std::list<Record>> staves(kStaves);
    for (auto& l : staves)
        for (int i = 0; i < kSymbols; ++i)
            l.push_back({i * kStep, kSymText});
    for (auto _ : state) {
        int64_t visited = 0;
        for (auto& l : staves)
            for (Record& r : l)
                if (r.position <= kScoreEnd - 1)
                    benchmark::DoNotOptimize(++visited);
        benchmark::DoNotOptimize(visited);
    }
}
BENCHMARK(BM_WalkRangeList)->Name("walk_32_staves/std_list")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_InsertInOrder(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto* score = new Score;
        StaffRecord* staff = score->staff(0);
        state.ResumeTiming();
        Score::fill(staff, kSymbols);
        state.PauseTiming();
        delete score;
        state.ResumeTiming();
    }
    share(state);
}
BENCHMARK(BM_InsertInOrder)->Name("insert_20000/ours")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_InsertInOrderMap(benchmark::State& state)
{
    for (auto _ : state) {
        std::multimap<int32_t, uint16_t> staff;
        for (int i = 0; i < kSymbols; ++i)
            staff.emplace_hint(staff.end(), i * kStep, kSymText);
        benchmark::DoNotOptimize(staff.size());
    }
}
BENCHMARK(BM_InsertInOrderMap)->Name("insert_20000/std_multimap")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The mixed columns: lengths in order, a negative one a gap of that length.
constexpr int kColumns = 4000;
constexpr int32_t kPattern[] = {192, 192, 384, -192, 576, 192, 768, 128, 128, 128, -384, 96, 96, 192, 288, -96,
                                96, 1536, 384, -768};
constexpr int kPatternLength = int(sizeof kPattern / sizeof kPattern[0]);

struct Splitting {
    Score score;
    StaffRecord* staff = nullptr;
    QuantiseSymbol* quantise = nullptr;
    int32_t end = 0;

    Splitting()
    {
        scorebench::one_signature_map(0x0404);
        for (int i = 0; i < kColumns; ++i)
            end += kPattern[i % kPatternLength] < 0 ? -kPattern[i % kPatternLength] : kPattern[i % kPatternLength];
        end = (end + 1535) / 1536 * 1536;
        score.window.startTick = score.window.leftTick = 0;
        score.window.endTick = score.window.rightTick = end;
        build_bar_list(&score.window);
        staff = score.staff(0);
    }
    ~Splitting()
    {
        clear_staff_symbols(staff);
        set_grid_hook(nullptr);
        free_bar_list(&score.window);
        free_tempo_map(0);
        arrangement_table.tempo_maps[0] = nullptr;
        current_arrangement = -1;
    }
    // The staff's columns made afresh, each note column with one note.
    void fill()
    {
        clear_staff_symbols(staff);
        quantise = static_cast<QuantiseSymbol*>(insert_new_symbol(kSymQuantise, 0, staff, true));
        quantise->noteGrid = quantise->endGrid = 96;
        ScoreSymbol* at = quantise;
        int32_t position = 0;
        for (int i = 0; i < kColumns; ++i) {
            const int32_t length = kPattern[i % kPatternLength];
            if (length > 0) {
                auto* chord = static_cast<ChordSymbol*>(insert_new_symbol(kClosingChordKey, position, at, true));
                chord->length = length;
                chord->staff = staff;
                chord->chordFlags |= kChordNotes;
                auto* note = static_cast<NoteSymbol*>(new_symbol(0xC901));
                note->position = position;
                note->length = length;
                note->pitch = 60;
                insert_symbol_after(chord, note);
                chord->groupEnd = note;
                at = note;
            }
            position += length < 0 ? -length : length;
        }
    }
};

void BM_SplitColumns(benchmark::State& state)
{
    Splitting work;
    int64_t columns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        work.fill();
        const ScoreRange range{kRangeLineStart, work.quantise, work.quantise, 0, work.end};
        state.ResumeTiming();
        if (make_display_values(&range, work.staff) != 1) {
            state.SkipWithError("the pass failed");
            break;
        }
        state.PauseTiming();
        columns = 0;
        for (const ScoreSymbol* s = work.staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
            if (symbol_type(s) == kSymChord && s->position != kScoreEnd)
                ++columns;
        state.ResumeTiming();
    }
    state.counters["columns_out"] = double(columns);
    share(state);
}
BENCHMARK(BM_SplitColumns)->Name("split_4000_columns/ours")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_SplitColumnsGreedy(benchmark::State& state)
{
    struct Column {
        int32_t position, length;
        bool notes;
    };
    static const int32_t kValues[] = {1536, 1152, 768, 576, 512, 384, 288, 256, 192, 144, 128, 96, 72, 64, 48, 32, 24, 16};
    std::vector<Column> in;
    int32_t position = 0;
    for (int i = 0; i < kColumns; ++i) {
        const int32_t length = kPattern[i % kPatternLength];
        in.push_back({position, length < 0 ? -length : length, length > 0});
        position += length < 0 ? -length : length;
    }
    std::vector<Column> out;
    for (auto _ : state) {
        out.clear();
        for (const Column& c : in) {
            int32_t at = c.position;
            const int32_t end = c.position + c.length;
            while (at < end) {
                const int32_t room = std::min(end, (at / 1536 + 1) * 1536) - at;
                int32_t piece = room;
                for (int32_t v : kValues)
                    if (v <= room && at % (v % 3 == 0 ? v / 3 : v) == 0) {
                        piece = v;
                        break;
                    }
                out.push_back({at, piece, c.notes});
                at += piece;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["columns_out"] = double(out.size());
}
BENCHMARK(BM_SplitColumnsGreedy)->Name("split_4000_columns/greedy_vector")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) { return lumisel::bench::runWithRatios(argc, argv); }
