#pragma once
// RIFF WAVE files: uncompressed PCM, one or two channels, 8, 16 or 24 bits. Written as the
// plain 44-byte header and the samples. 8-bit samples are unsigned in the file and signed to
// callers (kind 0), turned on every read and write. A format tag 0xFFFE whose sub-format is
// PCM reads as PCM.

#include <cstdint>

#include "audio/files/audio_file_io.h"

struct WaveFormat {
    uint16_t tag;
    uint16_t channels;
    uint32_t rate;
    uint32_t bytes_per_second;
    uint16_t block_align;
    uint16_t bits;
    uint16_t extra_size;
};

struct WaveFile {
    FileHandle handle;
    WaveFormat format;
    int32_t riff_position;    // where the RIFF header is, rewritten there on finish
    int32_t fmt_position;
    int32_t fmt_size;         // the "fmt " chunk's own size, written back on finish
    int32_t data_header_position;
    int32_t data_start;
    int32_t data_bytes;
    int16_t frame_size;
    int16_t bytes_per_sample;
    int16_t mode;
    int32_t read_position;
    int32_t length;
};

int32_t wave_open(WaveFile* file, int32_t mode, const char* path);
int32_t wave_create(WaveFile* file, const char* path, int32_t rate, int32_t channels, int32_t bytes_per_sample);
int32_t wave_finish(WaveFile* file);
int32_t wave_get_info(const WaveFile* file, int32_t* rate, int16_t* channels, int16_t* bytes_per_sample,
                      int32_t* frames, int32_t* data_start, int16_t* big_endian);
int32_t wave_set_format(WaveFile* file, int32_t rate, int32_t channels, int32_t bytes_per_sample);
int32_t wave_read_frames(WaveFile* file, int32_t* position, int32_t count, void* buffer);
int32_t wave_write_frames(WaveFile* file, int32_t* position, int32_t count, const void* buffer);
int32_t wave_truncate(WaveFile* file, int32_t frames);
int32_t wave_set_length(WaveFile* file, int32_t frames);

// Reads the chunk at `offset` into `buffer`: its 8-byte header, then at most size - 8 bytes of
// its body; the rest is zeroed. 0 when all asked for was read, else -1.
int32_t riff_read_chunk(FileHandle handle, int32_t offset, uint8_t* buffer, int32_t size);
// The offset of the first chunk from `offset` on that carries `tag`, or -1.
int32_t riff_find_chunk(FileHandle handle, const char* tag, int32_t offset);
// The offset of the first sub-chunk of a RIFF WAVE file, or -106.
int32_t riff_check_header(FileHandle handle);
