/*
 * Supplies the neutral base behaviour of a controller: no parameters, connections that succeed,
 * and automation calls forwarded to a counted object when one is set. Value access by id goes
 * through the virtual getParameter, so a subclass that overrides that lookup gets working reads
 * and writes without overriding them too.
 */
#include "devices/controller.h"

#include "devices/automation.h"
#include "framework/core/class_registry.h"
#include "framework/ui/values/value.h"

CM_DEFINE_CLASS(PController, 0);

PController::PController(const char* name) : GModel(name) {}

// A copy shares the automation object.
PController::PController(const PController& other) : GModel(other)
{
    // automation_ is still null from its member initializer, so this takes the copy's own
    // reference and has nothing to release.
    setAutomation(other.automation_);
}

PController::~PController()
{
    if (automation_ != nullptr)
        automation_->release();
}

bool PController::connect()
{
    return true;
}

bool PController::disconnect()
{
    return true;
}

int32_t PController::getParameterCount()
{
    return 0;
}

// With a parameter count of 0 no index is valid, hence -1 for whatever is passed.
int32_t PController::getParameterId(int32_t)
{
    return -1;
}

bool PController::getParameterName(int32_t, CmString&)
{
    return false;
}

UValue* PController::getParameter(int32_t)
{
    return nullptr;
}

void PController::setParameterValue(int32_t id, int32_t value)
{
    if (UValue* parameter = getParameter(id))
        parameter->setValueByUser(value);
}

int32_t PController::getParameterValue(int32_t id)
{
    // A result of 0 can mean an unknown id or a parameter whose value is 0; call getParameter to
    // tell them apart.
    UValue* parameter = getParameter(id);
    return parameter != nullptr ? parameter->getValue() : 0;
}

void PController::reset() {}

void PController::reserved1() {}

void PController::recordParameterChange(double time, int32_t id, float normalized, uint8_t lock)
{
    if (automation_ != nullptr)
        automation_->record(time, id, normalized, lock);
}

void PController::receiveEvent(PParamEvent*) {}

bool PController::setAutomationWrite(bool on)
{
    // Without an automation object the result is false and nothing is switched; otherwise the
    // object's own answer is returned.
    return automation_ != nullptr && automation_->setWrite(on);
}

bool PController::setAutomationRead(bool on)
{
    return automation_ != nullptr && automation_->setRead(on);
}

void PController::applyParameterValue(double, int32_t, float) {}

UValue* PController::getAutomationReadSwitch()
{
    return automation_ != nullptr ? automation_->getReadSwitch() : nullptr;
}

UValue* PController::getAutomationWriteSwitch()
{
    return automation_ != nullptr ? automation_->getWriteSwitch() : nullptr;
}

void PController::reserved2() {}

void PController::clearEvents() {}

bool PController::setAutomation(PAutomation* automation)
{
    // Setting the same object again must leave its reference count unchanged.
    if (automation == automation_)
        return true;
    // The new reference is taken before the old one is given back, so a new object kept alive only
    // through the old one survives the exchange.
    if (automation != nullptr)
        automation->addRef();
    if (automation_ != nullptr)
        automation_->release();
    automation_ = automation;
    return true;
}

PAutomation* PController::getAutomation()
{
    return automation_;
}
