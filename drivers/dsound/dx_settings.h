#pragma once
// The DirectSound driver's registration and settings: the two registry entries by which the
// audio engine finds it, and under its own key ("software\drav\DRAV DirectX", found by its
// class identifier) the DirectSound switch, the version text, the sample rate, the alert word
// and, per direction, the stored port order and one subkey per device ("DS_nnnn" for
// DirectSound devices, "MME_nnnn" for wave devices) with that port's settings.

#include <cstdint>

#include "drivers/common/settings_store.h"
#include "drivers/dsound/port_record.h"
#include "platform/com/guid.h"

namespace dravdx {

// The driver's class identifier.
inline constexpr plat::com::Guid kClsidDravDx{0x6C3A1D52, 0x8E47, 0x4B19, {0x9A, 0x2E, 0x5D, 0x71, 0x0B, 0xC4, 0x38, 0xF6}};
inline constexpr const char* kDxModuleName = "dravdx.dll";
inline constexpr const char* kDxShortName = "DRAV DirectX";
inline constexpr const char* kDxDescription = "DRAV DirectX Driver";

// DirectSound switch bits of readDriverSettings.
inline constexpr uint32_t kDsOutputsOn = 0x1;
inline constexpr uint32_t kDsHardwareOnly = 0x2;

// The register and unregister routines (0 or -101..-105) and the exports over them (0, or a
// message box and -1).
int32_t registerDravDx();
int32_t unregisterDravDx();
int32_t dllRegisterServer();
int32_t dllUnregisterServer();

class DxSettingsStore : public SettingsStore {
public:
    // Opens the driver's key by its class identifier: 0 or a 0xFE31xxxx store error.
    int open();
    // The DirectSound switch bits (0: DirectSound off, the loader is disabled), the sample
    // rate; writes the defaults of missing values and creates "Inputs" and "Outputs".
    uint32_t readDriverSettings(const char* versionText, uint32_t& rate);
    int writeSampleRate(uint32_t rate);

    int readPortSettings(uint16_t direction, PortList& list);
    int writePortSettings(uint16_t direction, const DravPortRecord& record);
    bool findPortSubkey(uint16_t direction, const DravPortRecord& record, uint16_t& number);
    bool findOrAssignPortSubkey(uint16_t direction, DravPortRecord& record, uint16_t& number);
    int writePortIdentity(uint16_t direction, const DravPortRecord& record);
    // -1 no such subkey, 0 an empty name, 1 read (device index -1 below 1).
    int readPortIdentity(uint16_t direction, DravPortRecord& out, const char* subkeyName);

private:
    // Searches the numbers of one prefix: a match, or the first free number.
    bool searchPrefix(uint16_t direction, const DravPortRecord& record, const char* prefix, uint16_t& number);
    void readSettingsValues(uint16_t direction, DravPortRecord& record);
};

}  // namespace dravdx
