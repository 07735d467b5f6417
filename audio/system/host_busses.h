#pragma once
// The audio system's model of the driver's ports and of audio routing. I input and O output
// ports (at most 128 each) are switched on in pairs; bus b below the number A of active
// outputs is the b-th active output port, busses A.. A+G-1 are the G group channels among the
// sub-mixer channels (at most 24, mixer channels 32..55). Every mixer channel has an output
// bus (even, the first of a pair) and two send destinations (0 and 1: the send's own effect;
// d >= 2: bus d - 2); every audio channel has an input, an index among the active inputs.
//
// Port changes mark the set dirty and leave pending markers; `applyPorts` hands the port list
// to the engine and moves the routes the change shifted. Every route change goes through the
// engine first and is stored only when the engine accepts it. User-interface thread.

#include <cstdint>

// The stored bus set ('vBus'), in host byte order: a 152-byte head, then I input and O output
// port records of 32 bytes, C channel and G sub-mixer records of 16 bytes.
namespace BusSetupRecord {
inline constexpr uint32_t kTag = 0x76427573;   // 'vBus'
inline constexpr int32_t kHeadBytes = 152, kPortBytes = 32, kRouteBytes = 16;
// Head fields.
inline constexpr int32_t kVersion = 4, kInputs = 8, kOutputs = 12, kChannels = 16, kSendEffects = 20,
                         kSendEffectBusses = 24, kDriverName = 56, kDriverNameBytes = 32, kSubMixers = 88;
// Port record fields: kind (0 input, 1 output), on (bit 0), driver port, level word, name.
inline constexpr int32_t kKind = 0, kOn = 2, kDriverPort = 4, kLevel = 6, kName = 8, kNameBytes = 24;
// Route record fields: input, output bus, six send destinations (the first two used).
inline constexpr int32_t kInput = 0, kBus = 2, kSends = 4;
} // namespace BusSetupRecord

class AHostBusses {
public:
    static constexpr int32_t kPorts = 128;
    static constexpr int32_t kMixerChannels = 56;
    static constexpr int32_t kAudioChannels = 32;
    static constexpr int32_t kSubMixers = 24;
    static constexpr int32_t kNameBytes = 16;   // 15 characters

    struct SubMixer {
        int32_t position = -1;
        bool stereo = false;
        bool tapline = false;
        bool instrument = false;
        char name[64] = {};
    };

    AHostBusses();
    ~AHostBusses();
    AHostBusses(const AHostBusses&) = default;
    AHostBusses& operator=(const AHostBusses&) = default;

    // Queries.
    int32_t inputPortCount() const { return inputs_; }
    int32_t outputPortCount() const { return outputs_; }
    int32_t activeOutputCount() const;
    int32_t activeInputCount() const;
    bool isInputPortActive(int32_t port) const { return port >= 0 && port < kPorts && inputOn_[port]; }
    bool isOutputPortActive(int32_t port) const { return port >= 0 && port < kPorts && outputOn_[port]; }
    int32_t busCount() const { return activeOutputCount() + groupChannelCount(); }
    int32_t sendDestinationCount() const { return busCount() + 2; }
    int32_t channelBus(int32_t m) const { return valid(m) ? bus_[m] : 0; }
    int32_t channelSendDestination(int32_t m, int32_t send) const { return valid(m) && (send == 0 || send == 1) ? sends_[m][send] : 0; }
    int32_t channelInput(int32_t m) const { return m >= 0 && m < kAudioChannels ? input_[m] : -1; }
    int32_t channelInputPort(int32_t m) const { return nthActiveInput(channelInput(m)); }
    int32_t driverPort(int32_t port) const { return port >= 0 && port < kPorts ? driverPort_[port] : 0; }
    int32_t sendEffectBus(int32_t send) const { return send == 0 || send == 1 ? fxBus_[send] : 0; }
    const SubMixer* subMixerChannel(int32_t index) const;
    int32_t subMixerCount() const { return subCount_; }
    int32_t groupChannelCount() const;
    int32_t taplineChannelCount() const;
    int32_t instrumentChannelCount() const;
    bool isInstrumentChannel(int32_t index) const;
    bool isTaplineChannel(int32_t index) const;
    bool isStereoSubMixerChannel(int32_t index) const;
    int32_t outputShift() const { return shift_; }
    bool isDefault() const;
    // Position lookups: the n-th active port (0 when none), a port's position among the
    // active ones (0 when it is not active).
    int32_t nthActiveOutput(int32_t n) const;
    int32_t nthActiveInput(int32_t n) const;
    int32_t activeOutputPosition(int32_t port) const;
    int32_t activeInputPosition(int32_t port) const;

    // Names (`out` holds at least 80 characters).
    bool busName(int32_t bus, char* out, bool noEnding) const;
    void outputBusName(int32_t port, char* out, bool noEnding) const;
    void setOutputBusName(int32_t port, const char* name);
    void inputName(int32_t port, char* out) const;
    void activeInputName(int32_t index, char* out) const;
    void setInputName(int32_t port, const char* name);
    bool sendDestinationName(int32_t value, char* out) const;
    bool outputPortName(int32_t port, char* out, bool numbered) const;
    bool inputPortName(int32_t port, char* out, bool plain) const;
    const char* subMixerName(int32_t index) const;
    void setSubMixerName(int32_t index, const char* name);
    // The input window's view of the input names: the stored name of an input (text 24694
    // and false out of range); a new name of at most 15 characters, false (and nothing kept)
    // for an empty text or an input out of range.
    bool inputUserName(int32_t port, char* out) const;
    bool setInputUserName(int32_t port, const char* name);

    // Changes.
    bool switchOutputOn(int32_t port);
    bool switchOutputOff(int32_t port, bool quiet);
    bool switchInputOn(int32_t port);
    bool switchInputOff(int32_t port, bool quiet);
    // Both inputs of the pair holding `port` on or off, as the two above.
    bool activateInputPair(int32_t port) { return switchInputOn(port); }
    bool deactivateInputPair(int32_t port, bool quiet) { return switchInputOff(port, quiet); }
    bool mapOutput(int32_t logical, int32_t driver);
    void setOutputLevel(int32_t port, int16_t level);
    int32_t outputMeter(int32_t port) const;
    bool setChannelBus(int32_t m, int32_t bus);
    bool setChannelSendDestination(int32_t m, int32_t send, int32_t value);
    void swapSendDestinations(int32_t x, int32_t y);
    bool setSendEffectBus(int32_t send, int32_t bus);
    bool setChannelInput(int32_t m, int32_t input);
    // Whether mixer channel m may feed bus b: output busses always, a group channel only
    // groups after it in the list (no loops). The mixer menus ask it as isBusUsable.
    bool canRouteTo(int32_t m, int32_t bus) const;
    bool isBusUsable(int32_t m, int32_t bus) const { return canRouteTo(m, bus); }
    // The new entry, or null when refused (24 entries, a position beyond the end, the engine).
    const SubMixer* addSubMixerChannel(int32_t position, const char* name, bool findByName, bool tapline, bool instrument);
    // Removes the entry at `index` (-1: the last one).
    bool removeSubMixerChannel(int32_t index);
    void setStereoPair(int32_t index, bool on);
    // The group channels named again in order, the output shift 0 (a song is cleared).
    void renameGroupChannels();
    void reset();
    void updatePortCounts();
    bool applyPorts(bool force);
    void applyAll();

    // The stored form. `busSetupSize` = 152 + 32 (I + O) + 16 (C + sub-mixer channels);
    // `writeBusSetup` fills that many bytes. `restoreBusSetup` takes a stored record of
    // `size` bytes: false (and the set reset) for a record without the tag, of version 0, one
    // whose counts do not fit its size, or one the user chose not to take over.
    int32_t busSetupSize() const;
    void writeBusSetup(uint8_t* record) const;
    bool restoreBusSetup(const uint8_t* record, int32_t size);

private:
    static bool valid(int32_t m) { return m >= 0 && m < kMixerChannels; }
    bool pairInUse(int32_t port) const;
    bool anyRecording() const;
    void defaultOutputName(int32_t port);
    void groupName(int32_t count, char* out) const;
    void sendAllRoutes();
    // The route values that a pair's bus position r gives or takes.
    void dropBussesAbove(int32_t r);
    void raiseBussesFrom(int32_t r);
    void renumber();
    int32_t storedChannels() const;
    // Parts of a restore: everything as stored on the same driver, the stored port set as it
    // was, and only the group routes (when the ports differ or the edition keeps them).
    bool restoreSameDriver(const uint8_t* record);
    bool restoreStoredPorts(const uint8_t* record);
    void keepGroupRouting(const uint8_t* record);
    void applyStoredLevels();
    void resetToDefaults();

    int32_t inputs_ = 0, outputs_ = 2;
    bool outputOn_[kPorts] = {};
    bool inputOn_[kPorts] = {};
    int16_t driverPort_[kPorts] = {};
    int16_t level_[kPorts] = {};
    char outputName_[kPorts][kNameBytes] = {};
    char inputName_[kPorts][kNameBytes] = {};
    int16_t bus_[kMixerChannels] = {};
    int16_t sends_[kMixerChannels][2] = {};
    int16_t input_[kAudioChannels] = {};
    int16_t fxBus_[2] = {};
    SubMixer sub_[kSubMixers];
    int32_t subCount_ = 0;
    int32_t shift_ = 0;
    int32_t pendingOutputOn_ = -1, pendingOutputOff_ = -1, pendingInputOn_ = -1;
    bool dirty_ = false;
};

// The bus set while the audio system exists.
extern AHostBusses* host_busses;
void make_host_busses();
void free_host_busses();
