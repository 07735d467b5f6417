// One arrangement of 100 parts filled with 1,000,000 packed events (10,000 per part), each
// part's events written into its stream of event blocks as the part packer does, against
// push_back of the same records into one std::vector. Both include getting their memory:
// the blocks from the block manager's chunks, the vector from its growth. The counter
// bytes_per_event is the memory held per stored event (whole chunks for the blocks, the
// capacity for the vector).

#include <benchmark/benchmark.h>

#include <vector>
#include "song/model/event_block.h"
#include "song/model/records.h"

namespace {

constexpr int kParts = 100;
constexpr int kEventsPerPart = 10000;
constexpr int kEvents = kParts * kEventsPerPart;

PackedEvent event_at(int32_t position, int k)
{
    PackedEvent e{static_cast<uint8_t>(k & 0x7F), {0, 0, 0}, 0x90, 100};
    set_packed_position(e, position);
    return e;
}

// Appends records to a part's stream, chaining a block whenever a payload is full.
struct PartWriter {
    explicit PartWriter(TrackRecord& part)
        : part(part), cursor(part.data), limit(reinterpret_cast<PackedEvent*>(part.last_block->payload) + kEventsPerBlock)
    {
    }
    bool append(const PackedEvent& e)
    {
        if (cursor == limit) {
            EventBlock* block = next_event_block(part.last_block);
            if (block == &dummy_block) return false;
            part.last_block = block;
            cursor = reinterpret_cast<PackedEvent*>(block->payload);
            limit = cursor + kEventsPerBlock;
        }
        *cursor++ = e;
        return true;
    }
    TrackRecord& part;
    PackedEvent* cursor;
    PackedEvent* limit;
};

int32_t chunks_in_use()
{
    int32_t n = 0;
    for (BlockChunk* c = block_manager.first_chunk; c != nullptr; c = c->next) ++n;
    return n;
}

void BM_FillOurs(benchmark::State& state)
{
    std::vector<TrackRecord> parts(kParts);
    double bytes_per_event = 0;
    for (auto _ : state) {
        state.PauseTiming();
        init_block_manager();
        state.ResumeTiming();
        for (int p = 0; p < kParts; ++p) {
            TrackRecord& part = parts[static_cast<size_t>(p)];
            part = TrackRecord{};
            if (!new_part_data(part)) {
                state.SkipWithError("out of blocks");
                return;
            }
            PartWriter writer(part);
            for (int k = 0; k < kEventsPerPart; ++k) writer.append(event_at(k * 24, k));
            PackedEvent end{0, {0, 0, 0}, 0, 0};
            set_packed_position(end, kEndOfPart);
            writer.append(end);
        }
        benchmark::DoNotOptimize(parts.data());
        state.PauseTiming();
        bytes_per_event = static_cast<double>(chunks_in_use()) * kChunkBytes / kEvents;
        free_block_manager();
        state.ResumeTiming();
    }
    state.counters["bytes_per_event"] = bytes_per_event;
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_FillOurs)->Name("fill_1M_events/ours_event_blocks")->Unit(benchmark::kMillisecond);

void BM_FillVector(benchmark::State& state)
{
    double bytes_per_event = 0;
    for (auto _ : state) {
        std::vector<PackedEvent> events;
        for (int p = 0; p < kParts; ++p)
            for (int k = 0; k < kEventsPerPart; ++k) events.push_back(event_at(k * 24, k));
        benchmark::DoNotOptimize(events.data());
        bytes_per_event = static_cast<double>(events.capacity() * sizeof(PackedEvent)) / kEvents;
        state.PauseTiming();
        events = {};
        state.ResumeTiming();
    }
    state.counters["bytes_per_event"] = bytes_per_event;
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_FillVector)->Name("fill_1M_events/std_vector")->Unit(benchmark::kMillisecond);

} // namespace
