/*
 * Brings an audio file into the pool and turns the segment it yields into a new part on an audio
 * track. The menu command and the module call share one route, using the first selected track and
 * the left locator; a drop on an arrangement window uses the track and position under the mouse,
 * and a drop on a pool window ends at the pool. Both track routes list the pool before importing,
 * so that a failed placing can be undone. The arrangement window is reached through
 * track_import_links, where two null entries fall back to the last two functions here.
 */
#include "audio/commands/track_import.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/tracks/audio_events.h"
#include "audio/audio_links.h"
#include "audio/tracks/audio_players.h"
#include "audio/pool/audio_pool.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/commands/mixdown.h"
#include "audio/pool/pool_operations.h"
#include "audio/system/tick_conversion.h"
#include "shell/commands/file_menu.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/records.h"

TrackImportLinks track_import_links;

// Assigning a fresh struct restores the default of each link, so no arrangement view is found and
// imports onto the selected track stop early.
void reset_track_import_links() { track_import_links = TrackImportLinks{}; }

namespace {

constexpr int32_t kTextNoAudioTrack = 20897;
constexpr int32_t kTextTrackRefusesFile = 20896;
// What to do about it: the track's channel made stereo, or mono, in the inspector.
constexpr int32_t kTextMakeChannelStereo = 20898;
constexpr int32_t kTextMakeChannelMono = 20899;

// The pointers are only compared by address later, so an entry that has since left the pool is not
// read.
std::vector<AudioFileRecord*> pooled_files()
{
    std::vector<AudioFileRecord*> files;
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) files.push_back(f);
    return files;
}

// The file a refused import brought into the pool goes again, so that nothing stays behind
// of an import that placed nothing; a file the pool held before stays.
void place_or_take_back(void* view, TrackRecord* track, AudioSegment* segment, int16_t at_mouse,
                        const std::vector<AudioFileRecord*>& before)
{
    if (segment == nullptr) return;
    AudioFileRecord* file = segment->file;
    if (place_imported_segment(view, track, segment, at_mouse) != 0 || file == nullptr) return;
    if (std::find(before.begin(), before.end(), file) != before.end()) return;
    // One segment still in use keeps the whole file, because the deletion takes the file together
    // with its segments.
    for (AudioSegment* s = file->first_segment; s != nullptr; s = s->next)
        if (s->use_count > 0) return;
    delete_audio_file_and_segments(file);
    announce_pool_rewrite();
}

bool usable_track(TrackRecord* track)
{
    return track != nullptr && is_audio_record(track) && track_import_links.is_track_owner(track) != 0;
}

void import_onto_selected()
{
    void* view = track_import_links.open_arrangement_view();
    if (current_arrangement < 0 || view == nullptr) return;
    TrackRecord* track = track_import_links.first_selected_track();
    // A missing selection ends here too, since usable_track answers false for null.
    if (!usable_track(track)) {
        show_audio_text(kTextNoAudioTrack);
        return;
    }
    // Listed in a statement of its own: as an argument beside the import call its order would be
    // unspecified, and the new file could count as one held before.
    const std::vector<AudioFileRecord*> before = pooled_files();
    place_or_take_back(view, track, import_audio_file(kAudioSystemKey, track->channel), 0, before);
}

} // namespace

void import_to_selected_track() { import_onto_selected(); }

void import_audio_track(const char* path)
{
    // A path longer than the buffer is cut but still terminated, and null is stored as an empty
    // string.
    std::snprintf(audio_import_path, sizeof audio_import_path, "%s", path != nullptr ? path : "");
    import_onto_selected();
    // The buffer is shared, so it is emptied again to keep this path from reaching a later import.
    audio_import_path[0] = '\0';
}

void import_dropped_audio(ChildWindow* window)
{
    if (window == nullptr) return;
    if ((window->type & kArrangementWindowKind) != 0) {
        void* view = track_import_links.view_of_window(window);
        TrackRecord* track = view != nullptr ? track_import_links.track_under_mouse(view) : nullptr;
        // Any other target leaves the dropped file untaken, which refuses it.
        if (!usable_track(track)) return;
        const std::vector<AudioFileRecord*> before = pooled_files();
        place_or_take_back(view, track, import_audio_file(kAudioSystemKey, track->channel), 1, before);
    } else if ((window->type & kPoolWindowKind) != 0) {
        // No placing follows, so the returned segment is dropped and the window is redrawn
        // whatever the import gave.
        import_audio_file(kAudioSystemKey, 0);
        track_import_links.redraw_pool_window(window);
    }
}

int16_t place_imported_segment(void* view, TrackRecord* track, AudioSegment* segment, int16_t at_mouse)
{
    if (segment == nullptr || segment->file == nullptr || track == nullptr) return 0;
    const int16_t stereo = (segment->file->flags2 & kFileStereo) != 0 ? 1 : 0;
    const auto prepare = track_import_links.prepare_track_for_file != nullptr ? track_import_links.prepare_track_for_file
                                                                               : track_takes_file;
    if (prepare(track, stereo) == 0) {
        // The refusal says how the track would take the file.
        const std::string text = std::string(audio_text(kTextTrackRefusesFile)) + " " +
                                 audio_text(stereo != 0 ? kTextMakeChannelStereo : kTextMakeChannelMono);
        audio_system_links.show_warning(text.c_str());
        return 0;
    }
    const int32_t position = at_mouse != 0 ? track_import_links.mouse_position(view) : arrangement_link.left_locator();
    // A null link selects the least form, as for the preparation above; either one must return
    // nonzero for the import to count as placed.
    const auto drop = track_import_links.drop_pool_entry != nullptr ? track_import_links.drop_pool_entry : place_segment_as_part;
    if (drop(view, track, segment, segment->key, position) == 0) return 0;
    track_import_links.redraw_arrangement(view);
    return 1;
}

// Layouts must match exactly: a mono file (stereo 0) on a stereo track compares true with false
// and gives 0, as does a two-channel file on a mono track.
int16_t track_takes_file(TrackRecord* track, int16_t stereo)
{
    const bool track_stereo = (track->flags75 & kRecordStereo) != 0;
    return track_stereo == (stereo != 0) ? 1 : 0;
}

int16_t place_segment_as_part(void*, TrackRecord* track, AudioSegment* segment, int16_t key, int32_t position)
{
    if (current_arrangement < 0 || segment == nullptr) return 0;
    const int32_t rate = segment_sample_rate(segment);
    // The end is exclusive: start 1000 and end 5000 make 4000 samples. A segment so short that it
    // converts to 0 ticks still gets a part of length 1.
    const int32_t ticks = std::max(1, sample_length_in_ticks(position, segment->end - segment->start, rate));
    PackedEvent* data = new_packed_stream(kPurposePartData);
    // The record is allocated only once the data exists, so a failure leaves at most the data
    // block to release.
    TrackRecord* part = data != nullptr ? alloc_track() : nullptr;
    if (part == nullptr) {
        if (data != nullptr) free_packed_data(block_of_payload(data));
        return 0;
    }
    *part = *track;
    // The copy above also took the track's list links and extensions pointer; left in place, they
    // would tie the new part to the track's neighbours and share its extensions.
    part->next = part->prev = part->part_back = part->part_next = nullptr;
    part->extensions = nullptr;
    part->start = position;
    part->length = ticks;
    part->data = data;
    part->last_block = block_of_payload(data);
    // The data now hangs on the part, so from here on a failure frees the part instead of the bare
    // block.
    if (make_part_audio_events(part, segment) == 0) {
        free_part(part);
        return 0;
    }
    part->device = key;
    // The player is held while the song's audio changes, so that it takes up the new part
    // when it is released.
    audio_player_suspend(key);
    const bool placed = set_part_track(part, current_arrangement, track->track_number, position) != 0;
    if (placed) {
        // The events are added and applied only after the part has its place in the arrangement; a
        // part that was not placed is freed instead.
        renumber_tracks(current_arrangement);
        add_part_audio_events(part);
        apply_audio_event_changes();
    } else {
        free_part(part);
    }
    // Reached on both outcomes, so that each suspend is matched by a resume with the same key.
    audio_player_resume(key);
    return placed ? 1 : 0;
}
