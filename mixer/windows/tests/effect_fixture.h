#pragma once
// The effect windows' tests: the mixer windows' fixture with the real plug-in host over a
// plug-in folder of the effect windows' test plug-ins ("Plain", a send effect without an
// editor of its own; "Wide", a stereo master effect; "Edited", a send effect with an editor of
// its own; "EditedSynth", an instrument with one) and Swayer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include "audio/audio_system_links.h"
#include "framework/ui/windows/window.h"
#include "mixer/effect_host.h"
#include "mixer/loaded_plugin.h"
#include "mixer/windows/tests/data/panel_test_plugin.h"
#include "mixer/windows/tests/windows_fixture.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"

namespace mixerwindowtest {

class PanelPeers : public EffectHostPeers {
public:
    std::string programPath() override { return program; }
    void loadLog(const char*, bool) override {}
    bool loadLogLoading(char*, uint32_t) override { return false; }
    void checkLoadLog() override {}
    std::string program;
};

class EffectWindowTest : public MixerWindowTest {
protected:
    void SetUp() override
    {
        MixerWindowTest::SetUp();
        ASSERT_TRUE(plat::reg::use_memory_store());
        char name[] = "/tmp/mixer_fx_windows_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        const auto plugins = folder / "OrbPlugIns";
        std::filesystem::create_directories(plugins);
        for (const char* module : {"Plain", "Wide", "Edited", "EditedSynth"})
            std::filesystem::copy_file(std::string(PANEL_TEST_MODULES) + "/" + module + "/" + module + ".dll",
                                       plugins / (std::string(module) + ".dll"));
        std::filesystem::copy_file(SWAYER_MODULE, plugins / "Swayer.dll");
        peers.program = plat::fs::host_to_windows((folder / "lumisel").string()).value();
        effect_host_free();
        host = std::make_unique<ANEffectHost>(&peers);
        ASSERT_EQ(effect_host, host.get());
        ASSERT_EQ(host->scannedPluginCount(), 5);
        unsetenv("PANEL_TEST_PARAMETERS");
        unsetenv("PANEL_TEST_PROGRAMS");
    }
    void TearDown() override
    {
        for (UWindow* w : windows_) w->close();
        windows_.clear();
        flush();
        for (const char* module : {"Plain", "Wide", "Edited", "EditedSynth"})
            if (PanelPluginControl* c = control(module)) *c = PanelPluginControl{};
        host.reset();
        unsetenv("PANEL_TEST_PARAMETERS");
        unsetenv("PANEL_TEST_PROGRAMS");
        std::filesystem::remove_all(folder);
        MixerWindowTest::TearDown();
    }
    int32_t key(const char* name) const { return host->findScannedPlugin(name); }
    // The control block of a loaded test plug-in library, or null while it is not loaded.
    static PanelPluginControl* control(const char* module = "Plain")
    {
        const plat::ModuleRef m = plat::find_loaded_module(std::string(module) + ".dll");
        return m ? reinterpret_cast<PanelPluginControl* (*)()>(plat::module_symbol(m, "panel_test_control"))() : nullptr;
    }
    // Loads a plug-in into a slot through the mixer device; the device's answer.
    int32_t install(int32_t kind, int32_t slot, const char* name, int32_t channel = -1)
    {
        return device->installEffect(kind, channel, slot, name != nullptr ? key(name) : -1);
    }
    template <class W>
    W* keep(W* window)
    {
        if (window != nullptr) windows_.push_back(window);
        return window;
    }

    std::filesystem::path folder;
    PanelPeers peers;
    std::unique_ptr<ANEffectHost> host;
    std::vector<UWindow*> windows_;
};

}  // namespace mixerwindowtest
