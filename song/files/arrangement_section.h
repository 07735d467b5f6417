#pragma once
// The arrangement section of song and arrangement files: the header, the track and part
// records with their extension records and packed data, the groups, the tempo map, the
// companion record, the kept blocks, the window layout, the score block and the
// arrangement data records, in that order. All numbers are big-endian (the track number
// little-endian from format 20 on).
//
// The reader takes outside input: it reads the whole section into new records and blocks
// first and replaces the slot's arrangement only when everything arrived and checked out,
// so a damaged or hostile section leaves the song in memory as it was.

#include <array>
#include <cstdint>
#include <vector>
#include "song/model/event_block.h"
#include "song/model/records.h"

constexpr int kSectionHeaderBytes = 24;
constexpr uint8_t kSectionFormat = 20;       // the version the writer writes
constexpr uint8_t kSectionRefusedFormat = 40; // from here on the reader refuses silently
constexpr uint8_t kDoubledTicksFormat = 13;   // older sections count 192 ticks per quarter
constexpr int kStoredLayoutBytes = 202;
constexpr int kLayoutBytes = 270;
constexpr int kGroups = 64;
constexpr int16_t kScorePresentMark = 21925;  // layout word at 264 while a score block exists
constexpr int32_t kSectionSlack = 400;        // bytes added to the estimate before the space check

enum ArrangementKind : int16_t {
    kSongArrangementKind = 0,   // slots 0..15 of a song file
    kArrangementFileKind = 1,   // arrangement file into or from a song slot
    kStyleArrangementKind = 2,  // arrangement file of a style slot: tracks and parts only
    kDragArrangementKind = 3,   // tracks and parts only (drag files), writer only
};

enum ArrangementMessage : int32_t {
    kMessageNotEnoughBlocks = 15498,
    kMessageArrangementFailed = 15502,
    kMessageNoDiskSpace = 15471,
};

struct SectionHeader {
    uint16_t records;
    uint16_t group_members;
    uint16_t part_blocks;
    uint16_t tempo_blocks;
    uint8_t version;
    uint8_t kept_blocks;
    uint8_t data_records;
};

// A group of the arrangement table: the slot it belongs to (-1 free), its name record and
// its members (the record each member stands for, and the member's stored word at 8).
struct GroupMember {
    uint32_t word;
    TrackRecord* record;
};
struct ArrangementGroup {
    int16_t owner = -1;
    std::array<uint8_t, 14> name{};
    std::vector<GroupMember> members;
};
extern ArrangementGroup arrangement_groups[kGroups];

// What a slot keeps besides its records: the kept chain, the window layout and the score block.
struct ArrangementExtras {
    EventBlock* kept = nullptr;
    bool has_layout = false;
    std::array<uint8_t, kLayoutBytes> layout{};
    EventBlock* score = nullptr;
};
extern ArrangementExtras arrangement_extras[kArrangements];

// What the section needs of the layers above; null entries do nothing.
struct ArrangementSectionLink {
    void (*message)(int32_t number);   // song message box
    int32_t (*port_identifier)(uint8_t port); // the sequencer's name identifier of a port
    int16_t (*port_of_identifier)(int32_t identifier); // the port of an identifier, -1 none
    int32_t (*song_tempo)();           // bpm x 1000
    int16_t (*time_setting)();         // the real-time time record's time setting
    int16_t (*audio_channel_count)();  // channels of the audio engine
    void (*clear_clipboard)();         // empties the first internal clipboard before a write
    void (*prepare_audio_track)(TrackRecord& record); // the audio track class's preparation
    void (*update_window_layout)(int16_t slot); // the arrangement window brings the layout up to date
    void (*old_version_fix)(int16_t slot);   // the song model's fix of sections below format 16
    void (*check_arrangement)(int16_t slot); // the song model's check after a section was read
    void (*convert_stereo_audio)(int16_t slot); // the audio data's conversion of the slot's audio parts
    void (*midi_function)(int16_t function, int16_t edit_slot); // the part editors' edit functions
    // The sequencer's doubling of data read at half resolution (sections below format 13):
    // each part as read, then the slot's stored locators and groups. Null: the section's own.
    void (*double_part_resolution)(TrackRecord* part);
    void (*double_arrangement_resolution)(int16_t slot);
};
// The audio data's stereo-pair conversion flag: while set, the next slot read gets its audio
// channels doubled (sections up to format 20) and is handed to convert_stereo_audio; then the
// flag is cleared (convert_stereo_pairs).
extern int16_t stereo_pair_conversion;
// The format of the last section read into a slot (as stored); 0 when none was.
extern uint8_t last_arrangement_format;
void convert_stereo_pairs(int16_t slot, int16_t format);
constexpr int16_t kFixedFormat = 16;  // sections below it get the song model's old-version fix
constexpr int16_t kDrumToMidiFunction = 59;  // the edit function that turns drum parts into MIDI
extern ArrangementSectionLink arrangement_section_link;
void reset_arrangement_section_link();
// The last message number the section showed (0 none), for the callers' tests.
extern int32_t last_arrangement_message;

// The in-memory window layout from its stored 202 bytes and back.
void layout_from_stored(const uint8_t* stored, uint8_t* layout);
void layout_to_stored(const uint8_t* layout, uint8_t* stored);

int16_t read_arrangement(int16_t slot, int16_t kind);
int16_t write_arrangement(int16_t slot, int16_t kind);
int32_t estimate_arrangement_size(int16_t slot, int16_t kind, SectionHeader* header);
int16_t block_has_end_record(const EventBlock* block);
void link_parts_to_tracks(int16_t slot, int16_t version);
// Old sections (formats 7 and 8): tracks to the front in track-number order and numbered
// 0, 1, 2, ... (their parts follow the new numbers), parts ordered by start position.
void reorder_old_arrangement(TrackRecord* first, int16_t slot);
// Sections below format 13 count 192 ticks per quarter: a part's start, length and delay, and
// for a part with own data every event position and note length, are doubled; for a slot,
// its companion words 20..39 and its group members' words at 8.
void convert_old_part(TrackRecord& part);
void convert_old_slot(int16_t slot);
void renumber_group_parts(TrackRecord* first, int16_t old_group, int16_t new_group);
// Class-2 (drum) records become MIDI records: pan none; a part's events pass through the edit
// function kDrumToMidiFunction in an edit slot and are packed into new blocks. Out of memory
// stops the conversion; the part being converted keeps its data.
void convert_class2_tracks(int16_t slot);
void clear_flag69_bits(int16_t slot, uint8_t bits);
void clear_flag94_bits(int16_t slot, uint8_t bits);
// Frees the slot's records, data, map, companion, groups, kept chain, layout and score block.
void release_arrangement(int16_t slot);
// Frees only what the slot keeps beside the tables: the kept chain, layout and score block (a
// deleted arrangement's, which the next arrangement in the slot must not inherit).
void release_section_extras(int16_t slot);
// A new empty arrangement in an empty slot: sentinels, the default map and companion.
int16_t new_arrangement(int16_t slot);
// The extension records of a track record as the section stores them (96 bytes each; a
// non-zero first word says another follows), for the part files too. Reading: false when the
// stream failed or memory ran out; the record keeps what was read, for its owner to free.
bool read_track_extensions(TrackRecord* record);
void write_track_extensions(const TrackRecord* record);
// A payload with a link mark among its records is damaged: every walker of the data would go astray.
bool payload_holds_link_mark(const EventBlock* block);
