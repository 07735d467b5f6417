/*
 * Connects the pool's audio file records with the files on disk and with the engine. Header data
 * is read by readPathInfo, packed into format bits by cacheFormat and unpacked by segmentFormat
 * for playback. The sample feeder answers each engine request with file parts and silence that
 * follow one another without gaps, keeping its progress in g_position and g_track, which each
 * request sets anew. For recording, a file is created and assigned to a channel, then taken over
 * into its record or deleted if it stayed empty. Messages that are not answered here go on to the
 * pool's handler, and some get follow-up work afterwards.
 */
#include "audio/system/file_handler.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

#include "audio/system/audio_engine_calls.h"
#include "audio/windows/audio_file_dialog.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/system/audio_open.h"
#include "audio/audio_system_links.h"
#include "audio/files/audio_files.h"
#include "audio/pool/audio_pool.h"
#include "audio/system/audio_system.h"
#include "audio/system/audition.h"
#include "audio/tracks/channel_records.h"
#include "audio/files/overview_files.h"
#include "audio/tracks/play_lists.h"
#include "audio/recording/recording.h"
#include "engine/api/orbdll.h"
#include "services/memory.h"
#include "shell/devices/device_registry.h"

namespace {

constexpr int32_t kFallbackBits = 16;
constexpr int32_t kFloatBits = 16416;   // the engine's code for 32-bit float samples
constexpr int32_t kLargestPosition = 0x7FFFFFFF;
constexpr uint16_t kSilence = 0, kMono = 2, kStereo = 4;

// What the feeder has appended of the track it serves.
int32_t g_position = 0;   // samples
int32_t g_track = 0;

int32_t song_rate()
{
    const AAudioSystem* a = audio_system;
    return a != nullptr ? static_cast<int32_t>(a->rate) : kFallbackRate;
}

void append(SmSegmentRecord& r)
{
    r.channel = g_track;
    r.gainLeft = r.gainRight = 1.0f;
    audio_engine.SM_append_segment(&r);
}

// Silence from the feeder position up to `end`.
void append_silence(int32_t end)
{
    // Nothing is appended when the feeder is already at or past the end, so callers may ask
    // without checking and the position never moves back.
    if (end <= g_position) return;
    SmSegmentRecord r{};
    r.rate = song_rate();
    r.start = g_position;
    r.length = end - g_position;
    r.kind = kSilence;
    append(r);
    g_position = end;
}

// `length` samples of the file from `fileOffset` on, played from song sample `start`.
void append_file_part(const AudioFileRecord* file, int32_t start, int32_t fileOffset, int32_t length)
{
    // The gap before the part is filled first, because g_position is then set straight to the
    // part's end.
    append_silence(start);
    if (length <= 0) return;
    // The segment record points into this buffer, which lives until the function returns.
    char path[kPathBufferBytes] = {};
    get_audio_file_path(file, path);
    if (path[0] == '\0') {   // a file without a path has nothing to play
        append_silence(start + length);
        return;
    }
    SmSegmentRecord r{};
    const SegmentFormat f = AAudioFileHandler::segmentFormat(file, song_rate());
    r.rate = f.rate;
    r.path = path;
    r.start = start;
    r.fileOffset = fileOffset;
    r.length = length;
    r.dataOffset = f.dataOffset;
    r.bits = f.bits;
    // Every channel count other than 2 plays as mono; segmentFormat itself yields only 1 or 2.
    r.kind = f.channels == 2 ? kStereo : kMono;
    r.swapped = f.bigEndian ? 1 : 0;
    append(r);
    g_position = start + length;
}

// The channel's play list from a up to b: each node plays its file samples from its sample
// start; the tail's start is the end of the song.
void feed_song(int32_t a, int32_t b)
{
    const AudioChannelRecord* channel = find_device_channel(kAudioSystemKey, static_cast<int16_t>(g_track));
    // Without a channel or list nothing is appended here, and the caller fills the whole request
    // with silence.
    if (channel == nullptr || channel->head == nullptr) return;
    for (const PlayNode* n = channel->head->next; n != nullptr && n != channel->tail && g_position < b; n = n->next) {
        const int32_t from = n->sample_start;
        const int64_t length = int64_t{n->end} - n->first;
        // Added in 64 bits and capped, so a node near the end of the sample range does not wrap to
        // a negative end.
        const int64_t until = std::min<int64_t>(int64_t{from} + length, kLargestPosition);
        if (until <= a || until <= g_position) continue;
        // Leaving the loop here relies on the nodes being in order of their sample start.
        if (from >= b) break;
        // Starting no earlier than g_position lets the earlier of two overlapping nodes keep its
        // samples, while the later one joins in behind it.
        const int32_t begin = std::max({a, from, g_position});
        const auto end = static_cast<int32_t>(std::min<int64_t>(until, b));
        // These nodes take up their time as silence, which also keeps a later overlapping node
        // from sounding there.
        if (n->segment == nullptr || n->segment->file == nullptr || (n->flags & kPlaySecondHalf) != 0) {
            append_silence(end);
            continue;
        }
        // The file offset moves along with a late start. For a request 1000..2000 and a node at
        // 800 that plays file samples 50..1050, the part begins at 1000, reads from 50 + 200 = 250
        // and is 800 samples long.
        append_file_part(n->segment->file, begin, n->first + (begin - from), end - begin);
    }
}

} // namespace

namespace {

// The record format 2 writes 16-bit samples, 3 24-bit ones.
int32_t recording_sample_bytes() { return record_state.recordFormat == 3 ? 3 : 2; }

// The file the engine's record channel records into; false when it has none.
bool record_file_of(int32_t channel, char* path)
{
    int32_t offset = 0;
    // Emptied first, so the path reads as empty if the engine's call fails without writing one.
    path[0] = '\0';
    return audio_engine.SM_get_recfile(path, &offset, channel) != 0 && path[0] != '\0';
}

// Pointer and flag change together, so the record never claims an overview that has been freed.
void free_overview(AudioFileRecord* file)
{
    Mfree(file->overview);
    file->overview = nullptr;
    file->flags = static_cast<uint8_t>(file->flags & ~kFileOverview);
}

// The channel keeps no record file: none in the engine, not ready, its flag cleared.
void clear_record_file(int32_t channel)
{
    audio_engine.SM_set_recfile("", 0, channel);
    // The range check guards the ready bits; the engine and the channel record are cleared for
    // whatever number is passed.
    if (channel >= 0 && channel < ARecordState::kChannels) record_state.ready.clear(channel);
    if (AudioChannelRecord* record = find_device_channel(kAudioSystemKey, static_cast<int16_t>(channel)))
        record->flags = static_cast<uint16_t>(record->flags & ~kChannelRecordFile);
}

// The channels whose record file is the one at `path` keep none.
void clear_record_files_of(const char* path)
{
    // An empty path ends the loop at once. Names are compared without regard to case.
    for (int32_t c = 0; c < ARecordState::kChannels && path[0] != '\0'; ++c) {
        char recorded[kPathBufferBytes];
        if (record_file_of(c, recorded) && strcasecmp(recorded, path) == 0) clear_record_file(c);
    }
}

} // namespace

AudioFileFormat file_format_of(const AudioFileInfo& info)
{
    return AudioFileFormat{static_cast<int16_t>(info.bytesPerSample == 2 ? 1 : 3), static_cast<int16_t>(info.bytesPerSample),
                           static_cast<int16_t>(info.channels), info.rate, info.frames, 0, info.frames, info.dataOffset};
}

bool add_file_to_import_list(ImportListNode* list, DevicePath* path)
{
    if (list == nullptr || path == nullptr) return false;
    AudioFileInfo info;
    AudioFileFormat* format = nullptr;
    // Refuses a file that the pool or a record channel already holds, one that cannot be read or
    // has no frames, and sample sizes other than 2 or 3 bytes. The format is allocated last, so a
    // refusal leaves only the path to close.
    if (!AAudioFileHandler::isFileInUse(path->buffer, nullptr) && AAudioFileHandler::readPathInfo(path->buffer, &info) &&
        info.frames > 0 && info.bytesPerSample >= 2 && info.bytesPerSample <= 3)
        format = new_audio_file_format();
    if (format == nullptr) {
        close_device_path(path);
        return false;
    }
    *format = file_format_of(info);
    format->region_length = info.frames;
    return add_import_list_entry(list, path, format) != 0;
}

bool AAudioFileHandler::readFileInfo(const AudioFileRecord* file, AudioFileInfo* info)
{
    char path[kPathBufferBytes] = {};
    get_audio_file_path(file, path);
    return readPathInfo(path, info);
}

bool AAudioFileHandler::readPathInfo(const char* path, AudioFileInfo* info)
{
    if (path == nullptr || path[0] == '\0') return false;
    const int32_t handle = open_audio_file(path, 0);
    if (handle < 0) return false;
    int16_t channels = 0, bytes = 0, bigEndian = 0;
    // The result is kept until the handle is closed, so failed reads close it too. The fields are
    // filled in either way, and a caller must look at the answer before using them.
    const bool read = get_audio_file_info(handle, &info->rate, &channels, &bytes, &info->frames, &info->dataOffset, &bigEndian) >= 0;
    info->channels = channels;
    info->bytesPerSample = bytes;
    info->bits = bytes * 8;
    info->bigEndian = bigEndian != 0;
    info->type = get_audio_file_type(handle) == 2 ? kTypeAiff : kTypeWave;
    finish_audio_file(handle);
    return read;
}

bool AAudioFileHandler::cacheFormat(AudioFileRecord* file)
{
    file->description_tag = kFormatTag;
    file->format = 0;
    AudioFileInfo info;
    if (!readFileInfo(file, &info)) {
        file->data_offset = 0;
        file->rate = kFallbackRate;
        // The valid bit stays off, which makes segmentFormat ignore these fields and return its
        // own defaults.
        file->format = kFormat16Bit;
        return false;
    }
    uint32_t bits = kFormatValid;
    file->data_offset = static_cast<uint32_t>(info.dataOffset);
    if (info.channels == 2) {
        // The stereo mark is kept both here and in the format bits; checkChangedFiles compares
        // against this one.
        file->flags2 |= kFileStereo;
        bits |= kFormatStereo;
    } else {
        file->flags2 &= static_cast<uint8_t>(~kFileStereo);
    }
    switch (info.bytesPerSample) {
    case 1: bits |= kFormat8Bit; break;
    case 2: bits |= kFormat16Bit; break;
    case 3: bits |= kFormat24Bit; break;
    case 4: bits |= kFormat32Bit; break;
    default: break;
    }
    // An AIFF file counts as big-endian whatever byte order the header call reports.
    if (info.type == kTypeAiff || info.bigEndian) bits |= kFormatBigEndian;
    file->format = bits;
    file->rate = info.rate;
    return true;
}

void AAudioFileHandler::checkChangedFiles()
{
    static bool inside = false;
    // A call that arrives while the list is being walked, or during the notification at the end,
    // returns at once.
    if (inside) return;
    inside = true;
    bool changed = false;
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
        if ((f->flags & kFileOpen) == 0) continue;
        char path[kPathBufferBytes] = {};
        get_audio_file_path(f, path);
        const auto stamp = static_cast<uint32_t>(file_modification_time(path));
        // Any difference counts, so a file replaced by an older copy is noticed too.
        if (stamp == f->modified) continue;
        changed = true;
        AudioFileInfo info;
        // Read before cacheFormat overwrites the flag, since it holds the channel count that the
        // song was using.
        const int16_t channels = (f->flags2 & kFileStereo) != 0 ? 2 : 1;
        // The overview belongs to the old contents and goes even if the file turns out to be
        // unusable.
        free_overview(f);
        if (!readFileInfo(f, &info) || info.channels != channels || info.bytesPerSample < 2) {
            f->flags = static_cast<uint8_t>(f->flags & ~kFileOpen);   // no longer playable as it was
            continue;
        }
        cacheFormat(f);
        // Set after a successful read only. A rejected file keeps its old stamp but has lost its
        // open flag, so later passes skip it.
        f->modified = stamp;
        if (info.frames != f->length) {
            f->length = info.frames;
            // The length may have shrunk, and the segments must then be brought back within the
            // file.
            clamp_file_segments(f);
        }
    }
    // Sent once after the whole walk, however many files have changed.
    if (changed) notify_devices_song_changed();
    inside = false;
}

SegmentFormat AAudioFileHandler::segmentFormat(const AudioFileRecord* file, int32_t defaultRate)
{
    // Without valid cached data the file is taken as mono 16-bit at the caller's rate, with
    // samples from byte 0.
    if (file->description_tag != kFormatTag || (file->format & kFormatValid) == 0)
        return {0, 1, defaultRate, kFallbackBits, false};
    const uint32_t b = file->format;
    // 16-bit files keep this default; 20-bit samples share the 24-bit code.
    int32_t bits = kFallbackBits;
    if ((b & kFormat8Bit) != 0) bits = 8;
    else if ((b & (kFormat20Bit | kFormat24Bit)) != 0) bits = 24;
    else if ((b & kFormat32Bit) != 0) bits = 32;
    else if ((b & kFormatFloat) != 0) bits = kFloatBits;
    return {static_cast<int32_t>(file->data_offset), (b & kFormatStereo) != 0 ? 2 : 1, file->rate, bits,
            (b & kFormatBigEndian) != 0};
}

int32_t AAudioFileHandler::handleMessage(DeviceMessage* message)
{
    // These messages are answered here, except for the rename, which only has the engine release
    // its files and then goes on to the pool's handler.
    switch (message->code) {
    case kMsgEmptyText:
        if (auto* text = static_cast<char*>(arg_pointer(*message, kMessagePathWord))) text[0] = '\0';
        return 1;
    case kMsgValue: return arg32(*message, kMessageArgument);
    case kMsgChooseFiles: {
        ImportListNode* list = chooseAudioFiles();
        put_arg_pointer(*message, kMessagePathWord, list);
        return list != nullptr ? 1 : 0;
    }
    case kMsgChooseOneFile: {
        // The import list of the one file chosen; a file of the pool comes back in the item
        // word with the answer 0.
        AudioFileRecord* pooled = nullptr;
        ImportListNode* list = chooseOneAudioFile(&pooled);
        put_arg_pointer(*message, kMessagePathWord, list);
        put_arg_pointer(*message, kMessageItemWord, pooled);
        return list != nullptr ? 1 : 0;
    }
    case kMsgPrepareRecordFile: {
        auto* path = static_cast<char*>(arg_pointer(*message, kMessagePathWord));
        const int32_t channel = arg32(*message, kMessageArgument);
        // The links write the new name into the sender's buffer, so the sender learns it from the
        // same message.
        if (path == nullptr || !audio_system_links.name_record_file(path, channel)) return 0;
        return prepareRecordFile(path, channel) ? 1 : 0;
    }
    case kMsgForgetRecordFile: forgetEmptyRecordFile(arg32(*message, kMessageArgument)); return 1;
    // The engine lets go of its files before one of them is renamed.
    case kMsgRenameOnDisk: audio_engine.SM_releaseFile(); break;
    default: break;
    }
    auto* file = static_cast<AudioFileRecord*>(arg_pointer(*message, 0));
    char deleted[kPathBufferBytes] = {};
    // The path has to be taken before the pool's handler runs, because the delete may leave no
    // record to ask afterwards.
    if (message->code == kMsgDeleteFile && file != nullptr) get_audio_file_path(file, deleted);
    const int32_t answer = audioFileMessages(message);
    // A refused or failed message gets no follow-up, so the cached format and the record files
    // stay as they were.
    if (answer == 0) return 0;
    switch (message->code) {
    case kMsgLocateAndOpen:
    case kMsgOpenInEngine:
    case kMsgReopenFile: cacheFormat(file); break;
    case kMsgDeleteFile:
        // Channels still set to record into the deleted file would otherwise keep its name.
        clear_record_files_of(deleted);
        if (audio_system != nullptr) audio_system->relocateNeeded = true;
        break;
    case kMsgReleaseFromEngine:
        if (audio_system != nullptr) audio_system->relocateNeeded = true;
        break;
    default: break;
    }
    return answer;
}

bool AAudioFileHandler::takeOverRecordedFile(AudioFileRecord* file)
{
    char path[kPathBufferBytes] = {};
    get_audio_file_path(file, path);
    int32_t channel = -1;
    // Looks for the first channel whose record file has this path; an empty path matches none.
    for (int32_t c = 0; c < ARecordState::kChannels && channel < 0 && path[0] != '\0'; ++c) {
        char recorded[kPathBufferBytes] = {};
        int32_t offset = 0;
        if (audio_engine.SM_get_recfile(recorded, &offset, c) != 0 && strcasecmp(recorded, path) == 0) channel = c;
    }
    if (channel < 0) return false;
    const int32_t bytes = recording_sample_bytes();
    const int32_t channels = record_state.justRecordedStereo(channel) ? 2 : 1;
    int64_t recorded = audio_engine.SM_getRecordedBytes(channel);
    // When the engine reports no bytes the size is worked out from the file's own header, or is 0
    // if that cannot be read.
    if (recorded <= 0) {
        AudioFileInfo info;
        recorded = readFileInfo(file, &info) ? int64_t{info.frames} * info.channels * info.bytesPerSample : 0;
    }
    if (channels == 2) recorded /= 2;
    // Bytes become frames: 400000 bytes of 16-bit stereo are halved to 200000 per channel and give
    // 100000 frames.
    const auto frames = static_cast<int32_t>(recorded / bytes);
    file->length = frames;
    const int32_t handle = open_audio_file(path, 2);
    if (handle >= 0) {
        // Format and length are written into the header so that the file on disk agrees with the
        // record. If it cannot be opened, the record still gets the length and the takeover counts
        // as done.
        set_audio_file_format(handle, static_cast<int32_t>(audio_system != nullptr ? audio_system->rate : kFallbackRate), channels, bytes);
        set_audio_file_length(handle, frames);
        finish_audio_file(handle);
    }
    // Taken after the header is written; an earlier stamp would make checkChangedFiles treat the
    // recording as altered.
    file->modified = static_cast<uint32_t>(file_modification_time(path));
    cacheFormat(file);
    return true;
}

bool AAudioFileHandler::isFileInUse(const char* path, AudioFileRecord** file)
{
    // Cleared first, since a match with a channel's record file answers true without any pool
    // record. Callers must test the pointer separately.
    if (file != nullptr) *file = nullptr;
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
        char own[kPathBufferBytes] = {};
        get_audio_file_path(f, own);
        if (strcasecmp(own, path) != 0) continue;
        if (file != nullptr) *file = f;
        return true;
    }
    for (int32_t c = 0; c < ARecordState::kChannels; ++c) {
        char recorded[kPathBufferBytes];
        if (record_file_of(c, recorded) && strcasecmp(recorded, path) == 0) return true;
    }
    return false;
}

bool AAudioFileHandler::prepareRecordFile(const char* path, int32_t channel)
{
    // An existing file is never overwritten; the caller has to bring a fresh name.
    if (path == nullptr || path[0] == '\0' || file_exists(path)) return false;
    const auto rate = static_cast<int32_t>(audio_system != nullptr ? audio_system->rate : kFallbackRate);
    const int32_t handle = create_new_audio_file(path, rate, is_channel_stereo(channel) ? 2 : 1, recording_sample_bytes());
    if (handle >= 0) finish_audio_file(handle);
    char overview[kPathBufferBytes];
    std::snprintf(overview, sizeof overview, "%s", path);
    // An overview left over under this name would show other samples than those about to be
    // recorded.
    delete_overview_file(overview);
    AudioFileInfo info;
    // The new file is read back to learn where its samples begin, which the record state needs
    // along with the path.
    const bool read = handle >= 0 && readPathInfo(path, &info);
    if (!read || !record_state.setRecordFile(channel, info.dataOffset, path)) {
        show_audio_text(24582);
        return false;
    }
    audio_system_links.announce_record_path(path);
    return true;
}

bool AAudioFileHandler::newRecordFile(int32_t channel)
{
    char path[kPathBufferBytes] = {};
    // The name must come first, as it fills the path that prepareRecordFile then uses.
    return audio_system_links.name_record_file(path, channel) && prepareRecordFile(path, channel);
}

void AAudioFileHandler::forgetEmptyRecordFile(int32_t channel)
{
    char path[kPathBufferBytes];
    // A record file that is not named reads as a dash line.
    AudioFileInfo info;
    // Only a readable file with no frames is deleted; one that holds samples stays on disk. The
    // path is fetched before the channel is cleared, because clearing empties the engine's copy.
    if (record_file_of(channel, path) && path[0] != '-' && readPathInfo(path, &info) && info.frames == 0) {
        delete_audio_file(path);
        delete_overview_file(path);
    }
    clear_record_file(channel);
}

bool AAudioFileHandler::open() { return create_audio_file_stores() != 0; }

bool AAudioFileHandler::installFeeder()
{
    audio_engine.SM_install_feeder(song_sample_feeder);
    return true;
}

int32_t song_sample_feeder(int32_t start, int32_t end, int32_t track)
{
    // The helpers append from this position on, so it has to be set before either branch runs.
    g_position = start;
    g_track = track;
    if (!audition_channel_set()) {
        feed_song(start, end);
    } else {
        while (g_position < end) {
            const AuditionSegment* s = audition_feed(g_position, end, track);
            // An empty answer has to end the loop, as the position would not advance and the same
            // request would repeat.
            if (s == nullptr || s->count <= 0) break;
            // One answer may cover just a part of the range. The next request starts where this
            // part ended, so a looped audition can be put together from several pieces.
            append_file_part(s->file, s->position, s->fileOffset, s->count);
        }
    }
    // Whatever the song or audition left open becomes silence, so the request is filled up to its
    // end.
    append_silence(end);
    return 1;
}
