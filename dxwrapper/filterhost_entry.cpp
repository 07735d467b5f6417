// The library entries of "Filterhost.Dll": the plug-in entry `main`, the COM server's four,
// and the window procedure ORBWndProc. The kit owns the module entry, so the message table
// is loaded and freed with the library's static objects.

#include "dxwrapper/dx_com_server.h"
#include "dxwrapper/dx_errors.h"
#include "dxwrapper/dx_plugin.h"
#include "platform/base/export.h"
#include "platform/win/codes.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/message.h"

namespace {

struct LibraryLife {
    LibraryLife() { dx_load_messages(); }
    ~LibraryLife()
    {
        dx_delete_graph_host();
        dx_free_messages();
    }
} g_life;

}  // namespace

LUMISEL_PLUGIN_ENTRY(OrbPluginRecord*, filterhost_main, (OrbHostCallback host, uint8_t* classId))
{
    return dx_filterhost_main(host, classId);
}

LUMISEL_EXPORT_C HResult DllGetClassObject(const Guid& clsid, const Guid& iid, void** out)
{
    return dx_get_class_object(clsid, iid, out);
}
LUMISEL_EXPORT_C HResult DllCanUnloadNow() { return dx_can_unload_now(); }
LUMISEL_EXPORT_C HResult DllRegisterServer() { return dx_register_server(); }
LUMISEL_EXPORT_C HResult DllUnregisterServer() { return dx_unregister_server(); }

LUMISEL_EXPORT_C intptr_t ORBWndProc(uint32_t window, uint32_t message, uintptr_t wp, intptr_t lp)
{
    if (message == plat::win::Msg::Destroy) {
        plat::win::post_quit_message(0);
        return 0;
    }
    return plat::win::default_window_proc(plat::win::WinId{window}, message, wp, lp);
}
