#pragma once
// The DirectSound driver's port lists: the DirectSound output devices, enumerated, completed
// from their stored settings and put into the order the user stored, with an active port and
// the sync reference chosen, a few rules for particular cards, and the check of the settings'
// version against the driver's own.

#include <cstdint>
#include <memory>

#include "drivers/dsound/block_manager.h"
#include "drivers/dsound/ds_library.h"
#include "drivers/dsound/dx_settings.h"
#include "drivers/dsound/port_record.h"

namespace dravdx {

// Option bits of the driver's options word.
inline constexpr uint32_t kOptDsOutputs = 0x1;
inline constexpr uint32_t kOptHardwareOnly = 0x2;
inline constexpr uint32_t kOptCardBuffers = 0x4;
inline constexpr uint32_t kOptCardSb = 0x8;
inline constexpr uint32_t kOptInputsReference = 0x20;
inline constexpr uint32_t kOptNoCardRules = 0x80;
inline constexpr uint32_t kOptBlockFlag = 0x100;

inline constexpr uint16_t kStreamCapacity = 32;
inline constexpr uint32_t kErrReorderNoMemory = 0xFE1F0001;

class DxPortLists {
public:
    explicit DxPortLists(DxSettingsStore& store) : store_(store) {}

    int32_t setUpPorts(const char* versionText);
    int32_t applyStoredOrder(PortList* list);
    int32_t storePortOrder(PortList* list, bool mayActivate);
    int ensureActivePort(PortList* list, bool mayActivate);
    void markSyncReference(PortList* inputList, PortList* outputList);
    void applyCardQuirks(PortList* list);
    int checkSettingsVersion(const char* ownVersion);

    // The four lists (wave inputs, wave outputs, DirectSound outputs, DirectSound inputs); only
    // the third is filled.
    PortList lists[4];
    PortList* coreInputs = nullptr;
    PortList* coreOutputs = nullptr;
    uint32_t options = 0;
    uint32_t sampleRate = 44100;
    std::unique_ptr<DsEnumerator> enumerator;
    std::unique_ptr<BlockManager> blockManager;

private:
    DxSettingsStore& store_;
};

}  // namespace dravdx
