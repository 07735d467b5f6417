/*
 * Resolves an audio track and brings a loop file or an audio file to it. For a loop file the order
 * is target, file choice, slice list, pool entry, placing, and each failure ends the import before
 * the next step. The slice block belongs to importLoopFile until the placing has returned; the
 * placing itself is reached through audio_system_links.
 */
#include "audio/commands/audio_import.h"

#include <cstdio>

#include "audio/files/aiff_files.h"
#include "audio/windows/audio_file_dialog.h"
#include "audio/files/audio_file_io.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/system/file_handler.h"
#include "services/memory.h"
#include "shell/dialogs/file_selector.h"
#include "song/model/arrangement_link.h"
#include "song/model/parts.h"
#include "song/model/records.h"

namespace {

constexpr int32_t kTextNotAudioTrack = 20897;
constexpr int32_t kTextNotImported = 20782;
constexpr int32_t kTextNoSlices = 24682;

// The track given, else the first selected track of the current arrangement; null (and the
// user told) when it is not an audio track.
TrackRecord* import_target(TrackRecord* track)
{
    if (track == nullptr && arrangement_link.first_selected_track != nullptr && current_arrangement >= 0)
        track = arrangement_link.first_selected_track(current_arrangement);
    if (track != nullptr && is_audio_record(track)) return track;
    show_audio_text(kTextNotAudioTrack);
    return nullptr;
}

// The pool file of the path, or a new one for it when the file can be added; null otherwise.
AudioFileRecord* pool_file_for(const char* path)
{
    AudioFileRecord* file = nullptr;
    // A path already in the pool gives back its existing record, so importing it again adds no
    // second one.
    if (AAudioFileHandler::isFileInUse(path, &file)) return file;
    AudioFileInfo info;
    // Only files with at least one frame and 2 or 3 bytes per sample, that is 16 or 24 bits, get a
    // pool record.
    if (!AAudioFileHandler::readPathInfo(path, &info) || info.frames <= 0 || info.bytesPerSample < 2 || info.bytesPerSample > 3)
        return nullptr;
    DevicePath* where = open_device_path(kAudioSystemKey);
    if (where == nullptr) return nullptr;
    std::snprintf(where->buffer, kSelectorPathSize, "%s", path);
    file = create_audio_file(kAudioSystemKey, info.frames, where, 1, info.channels == 2 ? 1 : 0);
    close_device_path(where);
    return file;
}

} // namespace

uint8_t* readLoopSlices(const char* path, int32_t* count)
{
    *count = 0;
    int32_t position = -1;
    int32_t size = 0;
    uint8_t* block = read_loop_slice_block(path, &position, &size);
    if (block == nullptr) return nullptr;
    // The count takes bytes 10 and 11, so the block must hold at least 12 bytes before it is read.
    const int32_t n = size > kSliceCountAt + 1 ? get_be16(block + kSliceCountAt) : 0;
    // Ten slices need 1016 + 10 * 12 = 1136 bytes; the sum is made in 64 bits so that it cannot
    // overflow.
    if (n == 0 || int64_t{kFirstSliceAt} + int64_t{n} * kSliceEntryBytes > size) {
        Mfree(block);
        return nullptr;
    }
    *count = n;
    return block;
}

int16_t importLoopFile(TrackRecord* track)
{
    TrackRecord* target = import_target(track);
    if (target == nullptr) return 0;
    char path[kSelectorPathSize] = {};
    if (!chooseLoopFile(path)) return 0;
    int32_t count = 0;
    // Read before the pool is touched, so a file without slices leaves no new pool record behind.
    uint8_t* slices = readLoopSlices(path, &count);
    if (slices == nullptr) {
        show_audio_text(kTextNoSlices);
        return 0;
    }
    AudioFileRecord* file = pool_file_for(path);
    const int16_t placed = file != nullptr ? audio_system_links.import_loop_file_into_track(file, slices, target) : int16_t{0};
    // Freed whether or not the placing worked, so the import routine must not keep the pointer.
    Mfree(slices);
    if (placed == 0) show_audio_text(kTextNotImported);
    return placed;
}

int16_t importAudioFile(TrackRecord* track)
{
    TrackRecord* target = import_target(track);
    return target != nullptr ? audio_system_links.import_audio_file_into_track(target) : int16_t{0};
}
