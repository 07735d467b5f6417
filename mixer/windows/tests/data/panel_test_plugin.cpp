// A plug-in library for the effect windows' tests: parameters named "Par n" showing their
// value in hundredths with the unit "dB", programs "Prog A", "Prog B", ..., and an editor
// that answers the rectangle its control block holds. Built in variants by PT_INPUTS and
// PT_FLAGS; the tests steer it through panel_test_control.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mixer/windows/tests/data/panel_test_plugin.h"
#include "platform/base/export.h"
#include "plugins/kit/orb_protocol.h"

#ifndef PT_INPUTS
#define PT_INPUTS 1
#endif
#ifndef PT_FLAGS
#define PT_FLAGS 0x8
#endif

namespace {

// Shared by all instances in the library and read at each call, so a test can change an answer
// while a plug-in is open.
PanelPluginControl g_control;

// values holds one row of parameters per program and names one entry per program. rect is the
// instance's own copy, so the pointer handed to the host stays good until the instance is closed.
struct Instance {
    OrbPluginRecord record{};
    int32_t program = 0;
    std::vector<std::vector<float>> values;
    std::vector<std::string> names;
    int16_t rect[4] = {};
};

// Deletes the instances that were not closed when the library's static objects go. A closed one is
// taken off the list first, so none is deleted twice.
struct Alive {
    std::vector<Instance*> instances;
    ~Alive()
    {
        for (Instance* in : instances) delete in;
    }
};
Alive g_alive;

Instance* of(OrbPluginRecord* r) { return static_cast<Instance*>(r->object); }

// A textLength above 0 replaces every text by that many W's and a zero: 5 writes six bytes. The
// size of ptr is not known here, so the caller has to provide the room.
void put_text(void* ptr, const char* text)
{
    if (g_control.textLength > 0) {
        std::memset(ptr, 'W', size_t(g_control.textLength));
        static_cast<char*>(ptr)[g_control.textLength] = 0;
        return;
    }
    std::strcpy(static_cast<char*>(ptr), text);
}

bool valid(const Instance* in, int32_t index) { return index >= 0 && index < in->record.parameterCount; }

intptr_t dispatch(OrbPluginRecord* r, int32_t opcode, int32_t index, int32_t value, void* ptr, float)
{
    Instance* in = of(r);
    char text[64];
    switch (opcode) {
    case plugOpClose:
        --g_control.instances;
        // r is part of the instance and ends with it, so nothing may touch the record after the
        // delete.
        std::erase(g_alive.instances, in);
        delete in;
        return 1;
    case plugOpSetProgram:
        // An index out of range leaves the program as it is, which keeps in->program usable as an
        // index into names and values.
        if (value >= 0 && value < r->programCount) in->program = value;
        return 0;
    case plugOpGetProgram: return in->program;
    case plugOpSetProgramName: in->names[size_t(in->program)] = static_cast<const char*>(ptr); return 0;
    case plugOpGetProgramName:
        if (g_control.failName != 0) return -1;
        put_text(ptr, in->names[size_t(in->program)].c_str());
        return 0;
    case plugOpGetParamName:
        std::snprintf(text, sizeof text, "Par %d", index + 1);
        put_text(ptr, text);
        return 0;
    case plugOpGetParamDisplay:
        // Adding 0.5 rounds to the nearest hundredth: 0.25 shows 25 and 0.126 shows 13. An index
        // out of range shows 0.
        std::snprintf(text, sizeof text, "%d", valid(in, index) ? int(in->values[size_t(in->program)][size_t(index)] * 100.0f + 0.5f) : 0);
        put_text(ptr, text);
        return 0;
    case plugOpGetParamLabel: put_text(ptr, "dB"); return 0;
    case plugOpEditorGetRect:
        // giveRect 0 leaves ptr untouched and answers 0; 2 hands over the rectangle but still
        // answers 0; other values hand it over and answer 1.
        if (g_control.giveRect == 0) return 0;
        std::memcpy(in->rect, g_control.rect, sizeof in->rect);
        *static_cast<int16_t**>(ptr) = in->rect;
        return g_control.giveRect == 2 ? 0 : 1;
    case plugOpEditorOpen: ++g_control.editorOpens; return 1;
    case plugOpEditorClose: ++g_control.editorCloses; return 0;
    case plugOpIdentify: return kOrbIdentifyAnswer;
    case plugOpGetPlugKind: return 1;
    default: return 0;
    }
}

void setParameter(OrbPluginRecord* r, int32_t index, float value)
{
    if (valid(of(r), index)) of(r)->values[size_t(of(r)->program)][size_t(index)] = value;
}

float getParameter(OrbPluginRecord* r, int32_t index)
{
    return valid(of(r), index) ? of(r)->values[size_t(of(r)->program)][size_t(index)] : 0.0f;
}

int32_t from_environment(const char* name, int32_t otherwise)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != 0 ? int32_t(std::strtol(text, nullptr, 10)) : otherwise;
}

OrbPluginRecord* make(OrbHostCallback)
{
    auto* in = new Instance;
    g_alive.instances.push_back(in);
    OrbPluginRecord& r = in->record;
    r.magic = kOrbMagic;
    r.dispatch = dispatch;
    r.setParameter = setParameter;
    r.getParameter = getParameter;
    r.programCount = std::clamp(from_environment("PANEL_TEST_PROGRAMS", 4), 0, 128);
    r.parameterCount = std::clamp(from_environment("PANEL_TEST_PARAMETERS", 3), 0, 512);
    r.inputCount = PT_INPUTS;
    r.outputCount = 2;
    r.flags = PT_FLAGS;
    r.object = in;
    r.uniqueId = 0x50746E6C;   // 'Ptnl'
    r.version = 1;
    // At least one program and one parameter are laid out even when the counts are 0, since
    // program 0 is the current one from the start. valid still refuses the spare parameter, as it
    // goes by the record's count.
    const size_t programs = size_t(std::max(1, r.programCount));
    in->values.assign(programs, std::vector<float>(size_t(std::max(1, r.parameterCount)), 0.25f));
    for (size_t p = 0; p < programs; ++p) in->names.push_back(std::string("Prog ") + char('A' + p % 26));
    ++g_control.instances;
    return &r;
}

}  // namespace

LUMISEL_EXPORT_C PanelPluginControl* panel_test_control() { return &g_control; }

LUMISEL_PLUGIN_ENTRY(OrbPluginRecord*, panel_test_main, (OrbHostCallback host)) { return make(host); }
