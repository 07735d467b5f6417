/*
 * Surrounds a real ANEffectHost with replaceable answers and logs, so tests can load actual
 * libraries without an engine or a mixer. The usual order is SetUp, install(), start(), then key()
 * to turn a library name into the number the load calls take. TestPeers answers from public fields
 * that a test may change between calls and turns notifications into lines of text, while Recorder
 * keeps automation as comparable values. The host holds plain pointers to both, so it is declared
 * after them and destroyed before them.
 */
#pragma once
// The host's tests: a plug-in folder of chosen test libraries beside a program path in a
// fresh temporary folder, a memory registry, and peers that log what the host tells the
// engine, the operator graph and the mixer.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_system_links.h"
#include "mixer/effect_host.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"

// The log of a test library (tests/data/host_test_plugin.cpp).
struct HostTestLog {
    // Indexed by opcode, as in calls[plugOpIdle], so an opcode counted here must lie below 64. The
    // struct has to match the library's layout, because logOf casts the library's pointer to it.
    int32_t calls[64];
    int32_t lastValue[64];
    float lastRate;
    int32_t instances;
    int32_t setParameters;
    intptr_t hostVersion;
};

class TestPeers : public EffectHostPeers {
public:
    int32_t engineBlockSize() override { return block; }
    int32_t engineSampleRate() override { return rate; }
    void engineLatencies(int32_t* input, int32_t* output) override
    {
        *input = 64;
        *output = 128;
    }
    bool engineDriverName(char* out, uint32_t size) override
    {
        // snprintf cuts a long name to the given size and ends it. An empty driver leaves an empty
        // string and answers false.
        std::snprintf(out, size, "%s", driver.c_str());
        return !driver.empty();
    }
    void setEngineEffect(int32_t group, int32_t index, OrbPluginRecord* record) override
    {
        // The line tells whether a record was given, not its address, which would differ between
        // runs: group 0, index 1 and null give "effect 0 1 none".
        log("effect " + std::to_string(group) + " " + std::to_string(index) + (record ? " record" : " none"));
    }
    void setEngineEffectOn(int32_t group, int32_t index, bool on) override
    {
        log("on " + std::to_string(group) + " " + std::to_string(index) + " " + std::to_string(on));
    }
    void setEngineInsert(int32_t channel, int32_t slot, OrbPluginRecord* record) override
    {
        // Runs before the line is logged, so a hook can look at the host in the middle of a
        // change.
        if (onInsert) onInsert(record);
        log("insert " + std::to_string(channel) + " " + std::to_string(slot) + (record ? " record" : " none"));
    }
    void setEngineSubMixerInsert(int32_t index, int32_t slot, OrbPluginRecord* record) override
    {
        log("submixer " + std::to_string(index) + " " + std::to_string(slot) + (record ? " record" : " none"));
    }
    void graphSlotChanged(int32_t kind, int32_t index, ANEffect* effect) override
    {
        log("graph " + std::to_string(kind) + " " + std::to_string(index) + (effect ? " plug-in" : " empty"));
    }
    void graphPrepare() override { log("prepare"); }
    void refreshMixer() override { log("refresh mixer"); }
    // Even channels are stereo and odd ones mono, so a test picks the width by the channel number:
    // 2 is stereo, 3 is mono.
    bool channelStereo(int32_t channel) override { return channel % 2 == 0; }
    bool routeSendToOutput(int32_t send, int32_t channel, const char* name) override
    {
        // Logged before the answer, so a refused route leaves a line as well.
        log("route " + std::to_string(send) + " " + std::to_string(channel) + " " + name);
        return routes;
    }
    int32_t threadLanguage() override { return language; }
    std::string programPath() override { return program; }
    std::string chooseFileToSave(const char*, bool) override { return chosen; }
    std::string chooseFileToOpen(const char*, bool) override { return chosen; }

    void log(const std::string& line) { calls.push_back(line); }
    int count(const std::string& prefix) const
    {
        int n = 0;
        // With position 0, rfind tests just the start of the line. The prefix "route 1" therefore
        // also counts "route 12", unless a space follows the number.
        for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }

    std::vector<std::string> calls;
    std::function<void(OrbPluginRecord*)> onInsert;
    int32_t block = 256;
    int32_t rate = 48000;
    int32_t language = 9;
    std::string driver = "Wave Driver";
    bool routes = true;
    std::string program;
    std::string chosen;
};

class Recorder : public EffectAutomationRecorder {
public:
    struct Call {
        int32_t code, value, index, parameter;
        bool operator==(const Call&) const = default;
    };
    void record(int32_t code, int32_t value, int32_t index, int32_t parameter) override
    {
        calls.push_back({code, value, index, parameter});
    }
    void touch(bool touched, int32_t code, int32_t index, int32_t slot, int32_t parameter) override
    {
        // Call is reused with shifted fields: code holds the touched flag and value holds the
        // code. Index and slot share one number, so index 12 with slot 1 gives 1201, which stays
        // unique while slots are below 100.
        touches.push_back({touched ? 1 : 0, code, index * 100 + slot, parameter});
    }
    std::vector<Call> calls;
    std::vector<Call> touches;
};

class HostTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::reg::use_memory_store());
        reset_audio_system_links();
        audio_system_links.show_warning = [](const char* text) { warnings().push_back(text); };
        audio_system_links.audio_text = [](int32_t n) { return n == 24675 ? "%s crashed while loading" : ""; };
        warnings().clear();
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/mixer_host_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        std::filesystem::create_directories(folder / "OrbPlugIns");
        // No file is created at this path; its folder matters, since that is where OrbPlugIns
        // lies.
        peers.program = windows(folder / "lumisel");
    }
    void TearDown() override
    {
        // The host goes first, while the folder and the links it was working with are still in
        // place.
        host.reset();
        std::filesystem::remove_all(folder);
        reset_audio_system_links();
    }

    // Static because the warning lambda captures nothing and cannot reach the fixture object. The
    // list outlives a test, so SetUp empties it.
    static std::vector<std::string>& warnings()
    {
        static std::vector<std::string> shown;
        return shown;
    }
    static std::string windows(const std::filesystem::path& p) { return plat::fs::host_to_windows(p.string()).value(); }
    static std::string module(const std::string& name)
    {
        return std::string(HOST_TEST_MODULES) + "/" + name + "/" + name + ".dll";
    }
    // Copies a test library into the plug-in folder (or a subfolder of it), under its own
    // name or another.
    void install(const std::string& name, const std::string& as = "", const std::string& sub = "")
    {
        installFile(module(name), as.empty() ? name : as, sub);
    }
    void installFile(const std::string& path, const std::string& as, const std::string& sub = "")
    {
        const auto to = folder / "OrbPlugIns" / sub;
        std::filesystem::create_directories(to);
        // The extension is added here, so names are passed without it. Installing again under the
        // same name replaces the file instead of throwing.
        std::filesystem::copy_file(path, to / (as + ".dll"), std::filesystem::copy_options::overwrite_existing);
    }
    ANEffectHost& start()
    {
        // Assignment alone would build the new host while the old one still lived, and both would
        // share the same peers and recorder.
        host.reset();
        host = std::make_unique<ANEffectHost>(&peers, &recorder);
        return *host;
    }
    int32_t key(const char* name) const { return host->findScannedPlugin(name); }
    // The log of a test library loaded in the process.
    static HostTestLog* logOf(const std::string& name)
    {
        // Found by file name, so a library installed under another name must be asked for by that
        // one. The result is null when it is not loaded, and a log pointer should not be kept past
        // the unload.
        const plat::ModuleRef m = plat::find_loaded_module(name + ".dll");
        return m ? reinterpret_cast<HostTestLog* (*)()>(plat::module_symbol(m, "host_test_log"))() : nullptr;
    }

    std::filesystem::path folder;
    TestPeers peers;
    Recorder recorder;
    std::unique_ptr<ANEffectHost> host;
};
