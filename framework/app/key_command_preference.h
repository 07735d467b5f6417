#pragma once
// The preference node that shows the key-command editor among the program's preferences.
// Key-command changes take effect at once, so there is nothing to apply; "Defaults" resets
// every key command after asking.

#include "framework/app/preferences.h"

class GKeyCommandPreference : public GPreference {
    CM_DECLARE_CLASS(GKeyCommandPreference, GPreference)
public:
    // Named "Key Commands".
    GKeyCommandPreference();
    GKeyCommandPreference(const GKeyCommandPreference& other) = default;

    // A key-command editor view resets all key commands after its question; any other view
    // is left alone.
    void resetToDefault(UView* page) override;
    // A new key-command editor view (0, 0, 500, 330) over the program's command manager; the
    // offered frame is not used. Null without a manager.
    UView* createView(const URect& frame) override;

    // The "GKeyCommandPreference" start-up hook: nothing to do; true.
    static bool startupInitializer();
};
