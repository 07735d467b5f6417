#pragma once
// The port lists as the driver opens them (devices enumerated, stored settings read, the
// stored order restored, new or changed hardware noticed), their order written back, the
// sync reference, and the presets: named snapshots of both lists and the option switches.
//
// Presets live under local machine\software\DRAV\Drav Multimedia Preferences: its default
// value names the current preset (missing or shorter than 2 bytes: "Custom"), and each
// preset is a subkey with the byte "Usage" (0 user, 1 factory, 2 factory global), the option
// switches, and Inputs and Outputs with an order value and port keys laid out as under the
// driver's key. An order value holds one byte per port in list order: the number of its port
// key, plus 0x80 for a DirectSound port; bit 0x40 is ignored when read.

#include <cstdint>

#include "drivers/common/port_settings.h"
#include "drivers/wave/driver_services.h"
#include "drivers/wave/settings_store.h"

inline constexpr const char* kPreferencesPath = "software\\DRAV\\Drav Multimedia Preferences";
inline constexpr const char* kCustomPresetName = "Custom";
inline constexpr int kPresetNameBytes = 130;
inline constexpr int kMaxOrderBytes = 64;

inline constexpr uint32_t kErrNoEnumerator = 0xFE1E0001;
inline constexpr uint32_t kErrNoOutputDevice = 0xFE1E0600;
inline constexpr uint32_t kErrNoReorderMemory = 0xFE1F0001;

// Setup status bits of a loaded configuration.
inline constexpr int32_t kSetupStatusUntested = 0x800;
inline constexpr int32_t kSetupStatusNew = 0x1000;
inline constexpr int32_t kSetupStatusChanged = 0x2000;

// The option switches a preset keeps.
inline constexpr int32_t kPresetOptionMask = 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x200;

struct PresetEntry {
    int32_t index;
    uint8_t usage;      // 0 user, 1 factory, 2 factory global
    uint8_t unused;
    char name[kPresetNameBytes];
};
static_assert(sizeof(PresetEntry) == 136);

struct PresetList {
    int32_t count;
    int32_t current;
    int32_t separatorAfter;
    int32_t last;
    PresetEntry* entries;   // entry 0 is "Custom"; then the presets sorted by name
};

// The current preset's name into text (at most 128 bytes and at most size with the
// terminator): 0; "Custom" and 1 when none is stored; -1 when the preferences key can be
// neither opened nor created.
int readCurrentPresetName(char* text, uint32_t size);
// Stores the list's current entry as the current preset (index 0: none). -1 null list, -2 no
// preferences key, -3 the write failed.
int storeCurrentPresetName(const PresetList* list);
// 0; -2 no preferences key, -3 no memory (the list stays empty).
int loadPresetList(PresetList* list);
int freePresetList(PresetList* list);
// Names compared without regard to case. 0 no such preset, 1 a user preset, 2 a factory one
// (*index its place in the list, -1 when the list does not hold it); -1 no preferences key.
int findPreset(const PresetList* list, int32_t* index, const char* name);
// Writes both lists and the option switches as preset `name` and makes it current. -1 no
// memory, -2 the driver's key or the preset's keys cannot be opened or made.
int savePreset(const PortList& inputs, const PortList& outputs, int32_t options, const char* name);
// -1 null list or no preset entry current, -2 no preferences key, -3 the preset could not be deleted.
int deleteCurrentPreset(const PresetList* list);
// Reorders (user presets) or sets (factory global presets) both lists from preset `name`;
// *options gets the preset's switches. Answers the lists in which a port matched (user) or 1
// (factory global); -2 when the preset cannot be opened, -3 a factory preset without ports.
int applyPreset(PortList& inputs, PortList& outputs, int32_t* options, const char* name);
// 1 a port of the list is among the preset's, 0 none, -1 empty list, -2 no such preset.
int presetMatches(const PortList* list, const char* name);
// Makes the named preset current again, or none ("Custom") for null: 0, -2 no preferences key.
int restoreCurrentPreset(const char* name);
// Keeps or picks the current preset when the driver opens: 0, -1 no preset list, -2 no
// preset fits the ports.
int selectPresetAtLoad(PortList& inputs, PortList& outputs, int32_t& options, bool firstStart);

// The driver's lists: the store is on the driver's key.
int restoreStoredOrder(WaveSettingsStore& store, PortList& list, int* mismatches);
int saveListOrder(WaveSettingsStore& store, PortList& list, bool ensureOutput);
// Each port's list position, the rate, and its sample width: 16 bits, or with option 0x200
// the widest its device takes (32, else 24, else 16).
void applyPortFormats(PortList& list, int32_t options, int32_t rate);
// The options and both port lists of the driver at its key (lists[0] outputs, lists[1]
// inputs, both emptied first): 0, kErrNoEnumerator or kErrNoOutputDevice.
uint32_t loadConfiguration(WaveSettingsStore& store, const char* versionText, DravMmeConfiguration& config,
                           PortList lists[kPortListCount]);
// The driver's registration key with its empty port keys when no version was stored yet.
void registryBootstrap(const char* classIdText);
