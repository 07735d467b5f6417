#pragma once
// PController: the common protocol of every device and every channel of a device: parameters
// addressed by numeric id, a link to the automation object that records and plays their
// changes, and the connect and disconnect pair the studio calls when it starts and stops.
// Every operation answers a neutral default; the concrete controllers give them behaviour.

#include <cstdint>
#include "framework/ui/values/model.h"

class PAutomation;
class PParamEvent;
class UValue;

class PController : public GModel {
    CM_DECLARE_CLASS(PController, GModel)
public:
    explicit PController(const char* name = nullptr);
    PController(const PController& other);
    // Releases the automation object.
    ~PController() override;

    virtual bool connect();
    virtual bool disconnect();
    virtual int32_t getParameterCount();
    virtual int32_t getParameterId(int32_t index);
    // False, name untouched, when there is no such parameter.
    virtual bool getParameterName(int32_t id, CmString& name);
    virtual UValue* getParameter(int32_t id);
    // Through the value's user path, so that its owner reacts as to a user edit; an unknown
    // id changes nothing.
    virtual void setParameterValue(int32_t id, int32_t value);
    // 0 for an unknown id.
    virtual int32_t getParameterValue(int32_t id);
    virtual void reset();
    virtual void reserved1();
    // Passed on to the automation object's record; time -1.0 stands for now.
    virtual void recordParameterChange(double time, int32_t id, float normalized, uint8_t lock);
    virtual void receiveEvent(PParamEvent* event);
    virtual bool setAutomationWrite(bool on);
    virtual bool setAutomationRead(bool on);
    virtual void applyParameterValue(double time, int32_t id, float value);
    virtual UValue* getAutomationReadSwitch();
    virtual UValue* getAutomationWriteSwitch();
    virtual void reserved2();
    virtual void clearEvents();
    // Takes a reference on the new object and gives back the one on the old; true.
    virtual bool setAutomation(PAutomation* automation);
    virtual PAutomation* getAutomation();

private:
    PAutomation* automation_ = nullptr;  // one reference
};
