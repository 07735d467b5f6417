// The registry cache and the plug-in load log as the scan reads them: the fuzz input becomes
// the "PID", "PMS", "Config" and "Refused" values of one library and the log's record, then a
// host scans a folder holding that library (a file that does not load). The wrapped filters the
// scan lists are those of two small LADSPA libraries (mono, stereo and no-input filters), and
// the filter runtime is loaded once and kept, so that a scan does not load it, write the filter
// registry anew and list every filter of the machine for each input; what an input and its scan write
// (the plug-in cache and the settings) is removed after it, and the registry is checked to be
// as the runtime left it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/commands/audio_menu.h"
#include "audio/system/audio_setup.h"
#include "mixer/fuzz/fuzz_plugin.h"
#include "platform/base/fuzz/fuzz_folder.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/media/filters/ladspa_bridge.h"
#include "platform/registry/registry.h"

namespace {

class CachePeers : public FuzzPeers {
public:
    std::string program;
    std::string programPath() override { return program; }
    void loadLog(const char* name, bool loading) override { EffectHostPeers::loadLog(name, loading); }
    bool loadLogLoading(char* name, uint32_t size) override { return EffectHostPeers::loadLogLoading(name, size); }
};

// Deletes the key at `path` below `parent` with everything below it.
void delete_tree(plat::reg::KeyRef parent, const std::string& path)
{
    plat::reg::KeyRef key;
    if (plat::reg::open(parent, path, plat::reg::Access::Read, &key) != plat::Error::Success) return;
    std::string child;
    while (plat::reg::enum_subkey(key, 0, &child) == plat::Error::Success) delete_tree(key, child);
    plat::reg::close(key);
    plat::reg::delete_key(parent, path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CachePeers peers;
    static bool ready = false;
    static std::string runtime_registry;
    if (!ready) {
        const std::filesystem::path folder = fuzz_folder::host_path("plugin_cache");
        std::filesystem::create_directories(folder / "OrbPlugIns");
        std::ofstream(folder / "OrbPlugIns" / "Fuzz.dll") << "not a library";
        peers.program = plat::fs::host_to_windows((folder / "lumisel").string()).value();
        // The system's amplifier and noise libraries, where it has them, as the only LADSPA
        // libraries: filters of one and two channels, and one the list refuses (no input).
        const std::filesystem::path ladspa = folder / "ladspa";
        std::filesystem::create_directories(ladspa);
        const std::string path = plat::filters::search_path();
        for (const char* name : {"amp.so", "noise.so"}) {
            for (size_t at = 0; at <= path.size();) {
                const size_t colon = std::min(path.find(':', at), path.size());
                const std::filesystem::path library = std::filesystem::path(path.substr(at, colon - at)) / name;
                std::error_code ignored;
                if (std::filesystem::is_regular_file(library, ignored) && !std::filesystem::exists(ladspa / name, ignored))
                    std::filesystem::create_symlink(library, ladspa / name, ignored);
                at = colon + 1;
            }
        }
        setenv("LADSPA_PATH", ladspa.c_str(), 1);
        plat::reg::use_memory_store();
        // Loaded and freed once, as each scan did, then loaded for good.
        const plat::ModuleRef once = plat::load_module("quartz.dll");
        if (!once) std::abort();
        plat::free_module(once);
        if (!plat::load_module("quartz.dll")) std::abort();
        runtime_registry = plat::reg::process_registry()->text();
        for (const char* written : {"Software\\ORB", "Software\\Korvanell"}) {
            plat::reg::KeyRef key;
            if (plat::reg::open(plat::reg::local_machine, written, plat::reg::Access::Read, &key) == plat::Error::Success)
                std::abort();  // the runtime's own keys would be deleted
        }
        ready = true;
    }
    struct Reset {
        ~Reset()
        {
            delete_tree(plat::reg::local_machine, "Software\\ORB");
            delete_tree(plat::reg::local_machine, "Software\\Korvanell");
            if (plat::reg::process_registry()->text() != runtime_registry) {
                std::fprintf(stderr, "plugin_cache_fuzz: an input left keys the reset does not remove\n");
                std::abort();
            }
        }
    } reset;
    FuzzBytes in(data, size);
    const uint32_t fileSize = 13;   // "not a library"
    const std::string config = "Fuzz " + std::to_string(fileSize);
    auto take = [&in](std::vector<uint8_t>* out) {
        out->resize(in.u8());
        for (auto& b : *out) b = in.u8();
    };
    std::vector<uint8_t> value;
    take(&value);
    cache_write_value("PID", "Fuzz", value.data(), uint32_t(value.size()), uint32_t(in.u8() % 5));
    take(&value);
    cache_write_value("PMS", "Fuzz", value.data(), uint32_t(value.size()), 1);
    take(&value);
    if (in.u8() & 1) cache_write_binary(config.c_str(), "Config", uint32_t(value.size()), value.data());
    take(&value);
    if (in.u8() & 1) cache_write_binary(config.c_str(), "Refused", uint32_t(value.size()), value.data());
    take(&value);
    if (!value.empty()) audioSettingsWrite(value.data(), uint32_t(value.size()), kPluginLogValue);
    uint8_t record[kPluginCacheRecordBytes];
    for (auto& b : record) b = in.u8();
    decode_cache_record(record, sizeof record);
    ANEffectHost host(&peers);
    char name[32];
    host.pluginInfo(0, name);
    host.pluginListEntry(0, name, kOrbPluginLibrary, nullptr, nullptr);
    return 0;
}
