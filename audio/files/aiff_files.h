#pragma once
// AIFF files, and the plain PCM form of AIFF-C ("NONE"): 8- and 16-bit samples of any layout
// are read; files are written with a 512-byte header so that the samples start on a 512-byte
// boundary. Samples are big-endian in the file and host order to callers.

#include <cstdint>

#include "audio/files/audio_file_io.h"

struct AiffFile {
    int16_t mode;
    FileHandle handle;
    int32_t form_position;   // where the FORM header is, rewritten there on finish
    int32_t comm_position;
    // The COMM chunk in host order; the rate stays in its 80-bit big-endian bytes.
    uint32_t comm_tag;
    int32_t comm_size;
    int16_t channels;
    uint32_t sample_frames;
    int16_t sample_bits;
    uint8_t rate_bytes[10];
    int32_t rate;
    int32_t ssnd_position;
    // The SSND chunk header and its two fields in host order.
    uint32_t ssnd_tag;
    int32_t ssnd_size;
    uint32_t ssnd_offset;
    uint32_t ssnd_block_size;
    int32_t data_start;
    int32_t data_bytes;
    int16_t frame_size;
    int16_t bytes_per_sample;
    int32_t read_position;
    int32_t length;
    int16_t compressed_form;  // AIFF-C: the FORM and COMM sizes are kept as they are on finish
    // The frames the SSND chunk of an opened file holds: a finish that leaves the data within
    // them keeps the chunk's size, so the chunks after it stay where they are.
    int32_t ssnd_frames;
};

int32_t aiff_open(AiffFile* file, int32_t mode, const char* path);
int32_t aiff_create(AiffFile* file, const char* path, int32_t rate, int32_t channels, int32_t bytes_per_sample);
int32_t aiff_finish(AiffFile* file);
int32_t aiff_get_info(const AiffFile* file, int32_t* rate, int16_t* channels, int16_t* bytes_per_sample,
                      int32_t* frames, int32_t* data_start, int16_t* big_endian);
int32_t aiff_set_format(AiffFile* file, int32_t rate, int32_t channels, int32_t bytes_per_sample);
int32_t aiff_read_frames(AiffFile* file, int32_t* position, int32_t count, void* buffer);
int32_t aiff_write_frames(AiffFile* file, int32_t* position, int32_t count, void* buffer);
int32_t aiff_truncate(AiffFile* file, int32_t frames);
int32_t aiff_set_length(AiffFile* file, int32_t frames);

// The offset of the first chunk from `offset` on that carries `tag`, or -1.
int32_t iff_find_chunk(FileHandle handle, const char* tag, int32_t offset);
// Reads `count` bytes at `offset` (header included), the header's tag and size in host
// order; 0, or -1 when fewer bytes could be read.
int32_t iff_read_chunk(FileHandle handle, int32_t offset, uint8_t* buffer, int32_t count);
// The offset of the first chunk inside the FORM chunk of an AIFF file, or -106.
int32_t aiff_check_header(FileHandle handle);

void double_to_ieee_extended(double value, uint8_t* out);
double ieee_extended_to_double(const uint8_t* bytes);

// The slice block of a loop-slice file: the body of its first "APPL" chunk from the word
// 0xD1D1D1DA on, from Malloc (the caller frees it with Mfree); null when there is none. The
// chunk's position goes to `chunk_position`, -1 on failure, and the block's size in bytes
// to `block_size` when given.
uint8_t* read_loop_slice_block(const char* path, int32_t* chunk_position, int32_t* block_size = nullptr);
