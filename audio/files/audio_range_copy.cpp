/*
 * Copies frames of a pool file into a new audio file and turns a failure into a warning text.
 * save_audio_file_copy obtains a destination path and passes the whole length to copy_audio_range,
 * which checks disk space, reads the source's format and hands a request to transfer_audio_range
 * for the file work. The block copy gathers its failures in one negative code, and callers see
 * only 0. Its data passes through the shared audio_scratch buffer, so two such copies must not
 * overlap. Whoever opens a path or stream here also closes it; a destination passed in stays the
 * caller's.
 */
#include "audio/files/audio_range_copy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/audio_data_layer.h"
#include "audio/commands/audio_file_commands.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/files/audio_files.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/files/sample_conversion.h"
#include "services/files.h"
#include "sequencer/audio_file_slots.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/windows/pointer.h"
#include "song/model/arrangement_link.h"

namespace {

// The file part of a path as the device names it; empty when it cannot.
void path_file_name(DevicePath* path, char* out, size_t size)
{
    // Set first, so that a missing name object and a failed conversion both leave an empty string
    // for the caption.
    out[0] = 0;
    TName* name = new_tname();
    if (name == nullptr) return;
    if (path_name_to_tname(path, name) != 0) std::snprintf(out, size, "%s", tname_get_text(name));
    name->release();
}

}  // namespace

// The two open failures, -2 for the destination and -4 for the source, share one text. The read
// and write failures -6 and -7 have no case of their own and fall to the general one.
int16_t copy_failure_text(int32_t code)
{
    switch (code) {
    case 0: return 0;
    case -1: return kTextCopyNotCreated;
    case -2:
    case -4: return kTextCopyNotOpened;
    case -3: return kTextCopyNoFormat;
    case -5: return kTextCopyNoLength;
    default: return kTextCopyFailed;
    }
}

int16_t report_copy_failure(int32_t code)
{
    const int16_t text = copy_failure_text(code);
    if (text == 0) return 0;
    arrangement_link.show_warning(get_audio_text(text));
    return 1;
}

int16_t make_copy_progress_text(char* text, int32_t size, DevicePath* source, DevicePath* destination)
{
    char from[kPathBufferSize] = {}, to[kPathBufferSize] = {};
    path_file_name(source, from, sizeof from);
    path_file_name(destination, to, sizeof to);
    std::snprintf(text, size_t(size), "%s%s%s%s", get_audio_text(kTextCopying), from, get_audio_text(kTextCopyTo), to);
    return 1;
}

int16_t transfer_audio_range(const AudioCopyRequest& request, const AudioFileFormat& format)
{
    // Room for two file names and 256 bytes of text around them; snprintf cuts a longer caption.
    char caption[2 * kPathBufferSize + 256];
    make_copy_progress_text(caption, int32_t(sizeof caption), request.source, request.destination);
    // copy_file_with_progress answers 0 only for a finished copy, so a cancelled one (1) gives 0
    // here just as a failure does, and neither passes through report_copy_failure.
    if (request.whole_file != 0 && same_audio_file_type(request.source->buffer, request.destination->buffer) != 0)
        return copy_file_with_progress(request.source->buffer, request.destination->buffer, caption) == 0 ? 1 : 0;

    // The box counts samples, not frames: 1000 stereo frames give a range of 2000. The lower bound
    // of 1 keeps the range from being empty when there is nothing to copy.
    const int32_t channels = request.stereo != 0 ? 2 : 1;
    const int32_t frames = std::max(request.end - request.first, 0);
    ProgressBox box{};
    progress_open(&box, get_audio_text(kTextCopyTitle), caption, std::max(frames * channels, 1), 0);

    int32_t code = 0;
    AudioStreamHandle* out = nullptr;
    AudioStreamHandle* in = nullptr;
    AudioFileFormat wanted = format;
    // The order matters: the destination must exist before it gets a format, and it gets its
    // format and length before data goes in. The first failing step sets the code and skips the
    // rest, so a stream that was not opened stays null for the cleanup.
    if (create_empty_audio_file(request.destination) == 0) code = -1;
    else if (write_audio_file_format(request.destination, &wanted) == 0) code = -3;
    else if ((out = open_audio_stream(request.destination, 1)) == nullptr) code = -2;
    else if (truncate_audio_stream(out, frames) == 0 && frames > 0) code = -5;   // the answer is the length
    else if ((in = open_audio_stream(request.source, 0)) == nullptr) code = -4;

    int32_t q = 0;
    if (code == 0) {
        const int16_t kind = sample_kind_for_bytes(format.bytes_per_sample);
        const int32_t stream_channels = std::max<int32_t>(format.channels, 1);
        // The buffer's room is shared by the channels: 8192 samples would make blocks of 4096
        // stereo frames.
        const int32_t block = audio_buffer_frames(kind) / stream_channels;
        uint8_t* buffer = audio_scratch.data;
        // A block of 0 frames would never advance p, so a missing or too small buffer ends as -6
        // before the loop starts.
        if (buffer == nullptr || block <= 0) code = -6;
        // p runs through the source range while q counts from 0 in the destination. With blocks of
        // 4096, the range 1000 to 6000 is copied as 4096 and then 904 frames.
        for (int32_t p = request.first; code == 0 && p < request.end;) {
            const int32_t n = std::min(block, request.end - p);
            if (seek_audio_stream(in, p) == 0 || read_audio_stream(in, buffer, n, kind) == 0) {
                code = -6;
                break;
            }
            if (seek_audio_stream(out, q) == 0 && q != 0) {
                code = -7;
                break;
            }
            if (write_audio_stream(out, buffer, n, kind) == 0) {
                code = -7;
                break;
            }
            progress_set(&box, q * channels);
            p += n;
            q += n;
        }
    }
    // The loop reports the position before each block, so the bar is brought to its end here.
    progress_set(&box, frames * channels);
    // Streams and box are closed before the warning is shown, so neither stays open behind it.
    if (in != nullptr) close_audio_stream(in);
    if (out != nullptr) close_audio_stream(out);
    progress_close(&box);
    report_copy_failure(code);
    return code == 0 ? 1 : 0;
}

int16_t copy_audio_range(AudioFileRecord* file, int32_t first, int32_t end, DevicePath* destination)
{
    if (file == nullptr || destination == nullptr) return 0;
    const bool stereo = (file->flags2 & kFileStereo) != 0;
    const int32_t samples = std::max(end - first, 0) * (stereo ? 2 : 1);
    if (check_disk_space(destination, samples) == 0) {
        arrangement_link.show_warning(get_audio_text(kTextCopyNoDiskSpace));
        return 0;
    }
    DevicePath* source = open_device_path(file_device_key(file));
    if (source == nullptr) return 0;
    if (request_audio_file_path(file, source) == 0) {
        close_device_path(source);
        return 0;
    }
    AudioFileFormat format{};
    int16_t result = 0;
    if (read_audio_file_format(source, &format) != 0) {
        const AudioCopyRequest request{source,
                                       destination,
                                       first,
                                       end,
                                       int16_t(stereo ? 1 : 0),
                                       format.bytes_per_sample,
                                       int16_t(first == 0 && end == file->length ? 1 : 0)};
        result = transfer_audio_range(request, format);
    } else {
        // A source whose format cannot be read is reported with the text for a file that could not
        // be opened.
        report_copy_failure(-4);
    }
    close_device_path(source);
    return result;
}

AudioSegment* save_audio_file_copy(AudioFileRecord* file)
{
    if (file == nullptr) return nullptr;
    // a closed file is reopened when the user agrees to it
    if ((file->flags & kFileOpen) == 0 && audio_file_command_links.ensure_audio_file_open(file) == 0) return nullptr;
    const int16_t key = file_device_key(file);
    TName* name = new_tname();
    TName* title = new_tname();
    DevicePath* original = open_device_path(key);
    DevicePath* copy = open_device_path(key);
    AudioSegment* made = nullptr;
    // Both paths start at the file's own location: original stays there for the comparison and the
    // format, while copy is the one the dialog changes.
    if (name != nullptr && title != nullptr && original != nullptr && copy != nullptr &&
        request_audio_file_path(file, original) != 0 && request_audio_file_path(file, copy) != 0) {
        audio_file_name_to_tname(file, name);
        char text[kPathBufferSize + 256];
        std::snprintf(text, sizeof text, "%s%s%s", get_audio_text(kTextSaveCopyTitle), tname_get_text(name),
                      get_audio_text(kTextSaveCopyTitleEnd));
        tname_set_text(title, text);
        // The copy overwrites its destination, so choosing the original's own path would destroy
        // the source; such a choice ends in null.
        if (choose_audio_file_name(copy, title, name) != 0 && paths_differ(copy, original) != 0) {
            begin_wait();
            if (copy_audio_range(file, 0, file->length, copy) != 0) {
                // Starts zeroed, so that without a rate from the original the new segment's rate
                // is left alone below.
                AudioFileFormat format{};
                if (read_audio_file_format(original, &format) != 0) write_audio_file_format(copy, &format);
                made = create_audio_file_with_segment(key, file->length, copy, 1, format.channels == 2 ? 1 : 0);
                if (made != nullptr) {
                    if (file->first_segment != nullptr) made->start = file->first_segment->start;
                    if (format.rate != 0) made->rate = format.rate;
                }
            }
            end_wait();
        }
    }
    if (copy != nullptr) close_device_path(copy);
    if (original != nullptr) close_device_path(original);
    if (title != nullptr) title->release();
    if (name != nullptr) name->release();
    return made;
}
