/*
 * Keeps the mixer's ports, names, levels and routes in tables beside the engine's own state and
 * keeps the two in step. A bus number counts the outputs that are on, then the group channels, so
 * switching a pair on or off renumbers the routes behind it. The port switches therefore change
 * the flags, note the place of an output change and set dirty_; applyPorts then sends the port
 * list, moves the stored numbers and sends the routes again. The route setters ask the engine
 * first and store what it accepted. The last part writes the tables to a record and restores them,
 * fitting the numbers to the ports found now.
 */
#include "audio/system/host_busses.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "audio/system/audio_engine_calls.h"
#include "audio/system/audio_open.h"
#include "audio/system/audio_setup.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/files/byte_fields.h"
#include "audio/system/channel_levels.h"
#include "audio/recording/recording.h"
#include "shell/devices/device_registry.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/window.h"
#include "shell/dialogs/question_boxes.h"

// Null outside the span from make_host_busses to free_host_busses. The answers in kBusAnswers use
// it without a check, so they may be installed just within that span.
AHostBusses* host_busses = nullptr;

namespace {

// The fader position is the high byte: 0x65 is 101 on the scale of 0 to 127 that setOutputLevel
// reads.
constexpr int16_t kDefaultLevel = 0x6500;
constexpr int32_t kDriverNameBytes = 64;

// Cuts a long name to fit and ends it within `room`; a null name gives an empty one. The two
// buffers must not overlap.
void copy_name(char* to, const char* from, size_t room)
{
    std::snprintf(to, room, "%s", from != nullptr ? from : "");
}

// The user's answer to a route a port change would cut: false when cancelled.
bool confirm(int32_t text) { return decide_box(audio_text(text), audio_text(24690), audio_text(24590)) == 0; }

// The bus set's answers to recording, monitoring and the meters.
constexpr BusAnswers kBusAnswers{
    [](int32_t channel) { return host_busses->channelInputPort(channel); },
    [](int32_t port) { return host_busses->isInputPortActive(port); },
    [] { return host_busses->activeInputCount(); },
    [](int32_t channel) { return host_busses->channelInput(channel); },
    [](int32_t channel, int32_t input) { return host_busses->setChannelInput(channel, input); },
    [] { return host_busses->activeOutputCount(); },
    [](int32_t port) { return host_busses->outputMeter(host_busses->nthActiveOutput(port)); },
    [] { return host_busses->subMixerCount(); },
};

} // namespace

void make_host_busses()
{
    // The old set goes first, because its destructor takes its sub-mixer channels out of the
    // engine by index and would otherwise reach those of the new set.
    delete host_busses;
    host_busses = new AHostBusses();
    bus_answers = kBusAnswers;
}

void free_host_busses()
{
    // The answers are taken back before the set is deleted, so that recording, monitoring and the
    // meters cannot call into a freed object.
    reset_bus_answers();
    delete host_busses;
    host_busses = nullptr;
}

AHostBusses::AHostBusses() { reset(); }

// Removes from the end, where -1 stands for the last channel. Each removal lowers subCount_ by
// one, which ends the loop, and also tells the engine and the graph.
AHostBusses::~AHostBusses()
{
    while (subCount_ > 0) removeSubMixerChannel(-1);
}

// ---- positions and counts

int32_t AHostBusses::activeOutputCount() const
{
    // The limit matters because flags beyond the present port count can still be set; they must
    // not add to the bus numbering.
    return static_cast<int32_t>(std::count(outputOn_, outputOn_ + std::min(outputs_, kPorts), true));
}

int32_t AHostBusses::activeInputCount() const
{
    return static_cast<int32_t>(std::count(inputOn_, inputOn_ + std::min(inputs_, kPorts), true));
}

namespace {
// The n-th port that is on, counted from 0: with ports 0, 1, 4 and 5 on, n = 2 gives port 4. Too
// large an n gives 0, which is also a real port, so a caller for whom that matters checks n
// against the active count first.
int32_t nth_on(const bool* on, int32_t count, int32_t n)
{
    for (int32_t p = 0, seen = 0; p < count; ++p)
        if (on[p] && seen++ == n) return p;
    return 0;
}
// The inverse of nth_on: with ports 0, 1, 4 and 5 on, port 4 gives 2, the number of ports on
// before it. A port that is off or out of range gives 0, the same answer as the first active port.
int32_t position_on(const bool* on, int32_t count, int32_t port)
{
    if (port < 0 || port >= count || !on[port]) return 0;
    return static_cast<int32_t>(std::count(on, on + port, true));
}
} // namespace

int32_t AHostBusses::nthActiveOutput(int32_t n) const { return nth_on(outputOn_, std::min(outputs_, kPorts), n); }
int32_t AHostBusses::nthActiveInput(int32_t n) const { return nth_on(inputOn_, std::min(inputs_, kPorts), n); }
int32_t AHostBusses::activeOutputPosition(int32_t port) const { return position_on(outputOn_, std::min(outputs_, kPorts), port); }
int32_t AHostBusses::activeInputPosition(int32_t port) const { return position_on(inputOn_, std::min(inputs_, kPorts), port); }

// The pointer leads into the list itself, so adding or removing a channel can leave it on another
// channel's entry. Null for an index outside the list.
const AHostBusses::SubMixer* AHostBusses::subMixerChannel(int32_t index) const
{
    return index >= 0 && index < subCount_ ? &sub_[index] : nullptr;
}

int32_t AHostBusses::groupChannelCount() const
{
    return static_cast<int32_t>(std::count_if(sub_, sub_ + subCount_, [](const SubMixer& s) { return !s.tapline && !s.instrument; }));
}
int32_t AHostBusses::taplineChannelCount() const
{
    return static_cast<int32_t>(std::count_if(sub_, sub_ + subCount_, [](const SubMixer& s) { return s.tapline; }));
}
int32_t AHostBusses::instrumentChannelCount() const
{
    return static_cast<int32_t>(std::count_if(sub_, sub_ + subCount_, [](const SubMixer& s) { return s.instrument; }));
}
bool AHostBusses::isInstrumentChannel(int32_t index) const { return subMixerChannel(index) != nullptr && sub_[index].instrument; }
bool AHostBusses::isTaplineChannel(int32_t index) const { return subMixerChannel(index) != nullptr && sub_[index].tapline; }
bool AHostBusses::isStereoSubMixerChannel(int32_t index) const { return subMixerChannel(index) != nullptr && sub_[index].stereo; }

// Compares ports and routes with what reset sets: just the first pair on, everything on bus 0,
// send 0 on value 0, send 1 on value 1, and inputs alternating 0 and 1 over the audio channels.
// Names, levels and the driver port table have no part in the answer.
bool AHostBusses::isDefault() const
{
    for (int32_t p = 2; p < kPorts; ++p)
        if (outputOn_[p] || inputOn_[p]) return false;
    // Before the engine told its ports (a set made while it was closed) no input can be on.
    if (inputs_ > 1 && (!inputOn_[0] || !inputOn_[1])) return false;
    // One index runs over both kinds of mixer channel: audio channels from 0, sub-mixer channels
    // from kAudioChannels on. The bus_ and sends_ tables are laid out this way, while input_ has
    // rows for the audio channels alone.
    for (int32_t m = 0; m < kAudioChannels + subCount_; ++m) {
        if (bus_[m] != 0 || sends_[m][0] != 0 || sends_[m][1] != 1) return false;
        if (m < kAudioChannels && input_[m] != (m & 1)) return false;
    }
    return fxBus_[0] == 0 && fxBus_[1] == 0;
}

// ---- names

void AHostBusses::defaultOutputName(int32_t port)
{
    // Both ports of a pair get the same name, ports 2 and 3 both "BUS 2"; the side is added when
    // outputBusName reads it.
    if (port < 2) copy_name(outputName_[port], "Master", kNameBytes);
    else std::snprintf(outputName_[port], kNameBytes, "BUS %d", port / 2 + 1);
}

// Counts in pairs: 0 gives "Grp 1", 1 gives "Grp 1R", 2 gives "Grp 2". `out` needs 64 bytes.
void AHostBusses::groupName(int32_t count, char* out) const
{
    std::snprintf(out, 64, (count & 1) == 0 ? "Grp %d" : "Grp %dR", count / 2 + 1);
}

// `out` needs 80 bytes. A port out of range gives an empty name, and `noEnding` leaves out the L
// or R so that the name stands for the pair.
void AHostBusses::outputBusName(int32_t port, char* out, bool noEnding) const
{
    if (port < 0 || port >= kPorts) {
        out[0] = '\0';
        return;
    }
    std::snprintf(out, 80, "%s%s", outputName_[port], noEnding ? "" : (port & 1) == 0 ? " L" : " R");
}

// With four outputs on, busses 0 to 3 are those outputs and bus 4 is the first group. Taplines and
// instruments are stepped over because they take no bus number, so a group's bus number differs
// from its list index. `out` is left untouched when the answer is false.
bool AHostBusses::busName(int32_t bus, char* out, bool noEnding) const
{
    const int32_t a = activeOutputCount();
    if (bus < 0 || bus >= busCount()) return false;
    if (bus < a) {
        outputBusName(nthActiveOutput(bus), out, noEnding);
        return true;
    }
    for (int32_t i = 0, g = 0; i < subCount_; ++i) {
        if (sub_[i].tapline || sub_[i].instrument) continue;
        if (g++ == bus - a) {
            copy_name(out, sub_[i].name, 80);
            return true;
        }
    }
    return false;
}

void AHostBusses::setOutputBusName(int32_t port, const char* name)
{
    if (port < 0 || port >= kPorts) return;
    // The name goes to both ports of the pair, whichever of them was given, because a bus name
    // belongs to the pair.
    const int32_t even = port & ~1;
    copy_name(outputName_[even], name, kNameBytes);
    copy_name(outputName_[even + 1], name, kNameBytes);
}

void AHostBusses::inputName(int32_t port, char* out) const
{
    copy_name(out, port >= 0 && port < kPorts ? inputName_[port] : audio_text(24694), 80);
}

void AHostBusses::activeInputName(int32_t index, char* out) const { inputName(nthActiveInput(index), out); }

void AHostBusses::setInputName(int32_t port, const char* name)
{
    if (port >= 0 && port < kPorts) copy_name(inputName_[port], name, kNameBytes);
}

bool AHostBusses::inputUserName(int32_t port, char* out) const
{
    // `out` is filled in either case: a port out of range gets the substitute text together with
    // the answer false.
    inputName(port, out);
    return port >= 0 && port < kPorts;
}

bool AHostBusses::setInputUserName(int32_t port, const char* name)
{
    // A null or empty name is refused here and the old name stays, while setInputName would store
    // it as an empty one.
    if (port < 0 || port >= kPorts || name == nullptr || name[0] == '\0') return false;
    copy_name(inputName_[port], name, kNameBytes);
    return true;
}

// Send values 0 and 1 are the two effect slots, and bus numbers begin at 2: value 2 is bus 0,
// value 5 is bus 3. Everything that reads sends_ has to take off this 2 before comparing with a
// bus.
bool AHostBusses::sendDestinationName(int32_t value, char* out) const
{
    if (value < 0 || value >= sendDestinationCount()) return false;
    if (value < 2) {
        // No plug-in host yet: a send's own effect slot reads as empty.
        copy_name(out, audio_text(24692), 80);
        return true;
    }
    return busName(value - 2, out, false);
}

bool AHostBusses::outputPortName(int32_t port, char* out, bool numbered) const
{
    char name[kDriverNameBytes] = {};
    int16_t used = 0;
    // The logical port is first turned into its driver port. The mask keeps the index inside the
    // table, which relies on kPorts being a power of two.
    audio_engine.SM_getPortInfo(1, driverPort_[port & (kPorts - 1)], name, &used);
    copy_name(out, name, 80);
    if (!numbered || (port & 1) != 0) return true;
    // A driver may give several pairs the same name, so the pairs are told apart by the place
    // among their namesakes: the second of two pairs has before = 1 and gets "3+4". A name that
    // occurs once stays bare. Odd ports left earlier, since the number names a whole pair.
    int32_t same = 0, before = 0;
    for (int32_t p = 0; p < outputs_; p += 2) {
        char other[kDriverNameBytes] = {};
        audio_engine.SM_getPortInfo(1, driverPort_[p], other, &used);
        if (std::strcmp(other, name) != 0) continue;
        if (p < port) ++before;
        ++same;
    }
    if (same > 1) std::snprintf(out, 80, "%s %d+%d", name, 2 * before + 1, 2 * before + 2);
    return true;
}

bool AHostBusses::inputPortName(int32_t port, char* out, bool plain) const
{
    char name[kDriverNameBytes] = {};
    int16_t used = 0;
    audio_engine.SM_getPortInfo(0, port, name, &used);
    copy_name(out, name, 80);
    if (plain) return true;
    // Inputs are numbered singly, not in pairs: the third of four ports with one name gets " 3".
    // `position` is last set at the port itself, while `same` goes on counting to learn whether a
    // number is needed at all.
    int32_t same = 0, position = 0;
    for (int32_t p = 0; p < inputs_; ++p) {
        char other[kDriverNameBytes] = {};
        audio_engine.SM_getPortInfo(0, p, other, &used);
        if (std::strcmp(other, name) != 0) continue;
        if (p <= port) position = same + 1;
        ++same;
    }
    if (same > 1) std::snprintf(out, 80, "%s %d", name, position);
    return true;
}

const char* AHostBusses::subMixerName(int32_t index) const { return subMixerChannel(index) != nullptr ? sub_[index].name : ""; }

void AHostBusses::setSubMixerName(int32_t index, const char* name)
{
    if (subMixerChannel(index) == nullptr) return;
    copy_name(sub_[index].name, name, sizeof sub_[index].name);
    const plat::win::WinId tophat = plat::win::find_window("ORBTophatWindow", "");
    if (tophat) plat::win::invalidate_rect(tophat, nullptr, true);
}

// ---- ports

bool AHostBusses::anyRecording() const
{
    // More than a question: a running recording also brings up the warning. The input switches
    // test it after the port range, so that a port that does not exist is refused without a
    // message.
    if (!record_state.isRecordingActive()) return false;
    audio_system_links.show_warning(audio_text(24580));
    return true;
}

bool AHostBusses::switchOutputOn(int32_t port)
{
    if (port < 0 || port >= outputs_) return false;
    const int32_t even = port & ~1;
    if (outputOn_[even] && outputOn_[even + 1]) return true;
    outputOn_[even] = outputOn_[even + 1] = true;
    // The place where the new pair enters the bus numbering. With ports 0, 1, 4 and 5 on,
    // switching port 2 on notes 2, and applyPorts later moves a route from bus 2 to bus 4, so it
    // still feeds port 4. One place is remembered, so existing routes follow when applyPorts runs
    // before the next switch.
    pendingOutputOn_ = activeOutputPosition(even) & ~1;
    dirty_ = true;
    return true;
}

bool AHostBusses::pairInUse(int32_t port) const
{
    // The stored numbers are turned back into ports through the present flags, so the question has
    // to be asked before the flags change. Group busses lie above the active outputs and drop out,
    // as do send values 0 and 1, which are effect slots.
    const int32_t even = port & ~1;
    auto onPair = [&](int32_t bus) {
        if (bus < 0 || bus >= activeOutputCount()) return false;
        return (nthActiveOutput(bus) & ~1) == even;
    };
    for (int32_t m = 0; m < kAudioChannels + subCount_; ++m) {
        if (onPair(bus_[m])) return true;
        for (int32_t s = 0; s < 2; ++s)
            if (sends_[m][s] >= 2 && onPair(sends_[m][s] - 2)) return true;
    }
    return onPair(fxBus_[0]) || onPair(fxBus_[1]);
}

bool AHostBusses::switchOutputOff(int32_t port, bool quiet)
{
    if (port < 2 || port >= kPorts) return false;   // the master pair stays
    const int32_t even = port & ~1;
    if (!outputOn_[even] && !outputOn_[even + 1]) return true;
    // Taken while the pair is still on: once the flags are cleared, activeOutputPosition would
    // answer 0.
    const int32_t position = activeOutputPosition(even) & ~1;
    if (pairInUse(even)) {
        if (!quiet && !confirm(24691)) return false;
        // Routes on the pair fall back to the master bus, and sends to the effect slot of their
        // own number. All of it must happen before the flags are cleared, as the test reads the
        // bus numbers through them. Busses behind the pair keep their old numbers until applyPorts
        // closes the gap.
        auto onPair = [&](int32_t bus) { return bus >= 0 && bus < activeOutputCount() && (nthActiveOutput(bus) & ~1) == even; };
        for (int32_t m = 0; m < kAudioChannels + subCount_; ++m) {
            if (onPair(bus_[m])) bus_[m] = 0;
            for (int32_t s = 0; s < 2; ++s)
                if (sends_[m][s] >= 2 && onPair(sends_[m][s] - 2)) sends_[m][s] = static_cast<int16_t>(s);
        }
        for (int16_t& b : fxBus_)
            if (onPair(b)) b = 0;
    }
    pendingOutputOff_ = position;
    outputOn_[even] = outputOn_[even + 1] = false;
    dirty_ = true;
    return true;
}

bool AHostBusses::switchInputOn(int32_t port)
{
    if (port < 0 || port >= inputs_ || anyRecording()) return false;
    const int32_t even = port & ~1;
    if (inputOn_[even] && inputOn_[even + 1]) return true;
    // Without any input on before, the channels hold just their default numbers 0 and 1, which
    // will fit the new pair; raising them would point past it. Otherwise the place is noted: with
    // ports 2 and 3 on, switching port 0 on notes 0, and applyPorts raises each input number by 2.
    const bool someOn = activeInputCount() > 0;
    inputOn_[even] = inputOn_[even + 1] = true;
    if (someOn) pendingInputOn_ = activeInputPosition(even);
    dirty_ = true;
    return true;
}

bool AHostBusses::switchInputOff(int32_t port, bool quiet)
{
    if (port < 0 || port >= inputs_ || anyRecording()) return false;
    const int32_t even = port & ~1;
    if (!inputOn_[even] && !inputOn_[even + 1]) return true;
    // Either port of the pair may be the one that is on, so the position is asked from that one
    // and then rounded down to the start of the pair.
    const int32_t position = activeInputPosition(inputOn_[even] ? even : even + 1) & ~1;
    bool used = false;
    for (int32_t m = 0; m < kAudioChannels; ++m) used = used || (channelInputPort(m) & ~1) == even;
    if (used) {
        if (!quiet && !confirm(24693)) return false;
        for (int32_t m = 0; m < kAudioChannels; ++m) {
            if ((channelInputPort(m) & ~1) != even) continue;
            // Channels that listened to the pair go back to the first inputs, even channels to 0
            // and odd ones to 1, and their input meter is switched off.
            input_[m] = static_cast<int16_t>(m & 1);
            audio_engine.SM_enableInputVu(m, 0);
        }
    }
    // Input numbers close the gap at once, where output numbers wait for applyPorts: switching off
    // the pair at position 2 turns input 4 into 2. When the first pair goes, a channel just put on
    // 0 or 1 is met again here; it would fall below zero and so keeps its default.
    for (int32_t m = 0; m < kAudioChannels; ++m) {
        if (input_[m] < position) continue;
        input_[m] = static_cast<int16_t>(input_[m] - 2 < 0 ? (m & 1) : input_[m] - 2);
    }
    inputOn_[even] = inputOn_[even + 1] = false;
    dirty_ = true;
    return true;
}

bool AHostBusses::mapOutput(int32_t logical, int32_t driver)
{
    const int32_t q = logical & ~1, d = driver & ~1;
    if (q < 0 || q >= kPorts || d < 0 || d >= kPorts || driverPort_[q] == d) return true;
    // The two pairs trade driver ports, so no driver pair is used twice: from 0, 1, 2, 3, mapping
    // logical 0 to driver 2 gives 2, 3, 0, 1. If no pair holds the driver pair, r stays q and
    // there is nothing to trade.
    int32_t r = q;
    for (int32_t p = 0; p < kPorts; p += 2)
        if (driverPort_[p] == d) r = p;
    // Both pairs are saved before the first write, since they are needed for the exchange and
    // again to put the table back when the engine refuses the ports.
    const int16_t saved[4] = {driverPort_[q], driverPort_[q + 1], driverPort_[r], driverPort_[r + 1]};
    driverPort_[r] = saved[0];
    driverPort_[r + 1] = saved[1];
    driverPort_[q] = static_cast<int16_t>(d);
    driverPort_[q + 1] = static_cast<int16_t>(d + 1);
    dirty_ = true;
    if (applyPorts(false)) return true;
    driverPort_[q] = saved[0];
    driverPort_[q + 1] = saved[1];
    driverPort_[r] = saved[2];
    driverPort_[r + 1] = saved[3];
    return false;
}

void AHostBusses::setOutputLevel(int32_t port, int16_t level)
{
    if (port < 0 || port >= kPorts) return;
    // Stored even for a port that is off, so the level is there for the stored setup. The engine
    // is told just for an active port.
    level_[port] = level;
    if (port >= outputs_ || !outputOn_[port]) return;
    const int32_t a = activeOutputPosition(port) & ~1;
    const int32_t even = port & ~1;
    // The high byte of the level is the fader position, and the top 16 bits of its gain go to the
    // engine. Left and right travel in one call, so changing one port sends the stored level of
    // its partner too.
    const int32_t left = level_table.fader_gain((level_[even] >> 8) & 127) >> 16;
    const int32_t right = level_table.fader_gain((level_[even + 1] >> 8) & 127) >> 16;
    audio_engine.SM_setParam(a, 15, left, right, a);
}

int32_t AHostBusses::outputMeter(int32_t port) const
{
    // An inactive port has to be caught here: its position would come out as 0 and show the meter
    // of the first active output.
    if (!isOutputPortActive(port) || port >= outputs_) return 0;
    // The engine's port meters are asked with the complemented active position.
    return audio_engine.SM_get_vu(static_cast<int16_t>(~activeOutputPosition(port)));
}

// ---- routes

bool AHostBusses::setChannelBus(int32_t m, int32_t bus)
{
    if (!valid(m)) return false;
    // Busses are fed in pairs, so bus 3 is stored as 2. The engine counts its sub-mixer channels
    // from 0, hence the subtraction, and a refusal leaves the stored route as it was. The upper
    // range of the bus is not tested here.
    bus &= ~1;
    const int32_t ok = m < kAudioChannels ? audio_engine.SM_setChannelBus(m, bus) : audio_engine.SM_setSubmixerChannelBus(m - kAudioChannels, bus);
    if (ok == 0) return false;
    bus_[m] = static_cast<int16_t>(bus);
    return true;
}

bool AHostBusses::setChannelSendDestination(int32_t m, int32_t send, int32_t value)
{
    if (!valid(m) || (send != 0 && send != 1) || value < 0) return false;
    if (value >= 2 && value - 2 >= busCount()) return false;
    // The engine takes bus numbers from 0 and effect slots as negatives: value 2 becomes 0, value
    // 5 becomes 3, while slots 0 and 1 become -1 and -2.
    const int32_t target = value >= 2 ? value - 2 : -1 - value;
    const int32_t ok = m < kAudioChannels ? audio_engine.SM_setChannelFxBus(m, send, target)
                                          : audio_engine.SM_setSubmixerChannelFxBus(m - kAudioChannels, send, target);
    if (ok == 0) return false;
    sends_[m][send] = static_cast<int16_t>(value);
    return true;
}

void AHostBusses::swapSendDestinations(int32_t x, int32_t y)
{
    for (int32_t m = 0; m < kAudioChannels + subCount_; ++m)
        for (int32_t s = 0; s < 2; ++s) {
            // Each send is looked at once and the second test is an else, so a send just moved
            // from x to y is not moved straight back.
            if (sends_[m][s] == x) setChannelSendDestination(m, s, y);
            else if (sends_[m][s] == y) setChannelSendDestination(m, s, x);
        }
}

bool AHostBusses::setSendEffectBus(int32_t send, int32_t bus)
{
    // Rounded before the range test; a negative bus stays negative (-1 becomes -2) and is refused.
    // The graph hears of the bus after the engine has accepted it.
    bus &= ~1;
    if ((send != 0 && send != 1) || bus < 0 || bus >= busCount()) return false;
    if (audio_engine.SM_setFxBus(send, bus) == 0) return false;
    fxBus_[send] = static_cast<int16_t>(bus);
    audio_system_links.graph_send_bus_changed(send, bus);
    return true;
}

bool AHostBusses::setChannelInput(int32_t m, int32_t input)
{
    // `input` counts the active inputs and is not a port number. The monitor is told last, when
    // the table already holds the new input.
    if (m < 0 || m >= kAudioChannels || anyRecording() || input < 0 || input >= activeInputCount()) return false;
    if (audio_engine.SM_setChannelInput(m, input) == 0) return false;
    input_[m] = static_cast<int16_t>(input);
    monitor_state.inputChanged(m, input);
    return true;
}

bool AHostBusses::canRouteTo(int32_t m, int32_t bus) const
{
    const int32_t a = activeOutputCount();
    if (bus < 0 || bus >= busCount()) return false;
    if (bus < a) return true;
    const int32_t index = m - kAudioChannels;
    // Audio channels, taplines and instruments may feed any bus, since none of them is a bus that
    // something else could feed back into. The order rule below is for groups alone.
    if (index < 0 || isTaplineChannel(index) || isInstrumentChannel(index) || subMixerChannel(index) == nullptr) return true;
    // A group feeds only groups after it in the list: no loops.
    for (int32_t i = 0, g = 0; i < subCount_; ++i) {
        if (sub_[i].tapline || sub_[i].instrument) continue;
        // `g` counts groups while `i` is the list index, and the order is judged by the index. The
        // comparison is strict, so a group cannot feed itself either.
        if (g++ == bus - a) return i > index;
    }
    return false;
}

// ---- sub-mixer channels

void AHostBusses::renumber()
{
    for (int32_t i = 0; i < subCount_; ++i) sub_[i].position = i;
}

const AHostBusses::SubMixer* AHostBusses::addSubMixerChannel(int32_t position, const char* name, bool findByName, bool tapline,
                                                              bool instrument)
{
    // A name already in the list gives that channel back as it is, whatever its kind or position,
    // and nothing is added.
    if (findByName && name != nullptr)
        for (int32_t i = 0; i < subCount_; ++i)
            if (std::strcmp(sub_[i].name, name) == 0) return &sub_[i];
    if (position < 0) position = subCount_;
    if (subCount_ >= kSubMixers || position > subCount_) return nullptr;
    // The engine is asked before the list moves, so a refusal leaves the set unchanged. A negative
    // position has become the end of the list by now.
    if (audio_engine.SM_addSubmixerChannel(position) == 0) return nullptr;
    // Copied from the back because the ranges overlap; from the front, the first entry would be
    // written over all later ones. Pointers handed out earlier now see shifted entries.
    std::copy_backward(sub_ + position, sub_ + subCount_, sub_ + subCount_ + 1);
    SubMixer& s = sub_[position];
    s = SubMixer{};
    s.tapline = tapline;
    s.instrument = instrument;
    s.stereo = !tapline && !instrument;
    audio_engine.SM_setSubMixerStereo(static_cast<int16_t>(position), s.stereo ? 1 : 0);
    // The number comes from the count before the new channel and includes channels of every kind:
    // as the third channel it is "Grp 2". renameGroupChannels counts the groups alone.
    if (name != nullptr && name[0] != '\0') copy_name(s.name, name, sizeof s.name);
    else groupName(subCount_, s.name);
    ++subCount_;
    renumber();
    audio_system_links.graph_count_submixers();
    return &s;
}

bool AHostBusses::removeSubMixerChannel(int32_t index)
{
    if (index < 0) index = subCount_ - 1;
    if (subMixerChannel(index) == nullptr) return false;
    audio_engine.SM_removeSubmixerChannel(index);
    // Closes the gap from the front, which suits a move towards lower indices. The slot left over
    // at the end is cleared so that it keeps no old name or flags.
    std::copy(sub_ + index + 1, sub_ + subCount_, sub_ + index);
    --subCount_;
    sub_[subCount_] = SubMixer{};
    renumber();
    audio_system_links.graph_count_submixers();
    return true;
}

void AHostBusses::setStereoPair(int32_t index, bool on)
{
    // The pair is addressed by its even channel, for the engine too. The last channel of an odd
    // list has no partner, so the second flag is set just when that entry exists.
    index &= ~1;
    if (subMixerChannel(index) == nullptr) return;
    sub_[index].stereo = on;
    if (index + 1 < subCount_) sub_[index + 1].stereo = on;
    audio_engine.SM_setSubMixerStereo(static_cast<int16_t>(index), on ? 1 : 0);
}

void AHostBusses::renameGroupChannels()
{
    // Replaces the names of all groups, the ones given by hand included, and counts without
    // taplines and instruments.
    for (int32_t i = 0, g = 0; i < subCount_; ++i)
        if (!sub_[i].tapline && !sub_[i].instrument) groupName(g++, sub_[i].name);
    shift_ = 0;
}

// ---- whole set

void AHostBusses::reset()
{
    // Sets the tables without sending ports or routes, and clears dirty_, so a caller who wants
    // the defaults in the engine follows with applyPorts(true). The sub-mixer channels stay in the
    // list with their names; just their routes go back to the defaults and their stereo flags are
    // sent again.
    int32_t in = 0, out = 2;
    if (audio_engine.SM_getNumPorts(&in, &out) != 0) {   // a closed engine leaves the counts
        inputs_ = std::clamp(in, 0, kPorts);
        outputs_ = std::clamp(out, 0, kPorts);
    }
    dirty_ = false;
    for (int32_t p = 0; p < kPorts; ++p) {
        outputOn_[p] = inputOn_[p] = false;
        driverPort_[p] = static_cast<int16_t>(p);
        level_[p] = kDefaultLevel;
        outputName_[p][0] = inputName_[p][0] = '\0';
    }
    for (int32_t m = 0; m < kMixerChannels; ++m) {
        bus_[m] = 0;
        sends_[m][0] = 0;
        // The second send starts on effect slot 1 and the first on slot 0, the same fallback by
        // send number that is used wherever a send loses its bus.
        sends_[m][1] = 1;
    }
    for (int32_t m = 0; m < kAudioChannels; ++m) input_[m] = static_cast<int16_t>(m & 1);
    fxBus_[0] = fxBus_[1] = 0;
    for (int32_t p = 0; p < outputs_; ++p) defaultOutputName(p);
    for (int32_t p = 0; p < kPorts; ++p) std::snprintf(inputName_[p], kNameBytes, "IN %d %s", p / 2 + 1, (p & 1) == 0 ? "L" : "R");
    outputOn_[0] = outputOn_[1] = true;
    if (inputs_ > 1) inputOn_[0] = inputOn_[1] = true;
    pendingOutputOn_ = pendingOutputOff_ = pendingInputOn_ = -1;
    for (int32_t i = 0; i < subCount_; ++i) audio_engine.SM_setSubMixerStereo(static_cast<int16_t>(i), sub_[i].stereo ? 1 : 0);
}

// Closes the gap a removed pair leaves at bus r. For r = 2, a route to bus 2 falls to 0 and one to
// bus 4 becomes 2; a send value of 6, which is bus 4, becomes 4. Group busses come after the
// outputs, so their numbers move as well.
void AHostBusses::dropBussesAbove(int32_t r)
{
    for (int32_t m = 0; m < kAudioChannels + subCount_; ++m) {
        if (bus_[m] == r) bus_[m] = 0;
        else if (bus_[m] > r) bus_[m] = static_cast<int16_t>(bus_[m] - 2);
        for (int32_t s = 0; s < 2; ++s) {
            const int32_t v = sends_[m][s];
            if (v < 2) continue;
            if (v - 2 == r) sends_[m][s] = static_cast<int16_t>(s);
            else if (v - 2 > r) sends_[m][s] = static_cast<int16_t>(v - 2);
        }
    }
    for (int16_t& b : fxBus_) {
        if (b == r) b = 0;
        else if (b > r) b = static_cast<int16_t>(b - 2);
    }
}

// Opens a gap of two at bus r for a new pair: for r = 2, bus 2 becomes 4 and send value 4 becomes
// 6. Effect slots 0 and 1 are left alone, since they are not busses.
void AHostBusses::raiseBussesFrom(int32_t r)
{
    for (int32_t m = 0; m < kAudioChannels + subCount_; ++m) {
        if (bus_[m] >= r) bus_[m] = static_cast<int16_t>(bus_[m] + 2);
        for (int16_t& v : sends_[m])
            if (v >= 2 && v - 2 >= r) v = static_cast<int16_t>(v + 2);
    }
    for (int16_t& b : fxBus_)
        if (b >= r) b = static_cast<int16_t>(b + 2);
}

void AHostBusses::sendAllRoutes()
{
    for (int32_t m = 0; m < kAudioChannels + subCount_; ++m) {
        // The engine is called directly and not through setChannelInput, which would show the
        // recording warning and report each channel to the monitor; applyPorts reconciles the
        // monitor once afterwards. An input the engine refuses goes back to the channel's default.
        if (m < kAudioChannels && !record_state.isRecordingActive() && input_[m] < activeInputCount())
            if (audio_engine.SM_setChannelInput(m, input_[m]) == 0) input_[m] = static_cast<int16_t>(m & 1);
        // Going through the setters repeats their checks against the ports now on. A route that is
        // refused keeps its stored value.
        setChannelBus(m, bus_[m]);
        setChannelSendDestination(m, 0, sends_[m][0]);
        setChannelSendDestination(m, 1, sends_[m][1]);
    }
    setSendEffectBus(0, fxBus_[0]);
    setSendEffectBus(1, fxBus_[1]);
}

bool AHostBusses::applyPorts(bool force)
{
    // `force` is for callers that filled the tables themselves or called reset, which leaves
    // dirty_ clear although the engine has not been told.
    if (!dirty_ && !force) return true;
    dirty_ = false;
    // Fewer than two outputs: the master pair alone.
    if (activeOutputCount() < 2) {
        std::fill(outputOn_, outputOn_ + kPorts, false);
        outputOn_[0] = outputOn_[1] = true;
    }
    // The engine gets one list, inputs first and outputs behind them, with both counts. Inputs go
    // under their own numbers, outputs under the driver ports they are mapped to.
    int16_t list[2 * kPorts];
    int32_t n = 0;
    for (int32_t p = 0; p < std::min(inputs_, kPorts); ++p)
        if (inputOn_[p]) list[n++] = static_cast<int16_t>(p);
    const int32_t inputs = n;
    for (int32_t p = 0; p < std::min(outputs_, kPorts); ++p)
        if (outputOn_[p]) list[n++] = driverPort_[p];
    // The device outputs stay suspended until the new ports have their routes and the monitor is
    // reconciled, so nothing plays through numbers that belong to the old ports.
    suspend_device_outputs();
    audio_system_links.graph_request_prepare();
    const bool accepted = audio_engine.SM_setPorts(list, inputs, n - inputs) != 0;
    // The stored numbers still count with the old ports here and must be moved before
    // sendAllRoutes. It happens even when the engine refused the list, since the flags have
    // changed either way; the refusal is just reported in the answer. When both places are
    // pending, the removal is the one carried out.
    if (pendingOutputOff_ >= 0) dropBussesAbove(pendingOutputOff_);
    else if (pendingOutputOn_ >= 0) raiseBussesFrom(pendingOutputOn_);
    pendingOutputOff_ = pendingOutputOn_ = -1;
    if (pendingInputOn_ >= 0) {
        for (int16_t& in : input_)
            if (in >= pendingInputOn_) in = static_cast<int16_t>(in + 2);
        pendingInputOn_ = -1;
    }
    sendAllRoutes();
    monitor_state.reconcile();
    resume_device_outputs();
    audio_system_links.update_mixer();
    audio_system_links.graph_prepare();
    return accepted;
}

void AHostBusses::applyAll()
{
    bool changed = false;
    // True when a port differs from the default setup: another driver port, an output beyond the
    // master pair, or inputs other than the first pair. Otherwise the routes alone are sent.
    for (int32_t p = 0; p < kPorts; ++p) changed = changed || driverPort_[p] != p || (p >= 2 && outputOn_[p]) || inputOn_[p] != (p < 2 && inputs_ > 1);
    if (changed) {
        // The routes already count with the present flags; a place left pending would move them a
        // second time.
        pendingOutputOn_ = pendingOutputOff_ = pendingInputOn_ = -1;
        dirty_ = true;
        applyPorts(false);
    }
    sendAllRoutes();
}

void AHostBusses::updatePortCounts()
{
    dirty_ = false;
    const int32_t oldIn = inputs_, oldOut = outputs_;
    int32_t in = 0, out = 2;
    audio_engine.SM_getNumPorts(&in, &out);
    in = std::clamp(in, 0, kPorts);
    out = std::clamp(out, 0, kPorts);
    // `i` is the number of outputs on before and `k` how many of them still exist. Both are
    // counted before the loop below clears the flags of the ports that came or went.
    const int32_t i = static_cast<int32_t>(std::count(outputOn_, outputOn_ + oldOut, true));
    const int32_t k = static_cast<int32_t>(std::count(outputOn_, outputOn_ + std::min(oldOut, out), true));
    shift_ = k - i;
    // Covers the ports between the old and the new count, in whichever direction it changed: ports
    // gone are cleared, and ports added start switched off with default values.
    for (int32_t p = std::min(oldOut, out); p < std::max(oldOut, out); ++p) {
        outputOn_[p] = false;
        driverPort_[p] = static_cast<int16_t>(p);
        defaultOutputName(p);
        level_[p] = kDefaultLevel;
    }
    for (int16_t& b : fxBus_)
        if (b >= k) b = 0;
    for (int32_t m = 0; m < kAudioChannels + subCount_; ++m) {
        // Numbers from i on are groups and move with the shift; those from k up to i pointed at
        // outputs now gone and fall to the master. Going from six active outputs to two, i = 6 and
        // k = 2: bus 6, the first group, becomes 2 and bus 4 becomes 0.
        if (bus_[m] >= i) bus_[m] = static_cast<int16_t>(bus_[m] + shift_);
        else if (bus_[m] >= k) bus_[m] = 0;
        for (int32_t s = 0; s < 2; ++s) {
            const int32_t v = sends_[m][s];
            // The same two cases with the limits raised by 2 for the effect slots; a send whose
            // output is gone returns to its own slot.
            if (v >= i + 2) sends_[m][s] = static_cast<int16_t>(v + shift_);
            else if (v >= k + 2) sends_[m][s] = static_cast<int16_t>(s);
        }
    }
    const int32_t inputsLeft = static_cast<int32_t>(std::count(inputOn_, inputOn_ + std::min(oldIn, in), true));
    for (int32_t m = 0; m < kAudioChannels; ++m)
        if (input_[m] >= inputsLeft) input_[m] = static_cast<int16_t>(m & 1);
    for (int32_t s = 0; s < subCount_; ++s) audio_engine.SM_setSubMixerStereo(static_cast<int16_t>(s), sub_[s].stereo ? 1 : 0);
    inputs_ = in;
    outputs_ = out;
    dirty_ = true;
    applyAll();
}

// ---- stored form

namespace {

namespace R = BusSetupRecord;

int16_t field16(const uint8_t* at, int32_t offset) { return get_field<int16_t>(at, offset); }
int32_t field32(const uint8_t* at, int32_t offset) { return get_field<int32_t>(at, offset); }

void put_name(uint8_t* at, const char* name)
{
    // Writes at most all but the last byte of the field. The name is ended by the zero already
    // there, so the record has to be cleared beforehand, as writeBusSetup does.
    std::strncpy(reinterpret_cast<char*>(at), name, R::kNameBytes - 1);
}

// A stored name, ended within its field whatever the record holds.
void take_name(const uint8_t* at, int32_t room, char* out)
{
    // `out` needs room + 1 bytes for the end mark, which is why callers pass the size of their
    // buffer less one.
    const char* name = reinterpret_cast<const char*>(at);
    const size_t length = strnlen(name, static_cast<size_t>(room));
    std::memcpy(out, name, length);
    out[length] = '\0';
}

void current_driver_name(char* out)
{
    // The name stays empty unless the engine is open. It is cut to the length of the record's
    // field, so a long name still compares equal with its stored form.
    char name[256] = {};
    if (audio_system != nullptr && audio_system->engineOpen) audio_engine.SM_getCurrentDRAVDriverName(name);
    take_name(reinterpret_cast<const uint8_t*>(name), R::kDriverNameBytes - 1, out);
}

// The stored counts, and where the record's parts begin.
struct StoredLayout {
    // The parts follow one another without gaps: head, inputs, outputs, channels, sub-mixers. Each
    // function starts where the part before it ends, so with 2 inputs the first output lies two
    // port records behind the head. The counts must have passed stored_layout before these are
    // used.
    int32_t inputs, outputs, channels, subMixers, sendEffects;
    const uint8_t* input(int32_t p, const uint8_t* r) const { return r + R::kHeadBytes + R::kPortBytes * p; }
    const uint8_t* output(int32_t p, const uint8_t* r) const { return input(inputs + p, r); }
    const uint8_t* channel(int32_t m, const uint8_t* r) const { return input(inputs + outputs, r) + R::kRouteBytes * m; }
    const uint8_t* subMixer(int32_t k, const uint8_t* r) const { return channel(channels + k, r); }
};

// False for a record whose tag, version or counts do not hold together within `size` bytes.
bool stored_layout(const uint8_t* record, int32_t size, StoredLayout* out)
{
    if (record == nullptr || size < R::kHeadBytes) return false;
    if (get_field<uint32_t>(record, 0) != R::kTag || field32(record, R::kVersion) == 0) return false;
    const StoredLayout l{field32(record, R::kInputs), field32(record, R::kOutputs), field32(record, R::kChannels),
                         field32(record, R::kSubMixers), field32(record, R::kSendEffects)};
    const auto within = [](int32_t v, int32_t most) { return v >= 0 && v <= most; };
    // Each count is limited before the sizes are added up, and the sum is made in 64 bits, so a
    // damaged count can neither go negative nor overflow into a size that seems to fit. The send
    // effect count is not tested here; its readers take at most two, which lie in the head.
    if (!within(l.inputs, AHostBusses::kPorts) || !within(l.outputs, AHostBusses::kPorts) || !within(l.channels, 256) ||
        !within(l.subMixers, 256))
        return false;
    const int64_t need = int64_t{R::kHeadBytes} + int64_t{R::kPortBytes} * (l.inputs + l.outputs) +
                         int64_t{R::kRouteBytes} * (l.channels + l.subMixers);
    if (need > size) return false;
    *out = l;
    return true;
}

// True when the stored routes use anything beyond the master pair and the first inputs.
bool uses_more_than_master(const StoredLayout& l, const uint8_t* record)
{
    for (int32_t m = 0; m < l.channels; ++m) {
        const uint8_t* c = l.channel(m, record);
        // Send values 2 and 3 are busses 0 and 1, the master pair, and 0 and 1 are effect slots,
        // so a send goes beyond the master from 4 on.
        if (field16(c, R::kInput) > 1 || field16(c, R::kBus) >= 2 || field16(c, R::kSends) >= 4 || field16(c, R::kSends + 2) >= 4)
            return true;
    }
    for (int32_t e = 0; e < std::min(l.sendEffects, 2); ++e)
        if (field16(record, R::kSendEffectBusses + 2 * e) > 1) return true;
    return false;
}

} // namespace

int32_t AHostBusses::storedChannels() const { return std::clamp<int32_t>(engine_channel_count(), 0, kAudioChannels); }

int32_t AHostBusses::busSetupSize() const
{
    // Must agree with what writeBusSetup writes, which takes its counts from the same places;
    // ports, channels and sub-mixers may not change between the two calls.
    return R::kHeadBytes + R::kPortBytes * (inputs_ + outputs_) + R::kRouteBytes * (storedChannels() + subCount_);
}

void AHostBusses::writeBusSetup(uint8_t* record) const
{
    // `record` must hold busSetupSize() bytes. Clearing it first gives the fields not written
    // below a fixed zero and supplies the end of each name.
    std::memset(record, 0, static_cast<size_t>(busSetupSize()));
    const int32_t channels = storedChannels();
    put_field<uint32_t>(record, 0, R::kTag);
    put_field<int32_t>(record, R::kVersion, 1);
    put_field<int32_t>(record, R::kInputs, inputs_);
    put_field<int32_t>(record, R::kOutputs, outputs_);
    put_field<int32_t>(record, R::kChannels, channels);
    put_field<int32_t>(record, R::kSendEffects, 2);
    put_field<int16_t>(record, R::kSendEffectBusses, fxBus_[0]);
    put_field<int16_t>(record, R::kSendEffectBusses + 2, fxBus_[1]);
    current_driver_name(reinterpret_cast<char*>(record + R::kDriverName));
    put_field<int32_t>(record, R::kSubMixers, subCount_);
    uint8_t* at = record + R::kHeadBytes;
    for (int32_t p = 0; p < inputs_; ++p, at += R::kPortBytes) {
        put_field<int16_t>(at, R::kKind, 0);
        put_field<int16_t>(at, R::kOn, inputOn_[p] ? 1 : 0);
        put_name(at + R::kName, inputName_[p]);
    }
    for (int32_t p = 0; p < outputs_; ++p, at += R::kPortBytes) {
        put_field<int16_t>(at, R::kKind, 1);
        put_field<int16_t>(at, R::kOn, outputOn_[p] ? 1 : 0);
        put_field<int16_t>(at, R::kDriverPort, driverPort_[p]);
        put_field<int16_t>(at, R::kLevel, level_[p]);
        put_name(at + R::kName, outputName_[p]);
    }
    for (int32_t m = 0; m < channels + subCount_; ++m, at += R::kRouteBytes) {
        // The record packs the sub-mixers right behind the channels in use, while the tables keep
        // them from kAudioChannels on. With 32 channels stored, row 33 is sub-mixer 1, at
        // kAudioChannels + 1.
        const int32_t mixer = m < channels ? m : kAudioChannels + m - channels;
        put_field<int16_t>(at, R::kInput, m < channels ? input_[m] : int16_t{0});
        put_field<int16_t>(at, R::kBus, bus_[mixer]);
        put_field<int16_t>(at, R::kSends, sends_[mixer][0]);
        put_field<int16_t>(at, R::kSends + 2, sends_[mixer][1]);
    }
}

void AHostBusses::resetToDefaults()
{
    reset();
    // Forced, because reset has just cleared dirty_ and the ports would otherwise not be sent.
    applyPorts(true);
}

bool AHostBusses::restoreBusSetup(const uint8_t* record, int32_t size)
{
    StoredLayout l{};
    if (!stored_layout(record, size, &l)) {
        resetToDefaults();
        return false;
    }
    char stored[R::kDriverNameBytes] = {}, current[R::kDriverNameBytes] = {};
    take_name(record + R::kDriverName, R::kDriverNameBytes - 1, stored);
    current_driver_name(current);
    const bool keep = edition_keep_bus_assignment();
    // Port numbers mean the same only under the same driver with the same counts, so just then are
    // they restored without a question. The comparison comes before reset, which may read new
    // counts from the engine.
    if (std::strcmp(stored, current) == 0 && l.inputs == inputs_ && l.outputs == outputs_) {
        reset();
        if (!keep) return restoreSameDriver(record);
        keepGroupRouting(record);
        applyPorts(true);
        audio_system_links.update_mixer();
        return true;
    }
    // For another driver, a setup that stayed on the master pair needs no question: it takes the
    // defaults below. Otherwise the user chooses, answer 0 being the one that restores the stored
    // ports. False in the end tells the caller that the defaults stand, with at most the group
    // routing kept.
    if (uses_more_than_master(l, record)) {
        if (keep) {
            reset();
            keepGroupRouting(record);
            applyPorts(true);
            audio_system_links.update_mixer();
            return true;
        }
        if (decide_box(audio_text(24702), audio_text(24659), audio_text(24660)) == 0) return restoreStoredPorts(record);
    }
    reset();
    keepGroupRouting(record);
    applyPorts(true);
    return false;
}

// Carries over the channels' routes to groups and nothing of the ports. Works on the tables alone,
// after reset and before the applyPorts(true) with which the callers send the result.
void AHostBusses::keepGroupRouting(const uint8_t* record)
{
    StoredLayout l{};
    // The real size is not known here, so the largest is given; restoreBusSetup has already tested
    // the record against its true size.
    stored_layout(record, INT32_MAX, &l);
    int32_t s = 0;
    for (int32_t p = 0; p < l.outputs; ++p) s += (field16(l.output(p, record), R::kOn) & 1) != 0 ? 1 : 0;
    for (int32_t m = 0; m < std::min(l.channels, kAudioChannels); ++m) {
        const uint8_t* c = l.channel(m, record);
        const int32_t bus = field16(c, R::kBus);
        // `s` outputs were on when the record was written, and two are on after reset, so a group
        // moves from s to 2: with six stored, bus 8 becomes 4. Routes to outputs fall below s and
        // keep their defaults, as do those to groups that do not exist now.
        if (bus >= s && bus - s + 2 < busCount()) bus_[m] = static_cast<int16_t>((bus - s + 2) & ~1);
        for (int32_t k = 0; k < 2; ++k) {
            const int32_t v = field16(c, R::kSends + 2 * k);
            if (v >= s + 2 && v - s + 2 < sendDestinationCount()) sends_[m][k] = static_cast<int16_t>(v - s + 2);
        }
    }
    audio_system_links.update_mixer();
}

void AHostBusses::applyStoredLevels()
{
    for (int32_t p = 0; p < outputs_; ++p) {
        // The mixer takes the level as a fraction of 32767, so the default 0x6500 shows as about
        // 0.79, while setOutputLevel sends the engine a gain from the same number.
        audio_system_links.set_bus_volume_value(p, (level_[p] & 0x7FFF) / 32767.0);
        setOutputLevel(p, level_[p]);
    }
}

// Expects the tables fresh from reset. The order counts: ports first, then applyPorts, then levels
// and routes, whose numbers have meaning only once the right ports are on.
bool AHostBusses::restoreSameDriver(const uint8_t* record)
{
    StoredLayout l{};
    stored_layout(record, INT32_MAX, &l);
    char name[R::kNameBytes] = {};
    for (int32_t p = 0; p < l.inputs; ++p) {
        const uint8_t* in = l.input(p, record);
        if (field16(in, R::kKind) != 0) return false;
        // The switches are quiet, so that restoring a song asks no questions.
        if ((field16(in, R::kOn) & 1) != 0) switchInputOn(p);
        else switchInputOff(p, true);
        take_name(in + R::kName, R::kNameBytes - 1, name);
        setInputName(p, name);
    }
    for (int32_t p = 0; p < l.outputs; ++p) {
        const uint8_t* out = l.output(p, record);
        if (field16(out, R::kKind) != 1) return false;
        const int16_t driver = field16(out, R::kDriverPort);
        // A driver port the engine does not have is passed over and the port keeps its present
        // mapping. The switches below may find nothing to change, so dirty_ is set here.
        if (driver >= 0 && driver < outputs_ && driver != driverPort_[p]) {
            driverPort_[p] = driver;
            dirty_ = true;
        }
        if ((field16(out, R::kOn) & 1) != 0) switchOutputOn(p);
        else switchOutputOff(p, true);
        take_name(out + R::kName, R::kNameBytes - 1, name);
        setOutputBusName(p, name);
    }
    // Comes before the routes: it moves stored numbers for pairs switched on or off, and routes
    // from the record already count with the final ports.
    applyPorts(true);
    for (int32_t p = 0; p < l.outputs; ++p) level_[p] = field16(l.output(p, record), R::kLevel);
    applyStoredLevels();
    const auto routes = [&](int32_t mixer, const uint8_t* c) {
        const int32_t bus = field16(c, R::kBus);
        // The bus is tested here because setChannelBus leaves the upper limit to the engine; the
        // send setter makes its own test.
        if (bus >= 0 && bus < busCount()) setChannelBus(mixer, bus);
        setChannelSendDestination(mixer, 0, field16(c, R::kSends));
        setChannelSendDestination(mixer, 1, field16(c, R::kSends + 2));
    };
    for (int32_t m = 0; m < std::min(l.channels, kAudioChannels); ++m) {
        setChannelInput(m, field16(l.channel(m, record), R::kInput));
        routes(m, l.channel(m, record));
    }
    // Sub-mixer channels are not created here: those already in the list take the stored routes in
    // order, and any stored beyond them are passed over.
    for (int32_t k = 0; k < std::min(l.subMixers, subCount_); ++k) routes(kAudioChannels + k, l.subMixer(k, record));
    for (int32_t e = 0; e < std::min(l.sendEffects, 2); ++e) setSendEffectBus(e, field16(record, R::kSendEffectBusses + 2 * e));
    audio_system_links.update_mixer();
    return true;
}

bool AHostBusses::restoreStoredPorts(const uint8_t* record)
{
    StoredLayout l{};
    stored_layout(record, INT32_MAX, &l);
    // A port record of the wrong kind stops the restore before the counts change.
    for (int32_t p = 0; p < l.inputs + l.outputs; ++p)
        if (field16(l.input(p, record), R::kKind) != (p < l.inputs ? 0 : 1)) return false;
    // The set first takes the shape it had when stored, so that the bus numbers in the record fit
    // its flags. updatePortCounts then treats the difference from the real ports as a change of
    // port count and moves or drops the routes accordingly.
    inputs_ = l.inputs;
    outputs_ = l.outputs;
    for (int32_t p = 0; p < l.inputs; ++p) {
        const uint8_t* in = l.input(p, record);
        inputOn_[p] = (field16(l.input(p & ~1, record), R::kOn) & 1) != 0;   // ports go in pairs
        take_name(in + R::kName, kNameBytes - 1, inputName_[p]);
    }
    for (int32_t p = 0; p < l.outputs; ++p) {
        const uint8_t* out = l.output(p, record);
        const int16_t driver = field16(out, R::kDriverPort);
        // Tested against the table size and not the present output count, since the ports still
        // follow the record at this point. A bad entry maps the port to itself.
        driverPort_[p] = driver >= 0 && driver < kPorts ? driver : static_cast<int16_t>(p);
        outputOn_[p] = (field16(l.output(p & ~1, record), R::kOn) & 1) != 0;
        level_[p] = field16(out, R::kLevel);
        take_name(out + R::kName, kNameBytes - 1, outputName_[p]);
    }
    // A stored route outside the stored busses (or inputs) is damaged: it takes its default.
    const int32_t busses = activeOutputCount() + l.subMixers, inputs = activeInputCount();
    // `below` is exclusive. The bus limit counts every stored sub-mixer, although taplines and
    // instruments take no bus number, so it is an upper bound. Sends get 2 more for the effect
    // slots.
    const auto copy = [](int16_t v, int32_t below, int16_t otherwise) { return v >= 0 && v < below ? v : otherwise; };
    const auto routes = [&](int32_t mixer, const uint8_t* c) {
        bus_[mixer] = static_cast<int16_t>(copy(field16(c, R::kBus), busses, 0) & ~1);
        sends_[mixer][0] = copy(field16(c, R::kSends), busses + 2, 0);
        sends_[mixer][1] = copy(field16(c, R::kSends + 2), busses + 2, 1);
    };
    for (int32_t m = 0; m < std::min(l.channels, kAudioChannels); ++m) {
        input_[m] = copy(field16(l.channel(m, record), R::kInput), inputs, static_cast<int16_t>(m & 1));
        routes(m, l.channel(m, record));
    }
    for (int32_t k = 0; k < std::min({l.subMixers, subCount_, kSubMixers}); ++k) routes(kAudioChannels + k, l.subMixer(k, record));
    for (int32_t e = 0; e < std::min(l.sendEffects, 2); ++e)
        fxBus_[e] = static_cast<int16_t>(copy(field16(record, R::kSendEffectBusses + 2 * e), busses, 0) & ~1);
    // Fits the stored shape to the engine's ports. The forced applyPorts after it sends the port
    // list even when it equals the default one, which applyAll leaves out. Levels come last
    // because setOutputLevel addresses outputs by their active position.
    updatePortCounts();
    applyPorts(true);
    applyStoredLevels();
    return true;
}
