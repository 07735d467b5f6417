#pragma once
// What the DirectSound driver's settings fuzz targets share: the registry the set-up leaves
// (the driver's entry and class), and the writer that turns the fuzz bytes into stored values.
// The bytes are cut into records of (value number, type byte, length byte, that many bytes);
// each value is set under the driver's key, its "Outputs" key or one of the given port subkeys.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace dravdx::fuzzing {

// Replaces the process's registry with one that holds only the driver's entry and class, as
// the set-up leaves them; false when a key or value could not be written.
inline bool useRegisteredStore() {
    namespace reg = plat::reg;
    if (!reg::use_memory_store()) return false;
    auto text = [](std::string_view path, std::string_view name, std::string_view value) {
        reg::KeyRef k;
        if (reg::create(reg::local_machine, path, reg::Access::ReadWrite, &k) != plat::Error::Success) return false;
        const bool set = reg::set(k, name, reg::Type::Text, value.data(), static_cast<uint32_t>(value.size())) ==
                         plat::Error::Success;
        reg::close(k);
        return set;
    };
    return text("SOFTWARE\\DRAV\\DRAV DirectX", "CLSID", "{6C3A1D52-8E47-4B19-9A2E-5D710BC438F6}") &&
           text("Software\\Classes\\CLSID\\{6C3A1D52-8E47-4B19-9A2E-5D710BC438F6}\\InprocServer32", "",
                "c:\\dravdx.dll");
}

// The value names the driver reads: its own, then its lists', then each port's.
inline constexpr const char* kValueNames[] = {"Direct Sound", "Version", "SampleRate", "Alert",
                                              "DSOUND Ports", "MME Ports", "Audio Buffer", "Last Port",
                                              "GUID", "Product ID", "Manufacture ID", "Device Name", "Status",
                                              "Audio Channel", "Buffersize [Sample]", "Latency", "Alias Name"};
inline constexpr size_t kFirstListValue = 4;
inline constexpr size_t kFirstPortValue = 8;

inline void writeSettingsValues(const std::string& driverKey, std::span<const char* const> portKeys,
                                const uint8_t* data, size_t size) {
    constexpr size_t names = std::size(kValueNames);
    for (size_t i = 0; i + 4 <= size;) {
        const size_t which = data[i] % names;
        const auto type = static_cast<plat::reg::Type>(data[i + 1] % 5);
        const size_t length = std::min<size_t>(data[i + 2], size - i - 4);
        std::string path = driverKey;
        if (which >= kFirstPortValue) path += std::string("\\") + portKeys[data[i + 3] % portKeys.size()];
        else if (which >= kFirstListValue) path += "\\Outputs";
        plat::reg::KeyRef k;
        if (plat::reg::create(plat::reg::local_machine, path, plat::reg::Access::ReadWrite, &k) ==
            plat::Error::Success) {
            plat::reg::set(k, kValueNames[which], type, data + i + 4, static_cast<uint32_t>(length));
            plat::reg::close(k);
        }
        i += 4 + length;
    }
}

}  // namespace dravdx::fuzzing
