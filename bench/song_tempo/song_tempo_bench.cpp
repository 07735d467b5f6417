// Ticks to milliseconds and back over a tempo map of 24,000 tempo changes (one every 96
// ticks, 1000 event blocks), 4096 round trips per iteration: once in sequence (forward
// through the whole song, a conversion every 562 ticks, as a view draws its columns), once
// at random positions. Ours goes through a scale mapping's segment cache; the peer does the same
// arithmetic after std::upper_bound over plain sorted vectors of the same segment starts
// (ticks and times), with the segments' tempos beside them. The counter bytes_per_tempo
// is the memory held per tempo change: the map's blocks and the cache's segment starts for
// ours, the three vectors' capacity for the peer.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>
#include "song/time/bar_position.h"
#include "song/model/event_block.h"
#include "song/model/records.h"
#include "song/time/tempo_map.h"

namespace {

constexpr int kTempoEvents = 24000;
constexpr int32_t kSpacing = 96;   // ticks between tempo changes
constexpr int kRoundTrips = 4096;
constexpr int32_t kSongTicks = kTempoEvents * kSpacing;

int32_t tempo_of(int k) { return 60000 + (k * 7919) % 120000; }

int32_t time_to_ms(int32_t time) { return int32_t(int64_t(time) * 1000 / (song_time.frames_per_second * 80)); }
int32_t ms_to_time(int32_t ms) { return int32_t(int64_t(ms) * song_time.frames_per_second * 80 / 1000); }

struct Song {
    Song()
    {
        init_block_manager();
        reset_song_time();
        current_arrangement = 0;
        create_tempo_map(0);
        auto* place = reinterpret_cast<TempoMapRecord*>(arrangement_table.tempo_maps[0]);
        EventNode node{};
        node.next = &node;
        node.status = kMapSignature;
        node.value = 0x0404;
        place = node_to_map_record(&node, place);
        node.status = kMapTempo;
        for (int k = 0; k < kTempoEvents; ++k) {
            node.position = k * kSpacing;
            set_node_tempo(node, tempo_of(k));
            place = node_to_map_record(&node, place);
        }
        EventNode tail{};
        node_to_map_record(&tail, place);
        install_segment_cache(&cache, &mapping, nullptr, 0, 0);
        // The peer's vectors: the same segments as the map gives them.
        TempoWalker w;
        tempo_walker_init(&w, &song_time, 0);
        for (int k = 0; k < kTempoEvents; ++k) {
            tempo_walker_seek_ticks(&w, k * kSpacing);
            starts.push_back(w.start_ticks);
            times.push_back(w.start_time);
            tempos.push_back(w.tempo);
        }
        std::mt19937 random(24000);
        for (int i = 0; i < kRoundTrips; ++i) {
            sequence.push_back(1 + int32_t(int64_t(i) * (kSongTicks - 2) / kRoundTrips));
            scattered.push_back(1 + int32_t(random() % (kSongTicks - 2)));
        }
    }
    ~Song()
    {
        release_segment_cache(&cache);
        free_block_manager();
        arrangement_table.tempo_maps[0] = nullptr;
    }

    int32_t oursRoundTrip(int32_t ticks)
    {
        const int32_t ms = time_to_ms(mapping.position_to_offset(mapping.context, ticks));
        return mapping.offset_to_position(mapping.context, ms_to_time(ms));
    }
    int32_t peerRoundTrip(int32_t ticks) const
    {
        const size_t i = size_t(std::upper_bound(starts.begin(), starts.end(), ticks) - starts.begin()) - 1;
        const int32_t time = int32_t(times[i] + int64_t(ticks - starts[i]) * song_time.K / tempos[i]);
        const int32_t back = ms_to_time(time_to_ms(time));
        const size_t j = size_t(std::upper_bound(times.begin(), times.end(), back) - times.begin()) - 1;
        return starts[j] + mul_div_nearest(back - times[j], tempos[j], song_time.K);
    }

    TempoSegmentCache cache;
    ScaleConverters mapping{};
    std::vector<int32_t> starts;
    std::vector<int32_t> times;
    std::vector<int32_t> tempos;
    std::vector<int32_t> sequence;
    std::vector<int32_t> scattered;
};

Song& song()
{
    static Song s;
    return s;
}

int32_t map_blocks()
{
    int32_t n = 0;
    for (const EventBlock* b = block_of_payload(arrangement_table.tempo_maps[0]); b != nullptr; b = b->forward)
        ++n;
    return n;
}

template <bool Ours>
void run(benchmark::State& state, const std::vector<int32_t>& positions)
{
    Song& s = song();
    const double bytes = Ours ? double(map_blocks()) * kBlockBytes + double(s.cache.starts.capacity()) * sizeof(TempoSegmentStart) +
                                     double(s.cache.start_ticks.capacity() + s.cache.start_times.capacity()) * sizeof(int32_t)
                              : double(s.starts.capacity() + s.times.capacity() + s.tempos.capacity()) * sizeof(int32_t);
    state.counters["bytes_per_tempo"] = bytes / kTempoEvents;
    for (int32_t p : positions)
        if (s.oursRoundTrip(p) != s.peerRoundTrip(p)) {
            state.SkipWithError("the two disagree");
            return;
        }
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t p : positions)
            sum += Ours ? s.oursRoundTrip(p) : s.peerRoundTrip(p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

void BM_SequenceOurs(benchmark::State& state) { run<true>(state, song().sequence); }
void BM_SequencePeer(benchmark::State& state) { run<false>(state, song().sequence); }
void BM_RandomOurs(benchmark::State& state) { run<true>(state, song().scattered); }
void BM_RandomPeer(benchmark::State& state) { run<false>(state, song().scattered); }

BENCHMARK(BM_SequenceOurs)->Name("ticks_ms_sequence/ours_segment_cache")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SequencePeer)->Name("ticks_ms_sequence/std_upper_bound")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RandomOurs)->Name("ticks_ms_random/ours_segment_cache")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RandomPeer)->Name("ticks_ms_random/std_upper_bound")->Unit(benchmark::kMicrosecond);

}  // namespace
