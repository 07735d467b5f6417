// The DirectSound driver's module "dravdx.dll": its registration entries and its resources
// (texts and dialogs). The driver object and its class factory are not served yet.

#include "drivers/dsound/dx_settings.h"
#include "platform/base/export.h"
#include "platform/com/result.h"

LUMISEL_EXPORT_C plat::com::HResult DllRegisterServer() { return dravdx::dllRegisterServer(); }

LUMISEL_EXPORT_C plat::com::HResult DllUnregisterServer() { return dravdx::dllUnregisterServer(); }
