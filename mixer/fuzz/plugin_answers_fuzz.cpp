// A fake plug-in answering with fuzz bytes goes through the host's acceptance test, every
// host operation on a loaded plug-in, the host callback and the bank writer and reader.

#include "framework/core/memory_stream.h"
#include "mixer/fuzz/fuzz_plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzPeers peers;
    static ANEffectHost host(&peers);
    FuzzBytes in(data, size);
    FuzzPlugin plugin(in);
    auto* effect = new ANEffect;
    if (!host.checkPlugin(effect, &plugin.record, "Fuzz", 1)) {
        effect->release();
        return 0;
    }
    // Images of any size the format holds are the acceptance test's; the writers and readers
    // below take counts whose bank and program stay within 1 MB, so that a run stays short.
    const int64_t program = 56 + 4 * int64_t(plugin.record.parameterCount);
    const bool images = program <= (1 << 20) && 156 + int64_t(plugin.record.programCount) * program <= (1 << 20);
    const int32_t kind = int32_t(in.u8() % 5);
    const int32_t index = kind == kInsertSlot ? int32_t(in.u8()) : int32_t(in.u8() % 2);
    if (kind != 3) EffectHostAccess::place(host, effect, kind, index);
    for (int step = 0; step < 48 && !in.empty(); ++step) {
        const int32_t a = int32_t(in.u32()), b = int32_t(in.u32());
        switch (in.u8() % 16) {
        case 0: host.setEffectActive(effect, a & 1); break;
        case 1: host.setParameter(effect, a, in.f32()); break;
        case 2: host.getParameter(effect, a); break;
        case 3: host.setProgram(effect, a); break;
        case 4: host.setEffectMode(effect, a % 4); host.setKnobValue(effect, b); break;
        case 5: host.knobValue(effect); break;
        case 6: host.stepProgram(effect, a & 1); host.stepPage(effect, b & 1); host.stepParameter(effect, a & 2); break;
        case 7: host.automateEffectParameter(a, b % 8, int32_t(in.u8())); host.automateEffectProgram(a, b % 8); break;
        case 8: host.automateInsertParameter(0, a, index, b); host.automateInsertProgram(0, a, index); break;
        case 9: {
            uint8_t room[512] = {};
            const int32_t opcode = int32_t(in.u8() % 48);
            // A driver bus record or a capability text, ended the way the bytes say.
            for (auto& c : room) c = in.u8();
            room[sizeof room - 1] = 0;
            orb_host_callback(&plugin.record, opcode, a, b, (a & 3) ? room : nullptr, in.f32());
            break;
        }
        case 10: {
            if (!images) break;
            FMemoryStream s;
            if (host.writeBank(s, effect) == 1) {
                s.rewind();
                host.readBank(s, effect);
            }
            break;
        }
        case 11: {
            if (!images) break;
            FMemoryStream s;
            host.writeProgram(s, effect);
            s.rewind();
            host.readProgram(s, effect);
            break;
        }
        case 12:
            if (images) host.bankByteSize(effect);
            break;
        case 13: host.selectParameter(effect, a); host.touchParameter(effect, b & 1); break;
        case 14: host.idle(); break;
        default: host.suspendAll(); host.resumeAll(); break;
        }
    }
    host.unloadEffect(effect);
    return 0;
}
