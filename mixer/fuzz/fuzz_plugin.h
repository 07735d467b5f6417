#pragma once
// The host fuzz targets' plug-in: a record whose counts, flags and every answer come from the
// fuzz input (zeros once it runs out), honest only about memory: a chunk it answers lies in a
// block of the size it says, and its texts stay within the room the protocol promises.
// Its peers give the host no plug-in folder and a quiet engine.

#include <cstring>
#include <vector>

#include "mixer/effect_host.h"
#include "plugins/kit/fuzz/fuzz_bytes.h"

struct EffectHostAccess {
    static void place(ANEffectHost& host, ANEffect* effect, int32_t kind, int32_t index)
    {
        effect->kind = kind;
        effect->slotIndex = kind == kInsertSlot ? 0 : index;
        effect->channel = kind == kInsertSlot ? index : -1;
        if (kind == kSendSlot) host.sends_[index].store(effect);
        if (kind == kMasterSlot) host.masters_[index].store(effect);
        if (kind == kInstrumentSlot) host.instruments_[index] = effect;
        if (kind == kInsertSlot) host.inserts_[index].store(effect);
    }
};

class FuzzPeers : public EffectHostPeers {
public:
    int32_t engineBlockSize() override { return 256; }
    int32_t engineSampleRate() override { return 44100; }
    void engineLatencies(int32_t* input, int32_t* output) override { *input = *output = 0; }
    bool engineDriverName(char* out, uint32_t size) override
    {
        std::snprintf(out, size, "Fuzz");
        return true;
    }
    void setEngineEffect(int32_t, int32_t, OrbPluginRecord*) override {}
    void setEngineEffectOn(int32_t, int32_t, bool) override {}
    void setEngineInsert(int32_t, int32_t, OrbPluginRecord*) override {}
    void setEngineSubMixerInsert(int32_t, int32_t, OrbPluginRecord*) override {}
    bool channelStereo(int32_t) override { return true; }
    int32_t threadLanguage() override { return 9; }
    void loadLog(const char*, bool) override {}
    bool loadLogLoading(char*, uint32_t) override { return false; }
    void checkLoadLog() override {}
    std::string programPath() override { return "C:\\nonexistent-fuzz-folder\\lumisel"; }
};

class FuzzPlugin {
public:
    explicit FuzzPlugin(FuzzBytes& in) : in_(in)
    {
        record.magic = in.u8() < 240 ? kOrbMagic : int32_t(in.u32());
        record.dispatch = dispatch;
        record.setParameter = [](OrbPluginRecord*, int32_t, float) {};
        record.getParameter = [](OrbPluginRecord* r, int32_t) { return of(r)->in_.f32(); };
        // Mostly small counts, sometimes anything.
        for (int32_t* count : {&record.programCount, &record.parameterCount, &record.inputCount, &record.outputCount}) {
            const uint8_t b = in.u8();
            *count = b < 250 ? b % 20 : int32_t(in.u32());
        }
        record.flags = int32_t(in.u32());
        record.uniqueId = in.u8() < 250 ? 0x467A7A50 : int32_t(in.u32());
        record.version = int32_t(in.u8());
        record.object = this;
    }
    OrbPluginRecord record{};
    bool closed = false;

private:
    static FuzzPlugin* of(OrbPluginRecord* r) { return static_cast<FuzzPlugin*>(r->object); }

    static intptr_t dispatch(OrbPluginRecord* r, int32_t opcode, int32_t, int32_t, void* ptr, float)
    {
        FuzzPlugin* p = of(r);
        if (opcode == plugOpClose) p->closed = true;
        if (opcode == plugOpIdentify && p->in_.u8() < 240) return kOrbIdentifyAnswer;
        if (opcode == plugOpGetChunk && ptr != nullptr) {
            const uint8_t how = p->in_.u8();
            const int32_t size = how < 200 ? int32_t(p->in_.u8()) * 3 : int32_t(p->in_.u32());
            p->chunk_.assign(size_t(std::max(0, std::min(size, 4096))), 0x5A);
            *static_cast<void**>(ptr) = how % 5 == 0 ? nullptr : p->chunk_.data();
            return size <= 4096 ? size : -size;   // a size its block does not hold is given as negative
        }
        if ((opcode == plugOpGetProgramName || (opcode >= plugOpGetParamLabel && opcode <= plugOpGetParamName)) && ptr) {
            const size_t n = std::min<size_t>(p->in_.u8(), opcode == plugOpGetProgramName ? 24 : kOrbParamTextSize);
            std::memset(ptr, 'a' + opcode, n);   // unended
            return 0;
        }
        return intptr_t(int32_t(p->in_.u32()));
    }

    FuzzBytes& in_;
    std::vector<uint8_t> chunk_;
};
