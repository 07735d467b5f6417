/*
 * Carries changes of a slot's control values to the effect host and the mixer device, and brings
 * the plug-in's state back into those values. valueForTag() makes a value, fills in its starting
 * state and then becomes its owner; later changes arrive in update(), which first looks for the
 * channel's insert switch and then acts by tag. The name value is read again after program steps
 * and on/off changes, so it follows the plug-in.
 */
#include "mixer/container_value.h"

#include <algorithm>
#include <cstring>
#include <new>
#include "framework/core/class_registry.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/values/string_value.h"
#include "mixer/effect_host.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_device.h"

CM_DEFINE_CLASS(ORBContainerValue, 0);

namespace {

constexpr int32_t kSetProgramName = 4;
constexpr int32_t kGetProgramName = 5;
constexpr int32_t kNameBytes = 256;
constexpr size_t kPluginTextRoom = 1024;
// There is no slot kind 3; a name value of one would be edited whether or not it is on.
constexpr int32_t kUnusedSlotKind = 3;

}  // namespace

ORBContainerValue::ORBContainerValue() = default;

ORBContainerValue::ORBContainerValue(ANEffect* effect) : effect_(effect) {}

ORBContainerValue::ORBContainerValue(const ORBContainerValue& other) : CmObject(other), effect_(other.effect_) {}

ORBContainerValue::~ORBContainerValue()
{
    // update() clears channelInsertParam_ when that value goes away, so a pointer still set here
    // belongs to a value that can be asked to drop this dependent.
    if (onValue_ != nullptr && effect_ != nullptr && effect_->kind == kInsertSlot && channelInsertParam_ != nullptr)
        channelInsertParam_->removeDependent(this);
    for (UValue* v : {onValue_, upValue_, downValue_, static_cast<UValue*>(nameValue_)}) {
        if (v == nullptr) continue;
        // Someone else may still hold a reference, so the value must forget this container before
        // it is released.
        v->setOwner(nullptr, 0);
        v->release();
    }
}

int32_t ORBContainerValue::insertSwitchId() const
{
    // Switch ids follow one another by slot: slot 1 has the id kInsertOnId + 1.
    return kInsertOnId + (effect_ != nullptr ? effect_->slotIndex : 0);
}

void ORBContainerValue::programName(char* out, int32_t size) const
{
    if (out == nullptr || size <= 0) return;
    // The protocol's names are at most 64 bytes; a plug-in that writes past that lands in
    // zeroes, and what reaches `out` is cut to its size.
    char room[kPluginTextRoom] = {};
    // "Init" stands in when there is no host or the answer is negative; an empty name with an
    // answer of 0 or more is kept as it is.
    if (effect_host == nullptr || effect_host->dispatch(effect_, kGetProgramName, 0, 0, room) < 0)
        std::strcpy(room, "Init");
    room[sizeof room - 1] = 0;
    // For size 8 and a name of 12 characters, 7 are copied and out[7] ends the text.
    const size_t n = std::min(std::strlen(room), size_t(size - 1));
    std::memcpy(out, room, n);
    out[n] = 0;
}

UValue* ORBContainerValue::valueForTag(int32_t tag)
{
    UValue** slot = nullptr;
    switch (tag) {
    case kUpTag: slot = &upValue_; break;
    case kDownTag: slot = &downValue_; break;
    case kOnTag: slot = &onValue_; break;
    case kNameTag: slot = reinterpret_cast<UValue**>(&nameValue_); break;
    default: return nullptr;
    }
    if (*slot != nullptr) return *slot;
    UValue* made = nullptr;
    if (tag == kNameTag) {
        char text[kNameBytes] = {};
        if (effect_host != nullptr && effect_host->isEffectActive(effect_)) programName(text, kNameBytes);
        made = new (std::nothrow) UStringValue(text);
    } else {
        made = new (std::nothrow) UIntValue(0, 1);
    }
    if (made == nullptr) return nullptr;
    if (tag == kOnTag) {
        made->setValue(effect_ != nullptr && effect_->on ? 1 : 0);
        if (effect_ != nullptr && effect_->kind == kInsertSlot && mixer_device != nullptr) {
            if (PChannel* channel = mixer_device->getChannel(effect_->channel)) {
                if (UValue* param = channel->getParameter(insertSwitchId())) {
                    channelInsertParam_ = param;
                    param->addDependent(this);
                }
            }
        }
    }
    // The owner is set last, so filling in the starting state above does not come back to update()
    // as a user's change.
    made->setOwner(this, tag);
    *slot = made;
    return made;
}

bool ORBContainerValue::canEditProgram() const
{
    if (effect_ == nullptr || effect_host == nullptr) return false;
    if (effect_->kind == kUnusedSlotKind && nameValue_ != nullptr) return true;
    return effect_host->isEffectActive(effect_) && nameValue_ != nullptr;
}

void ORBContainerValue::refreshProgramName()
{
    if (nameValue_ == nullptr) return;
    if (effect_host == nullptr || !effect_host->isEffectActive(effect_)) {
        nameValue_->setString("");
        return;
    }
    char text[kNameBytes];
    programName(text, kNameBytes);
    nameValue_->setString(text);
}

void ORBContainerValue::update(CmObject* subject, int32_t code)
{
    auto* value = dynamic_cast<UValue*>(subject);
    if (value == nullptr || effect_ == nullptr) return;
    if (code == 2) {
        // A value going away: the channel's switch is no longer followed.
        if (value == channelInsertParam_) channelInsertParam_ = nullptr;
        return;
    }
    const int32_t tag = value->getTag();
    // Tested before the tag switch because the followed value carries the channel's own numbering,
    // not the container's tags 0 to 3. The state is copied into the on/off value, and
    // setEffectOn() is not called from this branch.
    if (value == channelInsertParam_ || (tag == insertSwitchId() && onValue_ != nullptr)) {
        if (onValue_ != nullptr) onValue_->setValue(value->getValue());
        refreshProgramName();
        return;
    }
    switch (tag) {
    case kOnTag:
        if (mixer_device != nullptr)
            mixer_device->setEffectOn(effect_->kind, effect_->channel, effect_->slotIndex, value->getValue() != 0);
        // The name can be read only from an active plug-in, so switching on or off changes what is
        // shown.
        refreshProgramName();
        break;
    case kNameTag:
        if (!canEditProgram()) return;
        {
            CmString text;
            nameValue_->getText(text);
            // The buffer starts zeroed and at most 255 characters are copied, so byte 256 ends the
            // text.
            char buffer[kNameBytes] = {};
            std::strncpy(buffer, text.getText(), kNameBytes - 1);
            effect_host->dispatch(effect_, kSetProgramName, 0, 0, buffer);
        }
        break;
    case kUpTag:
    case kDownTag:
        // A value back at 0 is not a press, so pressing and letting go steps once.
        if (value->getValue() == 0 || !canEditProgram()) return;
        effect_host->stepProgram(effect_, tag == kUpTag);
        {
            char text[kNameBytes];
            programName(text, kNameBytes);
            nameValue_->setString(text);
        }
        break;
    default: break;
    }
}
