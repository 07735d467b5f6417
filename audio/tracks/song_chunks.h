#pragma once
// The audio side's chunks of the song file. The bus chunk ('Buss') carries the bus set as
// its stored record ('vBus') in file byte order: every 16- and 32-bit field big-endian except
// the sub-mixer count at offset 88 and the sub-mixer channel records, which are little-endian.
// Main thread.

#include "audio/audio_system_links.h"
#include <cstdint>
#include <string>

#include "song/files/song_chunks.h"

// The song-chunk handler of the bus set.
extern ChunkHandler bus_chunk_handler;
// Puts the bus chunk into the song-chunk table (once).
void register_bus_chunk();

int bus_chunk_size(int16_t* mode, int16_t* count, int32_t* size);
// Record 0 into a block of at least the bus set's record size; 0.
int bus_chunk_write(int16_t index, uint8_t* block, int32_t size);
// Restores the bus set from record 0 (version > 0, more than 215 bytes): a block without the
// tag makes the set fall back to its defaults. 0.
int bus_chunk_read(int16_t version, int16_t index, uint8_t* block, int32_t size);

// Turns a bus setup record of `size` bytes between host and file byte order in place. Only
// the records that lie wholly within the block are turned.
void bus_setup_to_file(uint8_t* record, int32_t size);
void bus_setup_to_host(uint8_t* record, int32_t size);

// ---- the mixer's chunks
//
// 'VsMs' (the mixer settings object): the driver and rate the song was saved with and the
// settings of the group and Tapline channels. 'vMFx' (the instrument mixer object): the
// plug-in instruments of slots 0..3 with their banks, the settings of their sub-mixer
// channels ('VsCh'), then a big-endian object stream of the mixer sets, the mixer channels
// past 64 and the audio channels ('MxSt', 'AddC', 'MSBu'). 'vIns' (chunks 'FI00'..'FI07') and
// 'EfMg' ('FX00'..'FX07') are read only: channel inserts and send and master effects of songs
// from earlier versions.
//
// Every count, length and size of these blocks is checked against the bytes left: a record
// that reaches past the end stops the walk.

class FArchive;

// What the chunks need of the mixer device and the plug-in host, which the mixer installs.
class AudioChunkPeers {
public:
    using Plugin = void*;
    virtual ~AudioChunkPeers() = default;

    // Mixer channels (0..31 audio, 32.. sub-mixer).
    virtual int32_t mixerChannelCount() = 0;
    virtual bool channelExists(int32_t channel) = 0;
    // The normalised value (0..1) of a channel parameter by id; false when it has none.
    virtual bool parameter(int32_t channel, int32_t id, double* value) = 0;
    // Sets the normalised value and passes it on as the user's change.
    virtual void setParameter(int32_t channel, int32_t id, double value) = 0;
    virtual void eqWindow(int32_t channel, int32_t* x, int32_t* y, int32_t* bands) = 0;
    virtual void setEqWindow(int32_t channel, int32_t x, int32_t y, int32_t bands) = 0;
    virtual bool stereoLink(int32_t channel) = 0;
    virtual void setStereoLink(int32_t channel, bool on) = 0;
    virtual std::string channelName(int32_t channel) = 0;
    virtual void setChannelName(int32_t channel, const char* name) = 0;
    virtual void updateMixer() = 0;     // the mixer update after a restore
    virtual void refreshBusses() = 0;   // the mixer device's bus refresh
    virtual bool writeMixerSets(FArchive& archive) = 0;
    virtual bool readMixerSets(FArchive& archive) = 0;
    virtual bool writeChannel(FArchive& archive, int32_t channel) = 0;
    virtual bool readChannel(FArchive& archive, int32_t channel) = 0;
    virtual void flushDeferred() = 0;
    // Loads a plug-in (list key) into insert slot 0..3 of a channel, with the mixer's question
    // and messages; above 0 when done.
    virtual int32_t installInsert(int32_t channel, int32_t slot, int32_t key) = 0;
    virtual void setInsertOn(int32_t channel, int32_t slot, bool on) = 0;

    // Plug-ins. Slot kinds: 0 send (effects 0..3, 2 and 3 reaching master slots 0 and 1),
    // 1 master (0..3), 2 insert (of a channel), 4 instrument (0..3).
    virtual int32_t findPlugin(const char* name) = 0;                     // -1 not listed
    virtual int32_t loadIntoSlot(int32_t kind, int32_t index, int32_t key) = 0;   // 1 done
    virtual Plugin slotPlugin(int32_t kind, int32_t channel, int32_t index) = 0;
    virtual int32_t outputCount(Plugin plugin) = 0;
    virtual int32_t serial(Plugin plugin) = 0;   // -1 none
    virtual std::string pluginName(Plugin plugin) = 0;
    virtual bool active(Plugin plugin) = 0;
    virtual void setActive(Plugin plugin, bool on) = 0;
    virtual void setPendingActive(Plugin plugin, bool on) = 0;
    virtual int32_t program(Plugin plugin) = 0;
    virtual void setProgram(Plugin plugin, int32_t program) = 0;
    virtual int32_t selectedParameter(Plugin plugin) = 0;
    virtual void selectParameter(Plugin plugin, int32_t parameter) = 0;
    virtual int32_t mode(Plugin plugin) = 0;
    virtual void setMode(Plugin plugin, int32_t mode) = 0;
    virtual int32_t midiPort(Plugin plugin) = 0;
    virtual void setMidiPort(Plugin plugin, int32_t port) = 0;
    virtual void setPendingUniqueId(int32_t id) = 0;
    virtual int32_t bankSize(Plugin plugin) = 0;
    virtual int32_t writeBank(Plugin plugin, void* block, int32_t room) = 0;   // bytes; 0 no room
    virtual void readBank(Plugin plugin, const void* block, int32_t size) = 0;
};
// Null: no mixer; the objects then store nothing and take nothing.
void set_audio_chunk_peers(AudioChunkPeers* peers);
AudioChunkPeers* audio_chunk_peers();

// Parameter ids of a mixer channel the settings record carries.
namespace MixerParam {
inline constexpr int32_t kVolume = 1025, kPan = 1026, kSwitch1027 = 1027, kSwitch1028 = 1028, kEq4958 = 4958,
                         kSwitch4996 = 4996, kInsertOn = 4955;
constexpr int32_t id(const char (&t)[5])
{
    return int32_t(uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
                   uint8_t(t[3]));
}
inline constexpr int32_t kEqOn = id("EQE0"), kEqGain = id("EQG0"), kEqFrequency = id("EQF0"), kEqQ = id("EQQ0"),
                         kEqLow = id("EQL0"), kEqHigh = id("EQH0"), kEqBandOn = id("EQO0"), kSendLevel = id("FXG0"),
                         kSendOn = id("FXO0"), kSendPre = id("FXP0");
} // namespace MixerParam

inline constexpr int32_t kChannelSettingsBytes = 248;
inline constexpr int32_t kEffectSlotHeadBytes = 128;

// A channel's settings into a 248-byte record (host order, bus fields filled) and back.
void captureChannelSettings(uint8_t* record, int32_t channel);
void applyChannelSettings(const uint8_t* record, int32_t channel);
// The same conversion turns host to file order and back.
void convert_channel_settings(uint8_t* record);
// midiPortBigEndian: 'vIns' stores the port big-endian, 'vMFx' little-endian.
void convert_effect_slot_head(uint8_t* record, bool midiPortBigEndian);

// A captured parameter value as the record stores it (0..0x7fff) and back.
int32_t stored_parameter_value(double normalised);
double applied_parameter_value(int32_t stored);

class AMixerSettingsChunk : public AAudioSongChunk {
public:
    static constexpr int16_t kId = 0x5668;
    // The one object.
    static AMixerSettingsChunk& instance();
    int16_t id() const override { return kId; }
    int32_t size() override;
    bool read(const uint8_t* block, int32_t size) override;
    bool write(uint8_t* block, int32_t size) override;
};

class AInstrumentMixerChunk : public AAudioSongChunk {
public:
    static constexpr int16_t kId = 0x5667;
    static AInstrumentMixerChunk& instance();
    int16_t id() const override { return kId; }
    int32_t size() override;
    bool read(const uint8_t* block, int32_t size) override;
    bool write(uint8_t* block, int32_t size) override;
    // The stream part's length measured by the last size; -1 none.
    static int32_t measuredStream;
};

// True when the last 'VsMs' read named the current driver and port counts.
extern bool song_same_setup;

// Readers of one record of `size` bytes from the song file's input, which they always take
// whole: 1, or 0 for an effect record whose head is refused (nothing is loaded then).
int16_t readChannelInsertChunk(int32_t size);
int16_t readEffectChunk(int32_t size);
// The same over a block in memory (what the song readers call after reading the record); the
// effect block answers false when its head is refused.
void read_channel_insert_block(const uint8_t* block, int32_t size);
bool read_effect_block(const uint8_t* block, int32_t size);

// The chunk objects of the audio device and the song-chunk owners of 'FX00' and 'FI00'.
AAudioSongChunk* mixer_settings_chunk_object();
AAudioSongChunk* instrument_mixer_chunk_object();
void install_audio_song_chunks();
