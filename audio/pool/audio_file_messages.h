#pragma once
// The numbered audio file messages the audio data sends to the device that owns a file, and
// one wrapper per message. Every message is a DeviceMessage whose arguments begin with the
// path word (a lent path buffer, a stream handle or, for the file-record messages, the
// AudioFileRecord) at offset 0, followed by the wrapper's arguments in order: addresses 8
// bytes, 32-bit values 4, 16-bit values 2. Handlers write their outputs back into those
// fields. Paths travel in 260-character buffers the device lends; a DevicePath pairs the
// device with one of them. Main thread only.

#include <cstdint>

struct AudioFileRecord;
struct DeviceRecord;
class TName;

enum AudioFileMessage : int16_t {
    kMsgRenameOnDisk = 276,
    kMsgEmptyText = 278,
    kMsgChooseFiles = 280,     // the import list of the chosen files, in the path word
    kMsgChooseOneFile = 281,
    kMsgLocateAndOpen = 282,
    kMsgFileTime = 283,        // the file's modification time
    kMsgDeleteFile = 284,      // releases the file from the engine and deletes it
    kMsgOpenInEngine = 286,
    kMsgReleaseFromEngine = 287,
    kMsgLoadOverview = 288,
    kMsgFileRoot = 293,
    kMsgReopenFile = 294,
    kMsgSongChanged = 307,
    kMsgOpenPath = 314,
    kMsgClosePath = 315,
    kMsgChooseFile = 316,
    kMsgCreateEmptyFile = 318,
    kMsgDeleteAtPath = 319,
    kMsgFileLength = 320,      // the length on disk
    kMsgTruncateStream = 321,
    kMsgSetDate = 322,
    kMsgDateAtPath = 323,
    kMsgSetDateFrom = 324,
    kMsgRequestPath = 326,
    kMsgTakePath = 327,        // the file takes the path's path and display name
    kMsgPathFileName = 328,    // a TName receives the file part of the path
    kMsgFileNameToPath = 329,
    kMsgPrepareRecordFile = 330,
    kMsgUniquePath = 331,
    kMsgRenameAtPath = 332,
    kMsgComparePath = 333,     // 0 when the two paths are equal
    kMsgCompareRoots = 334,
    kMsgMoveIntoFolder = 335,
    kMsgDiskSpace = 336,
    kMsgSetPathFrom = 337,
    kMsgReadFormat = 338,
    kMsgWriteFormat = 339,
    kMsgOpenStream = 340,
    kMsgOpenFolderPath = 341,
    kMsgCloseFolderPath = 342,
    kMsgChooseFolder = 343,
    kMsgMakeFolder = 344,
    kMsgPathIntoFolder = 345,
    kMsgFolderPart = 346,
    kMsgFolderName = 347,
    kMsgValue = 348,
    kMsgSeekStream = 349,
    kMsgReadStream = 350,
    kMsgWriteStream = 351,
    kMsgQueryStream = 353,
    kMsgCloseStream = 354,
    kMsgOpenOverview = 356,
    kMsgSeekOverview = 358,
    kMsgCloseOverview = 359,
    kMsgFinishOverview = 360,
    kMsgAddOverviewFrames = 362,
    kMsgOverviewPeaks = 363,
    kMsgFreeOverview = 364,
    kMsgOverviewFlags = 365,
    kMsgForgetRecordFile = 367,
};

// Offsets of the path word and of the first argument in a message's arguments.
constexpr int kMessagePathWord = 0;
constexpr int kMessageArgument = 8;
// The pool file an import named instead of a list (message 281).
constexpr int kMessageItemWord = 16;

// A device and the path buffer it lent; as a stream handle, the device and its stream.
struct DevicePath {
    DeviceRecord* device;
    char* buffer;
};
using AudioStreamHandle = DevicePath;

struct AudioFileFormat {
    int16_t kind;              // 1 when two bytes per sample, else 3
    int16_t bytes_per_sample;
    int16_t channels;
    int32_t rate;
    int32_t length;            // frames
    int32_t region_start;      // 0 after reading
    int32_t region_length;     // the caller's
    int32_t data_offset;
};

struct ImportListNode {
    ImportListNode* next;
    DevicePath* path;          // null: the node is free
    AudioFileFormat* format;
};

// The stores of path records, import list nodes and format records; 1, or 0 when one
// cannot be made. Made once at audio start-up.
int16_t create_audio_data_stores();

// Sends a file-record message (the record at the path word); 0 when the device is missing.
int32_t send_audio_file_message(AudioFileRecord* file, int16_t code, const void* second = nullptr,
                                const void* third = nullptr);

// Paths.
DevicePath* open_device_path(int16_t key);
int32_t close_device_path(DevicePath* path);
DevicePath* open_device_folder_path(int16_t key);
int32_t close_device_folder_path(DevicePath* path);
int32_t request_audio_file_path(AudioFileRecord* file, DevicePath* path);
int32_t rename_audio_file(DevicePath* path, AudioFileRecord* file);
int32_t set_audio_file_path_from(AudioFileRecord* file, DevicePath* path);
int32_t path_name_to_tname(DevicePath* path, TName* name);
int32_t tname_to_path_name(TName* name, DevicePath* path);
int32_t set_folder_path_name(TName* name, DevicePath* path);
int32_t move_path_into_folder(DevicePath* folder, DevicePath* path);
int32_t make_path_unique(DevicePath* path);
int32_t paths_differ(DevicePath* path, DevicePath* other);
int32_t paths_on_other_root(DevicePath* path, DevicePath* other);
int32_t choose_audio_file_name(DevicePath* path, TName* title, TName* name);
int32_t choose_target_folder(DevicePath* folder, TName* title, TName* name);
int32_t make_folder(DevicePath* path);

// Files on disk.
int32_t create_empty_audio_file(DevicePath* path);
int32_t delete_audio_file_at_path(DevicePath* path);
int32_t get_audio_file_length_at_path(DevicePath* path);
int32_t get_file_date_at_path(DevicePath* path);
int32_t set_file_date_at_path(DevicePath* path, int32_t time);
int32_t set_file_date_from(DevicePath* path, int32_t time);
int32_t check_disk_space(DevicePath* path, int32_t frames);
int32_t read_audio_file_format(DevicePath* path, AudioFileFormat* format);
int32_t write_audio_file_format(DevicePath* path, AudioFileFormat* format);
int32_t reopen_audio_file(AudioFileRecord* file);

// Audio streams. Mode 1 read and write, else read. Counts in frames; kinds as in
// audio/files/sample_conversion.h.
AudioStreamHandle* open_audio_stream(DevicePath* path, int16_t mode);
int32_t seek_audio_stream(AudioStreamHandle* stream, int32_t position);
int32_t read_audio_stream(AudioStreamHandle* stream, void* buffer, int32_t frames, int16_t kind);
int32_t write_audio_stream(AudioStreamHandle* stream, const void* buffer, int32_t frames, int16_t kind);
int32_t truncate_audio_stream(AudioStreamHandle* stream, int32_t frames);
int32_t query_audio_stream(AudioStreamHandle* stream);
int32_t close_audio_stream(AudioStreamHandle* stream);

// Overviews. Mode 1 build, 0 read; kind when building 1 mono, 3 stereo, when reading the
// channel wanted.
AudioStreamHandle* open_overview_stream(AudioFileRecord* file, int16_t mode, int16_t kind);
int32_t seek_overview_stream(AudioStreamHandle* stream, int32_t position);
int32_t add_overview_frames(AudioStreamHandle* stream, const int16_t* frames, int32_t count);
const uint8_t* get_overview_peaks(AudioStreamHandle* stream, int32_t position, int32_t* count);
int32_t finish_overview_stream(AudioStreamHandle* stream);
int32_t overview_stream_flags(AudioStreamHandle* stream);
int32_t close_overview_stream(AudioStreamHandle* stream);
int32_t free_audio_file_overview(AudioFileRecord* file);

// Import lists and format records.
AudioFileFormat* new_audio_file_format();
void free_audio_file_format(AudioFileFormat* format);
ImportListNode* new_import_list();
int16_t add_import_list_entry(ImportListNode* list, DevicePath* path, AudioFileFormat* format);
void free_import_list(ImportListNode* list);
// The nodes of any list linked through its first word.
int32_t count_list_nodes(const void* list);
