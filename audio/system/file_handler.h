#pragma once
// The audio system's file side: the cached sample format of every pool file (the 'SMag'
// block inside the file record), and the playback feeder that the engine asks, from its own
// thread, for the segments that cover a range of a track. The feeder reads the channel's play
// list (audio/tracks/play_lists.h): each node says which file samples play from its sample start on,
// or that the channel is silent there. It allocates nothing and takes no lock; the play lists
// change only under the real-time lock, with the engine told to ask again.

#include <cstdint>

struct AudioFileFormat;
struct AudioFileRecord;
struct DeviceMessage;
struct SmSegmentRecord;

inline constexpr uint32_t kFormatTag = 0x534D6167;   // 'SMag'
// Format bits of the cached block.
enum CachedFormatBits : uint32_t {
    kFormat8Bit = 0x1,
    kFormat16Bit = 0x2,
    kFormat20Bit = 0x4,
    kFormat24Bit = 0x8,
    kFormat32Bit = 0x10,
    kFormatFloat = 0x20,
    kFormatBigEndian = 0x80,
    kFormatValid = 0x2000,
    kFormatStereo = 0x4000,
};

// The format a segment of the file is played with.
struct SegmentFormat {
    int32_t dataOffset;    // bytes
    int32_t channels;
    int32_t rate;          // Hz
    int32_t bits;
    bool bigEndian;
};

// What a file on disk says of itself.
struct AudioFileInfo {
    int32_t frames = 0;
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t bytesPerSample = 0;
    int32_t bits = 0;            // bytes x 8
    int32_t dataOffset = 0;
    uint32_t type = 0;           // '.AIF' or '.WAV'
    bool bigEndian = false;
};
// The format record of the file code for a file of this info (region: the whole file).
AudioFileFormat file_format_of(const AudioFileInfo& info);
// The file at the path joins the import list with its format, its region the whole file:
// false, and the path closed, when the path is a pool file's or one the engine records into,
// when its format cannot be read, when it has no frames or its samples are not of 2 or 3
// bytes, or without memory for the entry (the list is freed then, as add_import_list_entry
// does).
struct ImportListNode;
struct DevicePath;
bool add_file_to_import_list(ImportListNode* list, DevicePath* path);
inline constexpr uint32_t kTypeAiff = 0x2E414946;   // '.AIF'
inline constexpr uint32_t kTypeWave = 0x2E574156;   // '.WAV'

class AAudioFileHandler {
public:
    // The audio file messages the audio device passes on: answered by the file code, then
    // the format of a file just opened is cached and a file that left the engine makes the
    // song locate again.
    static int32_t handleMessage(DeviceMessage* message);
    // Reads the file's format into its cached block; false (and a 44100 Hz 16-bit mono
    // fallback not marked valid) when the file cannot be read.
    static bool cacheFormat(AudioFileRecord* file);
    // The cached format, or mono 16-bit little-endian at `defaultRate` without a valid block.
    static SegmentFormat segmentFormat(const AudioFileRecord* file, int32_t defaultRate);
    // After the engine opened again: each file it has open whose stamp on disk changed takes
    // its new format and length, or, when it can no longer be played as before (another
    // channel count, fewer than 2 bytes a sample, unreadable), leaves the engine.
    static void checkChangedFiles();
    // Message 296: the record channel that recorded into the file gives its length (its
    // recorded bytes, else the file's data), which goes with the format into the file's header
    // and its record; false when no channel recorded into it.
    static bool takeOverRecordedFile(AudioFileRecord* file);
    // Installs the playback feeder in the engine; true.
    static bool installFeeder();
    // The stores of the file code (path buffers, open files, overviews); true when all were had.
    static bool open();
    // The file's format as its header gives it; false when it cannot be read.
    static bool readFileInfo(const AudioFileRecord* file, AudioFileInfo* info);
    static bool readPathInfo(const char* path, AudioFileInfo* info);
    // True when a pool file has this path (`file` gets it, else null) or a record channel of
    // the engine records into it.
    static bool isFileInUse(const char* path, AudioFileRecord** file);
    // A new WAV file at the path for the channel to record into (the audio system's rate, two
    // channels for a stereo pair, the recording sample size), set as its record file and
    // announced to the pool. False (and audio text 24582) when it cannot be made; refused
    // when a file is there already.
    static bool prepareRecordFile(const char* path, int32_t channel);
    // The channel's next record file, named by the audio files (channel request 11).
    static bool newRecordFile(int32_t channel);
    // Code 367: the channel's record file is deleted when it exists and holds no frames; the
    // channel keeps no record file.
    static void forgetEmptyRecordFile(int32_t channel);
};

// The engine's sample feeder: appends the segments of track `track` from `start` to `end`
// (samples) to the engine and answers 1.
int32_t song_sample_feeder(int32_t start, int32_t end, int32_t track);
