/*
 * Numbers every automatable mixer and effect parameter and converts between that index, a 16-byte
 * message and a receiver's kind and sub-index. buildAutomationMap fills one message template per
 * index, and the mix map and the hanger map point into these templates. Recording goes from a
 * channel and type through channelParameterIndex to record_value and the mix recorder, once the
 * recorder is open and writing is on. Playback decodes a message to its index, reads the target
 * from the template and delivers the value to a receiver that is reading automation. The index
 * ranges are spelled out in the builder, the names and the decoders, which must agree.
 */
#include "audio/tracks/automation_map.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "audio/system/audio_timer.h"
#include "sequencer/hangers.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/mix_recorder.h"
#include "sequencer/sequencer_state.h"

namespace {

namespace M = AutomationMessage;

// g_entries and g_hanger_map keep pointers to these messages, so the array must stay in place; a
// flag changed here is seen through both maps.
std::array<AutomationParameter, kAutomationParameters> g_parameters{};
std::array<MixMapEntry, kAutomationParameters> g_entries{};
// The Audio Mix hanger's map: the same messages, routed to the audio mixer (owner byte 2).
std::array<HangerParam, kAutomationParameters> g_hanger_map{};
constexpr uint8_t kRoutedToMixer = 2;
// Building again would clear the recorded marks and switch masks, so the map is filled once and
// kept.
bool g_built = false;
bool g_opened = false;
// Recording needs both this and g_opened. Writing may be switched on before the recorder opens,
// but closing switches it off.
bool g_writing = false;
// g_first gets events played plainly and g_second those played with a timer argument. Neither is
// owned here, so a receiver has to be dropped before it is destroyed.
AutomationReceiver* g_first = nullptr;
AutomationReceiver* g_second = nullptr;

// Program parameters of the send and master effects whose first value also lands at its time.
bool program_recorded_twice(int32_t k)
{
    return (k >= 904 && k <= 906) || (k >= 949 && k <= 951) || (k >= 908 && k <= 910);
}

// Sub-index of a channel parameter type below 28.
uint8_t channel_sub_index(int32_t type) { return static_cast<uint8_t>(type < 8 ? 0 : (type - 8) / 5); }

// Sub-index and plug-in kind of global parameter k.
void global_slot(int32_t k, uint8_t* sub, uint8_t* kind)
{
    *sub = 127;
    *kind = M::kMixer;
    // Send effects have sixteen parameters each and master effects eight: 977 gives (977 - 960) /
    // 16 = 1, the second send effect. 949 gives 4, since 949 to 952 carry on after the four send
    // effects at 904 to 907. An index in no range keeps 127 and the mixer kind.
    if (k >= 960 && k <= 1023) {
        *sub = static_cast<uint8_t>((k - 960) / 16);
        *kind = M::kSendEffect;
    } else if (k >= 912 && k <= 943) {
        *sub = static_cast<uint8_t>((k - 912) / 8);
        *kind = M::kMasterEffect;
    } else if (k >= 904 && k <= 907) {
        *sub = static_cast<uint8_t>(k - 904);
        *kind = M::kSendEffect;
    } else if (k >= 949 && k <= 952) {
        *sub = static_cast<uint8_t>(k - 945);
        *kind = M::kSendEffect;
    } else if (k >= 908 && k <= 911) {
        *sub = static_cast<uint8_t>(k - 908);
        *kind = M::kMasterEffect;
    }
}

void fill(int32_t k, uint8_t flags, int32_t target, int32_t type, int32_t sub, uint8_t kind)
{
    // Written straight into the array: parameter() would call buildAutomationMap again while
    // g_built is still false.
    uint8_t* m = g_parameters[static_cast<size_t>(k)].message;
    m[0] = 0xF0;
    m[1] = 0x27;
    m[2] = 0x00;
    m[M::kFlags] = flags;
    // The index goes out as four 7-bit groups, lowest first, because data bytes inside a system
    // exclusive message must stay below 128. 960 becomes 64, 7, 0, 0, as 7 * 128 + 64 = 960.
    m[M::kIndex] = static_cast<uint8_t>(k & 0x7f);
    m[M::kIndex + 1] = static_cast<uint8_t>(k >> 7 & 0x7f);
    m[M::kIndex + 2] = static_cast<uint8_t>(k >> 14 & 0x7f);
    m[M::kIndex + 3] = static_cast<uint8_t>(k >> 21 & 0x7f);
    m[M::kTarget] = static_cast<uint8_t>(target);
    m[M::kType] = static_cast<uint8_t>(type);
    m[M::kSubIndex] = static_cast<uint8_t>(sub);
    m[M::kKind] = kind;
    // The value's three bytes stay 0 in the template; fillAutomationMessage writes them into its
    // copy.
    m[12] = m[13] = m[14] = 0;
    m[15] = 0xF7;
    g_parameters[static_cast<size_t>(k)].switchMask = 0;
}

AutomationParameter& parameter(int32_t k)
{
    // Builds the map on first use, so callers need no set-up. The index is not checked here; it
    // must already be in range.
    if (!g_built) buildAutomationMap();
    return g_parameters[static_cast<size_t>(k)];
}

bool in_range(int32_t k) { return k >= 0 && k < kAutomationParameters; }
bool recording() { return g_opened && g_writing; }

int32_t time_now()
{
    // Clearing the low two bits rounds the position down to a multiple of four, 1003 to 1000,
    // before it is turned into the heard position.
    return heard_position(time_record_now().position & ~int32_t{3}, nullptr);
}

// Records one value by the rules of first values: the first of a parameter (or of a switch)
// since the recorder opened lands at the song start.
void record_value(int32_t k, int32_t value, int32_t time)
{
    if (!in_range(k)) return;
    AutomationParameter& p = parameter(k);
    // -1 stands for the present time.
    if (time == -1) time = time_now();
    if (isSwitchParameter(k)) {
        // One parameter holds all the switches of a channel, so a single recorded mark would not
        // do. Each switch number has its own bit: number 5 sets bit 5, and a later first value of
        // number 6 still goes to the song start.
        const uint32_t bit = uint32_t{1} << (value & 31);
        const bool first = (p.switchMask & bit) == 0;
        p.switchMask |= bit;
        mix_recorder_record(first ? 0 : time, k, value, kMixRecordSwitch);
        return;
    }
    // The mark is kept in the template's flag byte. The first value is written at 0, so playback
    // from the song start has a value to begin with.
    if ((p.message[M::kFlags] & M::kRecorded) == 0) {
        p.message[M::kFlags] |= M::kRecorded;
        mix_recorder_record(0, k, value, 0);
        if (program_recorded_twice(k)) mix_recorder_record(time, k, value, 0);
    } else {
        mix_recorder_record(time, k, value, 0);
    }
}

// The channel (-1 for a global parameter), sub-index and type of the parameter k; false when
// it has no mixer parameter (the upper send effects' globals).
bool lane_target(int32_t k, int32_t& channel, int32_t& sub, int32_t& type)
{
    const uint8_t* m = parameter(k).message;
    const int32_t target = m[M::kTarget];
    type = m[M::kType];
    sub = m[M::kSubIndex];
    // Sub-mixer groups share the channel numbering from 32 up, so group 2 comes back as channel
    // 34.
    if ((m[M::kFlags] & M::kSubMixer) != 0) {
        channel = target + 32;
    } else if (target == M::kGlobalTarget) {
        if ((m[M::kFlags] & M::kUpperSendEffect) != 0) return false;
        channel = -1;
    } else {
        channel = target;
    }
    return true;
}

void deliver(AutomationReceiver* receiver, int32_t channel, int32_t sub, int32_t type, int32_t value)
{
    // Globals come with channel -1. Their type alone names the target, so the sub-index is not
    // passed on.
    if (channel < 0) applyGlobalParameter(receiver, type, value);
    else applyChannelParameter(receiver, channel, sub, type, value);
}

// Plays the parameter k with a value into a receiver (steps 3 to 5 of playback).
void dispatch(AutomationReceiver* receiver, int32_t k, int32_t value)
{
    int32_t channel = 0, sub = 0, type = 0;
    // Does not ask whether the receiver is reading automation, unlike dispatch_played, which goes
    // through dispatchAutomationEvent.
    if (lane_target(k, channel, sub, type)) deliver(receiver, channel, sub, type, value);
}

void dispatch_played(AutomationReceiver* receiver, int32_t k, int32_t value)
{
    int32_t channel = 0, sub = 0, type = 0;
    if (lane_target(k, channel, sub, type)) dispatchAutomationEvent(receiver, channel, sub, type, value);
}

bool reading(AutomationReceiver* r) { return r != nullptr && r->automationReading(); }

// Plain functions with the signatures MixMapPlayback takes; registerAutomationMap hands them over
// with the map.
void play_plain(const uint8_t* message, int32_t length) { playAutomationEvent(message, length); }
void play_timed(const uint8_t* message, int32_t length, int32_t timerArgument)
{
    playAutomationEventTimed(message, length, timerArgument);
}

// Indexed by the switch number, so the order must match the chain in applyChannelParameter: number
// 17 is send 6 in both.
const char* const kSwitchWords[24] = {
    "Mute ", "Solo ", "Eqs ", "Dry ", "Send1Enab ", "Send2Enab ", "Send3Enab ", "Send4Enab ",
    "Pre1 ", "Pre2 ", "Pre3 ", "Pre4 ", "Eq1Enab ", "Eq2Enab ", "Eq3Enab ", "Eq4Enab ",
    "Send5Enab ", "Send6Enab ", "Send7Enab ", "Send8Enab ", "Pre5 ", "Pre6 ", "Pre7 ", "Pre8 ",
};

// The type word of a channel parameter; empty for none.
std::string type_word(int32_t type, int32_t value)
{
    char text[32] = {};
    if (type == kTypeVolume) return "Volume ";
    if (type == kTypePan) return "Pan ";
    if (type == kTypeSwitch) {
        // The low six bits are the switch number and the kSwitchOn bit its state. Numbers above 23
        // have no word, and callers then give an empty name instead of a lone channel number.
        const int32_t number = value & 0x3f;
        if (number > 23) return {};
        return std::string(kSwitchWords[number]) + ((value & kSwitchOn) != 0 ? "On " : "Off");
    }
    if (type >= kTypeSend && type < kTypeEqGain) std::snprintf(text, sizeof text, "Send%d ", type - kTypeSend + 1);
    else if (type >= kTypeEqGain && type < kTypeEqFrequency) std::snprintf(text, sizeof text, "Eq%dGain ", type - 7);
    else if (type >= kTypeEqFrequency && type < kTypeEqQ) std::snprintf(text, sizeof text, "Eq%dFreq ", type - 11);
    else if (type >= kTypeEqQ && type < kTypeEqLow) std::snprintf(text, sizeof text, "Eq%dQ ", type - 15);
    else if (type >= kTypeEqLow && type < kTypeEqHigh) std::snprintf(text, sizeof text, "Eq%dLo ", type - 19);
    else if (type >= kTypeEqHigh && type < kTypeUpperSend) std::snprintf(text, sizeof text, "Eq%dHi ", type - 23);
    return text;
}

std::string channel_number(int32_t channel) { return std::to_string(channel + 1); }
// Groups are numbered in pairs: 4 and 5 both read G3.
std::string group_number(int32_t group) { return "G" + std::to_string(group / 2 + 1); }

std::string global_name(int32_t k)
{
    // The buffer starts empty, so an index that no branch below takes, such as 898 or 944, gets an
    // empty name.
    char text[32] = {};
    if (k == 896) return "Master Left";
    if (k == 897) return "Master Right";
    if (k >= 900 && k <= 903) std::snprintf(text, sizeof text, "Fx%dMaster", k - 899);
    else if (k >= 904 && k <= 907) std::snprintf(text, sizeof text, "Fx%dProgram", k - 903);
    else if (k >= 908 && k <= 911) std::snprintf(text, sizeof text, "MasterFx%dPrg", k - 907);
    else if (k >= 912 && k <= 943)
        std::snprintf(text, sizeof text, "MasterFx%dParam %d", (k - 912) / 8 + 1, (k - 912) % 8 + 1);
    else if (k >= 945 && k <= 948) std::snprintf(text, sizeof text, "Fx%dMaster", k - 940);
    else if (k >= 949 && k <= 952) std::snprintf(text, sizeof text, "Fx%dProgram", k - 944);
    else if (k >= 960 && k <= 1023)
        std::snprintf(text, sizeof text, "Fx%dParam %d", (k - 960) / 16 + 1, (k - 960) % 16 + 1);
    return text;
}

std::string insert_name(int32_t k, int32_t first, bool group)
{
    // Each channel has 64 indexes, four inserts of sixteen. Offset 82 gives n = 1, s = 1 and p =
    // 2, which reads as channel 2, insert 2, parameter 2. Parameter 0 is the insert's program and
    // has its own wording.
    const int32_t n = (k - first) / 64, s = (k - first) % 64 / 16, p = (k - first) % 16;
    // Groups count in pairs, as in group_number: blocks 2 and 3 are both group 2.
    const int32_t number = group ? n / 2 + 1 : n + 1;
    char text[40] = {};
    if (p == 0) std::snprintf(text, sizeof text, group ? "IPrgGrp%3d %2d" : "InsPrg %3d %2d", number, s + 1);
    else std::snprintf(text, sizeof text, group ? "InsGrp%3d %2d p%2d" : "Ins%3d %2d p%2d", number, s + 1, p);
    return text;
}

} // namespace

void set_automation_receivers(AutomationReceiver* first, AutomationReceiver* second)
{
    g_first = first;
    g_second = second;
}

void drop_automation_receiver(AutomationReceiver* receiver)
{
    // One receiver may hold both places, so both are checked.
    if (g_first == receiver) g_first = nullptr;
    if (g_second == receiver) g_second = nullptr;
}

void buildAutomationMap()
{
    if (g_built) return;
    // 28 types per channel: index 58 is channel 2, type 2. The ranges follow one another without
    // gaps, and channelParameterIndex does the reverse sum, so a change to one needs the same
    // change in the other.
    for (int32_t k = 0; k < kGlobalParameters; ++k)
        fill(k, 0, k / 28, k % 28, channel_sub_index(k % 28), M::kMixer);
    for (int32_t k = kGlobalParameters; k < kChannelInserts; ++k) {
        uint8_t sub = 0, kind = 0;
        global_slot(k, &sub, &kind);
        // A global's type is its offset from kGlobalParameters; decodePluginTarget and
        // applyGlobalParameter count from there.
        fill(k, 0, M::kGlobalTarget, k - kGlobalParameters, sub, kind);
    }
    for (int32_t k = kChannelInserts; k < kUpperChannels; ++k) {
        const int32_t i = k - kChannelInserts;
        // The type carries only the parameter within an insert and the sub-index carries the
        // insert: offset 82 becomes target 1, type kTypeInsert + 2, sub-index 1.
        fill(k, 0, i / 64, kTypeInsert + i % 16, i % 64 / 16, M::kChannelInsert);
    }
    for (int32_t k = kUpperChannels; k < kSubMixerChannels; ++k) {
        const int32_t i = k - kUpperChannels;
        fill(k, 0, 32 + i / 28, i % 28, channel_sub_index(i % 28), M::kMixer);
    }
    for (int32_t k = kSubMixerChannels; k < kUpperSendEffects; ++k) {
        const int32_t i = k - kSubMixerChannels;
        // The target is the plain group number; the flag tells it from a channel of the same
        // number.
        fill(k, M::kSubMixer, i / 28, i % 28, channel_sub_index(i % 28), M::kMixer);
    }
    for (int32_t k = kUpperSendEffects; k < kSubMixerInserts; ++k) {
        const int32_t i = k - kUpperSendEffects;
        // These types start again at 0 and overlap the other globals' types, so the flag must be
        // tested before the type is read.
        fill(k, M::kUpperSendEffect, M::kGlobalTarget, i, i / 16, M::kSendEffect);
    }
    for (int32_t k = kSubMixerInserts; k < kChannelUpperSends; ++k) {
        const int32_t i = k - kSubMixerInserts;
        fill(k, M::kSubMixer, i / 64, kTypeInsert + i % 16, i % 64 / 16, M::kChannelInsert);
    }
    for (int32_t k = kChannelUpperSends; k < kSubMixerUpperSends; ++k) {
        const int32_t i = k - kChannelUpperSends;
        // Sends 5 to 8 lie outside the 28 types of a channel, four to a channel, with sub-indexes
        // 4 to 7.
        fill(k, 0, i / 4, kTypeUpperSend + i % 4, 4 + i % 4, M::kMixer);
    }
    for (int32_t k = kSubMixerUpperSends; k < kAutomationParameters; ++k) {
        const int32_t i = k - kSubMixerUpperSends;
        fill(k, M::kSubMixer, i / 4, kTypeUpperSend + i % 4, 4 + i % 4, M::kMixer);
    }
    for (int32_t k = 0; k < kAutomationParameters; ++k)
        g_entries[static_cast<size_t>(k)] = MixMapEntry{{0, 0}, g_parameters[static_cast<size_t>(k)].message, 12};
    g_built = true;
}

bool automationMapBuilt() { return g_built; }

const AutomationParameter& automationParameter(int32_t index) { return parameter(index); }

const MixMapEntry* automationMapEntries()
{
    if (!g_built) buildAutomationMap();
    return g_entries.data();
}

void registerAutomationMap()
{
    // Asking for the entries builds the map, so the messages are filled before the hanger below is
    // given pointers to them.
    create_mix_map(automationMapEntries(), kAudioMixMapSlot, kAutomationParameters, kAudioMixMapName,
                   MixMapPlayback{play_plain, play_timed});
    // The hanger that records and plays the song's audio mix automation.
    if (hangerTable[kAudioMixHangerId] == nullptr) {
        // Only when no such hanger is in the table, so a second call leaves an existing one and
        // its map alone.
        for (int32_t k = 0; k < kAutomationParameters; ++k)
            g_hanger_map[static_cast<size_t>(k)] =
                HangerParam{kRoutedToMixer, 0, g_parameters[static_cast<size_t>(k)].message, M::kValue, 0};
        hanger_links.audio_parameter_name = [](char* out, int32_t size, int32_t index, int32_t value) {
            std::snprintf(out, static_cast<size_t>(size), "%s", automationParameterName(index, value).c_str());
        };
        createAudioMixHanger(g_hanger_map.data(), kAudioMixHangerId, static_cast<int16_t>(kAutomationParameters));
    }
    // A recorder that is already installed stays.
    if (installed_mix_recorder() == nullptr) install_mix_recorder(hanger_mix_recorder());
}

int16_t openAutomationRecorder()
{
    // A second open answers 1 without reaching the recorder, so the first-value marks stay as they
    // are.
    if (g_opened) return 1;
    const int16_t answer = mix_recorder_open(automationMapEntries(), kAutomationParameters);
    if (answer != 0) g_opened = true;
    // Only the answer 2 starts the first values afresh. With another non-zero answer the marks
    // stay, and parameters already recorded go on at their own times. Only the recorded bit is
    // cleared, since the other flags route the message.
    if (answer == 2) {
        for (AutomationParameter& p : g_parameters) {
            p.message[M::kFlags] &= static_cast<uint8_t>(~M::kRecorded);
            p.switchMask = 0;
        }
    }
    return answer;
}

void closeAutomationRecorder()
{
    if (!g_opened) return;
    // Both switches go off before the recorder closes, so the record functions here already refuse
    // values while it does.
    g_opened = false;
    g_writing = false;
    mix_recorder_close();
}

int16_t automationRecorderBusy() { return g_opened ? mix_recorder_state() : int16_t{0}; }
bool automationRecorderOpened() { return g_opened; }
void setAutomationWriting(bool on) { g_writing = on; }
bool automationWriting() { return g_writing; }

std::string automationParameterName(int32_t k, int32_t value)
{
    if (k < 0 || (k & 0x8000) != 0 || k >= kAutomationParameters) return "???";
    // Type 3 has no name. Index 58 is type 2 on channel 2, so with switch number 4 on it reads
    // "Send1Enab On 3".
    if (k < kGlobalParameters) return (k % 28 == 3) ? std::string{} : [&] {
        const std::string word = type_word(k % 28, value);
        return word.empty() ? word : word + channel_number(k / 28);
    }();
    if (k < kChannelInserts) return global_name(k);
    if (k < kUpperChannels) return insert_name(k, kChannelInserts, false);
    if (k < kSubMixerChannels) {
        const int32_t i = k - kUpperChannels;
        const std::string word = type_word(i % 28, value);
        return word.empty() ? word : word + channel_number(32 + i / 28);
    }
    if (k < kUpperSendEffects) {
        const int32_t i = k - kSubMixerChannels;
        const std::string word = type_word(i % 28, value);
        return word.empty() ? word : word + group_number(i / 28);
    }
    if (k < kSubMixerInserts) {
        const int32_t i = k - kUpperSendEffects;
        char text[32] = {};
        // Offset 20 reads "Fx6Param 5": 20 / 16 + 5 = 6 and 20 % 16 + 1 = 5.
        std::snprintf(text, sizeof text, "Fx%dParam %d", i / 16 + 5, i % 16 + 1);
        return text;
    }
    if (k < kChannelUpperSends) return insert_name(k, kSubMixerInserts, true);
    const bool group = k >= kSubMixerUpperSends;
    const int32_t i = k - (group ? kSubMixerUpperSends : kChannelUpperSends);
    // Offset 9 is the second of four sends on target 2: "Send6 3" for a channel, "Send6 G2" for a
    // group.
    return "Send" + std::to_string(5 + i % 4) + " " + (group ? group_number(i / 4) : channel_number(i / 4));
}

bool decodeAutomationMessage(const uint8_t* message, int32_t length, int32_t* index, int32_t* value)
{
    // The message must reach the last of the three value bytes. On false, index and value are left
    // untouched.
    if (message == nullptr || length < M::kValue + 3) return false;
    const uint8_t* b = message + M::kIndex;
    // Puts together the 7-bit groups that fill() wrote, lowest first: 64, 7, 0, 0 gives 960.
    const int64_t k = int64_t{b[0]} + 128 * int64_t{b[1]} + 16384 * int64_t{b[2]} + 2097152 * int64_t{b[3]};
    if (k < 0 || k >= kAutomationParameters) return false;
    *index = static_cast<int32_t>(k);
    *value = message[M::kValue] + 128 * message[M::kValue + 1] + 16384 * message[M::kValue + 2];
    return true;
}

void fillAutomationMessage(int32_t index, int32_t value, uint8_t* message)
{
    std::memcpy(message, parameter(index).message, kAutomationMessageBytes);
    // The recorded mark belongs to the running recorder and not to the event, so it is taken out
    // of the copy.
    message[M::kFlags] &= static_cast<uint8_t>(~M::kRecorded);
    // Three 7-bit groups carry 21 bits, so 0 to 2097151 come back unchanged: 32767 becomes 127,
    // 127, 1.
    message[M::kValue] = static_cast<uint8_t>(value & 0x7f);
    message[M::kValue + 1] = static_cast<uint8_t>(value >> 7 & 0x7f);
    message[M::kValue + 2] = static_cast<uint8_t>(value >> 14 & 0x7f);
}

void playAutomationEvent(const uint8_t* message, int32_t length)
{
    int32_t k = 0, value = 0;
    if (!reading(g_first) || !decodeAutomationMessage(message, length, &k, &value)) return;
    dispatch_played(g_first, k, value);
}

void playAutomationEventTimed(const uint8_t* message, int32_t length, int32_t timerArgument)
{
    int32_t k = 0, value = 0;
    if (!reading(g_second) || !decodeAutomationMessage(message, length, &k, &value)) return;
    // Values for inserts and effects are scheduled with the timer argument instead of being
    // applied here; mixer values go to the receiver at once.
    if (parameter(k).message[M::kKind] != M::kMixer) {
        schedule_audio_event(timerArgument, k, value);
        return;
    }
    dispatch_played(g_second, k, value);
}

int32_t decodePluginTarget(const uint8_t* m, int32_t* target, int32_t* slot, int32_t* parameter)
{
    // Answers 0 for a send effect, 1 for a master effect, 2 for a channel insert and -1 for
    // anything else. Parameter -1 with an answer of 0 or 1 means the effect's program. The outputs
    // are written even when the answer is -1.
    int32_t t = m[M::kTarget] == M::kGlobalTarget ? -1 : m[M::kTarget];
    const int32_t type = m[M::kType];
    *slot = m[M::kSubIndex];
    *parameter = -1;
    if ((m[M::kFlags] & M::kSubMixer) != 0 && t != -1) t += 32;
    *target = t;
    // Tested before the type ranges below, which would read these types as other globals. Type 18
    // is slot 5, parameter 2.
    if ((m[M::kFlags] & M::kUpperSendEffect) != 0) {
        *target = -1;
        if (type >= 0 && type <= 64) {
            *slot = type / 16 + 4;
            *parameter = type % 16;
        }
        return 0;
    }
    // The slot is already set, as an insert's message carries it in the sub-index.
    if (t != -1 && type >= kTypeInsert) {
        *parameter = type - kTypeInsert;
        return 2;
    }
    if (t != -1) return -1;
    if (type >= 8 && type <= 11) {
        *slot = type - 8;
        return 0;
    }
    // The programs of the upper four send effects, slots 4 to 7: type 53 is index 949.
    if (type >= 53 && type <= 56) {
        *slot = type - 49;
        return 0;
    }
    if (type >= 64) {
        *slot = (type - 64) / 16;
        *parameter = (type - 64) % 16;
        return 0;
    }
    if (type >= 12 && type <= 15) {
        *slot = type - 12;
        return 1;
    }
    // Eight parameters to a master effect: type 29 gives slot 1, parameter 5.
    if (type >= 16 && type <= 47) {
        *slot = (type - 16) / 8;
        *parameter = (type - 16) % 8;
        return 1;
    }
    return -1;
}

int32_t channelParameterIndex(int32_t a, int32_t t)
{
    // The reverse of buildAutomationMap for channels and sub-mixer groups, where a from 32 up
    // means group a - 32. -1 when there is no such parameter.
    if (t >= 0 && t < kTypeUpperSend) {
        if (a >= 0 && a < 32) return a * 28 + t;
        if (a >= 32 && a <= 158) return (a - 32) * 28 + t + kSubMixerChannels;
        return -1;
    }
    if (t >= kTypeUpperSend && t < kTypeInsert) {
        if (a >= 0 && a < 32) return kChannelUpperSends + 4 * a + (t - kTypeUpperSend);
        if (a >= 32 && a < 160) return kSubMixerUpperSends + 4 * (a - 32) + (t - kTypeUpperSend);
        return -1;
    }
    // Here t counts through all four inserts of a channel, unlike the type in a message: insert 1,
    // parameter 2 is kTypeInsert + 18.
    if (t >= kTypeInsert && t < 96) {
        if (a >= 0 && a < 32) return kChannelInserts + 64 * a + (t - kTypeInsert);
        if (a >= 32 && a < 64) return kSubMixerInserts + 64 * (a - 32) + (t - kTypeInsert);
    }
    return -1;
}

void recordChannelParameter(int32_t channel, int32_t type, int32_t value, int32_t time)
{
    if (!recording()) return;
    const int32_t k = channelParameterIndex(channel, type);
    if (k >= 0) record_value(k, value, time);
}

void recordInsertParameter(int32_t channel, int32_t type, int32_t value, int32_t time)
{
    if (!recording() || type < kTypeInsert || type >= 96) return;
    const int32_t k = channelParameterIndex(channel, type);
    if (k < 0) return;
    // The value is recorded between touch and release, so the recorder sees the parameter as held
    // while it arrives.
    mix_recorder_touch(k, true);
    record_value(k, value, time);
    mix_recorder_touch(k, false);
}

void recordParameterByIndex(int32_t index, int32_t value, int32_t time)
{
    if (recording()) record_value(index, value, time);
}

void recordParameterTouched(int32_t index, int32_t value, int32_t time)
{
    // The range is checked here because the touch comes before record_value makes its own check.
    if (!recording() || !in_range(index)) return;
    mix_recorder_touch(index, true);
    record_value(index, value, time);
    mix_recorder_touch(index, false);
}

void touchParameter(int32_t channel, int32_t typeOrIndex, bool on)
{
    if (!recording()) return;
    // Globals and upper send-effect parameters belong to no channel, so they come as an index
    // already. Channel types stay below 96 and cannot fall in these ranges.
    const bool direct = (typeOrIndex >= kGlobalParameters && typeOrIndex < kChannelInserts) ||
                        (typeOrIndex >= kUpperSendEffects && typeOrIndex < kSubMixerInserts);
    const int32_t k = direct ? typeOrIndex : channelParameterIndex(channel, typeOrIndex);
    if (k >= 0) mix_recorder_touch(k, on);
}

bool isSwitchParameter(int32_t index)
{
    // Type 2 is a switch on channels only: globals and send-effect parameters of type 2 are
    // plain values.
    if (!in_range(index)) return false;
    const uint8_t* m = parameter(index).message;
    return m[M::kType] == kTypeSwitch && m[M::kTarget] != M::kGlobalTarget;
}

void applyParameterValue(int32_t index, int32_t value)
{
    if (!in_range(index)) return;
    // Both receivers get the value whether or not they are reading automation; only played events
    // ask for that.
    if (g_second != nullptr) dispatch(g_second, index, value);
    if (g_first != nullptr) dispatch(g_first, index, value);
}

void dispatchAutomationEvent(AutomationReceiver* sink, int32_t channel, int32_t slot, int32_t kind, int32_t value)
{
    if (!reading(sink)) return;
    deliver(sink, channel, slot, kind, value);
}

void applyChannelParameter(AutomationReceiver* r, int32_t channel, int32_t subIndex, int32_t type, int32_t value)
{
    if (r == nullptr) return;
    auto give = [&](int32_t kind, int32_t sub, int32_t v) { r->receiveAutomation(kind, v, channel, sub); };
    if (type == kTypeVolume) return give(kAutoVolume, 0, value);
    if (type == kTypePan) return give(kAutoPan, 0, value);
    if (type == kTypeSwitch) {
        // The switch number is in the low six bits, and the state goes out as the full value
        // 0x7fff or 0. Numbers above 23 deliver nothing.
        const int32_t n = value & 0x3f;
        const int32_t v = (value & kSwitchOn) != 0 ? 0x7fff : 0;
        // Sends and pre switches come in two runs each, joined here to sub-indexes 0 to 7: number
        // 5 is send sub-index 1 and number 17 is sub-index 5.
        if (n == 0) give(kAutoMute, 0, v);
        else if (n == 1) give(kAutoSolo, 0, v);
        else if (n == 2) give(kAutoEqOn, 0, v);
        else if (n == 3) give(kAutoDry, 0, v);
        else if (n <= 7) give(kAutoSendOn, n - 4, v);
        else if (n <= 11) give(kAutoSendPre, n - 8, v);
        else if (n <= 15) give(kAutoEqBandOn, n - 12, v);
        else if (n <= 19) give(kAutoSendOn, n - 12, v);
        else if (n <= 23) give(kAutoSendPre, n - 16, v);
        return;
    }
    if (type >= kTypeSend && type < kTypeEqGain) return give(kAutoSendLevel, type - kTypeSend, value);
    if (type >= kTypeEqGain && type < kTypeEqFrequency) return give(kAutoEqGain, type - kTypeEqGain, value);
    if (type >= kTypeEqFrequency && type < kTypeEqQ) return give(kAutoEqFrequency, type - kTypeEqFrequency, value);
    if (type >= kTypeEqQ && type < kTypeEqLow) return give(kAutoEqQ, type - kTypeEqQ, value);
    if (type >= kTypeEqLow && type < kTypeEqHigh) return give(kAutoEqLow, type - kTypeEqLow, value);
    if (type >= kTypeEqHigh && type < kTypeUpperSend) return give(kAutoEqHigh, type - kTypeEqHigh, value);
    // Continues the sub-indexes of the first four sends, so the receiver sees one row of send
    // levels.
    if (type >= kTypeUpperSend && type < kTypeInsert) return give(kAutoSendLevel, type - 24, value);
    // The insert picks one of four kinds in a row from kAutoInsertParameter, and the type's low
    // four bits give the parameter as the sub-index.
    if (type >= kTypeInsert) give(kAutoInsertParameter + (subIndex & 3), type & 15, value);
}

void applyGlobalParameter(AutomationReceiver* r, int32_t type, int32_t value)
{
    if (r == nullptr) return;
    // Only the master volumes and the send-effect masters are delivered, with channel -1. Types 49
    // to 52 become sub-indexes 4 to 7, after 0 to 3 from types 4 to 7; other types are ignored.
    if (type == 0 || type == 1) r->receiveAutomation(kAutoMasterVolume, value, -1, type);
    else if (type >= 4 && type <= 7) r->receiveAutomation(kAutoSendEffectMaster, value, -1, type - 4);
    else if (type >= 49 && type <= 52) r->receiveAutomation(kAutoSendEffectMaster, value, -1, type - 45);
}
