#pragma once
// SmMasterProcessor: the engine's one mixing object. The driver host calls masterHalfReady
// once per driver buffer half; the master keeps the position in step with the driver, mixes
// the half's blocks (now, on the mixing thread, or not at all when it is late) and converts
// its output buses into the driver's port formats.
//
// The units around it (driver host, transport, time code, recorder, strips, master effects,
// click) reach it through SmMasterLinks: each entry is installed by its unit while no audio
// thread runs; an empty entry means the unit is not there and its step is left out.

#include <atomic>
#include <cstdint>

#include "engine/api/orbdll.h"
#include "engine/api/sample_buffer.h"
#include "engine/master/mixdown_writer.h"
#include "engine/master/output_conversion.h"

class SmMasterProcessor;
struct SmMasterEffects;

inline constexpr int32_t kSmMaxOutputPorts = 128;
inline constexpr int32_t kSmOutputBusSlots = 64;
inline constexpr int32_t kSmSendBuses = 8;
inline constexpr int32_t kSmMaxProcesses = 31;
inline constexpr int32_t kSmMaxExtraBuses = 127;    // submixer inputs and external buses
inline constexpr int32_t kTagOutputMain = 0x4F757470;   // 'Outp'
inline constexpr int32_t kTagOutputBus = 0x4F757462;    // 'Outb'
inline constexpr int32_t kTagSend = 0x53656E64;         // 'Send'

// Transport words the master keeps in step (owned by the transport; samples).
struct SmTransportWords {
    int32_t current = 0;    // current position
    int32_t located = 0;    // located position
    int32_t previous = 0;   // previous position
    int32_t running = 0;    // 1 while running
};

struct SmMasterLinks {
    // Driver host.
    int32_t (*outputPortCount)() = nullptr;                 // always even
    SmPortFormat (*portFormat)(int32_t port) = nullptr;
    // The bytes of a port's sub-block in the current half; the sub-blocks of a half follow each other.
    void* (*outputBuffer)(int32_t port, int32_t subBlock) = nullptr;
    void (*signalOutputReady)() = nullptr;                  // only when the driver supports it
    // The driver host's sub-block index, which its input and output accessors add.
    void (*setSubBlockIndex)(int32_t index) = nullptr;
    double (*halfTimeStamp)() = nullptr;                    // this half, nanoseconds
    double (*lastTimeStamp)() = nullptr;
    void (*anchorSongPosition)(double nanoseconds, int32_t position) = nullptr;
    bool (*directProcessing)() = nullptr;                   // the driver asked for it
    // Engine threads.
    void (*wakeMixingThread)() = nullptr;
    // Time code.
    void (*updateTimeCode)() = nullptr;
    bool (*timeCodeReading)() = nullptr;
    double (*timeCodePosition)() = nullptr;
    void (*resetTimeCodeLock)() = nullptr;
    // Channels, recorder, meters, scrub, automation.
    void (*skipChannels)(int32_t samples, int32_t firstChannel) = nullptr;
    void (*delayChannels)(int32_t samples) = nullptr;
    void (*trackProduceBlock)(int32_t channel) = nullptr;
    float (*diskLoad)() = nullptr;                          // 0..1: the read-ahead missing
    int32_t (*channelCount)() = nullptr;
    void (*recorderTakeInput)() = nullptr;
    void (*recorderSetBlockSize)(int32_t frames) = nullptr;
    void (*inputMetersTake)() = nullptr;
    bool (*scrubRender)(SmBufferSet* mainPair) = nullptr;   // false: no scrub player
    void (*feederAdvance)(int32_t frames) = nullptr;        // null: no automation feeder
    void (*processSubmixers)(int32_t first, int32_t last, int32_t frames) = nullptr;  // -1: all
    void (*resetRouting)() = nullptr;
    // Master effects: the pair written last (the main pair when none ran).
    SmBufferSet* (*runMasterInserts)(SmBufferSet* mainPair, int32_t frames) = nullptr;
    void (*runSendEffects)(SmBufferSet* const* targets, SmBufferSet* sendBuses, int32_t frames) = nullptr;
    void (*mixClick)(float* left, float* right, int32_t frames) = nullptr;
    SmTransportWords* transport = nullptr;                  // null: the master's own words
};

// Installed by the units; read on the audio path.
extern SmMasterLinks masterLinks;

class SmMasterProcessor {
public:
    SmMasterProcessor();
    ~SmMasterProcessor();
    SmMasterProcessor(const SmMasterProcessor&) = delete;
    SmMasterProcessor& operator=(const SmMasterProcessor&) = delete;

    void masterHalfReady(bool direct);
    void processHalf();
    void secondHalfRoutine();
    void setActive(bool on);
    bool rebuildBuffers();
    void clearOutputBuses();
    SmHostProcedure setAudioProcessMode(int32_t mode);
    void setStartTime(double nanoseconds);

    // Offline rendering (the master inactive, on the renderer's thread): the mix stage of one
    // block, then its output stage packed by the mixdown writer; the block's left, right and
    // factors are the master's own. The frames written, 0 on failure. No click, no driver port.
    void offlineMixStage();
    int32_t renderOfflineBlock(SmResampler& writer, SmMixdownBlock block);
    // The pair the driver's next half copies to ports 0 and 1 (one block of 16-bit samples
    // each). Clearing it waits until no half is still copying the pair before it answers.
    void setMonitorPair(const void* left, const void* right);
    void clearMonitorPair();

    void setOutputGains(int32_t port, float gainLeft, float gainRight);
    float outputPeak(int32_t port);
    void convertOutputPair(int32_t port);
    // The samples of master bus index (0, 1: the main pair; below the port count: the port's
    // bus; past it: the external bus chain, which is empty until it is built, so the index
    // falls back to index modulo the port count). Null for a negative index or a missing bus.
    float* busSamples(int32_t index) const;
    // The buffer of that bus index, by the same rule; extra bus numbers start at the port count.
    SmBuffer* busBuffer(int32_t index) const;
    // Extra buses in the order they were added (answers false when the chain is full).
    bool addExtraBus(SmBuffer* bus);
    void removeExtraBus(SmBuffer* bus);

    double startTime = 0.0;
    float portScale[kSmMaxOutputPorts];
    float portPeak[kSmMaxOutputPorts];
    float monoScaleLeft = 0.0f, monoScaleRight = 0.0f;
    float portGain[kSmMaxOutputPorts];
    SmBufferSet* outputBus[kSmOutputBusSlots] = {};
    SmBufferSet* sendBuses = nullptr;
    SmBuffer* extraBuses[kSmMaxExtraBuses] = {};
    int32_t extraBusCount = 0;
    SmBuffer* hostBuses[kSmMaxExtraBuses] = {};   // every bus SM_addExternalBus made, linked or not
    int32_t hostBusCount = 0;
    SmBufferSet* mainBus = nullptr;
    SmBufferSet* currentOut = nullptr;
    float* workBlock = nullptr;                 // the four work buffers
    float* workBuffers[4] = {};
    int16_t* splitBlock = nullptr;              // the two split buffers
    int16_t* splitBuffers[2] = {};
    float* chainInputs[8] = {};
    float* chainOutputs[8] = {};
    float* spareBuffer = nullptr;

    std::atomic<int32_t> blockDepth{0};
    std::atomic<int32_t> recordDepth{0};
    std::atomic<int32_t> pendingHalves{0};
    std::atomic<int32_t> catchUp{0};
    int32_t halfCount = 0;
    std::atomic<int32_t> processedPos{0};
    int32_t expectedPos = 0;
    int32_t skipCount = 0;
    std::atomic<bool> skipMode{false};
    bool positionUpdate = false;
    std::atomic<bool> active{false};
    std::atomic<bool> halted{false};
    std::atomic<bool> monoMain{false};
    bool startPending = false;
    bool routineHandedOut = false;
    bool mixOnDriverThread = false;
    bool twoProcessorMixing = false;
    bool haltedByFailure = false;               // halted is left over from a failed rebuild

    // Engine-wide values the master keeps: the sub-block being mixed, the port count the
    // buses were built for and the block state flags.
    int32_t subBlock = 0;
    int32_t outputPorts = 0;
    int32_t frames = 0;                         // the block size the buses were built for
    std::atomic<bool> inBlock{false};
    std::atomic<bool> updatingPosition{false};
    std::atomic<bool> mixing{false};
    std::atomic<const void*> monitorLeft{nullptr};    // one block of 16-bit samples each
    std::atomic<const void*> monitorRight{nullptr};
    std::atomic<int32_t> monitorCopies{0};            // halves copying the pair now
    SmTransportWords ownTransport;

    // Host callback slots and load fields.
    SmHostProcedure preChannelsProc = nullptr;
    SmHostProcedure processList[kSmMaxProcesses] = {};
    int32_t processCount = 0;
    std::atomic<int32_t> removing{0};
    SmHostProcedure externalProcess = nullptr;
    SmMasterEffects* effects = nullptr;         // null: no master effects run
    float sendReturnLevel[kSmSendBuses] = {};   // 0..1, read when the strips rebuild their sends
    SmBufferSet* sendTargetBus[kSmSendBuses] = {};
    int32_t sendTargetPort[kSmSendBuses] = {};
    bool timeTest = false;
    int64_t halfStartTime = 0, halfEndTime = 0;
    int32_t halfLoad[2] = {0, 0};
    int32_t loadSum = 0;
    int32_t loadCountdown = 0;

private:
    void mixEngineBlock();
    void mixStage();
    void outputStage();
    void publishPosition(int32_t position);
    void signalReady();
    void setSubBlock(int32_t index);
    void zeroAllPorts(int32_t firstPort = 0);
    void freeBuffers();
    SmTransportWords& transport();
};

// The engine's open and close steps for the master.
SmMasterProcessor* createMaster();
void destroyMaster(SmMasterProcessor* master);
void masterSetActive(SmMasterProcessor* master, bool active);
// What the driver host and the engine threads call.
void masterHalfReady(SmMasterProcessor* master, bool direct);
void masterMixPendingHalf(SmMasterProcessor* master);       // the mixing thread's work
bool masterUpdatingPosition(const SmMasterProcessor* master);
// Whether a half is being announced or mixed on some thread now.
bool masterMixInProgress(const SmMasterProcessor* master);
void masterClearOutputBuses(SmMasterProcessor* master);
bool masterRebuildBuffers(SmMasterProcessor* master);
bool masterIsActive(const SmMasterProcessor* master);
void masterSetTimeTest(SmMasterProcessor* master, bool on);
// The main pair summed to mono (parameter kind 16); the engine keeps the value for the next open.
void setMonoMain(bool on);
