#pragma once
// Interface version 2 of the plug-in base: dispatcher opcodes 25 to 58 (MIDI events,
// categories, pins, names and capability queries, offline work, idle time), a wrapper for
// every host opcode from 6 to 42, and sendEvents. Instruments build on it; effects on
// OrbPlugin alone.

#include <cstdint>

#include "plugins/kit/orb_plugin.h"

class OrbPlugin2 : public OrbPlugin {
public:
    OrbPlugin2(OrbHostCallback hostCallback, int32_t programCount, int32_t parameterCount)
        : OrbPlugin(hostCallback, programCount, parameterCount) {}

    intptr_t dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override;

    // Operations the dispatcher reaches; the defaults answer "nothing there".
    virtual int32_t processEvents(OrbEventList*) { return 0; }
    virtual bool canBeAutomated(int32_t) { return true; }
    virtual bool paramFromText(int32_t, char*) { return false; }
    virtual float spareQuery1(int32_t, int32_t) { return 0.0f; }
    virtual int32_t getCategoryCount() { return 1; }
    virtual bool getProgramNameAt(int32_t, int32_t, char*) { return false; }
    virtual bool copyProgram(int32_t) { return false; }
    virtual void inputConnected(int32_t, bool) {}
    virtual void outputConnected(int32_t, bool) {}
    virtual bool getInputInfo(int32_t, OrbPinInfo*) { return false; }
    virtual bool getOutputInfo(int32_t, OrbPinInfo*) { return false; }
    virtual int32_t getPlugKind() { return (record.flags & instrument) ? 2 : 0; }
    virtual int32_t getPosition() { return 0; }
    virtual intptr_t getOutputBuffer() { return 0; }
    virtual bool offlineNotify(void*, int32_t, bool) { return false; }
    virtual bool offlinePrepare(void*, int32_t) { return false; }
    virtual bool offlineRun(void*, int32_t) { return false; }
    virtual int32_t spareQuery2() { return 0; }
    virtual int32_t spareQuery3() { return 0; }
    virtual bool processVarIo(void*) { return false; }
    virtual bool setSpeakers(int32_t, void*) { return false; }
    virtual void setBlockAndRate(int32_t frames, float rate) {
        blockSize = frames;
        sampleRate = rate;
    }
    virtual bool setBypass(bool) { return false; }
    virtual bool getEffectName(char*) { return false; }
    virtual bool getErrorText(char*) { return false; }
    virtual bool getVendorText(char*) { return false; }
    virtual bool getProductText(char*) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual intptr_t vendorSpecific(int32_t, int32_t, void*, float) { return 0; }
    // Whether the plug-in can do what the text names ("receiveOrbEvents", "plugAsSend",
    // "2in2out", ...): 1 yes, -1 no, 0 unknown. Each plug-in compares with the literals it
    // supports.
    virtual int32_t canDo(char*) { return 0; }
    virtual intptr_t getIcon() { return 0; }
    virtual bool setViewPosition(int32_t, int32_t) { return false; }
    virtual int32_t getTailSize() { return 0; }  // frames
    virtual int32_t idle() { return 0; }
    virtual bool getParamInfo(int32_t, void*) { return false; }
    virtual bool keysRequired() { return false; }
    virtual int32_t getInterfaceVersion() { return 2; }

    // Record settings of version 2.
    void setInstrument(bool on) { setFlag(instrument, on); }
    void setSpareFlag3(bool on) { setFlag(spareFlag3, on); }
    void setSpareFlag4(bool on) { setFlag(spareFlag4, on); }
    void setSpareFlag5(bool on) { setFlag(spareFlag5, on); }

    // Host calls; each answers 0 (false, null) without a host callback.
    int32_t wantMidi(int32_t filter);
    intptr_t getTime(int32_t mask);               // the host's time record
    int32_t tempoAt(int32_t samplePosition);      // beats per minute x 10000
    int32_t getAutomatableCount();
    int32_t getParamQuantization();
    bool ioChanged();
    bool needIdle();
    bool sizeWindow(int32_t width, int32_t height);
    float updateSampleRate();                     // asks the host, answers the stored rate
    int32_t updateBlockSize();                    // asks the host, answers the stored size
    int32_t getInputLatency();
    int32_t getOutputLatency();
    OrbPluginRecord* getPreviousPlug();
    OrbPluginRecord* getNextPlug();
    int32_t willReplaceOrAdd();
    int32_t getProcessLevel();
    int32_t getAutomationState();
    bool offlineRead(void* offline, int32_t option, bool readSource);
    bool offlineWrite(void* offline, int32_t option);
    bool offlineStart(void* files, int32_t fileCount, int32_t newFileCount);
    bool offlineGetPass();
    bool offlineGetMetaPass();
    int32_t setOutputSampleRate(float rate);
    bool getSpeakers(int32_t value, void* ptr);
    bool getHostVendorText(char* text);
    bool getHostProductText(char* text);
    int32_t getHostVendorVersion();
    intptr_t hostVendorSpecific(int32_t index, int32_t value, void* ptr, float opt);
    bool hostCanDo(char* text);
    int32_t getHostLanguage();
    intptr_t openWindow(void* description);
    bool closeWindow(void* window);
    intptr_t getDirectory();
    bool updateDisplay();
    // Hands events to the host; true only when it answers 1 (taken).
    bool sendEvents(OrbEventList* events);

protected:
    // Copies a name, vendor or product text into the host's buffer and answers true.
    static bool answerText(char* text, const char* answer);
};
