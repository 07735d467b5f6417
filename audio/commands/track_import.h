#pragma once
// Audio files onto audio tracks: the menu command that imports onto the first selected track,
// the same for modules with a path given, a file dropped onto the arrangement or onto a pool
// window, and the placing of the imported segment on the track (at the left locator, or where
// a file was dropped). Main thread only.

#include <cstdint>

#include "platform/base/export.h"

struct AudioSegment;
struct ChildWindow;
struct TrackRecord;

// What the import asks of the arrangement window, which lies above the audio data. The
// program fills these; until then no arrangement window is open and nothing is placed.
struct TrackImportLinks {
    // The current arrangement's view when its window is open, else null.
    void* (*open_arrangement_view)() = [] { return static_cast<void*>(nullptr); };
    TrackRecord* (*first_selected_track)() = [] { return static_cast<TrackRecord*>(nullptr); };
    int16_t (*is_track_owner)(TrackRecord* track) = [](TrackRecord*) { return int16_t{1}; };
    // The window's view when it is an arrangement window, and the track under the mouse.
    void* (*view_of_window)(ChildWindow* window) = [](ChildWindow*) { return static_cast<void*>(nullptr); };
    TrackRecord* (*track_under_mouse)(void* view) = [](void*) { return static_cast<TrackRecord*>(nullptr); };
    // snap_to_grid(max(0, x_to_tick(mouse x))) in the view.
    int32_t (*mouse_position)(void* view) = [](void*) { return int32_t{0}; };
    // The audio track class's preparation of the track for a mono or two-channel file: 1 when
    // the track takes it (least form: its stereo layout fits the file).
    int16_t (*prepare_track_for_file)(TrackRecord* track, int16_t stereo) = nullptr;
    // Drops the segment on the track at the position: 1 when placed (least form: a new part
    // of the segment's length holding it).
    int16_t (*drop_pool_entry)(void* view, TrackRecord* track, AudioSegment* segment, int16_t key,
                               int32_t position) = nullptr;
    // Redraws what the placing changed (least form: nothing).
    void (*redraw_arrangement)(void* view) = [](void*) {};
    // A pool window redrawn after a file came into the pool.
    void (*redraw_pool_window)(ChildWindow* window) = [](ChildWindow*) {};
};
extern TrackImportLinks track_import_links;
void reset_track_import_links();

inline constexpr int32_t kArrangementWindowKind = 1;
inline constexpr int32_t kPoolWindowKind = 4096;

void import_to_selected_track();
// Exported to modules: imports the file at `path` onto the first selected track.
LUMISEL_EXPORT_C void import_audio_track(const char* path);
void import_dropped_audio(ChildWindow* window);
// 1 placed; 0 when the track refuses the file (the warning says how it would take it) or the
// drop fails.
int16_t place_imported_segment(void* view, TrackRecord* track, AudioSegment* segment, int16_t at_mouse);

// The least forms named above.
int16_t track_takes_file(TrackRecord* track, int16_t stereo);
int16_t place_segment_as_part(void* view, TrackRecord* track, AudioSegment* segment, int16_t key, int32_t position);
