#pragma once
// Punch in, punch out and the start of a take. While the clock runs the song task checks, at
// every tick, the punch-in position, the two locators and the point 68 ticks before the left
// locator; reaching one of them starts or ends the take by the punch and cycle switches of
// the transport block. Starting a take starts it on every assigned record slot: the slot's
// record range, its lap flag, the replace-mode marks and the take number.
//
// Threads: record_at_locator_crossing and the take start run on the timer thread (inside the
// song task or the clock-tick task, which defer while the real-time lock is held); the record
// control on the user-interface thread calls start_takes and mark_replace_targets too, with
// the clock standing or under the lock.

#include <atomic>
#include <cstdint>

#include "song/model/records.h"

// Event flags of an editor's events that a take in replace mode records over.
constexpr uint16_t kReplacedEventMark = 0x2040;
// Audio pre-roll status bit the punch-in tests.
constexpr int32_t kTakeRangeWithoutCycle = 614400;   // 400 bars of 1536 ticks

// The take counter: advanced by every new take and by every cycle lap; the recorded events
// carry it as their take number.
extern std::atomic<int16_t> take_counter;
// Read by the slot players while an editor records in replace mode: 2 replacing, else 0.
extern std::atomic<int16_t> editor_replace_word;
// editors_open() at the last record control (the timer thread cannot ask the windows).
extern std::atomic<int16_t> editors_open_cache;

// What the punch and the record control ask of the audio side, the editors and the song
// model. The defaults do nothing where the audio side has nothing to do without audio
// tracks, and call the song model where it is built.
struct RecordLink {
    void (*start_audio_preroll)();
    void (*punch_out_audio_tracks)();
    void (*start_audio_track_recording)(TrackRecord* track);
    int16_t (*is_track_owner)(TrackRecord* track);
    void (*prepare_audio_preroll)(int32_t time);
    int16_t (*any_audio_record_slot)();
    int16_t (*audio_punch_mode)();
    void (*show_warning)(const char* text);
    void (*close_record_part)();        // the take's record lists into parts
    void (*release_take_slots)();
    int16_t (*create_editor_list)(int16_t list, int16_t slot, int16_t arrangement, int16_t flags);
    uint8_t (*record_standby)();        // the song option: Record arms without a count-in
};
extern RecordLink record_link;
void reset_record_link();

// The song model's take finisher reads the song position and the locators through these.
void install_take_links();
// The take has stopped: what it recorded waits for the take finisher.
void mark_take_stopped();

void record_at_locator_crossing(int32_t position);
int16_t start_takes(int16_t mode);
void start_slot_take(TrackRecord* track, int16_t slot);
int16_t mark_replace_targets();
int16_t mark_replaced_events(int16_t edit_slot);
int16_t record_tracks_have_marked_part();
int16_t any_record_slot();
// The edit slot of record slot i when it is assigned and in use, else -1.
int16_t assigned_edit_slot(int16_t record_slot);
