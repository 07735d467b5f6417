// The host's answers to the plug-ins' callback. The opcodes asked during processing (7, 8,
// 10, 16 to 19) read engine values and the slot table as they are, allocating and locking
// nothing; the ones that change host state are made from the main thread inside calls the
// host itself made.

#include <algorithm>
#include <cstring>

#include "mixer/effect_host.h"

namespace {

constexpr int32_t kHostVersion = 7;
constexpr int32_t kVendorVersion = 3700;
constexpr int32_t kParamQuantization = 0x40000000;

const char* const kCapabilities[] = {"sendOrbEvents",    "sendOrbMidiEvent",    "sendOrbTimeInfo",
                                     "receiveOrbEvents", "receiveOrbMidiEvent", "supplyIdle"};

// The terminator is copied too, so the plug-in must offer one byte more than the text: "Korvanell"
// needs 10. A null pointer is answered with 0 and nothing is written.
intptr_t copy_answer(void* ptr, const char* text)
{
    if (ptr == nullptr) return 0;
    std::memcpy(ptr, text, std::strlen(text) + 1);
    return 1;
}

// Only the low byte of the locale counts, so regional variants share an answer: 0x0407 and 0x0807
// both give 7 and so 2. Languages not listed give 0.
int32_t language_answer(int32_t locale)
{
    switch (locale & 0xFF) {
    case 7: return 2;    // German
    case 9: return 1;    // English
    case 10: return 5;   // Spanish
    case 12: return 3;   // French
    case 17: return 6;   // Japanese
    default: return 0;
    }
}

}  // namespace

// Plug-ins hold this as a plain function, so the host is found through the global; while there is
// none, each opcode is answered with 0.
intptr_t orb_host_callback(OrbPluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr, float opt)
{
    return effect_host != nullptr ? effect_host->dispatchHostOpcode(record, opcode, index, value, ptr, opt) : 0;
}

// Finds the slot by comparing pointers and leaves *index untouched when it returns -1. Sends and
// masters share one numbering here, with the first master at kSendSlots, so a caller wanting a
// master's own number must subtract that.
int32_t ANEffectHost::slotKindOf(const ANEffect* effect, int32_t* index) const
{
    if (effect == nullptr) return -1;
    for (int32_t i = 0; i < kSendSlots + kMasterSlots; ++i) {
        if (sendOrMasterEffect(i) == effect) {
            *index = i;
            return i < kSendSlots ? kSendSlot : kMasterSlot;
        }
    }
    for (int32_t c = 0; c < kInsertChannels; ++c) {
        // The index is the position in inserts_; automation of inserts uses the effect's own
        // channel and slotIndex instead.
        if (inserts_[c].load() == effect) {
            *index = c;
            return kInsertSlot;
        }
    }
    for (int32_t i = 0; i < kInstrumentSlots; ++i) {
        if (instruments_[i] == effect) {
            *index = i;
            return kInstrumentSlot;
        }
    }
    return -1;
}

// The calling plug-in is known only by its record. The cases that look it up allow for no effect
// being found, which gives a null caller.
intptr_t ANEffectHost::dispatchHostOpcode(OrbPluginRecord* record, int32_t opcode, int32_t index, int32_t value,
                                          void* ptr, float opt)
{
    switch (opcode) {
    case hostOpAutomate: return automateFromPlugin(findEffectByRecord(record), index, opt);
    case hostOpVersion: return kHostVersion;
    case hostOpCurrentId: {
        const int32_t id = pendingUniqueId;
        // The id is handed out once: a second question gets 0 until another id is set.
        pendingUniqueId = 0;
        return id;
    }
    case hostOpIdle: peers_->frameTimerWork(); return 0;
    case hostOpPinConnected: return pinConnected(findEffectByRecord(record), index, value);
    case hostOpDriverBus: return driverBus(findEffectByRecord(record), ptr);
    case hostOpWantMidi: {
        ANEffect* caller = findEffectByRecord(record);
        return caller != nullptr && peers_->midiTakeReceiver(caller) ? 1 : 0;
    }
    case hostOpGetTime: return reinterpret_cast<intptr_t>(peers_->midiTimeInfo(value));
    case hostOpSendEvents: {
        ANEffect* caller = ptr != nullptr ? findEffectByRecord(record) : nullptr;
        return caller != nullptr ? peers_->midiSendEvents(caller, static_cast<OrbEventList*>(ptr)) : 0;
    }
    // The tempo goes back as an integer in ten-thousandths, so 120.5 becomes 1205000.
    case hostOpTempoAt: return intptr_t(peers_->midiTempoAt(double(value)) * 10000.0);
    // The counts for sends, masters and inserts match the upper limits automateFromPlugin applies,
    // so the two must change together. A plug-in in no slot gets 0.
    case hostOpGetAutomatableCount: {
        int32_t at = 0;
        switch (slotKindOf(findEffectByRecord(record), &at)) {
        case kSendSlot: return 16;
        case kMasterSlot: return 8;
        case kInsertSlot: return 15;
        case kInstrumentSlot: return 32000;
        default: return 0;
        }
    }
    case hostOpGetParamQuantization: return kParamQuantization;
    case hostOpNeedIdle: {
        ANEffect* caller = findEffectByRecord(record);
        if (caller == nullptr) return 0;
        // A plug-in may ask repeatedly; the flag keeps it from entering idle_ twice, and it still
        // gets 1.
        if (!caller->idleRegistered) {
            idle_.push_back(caller);
            caller->idleRegistered = true;
        }
        return 1;
    }
    case hostOpGetSampleRate: return peers_->engineSampleRate();
    case hostOpGetBlockSize: return peers_->engineBlockSize();
    // One query to the peers yields both latencies, and the opcode picks which is returned.
    case hostOpGetInputLatency:
    case hostOpGetOutputLatency: {
        int32_t input = 0, output = 0;
        peers_->engineLatencies(&input, &output);
        return opcode == hostOpGetInputLatency ? input : output;
    }
    case hostOpGetNextPlug:
    case hostOpWillReplaceOrAdd: {
        const ANEffect* caller = findEffectByRecord(record);
        if (caller == nullptr) return 0;
        // A send gets 2 even if it can replace, as does a plug-in without canReplace. Of the rest,
        // masters get 1 and other kinds 0.
        if ((caller->record->flags & canReplace) == 0 || caller->kind == kSendSlot) return 2;
        return caller->kind == kMasterSlot ? 1 : 0;
    }
    case hostOpGetProcessLevel: return peers_->midiOffline() ? 4 : 0;
    case hostOpGetAutomationState: {
        const bool reading = recorder != nullptr && recorder->reading();
        const bool writing = recorder != nullptr && recorder->writing();
        // With no recorder or an inactive one the answer is 1; reading gives 2, writing 3 and both
        // together 4.
        return 1 + (reading ? 1 : 0) + (writing ? 2 : 0);
    }
    case hostOpGetVendorText: return copy_answer(ptr, "Korvanell");
    case hostOpGetProductText: return copy_answer(ptr, "Lumora ORB");
    case hostOpGetVendorVersion: return kVendorVersion;
    case hostOpCanDo: {
        if (ptr == nullptr) return 0;
        const char* asked = static_cast<const char*>(ptr);
        // The whole text must match, case included; a capability outside the table is answered
        // with 0.
        return std::any_of(std::begin(kCapabilities), std::end(kCapabilities),
                           [asked](const char* c) { return std::strcmp(c, asked) == 0; })
                   ? 1
                   : 0;
    }
    case hostOpGetLanguage: return language_answer(peers_->threadLanguage());
    case hostOpUpdateDisplay: {
        ANEffect* caller = findEffectByRecord(record);
        if (caller != nullptr) caller->viewNotice();
        return 0;
    }
    default: return 0;
    }
}

// Turns a knob moved in the plug-in's own editor into a recorded mixer event, or into a MIDI
// parameter change for an instrument. Without a recorder nothing happens, not even for
// instruments.
intptr_t ANEffectHost::automateFromPlugin(ANEffect* caller, int32_t index, float opt)
{
    if (recorder == nullptr || caller == nullptr) return 0;
    // Recorded values are integers with 32767 as full scale; 0.5 gives 16383, the fraction being
    // dropped.
    const int32_t v = int32_t(unit_clamp(opt) * 32767.0f);
    int32_t at = 0;
    const int32_t kind = slotKindOf(caller, &at);
    intptr_t answer = 0;
    switch (kind) {
    case kSendSlot:
    case kMasterSlot:
        if (kind == kSendSlot && index >= 0 && index < 16) {
            recorder->record(18, v, at, index);
            answer = 1;
        } else if (kind == kMasterSlot && index >= 0 && index < 8) {
            // Masters come after the sends in slotKindOf's numbering, so the recorder gets the
            // number counted from the first master.
            recorder->record(20, v, at - kSendSlots, index);
            answer = 1;
        }
        break;
    case kInsertSlot:
        // Parameters from 15 up are not looked for among the inserts.
        if (index >= 15) return 0;
        // The event type carries the insert position: slotIndex 6 leaves 2 and gives type 24.
        // Parameters are recorded from 1 up, so index 0 is stored as 1.
        recorder->record(22 + caller->slotIndex % 4, v, caller->channel, index + 1);
        answer = 1;
        break;
    // Returns before the changed mark and the view notice below, which are for the other slot
    // kinds.
    case kInstrumentSlot: peers_->midiParameterChange(caller, index, opt); return 0;
    default: return 0;
    }
    caller->changed = true;
    caller->viewNotice();
    return answer;
}

// Here 1 marks a pin the slot does not serve and 0 one that it does. The value argument picks the
// side, nonzero for outputs. An unknown caller also gets 0.
intptr_t ANEffectHost::pinConnected(ANEffect* caller, int32_t pin, int32_t value)
{
    if (caller == nullptr) return 0;
    const bool output = value != 0;
    switch (caller->kind) {
    // A send has one input and two outputs, so pin 1 gives 1 as an input and 0 as an output.
    case kSendSlot: return pin >= (output ? 2 : 1) ? 1 : 0;
    case kMasterSlot: return pin >= 2 ? 1 : 0;
    case kInsertSlot:
        if (pin >= 2) return 1;
        // The second pin of an insert is served only when its channel is stereo.
        return pin == 1 && !peers_->channelStereo(caller->channel) ? 1 : 0;
    case kInstrumentSlot: return output ? 0 : 1;
    default: return 0;
    }
}

// Lets a send effect choose the hardware output it feeds. Failures are told apart: -1 when the
// named driver is not the current one, -2 when no send slot belongs to the caller, -3 when the
// routing is refused.
intptr_t ANEffectHost::driverBus(ANEffect* caller, void* ptr)
{
    if (ptr == nullptr) return 0;
    // The plug-in's texts are cut to their fields, so an unended one cannot run on.
    DriverBusRecord asked;
    // Working on a copy leaves the plug-in's record unchanged when the texts are ended. The
    // pointer must cover a whole DriverBusRecord.
    std::memcpy(&asked, ptr, sizeof asked);
    asked.driverName[sizeof asked.driverName - 1] = 0;
    asked.outputName[sizeof asked.outputName - 1] = 0;
    char current[64] = {};
    if (!peers_->engineDriverName(current, sizeof current) || std::strcmp(current, asked.driverName) != 0) return -1;
    int32_t send = -1;
    for (int32_t i = 0; i < kSendSlots && send < 0; ++i) {
        ANEffect* held = sends_[i].load();
        // The slot being loaded is accepted without a matching effect, so a plug-in can ask before
        // it appears in sends_. The lowest matching slot wins.
        if ((caller != nullptr && held == caller) || i == loadingSlot_) send = i;
    }
    if (send < 0) return -2;
    const bool routed = peers_->routeSendToOutput(send, asked.outputChannel, asked.outputName);
    if (routed)
        if (ANEffect* held = sends_[send].load()) held->busBound = true;
    // Runs after a refused routing as well.
    peers_->refreshMixer();
    return routed ? 1 : -3;
}
