#pragma once
// ORBChannel: one channel strip of the audio mixer (audio channels 0..31 address the engine's
// channels of that number, 32 + k is the bus set's sub-mixer channel k). It owns one value per
// control of the strip, the EQ and the insert window, hands each out by its parameter id, and
// turns a user change of one of them into engine calls, level-table and bus-set changes, the
// stereo partner's change and an automation record. Automation playback comes back the other
// way: at once to the engine (time-stamped), and to the model's values when the event is due.
// User-interface thread only.

#include <cstdint>
#include "devices/channel.h"
#include "devices/event.h"
#include "framework/ui/geometry/point.h"

class CmString;
class FArchive;
class ORBChannelBusValue;
class ORBEffectTypeValue;
class ORBFrequencyValue;
class ORBGainValue;
class ORBInputBusValue;
class ORBMeterValue;
class ORBPanValue;
class ORBPanVolumeValue;
class ORBQValue;
class ORBSendBusValue;
class ORBVolumeValue;
class UIntValue;
class UStringValue;
class UValue;

// A four-character id: the big-endian code of its characters.
constexpr int32_t fourcc(const char (&c)[5])
{
    return int32_t(uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
                   uint32_t(uint8_t(c[3])));
}

// mixerParamIds: the channel's parameter ids. A range is its first id plus the band or send.
enum : int32_t {
    kAutomationWriteId = 1,
    kAutomationReadId = 2,
    kNameId = 1024,
    kVolumeId = 1025,
    kPanId = 1026,
    kMuteId = 1027,
    kSoloId = 1028,
    kSelectedId = 1029,
    kRecordEnableId = 1030,
    kMeterId = 1036,
    kMeterMaxId = 1037,
    kClipId = 1038,
    kPeakId = 1039,
    kPanLockId = 4104,
    kPanVolumeId = 4946,
    kMonitorId = 4947,
    kMeterRightId = 4948,
    kMeterRightMaxId = 4949,
    kMeterInputId = 4950,
    kOutputId = 4951,
    kInputId = 4952,
    kStereoId = 4953,
    kInsertId = 4954,
    kInsertOnId = 4955,
    kInsertTypeId = 4956,
    kInsertEditorId = 4957,
    kEqTypeId = 4958,
    kEqActiveId = 4959,
    kHighPresetId = 4960,
    kHighMidPresetId = 4964,
    kLoMidPresetId = 4968,
    kLoPresetId = 4972,
    kQ1PresetId = 4976,
    kQ4PresetId = 4988,
    kEffectActiveId = 4992,
    kSendBusId = 4994,
    kEffectDryId = 4996,
    kEditorId = 4997,
};
inline constexpr int32_t kPanYId = fourcc("PAN1");
inline constexpr int32_t kEqMasterId = fourcc("EQE0");
inline constexpr int32_t kBandOnId = fourcc("EQO0");
inline constexpr int32_t kBandGainId = fourcc("EQG0");
inline constexpr int32_t kBandFreqId = fourcc("EQF0");
inline constexpr int32_t kBandQId = fourcc("EQQ0");
inline constexpr int32_t kBandLowId = fourcc("EQL0");
inline constexpr int32_t kBandHighId = fourcc("EQH0");
inline constexpr int32_t kSendOnId = fourcc("FXO0");
inline constexpr int32_t kSendLevelId = fourcc("FXG0");
inline constexpr int32_t kSendPreId = fourcc("FXP0");

class ORBChannel : public PChannel {
    CM_DECLARE_CLASS(ORBChannel, PChannel)
public:
    static constexpr int32_t kBands = 4;
    static constexpr int32_t kSends = 2;
    static constexpr int32_t kAudioChannels = 32;   // numbers from 32 on are sub-mixer channels
    static constexpr int32_t kParameterCount = 37;

    // Engine parameter kinds the channel sends.
    enum Kind : int16_t {
        kKindBandOn = 3, kKindGain = 5, kKindFreq = 6, kKindQ = 7, kKindRange = 8,
        kKindSendLevel = 9, kKindSendOn = 10, kKindSendPre = 11, kKindDry = 12, kKindEqType = 20,
    };

    // Unattached: no device, number 0, window positions (0, 0).
    ORBChannel();
    ORBChannel(PDevice* device, int32_t number, bool stereo);
    ORBChannel(const ORBChannel& other);
    ORBChannel& operator=(const ORBChannel&) = delete;
    // Tells the dependents it goes away, closes its windows, then releases the values.
    ~ORBChannel() override;

    void update(CmObject* subject, int32_t code) override;
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;
    int32_t openEditor(int32_t windowId) override;
    // The channel's strip view for window 1000 (one reference for the caller), made by the
    // mixer windows; none for other ids.
    CmObject* openEditorWindow(int32_t windowId);
    void setName(const char* name) override;
    CmString& getName() override;

    int32_t getParameterCount() override { return kParameterCount; }
    int32_t getParameterId(int32_t index) override;
    bool getParameterName(int32_t id, CmString& name) override;
    UValue* getParameter(int32_t id) override;
    void reset() override;
    void receiveEvent(PParamEvent* event) override;
    void applyParameterValue(double time, int32_t id, float value) override;
    void clearEvents() override;
    bool isPresent() override;

    bool isStereo() const;
    void setStereo(bool on);
    // Kind 1 is a plug-in instrument's sub-mixer channel, which is always stereo.
    void setKind(int32_t kind);
    int32_t kind() const { return kind_; }
    bool isLoading() const { return loading_ != 0; }

    void sendAll();
    void sendLevels();
    void sendOutputBus();
    void playPendingEvents(double time);
    int32_t pendingEventCount() const { return pending_.count(); }
    void syncEqMaster();
    void setSendEnabled(int32_t send, bool on);
    void setEffectsDry(bool on, bool quiet);
    void updateBandRange(int32_t band);
    void updateQPresets(int32_t band);
    void updateEqState();
    // The names the mixer automation applies played values by.
    void setDry(bool on, bool quiet) { setEffectsDry(on, quiet); }
    void setSendOn(int32_t send, bool on) { setSendEnabled(send, on); }
    void updateEqIndicators() { updateEqState(); }
    void applyEqBandRange(int32_t band) { updateBandRange(band); }
    void switchEq();
    void updateSends(bool engine);
    void refreshInsertState();
    // The engine call of a parameter kind: audio channels in use through SM_setParam,
    // sub-mixer channels through SM_setSubmixerParam; nothing for unused audio channels.
    void sendEngineParam(int16_t kind, int32_t value, int32_t value2, int32_t sub);

    // Window bookkeeping of the EQ and insert windows (not counted).
    void setEqWindow(CmObject* window) { eqWindow_ = window; }
    CmObject* eqWindow() const { return eqWindow_; }
    void eqWindowClosed() { eqWindow_ = nullptr; }
    void closeEqWindow();
    void setEqWindowGeometry(const UPoint& position, int32_t bands);
    // The stored position; the band count is always 2.
    void eqWindowGeometry(UPoint& position, int32_t& bands) const;
    void setInsertWindow(CmObject* window) { insertWindow_ = window; }
    CmObject* insertWindow() const { return insertWindow_; }
    void insertWindowClosed() { insertWindow_ = nullptr; }
    void closeInsertWindow();
    void setInsertWindowPosition(const UPoint& position) { insertPosition_ = position; }
    const UPoint& insertWindowPosition() const { return insertPosition_; }

    uint16_t savedSendMask() const { return savedSendMask_; }
    bool savedBandSwitch(int32_t band) const { return savedBands_[band & 3] != 0; }

    // The number of the channel whose value changed last, -1 before any.
    static int32_t lastChangedChannel();
    // "Ch n" for audio channels, "Gr nL" / "Gr nR" for the sub-mixer pairs.
    static void defaultName(int32_t number, char* out, int32_t size);
    // The value of a parameter id without making the channel its owner; none for others.
    UValue* valueOf(int32_t id) const;

private:
    void makeValues();
    void copyValues(const ORBChannel& other);
    void adoptValues();
    void releaseValues();
    // The device's automation object as the channel's own.
    void refreshAutomation();
    static const char* subMixerName(int32_t number);
    void record(int32_t id, UValue* value, uint8_t lock);
    // The device's channel of that number as an ORBChannel, none otherwise.
    ORBChannel* channelAt(int32_t number) const;
    bool audioChannelInUse() const;
    void handleChange(UValue* value, int32_t id);
    void setRange(int32_t band, float low, float high);
    // One of the presets of a group (4960.. 4988 step 4) of the band.
    UValue* preset(int32_t firstId, int32_t band) const;

    // The values in construction order; the slot names below index them.
    enum Slot : int32_t {
        sName, sVolume, sPan, sPanY, sMute, sSolo, sSelected, sRecordEnable, sMonitor, sStereo, sEditor,
        sPanVolume, sPanLock, sOutput, sInput, sMeter, sMeterMax, sMeterRight, sMeterRightMax, sPeak, sClip,
        sMeterInput, sInsert, sInsertOn, sInsertType, sInsertEditor, sEffectActive, sEffectDry, sEqMaster,
        sEqActive,
        sSendOn, sSendLevel = sSendOn + kSends, sSendPre = sSendLevel + kSends, sSendBus = sSendPre + kSends,
        sEqType = sSendBus + kSends, sBandOn = sEqType + kBands, sGain = sBandOn + kBands,
        sFreq = sGain + kBands, sQ = sFreq + kBands, sLow = sQ + kBands, sHigh = sLow + kBands,
        sPresets = sHigh + kBands,   // High, High Mid, Lo Mid, Lo, Q1..Q4, four bands each
        kSlots = sPresets + 8 * kBands,
    };
    static int32_t idOfSlot(int32_t slot);
    static int32_t slotOfId(int32_t id);
    template <class T = UValue>
    T* at(int32_t slot) const { return static_cast<T*>(values_[slot]); }
    UStringValue* name() const;
    ORBPanVolumeValue* panVolume() const;
    ORBInputBusValue* input() const;
    ORBGainValue* gain(int32_t band) const;
    ORBFrequencyValue* freq(int32_t band) const;
    ORBFrequencyValue* low(int32_t band) const;
    ORBFrequencyValue* high(int32_t band) const;
    ORBEffectTypeValue* insertType() const;
    UValue* band(int32_t band) const { return values_[sBandOn + band]; }
    UValue* sendOn(int32_t send) const { return values_[sSendOn + send]; }
    bool on(int32_t slot) const;
    // A plain change of an on/off value.
    void setOn(int32_t slot, bool value);

    UValue* values_[kSlots] = {};

    uint8_t savedBands_[kBands] = {};
    uint16_t savedSendMask_ = 0;          // bit s: send s was on before Effect Dry
    CmObject* eqWindow_ = nullptr;
    UPoint eqPosition_;
    CmObject* insertWindow_ = nullptr;
    UPoint insertPosition_;
    int32_t kind_ = 0;
    uint8_t loading_ = 0;
    PEventQueue pending_;
};
