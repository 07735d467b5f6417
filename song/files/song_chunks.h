#pragma once
// The chunk section of the settings block, the drum-map file and the mix file: a run of
// self-describing chunks that the subsystems contribute and consume without the song files
// knowing their contents. Each chunk is a 10-byte big-endian header (tag, record count,
// record size) and count records of size bytes. The reader handles a few kinds itself (drum
// map, port activation, colours, fonts, page setup, score blocks, audio and groove data);
// every other kind goes by the tag's first two characters to a handler of the 32-slot table,
// and chunks that nobody handles are skipped, so older and newer files read each other.
// The section ends with a header tagged "S000" or "D000".
//
// Main thread only; the chunks are read and written through the song files' stream.

#include <cstdint>
#include "song/files/page_setup.h"
#include "song/model/gm_setup.h"
#include <string>
#include <vector>

inline constexpr int kChunkHandlerSlots = 32;
inline constexpr int32_t kChunkWorkBufferSize = 4096;
inline constexpr int32_t kSongChunkHeaderSize = 10;
// Largest chunk body a registered handler is given. A damaged size cannot make the reader ask
// for gigabytes; a larger chunk is skipped like one whose buffer could not be had.
inline constexpr int32_t kLargestChunkBody = 64 * 1024 * 1024;

// A tag as a 32-bit number, first character most significant ("S000" is 0x53303030).
constexpr uint32_t chunk_tag(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint8_t(text[3]);
}
// The version a tag carries in its two digits: 10 x third + fourth, each less '0'.
int16_t chunk_tag_version(uint32_t tag);
// The kind of a tag for the kinds the reader handles itself: the fourth character's low
// three bits cleared, so "D100" to "D107" are all the drum map.
constexpr uint32_t chunk_kind(uint32_t tag) { return tag & ~uint32_t(7); }

struct SongChunkHeader {
    uint32_t tag;
    int16_t count;  // records that follow
    int32_t size;   // bytes of each record
};

// One per registering subsystem, owned by it and never copied; the table keeps its address.
struct ChunkHandler {
    uint32_t tag;      // its two leading characters select the handler
    uint16_t version;  // the version the handler writes (the tag's digits already carry it)
    // How many records of which size the handler writes; mode 0 fixed size, 1 computed now.
    // A size of 0 means nothing to write.
    int (*size_callback)(int16_t* mode, int16_t* count, int32_t* size);
    // Fills one record for writing.
    int (*write_callback)(int16_t index, uint8_t* buffer, int32_t size);
    // Consumes one record that was read.
    int (*read_callback)(int16_t version, int16_t index, uint8_t* buffer, int32_t size);
};

extern ChunkHandler* chunk_handler_table[kChunkHandlerSlots];
// The slot of the handler whose read_callback runs; -1 otherwise.
extern int16_t current_chunk_handler_slot;

// 1 when the handler or one with the same full tag is already in the table (nothing
// changes), 0 when it went into the first empty slot, -1 when all slots are taken.
int16_t register_chunk_handler(ChunkHandler* handler);
// 0 when the handler, or one with the same full tag, was found and its slot emptied; else -1.
int16_t unregister_chunk_handler(ChunkHandler* handler);
// The handler whose read_callback runs; null outside one.
ChunkHandler* current_chunk_handler();

// What the file that carries the section holds, and so which chunks the writer puts in it.
enum ChunkFileKind : int16_t {
    kChunkFileSettings = 0,  // the settings block of a song or settings file: every chunk
    kChunkFileDrumMap = 1,   // the drum-map file: the two drum-map chunks
    kChunkFileMix = 2,       // the mix file: General MIDI mixer, send effects and inputs
};

// Reads chunks from the open stream up to the end chunk, or until the stream fails or a
// header gives records of a negative size (nothing after it can be found). 1; 0 when the work
// buffer cannot be had (nothing is read). A chunk changes its target, and a registered
// handler is given its records, only when the whole chunk was read.
int16_t read_song_chunks();
// Gives the records of a chunk the reader does not handle itself to the handler whose tag
// agrees in its first two characters (the lowest slot), with the version of the tag's
// digits: 0 taken, -1 when no handler matches or memory ran out. The chunk's bytes are
// consumed either way; the whole body is read before any record is given, and a record
// larger than the buffer goes through one temporary of exactly its size.
int16_t dispatch_song_chunk(const SongChunkHeader& header, uint8_t* buffer, int32_t buffer_size);
// Writes the section: the built-in kinds of the file kind, every registered handler in slot
// order (settings files only), and the end chunk ("S000" for settings, "D000" otherwise). 1.
int16_t write_song_chunks(int16_t file_kind);

// Sizes of the built-in kinds' targets.
inline constexpr int32_t kDrumMapSize = 1536;
inline constexpr int32_t kDrumEntrySize = 24;
inline constexpr int kDrumEntries = 64;
inline constexpr int32_t kDrumSettingsSize = 64;
inline constexpr uint16_t kDrumMapLoadedFlag = 1 << 9;
inline constexpr int32_t kVelocityColoursSize = 64;
inline constexpr int32_t kFontEntrySize = 36;
inline constexpr int kFixedFonts = 4;
inline constexpr int32_t kPageRecordSize = 18;
inline constexpr int kMidiPorts = 16;
inline constexpr uint32_t kAllInputsButClock = 0xFFFDFFFF;
// The versions the writer puts on the built-in kinds. The drum map goes out as version 2 so
// that a reader resets the defaults first and rebuilds its note lookup after the whole map.
inline constexpr int16_t kDrumMapWriteVersion = 2;

// The owners of the built-in kinds, filled by the subsystems when they start. A null target
// or hook means nobody owns the kind here: its chunks are read and dropped, and the writer
// writes none.
struct SongChunkOwners {
    // Drum map (arrangement editors).
    uint8_t* drum_map = nullptr;       // kDrumMapSize bytes: 64 entries of kDrumEntrySize
    uint8_t* drum_settings = nullptr;  // kDrumSettingsSize bytes, the second settings block
    uint16_t* drum_flags = nullptr;    // the drum map's flags word
    void (*reset_drum_map)() = nullptr;
    void (*rebuild_drum_lookup)() = nullptr;
    // Port activation (real-time extension and the shell's port names).
    int16_t (*next_port)(int16_t port) = nullptr;        // first with -1; -1 after the last
    std::string (*port_name)(int16_t port, bool output) = nullptr;
    int16_t (*sub_ports)(int16_t port, bool output) = nullptr;
    int32_t (*input_mask_bit)(int16_t port, int16_t sub_port) = nullptr;  // IOM 21
    void (*set_output_inactive)(int16_t port, int16_t sub_port, bool inactive) = nullptr;  // IOM 11
    bool (*output_inactive)(int16_t port, int16_t sub_port) = nullptr;  // for writing
    uint32_t* input_mask = nullptr;    // the sequencer's input mask
    // Colours (colour palettes).
    uint8_t* velocity_colours = nullptr;  // kVelocityColoursSize bytes
    void (*update_event_palette)() = nullptr;
    // The General MIDI settings record ("GM10", 101 bytes; the General MIDI mixer and device),
    // and what runs once a chunk was read into it (the mixer sends the settings).
    GMSetupRecord* gm_setup = nullptr;
    void (*gm_setup_read)() = nullptr;
    // Fonts: the table made again for count entries; entries below kFixedFonts are not stored.
    void (*remake_fonts)(int16_t count) = nullptr;
    void (*set_font)(int16_t index, const uint8_t* entry) = nullptr;  // kFontEntrySize, machine order
    int16_t (*font_count)() = nullptr;                                 // for writing
    void (*get_font)(int16_t index, uint8_t* entry) = nullptr;
    // The page setup of printing: filled with its defaults before a record is read, then the
    // printer setup follows it (update_printer_setup(1)).
    PageSetup* page_setup = nullptr;
    void (*page_setup_defaults)(PageSetup* setup) = nullptr;
    void (*update_printer_setup)(int16_t use_current) = nullptr;
    // The score editor's blocks: 1 the shortcut table ("N100"), 2 the preferences ("N200"),
    // 3 the drum notation map ("N300"); the block's address and byte size. Record 0 of a chunk
    // goes into its block after the block's defaults came back (a shorter record leaves the
    // rest at its defaults); the writer writes each block as one record of its full size.
    uint8_t* (*score_block)(int16_t block, int32_t* size) = nullptr;
    void (*reset_score_block)(int16_t block) = nullptr;
    // Audio data: answer true when the chunk was taken (its records read from the stream).
    bool (*read_audio_chunk)(const SongChunkHeader& header, int16_t version) = nullptr;
    bool (*read_old_audio_chunk)(const SongChunkHeader& header, int16_t version) = nullptr;
    void (*write_audio_chunks)() = nullptr;
    // Groove parts: the part stream of slot 16, read from the stream.
    void (*read_groove_parts)(int32_t size) = nullptr;
    std::vector<uint8_t> (*write_groove_parts)() = nullptr;  // the part stream's bytes
    // Send effects and inputs of the audio system, read from the stream.
    void (*read_send_effects)(int32_t size) = nullptr;
    void (*read_audio_inputs)(int32_t size) = nullptr;
    std::vector<uint8_t> (*write_send_effects)() = nullptr;  // empty: none
    std::vector<uint8_t> (*write_audio_inputs)() = nullptr;
};
extern SongChunkOwners song_chunk_owners;
void reset_song_chunk_owners();

// Writes one chunk header.
void write_chunk_header(uint32_t tag, int16_t count, int32_t size);

// The locator markers handler ("K100"): nine 32-bit numbers in machine order; slots 2 to 8
// are markers 2 to 8 of the real-time extension.
struct MarkerService {
    int32_t (*get_marker)(int16_t marker) = nullptr;                 // TM 35 (marker, 1)
    void (*set_marker)(int16_t marker, int32_t position) = nullptr;  // TM 34
};
extern MarkerService marker_service;
extern ChunkHandler locator_marker_handler;
// Registers the handlers the song files own (the locator markers).
void register_song_chunk_handlers();
inline constexpr int32_t kLocatorMarkersSize = 36;
inline constexpr int32_t kLargestMarker = 0x7FFFFFFD;
