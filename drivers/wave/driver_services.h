#pragma once
// What the wave driver object asks of its surroundings: the wave engine, the settings store
// on the driver's key, the stored configuration with its port lists, the module's version
// and the message boxes. The module serves it for real; tests give their own, with a fake
// engine and preset settings, so that the driver runs without a sound card.

#include <cstdint>
#include <string>

#include "drivers/common/port_settings.h"
#include "drivers/common/wave_engine.h"
#include "drivers/wave/self_test.h"
#include "platform/base/module.h"

struct DravMmeConfiguration {
    int32_t options = 0;        // the option word
    int32_t rate = 44100;       // "SampleRate"
    int32_t captureWindow = 3000;  // "Sync Capture", ms
    int32_t startDelay = 15;    // "Start Delay", ms
    int32_t setupStatus = 0;    // 0x800 untested, 0x1000 new, 0x2000 changed
    int32_t alert = 0;          // "Alert" bits
};

class DravMmeDriver;

inline constexpr int kPortListCount = 4;  // 0 outputs, 1 inputs, 2 and 3 unused here

class DravMmeServices {
public:
    virtual const WaveEngine* engine() = 0;
    // Finds the driver's key (the subkey of "software\drav" whose "CLSID" is the driver's);
    // 0, or the store's error.
    virtual uint32_t openDriverKey() = 0;
    // The stored configuration and the two port lists in their stored order; 0 or an error.
    virtual uint32_t loadConfiguration(DravMmeConfiguration& config, PortList lists[kPortListCount]) = 0;
    virtual void freePortLists(PortList lists[kPortListCount]) = 0;
    virtual void writeOptions(int32_t options, int32_t rate) = 0;
    // "Sync Test": bit 0 untested; the one-shot mark skips the untested prompt at the next start.
    virtual void writeSyncTest(int32_t setupStatus, bool oneShot) = 0;
    virtual void writeAlert(int32_t alert) = 0;
    // The module file's version: high and low 32 bits and the "FileVersion" text.
    virtual void moduleVersion(uint32_t* high, uint32_t* low, char text[32]) = 0;
    virtual void messageBox(uint32_t owner, const char* text, const char* caption) = 0;
    // The setup dialog over working copies: 4 cancel, 5 OK, 6 advanced, anything else: it
    // could not be shown. It may set the dialog word's simulation marks (0x4000 run, 0x8000
    // passed).
    virtual int32_t runSetupDialog(DravMmeDriver& driver, PortList lists[kPortListCount], int32_t* options,
                                   int32_t* rate, int32_t* dialogWord) = 0;
    // The advanced options over the same copies: 2 apply, 1 keep and show the setup again,
    // below 1 cancel this pass.
    virtual int32_t runAdvancedOptions(DravMmeDriver& driver, PortList lists[kPortListCount], int32_t* options,
                                       int32_t* rate) = 0;
    // Stores a list's ports: with their order, or each port's settings alone.
    virtual void savePortList(const PortList& list, bool withOrder) = 0;
    // The configuration test and its prompts.
    virtual SelfTest& selfTest() = 0;
    // Makes "Custom" the current preset and stores that at once.
    virtual void markPresetCustom() = 0;
    // The buffer-size detection of a port at a rate: 0 when a size was found, which is then
    // the record's entry for the rate; nonzero when none was (the record keeps its size).
    virtual int32_t runDetectionDialog(DravMmeDriver& driver, uint32_t parent, WavePortSettings& port, int32_t rate) = 0;
    // The current preset's name ("" for "Custom"), and making a named one (or "Custom") current
    // again after a cancelled setup.
    virtual std::string currentPresetName() = 0;
    virtual void restorePreset(const std::string& name) = 0;
    // The module the driver's texts and dialogs come from; none: English texts in boxes.
    virtual plat::ModuleRef textModule() { return {}; }

protected:
    ~DravMmeServices() = default;
};
