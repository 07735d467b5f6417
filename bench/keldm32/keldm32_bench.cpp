// KELDM32's scheduler and rings, on the real clock with the in-process devices.
// - Output jitter: 100,000 records at 1 ms spacing; lateness = send time - due time, printed
//   as median and 99th percentile in ms (the goal is under 1 ms at the 99th).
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

void BM_OutputJitter(benchmark::State& state) {
    const uint32_t records = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        plat::midi::OutCaps caps;
        caps.name = "Bench";
        mt::set_devices({caps}, {});
        mt::reserve_capture(0, records, records * 3);
        auto* ring = static_cast<RingHeader*>(OpenOut16(0, 0x80, 0));
        const uint32_t first_due = plat::clock_ms() + 50;
        uint32_t written = 0;
        while (written < records) {
            // Keep about 200 ms ahead, as the extension's preroll does.
            while (written < records && static_cast<int32_t>(first_due + written - plat::clock_ms()) < 200 &&
                   write_out_message(ring, first_due + written, 0x400090 | (written & 0x7F) << 8))
                ++written;
            plat::sleep_ms(5);
        }
        while (mt::captured_count(0) < records) plat::sleep_ms(50);
        CloseOut16(0);
        shutdown();
        const auto sent = mt::captured(0);
        std::vector<double> late_ms;
        late_ms.reserve(sent.size());
        for (uint32_t i = 0; i < sent.size(); ++i)
            late_ms.push_back((static_cast<double>(sent[i].time_ns) - (first_due + i) * 1e6) / 1e6);
        std::sort(late_ms.begin(), late_ms.end());
        state.counters["median_ms"] = late_ms[late_ms.size() / 2];
        state.counters["p99_ms"] = late_ms[late_ms.size() * 99 / 100];
        state.counters["max_ms"] = late_ms.back();
        state.counters["early"] = static_cast<double>(std::count_if(late_ms.begin(), late_ms.end(),
                                                                    [](double v) { return v < 0; }));
    }
}
BENCHMARK(BM_OutputJitter)->Name("output_jitter")->Arg(100'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
