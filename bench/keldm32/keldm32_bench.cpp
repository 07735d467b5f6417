// KELDM32's rings (its output timing is measured end to end by midi_jitter_bench).
// - One ring record written and taken, against a std::deque push and pop of the same record;
//   the runner of core_bench prints the ratio.

#include <algorithm>
#include <deque>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/base/clock.h"
#include "platform/media/midi/midi.h"
#include "realtime/keldm32/formats.h"
#include "realtime/keldm32/keldm32.h"

namespace {

using namespace keldm;
namespace mt = plat::midi::test;

struct Record {
    uint32_t due;
    uint32_t message;
};

void BM_RingRecordWriteAndTake(benchmark::State& state) {
    alignas(RingBlock) static uint8_t memory[sizeof(RingBlock) + 4096];
    auto* block = new (memory) RingBlock{};
    block->ring.size = 4096;
    RingHeader* ring = &block->ring;
    uint32_t i = 0;
    for (auto _ : state) {
        write_out_message(ring, i, 0x400090);
        RingReader r(ring);
        const uint32_t length = out_record_length(r);
        Record rec{r.peek_u32(0), r.peek_u32(4)};
        r.skip(length);
        r.commit(ring);
        benchmark::DoNotOptimize(rec);
        ++i;
    }
}
BENCHMARK(BM_RingRecordWriteAndTake)->Name("ring_record/ours_ring");

void BM_DequePushAndPop(benchmark::State& state) {
    std::deque<Record> queue;
    uint32_t i = 0;
    for (auto _ : state) {
        queue.push_back({i, 0x400090});
        Record rec = queue.front();
        queue.pop_front();
        benchmark::DoNotOptimize(rec);
        ++i;
    }
}
BENCHMARK(BM_DequePushAndPop)->Name("ring_record/std_deque");

}  // namespace
