#pragma once
// The application's side of the preferences: the one preference manager, made and released
// with the application, and the bridge through which the application's start-up hook files
// its own preferences (GApplicationPreference) with it and its "Preferences" action opens the
// dialog.

#include "framework/app/application.h"

class GPreferenceManager;

// Makes the manager (gPreferenceManager) and installs the bridge as the application's
// preferences; the manager made before when there is one.
GPreferenceManager* make_application_preference_manager();
// Removes the bridge and releases the manager.
void release_application_preference_manager();
