#pragma once
// The plug-in list: one entry per plug-in library found in the plug-in folders (and per
// DirectX filter), numbered in name order, followed by one entry per library the host has
// loaded. Beside it, the registry cache that tells the mixer's menus a library's inputs,
// outputs and kind without loading it: under HKEY_LOCAL_MACHINE "Software\ORB\ORBPlugins",
// "PID\<name>" the file size, "PMS\<name>" the input class and "<name> <size>\Config" the
// 48-byte record below. A library that crashed while it was being loaded is marked in its
// "<name> <size>" key with "Refused", the file's write time, and stays refused until the
// file changes. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/module.h"

enum pluginKinds : int32_t {
    kOrbPluginLibrary = 0x1000000,
    kWaveEditorPlugin = 0x2000000,   // a plug-in of the external wave editor's library
    kDirectXPlugin = 0x3000000,      // a DirectX filter through the wrapper library
};

// How the scan found a library's cache.
enum class PluginCacheState : int8_t { None, Current, Probed, ProbeFailed, Refused };

struct PluginListEntry {
    PluginListEntry* next = nullptr;
    plat::ModuleRef library;         // loaded entries only
    int32_t key = 0;
    int32_t scanned = 0;             // 1 scan entry, 0 a loaded library
    int32_t fileSize = 0;            // low 32 bits of the library's size at scan time
    bool singleInput = false;
    bool stereoOnly = false;
    int32_t kind = 0;                // pluginKinds
    bool use = false;                // may be offered
    bool refused = false;            // crashed while loading: never loaded again
    PluginCacheState cache = PluginCacheState::None;
    char name[32] = {};
    char fileName[260] = {};         // the whole file name, so that a long one still loads
    char subfolder[260] = {};        // below the root, empty at the root
    char folder[260] = {};           // the scanned root, ending in a backslash
    uint8_t classId[16] = {};        // DirectX filters; else byte 0 is 0
};

// The "Config" value, every field int32 little-endian.
struct PluginCacheRecord {
    int32_t size = 48;
    int32_t plugKind = 0;            // 2 for instruments, else plugOpGetPlugKind's answer
    int32_t zero = 0;
    int32_t programs = 0;
    int32_t parameters = 0;
    int32_t inputs = 0;
    int32_t outputs = 0;
    int32_t flags = 0;
    int32_t uniqueId = 0;
    int32_t version = 0;
    uint32_t fileTimeLow = 0;        // the library's last write time (0 when unreadable)
    uint32_t fileTimeHigh = 0;
};
inline constexpr uint32_t kPluginCacheRecordBytes = 48;

void encode_cache_record(const PluginCacheRecord& record, uint8_t out[kPluginCacheRecordBytes]);
// The record of a stored value: none unless it is 48 bytes that say so, with counts that
// are not negative.
std::optional<PluginCacheRecord> decode_cache_record(const uint8_t* bytes, uint32_t size);

// Cache access below "Software\ORB\ORBPlugins\<subkey>" of the local machine.
int32_t readPluginCacheNumber(const char* subkey, const char* valueName, int32_t fallback);
void readPluginCacheValue(const char* subkey, const char* valueName, const char* fallback, char* buffer,
                         uint32_t length);
bool cache_read_value(const char* subkey, const char* valueName, char* buffer, uint32_t length);
bool cache_has_config(const char* subkey);
bool cache_write_text(const char* subkey, const char* valueName, const char* text);
bool cache_write_binary(const char* subkey, const char* valueName, uint32_t length, const void* data);
bool cache_write_value(const char* subkey, const char* valueName, const void* data, uint32_t length, uint32_t type);
// The whole binary value (at most `length` bytes): its size, or -1 when it cannot be read.
int32_t cache_read_binary(const char* subkey, const char* valueName, void* data, uint32_t length);
bool cache_delete_value(const char* subkey, const char* valueName);

// The shared plug-in folder: "ORBPluginsPath" of "Software\ORB", empty when none is set.
std::string plugin_shared_folder();

// The full path of a scanned library: folder, subfolder and file name joined by backslashes.
void plugin_library_path(const PluginListEntry& entry, char* out, uint32_t length);
// The library file's write time as a 64-bit file time, 0 when it cannot be opened.
uint64_t plugin_file_time(const char* path);
