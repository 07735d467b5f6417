#pragma once
// What the arrangement units ask of services that have no unit in the program yet (the
// internal clipboards and undo, the record slots, the part editors, the devices, the audio
// side, the mixer windows). The program fills what exists; a null entry does nothing and
// answers the neutral value (0, null, false).

#include <cstdint>
#include "song/classic_geometry.h"

struct TrackRecord;
struct ArrangementView;

struct EditorLinks {
    // The real-time extension's time services (TM 1 stop, TM 26 tempo, TM 43 time offset).
    intptr_t (*time_service)(int32_t code, int32_t argument) = nullptr;
    // The shell's tempo mode: an arrangement's tempo map, or -2 for none.
    intptr_t (*set_tempo_mode)(intptr_t mode) = nullptr;
    // Internal clipboards: clip_register of kind 2 with the arrangement undo handlers as
    // clipboard 0, and clip_clear.
    void (*register_arrangement_undo)() = nullptr;
    void (*clip_clear)(int16_t clipboard) = nullptr;
    // Record slots: release all, give a slot to a track (create_editor_list).
    void (*release_record_slots)() = nullptr;
    int16_t (*create_editor_list)(int32_t position, int16_t track, int16_t slot, int16_t record_slot) = nullptr;
    // The multi-record mode and the track numbers of its four slots (-1 free).
    bool (*multi_record_mode)() = nullptr;
    int16_t (*record_slot_track)(int16_t record_slot) = nullptr;
    int16_t* current_record_slot = nullptr;
    // Part editors: their slot mask and closing them.
    uint32_t (*part_editor_mask)() = nullptr;
    void (*close_part_editors)(uint32_t mask, int16_t argument) = nullptr;
    // The mixer and effect windows, the devices, the group channels.
    void (*close_channel_windows)() = nullptr;
    void (*notify_devices_song_changed)() = nullptr;
    void (*order_group_channels)(int16_t slot) = nullptr;
    // The song model's event-block compaction and a save of the song (1 saved).
    void (*compact_event_blocks)() = nullptr;
    int16_t (*save_song)() = nullptr;
    // A time-locked track back to musical positions.
    void (*clear_track_time_lock)(TrackRecord* track) = nullptr;
    // The audio side's picture of an audio part's events.
    void (*draw_audio_part)(const ClassicRect* box, TrackRecord* part, int16_t ticks_per_pixel, int32_t left_tick,
                            int32_t right_tick) = nullptr;
    // Mouse editing in the part area and the track inspector's drawing.
    void (*arrangement_mouse_down)(ArrangementView* view) = nullptr;
    void (*draw_inspector)(ArrangementView* view, int16_t row) = nullptr;
};
extern EditorLinks editor_links;
