#pragma once
// The base object of every plug-in: it owns the plug-in's record, points the record's five
// functions at itself, answers dispatcher opcodes 0 to 24 through virtual operations, wraps
// the host opcodes 0 to 4 and prints parameter values as eight-character texts.
//
// Threads: the host calls the dispatcher and the parameter functions on its own threads,
// the engine calls the processing functions on its processing thread. The base holds no
// lock; a plug-in keeps what processing reads in relaxed atomics.

#include <cstdint>
#include <new>

#include "platform/base/module.h"
#include "plugins/kit/orb_protocol.h"
#include "plugins/kit/plug_editor.h"

class OrbPlugin {
public:
    OrbPlugin(OrbHostCallback hostCallback, int32_t programCount, int32_t parameterCount);
    virtual ~OrbPlugin();
    OrbPlugin(const OrbPlugin&) = delete;
    OrbPlugin& operator=(const OrbPlugin&) = delete;

    OrbPluginRecord* getRecord() { return &record; }

    virtual void setParameter(int32_t index, float value);
    virtual float getParameter(int32_t index);
    // Sets the parameter, then tells the host (hostOpAutomate) so that it can record it.
    virtual void setParameterAutomated(int32_t index, float value);
    // Adds the plug-in's output to the output buffers: every plug-in provides it.
    virtual void processAdd(float** inputs, float** outputs, int32_t frames) noexcept = 0;
    // Overwrites the output buffers; called only when canReplace is set.
    virtual void processReplace(float** inputs, float** outputs, int32_t frames) noexcept;
    virtual intptr_t dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual int32_t getProgram() { return curProgram; }
    virtual void setProgram(int32_t program) { curProgram = program; }
    virtual void setProgramName(char* text);
    virtual void getProgramName(char* text);
    virtual void getParamLabel(int32_t index, char* text);
    virtual void getParamDisplay(int32_t index, char* text);
    virtual void getParamName(int32_t index, char* text);
    virtual float getVu() { return 0.0f; }
    // Stores a pointer to the chunk in *data and answers its byte size (0: no chunk).
    virtual int32_t getChunk(void** data, bool isProgram);
    virtual int32_t setChunk(void* data, int32_t size, bool isProgram);
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(int32_t frames) { blockSize = frames; }
    virtual void suspend() {}
    virtual void resume() {}

    // Record settings, for the constructors of plug-ins.
    void setUniqueId(int32_t code) { record.uniqueId = code; }
    void setInputCount(int32_t count) { record.inputCount = count; }
    void setOutputCount(int32_t count) { record.outputCount = count; }
    void setSpareFlag1(bool on) { setFlag(spareFlag1, on); }
    void setSpareFlag2(bool on) { setFlag(spareFlag2, on); }
    void setMonoFeed(bool on) { setFlag(monoFeed, on); }
    void setCanReplace(bool on) { setFlag(canReplace, on); }
    void setChunks(bool on) { setFlag(chunks, on); }
    void setSpareSetting1(int32_t value) { record.spareSetting1 = value; }
    void setSpareSetting2(int32_t value) { record.spareSetting2 = value; }
    void setInitialDelay(int32_t frames) { record.initialDelay = frames; }
    // Takes the editor over (deleting any it held) and sets or clears hasEditor.
    void setEditor(PlugEditor* newEditor);

    float getSampleRate() const { return sampleRate; }
    int32_t getBlockSize() const { return blockSize; }

    // Host calls. Each passes the own record and answers the stated default without callback.
    int32_t hostVersion();      // 1 when the host answers 0 or is not there
    int32_t hostCurrentId();
    int32_t hostIdle();
    bool isInputConnected(int32_t input);    // true when the host answers 0 or is not there
    bool isOutputConnected(int32_t output);

    // Value texts: exactly eight characters and a terminator, into a buffer of at least
    // kOrbParamTextSize bytes.
    static void floatToText(float value, char* text);
    static void intToText(int32_t value, char* text);
    static void dbToText(float value, char* text);   // 20 log10(value); "  -oo   " at or below 0
    void hzToText(float frames, char* text) const;   // sampleRate / frames
    void msToText(float frames, char* text) const;   // frames in milliseconds

protected:
    intptr_t callHost(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    void setFlag(int32_t bit, bool on) { record.flags = on ? (record.flags | bit) : (record.flags & ~bit); }

    float sampleRate = 44100.0f;
    PlugEditor* editor = nullptr;
    OrbHostCallback hostCallback;
    int32_t programCount;
    int32_t parameterCount;
    int32_t curProgram = 0;
    int32_t blockSize = 1024;  // frames
    OrbPluginRecord record;
};

// The library-wide out-of-memory flag: a constructor step whose allocation fails sets it,
// and from then on `main` creates nothing. It is never cleared.
bool orb_out_of_memory();
void orb_set_out_of_memory();
// The library's own module, as its attach entry was handed it (null in a program that links
// the kit directly).
plat::ModuleRef orb_library_module();

// The steps of every library's `main`: ask the host's version (null when it answers 0),
// create the plug-in, and answer its record unless creation failed or ran out of memory.
template <class Plugin>
OrbPluginRecord* orb_plugin_main(OrbHostCallback host) {
    // A missing callback counts as a host that answers 0.
    if (!host || host(nullptr, hostOpVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    Plugin* plugin = new (std::nothrow) Plugin(host);
    if (!plugin) return nullptr;
    if (orb_out_of_memory()) {
        delete plugin;
        return nullptr;
    }
    return plugin->getRecord();
}
