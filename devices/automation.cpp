/*
 * Keeps the write and read states in two UValue switches and passes played events to the
 * controller while read is on. The getters make this object a switch's owner as they hand it out;
 * update then turns a change of that switch into a call of the virtual setWrite or setRead, so a
 * subclass can react to it.
 */
#include "devices/automation.h"

#include "devices/controller.h"
#include "framework/core/class_registry.h"
#include "framework/ui/values/value.h"

CM_DEFINE_CLASS(PAutomation, 0);

PAutomation::PAutomation() : writeSwitch_(new UValue()), readSwitch_(new UValue()) {}

// The copy gets switches of its own with the same values, so the two objects switch independently,
// but both refer to the same controller.
PAutomation::PAutomation(const PAutomation& other)
    : GModel(other),
      controller_(other.controller_),
      writeSwitch_(new UValue()),
      readSwitch_(new UValue())
{
    writeSwitch_->setValue(other.writeSwitch_->getValue());
    readSwitch_->setValue(other.readSwitch_->getValue());
}

PAutomation::~PAutomation()
{
    // A switch may still be referenced elsewhere after the release, so its owner is cleared first
    // to keep it from calling a destroyed object.
    for (UValue* value : {writeSwitch_, readSwitch_}) {
        value->setOwner(nullptr, value->getTag());
        value->release();
    }
}

void PAutomation::update(CmObject* subject, int32_t code)
{
    // The tag can be read only from a UValue, so null and other subjects go to the base class.
    if (subject == nullptr || !subject->isKindOf("UValue")) {
        GModel::update(subject, code);
        return;
    }
    auto* value = static_cast<UValue*>(subject);
    if (value->getTag() == kWriteTag)
        setWrite(value->getValue() != 0);
    else if (value->getTag() == kReadTag)
        setRead(value->getValue() != 0);
}

bool PAutomation::connect()
{
    return true;
}

bool PAutomation::disconnect()
{
    return true;
}

bool PAutomation::setWrite(bool on)
{
    writeSwitch_->setValue(on ? 1 : 0);
    return true;
}

bool PAutomation::setRead(bool on)
{
    readSwitch_->setValue(on ? 1 : 0);
    return true;
}

UValue* PAutomation::getReadSwitch()
{
    readSwitch_->setOwner(this, kReadTag);
    return readSwitch_;
}

UValue* PAutomation::getWriteSwitch()
{
    writeSwitch_->setOwner(this, kWriteTag);
    return writeSwitch_;
}

void PAutomation::record(double, int32_t, float, uint8_t) {}

void PAutomation::play(PParamEvent* event)
{
    if (isReading() && controller_ != nullptr)
        controller_->receiveEvent(event);
}

void PAutomation::reserved(int32_t, int32_t) {}

void PAutomation::setController(PController* controller)
{
    controller_ = controller;
}

PController* PAutomation::getController()
{
    return controller_;
}

bool PAutomation::isWriting() const
{
    return writeSwitch_->getValue() != 0;
}

bool PAutomation::isReading() const
{
    return readSwitch_->getValue() != 0;
}
