// The library entries of "Filterhost.Dll": the COM server's four, the module entry and the
// plug-in entry `main`.

#include "dxwrapper/dx_com_server.h"
#include "dxwrapper/dx_errors.h"
#include "platform/base/export.h"
#include "platform/base/module.h"

LUMISEL_EXPORT_C int lumisel_module_entry(void*, int reason)
{
    if (reason == plat::kModuleAttach) {
        dx_load_messages();
    } else if (reason == plat::kModuleDetach) {
        dx_free_messages();
    }
    return 1;
}

LUMISEL_EXPORT_C HResult DllGetClassObject(const Guid& clsid, const Guid& iid, void** out)
{
    return dx_get_class_object(clsid, iid, out);
}
LUMISEL_EXPORT_C HResult DllCanUnloadNow() { return dx_can_unload_now(); }
LUMISEL_EXPORT_C HResult DllRegisterServer() { return dx_register_server(); }
LUMISEL_EXPORT_C HResult DllUnregisterServer() { return dx_unregister_server(); }
