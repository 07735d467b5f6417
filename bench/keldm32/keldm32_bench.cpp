// KELDM32's rings (its output timing is measured end to end by midi_jitter_bench): one output
// record written and taken, against a single-producer single-consumer ring of the same records
// with acquire/release indices (the ring is on every MIDI byte's path; the goal is within
// 1.5x of it).

#include <array>
#include <atomic>
#include <cstdint>
#include <new>

#include <benchmark/benchmark.h>

#include "realtime/keldm32/formats.h"

namespace {

using namespace keldm;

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

// The peer: a ring of whole records, its two indices on their own cache lines, the writer
// publishing with a release store and the reader with an acquire load (and the other way).
class SpscRing {
public:
    bool push(const Record& record)
    {
        const uint32_t write = write_.load(std::memory_order_relaxed);
        if (write - readSeen_ == kSize) {
            readSeen_ = read_.load(std::memory_order_acquire);
            if (write - readSeen_ == kSize) return false;
        }
        slots_[write % kSize] = record;
        write_.store(write + 1, std::memory_order_release);
        return true;
    }
    bool pop(Record& record)
    {
        const uint32_t read = read_.load(std::memory_order_relaxed);
        if (read == writeSeen_) {
            writeSeen_ = write_.load(std::memory_order_acquire);
            if (read == writeSeen_) return false;
        }
        record = slots_[read % kSize];
        read_.store(read + 1, std::memory_order_release);
        return true;
    }

private:
    static constexpr uint32_t kSize = 512;   // 4096 bytes of records, as ours
    // Each side keeps the other's index as last seen and loads it again only when it must.
    alignas(64) std::atomic<uint32_t> write_{0};
    uint32_t readSeen_ = 0;
    alignas(64) std::atomic<uint32_t> read_{0};
    uint32_t writeSeen_ = 0;
    alignas(64) std::array<Record, kSize> slots_{};
};

void BM_SpscRing(benchmark::State& state) {
    static SpscRing ring;
    uint32_t i = 0;
    for (auto _ : state) {
        ring.push({i, 0x400090});
        Record rec{};
        ring.pop(rec);
        benchmark::DoNotOptimize(rec);
        ++i;
    }
}
BENCHMARK(BM_SpscRing)->Name("ring_record/spsc_ring");

}  // namespace
