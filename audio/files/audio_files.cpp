/*
 * Gives audio files one interface over two containers, Wave and AIFF, and adds path helpers, a
 * file copy and a sample rate conversion built on it. A file is opened or created into a numbered
 * slot whose kind field records the container; later calls look the number up and pass the work to
 * that container's function, until finishing releases the slot. The conversion reads, resamples
 * and writes block by block through these same calls. The path helpers treat a backslash as the
 * folder separator and mostly work on the caller's buffer. The file type objects are shared state,
 * set up and torn down by their own pair of functions.
 */
#include "audio/files/audio_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

#include "audio/files/aiff_files.h"
#include "audio/audio_links.h"
#include "audio/files/sample_rate_converter.h"
#include "audio/files/wave_files.h"
#include "framework/core/file_type.h"
#include "services/files.h"
#include "services/memory.h"
#include "shell/dialogs/question_boxes.h"

// The container objects are built with placement new in the slot's own bytes, which checks no
// size, so a larger object must fail here at compile time.
static_assert(sizeof(WaveFile) <= sizeof(AudioFileSlot::object));
static_assert(sizeof(AiffFile) <= sizeof(AudioFileSlot::object));

namespace {

// Counted in bytes, whereas the block size of the conversion below is counted in frames of all
// channels.
constexpr int32_t kCopyBlock = 131072;
constexpr int32_t kConvertFrames = 2048;
constexpr int16_t kTextCopyProgress = 20691;

// These casts hold only for a slot whose kind names the same container and whose object has been
// built.
WaveFile* wave_of(AudioFileSlot* slot) { return reinterpret_cast<WaveFile*>(slot->object); }
AiffFile* aiff_of(AudioFileSlot* slot) { return reinterpret_cast<AiffFile*>(slot->object); }

// The container named by the extension after the last "." of the whole path.
int16_t container_for(const char* path, bool creating)
{
    // Creation is stricter than opening: an AIFF path is accepted only when the text after the dot
    // is "AIF" in either case. For any other AIFF spelling the result is 0, and the create call
    // then reports that it is not an audio file.
    int16_t type = audio_file_type_of(path);
    if (creating && type == kContainerAiff) {
        const char* dot = std::strrchr(path, '.');
        if (strcasecmp(dot + 1, "AIF") != 0) return 0;
    }
    return type;
}


// Owned here, in the order Wave, AIFF, Slx. The pointers are null before creation and again after
// destruction.
FFileType* file_types[3] = {nullptr, nullptr, nullptr};

} // namespace

// Returns the slot number, which the other calls take as their file argument, or an error code.
// The slot is taken first because the container object lives inside it, so each failure after that
// has to give it back.
int32_t open_audio_file(const char* path, int32_t mode)
{
    AudioFileSlot* slot = nullptr;
    int16_t number = alloc_audio_file_slot(&slot);
    if (number < 0) return kAudioNoFreeSlot;
    int16_t type = container_for(path, false);
    slot->kind = type;
    int32_t result = kAudioNotAudioFile;
    if (type == kContainerWave) result = wave_open(new (slot->object) WaveFile{}, mode, path);
    else if (type == kContainerAiff) result = aiff_open(new (slot->object) AiffFile{}, mode, path);
    if (result != 0) {
        free_audio_file_slot(number);
        return result;
    }
    return number;
}

// Follows the same steps as opening, but the container comes from the stricter creation rule and
// the object starts with the given format.
int32_t create_new_audio_file(const char* path, int32_t rate, int32_t channels, int32_t bytes_per_sample)
{
    AudioFileSlot* slot = nullptr;
    int16_t number = alloc_audio_file_slot(&slot);
    if (number < 0) return kAudioNoFreeSlot;
    int16_t type = container_for(path, true);
    slot->kind = type;
    int32_t result = kAudioNotAudioFile;
    if (type == kContainerWave) result = wave_create(new (slot->object) WaveFile{}, path, rate, channels, bytes_per_sample);
    else if (type == kContainerAiff) result = aiff_create(new (slot->object) AiffFile{}, path, rate, channels, bytes_per_sample);
    if (result != 0) {
        // The handle is stored in the slot's object, so it has to be closed before the slot is
        // given up.
        if (type == kContainerAiff) close_file_handle(aiff_of(slot)->handle);
        free_audio_file_slot(number);
        return result;
    }
    return number;
}

// The slot is freed even when the container reports an error, so the number must not be used again
// whatever the result.
int32_t finish_audio_file(int32_t file)
{
    AudioFileSlot* slot = nullptr;
    if (get_audio_file_slot(file, &slot) == 0) return kAudioBadFileNumber;
    int32_t result = kAudioNotAudioFile;
    if (slot->kind == kContainerWave) result = wave_finish(wave_of(slot));
    else if (slot->kind == kContainerAiff) result = aiff_finish(aiff_of(slot));
    free_audio_file_slot(static_cast<int16_t>(file));
    return result;
}

// Looks the slot up and calls the container's operation; -101 or -106 otherwise.
#define AUDIO_FILE_DISPATCH(file, wave_call, aiff_call)                  \
    AudioFileSlot* slot = nullptr;                                       \
    if (get_audio_file_slot(file, &slot) == 0) return kAudioBadFileNumber; \
    if (slot->kind == kContainerWave) return wave_call;                  \
    if (slot->kind == kContainerAiff) return aiff_call;                  \
    return kAudioNotAudioFile

int32_t get_audio_file_info(int32_t file, int32_t* rate, int16_t* channels, int16_t* bytes_per_sample,
                            int32_t* frames, int32_t* data_start, int16_t* big_endian)
{
    // The macro declares slot, which the two call arguments refer to, and returns on every path,
    // so a statement placed after it would never run.
    AUDIO_FILE_DISPATCH(file,
                        wave_get_info(wave_of(slot), rate, channels, bytes_per_sample, frames, data_start, big_endian),
                        aiff_get_info(aiff_of(slot), rate, channels, bytes_per_sample, frames, data_start, big_endian));
}

int32_t get_audio_file_type(int32_t file)
{
    // The calls are plain constants here: a valid number yields its container kind and a bad one
    // the error code.
    AUDIO_FILE_DISPATCH(file, int32_t{kContainerWave}, int32_t{kContainerAiff});
}

int32_t set_audio_file_format(int32_t file, int32_t rate, int32_t channels, int32_t bytes_per_sample)
{
    AUDIO_FILE_DISPATCH(file, wave_set_format(wave_of(slot), rate, channels, bytes_per_sample),
                        aiff_set_format(aiff_of(slot), rate, channels, bytes_per_sample));
}

int32_t set_audio_file_length(int32_t file, int32_t frames)
{
    AUDIO_FILE_DISPATCH(file, wave_set_length(wave_of(slot), frames), aiff_set_length(aiff_of(slot), frames));
}

int32_t truncate_audio_file(int32_t file, int32_t frames)
{
    AUDIO_FILE_DISPATCH(file, wave_truncate(wave_of(slot), frames), aiff_truncate(aiff_of(slot), frames));
}

// The position is passed by address because it moves with the reading; the conversion loop below
// depends on that to reach the end of the file.
int32_t read_audio_frames(int32_t file, int32_t* position, int32_t count, void* buffer)
{
    AUDIO_FILE_DISPATCH(file, wave_read_frames(wave_of(slot), position, count, buffer),
                        aiff_read_frames(aiff_of(slot), position, count, buffer));
}

int32_t write_audio_frames(int32_t file, int32_t* position, int32_t count, void* buffer)
{
    AUDIO_FILE_DISPATCH(file, wave_write_frames(wave_of(slot), position, count, buffer),
                        aiff_write_frames(aiff_of(slot), position, count, buffer));
}

#undef AUDIO_FILE_DISPATCH

// Asks for attributes only, so a folder of that name counts as existing too.
bool file_exists(const char* path)
{
    return plat::fs::attributes(path) != plat::fs::kInvalidAttributes;
}

int16_t path_folder_exists(const char* path)
{
    constexpr size_t kFolderBytes = 261;
    // The folder copy below has no size limit, so a path of 261 characters or more is refused
    // first; 260 characters and the terminator just fit.
    if (path == nullptr || std::strlen(path) >= kFolderBytes) return 0;
    char folder[kFolderBytes];
    path_folder_part(folder, path);
    // A path without a backslash has no folder part and gives 0, not a test of the current folder.
    if (folder[0] == '\0') return 0;
    const uint32_t a = plat::fs::attributes(folder);
    return a != plat::fs::kInvalidAttributes && (a & plat::fs::AttrDirectory) != 0 ? 1 : 0;
}

int32_t delete_audio_file(const char* path)
{
    return file_delete(path);
}

// The result points into the given path. Without a backslash it is the whole path, and after a
// trailing backslash it is the empty text at the end.
const char* path_file_part(const char* path)
{
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

const char* path_extension(const char* path)
{
    const char* part = path_file_part(path);
    // The dot is looked for in the file name alone, so "C:\a.b\take" has no extension. The result
    // then points at the terminator, never null, and otherwise includes the dot.
    const char* dot = std::strrchr(part, '.');
    return dot != nullptr ? dot : part + std::strlen(part);
}

// Returns the backslash that ends the root, or the path itself when there is no root. "C:\a.wav"
// gives the backslash after "C:", and "\\srv\share\a.wav" the one after "share". "\\srv\share"
// with nothing behind it counts as having no root, and so do empty server or share names.
const char* path_root_end(const char* path)
{
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' && path[2] == '\\')
        return path + 2;
    if (path[0] == '\\' && path[1] == '\\') {
        const char* server_end = std::strchr(path + 2, '\\');
        if (server_end != nullptr && server_end > path + 2) {
            const char* share_end = std::strchr(server_end + 1, '\\');
            if (share_end != nullptr && share_end > server_end + 1) return share_end;
        }
    }
    return path;
}

int32_t path_root_part(const char* path, char* out, int32_t size)
{
    const char* end = path_root_end(path);
    if (end == path || size <= 0) return 0;
    // The root is cut to size - 1 characters, leaving room for the terminator. It carries no
    // closing backslash: "C:\a.wav" gives "C:".
    size_t n = std::min<size_t>(static_cast<size_t>(end - path), static_cast<size_t>(size - 1));
    std::memcpy(out, path, n);
    out[n] = 0;
    return 1;
}

int32_t path_set_extension(char* path, const char* extension)
{
    char* slash = std::strrchr(path, '\\');
    if (slash == nullptr) return 0;
    char* dot = std::strrchr(path, '.');
    char* at = dot != nullptr ? dot : path + std::strlen(path);
    // The path must lie in a buffer of kPathBufferSize bytes; an extension that would run past it
    // is cut. The extension has to bring its own dot.
    size_t room = kPathBufferSize - 1 - static_cast<size_t>(at - path);
    std::snprintf(at, room + 1, "%s", extension);
    return 1;
}

// Drops the backslash as well, so "C:\a\b.wav" becomes "C:\a"; without a backslash the path
// becomes empty.
void path_cut_at_last_backslash(char* path)
{
    char* slash = std::strrchr(path, '\\');
    if (slash != nullptr) *slash = 0;
    else path[0] = 0;
}

// Unlike the cut above it keeps the closing backslash: "C:\a\b.wav" gives "C:\a\". The out buffer
// needs room for the whole path and its terminator.
void path_folder_part(char* out, const char* path)
{
    const char* slash = std::strrchr(path, '\\');
    size_t n = slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
    std::memcpy(out, path, n);
    out[n] = 0;
}

// Counts up the number at the end of the name, in place, until no such file exists: "take.wav"
// becomes "take1.wav", and "take7.wav" becomes "take8.wav". Leading zeros are lost, so
// "take007.wav" also becomes "take8.wav". The buffer must hold kPathBufferSize bytes.
void make_unique_file_name(char* path)
{
    while (file_exists(path)) {
        char extension[65] = {};
        char* part = const_cast<char*>(path_file_part(path));
        char* dot = std::strrchr(part, '.');
        if (dot != nullptr) {
            std::snprintf(extension, sizeof extension, "%s", dot);
            *dot = 0;
        }
        // With the extension cut off, the digits are taken from the end of the name backwards. The
        // scan stops at the start of the file name, so digits in a folder name are never touched.
        char* digits = path + std::strlen(path);
        while (digits > part && digits[-1] >= '0' && digits[-1] <= '9') --digits;
        long n = 0;
        if (*digits != 0) {
            // More digits than a number holds count as the largest; the text is then too long.
            n = std::strtol(digits, nullptr, 10);
            *digits = 0;
        }
        char number[24];
        std::snprintf(number, sizeof number, "%ld", n + 1);
        // At most five digits are kept: "take99999.wav" would need 100000 and becomes
        // "take103.wav", from where the loop counts on if that exists too.
        if (std::strlen(number) > 5) std::snprintf(number, sizeof number, "103");
        size_t used = std::strlen(path);
        std::snprintf(path + used, kPathBufferSize - used, "%s%s", number, extension);
    }
}

// Returns 0 when done, 1 when the user cancelled, -6 when reading failed, -7 when the destination
// could not be created or written, and -8 when there was no memory or the source could not be
// opened or measured.
int32_t copy_file_with_progress(const char* source, const char* destination, const char* display_name)
{
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(kCopyBlock);
    } catch (const std::bad_alloc&) {
        return -8;
    }
    FileHandle in = open_existing_file(source, 0);
    if (!in) return -8;
    // Seeking to the end gives the size in bytes; the second seek goes back to the start, where
    // reading has to begin.
    int32_t size = seek_file(0, in, 2);
    if (size < 0 || seek_file(0, in, 0) != 0) {
        close_file_handle(in);
        return -8;
    }
    FileHandle out = create_new_file(destination);
    if (!out) {
        close_file_handle(in);
        return -7;
    }
    char caption[300];
    // The audio system text serves as the format, with the display name as its argument.
    std::snprintf(caption, sizeof caption, audio_links.audio_text(kTextCopyProgress), display_name);
    ProgressBox box{};
    progress_open(&box, caption, display_name, size, kProgressCanCancel);
    int32_t result = 0;
    int32_t done = 0;
    while (done < size && result == 0) {
        int32_t n = std::min(size - done, kCopyBlock);
        if (read_file_bytes(in, n, buffer.data()) != n) {
            result = -6;
            break;
        }
        // Progress moves twice per block, after reading and after writing. For 200000 bytes it
        // shows 65536, 131072, 165536 and 200000, and the user can cancel at each step.
        if (progress_set(&box, done + n / 2) == 0) {
            result = 1;
            break;
        }
        if (write_file_bytes(out, n, buffer.data()) != n) {
            result = -7;
            break;
        }
        done += n;
        // A cancel answered here after the last block still counts, and the complete copy is
        // deleted below.
        if (progress_set(&box, done) == 0) result = 1;
    }
    close_file_handle(in);
    close_file_handle(out);
    progress_close(&box);
    // The deletion comes after both handles are closed, since an open file may refuse to be
    // deleted.
    if (result == 1) file_delete(destination);
    return result;
}

// Writes a copy of the source at the new rate. On success destination receives the path really
// used, so it must be a buffer of kPathBufferSize bytes; otherwise it is left as it was. Returns 0
// when done, 1 when cancelled or when there is no audio files folder, -2 for an unsupported sample
// format, and -1 for other failures.
int32_t convert_file_sample_rate(const char* source, char* destination, int32_t rate)
{
    char target[kPathBufferSize];
    // A source must not be written over while it is read, so an equal destination is replaced by
    // the same file name in the audio files folder. The name is appended directly, so that folder
    // text has to end in a separator.
    if (destination == source || std::strcmp(destination, source) == 0) {
        if (audio_links.audio_files_folder(target) == 0) return 1;
        size_t used = std::strlen(target);
        std::snprintf(target + used, sizeof target - used, "%s", path_file_part(source));
    } else {
        std::snprintf(target, sizeof target, "%s", destination);
    }
    if (file_exists(target)) make_unique_file_name(target);

    int32_t in = open_audio_file(source, 0);
    if (in < 0) return -1;
    int32_t source_rate = 0, frames = 0, data_start = 0;
    int16_t channels = 0, bytes = 0, big_endian = 0;
    get_audio_file_info(in, &source_rate, &channels, &bytes, &frames, &data_start, &big_endian);
    int32_t out = create_new_audio_file(target, rate, channels, bytes);
    if (out < 0) {
        finish_audio_file(in);
        return -1;
    }
    // Quality mode. A converter left inactive (its tables or history not allocated, or rates
    // too far apart) would write an empty file: that fails the conversion too.
    auto* converter = new (std::nothrow) ALSampleRateConverter(channels, source_rate, rate, 1);
    std::vector<int16_t> input, output;
    int32_t result = 0;
    try {
        // An AIFF file may hold more channels than the converter takes: the block is read whole
        // before it is refused.
        const size_t width = static_cast<size_t>(std::max<int16_t>(channels, 2));
        input.resize(static_cast<size_t>(kConvertFrames) * width);
        // The number of frames made differs from the number read when the rates differ, so the
        // output is sized by the converter's own bound for one block.
        if (converter != nullptr) output.resize(static_cast<size_t>(resample_output_bound(converter, kConvertFrames)) * width);
    } catch (const std::bad_alloc&) {
        result = -1;
    }
    if (converter == nullptr || !converter->isActive()) result = -1;
    ProgressBox box{};
    if (result == 0) progress_open(&box, audio_links.audio_text(kTextCopyProgress), target, frames, kProgressCanCancel);
    int32_t read_at = 0, write_at = 0;
    while (result <= 0 && result != -2 && read_at < frames) {
        int32_t n = std::min(frames - read_at, kConvertFrames);
        int32_t before = read_at;
        // Only 16-bit samples are read. Other widths count as read, so that they reach the format
        // check below and end with -2.
        int32_t got = bytes == 2 ? read_audio_frames(in, &read_at, n, input.data()) : n;
        if (got == n) {
            if (bytes != 2 || (channels != 1 && channels != 2)) {
                result = -2;
                break;
            }
            int32_t made = converter->convert(input.data(), output.data(), n, channels);
            if (write_audio_frames(out, &write_at, made, output.data()) != made) {
                result = -1;
                break;
            }
        } else {
            result = -1;
            // The position is set by hand because a short read may leave it anywhere; stepping a
            // full block ahead lets the loop reach its end.
            read_at = before + n;
        }
        if (progress_set(&box, read_at) == 0) {
            result = 1;
            break;
        }
    }
    // The box starts zeroed, so a null window means that it was never opened.
    if (box.window != nullptr) progress_close(&box);
    if (converter != nullptr) converter->release();
    // The new file is finished first, because it may have to be deleted next.
    finish_audio_file(out);
    if (result != 0) file_delete(target);
    else std::snprintf(destination, kPathBufferSize, "%s", target);
    finish_audio_file(in);
    return result;
}

void reset_small_block_heap()
{
    small_release_all();
}

void create_audio_file_types()
{
    // The first pointer stands for all three, so a repeated call changes nothing.
    if (file_types[0] != nullptr) return;
    file_types[0] = new FFileType(".WAV", "wav", "wave", "Wave File");
    file_types[1] = new FFileType("AIFF", "aif", "aiff", "AIFF File");
    file_types[2] = new FFileType(".SLX", "slx", " slx", "Slx File");
}

void destroy_audio_file_types()
{
    // The loop variable is a reference to the array element, so the stored pointer itself is
    // cleared and the types can be created again later.
    for (FFileType*& type : file_types) {
        delete type;
        type = nullptr;
    }
}

// The array keeps ownership: callers must not delete these objects or hold them past destruction.
FFileType* wave_file_type() { return file_types[0]; }
FFileType* aiff_file_type() { return file_types[1]; }
FFileType* slx_file_type() { return file_types[2]; }
