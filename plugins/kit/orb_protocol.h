#pragma once
// The plug-in protocol: the record a plug-in library hands out from its entry `main`, the
// dispatcher opcodes the host sends through it, the host callback's opcodes, and the event
// and pin records that travel with some of them. Shared by the plug-ins, the plug-in host
// and the engine, which reads the record by field; this header holds no code.
//
// The record keeps its classic field order with natural pointer width, so on x86_64 it is
// 184 bytes (the offsets are asserted below). Answers of the dispatcher and of the host
// callback are pointer-wide: several opcodes answer with a pointer (the host's time record,
// neighbouring records, a plug-in's output buffer or icon).
//
// Four-character codes are int32 with the first character in the most significant byte.

#include <cstddef>
#include <cstdint>

struct OrbPluginRecord;

// The host's function, handed to `main`: (record, opcode, index, value, ptr, opt). The
// plug-in passes its own record, or null from `main` before a record exists.
using OrbHostCallback = intptr_t (*)(OrbPluginRecord* record, int32_t opcode, int32_t index, int32_t value,
                                     void* ptr, float opt);

using OrbDispatchFunction = intptr_t (*)(OrbPluginRecord* record, int32_t opcode, int32_t index, int32_t value,
                                         void* ptr, float opt);
// Samples are 32-bit floats, full scale 1.0; `frames` is the block length.
using OrbProcessFunction = void (*)(OrbPluginRecord* record, float** inputs, float** outputs, int32_t frames);
using OrbSetParameterFunction = void (*)(OrbPluginRecord* record, int32_t index, float value);
using OrbGetParameterFunction = float (*)(OrbPluginRecord* record, int32_t index);

inline constexpr int32_t kOrbMagic = 0x4F726250;             // 'OrbP'
inline constexpr int32_t kOrbIdentifyAnswer = 0x4E764566;    // 'NvEf', opcode 22's answer
inline constexpr int32_t kOrbDefaultUniqueId = 0x4E6F4566;   // 'NoEf', until a plug-in sets its own
// Text buffers the host hands for parameter names, labels and displays hold at least this
// many bytes (eight characters and the terminator).
inline constexpr std::size_t kOrbParamTextSize = 9;

struct OrbPluginRecord {
    int32_t magic;                         // kOrbMagic; host and engine refuse a record without it
    OrbDispatchFunction dispatch;
    OrbProcessFunction processAdd;         // adds the output to what the output buffers hold
    OrbSetParameterFunction setParameter;  // value 0.0 to 1.0
    OrbGetParameterFunction getParameter;
    int32_t programCount;
    int32_t parameterCount;
    int32_t inputCount;                    // default 1; the engine takes 0 to 7
    int32_t outputCount;                   // default 2; the engine takes 1 to 7
    int32_t flags;                         // OrbPluginFlags
    int32_t reserved1;
    int32_t reserved2;
    int32_t initialDelay;                  // frames by which the output lags the input
    int32_t spareSetting1;                 // carried only
    int32_t spareSetting2;                 // carried only
    float ratio;                           // 1.0, carried only
    void* object;                          // the plug-in object that owns the record
    void* hostData;                        // the host's
    int32_t uniqueId;                      // four-character identity; the host refuses 0
    int32_t version;                       // plug-in version, 1
    OrbProcessFunction processReplace;     // overwrites the outputs; only with orbCanReplace
    char reserved[60];
};
static_assert(offsetof(OrbPluginRecord, dispatch) == 8);
static_assert(offsetof(OrbPluginRecord, processAdd) == 16);
static_assert(offsetof(OrbPluginRecord, setParameter) == 24);
static_assert(offsetof(OrbPluginRecord, getParameter) == 32);
static_assert(offsetof(OrbPluginRecord, programCount) == 40);
static_assert(offsetof(OrbPluginRecord, outputCount) == 52);
static_assert(offsetof(OrbPluginRecord, flags) == 56);
static_assert(offsetof(OrbPluginRecord, initialDelay) == 68);
static_assert(offsetof(OrbPluginRecord, ratio) == 80);
static_assert(offsetof(OrbPluginRecord, object) == 88);
static_assert(offsetof(OrbPluginRecord, hostData) == 96);
static_assert(offsetof(OrbPluginRecord, uniqueId) == 104);
static_assert(offsetof(OrbPluginRecord, version) == 108);
static_assert(offsetof(OrbPluginRecord, processReplace) == 112);
static_assert(offsetof(OrbPluginRecord, reserved) == 120);
static_assert(sizeof(OrbPluginRecord) == 184);

// Bits of OrbPluginRecord::flags.
enum OrbPluginFlags : int32_t {
    hasEditor = 0x1,      // own editor window, opened through opcodes 13 to 15 and 19
    spareFlag1 = 0x2,     // carried only
    spareFlag2 = 0x4,     // carried only
    monoFeed = 0x8,       // may be fed one channel although it declares more inputs
    canReplace = 0x10,    // processReplace may be called
    chunks = 0x20,        // programs and banks travel as opaque chunks (opcodes 23, 24)
    instrument = 0x100,
    spareFlag3 = 0x200,   // carried only
    spareFlag4 = 0x400,   // carried only
    spareFlag5 = 0x800,   // carried only
};

// Dispatcher opcodes, host to plug-in. 0 to 24 every plug-in answers; 25 to 58 only plug-ins
// of interface version 2.
enum plugOpcodes : int32_t {
    plugOpOpen = 0,
    plugOpClose = 1,                // the plug-in object deletes itself; answers 1
    plugOpSetProgram = 2,           // value = program
    plugOpGetProgram = 3,
    plugOpSetProgramName = 4,       // ptr = text
    plugOpGetProgramName = 5,       // ptr = buffer
    plugOpGetParamLabel = 6,        // index, ptr = buffer of kOrbParamTextSize
    plugOpGetParamDisplay = 7,
    plugOpGetParamName = 8,
    plugOpGetVu = 9,                // level x 32767
    plugOpSetSampleRate = 10,       // opt = rate
    plugOpSetBlockSize = 11,        // value = frames
    plugOpSetActive = 12,           // value 0 suspend, else resume
    plugOpEditorGetRect = 13,       // ptr = where to store a pointer to the editor's rectangle
    plugOpEditorOpen = 14,          // ptr = parent window
    plugOpEditorClose = 15,
    plugOpEditorIdle = 19,
    plugOpIdentify = 22,            // answers kOrbIdentifyAnswer
    plugOpGetChunk = 23,            // ptr = where to store the data; index != 0 program, 0 bank
    plugOpSetChunk = 24,            // ptr = data, value = bytes, index as 23
    plugOpProcessEvents = 25,       // ptr = OrbEventList
    plugOpCanBeAutomated = 26,
    plugOpParamFromText = 27,
    plugOpGetCategoryCount = 28,
    plugOpGetProgramNameAt = 29,
    plugOpCopyProgram = 30,
    plugOpConnectInput = 31,
    plugOpConnectOutput = 32,
    plugOpGetInputInfo = 33,        // ptr = OrbPinInfo
    plugOpGetOutputInfo = 34,
    plugOpGetPlugKind = 35,
    plugOpGetPosition = 36,
    plugOpGetOutputBuffer = 37,
    plugOpOfflineNotify = 38,
    plugOpOfflinePrepare = 39,
    plugOpOfflineRun = 40,
    plugOpProcessVarIo = 41,
    plugOpSetSpeakers = 42,
    plugOpSetBlockAndRate = 43,     // value = frames, opt = rate
    plugOpSetBypass = 44,
    plugOpGetEffectName = 45,
    plugOpGetErrorText = 46,
    plugOpGetVendorText = 47,
    plugOpGetProductText = 48,
    plugOpGetVendorVersion = 49,
    plugOpVendorSpecific = 50,
    plugOpCanDo = 51,               // ptr = capability text; 1 yes, -1 no, 0 unknown
    plugOpGetTailSize = 52,
    plugOpIdle = 53,
    plugOpGetIcon = 54,
    plugOpSetViewPosition = 55,
    plugOpGetParamInfo = 56,
    plugOpKeysRequired = 57,        // 1 when the plug-in needs no keys
    plugOpGetInterfaceVersion = 58,
};

// Host callback opcodes, plug-in to host.
enum hostOpcodes : int32_t {
    hostOpAutomate = 0,             // index = parameter, opt = new value
    hostOpVersion = 1,              // the host's interface version, 0 = no host
    hostOpCurrentId = 2,
    hostOpIdle = 3,
    hostOpPinConnected = 4,         // index = pin, value 0 input / 1 output; 0 = connected
    hostOpDriverBus = 5,
    hostOpWantMidi = 6,             // value = filter
    hostOpGetTime = 7,              // value = mask of wanted fields; answers a pointer
    hostOpSendEvents = 8,           // ptr = OrbEventList; 1 = taken
    hostOpTempoAt = 10,             // value = sample position; tempo x 10000
    hostOpGetAutomatableCount = 11,
    hostOpGetParamQuantization = 12,
    hostOpIoChanged = 13,
    hostOpNeedIdle = 14,
    hostOpSizeWindow = 15,          // index = width, value = height
    hostOpGetSampleRate = 16,
    hostOpGetBlockSize = 17,
    hostOpGetInputLatency = 18,
    hostOpGetOutputLatency = 19,
    hostOpGetPreviousPlug = 20,
    hostOpGetNextPlug = 21,
    hostOpWillReplaceOrAdd = 22,
    hostOpGetProcessLevel = 23,
    hostOpGetAutomationState = 24,
    hostOpOfflineStart = 25,
    hostOpOfflineRead = 26,
    hostOpOfflineWrite = 27,
    hostOpOfflineGetPass = 28,
    hostOpOfflineGetMetaPass = 29,
    hostOpSetOutputSampleRate = 30, // opt = rate
    hostOpGetSpeakers = 31,
    hostOpGetVendorText = 32,       // ptr = buffer
    hostOpGetProductText = 33,
    hostOpGetVendorVersion = 34,
    hostOpVendorSpecific = 35,
    hostOpCanDo = 37,               // ptr = capability text
    hostOpGetLanguage = 38,
    hostOpOpenWindow = 39,
    hostOpCloseWindow = 40,
    hostOpGetDirectory = 41,
    hostOpUpdateDisplay = 42,
};

// One MIDI event of a block.
struct OrbMidiEvent {
    int32_t type;          // 1 = MIDI; readers skip other kinds
    int32_t byteSize;      // bytes after this field, 24
    int32_t deltaFrames;   // frame offset inside the coming processing block
    int32_t spare[3];      // 0 from senders, ignored by readers
    uint8_t midiData[4];   // status, first data byte, second data byte, 0
    int32_t reserved;      // 0 from senders, ignored by readers
};
static_assert(sizeof(OrbMidiEvent) == 32);
static_assert(offsetof(OrbMidiEvent, midiData) == 24);

// The events of one block, passed with plugOpProcessEvents and hostOpSendEvents.
struct OrbEventList {
    int32_t count;
    int32_t reserved;           // 0
    OrbMidiEvent* events[1];    // `count` entries: the sender allocates the list that long
};
static_assert(offsetof(OrbEventList, events) == 8);

// A pin's description, filled by the plug-in for opcodes 33 and 34; the plug-in leaves any
// further bytes of the host's record as they are.
struct OrbPinInfo {
    char label[64];        // zero-terminated
    int32_t flags;
};
static_assert(offsetof(OrbPinInfo, flags) == 64);

// The host's time record, answered as a pointer to hostOpGetTime; filled for the fields of
// the mask asked (flag bits below tell which are valid).
struct OrbTimeInfo {
    double samplePos;              // song position, samples
    double sampleRate;             // Hz
    double nanoSeconds;
    double quarterPos;             // song position, quarter notes
    double tempo;                  // beats per minute
    double barQuarterPos;          // start of the current bar, quarter notes
    double cycleStartQuarterPos;
    double cycleEndQuarterPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t framesToNextClock;
    int32_t flags;                 // 0x1 changed, 0x2 playing, 0x4 cycle, 0x200 quarterPos, 0x400 tempo, ...
};
static_assert(offsetof(OrbTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(OrbTimeInfo, flags) == 84);

// hostOpDriverBus's record: send the plug-in's output to an output of the named low-latency
// driver.
struct DriverBusRecord {
    char driverName[64];
    char outputName[64];   // may be empty
    int16_t outputChannel;
};
static_assert(offsetof(DriverBusRecord, outputChannel) == 128);
