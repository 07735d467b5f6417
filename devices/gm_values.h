#pragma once
// The values of the General MIDI device with the General MIDI, GS and XG vocabulary: plain
// 0..127 numbers, programs shown by name (or drum kits on the drum channel) in instrument
// families, the GS and XG reverb and chorus types, the device mode and the output port. The
// name tables are shared with the track list's program column.

#include <cstdint>
#include "framework/ui/values/int_value.h"

class CmString;

namespace gm {

inline constexpr int32_t kModeOff = 0;
inline constexpr int32_t kModeGM = 1;
inline constexpr int32_t kModeGS = 2;
inline constexpr int32_t kModeXG = 3;
inline constexpr int32_t kNoKit = -1;

// The program's name, index 0..127; null outside.
const char* programName(int32_t program);
// The family title of a program's group (program / 8), index 0..15; null outside.
const char* familyName(int32_t family);
// The kit index of a drum program in the mode, or kNoKit.
int32_t drumKitOf(int32_t program, int32_t mode);
// The kit's name in the mode's column (XG in mode 3, GS otherwise); null for no kit.
const char* drumKitName(int32_t kit, int32_t mode);
// The GS name in mode 2, the XG name otherwise; null outside the mode's range.
const char* reverbTypeName(int32_t type, int32_t mode);
const char* chorusTypeName(int32_t type, int32_t mode);

}  // namespace gm

// 0..127, shown as a number.
class GMMidiValue : public UIntValue {
    CM_DECLARE_CLASS(GMMidiValue, UIntValue)
public:
    GMMidiValue();
    GMMidiValue(const GMMidiValue& other) = default;
};

// An integer whose settings fall into titled groups, for menus with sub-menus.
class UGroupedIntValue : public UIntValue {
    CM_DECLARE_CLASS(UGroupedIntValue, UIntValue)
public:
    UGroupedIntValue(int32_t min = 0, int32_t max = 1);
    UGroupedIntValue(const UGroupedIntValue& other) = default;

    // The current setting's group; -1: none.
    virtual int32_t group() const;
    // The current setting's group title; false when there is none.
    virtual bool groupName(CmString& name) const;
};

class GMProgramValue : public UGroupedIntValue {
    CM_DECLARE_CLASS(GMProgramValue, UGroupedIntValue)
public:
    explicit GMProgramValue(bool drum = false);
    GMProgramValue(const GMProgramValue& other) = default;

    // The program's name, or on a drum channel its kit's name (empty when it is no kit).
    void getText(CmString& out) const override;
    // Drum channels group nothing; other programs by family.
    int32_t group() const override;
    bool groupName(CmString& name) const override;
    // Stores the mode and announces a change, so that shown names follow.
    void setMode(int32_t mode);
    int32_t getMode() const { return mode_; }
    bool isDrum() const { return drum_; }

private:
    bool drum_;
    int32_t mode_ = gm::kModeOff;
};

// The reverb type and the chorus type: 0..7 in mode GS, 0..8 otherwise.
class GMReverbTypeValue : public UIntValue {
    CM_DECLARE_CLASS(GMReverbTypeValue, UIntValue)
public:
    GMReverbTypeValue();
    GMReverbTypeValue(const GMReverbTypeValue& other) = default;

    void getText(CmString& out) const override;
    // Stores the mode and sets the maximum (7 in GS, else 8), which pulls a higher value down.
    void setMode(int32_t mode);
    int32_t getMode() const { return mode_; }

protected:
    int32_t mode_ = gm::kModeGS;
};

class GMChorusTypeValue : public GMReverbTypeValue {
    CM_DECLARE_CLASS(GMChorusTypeValue, GMReverbTypeValue)
public:
    GMChorusTypeValue() = default;
    GMChorusTypeValue(const GMChorusTypeValue& other) = default;

    void getText(CmString& out) const override;
};

// 0..3: "OFF", "GM", "GS", "XG".
class GMModeValue : public UIntValue {
    CM_DECLARE_CLASS(GMModeValue, UIntValue)
public:
    GMModeValue();
    GMModeValue(const GMModeValue& other) = default;

    void getText(CmString& out) const override;
};

// A MIDI output port byte 0..16, shown as the port's name (empty for no such port).
class GMDeviceValue : public UIntValue {
    CM_DECLARE_CLASS(GMDeviceValue, UIntValue)
public:
    GMDeviceValue();
    GMDeviceValue(const GMDeviceValue& other) = default;

    void getText(CmString& out) const override;
};
