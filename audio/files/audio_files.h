#pragma once
// The audio file layer: numbered file slots through which the program opens, creates, reads,
// writes, describes and finishes WAV and AIFF files without knowing their container, which
// the file name's extension decides. Failures are the negative result codes of
// audio/files/audio_file_io.h. Also the path operations the audio code shares, a file copy with a
// progress box and the conversion of a whole file to another sample rate.

#include <cstdint>

#include "audio/files/audio_file_io.h"
#include "sequencer/audio_file_slots.h"

class FFileType;

enum AudioContainer : int16_t { kContainerWave = 1, kContainerAiff = 2 };

// Mode 0 read, 2 read and write. The file number, or a result code.
int32_t open_audio_file(const char* path, int32_t mode);
int32_t create_new_audio_file(const char* path, int32_t rate, int32_t channels, int32_t bytes_per_sample);
// The container's finish result; the slot is freed in every case but -101.
int32_t finish_audio_file(int32_t file);
int32_t get_audio_file_info(int32_t file, int32_t* rate, int16_t* channels, int16_t* bytes_per_sample,
                            int32_t* frames, int32_t* data_start, int16_t* big_endian);
int32_t get_audio_file_type(int32_t file);
int32_t set_audio_file_format(int32_t file, int32_t rate, int32_t channels, int32_t bytes_per_sample);
int32_t set_audio_file_length(int32_t file, int32_t frames);
int32_t truncate_audio_file(int32_t file, int32_t frames);
// Frames read or written, the position advanced by them; samples in the file's width, host
// order, 8-bit ones signed.
int32_t read_audio_frames(int32_t file, int32_t* position, int32_t count, void* buffer);
int32_t write_audio_frames(int32_t file, int32_t* position, int32_t count, void* buffer);
int32_t delete_audio_file(const char* path);
// True when a file or folder of that name exists.
bool file_exists(const char* path);
// 1 when the folder part of the path (up to its last backslash) is a folder on disk.
int16_t path_folder_exists(const char* path);

// Paths: NUL-terminated, at most 260 characters.
const char* path_file_part(const char* path);
const char* path_extension(const char* path);
const char* path_root_end(const char* path);
int32_t path_root_part(const char* path, char* out, int32_t size);
int32_t path_set_extension(char* path, const char* extension);
void path_cut_at_last_backslash(char* path);
void path_folder_part(char* out, const char* path);
// Gives the name a growing number before its extension until no file of that name exists.
void make_unique_file_name(char* path);

// 0 done, 1 cancelled (the destination is deleted), -6 a short read, -7 a short write, -8 no
// buffer or the source's size cannot be found.
int32_t copy_file_with_progress(const char* source, const char* destination, const char* display_name);
// A copy of a 16-bit file at another rate. When `destination` is the source path itself the
// copy goes into the audio files folder. 0 done (`destination` receives the path written),
// 1 cancelled or no audio files folder, -1 failure, -2 the source is not 16-bit mono or stereo.
int32_t convert_file_sample_rate(const char* source, char* destination, int32_t rate);
void reset_small_block_heap();

// The file types the audio file search offers: Wave, AIFF, Slx. Made at start-up.
void create_audio_file_types();
void destroy_audio_file_types();
FFileType* wave_file_type();
FFileType* aiff_file_type();
FFileType* slx_file_type();
