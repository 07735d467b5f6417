#pragma once
// The General MIDI device: one external General MIDI module (optionally GS or XG) on one
// MIDI output port. It keeps sixteen channel states, a master volume, the mode and the GS and
// XG effect settings, sends every user change to the module at once as a channel or
// system-exclusive message, resets the module in its mode and drives activity meters from
// what playback sends to its port. It shares its settings with the rest of the program
// through the General MIDI setup record. There is one, made by its start-up hook and kept in
// the studio.

#include <cstdint>
#include "devices/channel.h"
#include "devices/midi.h"
#include "song/model/records.h"

class GMChorusTypeValue;
class GMDeviceValue;
class GMMidiValue;
class GMModeValue;
class GMProgramValue;
class GMReverbTypeValue;
class PMuteSolo;
class UIntValue;
class UStringValue;
class UValue;

// Where the device's MIDI leaves: channel messages through the sequencer's audition player
// (the event belongs to the device's track record), system-exclusive blocks through the
// real-time extension's block send on the port.
struct GMOutput {
    void (*shortMessage)(TrackRecord* part, uint8_t status, uint8_t data1, uint8_t data2);
    void (*sysex)(uint8_t port, const uint8_t* bytes, int32_t length);
};

class GMChannel : public PChannel {
    CM_DECLARE_CLASS(GMChannel, PChannel)
public:
    static constexpr int32_t kName = 1024;
    static constexpr int32_t kVolume = 1025;
    static constexpr int32_t kPan = 1026;
    static constexpr int32_t kMute = 1027;
    static constexpr int32_t kSolo = 1028;
    static constexpr int32_t kProgram = 1031;
    static constexpr int32_t kBank = 1032;
    static constexpr int32_t kMeter = 1036;
    static constexpr int32_t kChorus = 4097;
    static constexpr int32_t kReverb = 4098;

    GMChannel();
    // Named by its number from 1; the drum channel's program value names kits.
    GMChannel(PDevice* device, int32_t index, bool drum);
    GMChannel(const GMChannel& other);
    ~GMChannel() override;

    // User changes of its values go to the module and into the setup record.
    void update(CmObject* subject, int32_t code) override;
    UValue* getParameter(int32_t id) override;
    // A new strip view of the channel (the MIDI mixer's), whatever the id.
    CmObject* openEditorWindow(int32_t windowId);

    bool isDrumChannel() const { return drum_; }
    GMMidiValue& bank() const { return *bank_; }
    GMProgramValue& program() const { return *program_; }
    GMMidiValue& volume() const { return *volume_; }
    GMMidiValue& pan() const { return *pan_; }
    GMMidiValue& chorus() const { return *chorus_; }
    GMMidiValue& reverb() const { return *reverb_; }
    UValue& mute() const { return *mute_; }
    UValue& solo() const { return *solo_; }
    GMMidiValue& meter() const { return *meter_; }
    UStringValue& name() const { return *name_; }

private:
    void makeValues(int32_t index);

    GMMidiValue* bank_ = nullptr;
    GMProgramValue* program_ = nullptr;
    GMMidiValue* volume_ = nullptr;
    GMMidiValue* pan_ = nullptr;
    GMMidiValue* chorus_ = nullptr;
    GMMidiValue* reverb_ = nullptr;
    UValue* mute_ = nullptr;
    UValue* solo_ = nullptr;
    GMMidiValue* meter_ = nullptr;
    UStringValue* name_ = nullptr;
    bool drum_ = false;
};

class GMDevice : public PMidiInstrument {
    CM_DECLARE_CLASS(GMDevice, PMidiInstrument)
public:
    static constexpr int32_t kMasterVolume = 1025;
    static constexpr int32_t kPort = 4097;
    static constexpr int32_t kMode = 4098;
    static constexpr int32_t kReverbType = 4099;
    static constexpr int32_t kChorusType = 4100;
    static constexpr int32_t kReverbTime = 4101;
    static constexpr int32_t kReset = 4102;
    static constexpr int32_t kLeftMeter = 4103;
    static constexpr int32_t kRightMeter = 4104;
    static constexpr int32_t kChannels = 16;
    static constexpr int32_t kDrumChannel = 9;
    static constexpr int32_t kMeterTracks = 64;

    // "GM Editor".
    GMDevice();
    GMDevice(const GMDevice& other);
    ~GMDevice() override;

    // The program's device, made by the "GMDevice" start-up hook; null before and after.
    static GMDevice* instance();
    // Where MIDI leaves; the sequencer and the real-time extension unless replaced.
    static void setOutput(const GMOutput& output);
    static GMOutput defaultOutput();

    // User changes of the device's values.
    void update(CmObject* subject, int32_t code) override;
    // The idle tick (1000) runs the meters.
    int32_t handleMessage(FMessage& message) override;
    // The open MIDI mixer window, activated; else the values reloaded from the setup record
    // and a new mixer window.
    CmObject* openEditorWindow(int32_t windowId) override;
    // Makes the values, the channels and the mute and solo state, loads the setup record,
    // applies its mode (GM System On, or Off when the mode is off) and joins the idle list.
    bool connect() override;
    // Leaves the idle list, releases the channels and the values.
    bool disconnect() override;
    UValue* getParameter(int32_t id) override;

    // The values from the setup record without telling their owners or sending anything.
    void loadSetup();
    // The values into the setup record (only the mute bit of the flags).
    void storeSetup();
    // The mode's ranges and names, a change announced, then GM System On or Off.
    void applyMode();
    void resetDevice();
    void resetGS();
    void resetXG();
    void sendAll();
    // index -1: none. With Ctrl down (or index -1) the other channels are unmuted first.
    void setChannelMute(int32_t index, bool on);
    void setChannelSolo(int32_t index, bool on);
    // Once per idle tick: the channels' levels from the tracks playing to the port, their
    // decay, the channel meters and the pan-weighted left and right meters. Allocates nothing.
    void updateMeters();

    void sendShortMessage(uint8_t status, uint8_t data1, uint8_t data2);
    void sendSysex(const uint8_t* bytes, int32_t length);
    void sendController(int32_t channel, int32_t controller, int32_t value);
    void sendProgramChange(int32_t channel, int32_t program);
    void sendGMSystem(bool on);
    void sendGSReset();
    void sendXGSystemOn();
    void sendMasterVolume();
    void sendReverbType();
    void sendChorusType();
    void sendReverbTime();
    void sendPartReceive(int32_t index, bool muted);

    GMChannel* channel(int32_t index) const;
    int32_t mode() const;
    uint8_t portByte() const;
    const PMuteSolo* muteSolo() const { return muteSolo_; }
    uint8_t level(int32_t index) const { return levels_[index]; }

private:
    // The three steps of a mute or solo change, with the chosen PMuteSolo operation.
    void setChannelState(int32_t index, bool on, void (PMuteSolo::*set)(int32_t, bool));
    void releaseValues();
    template <class Visit>
    void forEachChannel(Visit visit) const;

    GMDeviceValue* port_ = nullptr;
    GMModeValue* mode_ = nullptr;
    GMReverbTypeValue* reverbType_ = nullptr;
    GMChorusTypeValue* chorusType_ = nullptr;
    GMMidiValue* reverbTime_ = nullptr;
    UIntValue* masterVolume_ = nullptr;
    UValue* reset_ = nullptr;
    GMMidiValue* leftMeter_ = nullptr;
    GMMidiValue* rightMeter_ = nullptr;
    uint8_t levels_[kChannels] = {};
    uint32_t lastTick_ = 0;
    PMuteSolo* muteSolo_ = nullptr;
    // The record the channel messages belong to: the default track on the device's port,
    // each event keeping its own channel.
    TrackRecord part_{};
};
