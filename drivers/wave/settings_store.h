#pragma once
// The driver's settings in the registry: a cursor that keeps a text path below its root
// (HKEY_LOCAL_MACHINE) and opens the key anew for every value it reads or writes, the port
// keys of both directions with their values, and the global options with their defaults
// and their option bits.
//
// Layout under the driver's key ("software\drav\<driver>", found by its "CLSID" value):
//   the option values; Inputs\MME_nnnn and Outputs\MME_nnnn (DirectSound ports: DS_nnnn),
//   one key per known device, numbered from 0000 and never renumbered: a device keeps the
//   first key whose identity (product id, manufacturer id, device name, channels in use)
//   is its own, and a new device gets the first free number.
//
// Every read checks presence, size and type; a value that is missing or damaged (wrong type,
// too large) is replaced by its default, and where the table of defaults says so the
// default is written back.

#include <cstdint>
#include <string>

#include "drivers/common/settings_store.h"
#include "drivers/wave/wave_devices.h"

// The driver's option word: the bits the engine uses are the engine interface's (kOpt* of
// wave_engine.h); this one is the store's own.
enum WaveOptionFlags : uint32_t {
    kOptSyncTest = 0x800,   // the configuration is to be tested
};

// Alert bits the user chose not to see again.
inline constexpr uint32_t kAlertInputsInactive = 0x1;
inline constexpr uint32_t kAlertOutputsInactive = 0x2;
inline constexpr uint32_t kAlertConfigChanged = 0x4;
inline constexpr uint32_t kAlertNeverTested = 0x8;

inline constexpr uint32_t kDefaultSampleRate = 44100;
inline constexpr uint32_t kDefaultSyncCapture = 3000;
inline constexpr int32_t kDefaultStartDelay = 15;   // ms
inline constexpr int32_t kMaxStartDelay = 50;       // ms

// The wave driver's own use of the key object: its port records and its option values.
class WaveSettingsStore : public SettingsStore {
public:
    // Port keys. A number with bit 0x80 set names a DirectSound port's key.
    bool findPortKey(uint16_t direction, const WavePortSettings& record, uint16_t& number);
    bool portKeyFor(uint16_t direction, WavePortSettings& record);
    // The identity values of the record's key (keyName) into the record.
    int readPortIdentity(uint16_t direction, WavePortSettings& record);
    int writePortIdentity(uint16_t direction, const WavePortSettings& record);
    // 1 read, -1 the key is missing, -2 the record has no key, 0 the record has no device.
    int readPortValues(uint16_t direction, WavePortSettings& record);
    int writePortValues(uint16_t direction, const WavePortSettings& record);
    int loadPortList(uint16_t direction, PortList& list);

    // Options. writeDefaults: write the defaults of values that are missing or damaged.
    uint32_t readOptions(const char* versionText, uint32_t& rate, uint32_t& syncCapture,
                         uint32_t& startDelay, bool writeDefaults);
    int writeOptions(uint32_t options, uint32_t rate, bool withRateAndDelayOff);
    uint32_t readSyncTest(bool writeDefaults);   // 0 or kOptSyncTest
    int writeSyncTest(uint32_t options, bool mark);

private:
    std::string portPath(uint16_t direction, const WavePortSettings& record) const;
};
