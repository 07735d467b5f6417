/*
 * Wraps the platform's file calls for the audio containers, turning their success flags and
 * unsigned 64-bit results into signed values in which a negative number means failure. The
 * container code passes the handle from one of the open calls to the seek, read and write calls,
 * which share the handle's file position. A short transfer is not an error here, so callers
 * compare the count themselves. The byte helpers at the end work one byte at a time and thus do
 * not depend on the host's byte order or on alignment.
 */
#include "audio/files/audio_file_io.h"

namespace fs = plat::fs;

const char* audio_file_result_text(int32_t code)
{
    switch (code) {
    case kAudioFileIoFailed: return "a read or write of the file failed";
    case kAudioNoFreeSlot: return "no free audio file slot";
    case kAudioBadFileNumber: return "the file number names no open file";
    case kAudioCannotOpen: return "the file cannot be opened";
    case kAudioWrongMode: return "the operation is not allowed in the file's mode";
    case kAudioBadPosition: return "the file position did not land where asked";
    case kAudioNotAudioFile: return "not a known audio file";
    case kAudioBadSampleSize: return "unsupported sample size";
    case kAudioBadChannels: return "unsupported channel count";
    case kAudioNotPcm: return "not uncompressed PCM";
    default: return "";
    }
}

// Other openers may read and write the file at the same time; a mode other than 2 gives read
// access alone.
FileHandle open_existing_file(const char* path, int32_t mode)
{
    uint32_t access = fs::AccessRead | (mode == 2 ? fs::AccessWrite : 0u);
    return fs::file_open(path, access, fs::ShareRead | fs::ShareWrite, fs::Disposition::OpenExisting,
                         fs::FlagSequentialScan);
}

FileHandle create_new_file(const char* path)
{
    return fs::file_open(path, fs::AccessRead | fs::AccessWrite, fs::ShareRead | fs::ShareWrite,
                         fs::Disposition::CreateAlways, fs::FlagSequentialScan);
}

void close_file_handle(FileHandle handle)
{
    fs::file_close(handle);
}

int32_t seek_file(int32_t offset, FileHandle handle, int32_t origin)
{
    if (origin < 0 || origin > 2) return -1;
    uint64_t position = 0;
    // A position that does not fit in 31 bits is reported as -1 even though the platform's seek
    // succeeded, so the file pointer may have moved.
    if (!fs::file_seek(handle, offset, origin, &position) || position > 0x7FFFFFFFu) return -1;
    return static_cast<int32_t>(position);
}

int32_t read_file_bytes(FileHandle handle, int32_t count, void* buffer)
{
    uint32_t done = 0;
    if (count < 0 || !fs::file_read(handle, buffer, static_cast<uint32_t>(count), &done)) return -1;
    return static_cast<int32_t>(done);
}

int32_t write_file_bytes(FileHandle handle, int32_t count, const void* buffer)
{
    uint32_t done = 0;
    if (count < 0 || !fs::file_write(handle, buffer, static_cast<uint32_t>(count), &done)) return -1;
    return static_cast<int32_t>(done);
}

// The platform call cuts or extends at the current position, so the seek has to come first, and
// the pointer stays at the new end.
int32_t set_file_end(FileHandle handle, int32_t offset)
{
    if (seek_file(offset, handle, 0) != offset) return kAudioBadPosition;
    if (!fs::file_set_end(handle)) return -1;
    return offset;
}

int64_t file_handle_size(FileHandle handle)
{
    uint64_t bytes = 0;
    if (!fs::file_size(handle, &bytes)) return -1;
    return static_cast<int64_t>(bytes);
}

uint16_t get_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get_le32(const uint8_t* p) { return get_le16(p) | static_cast<uint32_t>(get_le16(p + 2)) << 16; }
void put_le16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
void put_le32(uint8_t* p, uint32_t v) { put_le16(p, static_cast<uint16_t>(v)); put_le16(p + 2, static_cast<uint16_t>(v >> 16)); }
uint16_t get_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// The first two bytes are the high half: 00 01 00 02 gives 0x00010002.
uint32_t get_be32(const uint8_t* p) { return static_cast<uint32_t>(get_be16(p)) << 16 | get_be16(p + 2); }
void put_be16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v >> 8); p[1] = static_cast<uint8_t>(v); }
void put_be32(uint8_t* p, uint32_t v) { put_be16(p, static_cast<uint16_t>(v >> 16)); put_be16(p + 2, static_cast<uint16_t>(v)); }
