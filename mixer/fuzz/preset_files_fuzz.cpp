// Program and bank images from the fuzz input read into a plug-in of a few counts and flags
// (the first bytes), as files and song chunks reach the host.

#include "framework/core/memory_stream.h"
#include "mixer/fuzz/fuzz_plugin.h"

namespace {

struct Plain {
    OrbPluginRecord record{};
    float values[64] = {};
};

intptr_t dispatch(OrbPluginRecord*, int32_t opcode, int32_t, int32_t, void* ptr, float)
{
    if (opcode == plugOpIdentify) return kOrbIdentifyAnswer;
    if (opcode == plugOpGetProgramName && ptr) std::strcpy(static_cast<char*>(ptr), "Fuzz");
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzPeers peers;
    static ANEffectHost host(&peers);
    if (size < 3) return 0;
    Plain plain;
    OrbPluginRecord& r = plain.record;
    r.magic = kOrbMagic;
    r.dispatch = dispatch;
    r.setParameter = [](OrbPluginRecord* p, int32_t i, float v) { static_cast<Plain*>(p->object)->values[i & 63] = v; };
    r.getParameter = [](OrbPluginRecord* p, int32_t i) { return static_cast<Plain*>(p->object)->values[i & 63]; };
    r.programCount = data[0] % 9;
    r.parameterCount = data[1] % 17;
    r.flags = (data[2] & 1) ? chunks : 0;
    r.uniqueId = 0x467A7A50;   // 'FzzP', as the seeds say
    r.version = 1;
    r.object = &plain;
    auto* effect = new ANEffect;
    if (!host.checkPlugin(effect, &r, "Fuzz", 1)) {
        effect->release();
        return 0;
    }
    const void* image = data + 3;
    const int32_t n = int32_t(size - 3);
    FMemoryStream program(const_cast<void*>(image), n);
    host.readProgram(program, effect);
    host.readBankFromBlock(effect, image, n);
    host.unloadEffect(effect);
    return 0;
}
