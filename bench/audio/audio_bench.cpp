// The audio data's song-change cost on the main thread.
// - play_lists/ours_full_rebuild: notify_devices_song_changed after one edit that touches
//   every channel (the left locator moves) on 32 channels with 4,000 audio events over 200
//   tempo changes. Printed as percent_of_frame, the share of the 40 ms frame tick (goal: under
//   10%, 4 ms).
// - play_lists/ours_unchanged_pass: the same call when nothing changed (goal: under 1%,
//   0.4 ms).
// - ticks_to_samples/ours: ascending conversions through the shared converter over the same
//   map, as conversions_per_second (goal: over 10 million). Peer ticks_to_samples/sorted_vector:
//   the same sums after std::upper_bound over a sorted vector of the stretch starts.
// - channel_usage/ours_refresh: refresh_channel_usage over the same 32 audio tracks and 4,000
//   audio events, in milliseconds (goal: under 1 ms).
// - pool/ours_read_song_pool: a song's pool chunk of 2,000 files and 16,000 segments read into
//   an emptied pool, each file matched by path against the files read before it, in
//   milliseconds (goal: under 100 ms). It empties the pool, so it is registered last.
// - rebuild_allocations: what a full rebuild that fits the scratch list allocates, by the
//   counting operator new and a counting memory hook (0 expected).

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "audio/tracks/audio_events.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/tracks/channel_usage.h"
#include "audio/pool/pool_file.h"
#include "audio/tracks/channel_records.h"
#include "audio/tracks/play_lists.h"
#include "audio/system/tick_conversion.h"
#include "audio/system/time_converter.h"
#include "audio/files/audio_file_io.h"
#include "services/memory.h"
#include "shell/devices/device_registry.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/time/bar_position.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"
#include "song/model/records.h"
#include "song/time/tempo_map.h"

namespace {

// Builds one song in memory and times the audio code that works on it. Nearly all benchmarks share
// the static Song returned by song(): the first one to run pays for its construction, before its
// timed loop, and the rest find it as their predecessors left it. The left locator is the state
// that moves between passes, since play list work is provoked by changing it and notifying the
// devices. The pool benchmark replaces the device's handler and the audio stores for good, so
// nothing that needs the original song may run after it.
constexpr int kChannels = 32;
constexpr int kEvents = 4000;
constexpr int kTempoChanges = 200;
constexpr int32_t kEventSpacing = 96;            // ticks between the events of a channel
// 125 events per channel, each 192 ticks after the last, give 24,000 ticks.
constexpr int32_t kSongTicks = kEvents / kChannels * kEventSpacing * 2;
constexpr double kFrameSeconds = 0.040;

// Since 7919 and 120000 share no factor, the 200 tempos all differ, from 60000 up to at most
// 179999. For example k = 16 gives 126704 % 120000 + 60000 = 66704.
int32_t tempo_of(int k) { return 60000 + (k * 7919) % 120000; }

// Requests that went through the memory hook. They end in calloc, which the counting operator new
// does not see, so the two counts can be added without counting anything twice.
int64_t memory_requests = 0;
void* counting_allocate(std::size_t bytes)
{
    ++memory_requests;
    return std::calloc(1, bytes);
}
// The last hook reports a constant 2^30, whatever has been allocated.
const MemoryHooks counting_hooks{counting_allocate, [](void* b) { std::free(b); }, [] { return int64_t{1} << 30; }};

// At namespace scope so that the captureless left_locator lambda can read it while moved_locator
// changes it.
int32_t left = 0;

struct Song {
    Song()
    {
        // The hooks go in before the song memory is set up, so that its requests already pass
        // through counting_allocate.
        set_memory_hooks(&counting_hooks);
        init_song_memory();
        reset_song_time();
        master_track_switch = 1;
        create_arrangement(0);
        current_arrangement = 0;
        free_tempo_map(0);
        create_tempo_map(0);
        // place is the write position in the map: each node_to_map_record call returns where the
        // next record goes, so the tempo changes must be written in ascending order.
        auto* place = reinterpret_cast<TempoMapRecord*>(arrangement_table.tempo_maps[0]);
        EventNode node{};
        node.next = &node;
        node.status = kMapTempo;
        // One node is reused for all the changes, 120 ticks apart: k = 0 lies at tick 0 and k =
        // 199 at 23,880. The peer benchmark relies on that first change at 0.
        for (int k = 0; k < kTempoChanges; ++k) {
            node.position = k * (kSongTicks / kTempoChanges);
            set_node_tempo(node, tempo_of(k));
            place = node_to_map_record(&node, place);
        }
        EventNode tail{};
        node_to_map_record(&tail, place);

        DeviceRecord t{};
        t.key = kAudioDeviceKey;
        t.sampleRate = 44100;
        // Answers 1 to every message without doing anything, so the play list timings hold no
        // device work.
        t.handler = [](DeviceMessage*) -> int32_t { return 1; };
        DeviceRecord* d = create_device(t);
        // Spreads the 128 entries over the 32 channels that exist: entry 37 gives channel 5.
        for (int i = 0; i < 128; ++i) d->mapB[i] = static_cast<uint8_t>(i % kChannels);
        for (int c = 0; c < kChannels; ++c) add_audio_channel(kAudioDeviceKey, static_cast<int16_t>(c));
        create_play_list_nodes();
        rebuild_play_list_heads();
        // The left locator is 0 or 960, so it stays below the right one, fixed at 12,000.
        arrangement_link.left_locator = [] { return left; };
        arrangement_link.right_locator = [] { return kSongTicks / 2; };

        AudioSegment* first = create_audio_file_with_segment(kAudioDeviceKey, 4000000, nullptr, 1, 0);
        std::vector<AudioSegment*> segments{first};
        // With the first one this makes 64 segments of one file. The last starts at 63,000 and
        // ends at 72,300, far inside the file's length of 4,000,000.
        for (int i = 1; i < 64; ++i) {
            AudioSegment* s = add_audio_segment(first->file);
            s->start = i * 1000;
            s->end = s->start + 3000 + i * 100;   // overlapping the next event now and then
            segments.push_back(s);
        }
        for (int c = 0; c < kChannels; ++c) {
            TrackRecord source = track_template;
            source.track_class = kTrackClassAudio;
            source.channel = static_cast<int8_t>(c);
            source.device = kAudioDeviceKey;
            TrackRecord* track = new_track(&source, 0, static_cast<int16_t>(count_tracks(0) + 1));
            // The part begins as a copy of its track's record, which gives it the same class,
            // channel and device.
            TrackRecord* p = alloc_track();
            *p = *track;
            // The copy also took over the track's links and extensions pointer. They are cleared
            // so that the part does not point into the track's neighbours or share its extensions.
            p->next = p->prev = p->part_back = p->part_next = nullptr;
            p->extensions = nullptr;
            p->start = c;
            p->length = kSongTicks;
            PackedEvent* data = new_packed_stream(kPurposePartData);
            PackedEvent* at = data;
            for (int e = 0; e < kEvents / kChannels; ++e) {
                // Starts each channel at another segment and wraps at 64: channel 2, event 60
                // takes (14 + 60) % 64 = 10. With 125 events, every channel uses each segment at
                // least once.
                const AudioSegment* s = segments[(c * 7 + e) % segments.size()];
                // An audio event takes two records, because the segment id is split: its high byte
                // goes here, its low byte into the 0x80 record that must follow directly. Id 300
                // becomes 1 and 44.
                PackedEvent m{static_cast<uint8_t>(c), {}, kAudioStatus, static_cast<uint8_t>(s->id >> 8)};
                set_packed_position(m, e * kEventSpacing * 2);
                at = put_packed(at, m);
                at = put_packed(at, PackedEvent{0x80, {static_cast<uint8_t>(s->id), 0, 0}, 0, 0});
            }
            PackedEvent end{};
            set_end_record(end);
            put_packed(at, end);
            p->data = data;
            p->last_block = block_of_payload(data);
            set_part_track(p, 0, track->track_number, p->start);
        }
        // Runs once all the parts are in place. The notification after it builds the play lists a
        // first time, so no benchmark times that initial build.
        rebuild_audio_event_list(0);
        notify_devices_song_changed();
    }
};

// The song is built on the first call and never again. Benchmarks call this ahead of their timed
// loop to keep the construction out of the result.
Song& song()
{
    static Song s;
    return s;
}

// Toggles the left locator between 0 and 960, so each call differs from the one before and the
// lists cannot count as unchanged. Two calls bring back the earlier state.
void moved_locator()
{
    left = left == 0 ? kEventSpacing * 10 : 0;
    notify_devices_song_changed();
}

void play_lists_full_rebuild(benchmark::State& state)
{
    song();
    for (auto _ : state) moved_locator();
    // The inverted rate is the time per iteration divided by this value. One percent of the frame
    // is 0.4 ms, so a pass of 2 ms prints as 5.
    state.counters["percent_of_frame"] =
        benchmark::Counter(kFrameSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(play_lists_full_rebuild)->Name("play_lists/ours_full_rebuild")->Unit(benchmark::kMillisecond);

void play_lists_unchanged(benchmark::State& state)
{
    song();
    // An untimed pass first takes in whatever change is still pending, so the loop sees only
    // unchanged ones.
    notify_devices_song_changed();
    for (auto _ : state) notify_devices_song_changed();
    state.counters["percent_of_frame"] =
        benchmark::Counter(kFrameSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(play_lists_unchanged)->Name("play_lists/ours_unchanged_pass")->Unit(benchmark::kMillisecond);

constexpr int kConversions = 100000;

void ticks_to_samples_ours(benchmark::State& state)
{
    song();
    int64_t sum = 0;
    for (auto _ : state) {
        // The previous iteration ended at the song's last ticks; dropping the cache lets every
        // ascending run start from the same state.
        shared_time_converter().dropCache();
        // The product needs 64 bits: 99,999 * 24,000 is over 2.3 billion, more than int32_t holds.
        // Ticks run from 0 to 23,999, about four conversions to each.
        for (int i = 0; i < kConversions; ++i) sum += ticks_to_samples(static_cast<int32_t>(int64_t{i} * kSongTicks / kConversions), 44100);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["conversions_per_second"] =
        benchmark::Counter(kConversions, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ticks_to_samples_ours)->Name("ticks_to_samples/ours");

void ticks_to_samples_peer(benchmark::State& state)
{
    song();
    // The stretch starts in sub-ticks, their tempos and the samples up to each.
    std::vector<double> starts;
    std::vector<int32_t> tempos;
    std::vector<double> samples;
    // Samples are sub-ticks * factor / tempo, with 40 sub-ticks to a tick: 384 ticks at tempo
    // 120000 are 15,360 sub-ticks and give 22,050 samples.
    const double factor = 44100 * 3.90625;
    double total = 0;
    for (const TempoMapRecord* r = current_tempo_map(); r != nullptr; r = next_map_record(r, kMapTempo)) {
        if (r->kind != kMapTempo) continue;
        // Closes the stretch that ends at this record, using that stretch's own tempo, which is
        // still the last one stored. The first record has no stretch before it.
        if (!starts.empty()) total += (r->position * 40.0 - starts.back() + 0.49999) * factor / tempos.back();
        starts.push_back(r->position * 40.0);
        tempos.push_back(tempo_value(r));
        samples.push_back(total);
    }
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kConversions; ++i) {
            const double s = static_cast<double>(int64_t{i} * kSongTicks / kConversions) * 40.0;
            // upper_bound finds the first start beyond s, so the stretch holding s is the one
            // before. A position exactly on a start belongs to the new stretch: s = 4800 gives k =
            // 1. The start at 0 keeps k from going below zero.
            const size_t k = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), s) - starts.begin()) - 1;
            sum += static_cast<int32_t>(samples[k] + (s - starts[k] + 0.49999) * factor / tempos[k]);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["conversions_per_second"] =
        benchmark::Counter(kConversions, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ticks_to_samples_peer)->Name("ticks_to_samples/sorted_vector");

void rebuild_allocations(benchmark::State& state)
{
    song();
    moved_locator();
    moved_locator();   // both locator states have filled the scratch list once
    uint64_t during = 0;
    int64_t requests = 0;
    for (auto _ : state) {
        const uint64_t before = bench::thread_allocations();
        const int64_t before_requests = memory_requests;
        moved_locator();
        during += bench::thread_allocations() - before;
        requests += memory_requests - before_requests;
    }
    // A plain total over all iterations, not an average, so a single allocation in any rebuild
    // shows up.
    state.counters["rebuild_allocations"] = static_cast<double>(during + static_cast<uint64_t>(requests));
}
// An even count, so each of the two locator states is rebuilt ten times.
BENCHMARK(rebuild_allocations)->Name("rebuild_allocations/ours")->Iterations(20);

void channel_usage_refresh(benchmark::State& state)
{
    song();
    // Created once outside the loop, so only the refresh is timed.
    AudioChannelUsage* usage = new_channel_usage(0);
    for (auto _ : state) refresh_channel_usage(usage);
    free_channel_usage();
}
BENCHMARK(channel_usage_refresh)->Name("channel_usage/ours_refresh")->Unit(benchmark::kMillisecond);

constexpr int kPoolFiles = 2000;
// Segment ids run from 0 to 16000: 16,000 segments are as many as a song can name.
constexpr int kSegmentsPerFile = 8;

// Writes the low bytes of v, most significant first: 2000 in two bytes becomes 07 D0.
void append_be(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The "A100" chunk's body: settings, one body of kPoolFiles files, the end.
std::vector<uint8_t> song_pool_bytes()
{
    std::vector<uint8_t> out;
    // Each header is 16 bytes: tag, version, count and size. tag and version must have at least
    // four characters.
    const auto header = [&](const char* tag, const char* version, uint32_t count, uint32_t size) {
        out.insert(out.end(), tag, tag + 4);
        out.insert(out.end(), version, version + 4);
        append_be(out, count, 4);
        append_be(out, size, 4);
    };
    header("ASET", "A140", 1, kDeviceSettingsImage);
    std::vector<uint8_t> settings(kDeviceSettingsImage, 0);
    put_be16(settings.data() + 108, kAudioDeviceKey);
    out.insert(out.end(), settings.begin(), settings.end());
    // The size covers only the fixed fields appended next, 16 bytes in all; the files and their
    // segments follow uncounted.
    header("NOIS", "A140", 1, kPoolBodyHeader);
    append_be(out, kAudioDeviceKey, 2);
    append_be(out, kPoolFiles, 2);
    append_be(out, kStoredFileRecord, 4);
    append_be(out, kStoredFileImage, 4);
    append_be(out, kStoredSegmentImage, 4);
    int16_t id = 0;
    for (int f = 0; f < kPoolFiles; ++f) {
        append_be(out, kSegmentsPerFile, 4);
        uint8_t image[kStoredFileImage] = {};
        // The file image holds the device key in the upper four bits of this byte, whereas a
        // segment image holds it as a plain byte.
        image[16] = kAudioDeviceKey << 4;
        put_be32(image + 20, 441000);
        // Every path is different, so no file matches an earlier one. The name takes 19 bytes with
        // its terminator and fits the 32.
        std::snprintf(reinterpret_cast<char*>(image + 46), 32, "C:\\k\\take%05d.wav", f);
        out.insert(out.end(), image, image + kStoredFileImage);
        // id runs on across the files, so ids stay unique in the song: file 3, segment 2 gets 3 *
        // 8 + 2 = 26.
        for (int k = 0; k < kSegmentsPerFile; ++k, ++id) {
            uint8_t seg[kStoredSegmentImage] = {};
            seg[16] = kAudioDeviceKey;
            put_be16(seg + 20, static_cast<uint16_t>(id));
            put_be32(seg + 22, static_cast<uint32_t>(k * 1000));
            put_be32(seg + 26, static_cast<uint32_t>(k * 1000 + 20000));
            put_be32(seg + 30, 44100);
            put_be32(seg + 60, 0x7FFFFF);
            out.insert(out.end(), seg, seg + kStoredSegmentImage);
        }
    }
    header("AEND", "A140", 0, 0);
    return out;
}

// The paths in the chunk name files this benchmark never creates, so opening one and loading its
// overview are simply answered with 1. These two are tested before the range check, which could
// otherwise pass them on to audioFileMessages.
int32_t pool_device(DeviceMessage* m)
{
    if (m->code == kMsgLocateAndOpen || m->code == kMsgLoadOverview) return 1;
    return m->code >= kMsgOpenPath ? audioFileMessages(m) : 1;
}

void read_song_pool_chunk(benchmark::State& state)
{
    song();
    create_audio_data_stores();
    create_audio_file_stores();
    // The song's own handler answers 1 to everything and would never reach audioFileMessages. It
    // is not put back afterwards.
    find_device(kAudioDeviceKey)->handler = pool_device;
    const std::vector<uint8_t> bytes = song_pool_bytes();
    int16_t chunks = 0;
    for (auto _ : state) chunks = read_song_pool_bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    int files = 0;
    // Counts the list as the last read left it, not a sum over the iterations.
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) ++files;
    state.counters["files"] = files;
    state.counters["chunks"] = chunks;
}
BENCHMARK(read_song_pool_chunk)->Name("pool/ours_read_song_pool")->Unit(benchmark::kMillisecond);

} // namespace
