// A partner's pool image of an audio part as the sharing pass reads it: through the temp
// part file and the song file stream into the pool's part reader. The temp file is gone
// after, the song's path and the selection are as before; the files with segments that were
// read, written as the part's pool data and read into an empty pool the same way, come back
// the same when written and read once more.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/fuzz/host_memory_figures.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/audio_installation.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/pool_file.h"
#include "editors/arrangement/shared_transfer.h"
#include "platform/base/fuzz/fuzz_folder.h"
#include "shell/devices/device_registry.h"
#include "song/files/file_stream.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"

namespace {

constexpr int16_t kDeviceKey = 6;

int32_t pool_device(DeviceMessage* m)
{
    if (m->code == kMsgLocateAndOpen || m->code == kMsgLoadOverview) return 1;
    return m->code >= kMsgOpenPath ? audioFileMessages(m) : 0;
}

// An audio part with no events of its own, on the one track of arrangement 0.
TrackRecord* prepare()
{
    static TrackRecord* part = nullptr;
    if (part != nullptr) return part;
    static const std::string home = fuzz_folder::host_path("home");
    if (mkdir(home.c_str(), 0700) != 0) std::abort();
    setenv("LUMISEL_HOME", home.c_str(), 1);
    init_block_manager();
    create_audio_data_stores();
    create_audio_file_stores();
    install_audio_data_links();
    DeviceRecord t{};
    t.key = kDeviceKey;
    t.sampleRate = 44100;
    t.handler = pool_device;
    create_device(t);
    if (create_arrangement(0) != 1) std::abort();
    current_arrangement = 0;
    TrackRecord source = track_template;
    source.track_class = kTrackClassAudio;
    source.device = kDeviceKey;
    TrackRecord* track = new_track(&source, 0, 1);
    part = alloc_track();
    if (track == nullptr || part == nullptr) std::abort();
    *part = *track;
    part->next = part->prev = part->part_back = part->part_next = nullptr;
    part->extensions = nullptr;
    part->start = 0;
    part->length = 1536;
    part->data = new_packed_stream(kPurposePartData);
    PackedEvent end{};
    set_end_record(end);
    put_packed(part->data, end);
    part->last_block = block_of_payload(part->data);
    if (set_part_track(part, 0, track->track_number, 0) == 0) std::abort();
    std::snprintf(song_file_path, sizeof song_file_path, "/songs/mine.all");
    return part;
}

// The files that have segments, as a part's pool data carries only those.
std::string pool_text()
{
    std::string out;
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
        if (f->first_segment == nullptr) continue;
        char path[261] = {};
        get_audio_file_path(f, path);
        out += std::string(path) + "|" + std::to_string(f->length) + ":";
        for (AudioSegment* s = f->first_segment; s != nullptr; s = s->next)
            out += std::to_string(s->id) + "@" + std::to_string(s->start) + "-" + std::to_string(s->end) + "/" +
                   std::to_string(s->rate) + " ";
        out += "\n";
    }
    return out;
}

std::vector<int16_t> segment_ids()
{
    std::vector<int16_t> ids;
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next)
        for (AudioSegment* s = f->first_segment; s != nullptr; s = s->next) ids.push_back(s->id);
    return ids;
}

void read_image(const uint8_t* data, int32_t size, TrackRecord* part)
{
    read_part_temp_file(data, size, part);
    if (std::filesystem::exists(sharing_temp_path("tempxxxx.prt"))) std::abort();
    if (std::strcmp(song_file_path, "/songs/mine.all") != 0) std::abort();
    if ((part->flags & kRecordSelected) != 0) std::abort();
}

// The pool's files with segments written as a part's pool data and read into an empty pool
// through the same path; the pool as it is then.
std::string written_and_read(TrackRecord* part)
{
    std::vector<uint8_t> bytes;
    divert_file_stream_writes(&bytes);
    write_part_pool(segment_ids());
    divert_file_stream_writes(nullptr);
    clear_pool_for_loading();
    read_image(bytes.data(), int32_t(bytes.size()), part);
    return pool_text();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    TrackRecord* part = prepare();
    clear_pool_for_loading();
    read_image(data, int32_t(size), part);
    if (!pool_text().empty()) {
        // The reader folds segments that its bounds checks made equal, so the first writing is
        // the one that must then come back unchanged.
        const std::string once = written_and_read(part);
        if (once.empty()) std::abort();
        const std::string twice = written_and_read(part);
        if (twice != once) {
            std::fprintf(stderr, "read:\n%s\nread again:\n%s\n", once.c_str(), twice.c_str());
            std::abort();
        }
    }
    clear_pool_for_loading();
    return 0;
}
