#pragma once
// The raw file calls the WAV and AIFF containers share, over the platform's files, and the
// audio file result codes.

#include <cstdint>

#include "platform/base/files.h"

using FileHandle = plat::fs::FileRef;

enum AudioFileResult : int32_t {
    kAudioFileIoFailed = -1,
    kAudioNoFreeSlot = -100,
    kAudioBadFileNumber = -101,
    kAudioCannotOpen = -102,
    kAudioWrongMode = -104,
    kAudioBadPosition = -105,
    kAudioNotAudioFile = -106,
    kAudioBadSampleSize = -120,
    kAudioBadChannels = -121,
    kAudioNotPcm = -123,
};

// The meaning of a result code, for messages; "" for codes this layer does not give.
const char* audio_file_result_text(int32_t code);

// Opens an existing file for reading (for reading and writing when mode is 2); a null handle
// when it cannot be opened.
FileHandle open_existing_file(const char* path, int32_t mode);
// Creates or empties a file for reading and writing.
FileHandle create_new_file(const char* path);
void close_file_handle(FileHandle handle);
// Origin 0 start, 1 current, 2 end; the new position, or -1 (also for another origin).
int32_t seek_file(int32_t offset, FileHandle handle, int32_t origin);
int32_t read_file_bytes(FileHandle handle, int32_t count, void* buffer);        // count read or -1
int32_t write_file_bytes(FileHandle handle, int32_t count, const void* buffer); // count written or -1
// Ends the file at `offset`: the offset, -105 when the pointer lands elsewhere, -1 when the
// end cannot be set.
int32_t set_file_end(FileHandle handle, int32_t offset);
// The file's size in bytes, or -1.
int64_t file_handle_size(FileHandle handle);

uint16_t get_le16(const uint8_t* p);
uint32_t get_le32(const uint8_t* p);
void put_le16(uint8_t* p, uint16_t v);
void put_le32(uint8_t* p, uint32_t v);
uint16_t get_be16(const uint8_t* p);
uint32_t get_be32(const uint8_t* p);
void put_be16(uint8_t* p, uint16_t v);
void put_be32(uint8_t* p, uint32_t v);
