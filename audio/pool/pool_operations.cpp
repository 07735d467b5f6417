/*
 * Carries out the audio pool's larger jobs: importing files chosen by the user, building
 * overviews, previewing, converting the pool's sample rate, removing flagged files and making
 * events for recordings. Imports go from a device message to a list of entries, each of which
 * becomes a segment in the pool, after a sample rate conversion if the user wants one. Jobs that
 * import, convert or remove files suspend the device's audio player first and resume it on every
 * way out. File and segment records are shared with the rest of the program and changed in place,
 * so lengths, segment bounds and flags must be updated in step.
 */
#include "audio/pool/pool_operations.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/audio_data_layer.h"
#include "audio/system/audio_engine_calls.h"
#include "audio/tracks/audio_events.h"
#include "audio/commands/audio_file_commands.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/files/audio_files.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_messages.h"
#include "audio/tracks/audio_options.h"
#include "audio/tracks/audio_players.h"
#include "audio/pool/audio_pool.h"
#include "audio/recording/audio_recording.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/windows/audio_window_geometry.h"
#include "audio/commands/offline_processing.h"
#include "audio/tracks/play_lists.h"
#include "audio/files/sample_conversion.h"
#include "audio/system/tick_conversion.h"
#include "sequencer/live_edits.h"
#include "shell/devices/device_registry.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "song/model/event_list.h"
#include "song/model/records.h"

namespace {

// Text numbers belong to the function that fetches them: the two convert and as-it-is buttons go
// through setup_text, kTextDone through common_text and the others through the audio texts. A
// number moved to another function would fetch from the wrong set.
constexpr int32_t kTextOtherRate = 24706;
constexpr int32_t kTextConvertPool = 24707;
constexpr int32_t kTextTargetFolder = 24710;
constexpr int32_t kTextConvertButton = 4856;
constexpr int32_t kTextAsItIsButton = 4855;
constexpr int32_t kTextReopenQuestion = 20698;
constexpr int32_t kTextReopenButton = 20681;
constexpr int32_t kTextKeepClosedButton = 20682;
constexpr int32_t kTextOverviewProgress = 20826;
constexpr int32_t kTextPreviewUnplayable = 20959;
constexpr int32_t kTextPreviewTooShort = 20664;
constexpr int32_t kTextConvertedName = 20670;
constexpr int32_t kTextNoDiskSpace = 20674;
constexpr int32_t kTextNoFolder = 20675;
constexpr int32_t kTextPathNotSet = 20677;
constexpr int32_t kTextDone = 18;
constexpr int32_t kPoolWindows = 0x3000;
constexpr uint16_t kAudioNodeFlags = 0x4000;
constexpr uint16_t kRecordingNodeFlag = 0x2000;

// The running audio system's rate takes precedence; the device's own sample rate is asked for only
// while no audio system exists.
int32_t current_rate()
{
    return audio_system != nullptr ? static_cast<int32_t>(audio_system->rate) : device_sample_rate(kAudioSystemKey);
}

enum class RateAnswer { Convert, AsItIs, Cancel };

// Any answer other than the first or second button counts as Cancel, so an unexpected result never
// starts a conversion.
RateAnswer ask_rate()
{
    const int16_t a = decide_box3(audio_text(kTextOtherRate), setup_text(kTextConvertButton), setup_text(kTextAsItIsButton),
                                  setup_text(kCancelText));
    return a == 0 ? RateAnswer::Convert : a == 1 ? RateAnswer::AsItIs : RateAnswer::Cancel;
}

// The file of the import list's entry converted to the current rate: its path and format
// follow the converted copy. False when the conversion failed or was cancelled.
bool convert_entry(ImportListNode* entry, int32_t rate)
{
    // The destination starts as the source path and is handed over as a writable buffer; whatever
    // path it holds after the conversion becomes the entry's path.
    char destination[kPathBufferBytes + 1];
    std::snprintf(destination, sizeof destination, "%s", entry->path->buffer);
    if (convert_file_sample_rate(entry->path->buffer, destination, rate) != 0) return false;
    std::snprintf(entry->path->buffer, kPathBufferBytes, "%s", destination);
    if (read_audio_file_format(entry->path, entry->format) == 0) return false;
    // The region length is set to the whole converted copy, since a length counted in frames of
    // the old rate would no longer fit.
    entry->format->region_length = entry->format->length;
    return true;
}

// The segment of one import list entry: a new one of a pool file, or of a new file. `convert`
// holds the answer given for every further file, when one holds.
AudioSegment* import_entry(int16_t key, ImportListNode* entry, bool* ended, RateAnswer* standing)
{
    // A reference to the entry's own format, so the values convert_entry reads back from the
    // converted copy are the ones used further down.
    AudioFileFormat& f = *entry->format;
    // A path already in the pool gets one more segment on the existing file and no rate question,
    // which keeps a file from being entered twice.
    if (AudioFileRecord* file = find_audio_file_by_path(key, entry->path)) return add_audio_segment(file);
    const int32_t rate = current_rate();
    if (f.rate != rate) {
        // Only a Convert answer is carried over to later entries. After "as it is" the next file
        // with a differing rate asks again, and a null standing always asks.
        const RateAnswer a = standing != nullptr && *standing == RateAnswer::Convert ? RateAnswer::Convert : ask_rate();
        if (a == RateAnswer::Cancel) {
            *ended = true;
            return nullptr;
        }
        if (a == RateAnswer::Convert) {
            if (standing != nullptr) *standing = RateAnswer::Convert;
            // A failed or cancelled conversion sets ended and so stops the whole import, whereas a
            // failure to create the file below returns null and lets the caller go on with the
            // next entry.
            if (!convert_entry(entry, rate)) {
                *ended = true;
                return nullptr;
            }
        }
    }
    AudioSegment* s = create_audio_file_with_segment(key, f.length, entry->path, 1, f.channels == 2 ? 1 : 0);
    if (s == nullptr) return nullptr;
    s->rate = f.rate;
    s->start = f.region_start;
    // A region length of zero or less stands for no region length, and the file's length is used
    // instead. A region starting at 1000 with length 500 gives an end of 1500, so the end is
    // exclusive.
    s->end = f.region_start + (f.region_length > 0 ? f.region_length : f.length);
    return s;
}

} // namespace

// Returns the segment made for the last usable entry of the list, or null when the import was
// ended. Entries lacking a path or a format are skipped.
AudioSegment* import_audio_file(int16_t key, int32_t value)
{
    DeviceRecord* device = find_device(key);
    if (device == nullptr) return nullptr;
    audio_player_suspend(key);
    DeviceMessage m{device, kMsgChooseOneFile, {}};
    put_arg32(m, kMessageArgument, value);
    AudioSegment* made = nullptr;
    // An answer of 0 means there is no list to import, but the message may name a file already in
    // the pool; its first segment is then the result.
    if (send_device_message(&m) == 0) {
        auto* pooled = static_cast<AudioFileRecord*>(arg_pointer(m, kMessageItemWord));
        audio_player_resume(key);
        return pooled != nullptr ? pooled->first_segment : nullptr;
    }
    auto* list = static_cast<ImportListNode*>(arg_pointer(m, kMessagePathWord));
    bool ended = false;
    for (ImportListNode* e = list; e != nullptr && !ended; e = e->next) {
        if (e->path == nullptr || e->format == nullptr) continue;
        made = import_entry(key, e, &ended, nullptr);
        // Entries imported before the one that ended the run stay in the pool; only the returned
        // segment is dropped.
        if (ended) made = nullptr;
    }
    if (list != nullptr) free_import_list(list);
    audio_player_resume(key);
    return made;
}

// Returns 1 once the device has delivered a choice, even if the user then cancels at a rate
// question or an entry fails. 0 means no such device or nothing chosen.
int16_t import_audio_files(int16_t key)
{
    DeviceRecord* device = find_device(key);
    if (device == nullptr) return 0;
    audio_player_suspend(key);
    DeviceMessage m{device, kMsgChooseFiles, {}};
    if (send_device_message(&m) == 0) {
        audio_player_resume(key);
        return 0;
    }
    auto* list = static_cast<ImportListNode*>(arg_pointer(m, kMessagePathWord));
    bool ended = false;
    // Starting with AsItIs makes the first differing file ask; import_entry switches it to
    // Convert, which then holds for the rest of the list.
    RateAnswer standing = RateAnswer::AsItIs;
    for (ImportListNode* e = list; e != nullptr && !ended; e = e->next)
        if (e->path != nullptr && e->format != nullptr) import_entry(key, e, &ended, &standing);
    if (list != nullptr) free_import_list(list);
    audio_player_resume(key);
    return 1;
}

// Returns 1 when the file is open at the end, 0 when the user keeps it closed or reopening fails.
// A file already open is answered without a question.
int16_t ensure_audio_file_open(AudioFileRecord* file)
{
    if (file == nullptr) return 0;
    if ((file->flags & kFileOpen) != 0) return 1;
    char question[512];
    std::snprintf(question, sizeof question, "%s%s", audio_text(kTextReopenQuestion), file->name);
    if (decide_box(question, audio_text(kTextReopenButton), audio_text(kTextKeepClosedButton)) != 0) return 0;
    if (reopen_audio_file(file) == 0) return 0;
    // Segments are clamped before the uses are recounted, and the recount must precede the test of
    // use_count, which decides whether the devices hear of a change.
    clamp_file_segments(file);
    recount_audio_uses();
    if (file->use_count > 0) notify_devices_song_changed();
    return 1;
}

// Reads the audio file piece by piece as 16-bit samples and feeds each piece to the overview
// stream. Returns 0 on failure; a build the user cancels returns 1 too, but leaves the file
// without an overview.
int16_t build_audio_overview(AudioFileRecord* file)
{
    if (file == nullptr) return 0;
    const int16_t key = file_device_key(file);
    TName* name = new_tname();
    DevicePath* path = name != nullptr ? open_device_path(key) : nullptr;
    if (path == nullptr) {
        if (name != nullptr) name->release();
        return 0;
    }
    get_audio_file_path(file, path->buffer);
    const bool stereo = (file->flags2 & kFileStereo) != 0;
    AudioStreamHandle* stream = open_audio_stream(path, 0);
    AudioStreamHandle* overview = stream != nullptr ? open_overview_stream(file, 1, stereo ? 3 : 1) : nullptr;
    if (overview == nullptr) {
        if (stream != nullptr) close_audio_stream(stream);
        close_device_path(path);
        name->release();
        return 0;
    }
    int32_t chunk = audio_buffer_frames(kSample16);
    // A stereo frame takes two samples, so the shared buffer holds half as many frames.
    if (stereo) chunk /= 2;
    const int32_t on_disk = get_audio_file_length_at_path(path);
    // Reading stops at the shorter of the recorded length and the length on disk: with 100000
    // frames in the record and 80000 on disk, 80000 are read.
    const int32_t n = std::min(file->length, on_disk);
    ProgressBox box{};
    if (file->length > kOverviewProgressFrames)
        progress_open(&box, audio_text(kTextOverviewProgress), file->name, std::max(n, 1), kProgressCanCancel);
    bool failed = false, cancelled = false;
    auto* samples = reinterpret_cast<int16_t*>(audio_scratch.data);
    // Without a buffer only a file with no frames to read can succeed; the loop below is then
    // skipped.
    if (samples == nullptr || chunk <= 0) failed = n > 0;
    for (int32_t at = 0; !failed && !cancelled && at < n;) {
        const int32_t k = std::min(chunk, n - at);
        seek_audio_stream(stream, at);
        read_audio_stream(stream, samples, k, kSample16);
        seek_overview_stream(overview, at);
        if (add_overview_frames(overview, samples, k) == 0) {
            failed = true;
            break;
        }
        at += k;
        // The window is set only for files long enough to have opened a progress box, so short
        // files cannot be cancelled.
        if (box.window != nullptr && progress_remaining(&box, n - at) != 0) cancelled = true;
    }
    progress_close(&box);
    finish_overview_stream(overview);
    close_overview_stream(overview);
    close_audio_stream(stream);
    close_device_path(path);
    name->release();
    if (!failed && !cancelled) {
        // Both flags change together: a finished overview is present and no longer stale, so
        // build_missing_overviews passes over it next time.
        file->flags = static_cast<uint8_t>(file->flags | kFileOverview);
        file->flags2 = static_cast<uint8_t>(file->flags2 & ~kFileOverviewStale);
    } else {
        file->flags = static_cast<uint8_t>(file->flags & ~kFileOverview);
        free_audio_file_overview(file);
    }
    return failed ? 0 : 1;
}

// Files without an overview are always built; those marked stale only when force is nonzero.
// Returns 1 if at least one build returned nonzero, after redrawing any open pool windows.
int16_t build_missing_overviews(int16_t force)
{
    int built = 0;
    // The audio device is the one device that keeps files.
    for (const int16_t key : {kAudioSystemKey}) {
        for (AudioFileRecord* f = first_visible_file(key); f != nullptr;) {
            const bool missing = (f->flags & kFileOverview) == 0;
            const bool stale = force != 0 && (f->flags2 & kFileOverviewStale) != 0;
            if ((missing || stale) && build_audio_overview(f) != 0) ++built;
            // The visible list runs through files and their segments alike, so segments are
            // skipped until the next file or the end; the cast below relies on that.
            void* next = next_visible_entry(f);
            while (next != nullptr && is_audio_segment(next) != 0) next = next_visible_entry(next);
            f = static_cast<AudioFileRecord*>(next);
        }
    }
    if (built == 0) return 0;
    if (find_window_of_type(kPoolWindows) != nullptr) redraw_windows_of_type(kPoolWindows, 0, nullptr);
    return 1;
}

// Preview length in frames at the current rate. At 44100, mode 0 gives 22050, mode 2 gives 66150
// and an unlisted mode one second, 44100. The custom length is returned as stored, without scaling
// to the rate.
int32_t preview_length()
{
    const int32_t r = current_rate();
    switch (audio_options.preview_mode) {
    case 0: return r / 2;
    case 2: return r + r / 2;
    case 3: return ticks_to_samples(1536, r);
    case 4: return audio_options.custom_preview;
    default: return r;
    }
}

void preview_audio_entry(AudioSegment* segment, int16_t mode, int32_t frame, int16_t value, void (*callback)(int32_t))
{
    if (segment == nullptr || segment->file == nullptr) return;
    const int32_t length = preview_length();
    AudioFileRecord* file = segment->file;
    if ((file->flags & kFileOpen) == 0 || (file->flags2 & kFileFlag20) != 0) {
        show_audio_text(kTextPreviewUnplayable);
        return;
    }
    const int32_t end = segment->end;
    int32_t s = 0, n = 0;
    int16_t to_end = 0;   // from a given frame to the segment's end: plays while the button is held
    // Take a segment from 1000 to 101000 and a length of 44100. Mode 1 plays 44100 frames from
    // 1000, mode 2 the last 44100 from 56900. With frame 90000, mode 3 counts from the segment's
    // start and plays 10000 from 91000, while the default takes the frame as a file position and
    // plays 11000 from 90000.
    switch (mode) {
    case 1: s = segment->start; n = std::min(length, end - s); break;
    case 2: s = std::max(segment->start, std::max(0, end - length)); n = std::min(length, end - s); break;
    case 3: s = segment->start + frame; n = std::min(length, end - s); break;
    default: s = frame; n = end - frame; to_end = 1; break;
    }
    const int16_t key = segment->key;
    // Also catches a start frame at or past the segment's end, where n is zero or negative.
    if (n < min_segment_frames(key)) {
        show_audio_text(kTextPreviewTooShort);
        return;
    }
    // The request lives on this function's stack and is passed by address, so its pointer is valid
    // only until this function returns.
    AuditionRequest request{file, s, n, to_end, callback, 0, 0, value};
    DeviceMessage m{find_device(key), 299, {}};
    put_arg_pointer(m, 0, &request);
    if (m.device != nullptr) send_device_message(&m);
}

// Adds up the lengths in frames of the open files that lie on the same root as the given path.
// Files without uses count only when all_files is nonzero. The result is also 0 when no path could
// be opened.
int32_t total_length_on_root(int16_t key, DevicePath* path, int16_t all_files)
{
    int32_t total = 0;
    DevicePath* own = open_device_path(key);
    if (own == nullptr) return 0;
    for (AudioFileRecord* f = first_visible_file(key); f != nullptr;) {
        if ((f->flags & kFileOpen) != 0 && (all_files != 0 || f->use_count > 0)) {
            get_audio_file_path(f, own->buffer);
            if (paths_on_other_root(own, path) == 0) total += f->length;
        }
        void* next = next_visible_entry(f);
        while (next != nullptr && is_audio_segment(next) != 0) next = next_visible_entry(next);
        f = static_cast<AudioFileRecord*>(next);
    }
    close_device_path(own);
    return total;
}

// Needs file->length to hold the length at the new rate already, because both bounds are clamped
// to it. An old rate of zero or less changes nothing.
void rescale_segments(AudioFileRecord* file, int32_t old_rate, int32_t new_rate)
{
    if (file == nullptr || old_rate <= 0) return;
    for (AudioSegment* s = first_visible_segment(file); s != nullptr;) {
        // The product is formed in 64 bits: at a new rate of 48000 it would pass the 32-bit range
        // from frame 44740 on. The division truncates, so frame 100 going from 44100 to 48000
        // becomes 108.
        s->start = std::min(static_cast<int32_t>(int64_t{s->start} * new_rate / old_rate), file->length);
        s->end = std::min(static_cast<int32_t>(int64_t{s->end} * new_rate / old_rate), file->length);
        s->rate = new_rate;
        void* next = next_visible_entry(s);
        s = next != nullptr && is_audio_segment(next) != 0 ? static_cast<AudioSegment*>(next) : nullptr;
    }
}

void announce_pool_rewrite()
{
    int16_t args[16] = {};
    args[0] = 10;
    args[1] = 11237;
    args[10] = 11237;
    args[4] = 1;
    broadcast_command(kPoolWindows, 0, nullptr, args);
}

// Writes converted copies into a folder the user picks and points the pool's files at them.
// Returns 1 when no open file differs from the current rate or all went through, 0 when refused,
// cancelled or failed. Files converted before a cancel or error keep their new path, length and
// rate.
int16_t convert_pool_sample_rate(int16_t key)
{
    const int32_t r = current_rate();
    bool differs = false;
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr && !differs; f = f->next) {
        if (file_device_key(f) != key || (f->flags & kFileOpen) == 0) continue;
        AudioFileFormat format{};
        if (read_record_format(f, &format) != 0 && format.rate != r) differs = true;
    }
    if (!differs) return 1;
    if (decide_box(audio_text(kTextConvertPool), setup_text(kTextConvertButton), setup_text(kTextAsItIsButton)) != 0) return 0;
    DevicePath* folder = open_device_folder_path(key);
    DevicePath* target = folder != nullptr ? open_device_path(key) : nullptr;
    DevicePath* source = target != nullptr ? open_device_path(key) : nullptr;
    TName* title = source != nullptr ? new_tname() : nullptr;
    TName* proposed = title != nullptr ? new_tname() : nullptr;
    // Each allocation is tried only if the one before it succeeded, so a null here covers a
    // failure anywhere in the chain, and the release below tests each piece.
    if (proposed == nullptr) {
        if (title != nullptr) title->release();
        if (source != nullptr) close_device_path(source);
        if (target != nullptr) close_device_path(target);
        if (folder != nullptr) close_device_folder_path(folder);
        return 0;
    }
    audio_player_suspend(key);
    audio_engine.SM_releaseFile();
    tname_set_text(title, audio_text(kTextTargetFolder));
    tname_set_text(proposed, audio_text(kTextConvertedName));
    bool error = false, cancelled = false;
    if (choose_target_folder(folder, title, proposed) == 0) error = true;
    if (!error) {
        const int32_t o = total_audio_file_length(key, 1) - total_length_on_root(key, folder, 1);
        if (o > 0 && check_disk_space(folder, o) == 0) {
            show_audio_text(kTextNoDiskSpace);
            error = true;
        } else if (make_folder(folder) == 0) {
            show_audio_text(kTextNoFolder);
            error = true;
        }
    }
    for (AudioFileRecord* f = first_visible_file(key); f != nullptr && !error && !cancelled;) {
        // The following file is found before this one is worked on, and the segments between them
        // are skipped.
        void* next = next_visible_entry(f);
        while (next != nullptr && is_audio_segment(next) != 0) next = next_visible_entry(next);
        if ((f->flags & kFileOpen) != 0 && !(audio_system_links.is_loop_slice_file(f))) {
            // The modification time is kept so that the converted copy can be given the original's
            // date below.
            const int32_t modified = static_cast<int32_t>(f->modified);
            get_audio_file_path(f, source->buffer);
            const size_t used = std::strlen(folder->buffer);
            // A backslash is added only where the folder does not end in one: "D:\Audio" and
            // "D:\Audio\" both lead to "D:\Audio\kick.wav".
            const char* joint = used > 0 && folder->buffer[used - 1] != '\\' ? "\\" : "";
            std::snprintf(target->buffer, kPathBufferBytes, "%s%s%s", folder->buffer, joint, path_file_part(source->buffer));
            AudioFileFormat format{};
            if (read_record_format(f, &format) == 0) {
                error = true;
                break;
            }
            if (format.rate != r) {
                // The result is 0 for a finished copy, 1 for a cancel by the user and anything
                // else for an error.
                const int32_t c = convert_file_sample_rate(source->buffer, target->buffer, r);
                if (c == 1) cancelled = true;
                else if (c != 0) error = true;
                AudioFileFormat copy{};
                if (!error && !cancelled && read_audio_file_format(target, &copy) == 0) error = true;
                if (error || cancelled) break;
                // The new length must be in place before rescale_segments clamps to it. The old
                // rate comes from the format read from the file, not from f->rate.
                f->length = copy.length;
                rescale_segments(f, format.rate, r);
                set_file_date_at_path(target, modified);
                set_file_date_from(target, modified);
                if (set_audio_file_path_from(f, target) == 0) {
                    show_audio_text(kTextPathNotSet);
                    error = true;
                    break;
                }
                f->rate = r;
                // An overview follows the frames of the old rate, so it is rebuilt once the record
                // has the copy's path and length. A failure here does not stop the conversion.
                build_audio_overview(f);
            }
        }
        f = static_cast<AudioFileRecord*>(next);
    }
    if (!error && !cancelled) {
        audio_system_links.show_warning(common_text(kTextDone));
        announce_pool_rewrite();
    }
    proposed->release();
    title->release();
    close_device_path(source);
    close_device_path(target);
    close_device_folder_path(folder);
    audio_player_resume(key);
    return !error && !cancelled ? 1 : 0;
}

// Marks every file flagged for deletion together with all its segments, then removes them in a
// single commit. Always returns 1, including when nothing was flagged.
int16_t remove_flagged_files()
{
    int16_t key = -1;
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
        if ((f->flags2 & kFileDeleteOnLeave) == 0) continue;
        for (AudioSegment* s = f->first_segment; s != nullptr; s = s->next) mark_entry_removed(s);
        mark_entry_removed(f);
        key = file_device_key(f);
    }
    // The key stays at -1 when no file was flagged, and the player is then left undisturbed.
    // Otherwise it is the key of the last flagged file.
    if (key < 0) return 1;
    audio_player_suspend(key);
    commit_pool_edits();
    audio_links.mark_pool_windows_changed(key);
    notify_devices_song_changed();
    audio_player_resume(key);
    return 1;
}

// The node comes back unlinked, with both neighbours null, so the caller has to insert it. Null
// when no node could be had.
EventNode* new_audio_event_node()
{
    EventNode* node = new_event_node();
    if (node != nullptr) node->next = node->prev = nullptr;
    return node;
}

// Pending pool edits are committed and the offline undo is cleared even without a window or
// record; only the steps that touch the record are left out.
int16_t prepare_event_window_processing(ChildWindow* window)
{
    auto* record = window != nullptr ? static_cast<AudioEventWindowRecord*>(window->user) : nullptr;
    if (record != nullptr) record->undo = 0;
    commit_pool_edits();
    if (record != nullptr) release_slot_notes(record->slot);
    clear_offline_undo();
    return 1;
}

// The value is stored in the pointer field part as a plain number, so part must not be followed as
// a track record on its account.
void init_audio_event_node(EventNode* node, int32_t value)
{
    node->flags = kAudioNodeFlags;
    node->status = kAudioStatus;
    node->value = 0;
    node->aux = 0;
    node->part = reinterpret_cast<TrackRecord*>(static_cast<intptr_t>(value));
    node->length = 0;
}

// Returns an unlinked event for a recording into path, or null with the node freed when no segment
// could be made. A path already in the pool gets a further segment; otherwise a file of length 0
// is created.
EventNode* create_recording_event(int16_t key, int32_t value, DevicePath* path, int16_t stereo)
{
    EventNode* node = new_audio_event_node();
    if (node == nullptr) return nullptr;
    AudioSegment* segment = nullptr;
    if (AudioFileRecord* file = find_audio_file_by_path(key, path)) segment = add_audio_segment(file);
    else segment = create_audio_file_with_segment(key, 0, path, 0, stereo);
    if (segment == nullptr) {
        free_event_node(node);
        return nullptr;
    }
    init_audio_event_node(node, 0);
    // Has to follow init_audio_event_node, which overwrites the flags.
    node->flags = static_cast<uint16_t>(node->flags | kRecordingNodeFlag);
    node->data1 = static_cast<uint8_t>(value);
    node->position = 0;
    // The segment id is split over two data bytes, the upper 7 bits here and the lower 8 in data3:
    // id 1000 gives 3 and 232, since 3 * 256 + 232 is 1000.
    node->data2 = static_cast<uint8_t>((segment->id >> 8) & 0x7F);
    node->data3 = static_cast<uint8_t>(segment->id);
    segment->file->recording = 0xFF;
    return node;
}

// Moves the offset kept in each event's length to its segment: a length of 480 becomes a
// time_offset of 480 and the length 0. Run it once only, as a second pass would write those zeros
// over the offsets. Where events share a segment, the last one visited decides.
void adopt_legacy_event_offsets()
{
    for (EventNode* n = first_audio_event(); n != nullptr; n = next_audio_event(n)) {
        AudioSegment* s = get_event_segment(n);
        if (is_empty_segment(s)) continue;
        s->time_offset = n->length;
        n->length = 0;
    }
}

void build_overviews_after_recording()
{
    // Passing 1 rebuilds stale overviews along with the missing ones.
    build_missing_overviews(1);
    record_failed(1);
}

// Fills in function pointers through which other code reaches these functions, so it must run
// before any of those links is called.
void install_overview_links()
{
    // The link returns nothing, so callers that need to know whether the build worked must look at
    // the file's overview flag.
    audio_links.build_overview = [](AudioFileRecord* file) { build_audio_overview(file); };
    // A recording finished while the clock ran leaves its file without an overview and marks
    // the build as pending.
    audio_file_command_links.build_missing_overviews = [](bool stale_too) {
        return build_missing_overviews(stale_too ? 1 : 0);
    };
    audio_file_command_links.ensure_audio_file_open = ensure_audio_file_open;
    audio_file_command_links.import_audio_files = [](int16_t key) { import_audio_files(key); };
}
