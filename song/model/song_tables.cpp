// The song model's program-wide tables and the small accessors of its records.

#include <cstring>
#include "song/model/records.h"

std::atomic<int16_t> out_of_memory{0};
TrackRecord track_template{};
ArrangementTable arrangement_table{};
// Negative while no arrangement is current; users test for >= 0 before taking it as an index.
int16_t current_arrangement = -1;
EditSlotTable edit_slot_table{};
std::atomic<uint32_t> slot_player_mask{0};

namespace {

constexpr uint8_t le32(uint32_t v, int byte) { return static_cast<uint8_t>(v >> (8 * byte)); }

constexpr uint32_t kCompanionValues[17] = {3072, 3072, 6144, 6144, 12288, 24576, 49152, 3072, 6144,
                                           12288, 6144, 12288, 12288, 24576, 24576, 36864, 61440};

// Fills offsets 92 to 159 with the 17 values, low byte first whatever the host's byte order, and
// 172 to 175 with 0xFF; the rest stays zero. The value 3072 (0x0C00) becomes the bytes 00 0C 00
// 00.
constexpr std::array<uint8_t, 192> make_companion_template()
{
    std::array<uint8_t, 192> bytes{};
    for (int i = 0; i < 17; ++i)
        for (int b = 0; b < 4; ++b) bytes[92 + 4 * i + b] = le32(kCompanionValues[i], b);
    for (int b = 0; b < 4; ++b) bytes[172 + b] = 0xFF;
    return bytes;
}

// The two bytes of each audio setting word, low byte first.
uint8_t* audio_word_bytes(TrackRecord& r, int index, int half)
{
    // The two halves of a word may be unrelated fields, so they are reached by address. The index
    // is not checked here; callers check it first.
    uint8_t* pairs[kAudioSettingWords][2] = {
        {reinterpret_cast<uint8_t*>(&r.bank_lsb), reinterpret_cast<uint8_t*>(&r.bank_msb)},
        {&r.setting_47, &r.setting_48},
        {&r.setting_76, &r.setting_77},
        {reinterpret_cast<uint8_t*>(&r.velocity_shift), &r.velocity_comp},
        {reinterpret_cast<uint8_t*>(&r.end_program), reinterpret_cast<uint8_t*>(&r.end_volume)},
        {reinterpret_cast<uint8_t*>(&r.time_span), reinterpret_cast<uint8_t*>(&r.time_span) + 1},
    };
    return pairs[index][half];
}

} // namespace

const std::array<uint8_t, 192> arrangement_companion_template = make_companion_template();

int16_t audio_setting(const TrackRecord& record, int index)
{
    if (index < 0 || index >= kAudioSettingWords) return -1;
    // The cast only lets reading share the address table with writing; nothing is stored through
    // it.
    auto& r = const_cast<TrackRecord&>(record);
    // Bytes 0x34 and 0x12 read as 0x1234. Two 0xFF bytes read as -1, the same answer as for an
    // index out of range.
    return static_cast<int16_t>(*audio_word_bytes(r, index, 0) | (*audio_word_bytes(r, index, 1) << 8));
}

void set_audio_setting(TrackRecord& record, int index, int16_t value)
{
    if (index < 0 || index >= kAudioSettingWords) return;
    *audio_word_bytes(record, index, 0) = static_cast<uint8_t>(value);
    *audio_word_bytes(record, index, 1) = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
}

bool audio_settings_unset(const TrackRecord& record)
{
    for (int i = 0; i < kAudioSettingWords; ++i)
        if (audio_setting(record, i) != -1) return false;
    return true;
}

int32_t slot_range_start(const EventNode& head)
{
    // data3 is made unsigned before its shift, because a byte of 0x80 or more moved up 24 bits
    // does not fit a signed int.
    return static_cast<int32_t>(head.status | (head.data1 << 8) | (head.data2 << 16) |
                                (static_cast<uint32_t>(head.data3) << 24));
}

// Spreads the start over four event bytes of the head node, lowest in status: 7680 (0x1E00) stores
// 0 in status and 0x1E in data1.
void set_slot_range_start(EventNode& head, int32_t start)
{
    const auto v = static_cast<uint32_t>(start);
    head.status = static_cast<uint8_t>(v);
    head.data1 = static_cast<uint8_t>(v >> 8);
    head.data2 = static_cast<uint8_t>(v >> 16);
    head.data3 = static_cast<uint8_t>(v >> 24);
}

int32_t slot_range_end(const EventNode& head)
{
    return static_cast<int32_t>(head.length | (static_cast<uint32_t>(static_cast<uint16_t>(head.value)) << 16));
}

// The low half goes to length and the high half to value: 100000 (0x186A0) stores 0x86A0 and 1.
void set_slot_range_end(EventNode& head, int32_t end)
{
    const auto v = static_cast<uint32_t>(end);
    head.length = static_cast<uint16_t>(v);
    head.value = static_cast<int16_t>(v >> 16);
}

void reset_track_template()
{
    TrackRecord& t = track_template;
    // Fields not set below stay zero.
    std::memset(&t, 0, sizeof t);
    t.length = 9999;
    t.group = -1;
    t.edit_slot = kNoEditSlot;
    t.setting_46 = 0x9F;
    // Six bytes, so the terminating zero is copied too.
    std::memcpy(t.name, "Empty", 6);
    t.program = t.volume = t.end_program = t.end_volume = t.pan = -1;
    t.setting_76 = 0xFF;
    t.setting_77 = 0x90;
    t.bank_lsb = t.bank_msb = -1;
}

namespace {
// The template holds its initial value from program start.
struct TemplateInit {
    // Static initialisers of other source files may run before this one, so they cannot rely on
    // the filled template.
    TemplateInit() { reset_track_template(); }
} template_init;
} // namespace
