/*
 * Reads and writes AIFF containers, and AIFF-C whose compression type is NONE, through one
 * AiffFile record that carries the handle, header fields and layout from call to call. Opening
 * fills the record by walking the chunks, creating writes a fresh header, and the frame calls turn
 * a frame position into a byte offset and swap samples between file and host order. Frame writes
 * update the length in the record alone; the sizes in the file's headers follow in aiff_finish,
 * which also closes the handle, so it has to be the last call. The chunk helpers also serve the
 * loop-slice reader.
 */
#include "audio/files/aiff_files.h"
#include "audio/files/sample_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "services/memory.h"

namespace {

constexpr int32_t kHeaderBytes = 512;
// The SSND chunk of a created file starts at byte 38 and its 16 header bytes end at 54; 54 + 458
// bytes of filler put the first sample at 512.
constexpr uint32_t kSsndOffset = 458;
constexpr uint32_t kSliceMagic = 0xD1D1D1DAu;

uint32_t aiff_tag_of(const char* t)
{
    return get_be32(reinterpret_cast<const uint8_t*>(t));
}

// Closes the handle and clears it in the record before passing the code on, so a failed aiff_open
// leaves nothing for the caller to close.
int32_t aiff_fail(AiffFile* file, int32_t code)
{
    close_file_handle(file->handle);
    file->handle = FileHandle{};
    return code;
}

// Swaps the samples of a buffer between big-endian and host order.
void aiff_swap_samples(void* bytes, int32_t count, int16_t bytes_per_sample)
{
    // The count is in bytes, not samples. One-byte samples have no byte order and go in as format
    // 0.
    convert_imported_audio_format(bytes, count,
                                  bytes_per_sample == 2   ? kImportedBigEndian16
                                  : bytes_per_sample == 3 ? kImportedBigEndian24
                                                          : int16_t{0});
}

// Writes a block at an absolute offset. A failed seek gives -1, while a seek that lands elsewhere
// or a short write gives kAudioBadPosition; on success the result is left alone, so the caller's 0
// stands.
bool aiff_write_at(FileHandle handle, int32_t offset, const uint8_t* bytes, int32_t count, int32_t* result)
{
    int32_t at = seek_file(offset, handle, 0);
    if (at < 0) {
        *result = -1;
        return false;
    }
    if (at != offset || write_file_bytes(handle, count, bytes) != count) {
        *result = kAudioBadPosition;
        return false;
    }
    return true;
}

// Lays out 26 bytes, the 8-byte chunk header and the 18 bytes of body that AIFF and AIFF-C share.
// The compression type of an AIFF-C file comes after these and is therefore not overwritten by
// aiff_finish.
void comm_bytes(const AiffFile* f, uint8_t* out)
{
    put_be32(out, f->comm_tag);
    put_be32(out + 4, static_cast<uint32_t>(f->comm_size));
    put_be16(out + 8, static_cast<uint16_t>(f->channels));
    put_be32(out + 10, f->sample_frames);
    put_be16(out + 14, static_cast<uint16_t>(f->sample_bits));
    std::memcpy(out + 16, f->rate_bytes, 10);
}

void ssnd_bytes(const AiffFile* f, uint8_t* out)
{
    put_be32(out, f->ssnd_tag);
    put_be32(out + 4, static_cast<uint32_t>(f->ssnd_size));
    put_be32(out + 8, f->ssnd_offset);
    put_be32(out + 12, f->ssnd_block_size);
}

// A rate truncated toward zero; what no 32-bit rate holds (negative, infinite, not a number)
// gives 0 or the largest rate.
int32_t whole_rate(double rate)
{
    // The negated test also catches not-a-number, for which a comparison is false, so the cast
    // below never meets it.
    if (!(rate > 0)) return 0;
    return rate >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(rate);
}

bool aiff_frame_offset(const AiffFile* f, int32_t position, int32_t* offset)
{
    // Worked out in 64 bits so that a large position is refused instead of wrapping: with data at
    // 512 and 4-byte frames, frame 100 is at 912, but frame 600000000 lies beyond 0x7FFFFFFF and
    // fails.
    int64_t o = int64_t{f->data_start} + int64_t{position} * f->frame_size;
    if (position < 0 || o > 0x7FFFFFFF) return false;
    *offset = static_cast<int32_t>(o);
    return true;
}

} // namespace

// Steps from chunk header to chunk header, so the offset given must itself be the start of a
// chunk. The end of the file ends the search, because fewer than 8 header bytes can be read there.
int32_t iff_find_chunk(FileHandle handle, const char* tag, int32_t offset)
{
    uint8_t header[8];
    for (;;) {
        if (offset < 0 || seek_file(offset, handle, 0) != offset || read_file_bytes(handle, 8, header) != 8)
            return -1;
        if (std::memcmp(header, tag, 4) == 0) return offset;
        // Chunk bodies are padded to an even length: a body of 5 bytes at offset 12 puts the next
        // header at 12 + 8 + 6 = 26. The 64-bit sum keeps a huge size from wrapping back to an
        // earlier offset and looping.
        int64_t next = int64_t{offset} + 8 + ((int64_t{get_be32(header + 4)} + 1) & ~int64_t{1});
        if (next > 0x7FFFFFFF) return -1;
        offset = static_cast<int32_t>(next);
    }
}

// The bytes arrive as they stand in the file, so the size and number fields are still big-endian
// and callers decode them with get_be32 or get_be16.
int32_t iff_read_chunk(FileHandle handle, int32_t offset, uint8_t* buffer, int32_t count)
{
    if (seek_file(offset, handle, 0) != offset || read_file_bytes(handle, count, buffer) != count) return -1;
    return 0;
}

int32_t aiff_check_header(FileHandle handle)
{
    // FORM is searched for, not demanded at offset 0, so chunks ahead of it are stepped over. The
    // 12 bytes skipped on return are its 8-byte header and the 4-byte form type.
    int32_t form = iff_find_chunk(handle, "FORM", 0);
    uint8_t header[12];
    if (form < 0 || iff_read_chunk(handle, form, header, 12) != 0) return kAudioNotAudioFile;
    if (std::memcmp(header + 8, "AIFF", 4) != 0 && std::memcmp(header + 8, "AIFC", 4) != 0) return kAudioNotAudioFile;
    return form + 12;
}

// Builds the 80-bit form: a sign bit, a 15-bit exponent biased by 16383, and a 64-bit mantissa
// whose leading 1 is stored. For 44100, frexp gives 0.6729 and e = 16; 16 + 16382 is 0x400E, and
// the fraction times 2^32 is 0xAC440000 with a low word of 0.
void double_to_ieee_extended(double value, uint8_t* out)
{
    uint16_t sign = 0;
    if (value < 0) {
        sign = 0x8000;
        value = -value;
    }
    std::memset(out, 0, 10);
    if (value == 0) return;
    int e = 0;
    double f = std::frexp(value, &e);
    uint16_t exponent = 0;
    uint32_t high = 0;
    uint32_t low = 0;
    // frexp hands infinity and not-a-number back as they are, so the fraction is not below 1. Both
    // are stored as infinity, with the exponent bits all set and the mantissa zero.
    if (e > 16384 || !(f < 1)) {
        exponent = static_cast<uint16_t>(sign | 0x7FFF);
    } else {
        e += 16382;
        // An exponent below the format's range is held at 0 and the fraction is shifted down to
        // match.
        if (e < 0) {
            f = std::ldexp(f, e);
            e = 0;
        }
        exponent = static_cast<uint16_t>(e | sign);
        f = std::ldexp(f, 32);
        double fs = std::floor(f);
        // The whole part is the upper 32 mantissa bits and the remainder gives the lower 32. A
        // double has 53 significant bits, so they fit in the 64 without rounding.
        high = static_cast<uint32_t>(fs);
        low = static_cast<uint32_t>(std::floor(std::ldexp(f - fs, 32)));
    }
    put_be16(out, exponent);
    put_be32(out + 2, high);
    put_be32(out + 6, low);
}

double ieee_extended_to_double(const uint8_t* bytes)
{
    int exponent = get_be16(bytes) & 0x7FFF;
    uint32_t high = get_be32(bytes + 2);
    uint32_t low = get_be32(bytes + 6);
    double value = 0;
    if (exponent == 0 && high == 0 && low == 0) {
        value = 0;
    } else if (exponent == 0x7FFF) {
        // The mantissa is not looked at here, so a not-a-number in the file also reads as
        // infinity; whole_rate then turns it into the largest rate, or 0 when negative.
        value = HUGE_VAL;
    } else {
        exponent -= 16383;
        // The mantissa's top bit stands for 2^exponent, hence the shifts by 31 and 63. Bytes 40 0E
        // AC 44 and zeros give exponent 15 and 2890137600 / 65536 = 44100.
        value = std::ldexp(static_cast<double>(high), exponent - 31) + std::ldexp(static_cast<double>(low), exponent - 63);
    }
    return (bytes[0] & 0x80) != 0 ? -value : value;
}

int32_t aiff_open(AiffFile* file, int32_t mode, const char* path)
{
    *file = AiffFile{};
    file->mode = static_cast<int16_t>(mode);
    file->handle = open_existing_file(path, mode);
    if (!file->handle) return kAudioFileIoFailed;
    int32_t first = aiff_check_header(file->handle);
    if (first < 0) return aiff_fail(file, kAudioNotAudioFile);
    file->form_position = first - 12;
    uint8_t form[12];
    iff_read_chunk(file->handle, file->form_position, form, 12);
    bool compressed = std::memcmp(form + 8, "AIFC", 4) == 0;
    file->compressed_form = compressed ? 1 : 0;
    int64_t file_size = file_handle_size(file->handle);

    int32_t comm = iff_find_chunk(file->handle, "COMM", first);
    uint8_t c[30];
    // AIFF-C needs 4 bytes more than AIFF, because its compression type follows the shared fields
    // at byte 26 of the chunk.
    if (comm < 0 || iff_read_chunk(file->handle, comm, c, compressed ? 30 : 26) != 0) return aiff_fail(file, kAudioNotAudioFile);
    file->comm_position = comm;
    file->comm_tag = get_be32(c);
    file->comm_size = static_cast<int32_t>(get_be32(c + 4));
    file->channels = static_cast<int16_t>(get_be16(c + 8));
    file->sample_frames = get_be32(c + 10);
    file->sample_bits = static_cast<int16_t>(get_be16(c + 14));
    std::memcpy(file->rate_bytes, c + 16, 10);
    // Of the compressed forms only plain big-endian samples are read.
    if (compressed && (file->comm_size < 22 || std::memcmp(c + 26, "NONE", 4) != 0)) return aiff_fail(file, kAudioNotAudioFile);

    file->rate = whole_rate(ieee_extended_to_double(file->rate_bytes));
    // A rate that reads as 0 and begins with bytes 04 40 gets the exponent bytes 40 0E while its
    // mantissa stays; with a mantissa starting AC 44 it becomes 44100. The changed bytes stay in
    // the record, so aiff_finish writes them to a file opened with mode 2.
    if (file->rate <= 0 && file->rate_bytes[0] == 0x04 && file->rate_bytes[1] == 0x40) {
        file->rate_bytes[0] = 0x40;
        file->rate_bytes[1] = 0x0E;
        file->rate = whole_rate(ieee_extended_to_double(file->rate_bytes));
    }
    // This fallback changes the whole-number rate alone; rate_bytes keeps what the file held, and
    // that is what aiff_finish writes back.
    if (file->rate <= 0) file->rate = 44100;

    if (file->sample_bits <= 0) return aiff_fail(file, kAudioBadSampleSize);
    // Rounds up to whole bytes: 12-bit samples take 2 bytes, and 17 bits or more come to 3 and are
    // refused below.
    file->bytes_per_sample = static_cast<int16_t>((file->sample_bits + 7) / 8);
    if (file->bytes_per_sample >= 3) return aiff_fail(file, kAudioBadSampleSize);
    if (file->channels <= 0) return aiff_fail(file, kAudioBadChannels);
    file->frame_size = static_cast<int16_t>(file->bytes_per_sample * file->channels);

    // Searched from the first chunk again and not from COMM onward, so the two chunks may come in
    // either order.
    int32_t ssnd = iff_find_chunk(file->handle, "SSND", first);
    uint8_t s[16];
    if (ssnd < 0 || iff_read_chunk(file->handle, ssnd, s, 16) != 0) return aiff_fail(file, kAudioNotAudioFile);
    file->ssnd_position = ssnd;
    file->ssnd_tag = get_be32(s);
    file->ssnd_size = static_cast<int32_t>(get_be32(s + 4));
    file->ssnd_offset = get_be32(s + 8);
    file->ssnd_block_size = get_be32(s + 12);
    // The offset field skips filler ahead of the first sample; a created file gives 38 + 16 + 458
    // = 512. The test below also fails when the file size could not be had, since that is -1.
    int64_t start = int64_t{ssnd} + 16 + file->ssnd_offset;
    if (start > file_size) return aiff_fail(file, kAudioNotAudioFile);
    file->data_start = static_cast<int32_t>(start);
    // A frame count beyond the SSND chunk or the end of the file counts only the frames that
    // are there: the samples end where the chunk does, not in the chunks after it.
    int64_t end = std::min<int64_t>(file_size, int64_t{ssnd} + 8 + get_be32(s + 4));
    // The SSND size counts from byte 8 of the chunk, so it includes the offset and block size
    // fields. With the chunk at 38, size 866, offset 458 and 4-byte frames, the data runs from 512
    // to 912 and holds 100 frames; a partial last frame is dropped.
    uint32_t available = end > start ? static_cast<uint32_t>((end - start) / file->frame_size) : 0;
    file->ssnd_frames = static_cast<int32_t>(std::min<uint32_t>(available, 0x7FFFFFFF));
    file->sample_frames = std::min(file->sample_frames, available);
    file->length = static_cast<int32_t>(file->sample_frames);
    file->data_bytes = file->frame_size * file->length;
    return 0;
}

int32_t aiff_create(AiffFile* file, const char* path, int32_t rate, int32_t channels, int32_t bytes_per_sample)
{
    *file = AiffFile{};
    // Mode 2 is what aiff_write_frames demands and what makes aiff_finish rewrite the headers.
    file->mode = 2;
    file->bytes_per_sample = static_cast<int16_t>(bytes_per_sample);
    file->frame_size = static_cast<int16_t>(bytes_per_sample * channels);
    file->rate = rate;
    file->comm_position = 12;
    file->comm_tag = aiff_tag_of("COMM");
    file->comm_size = 18;
    file->channels = static_cast<int16_t>(channels);
    file->sample_bits = static_cast<int16_t>(bytes_per_sample * 8);
    double_to_ieee_extended(rate, file->rate_bytes);
    // COMM starts after the 12 FORM bytes and takes 26, so SSND follows at 38. Its size without
    // samples is 458 + 8 = 466, and the FORM size below is 512 less its own 8-byte header, 504.
    file->ssnd_position = 38;
    file->ssnd_tag = aiff_tag_of("SSND");
    file->ssnd_size = 466;
    file->ssnd_offset = kSsndOffset;
    file->ssnd_block_size = 512;
    file->data_start = kHeaderBytes;
    uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, "FORM", 4);
    put_be32(header + 4, 504);
    std::memcpy(header + 8, "AIFF", 4);
    comm_bytes(file, header + 12);
    ssnd_bytes(file, header + 38);
    file->handle = create_new_file(path);
    if (!file->handle) return kAudioFileIoFailed;
    if (write_file_bytes(file->handle, kHeaderBytes, header) != kHeaderBytes) return kAudioBadPosition;
    return 0;
}

int32_t aiff_finish(AiffFile* file)
{
    int32_t result = 0;
    if ((file->mode & 2) != 0) {
        // data_bytes keeps the length from opening or truncating, so a rewrite of early frames
        // does not shorten the file: open 1000 frames, write 10 at position 0, and the length goes
        // from 10 back to 1000 here.
        if (file->frame_size != 0) file->length = std::max(file->length, file->data_bytes / file->frame_size);
        uint32_t data_bytes = static_cast<uint32_t>(file->frame_size) * static_cast<uint32_t>(file->length);
        file->sample_frames = static_cast<uint32_t>(file->length);
        // A created or truncated file has ssnd_frames at 0, so its first frame already sets the
        // size; 100 frames of 4 bytes after 458 bytes of filler give 458 + 400 + 8 = 866.
        if (file->length > file->ssnd_frames) file->ssnd_size = static_cast<int32_t>(file->ssnd_offset + data_bytes + 8);
        // The FORM covers every chunk the file holds, whatever its layout.
        int64_t end = std::max<int64_t>(file_handle_size(file->handle), int64_t{file->data_start} + data_bytes);
        uint8_t form[12];
        std::memcpy(form, "FORM", 4);
        put_be32(form + 4, static_cast<uint32_t>(end - file->form_position - 8));
        std::memcpy(form + 8, file->compressed_form != 0 ? "AIFC" : "AIFF", 4);
        uint8_t comm[26];
        comm_bytes(file, comm);
        uint8_t ssnd[16];
        ssnd_bytes(file, ssnd);
        // The first write that fails ends the chain and leaves its code in the result; the handle
        // is closed below in either case.
        if (aiff_write_at(file->handle, file->form_position, form, 12, &result) && aiff_write_at(file->handle, file->comm_position, comm, 26, &result))
            aiff_write_at(file->handle, file->ssnd_position, ssnd, 16, &result);
    }
    close_file_handle(file->handle);
    file->handle = FileHandle{};
    return result;
}

// The big-endian flag describes the bytes in the file. Samples that come through aiff_read_frames
// are already in host order.
int32_t aiff_get_info(const AiffFile* file, int32_t* rate, int16_t* channels, int16_t* bytes_per_sample,
                      int32_t* frames, int32_t* data_start, int16_t* big_endian)
{
    *rate = file->rate;
    *channels = file->channels;
    *bytes_per_sample = file->bytes_per_sample;
    *frames = static_cast<int32_t>(file->sample_frames);
    *data_start = file->data_start;
    *big_endian = 1;
    return 0;
}

// Changes the record alone; the COMM chunk follows in aiff_finish. Later frame positions are
// turned into offsets with the new frame size, while the length and data_bytes keep their old
// values.
int32_t aiff_set_format(AiffFile* file, int32_t rate, int32_t channels, int32_t bytes_per_sample)
{
    file->bytes_per_sample = static_cast<int16_t>(bytes_per_sample);
    file->frame_size = static_cast<int16_t>(bytes_per_sample * channels);
    file->rate = rate;
    double_to_ieee_extended(rate, file->rate_bytes);
    file->channels = static_cast<int16_t>(channels);
    file->sample_bits = static_cast<int16_t>(bytes_per_sample * 8);
    return 0;
}

// Returns the frames read, fewer than asked at the end of the file, and moves the caller's
// position by that many. The count is not held to the record's length, so the caller keeps within
// it.
int32_t aiff_read_frames(AiffFile* file, int32_t* position, int32_t count, void* buffer)
{
    if (file->mode != 0 && file->mode != 2) return kAudioWrongMode;
    int32_t offset = 0;
    if (!aiff_frame_offset(file, *position, &offset) || seek_file(offset, file->handle, 0) != offset) return kAudioBadPosition;
    int64_t bytes = int64_t{count} * file->frame_size;
    if (count < 0 || bytes > 0x7FFFFFFF || file->frame_size == 0) return kAudioFileIoFailed;
    int32_t read = read_file_bytes(file->handle, static_cast<int32_t>(bytes), buffer);
    if (read < 0) return kAudioFileIoFailed;
    // A partial frame at the end is not counted or swapped: 10 bytes read with 4-byte frames give
    // 2 frames.
    int32_t frames = read / file->frame_size;
    aiff_swap_samples(buffer, frames * file->frame_size, file->bytes_per_sample);
    *position += frames;
    file->read_position = *position;
    return frames;
}

int32_t aiff_write_frames(AiffFile* file, int32_t* position, int32_t count, void* buffer)
{
    if (file->mode != 2) return kAudioWrongMode;
    int32_t offset = 0;
    if (!aiff_frame_offset(file, *position, &offset) || seek_file(offset, file->handle, 0) != offset) return kAudioBadPosition;
    int64_t bytes = int64_t{count} * file->frame_size;
    if (count < 0 || bytes > 0x7FFFFFFF || file->frame_size == 0) return kAudioFileIoFailed;
    auto* samples = static_cast<uint8_t*>(buffer);
    // The samples are swapped in the caller's own buffer, which must therefore be writable. The
    // second swap comes before the check for failure, so the buffer is back in host order even
    // when the write failed.
    aiff_swap_samples(samples, static_cast<int32_t>(bytes), file->bytes_per_sample);
    int32_t written = write_file_bytes(file->handle, static_cast<int32_t>(bytes), samples);
    aiff_swap_samples(samples, static_cast<int32_t>(bytes), file->bytes_per_sample);
    if (written < 0) return kAudioFileIoFailed;
    int32_t frames = written / file->frame_size;
    *position += frames;
    file->length = *position;
    return frames;
}

int32_t aiff_truncate(AiffFile* file, int32_t frames)
{
    int32_t offset = 0;
    if (!aiff_frame_offset(file, frames, &offset) || set_file_end(file->handle, offset) != offset) return kAudioBadPosition;
    file->length = frames;
    // Without this, aiff_finish would take the old data_bytes and bring the former length back.
    file->data_bytes = frames * file->frame_size;
    // Nothing follows the data now: the chunk ends with it.
    file->ssnd_frames = 0;
    // This is the size of a chunk without samples, right as it stands for 0 frames; with more,
    // aiff_finish raises it because ssnd_frames is now 0.
    file->ssnd_size = static_cast<int32_t>(file->ssnd_offset + 8);
    return frames;
}

// Sets the length in the record without touching the file, replacing the one aiff_write_frames
// leaves at the end of its last write.
int32_t aiff_set_length(AiffFile* file, int32_t frames)
{
    file->length = frames;
    return 0;
}

uint8_t* read_loop_slice_block(const char* path, int32_t* chunk_position, int32_t* block_size)
{
    *chunk_position = -1;
    AiffFile file;
    if (aiff_open(&file, 0, path) != 0) return nullptr;
    uint8_t* block = nullptr;
    int32_t first = aiff_check_header(file.handle);
    int32_t appl = first < 0 ? -1 : iff_find_chunk(file.handle, "APPL", first);
    uint8_t head[16];
    if (appl >= 0 && iff_read_chunk(file.handle, appl, head, 16) == 0 && std::memcmp(head + 8, "SLX ", 4) == 0 &&
        get_be32(head + 12) == kSliceMagic) {
        // The chunk size includes the 4-byte signature, which the block leaves out: a chunk size
        // of 100 gives 96 bytes from byte 12 of the chunk on, the magic word first.
        int64_t size = int64_t{get_be32(head + 4)} - 4;
        // The block must lie within the file before it is allocated.
        if (size > 0 && int64_t{appl} + 12 + size <= file_handle_size(file.handle)) {
            block = static_cast<uint8_t*>(Malloc(static_cast<int32_t>(size)));
            if (block != nullptr && iff_read_chunk(file.handle, appl + 12, block, static_cast<int32_t>(size)) != 0) {
                Mfree(block);
                block = nullptr;
            }
        }
    }
    // The file was opened with mode 0, so this closes it without rewriting its headers.
    aiff_finish(&file);
    if (block != nullptr) {
        *chunk_position = appl;
        if (block_size != nullptr) *block_size = static_cast<int32_t>(get_be32(head + 4)) - 4;
    }
    return block;
}
