/*
 * Builds new audio parts for imported files and puts them on a track. import_part_track finds or
 * makes the track, copy_track_as_part and start_import_part turn a copy of its record into a part
 * with a first event block, put_import_event appends events, and finish_import_part ends the data,
 * rounds the length and places the part. The order matters: each put_import_event writes at the
 * position the previous one returned, and finish_import_part takes the last of them. Once
 * finish_import_part has returned false, the part is freed and must not be touched.
 */
#include "audio/commands/import_parts.h"

#include <algorithm>
#include <cstring>

#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_pool.h"
#include "audio/system/audio_system.h"
#include "audio/tracks/play_lists.h"
#include "sequencer/playback.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/records.h"
#include "song/time/bar_position.h"

TrackRecord* create_import_audio_track(int16_t stereo, int16_t key, const char* name)
{
    TrackRecord* made = nullptr;
    if (current_arrangement >= 0) {
        // The template is shared, so its class and device are borrowed for this one call and put
        // back below; otherwise later tracks made from it would inherit them.
        const uint8_t saved_class = track_template.track_class;
        const int16_t saved_device = track_template.device;
        track_template.track_class = kTrackClassAudio;
        track_template.device = key;
        made = new_track(&track_template, current_arrangement, static_cast<int16_t>(count_tracks(current_arrangement) + 1));
        track_template.track_class = saved_class;
        track_template.device = saved_device;
    }
    if (made == nullptr) {
        show_audio_text(kTextNoAudioTrackMade);
        return nullptr;
    }
    made->track_class = kTrackClassAudio;
    made->device = key;
    std::memset(made->name, 0, sizeof made->name);
    std::strncpy(made->name, name, sizeof made->name - 1 < 12 ? sizeof made->name - 1 : 12);
    made->channel = static_cast<int8_t>(stereo != 0 ? -1 : 0);
    return made;
}

bool refuses_import_part(const TrackRecord* track)
{
    if (track == nullptr || track->channel == -1 || (track->flags75 & kRecordStereo) == 0) return false;
    show_audio_text(kTextStereoPairTrack);
    return true;
}

TrackRecord* import_part_track(TrackRecord* track, const AudioFileRecord* file, int16_t key, const char* name)
{
    // The selection is asked only when no track was given. A given track that is not an audio
    // track goes straight on to a new one.
    if (track == nullptr && arrangement_link.first_selected_track != nullptr && current_arrangement >= 0)
        track = arrangement_link.first_selected_track(current_arrangement);
    if (track != nullptr && is_audio_record(track)) return track;
    const int16_t stereo = file != nullptr && (file->flags2 & kFileStereo) != 0 ? 1 : 0;
    return create_import_audio_track(stereo, key, name);
}

TrackRecord* copy_track_as_part(const TrackRecord* track)
{
    TrackRecord* part = alloc_track();
    if (part == nullptr) return nullptr;
    *part = *track;
    // The copy took over the track's own links and data pointer. Left in place, they would tie the
    // part to the track's lists and events.
    part->next = part->prev = part->part_back = part->part_next = nullptr;
    part->extensions = nullptr;
    part->data = nullptr;
    part->last_block = nullptr;
    return part;
}

bool start_import_part(TrackRecord* part, AudioFileRecord* file, int32_t position)
{
    // The block is fetched before a field of the part changes, so a false result leaves the record
    // as it was.
    PackedEvent* data = new_packed_stream(kPurposePartData);
    if (data == nullptr) return false;
    part->data = data;
    part->last_block = block_of_payload(data);
    part->flags |= kRecordSelected;
    part->start = position;
    part->length = kImportPartLength;
    part->lead_offset = 0;
    char name[kFileNameChars + 2] = {};
    get_audio_file_name(file, name);
    // The record's name stays terminated: as much of the first 10 characters as it holds.
    std::memset(part->name, 0, sizeof part->name);
    std::strncpy(part->name, name, std::min<size_t>(10, sizeof part->name - 1));
    return true;
}

PackedEvent* put_import_event(PackedEvent* at, TrackRecord* part, uint8_t channel, int32_t position,
                              const AudioSegment* segment, uint8_t continuation)
{
    PackedEvent main{};
    main.data1 = static_cast<uint8_t>(channel & 0x7F);
    set_packed_position(main, position);
    main.status = kAudioStatus;
    // Remembers where the main record went, because the segment id is set there only after the
    // records behind it exist.
    PackedEvent* written = at;
    at = put_packed(at, main);
    if (at != nullptr && is_time_locked(part)) {
        PackedEvent time{};
        time.data1 = kContinuationMark;
        at = put_packed(at, time);
    }
    PackedEvent cont{};
    cont.data1 = continuation;
    if (at != nullptr) at = put_packed(at, cont);
    if (at == nullptr) return nullptr;
    // The end record behind the event lets the id be set over a block link.
    PackedEvent end{};
    set_end_record(end);
    put_packed(at, end);
    set_event_segment_id(written, segment->id, part);
    // This is the place of the end record, not the one behind it, so the next event overwrites
    // that end and the stream stays ended after each event.
    return at;
}

bool finish_import_part(TrackRecord* part, PackedEvent* at, const TrackRecord* track, bool nearest)
{
    PackedEvent end{};
    set_end_record(end);
    if (put_packed(at, end) == nullptr) {
        free_part(part);
        return false;
    }
    scan_part_end(part, true);
    // Read after the scan, since start_import_part had set only a provisional length.
    int32_t end_tick = part->start + part->length;
    if (nearest) {
        int16_t numerator = 4, denominator = 4;
        position_to_bar(current_arrangement, end_tick, &numerator, &denominator, nullptr);
        // Half a bar in ticks: 4/4 gives 4 * 768 / 4 = 768 and 6/8 gives 6 * 768 / 8 = 576. With
        // bars at 0 and 1536, an end at 1000 becomes 1768 and so rounds to 1536.
        if (denominator > 0) end_tick += numerator * 768 / denominator;
    }
    const int32_t bar = position_to_bar(current_arrangement, end_tick, nullptr, nullptr, nullptr);
    // A bar line at or before the start would leave a part of no length, so the scanned length
    // then stays.
    if (bar > part->start) {
        cut_audio_events_at(part, bar, part->length);
        part->length = bar - part->start;
    }
    if (set_part_track(part, current_arrangement, track->track_number, part->start) == 0) {
        // The part's audio events go first, as they refer to the record freed next.
        remove_part_audio_events(part);
        free_part(part);
        return false;
    }
    // Removing before adding keeps an event of this part from being listed twice.
    remove_part_audio_events(part);
    add_part_audio_events(part);
    apply_audio_event_changes();
    notify_devices_song_changed();
    arrangement_redraw_bits |= 1;
    return true;
}
