#pragma once
// The seam between the classic shell and the view framework: the program's application
// object, the controller that every framework object asks for the mouse, the keys, the focus,
// the idle work and the framework windows, and the four entries through which the start-up
// creates, ticks and destroys them. The controller is made by the application's base class
// and lives as long as the application object. User-interface thread only.

#include <cstdint>
#include "framework/app/application.h"
#include "framework/ui/drawing/color_space.h"
#include "framework/ui/windows/desktop.h"

class LumoraApplication : public GApplication {
    CM_DECLARE_CLASS(LumoraApplication, GApplication)
public:
    // Mode 0, named "Lumora".
    LumoraApplication();
    LumoraApplication(const LumoraApplication& other) = default;
    LumoraApplication& operator=(const LumoraApplication&) = delete;
    ~LumoraApplication() override;
};

// The application object from start_application to end_application, else null.
extern LumoraApplication* the_application;
// The framework's desktop and colour space under the names the shell uses.
inline UDesktop*& the_desktop = gDesktop;
inline UColorSpace*& the_colour_space = the_color_space;

// Keeps the instance, makes the colour space when there is none, makes the application (whose
// base makes the controller) and starts it; 1 whatever the start answers.
int32_t start_application(uintptr_t instance);
// Closes every framework window and releases the application, the controller with it.
void end_application();
// One idle pass of the controller (every frame tick); 1.
int32_t controller_idle();
// A new colour space for changed display settings.
void reset_colour_space();

// Text n of the tracks and arrangement block (texts from 1025): the block that track_text
// keeps, loaded on first use; an empty text when the block cannot be loaded.
const char* get_track_text(int32_t n);
// Frees that block (at shut-down); the next text loads it anew.
void free_track_texts();
