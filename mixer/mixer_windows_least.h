#pragma once
// What the mixer model asks of the mixer windows and of their automation recorder, in their
// least form: no window of any class is ever open, so lookups find none and there is nothing
// to close, and the recorder records nothing.

#include <cstdint>
#include "audio/automation_map.h"
#include "devices/automation.h"
#include "mixer/effect_host.h"

class CmObject;
class PController;

// The mixer device's automation object: an automation model that, as the plug-in host's
// recorder of automated plug-in changes, records nothing, and as the receiver of played mixer
// automation (both the plain and the timed one, while it is made) applies nothing.
class ORBLumAutomation : public PAutomation, public EffectAutomationRecorder, public AutomationReceiver {
public:
    ORBLumAutomation() { set_automation_receivers(this, this); }
    ~ORBLumAutomation() override { drop_automation_receiver(this); }
    void record(int32_t, int32_t, int32_t, int32_t) override {}
    void touch(bool, int32_t, int32_t, int32_t, int32_t) override {}
    bool automationReading() const override { return isReading(); }
    void receiveAutomation(int32_t, int32_t, int32_t, int32_t) override {}
};

// The open window of a class, none here.
CmObject* find_mixer_window(const char* className);
// Closes the open window of a class.
void close_mixer_windows_of_class(const char* className);
// Closes one window the model holds.
void close_mixer_window(CmObject* window);
// The automation object of the mixer device (one reference for the caller).
ORBLumAutomation* make_mixer_automation(PController* device);
// The rack kind a value's owner reports (4 the plug-in instrument rack); -1 for an owner
// that is no rack.
int32_t mixer_rack_kind(CmObject* owner);
