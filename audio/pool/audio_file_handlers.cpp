/*
 * Carries out the audio device's messages about files on disk, file records and streams.
 * audioFileMessages picks a handler by the message's code; the handler takes its operands from the
 * message's words, often writes its result back into them, and returns 0 when it refuses. The path
 * word holds a path text, a file record or a stream record, depending on the code. Path buffers,
 * stream records and overview handles come from sub-heaps that create_audio_file_stores must make
 * first. A stream lives from open_stream to close_stream, and reads and writes of every stream
 * convert through one shared scratch buffer.
 */
#include "audio/pool/audio_file_handlers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/files/audio_file_search.h"
#include "audio/files/audio_files.h"
#include "audio/pool/audio_pool.h"
#include "audio/files/overview_files.h"
#include "audio/files/sample_conversion.h"
#include "platform/base/files.h"
#include "services/files.h"
#include "services/memory.h"
#include "shell/devices/device_registry.h"
#include "shell/dialogs/file_selector.h"
#include "song/model/edit_slots.h"
#include "song/model/records.h"

namespace {

// All three stay null until create_audio_file_stores runs; the take functions test for that and
// answer null.
SubHeap* path_buffers = nullptr;
SubHeap* stream_records = nullptr;
SubHeap* overview_handles = nullptr;
// The device's scratch buffer, which streams convert through.
alignas(8) uint8_t scratch[kAudioScratchBytes];

constexpr int16_t kFilterAudioFiles = 10293;
constexpr int16_t kFilterAllFiles = 10294;
// File times count steps of 100 ns from the start of 1601; this is the count at the start of 1970,
// 11644473600 seconds times 10000000.
constexpr uint64_t kUnixEpochIn100ns = 116444736000000000ull;

// These three read the same word as different types without checking; only the message's code
// tells which one is valid.
char* path_of(DeviceMessage* m) { return static_cast<char*>(arg_pointer(*m, kMessagePathWord)); }
AudioStream* stream_of(DeviceMessage* m) { return static_cast<AudioStream*>(arg_pointer(*m, kMessagePathWord)); }
AudioFileRecord* file_of(DeviceMessage* m) { return static_cast<AudioFileRecord*>(arg_pointer(*m, kMessagePathWord)); }
// The argument word as a pointer. Other codes keep a number in the same place and read it with
// arg32 or arg16.
void* argument(DeviceMessage* m) { return arg_pointer(*m, kMessageArgument); }

// The destination must hold kPathBufferBytes; a longer text is cut to leave room for the closing
// zero. memmove lets the two texts overlap.
void copy_path(char* to, const char* from)
{
    size_t n = strnlen(from, kPathBufferBytes - 1);
    std::memmove(to, from, n);
    to[n] = 0;
}

// The buffer's file part := text.
void set_file_part(char* path, const char* text)
{
    // The part points into path itself, so the room left is the buffer less what stands before it:
    // a part at offset 10 leaves kPathBufferBytes - 10 bytes, zero included.
    char* part = const_cast<char*>(path_file_part(path));
    size_t used = static_cast<size_t>(part - path);
    std::snprintf(part, kPathBufferBytes - used, "%s", text);
}


// Renames a record's file within its folder. The argument holds the wanted name on entry and the
// name really given on success, so it must be a buffer of kPathBufferBytes.
int32_t rename_file_on_disk(DeviceMessage* m)
{
    AudioFileRecord* file = file_of(m);
    auto* name = static_cast<char*>(argument(m));
    char* old_path = take_path_buffer();
    char* new_path = take_path_buffer();
    int32_t result = 0;
    if (old_path != nullptr && new_path != nullptr && name != nullptr) {
        get_audio_file_path(file, old_path);
        copy_path(new_path, old_path);
        set_file_part(new_path, name);
        const char* old_extension = path_extension(old_path);
        // The file keeps its old extension whatever the new name says: "kick.wav" renamed to
        // "snare.aif" becomes "snare.wav". A difference in case alone is let through.
        if (strcasecmp(path_extension(new_path), old_extension) != 0) {
            char kept[kPathBufferBytes];
            copy_path(kept, old_extension);
            char* dot = const_cast<char*>(path_extension(new_path));
            std::snprintf(dot, kPathBufferBytes - static_cast<size_t>(dot - new_path), "%s", kept);
        }
        // The record changes only after the disk has, so a failed move leaves it on the old path.
        // The overview is renamed last because that call turns both paths into ".ovw" paths, and
        // the record needs the audio path.
        if (plat::fs::move_file(old_path, new_path)) {
            result = 1;
            std::snprintf(name, kPathBufferBytes, "%s", path_file_part(new_path));
            set_file_record_path(new_path, file);
            rename_overview_file(old_path, new_path);
        }
    }
    give_back_path_buffer(old_path);
    give_back_path_buffer(new_path);
    return result;
}

int32_t get_file_root(DeviceMessage* m)
{
    AudioFileRecord* file = file_of(m);
    // A file that is not marked open gets no answer, and the argument is left alone.
    if ((file->flags & kFileOpen) == 0) return 0;
    char path[kPathBufferBytes];
    get_audio_file_path(file, path);
    // The caller's buffer must have room for 24 bytes.
    return path_root_part(path, static_cast<char*>(argument(m)), 24) != 0 ? 1 : 0;
}

int32_t choose_file(DeviceMessage* m)
{
    // The entries are numbers cast to pointers, not addresses of texts, so they must not be read
    // as strings; null ends the list.
    const char* filters[] = {reinterpret_cast<const char*>(static_cast<intptr_t>(kFilterAudioFiles)),
                             reinterpret_cast<const char*>(static_cast<intptr_t>(kFilterAllFiles)), nullptr};
    char chosen[kPathBufferBytes + 1];
    // The dialog works on a copy, so a cancelled choice leaves the message's path as it was.
    copy_path(chosen, path_of(m));
    if (file_dialog(chosen, filters, 1, 0, 1, tname_get_text(static_cast<TName*>(argument(m)))) <= 0) return 0;
    copy_path(path_of(m), chosen);
    return 1;
}

// Works as choose_file does, but passes no filters and other dialog switches.
int32_t choose_folder(DeviceMessage* m)
{
    char chosen[kPathBufferBytes + 1];
    copy_path(chosen, path_of(m));
    if (file_dialog(chosen, nullptr, 0, 0, 0, tname_get_text(static_cast<TName*>(argument(m)))) <= 0) return 0;
    copy_path(path_of(m), chosen);
    return 1;
}

int32_t create_empty_file(DeviceMessage* m)
{
    // The handle serves only to make the file and is finished at once; later messages open the
    // file again by its path.
    int32_t file = create_new_audio_file(path_of(m), 44100, 1, 2);
    if (file < 0) return 0;
    finish_audio_file(file);
    return 1;
}

int32_t delete_file_and_overview(DeviceMessage* m)
{
    // The overview goes only once the audio file is gone, and whether it existed does not affect
    // the result. The copy keeps the message's path from being turned into the ".ovw" path.
    if (file_delete(path_of(m)) != 0) return 0;
    char overview[kPathBufferBytes];
    copy_path(overview, path_of(m));
    delete_overview_file(overview);
    return 1;
}

// Opens the file at the path for reading: its slot and description, or false.
bool describe(const char* path, int32_t* rate, int16_t* channels, int16_t* bytes, int32_t* frames, int32_t* start)
{
    int32_t file = open_audio_file(path, 0);
    if (file < 0) return false;
    int16_t big_endian = 0;
    int32_t result = get_audio_file_info(file, rate, channels, bytes, frames, start, &big_endian);
    // Finished before the result is looked at, so the handle is closed on failure too.
    finish_audio_file(file);
    return result == 0;
}

int32_t get_length_at_path(DeviceMessage* m)
{
    int32_t rate = 0, frames = 0, start = 0;
    int16_t channels = 0, bytes = 0;
    if (!describe(path_of(m), &rate, &channels, &bytes, &frames, &start)) return 0;
    // The length replaces the argument only on success; a file that cannot be described leaves the
    // word untouched.
    put_arg32(*m, kMessageArgument, frames);
    return 1;
}

int32_t get_date_at_path(DeviceMessage* m)
{
    // A time of 0 means it could not be had; the argument word is overwritten with it all the
    // same.
    int32_t time = file_modification_time(path_of(m));
    put_arg32(*m, kMessageArgument, time);
    return time != 0 ? 1 : 0;
}

// Unlike rename_file_on_disk this takes the new name's extension as given and leaves the overview
// file where it is. The message's path still names the old file afterwards.
int32_t rename_at_path(DeviceMessage* m)
{
    char target[kPathBufferBytes];
    copy_path(target, path_of(m));
    set_file_part(target, static_cast<const char*>(argument(m)));
    return plat::fs::move_file(path_of(m), target) ? 1 : 0;
}

int32_t roots_differ(DeviceMessage* m)
{
    // Both start as empty texts. The comparison ignores case, and the result is 1 when the roots
    // differ.
    char a[kPathBufferBytes] = {};
    char b[kPathBufferBytes] = {};
    path_root_part(path_of(m), a, sizeof a);
    path_root_part(static_cast<const char*>(argument(m)), b, sizeof b);
    return strcasecmp(a, b) != 0 ? 1 : 0;
}

int32_t move_into_folder(DeviceMessage* m)
{
    char target[kPathBufferBytes];
    // Folder and name are joined with nothing between them, so the folder must end in its
    // backslash: "D:\New\" and "kick.wav" give "D:\New\kick.wav".
    std::snprintf(target, sizeof target, "%s%s", static_cast<const char*>(argument(m)), path_file_part(path_of(m)));
    return plat::fs::move_file(path_of(m), target) ? 1 : 0;
}

// Offers only half of the free space, less the count the caller passes in. With 1000 free and a
// count of 300 the argument becomes 500 - 300 = 200; a count of 500 or more is refused.
int32_t disk_space(DeviceMessage* m)
{
    int32_t free_bytes = disk_free_space(path_of(m));
    int32_t count = arg32(*m, kMessageArgument);
    if (free_bytes <= 0 || count >= free_bytes / 2) return 0;
    put_arg32(*m, kMessageArgument, free_bytes / 2 - count);
    return 1;
}

int32_t read_file_format(DeviceMessage* m)
{
    auto* format = static_cast<AudioFileFormat*>(argument(m));
    int32_t rate = 0, frames = 0, start = 0;
    int16_t channels = 0, bytes = 0;
    if (!describe(path_of(m), &rate, &channels, &bytes, &frames, &start)) return 0;
    format->kind = bytes == 2 ? 1 : 3;
    format->bytes_per_sample = bytes;
    format->channels = channels;
    format->rate = rate;
    format->length = frames;
    format->region_start = 0;
    format->data_offset = start;
    return 1;
}

int32_t write_file_format(DeviceMessage* m)
{
    auto* format = static_cast<AudioFileFormat*>(argument(m));
    int32_t file = open_audio_file(path_of(m), 2);
    if (file < 0) return 0;
    int32_t result = set_audio_file_format(file, format->rate, format->channels, format->bytes_per_sample);
    // The file is finished whether or not the format was taken, so a refused format leaves no open
    // handle.
    finish_audio_file(file);
    return result == 0 ? 1 : 0;
}

int32_t open_stream(DeviceMessage* m)
{
    // The record is taken before the file is opened, so a lack of records leaves no file open; a
    // file that fails to open gives the record back.
    AudioStream* stream = take_stream_record();
    if (stream == nullptr) return 0;
    int16_t mode = arg16(*m, kMessageArgument);
    // Mode 1 opens the file for writing; any other mode opens it for reading.
    int32_t file = open_audio_file(path_of(m), mode == 1 ? 2 : 0);
    if (file < 0) {
        give_back_stream_record(stream);
        return 0;
    }
    int32_t start = 0;
    int16_t big_endian = 0;
    get_audio_file_info(file, &stream->rate, &stream->channels, &stream->bytes_per_sample, &stream->length, &start,
                        &big_endian);
    copy_path(stream->path, path_of(m));
    stream->mode = mode;
    stream->reserved = 0;
    // Reading starts at the first frame and writing at the end: in a file of 1000 frames the first
    // read takes frame 0 and the first write lands at frame 1000, unless a seek comes between.
    stream->read_position = 0;
    stream->write_position = stream->length;
    stream->file = file;
    // The stream goes behind the argument word, which keeps the mode. Later stream messages carry
    // this pointer in the path word.
    put_arg_pointer(*m, kMessageArgument + 8, stream);
    return 1;
}

// Makes sure the folder that is to hold the path's file exists. A folder already there counts as
// success.
int32_t make_folder_handler(DeviceMessage* m)
{
    const char* path = path_of(m);
    const char* root_end = path_root_end(path);
    // A path with nothing after its root needs no folder.
    if (root_end != path && root_end[1] == 0) return 1;
    char folder[kPathBufferBytes];
    copy_path(folder, path);
    path_cut_at_last_backslash(folder);
    // When the cut leaves nothing, or no more than the root, there is no folder to make.
    if (folder[0] == 0 || (root_end != path && std::strlen(folder) <= static_cast<size_t>(root_end - path))) return 1;
    uint32_t attributes = plat::fs::attributes(folder);
    // Something of that name that is not a folder stands in the way, so the answer is 0.
    if (attributes != plat::fs::kInvalidAttributes) return (attributes & plat::fs::AttrDirectory) != 0 ? 1 : 0;
    return plat::fs::create_folder(folder) ? 1 : 0;
}

int32_t seek_stream(DeviceMessage* m)
{
    AudioStream* stream = stream_of(m);
    int32_t position = arg32(*m, kMessageArgument);
    // The length itself is allowed, so that writing can go on at the end. A refused seek moves
    // neither position.
    if (position < 0 || position > stream->length) return 0;
    stream->read_position = position;
    stream->write_position = position;
    return 1;
}

// The scratch buffer holds count frames of the file's samples; false when it does not.
bool fits_scratch(const AudioStream* stream, int32_t count)
{
    // The product is formed in 64 bits: 1073741824 frames of 4 bytes in 2 channels make 8589934592
    // bytes, which would wrap to 0 in 32 bits and pass the test.
    int64_t bytes = int64_t{stream->bytes_per_sample} * count * stream->channels;
    return count >= 0 && bytes <= kAudioScratchBytes;
}

// Words behind the argument give the frame count and the caller's sample kind; the argument itself
// is the caller's buffer. A count too large for scratch is refused whole, not read in pieces.
int32_t read_stream(DeviceMessage* m)
{
    AudioStream* stream = stream_of(m);
    int32_t count = arg32(*m, kMessageArgument + 8);
    if (!fits_scratch(stream, count)) return 0;
    // Fewer frames than asked may come back, so only those are converted, and their number
    // replaces the count. No frames at all gives 0.
    int32_t frames = read_audio_frames(stream->file, &stream->read_position, count, scratch);
    if (frames <= 0) return 0;
    convert_samples(sample_kind_for_bytes(stream->bytes_per_sample), scratch, arg16(*m, kMessageArgument + 12), argument(m),
                    frames * stream->channels);
    put_arg32(*m, kMessageArgument + 8, frames);
    return 1;
}

int32_t write_stream(DeviceMessage* m)
{
    AudioStream* stream = stream_of(m);
    int32_t count = arg32(*m, kMessageArgument + 8);
    if (!fits_scratch(stream, count)) return 0;
    // The reverse of read_stream: the caller's samples are converted into the file's form in
    // scratch first, then written from there.
    convert_samples(arg16(*m, kMessageArgument + 12), argument(m), sample_kind_for_bytes(stream->bytes_per_sample), scratch,
                    count * stream->channels);
    int32_t frames = write_audio_frames(stream->file, &stream->write_position, count, scratch);
    if (frames < 0) return 0;
    // The length grows only when the write passes the old end. With 1000 frames, 300 written at
    // 200 leave it at 1000; 300 written at 900 make it 1200.
    stream->length = std::max(stream->length, stream->write_position);
    put_arg32(*m, kMessageArgument + 8, frames);
    return 1;
}

int32_t close_stream(DeviceMessage* m)
{
    AudioStream* stream = stream_of(m);
    // The file is finished first because its handle is kept in the record. The sender's stream
    // pointer is no longer valid after this message.
    finish_audio_file(stream->file);
    give_back_stream_record(stream);
    return 1;
}

// The device's own answers on file records, without an engine.
// A file that moved is searched for; the record follows it to where it was found. False
// when it was not found.
bool follow_moved_file(AudioFileRecord* file, char* path)
{
    int32_t modified = 0;
    // The search leaves its find in the caller's buffer, so reopen_file can go on with the same
    // path. The record is changed only when that file exists.
    if (search_missing_audio_file(path, kPathBufferBytes, &modified) == 0 || !file_exists(path)) return false;
    set_file_record_path(path, file);
    file->modified = static_cast<uint32_t>(modified);
    return true;
}

int32_t locate_file(DeviceMessage* m)
{
    AudioFileRecord* file = file_of(m);
    char path[kPathBufferBytes] = {};
    get_audio_file_path(file, path);
    // Only kMsgLocateAndOpen searches for a missing file; kMsgOpenInEngine fails at once.
    if (!file_exists(path) && (m->code != kMsgLocateAndOpen || !follow_moved_file(file, path))) return 0;
    // Being open is only a mark on the record here; no file handle is kept.
    file->flags |= kFileOpen;
    return 1;
}

// Releasing a file frees its loaded overview, so that none outlives its record.
int32_t release_file(DeviceMessage* m)
{
    AudioFileRecord* file = file_of(m);
    Mfree(file->overview);
    file->overview = nullptr;
    file->flags = static_cast<uint8_t>(file->flags & ~kFileOverview);
    // The overview has gone by now in either case; the result tells only whether the file was
    // marked open.
    if ((file->flags & kFileOpen) == 0) return 0;
    file->flags = static_cast<uint8_t>(file->flags & ~kFileOpen);
    return 1;
}

int32_t delete_record_file(DeviceMessage* m)
{
    // A file not marked open is refused and stays on disk. When the deletion itself fails, the
    // record has already lost its overview and its open mark.
    if (release_file(m) == 0) return 0;
    char path[kPathBufferBytes];
    get_audio_file_path(file_of(m), path);
    if (file_delete(path) != 0) return 0;
    delete_overview_file(path);
    return 1;
}

int32_t record_file_time(DeviceMessage* m)
{
    char path[kPathBufferBytes];
    get_audio_file_path(file_of(m), path);
    // The answer is the time itself, not 1; it is 0 when the time cannot be had.
    return file_modification_time(path);
}

int32_t reopen_file(DeviceMessage* m)
{
    AudioFileRecord* file = file_of(m);
    char path[kPathBufferBytes] = {};
    get_audio_file_path(file, path);
    // A file closed to the engine is located anew, as when it is first opened.
    if ((file->flags & kFileOpen) == 0 && !file_exists(path) && !follow_moved_file(file, path)) return 0;
    int32_t rate = 0, frames = 0, start = 0;
    int16_t channels = 0, bytes = 0;
    // Until the file has been described, the record keeps its old length, time and flags.
    if (!describe(path, &rate, &channels, &bytes, &frames, &start)) return 0;
    file->length = frames;
    file->modified = static_cast<uint32_t>(file_modification_time(path));
    // The old overview no longer counts as loaded, so its mark is cleared before the message asks
    // for a new one; length and time are up to date by then.
    file->flags = static_cast<uint8_t>((file->flags | kFileOpen) & ~kFileOverview);
    send_audio_file_message(file, kMsgLoadOverview);
    return 1;
}

// Here the path word is a text and the argument is the record, the other way round from the
// handlers that use file_of. The record's name is left alone, unlike with kMsgTakePath.
int32_t set_path_from(DeviceMessage* m)
{
    AudioFileRecord* file = static_cast<AudioFileRecord*>(argument(m));
    set_file_record_path(path_of(m), file);
    return 1;
}

} // namespace

// The entry for the device's messages. A code with no case here is answered with 0.
int32_t audioFileMessages(DeviceMessage* m)
{
    switch (m->code) {
    case kMsgRenameOnDisk: return rename_file_on_disk(m);
    // Both codes share a handler, which looks at the code again to decide whether to search.
    case kMsgLocateAndOpen:
    case kMsgOpenInEngine: return locate_file(m);
    case kMsgFileTime: return record_file_time(m);
    case kMsgDeleteFile: return delete_record_file(m);
    case kMsgReleaseFromEngine: return release_file(m);
    case kMsgFileRoot: return get_file_root(m);
    case kMsgReopenFile: return reopen_file(m);
    case kMsgOpenPath:
    case kMsgOpenFolderPath: {
        // The sender holds this buffer until it sends kMsgClosePath or kMsgCloseFolderPath, which
        // give it back.
        char* buffer = take_path_buffer();
        if (buffer == nullptr) return 0;
        put_arg_pointer(*m, kMessagePathWord, buffer);
        return 1;
    }
    case kMsgClosePath:
    case kMsgCloseFolderPath: give_back_path_buffer(path_of(m)); return 1;
    case kMsgChooseFile: return choose_file(m);
    case kMsgCreateEmptyFile: return create_empty_file(m);
    case kMsgDeleteAtPath: return delete_file_and_overview(m);
    case kMsgFileLength: return get_length_at_path(m);
    case kMsgTruncateStream: {
        // Done only when the file was cut: a stream opened for reading cannot be.
        AudioStream* stream = stream_of(m);
        int32_t frames = arg32(*m, kMessageArgument);
        if (truncate_audio_file(stream->file, frames) != frames) return 0;
        stream->length = frames;
        return 1;
    }
    // All three codes only read the file's time into the argument word.
    case kMsgSetDate:
    case kMsgDateAtPath:
    case 325: return get_date_at_path(m);
    // The path word is the destination here and the record comes in the argument.
    case kMsgRequestPath: get_audio_file_path(static_cast<AudioFileRecord*>(argument(m)), path_of(m)); return 1;
    case kMsgTakePath: {
        auto* file = static_cast<AudioFileRecord*>(argument(m));
        set_file_record_path(path_of(m), file);
        set_audio_file_name(file, path_file_part(path_of(m)));
        return 1;
    }
    case kMsgPathFileName: tname_set_text(static_cast<TName*>(argument(m)), path_file_part(path_of(m))); return 1;
    case kMsgFileNameToPath:
    case kMsgFolderName:
        if (argument(m) == nullptr) return 0;
        set_file_part(path_of(m), tname_get_text(static_cast<TName*>(argument(m))));
        return 1;
    case kMsgUniquePath: {
        char copy[kPathBufferSize];
        copy_path(copy, path_of(m));
        make_unique_file_name(copy);
        copy_path(path_of(m), copy);
        return 1;
    }
    case kMsgRenameAtPath: return rename_at_path(m);
    // As with kMsgCompareRoots, 1 means different and case does not count.
    case kMsgComparePath: return strcasecmp(path_of(m), static_cast<const char*>(argument(m))) != 0 ? 1 : 0;
    case kMsgCompareRoots: return roots_differ(m);
    case kMsgMoveIntoFolder: return move_into_folder(m);
    case kMsgDiskSpace: return disk_space(m);
    case kMsgSetPathFrom: return set_path_from(m);
    case kMsgReadFormat: return read_file_format(m);
    case kMsgWriteFormat: return write_file_format(m);
    case kMsgOpenStream: return open_stream(m);
    case kMsgChooseFolder: return choose_folder(m);
    case kMsgMakeFolder: return make_folder_handler(m);
    case kMsgPathIntoFolder: {
        auto* buffer = static_cast<char*>(argument(m));
        // Joined in a local buffer because the file part is read from the very buffer that is then
        // overwritten: "D:\New\" with "C:\Old\kick.wav" leaves "D:\New\kick.wav" in it.
        char joined[kPathBufferBytes];
        std::snprintf(joined, sizeof joined, "%s%s", path_of(m), path_file_part(buffer));
        copy_path(buffer, joined);
        return 1;
    }
    case kMsgFolderPart: path_folder_part(path_of(m), static_cast<const char*>(argument(m))); return 1;
    case kMsgSeekStream: return seek_stream(m);
    case kMsgReadStream: return read_stream(m);
    case kMsgWriteStream: return write_stream(m);
    case kMsgCloseStream: return close_stream(m);
    case kMsgLoadOverview:
    case kMsgOpenOverview:
    case kMsgSeekOverview:
    case kMsgCloseOverview:
    case kMsgFinishOverview:
    case kMsgAddOverviewFrames:
    case kMsgOverviewPeaks:
    case kMsgFreeOverview:
    case kMsgOverviewFlags: return overview_message(m);
    default: return 0;
    }
}

int16_t create_audio_file_stores()
{
    // Each store is made only when it is missing, so a repeated call keeps the existing ones and
    // tries again for those that failed.
    if (path_buffers == nullptr) path_buffers = subheap_create(8320);
    if (stream_records == nullptr) stream_records = subheap_create(32 * sizeof(AudioStream));
    if (overview_handles == nullptr) overview_handles = subheap_create(32 * sizeof(OverviewHandle));
    return path_buffers != nullptr && stream_records != nullptr && overview_handles != nullptr ? 1 : 0;
}

char* take_path_buffer()
{
    return path_buffers != nullptr ? static_cast<char*>(subheap_alloc(path_buffers, kPathBufferBytes)) : nullptr;
}

void give_back_path_buffer(char* buffer) { subheap_free(path_buffers, buffer); }

AudioStream* take_stream_record()
{
    return stream_records != nullptr ? static_cast<AudioStream*>(subheap_alloc(stream_records, sizeof(AudioStream))) : nullptr;
}

void give_back_stream_record(AudioStream* stream) { subheap_free(stream_records, stream); }

void* take_overview_handle()
{
    return overview_handles != nullptr ? subheap_alloc(overview_handles, sizeof(OverviewHandle)) : nullptr;
}

void give_back_overview_handle(void* handle) { subheap_free(overview_handles, handle); }

int16_t read_record_format(AudioFileRecord* file, AudioFileFormat* format)
{
    DevicePath* path = open_device_path(file_device_key(file));
    if (path == nullptr) return 0;
    request_audio_file_path(file, path);
    // The format is filled in only for a file marked open, yet the result is 1 either way, so the
    // caller should set the format up beforehand.
    if ((file->flags & kFileOpen) != 0) read_audio_file_format(path, format);
    close_device_path(path);
    return 1;
}

int16_t file_has_audio_events(AudioFileRecord* file)
{
    EventNode* head = get_edit_list(AudioEventList);
    if (head == nullptr) return 0;
    // The list's first and last nodes are its ends, not events: the walk starts behind the head
    // and stops at the node with no successor, so neither is asked for a segment.
    for (EventNode* n = head->next; n != nullptr && n->next != nullptr; n = n->next) {
        if (get_event_segment(n)->file == file) return 1;
    }
    return 0;
}

int16_t get_file_type_at_path(const char* path)
{
    int32_t file = open_audio_file(path, 0);
    if (file < 0) return 0;
    int32_t type = get_audio_file_type(file);
    finish_audio_file(file);
    // A file that will not open and one of no known type both give 0.
    return static_cast<int16_t>(type > 0 ? type : 0);
}

int32_t file_modification_time(const char* path)
{
    plat::fs::FileRef f = plat::fs::file_open(path, 0, plat::fs::ShareRead | plat::fs::ShareWrite,
                                              plat::fs::Disposition::OpenExisting);
    if (!f) return 0;
    plat::fs::FileTimes times;
    bool ok = plat::fs::file_times(f, &times);
    plat::fs::file_close(f);
    // A time before 1970 is refused, since the unsigned subtraction below would wrap to a huge
    // number.
    if (!ok || times.written < kUnixEpochIn100ns) return 0;
    // Whole seconds since 1970, rounded down: 15000000 steps past that point are 1.5 seconds and
    // give 1.
    return static_cast<int32_t>((times.written - kUnixEpochIn100ns) / 10000000ull);
}
