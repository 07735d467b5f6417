#pragma once
// ORBMixerDevice: the one audio mixer of the program, a studio device named "ORB Mixer" with 56
// channels (32 audio channels, then 24 sub-mixer channels, the first of them the groups). It
// owns the mixer-wide values (return and bus levels, bus meters and names, the mute and solo
// summary, the clipboard and reset buttons, the engine load display) and the mixer sets, turns
// their changes into engine and bus-set calls, applies the mute and solo rules across pairs and
// groups, copies and pastes channels, installs effects, and on every idle pass feeds the
// meters and applies the automation that came due.
//
// The device lock guards the pending automation events, which playback may append while the
// idle pass drains them. Everything else runs on the user-interface thread.

#include <cstdint>
#include "devices/device.h"
#include "devices/event.h"
#include "framework/core/locks.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_sets.h"

class FMemoryStream;
class ORBChannelValue;
class ORBFxOutputBusValue;
class ORBMasterBusValue;
class ORBMeterValue;
class ORBVolumeValue;
class PMuteSolo;
class UIntValue;
class UStringValue;

// mixerDeviceIds: the device's own parameter ids; a range is its first id plus the index.
enum : int32_t {
    kTrackMuteId = 4096,
    kSendEffectsOnId = 4097,
    kMasterEffectsOnId = 4098,
    kAnySoloId = 4099,
    kAnyMuteId = 4100,
    kCopyId = 4101,
    kPasteId = 4102,
    kResetId = 4103,
    kResetAllId = 4105,
    kMeterFallId = 4106,
    kPeakHoldId = 4107,
    kShowMessageId = 4108,
    kMasterFlagId = 4109,
    kSendOutputId = 4110,
    kBusMeterId = 4238,
    kBusHeldId = 4366,
    kBusPeakId = 4494,
    kBusClipId = 4622,
    kBusPairOnId = 4750,
    kBusPairNameId = 4814,
    kBusPairPortId = 4878,
    kDiskLoadId = 4942,
    kProcessLoadId = 4943,
    kWarning1Id = 4944,
    kWarning2Id = 4945,
};
inline constexpr int32_t kReturnLevelId = fourcc("MFX0");
inline constexpr int32_t kBusLevelId = fourcc("MVL0");

// mixerWindowIds.
enum : int32_t {
    kChannelMixerWindow = 1000, kSendEffectsWindow = 1001, kMasterEffectsWindow = 1002,
    kPerformanceWindow = 1004, kInputWindow = 1005, kInstrumentsWindow = 1008,
};

// The audio texts of an empty send slot and of a missing input.
inline constexpr int32_t kTextEmptySendSlot = 24692;
inline constexpr int32_t kTextNoInput = 24694;

class ORBMixerDevice : public PDevice {
    CM_DECLARE_CLASS(ORBMixerDevice, PDevice)
public:
    static constexpr int32_t kChannels = 56;
    static constexpr int32_t kAudioChannels = 32;
    static constexpr int32_t kBusses = 128;
    static constexpr int32_t kBusPairs = 64;

    // Made by class name for reading: "Noname Device", no channels.
    ORBMixerDevice();
    // "ORB Mixer" with its 56 channels and the given audio channels in use.
    explicit ORBMixerDevice(int32_t audioChannels);
    // Every member value and the sets; no clipboard and no channels of its own.
    ORBMixerDevice(const ORBMixerDevice& other);
    ORBMixerDevice& operator=(const ORBMixerDevice&) = delete;
    ~ORBMixerDevice() override;

    void update(CmObject* subject, int32_t code) override;
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;
    int32_t handleMessage(FMessage& message) override;
    int32_t openEditor(int32_t windowId) override;
    bool connect() override;
    bool disconnect() override;
    int32_t getParameterCount() override;
    int32_t getParameterId(int32_t index) override;
    bool getParameterName(int32_t id, CmString& name) override;
    UValue* getParameter(int32_t id) override;
    void reset() override;
    void receiveEvent(PParamEvent* event) override;
    void applyParameterValue(double time, int32_t id, float value) override;
    void clearEvents() override;
    int32_t getChannelCount() override;

    // Merges the last recorded mix into the arrangement; true.
    bool commitAutomation();
    // The parameter of a channel by index for id (+ sub when sub >= 1); none without channel.
    UValue* channelParameter(int32_t id, int32_t channel, int32_t sub);
    ORBChannel* channel(int32_t index);

    void setEngineParam(int32_t channel, int16_t kind, int32_t value, int32_t value2, int32_t index);
    void resetChannelEngine(int32_t channel, bool stereo);
    void setAudioChannelCount(int32_t n);
    int32_t audioChannelCount() const { return audioChannels_; }
    bool isChannelInUse(int32_t i) const;
    void selectChannel(int32_t channel);
    ORBChannel* selectedChannel();
    void applyBusses();
    void refreshBusMenus();
    void refreshMasterBusValues();
    void refreshChannels();
    void refreshEffectIndicators();
    void syncRecordIndicators();
    void setTimeTest(bool on);
    void addChannelMeterUser(bool up) { channelMeterUsers_ += up ? 1 : -1; }
    void addBusMeterUser(bool up) { busMeterUsers_ += up ? 1 : -1; }
    void closeWindows();
    void setChannelWindowRect(int32_t channel, const UPoint& position, int32_t bands);
    void channelWindowRect(int32_t channel, UPoint& position, int32_t& bands);
    // The name copied into out (size bytes); empty for no such channel.
    void channelName(int32_t channel, char* out, int32_t size);
    void setChannelName(int32_t channel, const char* name);
    // The fixed colour of one of the nine system colour entries, else the shared colour set
    // to that entry.
    uint32_t mixerColor(int32_t entry);

    // Mute and solo rules; channel -1 addresses all.
    void setMute(int32_t channel, bool on, bool fromAutomation);
    void setSolo(int32_t channel, bool on, bool fromAutomation);
    // A sub-mixer channel given up or taken by a plug-in instrument.
    using PDevice::insertChannel;
    using PDevice::removeChannel;
    void removeChannel(ORBChannel* channel);
    void insertChannel(int32_t index);
    int32_t installEffect(int32_t kind, int32_t channel, int32_t slot, int32_t pluginIndex);
    void setEffectOn(int32_t kind, int32_t channel, int32_t slot, bool on);

    // The idle pass and its steps; `time` is the sample position up to which automation is due.
    void idlePass(double time);
    void applyPendingEvents(double time);
    int32_t pendingEventCount() const { return pendingEventList_.count(); }
    bool resetAllPending() const { return resetAllPending_ != 0; }

    OrbMixerSets& mixerSets() { return sets_; }
    PMuteSolo* muteSolo() const { return muteSolo_; }

private:
    void makeValues();
    void adoptValues();
    void releaseValues();
    void makeChannels();
    UValue* valueOf(int32_t id) const;
    void recordChange(int32_t id, UValue* value);
    void refreshMuteSolo(bool fromAutomation);
    void soloGroup(int32_t group, bool on);
    bool anySoloRoutedTo(int32_t bus) const;
    void copyChannel();
    void pasteChannel();
    void pasteInto(ORBChannel* target, FMemoryStream* stream);
    bool writeEffects(FArchive& archive, int32_t kind, int32_t slots);
    void refreshAfterInstall(int32_t kind, int32_t channel, int32_t slot, int32_t pluginIndex);
    // Takes the device's automation object out as the plug-in host's recorder.
    void detachRecorder();
    void feedMeters(int32_t channel);
    void feedBus(int32_t bus);
    void trackMute(bool on);

    int32_t audioChannels_ = kAudioChannels;
    int32_t warning1_ = 0, warning2_ = 0;          // idle passes left for the lamps
    PMuteSolo* muteSolo_ = nullptr;
    int32_t channelMeterUsers_ = 0, busMeterUsers_ = 0;
    FMemoryStream* clipboard_ = nullptr;
    FMemoryStream* partnerClipboard_ = nullptr;
    PEventQueue pendingEventList_;
    FCriticalSection lock_;

    UValue* copy_ = nullptr;
    UValue* paste_ = nullptr;
    UValue* reset_ = nullptr;
    UIntValue* diskLoad_ = nullptr;
    UIntValue* processLoad_ = nullptr;
    UValue* warning1Lamp_ = nullptr;
    UValue* warning2Lamp_ = nullptr;
    ORBChannelValue* selected_ = nullptr;
    UValue* trackMute_ = nullptr;
    UValue* anyMute_ = nullptr;
    UValue* anySolo_ = nullptr;
    UValue* sendEffectsOn_ = nullptr;
    UValue* masterEffectsOn_ = nullptr;
    UValue* meterFall_ = nullptr;
    UValue* peakHold_ = nullptr;
    UIntValue* returnLevel_[2] = {};
    ORBFxOutputBusValue* sendOutput_[2] = {};
    UValue* pairOn_[kBusPairs] = {};
    ORBVolumeValue* busLevel_[kBusses] = {};
    ORBMeterValue* busMeter_[kBusses] = {};
    ORBMeterValue* busPeak_[kBusses] = {};
    ORBMeterValue* busHeld_[kBusses] = {};
    UValue* busClip_[kBusses] = {};
    UStringValue* pairName_[kBusPairs] = {};
    ORBMasterBusValue* pairPort_[kBusPairs] = {};
    UValue* showMessage_ = nullptr;
    UValue* masterFlag_ = nullptr;
    OrbMixerSets sets_;
    uint8_t loadDisplay_ = 0;
    uint8_t resetAllPending_ = 0;
    uint8_t clipboardStereo_ = 0;
    uint32_t sharedColor_ = 0;
};

// The mixer device while the engine is open.
extern ORBMixerDevice* mixer_device;
// The message shown for the plug-in host's answer to loading into a slot of a kind; none for
// a load that succeeded.
const char* effect_install_message(int32_t kind, int32_t result);
