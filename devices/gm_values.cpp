/*
 * Turns the numbers of a General MIDI device into the names shown on screen. Each value class
 * looks up its current number in a name table, with the mode choosing between tables where GS and
 * XG differ. Numbers without a name give an empty text, which the option menu uses to leave them
 * out.
 */
#include "devices/gm_values.h"

#include "framework/core/class_registry.h"
#include "framework/core/string.h"
#include "shell/devices/midi_ports.h"
#include "shell/dialogs/gm_mixer_lists.h"

CM_DEFINE_CLASS(GMMidiValue, 0);
CM_DEFINE_CLASS(UGroupedIntValue, 0);
CM_DEFINE_CLASS(GMProgramValue, 0);
CM_DEFINE_CLASS(GMReverbTypeValue, 0);
CM_DEFINE_CLASS(GMChorusTypeValue, 0);
CM_DEFINE_CLASS(GMModeValue, 0);
CM_DEFINE_CLASS(GMDeviceValue, 0);

namespace {

constexpr const char* kModeNames[4] = {"OFF", "GM", "GS", "XG"};

template <size_t N>
const char* entry(const char* const (&table)[N], int32_t index)
{
    return index >= 0 && size_t(index) < N ? table[index] : nullptr;
}

void assignOrEmpty(CmString& out, const char* text)
{
    out.assign(text != nullptr ? text : "");
}

}  // namespace

namespace gm {

const char* programName(int32_t program) { return gm_program_name(program); }

const char* familyName(int32_t family) { return gm_family_name(family); }

// Any negative lookup result is folded into kNoKit, so callers have one value to test.
int32_t drumKitOf(int32_t program, int32_t mode)
{
    const int16_t kit = gm_kit_of_program(program, mode == kModeXG ? kGmXgKits : kGmKits);
    return kit >= 0 ? kit : kNoKit;
}

const char* drumKitName(int32_t kit, int32_t mode) { return gm_kit_name(kit, mode == kModeXG); }

// The value classes show the GS names in mode GS alone, the XG names in the other modes.
const char* reverbTypeName(int32_t type, int32_t mode) { return gm_reverb_name(type, mode != kModeGS); }

const char* chorusTypeName(int32_t type, int32_t mode) { return gm_chorus_name(type, mode != kModeGS); }

}  // namespace gm

GMMidiValue::GMMidiValue() : UIntValue(0, 127) {}

UGroupedIntValue::UGroupedIntValue(int32_t min, int32_t max) : UIntValue(min, max) {}

// With -1 the option menu puts a setting directly into the popup.
int32_t UGroupedIntValue::group() const { return -1; }

bool UGroupedIntValue::groupName(CmString&) const { return false; }

GMProgramValue::GMProgramValue(bool drum) : UGroupedIntValue(0, 127), drum_(drum) {}

void GMProgramValue::getText(CmString& out) const
{
    if (!drum_)
        assignOrEmpty(out, gm::programName(getValue()));
    else
        assignOrEmpty(out, gm::drumKitName(gm::drumKitOf(getValue(), mode_), mode_));
}

// Eight programs in a row share a family: program 25 gives 25 / 8 = 3.
int32_t GMProgramValue::group() const { return drum_ ? -1 : getValue() / 8; }

// Does not look at drum_, so callers check group() first, as the option menu does.
bool GMProgramValue::groupName(CmString& name) const
{
    const char* family = gm::familyName(getValue() / 8);
    if (family == nullptr)
        return false;
    name.assign(family);
    return true;
}

void GMProgramValue::setMode(int32_t mode)
{
    mode_ = mode;
    // The number stays the same, but a drum kit's name depends on the mode, so the change has to
    // be announced here.
    changed(kChanged);
}

// The range matches the initial mode GS; setMode() keeps the two in step afterwards.
GMReverbTypeValue::GMReverbTypeValue() : UIntValue(0, 7) {}

void GMReverbTypeValue::getText(CmString& out) const { assignOrEmpty(out, gm::reverbTypeName(getValue(), mode_)); }

void GMReverbTypeValue::setMode(int32_t mode)
{
    // Stored ahead of setMax(), so a text asked for during that call already uses the new mode.
    mode_ = mode;
    setMax(mode == gm::kModeGS ? 7 : 8);
}

// Range and mode handling are inherited; only the name table differs.
void GMChorusTypeValue::getText(CmString& out) const { assignOrEmpty(out, gm::chorusTypeName(getValue(), mode_)); }

GMModeValue::GMModeValue() : UIntValue(0, 3) {}

void GMModeValue::getText(CmString& out) const { assignOrEmpty(out, entry(kModeNames, getValue())); }

GMDeviceValue::GMDeviceValue() : UIntValue(0, 16) {}

void GMDeviceValue::getText(CmString& out) const
{
    // Starts out terminated, so a valid string is assigned even if the call writes nothing.
    char name[kPortNameLength] = "";
    output_port_name(int16_t(getValue()), name);
    out.assign(name);
}
