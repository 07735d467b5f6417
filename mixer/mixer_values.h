#pragma once
// The values of the mixer's controls: the toolkit's integer and float values with the texts,
// parsing and steps the mixer shows (volume and meters in dB, pan as left/right steps, EQ gain,
// Q and frequency, and bus, plug-in and channel choices by name). Storage and ranges are the
// base classes'; only what the user sees and types changes.

#include <cstdint>
#include "framework/ui/values/float_value.h"
#include "framework/ui/values/int_value.h"

// Fader level 0..32767; its text is the level table's dB for the 7-bit position.
class ORBVolumeValue : public UIntValue {
    CM_DECLARE_CLASS(ORBVolumeValue, UIntValue)
public:
    ORBVolumeValue() : UIntValue(0, 32767) {}
    void getText(CmString& out) const override;
};

// Meter level 0..32767 in whole dB.
class ORBMeterValue : public UIntValue {
    CM_DECLARE_CLASS(ORBMeterValue, UIntValue)
public:
    ORBMeterValue() : UIntValue(0, 32767) {}
    void getText(CmString& out) const override;
};

// Pan 0..32767, 16384 centre: "L 64".."L 2", "<C>", "R 2".."R 64".
class ORBPanValue : public UIntValue {
    CM_DECLARE_CLASS(ORBPanValue, UIntValue)
public:
    ORBPanValue() : UIntValue(0, 32767) {}
    void getText(CmString& out) const override;
};

// Stands for another value (the volume or the pan, whichever changed last); without a target
// it shows nothing and does nothing. Not counted: the target's owner outlives the proxy.
class ORBPanVolumeValue : public UValue {
    CM_DECLARE_CLASS(ORBPanVolumeValue, UValue)
public:
    ORBPanVolumeValue();
    void setTarget(UValue* target) { target_ = target; }
    UValue* target() const { return target_; }

    int32_t getValue() const override;
    int32_t getMin() const override;
    int32_t getMax() const override;
    void setValue(int32_t value) override;
    void setValueByUser(int32_t value) override;
    void lock() override;
    void unlock() override;
    void setNotify(bool notify) override;
    bool isLocked() const override;
    // The target's value plus or minus 256 as a user change.
    void increment() override;
    void decrement() override;
    void getText(CmString& out) const override;
    bool setText(const char* text) override;

private:
    UValue* target_ = nullptr;
};

// EQ band gain 0..32766, 16383 is 0 dB; EQ type 0 spans +-12 dB, other types +-24 dB. The type
// is the mixer channel's (parameter 4958 of the stored channel number).
class ORBGainValue : public UIntValue {
    CM_DECLARE_CLASS(ORBGainValue, UIntValue)
public:
    ORBGainValue() : UIntValue(0, 32766) {}
    void setChannel(int32_t channel) { channel_ = channel; }
    int32_t channel() const { return channel_; }
    void increment() override;
    void decrement() override;
    void getText(CmString& out) const override;
    bool setText(const char* text) override;

private:
    int32_t eqType() const;
    int32_t channel_ = 0;
};

// EQ band width 0..32767, shown +0.50 .. +0.99.
class ORBQValue : public UIntValue {
    CM_DECLARE_CLASS(ORBQValue, UIntValue)
public:
    ORBQValue() : UIntValue(0, 32767) {}
    void increment() override;
    void decrement() override;
    void getText(CmString& out) const override;
    bool setText(const char* text) override;
};

// A frequency in Hz, 20..16000. It answers the float value's class record, name and class
// test; only its clone is its own.
class ORBFrequencyValue : public UFloatValue {
public:
    ORBFrequencyValue();
    CmObject* clone() const override;
    float displayFrequency() const { return getFloat(); }
    // Clamped to the range; plain, or telling the owner.
    void setFrequency(float hz);
    void setFrequencyByUser(float hz);
    // Plus or minus 1 Hz as a user change.
    void increment() override;
    void decrement() override;
    // "%d Hz", rounded.
    void getText(CmString& out) const override;
    // A number, or an operation on the current frequency ("2*", "100+", "50-", "2/").
    bool setText(const char* text) override;
};

// Send destination: 0 and 1 the send effects, 2 + k bus k.
class ORBSendBusValue : public UIntValue {
    CM_DECLARE_CLASS(ORBSendBusValue, UIntValue)
public:
    ORBSendBusValue() : UIntValue(0, 1) {}
    void getText(CmString& out) const override;
};

// An audio channel's input among the active inputs, with the channel's stereo flag.
class ORBInputBusValue : public UIntValue {
    CM_DECLARE_CLASS(ORBInputBusValue, UIntValue)
public:
    ORBInputBusValue() : UIntValue(0, 1) {}
    void setStereo(bool on) { stereo_ = on ? 1 : 0; }
    bool isStereo() const { return stereo_ != 0; }
    void getText(CmString& out) const override;

private:
    uint8_t stereo_ = 0;
};

// A plug-in of the scanned list, n = entry n - 1; 0 none.
class ORBEffectTypeValue : public UIntValue {
    CM_DECLARE_CLASS(ORBEffectTypeValue, UIntValue)
public:
    ORBEffectTypeValue() : UIntValue(0, 5) {}
    void getText(CmString& out) const override;
};

// The driver port pair 2n of a bus pair.
class ORBMasterBusValue : public UIntValue {
    CM_DECLARE_CLASS(ORBMasterBusValue, UIntValue)
public:
    ORBMasterBusValue() : UIntValue(0, 5) {}
    void getText(CmString& out) const override;
};

// A channel's output bus n.
class ORBChannelBusValue : public UIntValue {
    CM_DECLARE_CLASS(ORBChannelBusValue, UIntValue)
public:
    ORBChannelBusValue() : UIntValue(0, 5) {}
    void getText(CmString& out) const override;
};

// A channel of the mixer device; its maximum is always the device's last channel.
class ORBChannelValue : public UIntValue {
    CM_DECLARE_CLASS(ORBChannelValue, UIntValue)
public:
    ORBChannelValue() : UIntValue(0, 256) {}
    int32_t getMax() const override;
    void getText(CmString& out) const override;
};

// A send bus's output, bus pair n (bus 2n).
class ORBFxOutputBusValue : public UIntValue {
    CM_DECLARE_CLASS(ORBFxOutputBusValue, UIntValue)
public:
    ORBFxOutputBusValue() : UIntValue(0, 5) {}
    void getText(CmString& out) const override;
};
