/*
 * Translates the audio pool between its records in memory and the mostly big-endian bytes of
 * songs, pool files and part files. Readers first parse a container or a song's run of chunks
 * completely into Stored... structures; commit_body then enters a whole pool, while
 * merge_part_body reuses matching files and segments for a part. A path table is kept in
 * held_table until a body for the same device uses it up, so the table must be read before the
 * body. Writers build their bytes in vectors and pass them to the file stream. Track keys, event
 * offsets and players are brought up to date by deferred calls.
 */
#include "audio/pool/pool_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>
#include <cstring>
#include <map>
#include <set>
#include <strings.h>

#include "audio/tracks/audio_events.h"
#include "audio/files/audio_file_io.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/files/audio_files.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/audio_records.h"
#include "audio/tracks/channel_records.h"
#include "audio/tracks/play_lists.h"
#include "audio/pool/segment_ids.h"
#include "audio/system/tick_conversion.h"
#include "audio/audio_data_layer.h"
#include "audio/pool/audio_messages.h"
#include "shell/commands/file_menu.h"
#include "shell/devices/device_registry.h"
#include "shell/start/main_loop.h"
#include "song/files/file_stream.h"
#include "song/files/song_chunks.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/records.h"

namespace {

constexpr uint32_t kTagPathTable = chunk_tag("B100");
constexpr uint32_t kTagPoolFile = chunk_tag("scPL");
constexpr uint32_t kTagSongPool = chunk_tag("A100");
constexpr uint32_t kTagSettings = chunk_tag("ASET");
constexpr uint32_t kTagBody = chunk_tag("NOIS");
constexpr uint32_t kTagRecording = chunk_tag("AREC");
constexpr uint32_t kTagDeviceData = chunk_tag("ADEV");
constexpr uint32_t kTagEnd = chunk_tag("AEND");
constexpr uint32_t kVersionCurrent = chunk_tag("A140");
constexpr int16_t kMsgSettingsChanged = 266;
constexpr int16_t kMsgDeviceDataSize = 269;
constexpr int16_t kMsgUpdateStoredFile = 297;
constexpr int16_t kMsgReadDeviceData = 308;
constexpr int16_t kMsgWriteDeviceData = 309;
// Stored paths carry this byte where the text in memory has a backslash. The readers and
// path_table_bytes exchange the two, so both directions must use the same value.
constexpr uint8_t kPathSeparatorByte = 17;
constexpr int32_t kFirstFrameMargin = 50;
// Byte offset of the device key inside a settings record; a record must therefore have at least
// 110 bytes to be usable.
constexpr int32_t kSettingsKeyOffset = 108;
constexpr uint8_t kPartNewlyPlaced = 0x02;

// ---- big-endian bytes

void append(std::vector<uint8_t>& out, const void* bytes, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), b, b + n);
}
void append32(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t b[4];
    put_be32(b, v);
    append(out, b, 4);
}
void append16(std::vector<uint8_t>& out, uint16_t v)
{
    uint8_t b[2];
    put_be16(b, v);
    append(out, b, 2);
}
void append_header(std::vector<uint8_t>& out, uint32_t tag, uint32_t version, int32_t count, int32_t size)
{
    append32(out, tag);
    append32(out, version);
    append32(out, uint32_t(count));
    append32(out, uint32_t(size));
}

// A cursor over input bytes, from memory or pulled from the song files' stream; once it ran
// past the end every later read fails too.
class PoolInput {
public:
    PoolInput(const uint8_t* bytes, size_t size) : data_(bytes), size_(size) {}
    // From the stream: each read takes its bytes from it.
    PoolInput() : fromStream_(true) {}
    bool ok() const { return ok_; }
    // The length of a stream is not known, so left() answers SIZE_MAX there and checks against it
    // only bind for input from memory.
    size_t left() const { return fromStream_ ? SIZE_MAX : size_ - at_; }
    size_t at() const { return at_; }
    bool read(void* to, size_t n)
    {
        if (!ok_) return false;
        if (fromStream_) {
            while (n > 0 && ok_) {
                // Pieces of at most 1 MiB keep each count within the int32_t that read_file_stream
                // takes. A stream read that fails may already have filled part of the target,
                // while a failed read from memory copies nothing.
                const auto piece = int32_t(std::min<size_t>(n, 1 << 20));
                if (read_file_stream(to, piece) != piece) ok_ = false;
                to = static_cast<uint8_t*>(to) + piece;
                n -= size_t(piece);
                at_ += size_t(piece);
            }
            return ok_;
        }
        if (n > size_ - at_) {
            ok_ = false;
            return false;
        }
        std::memcpy(to, data_ + at_, n);
        at_ += n;
        return true;
    }
    // n bytes into `to`; from the stream it grows only with the bytes that really came.
    bool bytes(std::vector<uint8_t>& to, size_t n)
    {
        if (!fromStream_) {
            if (n > left()) return ok_ = false;
            to.resize(n);
            return n == 0 || read(to.data(), n);
        }
        to.clear();
        // A count is only a claim made by the file, so the buffer grows by 64 KiB at a time. If
        // 200000 bytes are claimed and the stream ends at once, 65536 bytes are allocated, the
        // read fails and the loop stops.
        constexpr size_t kPiece = 65536;
        while (ok_ && to.size() < n) {
            const size_t piece = std::min(kPiece, n - to.size());
            const size_t at = to.size();
            to.resize(at + piece);
            read(to.data() + at, piece);
        }
        return ok_;
    }
    int32_t i32()
    {
        // A failure is not reported here: callers read a run of fields and test ok() once
        // afterwards. The zeroed buffer makes a read past the end of memory input give 0.
        uint8_t b[4] = {};
        read(b, 4);
        return int32_t(get_be32(b));
    }
    int16_t i16()
    {
        uint8_t b[2] = {};
        read(b, 2);
        return int16_t(get_be16(b));
    }
    // Steps back over the last n bytes read (a chunk header put back).
    void back(size_t n)
    {
        // Stepping back does not restore ok(), so it only helps after reads that succeeded.
        if (fromStream_) unread_file_stream(int32_t(n));
        at_ -= std::min(n, at_);
    }
    // Whether n records of size bytes each can still follow.
    bool fits(int64_t n, int64_t size) const
    {
        if (n < 0 || size < 0) return false;
        // The product is taken in 64 bits, so two 32-bit values from a file cannot overflow it. A
        // stream has no known end, so there the claim only has to stay below 2 GiB; the reads
        // themselves find out whether the bytes exist.
        return fromStream_ ? n * size < (int64_t(1) << 31) : n * size <= int64_t(size_ - at_);
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t at_ = 0;
    bool ok_ = true;
    bool fromStream_ = false;
};

// The 16 bytes in front of a chunk: four big-endian words in this order. For a body, size is the
// length of the body's own header and not of all its data.
struct PoolChunkHeader {
    uint32_t tag = 0;
    uint32_t version = 0;
    int32_t count = 0;
    int32_t size = 0;
};

PoolChunkHeader read_header(PoolInput& in)
{
    PoolChunkHeader h;
    h.tag = uint32_t(in.i32());
    h.version = uint32_t(in.i32());
    h.count = in.i32();
    h.size = in.i32();
    return h;
}

// The reader's mode of a version: 1 "A100" and "A110", 0 up to "A140", -1 later ones.
int16_t version_mode(uint32_t version)
{
    // Mode 1 makes commit_body clear some bytes of each file image and send it to the device for
    // updating, mode 0 takes the image as it is, and a negative mode makes it skip the body.
    if (version == chunk_tag("A100") || version == chunk_tag("A110")) return 1;
    return version <= kVersionCurrent ? 0 : -1;
}

// ---- the stored records, as read before any of them enters the pool

struct StoredSegment {
    // Starts zeroed, so a file with shorter segment records leaves the missing tail at 0.
    std::array<uint8_t, kStoredSegmentImage> image{};
    // Empty means no attached list; exactly two bytes mean a list that was stored with a count of
    // 0.
    std::vector<uint8_t> blocks;   // the block count (2 bytes) and the blocks, when attached
};
struct StoredFile {
    std::array<uint8_t, kStoredFileImage> image{};
    std::vector<StoredSegment> segments;
};
struct StoredBody {
    int16_t key = 0;
    // The number of image bytes the body really supplies, at most a full image. The image_to_...
    // functions treat everything beyond it as zero.
    int32_t imageBytes = kStoredFileImage;
    int32_t segmentBytes = kStoredSegmentImage;
    std::vector<StoredFile> files;
};

int16_t stored_segment_id(const StoredSegment& s) { return int16_t(get_be16(s.image.data() + 20)); }
bool stored_attached(const StoredSegment& s) { return (s.image[17] & kSegmentAttached) != 0; }

// Reads one body after its chunk header; false (with nothing kept) when it is damaged.
bool parse_body(PoolInput& in, int32_t header_size, StoredBody& body)
{
    // A header longer than this reader knows is accepted: it is read whole and its extra bytes are
    // ignored.
    if (header_size < kPoolBodyHeader || !in.fits(1, header_size)) return false;
    std::vector<uint8_t> header;
    if (!in.bytes(header, size_t(header_size))) return false;
    body.key = int16_t(get_be16(header.data()));
    const int16_t files = int16_t(get_be16(header.data() + 2));
    const auto record = int32_t(get_be32(header.data() + 4));
    const auto image = int32_t(get_be32(header.data() + 8));
    const auto segment = int32_t(get_be32(header.data() + 12));
    // A file record is its 4-byte segment count followed by the image, so the image can have at
    // most record - 4 bytes: a record of 196 bytes allows an image of up to 192.
    if (files < 0 || record < 4 || image < 0 || image > record - 4 || segment < 1) return false;
    body.imageBytes = std::min(image, kStoredFileImage);
    body.segmentBytes = std::min(segment, kStoredSegmentImage);
    if (!in.fits(files, record)) return false;
    // Collects the ids across all files of the body, because an id must name one segment in the
    // whole pool and not just in its file.
    std::set<int16_t> ids;
    std::vector<uint8_t> bytes;
    for (int16_t f = 0; f < files; ++f) {
        StoredFile file;
        const int32_t segments = in.i32();
        if (!in.bytes(bytes, size_t(record - 4))) return false;
        // A record of its segment count only has no image bytes, and maybe no data at all.
        if (record > 4) std::memcpy(file.image.data(), bytes.data(), size_t(std::min(record - 4, kStoredFileImage)));
        if (segments < 0 || !in.fits(segments, segment)) return false;
        for (int32_t s = 0; s < segments; ++s) {
            StoredSegment stored;
            if (!in.bytes(bytes, size_t(segment))) return false;
            std::memcpy(stored.image.data(), bytes.data(), size_t(std::min(segment, kStoredSegmentImage)));
            const int16_t id = stored_segment_id(stored);
            // An id outside 0 to kHighestSegmentId, or one met twice, makes the whole body
            // damaged. Events refer to segments by this number, so a duplicate could not be
            // resolved.
            if (id < 0 || id > kHighestSegmentId || !ids.insert(id).second) return false;
            if (stored_attached(stored)) {
                const int16_t blocks = in.i16();
                if (blocks < 0 || !in.fits(blocks, kStoredEventBlock)) return false;
                // The block count is put back in front of the blocks because take_attached_blocks
                // later replays these bytes as a stream, in the form they had in the file.
                stored.blocks.resize(2);
                put_be16(stored.blocks.data(), uint16_t(blocks));
                std::vector<uint8_t> data;
                if (!in.bytes(data, size_t(blocks) * kStoredEventBlock)) return false;
                append(stored.blocks, data.data(), data.size());
            }
            file.segments.push_back(std::move(stored));
        }
        body.files.push_back(std::move(file));
    }
    return in.ok();
}

// ---- the path table

struct PathTable {
    // The device whose files the paths belong to; -1 while no table is held.
    int16_t key = -1;
    std::vector<std::string> paths;
};
// Set by hold_path_table and emptied after a body for its device, so that its paths are not given
// to the files of a later body.
PathTable held_table;

bool parse_path_table(const uint8_t* bytes, size_t size, std::vector<std::string>& paths)
{
    PoolInput in(bytes, size);
    // An entry is two words that are passed over, a length, and that many bytes. A tail of fewer
    // than 12 bytes or a length of 0 ends the table quietly, while a negative length or one beyond
    // the remaining bytes makes it damaged.
    while (in.left() >= 12) {
        in.i32();
        in.i32();
        const int32_t n = in.i32();
        if (n == 0) break;
        if (n < 0 || size_t(n) > in.left()) return false;
        std::string path(size_t(n), '\0');
        in.read(path.data(), size_t(n));
        std::replace(path.begin(), path.end(), char(kPathSeparatorByte), '\\');
        // Cuts the path at its first zero byte, so a stored length that counts a terminator still
        // gives a plain path.
        path.resize(std::strlen(path.c_str()));
        paths.push_back(std::move(path));
    }
    return in.ok();
}

void hold_path_table(std::vector<std::string> paths)
{
    // A path table carries no device key of its own, so it is taken to belong to the first device;
    // write_song_pool keeps to the same rule.
    const DeviceRecord* first = first_device(0);
    held_table.key = first != nullptr ? first->key : -1;
    held_table.paths = std::move(paths);
}

std::vector<uint8_t> path_table_bytes(const std::vector<std::string>& paths)
{
    std::vector<uint8_t> out;
    // Each path is a copy, so putting in the separator byte leaves the caller's strings unchanged.
    for (std::string p : paths) {
        std::replace(p.begin(), p.end(), '\\', char(kPathSeparatorByte));
        append32(out, 0);
        append32(out, 0);
        append32(out, uint32_t(p.size()));
        append(out, p.data(), p.size());
    }
    return out;
}

// ---- device messages

int32_t send_key_message(int16_t key, int16_t code, const void* first = nullptr, const void* second = nullptr)
{
    DeviceMessage m{};
    m.device = find_device(key);
    // A missing device gives 0 without any message being sent, so for a caller this looks the same
    // as a device that answered 0.
    if (m.device == nullptr) return 0;
    m.code = code;
    put_arg_pointer(m, 0, first);
    put_arg_pointer(m, 8, second);
    return send_device_message(&m);
}

// Settings images by device key, as read from a song. device_settings_image takes them from here
// when a song is written.
std::map<int16_t, std::vector<uint8_t>> settings_images;

// ---- files and segments into the pool

void show(const char* text) { arrangement_link.show_warning(text); }

// The display name as a path; the stored separator byte reads as a backslash there too, as
// it would once the path went through a path table.
std::string stored_display_name(const uint8_t* image)
{
    // One byte longer than what is copied and zeroed beforehand, so the name is terminated even
    // when the stored one fills its whole field.
    char name[kFileNameChars + 1] = {};
    std::memcpy(name, image + 46, kFileNameChars);
    std::string path = name;
    std::replace(path.begin(), path.end(), char(kPathSeparatorByte), '\\');
    return path;
}

// The device's pool files by path, for one reading: a lower-case key finds the candidates,
// which the device's own comparison confirms, so that thousands of files are matched without
// comparing each with all.
class PoolPathIndex {
public:
    // Holds two open device paths for its lifetime: own_ receives the path of each candidate,
    // other_ the path being searched for. If either cannot be opened, find answers null for every
    // path.
    explicit PoolPathIndex(int16_t key) : key_(key), own_(open_device_path(key)), other_(open_device_path(key))
    {
        for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next)
            if (file_device_key(f) == key) add(f);
    }
    ~PoolPathIndex()
    {
        if (own_ != nullptr) close_device_path(own_);
        if (other_ != nullptr) close_device_path(other_);
    }
    // A copy would close the same two device paths a second time.
    PoolPathIndex(const PoolPathIndex&) = delete;
    PoolPathIndex& operator=(const PoolPathIndex&) = delete;

    void add(AudioFileRecord* f)
    {
        char path[kPathBufferBytes] = {};
        get_audio_file_path(f, path);
        // Files whose paths differ only in case share a key, which is why this is a multimap:
        // "C:\A.wav" and "c:\a.WAV" land together, and find lets the device decide whether they
        // are the same file.
        files_.emplace(lower(path), f);
    }
    // The device's file with the path, or null.
    AudioFileRecord* find(const std::string& path)
    {
        if (own_ == nullptr || other_ == nullptr) return nullptr;
        const auto range = files_.equal_range(lower(path));
        std::snprintf(other_->buffer, size_t(kPathBufferBytes), "%s", path.c_str());
        for (auto it = range.first; it != range.second; ++it) {
            request_audio_file_path(it->second, own_);
            if (paths_differ(own_, other_) != 0) continue;
            // This reading refers to the file again, so a purge mark left on it is taken off.
            it->second->flags &= uint8_t(~kEntryPurge);
            return it->second;
        }
        return nullptr;
    }
    int16_t key() const { return key_; }

private:
    static std::string lower(std::string s)
    {
        // tolower is only defined for unsigned char values and EOF, so bytes above 127 have to be
        // converted before the call.
        for (char& c : s) c = char(std::tolower(uint8_t(c)));
        return s;
    }
    int16_t key_;
    DevicePath* own_;
    DevicePath* other_;
    std::unordered_multimap<std::string, AudioFileRecord*> files_;
};

// A new pool file of the device from a stored image: its path given to the device, the
// engine's and the overview flags cleared, opened in the engine when asked.
AudioFileRecord* new_pool_file(const uint8_t* image, int32_t image_bytes, int16_t key, const std::string& path, bool open)
{
    AudioFileRecord* file = new_audio_file_record(key);
    if (file == nullptr) return nullptr;
    image_to_file(image, image_bytes, *file);
    // image_to_file has just replaced the key and the flags with the saved ones. The key is set
    // again for the device the file goes to, and the bits that describe an open file or loaded
    // overview data are cleared, since neither is true of a new record.
    file->key16 = int8_t(key << 4);
    file->first_segment = nullptr;
    file->cleared78[0] = file->cleared78[1] = 0;
    file->flags &= uint8_t(~(kFileOpen | kFileOverview));
    file->flags2 &= uint8_t(~(kFileReopened | kFileFlag20));
    if (DevicePath* p = open_device_path(key); p != nullptr) {
        std::snprintf(p->buffer, size_t(kPathBufferBytes), "%s", path.c_str());
        rename_audio_file(p, file);
        close_device_path(p);
    } else {
        // Without a device path the text is put straight into the record, so the file still has a
        // path to be found by.
        tname_set_text(file->path, path.c_str());
    }
    // The overview is only asked for after the device has located and opened the file.
    if (open && send_audio_file_message(file, kMsgLocateAndOpen) != 0) send_audio_file_message(file, kMsgLoadOverview);
    return file;
}

// Reads a stored attached list into the segment from its bytes.
bool take_attached_blocks(AudioSegment* segment, const std::vector<uint8_t>& blocks)
{
    if (blocks.empty()) {
        segment->flags &= uint8_t(~kSegmentAttached);
        return true;
    }
    segment->flags |= kSegmentAttached;
    // The attached list is read through the same global file stream that the song or part may be
    // coming from. That stream is set aside and put back afterwards, also on failure; otherwise
    // the reading could not go on where it stopped.
    const SetAsideFileStream saved = set_aside_file_stream();
    bool ok = open_file_stream_on_bytes(blocks.data(), int32_t(blocks.size())) != 0 && read_attached_list(segment) != 0;
    close_file_stream();
    restore_file_stream(saved);
    // A failed read frees whatever part of the list had been built, so the segment does not keep
    // half a list.
    if (ok && attached_list(segment) != nullptr) segment->flags |= kSegmentAttached;
    else if (!ok) free_attached_list(segment);
    return ok;
}

// Frames between start and end; stored bounds may be anything, so kept in range.
int32_t segment_frames(const AudioSegment* segment)
{
    // Taken in 64 bits because a negative start can push the difference past 32: start -10 and end
    // 2147483647 give 2147483657, cut to 2147483647. A start of 500 with an end of 100 gives 0.
    const int64_t frames = int64_t(segment->end) - segment->start;
    return int32_t(std::clamp<int64_t>(frames, 0, INT32_MAX));
}

void clamp_to_file(AudioSegment* segment, const AudioFileRecord* file)
{
    // With a file of 1000 frames, a start of 1200 becomes 950 and the end is at most 1000. With a
    // file of 30 frames, a start beyond the end becomes 0.
    if (segment->start > file->length)
        segment->start = int32_t(std::max<int64_t>(int64_t(file->length) - kFirstFrameMargin, 0));
    segment->end = std::min(segment->end, file->length);
}

struct KeyMove {
    int16_t from;
    int16_t to;
};
// The move that commit_body leaves for move_tracks_deferred; a negative from means none is
// waiting.
KeyMove pending_key_move{-1, -1};

void refresh_players_deferred(int32_t)
{
    // The outputs are resumed last, after the channel players have been reset and the devices told
    // about the new song.
    reset_channel_players(-1);
    notify_devices_song_changed();
    resume_device_outputs();
}

void move_tracks_deferred(int32_t)
{
    // Goes through the tracks of every arrangement and gives the new key to audio tracks on the
    // old device. Their parts hold a device key as well and must follow their track.
    for (int16_t a = 0; a < kArrangements; ++a) {
        TrackRecord* head = head_of_arrangement(a);
        for (TrackRecord* t = head != nullptr ? head->next : nullptr; t != nullptr && is_track_record(t); t = t->next) {
            if (t->track_class != kTrackClassAudio || t->device != pending_key_move.from) continue;
            t->device = pending_key_move.to;
            for (TrackRecord* p = t->part_next; p != nullptr && is_part_record(p); p = p->part_next) p->device = pending_key_move.to;
        }
    }
    // Cleared so that a later body can queue a move again, as commit_body only does so while from
    // is negative.
    pending_key_move = {-1, -1};
    refresh_players_deferred(0);
}

// The folder text a kind-4 file record keeps at byte 106; its separator bytes read as
// backslashes, as in the display name.
std::string stored_folder_text(const uint8_t* image)
{
    constexpr int kAt = 106;
    // The search ends with the image, so a text that fills all 86 bytes from 106 to 191 without a
    // terminator is still read within bounds.
    const uint8_t* end = std::find(image + kAt, image + kStoredFileImage, uint8_t(0));
    std::string folder(image + kAt, end);
    std::replace(folder.begin(), folder.end(), char(kPathSeparatorByte), '\\');
    return folder;
}

// The paths of the body's files for the device: the held table's entries, else the stored
// display names. False when a file would have no path at all (the body is then damaged).
// With `converting` the body is read for a device of another kind.
bool body_paths(const StoredBody& body, int16_t key, bool converting, std::vector<std::string>& paths)
{
    paths.clear();
    for (size_t f = 0; f < body.files.size(); ++f) {
        const uint8_t* image = body.files[f].image.data();
        const std::string name = stored_display_name(image);
        // Table entries belong to files by position: entry 0 is the path of the body's first file.
        // Files beyond the end of the table, or a table held for another device, fall back on the
        // display name.
        paths.push_back(held_table.key == key && f < held_table.paths.size() ? held_table.paths[f] : name);
        // A kind-4 file going to a kind-6 device without a path of its own is found in its
        // stored folder.
        const bool four_to_six = converting && ((image[16] >> 4) & 0x07) == 4 && key == 6;
        // Folder and name are joined as they are, so the stored folder text has to bring its own
        // final backslash.
        if (four_to_six && (paths.back().empty() || paths.back() == name)) paths.back() = stored_folder_text(image) + name;
        if (paths.back().empty()) return false;
    }
    return true;
}

// A song's segments keep their stored ids, which an earlier body of the song may hold.
bool ids_in_use(const StoredBody& body)
{
    for (const StoredFile& f : body.files)
        for (const StoredSegment& s : f.segments)
            if (segment_by_id(stored_segment_id(s)) != nullptr) return true;
    return false;
}

// The body's files and segments into the pool; the device key the body was stored for.
int16_t commit_body(const StoredBody& body, int16_t d, int16_t mode)
{
    // A d of 0 or more is the device chosen by the caller; a negative d means a song is being
    // read, and the body goes to its own device or else to the first compatible one. compat is 0
    // for the same kind, 1 when the records need converting, and negative when the body cannot be
    // used.
    int16_t target = -1;
    int16_t compat = -1;
    if (d >= 0) {
        target = d;
        compat = device_kind_compatibility(d, body.key);
        if (compat < 0) show(get_audio_text(kTextIncompatibleDevice));
    } else if (find_device(body.key) != nullptr) {
        target = body.key;
        compat = 0;
    } else {
        for (DeviceRecord* r = first_device(0); r != nullptr && compat < 0; r = r->next)
            if (device_kind_compatibility(r->key, body.key) >= 0) {
                target = r->key;
                compat = device_kind_compatibility(r->key, body.key);
            }
        if (compat < 0) show(get_audio_text(kTextIncompatibleDevice));
    }
    const bool for_song = d < 0;
    std::vector<std::string> paths;
    // These checks come before anything enters the pool, so a body with a missing path or a
    // clashing id is left out whole.
    const bool damaged = compat >= 0 && mode >= 0 &&
                         (!body_paths(body, target, compat == 1, paths) || (for_song && ids_in_use(body)));
    if (damaged) show(kTextDamagedPool);
    // skip is settled before the loop, while skipped also turns true when a record cannot be made
    // on the way. What was added up to that point stays in the pool.
    const bool skip = compat < 0 || mode < 0 || damaged;
    bool skipped = skip;
    PoolPathIndex index(target);
    for (size_t f = 0; f < body.files.size() && !skipped; ++f) {
        const StoredFile& stored = body.files[f];
        // A copy, because the update and the conversion write into the image while the parsed body
        // stays as read.
        std::array<uint8_t, kStoredFileImage> image = stored.image;
        if (mode != 0) {
            const std::array<uint8_t, kStoredFileImage> before = image;
            // Images of the older versions have these fields cleared and are then shown to the
            // device of the body's stored key, with a copy from before the clearing as the second
            // argument. When that device is missing, only the clearing takes effect.
            std::memset(image.data() + 28, 0, 2);
            std::memset(image.data() + 40, 0, 6);
            send_key_message(body.key, kMsgUpdateStoredFile, image.data(), before.data());
        }
        const std::string& path = paths[f];
        // Conversion comes after the update message, because that message goes to the device the
        // image was stored for and the key byte changes here.
        if (compat == 1) convert_file_record_kind(image.data(), target);
        // A file already in the pool under this path is reused: it receives the segments, and the
        // stored image is not applied to it. New files join the index, so a second entry with the
        // same path finds the first.
        AudioFileRecord* file = index.find(path);
        if (file == nullptr && (file = new_pool_file(image.data(), body.imageBytes, target, path, true)) != nullptr)
            index.add(file);
        if (file == nullptr) {
            skipped = true;
            break;
        }
        for (const StoredSegment& s : stored.segments) {
            AudioSegment* segment = nullptr;
            const int16_t id = stored_segment_id(s);
            if (for_song) {
                // Events in a song name their segments by the stored ids, so the id is kept and
                // reserved. Its table has to exist before the segment can be entered under it.
                if (ensure_segment_tables(id) == 0 || (segment = new_segment_record()) == nullptr) {
                    skipped = true;
                    break;
                }
                std::memset(static_cast<void*>(segment), 0, sizeof *segment);
                image_to_segment(s.image.data(), body.segmentBytes, *segment);
                reserve_segment_id(id);
            } else {
                if ((segment = new_audio_segment(target, 1)) == nullptr) {
                    skipped = true;
                    break;
                }
                // A pool file joins a pool whose ids are already given out, so the segment keeps
                // its fresh id. image_to_segment overwrites that with the stored one: with a fresh
                // id of 12 and a stored 5, the segment must end up as 12 again.
                const int16_t own = segment->id;
                image_to_segment(s.image.data(), body.segmentBytes, *segment);
                segment->id = own;
            }
            if (compat == 1) segment->key = uint8_t(target);
            segment->next = nullptr;
            segment->back = nullptr;
            // The segment is entered under its id before its attached list is read, because the
            // list hangs in the segment's id slot.
            set_segment_id(segment, segment->id);
            take_attached_blocks(segment, s.blocks);
            clamp_to_file(segment, file);
            append_audio_segment(segment, file);
        }
    }
    // Tracks follow to the new device only when the whole body came in by conversion. One move can
    // wait at a time, so the first converted body decides.
    if (!skip && !skipped && compat == 1 && pending_key_move.from < 0) {
        pending_key_move = {body.key, target};
        queue_deferred_call(move_tracks_deferred, 0);
    }
    // Done even when the body was skipped, since the table was meant for that body and would give
    // wrong paths to the next.
    if (held_table.key == target) held_table = PathTable{};
    if (overviews_enabled() != 0)
        for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next)
            if ((f->flags & kFileOverview) == 0) audio_links.build_overview(f);
    audio_links.mark_pool_windows_changed(target);
    return body.key;
}

// ---- pool files

// A pool or part file: its path table block and its "scPL" body.
struct PoolContainer {
    std::vector<std::string> paths;
    bool hasTable = false;
    PoolChunkHeader header;
    StoredBody body;
};

bool parse_pool_container(PoolInput& in, PoolContainer& c)
{
    // The path table is optional. When the first word is another tag, its 4 bytes are put back so
    // that read_header sees the chunk header from its start.
    const uint32_t first = uint32_t(in.i32());
    if (!in.ok()) return false;
    if (first == kTagPathTable) {
        const int16_t flag = in.i16();
        const int32_t size = in.i32();
        if (size < 0 || !in.fits(1, size)) return false;
        if (flag != 0 && size != 0) {
            std::vector<uint8_t> table;
            if (!in.bytes(table, size_t(size)) || !parse_path_table(table.data(), table.size(), c.paths)) return false;
            c.hasTable = true;
        }
    } else {
        in.back(4);
    }
    c.header = read_header(in);
    if (!in.ok() || c.header.tag != kTagPoolFile) return false;
    return parse_body(in, c.header.size, c.body);
}

// Reads a container whole: false after the warning when it is damaged; else its path table is
// held for the body.
bool take_pool_container(PoolInput& in, PoolContainer& c)
{
    if (!parse_pool_container(in, c)) {
        show(kTextDamagedPool);
        return false;
    }
    // The table is held only once the whole container has been parsed, so a damaged file does not
    // leave its paths behind for some later body.
    if (c.hasTable) hold_path_table(std::move(c.paths));
    return true;
}

// ---- song pool

struct SongPoolGroup {
    // One device's share of the song pool: its body and the recording and device data chunks that
    // may follow it.
    PoolChunkHeader header;
    StoredBody body;
    bool hasRecording = false;
    PoolChunkHeader recordingHeader;
    std::vector<std::vector<uint8_t>> recording;
    bool hasDeviceData = false;
    std::vector<uint8_t> deviceData;
};
struct SongPool {
    PoolChunkHeader settingsHeader;
    std::vector<std::vector<uint8_t>> settings;
    std::vector<SongPoolGroup> groups;
    // True when the end chunk was met; apply_song_pool counts it as one more chunk.
    bool ended = false;
};

bool parse_records(PoolInput& in, const PoolChunkHeader& h, std::vector<std::vector<uint8_t>>& records)
{
    // Records of no bytes still count: a run of them must fit as if each took one.
    if (!in.fits(h.count, std::max(h.size, 1))) return false;
    records.resize(size_t(h.count));
    for (auto& r : records)
        if (!in.bytes(r, size_t(h.size))) return false;
    return true;
}

// 0 no "ASET" at the start, -1 damaged, 1 read.
int16_t parse_song_pool(PoolInput& in, SongPool& pool)
{
    pool.settingsHeader = read_header(in);
    if (!in.ok() || pool.settingsHeader.tag != kTagSettings) return 0;
    if (!parse_records(in, pool.settingsHeader, pool.settings)) return -1;
    while (in.left() > 0) {
        const PoolChunkHeader h = read_header(in);
        // Leftover bytes too few for a header, with no end chunk before them, make the pool
        // damaged.
        if (!in.ok()) return -1;
        if (h.tag == kTagEnd) {
            pool.ended = true;
            break;
        }
        if (h.tag != kTagBody) {
            // A chunk of another kind ends the pool without an error, and its header is put back.
            in.back(16);
            break;
        }
        SongPoolGroup g;
        g.header = h;
        if (!parse_body(in, h.size, g.body)) return -1;
        // The recording chunk is optional, so it is only looked for when a whole header can
        // follow. Trying with fewer bytes would fail the read, and one failed read makes the
        // entire pool count as damaged.
        if (in.left() >= 16) {
            const PoolChunkHeader r = read_header(in);
            if (r.tag == kTagRecording) {
                g.hasRecording = true;
                g.recordingHeader = r;
                if (!parse_records(in, r, g.recording)) return -1;
            } else {
                in.back(16);
            }
        }
        // Bodies of version "A100" are not followed by device data, so for them the next header is
        // left to the loop.
        if (h.version != chunk_tag("A100") && in.left() >= 16) {
            const PoolChunkHeader a = read_header(in);
            if (a.tag == kTagDeviceData) {
                g.hasDeviceData = true;
                if (a.size < 0 || !in.bytes(g.deviceData, size_t(a.size))) return -1;
            } else {
                in.back(16);
            }
        }
        pool.groups.push_back(std::move(g));
    }
    return in.ok() ? 1 : -1;
}

void apply_recording(const SongPoolGroup& g)
{
    if (version_mode(g.recordingHeader.version) < 0) return;
    int16_t n = 0;
    for (const auto& r : g.recording) {
        // Records carry no channel number: the first goes to the device's channel 0, the next to
        // channel 1, and so on until the device has no further channel.
        AudioChannelRecord* c = find_device_channel(g.body.key, n++);
        if (c == nullptr) break;
        // Text and words are checked separately, so a record long enough for the text but not for
        // the words still sets the folder.
        if (c->folder != nullptr && r.size() >= size_t(kChannelRecordText)) {
            char text[kChannelRecordText + 1] = {};
            std::memcpy(text, r.data(), kChannelRecordText);
            TName* name = tname_set_text(new_tname(), text);
            if (name != nullptr) {
                tname_to_path_name(name, c->folder);
                name->release();
            }
        }
        // Two 16-bit words follow the text, so four more bytes are needed. Only values[0] is
        // stored; values[1] is set to having no value.
        if (r.size() > size_t(kChannelRecordText) + 3) {
            c->values[0] = int16_t(get_be16(r.data() + kChannelRecordText));
            c->values[1] = kChannelNoValue;
            c->recordWord = int16_t(get_be16(r.data() + kChannelRecordText + 2));
        }
    }
}

void apply_device_data(int16_t key, const std::vector<uint8_t>& data)
{
    DeviceRecord* d = find_device(key);
    if (d == nullptr || data.empty()) return;
    std::vector<uint8_t> piece(kDeviceDataPiece);
    DeviceMessage m{};
    m.device = d;
    m.code = kMsgReadDeviceData;
    write_transfer(m, SetupTransfer{0, piece.data(), 0, 0, 0});
    // The first message carries no data and lets the device say how much it wants. Each round then
    // sends the smallest of that amount, the bytes left and one piece: 10 bytes of data with 4
    // wanted each time go out as 4, 4 and 2, if a piece holds 4.
    if (send_device_message(&m) == 0) return;
    SetupTransfer t = read_transfer(m);
    size_t at = 0;
    while (at < data.size() && t.done == 0) {
        const size_t n = std::min({size_t(std::max(t.wanted, 0)), data.size() - at, size_t(kDeviceDataPiece)});
        if (n == 0) break;
        std::memcpy(piece.data(), data.data() + at, n);
        at += n;
        t.count = int32_t(n);
        t.buffer = piece.data();
        write_transfer(m, t);
        if (send_device_message(&m) == 0) break;
        t = read_transfer(m);
    }
}

void move_event_offsets_deferred(int32_t)
{
    for (EventNode* n = first_audio_event(); n != nullptr; n = next_audio_event(n)) {
        if (n->work == 0 || get_event_segment(n) == nullptr) continue;
        set_audio_event_offset(n, n->work);
        // A work of 0 marks the event as done, so running the pass again leaves it alone. Events
        // without a segment are passed over and keep their value.
        n->work = 0;
    }
}

int16_t apply_song_pool(const SongPool& pool)
{
    if (version_mode(pool.settingsHeader.version) >= 0) {
        for (const auto& r : pool.settings) {
            if (r.size() < size_t(kSettingsKeyOffset + 2)) continue;
            const int16_t key = int16_t(get_be16(r.data() + kSettingsKeyOffset));
            if (find_device(key) == nullptr) continue;
            std::vector<uint8_t>& image = settings_images[key];
            // The image always ends at its fixed length: a longer record is cut off, and a shorter
            // one is filled up with zeros by the resize.
            image.assign(r.begin(), r.begin() + std::min<ptrdiff_t>(ptrdiff_t(r.size()), kDeviceSettingsImage));
            image.resize(kDeviceSettingsImage);
            send_key_message(key, kMsgSettingsChanged, image.data());
        }
    }
    int16_t last_key = -1;
    bool current = false;
    for (const SongPoolGroup& g : pool.groups) {
        last_key = commit_body(g.body, -1, version_mode(g.header.version));
        // One body of the current version is enough to leave the event offsets as they are.
        current = current || g.header.version == kVersionCurrent;
        if (g.hasRecording) apply_recording(g);
        if (g.hasDeviceData) apply_device_data(g.body.key, g.deviceData);
    }
    reset_channel_players(last_key);
    // Two bodies with an end chunk give 3. A song with settings only and no end chunk gives 0 and
    // queues no refresh.
    const auto chunks = int16_t(pool.groups.size() + (pool.ended ? 1 : 0));
    if (chunks > 0) {
        if (!current && !pool.groups.empty()) queue_deferred_call(move_event_offsets_deferred, 0);
        queue_deferred_call(refresh_players_deferred, 0);
    }
    return chunks;
}

// ---- writing

void write_file_image(std::vector<uint8_t>& out, const AudioFileRecord* f, int32_t segments)
{
    // The segment count stands in front of the image and not inside it, which makes the stored
    // record 4 bytes longer than the image.
    append32(out, uint32_t(segments));
    uint8_t image[kStoredFileImage];
    file_to_image(*f, image);
    append(out, image, kStoredFileImage);
}

void write_segment_image(std::vector<uint8_t>& out, const AudioSegment* s)
{
    uint8_t image[kStoredSegmentImage];
    segment_to_image(*s, image);
    const std::vector<uint8_t> blocks = (s->flags & kSegmentAttached) != 0 ? attached_list_image(s) : std::vector<uint8_t>{};
    // The flag tells the reader to expect a block count after the image. With nothing to write it
    // has to be cleared, or the next record's bytes would be taken for that count.
    if (blocks.empty()) image[17] &= uint8_t(~kSegmentAttached);
    append(out, image, kStoredSegmentImage);
    append(out, blocks.data(), blocks.size());
}

using SegmentFilter = bool (*)(const AudioSegment* segment, const void* context);

// A body of the device's files with the segments the filter passes (files without one are
// left out when a filter is given).
std::vector<uint8_t> body_bytes(int16_t key, SegmentFilter filter, const void* context, std::vector<std::string>& paths)
{
    // The files are gathered apart from the header, because the header holds their count and that
    // is only known after filtering.
    std::vector<uint8_t> files;
    int16_t count = 0;
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
        if (file_device_key(f) != key) continue;
        std::vector<const AudioSegment*> segments;
        for (AudioSegment* s = f->first_segment; s != nullptr; s = s->next)
            if (filter == nullptr || filter(s, context)) segments.push_back(s);
        if (filter != nullptr && segments.empty()) continue;
        write_file_image(files, f, int32_t(segments.size()));
        for (const AudioSegment* s : segments) write_segment_image(files, s);
        char path[kPathBufferBytes] = {};
        get_audio_file_path(f, path);
        // One path for each file written and in the same order, since body_paths matches them by
        // position.
        paths.emplace_back(path);
        ++count;
    }
    // The body's own header: two 16-bit values and three 32-bit sizes, 16 bytes in all. The sizes
    // let parse_body step over records longer than the ones it knows.
    std::vector<uint8_t> out;
    append16(out, uint16_t(key));
    append16(out, uint16_t(count));
    append32(out, kStoredFileRecord);
    append32(out, kStoredFileImage);
    append32(out, kStoredSegmentImage);
    append(out, files.data(), files.size());
    return out;
}

std::vector<uint8_t> device_data_bytes(DeviceRecord* d)
{
    std::vector<uint8_t> data;
    DeviceMessage m{};
    m.device = d;
    m.code = kMsgDeviceDataSize;
    const int32_t size = send_device_message(&m) != 0 ? std::max(arg32(m, 0), 0) : 0;
    std::vector<uint8_t> piece(kDeviceDataPiece);
    SetupTransfer t{0, piece.data(), 0, 0, 0};
    while (int32_t(data.size()) < size && t.done == 0) {
        m.code = kMsgWriteDeviceData;
        t.count = kDeviceDataPiece;
        t.buffer = piece.data();
        write_transfer(m, t);
        if (send_device_message(&m) == 0) break;
        t = read_transfer(m);
        // An answer outside 1 to one piece ends the transfer, so the append never reads past the
        // buffer.
        if (t.count <= 0 || t.count > kDeviceDataPiece) break;
        append(data, piece.data(), size_t(t.count));
    }
    // The result has exactly the size the device announced. With 100 announced, 128 delivered
    // bytes are cut to 100 and 64 delivered bytes are filled up with zeros.
    data.resize(size_t(size));
    return data;
}

std::vector<uint8_t> pool_container(const std::vector<std::string>& paths, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> out;
    const std::vector<uint8_t> table = path_table_bytes(paths);
    append32(out, kTagPathTable);
    append16(out, table.empty() ? 0 : 1);
    append32(out, uint32_t(table.size()));
    append(out, table.data(), table.size());
    // The size given here is that of the body's header alone; the reader works out the rest from
    // the counts and record sizes inside the body.
    append_header(out, kTagPoolFile, kVersionCurrent, 1, kPoolBodyHeader);
    append(out, body.data(), body.size());
    return out;
}

void write_song_chunk_bytes(uint32_t tag, const std::vector<uint8_t>& bytes)
{
    // Written as one record of the full length, so count times size gives the reader the number of
    // bytes.
    write_chunk_header(tag, 1, int32_t(bytes.size()));
    write_file_stream(bytes.data(), int32_t(bytes.size()));
}

// ---- part files

bool same_blocks(const AudioSegment* s, const std::vector<uint8_t>& blocks)
{
    // A segment without an attached list compares as empty bytes, so two segments without lists
    // match.
    const std::vector<uint8_t> own = (s->flags & kSegmentAttached) != 0 ? attached_list_image(s) : std::vector<uint8_t>{};
    return own == blocks;
}

bool names_match(const char* a, const char* b)
{
    if (strcasecmp(a, b) == 0) return true;
    std::string x = a, y = b;
    // Names are compared again without what follows the last dot, so "take.wav" matches
    // "TAKE.aif". A name without a dot is kept whole, because rfind then gives npos.
    x = x.substr(0, x.rfind('.'));
    y = y.substr(0, y.rfind('.'));
    return strcasecmp(x.c_str(), y.c_str()) == 0;
}

AudioFileRecord* matching_pool_file(const StoredFile& stored, int16_t key, const std::string& path, bool by_path,
                                    PoolPathIndex& index)
{
    if (by_path) {
        AudioFileRecord* f = index.find(path);
        // A hidden file is not reused even though its path matches; the caller then makes a new
        // one.
        return f != nullptr && (f->flags & kEntryHidden) == 0 ? f : nullptr;
    }
    const std::string name = stored_display_name(stored.image.data());
    // This word lies within the record's reserved144 bytes, so the pool file is turned into an
    // image below to compare the same place. A mark of 0 counts as none and leaves only the names
    // to decide.
    const uint32_t mark = get_le32(stored.image.data() + 180);
    for (AudioFileRecord* f = first_visible_file(key); f != nullptr; f = f->next) {
        if (file_device_key(f) != key || (f->flags & kEntryHidden) != 0) continue;
        uint8_t image[kStoredFileImage];
        file_to_image(*f, image);
        if (names_match(f->name, name.c_str()) || (mark != 0 && get_le32(image + 180) == mark)) return f;
    }
    return nullptr;
}

AudioSegment* matching_pool_segment(AudioFileRecord* file, const AudioSegment& t, const std::vector<uint8_t>& blocks)
{
    for (AudioSegment* s = file->first_segment; s != nullptr; s = s->next) {
        // The id is not compared, since the part and the pool number their segments independently.
        // Of the name only the first 8 characters count.
        if (s->start == t.start && s->end == t.end && s->rate == t.rate && s->time_offset == t.time_offset &&
            std::strncmp(s->name, t.name, 8) == 0 && s->level == t.level &&
            (s->flags & kSegmentAttached) == (t.flags & kSegmentAttached) && same_blocks(s, blocks))
            return s;
    }
    return nullptr;
}

template <class F>
void for_each_arrangement_audio_part(int16_t arrangement, F f)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    // The tracks end at the first record that is not a track, and a track's parts at the first
    // that is not a part. Parts without event data are not passed to f.
    for (TrackRecord* t = head != nullptr ? head->next : nullptr; t != nullptr && is_track_record(t); t = t->next) {
        if (t->track_class != kTrackClassAudio) continue;
        for (TrackRecord* p = t->part_next; p != nullptr && is_part_record(p); p = p->part_next)
            if (p->data != nullptr) f(p);
    }
}

void merge_part_body(const StoredBody& body, int16_t arrangement, bool marked_parts, bool by_path)
{
    const DeviceRecord* first = first_device(0);
    const int16_t key = first != nullptr ? first->key : body.key;
    // Events that already have their new id. The ids of the part and the pool overlap: if part
    // segment 3 becomes pool segment 7 and part segment 7 becomes 9, an event moved from 3 to 7
    // would otherwise be moved on to 9.
    std::set<PackedEvent*> marked;
    std::vector<std::string> paths;
    if (!body_paths(body, key, false, paths)) {
        show(kTextDamagedPool);
        return;
    }
    PoolPathIndex index(key);
    for (size_t f = 0; f < body.files.size(); ++f) {
        const StoredFile& stored = body.files[f];
        const std::string& path = paths[f];
        AudioFileRecord* file = matching_pool_file(stored, key, path, by_path, index);
        if (file == nullptr && (file = new_pool_file(stored.image.data(), body.imageBytes, key, path, by_path)) != nullptr)
            index.add(file);
        if (file == nullptr) break;
        for (const StoredSegment& s : stored.segments) {
            AudioSegment t{};
            image_to_segment(s.image.data(), body.segmentBytes, t);
            if (s.blocks.empty()) t.flags &= uint8_t(~kSegmentAttached);
            // A list of nothing but its 2-byte count is treated as no list, so it matches a pool
            // segment without one.
            const std::vector<uint8_t> blocks = s.blocks.size() > 2 ? s.blocks : std::vector<uint8_t>{};
            AudioSegment* pool = matching_pool_segment(file, t, blocks);
            if (pool == nullptr) {
                pool = add_audio_segment(file);
                if (pool == nullptr) break;
                // The fields are copied one by one so that the id, the key and the links given by
                // add_audio_segment stay as they are.
                pool->start = t.start;
                pool->end = t.end;
                pool->rate = t.rate;
                pool->time_offset = t.time_offset;
                std::memcpy(pool->name, t.name, sizeof pool->name);
                std::memcpy(pool->name_extra, t.name_extra, sizeof pool->name_extra);
                pool->level = t.level;
                take_attached_blocks(pool, blocks);
                clamp_to_file(pool, file);
                // Worked out after the clamping, so the length in ticks fits the frames that
                // remain.
                pool->length_ticks = samples_to_ticks(segment_frames(pool), segment_sample_rate(pool));
            }
            const int16_t from = stored_segment_id(s);
            for_each_arrangement_audio_part(arrangement, [&](TrackRecord* part) {
                // With marked_parts set, only parts carrying this flag are changed, so parts that
                // were there before keep their segments.
                if (marked_parts && (part->flags & kPartNewlyPlaced) == 0) return;
                bool changed = false;
                for (PackedEvent* e = next_audio_event_record(nullptr, part); e != nullptr; e = next_audio_event_record(e, part)) {
                    if (marked.count(e) != 0 || get_event_segment_id(e, part) != from) continue;
                    set_event_segment_id(e, pool->id, part);
                    marked.insert(e);
                    changed = true;
                }
                if (changed && marked_parts) {
                    // The part's nodes in the audio event list still carry the old ids, so they
                    // are taken out and added again.
                    remove_part_audio_events(part);
                    add_part_audio_events(part);
                }
            });
            if (marked_parts) {
                recount_audio_uses();
                notify_devices_song_changed();
            }
        }
    }
    if (held_table.key == key) held_table = PathTable{};
    audio_links.mark_pool_windows_changed(key);
}

bool passes_ids(const AudioSegment* s, const void* context)
{
    // The context must be the vector of ids that write_part_pool passes; the cast cannot check it.
    const auto* ids = static_cast<const std::vector<int16_t>*>(context);
    return std::find(ids->begin(), ids->end(), s->id) != ids->end();
}

}  // namespace

// ---- images

void file_to_image(const AudioFileRecord& f, uint8_t* image)
{
    // Bytes 0-11, 34-37 and 124-127 stay zero, because the record holds pointers there that mean
    // nothing in a file. The byte order differs between fields, so each put has to match its get
    // in image_to_file.
    std::memset(image, 0, kStoredFileImage);
    put_le32(image + 12, f.reserved12);
    image[16] = uint8_t(f.key16);
    image[17] = f.flags;
    put_be16(image + 18, uint16_t(f.use_count));
    put_be32(image + 20, uint32_t(f.length));
    put_be32(image + 24, f.modified);
    // Stored low byte first, unlike the counts around it: channel 258 becomes the bytes 2 and 1.
    image[28] = uint8_t(f.record_channel);
    image[29] = uint8_t(uint16_t(f.record_channel) >> 8);
    put_be32(image + 30, uint32_t(f.time_offset));
    image[38] = f.flags2;
    image[39] = f.recording;
    std::memcpy(image + 40, f.reserved40, sizeof f.reserved40);
    // The first four reserved bytes are stored in reverse. image_to_file reverses them again, so
    // reading and writing back gives the same bytes.
    std::reverse(image + 40, image + 44);
    std::memcpy(image + 46, f.name, sizeof f.name);
    std::memcpy(image + 78, f.cleared78, sizeof f.cleared78);
    std::memcpy(image + 86, f.reserved86, sizeof f.reserved86);
    put_le32(image + 128, f.description_tag);
    put_le32(image + 132, f.data_offset);
    put_le32(image + 136, f.format);
    put_le32(image + 140, uint32_t(f.rate));
    std::memcpy(image + 144, f.reserved144, sizeof f.reserved144);
}

void image_to_file(const uint8_t* stored, int32_t bytes, AudioFileRecord& f)
{
    uint8_t image[kStoredFileImage] = {};
    // Fields beyond the given number of bytes read as zero, so short images are accepted. The
    // links, path and overview pointer of the record are left as the caller had them.
    std::memcpy(image, stored, size_t(std::clamp(bytes, 0, kStoredFileImage)));
    f.reserved12 = get_le32(image + 12);
    f.key16 = int8_t(image[16]);
    f.flags = image[17];
    f.use_count = int16_t(get_be16(image + 18));
    f.length = int32_t(get_be32(image + 20));
    f.modified = get_be32(image + 24);
    f.record_channel = int16_t(image[28] | image[29] << 8);
    f.time_offset = int32_t(get_be32(image + 30));
    f.flags2 = image[38];
    f.recording = image[39];
    std::reverse(image + 40, image + 44);
    std::memcpy(f.reserved40, image + 40, sizeof f.reserved40);
    std::memcpy(f.name, image + 46, sizeof f.name);
    // The stored name may fill all 32 bytes; the last one is forced to 0 to keep the text
    // terminated.
    f.name[kFileNameChars] = 0;
    std::memcpy(f.cleared78, image + 78, sizeof f.cleared78);
    std::memcpy(f.reserved86, image + 86, sizeof f.reserved86);
    f.description_tag = get_le32(image + 128);
    f.data_offset = get_le32(image + 132);
    f.format = get_le32(image + 136);
    f.rate = int32_t(get_le32(image + 140));
    std::memcpy(f.reserved144, image + 144, sizeof f.reserved144);
}

void segment_to_image(const AudioSegment& s, uint8_t* image)
{
    // The places of the three links, bytes 0-7 and 12-15, stay zero.
    std::memset(image, 0, kStoredSegmentImage);
    put_be32(image + 8, uint32_t(s.length_ticks));
    image[16] = s.key;
    image[17] = s.flags;
    put_be16(image + 18, uint16_t(s.use_count));
    put_be16(image + 20, uint16_t(s.id));
    put_be32(image + 22, uint32_t(s.start));
    put_be32(image + 26, uint32_t(s.end));
    put_be32(image + 30, uint32_t(s.rate));
    put_be16(image + 34, uint16_t(s.partner));
    image[36] = s.reserved36;
    std::memcpy(image + 37, s.name, sizeof s.name);
    std::memcpy(image + 48, s.name_extra, sizeof s.name_extra);
    put_be32(image + 56, uint32_t(s.time_offset));
    put_be32(image + 60, uint32_t(s.level));
}

void image_to_segment(const uint8_t* stored, int32_t bytes, AudioSegment& s)
{
    uint8_t image[kStoredSegmentImage] = {};
    // Leaves next, back and file untouched but does overwrite the id, so a caller that has given
    // the segment its own id must put it back.
    std::memcpy(image, stored, size_t(std::clamp(bytes, 0, kStoredSegmentImage)));
    s.length_ticks = int32_t(get_be32(image + 8));
    s.key = image[16];
    s.flags = image[17];
    s.use_count = int16_t(get_be16(image + 18));
    s.id = int16_t(get_be16(image + 20));
    s.start = int32_t(get_be32(image + 22));
    s.end = int32_t(get_be32(image + 26));
    s.rate = int32_t(get_be32(image + 30));
    s.partner = int16_t(get_be16(image + 34));
    s.reserved36 = image[36];
    std::memcpy(s.name, image + 37, sizeof s.name);
    std::memcpy(s.name_extra, image + 48, sizeof s.name_extra);
    s.time_offset = int32_t(get_be32(image + 56));
    s.level = int32_t(get_be32(image + 60));
}

// ---- device kinds

int16_t device_kind_compatibility(int16_t a, int16_t b)
{
    if (a == b) return 0;
    // The order matters: a is the device that receives and b the one the data was stored for.
    // Kinds 1 and 6 convert both ways and 4 converts into either, but nothing converts into 4, so
    // (1, 4) gives 1 and (4, 1) gives -1.
    if ((a == 1 && b == 6) || (a == 6 && b == 1) || (a == 1 && b == 4) || (a == 6 && b == 4)) return 1;
    return -1;
}

void convert_file_record_kind(uint8_t* image, int16_t key)
{
    // The kind sits in bits 4 to 6 of the key byte: 0x40 gives 4. Other kinds only need the new
    // key, while the fields of a kind-4 record are reset below.
    const int16_t from = int16_t((image[16] >> 4) & 0x07);
    if (from != 4) {
        image[16] = uint8_t(key << 4);
        return;
    }
    const uint8_t stereo_bit = key == 1 ? image[107] & 0x01 : image[104] & 0x01;
    std::memset(image + 18, 0, 2);    // use count
    std::memset(image + 28, 0, 2);    // recording channel
    std::memset(image + 30, 0, 4);    // time offset
    std::memset(image + 34, 0, 4);    // name slot
    image[39] = 0;                    // recording state
    std::memset(image + 40, 0, 6);    // the values at 40 and 42
    // The display name can be wiped here because commit_body has worked out the file's path before
    // converting.
    std::memset(image + 46, 0, kFileNameChars + 1);
    image[16] = uint8_t(key << 4);
    image[38] &= uint8_t(~(kFileReopened | kFileOverviewStale));
    // new_pool_file clears kFileOpen again when it makes a record from this image; kEntryUnused
    // stays set.
    image[17] |= uint8_t(kFileOpen | kEntryUnused);
    if (stereo_bit != 0) image[38] |= kFileStereo;
}

// ---- the pool

void clear_pool_for_loading()
{
    // The play lists go empty first: without an arrangement (at quit) the song-changed notice
    // below rebuilds nothing, and a later locate would feed from the freed segments.
    rebuild_play_list_heads();
    while (get_audio_file_list() != nullptr) delete_audio_file_and_segments(get_audio_file_list());
    // The ids are reset only after all files and their segments have been deleted.
    reset_segment_ids();
    flush_audio_list_nodes();
    audio_links.empty_sequencer_record_list();
    reset_channel_players(-1);
    notify_devices_song_changed();
}

std::vector<uint8_t> device_settings_image(int16_t key)
{
    auto it = settings_images.find(key);
    if (it != settings_images.end()) return it->second;
    // A device without stored settings gets an image of zeros that names only its key.
    std::vector<uint8_t> image(kDeviceSettingsImage, 0);
    put_be16(image.data() + kSettingsKeyOffset, uint16_t(key));
    return image;
}

// ---- readers

int16_t read_pool_file_bytes(const uint8_t* bytes, int32_t size, int16_t key)
{
    PoolInput in(bytes, size_t(std::max(size, 0)));
    PoolContainer c;
    if (!take_pool_container(in, c)) return 0;
    // The answer 1 means the container was well formed. commit_body may still have left the body
    // out.
    commit_body(c.body, key, version_mode(c.header.version));
    return 1;
}

int16_t load_pool_file(int16_t key)
{
    char chosen[kSongPathLength + 1] = {};
    if (choose_song_file(chosen, "*.pol", get_audio_text(kTextPoolFileTitle)) == 0) return 0;
    std::snprintf(song_file_path, sizeof song_file_path, "%s", chosen);
    if (open_song_file(false, 0) == 0) return -1;
    if (open_file_stream(0) == 0) {
        close_file_stream();
        close_song_file();
        return 0;
    }
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> piece(kFileStreamBufferSize);
    for (;;) {
        const int32_t n = read_file_stream(piece.data(), int32_t(piece.size()));
        // A negative result counts as no bytes. A file that fills the last buffer exactly is ended
        // by one more read, which brings nothing.
        append(bytes, piece.data(), size_t(std::max(n, 0)));
        if (n < int32_t(piece.size())) break;
    }
    // The bytes are all in memory and both the stream and the file are closed before the pool is
    // touched.
    close_file_stream();
    close_song_file();
    return read_pool_file_bytes(bytes.data(), int32_t(bytes.size()), key);
}

int16_t read_song_path_table(int32_t size)
{
    if (first_device(0) == nullptr) return 0;
    if (size <= 0) {
        // An empty table chunk drops a table held from before, so its paths cannot reach the files
        // of this song.
        held_table = PathTable{};
        return 1;
    }
    std::vector<uint8_t> table(static_cast<size_t>(size));
    if (read_file_stream(table.data(), size) != size) return 0;
    std::vector<std::string> paths;
    if (!parse_path_table(table.data(), table.size(), paths)) {
        show(kTextDamagedPool);
        return 0;
    }
    hold_path_table(std::move(paths));
    return 1;
}

int16_t read_song_pool_bytes(const uint8_t* bytes, int32_t size)
{
    PoolInput in(bytes, size_t(std::max(size, 0)));
    SongPool pool;
    const int16_t parsed = parse_song_pool(in, pool);
    if (parsed == 0) return 0;
    if (parsed < 0) {
        show(kTextDamagedPool);
        return 0;
    }
    // The present pool is cleared only once the new one has been parsed whole, so damaged data
    // leaves it in place.
    clear_pool_for_loading();
    return apply_song_pool(pool);
}

// Reads the "A100" chunk's bytes: false when they do not start with "ASET" (the stream is
// then put back where it was).
bool take_song_pool(int32_t size, int16_t& chunks)
{
    chunks = 0;
    if (size < 0) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    const int32_t got = read_file_stream(bytes.data(), size);
    if (got < 4 || get_be32(bytes.data()) != kTagSettings) {
        unread_file_stream(got);
        return false;
    }
    // Once the tag has matched, the chunk counts as taken even if it is cut short; the pool then
    // stays as it was and the warning is shown.
    chunks = got == size ? read_song_pool_bytes(bytes.data(), size) : 0;
    if (got != size) show(kTextDamagedPool);
    return true;
}

int16_t read_song_pool(int32_t size)
{
    int16_t chunks = 0;
    take_song_pool(size, chunks);
    return chunks;
}

int16_t read_part_pool(int16_t arrangement, int16_t marked_parts, int16_t by_path)
{
    // A part's container is read straight from the open file stream, because its total length is
    // not given.
    PoolInput in;
    PoolContainer c;
    if (!take_pool_container(in, c)) return 0;
    if (version_mode(c.header.version) >= 0) merge_part_body(c.body, arrangement, marked_parts != 0, by_path != 0);
    else held_table = PathTable{};
    return 1;
}

bool read_pool_song_chunk(const SongChunkHeader& header, int16_t)
{
    // Count times size is taken in 64 bits and checked against the limit before it is narrowed to
    // 32.
    const int64_t size = int64_t(std::max<int16_t>(header.count, 0)) * header.size;
    if (size < 0 || size > kLargestChunkBody) return false;
    if (header.tag == kTagPathTable) {
        read_song_path_table(int32_t(size));
        return true;
    }
    int16_t chunks = 0;
    return header.tag == kTagSongPool && take_song_pool(int32_t(size), chunks);
}

// ---- writers

void write_song_pool()
{
    const DeviceRecord* first = first_device(0);
    if (first == nullptr) return;
    std::vector<std::string> paths;
    std::vector<uint8_t> pool;
    std::vector<uint8_t> settings;
    int32_t devices = 0;
    for (DeviceRecord* d = first_device(0); d != nullptr; d = d->next, ++devices) {
        const std::vector<uint8_t> image = device_settings_image(d->key);
        append(settings, image.data(), image.size());
    }
    append_header(pool, kTagSettings, kVersionCurrent, devices, kDeviceSettingsImage);
    append(pool, settings.data(), settings.size());
    for (DeviceRecord* d = first_device(0); d != nullptr; d = d->next) {
        bool has_files = false;
        for (AudioFileRecord* f = get_audio_file_list(); f != nullptr && !has_files; f = f->next) has_files = file_device_key(f) == d->key;
        // The first device gets a body even without files; other devices only when the pool has
        // files of theirs.
        if (!has_files && d != first) continue;
        std::vector<std::string> device_paths;
        const std::vector<uint8_t> body = body_bytes(d->key, nullptr, nullptr, device_paths);
        // Only the first device's paths go into the table, because hold_path_table gives the table
        // to that device on reading.
        if (d == first) paths = device_paths;
        append_header(pool, kTagBody, kVersionCurrent, 1, kPoolBodyHeader);
        append(pool, body.data(), body.size());
        std::vector<uint8_t> recording;
        int32_t channels = 0;
        for (AudioChannelRecord* c = first_audio_channel(); c != nullptr; c = c->next) {
            if (c->key != d->key) continue;
            char text[kChannelRecordText] = {};
            if (c->folder != nullptr && c->folder->buffer != nullptr) {
                const char* part = path_file_part(c->folder->buffer);
                // One character less than the field is copied into the zeroed text, so a long
                // folder name is cut and stays terminated.
                std::strncpy(text, part, kChannelRecordText - 1);
            }
            append(recording, text, kChannelRecordText);
            append16(recording, uint16_t(c->values[0]));
            append16(recording, uint16_t(c->recordWord));
            ++channels;
        }
        append_header(pool, kTagRecording, kVersionCurrent, channels, kChannelRecordText + 4);
        append(pool, recording.data(), recording.size());
        const std::vector<uint8_t> data = device_data_bytes(d);
        append_header(pool, kTagDeviceData, kVersionCurrent, 1, int32_t(data.size()));
        append(pool, data.data(), data.size());
    }
    append_header(pool, kTagEnd, kVersionCurrent, 0, 0);
    // The path table goes out ahead of the pool, because the reader must already hold it when the
    // bodies are entered.
    write_song_chunk_bytes(kTagPathTable, path_table_bytes(paths));
    write_song_chunk_bytes(kTagSongPool, pool);
}

void write_device_data_chunk()
{
    std::vector<uint8_t> out;
    const std::vector<uint8_t> data = device_data_bytes(first_device(0));
    append_header(out, kTagDeviceData, kVersionCurrent, 1, int32_t(data.size()));
    append(out, data.data(), data.size());
    write_file_stream(out.data(), int32_t(out.size()));
}

void write_part_pool(const std::vector<int16_t>& ids)
{
    const DeviceRecord* first = first_device(0);
    const int16_t key = first != nullptr ? first->key : kAudioDeviceKey;
    std::vector<std::string> paths;
    // Only segments with one of the given ids are written, and files left without a segment are
    // dropped along with their paths.
    const std::vector<uint8_t> body = body_bytes(key, passes_ids, &ids, paths);
    const std::vector<uint8_t> out = pool_container(paths, body);
    write_file_stream(out.data(), int32_t(out.size()));
}

void write_pool_file(int16_t key)
{
    std::vector<std::string> paths;
    const std::vector<uint8_t> body = body_bytes(key, nullptr, nullptr, paths);
    // The same container as for a part but without a filter, so one parser reads both.
    const std::vector<uint8_t> out = pool_container(paths, body);
    write_file_stream(out.data(), int32_t(out.size()));
}
