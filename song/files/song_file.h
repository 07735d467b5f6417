#pragma once
// The song file ("*.ALL"): a header, the settings block (click, synchronisation, song
// options, program names, the chunk section of every subsystem, transport, thru settings,
// groove definitions, score settings), the sixteen song arrangements and the style section.
// The settings file ("*.set") is the settings block alone; the drum-map ("*.drm") and mix
// ("*.mix") files are a chunk section alone. All numbers big-endian.
//
// A song file is outside input. Loading reads the whole file into a fresh song first: the
// song in memory is set aside, the arrangements are read into empty slots, the settings
// into a copy and the chunk sections as bytes; only when all of it arrived and checked out
// is the earlier song released and the new one applied. A damaged, truncated or hostile file
// gives its message and leaves the song in memory as it was. Saving writes through the song
// files' stream, whose temporary file replaces the old one only when every byte was written.
//
// Main thread only.

#include <atomic>
#include <cstdint>
#include <vector>

inline constexpr int32_t kSongHeaderBytes = 72;
inline constexpr int32_t kLongestSongHeader = 1000;
inline constexpr int32_t kSongFileVersion = 1600;  // the version the writer writes
inline constexpr int32_t kEarlyChunksFirstVersion = 1235;  // versions with a chunk section after the header
inline constexpr int32_t kEarlyChunksLastVersion = 1536;
inline constexpr int kSongHeaderCheckByte = 66;       // must be below kSongHeaderCheckLimit
inline constexpr uint8_t kSongHeaderCheckLimit = 15;
inline constexpr int kSongHeaderBlocksWord = 68;      // event blocks the song needs
inline constexpr int32_t kKeptFreeBlocks = 64;        // blocks the song must leave free
inline constexpr uint8_t kStyleSectionMark = 'X';
inline constexpr int32_t kSettingsFileSpace = 12000;  // free bytes a settings file asks for

inline constexpr int32_t kClickSettingsBytes = 24;
inline constexpr int32_t kSyncRecordBytes = 22;
inline constexpr int32_t kReservedOptionBytes = 18;
inline constexpr int32_t kSongOptionsBytes = 66;
inline constexpr int32_t kStoredTransportBytes = 58;
inline constexpr int32_t kTransportBytes = 60;
inline constexpr int kTransportModes = 4;
inline constexpr int32_t kRecordSlotBytes = 4;
inline constexpr int32_t kThruNotesBytes = 64;
inline constexpr int32_t kReservedSettingsBytes = 32;
inline constexpr int32_t kThruControllersBytes = 16;
inline constexpr int32_t kThruMapBytes = 128;
inline constexpr int32_t kThruBlockBytes = 52;
inline constexpr int32_t kGrooveDefinitionBytes = 1056;  // 16 definitions of 66 bytes
inline constexpr int32_t kScoreSettingsBytes = 48;       // two 24-byte records
inline constexpr uint32_t kScoreSettingsMarks[2] = {0x890918, 0x890328};

// Song options (machine order): offsets of the fields this file reads with rules of its own.
namespace song_options {
constexpr int flags = 0, master_track = 2, transport_switch = 3, track_class_setting = 6,
              arrangement_offset = 7, arrangement_setting = 8, recording_setting = 14,
              editor_setting = 15, stop_behaviour = 16, track_mute = 17, tempo = 18,
              written_settings = 22, frame_option = 27, arrangement_mark = 28,
              arrangement_count = 29, arrangement_settings = 30, song_mode = 42, edit_mark = 43,
              edit_settings = 44, time_setting = 48, second_time_setting = 50;
constexpr int kArrangementSettings = 9;
constexpr uint8_t kValidMark = 'U';
constexpr uint16_t kArrangementSwitch = 0x0001, kReadAsZero = 0x0002, kTrackClassBits = 0x001C,
                   kTimeRecordSwitch = 0x0040, kShellSwitch = 0x0200, kReadAsOne = 0x0400;
}  // namespace song_options
inline constexpr int32_t kLowestSongTempo = 30000;   // exclusive limits of an applied tempo
inline constexpr int32_t kHighestSongTempo = 250000;

// Transport block (machine order).
namespace transport_block {
constexpr int left_locator = 0, right_locator = 4, flags = 12, state_flags = 14, play_position = 16,
              song_position = 20, kept_word = 28, unstored_word = 58;
constexpr uint16_t kCycleOn = 0x0001, kClearedOnReading = 0x0010;
}  // namespace transport_block

// Thru record (machine order).
namespace thru_record {
constexpr int version = 6, defaults = 8, cleared_word = 22;
constexpr int16_t kCurrentVersion = 265;
constexpr int16_t kGroovesMadeVersion = 264;
constexpr int16_t kDefaultsVersion = 263;
constexpr int16_t kOldestVersion = 262;  // older records get their defaults and become 263
constexpr uint32_t kDefaultLong = 0xFFFF7FF5;
constexpr uint16_t kDefaultShort = 522;
}  // namespace thru_record

// The settings a song carries, as its owners keep them (machine order). The subsystems that
// own the fields read them here; this file only carries them.
struct SongSettings {
    uint8_t header[kSongHeaderBytes];
    uint8_t click[kClickSettingsBytes];
    uint8_t sync[kSyncRecordBytes];
    uint8_t options[kSongOptionsBytes];
    uint8_t transport[kTransportBytes];  // the live transport block
    int32_t transport_modes[kTransportModes];
    uint8_t record_slots[kRecordSlotBytes];
    uint8_t thru_notes[kThruNotesBytes];
    uint8_t reserved[kReservedSettingsBytes];
    uint8_t thru_controllers[kThruControllersBytes];
    uint8_t thru_map[kThruMapBytes];
    uint8_t thru[kThruBlockBytes];       // the sequencer's thru record
    uint8_t grooves[kGrooveDefinitionBytes];
};
extern SongSettings song_settings;
// The settings of a new program: switches that read as 1 are 1, the thru record is current.
void reset_song_settings();

// What the song file asks of the layers above; null entries do nothing (the message goes to
// the song files' warning box).
struct SongFileLink {
    void (*message)(int32_t number);  // a song message box
    void (*wait_cursor)(bool waiting);
    // Sequencer and real-time extension.
    void (*set_tempo)(int32_t tempo);                  // TM 26, bpm x 1000
    int32_t (*tempo)();                                // the current tempo, for writing
    void (*set_locators)(int32_t left, int32_t right); // TM 5
    void (*set_cycle)(bool on);                        // TM 7
    void (*show_locators)();                           // a song arrangement is current
    int32_t (*sync_word)();                            // the time record's copy of sync word 14
    void (*set_sync_word)(int32_t value);
    void (*set_time_settings)(int16_t first, int16_t second, bool on); // options 48, 50, bit 6
    void (*reset_port_names)();                        // the port-name mapping
    void (*apply_port_names)();
    // The style section (style player): the bytes from its mark to the end of the file.
    void (*read_style_section)(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> (*write_style_section)();
    // Editors and shell.
    void (*make_groove_parts)(const uint8_t* definitions);  // slot 16 from the definitions
    void (*refresh_windows)();                         // window event 3 to type mask 1
    void (*set_saved_shell_switch)();                  // option bit 9's saved twin
    bool (*frame_option)();                            // written as option byte 27
    // The song model's finishing step of a slot read (track renumbering among it).
    void (*finish_arrangement)(int16_t slot);
    // Audio system and pool.
    void (*prepare_new_song)();
    void (*finish_song)();
    void (*empty_pool)();
    // The score editor's window record, the settings' last kScoreSettingsBytes as stored. The
    // reader keeps a record that begins with one of kScoreSettingsMarks and gives it to the
    // score editor with the rest of the settings; the writer appends what the score editor
    // filled (false: no record).
    void (*read_score_record)(const uint8_t* stored);
    bool (*write_score_record)(uint8_t* stored);
};
extern SongFileLink song_file_link;
void reset_song_file_link();
// The last song message the file showed (0 none).
extern int32_t last_song_message;

enum SongFileMessage : int32_t {
    kMessageSongNeedsBlocks = 15498,
    kMessageSongHeaderRefused = 15591,
    kMessageSongReadFailed = 15504,
};

// What settings_file reads or writes.
enum SettingsFileKind : int16_t {
    kSettingsFileKind = 0,      // the settings block
    kDrumMapFileKind = 1,       // a chunk section with the drum-map chunks
    kMixFileKind = 2,           // a chunk section with the mix chunks
    kTempoTrackFileKind = 5,    // no data here
    kStyleSettingsFileKind = 4, // no data here
};

// Reads the song file: with open, song_file_path through open_song_file; otherwise the caller
// has opened it. 1 when the new song replaced the old one; 0 with the old song unchanged.
int16_t load_song(bool open);
// Reads song_file_path whole as load_song does, telling what is wrong with it, and leaves the
// song in memory as it was: 1 when the file would load.
int16_t check_song_file();
// Writes the song file at song_file_path. 1 when the file was replaced whole; 0 otherwise
// (the file on disk keeps what it held).
int16_t save_song();
// Parts of a read, on the open stream, into the song being loaded (load_song, settings_file):
// what they read is applied when the whole file checked out. 1 or 0. read_song_header reads
// nothing outside a load. read_song_settings on its own, on a stream its caller opened, hands
// the chunks to their owners as it reads them and applies the rest of the block when all of
// it arrived.
int16_t read_song_header();
int16_t read_song_settings();
void read_song_options();
// The settings block from the settings in memory, with the chunks of the file kind.
int16_t write_song_settings(int16_t chunk_file_kind);
void write_song_options();
// Reads (mode 0) or writes (mode 1) the file at song_file_path. 1 or 0.
int16_t settings_file(int16_t mode, int16_t kind);
// Releases all groups, deletes all arrangements and empties the pool.
void clear_song();

uint8_t* get_transport_block();
uint8_t* get_thru_record();
std::atomic<int16_t>* get_out_of_memory_flag();
