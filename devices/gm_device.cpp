/*
 * Keeps three things in step for one external General MIDI module: value objects, the setup record
 * and the module itself. A user's edit reaches the owner's update(), which sends any MIDI message
 * it calls for and writes most settings to the record. A change by the program goes through
 * quietly(), which bypasses update(), so its callers must send and store for themselves. Messages
 * leave through the replaceable functions in gOutput, on the port given by portByte(). The
 * device's values, channels and muteSolo_ last from connect() to disconnect(), and a non-null
 * muteSolo_ marks the connected state. Meanwhile the idle tick turns playback activity into
 * decaying meters.
 */
#include "devices/gm_device.h"

#include <algorithm>
#include <cstdio>
#include "audio/tracks/channel_bit_set.h"
#include "devices/gm_editor.h"
#include "devices/gm_values.h"
#include "devices/studio.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/message.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/values/string_value.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/windows/window.h"
#include "realtime/keld32/keld32.h"
#include "sequencer/audition.h"
#include "sequencer/playback.h"
#include "shell/dialogs/gm_mixer_lists.h"
#include "song/model/arrangements.h"
#include "song/files/song_chunks.h"
#include "song/model/gm_setup.h"

CM_DEFINE_CLASS(GMChannel, 0);
CM_DEFINE_CLASS(GMDevice, 0);

namespace {

constexpr int32_t kIomSendBlock = 3;
constexpr int32_t kCtrlKey = 0x04;  // bit 2 of the controller's modifier keys
// Timer ticks per step of meter decay: a gap of 20 ticks lowers a level by 5.
constexpr int32_t kMeterDecayDivisor = 4;
// When this bit is set in a track's activity byte, the track counts as silent whatever its low
// four bits hold.
constexpr uint8_t kActivityIdle = 0x80;
constexpr int32_t kNoChannel = -1;

// The GS reset's programs of channel indexes 1 to 10.
constexpr uint8_t kGSResetPrograms[10] = {35, 4, 88, 49, 73, 18, 28, 61, 0, 12};

// Set by the first GMDevice made with the default constructor and cleared by that object's
// destructor; copies do not register here.
GMDevice* gDevice = nullptr;

void playShortMessage(TrackRecord* part, uint8_t status, uint8_t data1, uint8_t data2)
{
    EventNode node{};
    node.status = status;
    node.data1 = data1;
    node.data2 = data2;
    node.part = part;
    play_single_event(&node);
}

// The port byte travels as its two halves: port 0x12 goes out as 1 and 2.
void sendBlock(uint8_t port, const uint8_t* bytes, int32_t length)
{
    IOM(kIomSendBlock, int32_t(port >> 4), int32_t(port & 0x0F), bytes, int32_t(length), 0);
}

// Shared by every GMDevice object; setOutput() replaces both functions together.
GMOutput gOutput{&playShortMessage, &sendBlock};

// Keeps only the low eight bits, so a value of 300 would come out as 44.
uint8_t byteOf(const UValue* value)
{
    return uint8_t(value->getValue());
}

// A value set by the program: its dependents hear of it, its owner does not.
void quietly(UValue& value, int32_t setting)
{
    value.setValue(setting);
}

// Returns the value in its own type, so that a new value can be given its owner and tag in the
// expression that stores it.
template <class V>
V* owned(V* value, CmObject* owner, int32_t tag)
{
    value->setOwner(owner, tag);
    return value;
}

// The owner is cleared before the release, so a value that someone else still holds cannot report
// to an owner that is going away. A null pointer is accepted, and the caller's pointer ends up
// null.
void releaseValue(UValue*& value)
{
    if (value != nullptr) {
        value->setOwner(nullptr, 0);
        value->release();
    }
    value = nullptr;
}

// A pointer to a derived value cannot bind to UValue*&, so this overload passes a plain copy on
// and clears the caller's pointer itself. The inner call picks the non-template overload, so it
// does not recurse.
template <class V>
void releaseValue(V*& value)
{
    UValue* plain = value;
    releaseValue(plain);
    value = nullptr;
}

// Limits the index to 0 to 8 before it goes into a message or a type lookup; 12 becomes 8 and -1
// becomes 0.
int32_t typeIndex(const UValue* value)
{
    return std::clamp(value->getValue(), 0, 8);
}

// The device joins the studio, and songs keep its setup record.
bool makeDevice()
{
    // The constructor sets gDevice itself, so running the hook again adds no second device.
    if (gDevice == nullptr)
        PStudio::instance().addDevice(new GMDevice(), 0);
    song_chunk_owners.gm_setup = &gm_setup_record;
    return true;
}

// Frees nothing at shutdown; gDevice is cleared by the device's own destructor, whenever that
// runs.
bool keepDevice()
{
    return true;
}

FInitializer gDeviceInitializer(&makeDevice, "GMDevice", nullptr);
FTerminator gDeviceTerminator(&keepDevice, "GMDevice");

}  // namespace

// ---- channel

GMChannel::GMChannel() : PChannel("", nullptr, 0)
{
    makeValues(0);
}

GMChannel::GMChannel(PDevice* device, int32_t index, bool drum) : PChannel("", device, index), drum_(drum)
{
    makeValues(index);
}

// Makes fresh values instead of sharing the other channel's pointers, which both destructors would
// otherwise release. Only the number and the drum flag carry over here; the settings of the other
// channel's values do not.
GMChannel::GMChannel(const GMChannel& other) : PChannel(other), drum_(other.drum_)
{
    makeValues(other.getNumber());
}

GMChannel::~GMChannel()
{
    releaseValue(bank_);
    releaseValue(program_);
    releaseValue(volume_);
    releaseValue(pan_);
    releaseValue(chorus_);
    releaseValue(reverb_);
    releaseValue(mute_);
    releaseValue(solo_);
    releaseValue(meter_);
    releaseValue(name_);
}

// drum_ must be set before this runs, because the program value takes it when it is made; the
// constructors do so in their initializer lists. The name counts from 1, so index 9 is called
// "10".
void GMChannel::makeValues(int32_t index)
{
    bank_ = owned(new GMMidiValue(), this, kBank);
    program_ = owned(new GMProgramValue(drum_), this, kProgram);
    volume_ = owned(new GMMidiValue(), this, kVolume);
    pan_ = owned(new GMMidiValue(), this, kPan);
    chorus_ = owned(new GMMidiValue(), this, kChorus);
    reverb_ = owned(new GMMidiValue(), this, kReverb);
    mute_ = owned(new UValue(), this, kMute);
    solo_ = owned(new UValue(), this, kSolo);
    meter_ = owned(new GMMidiValue(), this, kMeter);
    char text[12];
    std::snprintf(text, sizeof text, "%d", index + 1);
    name_ = owned(new UStringValue(text), this, kName);
}

// Needs a channel number from 0 to 15, as it indexes the setup record. A channel without a device,
// such as a default-constructed one, leaves the change to the base class. Name and meter changes
// end in the default case and send nothing.
void GMChannel::update(CmObject* subject, int32_t code)
{
    auto* device = static_cast<GMDevice*>(getDevice());
    if (device == nullptr || subject == nullptr || !subject->isKindOf("UValue")) {
        PChannel::update(subject, code);
        return;
    }
    auto* value = static_cast<UValue*>(subject);
    const int32_t index = getNumber();
    GMChannelSetup& setup = gm_setup_record.channels[index];
    switch (value->getTag()) {
    case kVolume:
        device->sendController(index, 7, value->getValue());
        setup.volume = byteOf(value);
        break;
    case kPan:
        device->sendController(index, 10, value->getValue());
        setup.pan = byteOf(value);
        break;
    case kChorus:
        device->sendController(index, 93, value->getValue());
        setup.chorus = byteOf(value);
        break;
    case kReverb:
        device->sendController(index, 91, value->getValue());
        setup.reverb = byteOf(value);
        break;
    case kProgram:
        device->sendProgramChange(index, value->getValue());
        setup.program = byteOf(value);
        break;
    // In MIDI a bank select takes effect only with the next program change, so the current program
    // is sent again after it.
    case kBank:
        device->sendController(index, 0, value->getValue());
        device->sendProgramChange(index, program_->getValue());
        break;
    case kMute:
        device->setChannelMute(index, value->getValue() != 0);
        break;
    case kSolo:
        device->setChannelSolo(index, value->getValue() != 0);
        break;
    default:
        break;
    }
}

// Names this channel as the value's owner again, so that later changes come to update(). No null
// checks are needed, because each constructor makes all the values.
UValue* GMChannel::getParameter(int32_t id)
{
    UValue* values[] = {name_, volume_, pan_, mute_, solo_, program_, bank_, meter_, chorus_, reverb_};
    for (UValue* value : values) {
        if (value->getTag() == id) {
            value->setOwner(this, id);
            return value;
        }
    }
    return nullptr;
}

CmObject* GMChannel::openEditorWindow(int32_t)
{
    return new GMChannelView(this);
}

// ---- device

GMDevice::GMDevice() : PMidiInstrument("GM Editor"), lastTick_(UController::tickCount())
{
    // A later device leaves the first one registered.
    if (gDevice == nullptr)
        gDevice = this;
}

// The copy starts unconnected: its values, levels and muteSolo_ keep their empty defaults until
// connect() is called on it.
GMDevice::GMDevice(const GMDevice& other) : PMidiInstrument(other), lastTick_(UController::tickCount()) {}

// disconnect() is needed only when connected; clearing gDevice only for this object keeps the
// destruction of a copy from unregistering the program's device.
GMDevice::~GMDevice()
{
    if (muteSolo_ != nullptr)
        disconnect();
    if (gDevice == this)
        gDevice = nullptr;
}

GMDevice* GMDevice::instance() { return gDevice; }

void GMDevice::setOutput(const GMOutput& output) { gOutput = output; }

GMOutput GMDevice::defaultOutput() { return GMOutput{&playShortMessage, &sendBlock}; }

// The cast is unchecked, so the channel list must hold nothing but GMChannel objects, which is
// what connect() inserts.
GMChannel* GMDevice::channel(int32_t index) const
{
    return static_cast<GMChannel*>(const_cast<GMDevice*>(this)->getChannel(index));
}

// Skips missing channels, so that the visitor gets a valid reference together with the index used
// for the setup record and levels_.
template <class Visit>
void GMDevice::forEachChannel(Visit visit) const
{
    for (int32_t i = 0; i < kChannels; ++i)
        if (GMChannel* c = channel(i))
            visit(i, *c);
}

int32_t GMDevice::mode() const { return mode_ != nullptr ? mode_->getValue() : gm::kModeOff; }

// Before connect() there is no port value, so the setup record's port is used.
uint8_t GMDevice::portByte() const { return port_ != nullptr ? byteOf(port_) : gm_setup_record.output; }

void GMDevice::update(CmObject* subject, int32_t code)
{
    // Without muteSolo_ the device is not fully connected, and the cases below need its values, so
    // the base class takes the change.
    if (subject == nullptr || !subject->isKindOf("UValue") || muteSolo_ == nullptr) {
        PMidiInstrument::update(subject, code);
        return;
    }
    auto* value = static_cast<UValue*>(subject);
    switch (value->getTag()) {
    case kMasterVolume:
        // Tag 1025 is also GMChannel::kVolume, so the tag alone does not identify the master
        // volume and the object is compared too.
        if (value == masterVolume_)
            sendMasterVolume();
        break;
    // Nothing is sent here; the new port applies from the next message on, since the senders ask
    // portByte() each time.
    case kPort:
        gm_setup_record.output = byteOf(value);
        break;
    case kMode:
        applyMode();
        gm_setup_record.mode = byteOf(value);
        break;
    case kReverbType:
        sendReverbType();
        gm_setup_record.reverb_type = byteOf(value);
        break;
    case kChorusType:
        sendChorusType();
        gm_setup_record.chorus_type = byteOf(value);
        break;
    case kReverbTime:
        gm_setup_record.reverb_time = byteOf(value);
        sendReverbTime();
        break;
    case kReset:
        // The value works as a trigger: its return to 0 does nothing.
        if (value->getValue() != 0)
            resetDevice();
        break;
    default:
        break;
    }
}

int32_t GMDevice::handleMessage(FMessage& message)
{
    if (!message.hasId(UController::kIdleMessage))
        return 0;
    updateMeters();
    return 1;
}

CmObject* GMDevice::openEditorWindow(int32_t)
{
    if (gDesktop != nullptr) {
        if (UWindow* open = gDesktop->findWindowOfClass("GMEditor")) {
            open->activate();
            return open;
        }
    }
    loadSetup();
    return new GMEditor(this);
}

// A second call while connected changes nothing and still reports success.
bool GMDevice::connect()
{
    if (muteSolo_ != nullptr)
        return true;
    PMidiInstrument::connect();
    port_ = owned(new GMDeviceValue(), this, kPort);
    mode_ = owned(new GMModeValue(), this, kMode);
    reverbType_ = owned(new GMReverbTypeValue(), this, kReverbType);
    chorusType_ = owned(new GMChorusTypeValue(), this, kChorusType);
    reverbTime_ = owned(new GMMidiValue(), this, kReverbTime);
    masterVolume_ = owned(new UIntValue(0, 127), this, kMasterVolume);
    reset_ = owned(new UValue(), this, kReset);
    leftMeter_ = owned(new GMMidiValue(), this, kLeftMeter);
    rightMeter_ = owned(new GMMidiValue(), this, kRightMeter);
    for (int32_t i = 0; i < kChannels; ++i)
        insertChannel(new GMChannel(this, i, i == kDrumChannel), i);
    std::fill(std::begin(levels_), std::end(levels_), uint8_t(0));
    // The record is loaded first, because applyMode() reads the mode from mode_.
    loadSetup();
    applyMode();
    masterVolume_->setMin(0);
    masterVolume_->setMax(127);
    quietly(*masterVolume_, 100);
    if (the_controller != nullptr)
        the_controller->addIdleClient(this);
    // Made last: until then update() hands value changes to the base class and updateMeters()
    // returns at once, so neither works on a half-built device.
    muteSolo_ = new PMuteSolo(kChannels);
    return true;
}

void GMDevice::releaseValues()
{
    releaseValue(port_);
    releaseValue(mode_);
    releaseValue(reverbType_);
    releaseValue(chorusType_);
    releaseValue(reverbTime_);
    releaseValue(masterVolume_);
    releaseValue(reset_);
    releaseValue(leftMeter_);
    releaseValue(rightMeter_);
}

bool GMDevice::disconnect()
{
    if (the_controller != nullptr)
        the_controller->removeIdleClient(this);
    // The first channel is fetched before it is removed, since its pointer is still needed for the
    // release; the loop repeats until the list is empty.
    while (getChannelCount() > 0) {
        PChannel* first = getChannel(0);
        removeChannel(0);
        first->release();
    }
    releaseValues();
    delete muteSolo_;
    muteSolo_ = nullptr;
    return true;
}

// The null test covers calls made while the device is not connected, when there are no values to
// offer.
UValue* GMDevice::getParameter(int32_t id)
{
    UValue* values[] = {port_, mode_, reverbType_, chorusType_, reverbTime_, masterVolume_, reset_, leftMeter_, rightMeter_};
    for (UValue* value : values) {
        if (value != nullptr && value->getTag() == id) {
            value->setOwner(this, id);
            return value;
        }
    }
    return nullptr;
}

// Being quiet, this cannot write back to the record it is reading. The port test stops it before
// the device values when they have not been made.
void GMDevice::loadSetup()
{
    const GMSetupRecord& record = gm_setup_record;
    forEachChannel([&](int32_t i, GMChannel& c) {
        const GMChannelSetup& s = record.channels[i];
        quietly(c.program(), s.program);
        quietly(c.volume(), s.volume);
        quietly(c.pan(), s.pan);
        quietly(c.reverb(), s.reverb);
        quietly(c.chorus(), s.chorus);
        quietly(c.mute(), (s.channel_flags & kGMMutedFlag) != 0 ? 1 : 0);
    });
    if (port_ == nullptr)
        return;
    quietly(*port_, record.output);
    quietly(*reverbType_, record.reverb_type);
    quietly(*chorusType_, record.chorus_type);
    quietly(*reverbTime_, record.reverb_time);
    quietly(*mode_, record.mode);
}

// Needed after a run of quiet changes, which do not reach the record through update(). The other
// bits of channel_flags are kept.
void GMDevice::storeSetup()
{
    GMSetupRecord& record = gm_setup_record;
    forEachChannel([&](int32_t i, GMChannel& c) {
        GMChannelSetup& s = record.channels[i];
        s.program = byteOf(&c.program());
        s.volume = byteOf(&c.volume());
        s.pan = byteOf(&c.pan());
        s.reverb = byteOf(&c.reverb());
        s.chorus = byteOf(&c.chorus());
        s.channel_flags = uint8_t((s.channel_flags & ~kGMMutedFlag) | (c.mute().getValue() != 0 ? kGMMutedFlag : 0));
    });
    if (port_ == nullptr)
        return;
    record.output = byteOf(port_);
    record.reverb_type = byteOf(reverbType_);
    record.chorus_type = byteOf(chorusType_);
    record.reverb_time = byteOf(reverbTime_);
    record.mode = byteOf(mode_);
}

// The values learn the mode before changed(1), so dependents that read them on that notice see the
// new mode's ranges and names. Of the channel programs only the drum channel's depends on the
// mode.
void GMDevice::applyMode()
{
    const int32_t m = mode();
    reverbType_->setMode(m);
    chorusType_->setMode(m);
    forEachChannel([&](int32_t, GMChannel& c) {
        if (c.isDrumChannel())
            c.program().setMode(m);
    });
    changed(1);
    sendGMSystem(m != gm::kModeOff);
}

// Values and setup record change only in GS and XG mode; in other modes the reset consists of the
// messages sent here. Call it only while connected, because both mode resets use the values and
// muteSolo_.
void GMDevice::resetDevice()
{
    const int32_t m = mode();
    if (m != gm::kModeOff) {
        sendGMSystem(true);
        sendGSReset();
    } else {
        sendGMSystem(false);
    }
    if (m == gm::kModeGS)
        resetGS();
    else if (m == gm::kModeXG)
        resetXG();
}

// The changes are quiet, so sendAll() must follow to bring the module to the same state and
// storeSetup() to record it.
void GMDevice::resetGS()
{
    quietly(*reverbType_, 4);
    quietly(*chorusType_, 2);
    quietly(*reverbTime_, 64);
    muteSolo_->clear();
    forEachChannel([&](int32_t i, GMChannel& c) {
        // Index 1 takes the first entry, 35, and index 10 the last, 12; index 0 and indexes 11 to
        // 15 get program 0.
        quietly(c.program(), i >= 1 && i <= 10 ? kGSResetPrograms[i - 1] : 0);
        quietly(c.volume(), 100);
        quietly(c.pan(), 64);
        quietly(c.reverb(), 40);
        quietly(c.chorus(), 0);
        quietly(c.mute(), 0);
        quietly(c.solo(), 0);
    });
    sendAll();
    storeSetup();
}

// Only XG System On goes out; the values set after it are stored in the record without a message
// for each.
void GMDevice::resetXG()
{
    sendXGSystemOn();
    muteSolo_->clear();
    forEachChannel([&](int32_t, GMChannel& c) {
        quietly(c.program(), 0);
        quietly(c.volume(), 100);
        quietly(c.pan(), 64);
        quietly(c.reverb(), 40);
        quietly(c.mute(), 0);
        quietly(c.solo(), 0);
    });
    quietly(*reverbType_, 1);
    quietly(*chorusType_, 1);
    quietly(*reverbTime_, 21);
    storeSetup();
}

// Sends the current values whether or not they changed. The bank goes before the program, since
// the program change is what makes the module use the new bank.
void GMDevice::sendAll()
{
    forEachChannel([&](int32_t i, GMChannel& c) {
        sendController(i, 0, c.bank().getValue());
        sendProgramChange(i, c.program().getValue());
        sendController(i, 7, c.volume().getValue());
        sendController(i, 10, c.pan().getValue());
        sendController(i, 91, c.reverb().getValue());
        sendController(i, 93, c.chorus().getValue());
        sendPartReceive(i, c.mute().getValue() != 0);
    });
    sendReverbType();
    sendChorusType();
    sendReverbTime();
    sendMasterVolume();
}

void GMDevice::setChannelMute(int32_t index, bool on) { setChannelState(index, on, &PMuteSolo::setMute); }

void GMDevice::setChannelSolo(int32_t index, bool on) { setChannelState(index, on, &PMuteSolo::setSolo); }

// Applies the operation, then reads the resulting mutes and solos back for all channels, because a
// change to one channel can alter others. The values are set quietly; otherwise each would come
// back through GMChannel::update() and start this again.
void GMDevice::setChannelState(int32_t index, bool on, void (PMuteSolo::*set)(int32_t, bool))
{
    if (muteSolo_ == nullptr || muteSolo_->mutes() == nullptr)
        return;
    // With index -1 no channel is spared, so the chosen operation is switched off everywhere and
    // the next step is skipped. With Ctrl and index 3, channels 0 to 2 and 4 to 15 are switched
    // off.
    if (index == kNoChannel || (UController::modifierKeys() & kCtrlKey) != 0)
        for (int32_t i = 0; i < kChannels; ++i)
            if (i != index)
                (muteSolo_->*set)(i, false);
    if (index >= 0)
        (muteSolo_->*set)(index, on);
    forEachChannel([&](int32_t i, GMChannel& c) {
        const bool wasMuted = c.mute().getValue() != 0;
        const bool muted = muteSolo_->mutes()->test(i);
        quietly(c.solo(), muteSolo_->solos()->test(i) ? 1 : 0);
        quietly(c.mute(), muted ? 1 : 0);
        // When the user edits a mute, the value already holds the new state and shows no
        // difference here, so the channel acted on is included by its index.
        if (muted != wasMuted || i == index) {
            sendPartReceive(i, muted);
            GMChannelSetup& s = gm_setup_record.channels[i];
            s.channel_flags = uint8_t((s.channel_flags & ~kGMMutedFlag) | (muted ? kGMMutedFlag : 0));
        }
    });
}

void GMDevice::updateMeters()
{
    if (muteSolo_ == nullptr)
        return;
    const uint32_t now = UController::tickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFFB to 5 is 10
    // ticks, which gives a decay of 2.
    const int32_t dt = int32_t(now - lastTick_) / kMeterDecayDivisor;
    lastTick_ = now;
    const uint8_t port = portByte();
    // A negative current_arrangement skips the tracks, but the levels below still decay. The first
    // missing track ends the scan.
    for (int16_t t = 0; t < kMeterTracks && current_arrangement >= 0; ++t) {
        const TrackRecord* track = get_track(t, current_arrangement);
        if (track == nullptr)
            break;
        if (track->track_class != kTrackClassMidi || track->port != port)
            continue;
        // Relaxed order is enough, as the byte is used by itself and orders no other data. 0x0A
        // gives level 80, 0x0F the highest, 120, and a set idle bit gives 0.
        const uint8_t activity = activity_meter[t].load(std::memory_order_relaxed);
        const int32_t level = (activity & kActivityIdle) != 0 ? 0 : (activity & 0x0F) * 8;
        const int32_t channel = track->channel;
        // Tracks on one channel share its loudest level. dt is added because the decay below takes
        // it off again in the same tick: 80 with dt 5 is stored as 85 and shown as 80. The cap of
        // 127 limits the sum.
        if (channel >= 0 && channel < kChannels && level > levels_[channel])
            levels_[channel] = uint8_t(std::min(level + dt, 127));
    }
    int32_t left = 0;
    int32_t right = 0;
    const ChannelBitSet* mutes = muteSolo_->mutes();
    forEachChannel([&](int32_t i, GMChannel& c) {
        int32_t level = levels_[i];
        if (dt > 0)
            level = level > dt ? level - dt : 0;
        // A muted channel's stored level is cleared too, so its meter starts from 0 once it is
        // unmuted.
        if (mutes != nullptr && mutes->test(i))
            level = 0;
        levels_[i] = uint8_t(level);
        quietly(c.meter(), level);
        const int32_t pan = c.pan().getValue();
        // Each side keeps its loudest channel rather than a sum. The largest product, 127 * 128 =
        // 16256, fits int16_t.
        left = std::max(left, int32_t(int16_t(level * (128 - pan))));
        right = std::max(right, int32_t(int16_t(level * pan)));
    });
    const int32_t master = masterVolume_->getValue();
    // Multiplying first keeps precision. Level 100 at pan 64 gives 6400 a side; master volume 100
    // leaves that as it is, and 6400 / 127 shows as 50.
    quietly(*leftMeter_, left * master / 100 / 127);
    quietly(*rightMeter_, right * master / 100 / 127);
}

// ---- senders

void GMDevice::sendShortMessage(uint8_t status, uint8_t data1, uint8_t data2)
{
    // Rebuilt for each message so that it carries the current port. It is a member because the
    // event holds a pointer to it, which must not refer to a local that ends with this call.
    part_ = track_template;
    part_.channel = -1;
    part_.port = portByte();
    gOutput.shortMessage(&part_, status, data1, data2);
}

// The senders pass arrays from their own stack, so a replacement output must use or copy the bytes
// before it returns.
void GMDevice::sendSysex(const uint8_t* bytes, int32_t length) { gOutput.sysex(portByte(), bytes, length); }

// The channel must be 0 to 15, as it is merged into the status byte: channel 9 gives 0xB9. A
// larger or negative number would alter the message type.
void GMDevice::sendController(int32_t channel, int32_t controller, int32_t value)
{
    sendShortMessage(uint8_t(0xB0 | channel), uint8_t(controller), uint8_t(value));
}

// A program change has one data byte; 0xFF, which cannot be MIDI data, fills the unused second
// place.
void GMDevice::sendProgramChange(int32_t channel, int32_t program)
{
    sendShortMessage(uint8_t(0xC0 | channel), uint8_t(program), 0xFF);
}

void GMDevice::sendGMSystem(bool on)
{
    const uint8_t bytes[] = {0xF0, 0x7E, 0x7F, 0x09, uint8_t(on ? 0x01 : 0x02), 0xF7};
    sendSysex(bytes, sizeof bytes);
}

void GMDevice::sendGSReset()
{
    const uint8_t bytes[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0x00, 0xF7};
    sendSysex(bytes, sizeof bytes);
}

void GMDevice::sendXGSystemOn()
{
    const uint8_t bytes[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    sendSysex(bytes, sizeof bytes);
}

void GMDevice::sendMasterVolume()
{
    // The volume is a 14-bit number sent low half first, so the 7-bit value goes in the high half
    // after a zero: 100 is sent as 0x00, 0x64.
    const uint8_t bytes[] = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, uint8_t(masterVolume_->getValue() & 0x7F), 0xF7};
    sendSysex(bytes, sizeof bytes);
}

void GMDevice::sendReverbType()
{
    const int32_t t = typeIndex(reverbType_);
    if (mode() == gm::kModeGS) {
        const uint8_t bytes[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x00, uint8_t(t), uint8_t((15 - t) & 0x7F), 0xF7};
        sendSysex(bytes, sizeof bytes);
    } else if (mode() == gm::kModeXG) {
        const uint8_t bytes[] = {0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, gm_xg_reverb_type(t).high, gm_xg_reverb_type(t).low, 0xF7};
        sendSysex(bytes, sizeof bytes);
    }
}

void GMDevice::sendChorusType()
{
    const int32_t t = typeIndex(chorusType_);
    if (mode() == gm::kModeGS) {
        // The last byte before 0xF7 is the checksum, which brings address plus data to a multiple
        // of 128. The address bytes add up to 121, hence 7 - t: type 2 gives 5, and type 8 gives
        // -1, masked to 127.
        const uint8_t bytes[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x38, uint8_t(t), uint8_t((7 - t) & 0x7F), 0xF7};
        sendSysex(bytes, sizeof bytes);
    } else if (mode() == gm::kModeXG) {
        // XG parameter messages carry no checksum, and the type is a pair of bytes looked up by
        // index.
        const uint8_t bytes[] = {0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x20, gm_xg_chorus_type(t).high, gm_xg_chorus_type(t).low, 0xF7};
        sendSysex(bytes, sizeof bytes);
    }
}

// The time must be 0 to 127 to be a valid data byte. In GS the address adds up to 117, so a time
// of 64 gives 11 - 64 = -53, masked to 75, and 117 + 64 + 75 = 256. Modes other than GS and XG
// send nothing.
void GMDevice::sendReverbTime()
{
    const int32_t t = reverbTime_->getValue();
    if (mode() == gm::kModeGS) {
        const uint8_t bytes[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x34, uint8_t(t), uint8_t((11 - t) & 0x7F), 0xF7};
        sendSysex(bytes, sizeof bytes);
    } else if (mode() == gm::kModeXG) {
        const uint8_t bytes[] = {0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x02, gm_xg_reverb_time(t), 0xF7};
        sendSysex(bytes, sizeof bytes);
    }
}

// Mutes by moving the part to a receive setting outside channels 0 to 15, 0x10 in GS and 0x7F in
// XG, and unmutes by giving it its own channel again. In other modes no message goes out.
void GMDevice::sendPartReceive(int32_t index, bool muted)
{
    if (mode() == gm::kModeGS) {
        const int32_t block = gm_gs_part(index);
        const int32_t receive = muted ? 0x10 : index;
        // The fixed address bytes add up to 82, which leaves 46 for the checksum: block 1 with
        // receive channel 0 gives 45.
        const uint8_t bytes[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, uint8_t(0x10 + block), 0x02, uint8_t(receive),
                                 uint8_t((46 - receive - block) & 0x7F), 0xF7};
        sendSysex(bytes, sizeof bytes);
    } else if (mode() == gm::kModeXG) {
        const uint8_t bytes[] = {0xF0, 0x43, 0x10, 0x4C, 0x08, uint8_t(index), 0x04, uint8_t(muted ? 0x7F : index), 0xF7};
        sendSysex(bytes, sizeof bytes);
    }
}
