#pragma once
// The audio filter registry of this system: every LADSPA plug-in found on the search path is
// registered as a filter under the classes root, in the layout the program's filter discovery
// reads:
//
//   Filter\{id}                                  (key)
//   CLSID\{id}                 default value      the plug-in's name
//   CLSID\{id}\InprocServer32  default value      "quartz.dll", the server of the filters
//   CLSID\{id}\Pins\<port>     "Direction"        DWORD, 0 input, 1 output
//   CLSID\{id}\Pins\<port>\Types\{audio type}    (key, audio ports only carry pins)
//
// Class ids are name-based (the plug-in's unique id and label), so they stay the same from one
// start to the next. Entries the bridge wrote carry the value "LADSPA Library" on their CLSID
// key; a sync removes those whose plug-in is gone and leaves every other entry alone.
//
// Descriptors are outside data: names are read to at most kMaxName bytes and cleaned, port
// counts and kinds are checked, and a library whose probe crashed the process is not probed
// again until its file changes (its size or time).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ladspa.h>

namespace plat::filters {

inline constexpr const char* kAudioMajorType = "{73647561-0000-0010-8000-00AA00389B71}";
inline constexpr const char* kLibraryValue = "LADSPA Library";
inline constexpr const char* kLabelValue = "LADSPA Label";
// The module that creates the filters (CLSID\{id}\InprocServer32).
inline constexpr const char* kFilterServer = "quartz.dll";
// Under the local machine: the library being probed ("Probing") and the libraries skipped
// because a probe of theirs crashed (subkey "Skipped", value = host path, data = file stamp).
inline constexpr const char* kBridgeKey = "Software\\Lumisel\\Filter Bridge";
inline constexpr size_t kMaxName = 259;
inline constexpr size_t kMaxPinName = 200;
inline constexpr unsigned long kMaxPorts = 4096;
inline constexpr unsigned long kMaxDescriptors = 4096;

struct BridgePin {
    std::string name;
    bool output = false;
};

struct BridgePlugin {
    std::string classId;         // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    std::string name;
    std::string label;
    std::vector<BridgePin> pins;  // the audio ports, in port order
};

// The plug-in a descriptor describes; none when it is unusable (no label, a port that is not
// exactly one of input/output and one of audio/control, too many ports, missing tables).
std::optional<BridgePlugin> describe_plugin(const LADSPA_Descriptor* d);

std::string class_id_for(unsigned long unique_id, std::string_view label);

// $LADSPA_PATH, else "/usr/lib/ladspa".
std::string search_path();

struct SyncResult {
    int libraries = 0;   // probed
    int plugins = 0;     // registered
    int removed = 0;     // entries of ours no longer found
    int skipped = 0;     // libraries without the entry, or skipped after a crash
};

// Brings the registry in line with the libraries on a colon-separated folder list.
SyncResult sync_registry(std::string_view folders);

// Writes one plug-in's entries, replacing its old pins. False when a key cannot be made.
bool write_filter(const BridgePlugin& plugin, std::string_view library);
// Removes the CLSID tree and the Filter key of a class id.
void remove_filter(std::string_view class_id);

}  // namespace plat::filters
