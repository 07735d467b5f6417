#include "shell/start/application.h"

#include <new>
#include <utility>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/message.h"
#include "framework/ui/drawing/scheme.h"
#include "platform/win/codes.h"
#include "platform/win/windows/message.h"
#include "shell/windows/pointer.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"

LumoraApplication* the_application = nullptr;

namespace {

uintptr_t programInstance = 0;
bool starting = false;       // start_application makes the application
bool ownDesktop = false;     // the desktop was made with the controller

// Message 1000 to an idle client.
void idleMessage(CmObject& client)
{
    FMessage message(UController::kIdleMessage);
    client.handleMessage(message);
}

// A step of the main loop for the controller's nested loops, so that they take the
// accelerators and the exception frame of the main loop; the request to quit is put back for
// the loops around (the frame always quits with 0).
bool mainLoopStep()
{
    if (main_loop_step() != 0)
        return true;
    plat::win::post_quit_message(0);
    return false;
}

// The shell's part of the controller's construction: its windows and instance, the idle
// message, the loop step and the desktop.
void bindController(UController& controller)
{
    if (!starting)
        return;  // a controller of no program start
    controller.setWindowHandles(frame_window, mdi_client, programInstance);
    UControllerHooks hooks;
    hooks.idleTick = idleMessage;
    hooks.loopStep = mainLoopStep;
    controller.setHooks(std::move(hooks));
    if (gDesktop == nullptr) {
        new (std::nothrow) UDesktop;
        ownDesktop = gDesktop != nullptr;
    }
}

}  // namespace

CM_DEFINE_CLASS(LumoraApplication, 0);

LumoraApplication::LumoraApplication() : GApplication(0, nullptr)
{
    setName("Lumora");
}

LumoraApplication::~LumoraApplication() = default;

int32_t start_application(uintptr_t instance)
{
    programInstance = instance;
    install_pointer_polls();
    if (the_color_space == nullptr)
        new (std::nothrow) UColorSpace;
    static const bool registered = (add_controller_startup(&bindController), true);
    (void)registered;
    starting = true;
    the_application = new (std::nothrow) LumoraApplication;
    starting = false;
    if (the_application != nullptr)
        the_application->start();
    return 1;
}

void end_application()
{
    if (gDesktop != nullptr)
        gDesktop->closeAll();
    if (the_application != nullptr) {
        LumoraApplication* application = the_application;
        the_application = nullptr;
        application->release();
    }
    if (ownDesktop && gDesktop != nullptr)
        gDesktop->release();
    ownDesktop = false;
    if (the_color_space != nullptr)
        the_color_space->release();
    UScheme::makeCurrent(nullptr);
    programInstance = 0;
}

int32_t controller_idle()
{
    if (the_controller != nullptr)
        the_controller->idlePass();
    return 1;
}

void reset_colour_space()
{
    if (the_color_space != nullptr)
        the_color_space->release();
    new (std::nothrow) UColorSpace;
}

const char* get_track_text(int32_t n) { return track_text(n); }

void free_track_texts() { free_kept_block(kTrackTexts); }
