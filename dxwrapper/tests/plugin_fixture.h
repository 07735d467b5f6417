/*
 * Lets tests drive a wrapped filter the way a host does. PluginTest loads the filter runtime and
 * registers the engine classes; its load then builds a plug-in through the wrapper's main and
 * keeps the record for TearDown to close. The plug-in asks host_callback about its host, and the
 * answers come from globals that a test may change and SetUp puts back. DirectLadspa runs the same
 * LADSPA code without the wrapper, so that both outputs can be compared.
 */
#pragma once
// The plug-in tests' fixture: the filter runtime over ladspa-sdk's plug-ins and our odd
// library, the engine classes served by this process, and a host callback whose connected
// pins the test sets.

#include <dlfcn.h>
#include <ladspa.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dxwrapper/dx_com_server.h"
#include "dxwrapper/dx_plugin.h"
#include "dxwrapper/tests/dx_fixture.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/media/filters/ladspa_bridge.h"

namespace dxtest {

inline int g_hostInputs = 2;
inline int g_hostOutputs = 2;
inline int g_hostVersion = 7;

// For connected pins, value 0 asks about inputs and other values about outputs; the answer is 0
// for connected and 1 for not. With two inputs, index 1 gives 0 and index 2 gives 1.
inline intptr_t host_callback(OrbPluginRecord*, int32_t opcode, int32_t index, int32_t value, void*, float)
{
    if (opcode == hostOpVersion) return g_hostVersion;
    if (opcode == hostOpPinConnected) return index < (value == 0 ? g_hostInputs : g_hostOutputs) ? 0 : 1;
    return 0;
}

// The id made by the bridge must parse, as the result is used unchecked.
inline Guid ladspa_class(unsigned long id, const char* label)
{
    return *plat::com::parse_guid(plat::filters::class_id_for(id, label));
}

// A LADSPA plug-in run directly, for comparisons.
class DirectLadspa {
public:
    // Opens the library and asks for descriptors by index until the label matches. The library
    // must load and contain that label, because the descriptor found is used at once.
    DirectLadspa(const char* path, const char* label, unsigned long rate)
    {
        lib_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(lib_, "ladspa_descriptor"));
        for (unsigned long i = 0; entry != nullptr && (d_ = entry(i)) != nullptr; ++i)
            if (std::string(d_->Label) == label) break;
        h_ = d_->instantiate(d_, rate);
        // One slot per port, audio ports included, so a port number is also its index. The plug-in
        // keeps the addresses of these slots, so the vector must not be resized afterwards.
        // Controls start at 0, not at their hinted defaults.
        controls_.assign(d_->PortCount, 0.0f);
        for (unsigned long p = 0; p < d_->PortCount; ++p)
            if (LADSPA_IS_PORT_CONTROL(d_->PortDescriptors[p])) d_->connect_port(h_, p, &controls_[p]);
        // LADSPA allows a null activate.
        if (d_->activate) d_->activate(h_);
    }
    ~DirectLadspa()
    {
        // The cleanup code lives in the library, so it must run before dlclose.
        d_->cleanup(h_);
        dlclose(lib_);
    }
    // Writes into the connected slot, so the plug-in sees the value at its next run.
    void setControl(unsigned long port, float v) { controls_[port] = v; }
    // Runs in blocks of `block` frames over planar channels.
    void run(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, size_t block)
    {
        std::vector<unsigned long> ins, outs;
        for (unsigned long p = 0; p < d_->PortCount; ++p) {
            const auto k = d_->PortDescriptors[p];
            // Ports are gathered in port order, so channel c is the c-th audio port of its
            // direction.
            if (LADSPA_IS_PORT_AUDIO(k)) (LADSPA_IS_PORT_INPUT(k) ? ins : outs).push_back(p);
        }
        // The first input sets the length; the other inputs must be at least as long.
        const size_t frames = in[0].size();
        out.assign(outs.size(), std::vector<float>(frames));
        for (size_t at = 0; at < frames; at += block) {
            // The last block may be shorter: 1000 frames in blocks of 256 run as 256, 256, 256 and
            // 232. The block size must be above 0 for the loop to advance.
            const size_t n = std::min(block, frames - at);
            // The ports are connected again for each block because the buffers' start moves on.
            for (size_t c = 0; c < ins.size(); ++c) d_->connect_port(h_, ins[c], in[c].data() + at);
            for (size_t c = 0; c < outs.size(); ++c) d_->connect_port(h_, outs[c], out[c].data() + at);
            d_->run(h_, n);
        }
    }

private:
    void* lib_ = nullptr;
    const LADSPA_Descriptor* d_ = nullptr;
    LADSPA_Handle h_ = nullptr;
    std::vector<float> controls_;
};

class PluginTest : public DxTest {
protected:
    void SetUp() override
    {
        DxTest::SetUp();
        // The globals outlast a test, so each one starts from two inputs, two outputs and version
        // 7.
        g_hostInputs = g_hostOutputs = 2;
        g_hostVersion = 7;
        const std::string path = std::string("/usr/lib/ladspa:") + DX_ODD_LADSPA_DIR;
        ::setenv("LADSPA_PATH", path.c_str(), 1);
        ASSERT_TRUE(plat::register_system_module("quartz.dll", plat::fs::host_to_windows(QUARTZ_LIBRARY).value_or("")));
        runtime = plat::load_module("quartz.dll");
        ASSERT_TRUE(runtime);
        // Registers the wrapper's own class factories in this process, so COM finds the engine
        // filters without the built module. The reference from dx_get_class_object is released
        // once the factory is registered.
        for (const Guid* id : {&kClsidEngineOutput, &kClsidEngineInput}) {
            void* f = nullptr;
            ASSERT_EQ(dx_get_class_object(*id, plat::com::kIidClassFactory, &f), plat::com::kOk);
            plat::com::register_class(*id, static_cast<plat::com::IClassFactory*>(f));
            static_cast<plat::com::IClassFactory*>(f)->Release();
        }
    }
    void TearDown() override
    {
        // The plug-ins close first, while their classes and the runtime are still there. The live
        // plug-in count and the graph host are checked next, and the runtime is freed after COM
        // has dropped its unused libraries.
        for (OrbPluginRecord* r : records) r->dispatch(r, plugOpClose, 0, 0, nullptr, 0.0f);
        records.clear();
        EXPECT_EQ(dx_live_plugins(), 0);
        EXPECT_EQ(dx_graph_host(), nullptr);
        plat::com::revoke_class(kClsidEngineOutput);
        plat::com::revoke_class(kClsidEngineInput);
        plat::com::free_unused_libraries();
        plat::free_module(runtime);
        plat::register_system_module("quartz.dll", "");
        ::unsetenv("LADSPA_PATH");
        DxTest::TearDown();
        EXPECT_EQ(dx_live_objects(), 0);
    }
    // Loads a filter as the host does: main, then open, rate and block size.
    OrbPluginRecord* load(const Guid& clsid, int block = 256)
    {
        OrbPluginRecord* r = dx_filterhost_main(host_callback, reinterpret_cast<const uint8_t*>(&clsid));
        if (r == nullptr) return nullptr;
        // Only a plug-in that was built is recorded; TearDown closes it unless unload does so
        // earlier.
        records.push_back(r);
        r->dispatch(r, plugOpSetSampleRate, 0, 0, nullptr, 44100.0f);
        r->dispatch(r, plugOpSetBlockSize, 0, block, nullptr, 0.0f);
        r->dispatch(r, plugOpOpen, 0, 0, nullptr, 0.0f);
        return r;
    }
    void unload(OrbPluginRecord* r)
    {
        // Taken off the list first, so that TearDown does not close it a second time.
        std::erase(records, r);
        r->dispatch(r, plugOpClose, 0, 0, nullptr, 0.0f);
    }
public:
    // The cast goes through OrbPlugin first, the type the record's object is read as, so that the
    // step down to DxFilterPlugin can adjust the address if the base does not lie at its start.
    static DxFilterPlugin* plugin(OrbPluginRecord* r) { return static_cast<DxFilterPlugin*>(static_cast<OrbPlugin*>(r->object)); }
protected:
    plat::ModuleRef runtime;
    std::vector<OrbPluginRecord*> records;
};

}  // namespace dxtest
