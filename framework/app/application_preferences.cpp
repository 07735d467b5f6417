/*
 * Turns each preference description of the application into a GPreferenceValue, with a value
 * object that fits its kind, and adds it to the preference manager under its category path. The
 * static bridge does this once make_application_preference_manager has installed it, so that call
 * must come before the start-up hook that adds the preferences. Later changes go through
 * applicationCallback, which finds the application's own callback by the value's tag.
 */
#include "framework/app/application_preferences.h"

#include <map>
#include <vector>
#include "framework/app/preferences.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/values/string_list_value.h"
#include "framework/ui/values/value.h"

namespace {

// The application's callback of each preference id.
std::map<int32_t, void (*)(int32_t, bool, int32_t&)> gApplicationCallbacks;

// The tag must equal the preference id, the map's key. Flag 1 hands the number over; flag 0 asks
// for it and writes the answer back.
void applicationCallback(UValue* value, int32_t flag)
{
    auto found = gApplicationCallbacks.find(value->getTag());
    if (found == gApplicationCallbacks.end() || found->second == nullptr)
        return;
    int32_t number = value->getValue();
    found->second(value->getTag(), flag == 1, number);
    if (flag == 0)
        value->setValue(number);
}

// Unknown kinds also become an integer with the given range; null choices give an empty list.
UValue* valueFor(const GApplicationPreference& preference)
{
    switch (preference.kind) {
    case GPreferenceValue::kCheckBox:
        return new UValue;
    case GPreferenceValue::kChoiceMenu: {
        auto* list = new UStringListValue;
        for (const char* const* text = preference.choices; text != nullptr && *text != nullptr; ++text)
            list->addString(*text);
        return list;
    }
    default:
        return new UIntValue(preference.minimum, preference.maximum);
    }
}

class PreferenceBridge : public GApplicationPreferences {
public:
    void addPreference(const GApplicationPreference& preference) override
    {
        if (gPreferenceManager == nullptr)
            return;
        // Stored before the value is built, so a callback during construction finds it; a repeated
        // id replaces the earlier entry.
        gApplicationCallbacks[preference.id] = preference.callback;
        auto* value = new GPreferenceValue(preference.kind, preference.name, &applicationCallback,
                                           preference.id, valueFor(preference));
        if (preference.unit != nullptr)
            value->setUnit(preference.unit);
        if (preference.defaultsName != nullptr)
            value->setGroup(preference.defaultsName);
        std::vector<const char*> path;
        for (const char* const* name = preference.categoryPath; name != nullptr && *name != nullptr; ++name)
            path.push_back(*name);
        // The null ends the path, so a null categoryPath becomes an empty path.
        path.push_back(nullptr);
        gPreferenceManager->addPreference(value, path.data(), nullptr);
    }
    void openEditor() override
    {
        if (gPreferenceManager != nullptr)
            gPreferenceManager->openEditor();
    }
};

PreferenceBridge gBridge;

}  // namespace

GPreferenceManager* make_application_preference_manager()
{
    if (gPreferenceManager == nullptr)
        gPreferenceManager = new GPreferenceManager;
    set_application_preferences(&gBridge);
    return gPreferenceManager;
}

void release_application_preference_manager()
{
    // A bridge installed by someone else stays in place.
    if (application_preferences() == &gBridge)
        set_application_preferences(nullptr);
    if (gPreferenceManager != nullptr)
        gPreferenceManager->release();
    gPreferenceManager = nullptr;
    // A value that outlives the manager then finds no callback and changes nothing.
    gApplicationCallbacks.clear();
}
