/*
 * Renders a stretch of the song offline into a new 16-bit file and makes the event records that
 * play it. mixdown_audio_range picks a path, creates the file and runs the engine, which hands its
 * output block by block to write_mixdown_bytes; the finished file then enters the pool with one
 * segment. The two sides meet through g_target, so one render can run at a time.
 * make_part_audio_events is independent of this and needs just a part with data and a segment.
 */
#include "audio/commands/mixdown.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/system/audio_engine_calls.h"
#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/files/audio_files.h"
#include "audio/pool/audio_pool.h"
#include "audio/system/audio_system.h"
#include "audio/tracks/channel_records.h"
#include "audio/recording/record_paths.h"
#include "audio/system/tick_conversion.h"
#include "shell/devices/device_registry.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/records.h"

namespace {

constexpr int32_t kTextMixdownName = 15478;   // the new part's name, and the file's

// The file the engine's writer fills, frame after frame.
struct MixdownTarget {
    int32_t file = -1;
    int32_t position = 0;
    // Two bytes a sample: 2 for mono, 4 for stereo.
    int32_t frame_bytes = 2;
    int32_t limit = 0;   // frames of the range: the engine renders to the end of its last block
    bool failed = false;
};
// The engine's callback gets no context of its own, so the target is passed through this pointer.
// It is set only while SM_processOffline runs.
MixdownTarget* g_target = nullptr;

int16_t write_mixdown_bytes(int16_t which, void* bytes, int32_t count)
{
    if (g_target == nullptr || which != 0) return 0;
    // Clips the block to what the range still needs. With limit 1000, position 900 and 1024 stereo
    // bytes, 100 of the 256 frames are written; later blocks then write nothing and still return
    // 1.
    const int32_t frames = std::min(count / g_target->frame_bytes, g_target->limit - g_target->position);
    if (frames > 0 && write_audio_frames(g_target->file, &g_target->position, frames, bytes) != frames) {
        g_target->failed = true;
        return 0;
    }
    return 1;
}

// The path of the new file: the track channel's record folder (the folder dialog when it has
// none), named after the mixdown, made unique.
bool mixdown_path(const TrackRecord* track, char* path)
{
    // A stereo track has channel -1, which has no record of its own, so channel 0 is looked up for
    // it.
    const AudioChannelRecord* r = find_device_channel(track->device, track->channel >= 0 ? track->channel : 0);
    const int16_t slot = r != nullptr ? r->slot : 0;
    const char* name = get_message_text(kTextMixdownName);
    std::snprintf(path, kRecordPathChars + 1, "%s.WAV", name != nullptr && name[0] != '\0' ? name : "Mixdown");
    // The name comes from a translatable text and may hold characters a file name cannot, so it is
    // cleaned before the folder is put in front.
    clean_file_name(path);
    return prepare_record_path(path, nullptr, slot, nullptr) != 0;
}

}  // namespace

int16_t mixdown_audio_range(int32_t from, int32_t to, const TrackRecord* track, AudioSegment** made)
{
    *made = nullptr;
    if (track == nullptr || from < 0 || to <= from || audio_system == nullptr || !audio_system->engineOpen) return 0;
    DeviceRecord* device = find_device(track->device);
    if (device == nullptr) return 0;
    const auto rate = static_cast<int32_t>(audio_system->rate);
    const int32_t start = ticks_to_samples(from, rate), end = ticks_to_samples(to, rate);
    // Two different ticks can fall on the same sample, so the range is tested again after the
    // conversion.
    if (end <= start) return 0;
    const bool stereo = (track->flags75 & kRecordStereo) != 0;
    char path[kRecordPathChars + 1] = {};
    if (!mixdown_path(track, path)) return 0;

    MixdownTarget target;
    target.file = create_new_audio_file(path, rate, stereo ? 2 : 1, 2);
    if (target.file < 0) return 0;
    target.frame_bytes = stereo ? 4 : 2;
    target.limit = end - start;
    SmOfflineRecord job{};
    job.write = write_mixdown_bytes;
    job.start = start;
    job.end = end;
    job.sourceRate = job.targetRate = static_cast<uint32_t>(rate);
    job.sampleBytes = 2;
    job.mono = stereo ? 0 : 1;
    job.interleaved = 1;
    job.littleEndian = 1;
    g_target = &target;
    const int32_t rendered = audio_engine.SM_processOffline(&job);
    // The target lives on this function's stack, so the pointer must not outlast the run.
    g_target = nullptr;
    // finish_audio_file stands on the left so that it runs after a failed write too; the file has
    // to be finished before it is deleted below.
    const bool written = finish_audio_file(target.file) == 0 && !target.failed;
    if (rendered <= 0 || !written || target.position <= 0) {
        delete_audio_file(path);
        return 0;
    }
    DevicePath where{device, path};
    // The length given is the count of frames really written, which may be less than the range.
    AudioSegment* segment = create_audio_file_with_segment(track->device, target.position, &where, 1, stereo ? 1 : 0);
    if (segment == nullptr) {
        delete_audio_file(path);
        return 0;
    }
    segment->rate = rate;
    remember_recorded_file(path);
    *made = segment;
    return 1;
}

int16_t make_part_audio_events(TrackRecord* part, const AudioSegment* segment)
{
    if (part == nullptr || part->data == nullptr || segment == nullptr) return 0;
    const uint8_t channel = static_cast<uint8_t>(part->channel >= 0 ? part->channel & 0x3F : 0);
    const bool stereo = segment->file != nullptr && (segment->file->flags2 & kFileStereo) != 0;
    PackedEvent main{};
    main.data1 = channel;
    set_packed_position(main, 0);
    main.status = kAudioStatus;
    // The segment id is split over two records: id 0x1234 puts 0x12 here and 0x34 into the
    // continuation. The mask leaves seven high bits.
    main.data2 = static_cast<uint8_t>((segment->id >> 8) & 0x7F);
    PackedEvent cont{};
    // Bit 7 marks the continuation, bit 0 is stereo and bits 1 to 5 hold the low five channel
    // bits: channel 3 in stereo gives 0x80 | 1 | 6 = 0x87.
    cont.data1 = static_cast<uint8_t>(0x80 | (stereo ? 1 : 0) | ((channel & 0x1F) << 1));
    cont.position[0] = static_cast<uint8_t>(segment->id);
    PackedEvent end{};
    set_end_record(end);
    PackedEvent* at = put_packed(part->data, main);
    if (at != nullptr) at = put_packed(at, cont);
    if (at != nullptr) at = put_packed(at, end);
    if (at == nullptr) {
        // An end record at the front again hides whatever was already written behind it.
        set_end_record(*part->data);
        return 0;
    }
    // Writing may have linked further blocks, so the chain is walked to find the last one. It can
    // end in null or in dummy_block.
    EventBlock* last = block_of_payload(part->data);
    while (last->forward != nullptr && last->forward != &dummy_block) last = last->forward;
    part->last_block = last;
    return 1;
}
