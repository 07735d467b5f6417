// The toolkit's steps of the controller's start-up, which the core runs without knowing them.

#include "framework/core/controller.h"
#include "framework/ui/drawing/resources.h"
#include "platform/base/module.h"

namespace {

// Resources made without a loader come from the program's own module.
void useProgramModule(UController&)
{
    UResLoader::defaultLoader().setInstance(plat::program_module());
}

[[maybe_unused]] const bool registered = (add_controller_startup(&useProgramModule), true);

}  // namespace
