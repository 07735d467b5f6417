// The DirectSound driver's module "dravdx.dll": the COM server of its one class (the driver
// object), its module entry, its registration entries and its resources (texts and dialogs).

#include "drivers/common/com_server.h"
#include "drivers/dsound/dx_driver.h"
#include "drivers/dsound/dx_settings.h"
#include "drivers/dsound/dx_setup_dialog.h"
#include "platform/base/export.h"
#include "platform/base/module.h"
#include "platform/com/result.h"

namespace {

// The library's own handle: its texts, dialogs and version come from it.
plat::ModuleRef g_self;

com::HResult createDriver(com::IUnknown* outer, com::IUnknown** inner) {
    return dravdx::DxDriver::create(outer, inner, g_self);
}

const DriverClassEntry kClassTable[] = {{L"DRAV Direct Sound Driver", &dravdx::kClsidDravDx, createDriver, nullptr}};
constexpr int kClassCount = 1;

}  // namespace

LUMISEL_EXPORT_C int lumisel_module_entry(void* module, int reason) {
    if (reason == plat::kModuleAttach) {
        g_self = plat::module_from_entry_arg(module);
        dravdx::DxDriver::setSetupDialog([](dravdx::DxDriver& driver, plat::ModuleRef from, uintptr_t window,
                                            dravdx::PortList* lists, uint32_t* options) {
            return dravdx::runSetupDialog(driver, from, window, lists, options);
        });
        runStartupHooks(kClassTable, kClassCount, 1);
    } else if (reason == plat::kModuleDetach) {
        dravdx::DxDriver::setSetupDialog({});
        runStartupHooks(kClassTable, kClassCount, 0);
    }
    return 1;
}

LUMISEL_EXPORT_C com::HResult DllGetClassObject(const com::Guid& clsid, const com::Guid& iid, void** out) {
    return driverGetClassObject(kClassTable, kClassCount, clsid, iid, out);
}

LUMISEL_EXPORT_C com::HResult DllCanUnloadNow() { return driverCanUnloadNow(); }

LUMISEL_EXPORT_C plat::com::HResult DllRegisterServer() { return dravdx::dllRegisterServer(); }

LUMISEL_EXPORT_C plat::com::HResult DllUnregisterServer() { return dravdx::dllUnregisterServer(); }
