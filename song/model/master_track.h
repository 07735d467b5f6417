#pragma once
// Master-track records and tempo-track editing. Each song arrangement keeps the events of
// its tempo track as packed data in two class-10 records of its extra-record list (not in its
// chain): record 0 and record 1, the time-locked one. The tempo-track editor edits them in
// one edit slot; this unit makes and finds the records, loads them into the slot, stores the
// slot back or applies the map the editor built, keeps the saved copy of their data for undo
// (in `extensions`, the first block of the copy), and carries the editor's click messages and
// state block in the song chunk "X100".
#include <cstdint>
#include "song/model/records.h"
#include "song/files/song_chunks.h"

constexpr int32_t kMasterRecordLength = 0x7FFFFF;
constexpr int16_t kNoTempoSlot = -1;
constexpr int16_t kTempoEditIdle = -1;
constexpr int kTempoEditorStateBytes = 50;
constexpr int kTempoStateClearedWord = 44;     // a read clears the run-time words at 44 and 46
constexpr int kTempoStateClearedBytes = 6;
constexpr int kClickMessageBytes = 4;
constexpr int32_t kTempoChunkRecordBytes = 2 * kClickMessageBytes + kTempoEditorStateBytes; // 58
constexpr uint16_t kTempoTrackWindowMask = 256;
constexpr int16_t kWindowCommandTempoChanged = 128;
constexpr int16_t kWindowCommandRefresh = 34;
constexpr int32_t kRefreshArgument = 0x1234;
constexpr uint16_t kAllWindows = 0xFFFF;
constexpr int32_t kTempoFileBytesPerBlock = 192;

struct TempoTrackEdit {
    int16_t slot;   // the edit slot that holds the master-track events, kNoTempoSlot none
    int16_t state;  // kTempoEditIdle, else the editor's value
};
// The editing object: made with the song, gone at shut-down (null outside).
extern TempoTrackEdit* tempo_track_edit;

struct ClickMessage {
    uint8_t status;
    uint8_t note;
    uint8_t velocity;
    uint8_t flag;
};
static_assert(sizeof(ClickMessage) == kClickMessageBytes);

// The map the tempo-track editor built and that waits to be applied, or null.
extern uint8_t* tempo_edit_pending_map;

// What the tempo-track editor, the windows and the audio code do for this unit; the
// stand-ins do nothing (the state block is then this unit's own).
struct TempoTrackLink {
    void (*keep_tempo_map_copy)(int16_t slot) = [](int16_t) {};   // into the spare map slot
    void (*tidy_slot)(int16_t slot) = [](int16_t) {};             // the list's continuation nodes
    void (*audio_slot_pass)(int16_t slot) = [](int16_t) {};       // before the slot is stored
    void (*silence_current_track)() = [] {};                      // held notes of the editors' track
    void (*rebuild_record_slots)() = [] {};
    // A command to every window whose type is in the mask.
    void (*send_window_command)(uint16_t type_mask, int16_t code, int32_t argument) =
        [](uint16_t, int16_t, int32_t) {};
    int32_t (*front_window_type)() = [] { return int32_t{-1}; }; // type mask, -1 no front window
    uint8_t* state_block = nullptr;                                // the editor's 50 bytes
    // Turns the state block's multi-byte fields to (true) or from big-endian.
    void (*convert_state)(uint8_t* block, int32_t bytes, bool to_big_endian) = [](uint8_t*, int32_t, bool) {};
    // The settings-file transfer (mode 0 read, 1 write) with the bytes announced for writing.
    int16_t (*settings_file)(int16_t mode, int16_t kind, int32_t bytes) = [](int16_t, int16_t, int32_t) {
        return int16_t{0};
    };
};
extern TempoTrackLink tempo_track_link;
void reset_tempo_track_link();

TrackRecord* find_master_record(int16_t kind);
int16_t make_master_record(int16_t arrangement, uint8_t track_class, bool locked);
void free_extra_records(int16_t arrangement);
void free_master_saved_data(int16_t arrangement);
// Both, as an arrangement goes.
void free_master_track_records(int16_t arrangement);
int16_t swap_master_saved_data();

int16_t open_tempo_track_edit(TrackRecord** record0, TrackRecord** record1);
int16_t store_tempo_track_edit(int16_t slot, int16_t store);
int16_t apply_tempo_track_edit(int16_t slot);

TempoTrackEdit* create_tempo_track_edit();
void destroy_tempo_track_edit();
void close_tempo_track_edit(TempoTrackEdit* edit);
void reset_tempo_track_edit(TempoTrackEdit* edit, int16_t state);

void refresh_tempo_track_windows(int16_t mode);
int16_t read_tempo_track_file();
int16_t write_tempo_track_file();

// "X100": the click messages and the editor's state block.
extern ChunkHandler tempo_track_chunk_handler;
int tempo_chunk_size(int16_t* mode, int16_t* count, int32_t* size);
int tempo_chunk_write(int16_t index, uint8_t* buffer, int32_t size);
int tempo_chunk_read(int16_t version, int16_t index, uint8_t* buffer, int32_t size);

// 0: the message of the editor's kind-30 events, else the other one.
ClickMessage* click_message(int16_t which);
