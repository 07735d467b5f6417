#pragma once
// Copies a frame range of a pool file into a new audio file: the backup that offline
// processing keeps for undo and the duplicate of a pool file. The copy talks to the files
// only through DevicePaths and the audio file messages, shows a progress box while it works
// and reports failures with the audio file texts. Main thread only.

#include <cstdint>

struct AudioFileFormat;
struct AudioFileRecord;
struct AudioSegment;
struct DevicePath;

constexpr int16_t kTextCopyNoDiskSpace = 20674;
constexpr int16_t kTextCopying = 20689;
constexpr int16_t kTextCopyTo = 20690;
constexpr int16_t kTextCopyTitle = 20691;
constexpr int16_t kTextCopyNotCreated = 20692;
constexpr int16_t kTextCopyNotOpened = 20693;
constexpr int16_t kTextCopyNoFormat = 20694;
constexpr int16_t kTextCopyNoLength = 20695;
constexpr int16_t kTextCopyFailed = 20696;
constexpr int16_t kTextSaveCopyTitle = 20699;
constexpr int16_t kTextSaveCopyTitleEnd = 20700;

// What transfer_audio_range copies.
struct AudioCopyRequest {
    DevicePath* source;
    DevicePath* destination;
    int32_t first;             // frames
    int32_t end;               // exclusive
    int16_t stereo;
    int16_t bytes_per_sample;  // the source's
    int16_t whole_file;        // first 0 and end the file's length
};

// 1 when frames [first, end) of the file were copied to the destination, else 0 (a full
// disk and every failure shown as a warning).
int16_t copy_audio_range(AudioFileRecord* file, int32_t first, int32_t end, DevicePath* destination);
// 1 when no failure occurred. A whole-file copy between paths of one container type goes
// byte for byte; any other converts block by block through the scratch buffer.
int16_t transfer_audio_range(const AudioCopyRequest& request, const AudioFileFormat& format);
// text := 20689, the source's file name, 20690, the destination's; 1.
int16_t make_copy_progress_text(char* text, int32_t size, DevicePath* source, DevicePath* destination);
// Shows the text of a copy failure code; 0 for code 0 (nothing shown), else 1.
int16_t report_copy_failure(int32_t code);
// The text number a failure code shows.
int16_t copy_failure_text(int32_t code);

// Saves a copy of a pool file that is open in the engine: the user names a new path (another
// than the file's own), the whole file is copied there with the original's format, and a pool
// file with one segment is made for it. The new segment, or null.
AudioSegment* save_audio_file_copy(AudioFileRecord* file);
