#pragma once
// The audio mixer's automation parameters. Every parameter the mixer can automate has an
// index 0..12479 and a 16-byte system-exclusive style message (F0 27 00, flags, the index in
// four 7-bit groups, target, parameter type, sub-index, plug-in kind, the value in three 7-bit
// groups, F7); the song's mix events are copies of these messages with their values. The map
// of all messages is registered with the sequencer as mix map 8, "Audio Mix".
//
// Index space (c audio channel, g sub-mixer channel, 28 channel parameter types each):
//   0..895 channels 0..31; 896..1023 global parameters; 1024..3071 inserts of channels 0..31
//   (4 slots x 16 parameters, parameter 0 the program); 3072..5759 channels 32..127;
//   5760..9343 sub-mixer channels 0..127; 9344..9407 parameters of send effects 5..8;
//   9408..11455 inserts of sub-mixer channels 0..31; 11456..11967 sends 5..8 of channels;
//   11968..12479 sends 5..8 of sub-mixer channels.
//
// Played messages reach the mixer automation receivers as (kind, value, channel, sub-index);
// plug-in parameters played with a timer argument go to the audio timer instead. Recorded
// changes go to the sequencer's mix recorder while it is open and the automation writes.
// Main thread, except where a comment says otherwise.

#include <cstdint>
#include <string>

struct MixMapEntry;

inline constexpr int32_t kAutomationParameters = 12480;
inline constexpr int16_t kAudioMixMapSlot = 8;
inline constexpr const char* kAudioMixMapName = "Audio Mix";
inline constexpr int32_t kAutomationMessageBytes = 16;

namespace AutomationMessage {
// Byte offsets.
inline constexpr int32_t kFlags = 3, kIndex = 4, kTarget = 8, kType = 9, kSubIndex = 10, kKind = 11, kValue = 12;
// Flags.
inline constexpr uint8_t kSubMixer = 0x1, kRecorded = 0x2, kUpperSendEffect = 0x4;
// Plug-in kinds.
inline constexpr uint8_t kMixer = 0, kSendEffect = 1, kMasterEffect = 2, kChannelInsert = 3;
inline constexpr uint8_t kGlobalTarget = 127;
} // namespace AutomationMessage

// Index ranges.
inline constexpr int32_t kGlobalParameters = 896, kChannelInserts = 1024, kUpperChannels = 3072,
                         kSubMixerChannels = 5760, kUpperSendEffects = 9344, kSubMixerInserts = 9408,
                         kChannelUpperSends = 11456, kSubMixerUpperSends = 11968;

// Channel parameter types.
inline constexpr int32_t kTypeVolume = 0, kTypePan = 1, kTypeSwitch = 2, kTypeSend = 4, kTypeEqGain = 8,
                         kTypeEqFrequency = 12, kTypeEqQ = 16, kTypeEqLow = 20, kTypeEqHigh = 24,
                         kTypeUpperSend = 28, kTypeInsert = 32;
// The value of a switch: its number in bits 0..5, on in bit 6.
inline constexpr int32_t kSwitchOn = 0x40;

// Receiver kinds.
enum AutomationKind : int32_t {
    kAutoVolume = 0, kAutoPan = 1, kAutoMute = 2, kAutoSolo = 3, kAutoSendLevel = 5, kAutoSendOn = 6,
    kAutoDry = 7, kAutoSendPre = 8, kAutoEqBandOn = 9, kAutoEqOn = 10, kAutoEqGain = 11,
    kAutoEqFrequency = 12, kAutoEqQ = 13, kAutoEqLow = 14, kAutoEqHigh = 15, kAutoMasterVolume = 16,
    kAutoSendEffectMaster = 17, kAutoInsertParameter = 22,   // 22..25 by insert slot
};

// A mixer automation receiver: the mixer automation's side that applies played values.
class AutomationReceiver {
public:
    virtual ~AutomationReceiver() = default;
    // The automation's read switch: played messages reach the receiver only while it is on.
    virtual bool automationReading() const = 0;
    // channel -1 for global parameters.
    virtual void receiveAutomation(int32_t kind, int32_t value, int32_t channel, int32_t subIndex) = 0;
};
// The first receiver takes the plain playback, the second the timed one. Null: none.
void set_automation_receivers(AutomationReceiver* first, AutomationReceiver* second);
// Takes a receiver out wherever it is installed.
void drop_automation_receiver(AutomationReceiver* receiver);

// One parameter: its message and the switches recorded since the recorder was opened.
struct AutomationParameter {
    uint8_t message[kAutomationMessageBytes];
    uint32_t switchMask;
};

void buildAutomationMap();
bool automationMapBuilt();
// The parameter of an index 0..kAutomationParameters-1 (the map is built when needed).
const AutomationParameter& automationParameter(int32_t index);
const MixMapEntry* automationMapEntries();
// Builds the map when needed and registers it with the sequencer (audio device reset).
void registerAutomationMap();

// The recorder: open hands the map to the mix recorder and answers its answer (0 failed, 1,
// 2 a fresh pass, which clears every recorded mark); close ends the pass.
int16_t openAutomationRecorder();
void closeAutomationRecorder();
int16_t automationRecorderBusy();
bool automationRecorderOpened();
// The automation's write switch, which the mixer automation sets.
void setAutomationWriting(bool on);
bool automationWriting();

// The readable name of a parameter with a value (switches show their state); empty for
// indices without a name, "???" for one out of range.
std::string automationParameterName(int32_t index, int32_t value);

// The index and value of a song message; false for a message too short or whose index is out
// of range.
bool decodeAutomationMessage(const uint8_t* message, int32_t length, int32_t* index, int32_t* value);
// A copy of the parameter message of an index with a value (the form a song stores).
void fillAutomationMessage(int32_t index, int32_t value, uint8_t* message);

// Plays a song message into the first receiver. Any bytes are accepted: those that are no
// mixer parameter are ignored.
void playAutomationEvent(const uint8_t* message, int32_t length);
// Plays it into the second receiver; plug-in parameters go to the audio timer with the timer
// argument (a sample time, -1 now) instead.
void playAutomationEventTimed(const uint8_t* message, int32_t length, int32_t timerArgument);

// Classifies a plug-in parameter message: 0 send effect (slot 0..7), 1 master effect, 2
// channel insert (target the mixer channel), -1 none. parameter -1 stands for the program.
int32_t decodePluginTarget(const uint8_t* message, int32_t* target, int32_t* slot, int32_t* parameter);

// Recording; time -1 is the position heard now. Each does nothing unless the recorder is open
// and the automation writes.
void recordChannelParameter(int32_t channel, int32_t type, int32_t value, int32_t time);
void recordInsertParameter(int32_t channel, int32_t type, int32_t value, int32_t time);
void recordParameterByIndex(int32_t index, int32_t value, int32_t time);
void recordParameterTouched(int32_t index, int32_t value, int32_t time);
void touchParameter(int32_t channel, int32_t typeOrIndex, bool on);
// The index of a channel's parameter type as the recorder files it; -1 for none.
int32_t channelParameterIndex(int32_t channel, int32_t type);

bool isSwitchParameter(int32_t index);
// Sends a parameter's value to the second receiver, then to the first.
void applyParameterValue(int32_t index, int32_t value);
// A played-back lane value for a sink, by the lane's channel (-1 global), slot and parameter
// type: the sink gets the event code (AutomationKind) and sub-index; nothing unless it reads.
void dispatchAutomationEvent(AutomationReceiver* sink, int32_t channel, int32_t slot, int32_t kind, int32_t value);
void applyChannelParameter(AutomationReceiver* receiver, int32_t channel, int32_t subIndex, int32_t type,
                           int32_t value);
void applyGlobalParameter(AutomationReceiver* receiver, int32_t type, int32_t value);
