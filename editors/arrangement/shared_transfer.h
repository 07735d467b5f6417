#pragma once
// The transfer of a shared arrangement's changes through the sharing module: the numbered
// messages of the module's channel, the data blocks that carry part events, tempo maps and
// settings, and the check that a block received from a partner is whole before any part
// uses it. User-interface thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include "editors/arrangement/shared_associations.h"

// The module's message record: little-endian words at fixed offsets. Where the module is
// handed an object or a block, the field holds a handle valid for the one message
// (sharing_handle_pointer turns it back into the address).
struct SharingMessage {
    int32_t connection;       // @0
    uint32_t list;            // @4 handle of the association list
    uint8_t unused8[8];       // @8
    int32_t sub_code;         // @16 part messages: 257 announce, 260 withdraw
    int32_t id;               // @20 part, track or raw-data id; file messages: path handle
    int32_t word24;           // @24 data id; raw data: block handle; rename: name handle
    int32_t word28;           // @28 track id; raw data: block size
    int32_t word32;           // @32 block handle; raw data: length in ticks
    int32_t word36;           // @36 block size
    int32_t start;            // @40 part start; raw data: name (text from here on)
    int32_t length;           // @44
    char part_name[10];       // @48
    uint8_t unused58[10];     // @58
    int32_t tempo;            // @68 beats per minute
    int16_t zero72;           // @72
    int16_t program;          // @74
    int32_t zero76;           // @76
    uint32_t output;          // @80
    uint32_t kind_word;       // @84
    uint32_t track_association; // @88 handle
    uint8_t unused92[4];      // @92
    uint32_t part_association;  // @96 handle
    uint8_t unused100[52];    // @100
    char file_name[128];      // @152
    int32_t file_id;          // @280
    uint8_t unused284[4];     // @284
    int32_t second_id;        // @288
};
static_assert(sizeof(SharingMessage) == 292);
static_assert(offsetof(SharingMessage, sub_code) == 16 && offsetof(SharingMessage, start) == 40);
static_assert(offsetof(SharingMessage, part_name) == 48 && offsetof(SharingMessage, tempo) == 68);
static_assert(offsetof(SharingMessage, output) == 80 && offsetof(SharingMessage, track_association) == 88);
static_assert(offsetof(SharingMessage, part_association) == 96 && offsetof(SharingMessage, file_name) == 152);
static_assert(offsetof(SharingMessage, file_id) == 280 && offsetof(SharingMessage, second_id) == 288);

// Message kinds and codes.
constexpr int32_t kMessageConnection = 1;
constexpr int32_t kMessagePart = 2;
constexpr int32_t kMessagePartName = 4;
constexpr int32_t kMessageRawData = 16;
constexpr int32_t kMessageTrack = 32;
constexpr int32_t kMessageAudioFile = 64;
constexpr int16_t kCodeReset = 1;
constexpr int16_t kCodeTempo = 8;
constexpr int16_t kCodeNew = 16;
constexpr int16_t kCodeChanged = 8;
constexpr int16_t kCodeRemoved = 1;
constexpr int16_t kCodeRenamed = 4;
constexpr int16_t kCodeCacheFolder = 128;
constexpr int32_t kSubAnnounce = 257;
constexpr int32_t kSubWithdraw = 260;
constexpr int16_t kSharingWindowKey = 9;

using SharingMessageFunction = int32_t (*)(int32_t kind, int16_t code, SharingMessage* record);

// How the program reaches the module: the module call of window key 9 with command -1,
// which fills the function pointer. The shell's module table by default; tests put a
// module of their own here.
struct SharingModuleLink {
    int16_t (*module_call)(int16_t window_key, int16_t command, void* pointer);
};
extern SharingModuleLink sharing_module_link;
void reset_sharing_module_link();

// The address behind a handle of the message being sent; null for any other number.
void* sharing_handle_pointer(uint32_t handle);
// A handle for the address, valid until the message returns; 0 for null or a full table.
uint32_t sharing_handle(void* pointer);

// Zeroes nothing: the caller fills the record. -1 without a module or its function.
int32_t send_to_sharing_module(int32_t kind, int16_t code, SharingMessage* record);

// ---- data blocks

constexpr uint32_t four_cc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kBlockTag = four_cc("Lumo");
constexpr uint32_t kBlockMidi = four_cc("LuMi");
constexpr uint32_t kBlockAudio = four_cc("LuAx");
constexpr uint32_t kBlockMaster = four_cc("LuMa");
constexpr uint32_t kBlockSettings = four_cc("LuSt");
constexpr int32_t kBlockVersion = 1;
// The class bytes of the pseudo records of the settings and of the tempo map.
constexpr uint8_t kSettingsClass = 127;
constexpr uint8_t kMasterClass = 6;
constexpr int32_t kBlockHeaderBytes = 24;
// A received block carries at most this many event blocks and appended bytes.
constexpr int32_t kMaxBlockPayloads = 1 << 16;
constexpr int32_t kMaxAppendedBytes = 64 << 20;

struct DataBlockHeader {
    uint32_t tag;
    uint32_t kind;
    int32_t version;
    int32_t header_size;
    int32_t payload_size;
    int32_t appended_size;
};
static_assert(sizeof(DataBlockHeader) == kBlockHeaderBytes);

// What the data blocks ask of the song files and the audio pool: the images of a part's
// pool data and of the song settings (the temp files below by default), and reading a
// part's pool data back.
struct SharingFileLink {
    // The temp file image's size, and the image itself into destination unless size_only.
    int32_t (*part_image)(TrackRecord* part, bool size_only, uint8_t* destination);
    int32_t (*settings_image)(bool size_only, uint8_t* destination);
    void (*read_part_image)(const uint8_t* image, int32_t size, TrackRecord* part);
    // The audio play entries of the parts using the data read anew; a locked audio part
    // brought up to date in the audio editors.
    void (*reload_audio_events)(int16_t arrangement, const PackedEvent* data);
    void (*refresh_audio_part)(TrackRecord* part);
};
extern SharingFileLink sharing_file_link;
void reset_sharing_file_link();

// ---- temp files: "tempxxxx.prt" and "tempxxxx.set", fixed names in the program's per-user
// folder (beside its registry file), written and read through the song file stream. The
// song's own file path is kept around them.

// The temp file's path in the per-user folder, made when missing; empty when it cannot be.
std::string sharing_temp_path(const char* name);
// The pool data of the part alone: the file's size (-1 when it could not be written), and
// unless size_only its bytes into destination, the file then deleted. The selection is kept.
int32_t write_part_temp_file(TrackRecord* part, bool size_only, uint8_t* destination);
// The song settings: the file's size (-1 when it could not be written) and unless size_only
// its bytes into destination. The file stays.
int32_t write_settings_temp_file(bool size_only, uint8_t* destination);
// Reads a received pool image as the part's pool data into the current arrangement; the
// file is deleted after. The selection is kept.
void read_part_temp_file(const uint8_t* block, int32_t size, TrackRecord* part);

// The block of a record's event data (from Malloc, freed by the caller with Mfree), with its
// byte count in *size; null without data or memory. Class 127 is the settings, 4 an audio
// part, 6 the tempo map.
uint8_t* make_data_block(lum_drg_association_list* list, PackedEvent* first, int32_t* size, TrackRecord* record);

// A received block's parts, pointing into the bytes checked.
struct DataBlockView {
    uint32_t kind = 0;
    const uint8_t* payload = nullptr;
    int32_t payload_size = 0;
    const uint8_t* appended = nullptr;
    int32_t appended_size = 0;
};
// True when the bytes are one whole block: tag, kind, version and header size as written,
// sizes within the bytes received, and for events and tempo maps a chain of 192-byte
// payloads (of event records, or of tempo-map records for 'LuMa') whose last holds an end
// record and which holds no link record.
bool check_data_block(const uint8_t* bytes, int32_t size, DataBlockView* view);
// A new event chain holding the view's payloads; null when memory runs out.
PackedEvent* events_from_block(const DataBlockView& view);
// Takes a received block into a raw-data association: its data become pending (remote
// 0x08) for the next pass, an audio part's appended image becomes the received memory block.
// False, and nothing changed, for a damaged block or a settings block.
bool receive_data_block(lum_drg_rawdata_association* raw, const uint8_t* bytes, int32_t size);
