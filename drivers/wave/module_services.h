#pragma once
// The services a wave driver module gives its driver objects: the engine, the driver's key and
// configuration in the registry, the message boxes, the dialogs and the presets. Both builds of
// the driver use it; each names its own engine and its own module (texts, version).

#include <cstdint>
#include <string>

#include "drivers/wave/configuration_test.h"
#include "drivers/wave/driver_services.h"
#include "drivers/wave/settings_store.h"
#include "platform/base/module.h"

class DravMmeModuleServices final : public DravMmeServices {
public:
    // `ownEngine` answers the module's engine; `self` is where the module keeps its handle.
    DravMmeModuleServices(const WaveEngine* (*ownEngine)(), const plat::ModuleRef* self)
        : ownEngine_(ownEngine), self_(self) {}

    // Tests put a fake engine and preset port lists in place; the driver key and the values
    // written stay this module's own. A test backend without an engine gets the module's own.
    DravMmeServices* test = nullptr;

    const WaveEngine* engine() override;
    uint32_t openDriverKey() override;
    // The options from the driver's key and the two port lists: devices, stored settings and
    // order, the preset that fits, the sync reference and every port probed.
    uint32_t loadConfiguration(DravMmeConfiguration& config, PortList lists[kPortListCount]) override;
    void freePortLists(PortList lists[kPortListCount]) override;
    void writeOptions(int32_t options, int32_t rate) override;
    void writeSyncTest(int32_t setupStatus, bool oneShot) override;
    void writeAlert(int32_t alert) override;
    void moduleVersion(uint32_t* high, uint32_t* low, char text[32]) override;
    void messageBox(uint32_t owner, const char* text, const char* caption) override;
    // The dialogs set the simulation marks of the driver's dialog word themselves.
    int32_t runSetupDialog(DravMmeDriver& driver, PortList* lists, int32_t* options, int32_t* rate,
                           int32_t* dialogWord) override;
    int32_t runAdvancedOptions(DravMmeDriver& driver, PortList* lists, int32_t* options, int32_t* rate) override;
    void savePortList(const PortList& list, bool withOrder) override;
    plat::ModuleRef textModule() override;
    SelfTest& selfTest() override;
    // Stores that no named preset is current: the preset key's default value goes.
    void markPresetCustom() override;
    std::string currentPresetName() override;
    void restorePreset(const std::string& name) override;
    int32_t runDetectionDialog(DravMmeDriver& driver, uint32_t parent, WavePortSettings& port, int32_t rate) override;

private:
    const WaveEngine* (*ownEngine_)();
    const plat::ModuleRef* self_;
    ConfigurationTest ownTest_;
    std::string keyPath_;
    WaveSettingsStore store_;
};
