/*
 * Packs the audio setup, mixer state, EQ table and window places into one fixed-size block, and
 * puts such a block back into effect. fill_setup_block gathers everything in machine byte order
 * and swaps the block as its last step; apply_setup_block swaps a copy back, checks kind and
 * version, and then sets the buffers before the flags, latency, click, mixer and windows. The
 * mixer is reached through setup_mixer and setup_mixer_windows, and a null pointer leaves that
 * part out. The reserved values rest in globals between an apply and the next fill.
 */
#include "audio/pool/setup_block.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/system/audio_open.h"
#include "audio/files/byte_fields.h"
#include "audio/system/audio_setup.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "shell/start/edition_link.h"

// The helpers below use both pointers unchecked; fill_setup_block and apply_setup_block test them
// first.
const SetupMixer* setup_mixer = nullptr;
const SetupMixerWindows* setup_mixer_windows = nullptr;

namespace {

// Block layout: header, open record, mixer snapshot, EQ table.
constexpr int32_t kOpenAt = 8;
// Leaves 64 bytes for the open record behind the two header words.
constexpr int32_t kSnapshotAt = 72;
constexpr int32_t kEqAt = 4788;
constexpr int32_t kChannels = 64;
constexpr int32_t kChannelRecordBytes = 72;
constexpr int32_t kSends = 4;
constexpr int32_t kBands = 4;
// Four bands make 272 bytes, the distance between two channels in the EQ table.
constexpr int32_t kBandBytes = 68;
constexpr int32_t kNameBytes = 24;

// Offsets inside the snapshot.
constexpr int32_t kChannelsAt = 8;
// Directly behind the channel records: 8 + 64 * 72 = 4616.
constexpr int32_t kWindowAt = 4616;          // left; top, right, bottom follow in machine order
constexpr int32_t kSendWindowAt = 4624;
constexpr int32_t kMasterVolumeAt = 4628;
constexpr int32_t kFlagsAt = 4632;
constexpr int32_t kReservedAt = 4636;        // two values
constexpr int32_t kLatencyAt = 4640;
constexpr int32_t kMasterEffectsAt = 4644;   // four levels
constexpr int32_t kMasterWindowAt = 4652;
// A single byte at an odd offset, so the swap passes over it.
constexpr int32_t kClickAt = 4657;
constexpr int32_t kMixerSetsAt = 4666;
// Not among the swapped fields: it is stored in machine byte order in both directions.
constexpr int32_t kReservedMachineAt = 4668;

// The first character becomes the highest byte, so adding a small number changes the last one:
// "FXG0" + 2 is the id "FXG2". The numbered sends and bands are addressed that way.
constexpr uint32_t id4(const char (&s)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint8_t>(s[3]);
}
constexpr uint32_t kVolume = 1025;
constexpr uint32_t kPan = 1026;
constexpr uint32_t kSendSwitch = 4996;
constexpr uint32_t kEqOn = 4958;
const uint32_t kMasterVolume = id4("MVL0");
const uint32_t kMasterEffect = id4("MFX0");
const uint32_t kSendLevel = id4("FXG0");
const uint32_t kSendOn = id4("FXO0");
const uint32_t kSendPre = id4("FXP0");
const uint32_t kBandOn = id4("EQO0");
const uint32_t kBandGain = id4("EQG0");
const uint32_t kBandFrequency = id4("EQF0");
const uint32_t kBandQ = id4("EQQ0");
const uint32_t kBandLow = id4("EQL0");
const uint32_t kBandHigh = id4("EQH0");
const uint32_t kEqOff = id4("EQE0");

// The reserved values travel back as they came.
int16_t g_reserved[2] = {};
int16_t g_reserved_machine = 0;


// The big-endian fields: (offset, bytes) runs of equal fields.
struct Run {
    // `at` counts from the base given to swap_runs; `stride` is the distance between the starts of
    // two fields.
    int32_t at, size, count, stride;
};

void swap_at(uint8_t* b, int32_t at, int32_t size) { std::reverse(b + at, b + at + size); }

// Goes through memcpy because fields may lie at unaligned offsets, such as the 4-byte one at 14 in
// the open record.
template <class Field, Field (*swap)(Field)>
void swap_fields(uint8_t* b, int32_t at, int32_t count, int32_t stride)
{
    for (int32_t i = 0; i < count; ++i, at += stride) {
        Field v;
        std::memcpy(&v, b + at, sizeof v);
        v = swap(v);
        std::memcpy(b + at, &v, sizeof v);
    }
}

uint16_t swap16(uint16_t v) { return __builtin_bswap16(v); }
uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

// The block is swapped each time it is read or written: its fields are 2 or 4 bytes.
void swap_runs(uint8_t* b, int32_t base, std::initializer_list<Run> runs)
{
    for (const Run& r : runs) {
        if (r.size == 2)
            swap_fields<uint16_t, swap16>(b, base + r.at, r.count, r.stride);
        else if (r.size == 4)
            swap_fields<uint32_t, swap32>(b, base + r.at, r.count, r.stride);
        else
            for (int32_t i = 0; i < r.count; ++i) swap_at(b, base + r.at + i * r.stride, r.size);
    }
}

// Turns a parameter of 0 to 1 into 0 to 32767: 0.5 gives 16384, and 1.0 gives 32768, which is cut
// to 32767 to fit 16 bits. A missing parameter gives 0.
int16_t level(uint32_t id, int32_t channel, int32_t sub)
{
    double v = 0;
    if (!setup_mixer->param(id, channel, sub, &v)) return 0;
    return static_cast<int16_t>(std::clamp(v * 0x8000, 0.0, 32767.0));
}

// The top value is exact: 32767 gives 32767.999999 / 32767, a little over 1, and the clamp makes
// it 1.0.
void set_level(uint32_t id, int32_t channel, int32_t sub, int32_t value)
{
    // Read just to learn whether the parameter exists; the value is not used.
    double present = 0;
    if (!setup_mixer->param(id, channel, sub, &present)) return;   // a missing parameter is skipped
    // A damaged block may hold values below 0: they set the parameter's low end.
    setup_mixer->setParam(id, channel, sub, std::clamp((value + 0.999999) / 32767.0, 0.0, 1.0));
}

bool is_on(uint32_t id, int32_t channel, int32_t sub) { return level(id, channel, sub) != 0; }
void set_on(uint32_t id, int32_t channel, int32_t sub, bool on) { set_level(id, channel, sub, on ? 0x7FFF : 0); }

// Fills one band's record. The pair and the mode belong to the channel, so all four bands receive
// the same ones.
void fill_band(uint8_t* band, int32_t c, int32_t b, int16_t pairFirst, int16_t pairSecond, int32_t mode)
{
    const SetupMixer& m = *setup_mixer;
    put_field<int16_t>(band, 0, 1);
    put_field<int16_t>(band, 2, static_cast<int16_t>(c));
    const bool eqOff = is_on(kEqOff, c, 0);
    // The band's switch reads as set only while the channel's EQ is on.
    if (eqOff) m.setParam(kEqOff, c, 0, 0.0);
    band[5] = is_on(kBandOn + b, c, 0) ? 1 : 0;
    // Puts the EQ back to off, so that taking a snapshot does not change what is heard.
    if (eqOff) m.setParam(kEqOff, c, 0, 1.0);
    // Marks Q as being in today's scale; apply_band multiplies it by four when this bit is clear.
    band[6] = 1;
    band[7] = is_on(kEqOn, c, 0) ? 1 : 0;
    put_field<int32_t>(band, 8, level(kBandGain + b, c, 0));
    put_field<int32_t>(band, 12, level(kBandFrequency + b, c, 0));
    put_field<int32_t>(band, 16, level(kBandQ + b, c, 0));
    put_field<int16_t>(band, 20, level(kBandLow + b, c, 0));
    put_field<int16_t>(band, 22, level(kBandHigh + b, c, 0));
    put_field<int16_t>(band, 24, pairFirst);
    put_field<int16_t>(band, 26, pairSecond);
    // The mode is stored as a number of marked bands: mode 2 gives 1, 1, 0, 0, and apply_snapshot
    // counts the marks.
    band[28] = b < mode ? 1 : 0;
    band[30] = eqOff ? 1 : 0;
}

void fill_snapshot(uint8_t* block, int32_t n)
{
    const SetupMixer& m = *setup_mixer;
    uint8_t* s = block + kSnapshotAt;
    put_field<int16_t>(s, 0, 1);
    put_field<int16_t>(s, 4, kChannels);
    put_field<int16_t>(s, 6, static_cast<int16_t>(n));
    // The mixer may have fewer channels than the open record names; records beyond the count stay
    // zero.
    const int32_t count = std::min(n, m.channelCount());
    for (int32_t c = 0; c < count; ++c) {
        uint8_t* r = s + kChannelsAt + kChannelRecordBytes * c;
        char name[kNameBytes] = {};
        m.channelName(c, name, kNameBytes);
        // Copies 23 bytes, so the 24th stays zero and closes the name.
        std::memcpy(r + 48, name, kNameBytes - 1);
        put_field<int32_t>(r, 8, level(kVolume, c, 0));
        put_field<int32_t>(r, 12, level(kPan, c, 0));
        // Bit 0 is mute and bit 1 is solo, so a channel with both has 3.
        put_field<int16_t>(r, 4, static_cast<int16_t>((m.mute(c) ? 1 : 0) | (m.solo(c) ? 2 : 0)));
        // The channel's one switch is repeated in each of its four send bytes: a send that is on,
        // with the switch on, has 5.
        const uint8_t sendSwitch = is_on(kSendSwitch, c, 0) ? 0x4 : 0;
        for (int32_t k = 0; k < kSends; ++k) {
            put_field<int32_t>(r, 16 + 4 * k, level(kSendLevel + k, c, 0));
            r[32 + k] = static_cast<uint8_t>((is_on(kSendOn + k, c, 0) ? 0x1 : 0) | (is_on(kSendPre + k, c, 0) ? 0x2 : 0) | sendSwitch);
        }
        int16_t first = 0, second = 0;
        int32_t mode = 0;
        m.pointPair(c, &first, &second, &mode);
        for (int32_t b = 0; b < kBands; ++b)
            fill_band(block + kEqAt + 8 + 272 * c + kBandBytes * b, c, b, first, second, mode);
    }
    // Channel -1 addresses the master, whose two volumes are told apart by the last index.
    put_field<int16_t>(s, kMasterVolumeAt, level(kMasterVolume, -1, 0));
    put_field<int16_t>(s, kMasterVolumeAt + 2, level(kMasterVolume, -1, 1));
    for (int32_t k = 0; k < 4; ++k) put_field<int16_t>(s, kMasterEffectsAt + 2 * k, level(kMasterEffect, -1, k));
    // Takes bit 0 only; fill_setup_block adds the setup's flags to it afterwards.
    put_field<int32_t>(s, kFlagsAt, m.masterSwitch() ? 1 : 0);
    int16_t place[4] = {};
    // Only the first two values of this window and the next are stored; apply_snapshot hands back
    // zeros for the rest.
    m.window(1, place);
    put_field<int16_t>(s, kSendWindowAt, place[0]);
    put_field<int16_t>(s, kSendWindowAt + 2, place[1]);
    m.window(2, place);
    put_field<int16_t>(s, kMasterWindowAt, place[0]);
    put_field<int16_t>(s, kMasterWindowAt + 2, place[1]);
    put_field<int16_t>(s, kReservedAt, g_reserved[0]);
    put_field<int16_t>(s, kReservedAt + 2, g_reserved[1]);
    put_field<int16_t>(s, kReservedMachineAt, g_reserved_machine);
}

void apply_band(const uint8_t* band, int32_t c, int32_t b)
{
    const SetupMixer& m = *setup_mixer;
    set_on(kEqOn, c, 0, band[7] != 0);
    set_level(kBandGain + b, c, 0, get_field<int32_t>(band, 8));
    // Example for an older block: 3000 becomes 12000, while 10000 would be 40000 and stops at
    // 32767. The product is formed in 64 bits so that a damaged value cannot overflow.
    int32_t q = get_field<int32_t>(band, 16);
    // Older values of Q were a quarter of today's.
    if (band[7] != 0 && (band[6] & 1) == 0) q = static_cast<int32_t>(std::min<int64_t>(int64_t{q} * 4, 0x7FFF));
    set_level(kBandQ + b, c, 0, q);
    set_level(kBandLow + b, c, 0, get_field<int16_t>(band, 20));
    set_level(kBandHigh + b, c, 0, get_field<int16_t>(band, 22));
    set_level(kBandFrequency + b, c, 0, get_field<int32_t>(band, 12));
    // The EQ is turned on before the band's switch is written, matching how fill_band reads it;
    // the stored on or off state follows last.
    m.setParam(kEqOff, c, 0, 0.0);
    set_on(kBandOn + b, c, 0, band[5] != 0);
    set_on(kEqOff, c, 0, band[30] != 0);
}

void apply_snapshot(const uint8_t* block, int32_t n)
{
    const SetupMixer& m = *setup_mixer;
    const uint8_t* s = block + kSnapshotAt;
    // Stored channels that the mixer does not have are passed over.
    const int32_t count = std::min(n, m.channelCount());
    bool soloMet = false;
    for (int32_t c = 0; c < count; ++c) {
        const uint8_t* r = s + kChannelsAt + kChannelRecordBytes * c;
        char name[kNameBytes] = {};
        std::memcpy(name, r + 48, kNameBytes - 1);
        m.setChannelName(c, name);
        set_level(kVolume, c, 0, get_field<int32_t>(r, 8));
        set_level(kPan, c, 0, get_field<int32_t>(r, 12));
        const int16_t flags = get_field<int16_t>(r, 4);
        // A solo clears the mutes before it; after it no mute is set.
        if ((flags & 2) != 0 && !soloMet) {
            soloMet = true;
            // Example: channel 0 muted, 1 solo, 2 muted. Channel 0 is muted first and freed again
            // here, and the mute of channel 2 is skipped.
            for (int32_t before = 0; before < c; ++before) m.setMute(before, false);
        }
        if (!soloMet) m.setMute(c, (flags & 1) != 0);
        m.setSolo(c, (flags & 2) != 0);
        // All four send bytes carry this bit, so the first is enough.
        const bool sendSwitch = (r[32] & 0x4) != 0;
        set_on(kSendSwitch, c, 0, sendSwitch);
        for (int32_t k = 0; k < kSends; ++k) {
            set_level(kSendLevel + k, c, 0, get_field<int32_t>(r, 16 + 4 * k));
            set_on(kSendOn + k, c, 0, (r[32 + k] & 0x1) != 0);
            set_on(kSendPre + k, c, 0, (r[32 + k] & 0x2) != 0);
        }
        // Written again after the sends, so that the stored switch state is the last word.
        set_on(kSendSwitch, c, 0, sendSwitch);
        int32_t modeBands = 0;
        const uint8_t* last = nullptr;
        for (int32_t b = 0; b < kBands; ++b) {
            const uint8_t* band = block + kEqAt + 8 + 272 * c + kBandBytes * b;
            apply_band(band, c, b);
            // Counts the marks back into the mode; the last marked band supplies the pair.
            if (band[28] != 0) {
                ++modeBands;
                last = band;
            }
        }
        // With no band marked, the pair comes from the first band and the mode is 1, so a stored
        // mode of 0 comes back as 1.
        if (last == nullptr) last = block + kEqAt + 8 + 272 * c;
        m.setPointPair(c, get_field<int16_t>(last, 24), get_field<int16_t>(last, 26), std::max(modeBands, 1));
    }
    set_level(kMasterVolume, -1, 0, get_field<int16_t>(s, kMasterVolumeAt));
    set_level(kMasterVolume, -1, 1, get_field<int16_t>(s, kMasterVolumeAt + 2));
    for (int32_t k = 0; k < 4; ++k) set_level(kMasterEffect, -1, k, get_field<int16_t>(s, kMasterEffectsAt + 2 * k));
    // The other bits of this field belong to audio_setup->applyFlags.
    m.setMasterSwitch((get_field<int32_t>(s, kFlagsAt) & 1) != 0);
    const int16_t sends[4] = {get_field<int16_t>(s, kSendWindowAt), get_field<int16_t>(s, kSendWindowAt + 2), 0, 0};
    m.setWindow(1, sends);
    const int16_t master[4] = {get_field<int16_t>(s, kMasterWindowAt), get_field<int16_t>(s, kMasterWindowAt + 2), 0, 0};
    m.setWindow(2, master);
    // Kept so that the next fill_snapshot can write them out unchanged.
    g_reserved[0] = get_field<int16_t>(s, kReservedAt);
    g_reserved[1] = get_field<int16_t>(s, kReservedAt + 2);
    g_reserved_machine = get_field<int16_t>(s, kReservedMachineAt);
}

// The channel mixer's edges (left, top, right, bottom) and the two shown sets as signed bytes.
void fill_mixer_windows(uint8_t* block)
{
    const SetupMixerWindows& w = *setup_mixer_windows;
    uint8_t* s = block + kSnapshotAt;
    int16_t place[4] = {};
    w.place(place);
    put_field<int16_t>(s, kWindowAt, place[0]);
    put_field<int16_t>(s, kWindowAt + 2, place[1]);
    // place holds left, top, width and height, so the far edges are sums: left 100 and width 300
    // give a right edge of 400.
    put_field<int16_t>(s, kWindowAt + 4, static_cast<int16_t>(place[0] + place[2]));
    put_field<int16_t>(s, kWindowAt + 6, static_cast<int16_t>(place[1] + place[3]));
    s[kMixerSetsAt] = static_cast<uint8_t>(static_cast<int8_t>(w.shownSet(0)));
    s[kMixerSetsAt + 1] = static_cast<uint8_t>(static_cast<int8_t>(w.shownSet(1)));
}

// The bottom edge is not read back: the window's height is fixed.
void apply_mixer_windows(const uint8_t* block)
{
    const SetupMixerWindows& w = *setup_mixer_windows;
    const uint8_t* s = block + kSnapshotAt;
    const int16_t left = get_field<int16_t>(s, kWindowAt);
    // Worked out in 32 bits because two 16-bit edges can lie further apart than 32767: 32000 and
    // -32000 give 64000, which is clamped below.
    const int32_t width = int32_t{get_field<int16_t>(s, kWindowAt + 4)} - left;
    const int16_t place[4] = {left, get_field<int16_t>(s, kWindowAt + 2),
                              static_cast<int16_t>(std::clamp<int32_t>(width, INT16_MIN, INT16_MAX)), 0};
    w.setPlace(place);
    w.setShownSet(0, static_cast<int8_t>(s[kMixerSetsAt]));
    w.setShownSet(1, static_cast<int8_t>(s[kMixerSetsAt + 1]));
}

} // namespace

// Swapping twice gives the original bytes, so the same function serves filling and applying. A new
// field of 2 or 4 bytes needs an entry here; single bytes and names stay as they are.
void swap_setup_block(uint8_t* block)
{
    swap_runs(block, 0, {{0, 4, 2, 4}, {kOpenAt, 2, 3, 2}, {kOpenAt + 6, 4, 1, 4}});
    // Some runs span neighbours: the one at kSendWindowAt also takes in the two master volumes,
    // and the one at kMasterEffectsAt the master window's two values. Only the left edge of the
    // mixer window is swapped.
    swap_runs(block, kSnapshotAt, {{0, 2, 4, 2}, {kWindowAt, 2, 1, 2}, {kSendWindowAt, 2, 4, 2}, {kFlagsAt, 4, 1, 4},
                                   {kReservedAt, 2, 2, 2}, {kLatencyAt, 4, 1, 4}, {kMasterEffectsAt, 2, 6, 2}, {4658, 2, 4, 2}});
    // All 64 records are swapped, used or not, so both directions treat the same bytes. The gap
    // between the last two runs is the four send bytes.
    for (int32_t c = 0; c < kChannels; ++c)
        swap_runs(block, kSnapshotAt + kChannelsAt + kChannelRecordBytes * c, {{0, 2, 4, 2}, {8, 4, 6, 4}, {36, 2, 4, 2}});
    swap_runs(block, kEqAt, {{0, 2, 4, 2}});
    for (int32_t c = 0; c < kChannels; ++c)
        for (int32_t b = 0; b < kBands; ++b)
            swap_runs(block, kEqAt + 8 + 272 * c + kBandBytes * b, {{0, 2, 2, 2}, {8, 4, 3, 4}, {20, 2, 4, 2}, {32, 2, 2, 2}});
}

// block must have room for kSetupBlockBytes.
void fill_setup_block(uint8_t* block)
{
    // Parts left out below, such as a mixer that is not there, then read as zero.
    std::memset(block, 0, kSetupBlockBytes);
    put_field<uint32_t>(block, 0, kSetupBlockKind);
    put_field<uint32_t>(block, 4, kSetupBlockVersion);
    std::memcpy(block + kOpenAt, &audio_open_record, sizeof audio_open_record);
    const int32_t n = std::clamp<int32_t>(audio_open_record.channels, 0, kChannels);
    if (setup_mixer != nullptr) fill_snapshot(block, n);
    if (setup_mixer_windows != nullptr) fill_mixer_windows(block);
    uint8_t* s = block + kSnapshotAt;
    const int32_t flags = audio_setup != nullptr ? audio_setup->collectFlags() : 0;
    // Joined with what is there, because fill_snapshot has already put the master switch in bit 0.
    put_field<int32_t>(s, kFlagsAt, get_field<int32_t>(s, kFlagsAt) | flags);
    put_field<int32_t>(s, kLatencyAt, audio_latency_offset);
    s[kClickAt] = static_cast<uint8_t>(audio_setup != nullptr ? audio_setup->clickVolume : 0);
    // Must stay last: the field reads and writes above work in machine byte order.
    swap_setup_block(block);
}

void apply_setup_block(const uint8_t* stored)
{
    // The caller's block stays as it is; the swap works on this copy.
    std::vector<uint8_t> copy(stored, stored + kSetupBlockBytes);
    uint8_t* block = copy.data();
    swap_setup_block(block);
    // A block of another kind or version is dropped before anything has changed.
    if (get_field<uint32_t>(block, 0) != kSetupBlockKind || get_field<uint32_t>(block, 4) != kSetupBlockVersion) return;
    const SmOpenRecord previous = audio_open_record;
    SmOpenRecord taken;
    std::memcpy(&taken, block + kOpenAt, sizeof taken);
    // The window stays the running program's own, whatever the block holds.
    taken.window = previous.window;
    int32_t n = std::clamp<int32_t>(taken.channels, 0, kChannels);
    // An edition that names no limit leaves the program's own.
    const long named = edkit32nac();
    const int32_t limit = named > 0 ? static_cast<int32_t>(std::min<long>(named, kMaxAudioChannels)) : kMaxAudioChannels;
    // Example with a limit of 16: 24 channels are cut to 16 and 8 stay 8, but when edkit32rfc()
    // answers true the count is 16 in either case.
    if (edkit32rfc() || n > limit) n = limit;
    taken.channels = static_cast<int16_t>(n);
    // Just these three values decide. If none differs, the present open record stays and the
    // engine is not disturbed.
    if (taken.channels != previous.channels || taken.fileBuffers != previous.fileBuffers ||
        taken.bufferBytes != previous.bufferBytes) {
        audio_open_record = taken;
        // audio_open_record already holds the new values here, so the old ones are handed over
        // separately. With the engine closed, only the record changes.
        if (audio_system != nullptr && audio_system->engineOpen) audio_system->changeBuffers(previous, true);
    }
    const uint8_t* s = block + kSnapshotAt;
    if (audio_setup != nullptr) audio_setup->applyFlags(get_field<int32_t>(s, kFlagsAt));
    // A damaged value cannot go beyond the range: 15000 becomes 10000.
    audio_latency_offset = std::clamp(get_field<int32_t>(s, kLatencyAt), -10000, 10000);
    // A stored 0, which fill_setup_block also writes when there is no setup, leaves the present
    // click volume alone.
    if (s[kClickAt] != 0 && audio_setup != nullptr) audio_setup->setClickVolume(s[kClickAt]);
    // n is already cut to the edition's limit, and apply_snapshot cuts it further to the channels
    // the mixer reports now.
    if (setup_mixer != nullptr) apply_snapshot(block, n);
    if (setup_mixer_windows != nullptr) apply_mixer_windows(block);
}
