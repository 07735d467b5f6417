// A song of 16 arrangements, each of 4 tracks with 4 parts of 15,625 events (1,000,000 events,
// about 6 MB on disk), saved with save_song and loaded with load_song, against the floor:
// writing the same bytes through FFileStream in pieces of the song stream's buffer size, and
// reading them back the same way. Loading includes setting the earlier song aside and
// releasing it; saving includes the temporary file and its rename, and so does the floor's
// write (a plain write of a new file). bytes_per_second is the file's size per iteration.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "framework/core/file_stream.h"
#include "platform/base/files.h"
#include "song/files/arrangement_section.h"
#include "song/model/event_block.h"
#include "song/files/file_stream.h"
#include "song/model/record_pool.h"
#include "song/files/song_file.h"

namespace {

constexpr int kArrangementsUsed = 16;
constexpr int kTracks = 4;
constexpr int kPartsPerTrack = 4;
constexpr int kEvents = 1000000;
constexpr int kEventsPerPart = kEvents / (kArrangementsUsed * kTracks * kPartsPerTrack);

const std::string song_path = plat::fs::temp_folder() + "lumisel-song-file-bench.all";
const std::string floor_path = plat::fs::temp_folder() + "lumisel-song-file-bench-floor.all";

TrackRecord* add_record(int16_t slot, bool part, int16_t track, int32_t start)
{
    auto* r = static_cast<TrackRecord*>(pool_alloc(track_pool));
    *r = track_template;
    r->next = r->prev = r->part_back = r->part_next = nullptr;
    r->data = nullptr;
    r->last_block = nullptr;
    r->extensions = nullptr;
    r->track_number = track;
    r->start = start;
    r->length = part ? kEventsPerPart * 12 : 0;
    r->track_class = kTrackClassMidi;
    r->arrangement = uint8_t(slot);
    std::snprintf(r->name, kTrackNameBytes, "%s %d", part ? "Part" : "Track", track);
    TrackRecord* tail = arrangement_table.heads[slot];
    while (tail->next != nullptr) tail = tail->next;
    r->prev = tail->prev;
    r->next = tail;
    tail->prev->next = r;
    tail->prev = r;
    return r;
}

// Notes every 12 ticks and the end record, in as many blocks as they need.
void give_events(TrackRecord* part, int events)
{
    EventBlock* first = alloc_event_blocks(kPurposePartData);
    clear_block_payload(first);
    EventBlock* block = first;
    int at = 0;
    for (int i = 0; i <= events; ++i, ++at) {
        if (at == kEventsPerBlock) {
            block = next_event_block(block);
            clear_block_payload(block);
            at = 0;
        }
        PackedEvent& e = reinterpret_cast<PackedEvent*>(block->payload)[at];
        if (i == events) {
            set_packed_position(e, kEndOfPart);
        } else {
            e.status = uint8_t(0x90 | (i & 15));
            e.data1 = uint8_t(36 + i % 60);
            e.data2 = uint8_t(1 + i % 127);
            set_packed_position(e, i * 12);
        }
    }
    part->data = reinterpret_cast<PackedEvent*>(first->payload);
    part->last_block = block;
}

int32_t quiet_space(const char*) { return 0x7FFFFFFF; }

struct Song {
    Song()
    {
        set_song_file_shell({[](int) { return std::string(); }, [](int) { return std::string(); }, [](const char*) {},
                             [](const char*, const char*, const char*) { return 1; }, quiet_space});
        init_block_manager();
        reset_song_settings();
        for (int16_t slot = 0; slot < kArrangementsUsed; ++slot) {
            new_arrangement(slot);
            for (int16_t t = 0; t < kTracks; ++t) add_record(slot, false, t, 0);
            for (int16_t t = 0; t < kTracks; ++t)
                for (int p = 0; p < kPartsPerTrack; ++p)
                    give_events(add_record(slot, true, t, p * kEventsPerPart * 12), kEventsPerPart);
            link_parts_to_tracks(slot, kSectionFormat);
        }
        std::strcpy(song_file_path, song_path.c_str());
        ok = save_song() == 1;
        FFileStream in;
        if (in.open(song_path.c_str(), FFileStream::kRead, false)) {
            bytes.resize(size_t(in.fileSize()));
            ok = ok && in.readBytes(bytes.data(), int32_t(bytes.size())) == int32_t(bytes.size());
        }
    }
    bool ok = false;
    std::vector<uint8_t> bytes;  // the song file
};

Song& song()
{
    static Song s;
    return s;
}

void BM_SaveOurs(benchmark::State& state)
{
    Song& s = song();
    if (!s.ok) state.SkipWithError("the song could not be saved");
    for (auto _ : state) {
        std::strcpy(song_file_path, song_path.c_str());
        if (save_song() != 1) state.SkipWithError("save_song failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}

void BM_SaveFloor(benchmark::State& state)
{
    Song& s = song();
    for (auto _ : state) {
        FFileStream out;
        plat::fs::remove_file(floor_path);
        if (!out.open(floor_path.c_str(), FFileStream::kWrite, true)) state.SkipWithError("no file");
        for (size_t at = 0; at < s.bytes.size(); at += kFileStreamBufferSize) {
            const int32_t n = int32_t(std::min<size_t>(kFileStreamBufferSize, s.bytes.size() - at));
            out.writeBytes(s.bytes.data() + at, n);
        }
        out.close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}

void BM_LoadOurs(benchmark::State& state)
{
    Song& s = song();
    if (!s.ok) state.SkipWithError("the song could not be saved");
    for (auto _ : state) {
        std::strcpy(song_file_path, song_path.c_str());
        if (load_song(true) != 1) state.SkipWithError("load_song failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}

void BM_LoadFloor(benchmark::State& state)
{
    Song& s = song();
    std::vector<uint8_t> buffer(kFileStreamBufferSize);
    for (auto _ : state) {
        FFileStream in;
        if (!in.open(song_path.c_str(), FFileStream::kRead, false)) state.SkipWithError("no file");
        int64_t total = 0;
        for (int32_t n; (n = in.readBytes(buffer.data(), kFileStreamBufferSize)) > 0;) total += n;
        benchmark::DoNotOptimize(total);
        in.close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}

}  // namespace

BENCHMARK(BM_SaveOurs)->Name("song_save/ours_save_song")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFloor)->Name("song_save/ffilestream_write")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOurs)->Name("song_load/ours_load_song")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFloor)->Name("song_load/ffilestream_read")->Unit(benchmark::kMillisecond);
