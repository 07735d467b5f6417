/*
 * Answers the mixer's window requests with nothing, but still makes a real automation object and
 * binds it to the device, or returns null without memory.
 */
#include "mixer/mixer_windows_least.h"

#include <new>

CmObject* find_mixer_window(const char*) { return nullptr; }
void close_mixer_windows_of_class(const char*) {}
void close_mixer_window(CmObject*) {}

ORBLumAutomation* make_mixer_automation(PController* device)
{
    auto* automation = new (std::nothrow) ORBLumAutomation();
    if (automation != nullptr) automation->setController(device);
    return automation;
}

int32_t mixer_rack_kind(CmObject*) { return -1; }
