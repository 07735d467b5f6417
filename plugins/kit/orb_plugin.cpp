/*
 * Connects the host's C-style plug-in record to an OrbPlugin object and supplies default behaviour
 * for plug-ins to build on. Host calls enter through the record's function pointers, find the
 * object in the record and reach its methods, for opcodes by way of dispatch; calls to the host go
 * the other way through callHost. The text helpers at the end format values for a parameter
 * display of eight characters and a terminator. The out-of-memory flag and the module handle are
 * shared by the whole library.
 */
#include "plugins/kit/orb_plugin.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/base/export.h"
#include "platform/base/module.h"

namespace {

std::atomic<bool> g_outOfMemory{false};
plat::ModuleRef g_module;

OrbPlugin* owner(OrbPluginRecord* record) { return static_cast<OrbPlugin*>(record->object); }

intptr_t recordDispatch(OrbPluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                        float opt) {
    OrbPlugin* plugin = owner(record);
    const intptr_t answer = plugin->dispatch(opcode, index, value, ptr, opt);
    if (opcode == plugOpClose) {
        // dispatch has already run close() by now, so the object is still whole during that call.
        // Neither the plug-in nor its record may be touched after this, and the host gets 1
        // whatever close answered.
        delete plugin;  // the record goes with it
        return 1;
    }
    return answer;
}
void recordProcessAdd(OrbPluginRecord* record, float** inputs, float** outputs, int32_t frames) {
    owner(record)->processAdd(inputs, outputs, frames);
}
void recordProcessReplace(OrbPluginRecord* record, float** inputs, float** outputs, int32_t frames) {
    owner(record)->processReplace(inputs, outputs, frames);
}
void recordSetParameter(OrbPluginRecord* record, int32_t index, float value) {
    owner(record)->setParameter(index, value);
}
float recordGetParameter(OrbPluginRecord* record, int32_t index) { return owner(record)->getParameter(index); }

// Exactly eight characters, like the other fixed texts here, so the caller's buffer needs nine
// bytes.
constexpr char kHuge[] = " Huge!  ";

void copyText(char* text, const char* from) { std::memcpy(text, from, std::strlen(from) + 1); }

}  // namespace

// Relaxed order is enough because the flag stands alone: no other data is published through it.
bool orb_out_of_memory() { return g_outOfMemory.load(std::memory_order_relaxed); }
void orb_set_out_of_memory() { g_outOfMemory.store(true, std::memory_order_relaxed); }

plat::ModuleRef orb_library_module() { return g_module; }

// The library's attach and detach entry: keeps the module handle (editors load their
// pictures through it) and lets the load go on.
LUMISEL_EXPORT_C int lumisel_module_entry(void* module, int reason) {
    // Any reason other than attach empties the handle, so pictures have to be loaded while the
    // library is attached.
    g_module = reason == plat::kModuleAttach ? plat::module_from_entry_arg(module) : plat::ModuleRef{};
    return 1;
}

OrbPlugin::OrbPlugin(OrbHostCallback hostCallback, int32_t programCount, int32_t parameterCount)
    : hostCallback(hostCallback), programCount(programCount), parameterCount(parameterCount) {
    // Fields not set below stay zero, flags among them: a plug-in whose processReplace should be
    // used by hosts that test canReplace has to set that flag itself.
    std::memset(&record, 0, sizeof record);
    record.magic = kOrbMagic;
    record.dispatch = recordDispatch;
    record.processAdd = recordProcessAdd;
    record.setParameter = recordSetParameter;
    record.getParameter = recordGetParameter;
    record.programCount = programCount;
    record.parameterCount = parameterCount;
    record.inputCount = 1;
    record.outputCount = 2;
    record.ratio = 1.0f;
    record.object = this;
    record.uniqueId = kOrbDefaultUniqueId;
    record.version = 1;
    record.processReplace = recordProcessReplace;
}

OrbPlugin::~OrbPlugin() { delete editor; }

void OrbPlugin::setParameter(int32_t, float) {}
float OrbPlugin::getParameter(int32_t) { return 0.0f; }

// The new value is in place before the host hears of it, so a host that reads the parameter back
// during the call gets the new one.
void OrbPlugin::setParameterAutomated(int32_t index, float value) {
    setParameter(index, value);
    callHost(hostOpAutomate, index, 0, nullptr, value);
}

void OrbPlugin::processReplace(float**, float**, int32_t) noexcept {}

// The text defaults write just a terminator, so the host reads an empty string rather than
// whatever its buffer held.
void OrbPlugin::setProgramName(char* text) { text[0] = 0; }
void OrbPlugin::getProgramName(char* text) { text[0] = 0; }
void OrbPlugin::getParamLabel(int32_t, char* text) { text[0] = 0; }
void OrbPlugin::getParamDisplay(int32_t, char* text) { text[0] = 0; }
void OrbPlugin::getParamName(int32_t, char* text) { text[0] = 0; }
int32_t OrbPlugin::getChunk(void**, bool) { return 0; }
int32_t OrbPlugin::setChunk(void*, int32_t, bool) { return 0; }

void OrbPlugin::setEditor(PlugEditor* newEditor) {
    // The plug-in owns its editor and deletes it when replaced or destroyed. Setting the same
    // editor again must not delete it, since the pointer is kept.
    if (editor != newEditor) delete editor;
    editor = newEditor;
    setFlag(hasEditor, newEditor != nullptr);
}

// Program numbers are checked here, but parameter indexes are passed on as the host gave them, so
// overrides have to handle any int32. Text opcodes with a null buffer do nothing.
intptr_t OrbPlugin::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case plugOpOpen: open(); return 0;
    case plugOpClose: close(); return 0;
    case plugOpSetProgram:
        if (value >= 0 && value < programCount) setProgram(value);
        return 0;
    case plugOpGetProgram: return getProgram();
    case plugOpSetProgramName: if (text) setProgramName(text); return 0;
    case plugOpGetProgramName: if (text) getProgramName(text); return 0;
    case plugOpGetParamLabel: if (text) getParamLabel(index, text); return 0;
    case plugOpGetParamDisplay: if (text) getParamDisplay(index, text); return 0;
    case plugOpGetParamName: if (text) getParamName(index, text); return 0;
    case plugOpGetVu: {
        // Truncated toward zero; a level that no int32 holds (or NaN) answers 0 rather than
        // an undefined conversion.
        const double level = double(getVu()) * 32767.0;
        // A level of 0.5 gives 16383.5 and answers 16383; NaN fails the comparison and so takes
        // the 0 branch.
        return std::fabs(level) < 2147483647.0 ? intptr_t(int32_t(level)) : 0;
    }
    case plugOpSetSampleRate: setSampleRate(opt); return 0;
    case plugOpSetBlockSize: setBlockSize(value); return 0;
    case plugOpSetActive:
        if (value == 0) suspend();
        else resume();
        return 0;
    case plugOpEditorGetRect: return editor && ptr ? editor->getRect(static_cast<PlugEditorRect**>(ptr)) : 0;
    case plugOpEditorOpen: return editor ? editor->open(ptr) : 0;
    case plugOpEditorClose: if (editor) editor->close(); return 0;
    case plugOpEditorIdle: if (editor) editor->idle(); return 0;
    case plugOpIdentify: return kOrbIdentifyAnswer;
    case plugOpGetChunk: return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    // Unlike getChunk, this is called even with a null pointer, and value is the host's byte count
    // unchecked, so an override has to test both.
    case plugOpSetChunk: return setChunk(ptr, value, index != 0);
    default: return 0;  // 16 to 18, 20, 21, 25 and up, negative opcodes
    }
}

intptr_t OrbPlugin::callHost(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    return hostCallback ? hostCallback(&record, opcode, index, value, ptr, opt) : 0;
}

int32_t OrbPlugin::hostVersion() {
    // No host callback and a host that answers 0 both count as version 1.
    const intptr_t version = callHost(hostOpVersion);
    return version ? int32_t(version) : 1;
}
int32_t OrbPlugin::hostCurrentId() { return int32_t(callHost(hostOpCurrentId)); }
int32_t OrbPlugin::hostIdle() { return int32_t(callHost(hostOpIdle)); }
// An answer of 0 means connected, so without a host callback every pin counts as connected. The
// value argument picks the side: 0 for inputs, 1 for outputs.
bool OrbPlugin::isInputConnected(int32_t input) { return callHost(hostOpPinConnected, input, 0) == 0; }
bool OrbPlugin::isOutputConnected(int32_t output) { return callHost(hostOpPinConnected, output, 1) == 0; }

// Fills eight characters, cutting extra decimals off instead of rounding. For -12.25 the sign, the
// point and two digits make count 4, which leaves k = 4 decimals: m is 2500 and the text is
// "-12.2500".
void OrbPlugin::floatToText(float value, char* text) {
    double v = value;
    if (std::isnan(v)) {
        copyText(text, "  NaN   ");  // no digit of NaN can be printed
        return;
    }
    const bool negative = v < 0.0;
    int count = 0;
    if (negative) {
        v = -v;
        count = 1;
        // The sign takes one character, so a negative value may have seven integer digits where a
        // positive one may have eight. Infinities end up as huge too.
        if (v > 9999999.0) return copyText(text, kHuge);
    } else if (v > 99999999.0) {
        return copyText(text, kHuge);
    }
    // The integer part, right to left: digits by multiplying by 0.1 (never rounding), behind
    // the '.' that counts as one character.
    char digits[12];
    int first = sizeof digits;
    double n = std::floor(v);
    int written = 0;
    // Runs at least once, so values below 1 still get a leading 0.
    do {
        digits[--first] = char('0' + int(std::trunc(std::fmod(n, 10.0))));
        n *= 0.1;
        ++written;
    } while (n >= 1.0 && written < 9);
    count += 1 + written;
    char* out = text;
    if (negative) *out++ = '-';
    if (count > 8) {
        // Eight integer digits (seven with a sign) leave no room for the point: show them
        // alone.
        std::memcpy(out, digits + first, written);
        out[written] = 0;
        return;
    }
    std::memcpy(out, digits + first, written);
    out += written;
    *out++ = '.';
    // With seven integer digits and no sign k is 0, and the text ends in the point.
    const int k = 8 - count;
    double m = std::fmod(v, 1.0) * std::pow(10.0, k);
    // Filled from the right, so small fractions keep their leading zeros: 0.05 has m = 50000 and
    // becomes "0.050000".
    for (int i = k - 1; i >= 0; --i) {
        if (m <= 0.0) {
            out[i] = '0';
        } else {
            out[i] = char('0' + int(std::trunc(std::fmod(m, 10.0))));
            m *= 0.1;
        }
    }
    out[k] = 0;
}

// Right-aligned in seven characters; an eighth is used only when needed. 99999999 and -9999999 are
// the widest values that fit, while -10000000 takes nine characters and shows as huge.
void OrbPlugin::intToText(int32_t value, char* text) {
    if (value >= 100000000) return copyText(text, kHuge);
    char wide[16];
    const int length = std::snprintf(wide, sizeof wide, "%7d", value);
    // Negative values of nine characters and more do not fit: they are huge too.
    if (length > 8) return copyText(text, kHuge);
    copyText(text, wide);
}

void OrbPlugin::dbToText(float value, char* text) {
    // The logarithm has no finite value at or below zero, so silence shows as minus infinity. A
    // gain of 0.5 gives "-6.02059".
    if (value <= 0.0f) return copyText(text, "  -oo   ");
    floatToText(float(20.0 * std::log10(double(value))), text);
}

// Takes a period in frames and shows its frequency: 100 frames at 44100 Hz give "441.0000". A
// period of 0 shows as 0 instead of dividing by it.
void OrbPlugin::hzToText(float frames, char* text) const {
    floatToText(frames == 0.0f ? 0.0f : sampleRate / frames, text);
}

void OrbPlugin::msToText(float frames, char* text) const {
    // Worked out in double and narrowed once at the end; 441 frames at 44100 Hz are 10 ms.
    floatToText(float((1000.0 / double(sampleRate)) * double(frames)), text);
}
