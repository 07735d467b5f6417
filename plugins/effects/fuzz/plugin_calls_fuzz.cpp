// plugin_calls_fuzz: a host's calls into plug-in records (plugins/kit/fuzz/plugin_calls.h) on
// each effect of the collection and on a plug-in of interface version 2: any opcode, index,
// value and option, any parameter value, program names of any length and processing blocks
// (processReplace too where the record offers it), so that a read outside a table or delay
// ring is caught by the address sanitizer.

#include "plugins/effects/dualrepeat/echo_effect.h"
#include "plugins/effects/roomshine/reverb_effect.h"
#include "plugins/effects/shimmer2/chorus_effect.h"
#include "plugins/effects/swayer/lfo_pan_effect.h"
#include "plugins/kit/fuzz/plugin_calls.h"
#include "plugins/kit/orb_plugin2.h"

namespace {

class Version2Plugin : public OrbPlugin2 {
public:
    explicit Version2Plugin(OrbHostCallback host) : OrbPlugin2(host, 2, 1) { setInstrument(true); }
    void processAdd(float**, float**, int32_t) noexcept override {}
};

constexpr size_t kProgramNameSize = 24;  // the effects' program names, terminator included

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzPlugin plugins[] = {
        {orb_plugin_main<LfoPanEffect>, kProgramNameSize}, {orb_plugin_main<Version2Plugin>, kProgramNameSize},
        {orb_plugin_main<EchoEffect>, kProgramNameSize},   {orb_plugin_main<ChorusEffect>, kProgramNameSize},
        {orb_plugin_main<ReverbEffect>, kProgramNameSize},
    };
    fuzz_plugin_calls(data, size, plugins, sizeof plugins / sizeof plugins[0]);
    return 0;
}
