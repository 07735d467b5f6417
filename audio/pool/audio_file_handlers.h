#pragma once
// The audio device's answers to the audio file messages that work on paths, files on disk,
// audio streams and file records (audio/pool/audio_file_messages.h has the message layout). The
// device's file handler dispatches by code; codes without a case answer 0.

#include <cstdint>

struct AudioFileFormat;
struct AudioFileRecord;
struct AudioSegment;
struct DeviceMessage;

// An open audio stream, from its own store.
struct AudioStream {
    char path[260];
    int16_t mode;              // 1 read and write, else read
    int32_t read_position;     // frames
    int32_t write_position;
    int32_t reserved;
    int16_t channels;
    int16_t bytes_per_sample;
    int32_t rate;
    int32_t length;            // frames
    int32_t file;              // audio file slot
};

constexpr int32_t kPathBufferBytes = 260;
constexpr int32_t kAudioScratchBytes = 256 * 1024;

// The audio device's file handler: the answering code of the audio file messages, including
// the file-record messages the device answers itself without an engine (open, release,
// delete, time, reopen, path).
int32_t audioFileMessages(DeviceMessage* message);

// The stores of path buffers, stream records and overview handles; 1, or 0 when one cannot
// be made.
int16_t create_audio_file_stores();
char* take_path_buffer();
void give_back_path_buffer(char* buffer);
AudioStream* take_stream_record();
void give_back_stream_record(AudioStream* stream);
void* take_overview_handle();
void give_back_overview_handle(void* handle);

// Reads the format of a record's file into `format` when the file is open in the engine; 0
// when no path could be had.
int16_t read_record_format(AudioFileRecord* file, AudioFileFormat* format);
// 1 when an audio event of the sequencer's record list names a segment of the file.
int16_t file_has_audio_events(AudioFileRecord* file);
// The container of the file at the path (1 WAV, 2 AIFF), 0 when it cannot be opened.
int16_t get_file_type_at_path(const char* path);
// The file's last-write time in seconds since 1970, 0 when it cannot be read.
int32_t file_modification_time(const char* path);
