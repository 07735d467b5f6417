#pragma once
// Standard MIDI File import: a file of format 0 or 1 read into one song arrangement. Every
// track chunk becomes a MIDI part (format 1: the first chunk only when it carries channel
// events), the tempo and time-signature events of all tracks become the arrangement's tempo
// map, and the first program change and bank, volume and pan controllers of a format 1
// track become its part's play parameters. A format 0 file on several channels is spread
// over one track per channel by the sequencer's track split.
//
// Positions: a track keeps the sum of its delta times; an event lies at
// sum x 384 / division ticks (both halved when the division is even), computed in 64 bits
// so that a long file cannot wrap. A part holds positions below 0xFFFFFE, so an event past
// that is a damaged file.
//
// The file is outside input. Before anything in the song changes, a first pass walks every
// chunk through the same reader and refuses a file that the import could only read wrongly
// (a division of 0, a running status with no status before it, a meta, system exclusive or
// escape event longer than its chunk, positions past the part limit): the import then
// answers 0 and midi_import_error() says why. What the import itself answers for damage
// (a short chunk stops the import after the tracks already made, format 2 and a wrong tag
// answer 0) it answers as well. Every read is bounded by the bytes a chunk really has.

#include <cstdint>
#include <vector>
#include "song/model/event_block.h"
#include "song/model/records.h"

// Message texts of the song message block.
constexpr int32_t kTextNoImportBuffer = 15473;  // no memory for the import buffer
constexpr int32_t kTextUntitledTrack = 15475;   // a track's name until the file names it

constexpr int32_t kMidiBufferBytes = 16000;     // the import's read buffer (Malloc)
constexpr int32_t kMidiWindowBytes = 15020;     // bytes of a chunk held at once
constexpr int32_t kMidiWindowRefill = 14900;    // past this the unread rest moves down
constexpr int kMidiTextBytes = 511;             // text and lyric events are cut here
constexpr int kMidiTrackNameChars = 9;
constexpr int32_t kEscapePieceSpacing = 33;     // ticks between the pieces of an escape event
constexpr int32_t kLastPartPosition = 0xFFFFFD; // the largest event position a part holds
constexpr int16_t kTempoSlotCommand = 34;       // sent to every child window when the map is done
constexpr uint16_t kMasterTrackFromFile = 0x40; // master-track flag: a MIDI file switched it on

// What the import asks of the layers above the song model (shell, editors, sequencer). Every
// entry may be null: then nothing happens, and where a service would change parts (the two
// splits) the parts stay as imported.
struct MidiImportLink {
    void (*begin_wait)();                   // the wait cursor
    void (*end_wait)();
    void (*clip_clear)(int16_t clipboard);  // empties an internal clipboard
    void (*broadcast_command)(int16_t command); // a window command to every child window
    void (*begin_arrangement_undo)(const char* name);
    void (*set_locators)(int32_t left, int32_t right); // ticks; hands them to the real-time extension
    // Splits the track into one track per channel within the locators; 0 when nothing was done.
    int16_t (*split_track_by_channel)(TrackRecord* track);
    // Splits the part at empty stretches of a bar or more; 0 when the part itself was deleted.
    int16_t (*split_part_at_gaps)(TrackRecord* part);
    void (*set_file_name)(const char* name);  // the current file-name buffer
    void (*set_master_track_flags)(uint16_t bits); // bits ORed into the master-track flag word
};
extern MidiImportLink midi_import_link;
void reset_midi_import_link();

// Why the last read_midi_file answered 0 (empty after an import that worked, and when the
// opener or the buffer warning already told the user).
const char* midi_import_error();

// Imports song_file_path into the arrangement (0..15): 1 imported, 0 not.
int16_t read_midi_file(int16_t arrangement);
// Imports one track chunk of the open file; track_index: format 0 passes 0, format 1 -1 for
// the first chunk and 0, 1, 2 ... for the following ones. 1 to go on, 0 to stop the import.
int16_t import_midi_track(int32_t chunk_length, int16_t arrangement, int16_t track_index, int32_t scale_target,
                          int32_t scale_divisor, int32_t offset, int16_t format);

// The bytes after a variable-length quantity starting at p: 7 bits per byte, most
// significant first, continued while the top bit is set, and never read at or past end.
// The value keeps the low 32 bits; null when the quantity runs into end.
const uint8_t* read_varlen(const uint8_t* p, const uint8_t* end, uint32_t* value);

// Finishes the tempo slot: drops double events, and when the slot then holds a tempo and a
// signature at position 0 builds and installs the arrangement's map from it. Final: adds
// the missing ones (120 bpm, 4/4) first, then tells the windows and frees the slot. 1.
int16_t finish_tempo_slot(int16_t slot, int16_t arrangement, bool final);

// The notes of one track that wait for their note-off: per channel and note the placeholders
// in note-on order.
struct PendingNotes {
    struct Entry {
        PackedEvent* record;  // the note's continuation placeholder
        int32_t next;         // next entry of the same key, -1 none
    };
    std::vector<Entry> entries;
    int32_t free_entry = -1;  // chain of reusable entries through next
    int32_t head[16 * 128];
    int32_t tail[16 * 128];
    PendingNotes();
};
void pending_note_add(int16_t channel, int16_t note, PackedEvent* record, PendingNotes& slot);
// The placeholder of the earliest pending note of that channel and note, or null.
PackedEvent* pending_note_take(int16_t channel, int16_t note, PendingNotes& slot);

// Locates the real-time extension to the song position and, with cycle on, hands it the
// locators again.
void relocate_to_song_position();

// 2 to the power; 1 for 0 or less (and at most 2^15, the largest a signature value holds).
int32_t signature_denominator(int32_t power);

// Packs a system exclusive message (or another long event) as part data: an event record
// (data1 0, the position, the status, data2 12), then continuation records of 0xF0 and five
// bytes each holding `count` bytes and last_byte after them (the last record padded with 0).
// The bytes come from `bytes`, or when it is null from the open file stream through a buffer
// of kMidiWindowBytes refilled as needed; *total (may be null) gets the bytes taken, fewer
// than count when the file ended first (the message then ends early, with last_byte). The
// write position after the records, or null when a block was refused.
PackedEvent* pack_file_sysex(PackedEvent* at, int32_t position, int32_t count, const uint8_t* bytes, int32_t* total,
                             uint8_t status, uint8_t last_byte);

// Writes a long event at the write position: an event record (status, data2 12) and
// continuation records of five bytes each (first byte 0xF0), then the end byte. The write
// position after it, or null when a block was refused.
PackedEvent* store_string_event(const uint8_t* bytes, PackedEvent* at, int32_t position, int32_t count,
                                uint8_t status, uint8_t end_byte);
