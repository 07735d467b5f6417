/*
 * Runs the mixer as a device: it owns the master-section values and the channel strips, turns user
 * changes into engine and bus-set calls, and feeds meters, load displays and automation back into
 * the values. A changed value arrives in update, which picks the action by the value's id tag. The
 * idle message drives the other direction through idlePass, which also carries out a confirmed
 * reset of everything. Automation events reach the engine in receiveEvent and wait in a
 * time-ordered list, guarded by a lock, until idlePass applies those that are due. Bus routing
 * lives in host_busses, which may be absent, and the refresh methods copy its state into the
 * values.
 */
#include "mixer/mixer_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include "audio/system/audio_engine_calls.h"
#include "audio/system/audio_open.h"
#include "audio/tracks/channel_bit_set.h"
#include "audio/system/channel_levels.h"
#include "audio/system/host_busses.h"
#include "audio/recording/recording.h"
#include "devices/automation.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/dependencies.h"
#include "framework/core/key_stroke.h"
#include "framework/core/locks.h"
#include "framework/core/memory_stream.h"
#include "framework/core/message.h"
#include "framework/ui/values/string_value.h"
#include "mixer/bus_set_queries.h"
#include "mixer/effect_host.h"
#include "mixer/mixer_engine.h"
#include "mixer/mixer_entries.h"
#include "mixer/mixer_links.h"
#include "mixer/mixer_values.h"
#include "mixer/mixer_window_links.h"
#include "mixer/operator_container.h"
#include "platform/gfx/objects.h"

CM_DEFINE_CLASS(ORBMixerDevice, 0);

ORBMixerDevice* mixer_device = nullptr;

namespace {

constexpr int32_t kIdleMessage = 1000;
// Level given to the return levels and bus levels on reset; it lies inside their 0..32767 range.
constexpr int32_t kUnity = 0x6500;
constexpr int16_t kKindReturnLevel = 14;
constexpr int16_t kKindMasterFlag = 16;
// Colour entries that mixerColor returns without storing them in the shared colour.
constexpr int32_t kFixedColors[9] = {29, 15, 18, 12, 24, 17, 14, 11, 23};

bool modifier(int32_t key) { return (UController::modifierKeys() & key) != 0; }

// Does nothing when there is no dependency manager, so it can be called at any time.
void flushChanges()
{
    if (gDependencies != nullptr) gDependencies->flushChanges();
}

// A name without its " L" / " R" ending.
void cutEnding(char* name)
{
    // Two characters are needed, so "L" alone stays as it is, "Out 1 L" becomes "Out 1", and " L"
    // becomes an empty name.
    const std::size_t n = std::strlen(name);
    if (n >= 2 && name[n - 2] == ' ' && (name[n - 1] == 'L' || name[n - 1] == 'R')) name[n - 2] = '\0';
}

}  // namespace

// The device's values in id order of their ranges; valueOf maps ids onto them.
void ORBMixerDevice::makeValues()
{
    copy_ = new UValue();
    paste_ = new UValue();
    reset_ = new UValue();
    // Both load values span 0..32767 because idlePass scales the engine's fractions by 32767.
    diskLoad_ = new UIntValue(0, 32767);
    processLoad_ = new UIntValue(0, 32767);
    warning1Lamp_ = new UValue();
    warning2Lamp_ = new UValue();
    selected_ = new ORBChannelValue();
    trackMute_ = new UValue();
    anyMute_ = new UValue();
    anySolo_ = new UValue();
    sendEffectsOn_ = new UValue();
    masterEffectsOn_ = new UValue();
    meterFall_ = new UValue();
    peakHold_ = new UValue();
    for (int32_t i = 0; i < 2; ++i) {
        returnLevel_[i] = new UIntValue(0, 32767);
        sendOutput_[i] = new ORBFxOutputBusValue();
    }
    for (int32_t p = 0; p < kBusPairs; ++p) pairOn_[p] = new UValue();
    for (int32_t n = 0; n < kBusses; ++n) {
        busLevel_[n] = new ORBVolumeValue();
        busMeter_[n] = new ORBMeterValue();
        busPeak_[n] = new ORBMeterValue();
        busHeld_[n] = new ORBMeterValue();
        busClip_[n] = new UValue();
    }
    for (int32_t p = 0; p < kBusPairs; ++p) {
        pairName_[p] = new UStringValue("");
        pairPort_[p] = new ORBMasterBusValue();
    }
    showMessage_ = new UValue();
    masterFlag_ = new UValue();
}

// Single ids are matched first, then the ranges, where the offset from the first id is the array
// index. An id outside them all gives null, which callers with arbitrary ids must check.
UValue* ORBMixerDevice::valueOf(int32_t id) const
{
    auto in = [id](int32_t first, int32_t count) { return id >= first && id < first + count; };
    switch (id) {
    case kSelectedId: return selected_;
    case kTrackMuteId: return trackMute_;
    case kSendEffectsOnId: return sendEffectsOn_;
    case kMasterEffectsOnId: return masterEffectsOn_;
    case kAnySoloId: return anySolo_;
    case kAnyMuteId: return anyMute_;
    case kCopyId: return copy_;
    case kPasteId: return paste_;
    // Both reset ids lead to one object; only the tag set when it was handed out tells which of
    // the two was meant.
    case kResetId:
    case kResetAllId: return reset_;
    case kMeterFallId: return meterFall_;
    case kPeakHoldId: return peakHold_;
    case kShowMessageId: return showMessage_;
    case kMasterFlagId: return masterFlag_;
    case kDiskLoadId: return diskLoad_;
    case kProcessLoadId: return processLoad_;
    case kWarning1Id: return warning1Lamp_;
    case kWarning2Id: return warning2Lamp_;
    default: break;
    }
    if (in(kSendOutputId, 2)) return sendOutput_[id - kSendOutputId];
    if (in(kBusMeterId, kBusses)) return busMeter_[id - kBusMeterId];
    if (in(kBusHeldId, kBusses)) return busHeld_[id - kBusHeldId];
    if (in(kBusPeakId, kBusses)) return busPeak_[id - kBusPeakId];
    if (in(kBusClipId, kBusses)) return busClip_[id - kBusClipId];
    if (in(kBusPairOnId, kBusPairs)) return pairOn_[id - kBusPairOnId];
    if (in(kBusPairNameId, kBusPairs)) return pairName_[id - kBusPairNameId];
    if (in(kBusPairPortId, kBusPairs)) return pairPort_[id - kBusPairPortId];
    if (in(kReturnLevelId, 2)) return returnLevel_[id - kReturnLevelId];
    if (in(kBusLevelId, kBusses)) return busLevel_[id - kBusLevelId];
    return nullptr;
}

namespace {

// Every id of the device's values once (4105 shares the reset value of 4103).
template <class F>
void forEachDeviceId(F f)
{
    // The list must name each object once: releaseValues releases per id, so adding the second
    // reset id here would release the shared value twice. Every id must also be known to valueOf,
    // since the callers use its result unchecked. A new device value therefore needs an entry in
    // makeValues, in valueOf and here.
    for (int32_t id : {int32_t(kSelectedId), int32_t(kTrackMuteId), int32_t(kSendEffectsOnId), int32_t(kMasterEffectsOnId),
                       int32_t(kAnySoloId), int32_t(kAnyMuteId), int32_t(kCopyId), int32_t(kPasteId), int32_t(kResetId),
                       int32_t(kMeterFallId), int32_t(kPeakHoldId), int32_t(kShowMessageId), int32_t(kMasterFlagId)})
        f(id);
    for (int32_t i = 0; i < 2; ++i) {
        f(kSendOutputId + i);
        f(kReturnLevelId + i);
    }
    for (int32_t n = 0; n < ORBMixerDevice::kBusses; ++n)
        for (int32_t first : {int32_t(kBusMeterId), int32_t(kBusHeldId), int32_t(kBusPeakId), int32_t(kBusClipId), kBusLevelId})
            f(first + n);
    for (int32_t p = 0; p < ORBMixerDevice::kBusPairs; ++p)
        for (int32_t first : {kBusPairOnId, kBusPairNameId, kBusPairPortId}) f(first + p);
    // The load and warning ids are walked as one unbroken run, so they have to stay consecutive.
    for (int32_t id = kDiskLoadId; id <= kWarning2Id; ++id) f(id);
}

}  // namespace

void ORBMixerDevice::adoptValues()
{
    // The id becomes the value's tag, which update reads back to find out what changed.
    forEachDeviceId([this](int32_t id) { valueOf(id)->setOwner(this, id); });
}

void ORBMixerDevice::releaseValues()
{
    forEachDeviceId([this](int32_t id) {
        UValue* v = valueOf(id);
        // The owner is cleared before the release, so a value that someone else still holds does
        // not keep a pointer to this device.
        v->setOwner(nullptr, 0);
        v->release();
    });
}

void ORBMixerDevice::makeChannels()
{
    // Strips start out mono, at the index equal to their number. Sub-mixer strips are made here as
    // well, behind the audio ones, so the strip count does not depend on the number of audio
    // channels in use.
    for (int32_t i = 0; i < kChannels; ++i) PDevice::insertChannel(new ORBChannel(this, i, false), i);
}

// Makes the values and the mute/solo state but no channels.
ORBMixerDevice::ORBMixerDevice() : PDevice()
{
    makeValues();
    adoptValues();
    muteSolo_ = new PMuteSolo(kChannels);
}

ORBMixerDevice::ORBMixerDevice(int32_t audioChannels)
    : PDevice("ORB Mixer"), audioChannels_(std::clamp(audioChannels, 0, int32_t(kAudioChannels)))
{
    makeValues();
    adoptValues();
    muteSolo_ = new PMuteSolo(kChannels);
    makeChannels();
}

// Copies ranges, values and pair names into values of its own, so the two devices share none of
// them. Mute and solo start afresh instead of being copied, and no channel is made here.
ORBMixerDevice::ORBMixerDevice(const ORBMixerDevice& other)
    : PDevice(other), audioChannels_(other.audioChannels_), sets_(other.sets_), loadDisplay_(other.loadDisplay_)
{
    makeValues();
    forEachDeviceId([this, &other](int32_t id) {
        UValue* mine = valueOf(id);
        UValue* theirs = other.valueOf(id);
        // The range goes in before the value, so the value is set against the limits it had in the
        // source.
        mine->setMin(theirs->getMin());
        mine->setMax(theirs->getMax());
        // Pair names hold text, which the numeric getValue and setValue do not carry, so they are
        // copied as strings.
        if (id >= kBusPairNameId && id < kBusPairNameId + kBusPairs)
            static_cast<UStringValue*>(mine)->setString(static_cast<UStringValue*>(theirs)->getString().text());
        else mine->setValue(theirs->getValue());
    });
    // Ownership is taken only after the copying, so the values have no owner here while they are
    // being filled.
    adoptValues();
    muteSolo_ = new PMuteSolo(kChannels);
}

// Idle calls stop first, so no idle pass can be requested while parts are going away. Windows and
// the recorder link are let go while the values and the automation object still exist, and the
// values are released last.
ORBMixerDevice::~ORBMixerDevice()
{
    if (the_controller != nullptr) the_controller->removeIdleClient(this);
    closeWindows();
    detachRecorder();
    delete muteSolo_;
    muteSolo_ = nullptr;
    // The operator graph is torn down only by the device registered in the global pointer; another
    // instance, such as a copy, leaves both alone.
    if (mixer_device == this) {
        mixer_device = nullptr;
        destroy_operator_graph();
    }
    if (clipboard_ != nullptr) clipboard_->release();
    if (partnerClipboard_ != nullptr) partnerClipboard_->release();
    pendingEventList_.removeAll();
    releaseValues();
}

int32_t ORBMixerDevice::getChannelCount() { return PDevice::getChannelCount(); }

// The cast relies on the device holding nothing but ORBChannel objects; a null from the base class
// is passed on.
ORBChannel* ORBMixerDevice::channel(int32_t index)
{
    PChannel* c = getChannel(index);
    return c != nullptr ? static_cast<ORBChannel*>(c) : nullptr;
}

UValue* ORBMixerDevice::channelParameter(int32_t id, int32_t index, int32_t sub)
{
    ORBChannel* c = channel(index);
    // A sub index of 1 or more is added to the id, so kBandGainId with sub 2 gives the gain of the
    // third band. Zero and negative values mean the id itself.
    return c != nullptr ? c->getParameter(sub >= 1 ? id + sub : id) : nullptr;
}

uint32_t ORBMixerDevice::mixerColor(int32_t entry)
{
    for (int32_t fixed : kFixedColors)
        if (fixed == entry) return plat::gfx::sys_color(entry);
    // An entry outside the fixed list is looked up anew and overwrites the shared colour, which
    // thus holds the last such entry asked for.
    sharedColor_ = plat::gfx::sys_color(entry);
    return sharedColor_;
}

// Automatable parameters are one level per output port and the two return levels. With 8 ports
// there are 10: indexes 0..7 are bus levels, 8 and 9 the returns. Without a bus set only the
// returns remain, at 0 and 1. The id and name methods use the same port count and must stay in
// step.
int32_t ORBMixerDevice::getParameterCount()
{
    return (host_busses != nullptr ? host_busses->outputPortCount() : 0) + 2;
}

int32_t ORBMixerDevice::getParameterId(int32_t index)
{
    const int32_t ports = host_busses != nullptr ? host_busses->outputPortCount() : 0;
    if (index >= 0 && index < ports) return kBusLevelId + index;
    if (index >= ports && index < ports + 2) return kReturnLevelId + (index - ports);
    return -1;
}

bool ORBMixerDevice::getParameterName(int32_t id, CmString& name)
{
    const int32_t ports = host_busses != nullptr ? host_busses->outputPortCount() : 0;
    char text[32];
    if (id >= kBusLevelId && id < kBusLevelId + ports) std::snprintf(text, sizeof text, "Master Volume %d", int(id - kBusLevelId + 1));
    else if (id == kReturnLevelId || id == kReturnLevelId + 1) std::snprintf(text, sizeof text, "Master Send %d", int(id - kReturnLevelId + 1));
    else std::snprintf(text, sizeof text, "Unknown");
    // An unmatched id still succeeds, with the text "Unknown"; the numbers shown count from 1.
    name.assign(text);
    return true;
}

UValue* ORBMixerDevice::getParameter(int32_t id)
{
    UValue* value = valueOf(id);
    // The owner and tag are set again at each request. For the shared reset value this is what
    // makes update see the id that was asked for last.
    if (value != nullptr) value->setOwner(this, id);
    return value;
}

void ORBMixerDevice::setEngineParam(int32_t c, int16_t kind, int32_t value, int32_t value2, int32_t index)
{
    send_mixer_param(audioChannels_, c, kind, value, value2, index);
}

// Records the normalized value together with its lock state, so it has to run after the value
// holds its new setting.
void ORBMixerDevice::recordChange(int32_t id, UValue* value)
{
    recordParameterChange(-1.0, id, value->getNormalized(), value->isLocked() ? 1 : 0);
}

// Dispatches on the tag, so only values adopted with an id are acted on. Anything other than a
// change of a UValue is ignored. A handled change ends with the record indicators being brought up
// to date, whichever branch ran.
void ORBMixerDevice::update(CmObject* subject, int32_t code)
{
    if (subject == nullptr || code != UValue::kChanged || !subject->isKindOf("UValue")) return;
    auto* value = static_cast<UValue*>(subject);
    const int32_t id = value->getTag();
    const int32_t v = value->getValue();
    auto in = [id](int32_t first, int32_t count) { return id >= first && id < first + count; };
    // The two automation switches have no value in valueOf; they are passed on to every channel.
    if (id == kAutomationWriteId || id == kAutomationReadId) {
        for (int32_t i = 0; i < getChannelCount(); ++i) {
            if (id == kAutomationWriteId) channel(i)->setAutomationWrite(v != 0);
            else channel(i)->setAutomationRead(v != 0);
        }
    } else if (id == kSelectedId) {
        selectChannel(v);
    } else if (id == kTrackMuteId) {
        mixer_links.mute_arrangement_tracks(v != 0);
    } else if (id == kSendEffectsOnId || id == kMasterEffectsOnId) {
        const int32_t kind = id == kSendEffectsOnId ? kSendSlot : kMasterSlot;
        // With Ctrl held, a click flips the bypass of the whole effect group and refreshes its
        // window if one is found; a plain click opens the window.
        if (modifier(UKeyStroke::kCtrl)) {
            if (effect_host != nullptr) effect_host->setBypassed(kind, !effect_host->isBypassed(kind, 0), 0);
            if (CmObject* w = find_mixer_window(kind == kSendSlot ? "ORBFXWindow" : "ORBMFXWindow")) w->update(this, 1);
        } else {
            openEditor(kind == kSendSlot ? kSendEffectsWindow : kMasterEffectsWindow);
        }
        // The click itself has already changed the value, so it is put back to what the effect
        // host reports; the button works as a lamp.
        value->setValue(effect_host != nullptr && effect_host->anyActive(kind, 0) ? 1 : 0);
    } else if (id == kAnySoloId) {
        setSolo(-1, false, false);
    } else if (id == kAnyMuteId) {
        // While a channel is soloed the mutes are left alone; they are cleared only when the solo
        // count is zero.
        if (muteSolo_->soloCount() == 0) setMute(-1, false, false);
    } else if (id == kCopyId) {
        if (v != 0) copyChannel();
    } else if (id == kPasteId) {
        pasteChannel();
    } else if (id == kResetId || id == kResetAllId) {
        // 4103 and 4105 share one value, so its tag tells them apart as it was handed out.
        if (v != 0 && id == kResetId) {
            if (ORBChannel* c = selectedChannel()) {
                // The strip's values are reset first and then sent, so the engine receives the new
                // settings.
                c->reset();
                c->sendAll();
            }
        } else if (v != 0 && resetAllPending_ == 0) {
            // Only a flag is set here; the reset runs in the next idle pass, outside this value's
            // change handling. While the flag is set, the question is not asked again.
            if (ask_question("Reset all ORB, sure?", "Yes", "No", nullptr) == 1) resetAllPending_ = 1;
        }
    } else if (id == kMeterFallId) {
        set_meter_fall_rate(v != 0 ? 52 : 26);
    } else if (id == kPeakHoldId) {
        // Held marks are cleared at once, because the feed methods touch them only when a level
        // changes and a steady meter would keep its old mark.
        if (v == 0) {
            for (int32_t i = 0; i < getChannelCount(); ++i) {
                channel(i)->valueOf(kMeterMaxId)->setValue(0);
                channel(i)->valueOf(kMeterRightMaxId)->setValue(0);
            }
            for (ORBMeterValue* held : busHeld_) held->setValue(0);
        }
    } else if (id == kShowMessageId) {
        if (v != 0) mixer_links.show_common_text(18);
    } else if (id == kMasterFlagId) {
        setEngineParam(0, kKindMasterFlag, v, 0, 0);
    } else if (in(kReturnLevelId, 2)) {
        setEngineParam(0, kKindReturnLevel, v, 0, id - kReturnLevelId);
        recordChange(id, value);
    } else if (in(kSendOutputId, 2)) {
        // The value counts stereo pairs while the bus set counts single busses, so pair 3 selects
        // bus 6. refreshBusMenus divides by 2 on the way back.
        if (host_busses != nullptr) host_busses->setSendEffectBus(id - kSendOutputId, v * 2);
    } else if (in(kBusLevelId, kBusses)) {
        const int32_t n = id - kBusLevelId;
        // With Alt held, one side of the pair moves alone; otherwise the partner follows.
        if (modifier(UKeyStroke::kAlt)) {
            if (host_busses != nullptr) host_busses->setOutputLevel(n, int16_t(v));
            recordChange(id, value);
        } else {
            // Flipping the lowest bit finds the other side: 4 gives 5, and 5 gives 4. Both sides
            // are sent and recorded under their own ids, so playback restores the pair.
            UValue* partner = busLevel_[n ^ 1];
            partner->setValue(v);
            if (host_busses != nullptr) {
                host_busses->setOutputLevel(n, int16_t(v));
                host_busses->setOutputLevel(n ^ 1, int16_t(v));
            }
            recordChange(id, value);
            recordChange(kBusLevelId + (n ^ 1), partner);
        }
    } else if (in(kBusClipId, kBusses)) {
        const int32_t n = id - kBusClipId;
        // The clicked bus is cleared first and its partner second, and Alt stops the loop before
        // the partner. Peak and clip go together, since a peak left high would keep feedBus from
        // lighting the clip again.
        for (int32_t bus : {n, n ^ 1}) {
            if (bus != n && modifier(UKeyStroke::kAlt)) break;
            busPeak_[bus]->setValue(0);
            busClip_[bus]->setValue(0);
            busHeld_[bus]->setValue(0);
        }
    } else if (in(kBusPairNameId, kBusPairs)) {
        CmString text;
        value->getText(text);
        if (host_busses != nullptr) host_busses->setOutputBusName(2 * (id - kBusPairNameId), text.text());
    } else if (in(kBusPairPortId, kBusPairs)) {
        if (host_busses != nullptr) host_busses->mapOutput(2 * (id - kBusPairPortId), bus_driver_port(2 * v));
        refreshMasterBusValues();
    } else if (in(kBusPairOnId, kBusPairs)) {
        const int32_t port = 2 * (id - kBusPairOnId);
        if (host_busses != nullptr) {
            if (v != 0) host_busses->switchOutputOn(port);
            else host_busses->switchOutputOff(port, false);
            // Ports are applied before the menus are refreshed, because the menu ranges are read
            // from the counts of busses and active ports.
            host_busses->applyPorts(false);
        }
        refreshBusMenus();
    }
    syncRecordIndicators();
}

int32_t ORBMixerDevice::openEditor(int32_t windowId)
{
    // An open window of the class is brought forward; otherwise the mixer windows make one.
    const char* cls = nullptr;
    switch (windowId) {
    case kChannelMixerWindow: cls = "OrbLumMixer"; break;
    case kSendEffectsWindow: cls = "ORBFXWindow"; break;
    case kMasterEffectsWindow: cls = "ORBMFXWindow"; break;
    case kPerformanceWindow: cls = "ORBPerformanceWindow"; break;
    case kInputWindow:
        // The input window needs at least one input port; otherwise a message is shown and 0 is
        // returned, as for a window that could not be opened.
        if (host_busses == nullptr || host_busses->inputPortCount() < 1) {
            show_message("No Inputs!");
            return 0;
        }
        cls = "ORBInputWindow";
        break;
    case kInstrumentsWindow: cls = "ORBSynFXWindow"; break;
    default: return PDevice::openEditor(windowId);
    }
    if (activate_mixer_window(cls)) return 1;
    return mixer_window_links.open_window(windowId) != nullptr ? 1 : 0;
}

bool ORBMixerDevice::connect()
{
    if (the_controller != nullptr) the_controller->addIdleClient(this);
    ORBLumAutomation* automation = make_mixer_automation(this);
    if (automation != nullptr) {
        setAutomation(automation);
        effect_host_create(automation);
        // The local reference is given up only after the device and the effect host have both been
        // handed the object.
        automation->release();
    }
    addChannelMeterUser(true);
    return true;
}

bool ORBMixerDevice::disconnect()
{
    if (the_controller != nullptr) the_controller->removeIdleClient(this);
    addChannelMeterUser(false);
    audio_engine.SM_setParamFeeder(nullptr);
    // This has to come before the automation is cleared, because detachRecorder finds the recorder
    // through getAutomation.
    detachRecorder();
    setAutomation(nullptr);
    return true;
}

void ORBMixerDevice::detachRecorder()
{
    // The host keeps no recorder that goes with the device's automation object.
    auto* recorder = dynamic_cast<EffectAutomationRecorder*>(getAutomation());
    // The link is cut only if the host still points to this device's recorder; one set by someone
    // else stays.
    if (effect_host != nullptr && recorder != nullptr && effect_host->recorder == recorder) effect_host->recorder = nullptr;
}

bool ORBMixerDevice::commitAutomation()
{
    mixer_links.commit_mix_automation();
    return true;
}

// Puts one engine channel into a plain state without touching the strip's values: sends and bands
// off, bus 0, and the fader gain of position 101 on the outputs.
void ORBMixerDevice::resetChannelEngine(int32_t c, bool stereo)
{
    audio_engine.SM_monitor(0, c);
    const int32_t g = level_table.fader_gain(101);
    // A mono channel gets half the gain on each side. In a stereo pair the even channel feeds only
    // the left and the odd one only the right: with a gain of 20000, channel 4 gets 20000 and 0,
    // channel 5 gets 0 and 20000, and a mono channel 10000 and 10000.
    int32_t left = g >> 1, right = g >> 1;
    if (stereo) {
        left = (c & 1) == 0 ? g : 0;
        right = (c & 1) == 0 ? 0 : g;
    }
    setEngineParam(c, 1, left, right, 0);
    for (int32_t s = 0; s < ORBChannel::kSends; ++s) setEngineParam(c, ORBChannel::kKindSendOn, 0, 0, s);
    for (int32_t b = 0; b < ORBChannel::kBands; ++b) setEngineParam(c, ORBChannel::kKindBandOn, 0, 0, b);
    if (host_busses != nullptr) host_busses->setChannelBus(c, 0);
}

void ORBMixerDevice::setAudioChannelCount(int32_t n)
{
    n = std::clamp(n, 0, int32_t(kAudioChannels));
    if (n == audioChannels_) return;
    // Going from 8 to 16 resets channels 8 to 15 and then syncs the stereo channels. Shrinking
    // only lowers the count; the strips beyond it keep their values.
    if (n > audioChannels_) {
        const int32_t from = audioChannels_;
        // The new count is stored before the resets, because engine parameters are sent according
        // to the number of channels in use and the added ones would otherwise still count as
        // unused.
        audioChannels_ = n;
        for (int32_t i = from; i < n; ++i) {
            channel(i)->closeEqWindow();
            channel(i)->closeInsertWindow();
            channel(i)->reset();
        }
        sync_mixer_stereo_channels();
    }
    audioChannels_ = n;
}

// Only audio channels can be unused. With 8 audio channels, 7 is in use, 8 up to kAudioChannels -
// 1 are not, and every index from kAudioChannels on is, as those are sub-mixers.
bool ORBMixerDevice::isChannelInUse(int32_t i) const { return !(i < kAudioChannels && i >= audioChannels_); }

void ORBMixerDevice::selectChannel(int32_t c)
{
    selected_->setValue(c);
    // The flag is written to all strips, so at most one shows as selected; an index without a
    // strip leaves none selected.
    for (int32_t i = 0; i < getChannelCount(); ++i) channel(i)->valueOf(kSelectedId)->setValue(i == c ? 1 : 0);
}

ORBChannel* ORBMixerDevice::selectedChannel() { return channel(selected_->getValue()); }

// Sends the master levels from the values to the engine, but takes the pair names from the bus
// set; the menus and lamps are refreshed afterwards.
void ORBMixerDevice::applyBusses()
{
    for (int32_t i = 0; i < 2; ++i) setEngineParam(0, kKindReturnLevel, returnLevel_[i]->getValue(), 0, i);
    if (host_busses != nullptr) {
        for (int32_t p = 0; p < kBusPairs; ++p) {
            char name[96] = {};
            host_busses->outputBusName(2 * p, name, true);
            // The pair is named after its left bus, without the side ending.
            cutEnding(name);
            pairName_[p]->setString(name);
        }
        for (int32_t n = 0; n < host_busses->outputPortCount() && n < kBusses; ++n)
            host_busses->setOutputLevel(n, int16_t(busLevel_[n]->getValue() & 0x7FFF));
    }
    refreshMasterBusValues();
    refreshBusMenus();
    refreshEffectIndicators();
}

// Copies the current routing into the menu values, range first and selection second, since the
// number of entries may have changed. Unused audio channels are skipped, and sub-mixers have no
// input to choose. Without a bus set nothing changes.
void ORBMixerDevice::refreshBusMenus()
{
    if (host_busses == nullptr) return;
    AHostBusses& b = *host_busses;
    for (int32_t i = 0; i < getChannelCount(); ++i) {
        if (!isChannelInUse(i)) continue;
        ORBChannel* c = channel(i);
        UValue* out = c->valueOf(kOutputId);
        out->setMin(0);
        out->setMax(b.busCount() - 1);
        out->setValue(b.channelBus(i));
        if (i < kAudioChannels) {
            UValue* in = c->valueOf(kInputId);
            in->setMin(0);
            in->setMax(b.activeInputCount() - 1);
            in->setValue(b.channelInput(i));
        }
        for (int32_t s = 0; s < ORBChannel::kSends; ++s) {
            UValue* send = c->valueOf(kSendBusId + s);
            send->setMin(0);
            send->setMax(b.sendDestinationCount() - 1);
            send->setValue(b.channelSendDestination(i, s));
        }
    }
    for (int32_t s = 0; s < 2; ++s) {
        sendOutput_[s]->setMin(0);
        sendOutput_[s]->setMax(b.activeOutputCount() / 2 - 1);
        sendOutput_[s]->setValue(b.sendEffectBus(s) / 2);
    }
    for (int32_t p = 0; p < kBusPairs; ++p)
        pairOn_[p]->setValue(2 * p < b.outputPortCount() && b.isOutputPortActive(2 * p) ? 1 : 0);
}

void ORBMixerDevice::refreshMasterBusValues()
{
    for (int32_t p = 0; p < kBusPairs; ++p) {
        pairPort_[p]->setMin(0);
        pairPort_[p]->setValue(0);
        pairPort_[p]->setMax(kBusPairs - 1);
        pairPort_[p]->setValue(p);
    }
}

void ORBMixerDevice::refreshChannels()
{
    refreshBusMenus();
    for (int32_t i = 0; i < getChannelCount(); ++i) {
        if (!isChannelInUse(i)) continue;
        channel(i)->sendAll();
        // Pending notifications are delivered after each strip instead of piling up over the whole
        // mixer.
        flushChanges();
    }
}

void ORBMixerDevice::refreshEffectIndicators()
{
    // Without an effect host both lamps go dark.
    const bool sends = effect_host != nullptr && effect_host->anyActive(kSendSlot, 0);
    const bool masters = effect_host != nullptr && effect_host->anyActive(kMasterSlot, 0);
    sendEffectsOn_->setValue(sends ? 1 : 0);
    masterEffectsOn_->setValue(masters ? 1 : 0);
}

// The global record and monitor states are the source here and the strip values only mirror them,
// so changes made elsewhere show up too.
void ORBMixerDevice::syncRecordIndicators()
{
    for (int32_t i = 0; i < audioChannels_ && i < getChannelCount(); ++i) {
        ORBChannel* c = channel(i);
        c->valueOf(kRecordEnableId)->setValue(record_state.enabled.test(i) ? 1 : 0);
        c->valueOf(kMonitorId)->setValue(monitor_state.monitoring.test(i) ? 1 : 0);
    }
}

void ORBMixerDevice::setTimeTest(bool on)
{
    // The flag also makes idlePass poll the engine's activity, so display and measurement are
    // switched together.
    loadDisplay_ = on ? 1 : 0;
    mixer_engine.SM_SetTimetest(on ? 1 : 0);
}

void ORBMixerDevice::closeWindows()
{
    for (int32_t i = 0; i < getChannelCount(); ++i) {
        channel(i)->closeEqWindow();
        channel(i)->closeInsertWindow();
    }
    for (const char* cls : {"ORBFXEditor", "OrbLumMixer", "ORBMasterWindow", "ORBInputWindow", "ORBFXWindow",
                            "ORBMFXWindow", "ORBSynFXWindow", "OrbLumGroupMixer"})
        close_mixer_windows_of_class(cls);
}

void ORBMixerDevice::setChannelWindowRect(int32_t c, const UPoint& position, int32_t bands)
{
    if (ORBChannel* ch = channel(c)) ch->setEqWindowGeometry(position, bands);
}

void ORBMixerDevice::channelWindowRect(int32_t c, UPoint& position, int32_t& bands)
{
    if (ORBChannel* ch = channel(c)) ch->eqWindowGeometry(position, bands);
}

void ORBMixerDevice::channelName(int32_t c, char* out, int32_t size)
{
    if (out == nullptr || size <= 0) return;
    // The buffer is emptied first, so a missing channel yields an empty string; a long name is cut
    // to fit with its terminator.
    out[0] = '\0';
    if (ORBChannel* ch = channel(c)) std::snprintf(out, std::size_t(size), "%s", ch->getName().text());
}

void ORBMixerDevice::setChannelName(int32_t c, const char* name)
{
    ORBChannel* ch = channel(c);
    if (ch == nullptr) return;
    ch->setName(name);
    // An open EQ window is told directly so that it picks up the new name.
    if (ch->eqWindow() != nullptr) ch->eqWindow()->update(ch, 1);
}

// Routing, mute state and the level table are cleared before the strips, so the strips reset on
// top of fresh shared state. The master values are set next, and only then do refreshChannels and
// applyBusses send everything to the engine.
void ORBMixerDevice::reset()
{
    closeWindows();
    if (host_busses != nullptr) host_busses->reset();
    muteSolo_->clear();
    channel_levels = AChannelLevels();
    for (int32_t i = 0; i < getChannelCount(); ++i) {
        channel(i)->reset();
        flushChanges();
    }
    for (UIntValue* level : returnLevel_) level->setValue(kUnity);
    for (int32_t n = 0; n < kBusses; ++n) {
        busLevel_[n]->setValue(kUnity);
        busClip_[n]->setValue(0);
        busHeld_[n]->setValue(0);
        busPeak_[n]->setValue(0);
    }
    refreshChannels();
    applyBusses();
}

void ORBMixerDevice::feedMeters(int32_t c)
{
    ORBChannel* ch = channel(c);
    UValue* meter = ch->valueOf(kMeterId);
    const int32_t level = mixer_meters.channelMeter(c);
    if (level != meter->getValue()) {
        UValue* held = ch->valueOf(kMeterMaxId);
        // The held mark keeps the highest level while peak hold is on: a mark of 900 stays at a
        // level of 700 and rises at 1200. With peak hold off it is written as 0.
        held->setValue(peakHold_->getValue() != 0 ? std::max(held->getValue(), level) : 0);
        meter->setValue(level);
    }
    const int32_t peak = mixer_meters.channelPeak(c);
    UValue* peakValue = ch->valueOf(kPeakId);
    // The peak only rises here. The clip lamp lights from 32766 on and stays lit, since nothing in
    // this method clears it.
    if (peak > peakValue->getValue()) {
        peakValue->setValue(peak);
        if (peak > 32765) ch->valueOf(kClipId)->setValue(1);
    }
}

// Works like feedMeters for an output bus, with the bus arrays in place of the strip's values.
void ORBMixerDevice::feedBus(int32_t n)
{
    const int32_t level = mixer_meters.outputMeter(n);
    if (level != busMeter_[n]->getValue()) {
        busHeld_[n]->setValue(peakHold_->getValue() != 0 ? std::max(busHeld_[n]->getValue(), level) : 0);
        busMeter_[n]->setValue(level);
    }
    const int32_t peak = mixer_meters.outputPeak(n);
    if (peak > busPeak_[n]->getValue()) {
        busPeak_[n]->setValue(peak);
        if (peak > 32765) busClip_[n]->setValue(1);
    }
}

void ORBMixerDevice::idlePass(double time)
{
    // The confirmed full reset takes the whole pass. The flag is dropped first so that it runs
    // once, and effects are unloaded before the reset so that the lamps refreshed at its end show
    // them gone.
    if (resetAllPending_ != 0) {
        resetAllPending_ = 0;
        closeWindows();
        record_state.enabled.clearAll();
        if (effect_host != nullptr) effect_host->unloadAll(false);
        reset();
        return;
    }
    const int32_t subs = host_busses != nullptr ? host_busses->subMixerCount() : 0;
    // Sub-mixer meters are fed in every normal pass, while audio channel and bus meters are fed
    // only when someone has registered as a user.
    for (int32_t c = kAudioChannels; c < kAudioChannels + subs && c < getChannelCount(); ++c) feedMeters(c);
    if (channelMeterUsers_ > 0)
        for (int32_t c = 0; c < audioChannels_; ++c) feedMeters(c);
    if (busMeterUsers_ > 0 && host_busses != nullptr)
        for (int32_t n = 0; n < host_busses->outputPortCount() && n < kBusses; ++n) feedBus(n);
    if (loadDisplay_ != 0) {
        float process = 0, disk = 0;
        const int32_t result = mixer_engine.SM_GetActivity(&process, &disk);
        // Fractions become integers by truncation: 0.5 gives 16383.
        diskLoad_->setValue(int32_t(disk * 32767));
        processLoad_->setValue(int32_t(process * 32767));
        if ((result & 2) != 0) warning1_ = 20;
        if ((result & 1) != 0) warning2_ = 20;
        // An overload loads the counter with 20 and this pass already takes it to 19, so a single
        // one lights the lamp for 19 passes and the twentieth turns it off. A new overload starts
        // the count again.
        if (warning1_ > 0) warning1Lamp_->setValue(--warning1_ > 0 ? 1 : 0);
        if (warning2_ > 0) warning2Lamp_->setValue(--warning2_ > 0 ? 1 : 0);
    }
    // The lock covers the device's list and the strips' queues, because receiveEvent and
    // clearEvents change the device's list under the same lock.
    lock_.enter();
    applyPendingEvents(time);
    for (int32_t c = 0; c < getChannelCount(); ++c)
        if (isChannelInUse(c)) channel(c)->playPendingEvents(time);
    lock_.leave();
}

int32_t ORBMixerDevice::handleMessage(FMessage& message)
{
    // Automation is due up to the engine's current position, so the values follow playback.
    if (message.hasId(kIdleMessage)) idlePass(double(audio_engine.SM_get_samplepos()));
    return 0;
}

void ORBMixerDevice::receiveEvent(PParamEvent* event)
{
    // The engine gets the value straight away; the event is queued for the displayed value only if
    // send_event_value accepts it.
    if (event == nullptr || !send_event_value(*this, *event)) return;
    lock_.enter();
    // Inserting by time keeps the list in order for the playing of due events, even if events
    // arrive out of order.
    pendingEventList_.insertByTime(event);
    lock_.leave();
}

void ORBMixerDevice::applyParameterValue(double, int32_t id, float value)
{
    if (id >= kBusLevelId && id < kBusLevelId + kBusses) {
        // A normalized bus level is scaled to the engine's range, so 0.5 becomes 16383. The
        // displayed bus value is not changed here.
        if (host_busses != nullptr) host_busses->setOutputLevel(id - kBusLevelId, int16_t(value * 32767));
    } else if (id >= kReturnLevelId && id < kReturnLevelId + 4) {
        setEngineParam(0, kKindReturnLevel, int32_t(value), 0, id - kReturnLevelId);
    }
    audio_engine.SM_setTimeStamp(-1);
}

void ORBMixerDevice::applyPendingEvents(double time) { play_due_events(*this, pendingEventList_, time); }

// Empties the device's own list; events waiting in the strips' queues are not touched here.
void ORBMixerDevice::clearEvents()
{
    lock_.enter();
    pendingEventList_.removeAll();
    lock_.leave();
}
