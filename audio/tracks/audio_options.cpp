/*
 * Keeps the audio settings that travel with a song, draws the audio controls by id, and holds
 * small shared tables for numbers, bitmaps and play ranges. The chunk handler ties the size, write
 * and read callbacks together, and all three must agree on one layout of id and value items.
 * Control drawing looks up an id in a fixed table and passes its bitmap or text to the drawing
 * helper for its kind. Play ranges are handed out as pointers to file-level storage, and the loop
 * range holds only what the last update_play_range stored.
 */
#include "audio/tracks/audio_options.h"

#include <algorithm>
#include <cstring>

#include "audio/audio_data_layer.h"
#include "audio/tracks/audio_events.h"
#include "audio/audio_links.h"
#include "audio/tracks/play_lists.h"
#include "audio/system/tick_conversion.h"
#include "sequencer/locate_cycle.h"
#include "shell/devices/device_registry.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "song/files/song_chunks.h"
#include "song/model/event_block.h"
#include "song/model/parts.h"
#include "song/model/arrangements.h"
#include "song/model/records.h"

AudioOptions audio_options;

namespace {

// Stores high bytes first whatever the machine's byte order, as the reader expects: id 3 with
// value 1 becomes 00 03 00 00 00 01.
void put_option_item(uint8_t* at, int16_t id, int32_t value)
{
    at[0] = uint8_t(uint16_t(id) >> 8);
    at[1] = uint8_t(id);
    for (int i = 0; i < 4; ++i) at[2 + i] = uint8_t(uint32_t(value) >> (24 - 8 * i));
}

double last_divisor = 0.0;
double last_reciprocal = 0.0;
// One bit per number, set while taken: 256 bytes hold 2048 numbers.
uint8_t free_numbers[256] = {};
AudioPlayRange loop_range{};
plat::gfx::GdiId audio_bitmaps[kAudioBitmaps] = {};
AudioPlayRange cycle_range{};

}  // namespace

// The registry is given this object's address, so it must stay alive while registered;
// unregistering passes the same address.
ChunkHandler audio_options_chunk{chunk_tag("A300"), 1, audio_options_chunk_size, write_audio_options_chunk,
                                 read_audio_options_chunk};

int audio_options_chunk_size(int16_t* flags, int16_t* count, int32_t* size)
{
    *flags = 0;
    *count = 1;
    *size = kAudioOptionsChunkBytes;
    return 0;
}

int write_audio_options_chunk(int16_t flag, uint8_t* buffer, int32_t size)
{
    // Clearing comes before the checks, so a refused call still leaves zeros in the buffer. The
    // size test keeps a negative size from turning into a huge size_t.
    if (size > 0) std::memset(buffer, 0, size_t(size));
    if (flag != 0 || size < kAudioOptionsChunkBytes) return 0;
    // The array index becomes the stored item id, so reordering these values would change the song
    // format. The last three items are written as zero and the reader skips them.
    const int32_t values[kAudioOptionItems] = {audio_option_8001(), overviews_enabled(), audio_options.option2,
                                               audio_options.preview_mode, audio_options.custom_preview, 0, 0, 0};
    for (int16_t id = 0; id < kAudioOptionItems; ++id) put_option_item(buffer + id * kAudioOptionItemBytes, id, values[id]);
    return 0;
}

// Items are matched by id, not by place, so an option absent from the chunk keeps its current
// value and unknown ids are ignored.
int read_audio_options_chunk(int16_t flag, int16_t flag2, uint8_t* buffer, int32_t size)
{
    if (flag != 0 || flag2 != 0 || buffer == nullptr) return 0;
    // The bound drops an incomplete item at the end instead of reading past the buffer.
    for (int32_t i = 0; i + kAudioOptionItemBytes <= size; i += kAudioOptionItemBytes) {
        const uint8_t* at = buffer + i;
        const auto id = int16_t(at[0] << 8 | at[1]);
        const auto value = int32_t(uint32_t(at[2]) << 24 | uint32_t(at[3]) << 16 | uint32_t(at[4]) << 8 | at[5]);
        switch (id) {
        case 0: set_audio_option_8001(int16_t(value != 0)); break;
        case 1: set_overviews_enabled(int16_t(value != 0)); break;
        case 2: audio_options.option2 = int16_t(value); break;
        case 3: audio_options.preview_mode = int16_t(value); break;
        case 4: audio_options.custom_preview = value; break;
        default: break;
        }
    }
    // Called once after the loop, so the listener sees all the restored options together.
    audio_links.audio_setup_changed();
    return 0;
}

void register_audio_options_chunk() { register_chunk_handler(&audio_options_chunk); }
void unregister_audio_options_chunk() { unregister_chunk_handler(&audio_options_chunk); }

// Multiplies by a remembered reciprocal, so a run of calls with the same divisor divides only
// once. For 3, 4 and 2 the reciprocal is 0.5 and the result 6.
double scaled_product(double a, double b, double c)
{
    if (c != last_divisor) {
        last_divisor = c;
        last_reciprocal = 1.0 / c;
    }
    return a * b * last_reciprocal;
}

// Gives the lowest free number from 1 to 2048, or 0 when all are taken. With the first nine taken,
// n reaches 9, which is bit 2 of byte 1, and 10 is returned. Numbers come back only all at once,
// through reset_free_numbers.
int16_t take_free_number()
{
    for (int16_t n = 0; n < 2048; ++n) {
        uint8_t& byte = free_numbers[n / 8];
        const auto bit = uint8_t(1u << (n % 8));
        if ((byte & bit) == 0) {
            byte |= bit;
            return int16_t(n + 1);
        }
    }
    return 0;
}

void reset_free_numbers() { std::memset(free_numbers, 0, sizeof free_numbers); }

// Overwrites the ids without deleting the old bitmaps, so free the table before loading it again.
void load_audio_bitmap_table()
{
    for (int16_t i = 0; i < kAudioBitmaps; ++i) audio_bitmaps[i] = load_bitmap(int16_t(kFirstAudioBitmap + i));
}

void free_audio_bitmap_table()
{
    for (plat::gfx::GdiId& b : audio_bitmaps) {
        if (b.v != 0) delete_gdi_object(b);
        // Clearing the id makes a second call harmless and lets audio_bitmap return an empty id
        // afterwards.
        b = plat::gfx::GdiId{};
    }
}

plat::gfx::GdiId audio_bitmap(int16_t index)
{
    return index >= 0 && index < kAudioBitmaps ? audio_bitmaps[index] : plat::gfx::GdiId{};
}

namespace {

enum class AudioControlKind { EditorBitmap, OwnBitmap, TitleFrame, SunkenFrame, Monitor, TextButton };
struct AudioControl {
    int16_t id;
    AudioControlKind kind;
    int16_t value;   // the bitmap or the text
};
// The kind decides how the value is read, and sunken frames ignore it. Rows need no order, since
// the lookup scans the whole table.
constexpr AudioControl kAudioControls[] = {
    {12002, AudioControlKind::EditorBitmap, 62}, {12004, AudioControlKind::EditorBitmap, 31},
    {12006, AudioControlKind::EditorBitmap, 33}, {12008, AudioControlKind::EditorBitmap, 34},
    {12020, AudioControlKind::EditorBitmap, 37}, {12052, AudioControlKind::TitleFrame, 20630},
    {12054, AudioControlKind::TitleFrame, 20627}, {12064, AudioControlKind::TitleFrame, 20655},
    {12066, AudioControlKind::SunkenFrame, 0},  {12074, AudioControlKind::SunkenFrame, 0},
    {12076, AudioControlKind::SunkenFrame, 0},  {12600, AudioControlKind::Monitor, 27},
    {16000, AudioControlKind::EditorBitmap, 57}, {16002, AudioControlKind::TitleFrame, 20719},
    {16004, AudioControlKind::TitleFrame, 20717}, {16006, AudioControlKind::TitleFrame, 20627},
    {16010, AudioControlKind::OwnBitmap, 64},   {16012, AudioControlKind::EditorBitmap, 31},
    {16014, AudioControlKind::OwnBitmap, 48},   {16016, AudioControlKind::OwnBitmap, 50},
    {16018, AudioControlKind::TitleFrame, 20618}, {16032, AudioControlKind::TitleFrame, 20618},
    {16020, AudioControlKind::EditorBitmap, 5}, {16022, AudioControlKind::EditorBitmap, 10},
    {16028, AudioControlKind::TextButton, 20968}, {16034, AudioControlKind::OwnBitmap, 63},
};
constexpr int16_t kAudioTextButtonWidth = 36;
constexpr int16_t kAudioTextButtonHeight = 18;

}  // namespace

// The face starts two pixels in from the left and top, and the bitmap is centred on it. A rect of
// 0, 0, 42, 32 with a 20 by 10 bitmap puts it at 12, 12, or 13, 13 when pressed.
void draw_audio_bitmap_button(plat::gfx::GdiId bitmap, const ClassicRect& rect, bool pressed)
{
    const ClassicRect face = classic_rect(rect.left + 2, rect.top + 2, rect.right, rect.bottom);
    fill_rect_face(face, false);
    int16_t size[2] = {};
    bitmap_size(bitmap, size);
    const int16_t shift = pressed ? 1 : 0;
    const auto x = int16_t(face.left + (face.right - face.left - size[0]) / 2 + shift);
    const auto y = int16_t(face.top + (face.bottom - face.top - size[1]) / 2 + shift);
    draw_bitmap_masked(bitmap, x, y, 0, 0, false);
    draw_edge3d(face, pressed);
}

void draw_audio_control(const ClassicRect& rect, int16_t id, bool pressed)
{
    const AudioControl* c = nullptr;
    for (const AudioControl& k : kAudioControls)
        if (k.id == id) c = &k;
    if (c == nullptr) return;
    switch (c->kind) {
    case AudioControlKind::EditorBitmap: audio_links.draw_editor_bitmap_button(audio_links.audio_control_bitmap(c->value), rect, pressed); break;
    case AudioControlKind::Monitor:
        // The pressed state is shown by the next bitmap, 28 instead of 27, so the button itself is
        // always drawn as not pressed.
        audio_links.draw_editor_bitmap_button(audio_links.audio_control_bitmap(int16_t(c->value + (pressed ? 1 : 0))), rect, false);
        break;
    case AudioControlKind::OwnBitmap: draw_audio_bitmap_button(audio_links.audio_control_bitmap(c->value), rect, pressed); break;
    case AudioControlKind::TitleFrame: draw_control_frame(rect, get_audio_text(c->value), kFramePopupField, 0); break;
    case AudioControlKind::SunkenFrame: draw_control_frame(rect, nullptr, kFrameTextField, 0); break;
    case AudioControlKind::TextButton:
        // Only the rect's top left corner counts here; the button has a fixed size.
        draw_button_face(classic_rect(rect.left, rect.top, rect.left + kAudioTextButtonWidth, rect.top + kAudioTextButtonHeight),
                         get_audio_text(c->value), kButtonControlFont | (pressed ? kButtonPressed : kButtonUp));
        break;
    }
}

// Gives all the new events one channel, chosen from those the track's other events leave unused.
// The new events must lie in the stream of `part`, where their continuation records are looked up.
// Returns 0 and changes nothing without a track, for another track class or for channel -1.
int16_t assign_free_audio_channel(TrackRecord* track, TrackRecord* part, const std::vector<PackedEvent*>& new_events)
{
    if (track == nullptr || track->track_class != kTrackClassAudio || track->channel == -1) return 0;
    uint32_t used = 0;
    for (TrackRecord* p = track->part_next; p != nullptr && is_part_record(p); p = p->part_next)
        for (PackedEvent* e = next_audio_event_record(nullptr, p); e != nullptr; e = next_audio_event_record(e, p)) {
            // The new events' present channels are about to be replaced, so they must not count as
            // used.
            if (std::find(new_events.begin(), new_events.end(), e) != new_events.end()) continue;
            if (const PackedEvent* c = audio_continuation(e, p); c != nullptr) used |= 1u << ((c->data1 >> 1) & 0x1F);
        }
    // Takes the lowest unused channel: with 0, 1 and 3 used, the search stops at 2. It ends at 31
    // at the latest, even if that one is used.
    int n = 0;
    while (n < 31 && (used & (1u << n)) != 0) ++n;
    if ((track->flags75 & 0x10) != 0) ++n;
    // Mask 0x41 keeps the stereo bit and bit 6, while bits 1-5 take the channel: 0x81 with channel
    // 5 becomes 0x8B.
    for (PackedEvent* e : new_events)
        if (PackedEvent* c = audio_continuation(e, part); c != nullptr)
            c->data1 = uint8_t((c->data1 & 0x41) | 0x80 | ((n & 0x1F) << 1));
    return 1;
}

// A key whose bit is set in loop_record_mask gets the loop range; any other key gets the cycle, or
// null when get_cycle_info returns 0. The cycle range is refilled on each such call, so an earlier
// pointer then shows the new values.
const AudioPlayRange* get_play_range(int16_t key)
{
    // The range test comes first because shifting by a negative count or by 32 or more is
    // undefined.
    if (key >= 0 && key < 32 && (loop_record_mask & (1u << key)) != 0) return &loop_range;
    int16_t passes = 0;
    if (get_cycle_info(&passes, &cycle_range.length, &cycle_range.start) == 0) return nullptr;
    return &cycle_range;
}

// Run this again after the loop bounds or the sample rate change, as get_play_range does not
// recompute the loop range. Without a device the rate passed on is 0.
void update_play_range()
{
    const DeviceRecord* first = first_device(0);
    const int32_t rate = first != nullptr ? first->sampleRate : 0;
    loop_range.start = ticks_to_samples(loop_record_start, rate);
    // Subtracting two converted positions makes start plus length meet the converted end exactly,
    // with no separate rounding of the length.
    loop_range.length = ticks_to_samples(loop_record_end, rate) - loop_range.start;
}
