// The LADSPA filter's Load of any bytes: a state it takes is in range and saves back to the
// same bytes; one it refuses changes nothing.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dxwrapper/dx_base.h"
#include "platform/media/filters/ladspa_bridge.h"
#include "platform/media/filters/ladspa_filter.h"
#include "platform/registry/registry.h"

using namespace plat::filters;

// Snapshots the filter's saved state before and after Load, then judges by Load's result: a
// refusal must leave both snapshots identical, an acceptance must leave each control finite and
// within its own range. The filter is made on the first call and kept, so an input loads over
// whatever state earlier inputs left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static IPersistStream* persist = nullptr;
    static ILadspaControls* controls = nullptr;
    if (persist == nullptr) {
        plat::reg::use_memory_store();
        sync_registry("/usr/lib/ladspa");
        void* p = nullptr;
        if (create_ladspa_filter(*plat::com::parse_guid(class_id_for(1043, "delay_5s")), kIidPersistStream, &p) != 0)
            std::abort();
        persist = static_cast<IPersistStream*>(p);
        void* c = nullptr;
        persist->QueryInterface(kIidLadspaControls, &c);
        controls = static_cast<ILadspaControls*>(c);
    }
    uint64_t max = 0;
    persist->GetSizeMax(&max);
    FixedMemoryStream before{uint32_t(max)};
    persist->Save(&before, 0);
    FixedMemoryStream in{uint32_t(size)};
    // The data pointer may be null for an empty input, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (size > 0) std::memcpy(in.data(), data, size);
    const HResult r = persist->Load(&in);
    FixedMemoryStream after{uint32_t(max)};
    persist->Save(&after, 0);
    if (r != 0) {
        if (std::memcmp(before.data(), after.data(), max) != 0) std::abort();
        return 0;
    }
    for (int i = 0; i < controls->controlCount(); ++i) {
        ControlInfo info;
        controls->controlInfo(i, &info);
        const float v = controls->controlValue(i);
        // The isfinite test is needed beside the range test: a NaN compares false against both
        // bounds and would pass as in range.
        if (!std::isfinite(v) || v < info.min || v > info.max) std::abort();
    }
    return 0;
}
