#pragma once
// Part files ("*.prt") and arrangement files ("*.arr"): pieces of a song carried between
// songs. An arrangement file is one arrangement section, read into a song slot (kind 1) or a
// style slot (kind 2). A part file is a 10-byte header and, per part, its track record, its
// extension records and its data blocks; importing it puts the parts at the left locator,
// on tracks found or made for them, and selects them. The same reader takes the groove
// parts of a song's settings from the middle of an open file (groove mode).
//
// Both are outside input. The part reader reads every part before it touches the song: a
// damaged, truncated or hostile file leaves the song as it was (the stream reports the read
// failure when it closes). The arrangement reader replaces the slot only when the whole
// section checked out (song/files/arrangement_section.h).
//
// Main thread only; the files go through the song files' one stream (song/files/file_stream.h).

#include <cstdint>
#include <vector>
#include "song/model/records.h"

// Field 12 of a written part record: its track number (38) is meant whole. Without it only
// the low seven bits count (files of older writers).
constexpr uint32_t PartFileMarker = 0xA0ABCDEF;

constexpr int32_t kPartFileHeaderBytes = 10;
constexpr int16_t kPartFileOldVersion = 4711;   // 70-byte records, no extension records
constexpr int16_t kPartFileMiddleVersion = 4712;
constexpr int16_t kPartFileVersion = 4713;      // the version the writer writes
constexpr int16_t kGrooveImportMode = 0x1234;   // stream open and positioned, insertion at 0
// Source track numbers the import maps one by one; all others share the entry after them.
constexpr int kTrackNumberMapEntries = 1000;
constexpr char kTextAudioPartsNotImported[] = "Some Audio Parts could not be imported!";

// What the part and arrangement files ask of the sequencer, the editors and the audio data.
// Null entries do nothing (a search finds nothing, an audio step succeeds).
struct PartFileLink {
    void (*wait_cursor)(bool waiting);
    // Sequencer: the slot's players after a load (its tracks, when the slot asks for it), the
    // current arrangement's players and its recording set-up after an import, and the
    // locators sent again (TM 5).
    void (*rebuild_slot_players)(int16_t slot);
    void (*rebuild_players)();
    void (*setup_recording)(int16_t arrangement);
    void (*send_locators)();
    // Arrangement window: a full redraw of the slot's window.
    void (*redraw_arrangement)(int16_t slot);
    // Arrangement editor: a track that can take an audio part at its position, or null.
    TrackRecord* (*find_audio_track)(TrackRecord* part, int16_t slot);
    // Audio data: the channel it assigns to a track that becomes an audio track (-1 none);
    // the two steps that place an imported audio part on its track (false: it cannot be
    // placed); the audio files and segments after the parts, read and written.
    int16_t (*assign_audio_channel)(TrackRecord* track);
    bool (*register_audio_part)(TrackRecord* part, int16_t slot, TrackRecord* track);
    bool (*check_audio_part)(TrackRecord* part);
    void (*read_audio_data)(int16_t slot);
    void (*write_audio_data)(const std::vector<TrackRecord*>& parts);
    // The main loop's deferred calls: a warning shown at the next frame tick.
    void (*queue_warning)(const char* text);
};
extern PartFileLink part_file_link;
void reset_part_file_link();

// Reads song_file_path (or, for slot -1, the file its caller opened into the current song
// arrangement) into the slot: 1, or 0 with the slot as it was.
int16_t load_arrangement_file(int16_t slot);
// Writes the slot to song_file_path as an arrangement file: 1 when the file was replaced whole.
int16_t write_arrangement_file(int16_t slot);
// Imports the parts of song_file_path into the slot at the left locator (groove mode: from
// the open stream, at 0, onto track 0). 1, also when nothing was imported; 0 when the file
// could not be opened.
int16_t import_part_file(int16_t slot, int16_t mode);
// Writes the parts to song_file_path as a part file; origin is the song position they were
// taken from (ticks). Group parts are left out: their group belongs to the song. 1 when the
// file was replaced whole.
int16_t write_part_file(const std::vector<TrackRecord*>& parts, int32_t origin);
// The part stream itself, on a stream its caller opened: groove parts of a song's settings.
int16_t write_part_stream(const std::vector<TrackRecord*>& parts, int32_t origin);
