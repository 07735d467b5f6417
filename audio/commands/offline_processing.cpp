/*
 * Runs an offline operation on the audio selected in the front window, and undoes or redoes it.
 * process_selection gathers the ranges as ASegInfo items, merge_ranges removes overlaps, and
 * process_ranges saves each range to a backup file before the processor changes the audio in
 * place. The backups stay in undo_list, and undo_offline_processing swaps them with the file's
 * contents, so a second call redoes the work. The list, undo_toggle and aseg_compare_mode are
 * shared state; a new run empties the list first.
 */
#include "audio/commands/offline_processing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/audio_data_layer.h"
#include "audio/system/audio_engine_calls.h"
#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/files/audio_files.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/files/audio_range_copy.h"
#include "audio/windows/audio_window_geometry.h"
#include "audio/tracks/play_lists.h"
#include "audio/pool/pool_operations.h"
#include "audio/files/sample_conversion.h"
#include "framework/core/array.h"
#include "framework/core/class_registry.h"
#include "sequencer/record_lists.h"
#include "services/files.h"
#include "shell/commands/clipboards.h"
#include "shell/commands/main_menu.h"
#include "shell/devices/device_registry.h"
#include "shell/dialogs/number_text.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/parts.h"
#include "song/model/records.h"

CM_DEFINE_CLASS(ASegInfo, 0);

// Chooses the order ASegInfo::compare gives: 1 sorts by start, other values by end within one
// file. It is a global because compare has no parameter for it, so it must be set before each
// sort.
int16_t aseg_compare_mode = 1;
// Calls into the windows and the processor, supplied from elsewhere. They are called here without
// a test, so they must be callable before a run starts.
OfflineLinks offline_links;

void reset_offline_links() { offline_links = OfflineLinks{}; }

namespace {

constexpr int32_t kArrangementWindow = 0x1;
constexpr int32_t kTempoEditorWindow = 0x100;
constexpr int32_t kPoolWindow = 0x1000;
constexpr int32_t kAudioEventWindow = 0x2000;
constexpr int32_t kSelfProcessingWindow = 0x100000;
constexpr int16_t kArrangementRefresh = 54;
constexpr uint8_t kAudioEventStatus = 0x90;
constexpr int16_t kBackupNameChars = 21;
constexpr int16_t kBackupNameCapacity = 28;

// Null until the first backup. It owns its items, and an item deletes its backup file when it is
// destroyed, so emptying the list also clears the disk.
CmArray* undo_list = nullptr;
// 0 while the next exchange is an undo, 1 while it is a redo.
int16_t undo_toggle = 0;

void warn(int16_t text) { arrangement_link.show_warning(get_audio_text(text)); }

// A path of the file's device holding the file's path; null when none could be had.
DevicePath* file_path(AudioFileRecord* file)
{
    DevicePath* path = open_device_path(file_device_key(file));
    // The path is closed here on failure, so a caller has to close only a result that is not null.
    if (path != nullptr && request_audio_file_path(file, path) == 0) {
        close_device_path(path);
        return nullptr;
    }
    return path;
}

// The file in the engine cut to its record's length.
void cut_file_to_length(DevicePath* path, AudioFileRecord* file)
{
    AudioStreamHandle* stream = open_audio_stream(path, 1);
    if (stream == nullptr) return;
    truncate_audio_stream(stream, std::max(file->length, 0));
    close_audio_stream(stream);
}

void cut_file_to_length(AudioFileRecord* file)
{
    if (DevicePath* path = file_path(file)) {
        cut_file_to_length(path, file);
        close_device_path(path);
    }
}

// The undo clipboard's callbacks: the offline run is its content while it holds kind 7.
void release_undo_content(intptr_t, intptr_t) { clear_offline_undo(); }
// The slot releases only content with both words set: they name the undo list.
int16_t take_undo_item(void*, intptr_t* data, intptr_t* size)
{
    *data = reinterpret_cast<intptr_t>(undo_list);
    *size = 1;
    return 1;
}
// The clipboard entry exists for the sake of undo, so pasting it does nothing.
intptr_t paste_nothing(int16_t, intptr_t, intptr_t, intptr_t*) { return 0; }

// Frames of one block and the sample kind the exchange moves the file's samples in.
struct ExchangeFormat {
    int16_t kind;
    int32_t block;
};

ExchangeFormat exchange_format(DevicePath* path, bool stereo)
{
    AudioFileFormat format{};
    // A file whose format cannot be read is treated as 16-bit.
    const int16_t kind = read_audio_file_format(path, &format) != 0 ? sample_kind_for_bytes(format.bytes_per_sample) : int16_t{kSample16};
    const int32_t channels = stereo ? 2 : 1;
    // The scratch buffer is split in two, one half for the file and one for the backup, and then
    // shared among the channels: a count of 8192 gives blocks of 4096 frames in mono and 2048 in
    // stereo.
    return {kind, audio_buffer_frames(kind) / 2 / channels};
}

bool move_frames(AudioStreamHandle* from, int32_t at, AudioStreamHandle* to, int32_t to_at, int32_t count, int16_t kind,
                 uint8_t* buffer, int32_t block)
{
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(block, count - done);
        if (seek_audio_stream(from, at + done) == 0 || read_audio_stream(from, buffer, n, kind) == 0) return false;
        if (seek_audio_stream(to, to_at + done) == 0 && to_at + done != 0) return false;
        if (write_audio_stream(to, buffer, n, kind) == 0) return false;
        done += n;
    }
    return true;
}

bool read_all(AudioStreamHandle* stream, int32_t at, int32_t count, int16_t kind, int32_t frame_bytes, std::vector<uint8_t>& out)
{
    // The product is taken in size_t, since a long range times its frame size can exceed 32 bits.
    // A negative count gives an empty buffer.
    out.assign(size_t(std::max(count, 0)) * size_t(frame_bytes), 0);
    if (count <= 0) return true;
    return seek_audio_stream(stream, at) != 0 && read_audio_stream(stream, out.data(), count, kind) != 0;
}

bool write_all(AudioStreamHandle* stream, int32_t at, int32_t count, int16_t kind, const std::vector<uint8_t>& data)
{
    if (count <= 0) return true;
    // A refused seek is tolerated at frame 0; elsewhere the write would land on the wrong frames.
    if (seek_audio_stream(stream, at) == 0 && at != 0) return false;
    return write_audio_stream(stream, data.data(), count, kind) != 0;
}

// A range whose length the processing changed: the file's range with everything after it
// and the backup's content trade places; the file and the backup take their new lengths.
bool exchange_resized(AudioStreamHandle* file, AudioStreamHandle* backup, const ASegInfo* item, int32_t file_length,
                      int16_t kind, int32_t channels)
{
    const int32_t frame_bytes = sample_kind_size(kind) * channels;
    const int32_t current = item->end - item->first;
    // The length of the other version, now in the backup. If processing turned 1000 frames into
    // 1200, length_change is 200, current is 1200 and kept is 1000.
    const int32_t kept = current - item->length_change;
    const int32_t tail = std::max(file_length - item->end, 0);
    std::vector<uint8_t> range, after, saved;
    // All three stretches are read into memory before the first write, because the tail moves over
    // places still to be read. A failed read therefore leaves both files untouched.
    if (!read_all(file, item->first, current, kind, frame_bytes, range) ||
        !read_all(file, item->end, tail, kind, frame_bytes, after) || !read_all(backup, 0, kept, kind, frame_bytes, saved))
        return false;
    if (!write_all(file, item->first, kept, kind, saved) || !write_all(file, item->first + kept, tail, kind, after)) return false;
    // Drops old frames left at the end when the file gets shorter. With first 500, end 1700 and
    // 3000 frames, the 1000 kept and 1300 tail frames end at 2800.
    truncate_audio_stream(file, item->first + kept + tail);
    if (!write_all(backup, 0, current, kind, range)) return false;
    truncate_audio_stream(backup, current);
    return true;
}

void add_item(CmArray* list, AudioSegment* segment, TrackRecord* part)
{
    // Callers pass on whatever segment they found; one that is null or has no file is dropped
    // here.
    if (segment == nullptr || segment->file == nullptr) return;
    list->add(new ASegInfo(segment, part));
}

void note_rect(ClassicRect* noted, bool* any, const ClassicRect& r)
{
    // The first rectangle is taken whole. Joining it to the zeroed start value would always
    // stretch the result to the corner at 0, 0.
    if (!*any) {
        *noted = r;
        *any = true;
        return;
    }
    noted->left = std::min(noted->left, r.left);
    noted->top = std::min(noted->top, r.top);
    noted->right = std::max(noted->right, r.right);
    noted->bottom = std::max(noted->bottom, r.bottom);
}

// Works in two passes: first the selected audio parts are collected and their rectangles joined,
// then the audio event list is walked for events that belong to one of them.
void gather_arrangement(CmArray* list, ClassicRect* rect, bool* noted)
{
    if (current_arrangement < 0 || head_of_arrangement(current_arrangement) == nullptr) return;
    std::vector<TrackRecord*> parts;
    for_each_arrangement_part(current_arrangement, [&](TrackRecord* p) {
        if (!is_audio_record(p) || (p->undo_flags & (kUndoRemoved | kUndoCopy)) != 0 || p->part_back == nullptr ||
            (p->flags & kRecordSelected) == 0)
            return;
        parts.push_back(p);
        ClassicRect r{};
        if (offline_links.part_rect(p, &r) != 0) note_rect(rect, noted, r);
    });
    if (parts.empty()) return;
    EventNode* tail = get_list_tail(AudioEventList);
    EventNode* head = get_edit_list(AudioEventList);
    // Starts behind the head and stops at the tail, as both are markers and not events.
    for (EventNode* node = head != nullptr ? head->next : nullptr; node != nullptr && node != tail; node = node->next) {
        if ((node->status & 0xF0) != kAudioEventStatus) continue;
        if (std::find(parts.begin(), parts.end(), node->part) == parts.end()) continue;
        add_item(list, get_event_segment(node), node->part);
    }
}

void gather_pool(ChildWindow* window, CmArray* list, ClassicRect* rect, bool* noted)
{
    // Edits still pending in the pool window are committed first, so the segment ranges read below
    // are current.
    commit_pool_edits();
    offline_links.set_pool_edit_menu(window);
    DeviceRecord* device = first_registered_device(0);
    if (device == nullptr) return;
    for (AudioFileRecord* f = first_visible_file(device->key); f != nullptr;
         f = static_cast<AudioFileRecord*>(next_visible_entry(f))) {
        // The visible entries mix files and segments. Segments are reached through their file in
        // the inner loop, so they are passed over here.
        if (is_audio_segment(f) != 0) continue;
        if ((f->flags & kFileOpen) == 0) continue;
        for (AudioSegment* s = first_visible_segment(f); s != nullptr; s = s->next) {
            if ((s->flags & kEntryHidden) != 0) continue;
            // A selected file stands for all its segments that are not hidden; otherwise the
            // segment itself must be selected.
            if ((s->flags & kEntrySelected) == 0 && (f->flags & kEntrySelected) == 0) continue;
            if (!*noted) note_rect(rect, noted, ClassicRect{0, 0, window->width, window->height});
            add_item(list, s, nullptr);
        }
    }
}

}  // namespace

// ---- ASegInfo

ASegInfo::ASegInfo() = default;

// Takes a copy of the segment's range, so merging can trim the item without moving the segment.
ASegInfo::ASegInfo(AudioSegment* s, TrackRecord* p) : segment(s), part(p)
{
    if (s != nullptr) {
        end = s->end;
        first = s->start;
    }
}

// The backup pointer is copied, not the file behind it. Two items then share one path, and one of
// them must give it up before it is destroyed, or the file would be deleted and the path closed
// twice.
ASegInfo::ASegInfo(const ASegInfo& other)
    : CmObject(other), segment(other.segment), part(other.part), backup(other.backup), end(other.end),
      first(other.first), length_change(other.length_change)
{
}

// An item that still holds a backup deletes the file on disk as well as closing its path.
ASegInfo::~ASegInfo()
{
    if (backup != nullptr) {
        delete_audio_file_at_path(backup);
        close_device_path(backup);
        backup = nullptr;
    }
}

AudioFileRecord* ASegInfo::getFile() const { return segment != nullptr ? segment->file : nullptr; }

int32_t ASegInfo::compare(const CmObject* other) const
{
    const auto* o = dynamic_cast<const ASegInfo*>(other);
    if (o == nullptr) return CmObject::compare(other);
    if (aseg_compare_mode == 1) return first < o->first ? -1 : first > o->first ? 1 : 0;
    // Ranges of different files have no order by end and count as equal.
    if (getFile() != o->getFile()) return 0;
    return end < o->end ? -1 : end > o->end ? 1 : 0;
}

// ---- The undo list

void create_offline_undo_list()
{
    if (undo_list != nullptr) return;
    undo_list = new CmArray(40, 40);
    undo_list->setOwnsObjects(true);
    undo_toggle = 0;
}

void destroy_offline_undo_list()
{
    if (undo_list == nullptr) return;
    undo_list->removeAll();
    delete undo_list;
    undo_list = nullptr;
    undo_toggle = 0;
}

CmArray* offline_undo_list() { return undo_list; }
int16_t offline_undo_toggle() { return undo_toggle; }

int16_t has_offline_undo() { return undo_list != nullptr && !undo_list->isEmpty() ? 1 : 0; }

void clear_offline_undo()
{
    if (undo_list != nullptr) undo_list->removeAll();
    // A fresh run must begin with an undo, whatever the last one ended on.
    undo_toggle = 0;
}

// ---- Merging

void merge_ranges(CmArray* list)
{
    if (list == nullptr) return;
    aseg_compare_mode = 1;
    list->sort();
    aseg_compare_mode = 0;
    list->sort();
    // Each removal shifts the indexes and sorts the list anew, so the search starts over until a
    // full pass removes nothing.
    for (bool removed = true; removed;) {
        removed = false;
        for (int32_t i = 0; i < list->getCount() && !removed; ++i) {
            auto* a = static_cast<ASegInfo*>(list->at(i));
            for (int32_t j = i + 1; j < list->getCount(); ++j) {
                auto* b = static_cast<ASegInfo*>(list->at(j));
                if (a->getFile() != b->getFile()) continue;
                // The later-starting range gives up what the other already covers.
                ASegInfo* keep = b->first < a->first ? b : a;
                // On equal starts the earlier list item is kept whole and the later one is
                // trimmed.
                ASegInfo* cut = keep == a ? b : a;
                // Overlaps are trimmed, not joined, so no frame is processed twice and each item
                // keeps its segment. Against a kept 0 to 1000, a range 800 to 1500 becomes 1000 to
                // 1500, while 200 to 600 gives from 1000 and to 600 and is removed. Ranges that do
                // not meet come out unchanged.
                const int32_t from = std::max(cut->first, keep->end);
                const int32_t to = std::max(cut->end, keep->first);
                if (from < to) {
                    cut->first = from;
                    cut->end = to;
                    continue;
                }
                list->removeAt(list->indexOfPtr(cut));
                removed = true;
                aseg_compare_mode = 0;
                list->sort();
                break;
            }
        }
    }
}

// ---- Backups

int16_t make_backup_file(ASegInfo* item)
{
    AudioFileRecord* file = item->getFile();
    if (file == nullptr) return 0;
    DevicePath* path = open_device_path(file_device_key(file));
    if (path == nullptr) return 0;
    item->setBackup(path);
    request_audio_file_path(file, path);

    TName* name = new_tname();
    // Until this is true, the path may still name the source file itself. The clean-up at the end
    // deletes only when it is set, which protects the source and also a foreign file that already
    // has the chosen name.
    bool named = false;
    if (name != nullptr && path_name_to_tname(path, name) != 0) {
        char text[kPathBufferSize] = {};
        std::snprintf(text, sizeof text, "%s", tname_get_text(name));
        char extension[kPathBufferSize] = {};
        // Splits at the last dot, so the suffix goes before the extension: "Take.1.wav" is divided
        // into "Take.1" and ".wav".
        if (char* dot = std::strrchr(text, '.')) {
            std::snprintf(extension, sizeof extension, "%s", dot);
            *dot = 0;
        }
        char backup_name[kPathBufferSize];
        std::snprintf(backup_name, sizeof backup_name, "%s%s%s", text, get_audio_text(kTextBackupSuffix), extension);
        tname_set_text(name, backup_name);
        named = tname_to_path_name(name, path) != 0;
        if (named && file_exists(path->buffer)) {
            char unique[kPathBufferSize] = {};
            // When the plain backup name is taken, 21 characters are kept to leave room for random
            // digits. If that name exists too, the backup is given up.
            std::snprintf(unique, sizeof unique, "%.*s", int(kBackupNameChars), text);
            append_random_digits(unique, kBackupNameCapacity);
            std::snprintf(backup_name, sizeof backup_name, "%s%s", unique, extension);
            tname_set_text(name, backup_name);
            named = tname_to_path_name(name, path) != 0 && !file_exists(path->buffer);
        }
    }
    if (name != nullptr) name->release();

    // Only the item's range is saved, so frame 0 of the backup corresponds to item->first in the
    // file.
    if (named && copy_audio_range(file, item->first, item->end, path) != 0) {
        if (clip_kind(0) == kOfflineUndoKind) clip_copy(0, item);
        set_undo_menu_text(get_audio_text(kTextProcessUndo), 1);
        return 1;
    }
    // A backup that was written part-way is of no use.
    if (named) delete_audio_file_at_path(path);
    close_device_path(path);
    // The path is closed, so the item must forget it; its destructor would otherwise delete and
    // close it again.
    item->setBackup(nullptr);
    return 0;
}

ASegInfo* make_backup(ASegInfo* item, bool first_of_run)
{
    if (undo_list == nullptr) create_offline_undo_list();
    // Registered once a run, because one clipboard entry stands for all the backups of that run.
    if (first_of_run) clip_register(0, kOfflineUndoKind, release_undo_content, take_undo_item, paste_nothing);
    if (make_backup_file(item) == 0) {
        warn(kTextNoProcessBackup);
        return nullptr;
    }
    // The clone shares the backup path with the item. The undo list owns the clone, and the caller
    // has to clear the item's pointer.
    auto* copy = static_cast<ASegInfo*>(item->clone());
    undo_list->add(copy);
    return copy;
}

// Swaps the item's range with its backup instead of copying one way, which lets the same call
// serve undo and redo. The toggle only picks the progress text. Returns 0 when nothing was
// exchanged.
int16_t exchange_with_backup(ASegInfo* item, int16_t toggle)
{
    if (item == nullptr || item->backup == nullptr || item->end <= item->first) return 0;
    AudioFileRecord* file = item->getFile();
    if (file == nullptr) return 0;
    DevicePath* path = file_path(file);
    if (path == nullptr) {
        warn(kTextNoProcessBackup);
        return 0;
    }
    const bool stereo = (file->flags2 & kFileStereo) != 0;
    const ExchangeFormat format = exchange_format(path, stereo);
    AudioStreamHandle* in_file = open_audio_stream(path, 1);
    if (in_file == nullptr) {
        close_device_path(path);
        warn(kTextNoProcessBackup);
        return 0;
    }
    AudioStreamHandle* in_backup = open_audio_stream(item->backup, 1);
    if (in_backup == nullptr) {
        close_audio_stream(in_file);
        close_device_path(path);
        warn(kTextBackupNotOpened);
        return 0;
    }
    const int32_t frames = item->end - item->first;
    ProgressBox box{};
    progress_open(&box, get_audio_text(toggle != 0 ? kTextRedoingProcess : kTextUndoingProcess), file->name, frames,
                  kProgressCanCancel);
    uint8_t* half_a = audio_scratch.data;
    // Both sides of a block must be in memory at once, so each gets half of the scratch buffer.
    uint8_t* half_b = half_a != nullptr ? half_a + kScratchLargeBytes / 2 : nullptr;
    bool exchanged = half_a != nullptr;
    // Once the lengths differ, the frames behind the range have to move too, which a swap block by
    // block cannot do.
    if (exchanged && item->length_change != 0) {
        exchanged = exchange_resized(in_file, in_backup, item, get_audio_file_length_at_path(path), format.kind, stereo ? 2 : 1);
    } else if (exchanged) {
        for (int32_t done = 0; done < frames;) {
            const int32_t n = std::min(format.block, frames - done);
            const int32_t at = item->first + done;
            if (seek_audio_stream(in_file, at) == 0 || read_audio_stream(in_file, half_a, n, format.kind) == 0 ||
                (seek_audio_stream(in_backup, done) == 0 && done != 0) ||
                read_audio_stream(in_backup, half_b, n, format.kind) == 0) {
                // A read that fails after the first block still counts as exchanged, since the
                // file has already changed and its overview and length need refreshing below.
                exchanged = done > 0;
                break;
            }
            // Reading moved the position past the block, so it is set back before the other
            // version is written over it.
            seek_audio_stream(in_file, at);
            write_audio_stream(in_file, half_b, n, format.kind);
            if (seek_audio_stream(in_backup, done) != 0 || done == 0) write_audio_stream(in_backup, half_a, n, format.kind);
            done += n;
            if (progress_remaining(&box, frames - done) != 0) break;
        }
    }
    progress_close(&box);
    // Both streams are closed before cut_file_to_length opens the same path again.
    close_audio_stream(in_backup);
    close_audio_stream(in_file);
    if (exchanged && item->length_change != 0) {
        // Turns the bookkeeping round for the next exchange. With file length 3000, end 1700 and
        // change 200, these become 2800, 1500 and -200; the next call then finds 1000 frames in
        // the file and 1200 in the backup.
        file->length -= item->length_change;
        item->end -= item->length_change;
        item->length_change = -item->length_change;
        if (item->segment != nullptr) item->segment->end = item->end;
        cut_file_to_length(path, file);
    }
    close_device_path(path);
    if (!exchanged) {
        warn(kTextBackupNotOpened);
        return 0;
    }
    audio_links.mark_pool_windows_changed(file_device_key(file));
    build_audio_overview(file);
    refresh_audio_file_length(file);
    clamp_file_segments(file);
    return 1;
}

// ---- Processing

void process_ranges(int16_t operation, CmArray* list)
{
    if (list == nullptr) return;
    // Outputs stay suspended for the whole run. Failures leave the loop by break, not return, so
    // the resume at the end is always reached.
    suspend_device_outputs();
    for (int32_t i = 0; i < list->getCount(); ++i) {
        auto* item = static_cast<ASegInfo*>(list->at(i));
        AudioFileRecord* file = item->getFile();
        DevicePath* path = file != nullptr ? file_path(file) : nullptr;
        // A file without a path ends the run; the ranges after it are not processed.
        if (path == nullptr) break;
        // May be null when no backup could be written. The range is processed all the same, and
        // the later uses test for it.
        ASegInfo* backup = make_backup(item, i == 0);
        const int32_t length = item->end - item->first;
        // The result decides what follows: -1 is a failure whose range is restored, 0 stops the
        // run, 1 means done at the same length, and 2 or more is the new length in frames.
        const int16_t r = offline_links.process(operation, path, 1, item->first, length, item, file);
        audio_links.mark_pool_windows_changed(file_device_key(file));
        item->setBackup(nullptr);   // the backup item keeps the path
        if (r == 1) build_audio_overview(file);
        if (r >= 2) {
            if (item->segment != nullptr) item->segment->end = item->first + r;
            if (r != length) {
                // With first 500, length 1000 and a result of 1200, d is 200: the segment and the
                // backup end at 1700 and the file's record grows by 200. A change that would bring
                // the file's length to zero or below is not applied to it.
                const int32_t d = r - length;
                if (file->length + d > 0) file->length += d;
                if (backup != nullptr) {
                    // The exchange needs this difference to work out how long the saved version
                    // is.
                    backup->length_change = d;
                    backup->end = item->first + r;
                }
                clamp_file_segments(file);
                cut_file_to_length(path, file);
            }
            build_audio_overview(file);
        }
        close_device_path(path);
        if (r > 0) audio_links.notify_association(kAssociationAudioFile, file);
        if (r == -1) {
            // The range gets its data back; its backup now holds the failed result, which no
            // Undo may bring back.
            if (backup != nullptr && exchange_with_backup(backup, 0) != 0 && undo_list != nullptr) {
                // Removing the item also destroys it and with it the backup file. When it was the
                // last one, the clipboard entry goes too, so it does not stand for an empty list.
                undo_list->removeAt(undo_list->indexOfPtr(backup));
                if (undo_list->isEmpty() && clip_kind(0) == kOfflineUndoKind) clip_clear(0);
            }
            break;
        }
        if (r == 0) break;
    }
    notify_devices_song_changed();
    resume_device_outputs();
}

namespace {

// The audio event window's slot holds at least one event that is not hidden.
bool event_window_has_events(ChildWindow* window)
{
    const auto* record = window->user != nullptr ? static_cast<const AudioEventWindowRecord*>(window->user) : nullptr;
    const EditSlotRecord* list = record != nullptr ? get_slot_list(record->slot) : nullptr;
    if (list == nullptr) return false;
    // Stops at the list's tail marker as well as at null; hidden events do not count.
    for (const EventNode* n = list->head.next; n != nullptr && n != &list->tail; n = n->next)
        if ((n->flags & kNodeHidden) == 0) return true;
    return false;
}

}  // namespace

void process_selection(int16_t operation)
{
    CmArray list(40, 40);
    // The list owns its items, so each early return below frees whatever was gathered.
    list.setOwnsObjects(true);
    // The previous run's backups are dropped before anything is gathered, so its undo is lost even
    // if no audio turns out to be selected.
    clear_offline_undo();
    ChildWindow* window = front_window();
    if (window == nullptr) return;
    ClassicRect rect{};
    bool noted = false;
    const int32_t type = window->type;
    if ((type & kArrangementWindow) != 0) {
        gather_arrangement(&list, &rect, &noted);
    } else if ((type & kAudioEventWindow) != 0) {
        if (event_window_has_events(window)) prepare_event_window_processing(window);
        offline_links.gather_event_window(window, &list, &rect, &noted);
    } else if ((type & kPoolWindow) != 0) {
        gather_pool(window, &list, &rect, &noted);
    } else if ((type & kTempoEditorWindow) != 0) {
        add_item(&list, offline_links.tempo_editor_segment(window), nullptr);
    } else if ((type & kSelfProcessingWindow) != 0) {
        // A window of this type does the processing itself: it receives the command and the
        // operation as arguments, and gathering, merging and backups here are skipped.
        int16_t args[16] = {};
        args[0] = kWindowProcessCommand;
        args[1] = operation;
        set_window_args(window, args);
        send_window_event(window, 8);
        notify_devices_song_changed();
        resume_device_outputs();
        return;
    } else {
        return;
    }
    // Several events or segments can cover the same frames of a file, and without this step those
    // would be processed more than once.
    merge_ranges(&list);
    if (list.isEmpty()) {
        warn(kTextNoAudioSelected);
        return;
    }
    process_ranges(operation, &list);
    // The changed audio may also appear in arrangement windows, so they are told when the front
    // window is a different kind.
    if ((type & kArrangementWindow) == 0) {
        int16_t args[16] = {};
        args[0] = kArrangementRefresh;
        broadcast_command(kArrangementWindow, 0, nullptr, args);
    }
    // Without a noted rectangle, rect is still all zeros and must not be sent.
    if (noted) {
        int16_t args[16] = {};
        args[0] = rect.left;
        args[1] = rect.top;
        args[2] = rect.right;
        args[3] = rect.bottom;
        set_window_args(window, args);
        send_window_event(window, 4);
    }
}

// ---- Undo

int16_t undo_offline_processing()
{
    if (has_offline_undo() == 0) return 0;
    suspend_device_outputs();
    // The engine is asked to let go of its file before the exchange writes to it. The call is
    // optional and may be null.
    if (audio_engine.SM_releaseFile != nullptr) audio_engine.SM_releaseFile();
    bool any = false;
    for (int32_t i = 0; i < undo_list->getCount(); ++i)
        if (exchange_with_backup(static_cast<ASegInfo*>(undo_list->at(i)), undo_toggle) != 0) any = true;
    // Flips for the whole list at once, and the backups are kept, so the next call swaps the same
    // ranges back.
    undo_toggle = undo_toggle != 0 ? 0 : 1;
    resume_device_outputs();
    // The second argument follows the new toggle: 2 after an undo, 1 after a redo.
    set_undo_menu_text(get_audio_text(kTextProcessUndo), int16_t(1 + undo_toggle));
    return any ? 1 : 0;
}

void mixer_undo() {}

int16_t framework_window_undo(ChildWindow* window)
{
    const char* name = window != nullptr ? offline_links.framework_class_name(window) : nullptr;
    if (name == nullptr) return 0;
    // The class name must match one of these exactly, including case. A result of 1 marks the
    // window as one of them; a null window or another name gives 0.
    for (const char* mixer : {"OrbLumMixer", "ORBEQWindow", "ORBMasterWindow"})
        if (std::strcmp(name, mixer) == 0) {
            mixer_undo();
            return 1;
        }
    return 0;
}

void offline_window_closed(ChildWindow*) {}
