// A plug-in library for the host's tests, built in variants by compile definitions: its
// counts and flags (HT_INPUTS, HT_OUTPUTS, HT_FLAGS, HT_PROGRAMS, HT_PARAMETERS) and one
// fault each (HT_NO_MAGIC, HT_NO_ID, HT_WRONG_IDENTIFY, HT_NO_RECORD, HT_NEGATIVE_COUNT,
// HT_CRASH_IN_MAIN, HT_FP_CHANGER, HT_UPPER_MAIN, HT_NO_CHUNK). Every instance logs the opcodes it got
// in the library's one log, which the tests read through host_test_log.

#include <cmath>
#include <csignal>
#include <cstring>
#include <vector>

#include "platform/base/export.h"
#include "plugins/kit/orb_protocol.h"

#ifndef HT_INPUTS
#define HT_INPUTS 1
#endif
#ifndef HT_OUTPUTS
#define HT_OUTPUTS 2
#endif
#ifndef HT_FLAGS
#define HT_FLAGS 0
#endif
#ifndef HT_PROGRAMS
#define HT_PROGRAMS 2
#endif
#ifndef HT_PARAMETERS
#define HT_PARAMETERS 3
#endif

// What an instance keeps: a record of huge counts stores one program of one value.
constexpr int kStoredPrograms = HT_PROGRAMS > 0 && HT_PROGRAMS <= 64 ? HT_PROGRAMS : 1;
constexpr int kStoredParameters = HT_PARAMETERS > 0 && HT_PARAMETERS <= 64 ? HT_PARAMETERS : 1;

namespace {

struct Log {
    int32_t calls[64];           // per opcode
    int32_t lastValue[64];
    float lastRate;
    int32_t instances;           // alive
    int32_t setParameters;
    intptr_t hostVersion;        // the host's answer to opcode 1 during main
};
Log g_log;

struct Instance {
    OrbPluginRecord record{};
    int32_t program = 0;
    char names[kStoredPrograms][32] = {};
    float values[kStoredPrograms][kStoredParameters] = {};
    std::vector<uint8_t> chunk;
};

#ifdef HT_FP_CHANGER
// Round toward zero, single precision, all x87 and SSE exceptions unmasked but the inexact.
void change_fp_state()
{
    uint16_t cw = 0x0C00 | 0x0020;
    asm volatile("fldcw %0" : : "m"(cw));
    uint32_t csr = 0x6000 | 0x1000;
    asm volatile("ldmxcsr %0" : : "m"(csr));
}
#else
void change_fp_state() {}
#endif

Instance* of(OrbPluginRecord* r) { return static_cast<Instance*>(r->object); }

// Instances the host never closed (it sends a record without a unique id no call at all)
// go with the library.
struct Alive {
    std::vector<Instance*> instances;
    ~Alive()
    {
        for (Instance* in : instances) delete in;
    }
};
Alive g_alive;

intptr_t dispatch(OrbPluginRecord* r, int32_t opcode, int32_t index, int32_t value, void* ptr, float opt)
{
    change_fp_state();
    Instance* in = of(r);
    if (opcode >= 0 && opcode < 64) {
        ++g_log.calls[opcode];
        g_log.lastValue[opcode] = value;
    }
    switch (opcode) {
    case plugOpClose:
        --g_log.instances;
        std::erase(g_alive.instances, in);
        delete in;
        return 1;
    case plugOpSetProgram:
        if (value >= 0 && value < kStoredPrograms) in->program = value;
        return 0;
    case plugOpGetProgram: return in->program;
    case plugOpSetProgramName: std::strncpy(in->names[in->program], static_cast<const char*>(ptr), 31); return 0;
    case plugOpGetProgramName: std::strcpy(static_cast<char*>(ptr), in->names[in->program]); return 0;
    case plugOpSetSampleRate: g_log.lastRate = opt; return 0;
    case plugOpIdentify:
#ifdef HT_WRONG_IDENTIFY
        return 0x4E764567;
#else
        return kOrbIdentifyAnswer;
#endif
    case plugOpGetChunk: {
#ifdef HT_NO_CHUNK
        return 0;
#endif
        // The bank: every program's values; a program: the current one's.
        const size_t count = index == 0 ? sizeof in->values : sizeof in->values[0];
        const auto* from = index == 0 ? reinterpret_cast<uint8_t*>(in->values) : reinterpret_cast<uint8_t*>(in->values[in->program]);
        in->chunk.assign(from, from + count);
        *static_cast<void**>(ptr) = in->chunk.data();
        return intptr_t(count);
    }
    case plugOpSetChunk: {
        auto* to = index == 0 ? reinterpret_cast<uint8_t*>(in->values) : reinterpret_cast<uint8_t*>(in->values[in->program]);
        const size_t room = index == 0 ? sizeof in->values : sizeof in->values[0];
        std::memcpy(to, ptr, std::min(room, size_t(value)));
        return 0;
    }
    case plugOpGetPlugKind: return 1;
    case plugOpIdle: return value;
    default: return 0;
    }
}

void setParameter(OrbPluginRecord* r, int32_t index, float value)
{
    change_fp_state();
    ++g_log.setParameters;
    if (index >= 0 && index < kStoredParameters) of(r)->values[of(r)->program][index] = value;
}

float getParameter(OrbPluginRecord* r, int32_t index)
{
    change_fp_state();
    return index >= 0 && index < kStoredParameters ? of(r)->values[of(r)->program][index] : 0.0f;
}

OrbPluginRecord* make(OrbHostCallback host)
{
    g_log.hostVersion = host(nullptr, hostOpVersion, 0, 0, nullptr, 0.0f);
    change_fp_state();
#ifdef HT_CRASH_IN_MAIN
    std::raise(SIGSEGV);
#endif
#ifdef HT_NO_RECORD
    return nullptr;
#endif
    auto* in = new Instance;
    g_alive.instances.push_back(in);
    OrbPluginRecord& r = in->record;
    r.magic = kOrbMagic;
#ifdef HT_NO_MAGIC
    r.magic = 0x4F726251;
#endif
    r.dispatch = dispatch;
    r.setParameter = setParameter;
    r.getParameter = getParameter;
    r.programCount = HT_PROGRAMS;
    r.parameterCount = HT_PARAMETERS;
    r.inputCount = HT_INPUTS;
    r.outputCount = HT_OUTPUTS;
#ifdef HT_NEGATIVE_COUNT
    r.parameterCount = -1;
#endif
    r.flags = HT_FLAGS;
    r.object = in;
    r.uniqueId = 0x48745073;   // 'HtPs'
#ifdef HT_NO_ID
    r.uniqueId = 0;
#endif
    r.version = 3;
    for (int p = 0; p < kStoredPrograms; ++p) {
        std::strcpy(in->names[p], "Program");
        in->names[p][7] = char('A' + p % 26);
        for (int i = 0; i < kStoredParameters; ++i) in->values[p][i] = float(p * 10 + i) / 100.0f;
    }
    ++g_log.instances;
    return &r;
}

}  // namespace

LUMISEL_EXPORT_C Log* host_test_log() { return &g_log; }

#ifdef HT_UPPER_MAIN
LUMISEL_EXPORT_C OrbPluginRecord* MAIN(OrbHostCallback host) { return make(host); }
#else
LUMISEL_PLUGIN_ENTRY(OrbPluginRecord*, host_test_main, (OrbHostCallback host)) { return make(host); }
#endif
