/*
 * Builds, stores, loads and draws reduced peak arrays that stand in for full audio when a waveform
 * is shown. Requests enter through overview_message: a building open allocates the arrays on the
 * file record, added sample blocks fill them at the handle's moving position, and closing writes
 * them to disk; a later load brings them back and range requests hand out pointers into them. The
 * arrays belong to the file record, and the handles only refer to that record. The users count
 * covers open handles and must be zero before a building open may replace the arrays.
 */
#include "audio/files/overview_files.h"

#include <algorithm>
#include <cstring>

#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/files/audio_files.h"
#include "audio/pool/audio_pool.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "services/files.h"
#include "services/memory.h"
#include "shell/devices/device_registry.h"

namespace {

constexpr int32_t kFramesPerEntry = 256;
constexpr int32_t kOverviewHeader = 14;
constexpr int kColorWindow = 5;

// The extra two bytes hold the entry of an unfinished last block. 1000 frames give 3 full blocks,
// so 2 x 3 + 2 = 8 bytes or four entries; 512 frames give 6 bytes, whose last entry stays zero. A
// negative count is treated as 0.
int32_t channel_bytes(int32_t frames)
{
    return 2 * (std::max(frames, 0) / kFramesPerEntry) + 2;
}

// Both extremes start at 0, so a block lying wholly above or below zero still spans the zero line.
// A maximum of 4660 (0x1234) and a minimum of -300 give 0x12 and 0xFE, packed as 0x12FE. The
// stride steps over the other channel in interleaved stereo.
uint16_t peak_entry(const int16_t* samples, int32_t count, int32_t stride)
{
    int32_t high = 0;
    int32_t low = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t v = samples[i * stride];
        high = std::max(high, v);
        low = std::min(low, v);
    }
    return static_cast<uint16_t>((high & 0xFF00) | ((low >> 8) & 0xFF));
}

void put_entry(uint8_t* at, uint16_t entry)
{
    at[0] = static_cast<uint8_t>(entry);
    at[1] = static_cast<uint8_t>(entry >> 8);
}

void overview_path(AudioFileRecord* file, char* path)
{
    get_audio_file_path(file, path);
    path_set_extension(path, ".ovw");
}

OverviewData* overview_of(AudioFileRecord* file)
{
    return static_cast<OverviewData*>(file->overview);
}

// Any number of handles may read one overview, but building needs it to have no users, because the
// old block is freed. The handle returns to the pool on every failing path once it has been taken.
int32_t open_handle(DeviceMessage* m)
{
    int16_t channel = arg16(*m, kMessageArgument);
    int16_t mode = arg16(*m, kMessageArgument + 2);
    auto* file = static_cast<AudioFileRecord*>(arg_pointer(*m, kMessageArgument + 4));
    auto* handle = static_cast<OverviewHandle*>(take_overview_handle());
    if (handle == nullptr || file == nullptr) {
        give_back_overview_handle(handle);
        return 0;
    }
    *handle = OverviewHandle{file, channel, mode, 0};
    OverviewData* data = overview_of(file);
    bool ok = false;
    if (mode == 1 && (data == nullptr || data->users == 0)) {
        Mfree(data);
        // The size is fixed here from the file's present length; frames added beyond it are
        // dropped by add_overview_samples. Channel 3 asks for both arrays. The old block is
        // already gone, so a failed allocation leaves the file with a null overview.
        data = alloc_overview(file->length, channel == 3 ? 1 : 0);
        file->overview = data;
        ok = data != nullptr;
    } else if (mode == 0) {
        ok = data != nullptr;
    }
    if (!ok) {
        give_back_overview_handle(handle);
        return 0;
    }
    // Counted only after every check has passed, since close_handle takes off exactly one for each
    // opened handle.
    ++data->users;
    put_arg_pointer(*m, kMessagePathWord, handle);
    return 1;
}

int32_t close_handle(DeviceMessage* m)
{
    auto* handle = static_cast<OverviewHandle*>(arg_pointer(*m, kMessagePathWord));
    if (handle == nullptr) return 0;
    OverviewData* data = overview_of(handle->file);
    // The overview may have been freed by kMsgFreeOverview while this handle was open; then there
    // is nothing to write or count down, but the handle still goes back.
    if (data != nullptr) {
        if (handle->mode == 1) {
            char path[kPathBufferSize];
            overview_path(handle->file, path);
            write_overview_file(path, data, handle->file->length);
        }
        --data->users;
    }
    give_back_overview_handle(handle);
    return 1;
}

int32_t get_range(DeviceMessage* m)
{
    auto* handle = static_cast<OverviewHandle*>(arg_pointer(*m, kMessagePathWord));
    int32_t first = arg32(*m, kMessageArgument);
    int32_t count = arg32(*m, kMessageArgument + 4);
    // The answer shares the message slots with the request, so the count is read out first.
    // Clearing them now means every failing return leaves a null pointer and a zero count.
    put_arg_pointer(*m, kMessageArgument + 8, nullptr);
    put_arg32(*m, kMessageArgument + 4, 0);
    OverviewData* data = handle != nullptr ? overview_of(handle->file) : nullptr;
    if (data == nullptr || (handle->file->flags & kFileOverview) == 0 || first < 0 || count < 0) return 0;
    int32_t offset = first / kFramesPerEntry * 2;
    if (offset >= data->bytes_per_channel) return 0;
    // The sum is taken in 64 bits because first and count can each be near the 32-bit limit. With
    // 8 bytes per channel, first 512 and count 2000, the offset is 4 and the end would be byte 18,
    // so count becomes (8 - 4) x 256 / 2 = 512 frames.
    if ((int64_t{first} + count) / kFramesPerEntry * 2 > data->bytes_per_channel)
        count = (data->bytes_per_channel - offset) * kFramesPerEntry / 2;
    uint8_t* channel = handle->channel == 2 ? data->second : data->first;
    if (channel == nullptr) return 0;
    put_arg_pointer(*m, kMessageArgument + 8, channel + offset);
    put_arg32(*m, kMessageArgument + 4, count);
    return 1;
}

int32_t load_overview(DeviceMessage* m)
{
    auto* file = static_cast<AudioFileRecord*>(arg_pointer(*m, kMessagePathWord));
    char* path = take_path_buffer();
    if (path == nullptr) return 0;
    overview_path(file, path);
    // The present overview is replaced only after the file has been read completely, so a failed
    // load leaves it and the flags as they were.
    OverviewData* data = read_overview_file(path, (file->flags2 & kFileStereo) != 0 ? 1 : 0);
    give_back_path_buffer(path);
    if (data == nullptr) return 0;
    Mfree(file->overview);
    file->overview = data;
    // get_range refuses to answer until this flag is set.
    file->flags |= kFileOverview;
    file->flags2 = static_cast<uint8_t>(file->flags2 & ~kFileOverviewStale);
    return 1;
}

} // namespace

OverviewData* alloc_overview(int32_t frames, int16_t stereo)
{
    int32_t bytes = channel_bytes(frames);
    // Structure and arrays share one block, so a single Mfree releases everything. The sum is
    // 64-bit and checked against the largest int32_t because Malloc is given a 32-bit size.
    int64_t size = int64_t{sizeof(OverviewData)} + int64_t{bytes} * (stereo != 0 ? 2 : 1) + 4;
    if (size > 0x7FFFFFFF) return nullptr;
    auto* data = static_cast<OverviewData*>(Malloc(static_cast<int32_t>(size)));
    if (data == nullptr) return nullptr;
    std::memset(data, 0, static_cast<size_t>(size));
    data->frames_per_entry = kFramesPerEntry;
    data->bytes_per_channel = bytes;
    data->first = reinterpret_cast<uint8_t*>(data + 1);
    data->second = stereo != 0 ? data->first + bytes : nullptr;
    data->entry_kind = 1;
    return data;
}

OverviewData* read_overview_file(const char* path, int16_t stereo)
{
    int descriptor = file_open(path, 0);
    if (descriptor < 0) return nullptr;
    OverviewData* data = nullptr;
    uint8_t header[kOverviewHeader];
    // Header fields are big-endian, unlike the entries after them. They do not record the channel
    // count, so the caller's stereo argument decides how many arrays are expected.
    if (file_read(descriptor, kOverviewHeader, header) == kOverviewHeader && get_be16(header) == 1 &&
        get_be32(header + 2) == kOverviewHeader && get_be32(header + 6) == kFramesPerEntry) {
        int32_t frames = static_cast<int32_t>(get_be32(header + 10));
        // The stored length must fit the file before anything is allocated for it.
        int64_t needed = int64_t{kOverviewHeader} + int64_t{channel_bytes(frames)} * (stereo != 0 ? 2 : 1);
        // A stereo file of 1000 frames needs 14 + 2 x 8 = 30 bytes. The sign test is separate
        // because channel_bytes turns a negative count into a small valid size.
        if (frames >= 0 && needed <= file_size(path)) data = alloc_overview(frames, stereo);
        if (data != nullptr) {
            int32_t bytes = data->bytes_per_channel;
            if (file_read(descriptor, bytes, data->first) != bytes ||
                (stereo != 0 && file_read(descriptor, bytes, data->second) != bytes)) {
                Mfree(data);
                data = nullptr;
            }
        }
    }
    file_close(descriptor);
    return data;
}

int16_t write_overview_file(const char* path, const OverviewData* overview, int32_t frames)
{
    int descriptor = file_create(path);
    if (descriptor < 0) return 0;
    uint8_t header[kOverviewHeader];
    put_be16(header, 1);
    put_be32(header + 2, kOverviewHeader);
    put_be32(header + 6, kFramesPerEntry);
    put_be32(header + 10, static_cast<uint32_t>(frames));
    // The arrays are written as long as the block holds them, whatever length is stored.
    int32_t bytes = std::min(channel_bytes(frames), overview->bytes_per_channel);
    bool whole = file_write(descriptor, kOverviewHeader, header) == kOverviewHeader &&
                 file_write(descriptor, bytes, overview->first) == bytes &&
                 (overview->second == nullptr || file_write(descriptor, bytes, overview->second) == bytes);
    file_close(descriptor);
    return whole ? 1 : 0;
}

int16_t rename_overview_file(char* old_path, char* new_path)
{
    path_set_extension(old_path, ".ovw");
    path_set_extension(new_path, ".ovw");
    return plat::fs::move_file(old_path, new_path) ? 1 : 0;
}

int16_t delete_overview_file(char* path)
{
    path_set_extension(path, ".ovw");
    if (!file_exists(path)) return 0;
    return file_delete(path) == 0 ? 1 : 0;
}

// Each call starts a new entry, and a short last block gets one of its own: 600 frames make blocks
// of 256, 256 and 88 and move the position by 6. Calls before the last should therefore bring
// multiples of 256 frames, or later entries no longer line up with the audio.
int32_t add_overview_samples(OverviewHandle* handle, const int16_t* samples, int32_t frames)
{
    if (handle->mode != 1) return 0;
    OverviewData* data = overview_of(handle->file);
    if (data == nullptr) return 0;
    // The block's layout, not the handle's channel, tells whether the input is interleaved stereo.
    int32_t stride = data->second != nullptr ? 2 : 1;
    for (int32_t start = 0; start < frames; start += kFramesPerEntry) {
        // Nothing is written past the block: entries beyond its arrays are dropped.
        if (handle->position < 0 || handle->position + 2 > data->bytes_per_channel) break;
        int32_t count = std::min(kFramesPerEntry, frames - start);
        const int16_t* block = samples + static_cast<size_t>(start) * stride;
        put_entry(data->first + handle->position, peak_entry(block, count, stride));
        if (stride == 2) put_entry(data->second + handle->position, peak_entry(block + 1, count, 2));
        handle->position += 2;
    }
    return handle->position * kFramesPerEntry;
}

void draw_overview(plat::gfx::DcId dc, plat::gfx::Rect rect, const uint8_t* entries, int32_t count)
{
    namespace gfx = plat::gfx;
    gfx::fill_rect(dc, rect, gfx::sys_color_brush(kColorWindow));
    int32_t half = (rect.bottom - rect.top) / 2;
    // Maps a magnitude of 0 to 128 to pixels as half x i / 128; with half 100, 64 gives 50. Index
    // 128 is needed because negating the lowest signed byte, -128, gives 128.
    int32_t height[129];
    for (int32_t i = 0, sum = 0; i <= 128; ++i, sum += half) height[i] = sum >> 7;
    int32_t width = rect.right - rect.left;
    if (width == 0) width = 1;
    int32_t middle = (rect.top + rect.bottom) / 2;
    // At least two bytes are examined, so a column sees a whole entry even when there are more
    // columns than entries.
    int32_t step = std::max(2, count / width + 1);
    for (int32_t x = 0; x < width; ++x) {
        // Rounded down to an even offset so that a column starts on an entry. For 1000 bytes over
        // 300 columns, column 1 gets 3, rounded to 2, and examines bytes 2 to 5.
        int32_t offset = static_cast<int32_t>(int64_t{count} * x / width) & ~1;
        int32_t largest = 0;
        int32_t smallest = 0;
        for (int32_t i = offset; i < offset + step && i < count; ++i) {
            // Maximum bytes are 0 to 127 and minimum bytes -128 to 0, so the sign alone sorts them
            // and the byte order within an entry does not matter here.
            int32_t v = static_cast<int8_t>(entries[i]);
            largest = std::max(largest, v);
            smallest = std::max(smallest, -v);
        }
        gfx::move_to(dc, {rect.left + x, middle - height[std::min(largest, 128)]});
        gfx::line_to(dc, {rect.left + x, middle + height[std::min(smallest, 128)]});
    }
}

int32_t overview_message(DeviceMessage* m)
{
    // The slot holds a handle only for some codes; kMsgLoadOverview finds a file record there, so
    // the pointer must not be used before the code is known.
    auto* handle = static_cast<OverviewHandle*>(arg_pointer(*m, kMessagePathWord));
    switch (m->code) {
    case kMsgLoadOverview: return load_overview(m);
    case kMsgOpenOverview: return open_handle(m);
    case kMsgSeekOverview:
        if (handle == nullptr) return 0;
        // One two-byte entry covers 256 frames, hence 128 frames per byte: 512 becomes position 4.
        handle->position = arg32(*m, kMessageArgument) / 128;
        return 1;
    case kMsgAddOverviewFrames: {
        if (handle == nullptr) return 0;
        int32_t position = add_overview_samples(handle, static_cast<const int16_t*>(arg_pointer(*m, kMessageArgument)),
                                                arg32(*m, kMessageArgument + 8));
        // A position of 0 is also possible while building, so the mode decides between failure and
        // success.
        if (handle->mode != 1) return 0;
        put_arg32(*m, kMessageArgument + 8, position);
        return 1;
    }
    case kMsgOverviewPeaks: return get_range(m);
    case kMsgCloseOverview: return close_handle(m);
    case kMsgFinishOverview: return 1;
    case kMsgFreeOverview: {
        auto* file = static_cast<AudioFileRecord*>(arg_pointer(*m, kMessageArgument + 4));
        if (file == nullptr) return 0;
        Mfree(file->overview);
        // Pointer and flag are cleared together; handles still open then find a null overview
        // instead of freed memory.
        file->overview = nullptr;
        file->flags = static_cast<uint8_t>(file->flags & ~kFileOverview);
        return 1;
    }
    case kMsgOverviewFlags: {
        OverviewData* data = handle != nullptr ? overview_of(handle->file) : nullptr;
        return data != nullptr ? data->entry_kind : 0;
    }
    default: return 0;
    }
}
