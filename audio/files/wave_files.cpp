/*
 * Reads and writes PCM sample frames in RIFF WAVE files through a WaveFile record that holds the
 * handle, the chunk offsets and the running frame counts. wave_open fills the record by walking
 * the chunks of an existing file, while wave_create writes a fixed header with empty sizes. Reads
 * and writes then seek from data_start by whole frames, and the caller's position moves by the
 * frames that really passed. Length and format changes stay in memory until wave_finish writes
 * them into the headers and closes the handle, so a written file needs that last call.
 */
#include "audio/files/wave_files.h"
#include "audio/files/sample_conversion.h"

#include <algorithm>
#include <cstring>

namespace {

// The tail of the PCM sub-format id of an extensible format block.
constexpr uint8_t kPcmSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr int32_t kFlipChunk = 4096;

// Closes the handle and clears it, so a failed open leaves no closed handle in the record. It
// hands the code back so that callers can fail in one statement.
int32_t wave_fail(WaveFile* file, int32_t code)
{
    close_file_handle(file->handle);
    file->handle = FileHandle{};
    return code;
}

// Writes only when the seek landed exactly on the offset, so that a missed seek cannot put header
// bytes over other data.
void wave_write_at(FileHandle handle, int32_t offset, const uint8_t* bytes, int32_t count)
{
    if (seek_file(offset, handle, 0) == offset) write_file_bytes(handle, count, bytes);
}

// Fills the 16 bytes common to PCM format blocks, little-endian; out must have room for them.
// extra_size is not written, so bytes after these 16 in a longer block stay as they are in the
// file.
void wave_format_bytes(const WaveFormat& f, uint8_t* out)
{
    put_le16(out, f.tag);
    put_le16(out + 2, f.channels);
    put_le32(out + 4, f.rate);
    put_le32(out + 8, f.bytes_per_second);
    put_le16(out + 12, f.block_align);
    put_le16(out + 14, f.bits);
}


} // namespace

int32_t riff_read_chunk(FileHandle handle, int32_t offset, uint8_t* buffer, int32_t size)
{
    if (size < 8) return -1;
    // Clearing first means fields beyond a short chunk read as zero: a 16-byte format block gives
    // wave_open an extra_size of 0.
    std::memset(buffer, 0, static_cast<size_t>(size));
    if (seek_file(offset, handle, 0) != offset || read_file_bytes(handle, 8, buffer) != 8) return -1;
    // The comparison is unsigned, so a huge stored size picks the room in the buffer instead of
    // turning negative. With size 48 and a stored size of 100, want is 40.
    int32_t want = static_cast<int32_t>(std::min<uint32_t>(get_le32(buffer + 4), static_cast<uint32_t>(size - 8)));
    return read_file_bytes(handle, want, buffer + 8) == want ? 0 : -1;
}

// Returns the offset of the chunk's header, not of its body. Each step moves on by at least 8
// bytes, so the walk ends at a match, at a failed header read or at the 31-bit offset limit.
int32_t riff_find_chunk(FileHandle handle, const char* tag, int32_t offset)
{
    uint8_t header[8];
    for (;;) {
        if (offset < 0 || seek_file(offset, handle, 0) != offset || read_file_bytes(handle, 8, header) != 8)
            return -1;
        if (std::memcmp(header, tag, 4) == 0) return offset;
        // Chunk bodies are padded to an even length, and the stored size leaves the pad byte out.
        // A chunk at 12 with size 5 takes 8 + 6 bytes, so the next one is at 26. The 64-bit sum
        // keeps a size near 0xFFFFFFFF from wrapping.
        int64_t next = static_cast<int64_t>(offset) + 8 + ((static_cast<int64_t>(get_le32(header + 4)) + 1) & ~int64_t{1});
        if (next > 0x7FFFFFFF) return -1;
        offset = static_cast<int32_t>(next);
    }
}

int32_t riff_check_header(FileHandle handle)
{
    // The search lets the RIFF header sit behind other chunks, which is why wave_open keeps its
    // position instead of taking 0.
    int32_t riff = riff_find_chunk(handle, "RIFF", 0);
    uint8_t header[12];
    if (riff < 0 || seek_file(riff, handle, 0) != riff || read_file_bytes(handle, 12, header) != 12 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return kAudioNotAudioFile;
    return riff + 12;
}

// Finds the structure first and judges the format last, so the channel, PCM and sample size errors
// are reported only for a file whose format and data chunks were both found. After any error the
// handle is already closed and cleared.
int32_t wave_open(WaveFile* file, int32_t mode, const char* path)
{
    *file = WaveFile{};
    file->mode = static_cast<int16_t>(mode);
    file->data_header_position = -1;
    file->handle = open_existing_file(path, mode);
    if (!file->handle) return kAudioCannotOpen;
    int32_t first = riff_check_header(file->handle);
    if (first < 0) return wave_fail(file, kAudioNotAudioFile);
    // riff_check_header returns the offset behind the 12-byte RIFF header, so stepping back gives
    // the header itself.
    file->riff_position = first - 12;
    int64_t file_size = file_handle_size(file->handle);

    // The format block and an extensible block's sub-format: 8 + 40 bytes at most are needed.
    int32_t fmt = riff_find_chunk(file->handle, "fmt ", first);
    uint8_t chunk[8 + 40];
    if (fmt < 0 || riff_read_chunk(file->handle, fmt, chunk, sizeof chunk) != 0) return wave_fail(file, kAudioNotAudioFile);
    uint32_t fmt_size = get_le32(chunk + 4);
    // A format block that claims more bytes than follow its header is refused, even though at most
    // 40 of them are read here.
    if (fmt_size > static_cast<uint64_t>(file_size - fmt - 8)) return wave_fail(file, kAudioNotAudioFile);
    file->fmt_position = fmt;
    file->fmt_size = static_cast<int32_t>(fmt_size);
    const uint8_t* body = chunk + 8;
    WaveFormat& f = file->format;
    f.tag = get_le16(body);
    f.channels = get_le16(body + 2);
    f.rate = get_le32(body + 4);
    f.bytes_per_second = get_le32(body + 8);
    f.block_align = get_le16(body + 12);
    f.bits = get_le16(body + 14);
    f.extra_size = get_le16(body + 16);

    // This search starts again at the first chunk rather than after the format block, so the two
    // may come in either order.
    int32_t data = riff_find_chunk(file->handle, "data", first);
    uint8_t header[8];
    if (data < 0 || seek_file(data, file->handle, 0) != data || read_file_bytes(file->handle, 8, header) != 8)
        return wave_fail(file, kAudioNotAudioFile);
    file->data_header_position = data;
    file->data_start = data + 8;
    // A size beyond the end of the file counts only the bytes that are there.
    int64_t available = std::max<int64_t>(0, file_size - file->data_start);
    // With data_start 44 in a file of 1044 bytes, a stored size of 0xFFFFFFFF gives 1000 bytes.
    file->data_bytes = static_cast<int32_t>(std::min<int64_t>(get_le32(header + 4), available));

    if (f.channels != 1 && f.channels != 2) return wave_fail(file, kAudioBadChannels);
    // The sub-format id fills body bytes 24 to 39: a two-byte tag, then the 14-byte tail. The size
    // test comes first so that a shorter block is never matched against them.
    bool pcm = f.tag == kTagPcm ||
               (f.tag == kTagExtensible && fmt_size >= 40 && get_le16(body + 24) == kTagPcm &&
                std::memcmp(body + 26, kPcmSubformatTail, sizeof kPcmSubformatTail) == 0);
    if (!pcm) return wave_fail(file, kAudioNotPcm);
    if (f.bits != 8 && f.bits != 16 && f.bits != 24) return wave_fail(file, kAudioBadSampleSize);
    // Frame sizes come from the bit depth and channel count, not from the stored block_align:
    // 24-bit stereo gives 3 bytes per sample and 6 per frame.
    file->bytes_per_sample = static_cast<int16_t>(f.bits / 8);
    file->frame_size = static_cast<int16_t>(file->bytes_per_sample * f.channels);
    return 0;
}

int32_t wave_create(WaveFile* file, const char* path, int32_t rate, int32_t channels, int32_t bytes_per_sample)
{
    *file = WaveFile{};
    file->data_header_position = -1;
    // Mode 2 allows reading and writing, and makes wave_finish fill in the sizes.
    file->mode = 2;
    file->handle = create_new_file(path);
    if (!file->handle) return kAudioCannotOpen;
    WaveFormat& f = file->format;
    f.tag = kTagPcm;
    f.channels = static_cast<uint16_t>(channels);
    f.rate = static_cast<uint32_t>(rate);
    f.bytes_per_second = static_cast<uint32_t>(rate * channels * bytes_per_sample);
    f.block_align = static_cast<uint16_t>(channels * bytes_per_sample);
    f.bits = static_cast<uint16_t>(bytes_per_sample * 8);
    file->fmt_position = 12;
    file->fmt_size = 16;
    file->data_header_position = 36;
    file->data_start = 44;
    file->bytes_per_sample = static_cast<int16_t>(bytes_per_sample);
    file->frame_size = static_cast<int16_t>(bytes_per_sample * channels);
    uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    // 36 is the 44-byte header less the 8 bytes of the RIFF tag and size, which is right for an
    // empty data chunk. wave_finish replaces both sizes.
    put_le32(header + 4, 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put_le32(header + 16, 16);
    wave_format_bytes(f, header + 20);
    std::memcpy(header + 36, "data", 4);
    put_le32(header + 40, 0);
    write_file_bytes(file->handle, sizeof header, header);
    return 0;
}

// Rewrites the headers only when the mode has bit 2 set; otherwise it just closes the file.
int32_t wave_finish(WaveFile* file)
{
    if ((file->mode & 2) != 0) {
        // data_bytes holds the size found on opening or left by a truncation. Taking the larger
        // value keeps the whole data chunk when nothing was written, or when a write ended before
        // the old end.
        if (file->frame_size != 0) file->length = std::max(file->length, file->data_bytes / file->frame_size);
        uint32_t data_bytes = static_cast<uint32_t>(file->frame_size) * static_cast<uint32_t>(file->length);
        // The RIFF size covers every chunk the file holds, so that chunks after the data stay.
        int64_t end = std::max<int64_t>(file_handle_size(file->handle), int64_t{file->data_start} + data_bytes);
        uint8_t riff[12];
        std::memcpy(riff, "RIFF", 4);
        // The RIFF size leaves out its own 8-byte header: 1000 frames of 4 bytes after a 44-byte
        // header end at 4044, so 4036 is stored.
        put_le32(riff + 4, static_cast<uint32_t>(end - file->riff_position - 8));
        std::memcpy(riff + 8, "WAVE", 4);
        wave_write_at(file->handle, file->riff_position, riff, sizeof riff);
        uint8_t fmt[24];
        std::memcpy(fmt, "fmt ", 4);
        put_le32(fmt + 4, static_cast<uint32_t>(file->fmt_size));
        wave_format_bytes(file->format, fmt + 8);
        // Only the chunk header and the first 16 body bytes are replaced. The original fmt_size
        // goes back with them, so a longer block keeps its extra bytes and the walk to the next
        // chunk still works.
        wave_write_at(file->handle, file->fmt_position, fmt, sizeof fmt);
        uint8_t data[8];
        std::memcpy(data, "data", 4);
        put_le32(data + 4, data_bytes);
        wave_write_at(file->handle, file->data_header_position, data, sizeof data);
    }
    close_file_handle(file->handle);
    file->handle = FileHandle{};
    return 0;
}

// The frame count comes from data_bytes, which wave_open and wave_truncate set; wave_write_frames
// advances length instead. A partial last frame is not counted.
int32_t wave_get_info(const WaveFile* file, int32_t* rate, int16_t* channels, int16_t* bytes_per_sample,
                      int32_t* frames, int32_t* data_start, int16_t* big_endian)
{
    *rate = static_cast<int32_t>(file->format.rate);
    *channels = static_cast<int16_t>(file->format.channels);
    *bytes_per_sample = static_cast<int16_t>(file->format.bits / 8);
    *frames = file->frame_size != 0 ? file->data_bytes / file->frame_size : 0;
    *data_start = file->data_start;
    *big_endian = 0;
    return 0;
}

// Changes the record alone; the file gets the new format in wave_finish. Later seeks and byte
// counts use the new frame size at once, while samples already stored are not converted.
int32_t wave_set_format(WaveFile* file, int32_t rate, int32_t channels, int32_t bytes_per_sample)
{
    file->bytes_per_sample = static_cast<int16_t>(bytes_per_sample);
    file->frame_size = static_cast<int16_t>(bytes_per_sample * channels);
    WaveFormat& f = file->format;
    f.rate = static_cast<uint32_t>(rate);
    f.channels = static_cast<uint16_t>(channels);
    f.bits = static_cast<uint16_t>(bytes_per_sample * 8);
    f.bytes_per_second = static_cast<uint32_t>(rate * channels * bytes_per_sample);
    f.block_align = static_cast<uint16_t>(channels * bytes_per_sample);
    return 0;
}

namespace {

// Seeks to a frame; false when the position is out of the file's range or the seek missed.
bool wave_seek_frame(WaveFile* file, int32_t position)
{
    // Worked out in 64 bits so that the range test sees the true offset. Frame 10 of a 4-byte
    // format with data_start 44 lies at 84.
    int64_t offset = int64_t{file->data_start} + int64_t{position} * file->frame_size;
    if (position < 0 || offset > 0x7FFFFFFF) return false;
    return seek_file(static_cast<int32_t>(offset), file->handle, 0) == offset;
}

// Turns a frame count into bytes, refusing negative counts and results beyond 31 bits; bytes is
// left untouched on refusal.
bool wave_byte_count(const WaveFile* file, int32_t count, int32_t* bytes)
{
    int64_t b = int64_t{count} * file->frame_size;
    if (count < 0 || b > 0x7FFFFFFF) return false;
    *bytes = static_cast<int32_t>(b);
    return true;
}

} // namespace

int32_t wave_read_frames(WaveFile* file, int32_t* position, int32_t count, void* buffer)
{
    if (file->mode != 0 && file->mode != 2) return kAudioWrongMode;
    if (!wave_seek_frame(file, *position)) return kAudioBadPosition;
    int32_t bytes = 0;
    if (!wave_byte_count(file, count, &bytes)) return kAudioFileIoFailed;
    int32_t read = read_file_bytes(file->handle, bytes, buffer);
    if (read < 0 || file->frame_size == 0) return kAudioFileIoFailed;
    // A short read counts whole frames only: 10 bytes of 4-byte frames give 2. The next call seeks
    // from the position again, so the 2 spare bytes are read anew.
    int32_t frames = read / file->frame_size;
    if (file->bytes_per_sample == 1) convert_imported_audio_format(buffer, frames * file->frame_size, kImportedUnsigned8);
    *position += frames;
    file->read_position = *position;
    return frames;
}

int32_t wave_write_frames(WaveFile* file, int32_t* position, int32_t count, const void* buffer)
{
    if (file->mode != 0 && file->mode != 2) return kAudioWrongMode;
    if (!wave_seek_frame(file, *position)) return kAudioBadPosition;
    int32_t bytes = 0;
    if (!wave_byte_count(file, count, &bytes) || file->frame_size == 0) return kAudioFileIoFailed;
    int32_t written = 0;
    if (file->bytes_per_sample == 1) {
        // Signed samples go to the file unsigned, through a small buffer of our own.
        uint8_t flipped[kFlipChunk];
        const auto* source = static_cast<const uint8_t*>(buffer);
        while (written < bytes) {
            // 10000 bytes go out as 4096, 4096 and 1808.
            int32_t n = std::min(bytes - written, kFlipChunk);
            std::memcpy(flipped, source + written, static_cast<size_t>(n));
            convert_imported_audio_format(flipped, n, kImportedUnsigned8);
            int32_t w = write_file_bytes(file->handle, n, flipped);
            if (w < 0) return kAudioFileIoFailed;
            written += w;
            // A short write ends the loop without an error; the frames returned tell the caller
            // how much was stored.
            if (w < n) break;
        }
    } else {
        written = write_file_bytes(file->handle, bytes, buffer);
        if (written < 0) return kAudioFileIoFailed;
    }
    int32_t frames = written / file->frame_size;
    *position += frames;
    // The length becomes the end of this write, and wave_finish sizes the data chunk from it.
    file->length = *position;
    return frames;
}

// Sets the end of the file right behind the given number of frames, but leaves the sizes in the
// headers to wave_finish. The counts change only once the file end has moved.
int32_t wave_truncate(WaveFile* file, int32_t frames)
{
    int64_t offset = int64_t{file->data_start} + int64_t{frames} * file->frame_size;
    if (frames < 0 || offset > 0x7FFFFFFF) return kAudioBadPosition;
    if (set_file_end(file->handle, static_cast<int32_t>(offset)) != offset) return kAudioBadPosition;
    file->length = frames;
    // Must change together with length, because wave_finish takes the larger of the two: after a
    // cut from 1000 to 400 frames, an old data_bytes would bring 1000 back.
    file->data_bytes = frames * file->frame_size;
    return frames;
}

// Sets the count for wave_finish without touching the file. A value below the frames in data_bytes
// has no effect there; shortening takes wave_truncate.
int32_t wave_set_length(WaveFile* file, int32_t frames)
{
    file->length = frames;
    return 0;
}
