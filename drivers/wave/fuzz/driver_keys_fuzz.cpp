// Fuzz target of the registry entries through which the wave driver and the COM loader find a
// driver: the bytes are cut into records (a slot byte, a type byte, a length byte, that many
// bytes) stored as the "CLSID" values of the driver keys, as the class's InprocServer32 path
// and as a driver key's description. Then the driver module's and the settings store's key
// searches run, the COM server registers and unregisters the driver over what is stored
// (reading the stored server path), and the COM loader looks for the class's server with
// drive C: on an empty folder, so that no path it reads can load a module. Errors are fine;
// crashes, leaks and sanitizer reports are not.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "drivers/common/com_server.h"
#include "drivers/wave/settings_store.h"
#include "platform/base/module.h"
#include "platform/base/fuzz/fuzz_folder.h"
#include "platform/base/paths.h"
#include "platform/com/loader.h"
#include "platform/registry/registry.h"

namespace {

namespace reg = plat::reg;
namespace com = plat::com;

constexpr com::Guid kDriverId{0xE3186861, 0x3A74, 0x11D1, {0xAE, 0xF8, 0x00, 0x80, 0xAD, 0x15, 0x3F, 0x0C}};
constexpr const char* kServerKey = "CLSID\\{E3186861-3A74-11D1-AEF8-0080AD153F0C}\\InprocServer32";
constexpr const char* kDriverKeys[] = {"SOFTWARE\\DRAV\\First", "SOFTWARE\\DRAV\\Second", "SOFTWARE\\DRAV\\Third"};

void store(reg::KeyRef root, const std::string& key, const char* name, reg::Type type, const uint8_t* data,
           size_t size) {
    reg::KeyRef k;
    if (reg::create(root, key, reg::Access::ReadWrite, &k) != plat::Error::Success) return;
    reg::set(k, name, type, data, static_cast<uint32_t>(size));
    reg::close(k);
}

// The fuzz program's own file name: the module the server registers.
std::string program_name() {
    const auto path = plat::module_path(plat::program_module());
    if (!path) return {};
    return path->substr(path->find_last_of('\\') + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!reg::use_memory_store()) std::abort();
    static const std::string program = program_name();
    for (size_t i = 0; i + 3 <= size;) {
        const unsigned slot = data[i] % 5;
        const auto type = static_cast<reg::Type>(data[i + 1] % 5);
        const size_t length = std::min<size_t>(data[i + 2], size - i - 3);
        const uint8_t* bytes = data + i + 3;
        if (slot < 3)
            store(reg::local_machine, kDriverKeys[slot], "CLSID", type, bytes, length);
        else if (slot == 3)
            store(reg::classes_root, kServerKey, "", type, bytes, length);
        else
            store(reg::local_machine, kDriverKeys[0], "Description", type, bytes, length);
        i += 3 + length;
    }

    std::string keyPath;
    if (find_driver_key(kDriverId, &keyPath) == 0 && keyPath.rfind("software\\drav\\", 0) != 0) std::abort();
    WaveSettingsStore settings;
    settings.openDriverKey({}, kDriverId);

    const std::string folder = fuzz_folder::host_path("drive_c");
    ::mkdir(folder.c_str(), 0700);
    plat::fs::map_drive('C', folder);
    com::initialize();
    void* factory = nullptr;
    if (com::get_class_object(kDriverId, com::kIidUnknown, &factory) == com::kOk)
        static_cast<com::IUnknown*>(factory)->Release();
    com::uninitialize();
    plat::fs::reset_drive_map();
    fuzz_folder::remove_tree(folder);

    if (!program.empty()) {
        DravDriverRegistry::registerDriver(kDriverId, program.c_str(), "Fuzz", "Fuzz driver", "Both");
        DravDriverRegistry::unregisterDriver(kDriverId, program.c_str(), "Fuzz");
    }
    return 0;
}
