/*
 * Walks the audio pool for a sharing module: it counts and indexes the files that are neither
 * hidden nor marked for purging and tells whether one is ready or used. Two ids per file live in a
 * map beside the pool, keyed by record address, so the map is pruned against the pool list before
 * each lookup or store. A received copy is attached by renaming the record, reading the format,
 * then renewing overview and segments. Changed parts have their play entries removed, added again
 * and applied.
 */
#include "audio/pool/shared_files.h"

#include <cstdio>
#include <map>
#include <utility>

#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/tracks/play_lists.h"
#include "song/model/arrangements.h"
#include "song/model/parts.h"

namespace {

constexpr uint8_t kRecordingOpen = 0xFF;

std::map<const AudioFileRecord*, std::pair<int32_t, int32_t>> file_ids;

bool listed(const AudioFileRecord* file)
{
    for (const AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next)
        if (f == file) return true;
    return false;
}

bool shown(const AudioFileRecord* file) { return (file->flags & (kEntryHidden | kEntryPurge)) == 0; }

// Ids of files the pool no longer holds go, so that a new record at the same address starts
// without any.
void drop_gone_files()
{
    // Only addresses are compared, so a key whose record is already freed is never read through.
    // erase returns the next iterator, which keeps the loop valid.
    for (auto it = file_ids.begin(); it != file_ids.end();)
        it = listed(it->first) ? std::next(it) : file_ids.erase(it);
}

} // namespace

int32_t shared_file_count()
{
    int32_t count = 0;
    for (const AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next)
        if (shown(f)) ++count;
    return count;
}

AudioFileRecord* shared_file_at(int32_t index)
{
    // The index drops only on shown files, since && stops at a hidden one: with A, hidden B and C,
    // index 1 yields C. A negative index runs to the end and gives null.
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next)
        if (shown(f) && index-- == 0) return f;
    return nullptr;
}

bool shared_file_used(const AudioFileRecord* file, int16_t arrangement)
{
    if (file == nullptr || arrangement < 0 || arrangement >= kArrangements) return false;
    bool used = false;
    for_each_arrangement_part(arrangement, [&](TrackRecord* part) {
        if (used || !is_audio_record(part)) return;
        for (PackedEvent* e = next_audio_event_record(nullptr, part); e != nullptr && !used;
             e = next_audio_event_record(e, part)) {
            // An event without a segment counts as not using the file, and the search goes on.
            const AudioSegment* s = find_event_segment(e, part);
            used = s != nullptr && s->file == file;
        }
    });
    return used;
}

bool shared_file_ready(const AudioFileRecord* file)
{
    return file != nullptr && (file->flags & kFileOpen) != 0 && file->recording != kRecordingOpen;
}

void shared_file_path(const AudioFileRecord* file, char* buffer, int size)
{
    if (size <= 0) return;
    char path[kPathBufferBytes + 1] = {};
    if (file != nullptr) get_audio_file_path(file, path);
    std::snprintf(buffer, static_cast<size_t>(size), "%s", path);
}

void shared_file_ids(const AudioFileRecord* file, int32_t* owner, int32_t* second)
{
    drop_gone_files();
    const auto it = file_ids.find(file);
    *owner = it != file_ids.end() ? it->second.first : 0;
    *second = it != file_ids.end() ? it->second.second : 0;
}

void set_shared_file_ids(const AudioFileRecord* file, int32_t owner, int32_t second)
{
    drop_gone_files();
    // A file outside the pool is ignored, so pruning never has to undo this store.
    if (listed(file)) file_ids[file] = {owner, second};
}

void forget_shared_file_ids() { file_ids.clear(); }

void shared_file_removed(int16_t kind, void* record)
{
    // The pointer serves only as a key and is not dereferenced; other kinds of record are left
    // alone.
    if (kind == kAssociationAudioFile) file_ids.erase(static_cast<const AudioFileRecord*>(record));
}

bool open_received_file(AudioFileRecord* file, const char* path)
{
    if (file == nullptr || path == nullptr) return false;
    DevicePath* where = open_device_path(file_device_key(file));
    if (where == nullptr) return false;
    std::snprintf(where->buffer, kPathBufferBytes, "%s", path);
    // The rename comes before the read, so on failure the record already bears the new path and
    // only loses its open flag.
    rename_audio_file(where, file);
    AudioFileFormat format{};
    const bool readable = read_audio_file_format(where, &format) == 1 && format.length > 0;
    close_device_path(where);
    if (!readable) {
        file->flags &= static_cast<uint8_t>(~kFileOpen);
        return false;
    }
    // Length and flags are set first, so that the overview and clamping calls find the new values
    // in the record.
    file->length = format.length;
    file->flags |= kFileOpen;
    file->flags2 |= kFileOverviewStale;
    audio_links.build_overview(file);
    clamp_file_segments(file);
    return true;
}

void reload_part_audio_events(int16_t arrangement, const PackedEvent* data)
{
    if (data == nullptr || arrangement < 0 || arrangement >= kArrangements) return;
    for_each_arrangement_part(arrangement, [&](TrackRecord* part) {
        // Parts are matched by data pointer, so each audio part that shares these events is
        // renewed; the changes are applied once, after the walk.
        if (!is_audio_record(part) || part->data != data) return;
        remove_part_audio_events(part);
        add_part_audio_events(part);
    });
    apply_audio_event_changes();
}

void refresh_locked_audio_part(TrackRecord* part)
{
    if (part == nullptr || !is_audio_record(part)) return;
    remove_part_audio_events(part);
    add_part_audio_events(part);
    apply_audio_event_changes();
}
