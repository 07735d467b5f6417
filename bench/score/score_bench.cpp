// The score's staff symbol lists at the size of a long score: 32 staves of 20,000 symbols
// each, walked over the whole range with for_each_symbol_in_range (the walk that finds an
// event's symbol, marks a range for the refresh, ...), and 20,000 symbols inserted in order
// into one staff, each from the one inserted before it, as the interpretation of a part
// makes them. The counter frame_share_pct gives each as a share of the 40 ms frame tick (the
// goal: under 5 %, 2 ms). The peers do the same work on standard containers: the walk over a
// std::list of as many records per staff, the insertion into a std::multimap keyed by
// position with the end as its hint.

#include <benchmark/benchmark.h>

#include <list>
#include <map>
#include <vector>

#include "ratios.h"
#include "score/score_symbols.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "song/model/event_block.h"
#include "song/model/records.h"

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

}  // namespace

int main(int argc, char** argv) { return lumisel::bench::runWithRatios(argc, argv); }
