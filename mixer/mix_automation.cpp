/*
 * Carries mixer automation both ways between the device's controls and the sequencer. While
 * writing is on, control and plug-in changes are turned into a lane or channel index with a
 * whole-number value and leave through the function table mix_automation_lanes. Played events come
 * in through applyEvent, which only puts them in a ring; the idle message later drains the ring
 * and sets the device's values. An object built with a device becomes the receiver of played
 * automation, and the last one built with the constructors other than the copy is the current one.
 */
#include "mixer/mix_automation.h"

#include <cmath>
#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/message.h"
#include "framework/ui/values/value.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_links.h"

CM_DEFINE_CLASS(ORBLumAutomation, 0);

namespace {

// Cuts the fraction off, so 12.9 becomes 12, and turns every negative time into -1; plug-in
// changes use that by passing -1.0.
int32_t lane_time(double time) { return time < 0 ? -1 : static_cast<int32_t>(time); }

// The lanes of the song's mix automation: the audio mix parameters that the sequencer's
// Audio Mix hanger records while the automation writes.
MixAutomationLanes song_automation_lanes()
{
    MixAutomationLanes l;
    l.begin_write = []() -> int32_t {
        // Read before opening, since afterwards it could no longer tell the two cases apart: 1
        // means the recorder was already open, 2 that this call opened it, 0 that it did not open
        // and the writing flag was left alone.
        const bool open = automationRecorderOpened();
        if (openAutomationRecorder() == 0) return 0;
        setAutomationWriting(true);
        return open ? 1 : 2;
    };
    l.end_write = [] {
        setAutomationWriting(false);
        closeAutomationRecorder();
    };
    // The slot is dropped here: the lane already contains it for sends and master, and inserts are
    // told apart by their offset.
    l.touch = [](int32_t channel, int32_t, int32_t lane, bool on) { touchParameter(channel, lane, on); };
    l.write_lane = [](int32_t lane, int32_t value, double time) { recordParameterTouched(lane, value, lane_time(time)); };
    l.write_channel = [](int32_t channel, int32_t index, int32_t value, double time) {
        recordChannelParameter(channel, index, value, lane_time(time));
    };
    l.write_channel_plugin = [](int32_t channel, int32_t offset, int32_t value, double time) {
        recordInsertParameter(channel, offset, value, lane_time(time));
    };
    l.write_master = [](int32_t lane, int32_t value, double time) {
        recordParameterByIndex(lane, value, lane_time(time));
    };
    return l;
}

}  // namespace

// The wrappers below go through this table on each call, so a replaced entry takes effect at once
// for all their callers.
MixAutomationLanes mix_automation_lanes = song_automation_lanes();

int32_t beginAutomationWrite() { return mix_automation_lanes.begin_write(); }
void endAutomationWrite() { mix_automation_lanes.end_write(); }
void touchAutomation(int32_t channel, int32_t slot, int32_t lane, bool on)
{
    mix_automation_lanes.touch(channel, slot, lane, on);
}
void writeAutomationLane(int32_t lane, int32_t value, double time) { mix_automation_lanes.write_lane(lane, value, time); }
void writeChannelAutomation(int32_t channel, int32_t index, int32_t value, double time)
{
    mix_automation_lanes.write_channel(channel, index, value, time);
}
void writeChannelPluginAutomation(int32_t channel, int32_t offset, int32_t value, double time)
{
    mix_automation_lanes.write_channel_plugin(channel, offset, value, time);
}
void writeMasterAutomation(int32_t lane, int32_t value, double time)
{
    mix_automation_lanes.write_master(lane, value, time);
}

namespace {

constexpr int32_t kAutomationIdleMessage = 1000;
constexpr int32_t kSwitchIndex = 2;
constexpr int32_t kMasterLeftLane = 896;
constexpr int32_t kSendReturnLanes = 900, kMoreReturnLanes = 945;
constexpr int32_t kSendProgramLanes = 904, kMasterProgramLanes = 908;
constexpr int32_t kMasterParameterLanes = 912, kSendParameterLanes = 960;
// Insert parameters start above the channel indices, which end at 31, so both can share one number
// range within a channel.
constexpr int32_t kInsertOffsets = 32;
constexpr int32_t kMaxSubIndex = 255;

// Not owned; the destructor clears it.
ORBLumAutomation* gCurrent = nullptr;

bool in_range(int32_t id, int32_t first, int32_t count, int32_t& n)
{
    // Half-open range; n is written only on success, so a caller can try several ranges in a row
    // with the same variable.
    if (id < first || id >= first + count) return false;
    n = id - first;
    return true;
}

// The switch code of index 2 for a switch parameter; -1 for none.
int32_t switch_code(int32_t id)
{
    int32_t n = 0;
    if (id == kMuteId) return 0;
    if (id == kEqMasterId) return 2;
    if (id == kEffectDryId) return 3;
    // Groups of four take consecutive codes: the third send's switch, kSendOnId + 2, gives 6. Code
    // 1 is not given to any parameter here.
    if (in_range(id, kSendOnId, 4, n)) return 4 + n;
    if (in_range(id, kSendPreId, 4, n)) return 8 + n;
    if (in_range(id, kBandOnId, 4, n)) return 12 + n;
    if (in_range(id, fourcc("FXO4"), 4, n)) return 16 + n;
    if (in_range(id, fourcc("FXP4"), 4, n)) return 20 + n;
    return -1;
}

// The channel parameter index of a continuous parameter; -1 for none.
int32_t continuous_index(int32_t id)
{
    int32_t n = 0;
    // Starts at 4 because 0 and 1 are volume and pan, handled directly in record, and 2 is shared
    // by the switches.
    if (in_range(id, kSendLevelId, 4, n)) return 4 + n;
    if (in_range(id, kBandGainId, 4, n)) return 8 + n;
    if (in_range(id, kBandFreqId, 4, n)) return 12 + n;
    if (in_range(id, kBandQId, 4, n)) return 16 + n;
    if (in_range(id, kBandLowId, 4, n)) return 20 + n;
    if (in_range(id, kBandHighId, 4, n)) return 24 + n;
    if (in_range(id, fourcc("FXG4"), 4, n)) return 28 + n;
    return -1;
}

// The lane of a plug-in change, for channel inserts an offset; false for none.
bool plugin_lane(int32_t type, int32_t slot, int32_t parameter, bool forRecord, int32_t& lane)
{
    switch (type) {
    case 18:
        if (slot < 0 || slot > 3) return false;
        // Sixteen lanes for each send slot: slot 1, parameter 3 gives 960 + 16 + 3 = 979.
        lane = kSendParameterLanes + 16 * slot + parameter;
        return true;
    case 19:
        // Program changes have a lane for recording but none for touching, as they are single
        // events and not held moves.
        if (!forRecord || slot < 0 || slot > 3) return false;
        lane = kSendProgramLanes + slot;
        return true;
    // Eight lanes for each master slot: slot 1, parameter 2 gives 912 + 8 + 2 = 922.
    case 20: lane = kMasterParameterLanes + 8 * slot + parameter; return true;
    case 21:
        if (!forRecord) return false;
        lane = kMasterProgramLanes + slot;
        return true;
    case 22: case 23: case 24: case 25:
        // The insert's position comes from the type, not from slot: type 24, parameter 5 gives 32
        // + 32 + 5 = 69.
        lane = kInsertOffsets + 16 * (type - 22) + parameter;
        return true;
    default: return false;
    }
}

}  // namespace

void AutomationSink::apply(int32_t code, int32_t value, int32_t channel, int32_t sub)
{
    if (next_ != nullptr) next_->apply(code, value, channel, sub);
}

void PluginAutomationForwarder::apply(int32_t code, int32_t value, int32_t channel, int32_t sub)
{
    mix_automation_lanes.apply_plugin_event(code, value, channel, sub, 1, 0);
}

ORBLumAutomation* ORBLumAutomation::current() { return gCurrent; }

ORBLumAutomation::ORBLumAutomation() : ORBLumAutomation(nullptr) {}

ORBLumAutomation::ORBLumAutomation(ORBMixerDevice* device) : device_(device)
{
    gCurrent = this;
    if (device_ != nullptr) setController(device_);
    forwarder_ = new (std::nothrow) PluginAutomationForwarder();
    // Idle calls drive handleMessage, which drains the ring; without them queued events would stay
    // unapplied.
    if (the_controller != nullptr) the_controller->addIdleClient(this);
    // The device's own object takes the played automation.
    if (device_ != nullptr) set_automation_receivers(this, this);
}

ORBLumAutomation::ORBLumAutomation(const ORBLumAutomation& other)
    : AutomationSink(other), PAutomation(other), EffectAutomationRecorder(other), device_(other.device_)
{
    // The destructor deletes the forwarder, so a copy needs its own. A copy is not made current,
    // nor entered as idle client or receiver.
    forwarder_ = new (std::nothrow) PluginAutomationForwarder();
}

ORBLumAutomation::~ORBLumAutomation()
{
    if (the_controller != nullptr) the_controller->removeIdleClient(this);
    drop_automation_receiver(this);
    delete forwarder_;
    // A newer object may have taken the place meanwhile and must keep it.
    if (gCurrent == this) gCurrent = nullptr;
}

int32_t ORBLumAutomation::automationEventCode(int32_t code)
{
    // Indexed by event code, for example 5 for a send level; code 4 has no parameter, and 0 is
    // also the answer for codes outside 0..17.
    static const int32_t kIds[18] = {kVolumeId, kPanId, kMuteId, kSoloId, 0, kSendLevelId, kSendOnId, kEffectDryId,
                                     kSendPreId, kBandOnId, kEqMasterId, kBandGainId, kBandFreqId, kBandQId,
                                     kBandLowId, kBandHighId, kBusLevelId, kReturnLevelId};
    return code >= 0 && code < 18 ? kIds[code] : 0;
}

void ORBLumAutomation::update(CmObject* subject, int32_t code)
{
    PAutomation::update(subject, code);
    auto* value = dynamic_cast<UValue*>(subject);
    if (value == nullptr) return;
    if (value->getTag() == kWriteTag) {
        if (value->getValue() != 0) {
            beginAutomationWrite();
            writingOn_ = true;
        } else {
            endAutomationWrite();
            writingOn_ = false;
        }
    } else if (value->getTag() == kReadTag) {
        readingOn_.store(value->getValue() != 0, std::memory_order_release);
    }
}

int32_t ORBLumAutomation::handleMessage(FMessage& message)
{
    if (message.hasId(kAutomationIdleMessage)) {
        applyPendingEvents();
        return 1;
    }
    return PAutomation::handleMessage(message);
}

void ORBLumAutomation::record(double time, int32_t id, float normalized, uint8_t lock)
{
    if (!isWriting()) return;
    const bool held = lock != 0;
    // Maps 0..1 to 0..32767: 1.0 gives 32767 and 0.5 gives 16383. applyNow does the reverse.
    const int32_t v = int32_t(std::floor(double(normalized) * 32767.499999));
    // The call carries no channel, so this relies on the channel having been noted before the
    // change is recorded.
    const int32_t c = ORBChannel::lastChangedChannel();
    int32_t n = 0;
    if (id == kVolumeId || id == kPanId) {
        const int32_t index = id == kVolumeId ? 0 : 1;
        touchAutomation(c, 0, index, held);
        writeChannelAutomation(c, index, v, time);
    } else if (const int32_t code = switch_code(id); code >= 0) {
        // All switches of a channel share one index, so it is touched just for the one write and
        // released at once, leaving it free for the next switch. The release of the control
        // records nothing.
        if (!held) return;
        touchAutomation(c, 0, kSwitchIndex, true);
        writeChannelAutomation(c, kSwitchIndex, code + (v != 0 ? kSwitchOn : 0), time);
        touchAutomation(c, 0, kSwitchIndex, false);
    } else if (const int32_t index = continuous_index(id); index >= 0) {
        touchAutomation(c, 0, index, held);
        writeChannelAutomation(c, index, v, time);
    } else if (in_range(id, kReturnLevelId, 4, n) || in_range(id, fourcc("MFX4"), 4, n)) {
        // Returns have no channel, so 0 is passed: kReturnLevelId + 2 goes to lane 902, the third
        // 'MFX4' parameter to 947.
        const int32_t lane = (id >= fourcc("MFX4") && id < fourcc("MFX4") + 4 ? kMoreReturnLanes : kSendReturnLanes) + n;
        touchAutomation(0, 0, lane, held);
        writeMasterAutomation(lane, v, time);
    } else if (in_range(id, kBusLevelId, 2, n)) {
        touchAutomation(n, 0, kMasterLeftLane + n, held);
        writeMasterAutomation(kMasterLeftLane + n, v, time);
    }
}

void ORBLumAutomation::recordPluginChange(int32_t type, int32_t value, int32_t slot, int32_t parameter)
{
    if (!isWriting()) return;
    int32_t lane = 0;
    if (!plugin_lane(type, slot, parameter, true, lane)) return;
    // For insert types the slot argument holds the channel, and the insert itself is already in
    // the lane offset.
    if (type >= 22)
        writeChannelPluginAutomation(slot, lane, value, -1.0);
    else
        writeAutomationLane(lane, value, -1.0);
}

void ORBLumAutomation::touchPluginParameter(bool on, int32_t type, int32_t channel, int32_t slot, int32_t parameter)
{
    int32_t lane = 0;
    if (!plugin_lane(type, slot, parameter, false, lane)) return;
    touchAutomation(channel, slot, lane, on);
}

void ORBLumAutomation::applyEvent(int32_t code, int32_t value, int32_t channel, int32_t sub)
{
    // The ring takes one writing and one reading thread: only this method stores head_, so a
    // relaxed load is enough. Both counters run on without being reset, and their unsigned
    // difference is the fill level even after they wrap.
    const uint32_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= uint32_t(kRingSize)) return;   // full: dropped
    ring_[head % kRingSize] = {code, value, channel, sub};
    // Stored after the entry, with release order, so the reader never sees the new head before the
    // event's contents.
    head_.store(head + 1, std::memory_order_release);
}

void ORBLumAutomation::applyPendingEvents()
{
    uint32_t tail = tail_.load(std::memory_order_relaxed);
    while (tail != head_.load(std::memory_order_acquire)) {
        // Copied out before tail_ moves on, because from then on the writer may reuse the slot.
        const Event e = ring_[tail % kRingSize];
        tail_.store(++tail, std::memory_order_release);
        applyNow(e);
    }
}

void ORBLumAutomation::applyNow(const Event& e)
{
    const int32_t id = automationEventCode(e.code);
    if (id == 0 || device_ == nullptr) return;
    const int32_t s = e.sub < 0 ? 0 : e.sub;
    // Sub-indices name a band, a send or a master side; beyond them there is no parameter.
    if (s > kMaxSubIndex) return;
    UValue* target = nullptr;
    ORBChannel* channel = nullptr;
    // Channel -1 addresses the device's own parameters, where the sub-index is added to the id:
    // code 17 with sub 2 sets kReturnLevelId + 2.
    if (e.channel == -1) {
        target = device_->getParameter(id + s);
    } else {
        channel = device_->channel(e.channel);
        if (channel == nullptr) return;
        target = device_->channelParameter(id, e.channel, s);
        if (channel->isStereo()) {
            // Flipping the lowest bit finds the other half of a pair, 6 with 7 and 7 with 6. A
            // lock on either half holds off the played value for both.
            UValue* partner = device_->channelParameter(id, e.channel ^ 1, s);
            if (partner != nullptr && partner->isLocked()) return;
        }
    }
    if (target == nullptr || target->isLocked()) return;
    // Aims at the middle of the recorded step, so rounding does not drop a value to the step below
    // when it is recorded again: 16383 gives about 0.5 and returns as 16383.
    target->setNormalized(float((double(e.value) + 0.49999) / 32767.0));
    if (channel == nullptr) return;
    // Read back after the set, so the follow-up work below uses the value the parameter really
    // took.
    const bool on = target->getValue() != 0;
    if (id == kBandOnId) {
        channel->updateEqIndicators();
    } else if (id == kBandQId) {
        channel->updateQPresets(s);
    } else if (id == kSendOnId) {
        channel->setSendOn(s, on);
    } else if (id == kEffectDryId) {
        channel->setDry(on, true);
    } else if (id == kMuteId) {
        device_->setMute(e.channel, on, true);
    } else if (id == kVolumeId || id == kPanId) {
        // Volume and pan share one readout, which is told of the change apart from the parameter
        // itself.
        if (UValue* readout = channel->getParameter(kPanVolumeId)) readout->changed(1);
        mixer_links.invalidate_arrangement_parts();
    } else if (id == kBandLowId || id == kBandHighId) {
        channel->applyEqBandRange(s);
    }
}

void ORBLumAutomation::stopWriting()
{
    if (device_ != nullptr) device_->setAutomationWrite(false);
    // Done here directly as well, so writing also ends for an object without a device.
    endAutomationWrite();
    writingOn_ = false;
}
