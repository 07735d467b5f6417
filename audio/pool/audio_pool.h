#pragma once
// The pool: the song's audio files (AudioFileRecord), the segments cut from them
// (AudioSegment, found everywhere else by a 16-bit id) and the TName objects that hold the
// files' paths.
//
// Files form one doubly linked list in creation order; each file owns its segments, linked
// through `next` with `back` pointing at the link that points to the segment (the previous
// segment's `next`, or the file's `first_segment`). A pool entry is a file exactly when the
// low four bits of its key byte are 0: a file keeps device key x 16, a segment the key itself.
//
// Pool edits are never applied at once: removal and edits set undo marks (0x20 edited, 0x40
// hidden), undo flips them, and a commit purges what stays hidden and unused. The records are
// laid out by field name at natural width; the pool file stores their 192- and 64-byte images
// through its own codec, and the reserved bytes are carried so that images keep them.
// Main thread only; callers suspend the audio player or notify the devices after reshaping
// what plays.

#include <cstddef>
#include <cstdint>

#include "framework/core/object.h"
#include "framework/core/string.h"

struct AudioFileRecord;
struct AudioSegment;
struct DevicePath;
struct EventNode;
struct TrackRecord;

class TName : public CmObject {
    CM_DECLARE_CLASS(TName, CmObject)
public:
    TName();
    TName(const TName& other);
    ~TName() override;
    CmString text;
};

TName* new_tname();
TName* tname_set_text(TName* name, const char* text);
char* tname_copy_text(const TName* name, char* buffer);
const char* tname_get_text(const TName* name);
// The file record's path name takes the path text (made when the record has none).
void set_file_record_path(const char* path, AudioFileRecord* file);

// AudioFileRecord::flags
constexpr uint8_t kFileListed = 0x01;     // segments listed beneath it in the pool window
constexpr uint8_t kEntryUnused = 0x02;    // marked by the removal of unused files
constexpr uint8_t kFileOverview = 0x04;   // overview data loaded
constexpr uint8_t kFileOpen = 0x08;       // open in the engine
constexpr uint8_t kEntrySelected = 0x10;
constexpr uint8_t kEntryEdited = 0x20;    // undo mark: the current version of an edit
constexpr uint8_t kEntryHidden = 0x40;    // undo mark: removed, or the kept older version
constexpr uint8_t kEntryPurge = 0x80;
// AudioFileRecord::flags2
constexpr uint8_t kFileStereo = 0x01;
constexpr uint8_t kFileReopened = 0x04;   // cleared on reading and re-opening
constexpr uint8_t kFileOverviewStale = 0x08;
constexpr uint8_t kFileDeleteOnLeave = 0x10;
constexpr uint8_t kFileFlag20 = 0x20;     // cleared when read from a pool file
// AudioSegment::flags (0x10..0x80 as for files)
constexpr uint8_t kSegmentMarked = 0x01;  // set with the undo marks
constexpr uint8_t kSegmentAttached = 0x04; // has an attached event list in its id slot

constexpr int kFileNameChars = 31;
constexpr int kSegmentNameChars = 11;
constexpr int32_t kNoLevel = 0x7FFFFF;    // level word of a segment without attached list
constexpr uint32_t kDescriptionTag = 0x534D6167;
constexpr int32_t kFallbackRate = 44100;  // when a segment's device is missing
constexpr int16_t kHighestSegmentId = 16000;

struct AudioFileRecord {
    AudioFileRecord* next;        // @0 next file of the pool, null at the end
    AudioFileRecord* prev;        // @4 null for the first
    AudioSegment* first_segment;  // @8
    uint32_t reserved12;          // @12 cleared when read from a pool file
    int8_t key16;                 // @16 device key x 16 (bits 4-6), bits 0-3 always 0
    uint8_t flags;                // @17 kFile... and kEntry... bits
    int16_t use_count;            // @18 events and segments using the file; -1 not counted
    int32_t length;               // @20 sample frames
    uint32_t modified;            // @24 the device's modification time (message 283)
    int16_t record_channel;       // @28 audio channel the file was recorded on
    int32_t time_offset;          // @30 SMPTE subframes, copied into each new segment
    TName* path;                  // @34 full path, owned
    uint8_t flags2;               // @38 kFile... second byte
    uint8_t recording;            // @39 0xFF while a recording into it is not finished
    uint8_t reserved40[6];        // @40
    char name[kFileNameChars + 1]; // @46 display name, byte 77 always 0
    uint32_t cleared78[2];        // @78 cleared when read from a pool file
    uint8_t reserved86[38];       // @86
    void* overview;               // @124 loaded overview data (the overview files' own)
    uint32_t description_tag;     // @128 kDescriptionTag once described for the engine
    uint32_t data_offset;         // @132 byte offset of the sample data
    uint32_t format;              // @136 sample format bits
    int32_t rate;                 // @140 sample rate of the file
    uint8_t reserved144[48];      // @144
};

struct AudioSegment {
    AudioSegment* next;           // @0 next segment of the same file
    AudioSegment** back;          // @4 the link that points at this segment
    AudioFileRecord* file;        // @12 (ahead of the length: both kinds of entry keep their
    int32_t length_ticks;         // @8   key byte at one offset)
    uint8_t key;                  // @16 device key, never 0
    uint8_t flags;                // @17 kSegment... and kEntry... bits
    int16_t use_count;            // @18 audio events naming it
    int16_t id;                   // @20
    int32_t start;                // @22 first sample frame
    int32_t end;                  // @26 end sample frame, exclusive
    int32_t rate;                 // @30 rate the positions refer to, 0 the device's
    int16_t partner;              // @34 own id, or during an undoable edit its kept copy's
    uint8_t reserved36;           // @36
    char name[kSegmentNameChars]; // @37 zero-terminated when shorter
    uint8_t name_extra[8];        // @48 copied with the name
    int32_t time_offset;          // @56 SMPTE subframes, 0..65535
    int32_t level;                // @60 level x 256; kNoLevel without attached list
};

// Entries of both kinds share the place of their list link, key byte, flags and use count.
static_assert(offsetof(AudioFileRecord, key16) == offsetof(AudioSegment, key));
static_assert(offsetof(AudioFileRecord, flags) == offsetof(AudioSegment, flags));
static_assert(offsetof(AudioFileRecord, use_count) == offsetof(AudioSegment, use_count));
struct PoolEntryHead {
    PoolEntryHead* next;
    void* links[2];
    int32_t word;
    uint8_t key;
    uint8_t flags;
    int16_t use_count;
};
static_assert(offsetof(PoolEntryHead, key) == offsetof(AudioSegment, key));
inline PoolEntryHead* pool_entry(void* entry) { return static_cast<PoolEntryHead*>(entry); }

// Files.
AudioFileRecord* get_audio_file_list();
void set_audio_file_list_head(AudioFileRecord* file);
AudioFileRecord* new_audio_file_record(int16_t key);
void init_audio_file_record(AudioFileRecord* file, int32_t length, const char* name, int16_t open);
AudioFileRecord* create_audio_file(int16_t key, int32_t length, DevicePath* path, int16_t open, int16_t stereo);
AudioSegment* create_audio_file_with_segment(int16_t key, int32_t length, DevicePath* path, int16_t open,
                                             int16_t stereo);
int16_t remove_audio_file(AudioFileRecord* file);
int16_t delete_audio_file_record(AudioFileRecord* file);
int16_t delete_audio_file_and_segments(AudioFileRecord* file);
void unlink_audio_file(AudioFileRecord* file);
void append_audio_file(AudioFileRecord* file);
AudioFileRecord* find_audio_file_by_path(int16_t key, DevicePath* path);
int16_t refresh_audio_file_length(AudioFileRecord* file);
int32_t total_audio_file_length(int16_t key, int16_t all_files);
const char* get_audio_file_name(AudioFileRecord* file, char* buffer);
int16_t audio_file_name_to_tname(AudioFileRecord* file, TName* name);
int16_t set_audio_file_name(AudioFileRecord* file, const char* text);
void get_audio_file_path(const AudioFileRecord* file, char* buffer);
int16_t sort_audio_files(int16_t key);
void clamp_file_segments(AudioFileRecord* file);
int16_t file_device_key(const AudioFileRecord* file);

// Segments.
AudioSegment* new_audio_segment(int16_t key, int16_t with_id);
AudioSegment* add_audio_segment(AudioFileRecord* file);
void init_audio_segment(AudioSegment* segment, AudioFileRecord* file);
AudioSegment* duplicate_audio_segment(AudioSegment* segment);
void copy_audio_segment(const AudioSegment* from, AudioSegment* to);
int16_t swap_segment_ids(int16_t a, int16_t b);
void delete_audio_segment(AudioSegment* segment);
void unlink_audio_segment(AudioSegment* segment);
void append_audio_segment(AudioSegment* segment, AudioFileRecord* file);
int16_t allocate_segment_id();
void set_segment_id(AudioSegment* segment, int16_t id);
AudioSegment* find_audio_segment(int16_t id);
void free_segment_id(int16_t id);
void reset_segment_ids();
int32_t segment_length_in_ticks(const AudioSegment* segment);
void make_segment_name(char* name, AudioFileRecord* file);
int16_t sort_segments_by_start();

// Entries of both kinds (a file or a segment, by the key byte).
int16_t is_audio_segment(const void* entry);
void* next_visible_entry(void* entry);
AudioSegment* first_visible_segment(AudioFileRecord* file);
AudioFileRecord* first_visible_file(int16_t key);
int16_t count_pool_rows(int16_t key);
void clear_unused_marks(int16_t key);
int16_t mark_segment_edited(AudioSegment* segment);
int16_t mark_entry_removed(void* entry);
int16_t edit_segment_with_backup(void* entry);
int16_t commit_pool_edits();
int16_t purge_marked_entries();
int16_t pool_has_undo();
int16_t undo_pool_edits();

// Audio events (nodes of the audio event list) and their segments.
EventNode* first_audio_event();
EventNode* next_audio_event(EventNode* node);
EventNode* next_playing_audio_event(EventNode* node);
int16_t audio_event_covers(EventNode* node, int32_t position);
int32_t audio_event_sample_rate(EventNode* node);
int32_t audio_event_length(EventNode* node);
int32_t segment_length_at(const AudioSegment* segment, int32_t position);
int32_t audio_event_offset(EventNode* node);
void set_audio_event_offset(EventNode* node, int32_t ticks);
void copy_track_name(const TrackRecord* track, char* buffer);

// The sample rate of a device (kFallbackRate when it is missing), and a segment's: its own, or
// its device's when it has none.
int32_t device_sample_rate(int16_t key);
int32_t segment_sample_rate(const AudioSegment* segment);
