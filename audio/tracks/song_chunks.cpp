/*
 * Moves the mixer's state between the running program and the chunks of a song file: bus routing,
 * channel settings, instrument slots, channel inserts and the effect slots. Writers fill a block
 * in host order and turn it to the file's byte order in place; readers turn the data back and
 * apply it through host_busses and the peers object. That object has to be set with
 * set_audio_chunk_peers before the mixer's chunks can do their work. The settings chunk has to be
 * read before the instrument chunk, because it decides through song_same_setup whether stored
 * output numbers still hold.
 */
#include "audio/tracks/song_chunks.h"

#include <bit>
#include <cstring>

#include "audio/files/byte_fields.h"
#include "audio/system/host_busses.h"

namespace {

namespace R = BusSetupRecord;

// Reverses the bytes of one field in place, byte by byte, so the offset need not be aligned. Doing
// it twice restores the field, which is why one set of conversions serves both reading and
// writing.
template <typename T>
void swap_at(uint8_t* bytes, int32_t at)
{
    uint8_t* p = bytes + at;
    for (size_t i = 0; i < sizeof(T) / 2; ++i) {
        const uint8_t t = p[i];
        p[i] = p[sizeof(T) - 1 - i];
        p[sizeof(T) - 1 - i] = t;
    }
}
// Fields stored big-endian and little-endian, turned where the machine differs.
template <typename T>
void big(uint8_t* bytes, int32_t at)
{
    if constexpr (std::endian::native == std::endian::little) swap_at<T>(bytes, at);
}
template <typename T>
void little(uint8_t* bytes, int32_t at)
{
    if constexpr (std::endian::native == std::endian::big) swap_at<T>(bytes, at);
}

// The count at an offset as the record holds it now (host order); negative counts are none.
int32_t count_at(const uint8_t* record, int32_t at)
{
    const int32_t n = get_field<int32_t>(record, at);
    return n > 0 ? n : 0;
}

// Held by value, so the counts stay usable after the head they came from has been turned to file
// order.
struct Counts {
    int32_t inputs, outputs, channels, groups;
};

Counts counts_of(const uint8_t* record)
{
    return {count_at(record, R::kInputs), count_at(record, R::kOutputs), count_at(record, R::kChannels),
            count_at(record, R::kSubMixers)};
}

// Its own inverse, so both directions call it. The sub-mixer count is little-endian in the file,
// unlike the other head fields turned here.
void turn_head(uint8_t* record)
{
    for (int32_t at = 0; at <= R::kSendEffects; at += 4) big<int32_t>(record, at);
    for (int32_t i = 0; i < 16; ++i) big<int16_t>(record, R::kSendEffectBusses + 2 * i);
    little<int32_t>(record, R::kSubMixers);
}

// Turns the records after the head, stopping at the first one that does not fit.
void turn_records(uint8_t* record, int32_t size, const Counts& n)
{
    // The offset and the port sum are 64-bit because the counts may come from a file: two counts
    // of 2,000,000,000 already overflow 32 bits when added. Narrowing the offset is sound once
    // fits() has passed, since it then lies below size.
    int64_t at = R::kHeadBytes;
    auto fits = [&](int32_t bytes) { return at + bytes <= size; };
    // Inputs and outputs have the same layout and follow each other, so they are walked as one
    // run.
    for (int64_t p = 0; p < int64_t{n.inputs} + n.outputs; ++p, at += R::kPortBytes) {
        if (!fits(R::kPortBytes)) return;
        for (int32_t f = 0; f < 4; ++f) big<int16_t>(record, static_cast<int32_t>(at) + 2 * f);
    }
    for (int32_t c = 0; c < n.channels; ++c, at += R::kRouteBytes) {
        if (!fits(R::kRouteBytes)) return;
        for (int32_t f = 0; f < 8; ++f) big<int16_t>(record, static_cast<int32_t>(at) + 2 * f);
    }
    // Group records have the size and field count of the channel records but are little-endian, so
    // the two loops cannot be merged.
    for (int32_t g = 0; g < n.groups; ++g, at += R::kRouteBytes) {
        if (!fits(R::kRouteBytes)) return;
        for (int32_t f = 0; f < 8; ++f) little<int16_t>(record, static_cast<int32_t>(at) + 2 * f);
    }
}

} // namespace

// Expects a record in host order. A null record, or one shorter than the head, is left as it is.
void bus_setup_to_file(uint8_t* record, int32_t size)
{
    if (record == nullptr || size < R::kHeadBytes) return;
    // The counts must be taken before the head is turned; afterwards they are in file order and
    // would give wrong record numbers on a machine of the other byte order.
    const Counts n = counts_of(record);
    turn_records(record, size, n);
    turn_head(record);
}

// Runs in the opposite order to bus_setup_to_file: the head is turned first, since the counts that
// bound the records are readable only in host order.
void bus_setup_to_host(uint8_t* record, int32_t size)
{
    if (record == nullptr || size < R::kHeadBytes) return;
    turn_head(record);
    turn_records(record, size, counts_of(record));
}

// Announces one chunk. Without host busses its size is 0, and bus_chunk_write then writes nothing
// either.
int bus_chunk_size(int16_t* mode, int16_t* count, int32_t* size)
{
    *mode = 1;
    *count = 1;
    *size = host_busses != nullptr ? host_busses->busSetupSize() : 0;
    return 0;
}

int bus_chunk_write(int16_t index, uint8_t* block, int32_t size)
{
    if (index != 0 || host_busses == nullptr || block == nullptr) return 0;
    const int32_t need = host_busses->busSetupSize();
    // A block that is too small is left untouched, and the result is still 0, so the caller cannot
    // tell this from a completed write.
    if (size < need) return 0;
    host_busses->writeBusSetup(block);
    // Converts the record's own length, not the block's, which may be larger.
    bus_setup_to_file(block, need);
    return 0;
}

int bus_chunk_read(int16_t version, int16_t index, uint8_t* block, int32_t size)
{
    if (version <= 0 || index != 0 || size <= 215 || block == nullptr || host_busses == nullptr) return 0;
    // The tag is compared as bytes, so the test works before any turning. A block without it goes
    // to restoreBusSetup in the order it was read.
    if (std::memcmp(block, "vBus", 4) == 0) bus_setup_to_host(block, size);
    host_busses->restoreBusSetup(block, size);
    return 0;
}

ChunkHandler bus_chunk_handler{chunk_tag("Buss"), 512, bus_chunk_size, bus_chunk_write, bus_chunk_read};

void register_bus_chunk() { register_chunk_handler(&bus_chunk_handler); }

// ---- the mixer's chunks

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "audio/system/audio_engine_calls.h"
#include "audio/system/audio_open.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "framework/core/archive.h"
#include "framework/core/memory_stream.h"
#include "song/files/file_stream.h"

// Set by AMixerSettingsChunk::read and used by AInstrumentMixerChunk::read: stored output bus
// numbers are applied only when driver and port counts match those of the saved song.
bool song_same_setup = false;
// Bytes the stream part took when size() last measured it, -1 when that trial write failed.
int32_t AInstrumentMixerChunk::measuredStream = -1;

namespace {

// Null until set. The small parameter helpers below use it unchecked, so their callers must test
// it first.
AudioChunkPeers* g_peers = nullptr;

namespace P = MixerParam;

// Channel settings record offsets.
constexpr int32_t kEqX = 16, kEqY = 20, kVol = 24, kPanAt = 28, kFlagsAt = 32, kBands = 37, kEq4958At = 38,
                  kBusKind = 39, kBusNumber = 40, kBusPort = 41, kSendsAt = 48, kSendBytes = 8, kBandsAt = 112,
                  kBandBytes = 24, kNameAt = 224, kNameBytes = 24;
constexpr int32_t kFlag1028 = 0x1, kFlag1027 = 0x2, kFlagEq = 0x4, kFlag4996 = 0x8, kFlagTapline = 0x20,
                  kFlagInstrument = 0x40;

// Effect slot record offsets.
constexpr int32_t kSlotLength = 4, kSlotTag = 8, kSlotVersion = 12, kSlotFlags = 16, kSlotProgram = 20,
                  kSlotParameter = 22, kSlotChannel = 24, kSlotIndex = 26, kSlotMidiPort = 32, kSlotName = 96,
                  kSlotNameBytes = 32;

// The parameter type accepts only a four-letter literal with its terminator; a tag of another
// length does not compile.
constexpr uint32_t tag_of(const char (&t)[5]) { return chunk_tag(t); }

// Gives the big-endian value on either kind of machine, so it also reads lengths and counts from
// blocks that have not been turned.
uint32_t read_tag(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A parameter the peers do not know reads as 0; pass has to tell that from a real 0.
double value_of(int32_t channel, int32_t id, bool* has = nullptr)
{
    double v = 0;
    const bool found = g_peers->parameter(channel, id, &v);
    if (has != nullptr) *has = found;
    return found ? v : 0.0;
}
int32_t stored(int32_t channel, int32_t id)
{
    bool has = false;
    const double v = value_of(channel, id, &has);
    return has ? stored_parameter_value(v) : 0;
}
// Values from 0.5 up count as on, and an unknown parameter counts as off.
bool switched(int32_t channel, int32_t id) { return value_of(channel, id) >= 0.5; }
void set_stored(int32_t channel, int32_t id, int32_t v) { g_peers->setParameter(channel, id, applied_parameter_value(v)); }
void set_switch(int32_t channel, int32_t id, bool on) { g_peers->setParameter(channel, id, on ? 1.0 : 0.0); }

// A zero-terminated copy of a name field of `room` bytes.
std::string name_field(const uint8_t* at, int32_t room)
{
    const char* p = reinterpret_cast<const char*>(at);
    // The length is bounded by the field, so a name that fills it without a terminator does not
    // run into the bytes behind it.
    return std::string(p, strnlen(p, static_cast<size_t>(room)));
}
void put_name_field(uint8_t* at, int32_t room, const std::string& name)
{
    std::memset(at, 0, static_cast<size_t>(room));
    // Copies at most room - 1 bytes, so the last one stays zero: a 24-byte field keeps 23
    // characters of a longer name.
    std::memcpy(at, name.data(), std::min(name.size(), static_cast<size_t>(room - 1)));
}

// Gives an empty name while the engine is closed or does not offer the call.
std::string driver_name()
{
    char name[256] = {};
    if (audio_system != nullptr && audio_system->engineOpen && audio_engine.SM_getCurrentDRAVDriverName != nullptr)
        audio_engine.SM_getCurrentDRAVDriverName(name);
    // Cut to 63 characters, which is what the 64-byte field of the settings chunk can hold.
    // Otherwise a longer name would never compare equal to its stored form.
    name[63] = '\0';
    return name;
}

int32_t engine_rate()
{
    return audio_system != nullptr ? static_cast<int32_t>(audio_system->sampleRate()) : 0;
}

// The output bus fields of a record, from the channel's bus.
void fill_bus_fields(uint8_t* r, int32_t channel)
{
    const AHostBusses* b = host_busses;
    // Without host busses the three bytes keep what the caller put there, zeros in
    // captureChannelSettings.
    if (b == nullptr) return;
    // Busses below the active outputs are output pairs, the group channels follow them.
    const int32_t bus = b->channelBus(channel), ports = b->activeOutputCount();
    // With 4 active outputs, bus 2 is stored as kind 0, number 2, and bus 6 as kind 1, number 2.
    // Group numbers are thus independent of how many outputs are active, and
    // AInstrumentMixerChunk::read adds today's count back.
    if (bus < ports) {
        r[kBusKind] = 0;
        r[kBusNumber] = static_cast<uint8_t>(bus);
        r[kBusPort] = static_cast<uint8_t>(b->driverPort(b->nthActiveOutput(bus)) + 1);
    } else {
        r[kBusKind] = 1;
        r[kBusNumber] = static_cast<uint8_t>(bus - ports);
    }
}

// Bit 0 is left free, as the slot flags keep the active state there.
int32_t instrument_mode_flags(int32_t mode) { return mode == 0 ? 0x2 : mode == 1 ? 0x4 : 0x8; }
// Undoes instrument_mode_flags. The lowest mode bit wins when several are set, and flags with
// neither 0x2 nor 0x4 give mode 2.
int32_t mode_of_flags(int32_t flags) { return (flags & 0x2) != 0 ? 0 : (flags & 0x4) != 0 ? 1 : 2; }

// The stream part of 'vMFx': mixer sets, the channels past 64 and the audio channels' pairs.
bool write_stream_part(FStream& stream)
{
    stream.setSwapBytes(1);
    FArchive archive(stream, true);
    bool ok = stream.putInt(static_cast<int32_t>(tag_of("MxSt"))) && g_peers->writeMixerSets(archive);
    // Byte swapping is set again after the archive has been handed out, so the tags and counts
    // that follow do not depend on how the callee left the stream.
    stream.setSwapBytes(1);
    const int32_t channels = g_peers->mixerChannelCount();
    // The section is left out for 64 channels or fewer. With 70 channels it holds the count 6 and
    // channels 64 to 69.
    if (ok && channels > 64) {
        ok = stream.putInt(static_cast<int32_t>(tag_of("AddC"))) && stream.putInt(channels - 64);
        for (int32_t c = 64; ok && c < channels; ++c) {
            ok = g_peers->writeChannel(archive, c);
            stream.setSwapBytes(1);
        }
    }
    const int32_t audio = audio_system != nullptr && audio_system->engineOpen
                              ? std::max(audio_engine.SM_getNumChannels(), 0) : 0;
    if (ok && audio > 0) {
        ok = stream.putInt(static_cast<int32_t>(tag_of("MSBu"))) && stream.putInt(audio);
        // Each audio channel's input and output bus; readers take them as information only.
        for (int32_t c = 0; ok && c < audio; ++c) {
            const int32_t input = host_busses != nullptr ? host_busses->channelInput(c) : 0;
            const int32_t bus = host_busses != nullptr ? host_busses->channelBus(c) : 0;
            ok = stream.putInt(input) && stream.putInt(bus);
        }
    }
    return ok && archive.hasError() == 0;
}

// A tag of the stream part, or steps back over what was read.
bool take_tag(FStream& s, const char (&tag)[5])
{
    // The position is kept so that a failed match, or too few bytes for a tag, leaves the stream
    // where the next section can be tried.
    const int32_t at = s.tell();
    int32_t v = 0;
    if (s.getInt(v) && static_cast<uint32_t>(v) == tag_of(tag)) return true;
    s.seek(at, 0);
    return false;
}

void read_stream_part(const uint8_t* block, int32_t size)
{
    if (size <= 0) return;
    // The stream gets a private copy because the caller's block is const.
    std::vector<uint8_t> copy(block, block + size);
    FMemoryStream s(copy.data(), size);
    s.setSwapBytes(1);
    FArchive archive(s, false);
    // Sections may be absent, but those present must come in the order write_stream_part uses, as
    // there is no search for a tag further on.
    if (take_tag(s, "MxSt")) {
        g_peers->readMixerSets(archive);
        s.setSwapBytes(1);
    }
    if (take_tag(s, "AddC")) {
        int32_t a = 0;
        if (s.getInt(a)) {
            // Limits the stored count to channels that exist now: with 10 stored and a mixer of 68
            // channels, 4 are read.
            a = std::clamp(a, 0, std::max(g_peers->mixerChannelCount() - 64, 0));
            for (int32_t c = 64; c < 64 + a; ++c) {
                if (!g_peers->readChannel(archive, c)) break;
                s.setSwapBytes(1);
                g_peers->flushDeferred();
            }
        }
    }
    if (take_tag(s, "MSBu")) {
        int32_t n = 0;
        if (!s.getInt(n)) return;
        n = std::clamp(n, 0, static_cast<int32_t>(audio_channel_count()));
        // The values are read and dropped. A list that ends early still leads to refreshBusses,
        // but a missing count does not.
        for (int32_t i = 0; i < n; ++i) {
            int32_t first = 0, second = 0;
            if (!s.getInt(first) || !s.getInt(second)) break;
        }
        g_peers->refreshBusses();
    }
}

// An effect slot record walked from a block: its start and its length; false when the record
// is not one (no 'fxSt', or it reaches past the end).
struct SlotRecord {
    std::vector<uint8_t> bytes;   // host order head, then the bank image
    // Not negative for a record filled by take_slot_record, which insists on a complete head.
    int32_t bankSize() const { return static_cast<int32_t>(bytes.size()) - kEffectSlotHeadBytes; }
    const uint8_t* bank() const { return bytes.data() + kEffectSlotHeadBytes; }
    int32_t flags() const { return get_field<int32_t>(bytes.data(), kSlotFlags); }
    int16_t field16(int32_t at) const { return get_field<int16_t>(bytes.data(), at); }
    std::string name() const { return name_field(bytes.data() + kSlotName, kSlotNameBytes); }
    // The unique id of the bank image, 0 when there is none.
    int32_t uniqueId() const
    {
        // The id occupies bytes 16 to 19 of the image, so 20 bytes are the least that can contain
        // it.
        if (bankSize() < 20) return 0;
        const uint8_t* b = bank() + 16;
        return static_cast<int32_t>(read_tag(b));
    }
};

// Copies the record at the offset and turns the head of the copy, leaving the block and the bank
// image as they are. On failure next is not set, so callers must stop walking.
bool take_slot_record(const uint8_t* block, int32_t size, int32_t at, bool midiBig, SlotRecord* out, int32_t* next)
{
    if (at < 0 || size - at < kEffectSlotHeadBytes) return false;
    const uint8_t* p = block + at;
    if (read_tag(p + kSlotTag) != tag_of("fxSt")) return false;
    const uint32_t length = read_tag(p + kSlotLength);
    // The length does not count the 8 bytes up to and including itself: with 1000 bytes left in
    // the block, at most 992 is accepted. Comparing unsigned also rejects lengths that would be
    // negative as signed numbers.
    if (length < uint32_t(kEffectSlotHeadBytes - 8) || length > uint32_t(size - at - 8)) return false;
    out->bytes.assign(p, p + 8 + length);
    convert_effect_slot_head(out->bytes.data(), midiBig);
    *next = at + 8 + static_cast<int32_t>(length);
    return true;
}

} // namespace

// Keeps the pointer without taking ownership, so the object must live as long as chunks are read
// or written.
void set_audio_chunk_peers(AudioChunkPeers* peers) { g_peers = peers; }
AudioChunkPeers* audio_chunk_peers() { return g_peers; }

// Scales 0..1 to 0..0x7fff, dropping the fraction: 0.5 gives 16384, while 1.0 would give 32768 and
// is held at 32767 to stay within 15 bits.
int32_t stored_parameter_value(double normalised)
{
    const double v = std::clamp(normalised, 0.0, 1.0) * 0x8000;
    const auto n = static_cast<int32_t>(v);
    return n >= 0x8000 ? 0x7fff : n;
}

// Divides by 32766, so 32766 and 32767 both apply as exactly 1.0 and full level survives being
// stored. Negative values become 0.
double applied_parameter_value(int32_t v) { return std::clamp(v / 32766.0, 0.0, 1.0); }

// Its own inverse, used after capturing and before applying. The name and the switch bytes are
// single bytes and need no turning.
void convert_channel_settings(uint8_t* r)
{
    for (int32_t at : {kEqX, kEqY, kVol, kPanAt, kFlagsAt, 44}) big<int32_t>(r, at);
    for (int32_t s = 0; s < 8; ++s) {
        big<int32_t>(r, kSendsAt + kSendBytes * s);
        big<int16_t>(r, kSendsAt + kSendBytes * s + 4);
    }
    for (int32_t b = 0; b < 4; ++b)
        for (int32_t f = 0; f < 5; ++f) big<int32_t>(r, kBandsAt + kBandBytes * b + 4 * f);
}

// The MIDI port's byte order depends on the chunk: instrument slot records keep it little-endian,
// channel insert records big-endian. The flag must match the chunk, or the port number comes out
// reversed.
void convert_effect_slot_head(uint8_t* r, bool midiPortBigEndian)
{
    for (int32_t at : {0, kSlotLength, kSlotTag, kSlotVersion, kSlotFlags}) big<int32_t>(r, at);
    for (int32_t at : {kSlotProgram, kSlotParameter, kSlotChannel, kSlotIndex}) big<int16_t>(r, at);
    if (midiPortBigEndian) big<int32_t>(r, kSlotMidiPort);
    else little<int32_t>(r, kSlotMidiPort);
}

// Fills a record in host order; the caller converts it for the file. The buffer must have
// kChannelSettingsBytes of room, and without peers it comes back all zero.
void captureChannelSettings(uint8_t* r, int32_t n)
{
    std::memset(r, 0, kChannelSettingsBytes);
    if (g_peers == nullptr) return;
    int32_t x = 0, y = 0, bands = 0;
    g_peers->eqWindow(n, &x, &y, &bands);
    put_field<int32_t>(r, kEqX, x);
    put_field<int32_t>(r, kEqY, y);
    r[kBands] = static_cast<uint8_t>(bands);
    int32_t flags = 0;
    if (switched(n, P::kSwitch4996)) flags |= kFlag4996;
    const bool eqOn = switched(n, P::kEqOn);
    if (eqOn) flags |= kFlagEq;
    put_name_field(r + kNameAt, kNameBytes, g_peers->channelName(n));
    put_field<int32_t>(r, kVol, stored(n, P::kVolume));
    put_field<int32_t>(r, kPanAt, stored(n, P::kPan));
    if (switched(n, P::kSwitch1028)) flags |= kFlag1028;
    if (switched(n, P::kSwitch1027)) flags |= kFlag1027;
    // Mixer channels from 32 up are sub-mixers, so channel 35 asks about sub-mixer 3. The tapline
    // test comes first and decides if both would apply.
    if (n > 31 && host_busses != nullptr) {
        if (host_busses->isTaplineChannel(n - 32)) flags |= kFlagTapline;
        else if (host_busses->isInstrumentChannel(n - 32)) flags |= kFlagInstrument;
    }
    for (int32_t s = 0; s < 8; ++s) {
        uint8_t* send = r + kSendsAt + kSendBytes * s;
        // Only two sends are read from the mixer. The other six are stored at 0x4000, half of the
        // 0x8000 scale, with destination 0 and both switches off.
        if (s < 2) {
            put_field<int32_t>(send, 0, stored(n, P::kSendLevel + s));
            put_field<int16_t>(send, 4, static_cast<int16_t>(host_busses != nullptr ? host_busses->channelSendDestination(n, s) : 0));
            send[6] = switched(n, P::kSendOn + s) ? 1 : 0;
            send[7] = switched(n, P::kSendPre + s) ? 1 : 0;
        } else {
            put_field<int32_t>(send, 0, 0x4000);
        }
    }
    // The band values are read with the EQ on, so capturing a channel whose EQ is off switches it
    // on for a moment. The real state was put in the flags beforehand and is restored after the
    // loop.
    if (!eqOn) set_switch(n, P::kEqOn, true);
    r[kEq4958At] = switched(n, P::kEq4958) ? 1 : 0;
    for (int32_t b = 0; b < 4; ++b) {
        uint8_t* band = r + kBandsAt + kBandBytes * b;
        band[20] = switched(n, P::kEqBandOn + b) ? 1 : 0;
        put_field<int32_t>(band, 0, stored(n, P::kEqGain + b));
        put_field<int32_t>(band, 4, stored(n, P::kEqFrequency + b));
        put_field<int32_t>(band, 8, stored(n, P::kEqQ + b));
        put_field<int32_t>(band, 12, stored(n, P::kEqLow + b));
        put_field<int32_t>(band, 16, stored(n, P::kEqHigh + b));
    }
    if (!eqOn) set_switch(n, P::kEqOn, false);
    put_field<int32_t>(r, kFlagsAt, flags);
    fill_bus_fields(r, n);
}

// Expects a host-order record. The output bus fields are not applied here; the instrument chunk's
// reader sets the bus itself after this call.
void applyChannelSettings(const uint8_t* r, int32_t n)
{
    if (g_peers == nullptr) return;
    const int32_t bands = r[kBands];
    g_peers->setEqWindow(n, get_field<int32_t>(r, kEqX), get_field<int32_t>(r, kEqY), bands > 0 ? bands : 0);
    const bool exists = g_peers->channelExists(n);
    const bool stereo = exists && g_peers->stereoLink(n);
    // The stereo link is taken off while the values are set and put back at the end. A return
    // added in between would leave the channels unlinked.
    if (stereo) g_peers->setStereoLink(n, false);
    const int32_t flags = get_field<int32_t>(r, kFlagsAt);
    g_peers->setChannelName(n, name_field(r + kNameAt, kNameBytes).c_str());
    set_stored(n, P::kVolume, get_field<int32_t>(r, kVol));
    set_stored(n, P::kPan, get_field<int32_t>(r, kPanAt));
    set_switch(n, P::kSwitch1027, (flags & kFlag1027) != 0);
    set_switch(n, P::kSwitch1028, (flags & kFlag1028) != 0);
    for (int32_t s = 0; s < 2; ++s) {
        const uint8_t* send = r + kSendsAt + kSendBytes * s;
        set_stored(n, P::kSendLevel + s, get_field<int32_t>(send, 0));
        set_switch(n, P::kSendOn + s, send[6] != 0);
        set_switch(n, P::kSendPre + s, send[7] != 0);
        if (host_busses == nullptr) continue;
        const int32_t d = get_field<int16_t>(send, 4);
        const int32_t a = host_busses->activeOutputCount(), shift = host_busses->outputShift();
        // Destinations were numbered without the shift. With 8 active outputs and a shift of -2,
        // destination 12 becomes 10, while 10 and 11 fall back to the send's own index. With a
        // shift of 2, destinations from 8 up move up by 2. Lower ones keep the channel's present
        // setting.
        if (shift == 0) host_busses->setChannelSendDestination(n, s, d);
        else if (d >= a - shift + 2) host_busses->setChannelSendDestination(n, s, d + shift);
        else if (d >= a + 2) host_busses->setChannelSendDestination(n, s, s);
    }
    set_switch(n, P::kSwitch4996, (flags & kFlag4996) != 0);
    // As in capturing, the bands are set with the EQ on; the stored state must therefore be
    // applied after the loop.
    set_switch(n, P::kEqOn, true);
    set_switch(n, P::kEq4958, r[kEq4958At] != 0);
    for (int32_t b = 0; b < 4; ++b) {
        const uint8_t* band = r + kBandsAt + kBandBytes * b;
        set_stored(n, P::kEqGain + b, get_field<int32_t>(band, 0));
        set_stored(n, P::kEqQ + b, get_field<int32_t>(band, 8));
        set_stored(n, P::kEqLow + b, get_field<int32_t>(band, 12));
        set_stored(n, P::kEqHigh + b, get_field<int32_t>(band, 16));
        set_stored(n, P::kEqFrequency + b, get_field<int32_t>(band, 4));
        set_switch(n, P::kEqBandOn + b, band[20] != 0);
    }
    set_switch(n, P::kEqOn, (flags & kFlagEq) != 0);
    if (stereo) g_peers->setStereoLink(n, true);
}

// ---- 'VsMs'

namespace {

constexpr int32_t kSettingsHead = 136;

// Leaves out the instrument channels, whose settings AInstrumentMixerChunk stores with their
// plug-ins.
int32_t plain_sub_mixers()
{
    if (host_busses == nullptr) return 0;
    return std::max(host_busses->subMixerCount() - host_busses->instrumentChannelCount(), 0);
}

} // namespace

// Allows for all sub-mixers, instrument channels included, plus 632 bytes. That exceeds what
// write() fills, and the remainder stays zero.
int32_t AMixerSettingsChunk::size()
{
    if (g_peers == nullptr) return 0;
    const int32_t groups = host_busses != nullptr ? host_busses->subMixerCount() : 0;
    return kChannelSettingsBytes * groups + 632;
}

bool AMixerSettingsChunk::write(uint8_t* block, int32_t size)
{
    const int32_t n = plain_sub_mixers();
    if (block == nullptr || size < kSettingsHead + kChannelSettingsBytes * n) return false;
    std::memset(block, 0, static_cast<size_t>(size));
    put_field<uint32_t>(block, 0, tag_of("VsMs"));
    put_field<int32_t>(block, 4, 1);
    put_field<int32_t>(block, 8, 1);
    put_field<int32_t>(block, 12, n);
    put_field<uint32_t>(block, 16, tag_of("CoiA"));
    put_field<int32_t>(block, 20, 1);
    put_field<int32_t>(block, 24, host_busses != nullptr ? host_busses->inputPortCount() : 0);
    put_field<int32_t>(block, 28, host_busses != nullptr ? host_busses->outputPortCount() : 0);
    put_field<int32_t>(block, 32, engine_rate());
    put_name_field(block + 40, 64, driver_name());
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* r = block + kSettingsHead + kChannelSettingsBytes * i;
        // Plain sub-mixer i is mixer channel 32 + i. The record is captured in host order and then
        // converted where it lies.
        captureChannelSettings(r, 32 + i);
        convert_channel_settings(r);
    }
    // The ten numbers of the head are turned last, once all are filled in. The driver name from
    // byte 40 on is text and stays.
    for (int32_t at = 0; at < 40; at += 4) big<int32_t>(block, at);
    return true;
}

// Takes just the 104-byte head, ten numbers and the driver name; the channel records behind it are
// not applied here.
bool AMixerSettingsChunk::read(const uint8_t* block, int32_t size)
{
    if (block == nullptr || size < 104) return false;
    uint8_t head[104];
    std::memcpy(head, block, sizeof head);
    for (int32_t at = 0; at < 40; at += 4) big<int32_t>(head, at);
    if (get_field<uint32_t>(head, 0) != tag_of("VsMs") || get_field<int32_t>(head, 8) != 1) return false;
    const int32_t rate = get_field<int32_t>(head, 32);
    // A rate of 0 is what write() stores without an audio system; the engine's current rate then
    // stands in.
    song_sample_rate = rate != 0 ? rate : engine_rate();
    song_same_setup = host_busses != nullptr && name_field(head + 40, 64) == driver_name() &&
                      get_field<int32_t>(head, 24) == host_busses->inputPortCount() &&
                      get_field<int32_t>(head, 28) == host_busses->outputPortCount();
    if (g_peers != nullptr) g_peers->updateMixer();
    return true;
}

// ---- 'vMFx'

namespace {

constexpr int32_t kInstrumentHead = 64, kOutputsBlock = 520, kInstrumentSlots = 4;

// This edition has send effects, and with them the plug-in instruments of a song.
constexpr bool edition_send_effects() { return true; }

// Instrument channels come after the group and tapline channels: with 3 groups and 2 taplines the
// first is channel 37.
int32_t first_instrument_channel()
{
    return 32 + (host_busses != nullptr ? host_busses->groupChannelCount() + host_busses->taplineChannelCount() : 0);
}

} // namespace

// Adds up the head, slot records, outputs block and channel records, then writes the stream part
// to memory to learn its length. A call therefore costs a full trial write.
int32_t AInstrumentMixerChunk::size()
{
    if (g_peers == nullptr) return 0;
    int32_t size = kInstrumentHead + kOutputsBlock;
    for (int32_t s = 0; s < kInstrumentSlots; ++s) {
        AudioChunkPeers::Plugin p = g_peers->slotPlugin(4, -1, s);
        if (p == nullptr) continue;
        // A plug-in with serial -1 gets no slot record, but its output channels are still counted,
        // as write() stores them too.
        if (g_peers->serial(p) != -1) size += kEffectSlotHeadBytes + std::max(g_peers->bankSize(p), 0);
        size += kChannelSettingsBytes * std::max(g_peers->outputCount(p), 0);
    }
    FMemoryStream measure;
    measuredStream = write_stream_part(measure) ? measure.size() : -1;
    return size + std::max(measuredStream, 0);
}

// Lays out the head, the slot records, the outputs block, one channel record per plug-in output
// and the stream part, back to back without padding. The block should have the length size()
// reported.
bool AInstrumentMixerChunk::write(uint8_t* block, int32_t size)
{
    if (g_peers == nullptr || block == nullptr || size < kInstrumentHead + kOutputsBlock) return false;
    std::memset(block, 0, static_cast<size_t>(size));
    int32_t at = kInstrumentHead, count = 0;
    int32_t outputs[kInstrumentSlots] = {};
    for (int32_t s = 0; s < kInstrumentSlots; ++s) {
        AudioChunkPeers::Plugin p = g_peers->slotPlugin(4, -1, s);
        if (p == nullptr) continue;
        // Noted before the checks below, so that a plug-in without a slot record still has its
        // output count and channel records in the chunk.
        outputs[s] = std::clamp(g_peers->outputCount(p), 0, 0x7fff);
        const std::string name = g_peers->pluginName(p);
        if (name.empty() || g_peers->serial(p) == -1) continue;
        const int32_t bank = std::max(g_peers->bankSize(p), 0);
        // Room for the outputs block is held back, since that block is written whatever the number
        // of slot records.
        if (size - at - kOutputsBlock < kEffectSlotHeadBytes + bank) continue;   // no room: no record
        uint8_t* r = block + at;
        const int32_t written = bank > 0 ? g_peers->writeBank(p, r + kEffectSlotHeadBytes, bank) : 0;
        put_field<uint32_t>(r, 0, tag_of("OrbK"));
        // Uses the bytes really written, which may differ from the announced bank size, and leaves
        // out the 8 bytes of tag and length, as take_slot_record expects.
        put_field<int32_t>(r, kSlotLength, kEffectSlotHeadBytes + written - 8);
        put_field<uint32_t>(r, kSlotTag, tag_of("fxSt"));
        put_field<int32_t>(r, kSlotVersion, 1);
        put_field<int32_t>(r, kSlotFlags, (g_peers->active(p) ? 1 : 0) | instrument_mode_flags(g_peers->mode(p)));
        put_field<int16_t>(r, kSlotProgram, static_cast<int16_t>(g_peers->program(p)));
        put_field<int16_t>(r, kSlotParameter, static_cast<int16_t>(g_peers->selectedParameter(p)));
        put_field<int16_t>(r, kSlotChannel, -1);
        put_field<int16_t>(r, kSlotIndex, static_cast<int16_t>(s));
        put_field<int32_t>(r, kSlotMidiPort, g_peers->midiPort(p));
        put_name_field(r + kSlotName, kSlotNameBytes, name);
        convert_effect_slot_head(r, false);
        at += kEffectSlotHeadBytes + written;
        ++count;
    }
    put_field<uint32_t>(block, 0, tag_of("vMFx"));
    put_field<int32_t>(block, 4, 1);
    // Known only after the loop, because plug-ins without a name, serial or room are left out.
    put_field<int32_t>(block, 8, count);
    for (int32_t f = 0; f < 12; f += 4) big<int32_t>(block, f);
    uint8_t* outs = block + at;
    put_field<uint32_t>(outs, 0, tag_of("VsCh"));
    put_field<int32_t>(outs, 4, 4);
    big<int32_t>(outs, 0);
    big<int32_t>(outs, 4);
    for (int32_t s = 0; s < kInstrumentSlots; ++s) {
        put_field<int16_t>(outs, 8 + 2 * s, static_cast<int16_t>(outputs[s]));
        big<int16_t>(outs, 8 + 2 * s);
    }
    at += kOutputsBlock;
    // The channel number runs on across the slots. From channel 37 with output counts 2, 0, 1 and
    // 0, slot 0 takes 37 and 38 and slot 2 takes 39.
    int32_t c = first_instrument_channel();
    for (int32_t s = 0; s < kInstrumentSlots; ++s)
        for (int32_t o = 0; o < outputs[s]; ++o, ++c) {
            if (size - at < kChannelSettingsBytes) return false;
            captureChannelSettings(block + at, c);
            convert_channel_settings(block + at);
            at += kChannelSettingsBytes;
        }
    // The stream part has the rest of the block only: a longer one fails the write.
    FMemoryStream rest(block + at, size - at);
    return write_stream_part(rest);
}

bool AInstrumentMixerChunk::read(const uint8_t* block, int32_t size)
{
    if (block == nullptr || size < kInstrumentHead || read_tag(block) != tag_of("vMFx")) return false;
    // Without peers nothing can be restored, but a block with the right tag still counts as read.
    if (g_peers == nullptr) return true;
    const uint32_t stated = read_tag(block + 8);
    int32_t at = kInstrumentHead;
    // Marks slots whose plug-in was really loaded; channel records of the others are passed over
    // below.
    bool restored[kInstrumentSlots] = {};
    for (uint32_t i = 0; i < stated; ++i) {
        SlotRecord rec;
        int32_t next = 0;
        // The walk ends at the first thing that is not a slot record, whatever count the head
        // states.
        if (!take_slot_record(block, size, at, false, &rec, &next)) break;
        at = next;
        const int32_t slot = rec.field16(kSlotIndex);
        if (!edition_send_effects() || slot < 0 || slot >= kInstrumentSlots) continue;
        const int32_t key = g_peers->findPlugin(rec.name().c_str());
        if (key < 0 || g_peers->loadIntoSlot(4, slot, key) != 1) continue;
        AudioChunkPeers::Plugin p = g_peers->slotPlugin(4, -1, slot);
        if (p == nullptr) continue;
        if (rec.bankSize() > 0) g_peers->readBank(p, rec.bank(), rec.bankSize());
        g_peers->selectParameter(p, rec.field16(kSlotParameter));
        g_peers->setMidiPort(p, get_field<int32_t>(rec.bytes.data(), kSlotMidiPort));
        // The plug-in is switched on in every case, and off again at once if it was stored as
        // inactive.
        g_peers->setActive(p, true);
        if ((rec.flags() & 1) == 0) g_peers->setActive(p, false);
        // Program selection follows the bank, so that the number is applied to the restored
        // contents.
        g_peers->setProgram(p, rec.field16(kSlotProgram));
        g_peers->setMode(p, mode_of_flags(rec.flags()));
        restored[slot] = true;
    }
    // A missing outputs block ends the reading with success; the plug-ins loaded so far remain,
    // without their channel settings.
    if (size - at < kOutputsBlock || read_tag(block + at) != tag_of("VsCh")) return true;
    const uint8_t* outs = block + at;
    const int32_t m = std::clamp(static_cast<int32_t>(read_tag(outs + 4)), 0, kInstrumentSlots);
    at += kOutputsBlock;
    int32_t c = first_instrument_channel();
    const int32_t ports = host_busses != nullptr ? host_busses->activeOutputCount() : 0;
    for (int32_t s = 0; s < m; ++s) {
        // Read as a signed 16-bit number, so a negative count yields no records.
        const int32_t records = static_cast<int16_t>(outs[8 + 2 * s] << 8 | outs[9 + 2 * s]);
        for (int32_t o = 0; o < records; ++o) {
            if (size - at < kChannelSettingsBytes) return true;
            // A slot that was not restored uses up its records but no channel numbers. If slot 0
            // had 2 outputs and could not be loaded, slot 1's first output takes the first
            // instrument channel.
            if (restored[s]) {
                uint8_t r[kChannelSettingsBytes];
                std::memcpy(r, block + at, sizeof r);
                convert_channel_settings(r);
                if (host_busses != nullptr)
                    host_busses->setSubMixerName(c - 32, name_field(r + kNameAt, kNameBytes).c_str());
                applyChannelSettings(r, c);
                int32_t bus = 0;
                // An output number is kept only on the same setup and otherwise becomes bus 0. A
                // group number is relative to the outputs: number 2 with 6 active outputs gives
                // bus 8.
                if (r[kBusKind] == 0) bus = song_same_setup ? r[kBusNumber] : 0;
                else if (r[kBusKind] == 1) bus = ports + r[kBusNumber];
                if (host_busses != nullptr) host_busses->setChannelBus(c, bus);
                ++c;
            }
            at += kChannelSettingsBytes;
        }
    }
    read_stream_part(block + at, size - at);
    return true;
}

// ---- 'vIns' and 'EfMg'

namespace {

// One record of the song file's input into memory, or skipped when it cannot be had.
std::vector<uint8_t> take_record(int32_t size)
{
    std::vector<uint8_t> r;
    if (size <= 0) return r;
    // A record above the size limit, or one that cannot be allocated, leaves the vector empty and
    // is skipped below, so that the input still ends up behind it.
    if (size <= kLargestChunkBody) {
        try {
            r.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            r.clear();
        }
    }
    if (!r.empty()) {
        // A short read gives an empty result, so callers never work on half a record.
        if (read_file_stream(r.data(), size) != size) r.clear();
        return r;
    }
    // Skips in pieces to need no large buffer: 10000 bytes are passed as 4096, 4096 and 1808.
    uint8_t piece[4096];
    for (int32_t left = size; left > 0;) {
        const int32_t n = std::min<int32_t>(left, sizeof piece);
        if (read_file_stream(piece, n) != n) break;
        left -= n;
    }
    return r;
}

// Pairs a name found in stored effect entries with the name findPlugin is asked for. The match is
// exact, including case.
struct EffectNameFix {
    const char* stored;
    const char* current;
};
constexpr EffectNameFix kEffectNames[] = {
    {"FArfield!", "Farfield"},
    {"Dual Repeat", "DualRepeat"},
    {"Sway Mover", "Swayer"},
};

} // namespace

// Walks the slot records after the 128-byte head. A record that cannot be used is passed over, and
// one that is malformed ends the walk.
void read_channel_insert_block(const uint8_t* block, int32_t size)
{
    if (g_peers == nullptr || block == nullptr || size < 128) return;
    if (read_tag(block) != tag_of("vIns")) return;
    const int32_t savedChannels = static_cast<int32_t>(read_tag(block + 8));
    const uint32_t stated = read_tag(block + 16);
    int32_t at = 128;
    for (uint32_t i = 0; i < stated; ++i) {
        SlotRecord rec;
        int32_t next = 0;
        if (!take_slot_record(block, size, at, true, &rec, &next)) break;
        at = next;
        // Held in 64 bits because the saved channel count can be any 32-bit number, and the
        // renumbering subtracts it.
        int64_t b = rec.field16(kSlotChannel);
        if (b < 0 || b > 255) continue;
        // An audio channel stays; one that no longer exists is passed over; a sub-mixer
        // channel of then follows the audio channels of today.
        const int64_t c = savedChannels;
        // With 32 saved channels the numbers already match today's. With 16 saved, channel 5 stays
        // and 18 becomes 34; with 48 saved, 40 is dropped and 50 becomes 34.
        if (c != 32) {
            if (b < c && b < 32) {
            } else if (b >= 32 && b < c) {
                continue;
            } else if (b >= c) {
                b = 32 + (b - c);
            }
        }
        // The range is checked again since renumbering can move the channel out of it. Only insert
        // index 0 is restored.
        if (b < 0 || b > 255 || rec.field16(kSlotIndex) != 0) continue;
        const int32_t key = g_peers->findPlugin(rec.name().c_str());
        g_peers->setPendingUniqueId(rec.uniqueId());
        if (key < 0 || b >= g_peers->mixerChannelCount()) continue;
        const auto channel = static_cast<int32_t>(b);
        if (g_peers->installInsert(channel, 0, key) <= 0) continue;
        AudioChunkPeers::Plugin p = g_peers->slotPlugin(2, channel, 0);
        if (p == nullptr) continue;
        const bool on = (rec.flags() & 1) != 0;
        if (rec.bankSize() > 0) g_peers->readBank(p, rec.bank(), rec.bankSize());
        g_peers->selectParameter(p, rec.field16(kSlotParameter));
        g_peers->setMidiPort(p, get_field<int32_t>(rec.bytes.data(), kSlotMidiPort));
        // The on state is kept in three places, the plug-in, the insert and the mixer parameter,
        // and all three must be given the same value.
        g_peers->setPendingActive(p, on);
        g_peers->setInsertOn(channel, 0, on);
        g_peers->setParameter(channel, MixerParam::kInsertOn, on ? 1.0 : 0.0);
        g_peers->setProgram(p, rec.field16(kSlotProgram));
        g_peers->setMode(p, mode_of_flags(rec.flags()));
    }
}

// Reports 1 in every case, even when the record could not be read or used.
int16_t readChannelInsertChunk(int32_t size)
{
    const std::vector<uint8_t> r = take_record(size);
    if (!r.empty()) read_channel_insert_block(r.data(), static_cast<int32_t>(r.size()));
    return 1;
}

// The block is a 16-byte head, count entries of 44 bytes, then the entries' data back to back.
// False means the head or table was refused; an effect that cannot be loaded does not change the
// result.
bool read_effect_block(const uint8_t* block, int32_t size)
{
    if (block == nullptr || size < 16) return false;
    if (read_tag(block) != tag_of("EfMg")) return false;
    const int32_t version = static_cast<int32_t>(read_tag(block + 4));
    const int32_t count = static_cast<int32_t>(read_tag(block + 8));
    if (version <= 0) return false;
    // Version 1 must have exactly 4 entries, version 2 exactly 8, and later versions at least 8.
    if ((version == 1 && count != 4) || (version == 2 && count != 8) || (version >= 3 && count <= 7)) return false;
    constexpr int32_t kEntry = 44;
    const int32_t taken = std::min(count, 8);
    // The product is 64-bit because count comes from the file and 44 times it could overflow. The
    // data offset below relies on this test.
    if (size - 16 < int64_t{kEntry} * count) return false;   // the entries reach past the record
    // Data begins after all the stated entries, not just the 8 used: with 10 entries it starts at
    // 16 + 440 = 456.
    int32_t at = 16 + kEntry * count;
    for (int32_t i = 0; i < taken; ++i) {
        const uint8_t* e = block + 16 + kEntry * i;
        const int32_t dataSize = static_cast<int32_t>(read_tag(e));
        if (dataSize <= 0) continue;
        if (dataSize > size - at) break;   // data past the end: nothing further is read
        const uint8_t* data = block + at;
        // Advanced before any of the skips below; otherwise an effect that cannot be loaded would
        // shift the data of those after it.
        at += dataSize;
        if (g_peers == nullptr) continue;
        const int32_t uniqueId = dataSize >= 20 ? static_cast<int32_t>(read_tag(data + 16)) : 0;
        g_peers->setPendingUniqueId(uniqueId);
        std::string name = name_field(e + 12, 32);
        for (const EffectNameFix& fix : kEffectNames)
            if (name == fix.stored) name = fix.current;
        const int32_t key = g_peers->findPlugin(name.c_str());
        if (key < 0) continue;
        // Entries 0 to 3 go to kind 0 and 4 to 7 to kind 1 with the index starting again, so entry
        // 6 is kind 1, index 2.
        const int32_t kind = i < 4 ? 0 : 1, index = i < 4 ? i : i - 4;
        if (g_peers->loadIntoSlot(kind, index, key) != 1) continue;
        AudioChunkPeers::Plugin p = g_peers->slotPlugin(kind, -1, index);
        if (p == nullptr) continue;
        const int32_t flags = static_cast<int32_t>(read_tag(e + 4));
        g_peers->readBank(p, data, dataSize);
        g_peers->selectParameter(p, static_cast<int16_t>(e[10] << 8 | e[11]));
        g_peers->setPendingActive(p, (flags & 1) != 0);
        g_peers->setProgram(p, static_cast<int16_t>(e[8] << 8 | e[9]));
        g_peers->setMode(p, mode_of_flags(flags));
    }
    if (g_peers != nullptr) g_peers->updateMixer();
    return true;
}

// An empty record counts as done and returns 1; 0 is left for a record that was read but refused
// by read_effect_block.
int16_t readEffectChunk(int32_t size)
{
    const std::vector<uint8_t> r = take_record(size);
    return r.empty() || read_effect_block(r.data(), static_cast<int32_t>(r.size())) ? 1 : 0;
}

// ---- joins

AMixerSettingsChunk& AMixerSettingsChunk::instance()
{
    // Created on first use and shared from then on, so the pointer handed out below stays valid
    // until the program ends.
    static AMixerSettingsChunk object;
    return object;
}

AInstrumentMixerChunk& AInstrumentMixerChunk::instance()
{
    static AInstrumentMixerChunk object;
    return object;
}

AAudioSongChunk* mixer_settings_chunk_object() { return &AMixerSettingsChunk::instance(); }
AAudioSongChunk* instrument_mixer_chunk_object() { return &AInstrumentMixerChunk::instance(); }

// Must run before a song is read, or its effect and insert chunks do not reach these readers. The
// owner slot read_audio_inputs receives the channel insert chunk. Both wrappers drop the reader's
// result, so a refused chunk goes unreported.
void install_audio_song_chunks()
{
    song_chunk_owners.read_send_effects = [](int32_t size) { readEffectChunk(size); };
    song_chunk_owners.read_audio_inputs = [](int32_t size) { readChannelInsertChunk(size); };
}
