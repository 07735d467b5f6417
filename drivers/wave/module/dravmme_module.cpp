// The module "dravmme.dll": the COM server entries of the wave-device driver, its module
// entry (one process at a time, the older build's hand-over), its registration, and the
// services its driver objects use.

#include <cstring>
#include <string>

#include "drivers/common/com_server.h"
#include "drivers/common/test_dialogs.h"
#include "drivers/wave/configuration_test.h"
#include "drivers/wave/dravmme_driver.h"
#include "drivers/wave/mme_engine.h"
#include "drivers/wave/module_services.h"
#include "drivers/wave/port_configuration.h"
#include "drivers/wave/settings_store.h"
#include "drivers/wave/setup_dialogs.h"
#include "drivers/wave/wave_devices.h"
#include "platform/base/export.h"
#include "platform/base/module.h"
#include "platform/base/sync.h"
#include "platform/base/system.h"
#include "platform/registry/registry.h"
#include "platform/win/dialogs/message_box.h"

namespace reg = plat::reg;

namespace {

constexpr const char* kModuleName = "dravmme.dll";
constexpr const char* kShortName = "DRAV Multimedia";
constexpr const char* kDescription = "DRAV Multimedia Driver";
constexpr const char* kMutexName = "dravmme_mutex";

// One instance serves the whole module. win9x is settled once at attach, and from then on it
// decides whether the exported COM entries answer themselves or pass the call to the older build.
struct ModuleState {
    plat::NamedMutex mutex;
    bool win9x = false;
    plat::ModuleRef self;
    plat::ModuleRef older;   // dravmm32.dll on the 9x kind
    com::GetClassObjectEntry olderGetClassObject = nullptr;
    com::CanUnloadNowEntry olderCanUnloadNow = nullptr;
    uint32_t platformId = 1;
} g_module;

// Takes the address of g_module.self and not its value, because the handle is filled in only at
// attach, long after this object is constructed.
DravMmeModuleServices g_services(mmeEngine, &g_module.self);

com::HResult createDriver(com::IUnknown* outer, com::IUnknown** inner) {
    return DravMmeDriver::create(outer, inner, g_services);
}

const DriverClassEntry kClassTable[] = {{L"DRAV Multimedia Driver", &kClsidDravMme, createDriver, nullptr}};
// Must equal the number of rows in kClassTable; the startup hooks and the class lookup are given
// both together.
constexpr int kClassCount = 1;


// Loads "dravmm32.dll" from this module's folder: 0, -1 without the file, -2 without its entries.
int loadOlderBuild() {
    const auto own = plat::module_path(g_module.self);
    if (!own) return -1;
    // Keeps the folder with its backslash and swaps the file name: "C:\X\dravmme.dll" gives
    // "C:\X\dravmm32.dll". Without a backslash rfind gives npos, npos + 1 wraps to 0, and the bare
    // file name is left.
    const std::string path = own->substr(0, own->rfind('\\') + 1) + "dravmm32.dll";
    g_module.older = plat::load_module(path);
    if (!g_module.older) return -1;
    g_module.olderGetClassObject =
        reinterpret_cast<com::GetClassObjectEntry>(plat::module_symbol(g_module.older, com::kGetClassObjectName));
    g_module.olderCanUnloadNow =
        reinterpret_cast<com::CanUnloadNowEntry>(plat::module_symbol(g_module.older, com::kCanUnloadNowName));
    // Both entries are required, since the exports below call them without a null check.
    return g_module.olderGetClassObject && g_module.olderCanUnloadNow ? 0 : -2;
}

// `format` must hold exactly one %d. The text is cut at 63 characters.
void showFailure(const char* format, int32_t code) {
    char text[64];
    std::snprintf(text, sizeof text, format, code);
    plat::win::message_box(plat::win::WinId{}, text, kDescription, 0);
}

}  // namespace

// Answering 0 at attach makes the load fail, so each refusal after the mutex was obtained releases
// it first; otherwise a later attempt would find the name still taken. Detach undoes only what the
// chosen branch of attach has set up.
LUMISEL_EXPORT_C int lumisel_module_entry(void* module, int reason) {
    if (reason == plat::kModuleAttach) {
        // Only AlreadyExists refuses the load; another error from creating the mutex does not stop
        // it.
        if (plat::NamedMutex::create_owned(kMutexName, g_module.mutex) == plat::Error::AlreadyExists) {
            plat::win::message_box(plat::win::WinId{}, "DRAVMME.DLL is already running !", kShortName, 0);
            return 0;
        }
        // Has to precede loadOlderBuild, which derives the folder from this handle.
        g_module.self = plat::module_from_entry_arg(module);
        const plat::sys::OsInfo os = plat::sys::os_info();
        if (os.kind == plat::sys::OsKind::Win9x) {
            // The comma expression releases the mutex and then answers 0.
            if (os.major < 4) return g_module.mutex.release(), 0;
            g_module.win9x = true;
            if (loadOlderBuild() != 0) {
                g_module.mutex.release();
                return 0;
            }
            // Leaves before the engine and the startup hooks: on this branch the older build does
            // the work, and detach skips both in the same way.
            return 1;
        }
        g_module.platformId = os.platform_id;
        // The engine comes up before the hooks run with 1; detach runs them with 0 before it shuts
        // the engine down, so the hooks find the engine initialised both times.
        if (WE_initialise() != 0) {
            g_module.mutex.release();
            return 0;
        }
        runStartupHooks(kClassTable, kClassCount, 1);
        return 1;
    }
    if (reason == plat::kModuleDetach) {
        g_module.mutex.release();
        if (g_module.win9x) {
            if (g_module.older) plat::free_module(g_module.older);
            // Handle and entry pointers are cleared together, so no pointer into the freed module
            // stays behind.
            g_module.older = {};
            g_module.olderGetClassObject = nullptr;
            g_module.olderCanUnloadNow = nullptr;
        } else {
            runStartupHooks(kClassTable, kClassCount, 0);
            WE_shutdown();
        }
        g_services.test = nullptr;
    }
    return 1;
}

// The pointer is called unchecked: win9x stays set after a successful attach only if
// loadOlderBuild found both entries.
LUMISEL_EXPORT_C com::HResult DllGetClassObject(const com::Guid& clsid, const com::Guid& iid, void** out) {
    if (g_module.win9x) return g_module.olderGetClassObject(clsid, iid, out);
    return driverGetClassObject(kClassTable, kClassCount, clsid, iid, out);
}

LUMISEL_EXPORT_C com::HResult DllCanUnloadNow() {
    if (g_module.win9x) return g_module.olderCanUnloadNow();
    return driverCanUnloadNow();
}

// Any nonzero registry result is shown to the user with its number and reaches the caller as plain
// -1, so the detail is in the message box only.
LUMISEL_EXPORT_C com::HResult DllRegisterServer() {
    const int32_t r = DravDriverRegistry::registerDriver(kClsidDravMme, kModuleName, kShortName, kDescription, "Apartment");
    if (r == 0) return 0;
    showFailure("Register Server failed ! (%d)", r);
    return -1;
}

LUMISEL_EXPORT_C com::HResult DllUnregisterServer() {
    const int32_t r = DravDriverRegistry::unregisterDriver(kClsidDravMme, kModuleName, kShortName);
    if (r == 0) return 0;
    showFailure("Unregister Server failed ! (%d)", r);
    return -1;
}

// Test seam: the engine, configuration, message boxes and setup dialog of driver objects
// come from `backend` (null: the module's own).
LUMISEL_EXPORT_C void dravmme_use_test_backend(DravMmeServices* backend) { g_services.test = backend; }

// Test seam: sees each error or alert dialog of this module once it is filled, and may answer
// it by posting a command to it (null: nobody answers).
LUMISEL_EXPORT_C void dravmme_set_dialog_responder(void (*responder)(uint32_t dlg, int number)) {
    // Null is handled apart because the lambda below would otherwise wrap a null pointer and call
    // it at the next dialog.
    if (!responder) return setErrorDialogResponder({});
    setErrorDialogResponder([responder](plat::win::WinId dlg, int number) { responder(dlg.v, number); });
}
