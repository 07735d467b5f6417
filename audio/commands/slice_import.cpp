/*
 * Turns the slice table stored in an audio file into song events or a preview play list. Both
 * paths decode the block with read_slices, which finds or makes the segments, and then walk the
 * slices up to the first one without a segment. The import puts one event per slice into a copy of
 * the track, spreading overlapping slices over neighbouring channels; the preview links nodes for
 * the slices and the silences between them. Decoding swaps the block's bytes in place, so a loaded
 * block serves one decoding. The drop position and the dialog's values travel through file-level
 * variables that are set only for the length of one call.
 */
#include "audio/commands/slice_import.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "audio/files/aiff_files.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/commands/audio_import.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/audio_records.h"
#include "audio/tracks/channel_records.h"
#include "audio/tracks/channel_usage.h"
#include "audio/commands/import_parts.h"
#include "audio/system/tick_conversion.h"
#include "audio/commands/track_import.h"
#include "services/memory.h"
#include "shell/devices/device_registry.h"
#include "shell/dialogs/dialogs.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/parts.h"
#include "song/model/records.h"

// Both values are zero-based: a first of 0 is the lowest channel, and an extra of 2 means three
// channels.
int16_t (*ask_slice_channels)(int16_t* first, int16_t* extra) = ask_slice_channels_dialog;
// Not owned: it points at the caller's list, which has to pass through free_slice_play_list before
// it goes away.
SlicePlayList* current_slice_play_list = nullptr;

namespace {

constexpr int16_t kAudioKey = 6;
constexpr const char* kSliceTrackName = "SLICEWISE";
// Also the ceiling of the overlap count, so at most eight channels are proposed.
constexpr int kOverlapWindow = 7;

// first and length are frames of the file; position stays in the table's 960ths until slice_ticks
// converts it.
struct Slice {
    int32_t first, length, position;
    AudioSegment* segment;
};

int32_t first_device_rate()
{
    // The fallback keeps a missing device or a rate of zero out of the tick and sample
    // conversions.
    const DeviceRecord* device = find_device(-1);
    return device != nullptr && device->sampleRate > 0 ? device->sampleRate : 44100;
}

// The product is formed in 64 bits because a large position times 384 would overflow 32. A
// position of 240 gives 96 ticks; fractions are dropped, so 1 gives 0.
int32_t slice_ticks(int32_t position) { return static_cast<int32_t>(int64_t{position} * 384 / 960); }

// The entries of the block that lie inside it, turned to machine order in place, each with
// the segment found or made for it (null from the first that could not be had on), and the
// largest number of earlier slices (of the last seven) still sounding where one starts.
std::vector<Slice> read_slices(AudioFileRecord* file, uint8_t* block, int32_t size, int32_t position, int16_t* overlap)
{
    std::vector<Slice> slices;
    *overlap = 0;
    const int32_t rate = first_device_rate();
    // Start and end ticks of the last seven slices, oldest first. The zeroed pairs are empty
    // ranges and count for nothing, even for a slice starting at 0.
    int32_t window[kOverlapWindow][2] = {};
    // Once false it stays false: later slices get no segment but still count towards the overlap.
    bool made = true;
    for (const SliceEntry& entry : read_slice_entries(block, size)) {
        // A damaged entry's length or end beyond the frames a file can have is cut there.
        const int32_t length = static_cast<int32_t>(std::clamp<int64_t>(entry.length, 0, int64_t{0x7FFFFFFF} - std::max(0, entry.first)));
        Slice s{entry.first, length, entry.position, nullptr};
        const auto start = static_cast<int32_t>(std::min<int64_t>(int64_t{position} + slice_ticks(s.position), 0x7FFFFFFF));
        const auto end = static_cast<int32_t>(
            std::min<int64_t>(int64_t{start} + sample_length_in_ticks(start, s.length, rate), 0x7FFFFFFF));
        int16_t sounding = 0;
        // Ends are exclusive. With earlier slices at 0 to 100 and 50 to 200, one starting at 100
        // overlaps just the second, which gives 1.
        for (const auto& pair : window) sounding += pair[0] <= start && start < pair[1] ? 1 : 0;
        *overlap = std::max(*overlap, sounding);
        if (made) {
            // An existing segment of the same range is reused, so importing a table again, or a
            // table that repeats a range, adds no duplicates.
            s.segment = find_segment_by_range(file, s.first, s.first + s.length);
            if (s.segment == nullptr) {
                s.segment = add_audio_segment(file);
                if (s.segment != nullptr) {
                    s.segment->start = s.first;
                    s.segment->end = s.first + s.length;
                }
            }
            made = s.segment != nullptr;
        }
        // Drops the oldest pair and frees the last place for this slice; the two areas overlap,
        // hence memmove.
        std::memmove(window[0], window[1], sizeof window - sizeof window[0]);
        window[kOverlapWindow - 1][0] = start;
        window[kOverlapWindow - 1][1] = end;
        slices.push_back(s);
    }
    return slices;
}

// Without a channel usage record every channel is allowed.
bool allows(const TrackRecord* track, int16_t channel, bool stereo)
{
    return current_channel_usage == nullptr || channel_allows(current_channel_usage, track, channel, stereo) != 0;
}

} // namespace

std::vector<SliceEntry> read_slice_entries(uint8_t* block, int32_t size)
{
    std::vector<SliceEntry> entries;
    if (block == nullptr || size < kSliceTableCount + 2) return entries;
    const int32_t stated = get_be16(block + kSliceTableCount);
    const int32_t room = size >= kSliceTableFirst ? (size - kSliceTableFirst) / kSliceTableEntry : 0;
    // The stated count is not relied on: a block of 1040 bytes has room for (1040 - 1016) / 12 = 2
    // entries, even if it states 5.
    const int32_t n = std::min(stated, room);
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* at = block + kSliceTableFirst + i * kSliceTableEntry;
        uint32_t words[3];
        for (int w = 0; w < 3; ++w) words[w] = get_be32(at + 4 * w);
        // The swapped words replace the big-endian ones, so on a little-endian machine a second
        // pass over the same block would read wrong values.
        std::memcpy(at, words, sizeof words);
        entries.push_back({static_cast<int32_t>(words[0]), static_cast<int32_t>(words[1]), static_cast<int32_t>(words[2])});
    }
    return entries;
}

uint8_t* load_slice_table(AudioFileRecord* file, int32_t* size)
{
    *size = 0;
    if (file == nullptr) return nullptr;
    char path[kPathBufferBytes] = {};
    get_audio_file_path(file, path);
    int32_t position = -1;
    return read_loop_slice_block(path, &position, size);
}

// Loads the whole block just to see whether there is one; the result is not kept for the next
// call.
int16_t file_has_slice_table(AudioFileRecord* file)
{
    int32_t size = 0;
    uint8_t* block = load_slice_table(file, &size);
    if (block == nullptr) return 0;
    Mfree(block);
    return 1;
}

AudioSegment* find_segment_by_range(AudioFileRecord* file, int32_t first, int32_t end)
{
    for (AudioSegment* s = file != nullptr ? file->first_segment : nullptr; s != nullptr; s = s->next)
        if (s->start == first && s->end == end) return s;
    return nullptr;
}

int16_t import_slice_table(AudioFileRecord* file, uint8_t* block, int32_t size, int32_t position, TrackRecord* track)
{
    if (file == nullptr || refuses_import_part(track)) return 0;
    track = import_part_track(track, file, kAudioKey, kSliceTrackName);
    if (track == nullptr) return 0;
    int16_t overlap = 0;
    // Decoded before the channels are settled, because the overlap decides whether the user is
    // asked.
    const std::vector<Slice> slices = read_slices(file, block, size, position, &overlap);
    TrackRecord* part = copy_track_as_part(track);
    if (part == nullptr) return 0;
    int16_t base = part->channel;
    // Slices are spread only when the part has no channel of its own (-1) and some of them
    // overlap; otherwise overlap becomes 0 and they share one channel.
    if (base == -1 && overlap != 0) {
        int16_t first = 0, extra = overlap;
        if (ask_slice_channels(&first, &extra) != 1) {
            free_track_record(part);
            return 0;
        }
        base = first;
        overlap = extra;
    } else {
        overlap = 0;
    }
    if (base == -1) base = 0;
    if (!start_import_part(part, file, position)) {
        free_track_record(part);
        return 0;
    }
    const bool stereo = (file->flags2 & kFileStereo) != 0;
    // The highest channel offset; r runs through 0 to m and wraps. With m = 2 and base 4 the
    // slices take channels 4, 5, 6, 4 and so on.
    const int16_t m = overlap;
    int16_t r = 0;
    PackedEvent* at = part->data;
    for (const Slice& s : slices) {
        // read_slices leaves every slice after a failed one without a segment too, so nothing
        // usable follows.
        if (s.segment == nullptr) break;
        // Steps past refused channels. After m steps the one remaining offset is taken whether it
        // is allowed or not, so the search ends even when every channel is refused.
        if (m != 0)
            for (int tries = 0; !allows(part, static_cast<int16_t>(base + r), stereo) && tries < m; ++tries)
                if (++r > m) r = 0;
        const auto channel = static_cast<uint8_t>((m != 0 ? base + r : base) & 0x7F);
        // The song position went to start_import_part, so the event gets the slice's own ticks.
        // The last argument is the channel doubled with the top bit set: channel 3 gives 0x86.
        at = put_import_event(at, part, channel, slice_ticks(s.position), s.segment,
                              static_cast<uint8_t>(((base + r) * 2) | 0x80));
        if (at == nullptr) {
            // After start_import_part has succeeded the part is given up with free_part, before
            // that with free_track_record.
            free_part(part);
            return 0;
        }
        if (++r > m) r = 0;
    }
    return finish_import_part(part, at, track, true) ? 1 : 0;
}

namespace {
// importLoopFile takes only a track, so a drop hands its position over through these two.
bool g_position_given = false;
int32_t g_given_position = 0;
} // namespace

int16_t import_loop_slices_into_track(AudioFileRecord* file, uint8_t* slices, TrackRecord* track)
{
    const int32_t count = slices != nullptr ? get_be16(slices + kSliceTableCount) : 0;
    const int32_t position = g_position_given ? g_given_position : arrangement_link.song_position();
    // The size is worked out from the block's own count, 3 slices giving 1016 + 36 = 1052 bytes,
    // so the count must have been checked before. A null block passes as no entries.
    return import_slice_table(file, slices, kSliceTableFirst + count * kSliceTableEntry, position, track);
}

int16_t import_slice_file_command(ChildWindow* window, int16_t from_window)
{
    TrackRecord* target = nullptr;
    void* view = from_window != 0 && window != nullptr ? track_import_links.view_of_window(window) : nullptr;
    if (view != nullptr) {
        // The mouse is read before the import starts, as the pointer may move while a channel
        // dialog is open.
        target = track_import_links.track_under_mouse(view);
        g_given_position = track_import_links.mouse_position(view);
        g_position_given = true;
    }
    const int16_t answer = importLoopFile(target);
    // Cleared again so that the next import without a drop uses the song position.
    g_position_given = false;
    return answer;
}

int16_t import_segment_slices(AudioSegment* segment, TrackRecord* track, int32_t position)
{
    if (segment == nullptr || segment->file == nullptr) return 0;
    // Of 44100 frames a segment of 11025 just passes and one of 11024 does not; the product is 64
    // bits wide against overflow.
    if (int64_t{segment->end - segment->start} * 4 < segment->file->length) return 0;
    int32_t size = 0;
    uint8_t* block = load_slice_table(segment->file, &size);
    if (block == nullptr) return 0;
    import_slice_table(segment->file, block, size, position, track);
    Mfree(block);
    // Tells that a table was found, not that a part was made: a cancelled channel dialog also ends
    // here.
    return 1;
}

namespace {

// One-based values as the dialog shows them; items 10 and 20 point straight into this record.
struct ChannelDialog {
    ItemValueRecord first{1, 5, 1, 10, nullptr, nullptr};
    ItemValueRecord count{1, 5, 1, 10, nullptr, nullptr};
};
// The dialog callbacks receive only the window and an item, so they reach the values through this.
// It is valid only while run_dialog is running.
ChannelDialog* g_channels = nullptr;

void set_channel_limits(ChildWindow* w)
{
    const int32_t c = count_device_channels(-1);
    // Keeps first channel and count within the device together. With 8 channels, first 3 and count
    // 2, the count may rise to 6 and the first channel to 7; neither limit falls below 1.
    g_channels->count.maximum = std::max<int32_t>(1, c - (g_channels->first.value - 1));
    g_channels->first.maximum = std::max<int32_t>(1, c - g_channels->count.value + 1);
    if (w != nullptr) {
        set_item_maximum(w, 10, g_channels->first.maximum);
        set_item_maximum(w, 20, g_channels->count.maximum);
    }
}

int16_t channels_open(ChildWindow* w)
{
    set_channel_limits(w);
    return 1;
}

int16_t channels_item(ChildWindow* w, int16_t id)
{
    // A change to one value moves the limit of the other, so both are worked out again.
    if (id == 10 || id == 20) set_channel_limits(w);
    return id == 1 || id == 2 ? 0 : 1;
}

} // namespace

int16_t ask_slice_channels_dialog(int16_t* first, int16_t* extra)
{
    ChannelDialog d;
    d.first.value = *first + 1;
    d.count.value = *extra + 1;
    g_channels = &d;
    DialogItem items[6] = {
        {1, kItemPushButton, item_number(4099), kItemUp | kItemDefault, 0},
        {2, kItemPushButton, item_number(4243), kItemUp, 0},
        {10, kItemValueRight, nullptr, kItemUp, reinterpret_cast<intptr_t>(&d.first)},
        {20, kItemValueRight, nullptr, kItemUp, reinterpret_cast<intptr_t>(&d.count)},
        {30, kItemStaticText, item_number(4840), kItemUp, 0},
        {9999, kItemGroup, nullptr, kItemUp, 0},
    };
    const int16_t answer = run_dialog(kSliceChannelsTemplate, items, 6, channels_open, nullptr, channels_item, nullptr, nullptr);
    // With any other answer the caller's values stay as they were.
    if (answer == 1) {
        *first = static_cast<int16_t>(d.first.value - 1);
        *extra = static_cast<int16_t>(d.count.value - 1);
    }
    g_channels = nullptr;
    return answer;
}

// Overwrites the list without freeing nodes, so a list used before must first go through
// free_slice_play_list. Without a table it comes back empty and does not become the current one.
SlicePlayList* build_slice_play_list(SlicePlayList* list, AudioFileRecord* file)
{
    *list = SlicePlayList{};
    list->file = file;
    int32_t size = 0;
    uint8_t* block = load_slice_table(file, &size);
    if (block == nullptr) return list;
    current_slice_play_list = list;
    int16_t overlap = 0;
    const std::vector<Slice> slices = read_slices(file, block, size, 0, &overlap);
    const int32_t rate = first_device_rate();
    // Points at the place for the next node's address, so the first node needs no special case and
    // the chain is properly ended whenever the loop breaks off.
    SlicePlayNode** link = &list->first;
    for (size_t i = 0; i < slices.size() && slices[i].segment != nullptr; ++i) {
        const Slice& s = slices[i];
        auto* node = new (std::nothrow) SlicePlayNode{nullptr, 0, slice_ticks(s.position), s.segment->start,
                                                      s.segment->end, s.segment, 0};
        if (node == nullptr) break;
        node->samples = ticks_to_samples(node->ticks, rate);
        *link = node;
        link = &node->next;
        // The last usable slice plays to its full end, with neither gap nor cut.
        if (i + 1 >= slices.size() || slices[i + 1].segment == nullptr) continue;
        const int32_t next_ticks = slice_ticks(slices[i + 1].position);
        const int32_t d = ticks_to_samples(next_ticks, rate);
        const int32_t e = node->samples + node->end - node->first;
        // For a slice at sample 0 playing frames 1000 to 5000, e is 4000. If the next begins at
        // 6000, a gap of 2000 starts at 4000; if it begins at 3000, the node's end drops to 4000
        // while the segment keeps its range.
        if (d > e) {
            auto* gap = new (std::nothrow) SlicePlayNode{nullptr, -1, next_ticks, 0, d - e, nullptr, e};
            if (gap == nullptr) break;
            *link = gap;
            link = &gap->next;
        } else {
            node->end -= e - d;
        }
    }
    list->cursor = list->first;
    Mfree(block);
    return list;
}

void free_slice_play_list(SlicePlayList* list)
{
    if (list == nullptr) return;
    bool pooled = false;
    // Compares addresses only, so the file is not touched until it is known to be outside the
    // pool. A pooled file keeps its segments.
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) pooled = pooled || f == list->file;
    if (!pooled && list->file != nullptr)
        while (list->file->first_segment != nullptr) delete_audio_segment(list->file->first_segment);
    for (SlicePlayNode* n = list->first; n != nullptr;) {
        SlicePlayNode* next = n->next;
        delete n;
        n = next;
    }
    list->first = list->cursor = nullptr;
    // Another list that has become current in the meantime is left in place.
    if (current_slice_play_list == list) current_slice_play_list = nullptr;
}
