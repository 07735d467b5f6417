/*
 * Translates numbered calls between host and plug-in in both directions. Incoming, dispatch
 * unpacks the generic arguments for one virtual operation and widens its result to the
 * pointer-wide answer, leaving opcodes it has no case for to OrbPlugin. Outgoing, the wrappers
 * pack their arguments into callHost and shape the answer to their own return type. The two
 * directions meet in updateSampleRate and updateBlockSize, which return members that the host
 * refreshes through dispatch.
 */
#include "plugins/kit/orb_plugin2.h"

#include <cstring>

intptr_t OrbPlugin2::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    // Opcodes that read or fill a text or a pin record answer 0 for a host's null pointer.
    switch (opcode) {
    case plugOpParamFromText:
    case plugOpGetProgramNameAt:
    case plugOpGetInputInfo:
    case plugOpGetOutputInfo:
    case plugOpGetEffectName:
    case plugOpGetErrorText:
    case plugOpGetVendorText:
    case plugOpGetProductText:
    case plugOpCanDo:
        if (!ptr) return 0;
        break;
    // Other opcodes pass ptr on as it came, so an override of processEvents, vendorSpecific or
    // getParamInfo has to handle null itself.
    default: break;
    }
    // A bool result widens to 1 or 0 and an int32_t keeps its sign, so a canDo answer of -1
    // reaches the host as -1.
    switch (opcode) {
    case plugOpProcessEvents: return processEvents(static_cast<OrbEventList*>(ptr));
    case plugOpCanBeAutomated: return canBeAutomated(index);
    case plugOpParamFromText: return paramFromText(index, text);
    case plugOpGetCategoryCount: return getCategoryCount();
    // The operation takes value before index, the reverse of the dispatcher's order; overrides
    // must declare their parameters accordingly.
    case plugOpGetProgramNameAt: return getProgramNameAt(value, index, text);
    case plugOpCopyProgram: return copyProgram(index);
    // The operation returns nothing, so the host gets 1 whether or not an override acts on the
    // change.
    case plugOpConnectInput: inputConnected(index, value != 0); return 1;
    case plugOpConnectOutput: outputConnected(index, value != 0); return 1;
    case plugOpGetInputInfo: return getInputInfo(index, static_cast<OrbPinInfo*>(ptr));
    case plugOpGetOutputInfo: return getOutputInfo(index, static_cast<OrbPinInfo*>(ptr));
    case plugOpGetPlugKind: return getPlugKind();
    case plugOpGetPosition: return getPosition();
    case plugOpGetOutputBuffer: return getOutputBuffer();
    // Here index serves as the yes/no argument and value as the number, unlike the connect opcodes
    // above.
    case plugOpOfflineNotify: return offlineNotify(ptr, value, index != 0);
    case plugOpOfflinePrepare: return offlinePrepare(ptr, value);
    case plugOpOfflineRun: return offlineRun(ptr, value);
    case plugOpProcessVarIo: return processVarIo(ptr);
    case plugOpSetSpeakers: return setSpeakers(value, ptr);
    case plugOpSetBlockAndRate: setBlockAndRate(value, opt); return 1;
    case plugOpSetBypass: return setBypass(value != 0);
    case plugOpGetEffectName: return getEffectName(text);
    case plugOpGetErrorText: return getErrorText(text);
    case plugOpGetVendorText: return getVendorText(text);
    case plugOpGetProductText: return getProductText(text);
    case plugOpGetVendorVersion: return getVendorVersion();
    case plugOpVendorSpecific: return vendorSpecific(index, value, ptr, opt);
    case plugOpCanDo: return canDo(text);
    case plugOpGetTailSize: return getTailSize();
    case plugOpIdle: return idle();
    case plugOpGetIcon: return getIcon();
    case plugOpSetViewPosition: return setViewPosition(index, value);
    case plugOpGetParamInfo: return getParamInfo(index, ptr);
    // Inverted on purpose: the opcode asks whether the plug-in does without keys, so the default
    // keysRequired of false answers 1.
    case plugOpKeysRequired: return keysRequired() ? 0 : 1;
    case plugOpGetInterfaceVersion: return getInterfaceVersion();
    // Opcodes 0 to 24 arrive here, so opening, closing, programs and parameters depend on this
    // call.
    default: return OrbPlugin::dispatch(opcode, index, value, ptr, opt);
    }
}

// The buffer must have room for the whole answer and its terminator. The constant true lets an
// override return this call directly, which dispatch passes on as 1.
bool OrbPlugin2::answerText(char* text, const char* answer) {
    std::strcpy(text, answer);
    return true;
}

int32_t OrbPlugin2::wantMidi(int32_t filter) { return int32_t(callHost(hostOpWantMidi, 0, filter)); }
// Stays pointer-wide because the answer is an address; narrowing it to int32_t like its neighbours
// would cut it on a 64-bit platform.
intptr_t OrbPlugin2::getTime(int32_t mask) { return callHost(hostOpGetTime, 0, mask); }
// The tempo is scaled: 120 beats per minute comes back as 1200000.
int32_t OrbPlugin2::tempoAt(int32_t samplePosition) { return int32_t(callHost(hostOpTempoAt, 0, samplePosition)); }
int32_t OrbPlugin2::getAutomatableCount() { return int32_t(callHost(hostOpGetAutomatableCount)); }
int32_t OrbPlugin2::getParamQuantization() { return int32_t(callHost(hostOpGetParamQuantization)); }
bool OrbPlugin2::ioChanged() { return callHost(hostOpIoChanged) != 0; }
bool OrbPlugin2::needIdle() { return callHost(hostOpNeedIdle) != 0; }
bool OrbPlugin2::sizeWindow(int32_t width, int32_t height) { return callHost(hostOpSizeWindow, width, height) != 0; }
float OrbPlugin2::updateSampleRate() {
    // The host's direct answer is dropped. The rate returned is new only if the host sends it
    // through the dispatcher before this call returns, for instance plugOpSetBlockAndRate with opt
    // 48000; otherwise the earlier value comes back.
    callHost(hostOpGetSampleRate);
    return sampleRate;
}
int32_t OrbPlugin2::updateBlockSize() {
    // As with the rate, only a size delivered through the dispatcher during the call shows in the
    // result.
    callHost(hostOpGetBlockSize);
    return blockSize;
}
int32_t OrbPlugin2::getInputLatency() { return int32_t(callHost(hostOpGetInputLatency)); }
int32_t OrbPlugin2::getOutputLatency() { return int32_t(callHost(hostOpGetOutputLatency)); }
OrbPluginRecord* OrbPlugin2::getPreviousPlug() {
    // An answer of 0 becomes a null record, so callers must check before following it.
    return reinterpret_cast<OrbPluginRecord*>(callHost(hostOpGetPreviousPlug));
}
OrbPluginRecord* OrbPlugin2::getNextPlug() { return reinterpret_cast<OrbPluginRecord*>(callHost(hostOpGetNextPlug)); }
int32_t OrbPlugin2::willReplaceOrAdd() { return int32_t(callHost(hostOpWillReplaceOrAdd)); }
int32_t OrbPlugin2::getProcessLevel() { return int32_t(callHost(hostOpGetProcessLevel)); }
int32_t OrbPlugin2::getAutomationState() { return int32_t(callHost(hostOpGetAutomationState)); }
bool OrbPlugin2::offlineRead(void* offline, int32_t option, bool readSource) {
    // The choice of source travels in index as 1 or 0, the option in value.
    return callHost(hostOpOfflineRead, readSource ? 1 : 0, option, offline) != 0;
}
bool OrbPlugin2::offlineWrite(void* offline, int32_t option) {
    return callHost(hostOpOfflineWrite, 0, option, offline) != 0;
}
bool OrbPlugin2::offlineStart(void* files, int32_t fileCount, int32_t newFileCount) {
    // The new-file count goes in index and the total in value, the reverse of this method's
    // parameter order.
    return callHost(hostOpOfflineStart, newFileCount, fileCount, files) != 0;
}
bool OrbPlugin2::offlineGetPass() { return callHost(hostOpOfflineGetPass) != 0; }
bool OrbPlugin2::offlineGetMetaPass() { return callHost(hostOpOfflineGetMetaPass) != 0; }
int32_t OrbPlugin2::setOutputSampleRate(float rate) {
    // The rate has to travel in opt, the only float argument; index, value and ptr stay empty.
    return int32_t(callHost(hostOpSetOutputSampleRate, 0, 0, nullptr, rate));
}
bool OrbPlugin2::getSpeakers(int32_t value, void* ptr) { return callHost(hostOpGetSpeakers, 0, value, ptr) != 0; }
bool OrbPlugin2::getHostVendorText(char* text) { return callHost(hostOpGetVendorText, 0, 0, text) != 0; }
bool OrbPlugin2::getHostProductText(char* text) { return callHost(hostOpGetProductText, 0, 0, text) != 0; }
int32_t OrbPlugin2::getHostVendorVersion() { return int32_t(callHost(hostOpGetVendorVersion)); }
intptr_t OrbPlugin2::hostVendorSpecific(int32_t index, int32_t value, void* ptr, float opt) {
    return callHost(hostOpVendorSpecific, index, value, ptr, opt);
}
bool OrbPlugin2::hostCanDo(char* text) { return callHost(hostOpCanDo, 0, 0, text) != 0; }
int32_t OrbPlugin2::getHostLanguage() { return int32_t(callHost(hostOpGetLanguage)); }
intptr_t OrbPlugin2::openWindow(void* description) { return callHost(hostOpOpenWindow, 0, 0, description); }
bool OrbPlugin2::closeWindow(void* window) { return callHost(hostOpCloseWindow, 0, 0, window) != 0; }
intptr_t OrbPlugin2::getDirectory() { return callHost(hostOpGetDirectory); }
bool OrbPlugin2::updateDisplay() { return callHost(hostOpUpdateDisplay) != 0; }
// Stricter than the other bool wrappers: only exactly 1 counts as taken, so an answer of 2 or -1
// gives false.
bool OrbPlugin2::sendEvents(OrbEventList* events) { return callHost(hostOpSendEvents, 0, 0, events) == 1; }
