// The module "dravmm32.dll": the wave-device driver for the older systems, which dravmme.dll
// loads from its own folder there and hands every class request to. The same driver object,
// core, dialogs and texts as dravmme.dll, over the 16-bit engine "dravmm16.dll" beside it,
// reached through the thunk. No registration, no single-instance lock, no engine of its own.

#include <cfenv>
#include <string>

#include "drivers/common/com_server.h"
#include "drivers/wave/dravmme_driver.h"
#include "drivers/wave/module_services.h"
#include "drivers/wave/thunk.h"
#include "platform/base/export.h"
#include "platform/base/module.h"
#include "platform/base/system.h"

namespace {

constexpr const char* kEngineFile = "dravmm16.dll";
constexpr size_t kPathBytes = 260;

struct ModuleState {
    plat::ModuleRef self;
    uint32_t platformId = 1;   // until the system's version is known
} g_module;

DravMmeModuleServices g_services(thunkEngine, &g_module.self);

com::HResult createDriver(com::IUnknown* outer, com::IUnknown** inner) {
    return DravMmeDriver::create(outer, inner, g_services);
}

const DriverClassEntry kClassTable[] = {{L"DRAV Multimedia Driver", &kClsidDravMme, createDriver, nullptr}};
constexpr int kClassCount = 1;

}  // namespace

// The loader sends no thread notifications, so there are none to turn off.
LUMISEL_EXPORT_C int lumisel_module_entry(void* module, int reason) {
    if (reason != plat::kModuleAttach && reason != plat::kModuleDetach) return 1;
    const plat::ModuleRef self = plat::module_from_entry_arg(module);
    std::string own = plat::module_path(self).value_or("");
    if (own.size() > kPathBytes - 1) own.resize(kPathBytes - 1);
    const std::string engine = own.substr(0, own.rfind('\\') + 1) + kEngineFile;
    if (reason == plat::kModuleAttach) {
        if (thunk_connect(kThunkDataName, engine.c_str(), own.c_str(), self, 1) == 0) return 0;
        std::fesetenv(FE_DFL_ENV);
        g_module.platformId = uint32_t(plat::sys::os_info().platform_id);
        g_module.self = self;
        runStartupHooks(kClassTable, kClassCount, 1);
        return 1;
    }
    if (thunk_connect(kThunkDataName, engine.c_str(), own.c_str(), self, 0) == 0) return 0;
    runStartupHooks(kClassTable, kClassCount, 0);
    g_services.test = nullptr;
    return 1;
}

LUMISEL_EXPORT_C com::HResult DllGetClassObject(const com::Guid& clsid, const com::Guid& iid, void** out) {
    return driverGetClassObject(kClassTable, kClassCount, clsid, iid, out);
}

LUMISEL_EXPORT_C com::HResult DllCanUnloadNow() { return driverCanUnloadNow(); }
