// The built "Filterhost.Dll" as the host loads it: its `main` builds a plug-in whose engine
// filters come through COM from the module itself, by the registration `main` writes.

#include <gtest/gtest.h>
#include "platform/com/loader.h"

#include "dxwrapper/tests/dx_fixture.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/com/unknown.h"
#include "platform/media/filters/ladspa_bridge.h"
#include "plugins/kit/orb_protocol.h"

namespace {

using MainEntry = OrbPluginRecord* (*)(OrbHostCallback, uint8_t*);

// Reports host version 7 and pins 0 and 1 as connected in both directions. An answer of 0 means
// connected and 1 means not.
intptr_t module_host(OrbPluginRecord*, int32_t opcode, int32_t index, int32_t value, void*, float)
{
    if (opcode == hostOpVersion) return 7;
    if (opcode == hostOpPinConnected) return index < 2 && value <= 1 ? 0 : 1;
    return 0;
}

// Leaves the engine classes unregistered, unlike the plug-in fixture, so that the module's own
// main has to provide them.
class ModuleTest : public DxTest {
protected:
    void SetUp() override
    {
        DxTest::SetUp();
        ::setenv("LADSPA_PATH", "/usr/lib/ladspa", 1);
        ASSERT_TRUE(plat::register_system_module("quartz.dll", plat::fs::host_to_windows(QUARTZ_LIBRARY).value_or("")));
        // The filter runtime is loaded before main runs, since main builds its plug-in around one
        // of the runtime's filters.
        runtime = plat::load_module("quartz.dll");
        ASSERT_TRUE(runtime);
    }
    // COM lets go of its unused libraries first, and then the test drops its own hold on the
    // runtime.
    void TearDown() override
    {
        plat::com::free_unused_libraries();
        plat::free_module(runtime);
        plat::register_system_module("quartz.dll", "");
        ::unsetenv("LADSPA_PATH");
        DxTest::TearDown();
    }
    plat::ModuleRef runtime;
};

}  // namespace

// Takes the module from loading to unloading through its exported functions alone: find main,
// build a plug-in, process one block and close.
TEST_F(ModuleTest, TheModulesMainBuildsAPlugInThatTheHostAccepts)
{
    const plat::ModuleRef m = plat::load_module(plat::fs::host_to_windows(FILTERHOST_MODULE).value_or(""));
    ASSERT_TRUE(m);
    auto entry = reinterpret_cast<MainEntry>(plat::module_symbol(m, "main"));
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(plat::module_symbol(m, "ORBWndProc"), nullptr);
    auto canUnload = reinterpret_cast<plat::com::CanUnloadNowEntry>(plat::module_symbol(m, plat::com::kCanUnloadNowName));
    ASSERT_NE(canUnload, nullptr);
    plat::com::Guid amp = *plat::com::parse_guid(plat::filters::class_id_for(1049, "amp_stereo"));
    // The class to wrap is passed as the raw bytes of its Guid.
    OrbPluginRecord* r = entry(module_host, reinterpret_cast<uint8_t*>(&amp));
    // If main fails, the text of its first message box becomes the test's failure message.
    ASSERT_NE(r, nullptr) << (boxes.empty() ? "" : boxes[0].text);
    EXPECT_EQ(r->magic, kOrbMagic);
    EXPECT_EQ(r->dispatch(r, plugOpIdentify, 0, 0, nullptr, 0.0f), kOrbIdentifyAnswer);
    EXPECT_EQ(r->inputCount, 2);
    r->dispatch(r, plugOpSetSampleRate, 0, 0, nullptr, 44100.0f);
    r->dispatch(r, plugOpSetBlockSize, 0, 128, nullptr, 0.0f);
    r->dispatch(r, plugOpOpen, 0, 0, nullptr, 0.0f);
    // The outputs start at 9 so that a block left unwritten cannot pass, and the two inputs differ
    // in sign so that swapped channels show.
    std::vector<float> inL(128, 0.5f), inR(128, -0.5f), outL(128, 9.0f), outR(128, 9.0f);
    float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    r->processReplace(r, ins, outs, 128);
    EXPECT_EQ(outL[100], 0.5f);  // the gain's default is 1
    EXPECT_EQ(outR[100], -0.5f);
    // The engine classes are registered to the module itself.
    EXPECT_EQ(canUnload(), plat::com::kFalse);
    // Closing ends the plug-in's life, so r must not be used after this call.
    r->dispatch(r, plugOpClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(canUnload(), plat::com::kOk);
    EXPECT_TRUE(boxes.empty());
    plat::free_module(m);
}
