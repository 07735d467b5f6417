/*
 * Keeps a record path, folder plus file name, for each audio channel and follows the recorded
 * files from the choice of a folder to their final names. A path is prepared before recording from
 * the channel's own folder, another channel's folder or a dialog. After recording the file is
 * moved to a name built from its part, and its segments are renamed to match. The list of recorded
 * files ties the steps together: only files on it are deleted, on a folder change or at the purge.
 * The folder also travels with the song in a chunk, which on reading sets or resets the channel
 * paths.
 */
#include "audio/recording/record_paths.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/system/audio_engine_calls.h"
#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/files/audio_files.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/system/audio_system.h"
#include "audio/tracks/channel_records.h"
#include "audio/files/overview_files.h"
#include "audio/tracks/play_lists.h"
#include "framework/core/archive.h"
#include "framework/core/memory_stream.h"
#include "framework/core/path.h"
#include "platform/base/files.h"
#include "shell/commands/file_menu.h"
#include "shell/dialogs/question_boxes.h"
#include "song/model/records.h"

namespace {

constexpr int32_t kTextNoRecordPath = 20799;
constexpr int32_t kTextChooseRecordFolder = 21007;
constexpr int32_t kTextDeleteRecordings = 21008;
constexpr int32_t kTextKeepRecordings = 20549;
constexpr int32_t kTextDeleteButton = 20548;
constexpr int kPathBytes = kRecordPathChars + 1;

// Null until the first file is remembered; a purge empties the list but keeps the vector.
// Membership is what permits a file to be deleted, so a moved file has to be entered again under
// its new path.
std::vector<FNPath>* recorded_files = nullptr;
// Set when a recording starts and cleared by the purge, which puts its question to the user only
// while this is true.
bool recorded_since_purge = false;

// The target must hold kPathBytes; longer text is cut and null text gives an empty string.
void copy_path_text(char* out, const char* text)
{
    if (out == text) return;   // the channel's own path buffer given as the target
    std::snprintf(out, kPathBytes, "%s", text != nullptr ? text : "");
}

// The path's folder part with `name` as its file part.
void with_file_part(char* path, const char* name)
{
    // The file part is overwritten in place, so the buffer must be kPathBytes long; a name too
    // long for the space left after the folder is cut. With "Take.WAV", "C:\Audio\Old.WAV" becomes
    // "C:\Audio\Take.WAV".
    char* part = const_cast<char*>(path_file_part(path));
    const auto used = static_cast<size_t>(part - path);
    std::snprintf(part, kPathBytes - used, "%s", name);
}

// Returns the channel's live buffer, not a copy: writing through it changes the channel's path.
// Null when there is no channel or it has no folder object.
char* channel_path(const AudioChannelRecord* channel)
{
    return channel != nullptr && channel->folder != nullptr ? channel->folder->buffer : nullptr;
}

// A record path is set when it names a file in a folder.
bool path_set(const char* path)
{
    return path != nullptr && std::strchr(path, '\\') != nullptr && std::strcmp(path_file_part(path), kUnsetRecordName) != 0;
}

// `path` serves as both the starting point and the result, and it changes only when the user
// confirms. Both temporary objects are given back on each way out, even if just one of them could
// be made.
bool default_folder_dialog(char* path, const char* title)
{
    DevicePath* folder = open_device_path(kAudioSystemKey);
    TName* name = new_tname();
    bool chosen = false;
    if (folder != nullptr && name != nullptr) {
        copy_path_text(folder->buffer, path);
        tname_set_text(name, title);
        chosen = choose_target_folder(folder, name, nullptr) != 0;
        if (chosen) copy_path_text(path, folder->buffer);
    }
    if (name != nullptr) name->release();
    if (folder != nullptr) close_device_path(folder);
    return chosen;
}

// An armed channel, or one with a record file, keeps its old file when its folder changes.
bool default_can_rearm(AudioChannelRecord* channel)
{
    return (channel->flags & (kChannelArmed | kChannelRecordFile)) == 0;
}

bool same_file(const FNPath& a, const FNPath& b) { return a.isEqual(&b); }

bool accepts(ChannelFilter filter, int16_t channel) { return filter == nullptr || filter(-1, channel) != 0; }

// The file the current arrangement was read from or saved to, null while it has none.
const char* song_file()
{
    // A name without a backslash has no folder to offer, and a path of kPathBytes or more would
    // not fit the callers' buffers; both count as no file.
    const char* path = current_arrangement >= 0 && current_arrangement < 16 ? arrangement_paths[current_arrangement] : nullptr;
    return path != nullptr && std::strchr(path, '\\') != nullptr && std::strlen(path) < kPathBytes ? path : nullptr;
}

} // namespace

// Replaceable hooks. A replacement dialog gets a buffer of kPathBytes and should return false on
// cancel, since callers then stop without changing any channel.
bool (*record_folder_dialog)(char* path, const char* title) = default_folder_dialog;
// When this returns true, set_channel_folder may delete the file recorded under the channel's old
// path.
bool (*channel_can_rearm)(AudioChannelRecord* channel) = default_can_rearm;

// The folder stays and only the file name is replaced by the unset marker, so path_set turns false
// while the old folder can still serve as a starting point.
void reset_record_path(AudioChannelRecord* channel)
{
    if (char* path = channel_path(channel)) with_file_part(path, kUnsetRecordName);
}

void reset_all_record_paths()
{
    for (AudioChannelRecord* c = first_audio_channel(); c != nullptr; c = c->next) {
        c->flags = static_cast<uint16_t>(c->flags & ~kChannelArmed);
        reset_record_path(c);
    }
}

// A channel without a path buffer answers 0 here, so 0 does not prove that a usable path exists.
int16_t record_path_is_unset(const AudioChannelRecord* channel)
{
    const char* path = channel_path(channel);
    return path != nullptr && !path_set(path) ? 1 : 0;
}

// Returns the whole path of the first channel whose path is set, file name included; callers
// needing just the folder cut it with path_folder_part. The pointer is that channel's live buffer,
// so it changes when the channel's path does.
const char* audio_files_folder()
{
    for (AudioChannelRecord* c = first_audio_channel(); c != nullptr; c = c->next) {
        const char* path = channel_path(c);
        if (path_set(path)) return path;
    }
    return nullptr;
}

int16_t folder_exists(const char* path)
{
    if (path == nullptr) return 0;
    return path_folder_exists(path);
}

void record_path_text(const AudioChannelRecord* channel, char* text)
{
    const char* path = channel_path(channel);
    copy_path_text(text, path != nullptr ? path : audio_text(kTextNoRecordPath));
}

// Takes the folder of `path` but keeps the channel's own file name: "C:\A\Kick.WAV" given
// "D:\B\Snare.WAV" becomes "D:\B\Kick.WAV". With `apply` set, a channel without a name takes the
// given one, and the file recorded under the old path may be deleted.
void set_channel_folder(AudioChannelRecord* channel, const char* path, int16_t apply)
{
    char* b = channel_path(channel);
    if (b == nullptr || path == nullptr) return;
    // Copied first because `path` can be this channel's own buffer, which is overwritten below.
    char given[kPathBytes];
    copy_path_text(given, path);
    char name[kPathBytes];
    copy_path_text(name, path_file_part(b));
    if (apply != 0) {
        if (name[0] != '\0') with_file_part(given, name);
        else copy_path_text(name, path_file_part(given));
    }
    char old[kPathBytes];
    copy_path_text(old, b);
    copy_path_text(b, given);
    with_file_part(b, name);
    // Compared without regard to case, so a path that differs only in its letters' case does not
    // get its file deleted.
    const bool changed = strcasecmp(old, b) != 0;
    if (apply == 0 || !changed || !channel_can_rearm(channel)) return;
    // The file prepared under the old path is given up; only a file this program recorded.
    const FNPath was(old, FNPath::kFile);
    // The order matters: forgetting the file is also the test that it is on the recorded list, and
    // its entry goes even when the file no longer exists on disk.
    if (path_set(old) && forget_recorded_file(was) != 0 && file_exists(old)) delete_audio_file(old);
}

// `all` does two things: it includes channels that already have a record file, and it is passed on
// as `apply`, which lets old recorded files be deleted. With 0, channels holding a record file are
// left alone.
void apply_folder_to_channels(const char* path, ChannelFilter filter, int16_t all)
{
    for (AudioChannelRecord* c = first_audio_channel(); c != nullptr; c = c->next) {
        if (!accepts(filter, c->slot)) continue;
        if (all == 0 && (c->flags & kChannelRecordFile) != 0) continue;
        set_channel_folder(c, path, all);
    }
}

// Without a channel, the choice goes to all channels the filter accepts. With one, that channel is
// switched fully, and the others follow only if they have no record file yet. Returns 0 on cancel.
int16_t choose_record_folder(AudioChannelRecord* channel, ChannelFilter filter)
{
    char chosen[kPathBytes] = {};
    if (channel == nullptr) {
        if (const char* folder = audio_files_folder()) path_folder_part(chosen, folder);
    } else if (const char* own = channel_path(channel)) {
        copy_path_text(chosen, own);
    }
    if (!record_folder_dialog(chosen, audio_text(kTextChooseRecordFolder))) return 0;
    if (channel != nullptr && accepts(filter, channel->slot)) set_channel_folder(channel, chosen, 1);
    apply_folder_to_channels(chosen, filter, channel == nullptr ? 1 : 0);
    return 1;
}

// Fills `buffer` with a unique path to record to and returns 1; a cancelled dialog returns 0 and
// leaves the buffer as it was. An index outside the slots counts as a channel without a path, so
// the folder then comes from another channel or the dialog.
int16_t prepare_record_path(char* buffer, DevicePath* path, int16_t index, ChannelFilter filter)
{
    AudioChannelRecord* channel = index >= 0 && index < kChannelSlots ? channel_in_slot(index) : nullptr;
    const char* own = channel_path(channel);
    const char* folder = audio_files_folder();
    // Swaps the folder under the name already in the buffer; the name has to be saved before the
    // buffer is overwritten.
    const auto take_folder = [&](const char* from) {
        char name[kPathBytes];
        copy_path_text(name, path_file_part(buffer));
        copy_path_text(buffer, from);
        with_file_part(buffer, name);
    };
    // A channel with no path of its own joins the folder another channel already uses, if it
    // exists, which spares the user a dialog per channel.
    if ((own == nullptr || !path_set(own)) && folder != nullptr && folder_exists(folder) != 0) {
        take_folder(folder);
    } else if (own != nullptr && folder_exists(own) != 0 && accepts(filter, index)) {
        // This copies the name along with the folder. If that name is still the unset marker, it
        // is replaced below.
        copy_path_text(buffer, own);
    } else {
        // The dialog starts in the channel's folder, else in the folder of the song's file.
        char chosen[kPathBytes] = {};
        if (own != nullptr && std::strchr(own, '\\') != nullptr) copy_path_text(chosen, own);
        else if (const char* song = song_file(); song != nullptr) path_folder_part(chosen, song);
        if (!record_folder_dialog(chosen, audio_text(kTextChooseRecordFolder))) return 0;
        // The dialog answers a folder; a trailing backslash keeps it whole as the folder part.
        const size_t n = std::strlen(chosen);
        if (n > 0 && chosen[n - 1] != '\\' && n + 1 < sizeof chosen) std::strcat(chosen, "\\");
        take_folder(chosen);
    }
    const char* name = path_file_part(buffer);
    // Slot 0 gets "Channel 1#.WAV".
    if (name[0] == '\0' || std::strcmp(name, kUnsetRecordName) == 0) {
        char made[32];
        std::snprintf(made, sizeof made, "Channel %d#.WAV", index + 1);
        with_file_part(buffer, made);
    }
    // When the buffer belongs to `path`, the name is made unique through the path object; a plain
    // buffer is handled as text.
    if (path != nullptr && path->buffer == buffer) make_path_unique(path);
    else make_unique_file_name(buffer);
    // Spreads the folder to the other accepted channels without touching those that already have a
    // record file, and deletes nothing.
    apply_folder_to_channels(buffer, filter, 0);
    return 1;
}

// Works in place and keeps the length. The backslash is among the replaced characters, so a part
// name such as "A\B" cannot turn into a subfolder.
void clean_file_name(char* text)
{
    for (char* c = text; *c != '\0'; ++c)
        if (std::strchr("\"*/:<>?\\|", *c) != nullptr) *c = ' ';
}

// Shortens a name ending in a take number: "Kick_tk 2" becomes "Kick2". `cut` is the room for the
// base before a two-digit take; a one-digit take allows one character more. With cut 8, a
// ten-letter base keeps 8 letters before "12" but 9 before "2". Names whose last space does not
// follow "tk" are copied whole, such as "Kick_tk 2_Chan 3".
void take_name(char* out, const char* name, int16_t cut)
{
    std::snprintf(out, kSegmentNameChars + 1, "%s", name);
    const size_t n = strnlen(name, 32);
    size_t space = n;
    for (size_t i = 0; i < n; ++i)
        if (name[i] == ' ') space = i;
    if (space == n || space < 2 || name[space - 2] != 't' || name[space - 1] != 'k') return;
    // Steps back over the "tk" and the underscore before it.
    const size_t base = space >= 3 ? space - 3 : 0;
    std::snprintf(out, kSegmentNameChars + 1, "%.*s", static_cast<int>(base), name);
    char digits[3] = {};
    int k = cut;
    if (space + 1 < n) digits[0] = name[space + 1];
    if (space + 2 < n && std::isdigit(static_cast<unsigned char>(name[space + 2])) != 0) digits[1] = name[space + 2];
    else ++k;
    if (k >= 0 && static_cast<size_t>(k) < std::strlen(out)) out[k] = '\0';
    const size_t used = std::strlen(out);
    std::snprintf(out + used, kSegmentNameChars + 1 - used, "%s", digits);
}

// Moves a finished recording to a name made from its part and updates the file record, the
// recorded list and the overview file. Nothing happens if no event uses the file, the event has no
// part, or the channel has no path buffer.
void name_recorded_file(AudioFileRecord* file)
{
    if (file == nullptr) return;
    EventNode* node = first_audio_event();
    while (node != nullptr && get_event_segment(node)->file != file) node = next_audio_event(node);
    if (node == nullptr || node->part == nullptr) return;
    const TrackRecord* part = node->part;
    const bool own_channel = part->channel >= 0;
    // A part without a channel of its own takes the number from the low six bits of the event.
    const int16_t number = own_channel ? part->channel : static_cast<int16_t>(node->data1 & 0x3F);
    AudioChannelRecord* channel = find_device_channel(part->device, number);
    const char* record_path = channel_path(channel);
    if (record_path == nullptr) return;

    char name[kPathBytes];
    std::snprintf(name, sizeof name, "%.10s", part->name);
    clean_file_name(name);
    // The counter advances even if the move below fails. The first take gets no suffix: part
    // "Bass" at counter 3 on a part without its own channel, number 4, gives "Bass_tk 3_Chan
    // 5.WAV".
    const int16_t take = channel->takeCounter++;
    size_t used = std::strlen(name);
    if (take > 1) used += static_cast<size_t>(std::snprintf(name + used, sizeof name - used, "_tk %d", take));
    if (!own_channel) used += static_cast<size_t>(std::snprintf(name + used, sizeof name - used, "_Chan %d", number + 1));
    std::snprintf(name + used, sizeof name - used, ".WAV");

    // The recording lies where the file record says; normally the channel's record path.
    char recorded[kPathBytes] = {};
    get_audio_file_path(file, recorded);
    if (recorded[0] == '\0') copy_path_text(recorded, record_path);
    // A channel without a record folder keeps the take beside the recorded file.
    char target[kPathBytes];
    copy_path_text(target, std::strchr(record_path, '\\') != nullptr ? record_path : recorded);
    with_file_part(target, name);
    // Each collision puts one more underscore before the extension: "Bass.WAV", "Bass_.WAV",
    // "Bass__.WAV". When the path gets too long, the recording stays under its old name.
    while (file_exists(target)) {
        char* dot = std::strrchr(name, '.');
        if (dot == nullptr || std::strlen(target) + 1 >= static_cast<size_t>(kRecordPathChars)) return;
        std::memmove(dot + 1, dot, std::strlen(dot) + 1);
        *dot = '_';
        with_file_part(target, name);
    }
    // The move comes before any bookkeeping, so after a failure the record and the list still name
    // the file where it lies.
    if (!plat::fs::move_file(recorded, target)) return;
    remember_recorded_file(target);
    set_file_record_path(target, file);
    forget_recorded_file(FNPath(recorded, FNPath::kFile));
    rename_overview_file(recorded, target);

    // The displayed name leaves out the extension.
    if ((file->flags & kFileOpen) != 0) {
        char shown[kPathBytes];
        copy_path_text(shown, name);
        if (char* dot = std::strrchr(shown, '.')) *dot = '\0';
        set_audio_file_name(file, shown);
    }
    notify_devices_song_changed();
    // Numbers the segments from 1 after the shortened file name. The walk ends at the first
    // visible entry that is not a segment, which keeps it within this file's own entries.
    int i = 0;
    for (AudioSegment* s = first_visible_segment(file); s != nullptr; ++i) {
        const int d = i >= 100 ? 3 : i > 9 ? 2 : 1;
        char cut[kSegmentNameChars + 1];
        take_name(cut, file->name, static_cast<int16_t>(9 - d));
        cut[std::min<size_t>(std::strlen(cut), static_cast<size_t>(kSegmentNameChars - d))] = '\0';
        char full[32];
        std::snprintf(full, sizeof full, "%s%d", cut, i + 1);
        // The field is cleared first so nothing of a longer old name remains; a name that fills it
        // has no terminating zero.
        std::memset(s->name, 0, kSegmentNameChars);
        std::memcpy(s->name, full, std::min<size_t>(std::strlen(full), kSegmentNameChars));
        void* next = next_visible_entry(s);
        s = next != nullptr && is_audio_segment(next) != 0 ? static_cast<AudioSegment*>(next) : nullptr;
    }
}

void remember_recorded_file(const char* path)
{
    if (path == nullptr) return;
    if (recorded_files == nullptr) recorded_files = new std::vector<FNPath>();
    recorded_files->emplace_back(path, FNPath::kFile);
}

// Drops the first matching entry and returns 1, or 0 if the file was not recorded here. The file
// on disk is not touched.
int16_t forget_recorded_file(const FNPath& path)
{
    if (recorded_files == nullptr) return 0;
    for (auto it = recorded_files->begin(); it != recorded_files->end(); ++it) {
        if (!same_file(*it, path)) continue;
        recorded_files->erase(it);
        return 1;
    }
    return 0;
}

int32_t recorded_file_count() { return recorded_files != nullptr ? static_cast<int32_t>(recorded_files->size()) : 0; }

void note_recording_started() { recorded_since_purge = true; }

// Asks only if something was recorded since the last purge and files are listed; otherwise the
// listed files are deleted without a question. The list is emptied either way, so files the user
// keeps are not offered again.
void purge_recorded_files()
{
    if (recorded_files != nullptr) {
        bool remove = true;
        if (recorded_since_purge && !recorded_files->empty())
            remove = decide_box(audio_text(kTextDeleteRecordings), audio_text(kTextKeepRecordings),
                                audio_text(kTextDeleteButton)) != 0;
        for (const FNPath& p : *recorded_files) {
            if (!remove) break;
            // A file that is not released is skipped, not deleted.
            if (audio_engine.SM_releaseFile() == 0) continue;
            char path[kPathBytes] = {};
            if (!p.getFullPath(path, sizeof path)) continue;
            delete_audio_file(path);
            delete_overview_file(path);
        }
        recorded_files->clear();
    }
    recorded_since_purge = false;
}

// Opens the folder dialog if no channel has a path yet, then looks again, as the user may cancel.
// Returns 0 with the folder, or -1. `length` must count the terminating zero: a folder of 12
// characters needs at least 13.
int16_t get_audiofilesfolder(char* buffer, int32_t length)
{
    if (audio_files_folder() == nullptr) choose_record_folder(nullptr, nullptr);
    const char* folder = audio_files_folder();
    if (folder == nullptr || buffer == nullptr) return -1;
    char part[kPathBytes];
    path_folder_part(part, folder);
    part[std::min<size_t>(std::strlen(part), 255)] = '\0';
    if (static_cast<int32_t>(std::strlen(part)) >= length) return -1;
    std::memcpy(buffer, part, std::strlen(part) + 1);
    return 0;
}

namespace {

// The folder's archive over `stream`: its length, or -1.
int32_t write_folder_archive(FMemoryStream& stream)
{
    // Without a folder nothing is written and the length is 0.
    const char* folder = audio_files_folder();
    if (folder == nullptr) return 0;
    FNPath path(folder, FNPath::kFile);
    FArchive archive(stream, true);
    if (!archive.writeContents(path) || archive.hasError() != 0) return -1;
    return stream.tell();
}

} // namespace

int audio_folder_chunk_size(int16_t* mode, int16_t* count, int32_t* size)
{
    *mode = 1;
    *count = 1;
    // The size is found by writing the archive into a scratch block of the largest allowed size; a
    // failed write reports 0.
    std::vector<uint8_t> block(kAudioFolderChunkBytes);
    FMemoryStream stream(block.data(), kAudioFolderChunkBytes);
    const int32_t n = write_folder_archive(stream);
    *size = n > 0 ? n : 0;
    return 0;
}

int audio_folder_chunk_write(int16_t, uint8_t* block, int32_t size)
{
    if (block == nullptr || size <= 0) return 0;
    FMemoryStream stream(block, std::min(size, kAudioFolderChunkBytes));
    write_folder_archive(stream);
    return 0;
}

// Restores the folder for all channels. If the archive cannot be read or the folder does not exist
// on this system, each path is reset to the unset name instead, and the next recording has to find
// a folder again.
int audio_folder_chunk_read(int16_t, int16_t, uint8_t* block, int32_t size)
{
    if (block == nullptr || size <= 0) return 0;
    std::vector<uint8_t> copy(block, block + size);
    FMemoryStream stream(copy.data(), size);
    FArchive archive(stream, false);
    FNPath path;
    char text[kPathBytes] = {};
    bool read = archive.readContents(path) && archive.hasError() == 0 && path.getFullPath(text, sizeof text);
    // The text as a path of this system spells it (spelling it again changes nothing), so that
    // a song written again stores the same folder.
    for (int pass = 0; read && pass < kPathBytes; ++pass) {
        char spelled[kPathBytes] = {};
        // A spelling that fails clears `read`, which sends the channels to the reset below.
        read = FNPath(text, FNPath::kFile).getFullPath(spelled, sizeof spelled);
        if (!read || std::strcmp(spelled, text) == 0) break;
        copy_path_text(text, spelled);
    }
    // Channels are disarmed in either case. Passing 0 for `apply` keeps their file names and
    // deletes no recorded file when a song is loaded.
    for (AudioChannelRecord* c = first_audio_channel(); c != nullptr; c = c->next) {
        c->flags = static_cast<uint16_t>(c->flags & ~kChannelArmed);
        if (read && text[0] != '\0' && folder_exists(text) != 0) set_channel_folder(c, text, 0);
        else reset_record_path(c);
    }
    return 0;
}

ChunkHandler audio_folder_chunk_handler{chunk_tag("^100"), 1, audio_folder_chunk_size, audio_folder_chunk_write,
                                        audio_folder_chunk_read};

void register_audio_folder_chunk() { register_chunk_handler(&audio_folder_chunk_handler); }

void install_record_path_links()
{
    // Gives the folder part alone; on 0 the caller's buffer is left unwritten.
    audio_links.audio_files_folder = [](char* folder) -> int16_t {
        const char* path = audio_files_folder();
        if (path == nullptr) return 0;
        path_folder_part(folder, path);
        return 1;
    };
}
