/*
 * Connects the audio code to the song, sequencer, shell and window code by filling their link
 * records, so that those can call it without depending on it. install_audio_data_links does all of
 * this in one pass, partly through the install routines of other units and partly with small
 * adapters that reorder, cast or drop arguments. Little audio work happens during the call itself;
 * the entries act later, when a part is edited, a song or part file is read or written, or the
 * transport starts.
 */
#include "audio/tracks/song_chunks.h"
#include "audio/audio_installation.h"

#include <algorithm>
#include <vector>

#include "audio/tracks/audio_events.h"
#include "audio/tracks/audio_options.h"
#include "audio/tracks/channel_usage.h"
#include "audio/tracks/envelope_players.h"
#include "audio/pool/pool_file.h"
#include "song/files/part_files.h"
#include "song/files/song_chunks.h"
#include "song/files/song_file.h"
#include "song/model/parts.h"
#include "audio/audio_links.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/pool/pool_operations.h"
#include "audio/recording/record_paths.h"
#include "audio/tracks/audio_players.h"
#include "audio/recording/audio_recording.h"
#include "audio/commands/mixdown.h"
#include "sequencer/part_mixdown.h"
#include "sequencer/transport_links.h"
#include "audio/tracks/channel_records.h"
#include "audio/pool/audio_records.h"
#include "audio/tracks/play_lists.h"
#include "audio/commands/audio_file_commands.h"
#include "audio/files/audio_file_search.h"
#include "audio/windows/audio_window_routines.h"
#include "audio/commands/offline_processing.h"
#include "audio/windows/pool_window.h"
#include "audio/pool/old_pool_chunks.h"
#include "audio/commands/wave_editor.h"
#include "shell/devices/device_registry.h"
#include "song/model/arrangement_link.h"
#include "song/model/part_packing.h"

namespace {

constexpr uint16_t kMarksBeforeTempoChange = 0x08;
// Holds the bit of the mask used before the change and 0x80 besides.
constexpr uint16_t kMarksAfterTempoChange = 0x88;

void refresh_part_events(TrackRecord* part)
{
    // Removing first keeps events that the list already holds for this part from being entered
    // twice.
    remove_part_audio_events(part);
    add_part_audio_events(part);
}

// The segment ids the audio events of the parts name, each once.
std::vector<int16_t> part_segment_ids(const std::vector<TrackRecord*>& parts)
{
    std::vector<int16_t> ids;
    for (TrackRecord* p : parts) {
        if (!is_audio_record(p)) continue;
        for (PackedEvent* e = next_audio_event_record(nullptr, p); e != nullptr; e = next_audio_event_record(e, p)) {
            const int16_t id = get_event_segment_id(e, p);
            // The linear search keeps the order of first use: events naming 4, 7, 4 give 4, 7.
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
    }
    return ids;
}

} // namespace

uint8_t audio_event_device_byte(const void* event)
{
    const auto* node = static_cast<const EventNode*>(event);
    const int16_t key = node->part != nullptr ? node->part->device : 0;
    // Device key 6 with channel 3 gives 0x63. Both values are cut to four bits, so a key of 18
    // would appear as 2; a node without a part gets device 0.
    return static_cast<uint8_t>((key & 0x0F) << 4 | (node->data1 & 0x0F));
}

void install_audio_data_links()
{
    // Record paths, recorded files and the audio files folder of the song.
    install_record_path_links();
    install_audio_recording_links();
    install_envelope_links();
    // Mixdown on an audio track renders through the engine into a new file of the pool.
    mixdown_links.mixdown_audio_range = [](int32_t from, int32_t to, const TrackRecord* track, const void** made) {
        // Starts as null, so the caller receives a null segment if the mixdown hands none back.
        AudioSegment* segment = nullptr;
        const int16_t done = mixdown_audio_range(from, to, track, &segment);
        *made = segment;
        return done;
    };
    mixdown_links.make_part_audio_events = [](TrackRecord* part, const void* segment) {
        // The link carries the segment untyped; the pointer must be one that the mixdown entry
        // above handed out, or another AudioSegment.
        return make_part_audio_events(part, static_cast<const AudioSegment*>(segment));
    };
    mixdown_links.set_redraw = [](uint8_t bits) { audio_record_links.set_arrangement_redraw(bits); };
    install_overview_links();
    register_audio_folder_chunk();
    // After the sample rate changed, the pool's files are offered for conversion.
    audio_system_links.check_files_for_rate = [](double) { convert_pool_sample_rate(kAudioSystemKey); };
    // The link names the record first and the part second, while audio_event_end takes them the
    // other way round.
    packing_link.audio_event_end = [](const PackedEvent* record, const TrackRecord* part) {
        return audio_event_end(part, record);
    };
    ArrangementLink& l = arrangement_link;
    l.audio_song_changed = notify_devices_song_changed;
    l.audio_rebuild_tracks = [](int16_t arrangement) { rebuild_audio_event_list(arrangement); };
    l.audio_adapt_channel = [](TrackRecord* part, const TrackRecord* track) { set_part_event_channels(part, track); };
    // A restarted part comes back into the list once; group members come with their group
    // part when the list is rebuilt.
    l.audio_add_events = [](TrackRecord* part, TrackRecord* group_part) {
        // With a group part given, nothing is done here, because the rebuild of the list brings
        // the members in.
        if (group_part == nullptr) refresh_part_events(part);
    };
    l.audio_remove_events = remove_part_audio_events;
    l.audio_refresh_events = refresh_part_events;
    l.audio_prepare_tempo_change = [] { clear_audio_list_marks(kMarksBeforeTempoChange); };
    l.audio_finish_tempo_change = [] { clear_audio_list_marks(kMarksAfterTempoChange); };
    device_registry_links.audio_event_device_byte = audio_event_device_byte;
    device_registry_links.count_device_channels = count_device_channels;
    audio_links.audio_control_bitmap = audio_control_bitmap;
    pool_window_links.file_date_text = file_date_text;
    pool_window_links.file_time_text = file_time_text;
    // The list is made here and not in audio_startup, although audio_data_shutdown destroys it.
    create_offline_undo_list();
    // An 'A300' body of 12 bytes is the wave editor's; the pool reader takes the others.
    song_chunk_owners.read_audio_chunk = [](const SongChunkHeader& h, int16_t version) {
        // The body length is count times size, so 1 x 12 and 3 x 4 both qualify. A negative count
        // is taken as 0, and the product is formed in 64 bits so that it cannot wrap. If the wave
        // editor's reader declines the chunk, the pool reader still gets it.
        if (chunk_kind(h.tag) == chunk_tag("A300") && int64_t{std::max<int16_t>(h.count, 0)} * h.size == 12 &&
            read_wave_editor_chunk(12))
            return true;
        return read_pool_song_chunk(h, version);
    };
    audio_file_command_links.open_in_wave_editor = [](void* entry, int16_t) { return open_in_wave_editor(entry); };
    song_chunk_owners.read_old_audio_chunk = read_old_pool_chunk;
    song_chunk_owners.write_audio_chunks = write_song_pool;
    install_audio_song_chunks();
    // A song being loaded asks afresh about its missing files.
    song_file_link.empty_pool = [] {
        // The questions are reset before the pool is emptied, so the files of the next song start
        // with none answered.
        reset_missing_file_questions();
        clear_pool_for_loading();
    };
    part_file_link.assign_audio_channel = [](TrackRecord* track) {
        // current_channel_usage is shared by the part file entries, so it is brought up to date
        // before a free channel is picked from it.
        refresh_audio_channel_usage();
        return assign_free_channel(current_channel_usage, track, false);
    };
    part_file_link.register_audio_part = [](TrackRecord* part, int16_t slot, TrackRecord*) {
        // Refreshed for each part, so that channels taken by parts registered earlier can count in
        // the check.
        refresh_audio_channel_usage();
        return check_track_channel(current_channel_usage, part, slot, part->track_number) != 0;
    };
    // Works on the usage table as the last refresh left it and does not renew it.
    part_file_link.check_audio_part = [](TrackRecord* part) { return check_part_channels(current_channel_usage, part) != 0; };
    part_file_link.read_audio_data = [](int16_t slot) { read_part_pool(slot, 1, 1); };
    // Only the segments that events of these parts name are written, each id once however many
    // events share it.
    part_file_link.write_audio_data = [](const std::vector<TrackRecord*>& parts) { write_part_pool(part_segment_ids(parts)); };
    device_registry_links.audio_player_suspend = audio_player_suspend;
    device_registry_links.audio_player_resume = audio_player_resume;
    device_registry_links.audio_player_notify = pass_player_notification;
    // Lets the transport prepare the players through its own link when it starts.
    transport_link.prepare_audio_start = prepare_player_start;
}
