/*
 * Holds a mixer channel's parameters as value objects in one slot array, addressed by slot inside
 * the class and by parameter id outside it. A changed value reaches update, and handleChange then
 * sends it to the engine or the busses, records it as automation and repeats it on the other
 * channel of a linked pair. Played-back values take a shorter way: applyParameterValue sends them
 * on without writing the channel's own values or recording. The handlers share one change_state
 * across all channels, which keeps values set during a change from being handled again. Saved
 * channels are read whole into an image, then set value by value, and sendAll brings the engine
 * into line at the end.
 */
#include "mixer/mixer_channel.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>
#include "audio/system/audio_engine_calls.h"
#include "audio/system/audio_open.h"
#include "audio/system/channel_levels.h"
#include "audio/system/host_busses.h"
#include "audio/recording/recording.h"
#include "devices/automation.h"
#include "devices/mixer_view.h"
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/dependencies.h"
#include "framework/core/key_stroke.h"
#include "framework/core/memory_stream.h"
#include "framework/core/stream.h"
#include "framework/ui/values/string_value.h"
#include "mixer/effect_host.h"
#include "mixer/instrument_operator.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_engine.h"
#include "mixer/mixer_links.h"
#include "mixer/mixer_values.h"
#include "mixer/mixer_window_links.h"
#include "mixer/stored_effect.h"

CM_DEFINE_CLASS(ORBChannel, 0);

namespace {

constexpr int32_t kFullSwitch = 32767;   // a switch as automation and sendAll send it
// A band's range presets (High, High Mid, Lo Mid, Lo: low and high in Hz) and Q presets.
struct EqBandPresets {
    int32_t ranges[4][2];
    int32_t q[4];
};
// Preset ids run band by band within a group, so the group number picks the row here. The four Q
// presets sit inside the four quarters that updateQPresets tests: 0x1000 is 4096, 0x3000 is 12288,
// 0x5000 is 20480 and 0x7000 is 28672. A preset just chosen therefore shows as its own switch; a
// value moved across a quarter's edge would light its neighbour.
constexpr EqBandPresets kBandPresets = {{{4000, 14000}, {2000, 10000}, {250, 4000}, {20, 2000}},
                                        {0x1000, 0x3000, 0x5000, 0x7000}};
// 25856 of 32767, about 79 percent of the way up.
constexpr int32_t kDefaultVolume = 0x6500;
constexpr int32_t kCentre = 0x4000;

// The change handler's state, one for all channels (user-interface thread).
struct ChangeState {
    int32_t depth = 0;           // above 0 while a change is handled
    // True while the partner of a pair takes over a change. The partner's own mirror step then
    // does nothing; without this the two channels would hand the change back and forth.
    bool mirroring = false;
    int32_t forcedLock = -1;     // 0 or 1 while mirroring: the mirrored change's lock
    // The number of the channel whose change was handled last, -1 until there was one.
    int32_t lastChanged = -1;
};
// Because the state is shared, a change under way on one channel also makes update drop the
// changes that it causes on other channels. Code that wants such a change handled has to lower
// depth around the call and raise it again.
ChangeState change_state;

// getParameterId answers from this table by index, so the order is the parameter order that
// callers see. A raised kParameterCount without a new entry would compile and leave an id of 0 at
// the end.
const int32_t kAutomatable[ORBChannel::kParameterCount] = {
    kVolumeId, kPanId, kPanYId, kMuteId, kSoloId, kEqMasterId, kEffectDryId,
    kBandOnId, kBandOnId + 1, kBandOnId + 2, kBandOnId + 3,
    kBandFreqId, kBandFreqId + 1, kBandFreqId + 2, kBandFreqId + 3,
    kBandQId, kBandQId + 1, kBandQId + 2, kBandQId + 3,
    kBandGainId, kBandGainId + 1, kBandGainId + 2, kBandGainId + 3,
    kBandLowId, kBandLowId + 1, kBandLowId + 2, kBandLowId + 3,
    kBandHighId, kBandHighId + 1, kBandHighId + 2, kBandHighId + 3,
    kSendOnId, kSendOnId + 1, kSendLevelId, kSendLevelId + 1, kSendPreId, kSendPreId + 1,
};

// The ids of the plain slots, in slot order up to sSendOn.
const int32_t kPlainIds[] = {
    kNameId, kVolumeId, kPanId, kPanYId, kMuteId, kSoloId, kSelectedId, kRecordEnableId, kMonitorId, kStereoId,
    kEditorId, kPanVolumeId, kPanLockId, kOutputId, kInputId, kMeterId, kMeterMaxId, kMeterRightId,
    kMeterRightMaxId, kPeakId, kClipId, kMeterInputId, kInsertId, kInsertOnId, kInsertTypeId, kInsertEditorId,
    kEffectActiveId, kEffectDryId, kEqMasterId, kEqActiveId,
};

struct NamedId {
    int32_t id;
    const char* name;
};
// Searched before the ranges below, for parameters that exist once per channel.
const NamedId kNames[] = {
    {kNameId, "Name"}, {kVolumeId, "Volume"}, {kPanId, "Pan"}, {kMuteId, "Mute"}, {kSoloId, "Solo"},
    {kRecordEnableId, "Record Enable"}, {kMeterId, "Meter"}, {kMeterMaxId, "Meter Max"}, {kClipId, "Clip"},
    {kPeakId, "Peak"}, {kMonitorId, "Monitor"}, {kMeterRightId, "Meter Right"},
    {kMeterRightMaxId, "Meter Right Max"}, {kMeterInputId, "Meter Input"}, {kOutputId, "Output"},
    {kInputId, "Input"}, {kStereoId, "Stereo"}, {kInsertId, "Insert"}, {kEqTypeId, "EQ Type"},
    {kEqActiveId, "EQ Active"}, {kEffectActiveId, "Effect Active"}, {kEffectDryId, "Effect Dry"},
    {kEditorId, "Editor"}, {kEqMasterId, "EQ Master Enable"}, {kPanYId, "Pan Y"},
};
// Names of the ranges: first id, count, format with the index + 1.
struct NamedRange {
    int32_t first;
    int32_t count;
    // Must hold exactly one %d, which takes the index counted from 1.
    const char* format;
};
const NamedRange kRangeNames[] = {
    {kHighPresetId, 4, "EQ %d High Preset"}, {kHighMidPresetId, 4, "EQ %d High Mid Preset"},
    {kLoMidPresetId, 4, "EQ %d Lo Mid Preset"}, {kLoPresetId, 4, "EQ %d Lo Preset"},
    {kQ1PresetId, 4, "EQ %d Q1 Preset"}, {kQ1PresetId + 4, 4, "EQ %d Q2 Preset"},
    {kQ1PresetId + 8, 4, "EQ %d Q3 Preset"}, {kQ4PresetId, 4, "EQ %d Q4 Preset"},
    {kBandOnId, 4, "EQ %d Enable"}, {kBandGainId, 4, "EQ %d Gain"}, {kBandFreqId, 4, "EQ %d Freq"},
    {kBandQId, 4, "EQ %d Quality"}, {kBandLowId, 4, "EQ %d Low Limit"}, {kBandHighId, 4, "EQ %d High Limit"},
    {kSendOnId, 2, "FX Send %d Enable"}, {kSendLevelId, 2, "FX Send %d Level"},
    {kSendPreId, 2, "FX Send %d Pre / Post"}, {kSendBusId, 2, "FX Send %d Bus"},
};

// A value's place in its own range, scaled to 0..32767 and cut to a whole number: 0.5 gives 16383.
// For a frequency this is the place within its band's limits, not Hz.
int32_t position(const UValue* value) { return int32_t(value->getNormalized() * 32767.0f); }

// A plain change of a float value's float.
void setFloatOf(UValue* value, float f) { static_cast<UFloatValue*>(value)->setFloat(f); }
// The cast is unchecked, so this is only for slots that makeValues fills with a float value, such
// as the band limits.
float floatOf(const UValue* value) { return static_cast<const UFloatValue*>(value)->getFloat(); }

}  // namespace

int32_t ORBChannel::lastChangedChannel() { return change_state.lastChanged; }

// Group channels are numbered in pairs: kAudioChannels + 2 and + 3 both give (2 or 3 >> 1) + 1 = 2
// and so share the group number 2. The letter comes from the lowest bit of the whole number, which
// puts L first only while kAudioChannels is even.
void ORBChannel::defaultName(int32_t number, char* out, int32_t size)
{
    if (number < kAudioChannels) std::snprintf(out, std::size_t(size), "Ch %d", int(number + 1));
    else std::snprintf(out, std::size_t(size), (number & 1) == 0 ? "Gr %dL" : "Gr %dR", int(((number - kAudioChannels) >> 1) + 1));
}

// The id that a slot's value carries as its tag. Slots below sSendOn look it up in kPlainIds, so
// that table must follow the slot order; the later slots come in runs whose ids count up with
// them.
int32_t ORBChannel::idOfSlot(int32_t slot)
{
    if (slot < sSendOn) return kPlainIds[slot];
    const struct {
        // A count of 0 marks a run of kBands slots that all share one id, as the EQ type does.
        int32_t slot, id, count;
    } ranges[] = {
        {sSendOn, kSendOnId, kSends}, {sSendLevel, kSendLevelId, kSends}, {sSendPre, kSendPreId, kSends},
        {sSendBus, kSendBusId, kSends}, {sEqType, kEqTypeId, 0}, {sBandOn, kBandOnId, kBands},
        {sGain, kBandGainId, kBands}, {sFreq, kBandFreqId, kBands}, {sQ, kBandQId, kBands},
        {sLow, kBandLowId, kBands}, {sHigh, kBandHighId, kBands}, {sPresets, kHighPresetId, 8 * kBands},
    };
    for (const auto& r : ranges)
        if (slot >= r.slot && slot < r.slot + (r.count == 0 ? kBands : r.count))
            return r.id + (r.count == 0 ? 0 : slot - r.slot);
    return -1;
}

// The reverse of idOfSlot, except for the EQ type: its band slots share one id, and that id leads
// back to the first of them only. An unknown id gives -1, which valueOf turns into null.
int32_t ORBChannel::slotOfId(int32_t id)
{
    for (int32_t s = 0; s < sSendOn; ++s)
        if (kPlainIds[s] == id) return s;
    if (id == kEqTypeId) return sEqType;
    const struct {
        int32_t id, slot, count;
    } ranges[] = {
        {kSendOnId, sSendOn, kSends}, {kSendLevelId, sSendLevel, kSends}, {kSendPreId, sSendPre, kSends},
        {kSendBusId, sSendBus, kSends}, {kBandOnId, sBandOn, kBands}, {kBandGainId, sGain, kBands},
        {kBandFreqId, sFreq, kBands}, {kBandQId, sQ, kBands}, {kBandLowId, sLow, kBands},
        {kBandHighId, sHigh, kBands}, {kHighPresetId, sPresets, 8 * kBands},
    };
    for (const auto& r : ranges)
        if (id >= r.id && id < r.id + r.count) return r.slot + (id - r.id);
    return -1;
}

UStringValue* ORBChannel::name() const { return at<UStringValue>(sName); }
ORBPanVolumeValue* ORBChannel::panVolume() const { return at<ORBPanVolumeValue>(sPanVolume); }
ORBInputBusValue* ORBChannel::input() const { return at<ORBInputBusValue>(sInput); }
ORBGainValue* ORBChannel::gain(int32_t b) const { return at<ORBGainValue>(sGain + b); }
ORBFrequencyValue* ORBChannel::freq(int32_t b) const { return at<ORBFrequencyValue>(sFreq + b); }
ORBFrequencyValue* ORBChannel::low(int32_t b) const { return at<ORBFrequencyValue>(sLow + b); }
ORBFrequencyValue* ORBChannel::high(int32_t b) const { return at<ORBFrequencyValue>(sHigh + b); }
ORBEffectTypeValue* ORBChannel::insertType() const { return at<ORBEffectTypeValue>(sInsertType); }
bool ORBChannel::on(int32_t slot) const { return values_[slot]->getValue() != 0; }
void ORBChannel::setOn(int32_t slot, bool value) { values_[slot]->setValue(value ? 1 : 0); }

// The preset switch of band b within the group that starts at firstId. The preset slots lie in the
// same order as their ids, so the distance from kHighPresetId is the distance in the array:
// kQ1PresetId + 4 with band 1 is the second Q group's second switch.
UValue* ORBChannel::preset(int32_t firstId, int32_t b) const
{
    return values_[sPresets + (firstId - kHighPresetId) + b];
}

// Creates the value for each slot, its type chosen by the slot's place in the enumeration; a slot
// added inside one of the tested runs silently takes that run's type. The values have no owner
// until adoptValues is called, so both steps belong together. Pan Y and the send levels get their
// working maximum of 32767 only in reset.
void ORBChannel::makeValues()
{
    for (int32_t s = 0; s < kSlots; ++s) {
        UValue* v = nullptr;
        if (s == sName) v = new UStringValue("");
        else if (s == sVolume) v = new ORBVolumeValue();
        else if (s == sPan) v = new ORBPanValue();
        else if (s == sPanY || (s >= sSendLevel && s < sSendPre) || (s >= sEqType && s < sBandOn)) v = new UIntValue(0, 1);
        else if (s == sPanVolume) v = new ORBPanVolumeValue();
        else if (s == sOutput) v = new ORBChannelBusValue();
        else if (s == sInput) v = new ORBInputBusValue();
        else if (s >= sMeter && s <= sPeak) v = new ORBMeterValue();
        else if (s == sInsertType) v = new ORBEffectTypeValue();
        else if (s >= sSendBus && s < sEqType) v = new ORBSendBusValue();
        else if (s >= sGain && s < sFreq) v = new ORBGainValue();
        else if ((s >= sFreq && s < sQ) || (s >= sLow && s < sPresets)) v = new ORBFrequencyValue();
        else if (s >= sQ && s < sLow) v = new ORBQValue();
        else v = new UValue();
        values_[s] = v;
    }
}

// Makes this channel the owner of each value and gives it its id as the tag, which update later
// passes to handleChange to choose the action.
void ORBChannel::adoptValues()
{
    for (int32_t s = 0; s < kSlots; ++s) values_[s]->setOwner(this, idOfSlot(s));
}

// Each value loses its owner before it is released, so one that is still referenced elsewhere can
// no longer report to a channel that is going away. Released slots become null and are skipped,
// which allows a second call.
void ORBChannel::releaseValues()
{
    for (int32_t s = kSlots - 1; s >= 0; --s) {
        if (values_[s] == nullptr) continue;
        values_[s]->setOwner(nullptr, 0);
        values_[s]->release();
        values_[s] = nullptr;
    }
}

ORBChannel::ORBChannel() : PChannel(nullptr, nullptr, 0), eqPosition_(0, 0), insertPosition_(0, 0)
{
    makeValues();
    adoptValues();
}

ORBChannel::ORBChannel(PDevice* device, int32_t number, bool stereo)
    : PChannel(nullptr, device, number), eqPosition_(100, 100), insertPosition_(120, 120)
{
    makeValues();
    adoptValues();
    for (int32_t b = 0; b < kBands; ++b) gain(b)->setChannel(number);
    char text[16];
    defaultName(number, text, sizeof text);
    name()->setString(text);
    setOn(sPanLock, false);
    setOn(sStereo, stereo);
}

// Clones each value, so that the copy and the original can change apart, and then makes the copy
// the owner of its clones.
ORBChannel::ORBChannel(const ORBChannel& other)
    : PChannel(other), eqPosition_(other.eqPosition_), insertPosition_(other.insertPosition_), kind_(other.kind_)
{
    for (int32_t s = 0; s < kSlots; ++s) values_[s] = static_cast<UValue*>(other.values_[s]->clone());
    adoptValues();
    // The combined pan and volume value points at one of the channel's own two values. The clone's
    // pointer is set to the matching value of the copy, since otherwise it would show and follow
    // the original channel; a target that is neither of the two becomes null.
    UValue* target = other.panVolume()->target();
    panVolume()->setTarget(target == other.values_[sPan] ? values_[sPan]
                           : target == other.values_[sVolume] ? values_[sVolume] : nullptr);
    std::copy(std::begin(other.savedBands_), std::end(other.savedBands_), savedBands_);
    savedSendMask_ = other.savedSendMask_;
}

// Dependents hear of the end first, while the values still exist. The windows are closed before
// the values they may be showing are released.
ORBChannel::~ORBChannel()
{
    if (gDependencies != nullptr) gDependencies->notify(this, UValue::kGoingAway);
    closeInsertWindow();
    closeEqWindow();
    pending_.removeAll();
    releaseValues();
}

bool ORBChannel::isStereo() const { return on(sStereo); }
void ORBChannel::setStereo(bool value) { setOn(sStereo, value); }

// Kind 1 forces stereo; other kinds leave the switch as it is. sendAll sets up input and
// monitoring for kind 0 only.
void ORBChannel::setKind(int32_t kind)
{
    kind_ = kind;
    if (kind == 1) setStereo(true);
}

// Null when there is no device, no such channel, or a channel of another class, so each caller has
// to test the result.
ORBChannel* ORBChannel::channelAt(int32_t number) const
{
    PDevice* device = getDevice();
    PChannel* c = device != nullptr ? device->getChannel(number) : nullptr;
    return c != nullptr && c->isKindOf("ORBChannel") ? static_cast<ORBChannel*>(c) : nullptr;
}

namespace {

ORBMixerDevice* mixerOf(PDevice* device)
{
    return device != nullptr && device->isKindOf("ORBMixerDevice") ? static_cast<ORBMixerDevice*>(device) : nullptr;
}

}  // namespace

bool ORBChannel::audioChannelInUse() const
{
    ORBMixerDevice* mixer = mixerOf(getDevice());
    return getNumber() < (mixer != nullptr ? mixer->audioChannelCount() : kAudioChannels);
}

bool ORBChannel::isPresent()
{
    return getNumber() >= kAudioChannels || audioChannelInUse();
}

// The audio channel count goes along with the channel number on each call. Without a mixer device
// the full kAudioChannels is used.
void ORBChannel::sendEngineParam(int16_t kind, int32_t value, int32_t value2, int32_t sub)
{
    ORBMixerDevice* mixer = mixerOf(getDevice());
    send_mixer_param(mixer != nullptr ? mixer->audioChannelCount() : kAudioChannels, getNumber(), kind, value, value2, sub);
}

// Takes over the device's automation when it has been replaced since the last look. It is called
// at the start of getParameter and update, so that neither works with an old one.
void ORBChannel::refreshAutomation()
{
    PDevice* device = getDevice();
    if (device != nullptr && device->getAutomation() != getAutomation()) setAutomation(device->getAutomation());
}

// Passes on the normalized value rather than the raw one, so the receiver needs no knowledge of
// the value's range. The time -1 stands for the song position.
void ORBChannel::record(int32_t id, UValue* value, uint8_t lock)
{
    recordParameterChange(-1.0, id, value->getNormalized(), lock);
}

UValue* ORBChannel::valueOf(int32_t id) const
{
    const int32_t slot = slotOfId(id);
    return slot >= 0 ? values_[slot] : nullptr;
}

// The name of the bus set's sub-mixer channel behind a channel number; none for audio channels
// and for entries the bus set does not hold, which keep the channel's own name.
const char* ORBChannel::subMixerName(int32_t number)
{
    if (number < kAudioChannels || host_busses == nullptr) return nullptr;
    return host_busses->subMixerChannel(number - kAudioChannels) != nullptr ? host_busses->subMixerName(number - kAudioChannels) : nullptr;
}

int32_t ORBChannel::openEditor(int32_t) { return 0; }

CmObject* ORBChannel::openEditorWindow(int32_t windowId)
{
    return windowId == PMixerView::kStripWindow ? mixer_window_links.channel_view(this) : nullptr;
}

void ORBChannel::setName(const char* text) { name()->setStringByUser(text); }

// For a sub-mixer channel the bus set's name wins: it is copied into the name value on every call,
// so a name changed there shows up here. This getter can therefore change the name value.
CmString& ORBChannel::getName()
{
    if (const char* sub = subMixerName(getNumber())) name()->setString(sub);
    return name()->getString();
}

int32_t ORBChannel::getParameterId(int32_t index)
{
    return index >= 0 && index < kParameterCount ? kAutomatable[index] : -1;
}

bool ORBChannel::getParameterName(int32_t id, CmString& out)
{
    for (const NamedId& n : kNames)
        if (n.id == id) {
            out.assign(n.name);
            return true;
        }
    for (const NamedRange& r : kRangeNames)
        if (id >= r.first && id < r.first + r.count) {
            char text[40];
            // The index is counted from 1 for the reader: kBandGainId + 2 becomes "EQ 3 Gain".
            std::snprintf(text, sizeof text, r.format, int(id - r.first + 1));
            out.assign(text);
            return true;
        }
    return true;
}

UValue* ORBChannel::getParameter(int32_t id)
{
    refreshAutomation();
    // The two automation switches belong to the automation object and not to a slot, so they are
    // answered before the slot lookup and are null while there is no automation.
    if (id == kAutomationWriteId || id == kAutomationReadId) {
        PAutomation* automation = getAutomation();
        if (automation == nullptr) return nullptr;
        return id == kAutomationWriteId ? automation->getWriteSwitch() : automation->getReadSwitch();
    }
    UValue* value = valueOf(id);
    if (value == nullptr) return nullptr;
    // One value serves for both pan and volume and follows whichever handleChange pointed it at
    // last. Whoever fetches it starts out with the volume.
    if (id == kPanVolumeId) panVolume()->setTarget(values_[sVolume]);
    value->setOwner(this, id);
    return value;
}

// The member is cleared before the window is closed, so a call that comes back here during closing
// finds null and does not close the window twice. closeInsertWindow works the same way.
void ORBChannel::closeEqWindow()
{
    if (eqWindow_ == nullptr) return;
    CmObject* window = eqWindow_;
    eqWindow_ = nullptr;
    close_mixer_window(window);
}

void ORBChannel::closeInsertWindow()
{
    if (insertWindow_ == nullptr) return;
    CmObject* window = insertWindow_;
    insertWindow_ = nullptr;
    close_mixer_window(window);
}

void ORBChannel::setEqWindowGeometry(const UPoint& position, int32_t) { eqPosition_ = position; }

void ORBChannel::eqWindowGeometry(UPoint& position, int32_t& bands) const
{
    position = eqPosition_;
    bands = 2;
}

// Puts the channel into its starting state. The stereo switch has to be settled first, because the
// pan default depends on it, and ranges are set before the values that must fit them.
void ORBChannel::reset()
{
    const int32_t n = getNumber();
    const bool busses = host_busses != nullptr;
    setStereo(false);
    if (is_channel_stereo(n) || (n >= kAudioChannels && busses && host_busses->isStereoSubMixerChannel(n - kAudioChannels)))
        setStereo(true);

    char text[64];
    if (const char* sub = subMixerName(n)) std::snprintf(text, sizeof text, "%s", sub);
    else defaultName(n, text, sizeof text);
    name()->setString(text);

    values_[sVolume]->setValue(kDefaultVolume);
    // The two sides of a stereo pair start hard left and hard right, the even number at 0 and the
    // odd one at 32767; a mono channel starts in the middle.
    values_[sPan]->setValue(isStereo() ? ((n & 1) == 0 ? 0 : 32767) : kCentre);
    values_[sPanY]->setMax(32767);
    values_[sPanY]->setValue(0);

    for (int32_t s : {sMonitor, sMute, sSolo, sInsert}) setOn(s, false);
    values_[sOutput]->setValue(0);
    sendOutputBus();

    // The maximum is the last active input, or 1 without a bus set. Even channels then take the
    // first input and odd ones the second.
    values_[sInput]->setMax(busses ? host_busses->activeInputCount() - 1 : 1);
    values_[sInput]->setValue(n & 1);

    setOn(sEqMaster, false);
    for (int32_t b = 0; b < kBands; ++b) {
        // These limits are those of the Lo Mid preset, so updateBandRange below switches on that
        // preset and none of the other three: 250 is below 1999 and 4000 is above 2001.
        setFloatOf(low(b), 250.0f);
        setFloatOf(high(b), 4000.0f);
        setOn(sBandOn + b, false);
        savedBands_[b] = 0;
        gain(b)->setValue(16383);
        // The frequency's range is the band's before it takes 2125 Hz, so that keeping its
        // place in the range below leaves it there whatever range it had.
        freq(b)->setMinFloat(250.0f);
        freq(b)->setMaxFloat(4000.0f);
        // The middle of the range: (250 + 4000) / 2 = 2125.
        freq(b)->setFrequency(2125.0f);
        // 20480 lies in the third quarter, so updateQPresets shows the third Q preset.
        values_[sQ + b]->setValue(0x5000);
        values_[sEqType + b]->setValue(1);
        updateQPresets(b);
        updateBandRange(b);
    }

    setOn(sEffectDry, false);
    setOn(sEffectActive, false);
    // Cleared together with the dry switch before updateSends runs, which works out the send
    // switches from these two.
    savedSendMask_ = 0;
    for (int32_t s = 0; s < kSends; ++s) {
        UValue* bus = values_[sSendBus + s];
        bus->setMin(0);
        bus->setMax(busses ? host_busses->sendDestinationCount() - 1 : 1);
        // Each send starts on the destination with its own index, the first on 0 and the second on
        // 1.
        bus->setValue(s);
        setOn(sSendOn + s, false);
        UValue* level = values_[sSendLevel + s];
        level->setMin(0);
        level->setMax(32767);
        level->setValue(0);
        setOn(sSendPre + s, false);
    }
    sendLevels();
    updateSends(true);

    insertType()->setValue(0);
    setOn(sInsertOn, false);
    setOn(sInsertEditor, false);

    setOn(sSelected, false);
    setOn(sRecordEnable, false);
    for (int32_t s = sMeter; s <= sPeak; ++s) values_[s]->setValue(0);
    for (int32_t s : {sClip, sMeterInput, sEqActive}) setOn(s, false);
}

void ORBChannel::sendLevels()
{
    const int32_t n = getNumber();
    // Mute and pan are stored raw first, so that the forced recompute below already works with
    // them. With the order reversed, the gains sent would come from the old mute and pan.
    channel_levels.setRawMute(n, on(sMute));
    channel_levels.setRawPan(n, values_[sPan]->getValue());
    // The volume's setter with force recomputes and sends the gains once.
    channel_levels.setVolume(n, values_[sVolume]->getValue(), true);
}

void ORBChannel::sendOutputBus()
{
    if (host_busses != nullptr) host_busses->setChannelBus(getNumber(), values_[sOutput]->getValue());
}

// Shows which quarter of the Q range the value lies in. The tests leave no gap and do not overlap,
// so exactly one of the four switches is on: 8192 still counts as the first, 8193 as the second.
void ORBChannel::updateQPresets(int32_t b)
{
    const int32_t q = values_[sQ + b]->getValue();
    preset(kQ1PresetId, b)->setValue(q <= 8192);
    preset(kQ1PresetId + 4, b)->setValue(q > 8192 && q <= 16384);
    preset(kQ1PresetId + 8, b)->setValue(q > 16384 && q <= 24576);
    preset(kQ4PresetId, b)->setValue(q > 24576);
}

// Called after a band's limits have changed. It refreshes the range presets, refits the frequency
// and sends both to the engine. The comparisons allow 1 Hz of slack, so a limit rounded to 3999
// still counts as 4000. More than one preset can show: 4000 to 10000 meets both High and High Mid.
void ORBChannel::updateBandRange(int32_t b)
{
    const int32_t lo = low(b)->getValue(), hi = high(b)->getValue();
    preset(kHighPresetId, b)->setValue(lo >= 3999);
    preset(kHighMidPresetId, b)->setValue(lo >= 1999 && hi <= 10001);
    preset(kLoMidPresetId, b)->setValue(lo >= 249 && hi <= 4001);
    preset(kLoPresetId, b)->setValue(lo >= 20 && hi <= 2001);
    ORBFrequencyValue* f = freq(b);
    // The place within the old range is read before the limits move and put back afterwards, so
    // the frequency keeps its relative position and its Hz value changes.
    const float kept = f->getNormalized();
    f->setMinFloat(float(lo));
    f->setMaxFloat(float(hi));
    f->setNormalized(kept);
    // The range is sent before the frequency, because the frequency goes out as a position that
    // only has meaning within that range.
    sendEngineParam(kKindRange, position(low(b)), position(high(b)), b);
    sendEngineParam(kKindFreq, position(f), 0, b);
}

// Carries out a change of the EQ master. Switching off saves which bands were on, and
// updateEqState then clears them; switching on restores them. With bands 0 and 2 on, switching off
// saves 1, 0, 1, 0, and switching on again brings back just these two.
void ORBChannel::switchEq()
{
    const bool master = on(sEqMaster);
    bool anyBand = false;
    for (int32_t b = 0; b < kBands; ++b) anyBand = anyBand || on(sBandOn + b);
    // With the master and all bands off there is nothing to save, and going on would overwrite the
    // remembered bands with zeros.
    if (!master && !anyBand) return;
    for (int32_t b = 0; b < kBands; ++b) {
        if (master) setOn(sBandOn + b, savedBands_[b] != 0);
        else savedBands_[b] = on(sBandOn + b) ? 1 : 0;
    }
    updateEqState();
}

// Brings bands, master and the active switch into agreement, with the master deciding. Master on
// saves the present bands as the ones to restore later; master off clears the bands and leaves the
// saved ones alone.
void ORBChannel::updateEqState()
{
    const bool master = on(sEqMaster);
    bool anyBand = false;
    for (int32_t b = 0; b < kBands; ++b) {
        if (master) {
            savedBands_[b] = on(sBandOn + b) ? 1 : 0;
            anyBand = anyBand || savedBands_[b] != 0;
        } else {
            setOn(sBandOn + b, false);
        }
    }
    // The master does not stay on without a band, so switching it on when no band was saved turns
    // it straight off again.
    if (!anyBand) setOn(sEqMaster, false);
    setOn(sEqActive, anyBand);
}

// The other direction: here the bands decide, and the master and the active switch follow. The
// saved bands are not touched.
void ORBChannel::syncEqMaster()
{
    bool anyBand = false;
    for (int32_t b = 0; b < kBands; ++b) anyBand = anyBand || on(sBandOn + b);
    setOn(sEqMaster, anyBand);
    setOn(sEqActive, anyBand);
}

// Works out each send switch from savedSendMask_ and the dry switch. Dry turns all sends off and
// disables their switches but keeps the mask, so leaving dry brings them back: with mask 2 the
// second send is on, goes off under dry and returns after it. With engine false only the switches
// change.
void ORBChannel::updateSends(bool engine)
{
    const bool dry = on(sEffectDry);
    bool any = false;
    for (int32_t s = 0; s < kSends; ++s) {
        UValue* send = sendOn(s);
        const bool value = !dry && (savedSendMask_ & (1u << s)) != 0;
        send->setValue(value ? 1 : 0);
        send->setEnabled(!dry);
        if (engine) sendEngineParam(kKindSendOn, value ? 1 : 0, 0, s);
        any = any || value;
    }
    setOn(sEffectActive, any);
}

// Changes a send's switch without telling the engine. While the channel is dry the mask stays as
// it was, so the call has no lasting effect; an index out of range is ignored.
void ORBChannel::setSendEnabled(int32_t s, bool value)
{
    if (s < 0 || s >= kSends) return;
    if (!on(sEffectDry)) savedSendMask_ = value ? savedSendMask_ | (1u << s) : savedSendMask_ & ~(1u << s);
    updateSends(false);
}

// The argument only goes to the engine, and quiet leaves that out. updateSends reads the dry
// switch itself, so the switch must already hold the new state, as it does when handleChange calls
// this.
void ORBChannel::setEffectsDry(bool value, bool quiet)
{
    if (!quiet) sendEngineParam(kKindDry, value ? 1 : 0, 0, 0);
    updateSends(!quiet);
}

// The insert switch is an indicator of what the effect host reports, and is off without a host.
void ORBChannel::refreshInsertState()
{
    setOn(sInsert, effect_host != nullptr && effect_host->isInsertActive(getNumber()));
}

// Sets the two limits only. The caller follows with updateBandRange when the presets, the
// frequency and the engine have to agree with them.
void ORBChannel::setRange(int32_t b, float lo, float hi)
{
    setFloatOf(low(b), lo);
    setFloatOf(high(b), hi);
}

// Entry point for changes of the channel's values. A change that arrives while another is being
// handled is dropped, which lets handleChange set related values freely; in return it has to send
// and record those itself.
void ORBChannel::update(CmObject* subject, int32_t code)
{
    refreshAutomation();
    if (subject == nullptr || code != UValue::kChanged || !subject->isKindOf("UValue")) return;
    if (change_state.depth > 0) return;
    ++change_state.depth;
    auto* value = static_cast<UValue*>(subject);
    handleChange(value, value->getTag());
    --change_state.depth;
}

// Chooses by id what a change sets off. The usual order is to send to the engine or the busses,
// record, repeat on the partner and redraw. Values set in here do not come back through update, so
// whatever depends on them is done in the same branch.
void ORBChannel::handleChange(UValue* value, int32_t id)
{
    int32_t v = value->getValue();
    uint8_t lock = value->isLocked() ? 1 : 0;
    // A mirrored change takes the lock of the value the user is holding, since the partner's own
    // value is not the one being held.
    if (change_state.forcedLock == 0 || change_state.forcedLock == 1) lock = uint8_t(change_state.forcedLock);
    const int32_t keys = UController::modifierKeys();
    const bool alt = (keys & UKeyStroke::kAlt) != 0, ctrl = (keys & UKeyStroke::kCtrl) != 0;
    const int32_t n = getNumber();
    change_state.lastChanged = n;
    // The partner is the other number of the pair, 6 for 7 and 7 for 6. Alt reverses the link: a
    // stereo channel then changes alone, and a mono one takes its neighbour along. While loading
    // there is no partner, so one channel's stored values do not overwrite the other's.
    ORBChannel* partner = alt != isStereo() && !isLoading() ? channelAt(n ^ 1) : nullptr;
    ORBMixerDevice* mixer = mixerOf(getDevice());

    auto mirror = [&] {
        if (partner == nullptr || change_state.mirroring) return;
        change_state.mirroring = true;
        change_state.forcedLock = lock;
        // Lowered so that the partner's update accepts the change and handles it in full, with its
        // own engine calls and recording. Raised again afterwards, because this change is still
        // under way.
        --change_state.depth;
        partner->setParameterValue(id, v);
        ++change_state.depth;
        change_state.mirroring = false;
        change_state.forcedLock = -1;
    };
    auto redraw = [] { mixer_links.invalidate_arrangement_parts(); };
    auto band = [&](int32_t first) { return id - first; };

    if (id == kNameId) {
        if (n >= kAudioChannels && host_busses != nullptr) host_busses->setSubMixerName(n - kAudioChannels, name()->getString().text());
        if (CmObject* browser = find_mixer_window("OrbChannelBrowserWindow")) browser->update(this, 1);
    } else if (id == kVolumeId) {
        mixer_engine.SM_lockAutomation(1, 1, n, 0);
        // Points the combined value at the volume and announces it, so that it shows what the user
        // is moving now. The pan branch does the same with the pan.
        panVolume()->setTarget(values_[sVolume]);
        panVolume()->changed(UValue::kChanged);
        sendLevels();
        record(id, value, lock);
        mirror();
        redraw();
    } else if (id == kPanId) {
        panVolume()->setTarget(values_[sPan]);
        panVolume()->changed(UValue::kChanged);
        // Goes through applyParameterValue so that the pan lock is respected there. Pan is
        // recorded but not mirrored, so the two sides of a pair keep their own places.
        applyParameterValue(-1.0, kPanId, value->getNormalized());
        redraw();
        record(id, value, lock);
    } else if (id == kPanYId) {
        applyParameterValue(-1.0, kPanYId, value->getNormalized());
        record(id, value, lock);
    } else if (id == kMuteId || id == kSoloId) {
        if (mixer != nullptr) {
            if (id == kMuteId) mixer->setMute(n, v != 0, false);
            else mixer->setSolo(n, v != 0, false);
        }
        record(id, value, lock);
        mirror();
    } else if (id == kSelectedId) {
        // Only switching on acts; a channel losing its selection needs no call.
        if (v != 0 && mixer != nullptr) mixer->selectChannel(n);
    } else if (id == kClipId) {
        // A change of the clip indicator in either direction is a reset: the held peaks go to zero
        // and the indicator goes off.
        for (int32_t s : {sPeak, sMeterMax, sMeterRightMax}) values_[s]->setValue(0);
        setOn(sClip, false);
        mirror();
    } else if (id == kMonitorId) {
        if (monitor_state.setMonitor(n, v != 0, false) != 0) {
            monitor_state.setInputMeter(n, v != 0);
            // Shows the input meter state that monitor_state holds after the call, which need not
            // be the one asked for.
            setOn(sMeterInput, monitor_state.inputMeter(n));
        }
        if (mixer != nullptr) mixer->syncRecordIndicators();
        mirror();
        redraw();
    } else if (id == kMeterInputId) {
        monitor_state.setInputMeter(n, v != 0);
        mirror();
    } else if (id == kOutputId) {
        sendOutputBus();
        mirror();
        redraw();
    } else if (id == kInputId) {
        if (host_busses != nullptr) host_busses->setChannelInput(n, v);
        if (mixer != nullptr) mixer->syncRecordIndicators();
        redraw();
    } else if (id == kStereoId) {
        audio_engine.SM_setStereo(int16_t(n), int16_t(v != 0 ? 1 : 0));
        ORBChannel* even = channelAt(n & ~1);
        ORBChannel* odd = channelAt(n);
        if (v == 1 && even != nullptr && !even->isStereo()) {
            even->values_[sPan]->setValue(0);
            if (odd != nullptr) odd->values_[sPan]->setValue(32767);
        }
        if (even != nullptr) even->setOn(sStereo, v != 0);
        if (odd != nullptr) odd->setOn(sStereo, v != 0);
    } else if (id == kInsertId) {
        mixer_window_links.insert_window(this);
        // The click has changed the insert switch itself, so it is put back to what the effect
        // host reports.
        refreshInsertState();
    } else if (id == kInsertOnId) {
        if (mixer != nullptr) mixer->setEffectOn(kInsertSlot, n, 0, v != 0);
    } else if (id == kInsertEditorId) {
        if (v != 0 && effect_host != nullptr)
            if (ANEffect* e = effect_host->effectAt(kInsertSlot, n, 0)) mixer_window_links.plugin_editor(e);
    } else if (id == kInsertTypeId) {
        // 0 in the type value means no effect, so the plug-in's index is one less: 3 installs
        // plug-in 2, and 0 passes -1.
        if (mixer != nullptr) mixer->installEffect(kInsertSlot, n, 0, v - 1);
    } else if (id == kEqTypeId) {
        sendEngineParam(kKindEqType, v, 0, 0);
        // Meant for the gains' other dependents; this channel's own update drops the notice
        // because depth is above 0.
        for (int32_t b = 0; b < kBands; ++b) gain(b)->changed(UValue::kChanged);
        mirror();
    } else if (id == kEqActiveId || id == kEffectActiveId) {
        if (ctrl) {
            UValue* toggled = values_[id == kEqActiveId ? sEqMaster : sEffectDry];
            // Lowered so that the change of the master or dry switch runs through update and
            // handleChange like a click on that switch. With depth left up, the switch would move
            // but nothing would be sent or recorded.
            --change_state.depth;
            toggled->setValueByUser(toggled->getValue() != 0 ? 0 : 1);
            ++change_state.depth;
        } else {
            mixer_window_links.settings_window(this, alt);
        }
        // The click also changed the indicator itself. These two calls set both indicators again
        // from the bands and the sends.
        updateEqState();
        updateSends(true);
        redraw();
    } else if (id >= kHighPresetId && id < kQ1PresetId) {
        // Ids run through the four bands within a group: kHighPresetId + 6 gives group 6 / 4 = 1
        // and band 6 % 4 = 2, so the third band gets the High Mid range, 2000 to 10000 Hz.
        const int32_t group = (id - kHighPresetId) / 4, b = (id - kHighPresetId) % 4;
        setRange(b, float(kBandPresets.ranges[group][0]), float(kBandPresets.ranges[group][1]));
        updateBandRange(b);
        // The limits are recorded and not the preset, because presets are not among the
        // automatable parameters.
        record(kBandLowId + b, low(b), lock);
        record(kBandHighId + b, high(b), lock);
        mirror();
    } else if (id >= kQ1PresetId && id < kEffectActiveId) {
        // The same split as for the ranges: kQ1PresetId + 13 gives group 3 and band 1, so the
        // second band gets a Q of 0x7000.
        const int32_t group = (id - kQ1PresetId) / 4, b = (id - kQ1PresetId) % 4;
        UValue* q = values_[sQ + b];
        q->setValue(kBandPresets.q[group]);
        sendEngineParam(kKindQ, position(q), 0, b);
        updateQPresets(b);
        record(kBandQId + b, q, lock);
        mirror();
    } else if (id == kSendBusId || id == kSendBusId + 1) {
        if (host_busses != nullptr) host_busses->setChannelSendDestination(n, id - kSendBusId, v);
        mirror();
    } else if (id == kEffectDryId) {
        setEffectsDry(v != 0, false);
        record(id, value, lock);
        mirror();
    } else if (id == kEditorId) {
        if (n >= kAudioChannels && host_busses != nullptr && host_busses->isInstrumentChannel(n - kAudioChannels))
            synth_table_open_editor(n - kAudioChannels);
    } else if (id == kEqMasterId) {
        switchEq();
        // switchEq has changed the bands while their own changes are dropped, so each one is sent
        // and recorded here. No record is made for the master itself.
        for (int32_t b = 0; b < kBands; ++b) {
            UValue* bv = values_[sBandOn + b];
            sendEngineParam(kKindBandOn, bv->getValue(), 0, b);
            record(kBandOnId + b, bv, bv->isLocked() ? 1 : 0);
        }
        mirror();
        redraw();
    } else if (id >= kBandOnId && id < kBandOnId + kBands) {
        const int32_t b = band(kBandOnId);
        if (v != 0) {
            setOn(sEqMaster, true);
            // The order matters. updateEqState first saves the bands as they are now, including
            // the new one, and switchEq then restores that same set. The other way round, switchEq
            // would restore the older set and could turn the band just switched on off again.
            updateEqState();
            switchEq();
            sendEngineParam(kKindBandOn, v, 0, b);
        } else {
            sendEngineParam(kKindBandOn, v, 0, b);
            bool any = false;
            // The last band to go off takes the master with it. The saved bands stay, so switching
            // the master on later brings back the set saved last.
            for (int32_t k = 0; k < kBands; ++k) any = any || on(sBandOn + k);
            if (!any) setOn(sEqMaster, false);
        }
        record(id, value, lock);
        mirror();
        redraw();
    } else if (id >= kBandGainId && id < kBandGainId + kBands) {
        sendEngineParam(kKindGain, position(value), 0, band(kBandGainId));
        record(id, value, lock);
        mirror();
        redraw();
    } else if (id >= kBandFreqId && id < kBandFreqId + kBands) {
        sendEngineParam(kKindFreq, position(value), 0, band(kBandFreqId));
        record(id, value, lock);
        mirror();
        redraw();
    } else if (id >= kBandQId && id < kBandQId + kBands) {
        sendEngineParam(kKindQ, position(value), 0, band(kBandQId));
        updateQPresets(band(kBandQId));
        record(id, value, lock);
        mirror();
        redraw();
    } else if (id >= kBandLowId && id < kBandLowId + kBands) {
        const int32_t b = band(kBandLowId);
        // The low limit stops at the high one: 5000 against a high of 4000 becomes 4000.
        // Notification is off during the correction so that it is not announced as a second
        // change.
        if (v >= high(b)->getValue()) {
            low(b)->setNotify(false);
            low(b)->setFloat(floatOf(high(b)));
            low(b)->setNotify(true);
            // Read again because mirror passes on v; the partner should get the corrected limit.
            v = low(b)->getValue();
        }
        updateBandRange(b);
        record(id, low(b), lock);
        mirror();
    } else if (id >= kBandHighId && id < kBandHighId + kBands) {
        const int32_t b = band(kBandHighId);
        // The reverse case: a high limit set below the low one is raised to it. Equal limits are
        // accepted here, so a range may shrink to a single frequency.
        if (v < low(b)->getValue()) {
            high(b)->setNotify(false);
            high(b)->setFloat(floatOf(low(b)));
            high(b)->setNotify(true);
            v = high(b)->getValue();
        }
        updateBandRange(b);
        record(id, high(b), lock);
        mirror();
    } else if (id >= kSendOnId && id < kSendOnId + kSends) {
        const int32_t s = band(kSendOnId);
        // Only a channel that is not dry remembers the new state. updateSends rebuilds the
        // switches from the mask, so a switch moved while dry goes back off.
        if (!on(sEffectDry)) savedSendMask_ = v != 0 ? savedSendMask_ | (1u << s) : savedSendMask_ & ~(1u << s);
        updateSends(true);
        record(id, value, lock);
        mirror();
        redraw();
    } else if (id >= kSendLevelId && id < kSendLevelId + kSends) {
        sendEngineParam(kKindSendLevel, v, 0, band(kSendLevelId));
        record(id, value, lock);
        mirror();
        redraw();
    } else if (id >= kSendPreId && id < kSendPreId + kSends) {
        sendEngineParam(kKindSendPre, v != 0 ? 32767 : 0, 0, band(kSendPreId));
        record(id, value, lock);
        mirror();
    }
}

// Sends a normalized value to the engine without setting this channel's value objects and without
// recording. The value is scaled to 0..32767 and cut, so 0.5 becomes 16383. The time argument is
// not used.
void ORBChannel::applyParameterValue(double, int32_t id, float x)
{
    const int32_t v = int32_t(x * 32767.0f);
    const int32_t n = getNumber();
    ORBMixerDevice* mixer = mixerOf(getDevice());
    auto within = [id](int32_t first, int32_t count) { return id >= first && id < first + count; };
    if (id == kVolumeId) {
        channel_levels.setVolume(n, v, false);
        // On a stereo channel the next number gets the same volume, so the call is meant for the
        // left, even channel of a pair. Mute and solo work the same way.
        if (isStereo()) channel_levels.setVolume(n + 1, v, false);
    } else if (id == kPanId) {
        // With the pan lock on, the value is ignored.
        if (!on(sPanLock)) channel_levels.setPan(n, v, false);
    } else if (id == kMuteId) {
        channel_levels.setMute(n, x != 0);
        if (isStereo()) channel_levels.setMute(n + 1, v != 0);
    } else if (id == kSoloId) {
        if (mixer != nullptr) {
            mixer->setSolo(n, v != 0, true);
            if (isStereo()) mixer->setSolo(n + 1, v != 0, true);
        }
    } else if (within(kSendLevelId, 4)) {
        sendEngineParam(kKindSendLevel, v, 0, id - kSendLevelId);
    } else if (within(kSendOnId, 4)) {
        sendEngineParam(kKindSendOn, v, 0, id - kSendOnId);
    } else if (within(kSendPreId, 4)) {
        sendEngineParam(kKindSendPre, v, 0, id - kSendPreId);
    } else if (id == kEffectDryId) {
        sendEngineParam(kKindDry, v, 0, 0);
    } else if (within(kBandOnId, kBands)) {
        sendEngineParam(kKindBandOn, v, 0, id - kBandOnId);
    } else if (within(kBandGainId, kBands)) {
        sendEngineParam(kKindGain, v, 0, id - kBandGainId);
    } else if (within(kBandFreqId, kBands)) {
        sendEngineParam(kKindFreq, v, 0, id - kBandFreqId);
    } else if (within(kBandQId, kBands)) {
        sendEngineParam(kKindQ, v, 0, id - kBandQId);
    } else if (within(kBandLowId, kBands)) {
        // Each limit is sent alone, with -1 in the place of the other one.
        sendEngineParam(kKindRange, v, -1, id - kBandLowId);
    } else if (within(kBandHighId, kBands)) {
        sendEngineParam(kKindRange, -1, v, id - kBandHighId);
    }
    audio_engine.SM_setTimeStamp(-1);
}

// The event is queued by time only if send_event_value answers true; it then waits for
// playPendingEvents. A null event is ignored.
void ORBChannel::receiveEvent(PParamEvent* event)
{
    if (event != nullptr && send_event_value(*this, *event)) pending_.insertByTime(event);
}

void ORBChannel::playPendingEvents(double time) { play_due_events(*this, pending_, time); }

void ORBChannel::clearEvents() { pending_.removeAll(); }

// Brings the engine, the busses and the dependent switches into line with the channel's values, as
// read does after loading. It relies on savedSendMask_ being right, because updateSends sets the
// send switches from it.
void ORBChannel::sendAll()
{
    const int32_t n = getNumber();
    sendEngineParam(kKindEqType, values_[sEqType]->getValue(), 0, 0);
    for (int32_t b = 0; b < kBands; ++b) {
        gain(b)->setChannel(n);
        updateQPresets(b);
        // Also sends the band's range, which has to reach the engine before the frequency position
        // sent further down.
        updateBandRange(b);
        sendEngineParam(kKindBandOn, values_[sBandOn + b]->getValue(), 0, b);
        sendEngineParam(kKindQ, position(values_[sQ + b]), 0, b);
        sendEngineParam(kKindFreq, position(freq(b)), 0, b);
        sendEngineParam(kKindGain, position(gain(b)), 0, b);
    }
    for (int32_t s = 0; s < kSends; ++s) {
        sendEngineParam(kKindSendLevel, values_[sSendLevel + s]->getValue(), 0, s);
        sendEngineParam(kKindSendOn, sendOn(s)->getValue(), 0, s);
        sendEngineParam(kKindSendPre, position(values_[sSendPre + s]), 0, s);
        if (host_busses != nullptr) host_busses->setChannelSendDestination(n, s, values_[sSendBus + s]->getValue());
    }
    sendEngineParam(kKindDry, position(values_[sEffectDry]), 0, 0);
    sendLevels();
    updateSends(true);
    updateEqState();
    sendOutputBus();
    // Monitoring and a choice of input apply to audio channels of kind 0 only; group channels have
    // a number from kAudioChannels up.
    if (kind_ == 0 && n < kAudioChannels) {
        setOn(sMonitor, monitor_state.monitoring.test(n));
        input()->setStereo(isStereo());
        if (host_busses != nullptr) {
            // The number of active inputs may differ from when the value was set, so the maximum
            // is renewed before the input is read and sent.
            input()->setMax(host_busses->activeInputCount() - 1);
            host_busses->setChannelInput(n, input()->getValue());
        }
    }
    if (effect_host != nullptr) {
        // The maximum is the plug-in count itself and not one less, because 0 is taken by "no
        // effect".
        insertType()->setMax(effect_host->scannedPluginCount());
        refreshInsertState();
    }
    // The pair's state is asked for by its even number, 6 for both 6 and 7, and it overrules the
    // channel's own switch. The EQ window is closed before the switch changes.
    const bool pairStereo = is_channel_stereo(n & ~1);
    if (pairStereo != isStereo()) {
        closeEqWindow();
        setStereo(pairStereo);
    }
    if (ORBMixerDevice* mixer = mixerOf(getDevice())) mixer->setEffectOn(kInsertSlot, n, 0, on(sInsertOn));
    sendOutputBus();
    if (eqWindow_ != nullptr) eqWindow_->update(this, 1);
    if (insertWindow_ != nullptr) insertWindow_->update(this, 1);
}

namespace {

// A channel's archive form read whole before anything of it is applied, so that a damaged
// archive changes no channel.
struct ChannelImage {
    struct Send {
        int32_t on, level, pre, bus;
    };
    // Seven fields of four bytes, in the order they have in the archive. This gives the 28 bytes
    // that readImage names as a band's size.
    struct Band {
        int32_t on, type, gain;
        float freq;
        int32_t q;
        float low, high;
    };
    CmString name;
    int32_t volume = 0, pan = 0, panY = 0, solo = 0, mute = 0;
    int32_t sendCount = 0, dry = 0;
    Send sends[ORBChannel::kSends] = {};
    int32_t bandCount = 0, eqMaster = 0;
    Band bands[ORBChannel::kBands] = {};
    int32_t input = 0, output = 0;
    // The count as stored. It can be larger than the number of entries in inserts, because reading
    // stops at a record for another slot.
    int32_t insertCount = 0;
    std::vector<StoredEffect> inserts;
};

// The stream hands over a character array that has to be freed here with delete[]. A null text
// reads as an empty one, and out is untouched when reading fails.
bool readText(FStream& s, CmString& out)
{
    char* text = nullptr;
    if (!s.getString(text)) return false;
    out.assign(text != nullptr ? text : "");
    delete[] text;
    return true;
}

// Reads the fields in exactly the order in which write puts them. A failed read anywhere gives
// false, and the caller then discards the image.
bool readImage(FArchive& archive, ChannelImage& im)
{
    FStream& s = *archive.stream();
    if (!readText(s, im.name) || !s.getInt(im.volume) || !s.getInt(im.pan) || !s.getInt(im.panY) ||
        !s.getInt(im.solo) || !s.getInt(im.mute))
        return false;
    // A stored send takes 16 bytes, four integers of four.
    if (!archive.readCount(im.sendCount, 16) || !s.getInt(im.dry)) return false;
    for (int32_t i = 0; i < im.sendCount; ++i) {
        ChannelImage::Send send = {};
        if (!s.getInt(send.on) || !s.getInt(send.level) || !s.getInt(send.pre) || !s.getInt(send.bus)) return false;
        // Sends beyond those the channel has are still read, so that the stream stands at the
        // right place for what follows, and are then dropped. Bands are treated alike.
        if (i < ORBChannel::kSends) im.sends[i] = send;
    }
    if (!archive.readCount(im.bandCount, 28) || !s.getInt(im.eqMaster)) return false;
    for (int32_t i = 0; i < im.bandCount; ++i) {
        ChannelImage::Band band = {};
        if (!s.getInt(band.on) || !s.getInt(band.type) || !s.getInt(band.gain) || !s.getFloat(band.freq) ||
            !s.getInt(band.q) || !s.getFloat(band.low) || !s.getFloat(band.high))
            return false;
        if (i < ORBChannel::kBands) im.bands[i] = band;
    }
    if (!s.getInt(im.input) || !s.getInt(im.output)) return false;
    // An insert record takes at least its slot, name length, three shorts and data size.
    if (!archive.readCount(im.insertCount, 18)) return false;
    for (int32_t i = 0; i < im.insertCount; ++i) {
        StoredEffect insert;
        if (!s.getInt(insert.slot)) return false;
        // write stores a channel's insert under slot 0. A record for another slot ends the list
        // without making the whole read fail.
        if (insert.slot != 0) break;
        if (!read_stored_effect(archive, insert)) return false;
        im.inserts.push_back(std::move(insert));
    }
    return archive.hasError() == 0;
}

}  // namespace

// The counterpart of readImage; a change of order or of a field's type has to be made in both.
// After the first failure the chained tests skip all further output.
bool ORBChannel::write(FArchive& archive)
{
    FStream& s = *archive.stream();
    auto value = [this](int32_t slot) { return values_[slot]->getValue(); };
    bool ok = s.putString(name()->getString().text());
    for (int32_t slot : {sVolume, sPan, sPanY, sSolo, sMute}) ok = ok && s.putInt(value(slot));
    ok = ok && s.putInt(kSends) && s.putInt(value(sEffectDry));
    for (int32_t i = 0; i < kSends; ++i)
        ok = ok && s.putInt(value(sSendOn + i)) && s.putInt(value(sSendLevel + i)) && s.putInt(value(sSendPre + i)) &&
             s.putInt(value(sSendBus + i));
    ok = ok && s.putInt(kBands) && s.putInt(value(sEqMaster));
    for (int32_t b = 0; b < kBands; ++b)
        ok = ok && s.putInt(value(sBandOn + b)) && s.putInt(value(sEqType + b)) && s.putInt(value(sGain + b)) &&
             s.putFloat(freq(b)->getFloat()) && s.putInt(value(sQ + b)) && s.putFloat(low(b)->getFloat()) &&
             s.putFloat(high(b)->getFloat());
    ok = ok && s.putInt(value(sInput)) && s.putInt(value(sOutput));

    StoredEffect insert;
    // Without a host or a storable effect the count written is 0, which read takes as an order to
    // unload the channel's insert.
    const bool stored = effect_host != nullptr &&
                        take_stored_effect(effect_host->effectAt(kInsertSlot, getNumber(), 0), 0, insert);
    ok = ok && s.putInt(stored ? 1 : 0) && (!stored || write_stored_effect(s, insert));
    return ok && archive.hasError() == 0;
}

bool ORBChannel::read(FArchive& archive)
{
    ChannelImage im;
    // Up to here nothing of the channel has changed, so a damaged archive leaves it as it was.
    if (!readImage(archive, im)) return false;
    // While this is set, handleChange finds no partner, so loading one side of a stereo pair does
    // not write into the other.
    loading_ = 1;
    // Built anew from the send switches below. updateSends in sendAll sets the switches from this
    // mask, so a send missing from it would be turned off again.
    savedSendMask_ = 0;
    name()->setStringByUser(im.name.text());
    values_[sVolume]->setValue(im.volume);
    values_[sPan]->setValue(im.pan);
    values_[sPanY]->setValue(im.panY);
    values_[sSolo]->setValue(im.solo);
    values_[sMute]->setValue(im.mute);
    values_[sEffectDry]->setValue(im.dry);
    for (int32_t i = 0; i < kSends && i < im.sendCount; ++i) {
        const ChannelImage::Send& send = im.sends[i];
        sendOn(i)->setValue(send.on);
        if (sendOn(i)->getValue() != 0) savedSendMask_ |= uint16_t(1u << i);
        values_[sSendLevel + i]->setValue(send.level);
        values_[sSendPre + i]->setValue(send.pre);
        values_[sSendBus + i]->setValue(send.bus);
    }
    values_[sEqMaster]->setValue(im.eqMaster);
    for (int32_t b = 0; b < kBands && b < im.bandCount; ++b) {
        const ChannelImage::Band& band = im.bands[b];
        values_[sBandOn + b]->setValue(band.on);
        values_[sEqType + b]->setValue(band.type);
        gain(b)->setValue(band.gain);
        values_[sQ + b]->setValue(band.q);
        // Both limits open first, so that reading one is never clamped against the other's
        // old value.
        setRange(b, 0.0f, 20000.0f);
        low(b)->setFloatByUser(band.low);
        high(b)->setFloatByUser(band.high);
        // Set after the limits, because handling a change of a limit makes updateBandRange move
        // the frequency along with it.
        freq(b)->setFloatByUser(band.freq);
    }
    values_[sInput]->setValue(im.input);
    values_[sOutput]->setValue(im.output);
    ORBMixerDevice* mixer = mixerOf(getDevice());
    for (const StoredEffect& insert : im.inserts) {
        if (effect_host == nullptr || mixer == nullptr) break;
        // The plug-in is looked up by its stored name, so a list in another order still finds the
        // right one.
        mixer->installEffect(kInsertSlot, getNumber(), 0, effect_host->findScannedPlugin(insert.name.c_str()));
        ANEffect* effect = effect_host->effectAt(kInsertSlot, getNumber(), 0);
        // An insert that could not be installed is passed over, and the rest of the channel still
        // loads.
        if (effect == nullptr) continue;
        restore_stored_effect(effect, insert);
        // One more than the effect's list key, since 0 stands for no effect.
        insertType()->setValue(effect->listKey + 1);
        setOn(sInsertOn, insert.on != 0);
    }
    // Tests the stored count and not the entries read: only an archive that says it has no insert
    // clears the one that is loaded.
    if (im.insertCount == 0 && effect_host != nullptr) effect_host->unloadInserts(getNumber(), getNumber() + 1);
    // Loading ends before sendAll, which then sends the finished state in one go.
    loading_ = 0;
    sendAll();
    return true;
}
