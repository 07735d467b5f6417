// The registry cache and the plug-in load log as the scan reads them: the fuzz input becomes
// the "PID", "PMS", "Config" and "Refused" values of one library and the log's record, then a
// host scans a folder holding that library (a file that does not load).

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "audio/commands/audio_menu.h"
#include "audio/system/audio_setup.h"
#include "mixer/fuzz/fuzz_plugin.h"
#include "platform/base/fuzz/fuzz_folder.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"

namespace {

class CachePeers : public FuzzPeers {
public:
    std::string program;
    std::string programPath() override { return program; }
    void loadLog(const char* name, bool loading) override { EffectHostPeers::loadLog(name, loading); }
    bool loadLogLoading(char* name, uint32_t size) override { return EffectHostPeers::loadLogLoading(name, size); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CachePeers peers;
    static bool ready = false;
    if (!ready) {
        const std::filesystem::path folder = fuzz_folder::host_path("plugin_cache");
        std::filesystem::create_directories(folder / "OrbPlugIns");
        std::ofstream(folder / "OrbPlugIns" / "Fuzz.dll") << "not a library";
        peers.program = plat::fs::host_to_windows((folder / "lumisel").string()).value();
        ready = true;
    }
    plat::reg::use_memory_store();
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
