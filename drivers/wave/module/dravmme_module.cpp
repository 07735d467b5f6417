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
constexpr uint32_t kErrStoreNoBase = 0xFE310300;
constexpr uint32_t kErrStoreNoClass = 0xFE310301;

class ModuleServices final : public DravMmeServices {
public:
    // Tests put a fake engine and preset port lists in place (dravmme_use_test_backend); the
    // driver key and the values written stay this module's own. A test backend without an
    // engine gets the module's own.
    DravMmeServices* test = nullptr;

    const WaveEngine* engine() override {
        const WaveEngine* e = test ? test->engine() : nullptr;
        return e ? e : mmeEngine();
    }

    uint32_t openDriverKey() override {
        registryBootstrap(plat::com::format_guid(kClsidDravMme).c_str());
        const uint32_t e = find_driver_key(kClsidDravMme, &keyPath_);
        return e == 0 ? 0 : e == kStoreBaseMissing ? kErrStoreNoBase : kErrStoreNoClass;
    }

    // The options from the driver's key and the two port lists: devices, stored settings and
    // order, the preset that fits, the sync reference and every port probed.
    uint32_t loadConfiguration(DravMmeConfiguration& config, PortList lists[kPortListCount]) override {
        if (test) return test->loadConfiguration(config, lists);
        if (const int e = store_.openDriverKey(reg::local_machine, kClsidDravMme); e != 0) return static_cast<uint32_t>(e);
        uint32_t high = 0, low = 0;
        char version[32];
        moduleVersion(&high, &low, version);
        return ::loadConfiguration(store_, version, config, lists);
    }
    void freePortLists(PortList lists[kPortListCount]) override {
        if (test) return test->freePortLists(lists);
        for (int i = 0; i < kPortListCount; ++i) {
            delete[] lists[i].records;
            lists[i] = PortList{};
        }
    }
    void writeOptions(int32_t options, int32_t rate) override {
        if (test) return test->writeOptions(options, rate);
        if (!store_.path.empty()) store_.writeOptions(uint32_t(options), uint32_t(rate), true);
    }
    void writeSyncTest(int32_t setupStatus, bool oneShot) override {
        const uint8_t value = uint8_t((setupStatus & 0x800) ? 1 : 0) | uint8_t(oneShot ? 2 : 0);
        reg::KeyRef k;
        if (keyPath_.empty() || reg::create(reg::local_machine, keyPath_, reg::Access::ReadWrite, &k) != plat::Error::Success)
            return;
        reg::set(k, "Sync Test", reg::Type::Binary, &value, 1);
        reg::close(k);
    }
    void writeAlert(int32_t alert) override {
        reg::KeyRef k;
        if (keyPath_.empty() || reg::create(reg::local_machine, keyPath_, reg::Access::ReadWrite, &k) != plat::Error::Success)
            return;
        const uint32_t value = static_cast<uint32_t>(alert);
        reg::set(k, "Alert", reg::Type::Dword, &value, 4);
        reg::close(k);
    }
    void moduleVersion(uint32_t* high, uint32_t* low, char text[32]) override;
    void messageBox(uint32_t owner, const char* text, const char* caption) override {
        if (test) return test->messageBox(owner, text, caption);
        plat::win::message_box(plat::win::WinId{owner}, text, caption, 0);
    }
    // The dialogs set the simulation marks of the driver's dialog word themselves.
    int32_t runSetupDialog(DravMmeDriver& driver, PortList* lists, int32_t* options, int32_t* rate,
                           int32_t* dialogWord) override {
        return test ? test->runSetupDialog(driver, lists, options, rate, dialogWord)
                    : ::runSetupDialog(driver, lists, options, rate);
    }
    int32_t runAdvancedOptions(DravMmeDriver& driver, PortList* lists, int32_t* options, int32_t* rate) override {
        return test ? test->runAdvancedOptions(driver, lists, options, rate)
                    : ::runAdvancedOptions(driver, lists, options, rate);
    }
    void savePortList(const PortList& list, bool withOrder) override {
        if (test) return test->savePortList(list, withOrder);
        if (store_.path.empty() || !list.records) return;
        if (withOrder) {
            PortList ordered = list;
            saveListOrder(store_, ordered, true);
            return;
        }
        for (uint16_t i = 0; i < list.count; ++i) store_.writePortValues(list.direction, list.records[i]);
    }
    plat::ModuleRef textModule() override;
    SelfTest& selfTest() override { return test ? test->selfTest() : ownTest_; }
    // Stores that no named preset is current: the preset key's default value goes.
    void markPresetCustom() override {
        if (test) return test->markPresetCustom();
        PresetList none{};
        storeCurrentPresetName(&none);
    }
    std::string currentPresetName() override {
        if (test) return test->currentPresetName();
        char name[kPresetNameBytes];
        return readCurrentPresetName(name, sizeof name) == 0 ? name : "";
    }
    void restorePreset(const std::string& name) override {
        if (test) return test->restorePreset(name);
        restoreCurrentPreset(name.empty() ? nullptr : name.c_str());
    }
    int32_t runDetectionDialog(DravMmeDriver& driver, uint32_t parent, WavePortSettings& port, int32_t rate) override {
        if (test) return test->runDetectionDialog(driver, parent, port, rate);
        int32_t found = -1;
        ::runDetectionDialog(driver.core(), driver.texts(), parent, port, rate, &found);
        return found;
    }

private:
    ConfigurationTest ownTest_;
    std::string keyPath_;
    SettingsStore store_;
};

ModuleServices g_services;

com::HResult createDriver(com::IUnknown* outer, com::IUnknown** inner) {
    return DravMmeDriver::create(outer, inner, g_services);
}

const DriverClassEntry kClassTable[] = {{L"DRAV Multimedia Driver", &kClsidDravMme, createDriver, nullptr}};
constexpr int kClassCount = 1;

struct ModuleState {
    plat::NamedMutex mutex;
    bool win9x = false;
    plat::ModuleRef self;
    plat::ModuleRef older;   // dravmm32.dll on the 9x kind
    com::GetClassObjectEntry olderGetClassObject = nullptr;
    com::CanUnloadNowEntry olderCanUnloadNow = nullptr;
    uint32_t platformId = 1;
} g_module;

// Loads "dravmm32.dll" from this module's folder: 0, -1 without the file, -2 without its entries.
int loadOlderBuild() {
    const auto own = plat::module_path(g_module.self);
    if (!own) return -1;
    const std::string path = own->substr(0, own->rfind('\\') + 1) + "dravmm32.dll";
    g_module.older = plat::load_module(path);
    if (!g_module.older) return -1;
    g_module.olderGetClassObject =
        reinterpret_cast<com::GetClassObjectEntry>(plat::module_symbol(g_module.older, com::kGetClassObjectName));
    g_module.olderCanUnloadNow =
        reinterpret_cast<com::CanUnloadNowEntry>(plat::module_symbol(g_module.older, com::kCanUnloadNowName));
    return g_module.olderGetClassObject && g_module.olderCanUnloadNow ? 0 : -2;
}

void showFailure(const char* format, int32_t code) {
    char text[64];
    std::snprintf(text, sizeof text, format, code);
    plat::win::message_box(plat::win::WinId{}, text, kDescription, 0);
}

}  // namespace

plat::ModuleRef ModuleServices::textModule() { return test ? test->textModule() : g_module.self; }

void ModuleServices::moduleVersion(uint32_t* high, uint32_t* low, char text[32]) {
    plat::VersionRecord record;
    *high = *low = 0;
    text[0] = '\0';
    if (plat::VersionRecord::of_module(g_module.self, &record) != plat::ModuleStatus::Ok) return;
    *high = record.fixed().file_ms;
    *low = record.fixed().file_ls;
    if (record.translations().empty()) return;
    char path[64];
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04X%04X\\FileVersion", record.translations()[0].language,
                  record.translations()[0].code_page);
    if (const std::string* v = record.text(path)) {
        std::strncpy(text, v->c_str(), 31);
        text[31] = '\0';
    }
}

LUMISEL_EXPORT_C int lumisel_module_entry(void* module, int reason) {
    if (reason == plat::kModuleAttach) {
        if (plat::NamedMutex::create_owned(kMutexName, g_module.mutex) == plat::Error::AlreadyExists) {
            plat::win::message_box(plat::win::WinId{}, "DRAVMME.DLL is already running !", kShortName, 0);
            return 0;
        }
        g_module.self = plat::module_from_entry_arg(module);
        const plat::sys::OsInfo os = plat::sys::os_info();
        if (os.kind == plat::sys::OsKind::Win9x) {
            if (os.major < 4) return g_module.mutex.release(), 0;
            g_module.win9x = true;
            if (loadOlderBuild() != 0) {
                g_module.mutex.release();
                return 0;
            }
            return 1;
        }
        g_module.platformId = os.platform_id;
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

LUMISEL_EXPORT_C com::HResult DllGetClassObject(const com::Guid& clsid, const com::Guid& iid, void** out) {
    if (g_module.win9x) return g_module.olderGetClassObject(clsid, iid, out);
    return driverGetClassObject(kClassTable, kClassCount, clsid, iid, out);
}

LUMISEL_EXPORT_C com::HResult DllCanUnloadNow() {
    if (g_module.win9x) return g_module.olderCanUnloadNow();
    return driverCanUnloadNow();
}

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
    if (!responder) return setErrorDialogResponder({});
    setErrorDialogResponder([responder](plat::win::WinId dlg, int number) { responder(dlg.v, number); });
}
