#pragma once
// What the wrapper's fuzz targets share: a memory registry, the filter runtime over
// ladspa-sdk's plug-ins, the engine classes served by the process, and a host that says every
// pin is connected.

#include <cstdlib>

#include "dxwrapper/dx_com_server.h"
#include "dxwrapper/dx_errors.h"
#include "dxwrapper/dx_plugin.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/com/loader.h"
#include "platform/media/filters/ladspa_bridge.h"
#include "platform/registry/registry.h"
#include "platform/win/dialogs/message_box.h"

inline intptr_t fuzz_host(OrbPluginRecord*, int32_t opcode, int32_t, int32_t, void*, float)
{
    return opcode == hostOpVersion ? 7 : 0;
}

inline bool fuzz_start_runtime()
{
    plat::reg::use_memory_store();
    ::setenv("LADSPA_PATH", "/usr/lib/ladspa", 1);
    plat::win::set_message_box_responder([](const plat::win::MessageBoxRequest&) { return 1; });
    plat::com::initialize();
    plat::register_system_module("quartz.dll", plat::fs::host_to_windows(QUARTZ_LIBRARY).value_or(""));
    if (!plat::load_module("quartz.dll")) return false;
    for (const Guid* id : {&kClsidEngineOutput, &kClsidEngineInput}) {
        void* f = nullptr;
        if (dx_get_class_object(*id, plat::com::kIidClassFactory, &f) != plat::com::kOk) return false;
        plat::com::register_class(*id, static_cast<plat::com::IClassFactory*>(f));
        static_cast<plat::com::IClassFactory*>(f)->Release();
    }
    return true;
}

inline Guid fuzz_ladspa_class(unsigned long id, const char* label)
{
    return *plat::com::parse_guid(plat::filters::class_id_for(id, label));
}
